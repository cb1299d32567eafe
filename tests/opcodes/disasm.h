// Running the PowerPC printer on single words, for the opcodes tests.
#ifndef TESTS_OPCODES_DISASM_H
#define TESTS_OPCODES_DISASM_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "opcodes/dis-asm.h"

namespace disasm_test {

inline int append_text(void *stream, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static_cast<std::string *>(stream)->append(text);
  return n;
}

// Addresses print in short form so that expected texts stay readable.
inline void print_short_address(kodo_vma address, disassemble_info *info) {
  info->fprintf_func(info->stream, "0x%llx", static_cast<unsigned long long>(address));
}

struct result {
  std::string text;
  int length;
  uint64_t dialect;  // the printer's dialect cell
};

// The text printed for WORD at ADDRESS with the -M words OPTIONS (null for
// none) for a file of machine MACH; a DIALECT other than 0 is used as it
// stands instead of one made from the options.
inline result print_word(uint32_t word, const char *options = nullptr, kodo_vma address = 0, unsigned long mach = 0,
                         disassembler_ftype printer = print_insn_big_powerpc, uint64_t dialect = 0) {
  unsigned char bytes[4];
  bool little = printer == print_insn_little_powerpc;
  for (int i = 0; i < 4; ++i) {
    int shift = little ? 8 * i : 24 - 8 * i;
    bytes[i] = static_cast<unsigned char>(word >> shift);
  }
  std::string text, opts = options != nullptr ? options : "";
  disassemble_info info;
  init_disassemble_info(&info, &text, append_text);
  info.print_address_func = print_short_address;
  info.buffer = bytes;
  info.buffer_vma = address;
  info.buffer_length = 4;
  info.mach = mach;
  if (options != nullptr) info.disassembler_options = opts.data();
  uint64_t *cell = static_cast<uint64_t *>(std::calloc(1, sizeof(uint64_t)));
  if (dialect != 0) {
    *cell = dialect;
    info.private_data = cell;
  }
  int length = printer(address, &info);
  uint64_t used = info.private_data != nullptr ? *static_cast<uint64_t *>(info.private_data) : 0;
  if (info.private_data != cell) std::free(info.private_data);
  std::free(cell);
  return {text, length, used};
}

}  // namespace disasm_test

#endif
