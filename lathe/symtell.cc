// symtell: lists the symbols of object files and archive members in the BSD,
// System V or POSIX layout, sorted by name, address or size.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "kodo/elf-kodo.h"
#include "lathe/lathecomm.h"
#include "quill/demangle.h"
#include "quill/getopt.h"
#include "quill/quill.h"

namespace {

// --- Switches -----------------------------------------------------------

int print_debug_syms;
// Set by -A and -o. Each symbol line then carries its file name, so the BSD and POSIX layouts
// leave out the headings for files and archive members that would repeat it.
int filename_per_symbol;
// Not an option: main sets it when more than one operand is given, so a single object file is
// listed without a heading in the BSD and POSIX layouts.
int filename_per_file;
int do_demangle;
int dynamic;
int external_only;
int defined_only;
int undefined_only;
int line_numbers;
int sort_numerically;
int no_sort;
// Must stay 0 or 1. It indexes the sorters table and is compared with a bool in size_forward2,
// where a value such as 2 would break the ordering.
int reverse_sort;
int sort_by_size;
int print_armap;
int print_size;
int allow_special_symbols;
int show_synthetic;
int show_stats;
int show_version;
const char *target;
// Digits follow the file, not an option: set_print_width stores the address size here before any
// heading or value of that file is printed. 64 selects 16-digit columns, and other values select
// 8-digit ones.
int print_width;

// Patched in place by --radix: the last letter becomes 'd' or 'o'.
char value_format_32bit[] = "%08lx";
char value_format_64bit[] = "%016lx";
// Formats for the two extra stab columns. They are patched together with the value formats, so a
// listing uses one radix throughout.
char desc_format[] = "%04x";
char other_format[] = "%02x";

// --- One symbol being printed ------------------------------------------

struct listed_symbol {
  kodo_symbol_summary summary;
  // Size worked out from neighbouring addresses when sorting by size, and 0 in the other orders.
  // It counts only when there is no ELF record to ask.
  kodo_vma size;
  // Null for files of other families and for synthetic symbols. Otherwise it is the printed symbol
  // itself seen as its larger ELF form, borrowed and not freed here.
  const elf_symbol_type *elf_symbol;
};

// The ELF record's own size wins over the computed one. In a non-ELF file listed without
// --size-sort the result is 0, which the layouts show as no size.
kodo_vma listed_size(const listed_symbol *sym) {
  return sym->elf_symbol != nullptr ? sym->elf_symbol->internal_elf_sym.st_size : sym->size;
}

void print_value(kodo_vma value) {
  // With the default radix, 0x1a prints as 0000001a at width 32 and as 000000000000001a at width
  // 64. After -t d the 32-bit form is 00000026, since only the last letter of the format changes.
  printf(print_width == 64 ? value_format_64bit : value_format_32bit, (unsigned long)value);
}

// Fills exactly the columns print_value would use, 16 or 8, so that the type letter of an
// undefined symbol lines up with those of defined ones.
void print_value_blank(void) { printf("%*s", print_width == 64 ? 16 : 8, ""); }

// The format must hold exactly one string conversion, as the layouts use it to set padding and
// separators. A name that cannot be demangled is printed as it stands. The demangled copy belongs
// to this function and is freed after printing; freeing the null pointer in the other case does
// nothing.
void print_symname(const char *format, const char *name, kodo_file *file) {
  char *alloc = nullptr;
  if (do_demangle && name != nullptr && *name != '\0') {
    alloc = kodo_demangle(file, name, DEMANGLE_PARAMS | DEMANGLE_ANSI);
    if (alloc != nullptr) name = alloc;
  }
  printf(format, name);
  free(alloc);
}

// --- The three layouts ---------------------------------------------------

void print_object_filename_bsd(const char *name) {
  if (filename_per_file && !filename_per_symbol) printf("\n%s:\n", name);
}

void print_archive_filename_bsd(const char *name) {
  if (filename_per_file) printf("\n%s:\n", name);
}

void print_archive_member_bsd(const char *, const char *member) {
  // Unlike the heading of a plain object, this one does not depend on filename_per_file: even a
  // single archive needs its members told apart.
  if (!filename_per_symbol) printf("\n%s:\n", member);
}

void print_symbol_filename_bsd(kodo_file *archive, kodo_file *file) {
  if (filename_per_symbol) {
    if (archive != nullptr) printf("%s:", archive->filename);
    printf("%s:", file->filename);
  }
}

void print_symbol_info_bsd(listed_symbol *sym, kodo_file *file) {
  const kodo_symbol_summary &info = sym->summary;
  kodo_vma size = listed_size(sym);
  if (kodo_is_undefined_symclass(info.type))
    print_value_blank();
  else {
    // With --size-sort alone the size takes the place of the address. Adding -S brings the address
    // back and puts the size in a column of its own, so the size is not printed twice.
    print_value(sort_by_size && !print_size ? size : info.value);
    if (print_size && size != 0) {
      printf(" ");
      print_value(size);
    }
  }
  printf(" %c", info.type);
  // A type of '-' marks a stab entry, whose other, desc and type name fields go between the letter
  // and the symbol name. The casts drop sign extension: a desc of -1 prints as ffff rather than
  // ffffffff.
  if (info.type == '-') {
    printf(" ");
    printf(other_format, (unsigned)(unsigned char)info.stab_other);
    printf(" ");
    printf(desc_format, (unsigned)(unsigned short)info.stab_desc);
    printf(" %5s", info.stab_name);
  }
  print_symname(" %s", info.name, file);
}

void print_sysv_heading(void) {
  // The two headings differ only in the width of the Value and Size columns, so print_width must
  // already be set for the file when a heading is printed.
  if (print_width == 32)
    printf(_("Name                  Value   Class        Type         Size     Line  Section\n\n"));
  else
    printf(_("Name                  Value           Class        Type         Size             Line  Section\n\n"));
}

void print_object_filename_sysv(const char *name) {
  if (undefined_only)
    printf(_("\n\nUndefined symbols from %s:\n\n"), name);
  else
    printf(_("\n\nSymbols from %s:\n\n"), name);
  print_sysv_heading();
}

void print_archive_filename_sysv(const char *) {}

void print_archive_member_sysv(const char *archive, const char *member) {
  if (undefined_only)
    printf(_("\n\nUndefined symbols from %s[%s]:\n\n"), archive, member);
  else
    printf(_("\n\nSymbols from %s[%s]:\n\n"), archive, member);
  print_sysv_heading();
}

void print_symbol_type_sysv(unsigned type) {
  char buffer[32];
  static const char *const names[] = {
      "NOTYPE", "OBJECT", "FUNC", "SECTION", "FILE", "COMMON", "TLS",
  };
  // The caller passes the low four bits of st_info, so the type is 0 to 15. Types 0 to 6 have
  // names, 7 to 9 are unknown, 10 to 12 belong to the operating system and 13 to 15 to the
  // processor. An st_info of 0x12 gives type 2, printed as FUNC.
  if (type < sizeof names / sizeof names[0])
    snprintf(buffer, sizeof buffer, "%s", names[type]);
  else if (type <= 9)
    snprintf(buffer, sizeof buffer, _("<unknown>: %d"), type);
  else if (type <= 12)
    snprintf(buffer, sizeof buffer, _("<OS specific>: %d"), type);
  else
    snprintf(buffer, sizeof buffer, _("<processor specific>: %d"), type);
  printf("%18s|", buffer);
}

void print_symbol_info_sysv(listed_symbol *sym, kodo_file *file) {
  const kodo_symbol_summary &info = sym->summary;
  print_symname("%-20s|", info.name, file);
  if (kodo_is_undefined_symclass(info.type))
    print_value_blank();
  else
    print_value(info.value);
  printf("|   %c  |", info.type);
  // A stab has no ELF type or size to show, so its name and desc fill those two columns and the
  // row ends early with the line and section columns empty.
  if (info.type == '-') {
    printf("%18s|  ", info.stab_name);
    printf(desc_format, (unsigned)(unsigned short)info.stab_desc);
    printf("|     |");
    return;
  }
  if (sym->elf_symbol != nullptr)
    print_symbol_type_sysv(sym->elf_symbol->internal_elf_sym.st_info & 0xf);
  else
    printf("                  |");
  kodo_vma size = listed_size(sym);
  if (size != 0)
    print_value(size);
  else
    print_value_blank();
  const kodo_section *section = sym->elf_symbol != nullptr ? sym->elf_symbol->symbol.section : nullptr;
  if (section != nullptr)
    printf("|     |%s", section->name);
  else
    printf("|     |");
}

void print_object_filename_posix(const char *name) {
  if (filename_per_file && !filename_per_symbol) printf("%s:\n", name);
}

void print_archive_filename_posix(const char *) {}

void print_archive_member_posix(const char *archive, const char *member) {
  if (!filename_per_symbol) printf("%s[%s]:\n", archive, member);
}

void print_symbol_filename_posix(kodo_file *archive, kodo_file *file) {
  if (filename_per_symbol) {
    if (archive != nullptr)
      printf("%s[%s]: ", archive->filename, file->filename);
    else
      printf("%s: ", file->filename);
  }
}

void print_symbol_info_posix(listed_symbol *sym, kodo_file *file) {
  const kodo_symbol_summary &info = sym->summary;
  print_symname("%s ", info.name, file);
  printf("%c ", info.type);
  if (kodo_is_undefined_symclass(info.type))
    printf("        ");
  else {
    print_value(info.value);
    printf(" ");
    kodo_vma size = listed_size(sym);
    // A size of 0 is left out, but the space before it has been printed already, so the line then
    // ends in a space.
    if (size != 0) print_value(size);
  }
}

// One layout as a set of hooks. The listing code calls them through the global format pointer and
// does not test which layout is active, so a layout with nothing to print supplies an empty
// function rather than null.
struct output_format_ops {
  void (*object_filename)(const char *name);
  void (*archive_filename)(const char *name);
  void (*archive_member)(const char *archive, const char *member);
  void (*symbol_filename)(kodo_file *archive, kodo_file *file);
  void (*symbol_info)(listed_symbol *sym, kodo_file *file);
};

// set_output_format picks a row by its position: 0 is BSD, 1 is System V and 2 is POSIX.
// Reordering the rows means changing the indexes there and in the default below. System V borrows
// the BSD hook for the file name before each symbol.
const output_format_ops formats[] = {
    {print_object_filename_bsd, print_archive_filename_bsd, print_archive_member_bsd, print_symbol_filename_bsd,
     print_symbol_info_bsd},
    {print_object_filename_sysv, print_archive_filename_sysv, print_archive_member_sysv, print_symbol_filename_bsd,
     print_symbol_info_sysv},
    {print_object_filename_posix, print_archive_filename_posix, print_archive_member_posix, print_symbol_filename_posix,
     print_symbol_info_posix},
};

const output_format_ops *format = &formats[0];

void set_output_format(const char *name) {
  // Only the first letter counts, in either case, so "posix", "P" and "pos" choose the same
  // layout. An empty name reaches the default case and is refused.
  switch (name[0]) {
    case 'b':
    case 'B': format = &formats[0]; break;
    case 's':
    case 'S': format = &formats[1]; break;
    case 'p':
    case 'P': format = &formats[2]; break;
    default: fatal(_("%s: invalid output format"), name);
  }
}

void set_radix(const char *text) {
  char letter;
  switch (text[0]) {
    // The strings start out in hexadecimal, so there is nothing to patch.
    case 'x': return;
    case 'd': letter = 'd'; break;
    case 'o': letter = 'o'; break;
    default: fatal(_("%s: invalid radix"), text);
  }
  // The index is that of the conversion letter: in "%08lx" the characters %, 0, 8 and l take
  // positions 0 to 3 and the x is at 4. The 64-bit string is one longer, and the two short ones
  // have no l. Changing a format string means changing its index here.
  value_format_32bit[4] = letter;
  value_format_64bit[5] = letter;
  desc_format[3] = letter;
  other_format[3] = letter;
}

void set_print_width(kodo_file *file) {
  print_width = kodo_get_arch_size(file);
  // When the library gives no address size for the file, the target's name decides: one containing
  // "64" gets wide columns and any other gets narrow ones.
  if (print_width == -1) print_width = strstr(file->target->name, "64") != nullptr ? 64 : 32;
}

// --- Source positions for -l -------------------------------------------

struct reloc_cache_slot {
  kodo_section *section;
  kodo_reloc **relocs;
  long count;
};

// The file whose symbols are in lineno_syms. Being a bare pointer, it must be reset once that file
// is closed, or a later file allocated at the same address would be taken for it.
kodo_file *lineno_cache_kodo;
kodo_symbol **lineno_syms;
long lineno_symcount;
// The file whose relocations are in lineno_relocs. It is kept apart from the symbol cache because
// relocations are read only once an undefined symbol asks for a line.
kodo_file *lineno_cache_rel_kodo;
std::vector<reloc_cache_slot> lineno_relocs;
// Set when a table that -l needs could not be read; the file then counts
// as failed, after its listing.
bool lineno_failed;

void line_table_failed(kodo_file *file) {
  // Reports the first failure of a file and stays silent on later ones, so a damaged table does
  // not produce a message per symbol. display_rel_file clears the flag before each listing and
  // turns it into its result afterwards.
  if (!lineno_failed) kodo_nonfatal(file->filename);
  lineno_failed = true;
}

void drop_line_caches(void) {
  free(lineno_syms);
  lineno_syms = nullptr;
  lineno_symcount = 0;
  lineno_cache_kodo = nullptr;
  for (reloc_cache_slot &slot : lineno_relocs) free(slot.relocs);
  lineno_relocs.clear();
  lineno_cache_rel_kodo = nullptr;
}

// Called once for each section by print_line_of_undefined. It resolves relocations against
// lineno_syms, so load_line_symbols must have run for the same file first. A section without
// relocations, or with unreadable ones, still gets a slot, with a count of 0 that makes the search
// pass over it.
void get_relocs(kodo_file *file, kodo_section *section, void *) {
  reloc_cache_slot slot = {section, nullptr, 0};
  if (section->flags & SEC_RELOC) {
    long size = kodo_get_reloc_upper_bound(file, section);
    if (size >= 0) {
      // A bound of 0 still allocates one byte, so the reader is handed a real buffer.
      slot.relocs = (kodo_reloc **)xmalloc(size > 0 ? size : 1);
      slot.count = kodo_canonicalize_reloc(file, section, slot.relocs, lineno_syms);
    }
    if (size < 0 || slot.count < 0) {
      line_table_failed(file);
      slot.count = 0;
    }
  }
  lineno_relocs.push_back(slot);
}

void load_line_symbols(kodo_file *file) {
  if (lineno_cache_kodo == file) return;
  free(lineno_syms);
  long size = file->target->get_symtab_upper_bound(file);
  lineno_syms = (kodo_symbol **)xmalloc(size > 0 ? size : sizeof(kodo_symbol *));
  lineno_symcount = size < 0 ? -1 : file->target->canonicalize_symtab(file, lineno_syms);
  if (lineno_symcount < 0) {
    line_table_failed(file);
    // After a failed read the cache holds an empty, null-terminated table and is still marked as
    // loaded. Later symbols of the file then go on without another attempt to read it.
    lineno_syms[0] = nullptr;
    lineno_symcount = 0;
  }
  lineno_cache_kodo = file;
}

// A lookup that found no line for want of memory, or because a debugging
// section the headers promise is not in the file or could not be read,
// fails the file, as a table that could not be read does.
void check_line_lookup(kodo_file *file) {
  if (kodo_lookup_failed_reading()) line_table_failed(file);
}

// An undefined symbol has no place of its own, so the line shown is that of a use: the first
// matching relocation, in section order, whose address leads to a file name. If none does, nothing
// is added to the listing line.
void print_line_of_undefined(kodo_file *file, const kodo_symbol *sym) {
  if (lineno_cache_rel_kodo != file) {
    for (reloc_cache_slot &slot : lineno_relocs) free(slot.relocs);
    lineno_relocs.clear();
    kodo_map_over_sections(file, get_relocs, nullptr);
    lineno_cache_rel_kodo = file;
  }
  for (const reloc_cache_slot &slot : lineno_relocs)
    for (long i = 0; i < slot.count; i++) {
      const kodo_reloc *r = slot.relocs[i];
      if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr) continue;
      const kodo_symbol *rs = *r->sym_ptr_ptr;
      const char *filename;
      const char *functionname;
      unsigned int lineno;
      // The listed symbol and the relocation's symbol may come from separate reads of the symbol
      // table, so they are matched by value, section and name instead of by pointer. The cheap
      // comparisons come before the string comparison.
      if (rs->value != sym->value || rs->section != sym->section || rs->name == nullptr || sym->name == nullptr ||
          strcmp(rs->name, sym->name) != 0)
        continue;
      kodo_set_error(kodo_error_no_error);
      if (file->target->find_nearest_line(file, slot.section, lineno_syms, r->address, &filename, &functionname,
                                          &lineno) &&
          filename != nullptr) {
        printf("\t%s:%u", filename, lineno);
        return;
      }
      check_line_lookup(file);
    }
}

void print_line_of_defined(kodo_file *file, kodo_symbol *sym) {
  const char *filename;
  const char *functionname;
  unsigned int lineno;
  kodo_set_error(kodo_error_no_error);
  // The symbol's own line record is tried first. Failing that, the line nearest to its address in
  // its section is used, which may belong to the code around it.
  bool found = file->target->find_line(file, lineno_syms, sym, &filename, &lineno);
  // Debugging sections that could not be read are not looked at again
  // for the nearest line.
  if (!found && kodo_lookup_failed_reading()) {
    line_table_failed(file);
    return;
  }
  if (!found)
    found =
        file->target->find_nearest_line(file, sym->section, lineno_syms, sym->value, &filename, &functionname, &lineno);
  if (found && filename != nullptr && lineno != 0)
    printf("\t%s:%u", filename, lineno);
  else
    check_line_lookup(file);
}

// --- One listing line ----------------------------------------------------

void print_symbol(kodo_file *file, kodo_symbol *sym, kodo_vma ssize, kodo_file *archive) {
  format->symbol_filename(archive, file);

  listed_symbol info;
  // Clearing the record leaves elf_symbol null, which is what the layouts test before they read
  // ELF fields.
  memset(&info, 0, sizeof info);
  file->target->get_symbol_info(file, sym, &info.summary);
  info.size = ssize;
  // Synthetic symbols are plain records, not the larger ELF form.
  if (file->target->family == kodo_family_elf && (sym->flags & SYM_SYNTHETIC) == 0)
    info.elf_symbol = (const elf_symbol_type *)sym;
  format->symbol_info(&info, file);

  if (line_numbers) {
    // Must come before either lookup below, since both hand lineno_syms to the library. Repeated
    // calls for the same file return at once.
    load_line_symbols(file);
    // A defined symbol is looked up only if its section belongs to this file. One in a section
    // with another owner, or with no section, gets no position.
    if (kodo_is_und_section(sym->section))
      print_line_of_undefined(file, sym);
    else if (sym->section != nullptr && sym->section->owner == file)
      print_line_of_defined(file, sym);
  }
  putchar('\n');
}

// --- Sorting ---------------------------------------------------------------

kodo_file *sort_kodo;
// This and its neighbours stand in for the context argument that the two-pointer comparators lack.
// display_rel_file sets all four for each file before any sorting or expanding.
int sort_dynamic;
kodo_symbol *sort_x;
// Separate from sort_x because a comparison needs two expanded symbols at once; sharing one
// scratch symbol could let the second overwrite the first.
kodo_symbol *sort_y;

// Turns a minisymbol into a full symbol, possibly by filling the scratch one, so the result may
// last only until that scratch is used again. A failure ends the run, because a comparator has no
// way to report one.
kodo_symbol *expand(const void *minisym, kodo_symbol *scratch) {
  kodo_symbol *sym = sort_kodo->target->minisymbol_to_symbol(sort_kodo, sort_dynamic, minisym, scratch);
  if (sym == nullptr) kodo_fatal(sort_kodo->filename);
  return sym;
}

int compare_names(const char *a, const char *b) {
  // Symbols without a name sort before named ones, and two without names are equal. Names are
  // compared in the collating order of the current locale.
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return strcoll(a, b);
}

int non_numeric_forward(const void *a, const void *b) {
  const kodo_symbol *x = expand(a, sort_x);
  const kodo_symbol *y = expand(b, sort_y);
  return compare_names(x->name, y->name);
}

// Negating the comparison, rather than reading a sorted list backwards, leaves ties at 0, so
// symbols that compare equal keep their table order in reverse listings too.
int non_numeric_reverse(const void *a, const void *b) { return -non_numeric_forward(a, b); }

kodo_vma absolute_value(const kodo_symbol *sym) {
  // Symbol values are relative to their section: a value of 0x24 in a section at 0x1000 gives
  // 0x1024. Without a section the value is used as it is.
  return sym->value + (sym->section != nullptr ? sym->section->vma : 0);
}

int numeric_forward(const void *a, const void *b) {
  const kodo_symbol *x = expand(a, sort_x);
  const kodo_symbol *y = expand(b, sort_y);
  bool x_undef = kodo_is_und_section(x->section);
  bool y_undef = kodo_is_und_section(y->section);
  // Undefined symbols come before defined ones and are ordered among themselves by name alone, as
  // they have no address to compare.
  if (x_undef != y_undef) return x_undef ? -1 : 1;
  if (!x_undef) {
    kodo_vma xv = absolute_value(x);
    kodo_vma yv = absolute_value(y);
    // Compared instead of subtracted, because the difference of two addresses may not fit the int
    // result.
    if (xv != yv) return xv < yv ? -1 : 1;
  }
  return compare_names(x->name, y->name);
}

int numeric_reverse(const void *a, const void *b) { return -numeric_forward(a, b); }

// Indexed first by whether the order is numeric and then by whether it is reversed, so both
// switches must be 0 or 1.
int (*const sorters[2][2])(const void *, const void *) = {
    {non_numeric_forward, non_numeric_reverse},
    {numeric_forward, numeric_reverse},
};

bool is_compiler_marker(const char *name) {
  return name != nullptr && (strstr(name, "gnu_compiled") != nullptr || strstr(name, "gcc2_compiled") != nullptr);
}

bool is_file_name(const kodo_symbol *sym) {
  if (sym->flags & SYM_FILE) return true;
  const char *name = sym->name;
  size_t len = name != nullptr ? strlen(name) : 0;
  // Besides symbols flagged as files, a name such as "crt1.o" or "libc.a" counts. The length test
  // keeps the look at the last two characters inside the string.
  return len >= 2 && name[len - 2] == '.' && (name[len - 1] == 'o' || name[len - 1] == 'a');
}

// Puts symbols in the address order from which sort_symbols_by_size derives sizes. At equal
// addresses, compiler markers and then file names come first. Where a size is the distance to the
// next symbol, they get 0 and are dropped, and the real symbol at that address receives the whole
// extent.
int size_forward1(const void *a, const void *b) {
  const kodo_symbol *x = expand(a, sort_x);
  const kodo_symbol *y = expand(b, sort_y);
  kodo_vma xv = absolute_value(x);
  kodo_vma yv = absolute_value(y);
  if (xv != yv) return xv < yv ? -1 : 1;
  if (x->section != y->section && x->section != nullptr && y->section != nullptr && x->section->vma != y->section->vma)
    return x->section->vma < y->section->vma ? -1 : 1;
  bool xm = is_compiler_marker(x->name);
  bool ym = is_compiler_marker(y->name);
  if (xm != ym) return xm ? -1 : 1;
  bool xf = is_file_name(x);
  bool yf = is_file_name(y);
  if (xf != yf) return xf ? -1 : 1;
  return non_numeric_forward(a, b);
}

// What the name and address orders compare, taken from each symbol once,
// so that the sort reads one array instead of every symbol at each
// comparison.
struct sort_key {
  const char *name;
  kodo_vma value;
  bool undefined;
  long index;
};

// Must order symbols just as numeric_forward and non_numeric_forward do, since it replaces them
// whenever sort_by_keys applies. A change to one needs the same change in the other.
int compare_keys(const sort_key &x, const sort_key &y, bool numerically) {
  if (numerically) {
    if (x.undefined != y.undefined) return x.undefined ? -1 : 1;
    if (!x.undefined && x.value != y.value) return x.value < y.value ? -1 : 1;
  }
  return compare_names(x.name, y.name);
}

// The order of the symbols in one of the name and address orders, or an
// empty vector for another comparator or symbols that are not plain
// pointers.
std::vector<long> sort_by_keys(char *base, long count, unsigned int size, int (*compare)(const void *, const void *)) {
  bool numerically = compare == numeric_forward || compare == numeric_reverse;
  bool reverse = compare == non_numeric_reverse || compare == numeric_reverse;
  std::vector<long> order;
  // The size_forward1 order needs sections and flags that a key does not hold, so that comparator
  // is turned away here and sort_minisyms calls it directly.
  if (size != sizeof(kodo_symbol *) || (!numerically && compare != non_numeric_forward && !reverse)) return order;
  std::vector<sort_key> keys((size_t)count);
  for (long i = 0; i < count; i++) {
    const kodo_symbol *sym = expand(base + i * size, sort_x);
    bool undefined = kodo_is_und_section(sym->section);
    // The index remembers where the symbol stood before sorting. The value of an undefined symbol
    // is a filler that compare_keys does not look at.
    keys[(size_t)i] = {sym->name, undefined ? 0 : absolute_value(sym), undefined, i};
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const sort_key &a, const sort_key &b) {
    int c = compare_keys(a, b, numerically);
    return (reverse ? -c : c) < 0;
  });
  order.reserve((size_t)count);
  for (const sort_key &k : keys) order.push_back(k.index);
  return order;
}

// Sorts the minisymbol array with a three-way comparator.  The sort is
// stable, so symbols that compare equal keep their table order and the
// listing is the same on every run.
void sort_minisyms(void *minisyms, long count, unsigned int size, int (*compare)(const void *, const void *)) {
  char *base = (char *)minisyms;
  std::vector<long> order = sort_by_keys(base, count, size, compare);
  if (order.empty()) {
    order.resize((size_t)count);
    std::iota(order.begin(), order.end(), 0L);
    std::stable_sort(order.begin(), order.end(),
                     [&](long a, long b) { return compare(base + a * size, base + b * size) < 0; });
  }
  // The order lists old positions: for entries C, A, B it is 1, 2, 0. The entries are gathered in
  // a second array and copied back, because moving them in place would overwrite some not yet
  // read.
  std::vector<char> sorted((size_t)count * size);
  for (long i = 0; i < count; i++) memcpy(&sorted[(size_t)i * size], base + order[(size_t)i] * size, size);
  if (count > 0) memcpy(base, sorted.data(), (size_t)count * size);
}

struct sized_symbol {
  // Points into the minisymbol array, so that array must be neither moved nor freed until the
  // sized symbols have been printed.
  const void *minisym;
  kodo_vma size;
};

// Smaller size first (larger first with -r); equal sizes by name.
int size_forward2(const void *a, const void *b) {
  const sized_symbol *x = (const sized_symbol *)a;
  const sized_symbol *y = (const sized_symbol *)b;
  // For sizes 4 and 8 the comparison is true. Without -r it differs from 0 and gives -1, so 4
  // comes first; with -r it equals 1 and gives 1, so 8 comes first.
  if (x->size != y->size) return (x->size < y->size) != reverse_sort ? -1 : 1;
  return sorters[0][reverse_sort](x->minisym, y->minisym);
}

// Orders the symbols by address, works out each one's size, drops those of
// size 0 and orders the rest by size.
std::vector<sized_symbol> sort_symbols_by_size(kodo_file *file, void *minisyms, long count, unsigned int size) {
  // Must come first: the loop below takes the following entry as the next symbol in address order.
  sort_minisyms(minisyms, count, size, size_forward1);
  std::vector<sized_symbol> sized;
  char *from = (char *)minisyms;
  char *end = from + count * size;
  kodo_symbol *store = sort_x;
  kodo_symbol *store_next = sort_y;
  kodo_symbol *next = nullptr;
  if (from < end) next = expand(from, store_next);
  for (; from < end; from += size) {
    // The symbol expanded as next in the last round becomes the current one, so the scratch symbol
    // holding it must not be reused yet. Swapping sends the new expansion to the other one, and
    // each entry is expanded only once.
    std::swap(store, store_next);
    kodo_symbol *sym = next;
    next = from + size < end ? expand(from + size, store_next) : nullptr;
    kodo_vma sz;
    // ELF symbols carry their size, and a common symbol's value is its size. Otherwise the size
    // runs to the next symbol of the same section or to the section's end. In a section at 0 of
    // size 0x50, symbols at 0x10 and 0x30 both get 0x20. The section is used without a null check
    // because filter_symbols has dropped symbols without one in this mode.
    if (file->target->family == kodo_family_elf && (sym->flags & SYM_SYNTHETIC) == 0)
      sz = ((const elf_symbol_type *)sym)->internal_elf_sym.st_size;
    else if (sym->section->flags & SEC_IS_COMMON)
      sz = sym->value;
    else if (next != nullptr && next->section == sym->section)
      sz = absolute_value(next) - absolute_value(sym);
    else
      sz = sym->section->vma + sym->section->size - absolute_value(sym);
    if (sz != 0) sized.push_back({from, sz});
  }
  std::stable_sort(sized.begin(), sized.end(),
                   [](const sized_symbol &a, const sized_symbol &b) { return size_forward2(&a, &b) < 0; });
  return sized;
}

// --- Listing one object ------------------------------------------------

// Keeps, in place, the minisymbols the filters let through; the new count.
long filter_symbols(kodo_file *file, void *minisyms, long symcount, unsigned int size, bool *ok) {
  // One scratch symbol serves the whole loop, as no expanded symbol is needed after its turn.
  kodo_symbol *store = file->target->make_empty_symbol(file);
  if (store == nullptr) {
    kodo_nonfatal(file->filename);
    *ok = false;
    return 0;
  }
  char *from = (char *)minisyms;
  char *to = from;
  char *end = from + symcount * size;
  for (; from < end; from += size) {
    kodo_symbol *sym = file->target->minisymbol_to_symbol(file, dynamic, from, store);
    if (sym == nullptr) {
      kodo_nonfatal(file->filename);
      *ok = false;
      return 0;
    }
    const kodo_section *sec = sym->section;
    bool keep;
    // -u takes precedence over -g. The tests after this choice can only remove symbols, so their
    // order does not affect the result.
    if (undefined_only)
      keep = kodo_is_und_section(sec);
    else if (external_only)
      keep = (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || kodo_is_und_section(sec) ||
             (sec != nullptr && (sec->flags & SEC_IS_COMMON) != 0);
    else
      keep = true;
    if (keep && !print_debug_syms && (sym->flags & SYM_DEBUGGING) != 0) keep = false;
    // Symbols that are undefined, absolute or without a section have no extent to measure, and
    // sort_symbols_by_size relies on their absence.
    if (keep && sort_by_size && (sec == nullptr || kodo_is_abs_section(sec) || kodo_is_und_section(sec))) keep = false;
    if (keep && defined_only && kodo_is_und_section(sec)) keep = false;
    if (keep && !allow_special_symbols && file->target->is_special_symbol(file, sym)) keep = false;
    if (keep) {
      // The write position never passes the read position, so an entry is not overwritten before
      // it has been looked at. The copy is skipped while nothing has been dropped yet, when the
      // two are the same.
      if (to != from) memcpy(to, from, size);
      to += size;
    }
  }
  return (to - (char *)minisyms) / size;
}

// Adds the synthetic symbols of the file to the minisymbol array, which
// must hold plain symbol pointers.  Returns the synthetic block to free.
kodo_symbol *add_synthetic_symbols(kodo_file *file, void **minisyms, long *symcount, bool *ok) {
  kodo_symbol **static_syms = nullptr;
  kodo_symbol **dyn_syms = nullptr;
  long static_count = 0;
  long dyn_count = 0;
  kodo_symbol **dyn_alloc = nullptr;

  // The library wants both the static and the dynamic table. With -D the array at hand is the
  // dynamic one and the static one stays empty; otherwise the dynamic table is read here for the
  // purpose.
  if (dynamic) {
    dyn_count = *symcount;
    dyn_syms = (kodo_symbol **)*minisyms;
  } else {
    static_count = *symcount;
    static_syms = (kodo_symbol **)*minisyms;
    long storage = file->target->get_dynamic_symtab_upper_bound(file);
    if (storage > 0) {
      dyn_alloc = (kodo_symbol **)xmalloc(storage);
      dyn_count = file->target->canonicalize_dynamic_symtab(file, dyn_alloc);
      if (dyn_count < 0) {
        kodo_nonfatal(file->filename);
        // The caller's array is left untouched on this path and is still the caller's to free.
        free(dyn_alloc);
        *ok = false;
        return nullptr;
      }
      dyn_syms = dyn_alloc;
    }
  }

  kodo_symbol *synth = nullptr;
  long synth_count = file->target->get_synthetic_symtab(file, static_count, static_syms, dyn_count, dyn_syms, &synth);
  if (synth_count > 0) {
    // One slot more than the symbols need, for a closing null: 3 symbols and 2 synthetic ones take
    // 6 slots, with the null at index 5, outside the count.
    kodo_symbol **joined = (kodo_symbol **)xmalloc((*symcount + synth_count + 1) * sizeof(kodo_symbol *));
    memcpy(joined, *minisyms, *symcount * sizeof(kodo_symbol *));
    // The new entries point into the synthetic block itself, so the block must outlive the
    // listing. display_rel_file frees it last.
    for (long i = 0; i < synth_count; i++) joined[*symcount + i] = &synth[i];
    joined[*symcount + synth_count] = nullptr;
    free(*minisyms);
    *minisyms = joined;
    *symcount += synth_count;
  }
  // The dynamic table is needed only while the synthetic symbols are made;
  // they carry their own names.
  free(dyn_alloc);
  return synth;
}

bool display_rel_file(kodo_file *file, kodo_file *archive) {
  if (!dynamic && (file->flags & HAS_SYMS) == 0) {
    non_fatal(_("%s: no symbols"), file->filename);
    return true;
  }

  void *minisyms = nullptr;
  unsigned int size = 0;
  long symcount = file->target->read_minisymbols(file, dynamic, &minisyms, &size);
  // Symbols the library cannot give (-D on a file without a dynamic symbol
  // table, a damaged table) end the run; an empty table is only reported.
  if (symcount < 0) kodo_fatal(kodo_get_archive_filename(file));
  if (symcount == 0) {
    non_fatal(_("%s: no symbols"), file->filename);
    free(minisyms);
    return true;
  }

  bool ok = true;
  kodo_symbol *synth = nullptr;
  // Joining works on an array of plain symbol pointers. Where the library uses minisymbols of
  // another size, the option has no effect. It comes before filtering so that synthetic symbols
  // pass the same filters.
  if (show_synthetic && size == sizeof(kodo_symbol *)) synth = add_synthetic_symbols(file, &minisyms, &symcount, &ok);
  if (ok) symcount = filter_symbols(file, minisyms, symcount, size, &ok);
  if (!ok) {
    free(minisyms);
    free(synth);
    return false;
  }

  sort_kodo = file;
  sort_dynamic = dynamic;
  sort_x = file->target->make_empty_symbol(file);
  sort_y = file->target->make_empty_symbol(file);
  if (sort_x == nullptr || sort_y == nullptr) kodo_fatal(file->filename);

  lineno_failed = false;
  // Sorting is over by the time symbols are printed, so its scratch symbol can be used again. Each
  // symbol is printed before the next is expanded into it.
  kodo_symbol *store = sort_x;
  if (sort_by_size) {
    // Listed by size even with --no-sort: sizes come from the address
    // order.
    std::vector<sized_symbol> sized = sort_symbols_by_size(file, minisyms, symcount, size);
    for (const sized_symbol &s : sized) print_symbol(file, expand(s.minisym, store), s.size, archive);
  } else {
    if (!no_sort) sort_minisyms(minisyms, symcount, size, sorters[sort_numerically][reverse_sort]);
    char *from = (char *)minisyms;
    for (long i = 0; i < symcount; i++, from += size) print_symbol(file, expand(from, store), 0, archive);
  }

  free(minisyms);
  free(synth);
  return !lineno_failed;
}

// --- Archives and files ----------------------------------------------------

bool print_symdef_entry(kodo_file *file) {
  bool printed = false;
  kodo_armap_entry *entry;
  for (kodo_symindex idx = kodo_get_next_mapent(file, KODO_NO_MORE_SYMBOLS, &entry); idx != KODO_NO_MORE_SYMBOLS;
       idx = kodo_get_next_mapent(file, idx, &entry)) {
    // The heading waits for the first entry, so an archive without an index prints nothing here.
    if (!printed) {
      printf(_("\nArchive index:\n"));
      printed = true;
    }
    kodo_file *member = file->target->get_elt_at_index(file, idx);
    if (member == nullptr) {
      kodo_nonfatal("kodo_get_elt_at_index");
      return false;
    }
    if (entry->name != nullptr) {
      print_symname("%s", entry->name, file);
      printf(" in %s\n", member->filename);
    }
  }
  return true;
}

// Lists every member of an archive; false when any member or the walk
// itself failed.
bool display_archive(kodo_file *file) {
  bool ok = true;
  format->archive_filename(file->filename);
  // A failure in the index is remembered, but the members are still listed.
  if (print_armap && !print_symdef_entry(file)) ok = false;

  kodo_file *member = nullptr;
  kodo_file *last = nullptr;
  for (;;) {
    // The walk also returns null at the normal end of the archive, and only the error code tells
    // that from a failure. Clearing it keeps an earlier member's error out of that test.
    kodo_set_error(kodo_error_no_error);
    member = kodo_openr_next_archived_file(file, member);
    if (member == nullptr) {
      if (kodo_get_error() != kodo_error_no_more_archived_files) {
        kodo_nonfatal(file->filename);
        ok = false;
      }
      break;
    }
    char **matching;
    if (kodo_check_format_matches(member, kodo_object, &matching)) {
      set_print_width(member);
      format->archive_member(file->filename, member->filename);
      // One bad member makes the result false without stopping the walk.
      if (!display_rel_file(member, file)) ok = false;
    } else {
      kodo_nonfatal(member->filename);
      if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
        list_matching_formats(matching);
        free(matching);
      }
      ok = false;
    }
    // The previous member is closed only now because the walk needed it to find its successor. The
    // caches go with it, as they are keyed by file pointers that a later member might reuse.
    if (last != nullptr) {
      kodo_close(last);
      drop_line_caches();
    }
    last = member;
  }
  if (last != nullptr) {
    kodo_close(last);
    drop_line_caches();
  }
  return ok;
}

bool display_file(const char *name) {
  // A file whose size is below 1, which includes an empty one, counts as failed before the library
  // opens it.
  if (get_file_size(name) < 1) return false;

  kodo_file *file = kodo_openr(name, target);
  if (file == nullptr) {
    kodo_nonfatal(name);
    return false;
  }

  bool ok = true;
  char **matching;
  if (kodo_check_format(file, kodo_archive))
    ok = display_archive(file);
  else if (kodo_check_format_matches(file, kodo_object, &matching)) {
    // Comes before the file heading, because the System V column titles depend on the width.
    set_print_width(file);
    format->object_filename(name);
    ok = display_rel_file(file, nullptr);
  } else {
    kodo_nonfatal(name);
    if (kodo_get_error() == kodo_error_file_ambiguously_recognized) {
      list_matching_formats(matching);
      free(matching);
    }
    ok = false;
  }

  if (!kodo_close(file)) kodo_fatal(name);
  drop_line_caches();
  return ok;
}

// --- Options -------------------------------------------------------------

enum long_only_option {
  // Starts above the character codes of the short options, so that a long-only option cannot be
  // mistaken for a letter in main's switch.
  OPTION_TARGET = 200,
  OPTION_PLUGIN,
  OPTION_SIZE_SORT,
  OPTION_DEFINED_ONLY,
};

// Rows with a variable make getopt_long store the last value there and return 0. The others return
// that value, so they share the case of the matching short option.
const long_option long_options[] = {
    {"debug-syms", no_argument, &print_debug_syms, 1},
    {"demangle", optional_argument, nullptr, 'C'},
    {"dynamic", no_argument, &dynamic, 1},
    {"extern-only", no_argument, &external_only, 1},
    {"format", required_argument, nullptr, 'f'},
    {"help", no_argument, nullptr, 'h'},
    {"line-numbers", no_argument, nullptr, 'l'},
    {"no-cplus", no_argument, &do_demangle, 0},
    {"no-demangle", no_argument, &do_demangle, 0},
    {"no-sort", no_argument, &no_sort, 1},
    {"numeric-sort", no_argument, &sort_numerically, 1},
    {"plugin", required_argument, nullptr, OPTION_PLUGIN},
    {"portability", no_argument, nullptr, 'P'},
    {"print-armap", no_argument, &print_armap, 1},
    {"print-file-name", no_argument, nullptr, 'o'},
    {"print-size", no_argument, nullptr, 'S'},
    {"radix", required_argument, nullptr, 't'},
    {"reverse-sort", no_argument, &reverse_sort, 1},
    {"size-sort", no_argument, &sort_by_size, 1},
    {"special-syms", no_argument, &allow_special_symbols, 1},
    {"stats", no_argument, &show_stats, 1},
    {"synthetic", no_argument, &show_synthetic, 1},
    {"target", required_argument, nullptr, OPTION_TARGET},
    {"defined-only", no_argument, &defined_only, 1},
    {"undefined-only", no_argument, &undefined_only, 1},
    {"version", no_argument, &show_version, 1},
    {nullptr, no_argument, nullptr, 0},
};

[[noreturn]] void usage(FILE *stream, int status) {
  static const usage_row options[] = {
      {"-a, --debug-syms", N_("Display debugger-only symbols")},
      {"-A, --print-file-name", N_("Print name of the input file before every symbol")},
      {"-B", N_("Same as --format=bsd")},
      {"-C, --demangle[=STYLE]", N_("Decode low-level symbol names into user-level names\n"
                                    "                          The STYLE, if specified, can be `auto' (the default),\n"
                                    "                          `vexa', `lucid', `arm', `hp', `edg', `vexa-v3', `java'\n"
                                    "                          or `ravel'")},
      {"    --no-demangle", N_("Do not demangle low-level symbol names")},
      {"-D, --dynamic", N_("Display dynamic symbols instead of normal symbols")},
      {"    --defined-only", N_("Display only defined symbols")},
      {"-e", N_("(ignored)")},
      {"-f, --format=FORMAT", N_("Use the output format FORMAT.  FORMAT can be `bsd',\n"
                                 "                           `sysv' or `posix'.  The default is `bsd'")},
      {"-g, --extern-only", N_("Display only external symbols")},
      {"-l, --line-numbers", N_("Use debugging information to find a filename and\n"
                                "                           line number for each symbol")},
      {"-n, --numeric-sort", N_("Sort symbols numerically by address")},
      {"-o", N_("Same as -A")},
      {"-p, --no-sort", N_("Do not sort the symbols")},
      {"-P, --portability", N_("Same as --format=posix")},
      {"-r, --reverse-sort", N_("Reverse the sense of the sort")},
      {"-S, --print-size", N_("Print size of defined symbols")},
      {"-s, --print-armap", N_("Include index for symbols from archive members")},
      {"    --size-sort", N_("Sort symbols by size")},
      {"    --special-syms", N_("Include special symbols in the output")},
      {"    --synthetic", N_("Display synthetic symbols as well")},
      {"-t, --radix=RADIX", N_("Use RADIX for printing symbol values")},
      {"    --target=KODONAME", N_("Specify the target object format as KODONAME")},
      {"-u, --undefined-only", N_("Display only undefined symbols")},
      {"-X 32_64", N_("(ignored)")},
      {"@FILE", N_("Read options from FILE")},
      {"-h, --help", N_("Display this information")},
      {"-V, --version", N_("Display this program's version number")},
  };
  fprintf(stream, _("Usage: %s [option(s)] [file(s)]\n"), program_name);
  fprintf(stream, _(" List symbols in [file(s)] (a.out by default).\n"));
  fprintf(stream, _(" The options are:\n"));
  print_usage_rows(stream, 23, options);
  fprintf(stream, "\n");
  list_supported_targets(program_name, stream);
  // The line on reporting bugs appears only when help was asked for, not after a usage error.
  if (status == 0) fprintf(stream, _("Report bugs to %s.\n"), LATHE_BUG_ADDRESS);
  exit(status);
}

long data_size_in_use(void) {
  struct mallinfo2 info = mallinfo2();
  // Adds the bytes in use in the ordinary heap to those in blocks that malloc mapped separately,
  // since the first figure does not include the second.
  return (long)(info.uordblks + info.hblkhd);
}

}  // namespace

int main(int argc, char **argv) {
  lathe_start(&argc, &argv);

  int c;
  while ((c = getopt_long(argc, argv, "aABCDef:gHhlnopPrSst:uvVvX:", long_options, nullptr)) != -1) {
    switch (c) {
      // A long option that getopt_long has already stored through its variable; nothing is left to
      // do.
      case 0: break;
      case 'a': print_debug_syms = 1; break;
      case 'A':
      case 'o': filename_per_symbol = 1; break;
      case 'B': set_output_format("bsd"); break;
      case 'C':
        do_demangle = 1;
        if (optarg != nullptr) set_demangling_style(optarg);
        break;
      case 'D': dynamic = 1; break;
      case 'e': break;
      case 'f': set_output_format(optarg); break;
      case 'g': external_only = 1; break;
      case 'H':
      case 'h': usage(stdout, 0);
      case 'l': line_numbers = 1; break;
      case 'n':
      case 'v': sort_numerically = 1; break;
      case 'p': no_sort = 1; break;
      case 'P': set_output_format("posix"); break;
      case 'r': reverse_sort = 1; break;
      case 's': print_armap = 1; break;
      case 'S': print_size = 1; break;
      case 't': set_radix(optarg); break;
      case 'u': undefined_only = 1; break;
      case 'V': show_version = 1; break;
      case 'X':
        if (strcmp(optarg, "32_64") != 0) fatal(_("Only -X 32_64 is supported"));
        break;
      case OPTION_TARGET: target = optarg; break;
      case OPTION_PLUGIN: fatal(_("sorry - this program has been built without plugin support\n"));
      default: usage(stderr, 1);
    }
  }

  if (show_version) print_version("symtell");

  // The filters would contradict each other: -u keeps only undefined symbols and --size-sort drops
  // them. The run ends with status 0 before any file is opened.
  if (sort_by_size && undefined_only) {
    non_fatal(_("Using the --size-sort and --undefined-only options together"));
    non_fatal(_("will produce no output, since undefined symbols have no size."));
    return 0;
  }

  argc -= optind;
  argv += optind;
  // The status is 1 at most here, as there is a single default file.
  if (argc == 0) return display_file("a.out") ? 0 : 1;

  int failed = 0;
  if (argc > 1) filename_per_file = 1;
  for (int i = 0; i < argc; i++)
    if (!display_file(argv[i])) failed++;

  if (show_stats) non_fatal(_("data size %ld"), data_size_in_use());
  // The status is the count of failed operands; a count the status cannot
  // hold must still read as a failure.
  return failed > 255 ? 255 : failed;
}
