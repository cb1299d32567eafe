// The readers of the debugging-information library other than stabs,
// called by the reader driver.
#ifndef LATHE_DEBUG_READ_H
#define LATHE_DEBUG_READ_H

#include <cstdint>

#include "lathe/debug.h"

// IEEE-695 debugging records (the contents of a ".debug" section).
bool parse_ieee (debug_handle *, kodo_file *, const uint8_t *bytes,
                 uint64_t length);

// COFF symbolic debugging information in the symbol table.
bool parse_coff (kodo_file *, kodo_symbol **syms, long symcount,
                 debug_handle *);

#endif
