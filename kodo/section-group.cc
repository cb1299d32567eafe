/* The group of a section as reports name it.  */

#include "kodo/libkodo.h"
#include "kodo/elf-kodo.h"

const char *_kodo_section_group_name(kodo_section *section) {
  kodo_file *owner = section->owner;
  if (owner == nullptr) return nullptr;
  if (owner->target->family == kodo_family_coff) {
    coff_comdat_info *ci = kodo_coff_get_comdat_section(owner, section);
    return ci ? ci->name : nullptr;
  }
  if (owner->target->family == kodo_family_elf && section->format_data &&
      elf_sec_data(section)->next_in_group != nullptr && !(section->flags & SEC_GROUP))
    return elf_sec_data(section)->group.name;
  return nullptr;
}
