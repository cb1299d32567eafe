// ELF records as they lie in a file: byte arrays at fixed offsets, read and
// written with the target's header-order accessors. One set per class; the
// note header, hash entry, extended index and version records are the same
// in both classes.
#ifndef KODO_ELF_EXTERNAL_H
#define KODO_ELF_EXTERNAL_H

// These records give the exact file layout of ELF headers, symbols, relocations, dynamic entries,
// notes and version data. Members are arrays of unsigned char, so the compiler adds no padding and
// a record may be laid over a buffer at any alignment. Nothing here knows the byte order: a field
// has to be decoded with accessors for the target before it is used as a number. Where the two
// classes differ there is a pair of structs, and the wrong one misreads fields after the first
// difference. The assertions at the end hold the main sizes to the format.
struct elf32_external_ehdr {
  unsigned char e_ident[16], e_type[2], e_machine[2], e_version[4];
  unsigned char e_entry[4], e_phoff[4], e_shoff[4], e_flags[4];
  unsigned char e_ehsize[2], e_phentsize[2], e_phnum[2];
  unsigned char e_shentsize[2], e_shnum[2], e_shstrndx[2];
};

struct elf64_external_ehdr {
  unsigned char e_ident[16], e_type[2], e_machine[2], e_version[4];
  unsigned char e_entry[8], e_phoff[8], e_shoff[8], e_flags[4];
  unsigned char e_ehsize[2], e_phentsize[2], e_phnum[2];
  unsigned char e_shentsize[2], e_shnum[2], e_shstrndx[2];
};

struct elf32_external_shdr {
  unsigned char sh_name[4], sh_type[4], sh_flags[4], sh_addr[4], sh_offset[4];
  unsigned char sh_size[4], sh_link[4], sh_info[4], sh_addralign[4], sh_entsize[4];
};

// Flags, address, offset, size, alignment and entry size grow to 8 bytes, while sh_link and
// sh_info stay at 4.
struct elf64_external_shdr {
  unsigned char sh_name[4], sh_type[4], sh_flags[8], sh_addr[8], sh_offset[8];
  unsigned char sh_size[8], sh_link[4], sh_info[4], sh_addralign[8], sh_entsize[8];
};

struct elf32_external_phdr {
  unsigned char p_type[4], p_offset[4], p_vaddr[4], p_paddr[4];
  unsigned char p_filesz[4], p_memsz[4], p_flags[4], p_align[4];
};

// p_flags moves up beside p_type here, so the 8-byte fields start on multiples of 8; in the 32-bit
// record it stands near the end.
struct elf64_external_phdr {
  unsigned char p_type[4], p_flags[4], p_offset[8], p_vaddr[8], p_paddr[8];
  unsigned char p_filesz[8], p_memsz[8], p_align[8];
};

struct elf32_external_sym {
  unsigned char st_name[4], st_value[4], st_size[4];
  unsigned char st_info[1], st_other[1], st_shndx[2];
};

// The small fields come before value and size, unlike the 32-bit order. With st_shndx at only 16
// bits, large indices need the separate extended index record.
struct elf64_external_sym {
  unsigned char st_name[4], st_info[1], st_other[1], st_shndx[2];
  unsigned char st_value[8], st_size[8];
};

struct elf32_external_rel {
  unsigned char r_offset[4], r_info[4];
};
// The form with an explicit addend; in the rel form the addend lies in the bytes being relocated.
// One 32-bit record takes 12 bytes.
struct elf32_external_rela {
  unsigned char r_offset[4], r_info[4], r_addend[4];
};
struct elf64_external_rel {
  unsigned char r_offset[8], r_info[8];
};
struct elf64_external_rela {
  unsigned char r_offset[8], r_info[8], r_addend[8];
};

struct elf32_external_dyn {
  unsigned char d_tag[4], d_val[4];
};
struct elf64_external_dyn {
  unsigned char d_tag[8], d_val[8];
};

// Only the fixed head: the name and then the descriptor follow it, with lengths given by namesz
// and descsz.
struct elf_external_note {
  unsigned char namesz[4], descsz[4], type[4];
};

struct elf_external_verdef {
  unsigned char vd_version[2], vd_flags[2], vd_ndx[2], vd_cnt[2];
  unsigned char vd_hash[4], vd_aux[4], vd_next[4];
};
struct elf_external_verdaux {
  unsigned char vda_name[4], vda_next[4];
};
struct elf_external_verneed {
  unsigned char vn_version[2], vn_cnt[2], vn_file[4], vn_aux[4], vn_next[4];
};
// vna_other holds the version index that entries of the symbol version table refer to.
struct elf_external_vernaux {
  unsigned char vna_hash[4], vna_flags[2], vna_other[2], vna_name[4], vna_next[4];
};
struct elf_external_versym {
  unsigned char vs_vers[2];
};
// One entry per symbol, at the same position as in the symbol table; it holds the real section
// index when st_shndx is 0xffff.
struct elf_external_sym_shndx {
  unsigned char est_shndx[4];
};

// A field of the wrong width fails the build here. For example, the 32-bit file header adds up to
// 16 + 8 + 16 + 12 = 52 bytes.
static_assert(sizeof(elf32_external_ehdr) == 52 && sizeof(elf64_external_ehdr) == 64);
static_assert(sizeof(elf32_external_shdr) == 40 && sizeof(elf64_external_shdr) == 64);
static_assert(sizeof(elf32_external_phdr) == 32 && sizeof(elf64_external_phdr) == 56);
static_assert(sizeof(elf32_external_sym) == 16 && sizeof(elf64_external_sym) == 24);
static_assert(sizeof(elf32_external_rela) == 12 && sizeof(elf64_external_rela) == 24);
static_assert(sizeof(elf_external_verdef) == 20 && sizeof(elf_external_verneed) == 16);
static_assert(sizeof(elf_external_vernaux) == 16 && sizeof(elf_external_verdaux) == 8);

#endif
