// The current directory, for debugging information.
#ifndef QUILL_GETPWD_H
#define QUILL_GETPWD_H

// The current directory as an absolute path ($PWD when it names the same
// directory as "."), found once and cached; null with errno set on failure.
// The text belongs to the library.
char *getpwd();

#endif
