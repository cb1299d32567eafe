// The 64-bit instance of the ELF class template.
#include "kodo/elfcode.h"

using C = elfcode::class64;

// make_size_info is constexpr, so the record is filled at compile time and can be read by static
// initialisers in other sources. class64::size_info() returns a reference to this same object.
const elf_size_info kodo_elf64_size_info = make_size_info<C>();

const kodo_target *kodo_elf64_object_p(kodo_file *f) { return elfcode::object_p<C>(f); }
const kodo_target *kodo_elf64_core_file_p(kodo_file *f) { return elfcode::core_file_p<C>(f); }
// The two failing-state queries and the executable match take no class argument: they read fields
// of the file's ELF data that have one form for both classes.
char *kodo_elf64_core_file_failing_command(kodo_file *f) { return elfcode::core_file_failing_command(f); }
int kodo_elf64_core_file_failing_signal(kodo_file *f) { return elfcode::core_file_failing_signal(f); }
bool kodo_elf64_core_file_matches_executable_p(kodo_file *core, kodo_file *exec) {
  return elfcode::core_file_matches_executable_p(core, exec);
}
void kodo_elf64_swap_phdr_in(kodo_file *f, const void *s, elf_internal_phdr *d) { elfcode::swap_phdr_in<C>(f, s, d); }
void kodo_elf64_swap_phdr_out(kodo_file *f, const elf_internal_phdr *s, void *d) { elfcode::swap_phdr_out<C>(f, s, d); }
void kodo_elf64_swap_reloca_out(kodo_file *f, const elf_internal_rela *s, unsigned char *d) {
  elfcode::swap_reloca_out<C>(f, s, d);
}
void kodo_elf64_swap_dyn_in(kodo_file *f, const void *s, elf_internal_dyn *d) { elfcode::swap_dyn_in<C>(f, s, d); }
void kodo_elf64_swap_dyn_out(kodo_file *f, const elf_internal_dyn *s, void *d) { elfcode::swap_dyn_out<C>(f, s, d); }
// read_memory must return 0 on success; a non-zero result is stored in errno and the call gives
// null. loadbasep may be null.
kodo_file *_kodo_elf64_kodo_from_remote_memory(kodo_file *templ, kodo_vma ehdr_vma, kodo_vma *loadbasep,
                                               int (*read_memory)(kodo_vma, unsigned char *, size_t)) {
  return elfcode::from_remote_memory<C>(templ, ehdr_vma, loadbasep, read_memory);
}
