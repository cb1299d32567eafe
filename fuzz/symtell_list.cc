// The symbol lister on arbitrary files: the program's own display_file with
// its switches chosen by the input.
//
// Input: two bytes of switches, then the file.
//   byte 0: 1 -a  2 -C  4 -D  8 -g  16 -u / --defined-only  32 -l  64 -n  128 -S
//   byte 1: bits 0-1 layout (bsd, sysv, posix)  4 -s  8 --size-sort
//           16 --synthetic  32 --special-syms  64 -r  128 -p
#define main symtell_program_main
#include "lathe/symtell.cc"
#undef main

#include "fuzz/exit_trap.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start_utility("symtell");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  uint8_t a = data[0], b = data[1];
  print_debug_syms = (a & 1) != 0;
  do_demangle = (a & 2) != 0;
  dynamic = (a & 4) != 0;
  external_only = (a & 8) != 0;
  undefined_only = (a & 16) != 0 && (b & 8) == 0;
  defined_only = (a & 16) != 0 && (b & 8) != 0;
  line_numbers = (a & 32) != 0;
  sort_numerically = (a & 64) != 0;
  print_size = (a & 128) != 0;
  static const char *const layouts[] = {"bsd", "sysv", "posix", "bsd"};
  set_output_format(layouts[b & 3]);
  print_armap = (b & 4) != 0;
  sort_by_size = (b & 8) != 0;
  show_synthetic = (b & 16) != 0;
  allow_special_symbols = (b & 32) != 0;
  reverse_sort = (b & 64) != 0;
  no_sort = (b & 128) != 0;
  filename_per_file = filename_per_symbol = 0;

  std::string path = fuzz::write_input("symtell-input", data + 2, size - 2);
  // Symbols the library cannot read end the run with a message, which is
  // no crash.
  FUZZ_TRAP_EXIT(display_file(path.c_str()));
  fflush(stdout);
  return 0;
}
