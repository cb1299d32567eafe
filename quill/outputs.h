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
//   fails, is interrupted (SIGINT, SIGTERM, SIGHUP) or exits without having
//   kept it, and so is the earlier file an unfinished output was to replace
//   (while its name still holds it); an interrupted run then ends with that
//   signal's usual status.  A run that refuses (outputs_abandon) leaves
//   every earlier file as it was;
// - a file that cannot grow is a write error (SIGXFSZ is ignored), and every
//   stream is flushed and closed with its error checked, standard output
//   included.
#ifndef QUILL_OUTPUTS_H
#define QUILL_OUTPUTS_H

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

// Once per program, before anything is written: the signal handlers, and at
// exit the check of standard output (a failure there is reported as
// "PROGRAM: standard output: ERROR" and makes the exit status 1) and the
// removal of every registered file not kept.
void outputs_init(const char *program_name);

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

// NAME exists now and this run writes it, or it is a scratch file or
// directory: it is removed on a failing or interrupted exit until it is kept.
// An output begun by outputs_begin is registered already.
// With FD, the file is the one open on FD, which the run made under NAME
// itself (exclusively, not through a link).
void outputs_created(const char *name, int fd = -1);
void outputs_created_dir(const char *name);

// A scratch file or directory: a new one in the directory that holds
// BESIDE (the part of it up to its last slash), named PREFIX and six unique
// characters, made exclusively with access for its owner alone and
// registered as a file the run created (above).  The name (malloc'd), or
// null with errno set when it cannot be made.  The file's descriptor, open
// for reading and writing, goes to *FD when FD is given, else it is closed.
char *outputs_scratch(const char *beside, const char *prefix, int *fd = nullptr);
char *outputs_scratch_dir(const char *beside, const char *prefix);

// Opens NAME as open(2) does with FLAGS (and mode 0666, close-on-exec).  A
// file the run created and registered is reached by its name only while
// the name leads to it, never through a link, and is created or cut only
// once it is known to be that file; so is a file in a scratch directory,
// while the directory's name leads to that directory.  When the name leads
// elsewhere, the open fails with ENOENT: where others may rename and
// replace the entries of a directory, the run writes, reads and gives
// access to nothing they put there.
int outputs_open(const char *name, int flags);

// Opens the directory that holds NAME (a scratch directory only while its
// name leads to it) for the calls relative to it: the descriptor, or -1
// with errno set; *BASE is the last component of NAME.
int outputs_open_directory(const char *name, const char **base);

// stat(2) of NAME, through the directory outputs_open_directory opens.
int outputs_stat(const char *name, struct stat *st);

// Renames the scratch file SCRATCH over the entry BASE of the directory
// open on DIR (or AT_FDCWD), when SCRATCH, a file the run registered,
// still leads to that file and, with EXPECTED, BASE is still the file
// EXPECTED (a link not followed).  The scratch file is then kept.  0, the
// error number of the rename, or one of these:
const int outputs_scratch_changed = -2;
const int outputs_target_changed = -1;
int outputs_rename_scratch(const char *scratch, int dir, const char *base, const struct stat *expected);

// The registered file or directory NAME is removed while the name still
// leads to it, and is not the run's any more (a file whose removal fails
// stays registered).  A file the run did not register is removed by its
// name (in a scratch directory only while the directory's name leads to
// it).
void outputs_remove(const char *name);

// Whether A and B are one file (device and inode).
bool same_file(const struct stat *a, const struct stat *b);

// Whether the entry BASE of the directory open on DIR (AT_FDCWD: the
// current one) is still the file EXPECTED; a link is not followed.
bool entry_is(int dir, const char *base, const struct stat *expected);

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
// now (the earlier file of its name goes at the failing exit).
void outputs_discard(const char *name);

// The run refuses to go on: every registered file not kept is removed now,
// and every earlier file of an output's name stays as it was.
void outputs_abandon();

// Begins the stream output NAME and opens it for writing ("w"); null with
// errno set on failure.  No signal is held while an open can wait (a FIFO).
FILE *outputs_fopen(const char *name);

// Closes the stream of the output NAME (outputs_fopen) and, when every
// write, flush and close succeeded, commits it: 0, or the error number of
// the first step that failed.
int outputs_fclose(FILE *stream, const char *name);

// NAME is complete, or was renamed or removed: it is not this run's to
// remove any more.
void outputs_keep(const char *name);

// Removes every registered file not kept, newest first (exit hooks).
void outputs_remove_unkept();

// SIGINT, SIGTERM and SIGHUP wait while a file is being created and
// registered or put in place; a signal that came meanwhile takes effect at
// the release.  Calls nest.  Never held across an open, read or write that
// can wait.
void outputs_hold_signals();
void outputs_release_signals();

// Flushes and closes STREAM: 0, or the error number of the first write,
// flush or close that failed.
int outputs_close_stream(FILE *stream);

// Flushes standard output: 0 or the error number of the failing write.
int outputs_flush_stdout();

// A failure of standard output that the caller reports itself: the check
// at exit does not report it again.
void outputs_stdout_failed();

// Makes room in the regular file open on FD for SIZE bytes before it is
// written over: a full disk is then found while the file still holds its
// old bytes.  0, or the error number.
int reserve_room(int fd, off_t size);

// Copies the bytes of the file open on IN (from its start) over the file
// open on OUT, from its start; a regular file is cut to the new length.
// With LOCK, the copy holds the lock on OUT, waiting while another run's
// copy does (the signals do not wait then, only while the bytes go over a
// regular file).  0, or the error number of the failing step.
int copy_over(int in, int out, bool lock);

// Copies the file open on IN over the file BASE of the directory open on
// DIR (or AT_FDCWD), a link there followed with FOLLOW, when that is still
// the file EXPECTED: 0, the error number, or outputs_target_changed.  With
// KEPT, the descriptor of that file, once it was found to be EXPECTED,
// goes to *KEPT (copied or not) for the caller to close.
int copy_into(int in, int dir, const char *base, bool follow, const struct stat *expected, bool lock,
              int *kept = nullptr);

// Gives the file open on FD the access MODE and, with OWNER, the owner and
// group of OWNER as far as the run may: set-id bits only when that owner
// could be given.  With NARROW, the access is never wider than OWNER's
// file gave: group bits only with its group, which is tried alone when the
// owner cannot be given.
void give_access(int fd, mode_t mode, const struct stat *owner, bool narrow);

#endif
