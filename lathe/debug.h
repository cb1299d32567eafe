// Entry points of the debugging-information library that the object dumper
// calls for -g and -e.
#ifndef LATHE_DEBUG_H
#define LATHE_DEBUG_H

#include <cstdio>

#include "kodo/kodo.h"

struct debug_handle;

// Reads the file's debugging information; null when there is none.
debug_handle *read_debugging_info (kodo_file *file, kodo_symbol **symbols,
                                   long symcount, bool no_messages);

// Prints the information as C-like text or as tag lines; false on failure.
bool print_debugging_info (FILE *stream, debug_handle *handle, kodo_file *file,
                           kodo_symbol **symbols,
                           char *(*demangler) (kodo_file *, const char *, int),
                           bool as_tags);

#endif
