// The support library: checked allocation, the exit routine, small string and
// path utilities, argument vectors with response files, and temporary files.
//
// Everything here is plain C++ with no exceptions; blocks handed out are freed
// with the host's free().
#ifndef QUILL_QUILL_H
#define QUILL_QUILL_H

#include <cstddef>
#include <cstdio>

#if defined(__GNUC__)
#define QUILL_SENTINEL __attribute__((sentinel))
#else
#define QUILL_SENTINEL
#endif

// ---- Checked allocation ------------------------------------------------------
// None of these returns null: when the host refuses memory the process reports
// the program name, the size asked for and the total allocated so far, and
// leaves through xexit(1).

void *xmalloc(size_t size);                // size 0 is taken as 1
void *xcalloc(size_t count, size_t size);  // zeroed; a zero count or size is taken as 1 by 1
void *xrealloc(void *block, size_t size);  // null block allocates; size 0 is taken as 1
char *xstrdup(const char *text);

// Records the program name printed by the out-of-memory report; the first call
// also records the heap break that the allocated total is measured from.
void xmalloc_set_program_name(const char *name);

// Prints "\n<program>: out of memory allocating <size> bytes after a total of
// <total> bytes\n" to standard error and calls xexit(1).
[[noreturn]] void xmalloc_failed(size_t size);

// Runs xexit_cleanup(status) when it is set, then exit(status).
[[noreturn]] void xexit(int status);

// The one clean-up hook xexit runs; the exit-hook registry (quill/xatexit.h)
// installs itself here.
extern void (*xexit_cleanup)(int status);

// ---- Strings and paths ----------------------------------------------------------

// The host's text for an error number; never null.  The fallback text for an
// unknown number lives in a static buffer overwritten by the next fallback.
const char *xstrerror(int errnum);

// concat("a", "b", nullptr): one new xmalloc text holding the arguments in order.
char *concat(const char *first, ...) QUILL_SENTINEL;
// As concat, then frees old (which may be one of the texts joined).
char *reconcat(char *old, const char *first, ...) QUILL_SENTINEL;
// Total length of the texts, terminator not counted.
size_t concat_length(const char *first, ...) QUILL_SENTINEL;
// Copies the texts into dst one after another, NUL-terminated; returns dst.
char *concat_copy(char *dst, const char *first, ...) QUILL_SENTINEL;
// As concat_copy into quill_concat_ptr, which the caller sets beforehand.
char *concat_copy2(const char *first, ...) QUILL_SENTINEL;
extern char *quill_concat_ptr;

// The text after the last "/" of path (the whole path when it has none, an
// empty text when it ends in "/").
const char *lbasename(const char *path);
inline char *lbasename(char *path) { return const_cast<char *>(lbasename(static_cast<const char *>(path))); }

// A new heap copy of the canonical absolute form of path, or of path itself
// when it cannot be resolved; null only when that copy fails.
char *lrealpath(const char *path);

// Removes path only when it is a regular file or a symbolic link (the link
// itself is examined): the removal's result (0 or -1).  Returns 1, removing
// nothing, when the path cannot be examined or is of another kind.
int unlink_if_ordinary(const char *path);

// Value of each byte as a hexadecimal digit: 0-15 for "0"-"9", "a"-"f",
// "A"-"F", 99 for every other byte.  Constant data: hex_init has nothing to do.
extern const unsigned char hex_value[256];
void hex_init();

// ---- Argument vectors and response files ---------------------------------------
// A vector is a heap array of heap texts ended by a null pointer.

// Splits text into a vector with shell-like quoting (single and double quotes,
// backslash escapes everywhere).  Null for a null text or when memory runs out.
char **buildargv(const char *text);
// Deep copy with the host's malloc; null for a null vector or when memory runs out.
char **dupargv(char *const *vector);
void freeargv(char **vector);
// One argument per line, white space, quotes and backslashes escaped so that
// buildargv reads the arguments back.  0 on success, 1 on a null stream or a
// failed write.
int writeargv(char *const *vector, FILE *stream);

// Replaces every argument after argv[0] that begins with "@" by the arguments
// read from the file it names, recursively.  A file that cannot be opened,
// sized or read leaves its argument unchanged.  The caller's array is never
// modified: the first expansion makes *argvp a new vector.  Nesting deeper than
// expandargv_max_depth (a response file that includes itself) is fatal.
void expandargv(int *argcp, char ***argvp);
inline constexpr int expandargv_max_depth = 64;

// ---- Temporary files --------------------------------------------------------------

// The temporary directory with "/" appended: the first of $TMPDIR, $TMP, $TEMP,
// "/var/tmp/", "/var/tmp", "/usr/tmp", "/tmp" that is a directory the process
// may read, write and search, else ".".  Chosen once; the same text every call.
const char *choose_tmpdir();

// Creates a new empty file "<tmpdir>ccXXXXXX<suffix>" exclusively with mode
// 0600 and returns its name (xmalloc).  Never returns on failure: prints the
// reason and aborts.
char *make_temp_file(const char *suffix);

#endif
