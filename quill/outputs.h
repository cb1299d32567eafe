// The files a run writes, under one rule for every program:
// - an output is never one of the run's inputs or another of its outputs
//   (the same file by device and inode, whatever its spelling, or the same
//   directory entry for a name, or a symbolic link to a name, that does not
//   exist yet); an input met only once the outputs were begun is compared
//   with them too, and the run then refuses with every file as it was.  Two
//   outputs may meet at a character device or a FIFO, which they cannot
//   overwrite;
// - an output that is a regular file, or a name not made yet, is written
//   under a scratch name beside it and renamed over the name only when it is
//   complete: the name holds the earlier file, whole, until then, and of two
//   runs writing one name at once the one that ends last leaves its whole
//   output.  A name that leads to anything else (a device, a FIFO) or
//   through a descriptor the system reopens (/proc/self/fd, /dev/stdout) is
//   written through and never moved, renamed or replaced;
// - a file being written, and every scratch file, is removed when the run
//   fails, is ended by a signal it may catch (SIGINT, SIGTERM, SIGHUP,
//   SIGPIPE, SIGQUIT and every other one whose default ends a run, but
//   SIGXFSZ and the signals of a fault) or exits without having
//   kept it, and so is the earlier file an unfinished object file was to
//   replace (while its name still holds it: a symbolic link there is
//   removed itself, never the file it leads to); an interrupted run then
//   ends with that signal's usual status.  The earlier file of an
//   unfinished stream output (a map, listing, dependency file) stays as it
//   was, and so does every earlier file of a run that refuses
//   (outputs_abandon);
// - a file that cannot grow is a write error (SIGXFSZ is ignored), and every
//   stream is flushed and closed with its error checked, standard output
//   included.
#ifndef QUILL_OUTPUTS_H
#define QUILL_OUTPUTS_H

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

#include "quill/replace.h"
#include "quill/unkept.h"

// NAME, an existing file, is read by the run: null, or the name of a
// claimed output that is that file.  Each file is noted once, whatever the
// number of times or names it is read by.
const char *outputs_note_input(const char *name);

// The name of a noted input that NAME is the same file as, else null.
const char *outputs_input_named(const char *name);

// About to write NAME: the name of a noted input or an earlier claimed output
// that is the same file (or, when NAME does not exist yet, the same directory
// entry), else null, and NAME is claimed.  *OUTPUT, when given, tells
// whether the name returned is that of an output.
const char *outputs_claim(const char *name, bool *output = nullptr);

// Whether A and B name one file (or, when neither exists, one directory
// entry).
bool outputs_same_file(const char *a, const char *b);

// The claims and the noted inputs are forgotten.
void outputs_reset_claims();

// How an output takes the place of an earlier file.  An object file is made
// anew: a symbolic link named is replaced like a file, and the file gets
// the mode of a new file.  A stream output (a map, listing, dependency file)
// replaces the file its name leads to, through symbolic links, with that
// file's owner, group and access where the run can give them, and never
// with wider access; an earlier file it may not write is refused as
// opening it for writing would be.  An earlier file of a stream output that
// has other links takes the new bytes in place, under a lock that another
// run's copy waits for, so that every name of it holds the whole output; an
// object's earlier file keeps its other names.
enum class output_kind : unsigned char { object, stream };

// Begins the output NAME (see the rule above): 0, or the error number that
// opening NAME for writing gives.  Where no scratch file can be made beside
// the name (a directory the run may not write), NAME itself is written, as
// opening it would.
int outputs_begin(const char *name, output_kind kind);

// The file to open to write NAME: the scratch file of a begun output
// (valid until the run ends), else NAME.  The object-file library opens an
// output it is given by name there.
const char *outputs_written_at(const char *name);

// The begun output NAME is complete: its scratch file is renamed over its
// place, and nothing of it is removed any more.  0, or the error number of
// the rename (the output is then removed at exit).
int outputs_commit(const char *name);

// The begun output NAME is not to be kept: what the run wrote of it goes
// now (the earlier file of an object's name goes at the failing exit).
void outputs_discard(const char *name);

// Begins the stream output NAME and opens it for writing ("w"); null with
// errno set on failure.  No signal is held while an open can wait (a FIFO).
FILE *outputs_fopen(const char *name);

// Closes the stream of the output NAME (outputs_fopen) and, when every
// write, flush and close succeeded, commits it: 0, or the error number of
// the first step that failed.
int outputs_fclose(FILE *stream, const char *name);

// Flushes and closes STREAM: 0, or the error number of the first write,
// flush or close that failed.
int outputs_close_stream(FILE *stream);

#endif
