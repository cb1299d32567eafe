// File-name comparison and the relocation of configured directories to where
// a program is actually installed.
#ifndef QUILL_FILENAMES_H
#define QUILL_FILENAMES_H

#include <cstddef>

// Compares two file names byte for byte (this host's names are
// case-sensitive and have one separator), like strcmp.
int filename_cmp(const char *a, const char *b);

// The directory prefix, relative to where progname is installed, that
// corresponds to the configured bin_prefix; a heap text or null when no
// relocation applies or anything fails.  The first form resolves symbolic
// links of the program's path, the second does not.
char *make_relative_prefix(const char *progname, const char *bin_prefix, const char *prefix);
char *make_relative_prefix_ignore_links(const char *progname, const char *bin_prefix, const char *prefix);

// Splits name after every run of "/" into a null-terminated heap list; null
// for an empty name.  count (when given) receives the number of elements.
char **split_directories(const char *name, int *count);
void free_split_directories(char **dirs);
// A heap copy of length bytes of text, NUL-terminated.
char *save_string(const char *text, size_t length);

#endif
