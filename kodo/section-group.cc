/* The group of a section as reports name it.  */

#include "kodo/libkodo.h"
#include "kodo/elf-kodo.h"

// Returns the COMDAT name for a COFF section or the group name for an ELF group member; ownerless
// sections, ungrouped ones, SEC_GROUP sections and other formats give null.
const char *_kodo_section_group_name(kodo_section *section) {
  kodo_file *owner = section->owner;
  if (owner == nullptr) return nullptr;
  if (owner->target->family == kodo_family_coff) {
    coff_comdat_info *ci = kodo_coff_get_comdat_section(owner, section);
    return ci ? ci->name : nullptr;
  }
  if (owner->target->family == kodo_family_elf && section->format_data &&
      elf_next_in_group(elf_sec_data(section)) != nullptr && !(section->flags & SEC_GROUP))
    return elf_group_name(elf_sec_data(section));
  return nullptr;
}
