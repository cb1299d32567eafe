// The DWARF display of the object dumper: which debugging sections to show
// and the per-file entry point.
#ifndef LATHE_DWARF_H
#define LATHE_DWARF_H

#include "kodo/kodo.h"

extern int do_debug_info;
extern int do_debug_abbrevs;
extern int do_debug_lines;
extern int do_debug_pubnames;
extern int do_debug_pubtypes;
extern int do_debug_aranges;
extern int do_debug_ranges;
extern int do_debug_frames;
extern int do_debug_frames_interp;
extern int do_debug_macinfo;
extern int do_debug_str;
extern int do_debug_loc;

void dwarf_select_sections_by_letters(const char *letters);
void dwarf_select_sections_by_names(const char *names);
void dwarf_select_sections_all(void);

// Shows the selected debugging sections of one open file.
void dump_dwarf(kodo_file *file);

// "%s: Warning: " and "%s: Error: " reports of the display, without a line
// end of their own.
void warn(const char *format, ...) __attribute__((format(printf, 1, 2)));
void error(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
