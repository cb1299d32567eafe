// Putting a finished temporary file in place of the file it replaces, and
// copying saved dates onto a file.  Shared by the archiver and the stripper.
#ifndef LATHE_REPLACE_H
#define LATHE_REPLACE_H

#include <sys/stat.h>

// Moves or copies FROM over TO, keeping TO's mode, owner, links and (when
// asked) dates; FROM is gone afterwards.  0 on success, -1 after a message.
int smart_rename(const char *from, const char *to, int preserve_dates);

// Sets PATH's access and modification times to those of STATUS; a failure
// is only reported.
void set_times(const char *path, const struct stat *status);

#endif
