// Per-file ELF data, the small generic routines that fill back-end and vector
// slots (OS ABI, architecture, relocation class, function types, closing),
// and the machine rules of recognition.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-kodo.h"
#include "kodo/elf-link.h"

bool kodo_elf_allocate_object(kodo_file *abfd, size_t size, elf_target_id id) {
  if (size < sizeof(elf_obj_tdata)) kodo_assert(__FILE__, __LINE__);
  auto *t =
      static_cast<elf_obj_tdata *>(kodo_zalloc(abfd, size < sizeof(elf_obj_tdata) ? sizeof(elf_obj_tdata) : size));
  if (!t) return false;
  abfd->format_data = t;
  t->object_id = id;
  t->program_header_size = ~uint64_t{0};
  return true;
}

bool kodo_elf_make_generic_object(kodo_file *abfd) {
  return kodo_elf_allocate_object(abfd, sizeof(elf_obj_tdata), GENERIC_ELF_DATA);
}

bool kodo_elf_mkcorefile(kodo_file *abfd) { return kodo_elf_make_generic_object(abfd); }

namespace {

struct unique_search {
  const kodo_link_info *info;
  bool found;
};

// Stops the walk at the first unique global symbol the link writes into its
// output's symbol tables.
bool find_written_unique(elf_link_hash_entry *h, void *data) {
  auto *search = static_cast<unique_search *>(data);
  if (!h->unique_global || h->forced_local || h->root.type == kodo_link_hash_indirect) return true;
  bool in_symtab = search->info->strip != strip_all && (h->def_regular || h->ref_regular);
  if (!in_symtab && h->dynindx == -1) return true;
  search->found = true;
  return false;
}

// A unique global symbol is an extension of the GNU OS ABI, like an
// indirect function: the output a link writes one into says so in its header.
bool link_writes_unique_symbol(kodo_link_info *info) {
  if (!info || !is_elf_hash_table(info->hash)) return false;
  unique_search search{info, false};
  elf_link_hash_traverse(elf_hash_table(info), find_written_unique, &search);
  return search.found;
}

}  // namespace

void _kodo_elf_set_osabi(kodo_file *abfd, kodo_link_info *info) {
  elf_internal_ehdr *h = &elf_tdata(abfd)->elf_header;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned char osabi = static_cast<unsigned char>(bed->elf_osabi);
  // The table stays constant: an indirect function, a unique global symbol
  // of a link, or a value the writer put into this output's own header (the
  // assembler does for unique global symbols), decides when the table names
  // none.
  if (osabi == ELFOSABI_NONE)
    osabi =
        elf_tdata(abfd)->has_ifunc_symbols || link_writes_unique_symbol(info) ? ELFOSABI_LINUX : h->e_ident[EI_OSABI];
  h->e_ident[EI_OSABI] = osabi;
}

bool _kodo_elf_set_arch_mach(kodo_file *abfd, kodo_architecture arch, unsigned long machine) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (arch != bed->arch && arch != kodo_arch_unknown && bed->arch != kodo_arch_unknown) return false;
  return kodo_default_set_arch_mach(abfd, arch, machine);
}

elf_reloc_type_class _kodo_elf_reloc_type_class(const elf_internal_rela *) { return reloc_class_normal; }

bool _kodo_elf_is_function_type(unsigned type) { return type == STT_FUNC || type == STT_GNU_IFUNC; }

bool _kodo_elf_close_and_cleanup(kodo_file *abfd) {
  // A core file written by the copier has a section-name table too.
  if ((abfd->format == kodo_object || abfd->format == kodo_core) && abfd->format_data) {
    elf_obj_tdata *t = elf_tdata(abfd);
    if (t->strtab_ptr) {
      _kodo_elf_strtab_free(t->strtab_ptr);
      t->strtab_ptr = nullptr;
    }
    elf_release_line_info(abfd);
  }
  return true;
}

bool elf_machine_matches(const elf_backend_data *bed, unsigned machine) {
  if (static_cast<unsigned>(bed->elf_machine_code) == machine) return true;
  if (bed->elf_machine_alt1 != 0 && static_cast<unsigned>(bed->elf_machine_alt1) == machine) return true;
  if (bed->elf_machine_alt2 != 0 && static_cast<unsigned>(bed->elf_machine_alt2) == machine) return true;
  return false;
}

// True when another ELF vector of the target list with the same class claims
// the machine, so that a generic vector must leave the file to it.
bool elf_generic_machine_claimed(const kodo_target *self, unsigned machine, unsigned arch_size) {
  for (const kodo_target *const *tp = kodo_target_vector; tp && *tp; tp++) {
    const kodo_target *t = *tp;
    if (t == self || t->family != kodo_family_elf || !t->backend_data) continue;
    auto *back = static_cast<const elf_backend_data *>(t->backend_data);
    if (back->size_info->arch_size != arch_size || back->elf_machine_code == EM_NONE) continue;
    if (elf_machine_matches(back, machine)) return true;
  }
  return false;
}

const kodo_reloc_howto *elf_unknown_howto() {
  static const kodo_reloc_howto unknown =
      KODO_HOWTO(0, 0, 0, 0, false, 0, kodo_overflow_dont, nullptr, "UNKNOWN", false, 0, 0, false);
  return &unknown;
}

uint64_t known_bytes_limit(kodo_file *abfd) {
  uint64_t size = kodo_get_size(abfd);
  return size ? size : ~uint64_t{0};
}

kodo_file *elf_open_in_memory(const char *name, const kodo_target *target, unsigned char *contents,
                              kodo_size_type size) {
  kodo_file *nbfd = _kodo_new_kodo();
  if (!nbfd) return nullptr;
  auto *bim = static_cast<kodo_in_memory *>(kodo_malloc(sizeof(kodo_in_memory)));
  if (!bim) {
    _kodo_delete_kodo(nbfd);
    return nullptr;
  }
  bim->size = size;
  bim->buffer = contents;
  nbfd->filename = name;
  nbfd->target = target;
  nbfd->stream = bim;
  nbfd->flags = IN_MEMORY;
  nbfd->direction = kodo_read_direction;
  nbfd->where = 0;
  return nbfd;
}
