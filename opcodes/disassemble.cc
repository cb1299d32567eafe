// Choosing the instruction printer for a file.

#include "opcodes/dis-asm.h"

// Picks a printer by architecture and, for PowerPC, by data byte order; callers must check for
// null.
disassembler_ftype disassembler(kodo_file *file) {
  switch (kodo_get_arch(file)) {
    case kodo_arch_powerpc:
      if (file->target->data_order == kodo_endian_big) return print_insn_big_powerpc;
      return print_insn_little_powerpc;
    case kodo_arch_rs6000:
      // print_insn_rs6000 uses a fixed POWER dialect and ignores the -M words, unlike the printer
      // chosen here.
      if (kodo_get_mach(file) == kodo_mach_ppc_620) return print_insn_big_powerpc;
      return print_insn_rs6000;
    default: return nullptr;
  }
}

void disassemble_init_for_target(disassemble_info *) {}

void disassembler_usage(FILE *stream) { print_ppc_disassembler_options(stream); }
