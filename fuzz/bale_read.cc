// The archiver reading arbitrary archives: listing, printing and extracting
// members, and rewriting the archive with a fresh index (what balemap does).
//
// Input: one byte of operation (bits 0-1: t, p, x, s; bit 2: verbose), then
// the archive.
#define main bale_program_main
#include "lathe/bale.cc"
#undef main

#include <sys/stat.h>

#include "fuzz/exit_trap.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start_utility("bale");
  xatexit(remove_output);
  std::string dir = fuzz::work_dir() + "/x";
  mkdir(dir.c_str(), 0700);
  if (chdir(dir.c_str()) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  std::string path = fuzz::write_input("bale-input.a", data + 1, size - 1);
  int op = data[0] & 3;
  verbose = (data[0] & 4) != 0;
  operation = op == 0 ? bale_op_table : op == 1 ? bale_op_print : op == 2 ? bale_op_extract : bale_op_none;
  write_armap = op == 3 ? 1 : 0;
  operation_alters_arch = op == 3;
  output_filename = nullptr;
  output_file = nullptr;
  output_kodo = nullptr;
  FUZZ_TRAP_EXIT({
    kodo_file *arch = open_inarch(path.c_str(), nullptr);
    if (arch != nullptr) switch (op) {
        case 0: map_over_members(arch, print_descr, nullptr, 0); break;
        case 1: map_over_members(arch, print_contents, nullptr, 0); break;
        case 2:
          if (!arch->is_thin_archive) map_over_members(arch, extract_file, nullptr, 0);
          break;
        default:
          write_archive(arch);
          arch = nullptr;
          break;
      }
    if (arch != nullptr) kodo_close(arch);
  });
  fflush(stdout);
  return 0;
}
