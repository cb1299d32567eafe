// The files a run writes, under one rule for every program:
// - an output is never one of the run's inputs or another of its outputs
//   (the same file by device and inode, whatever its spelling, or the same
//   directory entry for a name, or a symbolic link to a name, that does not
//   exist yet); an input met only once an output exists is compared with
//   it too, and the run then refuses with every file as it was;
// - a file being written, and every scratch file, is removed when the run
//   fails, is interrupted (SIGINT, SIGTERM, SIGHUP) or exits without having
//   kept it; an interrupted run then ends with that signal's usual status;
// - a file that cannot grow is a write error (SIGXFSZ is ignored), and every
//   stream is flushed and closed with its error checked, standard output
//   included.
#ifndef QUILL_OUTPUTS_H
#define QUILL_OUTPUTS_H

#include <cstdio>

// Once per program, before anything is written: the signal handlers, and at
// exit the check of standard output (a failure there is reported as
// "PROGRAM: standard output: ERROR" and makes the exit status 1) and the
// removal of every registered file not kept.
void outputs_init(const char *program_name);

// NAME, an existing file, is read by the run: null, or the name of a
// claimed output that is that file (as the output's name left it when
// claimed, or as it leads now).
const char *outputs_note_input(const char *name);

// The name of a noted input that NAME is the same file as, else null.
const char *outputs_input_named(const char *name);

// About to write NAME: the name of a noted input or an earlier claimed output
// that is the same file (or, when NAME does not exist yet, the same directory
// entry), else null, and NAME is claimed.
const char *outputs_claim(const char *name);

// Whether A and B name one file (or, when neither exists, one directory
// entry).
bool outputs_same_file(const char *a, const char *b);

// The claims and the noted inputs are forgotten.
void outputs_reset_claims();

// NAME exists now and this run writes it, or it is a scratch file or
// directory: it is removed on a failing or interrupted exit until it is kept.
void outputs_created(const char *name);
void outputs_created_dir(const char *name);

// Opens NAME for writing ("w") and registers it as created, with the
// signals held in between so that no interrupt finds it unregistered.
FILE *outputs_fopen(const char *name);

// NAME is about to be made anew: the non-empty file it holds is moved
// aside, under a scratch name beside it, and removed when the run ends
// unless outputs_abandon puts it back.  The object-file library replaces a
// symbolic link to a non-empty file rather than writing through it, so for
// its outputs the link itself is moved; THROUGH_LINKS moves the file the
// links lead to instead, as for a stream opened by name (unless the name
// would still reach the moved file, as /dev/stdout does).
void outputs_set_aside(const char *name, bool through_links);

// The run refuses to go on: every registered file not kept is removed and
// every file set aside is put back under its name, so that the files the
// run would have replaced are as they were.
void outputs_abandon();

// NAME is complete, or was renamed or removed: it is not this run's to
// remove any more.
void outputs_keep(const char *name);

// Removes every registered file not kept, newest first (exit hooks).
void outputs_remove_unkept();

// SIGINT, SIGTERM and SIGHUP wait while a file is being created and
// registered or put in place; a signal that came meanwhile takes effect at
// the release.  Calls nest.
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

#endif
