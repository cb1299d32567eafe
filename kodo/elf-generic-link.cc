// Linking an input of a generic ELF vector: only inputs without relocations
// can be linked, since their relocation types are unknown.
#include "kodo/elf-target.h"

bool kodo_elf_link_add_symbols(kodo_file *, kodo_link_info *);

namespace {

bool generic_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  bool failed = false;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    if (s->flags & SEC_RELOC) {
      kodo_error_handler(_("%B: Relocations in generic ELF (EM: %d)"), abfd,
                         static_cast<int>(elf_tdata(abfd)->elf_header.e_machine));
      kodo_set_error(kodo_error_wrong_format);
      failed = true;
    }
  }
  if (failed) return false;
  return kodo_elf_link_add_symbols(abfd, info);
}

}  // namespace

bool elf32_generic_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  return generic_link_add_symbols(abfd, info);
}
bool elf64_generic_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  return generic_link_add_symbols(abfd, info);
}
