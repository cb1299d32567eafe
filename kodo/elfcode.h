// The ELF class template: one body of code for the record conversions,
// recognition, symbol and relocation reading and header writing of both ELF
// classes. kodo/elf32.cc and kodo/elf64.cc instantiate it and give the
// instances their kodo_elf32_ / kodo_elf64_ names.
#ifndef KODO_ELFCODE_H
#define KODO_ELFCODE_H

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/elf/external.h"

namespace elfcode {

// Traits that the templates below take as C. The external record types fix the on-disk layout, and
// the get and put helpers fix the width of an address-sized field, so a template body never names
// a class itself.
struct class32 {
  static constexpr unsigned bits = 32;
  static constexpr unsigned char elfclass = ELFCLASS32;
  using ehdr = elf32_external_ehdr;
  using shdr = elf32_external_shdr;
  using phdr = elf32_external_phdr;
  using sym = elf32_external_sym;
  using rel = elf32_external_rel;
  using rela = elf32_external_rela;
  using dyn = elf32_external_dyn;
  static const elf_size_info &size_info() { return kodo_elf32_size_info; }
  // Conversions go through the header accessors of the file's target vector, so f->target must
  // already be the vector whose byte order matches the data.
  static uint64_t get_word(const kodo_file *f, const unsigned char *p) { return f->target->h_getx32(p); }
  // Widens with the sign: the 32-bit value 0x80000000 becomes 0xffffffff80000000 here, whereas
  // get_word gives 0x80000000.
  static int64_t get_sword(const kodo_file *f, const unsigned char *p) { return f->target->h_getx_signed_32(p); }
  static void put_word(const kodo_file *f, uint64_t v, unsigned char *p) { f->target->h_putx32(v, p); }
  // A 32-bit r_info holds the symbol index above an 8-bit type, so 0x502 is symbol 5, type 2. The
  // 64-bit form splits at bit 32, which is why both helpers belong to the traits.
  static uint64_t r_sym(uint64_t info) { return elf32_r_sym(info); }
  static uint64_t r_info(uint64_t s, uint64_t t) { return elf32_r_info(s, t); }
};

// Must offer the same member names as class32, since the templates reach either one through C
// alone.
struct class64 {
  static constexpr unsigned bits = 64;
  static constexpr unsigned char elfclass = ELFCLASS64;
  using ehdr = elf64_external_ehdr;
  using shdr = elf64_external_shdr;
  using phdr = elf64_external_phdr;
  using sym = elf64_external_sym;
  using rel = elf64_external_rel;
  using rela = elf64_external_rela;
  using dyn = elf64_external_dyn;
  static const elf_size_info &size_info() { return kodo_elf64_size_info; }
  static uint64_t get_word(const kodo_file *f, const unsigned char *p) { return f->target->h_getx64(p); }
  static int64_t get_sword(const kodo_file *f, const unsigned char *p) { return f->target->h_getx_signed_64(p); }
  static void put_word(const kodo_file *f, uint64_t v, unsigned char *p) { f->target->h_putx64(v, p); }
  static uint64_t r_sym(uint64_t info) { return elf64_r_sym(info); }
  static uint64_t r_info(uint64_t s, uint64_t t) { return elf64_r_info(s, t); }
};

// Half-word and 32-bit fields have the same width in both ELF classes, so these four helpers need
// no class parameter. Reads are widened to 64 bits, and writes take a 64-bit value that the
// accessor stores in the narrower field.
inline uint64_t get16(const kodo_file *f, const unsigned char *p) { return f->target->h_getx16(p); }
inline uint64_t get32(const kodo_file *f, const unsigned char *p) { return f->target->h_getx32(p); }
inline void put16(const kodo_file *f, uint64_t v, unsigned char *p) { f->target->h_putx16(v, p); }
inline void put32(const kodo_file *f, uint64_t v, unsigned char *p) { f->target->h_putx32(v, p); }

// An address-sized field, sign-extended when the back end asks for it.
template <class C>
uint64_t get_addr(const kodo_file *f, const unsigned char *p) {
  // The flag belongs to the back end, not to the file. With it set, a 32-bit address 0x80001000 is
  // held as 0xffffffff80001000; without it, the upper half stays zero. Offsets and sizes use
  // get_word directly and are not sign-extended.
  if (elf_bed_flag(get_elf_backend_data(f), ELF_BED_SIGN_EXTEND_VMA)) return static_cast<uint64_t>(C::get_sword(f, p));
  return C::get_word(f, p);
}

// ---------------------------------------------------------------- records

template <class C>
void elf_swap_ehdr_in(kodo_file *f, const typename C::ehdr *s, elf_internal_ehdr *d) {
  // The ident bytes are single bytes with no byte order, so they are copied as they stand. The
  // callers test them before converting the rest.
  memcpy(d->e_ident, s->e_ident, EI_NIDENT);
  d->e_type = get16(f, s->e_type);
  d->e_machine = get16(f, s->e_machine);
  d->e_version = get32(f, s->e_version);
  d->e_entry = get_addr<C>(f, s->e_entry);
  d->e_phoff = C::get_word(f, s->e_phoff);
  d->e_shoff = C::get_word(f, s->e_shoff);
  d->e_flags = get32(f, s->e_flags);
  d->e_ehsize = get16(f, s->e_ehsize);
  d->e_phentsize = get16(f, s->e_phentsize);
  // The counts and the string table index are taken raw here. Their escape values, used when the
  // real number does not fit in 16 bits, are resolved by object_p and core_file_p from section
  // header 0.
  d->e_phnum = get16(f, s->e_phnum);
  d->e_shentsize = get16(f, s->e_shentsize);
  d->e_shnum = get16(f, s->e_shnum);
  d->e_shstrndx = get16(f, s->e_shstrndx);
}

// Inverse of elf_swap_ehdr_in, except that counts too large for their 16-bit fields are replaced
// by escape values. The real numbers then have to be put in section header 0, which
// write_shdrs_and_ehdr does.
template <class C>
void elf_swap_ehdr_out(kodo_file *f, const elf_internal_ehdr *s, typename C::ehdr *d) {
  memcpy(d->e_ident, s->e_ident, EI_NIDENT);
  put16(f, s->e_type, d->e_type);
  put16(f, s->e_machine, d->e_machine);
  put32(f, s->e_version, d->e_version);
  C::put_word(f, s->e_entry, d->e_entry);
  C::put_word(f, s->e_phoff, d->e_phoff);
  C::put_word(f, s->e_shoff, d->e_shoff);
  put32(f, s->e_flags, d->e_flags);
  put16(f, s->e_ehsize, d->e_ehsize);
  put16(f, s->e_phentsize, d->e_phentsize);
  // 0xffff is itself the escape value, so a file with exactly 65535 program headers also needs its
  // count in section header 0.
  put16(f, s->e_phnum >= 0xffff ? 0xffff : s->e_phnum, d->e_phnum);
  put16(f, s->e_shentsize, d->e_shentsize);
  // The escape for the section count is 0, not a saturated value: 70000 sections are written as 0
  // here, and 70000 goes into sh_size of header 0. The string table index uses SHN_FILE_XINDEX and
  // sh_link instead.
  put16(f, s->e_shnum >= SHN_FILE_LORESERVE ? 0 : s->e_shnum, d->e_shnum);
  put16(f, s->e_shstrndx >= SHN_FILE_LORESERVE ? SHN_FILE_XINDEX : s->e_shstrndx, d->e_shstrndx);
}

template <class C>
void elf_swap_shdr_in(kodo_file *f, const typename C::shdr *s, elf_internal_shdr *d) {
  d->sh_name = get32(f, s->sh_name);
  d->sh_type = get32(f, s->sh_type);
  d->sh_flags = C::get_word(f, s->sh_flags);
  d->sh_addr = get_addr<C>(f, s->sh_addr);
  d->sh_offset = C::get_word(f, s->sh_offset);
  d->sh_size = C::get_word(f, s->sh_size);
  d->sh_link = get32(f, s->sh_link);
  d->sh_info = get32(f, s->sh_info);
  d->sh_addralign = C::get_word(f, s->sh_addralign);
  d->sh_entsize = C::get_word(f, s->sh_entsize);
  // These two members have no counterpart in the file. Clearing them matters because later code
  // takes a non-null contents pointer to mean that the bytes are held in memory.
  d->section = nullptr;
  d->contents = nullptr;
}

// Writes the file fields alone; the section and contents pointers of the internal header are
// dropped. The sh_size, sh_link and sh_info of header 0 must already hold any extended counts when
// it is converted.
template <class C>
void elf_swap_shdr_out(kodo_file *f, const elf_internal_shdr *s, typename C::shdr *d) {
  put32(f, s->sh_name, d->sh_name);
  put32(f, s->sh_type, d->sh_type);
  C::put_word(f, s->sh_flags, d->sh_flags);
  C::put_word(f, s->sh_addr, d->sh_addr);
  C::put_word(f, s->sh_offset, d->sh_offset);
  C::put_word(f, s->sh_size, d->sh_size);
  put32(f, s->sh_link, d->sh_link);
  put32(f, s->sh_info, d->sh_info);
  C::put_word(f, s->sh_addralign, d->sh_addralign);
  C::put_word(f, s->sh_entsize, d->sh_entsize);
}

// Takes an untyped pointer so that one signature serves both classes. Fields are picked by name
// from the external record because the two classes place p_flags at different positions.
template <class C>
void swap_phdr_in(kodo_file *f, const void *src, elf_internal_phdr *d) {
  auto *s = static_cast<const typename C::phdr *>(src);
  d->p_type = get32(f, s->p_type);
  d->p_flags = get32(f, s->p_flags);
  d->p_offset = C::get_word(f, s->p_offset);
  d->p_vaddr = get_addr<C>(f, s->p_vaddr);
  d->p_paddr = get_addr<C>(f, s->p_paddr);
  d->p_filesz = C::get_word(f, s->p_filesz);
  d->p_memsz = C::get_word(f, s->p_memsz);
  d->p_align = C::get_word(f, s->p_align);
}

template <class C>
void swap_phdr_out(kodo_file *f, const elf_internal_phdr *s, void *dst) {
  auto *d = static_cast<typename C::phdr *>(dst);
  put32(f, s->p_type, d->p_type);
  put32(f, s->p_flags, d->p_flags);
  C::put_word(f, s->p_offset, d->p_offset);
  C::put_word(f, s->p_vaddr, d->p_vaddr);
  uint64_t paddr = s->p_paddr;
  // Some back ends want the physical address field to be zero in the file. The internal header
  // keeps its value; just the written copy is changed.
  if (elf_bed_flag(get_elf_backend_data(f), ELF_BED_WANT_P_PADDR_SET_TO_ZERO)) paddr = 0;
  C::put_word(f, paddr, d->p_paddr);
  C::put_word(f, s->p_filesz, d->p_filesz);
  C::put_word(f, s->p_memsz, d->p_memsz);
  C::put_word(f, s->p_align, d->p_align);
}

// Converts one symbol. pshn points to the matching 32-bit entry of the extended index table, or is
// null when there is none. Returns false if the symbol needs that entry and it is absent; st_shndx
// is then not set.
template <class C>
bool swap_symbol_in(kodo_file *f, const void *psrc, const void *pshn, elf_internal_sym *d) {
  auto *s = static_cast<const typename C::sym *>(psrc);
  d->st_name = get32(f, s->st_name);
  d->st_value = get_addr<C>(f, s->st_value);
  d->st_size = C::get_word(f, s->st_size);
  d->st_info = s->st_info[0];
  d->st_other = s->st_other[0];
  unsigned shndx = get16(f, s->st_shndx);
  if (shndx == SHN_FILE_XINDEX) {
    if (!pshn) return false;
    shndx = get32(f, static_cast<const unsigned char *>(pshn));
  } else if (shndx >= SHN_FILE_LORESERVE) {
    // Reserved 16-bit indexes are moved to the top of the 32-bit range, so 0xfff1 becomes
    // 0xfffffff1. That leaves values from 0xff00 upward free for real sections whose index came
    // from the extended table.
    shndx += 0xffff0000u;
  }
  d->st_shndx = shndx;
  return true;
}

template <class C>
void swap_symbol_out(kodo_file *f, const elf_internal_sym *s, void *cdst, void *shndx) {
  auto *d = static_cast<typename C::sym *>(cdst);
  put32(f, s->st_name, d->st_name);
  C::put_word(f, s->st_value, d->st_value);
  C::put_word(f, s->st_size, d->st_size);
  d->st_info[0] = s->st_info;
  d->st_other[0] = s->st_other;
  unsigned tmp = s->st_shndx;
  // A real section index that falls in the 16-bit reserved range cannot be stored directly: it
  // goes to the extended entry and the symbol gets the escape. An internal reserved index such as
  // 0xfffffff1 is not below SHN_LORESERVE, so it passes by and the mask below turns it back into
  // 0xfff1.
  if (tmp >= SHN_FILE_LORESERVE && tmp < SHN_LORESERVE) {
    // The caller must supply an extended entry whenever such an index can occur; writing the
    // truncated index would silently name another section.
    if (!shndx) _kodo_abort(__FILE__, __LINE__, "swap_symbol_out");
    put32(f, tmp, static_cast<unsigned char *>(shndx));
    tmp = SHN_FILE_XINDEX;
  }
  put16(f, tmp & 0xffff, d->st_shndx);
}

// REL entries carry no addend, yet they share elf_internal_rela with RELA entries. The addend is
// set to zero so that code handling both forms can read it.
template <class C>
void swap_reloc_in(kodo_file *f, const unsigned char *s, elf_internal_rela *d) {
  auto *r = reinterpret_cast<const typename C::rel *>(s);
  d->r_offset = C::get_word(f, r->r_offset);
  d->r_info = C::get_word(f, r->r_info);
  d->r_addend = 0;
}

template <class C>
void swap_reloca_in(kodo_file *f, const unsigned char *s, elf_internal_rela *d) {
  auto *r = reinterpret_cast<const typename C::rela *>(s);
  d->r_offset = C::get_word(f, r->r_offset);
  d->r_info = C::get_word(f, r->r_info);
  // Addends are signed, so they are widened with the sign in both classes: 0xfffffffc in a 32-bit
  // file is read as -4.
  d->r_addend = C::get_sword(f, r->r_addend);
}

// r_addend is not written, since a REL record has no field for it. A non-zero addend has to be
// kept elsewhere by the caller.
template <class C>
void swap_reloc_out(kodo_file *f, const elf_internal_rela *s, unsigned char *d) {
  auto *r = reinterpret_cast<typename C::rel *>(d);
  C::put_word(f, s->r_offset, r->r_offset);
  C::put_word(f, s->r_info, r->r_info);
}

template <class C>
void swap_reloca_out(kodo_file *f, const elf_internal_rela *s, unsigned char *d) {
  auto *r = reinterpret_cast<typename C::rela *>(d);
  C::put_word(f, s->r_offset, r->r_offset);
  C::put_word(f, s->r_info, r->r_info);
  // The cast keeps the two's complement bits, so -4 is passed as 0xfffffffffffffffc and a 32-bit
  // field receives 0xfffffffc, which swap_reloca_in reads back as -4.
  C::put_word(f, static_cast<uint64_t>(s->r_addend), r->r_addend);
}

// Both members are read unsigned, even for a back end that sign-extends addresses, because whether
// d_val is an address depends on the tag.
template <class C>
void swap_dyn_in(kodo_file *f, const void *p, elf_internal_dyn *d) {
  auto *s = static_cast<const typename C::dyn *>(p);
  d->d_tag = C::get_word(f, s->d_tag);
  d->d_val = C::get_word(f, s->d_val);
}

template <class C>
void swap_dyn_out(kodo_file *f, const elf_internal_dyn *s, void *p) {
  auto *d = static_cast<typename C::dyn *>(p);
  C::put_word(f, s->d_tag, d->d_tag);
  C::put_word(f, s->d_val, d->d_val);
}

// ------------------------------------------------------------ recognition

template <class C>
bool ident_ok(const unsigned char *e_ident, bool check_version) {
  // The magic and the class have to match in every case; the version test is optional. object_p
  // and from_remote_memory ask for it, while core_file_p accepts a core file whatever its
  // EI_VERSION says.
  return e_ident[EI_MAG0] == ELFMAG0 && e_ident[EI_MAG1] == ELFMAG1 && e_ident[EI_MAG2] == ELFMAG2 &&
         e_ident[EI_MAG3] == ELFMAG3 && (!check_version || e_ident[EI_VERSION] == EV_CURRENT) &&
         e_ident[EI_CLASS] == C::elfclass;
}

// EI_DATA must agree with the vector's header order.
inline bool data_order_ok(const kodo_file *f, unsigned char ei_data) {
  // This has to pass before any multi-byte field is used, because the accessors follow the vector
  // and would return swapped values for a file of the other order. An EI_DATA that is neither
  // order is refused.
  if (ei_data == ELFDATA2MSB) return f->target->header_order == kodo_endian_big;
  if (ei_data == ELFDATA2LSB) return f->target->header_order == kodo_endian_little;
  return false;
}

// True when the vector's back end accepts the machine, directly or by the
// generic-machine rule.
inline bool machine_ok(const kodo_file *f, unsigned machine, unsigned arch_size) {
  const elf_backend_data *ebd = get_elf_backend_data(f);
  if (elf_machine_matches(ebd, machine)) return true;
  // A back end with a machine code of its own takes nothing else. One with EM_NONE is the generic
  // fallback and takes a machine only when no specific claim is found for it, so that it does not
  // compete with the proper vector.
  if (ebd->elf_machine_code != EM_NONE) return false;
  return !elf_generic_machine_claimed(f->target, machine, arch_size);
}

// Total size of the file when it is known, else all ones.
inline uint64_t known_file_size(kodo_file *f) {
  uint64_t size = kodo_get_size(f);
  // A size of 0 is taken as unknown. All ones then lets the last comparison in table_fits pass, so
  // a file of unknown size is not refused here and a short read has to show the problem later.
  return size ? size : ~uint64_t{0};
}

// True when [offset, offset + count * size) lies inside the file.
inline bool table_fits(kodo_file *f, uint64_t offset, uint64_t count, uint64_t size) {
  // The division tests the product before it is formed, and the next test catches a sum that
  // wraps. With offset 1000, count 5 and size 64 the end is 1320, so a file of 1320 bytes fits and
  // one of 1319 does not. A size of 0 skips the division.
  if (size && count > ~uint64_t{0} / size) return false;
  uint64_t bytes = count * size;
  if (offset + bytes < offset) return false;
  return offset + bytes <= known_file_size(f);
}

// Undo state for one probe. Both recognisers leave through fail() on each refusal, so the file
// gets back its earlier state and the next vector can be tried on it.
struct probe_state {
  kodo_file *abfd;
  kodo_preserve preserve;
  bool saved = false;

  // Pass true when the file is simply not of this format, and false when an operation failed and
  // its own error should stand. Before saved is set there is nothing to restore. Returns null so
  // that callers can return the result directly.
  const kodo_target *fail(bool wrong) {
    if (wrong) _kodo_probe_not_this_format();
    if (saved) kodo_preserve_restore(abfd, &preserve);
    return nullptr;
  }
};

// Reads and converts the program header table into memory allocated on the file, leaving it in the
// file's ELF data. The caller must have replaced an extended e_phnum by its real value first. It
// seeks for itself, so the current position does not matter. No headers is a success with a null
// table.
template <class C>
bool read_program_headers(kodo_file *abfd, elf_internal_ehdr *h) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (h->e_phnum == 0) {
    t->phdr = nullptr;
    return true;
  }
  // The count may come from section header 0: check it against the file
  // before anything is allocated for it.
  if (!table_fits(abfd, h->e_phoff, h->e_phnum, sizeof(typename C::phdr))) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  t->phdr = static_cast<elf_internal_phdr *>(kodo_alloc2(abfd, h->e_phnum, sizeof(elf_internal_phdr)));
  if (!t->phdr) return false;
  size_t bytes = static_cast<size_t>(h->e_phnum) * sizeof(typename C::phdr);
  // The raw table is needed just for the conversion, so it lives in a local buffer, while the
  // converted one stays with the file.
  std::vector<unsigned char> buf(bytes);
  if (kodo_seek(abfd, static_cast<int64_t>(h->e_phoff), SEEK_SET) != 0 ||
      kodo_bread(buf.data(), bytes, abfd) != (bytes))
    return false;
  for (unsigned i = 0; i < h->e_phnum; i++)
    swap_phdr_in<C>(abfd, buf.data() + i * sizeof(typename C::phdr), &t->phdr[i]);
  return true;
}

// Tries to recognise the file as an object, executable or shared library for its current target
// vector. The ELF header is read from the current position, then the section headers, program
// headers and sections. Returns the vector on success; otherwise null, with the saved state
// restored. Cheap identity tests come first, since most vectors tried on a file will not match.
template <class C>
const kodo_target *object_p(kodo_file *abfd) {
  probe_state st{abfd, {}, false};
  typename C::ehdr x_ehdr;
  const kodo_target *target = abfd->target;
  const elf_backend_data *ebd = get_elf_backend_data(abfd);

  if (kodo_bread(&x_ehdr, sizeof x_ehdr, abfd) != (sizeof x_ehdr)) return st.fail(true);
  if (!ident_ok<C>(x_ehdr.e_ident, true) || !data_order_ok(abfd, x_ehdr.e_ident[EI_DATA])) return st.fail(true);

  // State is saved before set_format installs fresh ELF data on the file, and saved is set at once
  // so that each later failure puts the old data back.
  if (!kodo_preserve_save(abfd, &st.preserve)) return st.fail(false);
  st.saved = true;
  if (!target->set_format[kodo_object](abfd)) return st.fail(false);
  st.preserve.marker = abfd->format_data;

  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_ehdr *h = &t->elf_header;
  elf_swap_ehdr_in<C>(abfd, &x_ehdr, h);

  // Core files are left to core_file_p. A relocatable file without a section table has nothing to
  // offer, a non-zero count needs a table, and the entry size must equal the record that will be
  // read. The entry size is not compared when the count is 0.
  if (h->e_type == ET_CORE || (h->e_shoff == 0 && h->e_type == ET_REL) ||
      (h->e_shentsize != sizeof(typename C::shdr) && h->e_shnum != 0) || (h->e_shoff == 0 && h->e_shnum != 0) ||
      ebd->size_info->arch_size != C::bits)
    return st.fail(true);
  if (!machine_ok(abfd, h->e_machine, C::bits)) return st.fail(true);

  if (h->e_type == ET_EXEC)
    abfd->flags |= EXEC_P;
  else if (h->e_type == ET_DYN)
    abfd->flags |= DYNAMIC;
  if (h->e_phnum > 0) abfd->flags |= D_PAGED;

  // A specific back end must be able to set its architecture. For the generic one, with EM_NONE, a
  // failure is accepted and the probe goes on.
  if (!kodo_default_set_arch_mach(abfd, ebd->arch, 0)) {
    if (ebd->elf_machine_code != EM_NONE) return st.fail(false);
  }

  // Settles which vector takes a file whose OSABI differs from the back end's. A back end with a
  // specific OSABI refuses. One with ELFOSABI_NONE refuses only if another ELF vector of the same
  // byte orders claims both this OSABI and this machine; otherwise it keeps the file.
  if (ebd->elf_machine_code != EM_NONE && h->e_ident[EI_OSABI] != ebd->elf_osabi) {
    if (ebd->elf_osabi != ELFOSABI_NONE) return st.fail(true);
    for (const kodo_target *const *tp = kodo_target_vector; *tp; tp++) {
      const kodo_target *other = *tp;
      if (other == target || other->family != kodo_family_elf || other->data_order != target->data_order ||
          other->header_order != target->header_order)
        continue;
      auto *back = static_cast<const elf_backend_data *>(other->backend_data);
      if (back && back->elf_osabi == h->e_ident[EI_OSABI] && elf_machine_matches(back, h->e_machine))
        return st.fail(true);
    }
  }

  elf_internal_shdr i_shdr0{};
  if (h->e_shoff != 0) {
    typename C::shdr x_shdr;
    if (h->e_shoff > static_cast<uint64_t>(INT64_MAX) ||
        kodo_seek(abfd, static_cast<int64_t>(h->e_shoff), SEEK_SET) != 0 ||
        kodo_bread(&x_shdr, sizeof x_shdr, abfd) != (sizeof x_shdr))
      return st.fail(false);
    elf_swap_shdr_in<C>(abfd, &x_shdr, &i_shdr0);
    // A count of 0 with a section table present means that the real count is in sh_size of header
    // 0: 70000 sections appear as e_shnum 0 and sh_size 70000. A size of 0, or one above 32 bits,
    // gives no usable count.
    if (h->e_shnum == 0) {
      if (i_shdr0.sh_size > 0xffffffffu || i_shdr0.sh_size == 0) return st.fail(true);
      h->e_shnum = static_cast<uint32_t>(i_shdr0.sh_size);
    }
    // The index and the program header count are likewise taken from header 0, from sh_link and
    // sh_info, when they hold their escapes. This must come before any code that uses them. A zero
    // sh_info leaves 0xffff as the literal count.
    if (h->e_shstrndx == SHN_FILE_XINDEX) h->e_shstrndx = i_shdr0.sh_link;
    if (h->e_phnum == 0xffff && i_shdr0.sh_info != 0) h->e_phnum = i_shdr0.sh_info;

    if (h->e_shnum != 1) {
      if (h->e_shnum > 53687091u) return st.fail(true);
      // Position of the last header: with e_shoff 1000, 5 headers and an entry size of 64 it is
      // 1000 + 4 * 64 = 1256. A result not above e_shoff means that the sum wrapped or the entry
      // size is 0.
      uint64_t where = h->e_shoff + static_cast<uint64_t>(h->e_shnum - 1) * h->e_shentsize;
      if (where <= h->e_shoff) return st.fail(true);
      typename C::shdr x_last;
      if (where > static_cast<uint64_t>(INT64_MAX) || kodo_seek(abfd, static_cast<int64_t>(where), SEEK_SET) != 0 ||
          kodo_bread(&x_last, sizeof x_last, abfd) != (sizeof x_last))
        return st.fail(false);
      // Returns to header 1, just after the one already read. The bulk read further down has no
      // seek of its own and depends on this position.
      if (kodo_seek(abfd, static_cast<int64_t>(h->e_shoff + sizeof x_last), SEEK_SET) != 0) return st.fail(false);
    }
  }

  std::vector<elf_internal_shdr> shdrs;
  std::vector<unsigned char> being_created;
  if (h->e_shnum != 0) {
    unsigned num = h->e_shnum;
    // The count may come from section header 0: the whole table must lie
    // inside the file before anything is allocated for it.
    if (!table_fits(abfd, h->e_shoff, num, sizeof(typename C::shdr))) {
      kodo_set_error(kodo_error_file_truncated);
      return st.fail(false);
    }
    // The table is read into a buffer of the probe's own: each header the
    // file keeps is settled into its lasting place once the sections are made.
    shdrs.assign(num, elf_internal_shdr{});
    // The flags array is local, and the file's ELF data points at it while sections are being
    // made. The pointer is cleared before a successful return so that it does not outlive the
    // array.
    being_created.assign(num, 0);
    t->sections_being_created = being_created.data();
    t->elf_sect_ptr = static_cast<elf_internal_shdr **>(kodo_zalloc2(abfd, num, sizeof(elf_internal_shdr *)));
    if (!t->elf_sect_ptr) return st.fail(false);
    t->num_elf_sections = num;
    shdrs[0] = i_shdr0;
    // Until the headers are settled near the end, the entries of elf_sect_ptr point into the local
    // shdrs vector. The vector must therefore not be resized after this point.
    t->elf_sect_ptr[0] = &shdrs[0];
    if (num > 1) {
      // The last header was read above, so the table lies inside the file.
      size_t bytes = static_cast<size_t>(num - 1) * sizeof(typename C::shdr);
      std::vector<unsigned char> buf(bytes);
      if (kodo_bread(buf.data(), bytes, abfd) != (bytes)) return st.fail(false);
      for (unsigned i = 1; i < num; i++) {
        elf_internal_shdr *s = &shdrs[i];
        elf_swap_shdr_in<C>(
            abfd, reinterpret_cast<const typename C::shdr *>(buf.data() + (i - 1) * sizeof(typename C::shdr)), s);
        t->elf_sect_ptr[i] = s;
        // sh_link has to be a valid section index for each header, so later code can use it to
        // index elf_sect_ptr.
        if (s->sh_link >= num) return st.fail(true);
        // sh_info is a section index just for relocation sections or when SHF_INFO_LINK is set. In
        // other sections it can be something else, such as a symbol count, so a large value is no
        // error there.
        if (s->sh_info >= num && ((s->sh_flags & SHF_INFO_LINK) || s->sh_type == SHT_RELA || s->sh_type == SHT_REL))
          return st.fail(true);
        // Demand paging needs address and offset to agree modulo the page size. With a page of
        // 0x1000, address 0x401010 and offset 0x1010 differ by 0x400000 and pass; offset 0x1020
        // leaves a remainder of 0xff0, and D_PAGED is cleared. Sections without file bytes are not
        // tested.
        if (s->sh_size != 0 && (s->sh_flags & SHF_ALLOC) && s->sh_type != SHT_NOBITS && ebd->minpagesize != 0 &&
            ((s->sh_addr - s->sh_offset) % ebd->minpagesize) != 0)
          abfd->flags &= ~D_PAGED;
      }
    }
    if (h->e_shstrndx >= num) {
      kodo_error_handler(_("warning: %B has a corrupt string table index - ignoring"), abfd);
      // With the index cleared, the block that makes sections is skipped: the file is still
      // recognised, but no sections are created from its headers.
      h->e_shstrndx = SHN_UNDEF;
    }
  } else if (h->e_shstrndx != SHN_UNDEF) {
    return st.fail(true);
  }

  if (!read_program_headers<C>(abfd, h)) return st.fail(false);

  if (h->e_shstrndx != 0 && h->e_shoff != 0) {
    // Section creation can look at other headers by index, so the whole table has been loaded and
    // checked before the first section is made.
    if (!_kodo_elf_reserve_section_records(abfd, shdrs.data(), t->num_elf_sections)) return st.fail(false);
    for (unsigned i = 1; i < t->num_elf_sections; i++)
      if (!kodo_section_from_shdr(abfd, i)) return st.fail(false);
    // Starts as true and is cleared by any header with SHF_LINK_ORDER. Entries may be null by now,
    // hence the pointer test.
    t->no_link_order = true;
    for (unsigned i = 1; i < t->num_elf_sections; i++)
      if (t->elf_sect_ptr[i] && (t->elf_sect_ptr[i]->sh_flags & SHF_LINK_ORDER)) t->no_link_order = false;
    if (!_kodo_elf_setup_sections(abfd)) return st.fail(true);
  }

  // The back end has the last word on acceptance. It runs after the headers and sections are in
  // place, so it can examine them.
  if (ebd->object_p && !ebd->object_p(abfd)) return st.fail(true);

  kodo_set_start_address(abfd, h->e_entry);

  for (kodo_section *s = abfd->sections; s; s = s->next) {
    elf_internal_shdr *hdr = &elf_sec_data(s)->this_hdr;
    // A relocation section that applies to a debugging section counts as debugging too. This waits
    // until all sections exist, because the target may come later in the table than its
    // relocations.
    if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_info != 0) {
      kodo_section *target_sec = kodo_section_from_elf_index(abfd, hdr->sh_info);
      if (target_sec && (target_sec->flags & SEC_DEBUGGING)) s->flags |= SEC_DEBUGGING;
    }
  }
  // Moves the headers out of the local vector into storage that lasts with the file. Without this
  // step the pointers in the ELF data would dangle once the probe returns.
  if (!shdrs.empty() && !_kodo_elf_settle_section_headers(abfd, shdrs.data(), t->num_elf_sections))
    return st.fail(false);
  t->sections_being_created = nullptr;

  kodo_preserve_finish(abfd, &st.preserve);
  return target;
}

// Counterpart of object_p for core files, with the same save and restore scheme. It works from the
// program headers: each one is turned into sections, and the section table is consulted just for
// an extended program header count. Returns the vector, or null with the old state restored.
template <class C>
const kodo_target *core_file_p(kodo_file *abfd) {
  probe_state st{abfd, {}, false};
  typename C::ehdr x_ehdr;
  const kodo_target *target = abfd->target;
  const elf_backend_data *ebd = get_elf_backend_data(abfd);

  if (kodo_bread(&x_ehdr, sizeof x_ehdr, abfd) != (sizeof x_ehdr)) return st.fail(true);
  if (!ident_ok<C>(x_ehdr.e_ident, false) || !data_order_ok(abfd, x_ehdr.e_ident[EI_DATA])) return st.fail(true);
  if (!kodo_preserve_save(abfd, &st.preserve)) return st.fail(false);
  st.saved = true;
  if (!target->set_format[kodo_core](abfd)) return st.fail(false);
  st.preserve.marker = abfd->format_data;

  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_ehdr *h = &t->elf_header;
  elf_swap_ehdr_in<C>(abfd, &x_ehdr, h);

  if (!machine_ok(abfd, h->e_machine, C::bits)) return st.fail(true);
  // A core file without program headers carries no memory image, and the entry size must match the
  // external record because the table is read as an array of it.
  if (h->e_phoff == 0 || h->e_type != ET_CORE || h->e_phentsize != sizeof(typename C::phdr)) return st.fail(true);

  // 0xffff may be the escape for a larger count, held in sh_info of section header 0. If there is
  // no section table, or sh_info is 0, the value is used as it stands.
  if (h->e_shoff != 0 && h->e_phnum == 0xffff) {
    typename C::shdr x_shdr;
    elf_internal_shdr i_shdr;
    if (h->e_shoff > static_cast<uint64_t>(INT64_MAX) ||
        kodo_seek(abfd, static_cast<int64_t>(h->e_shoff), SEEK_SET) != 0 ||
        kodo_bread(&x_shdr, sizeof x_shdr, abfd) != (sizeof x_shdr))
      return st.fail(false);
    elf_swap_shdr_in<C>(abfd, &x_shdr, &i_shdr);
    if (i_shdr.sh_info != 0) h->e_phnum = i_shdr.sh_info;
  }

  if (h->e_phnum > 1) {
    if (h->e_phnum > 67108863u) return st.fail(true);
    // Reading the last entry first shows that the file reaches the end of the table before the
    // whole of it is loaded. As in object_p, a position not above the start reveals a wrapped sum
    // or a zero entry size.
    uint64_t where = h->e_phoff + static_cast<uint64_t>(h->e_phnum - 1) * h->e_phentsize;
    if (where <= h->e_phoff) return st.fail(true);
    typename C::phdr x_phdr;
    if (where > static_cast<uint64_t>(INT64_MAX) || kodo_seek(abfd, static_cast<int64_t>(where), SEEK_SET) != 0 ||
        kodo_bread(&x_phdr, sizeof x_phdr, abfd) != (sizeof x_phdr))
      return st.fail(false);
  }

  if (h->e_phoff > static_cast<uint64_t>(INT64_MAX) || kodo_seek(abfd, static_cast<int64_t>(h->e_phoff), SEEK_SET) != 0)
    return st.fail(true);
  if (!read_program_headers<C>(abfd, h)) return st.fail(false);

  if (!kodo_default_set_arch_mach(abfd, ebd->arch, 0) && ebd->elf_machine_code != EM_NONE) return st.fail(false);
  if (ebd->object_p && !ebd->object_p(abfd)) return st.fail(true);

  for (unsigned i = 0; i < h->e_phnum; i++)
    if (!kodo_section_from_phdr(abfd, &t->phdr[i], static_cast<int>(i))) return st.fail(false);

  // Largest end of any segment with file bytes: segments at 0x1000 and 0x3000 of 0x2000 bytes each
  // give 0x5000. A shorter file gets a warning and is still accepted, since a cut core can be
  // partly useful. An unknown size, 0, gives no warning.
  uint64_t expected = 0;
  for (unsigned i = 0; i < h->e_phnum; i++) {
    const elf_internal_phdr *p = &t->phdr[i];
    if (p->p_filesz != 0 && p->p_offset + p->p_filesz > expected) expected = p->p_offset + p->p_filesz;
  }
  uint64_t found = kodo_get_size(abfd);
  if (found != 0 && found < expected)
    kodo_error_handler(_("Warning: %B is truncated: expected core file size >= %lu, found: %lu."), abfd,
                       static_cast<unsigned long>(expected), static_cast<unsigned long>(found));

  kodo_set_start_address(abfd, h->e_entry);
  kodo_preserve_finish(abfd, &st.preserve);
  return target;
}

// ---------------------------------------------------------------- symbols

template <class C>
long slurp_symbol_table(kodo_file *abfd, kodo_symbol **symptrs, bool dynamic) {
  // Builds the canonical symbols of the static or dynamic table and returns their number, or -1 on
  // failure. The null symbol at index 0 is left out, so symptrs needs room for the other symbols
  // plus a closing null; it may itself be null if the caller wants just the count.
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *ebd = get_elf_backend_data(abfd);
  elf_internal_shdr *hdr;
  elf_internal_shdr *verhdr = nullptr;

  if (!dynamic) {
    hdr = &t->symtab_hdr;
  } else {
    hdr = &t->dynsymtab_hdr;
    if (t->dynversym_section != 0) verhdr = &t->dynversym_hdr;
    // The version definitions and references are loaded ahead of the symbols when they are present
    // and not read yet.
    if ((t->dynverdef_section != 0 && t->verdef == nullptr) || (t->dynverref_section != 0 && t->verref == nullptr)) {
      if (!_kodo_elf_slurp_version_tables(abfd, false)) return -1;
    }
  }

  size_t symcount = hdr->sh_size / sizeof(typename C::sym);
  elf_symbol_type *symbase = nullptr;
  size_t filled = 0;
  if (symcount != 0) {
    elf_internal_sym *isymbuf = kodo_elf_get_elf_syms(abfd, hdr, symcount, 0, nullptr, nullptr, nullptr);
    if (!isymbuf) return -1;
    // Every name comes from the string table: when it cannot be read (cut
    // short, no memory) the table fails, rather than each name being lost.
    if (!_kodo_elf_load_string_section(abfd, hdr->sh_link)) {
      free(isymbuf);
      return -1;
    }
    // The records must start zeroed: the symbol flags below are built up with |= alone, and
    // version is not written when there is no version table.
    symbase = static_cast<elf_symbol_type *>(kodo_zalloc2(abfd, symcount, sizeof(elf_symbol_type)));
    if (!symbase) {
      free(isymbuf);
      return -1;
    }
    unsigned char *xver = nullptr;
    // The version table has one 2-byte entry per symbol, the null symbol included. If the counts
    // differ, entries cannot be matched to symbols, so versions are dropped with a message and the
    // symbols are still read.
    if (verhdr && verhdr->sh_size / 2 != symcount) {
      kodo_error_handler(_("%B: version count (%ld) does not match symbol count (%ld)"), abfd,
                         static_cast<long>(verhdr->sh_size / 2), static_cast<long>(symcount));
      verhdr = nullptr;
    }
    if (verhdr) {
      xver = static_cast<unsigned char *>(kodo_malloc(verhdr->sh_size));
      if (!xver || verhdr->sh_offset > static_cast<uint64_t>(INT64_MAX) ||
          kodo_seek(abfd, static_cast<int64_t>(verhdr->sh_offset), SEEK_SET) != 0 ||
          kodo_bread(xver, verhdr->sh_size, abfd) != (verhdr->sh_size)) {
        free(xver);
        free(isymbuf);
        return -1;
      }
    }

    for (size_t i = 1; i < symcount; i++) {
      elf_internal_sym *isym = &isymbuf[i];
      // ELF symbol i lands in record i - 1, because index 0 is skipped. slurp_one_table relies on
      // this shift when it looks up a relocation's symbol.
      elf_symbol_type *sym = &symbase[filled++];
      sym->internal_elf_sym = *isym;
      sym->symbol.owner = abfd;
      sym->symbol.name = kodo_elf_sym_name(abfd, hdr, isym, nullptr);
      sym->symbol.value = isym->st_value;
      if (isym->st_shndx == SHN_UNDEF) {
        sym->symbol.section = kodo_und_section_ptr;
      } else if (isym->st_shndx == SHN_ABS) {
        sym->symbol.section = kodo_abs_section_ptr;
      } else if (isym->st_shndx == SHN_COMMON) {
        sym->symbol.section = kodo_com_section_ptr;
        // For a common symbol ELF keeps the alignment in st_value, while the canonical symbol
        // carries the size as its value. The ELF value remains available in internal_elf_sym.
        sym->symbol.value = isym->st_size;
      } else {
        sym->symbol.section = kodo_section_from_elf_index(abfd, isym->st_shndx);
        // An index that names no section still needs a valid section pointer, because the next
        // step reads its vma.
        if (!sym->symbol.section) sym->symbol.section = kodo_abs_section_ptr;
      }
      // In linked files st_value is a virtual address, and canonical values are relative to the
      // section: 0x401020 in a section at 0x401000 becomes 0x20. Relocatable files hold relative
      // values already.
      if (abfd->flags & (EXEC_P | DYNAMIC)) sym->symbol.value -= sym->symbol.section->vma;

      switch (elf_st_bind(isym->st_info)) {
        case STB_LOCAL: sym->symbol.flags |= SYM_LOCAL; break;
        case STB_GLOBAL:
          // Undefined and common symbols do not get SYM_GLOBAL; their section pointer already says
          // what they are.
          if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON) sym->symbol.flags |= SYM_GLOBAL;
          break;
        case STB_WEAK: sym->symbol.flags |= SYM_WEAK; break;
        case STB_GNU_UNIQUE: sym->symbol.flags |= SYM_UNIQUE_GLOBAL; break;
      }
      switch (elf_st_type(isym->st_info)) {
        case STT_SECTION: sym->symbol.flags |= SYM_SECTION_SYM | SYM_DEBUGGING; break;
        case STT_FILE: sym->symbol.flags |= SYM_FILE | SYM_DEBUGGING; break;
        case STT_FUNC: sym->symbol.flags |= SYM_FUNCTION; break;
        case STT_COMMON:
        case STT_OBJECT: sym->symbol.flags |= SYM_OBJECT; break;
        case STT_TLS: sym->symbol.flags |= SYM_THREAD_LOCAL; break;
        case STT_RELC: sym->symbol.flags |= SYM_RELC; break;
        case STT_SRELC: sym->symbol.flags |= SYM_SRELC; break;
        case STT_GNU_IFUNC: sym->symbol.flags |= SYM_INDIRECT_FUNCTION; break;
      }
      if (dynamic) sym->symbol.flags |= SYM_DYNAMIC;
      // Indexed by the ELF number i, not by the record number, since the version table also has an
      // entry for the null symbol.
      if (xver) sym->version = static_cast<uint16_t>(get16(abfd, xver + 2 * i));
      if (ebd->symbol_processing) ebd->symbol_processing(abfd, &sym->symbol);
    }
    free(xver);
    free(isymbuf);
  }

  // Runs for an empty table too; symbase is then null and the count 0, so the hook has to accept
  // that.
  if (ebd->symbol_table_processing && !ebd->symbol_table_processing(abfd, symbase, static_cast<unsigned>(filled)))
    return -1;

  if (symptrs) {
    for (size_t i = 0; i < filled; i++) symptrs[i] = &symbase[i].symbol;
    symptrs[filled] = nullptr;
  }
  return static_cast<long>(filled);
}

// --------------------------------------------------------- relocations

template <class C>
bool slurp_one_table(kodo_file *abfd, kodo_section *asect, elf_internal_shdr *rel_hdr, size_t reloc_count,
                     kodo_reloc *relents, kodo_symbol **symbols, bool dynamic) {
  // Converts one REL or RELA table into relents, which must have room for reloc_count entries. The
  // raw bytes are held in a temporary buffer that is freed on each way out after it is allocated.
  // A bad symbol index is reported without failing the table.
  const elf_backend_data *ebd = get_elf_backend_data(abfd);
  if (reloc_count == 0) return true;
  size_t entsize = rel_hdr->sh_entsize;
  // The count comes from the header: the table must lie inside the file.
  if (!table_fits(abfd, rel_hdr->sh_offset, 1, rel_hdr->sh_size)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  auto *allocated = static_cast<unsigned char *>(kodo_malloc(rel_hdr->sh_size));
  if (!allocated) return false;
  if (kodo_seek(abfd, static_cast<int64_t>(rel_hdr->sh_offset), SEEK_SET) != 0 ||
      kodo_bread(allocated, rel_hdr->sh_size, abfd) != (rel_hdr->sh_size)) {
    free(allocated);
    return false;
  }
  // The record form is told from the entry size, not from the section type.
  bool is_rela = entsize == sizeof(typename C::rela);
  if (!is_rela && entsize != sizeof(typename C::rel)) kodo_assert(__FILE__, __LINE__);
  size_t step = is_rela ? sizeof(typename C::rela) : sizeof(typename C::rel);
  // Keeps the loop inside the buffer just read, whatever count the caller passed.
  if (reloc_count > rel_hdr->sh_size / step) reloc_count = rel_hdr->sh_size / step;

  unsigned long symcount = dynamic ? abfd->dynamic_symbol_count : abfd->symbol_count;
  bool exec_or_dyn = (abfd->flags & (EXEC_P | DYNAMIC)) != 0;
  for (size_t i = 0; i < reloc_count; i++) {
    elf_internal_rela rela;
    kodo_reloc *relent = &relents[i];
    const unsigned char *src = allocated + i * step;
    if (is_rela)
      swap_reloca_in<C>(abfd, src, &rela);
    else
      swap_reloc_in<C>(abfd, src, &rela);
    relent->address = rela.r_offset;
    // In linked files r_offset is a virtual address, so the section's vma is taken off: 0x401010
    // in a section at 0x401000 becomes 0x10. Dynamic relocations keep the full address, because
    // asect is then the section holding the table, not the one being relocated.
    if (exec_or_dyn && !dynamic) relent->address -= asect->vma;
    uint64_t symndx = C::r_sym(rela.r_info);
    // Index 0 means that the relocation has no symbol. Pointing it at the absolute section's
    // symbol gives users a valid pointer in this case as well.
    if (symndx == 0) {
      relent->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(kodo_abs_section_ptr);
    } else if (symndx > symcount || !symbols) {
      kodo_error_handler(_("%B(%A): relocation %d has invalid symbol index %ld"), abfd, asect, static_cast<int>(i),
                         static_cast<long>(symndx));
      relent->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(kodo_abs_section_ptr);
    } else {
      relent->sym_ptr_ptr = symbols + symndx - 1;
    }
    relent->addend = static_cast<kodo_vma>(rela.r_addend);
    // The RELA hook is used for RELA entries when there is one, and also for REL entries if the
    // back end has no REL hook. Otherwise the REL hook takes the entry. A back end must therefore
    // supply at least one of the two.
    if ((is_rela && ebd->elf_info_to_howto) || !ebd->elf_info_to_howto_rel)
      ebd->elf_info_to_howto(abfd, relent, &rela);
    else
      ebd->elf_info_to_howto_rel(abfd, relent, &rela);
  }
  free(allocated);
  return true;
}

// A zero entry size counts as an empty table, which avoids dividing by zero. 120 bytes with
// entries of 24 give 5.
inline size_t table_count(const elf_internal_shdr *h) { return h->sh_entsize ? h->sh_size / h->sh_entsize : 0; }

// Loads a section's relocations once and keeps them on the section. A static section may have two
// tables, which are joined in one array with the first table's entries in front. In dynamic mode
// asect is itself the relocation table, so its own header is used.
template <class C>
bool slurp_reloc_table(kodo_file *abfd, kodo_section *asect, kodo_symbol **symbols, bool dynamic) {
  elf_section_data *d = elf_sec_data(asect);
  if (asect->relocation) return true;
  elf_internal_shdr *rel_hdr, *rel_hdr2;
  size_t count1, count2;
  if (!dynamic) {
    if (!(asect->flags & SEC_RELOC) || asect->reloc_count == 0) return true;
    rel_hdr = &d->rel_hdr;
    count1 = table_count(rel_hdr);
    rel_hdr2 = elf_rel_hdr2(d);
    count2 = rel_hdr2 ? table_count(rel_hdr2) : 0;
    if (asect->reloc_count != count1 + count2) kodo_assert(__FILE__, __LINE__);
    if (!(asect->rel_filepos == static_cast<int64_t>(rel_hdr->sh_offset) ||
          (rel_hdr2 && asect->rel_filepos == static_cast<int64_t>(rel_hdr2->sh_offset))))
      kodo_assert(__FILE__, __LINE__);
  } else {
    if (asect->size == 0) return true;
    rel_hdr = &d->this_hdr;
    count1 = table_count(rel_hdr);
    rel_hdr2 = nullptr;
    count2 = 0;
  }
  size_t total = count1 + count2;
  if (total == 0) return true;
  // Counts come from the headers: check them against the file first.
  if (!table_fits(abfd, rel_hdr->sh_offset, 1, rel_hdr->sh_size) ||
      (rel_hdr2 && !table_fits(abfd, rel_hdr2->sh_offset, 1, rel_hdr2->sh_size))) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  auto *relents = static_cast<kodo_reloc *>(kodo_zalloc2(abfd, total, sizeof(kodo_reloc)));
  if (!relents) return false;
  if (!slurp_one_table<C>(abfd, asect, rel_hdr, count1, relents, symbols, dynamic)) return false;
  if (rel_hdr2 && !slurp_one_table<C>(abfd, asect, rel_hdr2, count2, relents + count1, symbols, dynamic)) return false;
  // Set after both tables have been read. A non-null pointer is what marks the relocations as
  // loaded, so a failed attempt must leave it null.
  asect->relocation = relents;
  return true;
}

// ---------------------------------------------------------------- writing

template <class C>
int write_out_phdrs(kodo_file *abfd, const elf_internal_phdr *phdr, unsigned count) {
  // Writes at the current file position, so the caller must seek to the table first. Returns 0, or
  // -1 at the first short write.
  for (unsigned i = 0; i < count; i++) {
    typename C::phdr ext;
    swap_phdr_out<C>(abfd, &phdr[i], &ext);
    if (kodo_bwrite(&ext, sizeof ext, abfd) != (sizeof ext)) return -1;
  }
  return 0;
}

// Writes the ELF header at offset 0 and the section header table at e_shoff. The file layout must
// be final by now, since offsets and counts are taken from the internal headers as they stand.
template <class C>
bool write_shdrs_and_ehdr(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_ehdr *h = &t->elf_header;
  typename C::ehdr x_ehdr;
  elf_swap_ehdr_out<C>(abfd, h, &x_ehdr);
  if (kodo_seek(abfd, 0, SEEK_SET) != 0 || kodo_bwrite(&x_ehdr, sizeof x_ehdr, abfd) != (sizeof x_ehdr)) return false;
  elf_internal_shdr **i_shdrp = t->elf_sect_ptr;
  // Puts the real values where the escapes written by elf_swap_ehdr_out send a reader. This must
  // happen before the table is converted below, or header 0 would go out without them. The
  // thresholds have to match those in that function.
  if (h->e_phnum >= 0xffff) i_shdrp[0]->sh_info = h->e_phnum;
  if (h->e_shnum >= SHN_FILE_LORESERVE) i_shdrp[0]->sh_size = h->e_shnum;
  if (h->e_shstrndx >= SHN_FILE_LORESERVE) i_shdrp[0]->sh_link = h->e_shstrndx;
  size_t bytes = static_cast<size_t>(h->e_shnum) * sizeof(typename C::shdr);
  // At least one entry is requested, so that a file with no sections does not ask for zero bytes
  // and have a null result mistaken for failure.
  auto *x_shdrp =
      static_cast<typename C::shdr *>(kodo_alloc2(abfd, h->e_shnum ? h->e_shnum : 1, sizeof(typename C::shdr)));
  if (!x_shdrp) return false;
  for (unsigned i = 0; i < h->e_shnum; i++) elf_swap_shdr_out<C>(abfd, i_shdrp[i], &x_shdrp[i]);
  if (kodo_seek(abfd, static_cast<int64_t>(h->e_shoff), SEEK_SET) != 0 || kodo_bwrite(x_shdrp, bytes, abfd) != (bytes))
    return false;
  return true;
}

// Called per section through a generic callback, so it reports failure through the bool behind
// data; once that is set, the remaining sections return at once. The encoded entries are left in
// the header's contents and are not written to the file here.
template <class C>
void write_relocs(kodo_file *abfd, kodo_section *sec, void *data) {
  bool *failedp = static_cast<bool *>(data);
  if (*failedp) return;
  if (!(sec->flags & SEC_RELOC) || sec->reloc_count == 0 || !sec->orelocation) return;
  elf_internal_shdr *rela_hdr = &elf_sec_data(sec)->rel_hdr;
  rela_hdr->sh_size = rela_hdr->sh_entsize * sec->reloc_count;
  rela_hdr->contents = static_cast<unsigned char *>(kodo_alloc(abfd, rela_hdr->sh_size));
  if (!rela_hdr->contents) {
    *failedp = true;
    return;
  }
  void (*swap_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
  if (rela_hdr->sh_type == SHT_RELA)
    swap_out = swap_reloca_out<C>;
  else if (rela_hdr->sh_type == SHT_REL)
    swap_out = swap_reloc_out<C>;
  else
    _kodo_abort(__FILE__, __LINE__, "write_relocs");

  // Reverses the adjustment made on reading: in linked files section-relative addresses become
  // virtual ones again, so 0x10 in a section at 0x401000 is written as 0x401010.
  kodo_vma addr_offset = (abfd->flags & (EXEC_P | DYNAMIC)) ? sec->vma : 0;
  kodo_symbol *last_sym = nullptr;
  int last_sym_idx = 0;
  unsigned char *dst = rela_hdr->contents;
  for (unsigned idx = 0; idx < sec->reloc_count; idx++, dst += rela_hdr->sh_entsize) {
    kodo_reloc *ptr = sec->orelocation[idx];
    kodo_symbol **sym_ptr = ptr->sym_ptr_ptr;
    kodo_symbol *sym = *sym_ptr;
    int n;
    // Neighbouring relocations often share a symbol, so the last index looked up is remembered to
    // save a search.
    if (sym == last_sym) {
      n = last_sym_idx;
    } else if (kodo_is_abs_section(sym->section) && sym->value == 0) {
      n = 0;
    } else {
      last_sym = sym;
      n = _kodo_elf_symbol_from_kodo_symbol(abfd, sym_ptr);
      if (n < 0) {
        *failedp = true;
        return;
      }
      last_sym_idx = n;
    }
    // A symbol owned by a file of another target may come with a relocation kind foreign to this
    // one, so the relocation is validated before its howto type is encoded.
    if (sym->owner && sym->owner->target != abfd->target && !_kodo_elf_validate_reloc(abfd, ptr)) {
      *failedp = true;
      return;
    }
    elf_internal_rela src;
    src.r_offset = ptr->address + addr_offset;
    src.r_info = C::r_info(static_cast<uint64_t>(n), ptr->howto->type);
    src.r_addend = static_cast<int64_t>(ptr->addend);
    swap_out(abfd, &src, dst);
  }
}

// Feeds the headers and section contents to process in a fixed order: ELF header, program headers,
// then each section header followed by its bytes. The callback sees data in external form, so the
// result depends on the file's byte order and class, not on the host. Returns false if contents
// cannot be read back.
template <class C>
bool checksum_contents(kodo_file *abfd, void (*process)(const void *, size_t, void *), void *arg) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_ehdr i_ehdr = t->elf_header;
  // Works on a copy with the table offsets cleared, so that where the two tables are placed does
  // not affect the result. The section offsets are cleared in the same way below.
  i_ehdr.e_phoff = i_ehdr.e_shoff = 0;
  typename C::ehdr x_ehdr;
  elf_swap_ehdr_out<C>(abfd, &i_ehdr, &x_ehdr);
  process(&x_ehdr, sizeof x_ehdr, arg);
  std::vector<unsigned char> buf;
  for (unsigned i = 0; t->phdr && i < i_ehdr.e_phnum; i++) {
    typename C::phdr x_phdr;
    swap_phdr_out<C>(abfd, &t->phdr[i], &x_phdr);
    process(&x_phdr, sizeof x_phdr, arg);
  }
  for (unsigned i = 0; i < t->num_elf_sections; i++) {
    elf_internal_shdr i_shdr = *t->elf_sect_ptr[i];
    i_shdr.sh_offset = 0;
    typename C::shdr x_shdr;
    elf_swap_shdr_out<C>(abfd, &i_shdr, &x_shdr);
    process(&x_shdr, sizeof x_shdr, arg);
    if (i_shdr.contents) {
      process(i_shdr.contents, i_shdr.sh_size, arg);
      continue;
    }
    // Contents already written and no longer held are read back.
    if (i_shdr.sh_type == SHT_NOBITS || i_shdr.sh_size == 0) continue;
    // The offset comes from the original header, because the one in the copy was set to zero for
    // the checksum.
    if (kodo_seek(abfd, static_cast<kodo_file_ptr>(t->elf_sect_ptr[i]->sh_offset), SEEK_SET) != 0) return false;
    if (buf.empty()) buf.resize(65536);
    // Reads in pieces of at most 65536 bytes, so 70000 bytes take one piece of 65536 and one of
    // 4464. The buffer is made when first needed and reused for later sections.
    for (uint64_t left = i_shdr.sh_size; left > 0;) {
      kodo_size_type n = left < buf.size() ? left : buf.size();
      if (kodo_bread(buf.data(), n, abfd) != n) return false;
      process(buf.data(), n, arg);
      left -= n;
    }
  }
  return true;
}

// ------------------------------------------------------------- core files

inline char *core_file_failing_command(kodo_file *abfd) { return elf_tdata(abfd)->core_command; }
inline int core_file_failing_signal(kodo_file *abfd) { return elf_tdata(abfd)->core_signal; }

inline bool core_file_matches_executable_p(kodo_file *core, kodo_file *exec) {
  // Files of different vectors cannot belong together. This is the one mismatch that also sets an
  // error; a differing name just returns false.
  if (core->target != exec->target) {
    kodo_set_error(kodo_error_system_call);
    return false;
  }
  const char *corename = elf_tdata(core)->core_program;
  // Without a recorded program name there is nothing to compare, so the match is assumed.
  if (!corename) return true;
  // The core's name is compared with the last path component alone: /usr/bin/ls is compared as ls,
  // and a name without a slash is used whole. An executable without a filename does not match.
  const char *execname = exec->filename ? strrchr(exec->filename, '/') : nullptr;
  execname = execname ? execname + 1 : exec->filename;
  return execname && strcmp(execname, corename) == 0;
}

// An image read through a callback from a target's memory.
template <class C>
kodo_file *from_remote_memory(kodo_file *templ, kodo_vma ehdr_vma, kodo_vma *loadbasep,
                              int (*target_read_memory)(kodo_vma, unsigned char *, size_t)) {
  // Rebuilds a file image from a live target in two passes over the program headers: the first
  // finds the image size and load bias, the second copies the loadable segments to their file
  // offsets. templ supplies the vector and back end. The result is opened as an in-memory file; on
  // failure it returns null.
  typename C::ehdr x_ehdr;
  int err = target_read_memory(ehdr_vma, reinterpret_cast<unsigned char *>(&x_ehdr), sizeof x_ehdr);
  if (err) {
    kodo_set_error(kodo_error_system_call);
    errno = err;
    return nullptr;
  }
  if (!ident_ok<C>(x_ehdr.e_ident, true) || !data_order_ok(templ, x_ehdr.e_ident[EI_DATA])) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  elf_internal_ehdr i_ehdr;
  elf_swap_ehdr_in<C>(templ, &x_ehdr, &i_ehdr);
  if (i_ehdr.e_phentsize != sizeof(typename C::phdr) || i_ehdr.e_phnum == 0) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  size_t phbytes = static_cast<size_t>(i_ehdr.e_phnum) * sizeof(typename C::phdr);
  std::vector<unsigned char> x_phdrs(phbytes);
  std::vector<elf_internal_phdr> i_phdrs(i_ehdr.e_phnum);
  err = target_read_memory(ehdr_vma + i_ehdr.e_phoff, x_phdrs.data(), phbytes);
  if (err) {
    kodo_set_error(kodo_error_system_call);
    errno = err;
    return nullptr;
  }
  // Used as the base if no loadable segment covers the start of the file.
  kodo_vma loadbase = ehdr_vma;
  kodo_vma contents_size = 0;
  bool have_bias = false;
  kodo_vma pagesize = get_elf_backend_data(templ)->maxpagesize;
  // The masks with -pagesize need a power of two. A page size of 1 makes them all ones, so nothing
  // is rounded.
  if (pagesize == 0) pagesize = 1;
  for (unsigned i = 0; i < i_ehdr.e_phnum; i++) {
    swap_phdr_in<C>(templ, x_phdrs.data() + i * sizeof(typename C::phdr), &i_phdrs[i]);
    const elf_internal_phdr &p = i_phdrs[i];
    if (p.p_type != PT_LOAD) continue;
    // End of the segment in the file, rounded up to a page: offset 0x1e00 plus 0x300 bytes ends at
    // 0x2100 and gives 0x3000 with pages of 0x1000. The largest such end becomes the image size.
    kodo_vma segment_end = (p.p_offset + p.p_filesz + pagesize - 1) & -pagesize;
    // The first segment whose offset rounds down to 0 holds the ELF header, so its address and
    // ehdr_vma describe the same page. A header found at 0x7f0000 with p_vaddr 0 gives a bias of
    // 0x7f0000; one at 0x400000 with p_vaddr 0x400000 gives 0.
    if (!have_bias && (p.p_offset & -pagesize) == 0) {
      loadbase = ehdr_vma - (p.p_vaddr & -pagesize);
      have_bias = true;
    }
    if (segment_end > contents_size) contents_size = segment_end;
  }
  uint64_t shdr_end = i_ehdr.e_shoff + static_cast<uint64_t>(i_ehdr.e_shnum) * i_ehdr.e_shentsize;
  // Section headers are normally outside the loaded segments. They count as present only when the
  // whole table ends within the image about to be copied.
  bool headers_fit = i_ehdr.e_shoff != 0 && shdr_end <= contents_size;
  if (contents_size == 0 || contents_size > (uint64_t{1} << 32)) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  // Zeroed memory, so that gaps between segments read as zeros.
  auto *contents = static_cast<unsigned char *>(kodo_zmalloc(contents_size));
  if (!contents) return nullptr;
  for (unsigned i = 0; i < i_ehdr.e_phnum; i++) {
    const elf_internal_phdr &p = i_phdrs[i];
    if (p.p_type != PT_LOAD) continue;
    // Whole pages are copied, with start and end rounded outward, so bytes around a segment that
    // share its pages come along too.
    kodo_vma start = p.p_offset & -pagesize;
    kodo_vma end = (p.p_offset + p.p_filesz + pagesize - 1) & -pagesize;
    if (end > contents_size) end = contents_size;
    err = target_read_memory((loadbase + p.p_vaddr) & -pagesize, contents + start, end - start);
    if (err) {
      free(contents);
      kodo_set_error(kodo_error_system_call);
      errno = err;
      return nullptr;
    }
  }
  // Without the table, the header in the image must not refer to one. All three fields are cleared
  // because object_p refuses a non-zero e_shstrndx when there are no sections. The template's byte
  // order does not matter for zeros.
  if (!headers_fit) {
    memset(reinterpret_cast<typename C::ehdr *>(contents)->e_shoff, 0, sizeof x_ehdr.e_shoff);
    memset(reinterpret_cast<typename C::ehdr *>(contents)->e_shnum, 0, 2);
    memset(reinterpret_cast<typename C::ehdr *>(contents)->e_shstrndx, 0, 2);
  }
  kodo_file *nbfd = elf_open_in_memory("<in-memory>", templ->target, contents, contents_size);
  if (!nbfd) {
    // If opening fails, the buffer still belongs to this function. After success it must not be
    // freed here, as the new file is backed by it.
    free(contents);
    return nullptr;
  }
  // Written on success alone, so the caller's variable is unchanged after a failure.
  if (loadbasep) *loadbasep = loadbase;
  return nbfd;
}

}  // namespace elfcode

// Fills the size record of one class.
template <class C>
constexpr elf_size_info make_size_info() {
  // The initialisers are positional and must follow the member order of elf_size_info.
  // Neighbouring entries such as swap_reloc_in and swap_reloca_in have the same type, so
  // exchanging them would compile without complaint. Naming the functions here also instantiates
  // them for the class.
  return elf_size_info{sizeof(typename C::ehdr),
                       sizeof(typename C::phdr),
                       sizeof(typename C::shdr),
                       sizeof(typename C::rel),
                       sizeof(typename C::rela),
                       sizeof(typename C::sym),
                       sizeof(typename C::dyn),
                       sizeof(elf_external_note) + 1,
                       4,
                       1,
                       C::bits,
                       C::bits == 32 ? 2 : 3,
                       C::elfclass,
                       EV_CURRENT,
                       elfcode::write_out_phdrs<C>,
                       elfcode::write_shdrs_and_ehdr<C>,
                       elfcode::checksum_contents<C>,
                       elfcode::write_relocs<C>,
                       elfcode::swap_symbol_in<C>,
                       elfcode::swap_symbol_out<C>,
                       elfcode::slurp_reloc_table<C>,
                       elfcode::slurp_symbol_table<C>,
                       elfcode::swap_dyn_in<C>,
                       elfcode::swap_dyn_out<C>,
                       elfcode::swap_reloc_in<C>,
                       elfcode::swap_reloc_out<C>,
                       elfcode::swap_reloca_in<C>,
                       elfcode::swap_reloca_out<C>};
}

#endif
