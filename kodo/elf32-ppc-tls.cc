// 32-bit PowerPC thread-local storage: the instruction rewrite that turns an
// access through the thread pointer in an index register into a D-form
// access, shared by the linker's TLS optimisation and the assembler's @tls
// operand check.
#include "kodo/elf/ppc.h"

uint32_t _kodo_elf_ppc_at_tls_transform(uint32_t insn, unsigned reg) {
  if ((insn >> 26) != 31) return 0;
  unsigned rb = (insn >> 11) & 0x1f;
  unsigned ra = (insn >> 16) & 0x1f;
  uint32_t regs;
  if (reg == 0 || reg == rb)
    regs = insn & 0x03ff0000;  // RT and RA stay
  else if (reg == ra)
    regs = (insn & 0x03e00000) | (rb << 16);  // RB takes RA's place
  else
    return 0;

  unsigned xo = (insn >> 1) & 0x3ff;
  uint32_t op;
  if (xo == 266)  // add -> addi
    op = 14u << 26;
  else if ((xo & 0x1f) == 23 && ((xo >> 5) <= 13 || ((xo >> 5) >= 16 && (xo >> 5) <= 23)))
    op = (32u + (xo >> 5)) << 26;  // lwzx .. stfdux -> lwz .. stfdu
  else if (xo == 21)               // ldx
    op = 58u << 26;
  else if (xo == 53)  // ldux
    op = (58u << 26) | 1;
  else if (xo == 149)  // stdx
    op = 62u << 26;
  else if (xo == 181)  // stdux
    op = (62u << 26) | 1;
  else if (xo == 341)  // lwax -> lwa
    op = (58u << 26) | 2;
  else
    return 0;
  return op | regs;
}
