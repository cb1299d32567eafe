// The default callbacks of the disassembler: reading instruction bytes from
// a buffer, reporting a failed read, printing an address.

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "opcodes/dis-asm.h"
#include "opcodes/opintl.h"

int buffer_read_memory(kodo_vma memaddr, unsigned char *myaddr, unsigned int length, disassemble_info *info) {
  kodo_vma opb = info->octets_per_byte != 0 ? info->octets_per_byte : 1;
  kodo_vma end = info->buffer_length / opb;
  if (memaddr < info->buffer_vma) return EIO;
  kodo_vma offset = memaddr - info->buffer_vma;
  if (offset > end || length / opb > end - offset) return EIO;
  // A length that is not a whole number of target bytes must still stay
  // inside the buffer.
  if (length > info->buffer_length - opb * offset) return EIO;
  std::memcpy(myaddr, info->buffer + opb * offset, length);
  return 0;
}

void perror_memory(int status, kodo_vma memaddr, disassemble_info *info) {
  if (status != EIO) {
    info->fprintf_func(info->stream, _("Unknown error %d\n"), status);
    return;
  }
  char address[32];
  std::snprintf(address, sizeof address, "%016" PRIx64, memaddr);
  info->fprintf_func(info->stream, _("Address 0x%s is out of bounds.\n"), address);
}

void generic_print_address(kodo_vma addr, disassemble_info *info) {
  char address[32];
  std::snprintf(address, sizeof address, "%016" PRIx64, addr);
  info->fprintf_func(info->stream, "0x%s", address);
}

int generic_symbol_at_address(kodo_vma, disassemble_info *) { return 1; }

bool generic_symbol_is_valid(kodo_symbol *, disassemble_info *) { return true; }
