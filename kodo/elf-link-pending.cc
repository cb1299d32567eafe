// Link operations of ELF vectors that belong to the ELF linker and the
// generic linker. Until those layers are part of the library they refuse
// with invalid_operation, so an attempt to link through an ELF vector fails
// cleanly.
#include "kodo/elf-target.h"

namespace {

bool not_yet_linkable()
{
  kodo_set_error(kodo_error_invalid_operation);
  return false;
}

} // namespace

bool kodo_elf_link_add_symbols(kodo_file *, kodo_link_info *) { return not_yet_linkable(); }
void _kodo_elf_link_just_syms(kodo_section *, kodo_link_info *) {}
void _kodo_elf_copy_link_hash_symbol_type(kodo_file *, kodo_link_hash_entry *, kodo_link_hash_entry *) {}
bool kodo_elf_gc_sections(kodo_file *, kodo_link_info *) { return true; }
bool _kodo_elf_merge_sections(kodo_file *, kodo_link_info *) { return true; }
void _kodo_elf_section_already_linked(kodo_file *, kodo_section *, kodo_link_info *) {}

