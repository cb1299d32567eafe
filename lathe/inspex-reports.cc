// The object dumper's text reports: file header, section table, symbol
// tables, relocations, section contents and raw stabs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lathe/inspex.h"
#include "quill/demangle.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"

namespace {

// Prints the names of the set bits, ", " between them.
struct flag_name {
  // A zero bit could never match, since the table is tested with a plain AND; a mask of several
  // bits would match when at least one of them is set.
  unsigned long bit;
  const char *name;
};

// The separator lives with the caller, so several calls can continue one list. It starts as an
// empty string and becomes ", " after the first name printed; a call that matches nothing leaves
// it as it was.
void print_flag_names(unsigned long flags, const flag_name *table, size_t count, const char **comma) {
  for (size_t i = 0; i < count; i++)
    if (flags & table[i].bit) {
      printf("%s%s", *comma, table[i].name);
      *comma = ", ";
    }
}

}  // namespace

// --- -f ----------------------------------------------------------------

void dump_kodo_header(kodo_file *file) {
  // Names come out in table order, not in bit order, so moving a row changes the report.
  static const flag_name names[] = {
      {HAS_RELOC, "HAS_RELOC"},
      {EXEC_P, "EXEC_P"},
      {HAS_LINENO, "HAS_LINENO"},
      {HAS_DEBUG, "HAS_DEBUG"},
      {HAS_SYMS, "HAS_SYMS"},
      {HAS_LOCALS, "HAS_LOCALS"},
      {DYNAMIC, "DYNAMIC"},
      {WP_TEXT, "WP_TEXT"},
      {D_PAGED, "D_PAGED"},
      {KODO_IS_RELAXABLE, "KODO_IS_RELAXABLE"},
      {HAS_LOAD_PAGE, "HAS_LOAD_PAGE"},
  };
  printf(_("architecture: %s, "), kodo_printable_arch_mach(kodo_get_arch(file), kodo_get_mach(file)));
  printf(_("flags 0x%08x:\n"), (unsigned)file->flags);
  const char *comma = "";
  print_flag_names(file->flags, names, sizeof names / sizeof names[0], &comma);
  // The newline at the front ends the flag names line, which print_flag_names leaves open.
  printf(_("\nstart address 0x"));
  kodo_fprintf_vma(file, stdout, file->start_address);
  printf("\n");
}

// --- -h ------------------------------------------------------------------

namespace {

// Callback for kodo_map_over_sections, run once per section by dump_headers. It prints the fixed
// columns first, then the flag names as one comma-separated list built up by several steps that
// share the same separator.
void dump_section_header(kodo_file *file, kodo_section *section, void *) {
  static const flag_name names[] = {
      {SEC_HAS_CONTENTS, "CONTENTS"},
      {SEC_ALLOC, "ALLOC"},
      {SEC_CONSTRUCTOR, "CONSTRUCTOR"},
      {SEC_LOAD, "LOAD"},
      {SEC_RELOC, "RELOC"},
      {SEC_READONLY, "READONLY"},
      {SEC_CODE, "CODE"},
      {SEC_DATA, "DATA"},
      {SEC_ROM, "ROM"},
      {SEC_DEBUGGING, "DEBUGGING"},
      {SEC_NEVER_LOAD, "NEVER_LOAD"},
      {SEC_EXCLUDE, "EXCLUDE"},
      {SEC_SORT_ENTRIES, "SORT_ENTRIES"},
      {SEC_SMALL_DATA, "SMALL_DATA"},
  };
  // Kept apart from the first table so that SHARED, which depends on the target family as well as
  // on a bit, can be printed between the two groups.
  static const flag_name late_names[] = {
      {SEC_THREAD_LOCAL, "THREAD_LOCAL"},
      {SEC_GROUP, "GROUP"},
  };

  if (section->flags & SEC_LINKER_CREATED) return;
  if (!process_section_p(section)) return;

  // Size is shown in addressable units, not octets: with 2 octets per byte, a section of 64 octets
  // is listed as 00000020.
  unsigned opb = kodo_octets_per_byte(file);
  printf("%3d %-13s %08lx  ", section->index, section->name, (unsigned long)(section->size / opb));
  kodo_fprintf_vma(file, stdout, section->vma);
  printf("  ");
  kodo_fprintf_vma(file, stdout, section->lma);
  printf("  %08lx  2**%u", (unsigned long)section->filepos, section->alignment_power);
  // In the narrow layout the flags go on a second line, indented under the columns; in the wide
  // layout they stay on the same line, which is why dump_headers adds a Flags heading only then.
  if (!wide_output) printf("\n                ");
  printf("  ");

  const char *comma = "";
  print_flag_names(section->flags, names, sizeof names / sizeof names[0], &comma);
  // The SEC_SHARED bit is reported for the coff family only; on other targets it is passed over
  // without a word.
  if (file->target->family == kodo_family_coff && (section->flags & SEC_SHARED)) {
    printf("%sSHARED", comma);
    comma = ", ";
  }
  print_flag_names(section->flags, late_names, sizeof late_names / sizeof late_names[0], &comma);
  if (section->flags & SEC_LINK_ONCE) {
    const char *kind;
    // The duplicates setting is a field of several bits holding one value, so it is masked and
    // compared whole instead of going through a flag table. A value outside the four cases is
    // shown as LINK_ONCE_DISCARD.
    switch (section->flags & SEC_LINK_DUPLICATES) {
      default:
      case SEC_LINK_DUPLICATES_DISCARD: kind = "LINK_ONCE_DISCARD"; break;
      case SEC_LINK_DUPLICATES_ONE_ONLY: kind = "LINK_ONCE_ONE_ONLY"; break;
      case SEC_LINK_DUPLICATES_SAME_SIZE: kind = "LINK_ONCE_SAME_SIZE"; break;
      case SEC_LINK_DUPLICATES_SAME_CONTENTS: kind = "LINK_ONCE_SAME_CONTENTS"; break;
    }
    printf("%s%s", comma, kind);
    // The COMDAT name and symbol number follow only when the lookup finds a record for this
    // section; otherwise the kind stands alone.
    const coff_comdat_info *comdat = kodo_coff_get_comdat_section(file, section);
    if (comdat != nullptr) printf(" (COMDAT %s %ld)", comdat->name, comdat->symbol);
  }
  printf("\n");
}

}  // namespace

void dump_headers(kodo_file *file) {
  printf(_("Sections:\n"));
  // Only the heading differs here: the VMA and LMA columns are wider when the file is not 32-bit,
  // to match the longer addresses that kodo_fprintf_vma writes for each row.
  if (kodo_get_arch_size(file) == 32)
    printf(_("Idx Name          Size      VMA       LMA       File off  Algn"));
  else
    printf(_("Idx Name          Size      VMA               LMA               File off  Algn"));
  if (wide_output) printf(_("  Flags"));
  if (file->flags & HAS_LOAD_PAGE) printf(_("  Pg"));
  printf("\n");
  kodo_map_over_sections(file, dump_section_header, nullptr);
}

// --- -t and -T -----------------------------------------------------------

void dump_symbols(kodo_file *, bool dynamic) {
  kodo_symbol **current;
  long max;
  if (dynamic) {
    current = dynsyms;
    max = dynsymcount;
    printf("DYNAMIC SYMBOL TABLE:\n");
  } else {
    current = syms;
    max = symcount;
    printf("SYMBOL TABLE:\n");
  }
  // No early return: with a count of zero the loop does not run and the closing blank lines are
  // still printed.
  if (max == 0) printf(_("no symbols\n"));

  for (long count = 0; count < max; count++) {
    // The number in the two messages below is the index in the table, so skipped or filtered
    // entries still count.
    kodo_symbol *sym = current[count];
    if (sym == nullptr) {
      printf(_("no information for symbol number %ld\n"), count);
      continue;
    }
    // The owner supplies the target's special-symbol test and printer, so a symbol without one
    // cannot be filtered or printed and is only reported.
    kodo_file *owner = sym->owner;
    if (owner == nullptr) {
      printf(_("could not determine the type of symbol number %ld\n"), count);
      continue;
    }
    if (!process_section_p(sym->section)) continue;
    if (!dump_special_syms && owner->target->is_special_symbol(owner, sym)) continue;

    const char *name = sym->name;
    char *alloc = nullptr;
    // The target's printer receives the symbol itself, not a name, so the demangled text is put
    // into sym->name for that one call. If demangling returns null the original name stays in
    // place.
    if (do_demangle && name != nullptr && *name != '\0') {
      alloc = kodo_demangle(owner, name, DEMANGLE_ANSI | DEMANGLE_PARAMS);
      if (alloc != nullptr) sym->name = alloc;
    }
    owner->target->print_symbol(owner, stdout, sym, kodo_print_symbol_all);
    if (alloc != nullptr) {
      // The symbol outlives this loop, so the original pointer has to go back; otherwise sym->name
      // would be left pointing at freed memory.
      sym->name = name;
      free(alloc);
    }
    printf("\n");
  }
  printf("\n\n");
}

// --- -r and -R -------------------------------------------------------------

namespace {

// Prints one table of relocations, limited to the start and stop addresses when those are set.
// With line numbers on, a function or source line heading is printed only when it differs from the
// last one shown.
void dump_reloc_set(kodo_file *file, kodo_section *section, kodo_reloc **relocs, long count) {
  static int width;
  if (width == 0) {
    char buf[30];
    kodo_sprintf_vma(file, buf, (kodo_vma)-1);
    // Pads the OFFSET heading to the width of a printed address. For a 16-digit address the result
    // is 9, and "OFFSET", a space and 9 blanks make 16 columns; for 8 digits it is 1.
    width = (int)strlen(buf) - 7;
  }
  printf("OFFSET %*s TYPE %*s VALUE \n", width, "", 12, "");

  char *last_filename = nullptr;
  char *last_functionname = nullptr;
  unsigned int last_line = 0;

  // Stops at the count or at a null entry, whichever comes first. Both steps are in the loop
  // header so that the address filters can use continue.
  for (kodo_reloc **p = relocs; count > 0 && *p != nullptr; p++, count--) {
    kodo_reloc *q = *p;
    // Both ends are inclusive here: a relocation exactly at stop_address is still listed.
    if (start_address != no_address && q->address < start_address) continue;
    if (stop_address != no_address && q->address > stop_address) continue;

    const char *filename;
    const char *functionname;
    unsigned int line;
    // A null section, as dump_dynamic_relocs passes, turns the line lookup off. The three output
    // variables are read only after lookup_line succeeds.
    if (with_line_numbers && section != nullptr &&
        lookup_line(file, section, q->address, &filename, &functionname, &line)) {
      if (functionname != nullptr && (last_functionname == nullptr || strcmp(functionname, last_functionname) != 0)) {
        printf("%s():\n", functionname);
        free(last_functionname);
        // A private copy is kept for comparison with later entries, so nothing depends on how long
        // the string from lookup_line stays valid.
        last_functionname = xstrdup(functionname);
      }
      // A line of zero means there is nothing to show. The same line number is printed again only
      // if the file name is known both times and has changed.
      if (line > 0 && (line != last_line ||
                       (filename != nullptr && last_filename != nullptr && strcmp(filename, last_filename) != 0))) {
        printf("%s:%u\n", filename == nullptr ? "???" : filename, line);
        last_line = line;
        free(last_filename);
        last_filename = filename != nullptr ? xstrdup(filename) : nullptr;
      }
    }

    kodo_symbol *sym = q->sym_ptr_ptr != nullptr ? *q->sym_ptr_ptr : nullptr;
    kodo_fprintf_vma(file, stdout, q->address);
    // Three ways to fill the type column: a fixed text without a howto, the howto's name, or its
    // number if it has no name. All take 19 characters, so the value column stays aligned.
    if (q->howto == nullptr)
      printf(" *unknown*         ");
    else if (q->howto->name != nullptr)
      printf(" %-16s  ", q->howto->name);
    else
      printf(" %-16d  ", (int)q->howto->type);
    // A symbol without a name falls back to its section name in brackets, and to *unknown* when
    // there is no section either.
    if (sym != nullptr && sym->name != nullptr)
      inspex_print_symname(file, nullptr, sym);
    else
      printf("[%s]", sym != nullptr && sym->section != nullptr ? sym->section->name : "*unknown*");
    // The addend is printed as an unsigned address, so a negative one appears as its two's
    // complement after "+0x".
    if (q->addend != 0) {
      printf("+0x");
      kodo_fprintf_vma(file, stdout, q->addend);
    }
    printf("\n");
  }
  free(last_filename);
  free(last_functionname);
}

// The body of a relocation listing after its heading: " (none)" when there
// are none, else the table; a failed read is reported.
void list_relocs(kodo_file *file, kodo_section *section, long relsize,
                 long (*read)(kodo_file *, kodo_section *, kodo_reloc **)) {
  if (relsize == 0) {
    printf(" (none)\n\n");
    return;
  }
  // relsize is a size in bytes for the pointer array, not a count of entries; the number actually
  // read comes from the reader.
  kodo_reloc **relocs = (kodo_reloc **)xmalloc(relsize);
  long count = read(file, section, relocs);
  if (count < 0) {
    printf("\n");
    nonfatal(file->filename);
  } else if (count == 0)
    printf(" (none)\n\n");
  else {
    printf("\n");
    dump_reloc_set(file, section, relocs, count);
    printf("\n\n");
  }
  free(relocs);
}

// Gives the section reader the signature list_relocs expects; relocations are resolved against the
// global syms table.
long read_section_relocs(kodo_file *file, kodo_section *section, kodo_reloc **relocs) {
  return kodo_canonicalize_reloc(file, section, relocs, syms);
}

// The dynamic counterpart, resolved against dynsyms; the section argument exists only to fit the
// shared signature.
long read_dynamic_relocs(kodo_file *file, kodo_section *, kodo_reloc **relocs) {
  return file->target->canonicalize_dynamic_reloc(file, relocs, dynsyms);
}

void dump_relocs_in_section(kodo_file *file, kodo_section *section, void *) {
  // The absolute, undefined and common sections are skipped along with those the user did not
  // select or that have no relocations, so no heading is printed for them.
  if (kodo_is_abs_section(section) || kodo_is_und_section(section) || (section->flags & SEC_IS_COMMON) != 0 ||
      !process_section_p(section) || (section->flags & SEC_RELOC) == 0)
    return;

  long relsize = kodo_get_reloc_upper_bound(file, section);
  if (relsize < 0) {
    nonfatal(file->filename);
    return;
  }
  // The heading is left without a newline because list_relocs finishes the line, either with "
  // (none)" or with a line break before the table.
  printf("RELOCATION RECORDS FOR [%s]:", section->name);
  list_relocs(file, section, relsize, read_section_relocs);
}

}  // namespace

void dump_relocs(kodo_file *file) { kodo_map_over_sections(file, dump_relocs_in_section, nullptr); }

void dump_dynamic_relocs(kodo_file *file) {
  long relsize = file->target->get_dynamic_reloc_upper_bound(file);
  if (relsize < 0) {
    nonfatal(file->filename);
    return;
  }
  printf("DYNAMIC RELOCATION RECORDS");
  list_relocs(file, nullptr, relsize, read_dynamic_relocs);
}

// By address; equal addresses keep the order the entries have in memory.
int compare_relocs(const kodo_reloc *a, const kodo_reloc *b) {
  if (a->address != b->address) return a->address < b->address ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Sorts the pointers, not the entries. std::sort is not stable, so the tie-break on entry address
// in compare_relocs is what makes the result repeatable.
void sort_relocs(kodo_reloc **relocs, long count) {
  std::sort(relocs, relocs + count, [](const kodo_reloc *a, const kodo_reloc *b) { return compare_relocs(a, b) < 0; });
}

// --- -s ----------------------------------------------------------------------

bool read_section_contents(kodo_file *file, kodo_section *section, unsigned char **buffer) {
  *buffer = nullptr;
  uint64_t size = section->size;
  uint64_t file_size = kodo_get_size(file);
  // A section without contents reads as zeros; one that claims more than
  // the whole file is damage, not something to allocate for.
  bool in_file = (section->flags & SEC_HAS_CONTENTS) != 0;
  // Rejects sizes that do not fit before allocating. The size is compared with what is left after
  // filepos, not added to it, so a huge value cannot wrap: with a file of 1000, filepos 900 and
  // size 200, 200 exceeds 100 and fails. Sections in memory, and files whose size is reported as
  // 0, skip the test.
  if ((section->flags & SEC_IN_MEMORY) == 0 && file_size != 0 &&
      (in_file ? section->filepos < 0 || (uint64_t)section->filepos > file_size ||
                     size > file_size - (uint64_t)section->filepos
               : size > file_size)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  *buffer = (unsigned char *)xmalloc(size > 0 ? size : 1);
  if (!kodo_get_section_contents(file, section, *buffer, 0, size)) {
    // On failure the caller gets a null buffer and owns nothing; on success the caller must free
    // it, even for an empty section, which gets one byte.
    free(*buffer);
    *buffer = nullptr;
    return false;
  }
  return true;
}

namespace {

// Significant hex digits of an address in the file's width, at least one.
int address_digits(kodo_file *file, kodo_vma address) {
  char buf[64];
  kodo_sprintf_vma(file, buf, address);
  // The second test in the loop keeps the last digit, so "00000000" gives 1 and "00401000" gives
  // 6.
  int zeros = 0;
  while (buf[zeros] == '0' && buf[zeros + 1] != '\0') zeros++;
  return (int)strlen(buf) - zeros;
}

void dump_section(kodo_file *file, kodo_section *section, void *) {
  if ((section->flags & SEC_HAS_CONTENTS) == 0 || !process_section_p(section)) return;
  uint64_t datasize = section->size;
  if (datasize == 0) return;

  unsigned opb = kodo_octets_per_byte(file);
  kodo_vma start_offset = 0;
  // Offsets are counted in addressable units from the section's start, and are turned into octets
  // only when data is indexed.
  kodo_vma stop_offset = datasize / opb;
  if (start_address != no_address && start_address >= section->vma) start_offset = start_address - section->vma;
  // Unlike the relocation filter, the stop address is exclusive here. For a section at 0x1000 of
  // 0x40 bytes, a stop of 0x1020 gives offset 0x20 and the last byte shown is at 0x101f; a larger
  // stop is cut to the section's end.
  if (stop_address != no_address) {
    if (stop_address < section->vma) return;
    stop_offset = std::min<kodo_vma>(stop_address - section->vma, datasize / opb);
  }
  if (stop_offset <= start_offset) return;

  printf(_("Contents of section %s:"), section->name);
  if (display_file_offsets)
    printf(_("  (Starting at file offset: 0x%lx)"), (unsigned long)(section->filepos + start_offset));
  printf("\n");

  unsigned char *data;
  if (!read_section_contents(file, section, &data)) {
    nonfatal(kodo_get_archive_filename(file));
    return;
  }

  // One width for all rows, taken from the first and last address shown and at least 4, so the
  // columns line up. The subtraction of 1 cannot go wrong because an empty range has already
  // returned.
  int width = std::max(
      {4, address_digits(file, section->vma + start_offset), address_digits(file, section->vma + stop_offset - 1)});
  const unsigned onaline = 16;
  // Each row covers 16 octets, so the address advances by 16 divided by the octets per byte: 8
  // when a byte is 2 octets.
  for (kodo_vma addr_offset = start_offset; addr_offset < stop_offset; addr_offset += onaline / opb) {
    char buf[64];
    kodo_sprintf_vma(file, buf, addr_offset + section->vma);
    int count = (int)strlen(buf);
    putchar(' ');
    for (; count < width; count++) putchar('0');
    // Drops surplus leading zeros: a 16-character address with width 6 is printed from its tenth
    // remaining position, index 10. When the text was shorter, count has been raised to width and
    // the whole buffer is printed.
    fputs(buf + count - width, stdout);
    putchar(' ');

    kodo_vma first = addr_offset * opb;
    kodo_vma stop = stop_offset * opb;
    // Runs the full 16 columns even on the last row, with blanks past the end, so the text column
    // stays in place.
    for (kodo_vma j = first; j < first + onaline; j++) {
      if (j < stop)
        printf("%02x", (unsigned)data[j]);
      else
        printf("  ");
      // Groups follow the octet's position in the section, not in the row, so a start offset of 2
      // puts the first gap after two octets.
      if ((j & 3) == 3) printf(" ");
    }
    printf(" ");
    for (kodo_vma j = first; j < first + onaline; j++) {
      if (j >= stop)
        printf(" ");
      else
        printf("%c", ISPRINT(data[j]) ? data[j] : '.');
    }
    putchar('\n');
  }
  free(data);
}

}  // namespace

void dump_data(kodo_file *file) { kodo_map_over_sections(file, dump_section, nullptr); }

// --- -G ----------------------------------------------------------------------

namespace {

// Carried through kodo_map_over_sections for one pair of stab and string section names. The string
// table is loaded at the first match and shared by later ones, and string_offset carries the
// string position from one stab section to the next.
struct stab_dump_state {
  const char *section_name;
  const char *string_section_name;
  uint32_t string_offset;
  unsigned char *strtab;
  uint64_t stabstr_size;
};

// Reads a whole section for the raw stabs; null after the report when it
// is missing or unreadable.
unsigned char *read_section_stabs(kodo_file *file, const char *name, uint64_t *size) {
  kodo_section *section = kodo_get_section_by_name(file, name);
  if (section == nullptr) {
    printf(_("No %s section present\n\n"), name);
    return nullptr;
  }
  unsigned char *contents;
  if (!read_section_contents(file, section, &contents)) {
    non_fatal(_("Reading %s section of %s failed: %s"), name, file->filename, kodo_errmsg(kodo_get_error()));
    exit_status = 1;
    return nullptr;
  }
  *size = section->size;
  return contents;
}

// Each record is 12 bytes: string index at 0, type at 4, other at 5, desc at 6 and value at 8. The
// multi-byte fields go through the target's readers so that its byte order is respected.
void print_section_stabs(kodo_file *file, const char *name, const unsigned char *stabs, uint64_t stab_size,
                         stab_dump_state *state) {
  printf(_("Contents of %s section:\n\n"), name);
  printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");

  const kodo_target *t = file->target;
  uint32_t strx_base = 0;
  uint32_t next_base = state->string_offset;
  // Starts at -1 so that a leading header record gets -1 and the first real stab gets 0.
  long number = -1;
  // Needs a full 12 bytes, so a partial record at the end is ignored.
  for (const unsigned char *p = stabs; p + 12 <= stabs + stab_size; p += 12, number++) {
    uint32_t strx = (uint32_t)t->h_getx32(p);
    unsigned type = p[4];
    int other = p[5];
    int desc = (int)t->h_getx16(p + 6);
    kodo_vma value = t->h_getx32(p + 8);

    printf("\n%-6ld ", number);
    const char *type_name = kodo_get_stab_name(type);
    if (type_name != nullptr)
      printf("%-6s", type_name);
    else if (type == 0)
      printf("HdrSym");
    else
      printf("%-6d", type);
    printf(" %-6d %-6d ", other, desc);
    kodo_fprintf_vma(file, stdout, value);
    printf(" %-6lu", (unsigned long)strx);

    // A type 0 record opens a new run of strings: its value is the length of that run, and later
    // indexes count from the run's start. With headers of 100 and then 50, strings after the
    // second are read from base 100, and next_base becomes 150.
    if (type == 0) {
      strx_base = next_base;
      next_base += (uint32_t)value;
    } else {
      // Added in 64 bits so that the sum of two 32-bit values cannot wrap round and pass the
      // bounds test below.
      uint64_t at = (uint64_t)strx + strx_base;
      if (at < state->stabstr_size) {
        const char *text = (const char *)state->strtab + at;
        size_t room = (size_t)(state->stabstr_size - at);
        // The length is limited to what remains in the table, so a string without a terminating
        // zero does not read past the buffer.
        printf(" %.*s", (int)strnlen(text, room), text);
      } else
        printf(" *");
    }
  }
  printf("\n\n");
  // Saved so that the next matching section continues after the strings this one used.
  state->string_offset = next_base;
}

void find_stabs_section(kodo_file *file, kodo_section *section, void *arg) {
  stab_dump_state *state = (stab_dump_state *)arg;
  size_t len = strlen(state->section_name);
  // Accepts the exact name or the name followed by a dot and a digit: ".stab" matches ".stab" and
  // ".stab.1", but not ".stabstr" or ".stab.excl".
  if (strncmp(state->section_name, section->name, len) != 0 ||
      (section->name[len] != '\0' && !(section->name[len] == '.' && ISDIGIT(section->name[len + 1]))))
    return;
  if (state->strtab == nullptr)
    state->strtab = read_section_stabs(file, state->string_section_name, &state->stabstr_size);
  // Without a string table the stab section is not printed; the load has already reported why, and
  // is tried again at the next match.
  if (state->strtab == nullptr) return;
  uint64_t stab_size;
  unsigned char *stabs = read_section_stabs(file, section->name, &stab_size);
  if (stabs == nullptr) return;
  print_section_stabs(file, section->name, stabs, stab_size, state);
  free(stabs);
}

void dump_stabs_section(kodo_file *file, const char *stab_name, const char *string_name) {
  stab_dump_state state = {stab_name, string_name, 0, nullptr, 0};
  kodo_map_over_sections(file, find_stabs_section, &state);
  // Freed only after the walk, since all matching sections use the same table; free accepts null
  // when nothing matched.
  free(state.strtab);
}

}  // namespace

// Each call starts with fresh state, so string tables and offsets are not shared between name
// pairs.
void dump_stabs(kodo_file *file) {
  dump_stabs_section(file, ".stab", ".stabstr");
  dump_stabs_section(file, ".stab.excl", ".stab.exclstr");
  dump_stabs_section(file, ".stab.index", ".stab.indexstr");
  dump_stabs_section(file, "LC_SYMTAB.stabs", "LC_SYMTAB.stabstr");
  dump_stabs_section(file, "$QRX_SYMBOLS$", "$QRX_STRINGS$");
}
