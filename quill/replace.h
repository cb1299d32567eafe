// Putting a finished scratch file in place of the file it replaces, and
// copying saved dates onto a file.  Shared by the archiver, the stripper and
// the outputs with other links.
//
// Every replacement writes only the file it was meant for: a name that
// leads somewhere else by the time the new file goes in (another file, or a
// symbolic link put there meanwhile) is refused, and nothing is written
// through a link that the checks did not follow themselves.
#ifndef QUILL_REPLACE_H
#define QUILL_REPLACE_H

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

// Makes room in the regular file open on FD for SIZE bytes before it is
// written over: a full disk is then found while the file still holds its
// old bytes.  0, or the error number.
int reserve_room(int fd, off_t size);

// A run reads a regular file under a shared lock, held while the
// descriptor is open: a copy another run makes into the file (copy_over,
// under the exclusive lock) waits until the reader is done, and a reader
// waits while such a copy is under way, so that it reads the whole earlier
// file or the whole new one.  A lock this run holds itself (an input that
// is the file it replaces) is not waited for, and neither is any while it
// holds an exclusive one.
void lock_for_reading(int fd);
// fopen(NAME, MODE) of a file to read, under that lock.
FILE *fopen_for_reading(const char *name, const char *mode);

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

// A file that a run reads and then replaces in place, held from the read to
// the end of the replacement.  DESCRIPTOR is open on it for reading and
// holds an exclusive advisory lock on it, so that another run's update of
// the same file (under any of its names) waits until this one has put its
// result in place; STATUS is what was opened (a symbolic link followed).
struct replaced_file {
  int descriptor = -1;
  struct stat status;
  bool locked = false;  // the lock was taken (a regular file, locks known)
};

// Opens NAME, following a symbolic link, to be read and then replaced, and
// waits for the lock.  When the name leads to another file once the lock is
// had (the run waited for has put its result in place), that file is opened
// instead.  False, with errno set, when NAME cannot be opened.  A file that
// is not a regular file is opened but not locked.
bool replaced_open(const char *name, replaced_file *file);

// FD, open for reading and writing on a file the run has just created, is
// held as replaced_open holds a file, its lock taken before anything is
// written into it: another run that reads or updates the file waits until
// this one lets it go.
void replaced_hold(int fd, replaced_file *file);

// Ends the hold: the lock is let go of and the descriptor closed (copies of
// it, which share the lock, may stay open).
void replaced_close(replaced_file *file);

// Moves or copies FROM over TO, keeping TO's mode, owner, links and (when
// asked) dates; FROM is gone afterwards.  0 on success, -1 after a message.
// With READ holding a file, TO must still lead to the file READ opened:
// anything else is refused and TO is left as it is.  Without one, TO must
// still be what it was when the call examined it.  A copy over a file with
// other links is done under the lock of READ, or under one of its own.
int smart_rename(const char *from, const char *to, int preserve_dates, const replaced_file *read = nullptr);

// Sets PATH's access and modification times to those of STATUS; a failure
// is only reported.
void set_times(const char *path, const struct stat *status);
// The same for the file open on FD, which NAME names in the report.
void set_times(int fd, const char *name, const struct stat *status);

// The pieces the archiver's extraction puts its members in place with.

// Whether the file STATUS describes is replaced by renaming a new file over
// it: a regular file of one link that its owner may write.  Any other file
// keeps its identity and takes the new bytes by copying.
bool renamed_over(const struct stat *status);

// Opens NAME with FLAGS (and close-on-exec), which may say not to wait (for
// the other end of a FIFO), and then lets the descriptor's reads and writes
// wait as usual; *OPENED: the file opened.  The descriptor, or -1 with
// errno set.
int open_then_wait(const char *name, int flags, struct stat *opened);

#endif
