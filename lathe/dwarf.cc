// The frame of the DWARF display: which debugging sections are shown (from
// -W letters and --dwarf words), loading their contents with relocation and
// inflation, the per-file byte order and address size, the bounded readers
// and the reporters.
#include "lathe/dwarf-display.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lathe/inspex.h"
#include "quill/quill.h"

// Drives the display of one file at a time: the option parsers set the switches, and dump_dwarf
// matches the file's sections against debug_displays, loads those switched on and calls their
// display functions. The address size, byte order and relocatable flag are globals that dump_dwarf
// sets first, because loading and reading depend on them. Loaded contents are held in the table
// rows, where a display can also fetch another section through load_debug_section. What is still
// loaded at the end is freed before the next file.
int do_debug_info;
int do_debug_abbrevs;
// A bit set rather than a plain switch: 1 asks for the raw form, 2 for the decoded form, and 3 for
// both.
int do_debug_lines;
int do_debug_pubnames;
int do_debug_pubtypes;
int do_debug_aranges;
int do_debug_ranges;
int do_debug_frames;
int do_debug_frames_interp;
int do_debug_macinfo;
int do_debug_str;
int do_debug_loc;

// Address width in bytes, 8 for a 64-bit architecture and 4 for any other; it also sets the width
// that address_in_width cuts to.
int eh_addr_size;
// Nonzero when the file is neither executable nor dynamic; only then does loading apply
// relocations.
int is_relocatable;

namespace {

// The data byte order of the file being dumped.
bool big_endian_data;

// The kind text is itself a format that takes the program name. No newline is added, so messages
// bring their own, and the caller keeps charge of va_start and va_end.
void report_kind(const char *kind, const char *format, va_list args) {
  fprintf(stderr, kind, program_name);
  vfprintf(stderr, format, args);
}

}  // namespace

void warn(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report_kind(_("%s: Warning: "), format, args);
  va_end(args);
}

void error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  report_kind(_("%s: Error: "), format, args);
  va_end(args);
}

// The offset is where the entry starts, not where the reading failed.
void warn_truncated(const dwarf_section *section, uint64_t offset) {
  warn(_("The entry at offset 0x%lx runs past the end of section %s\n"), (unsigned long)offset, section->name);
}

// --- The section table -----------------------------------------------------

#define DEBUG_ROW(plain, compressed, display, enabled, relocate) \
  { {plain, compressed, nullptr, nullptr, 0, 0}, display, enabled, relocate }

// Indexed by dwarf_row, so the rows must stay in the order of that enumeration. Some rows share a
// switch: .eh_frame follows do_debug_frames and .debug_types follows do_debug_info. A row with a
// null switch is passed over by dump_dwarf_section.
dwarf_section_display debug_displays[(int)dwarf_row::count] = {
    DEBUG_ROW(".debug_abbrev", ".zdebug_abbrev", display_debug_abbrev, &do_debug_abbrevs, 0),
    DEBUG_ROW(".debug_aranges", ".zdebug_aranges", display_debug_aranges, &do_debug_aranges, 1),
    DEBUG_ROW(".debug_frame", ".zdebug_frame", display_debug_frames, &do_debug_frames, 1),
    DEBUG_ROW(".debug_info", ".zdebug_info", display_debug_info, &do_debug_info, 1),
    DEBUG_ROW(".debug_line", ".zdebug_line", display_debug_lines, &do_debug_lines, 1),
    DEBUG_ROW(".debug_pubnames", ".zdebug_pubnames", display_debug_pubnames, &do_debug_pubnames, 0),
    DEBUG_ROW(".eh_frame", "", display_debug_frames, &do_debug_frames, 1),
    DEBUG_ROW(".debug_macinfo", ".zdebug_macinfo", display_debug_macinfo, &do_debug_macinfo, 0),
    DEBUG_ROW(".debug_str", ".zdebug_str", display_debug_str, &do_debug_str, 0),
    DEBUG_ROW(".debug_loc", ".zdebug_loc", display_debug_loc, &do_debug_loc, 1),
    DEBUG_ROW(".debug_pubtypes", ".zdebug_pubtypes", display_debug_pubnames, &do_debug_pubtypes, 0),
    DEBUG_ROW(".debug_ranges", ".zdebug_ranges", display_debug_ranges, &do_debug_ranges, 1),
    // Known but never shown.
    DEBUG_ROW(".debug_static_func", ".zdebug_static_func", nullptr, nullptr, 0),
    DEBUG_ROW(".debug_static_vars", ".zdebug_static_vars", nullptr, nullptr, 0),
    DEBUG_ROW(".debug_types", ".zdebug_types", display_debug_types, &do_debug_info, 1),
    DEBUG_ROW(".debug_weaknames", ".zdebug_weaknames", nullptr, nullptr, 0),
};

#undef DEBUG_ROW

// Fills the row from the given section and returns 1, or prints a message and returns 0. The
// caller must have set sec->name to one of the row's two names, because comparing it decides
// whether the contents are inflated.
int load_specific_debug_section(dwarf_row row, kodo_section *section, kodo_file *file) {
  dwarf_section_display *display = &debug_displays[(int)row];
  dwarf_section *sec = &display->section;
  if (sec->start != nullptr) return 1;

  // .eh_frame has no compressed form: its empty "compressed name" only
  // lets a section without a name be shown with the frame rules.
  bool compressed = sec->compressed_name[0] != '\0' && strcmp(sec->name, sec->compressed_name) == 0;

  unsigned char *contents;
  bool ok = read_section_contents(file, section, &contents);
  // The relocations are applied within the buffer just read, and only for rows that ask for it.
  if (ok && is_relocatable && display->relocate)
    ok = kodo_simple_get_relocated_section_contents(file, section, contents, syms) != nullptr;
  if (!ok) {
    free(contents);
    // Memory that ran out ends the run: the section is not merely unreadable.
    // A section the file does not hold fails the file.
    if (kodo_get_error() == kodo_error_no_memory) kodo_fatal(kodo_get_archive_filename(file));
    file_read_failed(file);
    printf(_("\nCan't get contents for section '%s'.\n"), sec->name);
    return 0;
  }
  kodo_size_type size = section->size;
  // Buffer and size are both passed by address, so that the inflated contents can take the place
  // of the stored ones.
  if (compressed && !kodo_uncompress_section_contents(&contents, &size)) {
    free(contents);
    printf(_("\nCan't uncompress section '%s'.\n"), sec->name);
    return 0;
  }
  // From here the row owns the buffer and free_debug_section releases it. A non-null start is also
  // the mark that the row is loaded.
  sec->start = contents;
  sec->size = size;
  // Pc-relative pointers count from the field's address, which only a
  // loaded section has.
  sec->address = (section->flags & SEC_ALLOC) != 0 ? section->vma : 0;
  return 1;
}

// Finds the section by name, the plain name before the compressed one, and returns 0 without a
// message when the file has neither.
int load_debug_section(dwarf_row row, kodo_file *file) {
  dwarf_section *sec = debug_section(row);
  if (sec->start != nullptr) return 1;
  kodo_section *section = kodo_get_section_by_name(file, sec->uncompressed_name);
  if (section != nullptr)
    sec->name = sec->uncompressed_name;
  else if (sec->compressed_name[0] != '\0' &&
           (section = kodo_get_section_by_name(file, sec->compressed_name)) != nullptr)
    sec->name = sec->compressed_name;
  else
    return 0;
  return load_specific_debug_section(row, section, file);
}

// Clearing start lets the row be loaded again. A row that was not loaded passes through unchanged,
// since free accepts null.
void free_debug_section(dwarf_row row) {
  dwarf_section *sec = debug_section(row);
  free(sec->start);
  sec->start = nullptr;
  sec->address = 0;
  sec->size = 0;
}

// Needed between files: a row left loaded would make the next load return the old file's contents.
void free_debug_memory(void) {
  free_abbrevs();
  for (int i = 0; i < (int)dwarf_row::count; i++) free_debug_section((dwarf_row)i);
  free_debug_info();
}

namespace {

void dump_dwarf_section(kodo_file *file, kodo_section *section, void *) {
  const char *match = section->name;
  // The 17 characters are the whole prefix including its last dot, so any name that begins with it
  // is shown by the .debug_info row.
  if (strncmp(match, ".gnu.linkonce.wi.", 17) == 0) match = ".debug_info";
  for (int i = 0; i < (int)dwarf_row::count; i++) {
    dwarf_section_display *display = &debug_displays[i];
    dwarf_section *sec = &display->section;
    if (display->enabled == nullptr || *display->enabled == 0) continue;
    bool plain = strcmp(sec->uncompressed_name, match) == 0;
    if (!plain && strcmp(sec->compressed_name, match) != 0) continue;
    sec->name = plain ? sec->uncompressed_name : sec->compressed_name;
    dwarf_row row = (dwarf_row)i;
    if (load_specific_debug_section(row, section, file)) {
      display->display(sec, file);
      // The info and abbrev rows stay loaded for displays that come later; free_debug_memory
      // releases them.
      if (row != dwarf_row::info && row != dwarf_row::abbrev) free_debug_section(row);
    }
    return;
  }
}

}  // namespace

void dump_dwarf(kodo_file *file) {
  // The simple formats have no byte order to read numbers in.
  if (file->target->data_order == kodo_endian_unknown) return;
  is_relocatable = (file->flags & (EXEC_P | DYNAMIC)) == 0;
  // These globals must be set before the sections are visited, as the loader and the readers use
  // them.
  eh_addr_size = kodo_get_arch_size(file) == 64 ? 8 : 4;
  big_endian_data = file->target->data_order == kodo_endian_big;
  kodo_map_over_sections(file, dump_dwarf_section, nullptr);
  free_debug_memory();
}

// --- Readers -------------------------------------------------------------------

kodo_cursor section_cursor(const dwarf_section *section) { return kodo_cursor::make(section->start, section->size); }

kodo_cursor section_cursor_at(const dwarf_section *section, uint64_t offset) {
  kodo_cursor c = section_cursor(section);
  seek_to(section, c, offset);
  return c;
}

// The cursor must run over this same section, since the result is its distance from the section's
// start.
uint64_t section_offset(const dwarf_section *section, const kodo_cursor &c) {
  return (uint64_t)(c.ptr - section->start);
}

// An offset equal to the size is accepted and gives a cursor at the end without an error. A larger
// one also lands at the end, but with the error set, so c.ok() fails.
void seek_to(const dwarf_section *section, kodo_cursor &c, uint64_t offset) {
  if (offset > section->size) {
    c.ptr = c.end;
    c.error = true;
  } else
    c.ptr = section->start + offset;
}

unit_length read_unit_length(kodo_cursor &c) {
  unit_length l = {byte_get(c, 4), 4, 4};
  // In DWARF a first word of 0xffffffff announces the 64-bit format: the real length follows in 8
  // bytes, which makes the initial size 4 + 8 = 12.
  if (l.length == 0xffffffff) l = {byte_get(c, 8), 12, 8};
  return l;
}

// Returns size + 1, which no fitting unit can reach, when the unit runs past the section. With
// size 100, offset 10 and an initial size of 4, a length of 86 ends at 100, while 87 gives 101.
uint64_t unit_end(const dwarf_section *section, uint64_t offset, const unit_length &l) {
  uint64_t room = offset <= section->size ? section->size - offset : 0;
  // The first test keeps the subtraction in the second from wrapping, and comparing against the
  // room left avoids a sum that a huge length could overflow.
  if (room < l.initial_size || l.length > room - l.initial_size) return section->size + 1;
  return offset + l.initial_size + l.length;
}

uint64_t byte_get(kodo_cursor &c, int size) {
  switch (size) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8: return c.get((unsigned)size, big_endian_data);
    default:
      error(_("Unhandled data length: %d\n"), size);
      // Steps over the field all the same, so that what follows is read from its own place.
      if (size > 0) c.skip((uint64_t)size);
      return 0;
  }
}

int64_t byte_get_signed(kodo_cursor &c, int size) {
  uint64_t x = byte_get(c, size);
  if (size >= 1 && size < 8) {
    uint64_t sign = (uint64_t)1 << (8 * size - 1);
    // Flipping the sign bit and subtracting it extends the sign: for 2 bytes, 0xfffe becomes
    // 0x7ffe, and less 0x8000 that is -2. Eight bytes already fill the type and are left alone.
    x = (x ^ sign) - sign;
  }
  return (int64_t)x;
}

uint64_t read_uleb128(kodo_cursor &c) { return c.uleb128(); }

int64_t read_sleb128(kodo_cursor &c) { return c.sleb128(); }

// Only the low three bits choose the width. Encoding 0x1b has 3 there and so takes 4 bytes; its
// 0x08 bit makes get_encoded_value read them as signed.
int size_of_encoded_value(int encoding) {
  switch (encoding & 0x7) {
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    default: return eh_addr_size;
  }
}

uint64_t get_encoded_value(kodo_cursor &c, int encoding) {
  int size = size_of_encoded_value(encoding);
  if (encoding & 0x08) return (uint64_t)byte_get_signed(c, size);
  return byte_get(c, size);
}

uint64_t address_in_width(uint64_t address) { return eh_addr_size == 4 ? address & 0xffffffff : address; }

uint64_t read_encoded_pointer(const dwarf_section *section, kodo_cursor &c, int encoding) {
  // Taken before the read moves the cursor, as a pc-relative value counts from its own field. At
  // section address 0x400000 and offset 0x20, a stored -0x10 gives 0x400010.
  uint64_t field = section->address + section_offset(section, c);
  uint64_t value = get_encoded_value(c, encoding);
  if ((encoding & 0x70) == DW_EH_PE_pcrel) value += field;
  return address_in_width(value);
}

// --- Printers ------------------------------------------------------------------

void print_dwarf_vma(uint64_t value, unsigned byte_size) {
  // The mask drops the upper half of a sign-extended value, so a 4-byte -1 prints as ffffffff. Any
  // other size prints 16 digits.
  if (byte_size == 4)
    printf("%8.8lx ", (unsigned long)(value & 0xffffffff));
  else
    printf("%16.16lx ", (unsigned long)value);
}

void display_block(kodo_cursor &c, uint64_t length) {
  printf(_(" %lu byte block: "), (unsigned long)length);
  // Limits the dump to the bytes that are left, however large the stated length is.
  uint64_t shown = length < c.left() ? length : c.left();
  const uint8_t *p = c.bytes(shown);
  if (p != nullptr)
    for (uint64_t i = 0; i < shown; i++) printf("%lx ", (unsigned long)p[i]);
  if (shown < length) c.skip(length);
}

const char *regname(uint64_t reg, int) {
  // One buffer serves all calls, so a result must be used before the next call overwrites it.
  static char buf[64];
  snprintf(buf, sizeof buf, "r%d", (int)reg);
  return buf;
}

// --- Selection -----------------------------------------------------------------

namespace {

// The value is combined into the variable with OR, so rawline and decodedline together give 3.
struct dwarf_option_word {
  const char *word;
  int *variable;
  int value;
};

// Matching is case-sensitive: "Ranges" selects .debug_ranges, while "ranges" selects
// .debug_aranges.
const dwarf_option_word opts_table[] = {
    {"Ranges", &do_debug_ranges, 1},
    {"abbrev", &do_debug_abbrevs, 1},
    {"aranges", &do_debug_aranges, 1},
    {"frames", &do_debug_frames, 1},
    {"frames-interp", &do_debug_frames_interp, 1},
    {"info", &do_debug_info, 1},
    {"line", &do_debug_lines, 1},
    {"rawline", &do_debug_lines, 1},
    {"decodedline", &do_debug_lines, 2},
    {"loc", &do_debug_loc, 1},
    {"macro", &do_debug_macinfo, 1},
    {"pubnames", &do_debug_pubnames, 1},
    {"pubtypes", &do_debug_pubtypes, 1},
    {"ranges", &do_debug_aranges, 1},
    {"str", &do_debug_str, 1},
};

}  // namespace

void dwarf_select_sections_by_names(const char *names) {
  const char *p = names;
  while (*p != '\0') {
    bool matched = false;
    for (const dwarf_option_word &row : opts_table) {
      size_t len = strlen(row.word);
      // The word must end at a comma or at the end of the string. Without that test
      // "frames-interp" would match "frames" first.
      if (strncmp(p, row.word, len) == 0 && (p[len] == ',' || p[len] == '\0')) {
        *row.variable |= row.value;
        if (do_debug_frames_interp) do_debug_frames = 1;
        p += len;
        matched = true;
        break;
      }
    }
    // An unknown word is reported along with the rest of the string, and parsing resumes at the
    // next comma, so later words still count.
    if (!matched) {
      warn(_("Unrecognized debug option '%s'\n"), p);
      p = strchr(p, ',');
      if (p == nullptr) break;
    }
    if (*p == ',') p++;
  }
}

void dwarf_select_sections_by_letters(const char *letters) {
  for (const char *p = letters; *p != '\0'; p++) switch (*p) {
      case 'i': do_debug_info = 1; break;
      case 'a': do_debug_abbrevs = 1; break;
      // Set with OR, so that l and L can be given together in either order.
      case 'l': do_debug_lines |= 1; break;
      case 'L': do_debug_lines |= 2; break;
      case 'p': do_debug_pubnames = 1; break;
      case 't': do_debug_pubtypes = 1; break;
      case 'r': do_debug_aranges = 1; break;
      case 'R': do_debug_ranges = 1; break;
      case 'm': do_debug_macinfo = 1; break;
      case 'f': do_debug_frames = 1; break;
      case 'F':
        do_debug_frames_interp = 1;
        do_debug_frames = 1;
        break;
      case 's': do_debug_str = 1; break;
      case 'o': do_debug_loc = 1; break;
      // The warning shows the whole argument, not just the unknown letter, and the letters after
      // it are still handled.
      default: warn(_("Unrecognized debug option '%s'\n"), letters); break;
    }
}

// Leaves do_debug_frames_interp as it was and sets the line display to its raw form.
void dwarf_select_sections_all(void) {
  do_debug_info = 1;
  do_debug_abbrevs = 1;
  do_debug_lines = 1;
  do_debug_pubnames = 1;
  do_debug_pubtypes = 1;
  do_debug_aranges = 1;
  do_debug_ranges = 1;
  do_debug_frames = 1;
  do_debug_macinfo = 1;
  do_debug_str = 1;
  do_debug_loc = 1;
}
