// Host forms of the ELF records: the same fields in both classes, addresses,
// offsets and sizes widened to 64 bits. Every ELF layer works on these.
#ifndef KODO_ELF_INTERNAL_H
#define KODO_ELF_INTERNAL_H

#include <cstdint>

struct kodo_file;
struct kodo_section;
struct kodo_version_node;

struct elf_internal_ehdr {
  unsigned char e_ident[16];
  uint64_t e_entry, e_phoff, e_shoff;
  uint64_t e_version, e_flags;
  uint16_t e_type, e_machine;
  uint32_t e_ehsize, e_phentsize, e_phnum;
  uint32_t e_shentsize, e_shnum, e_shstrndx;
};

struct elf_internal_shdr {
  // Where the bytes are, first: what reading a section's contents or
  // relocations takes.
  uint64_t sh_offset, sh_size, sh_entsize;
  unsigned char *contents;  // cached bytes, or contents built for output
  kodo_section *section;    // the library section made for this header
  uint32_t sh_name, sh_type;
  uint64_t sh_flags, sh_addr;
  uint32_t sh_link, sh_info;
  uint64_t sh_addralign;
};

struct elf_internal_phdr {
  uint64_t p_type, p_flags, p_offset, p_vaddr, p_paddr;
  uint64_t p_filesz, p_memsz, p_align;
};

struct elf_internal_sym {
  uint64_t st_value, st_size, st_name;
  unsigned char st_info, st_other;
  uint32_t st_shndx;
};

struct elf_internal_rela {
  uint64_t r_offset, r_info;
  int64_t r_addend;
};

struct elf_internal_dyn {
  uint64_t d_tag, d_val;
};

struct elf_internal_note {
  uint64_t namesz, descsz, type;
  char *namedata;
  char *descdata;
  int64_t descpos;
};

struct elf_internal_verdaux {
  uint64_t vda_name, vda_next;
  const char *vda_nodename;
  elf_internal_verdaux *vda_nextptr;
};

struct elf_internal_verdef {
  uint16_t vd_version, vd_flags, vd_ndx, vd_cnt;
  uint64_t vd_hash, vd_aux, vd_next;
  kodo_file *vd_file;
  const char *vd_nodename;
  elf_internal_verdef *vd_nextdef;
  elf_internal_verdaux *vd_auxptr;
  kodo_version_node *vd_exp;
  // The link's reference number for this version (its version-needed
  // index minus one), given while version requirements are built.
  unsigned vd_exp_refno;
};

struct elf_internal_vernaux {
  uint64_t vna_hash;
  uint16_t vna_flags, vna_other;
  uint64_t vna_name, vna_next;
  const char *vna_nodename;
  elf_internal_vernaux *vna_nextptr;
};

struct elf_internal_verneed {
  uint16_t vn_version, vn_cnt;
  uint64_t vn_file, vn_aux, vn_next;
  kodo_file *vn_owner;
  const char *vn_filename;
  elf_internal_vernaux *vn_auxptr;
  elf_internal_verneed *vn_nextref;
};

struct elf_internal_versym {
  uint16_t vs_vers;
};

#endif
