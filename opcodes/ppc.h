// PowerPC instruction, operand, macro and CPU-option tables, shared by the
// assembler and the disassembler.
#ifndef OPCODES_PPC_H
#define OPCODES_PPC_H

#include <cstdint>

// A set of instruction-set dialects.  A table row carries the dialects that
// have the instruction; a program's current dialect is one such set.
typedef uint64_t ppc_cpu_t;

constexpr ppc_cpu_t PPC_OPCODE_PPC = 0x1;
constexpr ppc_cpu_t PPC_OPCODE_POWER = 0x2;
constexpr ppc_cpu_t PPC_OPCODE_POWER2 = 0x4;
constexpr ppc_cpu_t PPC_OPCODE_32 = 0x8;
constexpr ppc_cpu_t PPC_OPCODE_64 = 0x10;
constexpr ppc_cpu_t PPC_OPCODE_601 = 0x20;
constexpr ppc_cpu_t PPC_OPCODE_COMMON = 0x40;
constexpr ppc_cpu_t PPC_OPCODE_ANY = 0x80;
constexpr ppc_cpu_t PPC_OPCODE_64_BRIDGE = 0x100;
constexpr ppc_cpu_t PPC_OPCODE_ALTIVEC = 0x200;
constexpr ppc_cpu_t PPC_OPCODE_403 = 0x400;
constexpr ppc_cpu_t PPC_OPCODE_BOOKE = 0x800;
constexpr ppc_cpu_t PPC_OPCODE_440 = 0x2000;
constexpr ppc_cpu_t PPC_OPCODE_POWER4 = 0x4000;
constexpr ppc_cpu_t PPC_OPCODE_POWER7 = 0x8000;
constexpr ppc_cpu_t PPC_OPCODE_CLASSIC = 0x10000;
constexpr ppc_cpu_t PPC_OPCODE_SPE = 0x20000;
constexpr ppc_cpu_t PPC_OPCODE_ISEL = 0x40000;
constexpr ppc_cpu_t PPC_OPCODE_EFS = 0x80000;
constexpr ppc_cpu_t PPC_OPCODE_BRLOCK = 0x100000;
constexpr ppc_cpu_t PPC_OPCODE_PMR = 0x200000;
constexpr ppc_cpu_t PPC_OPCODE_CACHELCK = 0x400000;
constexpr ppc_cpu_t PPC_OPCODE_RFMCI = 0x800000;
constexpr ppc_cpu_t PPC_OPCODE_POWER5 = 0x1000000;
constexpr ppc_cpu_t PPC_OPCODE_E300 = 0x2000000;
constexpr ppc_cpu_t PPC_OPCODE_POWER6 = 0x4000000;
constexpr ppc_cpu_t PPC_OPCODE_CELL = 0x8000000;
constexpr ppc_cpu_t PPC_OPCODE_PPCPS = 0x10000000;
constexpr ppc_cpu_t PPC_OPCODE_E500MC = 0x20000000;
constexpr ppc_cpu_t PPC_OPCODE_405 = 0x40000000;
constexpr ppc_cpu_t PPC_OPCODE_VSX = 0x80000000;
constexpr ppc_cpu_t PPC_OPCODE_A2 = 1ull << 32;
constexpr ppc_cpu_t PPC_OPCODE_476 = 1ull << 33;
constexpr ppc_cpu_t PPC_OPCODE_TITAN = 1ull << 34;

// Bits that survive every later CPU word once they are in a dialect.
constexpr ppc_cpu_t PPC_OPCODE_STICKY = PPC_OPCODE_ANY | PPC_OPCODE_ALTIVEC | PPC_OPCODE_SPE | PPC_OPCODE_VSX;

// One row of powerpc_opcodes.
struct powerpc_opcode {
  const char *name;           // mnemonic
  uint64_t opcode;            // the word with every operand bit zero
  uint64_t mask;              // the bits that identify the instruction
  ppc_cpu_t flags;            // dialects that have the instruction
  ppc_cpu_t deprecated;       // dialects in which the row is not used
  unsigned char operands[8];  // indices into powerpc_operands, ended by 0
};

// Primary opcode of an instruction word.
constexpr unsigned PPC_OP(uint64_t insn) { return (insn >> 26) & 0x3f; }

extern const struct powerpc_opcode powerpc_opcodes[];
extern const int powerpc_num_opcodes;

// Insert routine: returns the word with the value placed; a rejected value
// sets *errmsg (never cleared) and still gives a word.
typedef uint64_t (*ppc_insert_fn)(uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **errmsg);
// Extract routine: returns the operand value; sets *invalid (never cleared)
// when the word does not fit the operand.
typedef int64_t (*ppc_extract_fn)(uint64_t insn, ppc_cpu_t dialect, int *invalid);

// One row of powerpc_operands.
struct powerpc_operand {
  uint32_t bitm;           // value bits before shifting: one run of ones
  int32_t shift;           // left shift into the word, -1 for routines only
  ppc_insert_fn insert;    // null for a plain field
  ppc_extract_fn extract;  // null for a plain field
  uint64_t flags;          // PPC_OPERAND_*
};

extern const struct powerpc_operand powerpc_operands[];
extern const int num_powerpc_operands;

constexpr uint64_t PPC_OPERAND_SIGNED = 0x1;
constexpr uint64_t PPC_OPERAND_SIGNOPT = 0x2;
constexpr uint64_t PPC_OPERAND_FAKE = 0x4;
constexpr uint64_t PPC_OPERAND_PARENS = 0x8;
constexpr uint64_t PPC_OPERAND_CR = 0x10;
constexpr uint64_t PPC_OPERAND_GPR = 0x20;
constexpr uint64_t PPC_OPERAND_GPR_0 = 0x40;
constexpr uint64_t PPC_OPERAND_FPR = 0x80;
constexpr uint64_t PPC_OPERAND_RELATIVE = 0x100;
constexpr uint64_t PPC_OPERAND_ABSOLUTE = 0x200;
constexpr uint64_t PPC_OPERAND_OPTIONAL = 0x400;
constexpr uint64_t PPC_OPERAND_NEXT = 0x800;
constexpr uint64_t PPC_OPERAND_NEGATIVE = 0x1000;
constexpr uint64_t PPC_OPERAND_VR = 0x2000;
constexpr uint64_t PPC_OPERAND_DS = 0x4000;
constexpr uint64_t PPC_OPERAND_DQ = 0x8000;
constexpr uint64_t PPC_OPERAND_PLUS1 = 0x10000;
constexpr uint64_t PPC_OPERAND_FSL = 0x20000;
constexpr uint64_t PPC_OPERAND_FCR = 0x40000;
constexpr uint64_t PPC_OPERAND_UDI = 0x80000;
constexpr uint64_t PPC_OPERAND_VSR = 0x100000;

// One assembler-only mnemonic that expands into another instruction.
struct powerpc_macro {
  const char *name;
  uint32_t operands;   // exact number of operands written
  ppc_cpu_t flags;     // the macro exists when it shares a bit with the dialect
  const char *format;  // expansion; %N stands for written operand N
};

extern const struct powerpc_macro powerpc_macros[];
extern const int powerpc_num_macros;

// One CPU option word (-M, -m, .machine).
struct ppc_opt {
  const char *opt;
  ppc_cpu_t cpu;     // the dialect the word selects
  ppc_cpu_t sticky;  // bits the word adds and that stay
};

constexpr int ppc_num_opts = 47;
extern const struct ppc_opt ppc_opts[ppc_num_opts];

// The dialect after applying one CPU option word to DIALECT, or 0 when the
// word is unknown.
ppc_cpu_t ppc_parse_cpu(ppc_cpu_t dialect, const char *word);

// Names of the four bits of a condition-register field.
extern const char *const cbnames[4];

#endif
