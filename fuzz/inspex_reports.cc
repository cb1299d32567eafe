// The object dumper's reports on arbitrary files: the program's own
// display_file with its switches chosen by the input.
//
// Input: two bytes of switches, then the file.
//   byte 0: 1 -x  2 -d  4 -D  8 -W  16 -g  32 -s  64 -G  128 -R/-T
//   byte 1: 1 -l  2 -S  4 -e  8 -C  16 -w  32 -F  64 -z  128 -r
#define main inspex_program_main
#include "lathe/inspex.cc"
#undef main

#include "fuzz/harness.h"

namespace {

void reset_switches() {
  dump_file_header = dump_private_headers = dump_section_headers = 0;
  dump_ar_hdrs = dump_symtab = dump_dynamic_symtab = dump_reloc_info = 0;
  dump_dynamic_reloc_info = dump_section_contents = 0;
  dump_stab_section_info = dump_dwarf_section_info = 0;
  dump_debugging = dump_debugging_tags = disassemble = disassemble_all = 0;
  do_demangle = wide_output = display_file_offsets = 0;
  with_line_numbers = with_source_code = disassemble_zeroes = 0;
  do_debug_info = do_debug_abbrevs = do_debug_lines = do_debug_pubnames = 0;
  do_debug_pubtypes = do_debug_aranges = do_debug_ranges = 0;
  do_debug_frames = do_debug_frames_interp = do_debug_macinfo = 0;
  do_debug_str = do_debug_loc = 0;
  exit_status = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start_utility("inspex");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  reset_switches();
  uint8_t a = data[0], b = data[1];
  if (a & 1)
    dump_private_headers = dump_symtab = dump_reloc_info = dump_file_header = dump_ar_hdrs = dump_section_headers = 1;
  if (a & 2) disassemble = 1;
  if (a & 4) disassemble = disassemble_all = 1;
  if (a & 8) {
    dump_dwarf_section_info = 1;
    dwarf_select_sections_all();
  }
  if (a & 16) dump_debugging = 1;
  if (a & 32) dump_section_contents = 1;
  if (a & 64) dump_stab_section_info = 1;
  if (a & 128) dump_dynamic_reloc_info = dump_dynamic_symtab = 1;
  with_line_numbers = (b & 1) != 0;
  with_source_code = (b & 2) != 0;
  if (with_source_code) disassemble = 1;
  if (b & 4) dump_debugging = dump_debugging_tags = do_demangle = 1;
  do_demangle |= (b & 8) != 0;
  wide_output = (b & 16) != 0;
  display_file_offsets = (b & 32) != 0;
  disassemble_zeroes = (b & 64) != 0;
  dump_reloc_info |= (b & 128) != 0;
  if (!(a | b)) dump_section_headers = 1;

  std::string path = fuzz::write_input("inspex-input", data + 2, size - 2);
  display_file(path.c_str(), nullptr);
  fflush(stdout);
  return 0;
}
