// File-name comparison.  This host's file names are case-sensitive and have
// one separator, so two names are compared byte for byte.
#ifndef QUILL_FILENAMES_H
#define QUILL_FILENAMES_H

#include <cstddef>

// Negative, zero or positive, like strcmp.
int filename_cmp(const char *a, const char *b);

#endif
