// The disassembler interface: the parameter block shared by a program that
// shows instructions and the instruction printers, the printer choice, and
// the default callbacks.
#ifndef OPCODES_DIS_ASM_H
#define OPCODES_DIS_ASM_H

#include <cstdint>
#include <cstdio>

#include "kodo/kodo.h"

typedef int (*fprintf_ftype)(void *stream, const char *format, ...);

// What kind of instruction was printed, for callers that follow branches.
enum dis_insn_type : unsigned int {
  dis_noninsn = 0,
  dis_nonbranch,
  dis_branch,
  dis_condbranch,
  dis_jsr,
  dis_condjsr,
  dis_dref,
  dis_dref2
};

// Bits of disassemble_info::flags.
constexpr uint64_t INSN_HAS_RELOC = 0x80000000;
constexpr uint64_t DISASSEMBLE_DATA = 0x40000000;
constexpr uint64_t USER_SPECIFIED_MACHINE_TYPE = 0x20000000;

struct disassemble_info {
  fprintf_ftype fprintf_func;  // every text a printer writes
  void *stream;                // first argument of fprintf_func
  void *application_data;      // the caller's own data

  kodo_family flavour;  // format family of the file's target
  kodo_architecture arch;
  unsigned long mach;       // 64 for 64-bit PowerPC
  kodo_endian endian;       // byte order of the data
  kodo_endian code_endian;  // byte order of code where it differs
  void *insn_subsets;

  kodo_section *section;  // section being disassembled
  kodo_symbol **symbols;  // symbols at or before the current address
  int num_symbols;
  kodo_symbol **symtab;  // the caller's sorted symbol table
  int symtab_pos;        // index of the current symbol, -1 none
  int symtab_size;

  uint64_t flags;      // INSN_HAS_RELOC, DISASSEMBLE_DATA ...
  void *private_data;  // the printer's own state (malloc'd)

  // Fetch LENGTH bytes at MEMADDR into MYADDR; 0 on success, else an
  // errno-style status for memory_error_func.
  int (*read_memory_func)(kodo_vma memaddr, unsigned char *myaddr, unsigned int length, disassemble_info *info);
  void (*memory_error_func)(int status, kodo_vma memaddr, disassemble_info *info);
  void (*print_address_func)(kodo_vma addr, disassemble_info *info);
  int (*symbol_at_address_func)(kodo_vma addr, disassemble_info *info);
  bool (*symbol_is_valid)(kodo_symbol *symbol, disassemble_info *info);

  // Bytes for buffer_read_memory.
  unsigned char *buffer;
  kodo_vma buffer_vma;
  unsigned int buffer_length;

  int bytes_per_line;          // raw bytes per line wished, 0: caller's
  int bytes_per_chunk;         // grouping of the raw bytes
  kodo_endian display_endian;  // order in which raw bytes are grouped
  unsigned int octets_per_byte;
  unsigned int skip_zeroes;         // zero runs the caller skips
  unsigned int skip_zeroes_at_end;  // shorter runs skipped at a region end
  bool disassembler_needs_relocs;

  // Instruction information; the PowerPC printer leaves it unset.
  char insn_info_valid;
  char branch_delay_insns;
  char insn_data_size;
  dis_insn_type insn_kind;
  kodo_vma insn_target;
  kodo_vma insn_target2;

  char *disassembler_options;  // the -M words, comma separated
};

// An instruction printer: prints one instruction at MEMADDR and returns
// the bytes it took, or -1 on failure.
typedef int (*disassembler_ftype)(kodo_vma memaddr, disassemble_info *info);

// Zero INFO and set the defaults: unknown family, architecture and byte
// orders, one octet per byte, the default callbacks below.
void init_disassemble_info(disassemble_info *info, void *stream, fprintf_ftype fprintf_func);

// The printer for FILE's architecture, or null when there is none.
disassembler_ftype disassembler(kodo_file *file);

// Per-target adjustment once the caller has filled INFO.
void disassemble_init_for_target(disassemble_info *info);

// The -M help of every printer.
void disassembler_usage(FILE *stream);

int print_insn_big_powerpc(kodo_vma memaddr, disassemble_info *info);
int print_insn_little_powerpc(kodo_vma memaddr, disassemble_info *info);
int print_insn_rs6000(kodo_vma memaddr, disassemble_info *info);
void print_ppc_disassembler_options(FILE *stream);

// Default callbacks.
int buffer_read_memory(kodo_vma memaddr, unsigned char *myaddr, unsigned int length, disassemble_info *info);
void perror_memory(int status, kodo_vma memaddr, disassemble_info *info);
void generic_print_address(kodo_vma addr, disassemble_info *info);
int generic_symbol_at_address(kodo_vma addr, disassemble_info *info);
bool generic_symbol_is_valid(kodo_symbol *symbol, disassemble_info *info);

#endif
