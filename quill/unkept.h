// The files a run removes unless it keeps them (see quill/outputs.h for the
// rule): the scratch files and directories, the files its outputs write and
// the earlier files they replace, reached only while their names lead to
// them, and removed at a failing exit or on a signal.
#ifndef QUILL_UNKEPT_H
#define QUILL_UNKEPT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Once per program, before anything is written: the signal handlers, and at
// exit the check of standard output (a failure there is reported as
// "PROGRAM: standard output: ERROR" and makes the exit status 1) and the
// removal of every registered file not kept.
void outputs_init(const char *program_name);

// First of all, before any file is opened: descriptors 0, 1 and 2 are made
// open where they are closed, so that no file the run opens takes one of
// them (an output that standard output's messages would land in, an input
// read as standard input).  Each is opened on /dev/null in the direction it
// is not used in: a read of that standard input, or a write to that
// standard output or standard error, fails as it would on the closed
// descriptor, and a stream nothing was written to closes without error.
// Without /dev/null the run ends with status 1.  Called by outputs_init too.
void outputs_open_standard_descriptors();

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

// The run refuses to go on: every registered file not kept is removed now,
// and every earlier file of an output's name stays as it was.
void outputs_abandon();

// NAME is complete, or was renamed or removed: it is not this run's to
// remove any more.
void outputs_keep(const char *name);

// Removes every registered file not kept, newest first (exit hooks).
void outputs_remove_unkept();

// The signals that end a run wait while a file is being created and
// registered or put in place; a signal that came meanwhile takes effect at
// the release.  Calls nest.  Never held across an open, read or write that
// can wait.
void outputs_hold_signals();
void outputs_release_signals();

// Flushes standard output: 0 or the error number of the failing write.
int outputs_flush_stdout();

// A failure of standard output that the caller reports itself: the check
// at exit does not report it again.
void outputs_stdout_failed();

// ---- Within the support library (the outputs and the replacement) -------------

// What a registered name is, for its removal: a file the run wrote, a
// scratch directory, or the earlier file (a symbolic link among them) an
// output is to replace, which a failing run removes and a refusing run
// leaves.
enum class unkept_kind : unsigned char { written, dir, earlier };

// NAME, the file ST, is removed unless kept; with DIR, the directory open
// on DIR that the file was made in, which is held so that the file is
// removed there wherever that directory is moved meanwhile.
void register_file(const char *name, const struct stat &st, unkept_kind kind, int dir = -1);

// Registers NAME, the file its name leads to now, as of KIND; a file
// reached through a symbolic link is not registered.
void register_named(const char *name, unkept_kind kind);

// Forgets the newest registration of NAME (of an earlier file with
// EARLIER); whether there was one.
bool forget_named(const char *name, bool earlier = false);

// The directory part of NAME (without its last slash, "/" for the root,
// empty for a name in the current directory), and the last component.
std::string directory_part(const char *name, const char **base);

// RESULT, of a call relative to the directory open on DIR, which is
// closed: errno stays that of the call.
int closing(int dir, int result);

// The hash of a file's device and inode, for the tables kept by file.
struct file_key_hash {
  size_t operator()(const std::pair<dev_t, ino_t> &key) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(key.first) * 0x9e3779b97f4a7c15ull ^ key.second);
  }
};

// Whether ST is of the file DEV and INO.
bool is_file(const struct stat &st, dev_t dev, ino_t ino);

// Opens BASE of the directory open on DIR (or AT_FDCWD) with FLAGS when it
// is the file DEV and INO: the descriptor, or -1 with errno (ENOENT when it
// is another file).
int open_if_file(int dir, const char *base, int flags, dev_t dev, ino_t ino, struct stat *opened = nullptr);

// Reports "PROGRAM: MESSAGE" on standard error, standard output flushed
// first.
void outputs_report(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
