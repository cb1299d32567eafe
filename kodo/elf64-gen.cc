// The generic 64-bit ELF targets: files of machines that no specific back
// end claims. Their relocations all get the "UNKNOWN" descriptor.
#include "kodo/elf-target.h"

namespace {

void elf_generic_info_to_howto(kodo_file *, kodo_reloc *cache_ptr, elf_internal_rela *) {
  cache_ptr->howto = elf_unknown_howto();
}

void elf_generic_info_to_howto_rel(kodo_file *, kodo_reloc *cache_ptr, elf_internal_rela *) {
  cache_ptr->howto = elf_unknown_howto();
}

constexpr elf_backend_data make_backend() {
  elf_backend_data b = elf_generic_backend(64);
  b.elf_info_to_howto = elf_generic_info_to_howto;
  b.elf_info_to_howto_rel = elf_generic_info_to_howto_rel;
  return b;
}

}  // namespace

constinit elf_backend_data elf64_bed = make_backend();

constinit const kodo_target kodo_elf64_big_generic_vec =
    elf_target_vector({"elf64-big", kodo_endian_big, 64, &kodo_elf64_little_generic_vec, &elf64_bed});
constinit const kodo_target kodo_elf64_little_generic_vec =
    elf_target_vector({"elf64-little", kodo_endian_little, 64, &kodo_elf64_big_generic_vec, &elf64_bed});
