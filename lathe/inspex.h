// State shared by the parts of the object dumper: the run-wide switches set
// by the options, the per-file symbol tables and the -j section filter.
#ifndef LATHE_INSPEX_H
#define LATHE_INSPEX_H

#include "lathe/lathecomm.h"
#include "opcodes/dis-asm.h"

// Report switches.
extern int dump_file_header;
extern int dump_private_headers;
extern int dump_section_headers;
extern int dump_ar_hdrs;
extern int dump_symtab;
extern int dump_dynamic_symtab;
extern int dump_reloc_info;
extern int dump_dynamic_reloc_info;
extern int dump_section_contents;
extern int dump_stab_section_info;
extern int dump_dwarf_section_info;
extern int dump_debugging;
extern int dump_debugging_tags;
extern int disassemble;
extern int disassemble_all;

// Display switches.
extern int do_demangle;
extern int wide_output;
extern int display_file_offsets;
extern int with_line_numbers;
extern int with_source_code;
extern int disassemble_zeroes;
extern int prefix_addresses;
extern int show_raw_insn;
extern int dump_special_syms;
extern int file_start_context;
extern int insn_width;

// Values.
extern const char *machine;
extern char *disassembler_options;
extern kodo_endian endian;
extern kodo_vma start_address;
extern kodo_vma stop_address;
extern const char *prefix;
extern int prefix_length;
extern int prefix_strip;
extern const char **include_paths;
extern int include_path_count;

const kodo_vma no_address = (kodo_vma)-1;

extern int exit_status;

// Per-file symbol state, filled by dump_kodo.
extern kodo_symbol **syms;
extern long symcount;
extern kodo_symbol **dynsyms;
extern long dynsymcount;
extern kodo_symbol *synthsyms;
extern long synthcount;

// kodo_nonfatal and a failed run.
void nonfatal(const char *text);
// After a read of FILE that failed: when the library's error says the file
// could not be read (a section past its end, a failed read), that is told
// once for the file and the run fails; true then.
bool file_read_failed(const kodo_file *file);

// The source line of OFFSET in SECTION, from the file's debugging
// information, as find_nearest_line gives it; a lookup that found nothing
// because memory ran out ends the run.
bool lookup_line(kodo_file *file, kodo_section *section, kodo_vma offset, const char **filename,
                 const char **functionname, unsigned int *line);

// The -j filter: true when the section is to be shown; the entry that
// names it is marked seen.
bool process_section_p(const kodo_section *section);
// Whether any -j was given.
bool only_list_given(void);

// Prints a symbol's name, demangled under -C, through the block's printer
// when one is given, else to standard output.
void inspex_print_symname(kodo_file *file, disassemble_info *info, kodo_symbol *sym);

// Reports.
void dump_kodo_header(kodo_file *file);
void dump_headers(kodo_file *file);
void dump_symbols(kodo_file *file, bool dynamic);
void dump_relocs(kodo_file *file);
void dump_dynamic_relocs(kodo_file *file);
void dump_data(kodo_file *file);
void dump_stabs(kodo_file *file);
void disassemble_data(kodo_file *file);

// Reads the whole contents of a section into a new buffer (one byte at
// least); false with the library error set when they cannot be read.  A
// section larger than its file is refused before anything is allocated.
bool read_section_contents(kodo_file *file, kodo_section *section, unsigned char **buffer);

// Sorts a relocation array by address; entries at one address keep their
// order.
int compare_relocs(const kodo_reloc *a, const kodo_reloc *b);
void sort_relocs(kodo_reloc **relocs, long count);

#endif
