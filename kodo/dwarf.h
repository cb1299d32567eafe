// Source-line lookup from DWARF debugging information, for the object
// formats' nearest-line, definition-line and inliner operations.
//
// SLOT is the address of a `void *` cache field kept by the caller per file
// (null until the first lookup).  Names handed back point into the cache and
// stay valid until the clean-up, which the caller runs when it closes the
// file.
#ifndef KODO_DWARF_H
#define KODO_DWARF_H

#include "kodo/kodo.h"

// DWARF 2 and 3 (.debug_info, .debug_abbrev, .debug_line, .debug_str,
// .debug_ranges).  ADDR_SIZE is 0, 4 or 8 (0 meaning 4).
bool _kodo_dwarf2_find_nearest_line(kodo_file *file, kodo_section *section, kodo_symbol **syms, kodo_vma offset,
                                    const char **filename, const char **functionname, unsigned *line,
                                    unsigned addr_size, void **slot);
bool _kodo_dwarf2_find_line(kodo_file *file, kodo_symbol **syms, kodo_symbol *symbol, const char **filename,
                            unsigned *line, unsigned addr_size, void **slot);
// After a nearest-line lookup that landed in an inlined subroutine: one call
// site per call, innermost first; false when there are no more.
bool _kodo_dwarf2_find_inliner_info(kodo_file *file, const char **filename, const char **functionname, unsigned *line,
                                    void **slot);
void _kodo_dwarf2_cleanup_debug_info(kodo_file *file, void **slot);

// DWARF 1 (.debug and .line).
bool _kodo_dwarf1_find_nearest_line(kodo_file *file, kodo_section *section, kodo_symbol **syms, kodo_vma offset,
                                    const char **filename, const char **functionname, unsigned *line, void **slot);

#endif
