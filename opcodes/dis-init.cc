// Setting up the disassembler's parameter block.

#include <cstring>

#include "opcodes/dis-asm.h"

// Clears the whole block before setting defaults, so it must run before the caller fills in
// anything. The null private_data it leaves makes the PowerPC printers work out their dialect from
// disassembler_options on the first instruction.
void init_disassemble_info(disassemble_info *info, void *stream, fprintf_ftype fprintf_func) {
  std::memset(info, 0, sizeof(*info));
  info->flavour = kodo_family_unknown;
  info->arch = kodo_arch_unknown;
  info->endian = kodo_endian_unknown;
  info->code_endian = kodo_endian_unknown;
  info->display_endian = kodo_endian_unknown;
  info->octets_per_byte = 1;
  info->fprintf_func = fprintf_func;
  info->stream = stream;
  info->read_memory_func = buffer_read_memory;
  info->memory_error_func = perror_memory;
  info->print_address_func = generic_print_address;
  info->symbol_at_address_func = generic_symbol_at_address;
  info->symbol_is_valid = generic_symbol_is_valid;
}
