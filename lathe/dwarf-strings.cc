// The string table .debug_str as a hex and character dump, and the macro
// information of .debug_macinfo.
#include "lathe/dwarf-display.h"

// Prints raw bytes sixteen to a line, and decodes macro records one after the other. Both displays
// walk their section with a single cursor from start to end and need neither the unit table nor
// the file argument. The dump shortens its last line to the bytes left, while the macro reader
// stops at the first record that runs past the end.
int display_debug_str(dwarf_section *section, kodo_file *) {
  if (section->size == 0) {
    printf(_("\nThe %s section is empty.\n"), section->name);
    return 0;
  }
  printf(_("Contents of the %s section:\n\n"), section->name);
  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    uint64_t offset = section_offset(section, c);
    size_t count = c.left() < 16 ? c.left() : 16;
    const uint8_t *line = c.bytes(count);
    printf("  0x%8.8lx ", (unsigned long)(section->address + offset));
    // Runs to 16 even on a short last line, so that the character column stays aligned: with 4
    // bytes left, 12 places are filled with two spaces each.
    for (unsigned j = 0; j < 16; j++) {
      if (j < count)
        printf("%2.2x", line[j]);
      else
        printf("  ");
      if ((j & 3) == 3) printf(" ");
    }
    for (unsigned j = 0; j < count; j++) putchar(line[j] >= ' ' && line[j] < 0x80 ? line[j] : '.');
    putchar('\n');
  }
  putchar('\n');
  return 1;
}

// Each record is an opcode byte followed by operands that depend on it. Zero and unlisted opcodes
// print nothing, and reading goes on at the next byte.
int display_debug_macinfo(dwarf_section *section, kodo_file *) {
  enum {
    DW_MACINFO_define = 1,
    DW_MACINFO_undef = 2,
    DW_MACINFO_start_file = 3,
    DW_MACINFO_end_file = 4,
    DW_MACINFO_vendor_ext = 255
  };

  printf(_("Contents of the %s section:\n\n"), section->name);
  kodo_cursor c = section_cursor(section);
  while (!c.at_end()) {
    uint64_t entry = section_offset(section, c);
    unsigned op = c.get8();
    switch (op) {
      case DW_MACINFO_define:
      case DW_MACINFO_undef:
      case DW_MACINFO_vendor_ext: {
        uint64_t number = read_uleb128(c);
        const char *text = c.cstring();
        // Leaves the switch only; the c.ok() test below decides whether the walk ends.
        if (text == nullptr) break;
        if (op == DW_MACINFO_define)
          printf(_(" DW_MACINFO_define - lineno : %d macro : %s\n"), (int)number, text);
        else if (op == DW_MACINFO_undef)
          printf(_(" DW_MACINFO_undef - lineno : %d macro : %s\n"), (int)number, text);
        else
          printf(_(" DW_MACINFO_vendor_ext - constant : %d string : %s\n"), (int)number, text);
      } break;
      case DW_MACINFO_start_file: {
        uint64_t line = read_uleb128(c);
        uint64_t file = read_uleb128(c);
        if (c.ok()) printf(_(" DW_MACINFO_start_file - lineno: %d filenum: %d\n"), (int)line, (int)file);
      } break;
      case DW_MACINFO_end_file: printf(_(" DW_MACINFO_end_file\n")); break;
      default: break;
    }
    if (!c.ok()) {
      warn_truncated(section, entry);
      break;
    }
  }
  return 1;
}
