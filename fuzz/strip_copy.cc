// The stripper copying arbitrary files: the engine's copy_file at each
// strip level, into the input's own format or another one (-O).
//
// Input: one byte (bits 0-2: strip level all, debug, unneeded, only debug,
// locals, compiler locals; bit 3: keep file symbols; bits 4-6: output
// format), then the file.
#include <unistd.h>

#include "fuzz/exit_trap.h"
#include "fuzz/harness.h"
#include "lathe/copy-engine.h"
#include "lathe/lathecomm.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::start_utility("strip");
  is_strip = 1;
  create_symbol_htabs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  static const strip_level levels[] = {STRIP_ALL,   STRIP_DEBUG, STRIP_UNNEEDED, STRIP_NONDEBUG,
                                       STRIP_UNDEF, STRIP_UNDEF, STRIP_ALL,      STRIP_DEBUG};
  int mode = data[0] & 7;
  strip_symbols = levels[mode];
  discard_locals = mode == 4 ? LOCALS_ALL : mode == 5 ? LOCALS_START_L : LOCALS_UNDEF;
  keep_file_symbols = (data[0] & 8) != 0;
  static const char *const outputs[] = {nullptr, nullptr,  nullptr,         "srec",
                                        "ihex",  "binary", "elf64-powerpc", "elf32-powerpcle"};
  const char *output_target = outputs[(data[0] >> 4) & 7];
  status = 0;
  std::string in = fuzz::write_input("strip-input", data + 1, size - 1);
  std::string out = fuzz::work_dir() + "/strip-output";
  FUZZ_TRAP_EXIT(copy_file(in.c_str(), out.c_str(), nullptr, output_target, nullptr));
  unlink(out.c_str());
  return 0;
}
