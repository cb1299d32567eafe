/* Symbols: the empty symbol, the output symbol table, the one-letter
   classes, printing, minisymbols and stab type names.  */

#include "kodo/libkodo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Creates symbols, records a writer's symbol table and turns symbol flags and sections into
// one-letter classes, printed columns and lists of symbol pointers. The class letter is the hub:
// section_class picks a letter for a section, kodo_decode_symclass weighs it against the symbol's
// flags, and kodo_symbol_info uses the result to decide whether an address means anything. Symbol
// values are relative to their section, so the section's vma is added before an address is
// reported or printed. Format-specific work goes through the file's target vector.
kodo_symbol *_kodo_generic_make_empty_symbol(kodo_file *file) {
  // Zeroed memory leaves the symbol with no flags, section or name. Until a caller fills it in, it
  // decodes to '?' and is not a local label.
  kodo_symbol *sym = (kodo_symbol *)kodo_zalloc(file, sizeof(kodo_symbol));
  if (sym) sym->owner = file;
  return sym;
}

// Only the pointer is stored, not a copy of the array, so location must stay valid for as long as
// the file's output symbols are used. Files of another format or open for reading in any way are
// refused with invalid_operation and keep their old table.
bool kodo_set_symtab(kodo_file *file, kodo_symbol **location, unsigned int count) {
  if (file->format != kodo_object || file->direction == kodo_read_direction || file->direction == kodo_both_direction) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  file->output_symbols = location;
  file->symbol_count = count;
  return true;
}

/* Class letters of sections, by name prefix.  */
static const struct {
  // Compared over the prefix's own length, so ".rodata.str" takes the ".rodata" row and
  // ".debug_info" the ".debug" row.
  const char *prefix;
  char letter;
} section_classes[] = {
    {".bss", 'b'},     {"code", 't'},   {".data", 'd'},   {"*DEBUG*", 'N'},  {".debug", 'N'},
    {".drectve", 'i'}, {".edata", 'e'}, {".fini", 't'},   {".idata", 'i'},   {".init", 't'},
    {".pdata", 'p'},   {".rdata", 'r'}, {".rodata", 'r'}, {".sbss", 's'},    {".scommon", 'c'},
    {".sdata", 'g'},   {".text", 't'},  {"vars", 'd'},    {"zerovars", 'b'},
};

// The name wins over the flags: ".init_array" gets 't' from the ".init" row even if the section is
// flagged as data. Flags are consulted only when no row matches.
static char section_class(const kodo_section *section) {
  for (const auto &row : section_classes)
    if (strncmp(section->name, row.prefix, strlen(row.prefix)) == 0) return row.letter;
  unsigned int flags = section->flags;
  if (flags & SEC_CODE) return 't';
  if (flags & SEC_DATA) {
    if (flags & SEC_READONLY) return 'r';
    if (flags & SEC_SMALL_DATA) return 'g';
    return 'd';
  }
  // Code and data flags have been dealt with above, so a section without contents that gets here
  // is classed as zero-filled storage, small or ordinary.
  if (!(flags & SEC_HAS_CONTENTS)) return (flags & SEC_SMALL_DATA) ? 's' : 'b';
  if (flags & SEC_DEBUGGING) return 'N';
  if (flags & SEC_READONLY) return 'n';
  return '?';
}

// The order of the tests is the precedence. Common, undefined and indirect sections decide before
// any flag does, an indirect function outranks weak, and weak outranks global or local. A weak
// undefined object is therefore 'v', while a defined one is 'V'.
int kodo_decode_symclass(kodo_symbol *symbol) {
  kodo_section *section = symbol->section;
  if (section && kodo_is_com_section(section)) return 'C';
  if (section && kodo_is_und_section(section)) {
    if (symbol->flags & SYM_WEAK) return (symbol->flags & SYM_OBJECT) ? 'v' : 'w';
    return 'U';
  }
  if (section && kodo_is_ind_section(section)) return 'I';
  if (symbol->flags & SYM_INDIRECT_FUNCTION) return 'i';
  if (symbol->flags & SYM_WEAK) return (symbol->flags & SYM_OBJECT) ? 'V' : 'W';
  if (symbol->flags & SYM_UNIQUE_GLOBAL) return 'u';
  // A symbol that is neither global nor local has no letter, whatever its section.
  if (!(symbol->flags & (SYM_GLOBAL | SYM_LOCAL))) return '?';

  int c;
  if (section == nullptr) return '?';
  if (kodo_is_abs_section(section))
    c = 'a';
  else
    c = section_class(section);
  // Upper case marks a global: in ".text" a local symbol yields 't' and a global one 'T'. Letters
  // such as 'N' and '?' are unchanged by toupper, so they do not tell the two apart.
  if (symbol->flags & SYM_GLOBAL) c = toupper(c);
  return c;
}

bool kodo_is_undefined_symclass(int symclass) { return symclass == 'U' || symclass == 'w' || symclass == 'v'; }

// An undefined symbol reports 0. Otherwise a value of 0x10 in a section at vma 0x1000 is reported
// as 0x1010, and a symbol without a section keeps its bare value.
void kodo_symbol_info(kodo_symbol *symbol, kodo_symbol_summary *ret) {
  ret->type = (char)kodo_decode_symclass(symbol);
  if (kodo_is_undefined_symclass(ret->type))
    ret->value = 0;
  else
    ret->value = symbol->value + (symbol->section ? symbol->section->vma : 0);
  ret->name = symbol->name;
}

void kodo_print_symbol_vandf(kodo_file *file, FILE *stream, kodo_symbol *symbol) {
  if (symbol->section)
    kodo_fprintf_vma(file, stream, symbol->value + symbol->section->vma);
  else
    kodo_fprintf_vma(file, stream, symbol->value);

  unsigned int type = symbol->flags;
  char c1 = ' ';
  if ((type & SYM_LOCAL) && (type & SYM_GLOBAL))
    c1 = '!';
  else if (type & SYM_LOCAL)
    c1 = 'l';
  else if (type & SYM_GLOBAL)
    c1 = 'g';
  else if (type & SYM_UNIQUE_GLOBAL)
    c1 = 'u';
  // Seven fixed columns follow the value, blank where a flag is absent, so output lines up: a
  // global function shows 'g', five blanks and 'F'. Where flags share a column the first one
  // tested hides the others, as debugging hides dynamic.
  fprintf(stream, " %c%c%c%c%c%c%c", c1, (type & SYM_WEAK) ? 'w' : ' ', (type & SYM_CONSTRUCTOR) ? 'C' : ' ',
          (type & SYM_WARNING) ? 'W' : ' ',
          (type & SYM_INDIRECT)            ? 'I'
          : (type & SYM_INDIRECT_FUNCTION) ? 'i'
                                           : ' ',
          (type & SYM_DEBUGGING) ? 'd'
          : (type & SYM_DYNAMIC) ? 'D'
                                 : ' ',
          (type & SYM_FUNCTION) ? 'F'
          : (type & SYM_FILE)   ? 'f'
          : (type & SYM_OBJECT) ? 'O'
                                : ' ');
}

// Global, weak, file and section symbols are ruled out by flag before the target is asked about
// the name, which is then known to be non-null.
bool kodo_is_local_label(kodo_file *file, kodo_symbol *sym) {
  if ((sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_FILE | SYM_SECTION_SYM)) != 0 || sym->name == nullptr) return false;
  return file->target->is_local_label_name(file, sym->name);
}

// Returns the symbol count, or -1 with *minisymsp null. On success the array comes from
// kodo_malloc and passes to the caller. A count of 0 can come with an array or without one, so
// *minisymsp, not the count, tells whether there is something to free.
long _kodo_generic_read_minisymbols(kodo_file *file, bool dynamic, void **minisymsp, unsigned int *sizep) {
  *minisymsp = nullptr;
  *sizep = sizeof(kodo_symbol *);
  long storage =
      dynamic ? file->target->get_dynamic_symtab_upper_bound(file) : file->target->get_symtab_upper_bound(file);
  if (storage < 0) goto error_return;
  if (storage == 0) return 0;
  {
    // The upper bound is a size in bytes, not a number of symbols, so it is passed on unscaled.
    kodo_symbol **syms = (kodo_symbol **)kodo_malloc((kodo_size_type)storage);
    if (syms == nullptr) goto error_return;
    long count =
        dynamic ? file->target->canonicalize_dynamic_symtab(file, syms) : file->target->canonicalize_symtab(file, syms);
    if (count < 0) {
      free(syms);
      goto error_return;
    }
    *minisymsp = syms;
    return count;
  }
error_return:
  /* Memory that ran out, a table the file does not hold and a failed read
     are told as such, not as a table without symbols.  */
  kodo_error error = kodo_get_error();
  if (error != kodo_error_no_memory && error != kodo_error_file_truncated && error != kodo_error_system_call)
    kodo_set_error(kodo_error_no_symbols);
  return -1;
}

// A minisymbol here is an element of the pointer array built by _kodo_generic_read_minisymbols, so
// one dereference yields the symbol and the spare symbol argument is not needed.
kodo_symbol *_kodo_generic_minisymbol_to_symbol(kodo_file *, bool, const void *minisym, kodo_symbol *) {
  return *(kodo_symbol *const *)minisym;
}

/* Names of stab types.  */
static const struct {
  unsigned char code;
  const char *name;
} stab_names[] = {
    {0x0a, "INDR"},    {0x14, "SETA"},  {0x16, "SETT"},   {0x18, "SETD"},   {0x1a, "SETB"},   {0x1c, "SETV"},
    {0x1e, "WARNING"}, {0x20, "GSYM"},  {0x22, "FNAME"},  {0x24, "FUN"},    {0x26, "STSYM"},  {0x28, "LCSYM"},
    {0x2a, "MAIN"},    {0x2c, "ROSYM"}, {0x2e, "BNSYM"},  {0x30, "PC"},     {0x32, "NSYMS"},  {0x34, "NOMAP"},
    {0x38, "OBJ"},     {0x3c, "OPT"},   {0x40, "RSYM"},   {0x42, "M2C"},    {0x44, "SLINE"},  {0x46, "DSLINE"},
    {0x48, "BSLINE"},  {0x4a, "DEFD"},  {0x4c, "FLINE"},  {0x4e, "ENSYM"},  {0x50, "EHDECL"}, {0x54, "CATCH"},
    {0x60, "SSYM"},    {0x62, "ENDM"},  {0x64, "SO"},     {0x66, "OSO"},    {0x6c, "ALIAS"},  {0x80, "LSYM"},
    {0x82, "BINCL"},   {0x84, "SOL"},   {0xa0, "PSYM"},   {0xa2, "EINCL"},  {0xa4, "ENTRY"},  {0xc0, "LBRAC"},
    {0xc2, "EXCL"},    {0xc4, "SCOPE"}, {0xd0, "PATCH"},  {0xe0, "RBRAC"},  {0xe2, "BCOMM"},  {0xe4, "ECOMM"},
    {0xe8, "ECOML"},   {0xea, "WITH"},  {0xf0, "NBTEXT"}, {0xf2, "NBDATA"}, {0xf4, "NBBSS"},  {0xf6, "NBSTS"},
    {0xf8, "NBLCS"},   {0xfe, "LENG"},
};

// A code without a row, including one outside the range of a byte, gives null, so callers must be
// ready for it. For example, 0x64 gives "SO" and 0x65 gives null.
const char *kodo_get_stab_name(int type) {
  for (const auto &row : stab_names)
    if (row.code == type) return row.name;
  return nullptr;
}
