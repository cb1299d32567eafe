// The COFF object code compiled for the XCOFF target: header conversion,
// recognition, sections from headers, the new-section and architecture
// hooks, file layout and the writer of objects.  The XCOFF specifics come
// from the back-end table of the file's vector; kodo/coff-rs6000.cc
// includes this file once.
#ifndef KODO_COFFCODE_H
#define KODO_COFFCODE_H

#include "kodo/coff/xcoff.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

using namespace xcoff;

// Section flags of this format beyond the library's list.
inline constexpr unsigned SEC_COFF_SHARED_LIBRARY = 0x4000000;
// Symbol flag: a debugging symbol whose value is relocated.
inline constexpr unsigned SYM_DEBUGGING_RELOC = 0x20000;

// The first 8 characters of NAME, NUL-padded.
static void copy_name8(char *dst, const char *name) {
  // A name of exactly 8 characters leaves no NUL, so readers of the field must add their own, as
  // make_a_section_from_file does. ".text" gives five characters and three NULs; ".debug_info" is
  // cut to ".debug_i".
  size_t n = strnlen(name, 8);
  memset(dst, 0, 8);
  memcpy(dst, name, n);
}

// A section that has no output section stands for itself, so the writers below serve both a link's
// output and a file whose sections were made directly.
static kodo_section *out_sec(kodo_section *s) { return s->output_section ? s->output_section : s; }

// ALIGNMENT must be a power of two, since the mask clears the low bits: 0x1235 aligned to 16
// becomes 0x1244 and then 0x1240. An alignment of 0 or 1 changes nothing. A sum that wraps is
// pinned to the largest value, so that it does not come back as a small and plausible one.
static kodo_vma align_up(kodo_vma v, kodo_vma alignment) {
  if (alignment <= 1) return v;
  kodo_vma r = v + alignment - 1;
  if (r < v) return ~(kodo_vma)0;
  return r & ~(alignment - 1);
}

// ------------------------------------------------------------------
// Header conversion.

void coff_swap_filehdr_in(kodo_file *abfd, const void *src, internal_filehdr *d) {
  const uint8_t *p = (const uint8_t *)src;
  d->f_magic = (unsigned)kodo_h_get_16(abfd, p + F_MAGIC_OFF);
  d->f_nscns = (unsigned)kodo_h_get_16(abfd, p + F_NSCNS_OFF);
  // The time stamp goes through the target's signed getter, unlike the other 32-bit fields here.
  d->f_timdat = abfd->target->h_getx_signed_32(p + F_TIMDAT_OFF);
  d->f_symptr = kodo_h_get_32(abfd, p + F_SYMPTR_OFF);
  d->f_nsyms = kodo_h_get_32(abfd, p + F_NSYMS_OFF);
  d->f_opthdr = (unsigned)kodo_h_get_16(abfd, p + F_OPTHDR_OFF);
  d->f_flags = (unsigned)kodo_h_get_16(abfd, p + F_FLAGS_OFF);
}

// The result is the number of bytes stored. In this family of writers 0 stands for failure, which
// coff_swap_scnhdr_out makes use of.
unsigned coff_swap_filehdr_out(kodo_file *abfd, const internal_filehdr *s, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  kodo_h_put_16(abfd, s->f_magic, p + F_MAGIC_OFF);
  kodo_h_put_16(abfd, s->f_nscns, p + F_NSCNS_OFF);
  kodo_h_put_32(abfd, (kodo_vma)s->f_timdat, p + F_TIMDAT_OFF);
  kodo_h_put_32(abfd, s->f_symptr, p + F_SYMPTR_OFF);
  kodo_h_put_32(abfd, s->f_nsyms, p + F_NSYMS_OFF);
  kodo_h_put_16(abfd, s->f_opthdr, p + F_OPTHDR_OFF);
  kodo_h_put_16(abfd, s->f_flags, p + F_FLAGS_OFF);
  return FILHSZ;
}

// SRC must hold a full header of AOUTSZ bytes. coff_object_p clears its buffer before it reads a
// shorter one, so the fields beyond the end of that header arrive here as zero.
void coff_swap_aouthdr_in(kodo_file *abfd, const void *src, internal_aouthdr *d) {
  const uint8_t *p = (const uint8_t *)src;
  d->magic = (unsigned)kodo_h_get_16(abfd, p + O_MFLAG_OFF);
  d->vstamp = (unsigned)kodo_h_get_16(abfd, p + O_VSTAMP_OFF);
  d->tsize = kodo_h_get_32(abfd, p + O_TSIZE_OFF);
  d->dsize = kodo_h_get_32(abfd, p + O_DSIZE_OFF);
  d->bsize = kodo_h_get_32(abfd, p + O_BSIZE_OFF);
  d->entry = kodo_h_get_32(abfd, p + O_ENTRY_OFF);
  d->text_start = kodo_h_get_32(abfd, p + O_TEXT_START_OFF);
  d->data_start = kodo_h_get_32(abfd, p + O_DATA_START_OFF);
  d->o_toc = kodo_h_get_32(abfd, p + O_TOC_OFF);
  d->o_snentry = (int)kodo_h_get_16(abfd, p + O_SNENTRY_OFF);
  d->o_sntext = (int)kodo_h_get_16(abfd, p + O_SNTEXT_OFF);
  d->o_sndata = (int)kodo_h_get_16(abfd, p + O_SNDATA_OFF);
  d->o_sntoc = (int)kodo_h_get_16(abfd, p + O_SNTOC_OFF);
  d->o_snloader = (int)kodo_h_get_16(abfd, p + O_SNLOADER_OFF);
  d->o_snbss = (int)kodo_h_get_16(abfd, p + O_SNBSS_OFF);
  d->o_algntext = (int)kodo_h_get_16(abfd, p + O_ALGNTEXT_OFF);
  d->o_algndata = (int)kodo_h_get_16(abfd, p + O_ALGNDATA_OFF);
  d->o_modtype = (unsigned)kodo_h_get_16(abfd, p + O_MODTYPE_OFF);
  // The second byte of the two-byte field alone is kept, which limits the value to 0..255;
  // coff_swap_aouthdr_out puts the first byte back as zero.
  d->o_cputype = p[O_CPUTYPE_OFF + 1];
  d->o_maxstack = kodo_h_get_32(abfd, p + O_MAXSTACK_OFF);
  d->o_maxdata = kodo_h_get_32(abfd, p + O_MAXDATA_OFF);
}

// DST needs AOUTSZ bytes even when the file gets the small header: the whole header is stored
// here, and coff_write_object_contents then writes just its first part.
unsigned coff_swap_aouthdr_out(kodo_file *abfd, const internal_aouthdr *s, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  // Bytes that no field below covers would otherwise carry whatever the caller's buffer held into
  // the file.
  memset(p, 0, AOUTSZ);
  kodo_h_put_16(abfd, s->magic, p + O_MFLAG_OFF);
  kodo_h_put_16(abfd, s->vstamp, p + O_VSTAMP_OFF);
  kodo_h_put_32(abfd, s->tsize, p + O_TSIZE_OFF);
  kodo_h_put_32(abfd, s->dsize, p + O_DSIZE_OFF);
  kodo_h_put_32(abfd, s->bsize, p + O_BSIZE_OFF);
  kodo_h_put_32(abfd, s->entry, p + O_ENTRY_OFF);
  kodo_h_put_32(abfd, s->text_start, p + O_TEXT_START_OFF);
  kodo_h_put_32(abfd, s->data_start, p + O_DATA_START_OFF);
  kodo_h_put_32(abfd, s->o_toc, p + O_TOC_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_snentry, p + O_SNENTRY_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_sntext, p + O_SNTEXT_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_sndata, p + O_SNDATA_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_sntoc, p + O_SNTOC_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_snloader, p + O_SNLOADER_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_snbss, p + O_SNBSS_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_algntext, p + O_ALGNTEXT_OFF);
  kodo_h_put_16(abfd, (kodo_vma)s->o_algndata, p + O_ALGNDATA_OFF);
  kodo_h_put_16(abfd, s->o_modtype, p + O_MODTYPE_OFF);
  p[O_CPUTYPE_OFF] = 0;
  p[O_CPUTYPE_OFF + 1] = (uint8_t)s->o_cputype;
  kodo_h_put_32(abfd, s->o_maxstack, p + O_MAXSTACK_OFF);
  kodo_h_put_32(abfd, s->o_maxdata, p + O_MAXDATA_OFF);
  return AOUTSZ;
}

void coff_swap_scnhdr_in(kodo_file *abfd, const void *src, internal_scnhdr *d) {
  const uint8_t *p = (const uint8_t *)src;
  // The eight bytes are taken raw, so s_name may have no terminator and must not be handled as a C
  // string.
  memcpy(d->s_name, p + S_NAME_OFF, 8);
  d->s_paddr = kodo_h_get_32(abfd, p + S_PADDR_OFF);
  d->s_vaddr = kodo_h_get_32(abfd, p + S_VADDR_OFF);
  d->s_size = kodo_h_get_32(abfd, p + S_SIZE_OFF);
  d->s_scnptr = kodo_h_get_32(abfd, p + S_SCNPTR_OFF);
  d->s_relptr = kodo_h_get_32(abfd, p + S_RELPTR_OFF);
  d->s_lnnoptr = kodo_h_get_32(abfd, p + S_LNNOPTR_OFF);
  d->s_nreloc = (unsigned)kodo_h_get_16(abfd, p + S_NRELOC_OFF);
  d->s_nlnno = (unsigned)kodo_h_get_16(abfd, p + S_NLNNO_OFF);
  d->s_flags = (unsigned)kodo_h_get_32(abfd, p + S_FLAGS_OFF);
}

// Returns the header size, or 0 when the relocation count does not fit its 16 bits. The caller
// must stop on 0, although the buffer has been filled in that case as well.
unsigned coff_swap_scnhdr_out(kodo_file *abfd, const internal_scnhdr *s, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  unsigned ret = SCNHSZ;
  memcpy(p + S_NAME_OFF, s->s_name, 8);
  kodo_h_put_32(abfd, s->s_paddr, p + S_PADDR_OFF);
  kodo_h_put_32(abfd, s->s_vaddr, p + S_VADDR_OFF);
  kodo_h_put_32(abfd, s->s_size, p + S_SIZE_OFF);
  kodo_h_put_32(abfd, s->s_scnptr, p + S_SCNPTR_OFF);
  kodo_h_put_32(abfd, s->s_relptr, p + S_RELPTR_OFF);
  kodo_h_put_32(abfd, s->s_lnnoptr, p + S_LNNOPTR_OFF);
  kodo_h_put_32(abfd, s->s_flags, p + S_FLAGS_OFF);
  // The messages need a terminated name, and an 8-character s_name has no NUL of its own.
  char name[9];
  memcpy(name, s->s_name, 8);
  name[8] = 0;
  // Too many line numbers cost debugging data, so the count is clamped with a warning and the
  // write goes on: 70000 is stored as 0xffff. A count of exactly 0xffff passes silently, since the
  // writer uses it to mark a section with an overflow header.
  if (s->s_nlnno <= 0xffff)
    kodo_h_put_16(abfd, s->s_nlnno, p + S_NLNNO_OFF);
  else {
    kodo_error_handler(_("%B: warning: %s: line number overflow: 0x%lx > 0xffff"), abfd, name,
                       (unsigned long)s->s_nlnno);
    kodo_h_put_16(abfd, 0xffff, p + S_NLNNO_OFF);
  }
  // Unlike line numbers, relocations cannot be dropped without changing the meaning of the object,
  // so a count that does not fit makes the conversion fail.
  if (s->s_nreloc <= 0xffff)
    kodo_h_put_16(abfd, s->s_nreloc, p + S_NRELOC_OFF);
  else {
    kodo_error_handler(_("%B: %s: reloc overflow: 0x%lx > 0xffff"), abfd, name, (unsigned long)s->s_nreloc);
    kodo_set_error(kodo_error_file_truncated);
    kodo_h_put_16(abfd, 0xffff, p + S_NRELOC_OFF);
    ret = 0;
  }
  return ret;
}

void coff_swap_lineno_in(kodo_file *abfd, const void *src, internal_lineno *d) {
  const uint8_t *p = (const uint8_t *)src;
  // The first field is a symbol index when l_lnno is 0 and an address otherwise. It is read as an
  // index in both cases; the line number tells the user of the entry which one it is.
  d->l_addr.l_symndx = (int64_t)kodo_h_get_32(abfd, p + L_SYMNDX_OFF);
  d->l_lnno = (unsigned)kodo_h_get_16(abfd, p + L_LNNO_OFF);
}

unsigned coff_swap_lineno_out(kodo_file *abfd, const internal_lineno *s, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  // coff_write_linenumbers stores addresses in l_paddr and symbol indices in l_symndx, while this
  // reads l_symndx for both, so the two members must share their storage.
  kodo_h_put_32(abfd, (kodo_vma)s->l_addr.l_symndx, p + L_SYMNDX_OFF);
  kodo_h_put_16(abfd, s->l_lnno, p + L_LNNO_OFF);
  return LINESZ;
}

// ------------------------------------------------------------------
// Hooks of the back-end table.

bool coff_bad_format_hook(kodo_file *, const internal_filehdr *f) {
  // True means that the magic number is accepted, the reverse of what the name suggests;
  // coff_object_p rejects the file on false.
  return f->f_magic == U802TOCMAGIC || f->f_magic == U802TOCMAGIC_ALT1 || f->f_magic == U802TOCMAGIC_ALT2;
}

// Makes the data with the values that hold when no full optional header supplies others. The
// memory comes from the file's own allocator, so no caller frees it.
static xcoff_file_data *new_xcoff_data(kodo_file *abfd) {
  xcoff_file_data *xd = (xcoff_file_data *)kodo_zalloc(abfd, sizeof(xcoff_file_data));
  if (xd == nullptr) return nullptr;
  // The module type is two characters packed into 16 bits, '1' in the high byte and 'L' in the low
  // one, which makes 0x314c.
  xd->modtype = ('1' << 8) | 'L';
  // -1 means that no CPU type is known. A real one lies in 0..255, so the two cannot be confused,
  // and 0 stays usable as a value read from a header.
  xd->cputype = -1;
  // ".text" starts out at a power of 2, which is 4-byte alignment. The power for ".data" stays 0,
  // which coff_new_section_hook takes as "not given".
  xd->text_align_power = 2;
  return xd;
}

// Attaches fresh data to a file with no header to read. The symbol layout fields that
// coff_mkobject_hook fills stay zero here.
bool _kodo_xcoff_mkobject(kodo_file *abfd) {
  xcoff_file_data *xd = new_xcoff_data(abfd);
  if (xd == nullptr) return false;
  abfd->format_data = xd;
  return true;
}

// Builds the data from the headers but does not attach it: coff_real_object_p stores the result in
// format_data, and does so before the hooks that look there. A may be null when the file has no
// optional header.
xcoff_file_data *coff_mkobject_hook(kodo_file *abfd, const internal_filehdr *f, const internal_aouthdr *a) {
  xcoff_file_data *xd = new_xcoff_data(abfd);
  if (xd == nullptr) return nullptr;
  xd->sym_filepos = (kodo_file_ptr)f->f_symptr;
  xd->local_n_btmask = N_BTMASK;
  xd->local_n_btshft = N_BTSHFT;
  xd->local_n_tmask = N_TMASK;
  xd->local_n_tshift = N_TSHIFT;
  xd->local_symesz = SYMESZ;
  xd->local_auxesz = AUXESZ;
  xd->local_linesz = LINESZ;
  xd->timestamp = f->f_timdat;
  // Both counts start as the header's number of raw entries, auxiliary ones included.
  // coff_slurp_reloc_table checks symbol indices against the two of them.
  xd->raw_syment_count = f->f_nsyms;
  xd->conv_table_size = f->f_nsyms;
  if (f->f_flags & F_SHROBJ) abfd->flags |= DYNAMIC;
  // A shorter optional header has no TOC, alignment or CPU fields. The defaults of new_xcoff_data
  // then stay, and full_aouthdr stays false, which also selects the small header if these settings
  // are copied to an output file.
  if (a != nullptr && f->f_opthdr >= AOUTSZ) {
    xd->xcoff64 = false;
    xd->full_aouthdr = true;
    xd->toc = a->o_toc;
    xd->sntoc = a->o_sntoc;
    xd->snentry = a->o_snentry;
    xd->text_align_power = a->o_algntext;
    xd->data_align_power = a->o_algndata;
    xd->modtype = a->o_modtype;
    // From here on cputype is not -1, so coff_set_arch_mach_hook goes by the header and does not
    // look at the symbols.
    xd->cputype = (int)a->o_cputype;
    xd->maxdata = a->o_maxdata;
    xd->maxstack = a->o_maxstack;
  }
  return xd;
}

// Picks the architecture from the optional header's CPU type, else from the first symbol, else
// from the back end's defaults. It reads cputype and sym_filepos, so the file's data must be
// attached before the call.
bool coff_set_arch_mach_hook(kodo_file *abfd, const internal_filehdr *f) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  kodo_architecture arch = bd->arch;
  unsigned long mach = bd->mach;
  if (f->f_magic == U802TOCMAGIC || f->f_magic == U802TOCMAGIC_ALT1 || f->f_magic == U802TOCMAGIC_ALT2) {
    xcoff_file_data *xd = xcoff_data(abfd);
    int cputype;
    // The header's word comes first, even when it is 0, a value that the switch below leaves at
    // the defaults.
    if (xd->cputype != -1)
      cputype = xd->cputype & 0xff;
    else if (f->f_nsyms == 0) {
      return kodo_default_set_arch_mach(abfd, arch, mach);
    } else {
      uint8_t buf[SYMESZ];
      // The first symbol is looked at because a C_FILE symbol there carries the CPU type in the
      // low byte of its type. A first symbol of another class gives 0 and so the defaults. A
      // failed read fails the recognition of the file.
      if (!xcoff_read_at(abfd, xd->sym_filepos, buf, SYMESZ)) return false;
      coff_syment sym;
      bd->swap_sym_in(abfd, buf, &sym);
      cputype = sym.n_sclass == C_FILE ? (int)(sym.n_type & 0xff) : 0;
    }
    // The numbers mirror those that coff_write_object_contents stores when no CPU type is known: 4
    // for the rs6000 and 3 for the plain PowerPC machine come back as the same architecture and
    // machine. Other numbers keep the back end's choice.
    switch (cputype) {
      case 1:
        arch = kodo_arch_powerpc;
        mach = kodo_mach_ppc_601;
        break;
      case 2:
        arch = kodo_arch_powerpc;
        mach = kodo_mach_ppc_620;
        break;
      case 3:
        arch = kodo_arch_powerpc;
        mach = kodo_mach_ppc;
        break;
      case 4:
        arch = kodo_arch_rs6000;
        mach = kodo_mach_rs6k;
        break;
      default: break;
    }
  }
  return kodo_default_set_arch_mach(abfd, arch, mach);
}

// The type bits of the header decide first, the name decides when none of those tested is set, and
// an unknown name is taken as loaded and allocated. With no type bits, ".debug_i" gets no load
// flags while ".mydata" gets SEC_ALLOC and SEC_LOAD. SEC_RELOC and SEC_HAS_CONTENTS are left to
// make_a_section_from_file.
unsigned styp_to_sec_flags(kodo_file *, const internal_scnhdr *hdr, const char *name) {
  unsigned styp = hdr->s_flags;
  // An unloaded text or data section is also marked as a shared library's. That mark makes
  // make_a_section_from_file drop the section's line count.
  unsigned nl = (styp & STYP_NOLOAD) ? SEC_NEVER_LOAD : 0;
  unsigned flags;
  if (styp & STYP_TEXT)
    flags = nl ? (SEC_CODE | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY) : (SEC_CODE | SEC_LOAD | SEC_ALLOC);
  else if (styp & STYP_DATA)
    flags = nl ? (SEC_DATA | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY) : (SEC_DATA | SEC_LOAD | SEC_ALLOC);
  else if (styp & STYP_BSS)
    flags = SEC_ALLOC | nl;
  else if (styp & STYP_INFO)
    flags = nl;
  else if (styp & STYP_PAD)
    flags = 0;
  else if (strcmp(name, ".text") == 0)
    flags = nl ? (SEC_CODE | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY) : (SEC_CODE | SEC_LOAD | SEC_ALLOC);
  else if (strcmp(name, ".data") == 0)
    flags = nl ? (SEC_DATA | SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY) : (SEC_DATA | SEC_LOAD | SEC_ALLOC);
  else if (strcmp(name, ".bss") == 0)
    flags = SEC_ALLOC | nl;
  else if (strncmp(name, ".debug", 6) == 0 || strncmp(name, ".stab", 5) == 0)
    flags = nl;
  else
    flags = SEC_ALLOC | SEC_LOAD | nl;
  // This pair of bits is how sec_to_styp_flags writes a read-only section. STYP_TEXT alone has
  // already made it code above, so the flags are replaced rather than added to.
  if ((styp & STYP_OVRFLO) && (styp & STYP_TEXT)) flags = SEC_READONLY | SEC_LOAD | SEC_ALLOC;
  return flags;
}

// An overflow header gives its counts to the section it names and leaves
// the section list.  Only a section whose own header said that an overflow
// header carries its counts (0xffff) takes them, so a header of another
// kind with that bit set does not overwrite a section's counts.
//
// A read-only section is written with the overflow bit and STYP_TEXT too;
// its s_nreloc is its own relocation count, and the writer makes sure that
// it names no other section (an overflow header always names its section,
// numbered from 1).  Such a header stays a section.
void coff_set_alignment_hook(kodo_file *abfd, kodo_section *section, const internal_scnhdr *hdr) {
  if ((hdr->s_flags & STYP_OVRFLO) == 0) return;
  xcoff_file_data *xd = xcoff_data(abfd);
  // True when s_nreloc is a usable number of another section. Section numbers start at 1, hence
  // the test for 0; a header that holds its own number has merely as many relocations as its
  // position in the table.
  bool names_section =
      hdr->s_nreloc != 0 && hdr->s_nreloc < xd->section_index_size && hdr->s_nreloc != (unsigned)section->target_index;
  // A read-only section 4 with no relocations, for instance, has 0 here, names nobody and stays in
  // the list as a section.
  if ((hdr->s_flags & STYP_TEXT) && !names_section) return;
  kodo_section *real = nullptr;
  // The table is filled in header order, so an overflow header finds its section here if that
  // section's header came earlier. The writer puts overflow headers after the sections' own
  // headers.
  if (hdr->s_nreloc != 0 && xd->section_index != nullptr && hdr->s_nreloc < xd->section_index_size)
    real = xd->section_index[hdr->s_nreloc];
  if (real == section) real = nullptr;
  // Either count may have been the one that overflowed, so one marker of 0xffff is enough to take
  // both counts.
  if (real != nullptr && (real->reloc_count == 0xffff || coff_lines_of(real).lineno_count == 0xffff)) {
    // An overflow header carries the relocation count in its physical address and the line count
    // in its virtual address, as coff_write_object_contents stores them.
    real->reloc_count = (unsigned)hdr->s_paddr;
    coff_section_data_of(real)->lineno_count = (unsigned)hdr->s_vaddr;
  }
  // Take the header's own section out of the list; it is the last one.
  if (xd->section_index != nullptr && (unsigned)section->target_index < xd->section_index_size)
    xd->section_index[section->target_index] = nullptr;
  if (abfd->last_section == section) {
    abfd->last_section = section->prev;
    if (section->prev)
      section->prev->next = nullptr;
    else
      abfd->sections = nullptr;
    // The section is unlinked but stays allocated, because make_a_section_from_file goes on to
    // fill its remaining fields after this hook returns.
    section->next = section->prev = nullptr;
    abfd->section_count--;
  }
}

// Alignments are settled in rising order of priority: the back end's default, the power from the
// optional header, then fixed powers for a few names. ".stabstr" is tested before ".stab", since
// the shorter prefix matches both.
bool coff_new_section_hook(kodo_file *abfd, kodo_section *section) {
  // The library's standard sections are shared by every file.
  if (kodo_is_const_section(section)) return true;
  // This default also overwrites any alignment that the section had before the hook ran.
  section->alignment_power = xcoff_backend(abfd)->default_section_alignment_power;
  xcoff_file_data *xd = xcoff_data(abfd);
  // The file may have no data yet, in which case the default stands. A power of 0 in the data
  // means that none was given, not byte alignment.
  if (xd && abfd->format == kodo_object) {
    if (xd->text_align_power != 0 && strcmp(section->name, ".text") == 0)
      section->alignment_power = (unsigned)xd->text_align_power;
    if (xd->data_align_power != 0 && strcmp(section->name, ".data") == 0)
      section->alignment_power = (unsigned)xd->data_align_power;
  }
  // The generic hook runs before the native entry is made, because that entry is hung on
  // section->symbol, which this function does not create itself.
  if (!_kodo_generic_new_section_hook(abfd, section)) return false;
  // Every section of the file has its section data, which holds its line
  // fields.
  section->format_data = kodo_zalloc(abfd, sizeof(coff_section_data));
  if (section->format_data == nullptr) return false;
  // One symbol entry followed by room for nine auxiliary ones: auxiliary entry k of a symbol is
  // reached as native[k + 1], so they must lie in one block. Zeroed memory leaves n_numaux at 0.
  coff_combined_entry *native = (coff_combined_entry *)kodo_zalloc2(abfd, 10, sizeof(coff_combined_entry));
  if (native == nullptr) return false;
  native->is_sym = 1;
  native->u.syment.n_type = 0;
  native->u.syment.n_sclass = C_STAT;
  ((coff_symbol *)section->symbol)->native = native;
  // Custom alignments: the default 3 lies within every row's bounds.
  if (strncmp(section->name, ".stabstr", 8) == 0)
    section->alignment_power = 0;
  else if (strncmp(section->name, ".stab", 5) == 0)
    section->alignment_power = 2;
  else if (strcmp(section->name, ".ctors") == 0 || strcmp(section->name, ".dtors") == 0)
    section->alignment_power = 2;
  return true;
}

// ------------------------------------------------------------------
// Recognition.

static bool make_a_section_from_file(kodo_file *abfd, const internal_scnhdr *hdr, unsigned target_index) {
  // Turns one header into a section. The steps up to the alignment hook are ordered: the hook
  // compares target_index and looks up section_index, and for an overflow header it takes the new
  // section out of both the table and the list again.
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // Nine bytes leave room for the terminator of a full 8-character name. They are allocated from
  // the file, so the name outlives this call.
  char *name = (char *)kodo_alloc(abfd, 9);
  if (name == nullptr) return false;
  memcpy(name, hdr->s_name, 8);
  name[8] = 0;
  // Headers may repeat a name, as an overflow header does with that of its section, so a new
  // section is made even when one with this name exists.
  kodo_section *sec = kodo_make_section_anyway(abfd, name);
  if (sec == nullptr) return false;
  sec->vma = hdr->s_vaddr;
  sec->lma = hdr->s_paddr;
  sec->size = hdr->s_size;
  sec->filepos = (kodo_file_ptr)hdr->s_scnptr;
  sec->rel_filepos = (kodo_file_ptr)hdr->s_relptr;
  // For a section with too many relocations this is the marker 0xffff until its overflow header,
  // later in the table, replaces it.
  sec->reloc_count = hdr->s_nreloc;
  sec->target_index = (int)target_index;
  xcoff_file_data *xd = xcoff_data(abfd);
  if (xd->section_index != nullptr && target_index < xd->section_index_size) xd->section_index[target_index] = sec;
  bd->set_alignment_hook(abfd, sec, hdr);
  coff_section_data_of(sec)->line_filepos = (kodo_file_ptr)hdr->s_lnnoptr;
  // Stored after the alignment hook, which changes the counts of an earlier section and not those
  // of this one.
  coff_section_data_of(sec)->lineno_count = hdr->s_nlnno;
  sec->flags = bd->styp_to_sec_flags(abfd, hdr, name);
  if (sec->flags & SEC_COFF_SHARED_LIBRARY) coff_section_data_of(sec)->lineno_count = 0;
  // SEC_RELOC goes by this header's own count, which is not 0 for the marker 0xffff either, so a
  // section with an overflow header gets the flag as well.
  if (hdr->s_nreloc != 0) sec->flags |= SEC_RELOC;
  // File position 0 is where the file header lies, so 0 can serve as "no contents".
  if (hdr->s_scnptr != 0) sec->flags |= SEC_HAS_CONTENTS;
  return true;
}

// Builds the file's state from headers that coff_object_p has accepted. The file must be
// positioned at the first section header. On failure the saved state is put back, so that another
// format can be tried on the same file.
static const kodo_target *coff_real_object_p(kodo_file *abfd, const internal_filehdr *f, const internal_aouthdr *a) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  kodo_vma ostart = abfd->start_address;
  kodo_preserve preserve;
  if (!kodo_preserve_save(abfd, &preserve)) return nullptr;
  // These header flags are negative: a set F_RELFLG, F_LNNO or F_LSYMS says that the item is
  // absent, so the file's flag is set when the bit is clear.
  if (!(f->f_flags & F_RELFLG)) abfd->flags |= HAS_RELOC;
  if (f->f_flags & F_EXEC) abfd->flags |= EXEC_P | D_PAGED;
  if (!(f->f_flags & F_LNNO)) abfd->flags |= HAS_LINENO;
  if (!(f->f_flags & F_LSYMS)) abfd->flags |= HAS_LOCALS;
  abfd->symbol_count = (unsigned)f->f_nsyms;
  if (f->f_nsyms != 0) abfd->flags |= HAS_SYMS;
  abfd->start_address = a ? a->entry : 0;

  // Called after the flags above are set, since the hook adds DYNAMIC to them for a shared object.
  xcoff_file_data *xd = bd->mkobject_hook(abfd, f, a);
  if (xd == nullptr) {
    abfd->start_address = ostart;
    kodo_preserve_restore(abfd, &preserve);
    return nullptr;
  }
  preserve.marker = xd;
  // Must come before the architecture hook and the sections, which reach this data through the
  // file.
  abfd->format_data = xd;

  // The count has 16 bits, so the product stays small. No headers at all is valid and leaves a
  // file without sections.
  kodo_size_type readsize = (kodo_size_type)f->f_nscns * bd->scnhsz;
  uint8_t *external = nullptr;
  bool ok = true;
  if (readsize != 0) {
    external = (uint8_t *)kodo_alloc(abfd, readsize);
    ok = external != nullptr && kodo_bread(external, readsize, abfd) == readsize;
    // A short read without a system error means that the file ends inside its section headers. A
    // real I/O error is kept as it is.
    if (external != nullptr && !ok && kodo_get_error() != kodo_error_system_call)
      kodo_set_error(kodo_error_file_truncated);
  }
  if (ok) {
    // Section numbers start at 1, so the table has one slot more than there are headers and slot 0
    // stays null.
    xd->section_index_size = f->f_nscns + 1;
    xd->section_index = (kodo_section **)kodo_zalloc2(abfd, xd->section_index_size, sizeof(kodo_section *));
    ok = xd->section_index != nullptr;
  }
  // Runs after the section headers have been read in sequence, because it may read the first
  // symbol from elsewhere in the file.
  if (ok) ok = bd->set_arch_mach_hook(abfd, f);
  for (unsigned i = 0; ok && i < f->f_nscns; i++) {
    internal_scnhdr tmp;
    bd->swap_scnhdr_in(abfd, external + i * bd->scnhsz, &tmp);
    ok = make_a_section_from_file(abfd, &tmp, i + 1);
  }
  // The symbol count and start address are put back by hand here, next to what
  // kodo_preserve_restore does.
  if (!ok) {
    abfd->start_address = ostart;
    kodo_preserve_restore(abfd, &preserve);
    abfd->symbol_count = 0;
    return nullptr;
  }
  // The readers of relocations go by the sections' counts: a file whose
  // header says it has none while a section has some has them all the same.
  if (f->f_flags & F_RELFLG)
    for (kodo_section *s = abfd->sections; s; s = s->next)
      if (s->reloc_count != 0) {
        // One warning is enough, as the flag belongs to the whole file, so the walk stops at the
        // first section that has relocations.
        kodo_error_handler(_("%B: warning: section %A has %u relocations in a file flagged as having none"), abfd, s,
                           s->reloc_count);
        abfd->flags |= HAS_RELOC;
        break;
      }
  kodo_preserve_finish(abfd, &preserve);
  return abfd->target;
}

// The alignment powers that a full optional header gives ".text" and
// ".data" become shifts: like a csect's (a 5-bit field), one is at most 31.
static bool aouthdr_alignments_valid(kodo_file *abfd, const internal_aouthdr *a) {
  // A power of 31 passes and 32 is refused. The fields are read as unsigned 16-bit numbers, so a
  // negative one does not occur and there is no lower bound to test.
  const int max_power = 31;
  const struct {
    const char *name;
    int power;
  } fields[] = {{".text", a->o_algntext}, {".data", a->o_algndata}};
  for (const auto &field : fields)
    if (field.power > max_power) {
      kodo_error_handler(_("%B: alignment power %d of %s in the optional header is out of range"), abfd, field.power,
                         field.name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
  return true;
}

// The recognizer: reads the file header and the optional header in sequence and passes them to
// coff_real_object_p. A null result with the wrong-format error leaves the file to other formats,
// while the truncation and bad-value errors say that it looked like this one.
const kodo_target *coff_object_p(kodo_file *abfd) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  uint8_t filehdr[FILHSZ];
  // A file shorter than the header is simply not of this format, so it is not reported as
  // truncated.
  if (kodo_bread(filehdr, bd->filhsz, abfd) != bd->filhsz) {
    _kodo_probe_not_this_format();
    return nullptr;
  }
  internal_filehdr f;
  bd->swap_filehdr_in(abfd, filehdr, &f);
  // The limit on f_opthdr also keeps the read below inside the fixed buffer, so it has to be
  // tested first.
  if (!bd->bad_format_hook(abfd, &f) || f.f_opthdr > bd->aoutsz) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  internal_aouthdr a;
  memset(&a, 0, sizeof a);
  if (f.f_opthdr != 0) {
    uint8_t opthdr[AOUTSZ];
    // A header shorter than AOUTSZ leaves the rest of the buffer zero, and swap_aouthdr_in reads
    // the full length.
    memset(opthdr, 0, sizeof opthdr);
    if (kodo_bread(opthdr, f.f_opthdr, abfd) != f.f_opthdr) {
      if (kodo_get_error() != kodo_error_system_call) kodo_set_error(kodo_error_file_truncated);
      return nullptr;
    }
    bd->swap_aouthdr_in(abfd, opthdr, &a);
    // A shorter header does not supply alignments, as coff_mkobject_hook ignores its fields, so
    // there is nothing to check then.
    if (f.f_opthdr >= AOUTSZ && !aouthdr_alignments_valid(abfd, &a)) return nullptr;
  }
  // Null tells the callee that there is no optional header, and the start address then becomes 0.
  return coff_real_object_p(abfd, &f, f.f_opthdr ? &a : nullptr);
}

// Maps a symbol's section number to a section. The result is not null: a number that matches
// nothing gives the undefined section.
kodo_section *coff_section_from_kodo_index(kodo_file *abfd, int index) {
  if (index == N_ABS || index == N_DEBUG) return kodo_abs_section_ptr;
  if (index == N_UNDEF) return kodo_und_section_ptr;
  xcoff_file_data *xd = xcoff_data(abfd);
  // A file that was read has the table, which answers in one step. An empty slot, such as that of
  // a removed overflow header, counts as no section; the list is not searched then.
  if (xd != nullptr && xd->section_index != nullptr) {
    // The sign is tested before the cast, since a negative index would turn into a large unsigned
    // one.
    if (index > 0 && (unsigned)index < xd->section_index_size && xd->section_index[index] != nullptr)
      return xd->section_index[index];
    return kodo_und_section_ptr;
  }
  // A file being written has no table, so its sections are searched by the numbers that
  // coff_compute_section_file_positions gave them.
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (s->target_index == index) return s;
  return kodo_und_section_ptr;
}

// ------------------------------------------------------------------
// Architecture, private data and header sizes.

// The magic number for the file's architecture; false when the format
// cannot hold it.
static bool coff_set_flags(kodo_file *abfd, unsigned *magicp) {
  // Both supported architectures share the back end's one magic number. On false *MAGICP is left
  // as the caller set it.
  KODO_ASSERT(abfd->target->family == kodo_family_xcoff);
  switch (kodo_get_arch(abfd)) {
    case kodo_arch_rs6000:
    case kodo_arch_powerpc: *magicp = xcoff_backend(abfd)->magic; return true;
    default: return false;
  }
}

bool coff_set_arch_mach(kodo_file *abfd, kodo_architecture arch, unsigned long mach) {
  if (!kodo_default_set_arch_mach(abfd, arch, mach)) return false;
  // An unknown architecture is accepted, because it is not yet a choice that the format would have
  // to hold.
  if (arch == kodo_arch_unknown) return true;
  unsigned magic;
  // The number itself is dropped here; what matters is whether the format has one for this
  // architecture.
  return coff_set_flags(abfd, &magic);
}

// Carries the optional header's settings over to a copy of the same format. Where there is nothing
// to carry, it reports success, so that copying between formats goes on.
bool _kodo_xcoff_copy_private_kodo_data(kodo_file *ibfd, kodo_file *obfd) {
  if (ibfd->target != obfd->target) return true;
  xcoff_file_data *ix = xcoff_data(ibfd);
  xcoff_file_data *ox = xcoff_data(obfd);
  if (ix == nullptr || ox == nullptr || ibfd->format != kodo_object || obfd->format != kodo_object) return true;
  ox->full_aouthdr = ix->full_aouthdr;
  ox->toc = ix->toc;
  ox->text_align_power = ix->text_align_power;
  ox->data_align_power = ix->data_align_power;
  ox->modtype = ix->modtype;
  // A value of -1 is copied too, and the writer of the output then derives the CPU type from its
  // architecture.
  ox->cputype = ix->cputype;
  ox->maxdata = ix->maxdata;
  ox->maxstack = ix->maxstack;
  // Input section numbers mean nothing in the output. If number 3 belongs to an input section
  // whose output section has number 2, the result is 2; a section that was dropped gives 0,
  // "none". The output's numbers are assigned by coff_compute_section_file_positions, so they have
  // to be in place before this runs.
  auto translate = [&](int n) {
    if (n == 0) return 0;
    kodo_section *s = coff_section_from_kodo_index(ibfd, n);
    if (s == nullptr || kodo_is_const_section(s) || s->output_section == nullptr) return 0;
    return s->output_section->target_index;
  };
  ox->sntoc = translate(ix->sntoc);
  ox->snentry = translate(ix->snentry);
  return true;
}

// With the settings of a file at hand, the optional header counts as full or small by
// full_aouthdr; without them it counts as small.
int _kodo_xcoff_sizeof_headers(kodo_file *abfd, kodo_link_info *) {
  xcoff_file_data *xd = xcoff_data(abfd);
  int size = FILHSZ + ((xd && xd->full_aouthdr) ? AOUTSZ : SMALL_AOUTSZ);
  return size + (int)(abfd->section_count * SCNHSZ);
}

int coff_sizeof_headers(kodo_file *abfd, kodo_link_info *info) {
  // A relocatable link reserves no optional header. A missing INFO counts as a final link and gets
  // the full one.
  int size = info && info->relocatable ? FILHSZ : FILHSZ + AOUTSZ;
  return size + (int)(abfd->section_count * SCNHSZ);
}

// These two abort because their operations have no meaning for this format; reaching either is an
// error in the caller.
[[noreturn]] void dummy_reloc16_extra_cases(void) { _kodo_abort("coffcode", __LINE__, "dummy_reloc16_extra_cases"); }

[[noreturn]] int dummy_reloc16_estimate(void) { _kodo_abort("coffcode", __LINE__, "dummy_reloc16_estimate"); }

// The flag is set at the end of coff_compute_section_file_positions, so true means that file
// positions and section numbers are settled.
bool coff_link_output_has_begun(kodo_file *abfd) { return abfd->output_has_begun; }
bool coff_final_link_postscript(kodo_file *) { return true; }

// ------------------------------------------------------------------
// Relocations of a section (their conversion is in kodo/coff-rs6000.cc).

long coff_get_reloc_upper_bound(kodo_file *abfd, kodo_section *asect) {
  if (abfd->format != kodo_object) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  // Relocations that are already in memory, or that belong to a file being written, do not depend
  // on the size of the file and skip the check.
  if (abfd->direction == kodo_read_direction && asect->reloc_count != 0 && !(asect->flags & SEC_CONSTRUCTOR) &&
      asect->relocation == nullptr) {
    // A count the file cannot hold is refused before anyone allocates
    // for it.
    kodo_ufile_ptr size = xcoff_file_size(abfd);
    kodo_ufile_ptr pos = (kodo_ufile_ptr)asect->rel_filepos;
    // POS is compared first so that size - pos cannot wrap. A size of 0 skips the check.
    if (size != 0 && (pos > size || (kodo_ufile_ptr)asect->reloc_count * RELSZ > size - pos)) {
      kodo_set_error(kodo_error_file_truncated);
      return -1;
    }
  }
  // The extra pointer is for the null that coff_canonicalize_reloc stores at the end: three
  // relocations need four pointers. The sum is done in the wide type, so a large count does not
  // wrap.
  return (long)(((kodo_size_type)asect->reloc_count + 1) * sizeof(kodo_reloc *));
}

static bool coff_slurp_reloc_table(kodo_file *abfd, kodo_section *asect, kodo_symbol **symbols) {
  // The table is read once and kept in the section, so later calls return at once and the SYMBOLS
  // of the first call stay in use.
  if (asect->relocation != nullptr || asect->reloc_count == 0) return true;
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // The symbols must be loaded first: the loop below relies on raw_syments, on conversion_table
  // and on the file's own symbols.
  if (!coff_slurp_symbol_table(abfd)) return false;
  xcoff_file_data *xd = xcoff_data(abfd);
  kodo_size_type amt = (kodo_size_type)asect->reloc_count * bd->relsz;
  kodo_ufile_ptr size = xcoff_file_size(abfd);
  kodo_ufile_ptr pos = (kodo_ufile_ptr)asect->rel_filepos;
  // The size is checked before the allocation, so a count that the file cannot hold does not cost
  // memory for it.
  if (size != 0 && (pos > size || amt > size - pos)) {
    kodo_set_error(kodo_error_file_truncated);
    return false;
  }
  uint8_t *native = (uint8_t *)kodo_alloc(abfd, amt ? amt : 1);
  if (native == nullptr || !xcoff_read_at(abfd, asect->rel_filepos, native, amt)) return false;
  kodo_reloc *reloc_cache = (kodo_reloc *)kodo_zalloc2(abfd, asect->reloc_count, sizeof(kodo_reloc));
  if (reloc_cache == nullptr) return false;
  for (unsigned idx = 0; idx < asect->reloc_count; idx++) {
    xcoff_reloc_entry dst;
    bd->swap_reloc_in(abfd, native + (kodo_size_type)idx * bd->relsz, &dst);
    kodo_reloc *cache_ptr = reloc_cache + idx;
    cache_ptr->address = dst.r_vaddr;
    // An index must lie inside both tables and name a symbol entry, not one of its auxiliary
    // entries. The ranges are tested before raw_syments is indexed, and the sign before the casts.
    bool valid = dst.r_symndx >= 0 && (uint64_t)dst.r_symndx < xd->conv_table_size &&
                 (uint64_t)dst.r_symndx < xd->raw_syment_count && xd->raw_syments != nullptr &&
                 xd->raw_syments[dst.r_symndx].is_sym && symbols != nullptr;
    // -1 is the regular way to say "no symbol" and gets no warning; any other index that fails the
    // test gets one.
    if (dst.r_symndx != -1 && !valid)
      kodo_error_handler(_("%B: warning: illegal symbol index %ld in relocs"), abfd, (long)dst.r_symndx);
    if (!valid) {
      // Users of a relocation follow sym_ptr_ptr, so it is pointed at the absolute section's
      // symbol instead of being left null.
      cache_ptr->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(&kodo_abs_section);
      cache_ptr->addend = 0;
    } else {
      // File indices count auxiliary entries and SYMBOLS does not. If the first symbol has one
      // auxiliary entry, file index 2 is the second symbol, at position 1.
      uint32_t symnum = xd->conversion_table[dst.r_symndx];
      cache_ptr->sym_ptr_ptr = symbols + symnum;
      kodo_symbol *ptr = *cache_ptr->sym_ptr_ptr;
      coff_symbol *own = xd->symbols + symnum;
      // Section number 0 stands for an undefined or common symbol, which has no address here that
      // would need cancelling.
      if (own->native && own->native->u.syment.n_scnum == 0)
        cache_ptr->addend = 0;
      else if (ptr && ptr->owner == abfd && ptr->section != nullptr)
        cache_ptr->addend = -(ptr->section->vma + ptr->value);
      else
        cache_ptr->addend = 0;
    }
    // Addresses in the file include the section's address, while the library's are relative to the
    // section. coff_write_relocs adds the vma back. DST keeps the original for the message below.
    cache_ptr->address -= asect->vma;
    // A type without a howto fails the whole section, since the bytes it applies to could not be
    // handled.
    if (!xcoff_rtype2howto(cache_ptr, &dst)) {
      kodo_error_handler(_("%B: illegal relocation type %d at address 0x%lx"), abfd, (int)dst.r_type,
                         (unsigned long)dst.r_vaddr);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
  }
  // Stored once the whole table is converted, so a failure above leaves no partial table that a
  // later call would take for complete.
  asect->relocation = reloc_cache;
  return true;
}

long coff_canonicalize_reloc(kodo_file *abfd, kodo_section *section, kodo_reloc **relptr, kodo_symbol **symbols) {
  // RELPTR needs room for one pointer more than there are relocations, which is what
  // coff_get_reloc_upper_bound reports. The returned count leaves out the closing null.
  unsigned count = 0;
  // Nothing makes relocations for a constructor section: it has none to read.
  if (!(section->flags & SEC_CONSTRUCTOR)) {
    if (!coff_slurp_reloc_table(abfd, section, symbols)) return -1;
    kodo_reloc *tblptr = section->relocation;
    for (; count < section->reloc_count; count++) *relptr++ = tblptr++;
  }
  *relptr = nullptr;
  return (long)count;
}

// ------------------------------------------------------------------
// Writing.

static unsigned sec_to_styp_flags(const char *name, unsigned flags);

// A section whose counts do not fit its header gets an overflow header.  So
// does a read-only section with relocations: its header carries the
// overflow bit, and a relocation count there could name another section
// and make a reader take the header for that section's overflow header.
bool coff_needs_overflow_header(kodo_file *abfd, const kodo_section *s) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  if (bd->is_reloc_count_overflow(abfd, s->reloc_count) ||
      bd->is_lineno_count_overflow(abfd, coff_lines_of(s).lineno_count))
    return true;
  // The header bits are worked out from the name as well as the flags, so a read-only ".data" is
  // still plain data and needs no overflow header for this reason.
  unsigned styp = sec_to_styp_flags(s->name, s->flags);
  return s->reloc_count != 0 && (styp & STYP_READONLY_TEXT) == STYP_READONLY_TEXT;
}

// Decides how much room the layout keeps, which may be settled before the relocations are handed
// over. A read-only section that merely announces relocations by SEC_RELOC therefore gets room in
// advance, and a section counted here may end up without an overflow header.
bool coff_overflow_header_room(kodo_file *abfd, const kodo_section *s) {
  if (coff_needs_overflow_header(abfd, s)) return true;
  unsigned styp = sec_to_styp_flags(s->name, s->flags);
  return (s->flags & SEC_RELOC) && (styp & STYP_READONLY_TEXT) == STYP_READONLY_TEXT;
}

// Fixes section numbers, sizes and file positions, in the order of the section list, with the
// relocations starting after the last contents. Sections added or grown later are not accounted
// for, so the list must be final before the first contents are written.
bool coff_compute_section_file_positions(kodo_file *abfd) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);

  // Long names of debugging symbols are stored in ".debug", whose size must be known before it is
  // placed. The loop reckons the same amounts that coff_fix_symbol_name uses up later.
  if (abfd->symbol_count != 0 && abfd->output_symbols != nullptr) {
    kodo_size_type sz = 0;
    for (unsigned i = 0; i < abfd->symbol_count; i++) {
      kodo_symbol *sym = abfd->output_symbols[i];
      coff_symbol *cf = sym ? coff_symbol_from(abfd, sym) : nullptr;
      if (cf && cf->native && SYMNAME_IN_DEBUG(cf->native->u.syment.n_sclass)) {
        size_t len = strlen(sym->name ? sym->name : "");
        // Names of up to SYMNMLEN characters fit in the symbol itself. A 12-character name takes
        // 12 + 1 bytes plus the length prefix, 15 with a prefix of 2 bytes.
        if (len > SYMNMLEN) sz += len + 1 + bd->debug_string_prefix_length;
      }
    }
    if (sz != 0) {
      // Done before the headers are counted below, since this can add a section.
      kodo_section *dsec = kodo_make_section_old_way(abfd, ".debug");
      if (dsec == nullptr) return false;
      dsec->size = sz;
      dsec->flags |= SEC_HAS_CONTENTS;
    }
  }

  if (abfd->start_address != 0) abfd->flags |= EXEC_P;
  // coff_write_object_contents makes the same choice again. The two must agree, or the headers
  // would run into the contents or leave a gap before them.
  bool full = (abfd->flags & EXEC_P) || (xd && xd->full_aouthdr);
  kodo_file_ptr sofar = bd->filhsz + (full ? bd->aoutsz : bd->small_aouthdr_size);
  sofar += (kodo_file_ptr)abfd->section_count * bd->scnhsz;
  unsigned overflow_room = 0;
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (coff_overflow_header_room(abfd, s)) overflow_room++;
  // Overflow headers follow the regular ones in the file, so their room lies before the first
  // contents as well.
  sofar += (kodo_file_ptr)overflow_room * bd->scnhsz;

  int target_index = 1;
  for (kodo_section *s = abfd->sections; s; s = s->next) s->target_index = target_index++;
  // After the loop target_index is one more than the number of sections: 32766 of them leave 32767
  // and pass, and one more is refused. This keeps the numbers within what a signed 16-bit field
  // can hold.
  if (target_index >= 32768) {
    kodo_error_handler(_("%B: too many sections (%d)"), abfd, target_index);
    kodo_set_error(kodo_error_file_too_big);
    return false;
  }

  bool exec = (abfd->flags & EXEC_P) != 0;
  bool last_changed = false;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    // Sections without contents get a number but no place in the file.
    if (!(s->flags & SEC_HAS_CONTENTS)) continue;
    kodo_vma alignment = (kodo_vma)1 << s->alignment_power;
    if (exec && (strcmp(s->name, ".text") == 0 || strcmp(s->name, ".data") == 0)) {
      // In an executable ".text" and ".data" begin at a multiple of their alignment, whatever the
      // end of the section before them was.
      sofar = (kodo_file_ptr)align_up((kodo_vma)sofar, alignment);
      uint32_t a = (uint32_t)s->vma, b = (uint32_t)sofar;
      kodo_vma d = (a > b ? a - b : b - a) % alignment;
      if (d != 0) sofar += (kodo_file_ptr)(alignment - d);
    }
    s->filepos = sofar;
    kodo_size_type old_size = s->size;
    // An object's section size is rounded up by itself, whereas an executable pads the file
    // position and adds that padding to the size. With alignment 4, contents of 6 bytes placed at
    // 0x66 become 8 in an object; in an executable they end at 0x6c, already aligned, and stay 6.
    if (!exec) {
      s->size = align_up(s->size, alignment);
      sofar += (kodo_file_ptr)s->size;
    } else {
      sofar += (kodo_file_ptr)s->size;
      kodo_file_ptr old = sofar;
      sofar = (kodo_file_ptr)align_up((kodo_vma)sofar, alignment);
      s->size += (kodo_size_type)(sofar - old);
    }
    // Overwritten in each round, so after the loop it tells whether the last section with contents
    // was padded.
    last_changed = s->size != old_size;
  }
  // Every address, size and file position of the headers is 32 bits wide.
  if (!_kodo_start_fits_or_report(abfd, 32)) return false;
  // Addresses are checked for sections without contents too, while file offsets matter just where
  // SEC_HAS_CONTENTS is set. This follows the loop above because padding can push a size over the
  // limit.
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (!_kodo_section_fits_or_report(abfd, s, kodo_fit_addresses, s->vma, s->size, 32) ||
        !_kodo_section_fits_or_report(abfd, s, kodo_fit_load_addresses, s->lma, s->size, 32) ||
        ((s->flags & SEC_HAS_CONTENTS) &&
         !_kodo_section_fits_or_report(abfd, s, kodo_fit_file_offsets, (kodo_vma)s->filepos, s->size, 32)))
      return false;
  if (last_changed) {
    // The padding at the end belongs to no caller's data. Writing its last byte makes the file
    // reach the length that the section's size promises.
    uint8_t b = 0;
    if (kodo_seek(abfd, sofar - 1, SEEK_SET) != 0 || kodo_bwrite(&b, 1, abfd) != 1) return false;
  }
  xd->relocbase = (kodo_file_ptr)align_up((kodo_vma)sofar, 8);
  xd->overflow_room = overflow_room;
  // Set as the last step, so a layout that failed does not count as done.
  abfd->output_has_begun = 1;
  return true;
}

bool coff_set_section_contents(kodo_file *abfd, kodo_section *section, const void *location, kodo_file_ptr offset,
                               kodo_size_type count) {
  // The first contents written freeze the layout, so sizes, alignments and symbols that influence
  // it have to be set before that.
  if (!abfd->output_has_begun && !coff_compute_section_file_positions(abfd)) return false;
  // The headers lie at position 0, so a section there was given no place; its data is accepted and
  // dropped without an error.
  if (section->filepos == 0) return true;
  if (kodo_seek(abfd, section->filepos + offset, SEEK_SET) != 0) return false;
  if (count == 0) return true;
  return kodo_bwrite(location, count, abfd) == count;
}

// Returns the number of line entries to write and also sets the sections' own counts. It must run
// before the layout, which needs those counts to tell whether an overflow header is required.
unsigned coff_count_linenumbers(kodo_file *abfd) {
  unsigned total = 0;
  // Without symbols the sections' counts are taken as they were set before, since there are no
  // symbols to count from.
  if (abfd->symbol_count == 0 || abfd->output_symbols == nullptr) {
    for (kodo_section *s = abfd->sections; s; s = s->next) total += coff_lines_of(s).lineno_count;
    return total;
  }
  // The loop below adds to the counts, so they must start at zero; calling this twice with symbols
  // that have lines would double them.
  for (kodo_section *s = abfd->sections; s; s = s->next) KODO_ASSERT(coff_lines_of(s).lineno_count == 0);
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    kodo_symbol *q = abfd->output_symbols[i];
    coff_symbol *cf = q ? coff_symbol_from(abfd, q) : nullptr;
    if (cf == nullptr || cf->lineno == nullptr || q->section == nullptr || q->section->owner == nullptr) continue;
    kodo_lineno *l = cf->lineno;
    kodo_section *sec = out_sec(q->section);
    // A function's list starts with an entry of line number 0 for the function itself and ends at
    // the next 0, so the end test comes after the first entry is counted. Line numbers 0, 5, 6, 0
    // make three entries.
    do {
      // The library's standard sections are shared between files and must not be changed, so such
      // lines enter the total alone.
      if (!kodo_is_const_section(sec)) coff_section_data_of(sec)->lineno_count++;
      ++total;
      ++l;
    } while (l->line_number != 0);
  }
  return total;
}

// Reorders the output symbols, then gives them their final indices, sections and values.
// *FIRST_UNDEF receives the position of the first undefined one, from which coff_write_relocs
// looks up names. The sections must have their numbers and addresses by now.
bool coff_renumber_symbols(kodo_file *abfd, int *first_undef) {
  unsigned count = abfd->symbol_count;
  kodo_symbol **syms = abfd->output_symbols;
  kodo_symbol **newsyms = (kodo_symbol **)kodo_alloc2(abfd, (kodo_size_type)count + 1, sizeof(kodo_symbol *));
  if (newsyms == nullptr) return false;
  unsigned j = 0;
  // A symbol without a section is treated as undefined. The three passes test conditions that
  // exclude each other and together cover each case, so a symbol is placed exactly once and j ends
  // equal to count.
  auto und = [](kodo_symbol *s) { return s->section == nullptr || kodo_is_und_section(s->section); };
  auto com = [](kodo_symbol *s) { return s->section != nullptr && kodo_is_com_section(s->section); };
  for (unsigned i = 0; i < count; i++) {
    kodo_symbol *s = syms[i];
    // The first group holds defined functions and local symbols, plus whatever is flagged to stay
    // out of the later groups.
    if ((s->flags & SYM_NOT_AT_END) ||
        (!und(s) && !com(s) && ((s->flags & SYM_FUNCTION) || !(s->flags & (SYM_GLOBAL | SYM_WEAK)))))
      newsyms[j++] = s;
  }
  for (unsigned i = 0; i < count; i++) {
    kodo_symbol *s = syms[i];
    // The second group holds common symbols and the defined global or weak ones that are not
    // functions.
    if (!(s->flags & SYM_NOT_AT_END) && !und(s) &&
        (com(s) || (!(s->flags & SYM_FUNCTION) && (s->flags & (SYM_GLOBAL | SYM_WEAK)))))
      newsyms[j++] = s;
  }
  *first_undef = (int)j;
  for (unsigned i = 0; i < count; i++) {
    kodo_symbol *s = syms[i];
    if (!(s->flags & SYM_NOT_AT_END) && und(s)) newsyms[j++] = s;
  }
  newsyms[j] = nullptr;
  abfd->output_symbols = newsyms;
  abfd->symbol_count = j;

  // This counts entries as the file does, auxiliary ones included, and so runs ahead of the
  // position i.
  uint64_t native_index = 0;
  coff_syment *last_file = nullptr;
  for (unsigned i = 0; i < j; i++) {
    kodo_symbol *sym = newsyms[i];
    coff_symbol *cf = coff_symbol_from(abfd, sym);
    // A provisional number: coff_write_symbol replaces it with the index in the file, which is
    // what relocations and line numbers need.
    sym->user_data.i = i;
    if (cf && cf->native) {
      coff_combined_entry *s = cf->native;
      coff_syment *se = &s->u.syment;
      if (se->n_sclass == C_FILE) {
        // File symbols form a chain in which the value of one is the index of the next. With file
        // symbols at 0 and 14, the first gets the value 14; the last keeps the value it had.
        if (last_file) last_file->n_value = native_index;
        last_file = se;
      } else if (kodo_is_com_section(sym->section)) {
        // A common symbol is written as undefined but with a value that is not cleared, which
        // tells the two apart.
        se->n_scnum = N_UNDEF;
        se->n_value = sym->value;
      } else if ((sym->flags & SYM_DEBUGGING) && !(sym->flags & SYM_DEBUGGING_RELOC)) {
        se->n_value = sym->value;
      } else if (kodo_is_und_section(sym->section)) {
        se->n_scnum = N_UNDEF;
        se->n_value = 0;
      } else if (sym->section) {
        kodo_section *os = out_sec(sym->section);
        se->n_scnum = os->target_index;
        // The value becomes an address in the output: a symbol at 0x8 in an input section placed
        // at 0x40 of an output section at 0x1000 gives 0x1048. C_STATLAB symbols go by the load
        // address instead.
        se->n_value = sym->value + sym->section->output_offset + (se->n_sclass == C_STATLAB ? os->lma : os->vma);
      } else {
        KODO_ASSERT(false);
        se->n_scnum = N_ABS;
        se->n_value = sym->value;
      }
      // Auxiliary entries get an index as well. A symbol at 5 with two of them covers 5, 6 and 7,
      // and the next symbol starts at 8. coff_mangle_symbols turns pointers into these numbers.
      for (unsigned k = 0; k < se->n_numaux + 1; k++) s[k].offset = (uint32_t)native_index++;
    } else
      native_index++;
  }
  // The total, kept as the limit against which coff_write_relocs tests symbol indices.
  xcoff_data(abfd)->conv_table_size = native_index;
  return true;
}

// A label's csect entry names the symbol-table index of its csect; when
// that csect's symbol is not written no index is right, and a reader
// would take the label for one of another csect.  The write fails then.
static bool check_label_csects(kodo_file *abfd) {
  // Filled by a complete first pass, so the check does not depend on whether a csect's symbol
  // comes before or after its labels.
  std::unordered_set<const coff_combined_entry *> written;
  bool labels = false;
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    coff_symbol *cf = coff_symbol_from(abfd, abfd->output_symbols[i]);
    if (cf == nullptr || cf->native == nullptr) continue;
    written.insert(cf->native);
    for (unsigned k = 0; k < cf->native->u.syment.n_numaux; k++) labels |= cf->native[k + 1].fix_scnlen;
  }
  // Without an entry that refers to a csect the second pass has nothing to find.
  if (!labels) return true;
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    coff_symbol *cf = coff_symbol_from(abfd, abfd->output_symbols[i]);
    if (cf == nullptr || cf->native == nullptr) continue;
    for (unsigned k = 0; k < cf->native->u.syment.n_numaux; k++) {
      const coff_combined_entry *a = cf->native + k + 1;
      // An entry with no csect pointer is let through; coff_mangle_symbols gives it the value 0.
      if (a->fix_scnlen && a->u.auxent.x_csect.x_scnlen_p && !written.count(a->u.auxent.x_csect.x_scnlen_p)) {
        kodo_error_handler(_("%B: label `%s' needs the symbol of its csect, which is not written"), abfd,
                           cf->symbol.name ? cf->symbol.name : "");
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
    }
  }
  return true;
}

// Replaces the pointers between symbol entries by file indices. It needs the offsets that
// coff_renumber_symbols assigned and must run before the symbols are written. A flag is cleared
// once its field is converted, so a second run would not convert a number again.
bool coff_mangle_symbols(kodo_file *abfd) {
  if (!check_label_csects(abfd)) return false;
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    kodo_symbol *sym = abfd->output_symbols[i];
    coff_symbol *cf = coff_symbol_from(abfd, sym);
    if (cf == nullptr || cf->native == nullptr) continue;
    coff_combined_entry *s = cf->native;
    if (s->fix_value) {
      // The value was a reference to another entry; a missing one becomes 0.
      s->u.syment.n_value = s->u.syment.n_value_ref ? s->u.syment.n_value_ref->offset : 0;
      s->fix_value = 0;
    }
    if (s->fix_line) {
      // Until now the value was a count of line entries from the start of the section's own. With
      // line_filepos 0x400 and entries of 6 bytes, 3 becomes 0x412. This relies on
      // coff_write_object_contents having set the section's line_filepos.
      s->u.syment.n_value = (kodo_vma)coff_lines_of(out_sec(sym->section)).line_filepos + s->u.syment.n_value * LINESZ;
      // In the absolute section, and with SYM_DEBUGGING set, the symbol gets section number
      // N_DEBUG from coff_write_symbol.
      sym->section = coff_section_from_kodo_index(abfd, N_DEBUG);
      KODO_ASSERT(sym->flags & SYM_DEBUGGING);
    }
    s->fix_line = 0;
    for (unsigned k = 0; k < s->u.syment.n_numaux; k++) {
      coff_combined_entry *a = s + k + 1;
      if (a->fix_tag) {
        a->u.auxent.x_sym.x_tagndx = a->u.auxent.x_sym.x_tagndx_p ? a->u.auxent.x_sym.x_tagndx_p->offset : 0;
        a->fix_tag = 0;
      }
      if (a->fix_end) {
        auto &f = a->u.auxent.x_sym.x_fcnary.x_fcn;
        f.x_endndx = f.x_endndx_p ? f.x_endndx_p->offset : 0;
        a->fix_end = 0;
      }
      if (a->fix_scnlen) {
        auto &c = a->u.auxent.x_csect;
        c.x_scnlen = c.x_scnlen_p ? c.x_scnlen_p->offset : 0;
        a->fix_scnlen = 0;
      }
    }
  }
  return true;
}

struct symbol_write_state {
  // Entries written so far, auxiliary ones included, which is also the file index of the next
  // symbol.
  uint64_t written;
  // Bytes of names promised to the string table, without its 4-byte length word.
  kodo_size_type string_size;
  // Looked up when the first name needs it, and null until then.
  kodo_section *debug_string_section;
  // Bytes of ".debug" used so far, length prefixes included.
  kodo_size_type debug_string_size;
};

static bool coff_fix_symbol_name(kodo_file *abfd, kodo_symbol *symbol, coff_combined_entry *native,
                                 symbol_write_state *st) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // A name is needed here and again in coff_write_symbols, which measures it without a test for
  // null.
  if (symbol->name == nullptr) symbol->name = "strange";
  const char *name = symbol->name;
  size_t name_length = strlen(name);
  coff_syment *se = &native->u.syment;
  // A file symbol is itself called ".file" and keeps the real name in its first auxiliary entry.
  // With no such entry it is named like any other symbol.
  if (se->n_sclass == C_FILE && se->n_numaux > 0) {
    memset(se->n.n_name, 0, 8);
    memcpy(se->n.n_name, ".file", 5);
    coff_auxent *aux = &native[1].u.auxent;
    if (name_length <= bd->filnmlen) {
      memset(aux->x_file.x_fname, 0, sizeof aux->x_file.x_fname);
      memcpy(aux->x_file.x_fname, name, name_length);
    } else {
      aux->x_file.x_n.x_zeroes = 0;
      // Offsets count from the start of the string table, whose first 4 bytes are its length, so
      // the first long name gets offset 4. The name itself is written later by coff_write_symbols.
      aux->x_file.x_n.x_offset = (uint32_t)(st->string_size + 4);
      st->string_size += name_length + 1;
    }
    return true;
  }
  // A name of exactly SYMNMLEN characters fits without a NUL. The field is cleared first so that
  // shorter names are padded.
  if (name_length <= SYMNMLEN && !bd->force_symnames_in_strings) {
    memset(se->n.n_name, 0, 8);
    memcpy(se->n.n_name, name, name_length);
  } else if (!bd->symname_in_debug(abfd, se)) {
    // Zeros in the first half of the name field mark the second half as an offset, here into the
    // string table.
    se->n.n_n.n_zeroes = 0;
    se->n.n_n.n_offset = (uint32_t)(st->string_size + 4);
    st->string_size += name_length + 1;
  } else {
    if (st->debug_string_section == nullptr) st->debug_string_section = kodo_get_section_by_name(abfd, ".debug");
    if (st->debug_string_section == nullptr) {
      kodo_set_error(kodo_error_no_debug_section);
      return false;
    }
    unsigned prefix = bd->debug_string_prefix_length;
    // The symbols are being written one after another, and storing the name in ".debug" moves the
    // file position, so the position is saved here and restored below.
    kodo_file_ptr filepos = kodo_tell(abfd);
    uint8_t *buf = (uint8_t *)kodo_malloc(name_length + 1 + prefix);
    if (buf == nullptr) return false;
    // The stored length counts the closing NUL, just as the size reckoned by the layout does.
    kodo_put_16(abfd, name_length + 1, buf);
    memcpy(buf + prefix, name, name_length + 1);
    bool ok = kodo_set_section_contents(abfd, st->debug_string_section, buf, (kodo_file_ptr)st->debug_string_size,
                                        name_length + 1 + prefix);
    free(buf);
    if (!ok || kodo_seek(abfd, filepos, SEEK_SET) != 0) return false;
    se->n.n_n.n_zeroes = 0;
    // The offset points past the length prefix at the name itself: with a 2-byte prefix the first
    // name is at 2.
    se->n.n_n.n_offset = (uint32_t)(st->debug_string_size + prefix);
    st->debug_string_size += name_length + 1 + prefix;
  }
  return true;
}

// The common end of both kinds of symbol: sets the section number, stores the name and writes the
// entry with its auxiliary ones at the current position, so symbols must be written in order and
// without seeks in between.
static bool coff_write_symbol(kodo_file *abfd, kodo_symbol *symbol, coff_combined_entry *native,
                              symbol_write_state *st) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  coff_syment *se = &native->u.syment;
  // Marking file symbols as debugging ones makes those in the absolute section get N_DEBUG below
  // instead of N_ABS.
  if (se->n_sclass == C_FILE) symbol->flags |= SYM_DEBUGGING;
  if ((symbol->flags & SYM_DEBUGGING) && kodo_is_abs_section(symbol->section))
    se->n_scnum = N_DEBUG;
  else if (kodo_is_abs_section(symbol->section))
    se->n_scnum = N_ABS;
  else if (symbol->section == nullptr || kodo_is_und_section(symbol->section))
    se->n_scnum = N_UNDEF;
  else
    se->n_scnum = out_sec(symbol->section)->target_index;
  // Has to precede the conversion, because it puts the name or its offset into the entry, and for
  // a file symbol into the first auxiliary entry.
  if (!coff_fix_symbol_name(abfd, symbol, native, st)) return false;
  uint8_t buf[SYMESZ];
  bd->swap_sym_out(abfd, se, buf);
  if (kodo_bwrite(buf, bd->symesz, abfd) != bd->symesz) return false;
  unsigned numaux = se->n_numaux;
  for (unsigned j = 0; j < numaux; j++) {
    uint8_t abuf[AUXESZ];
    bd->swap_aux_out(abfd, &native[j + 1].u.auxent, se->n_type, se->n_sclass, j, numaux, abuf);
    if (kodo_bwrite(abuf, bd->auxesz, abfd) != bd->auxesz) return false;
  }
  // From here on the symbol knows its index in the file. coff_write_linenumbers and
  // coff_write_relocs read it, so both must run after the symbols.
  symbol->user_data.i = st->written;
  st->written += numaux + 1;
  return true;
}

// Writes a symbol that has no native entry, such as one from another format, by building a
// temporary entry from its flags and section.
static bool coff_write_alien_symbol(kodo_file *abfd, kodo_symbol *symbol, symbol_write_state *st) {
  coff_combined_entry dummy[2];
  memset(dummy, 0, sizeof dummy);
  coff_combined_entry *native = dummy;
  native->is_sym = 1;
  coff_syment *se = &native->u.syment;
  if (symbol->section == nullptr || kodo_is_und_section(symbol->section) || kodo_is_com_section(symbol->section)) {
    se->n_scnum = N_UNDEF;
    se->n_value = symbol->value;
  } else if (symbol->flags & SYM_DEBUGGING) {
    // No useful form: the symbol is not written and takes no string room.
    symbol->name = "";
    // A name of length 0 cannot exceed the limit in the string loop of coff_write_symbols, so that
    // loop passes over the symbol.
    return true;
  } else {
    kodo_section *os = out_sec(symbol->section);
    se->n_scnum = os->target_index;
    se->n_value = symbol->value + symbol->section->output_offset + os->vma;
    coff_symbol *cf = coff_symbol_from(abfd, symbol);
    if (cf) se->n_flags = cf->symbol.owner->flags;
  }
  se->n_type = 0;
  // The local flag is tested first, then weak; a symbol with neither, an undefined one included,
  // is written as external.
  if (symbol->flags & SYM_LOCAL)
    se->n_sclass = C_STAT;
  else if (symbol->flags & SYM_WEAK)
    se->n_sclass = C_WEAKEXT;
  else
    se->n_sclass = C_EXT;
  se->n_numaux = 0;
  return coff_write_symbol(abfd, symbol, native, st);
}

static bool coff_write_native_symbol(kodo_file *abfd, coff_symbol *symbol, symbol_write_state *st) {
  coff_combined_entry *native = symbol->native;
  kodo_lineno *lineno = symbol->lineno;
  kodo_section *section = symbol->symbol.section;
  // The line entries are changed in place, so done_lineno keeps a second visit from adding the
  // section's address twice.
  if (lineno && !symbol->done_lineno && section && section->owner != nullptr) {
    kodo_section *os = out_sec(section);
    unsigned count = 0;
    // The function entry's index is the symbol's index once written (its
    // user data); the line entries become addresses.
    if (native->u.syment.n_numaux)
      native[1].u.auxent.x_sym.x_fcnary.x_fcn.x_lnnoptr = (uint64_t)coff_lines_of(os).moving_line_filepos;
    // The function's own entry is counted but not converted; it has line number 0 and would end
    // the loop at once.
    count++;
    while (lineno[count].line_number != 0) {
      // An entry 0x10 into an input section that lies 0x40 into an output section at 0x1000
      // becomes 0x1050.
      lineno[count].u.offset += os->vma + section->output_offset;
      count++;
    }
    symbol->done_lineno = true;
    // The next function of the section finds its lines after these. The places agree with
    // coff_write_linenumbers because both go through the symbols in the same order.
    if (!kodo_is_const_section(os)) coff_section_data_of(os)->moving_line_filepos += (kodo_file_ptr)count * LINESZ;
  }
  return coff_write_symbol(abfd, &symbol->symbol, native, st);
}

bool coff_write_symbols(kodo_file *abfd) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  symbol_write_state st = {0, 0, nullptr, 0};
  // sym_filepos must hold the position that coff_write_object_contents worked out. The string
  // table is written straight after the last symbol without another seek.
  if (kodo_seek(abfd, xd->sym_filepos, SEEK_SET) != 0) return false;
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    kodo_symbol *p = abfd->output_symbols[i];
    coff_symbol *cf = coff_symbol_from(abfd, p);
    bool ok = (cf == nullptr || cf->native == nullptr) ? coff_write_alien_symbol(abfd, p, &st)
                                                       : coff_write_native_symbol(abfd, cf, &st);
    if (!ok) return false;
  }
  // Replaces the earlier count by what was really written; the file header takes its number of
  // symbols from here.
  xd->raw_syment_count = st.written;

  if (st.string_size != 0) {
    uint8_t size[4];
    // The length word counts itself, hence the 4 bytes added.
    kodo_h_put_32(abfd, st.string_size + 4, size);
    if (kodo_bwrite(size, 4, abfd) != 4) return false;
    // The names must come out in the order, and by the same choices, with which
    // coff_fix_symbol_name gave out offsets. A different test in one of the two would shift the
    // names after it.
    for (unsigned i = 0; i < abfd->symbol_count; i++) {
      kodo_symbol *q = abfd->output_symbols[i];
      size_t name_length = strlen(q->name);
      coff_symbol *cf = coff_symbol_from(abfd, q);
      size_t maxlen;
      // The limit is the longest name that was stored elsewhere: in the symbol, in the auxiliary
      // file entry, or, for a name in ".debug", of any length, so that it is left out here. A
      // limit of 0 sends all but empty names to the string table.
      if (cf == nullptr || cf->native == nullptr)
        maxlen = bd->force_symnames_in_strings ? 0 : SYMNMLEN;
      else if (bd->symname_in_debug(abfd, &cf->native->u.syment))
        maxlen = name_length;
      else if (cf->native->u.syment.n_sclass == C_FILE && cf->native->u.syment.n_numaux > 0)
        maxlen = bd->filnmlen;
      else
        maxlen = bd->force_symnames_in_strings ? 0 : SYMNMLEN;
      if (name_length > maxlen && kodo_bwrite(q->name, name_length + 1, abfd) != name_length + 1) return false;
    }
  } else {
    uint8_t size[4];
    // A table without names still has its length word, which then says 4.
    kodo_h_put_32(abfd, 4, size);
    if (kodo_bwrite(size, 4, abfd) != 4) return false;
  }

  // Checks that the names filled exactly what the layout set aside. The size is compared after
  // rounding, since the layout may have padded the section.
  if (st.debug_string_size != 0) {
    KODO_ASSERT(st.debug_string_section != nullptr);
    if (st.debug_string_section)
      KODO_ASSERT(st.debug_string_section->size ==
                  align_up(st.debug_string_size, (kodo_vma)1 << st.debug_string_section->alignment_power));
  }
  return true;
}

// Runs after coff_write_symbols, which has turned the line offsets into addresses and given the
// symbols their indices in the file.
bool coff_write_linenumbers(kodo_file *abfd) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // One walk over the symbols; each section's entries follow each other
  // from its line_filepos in symbol order.
  std::unordered_map<kodo_section *, kodo_file_ptr> next;
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (coff_lines_of(s).lineno_count != 0) next.emplace(s, coff_lines_of(s).line_filepos);
  if (next.empty()) return true;
  for (unsigned i = 0; i < abfd->symbol_count; i++) {
    kodo_symbol *q = abfd->output_symbols[i];
    if (q->section == nullptr || q->owner == nullptr) continue;
    auto it = next.find(out_sec(q->section));
    // Sections without lines are not in the map, so their symbols are passed over here.
    if (it == next.end()) continue;
    // The symbol may come from a file of another format, so its own file's vector is asked for the
    // lines.
    kodo_lineno *l = q->owner->target->get_lineno(q->owner, q);
    if (l == nullptr) continue;
    if (kodo_seek(abfd, it->second, SEEK_SET) != 0) return false;
    internal_lineno out;
    uint8_t buf[LINESZ];
    out.l_lnno = 0;
    // The first entry of a function has line number 0 and holds the symbol's index instead of an
    // address.
    out.l_addr.l_symndx = (int64_t)q->user_data.i;
    bd->swap_lineno_out(abfd, &out, buf);
    if (kodo_bwrite(buf, bd->linesz, abfd) != bd->linesz) return false;
    for (l++; l->line_number != 0; l++) {
      out.l_lnno = l->line_number;
      out.l_addr.l_paddr = l->u.offset;
      bd->swap_lineno_out(abfd, &out, buf);
      if (kodo_bwrite(buf, bd->linesz, abfd) != bd->linesz) return false;
    }
    // The next function of the same section continues here, even if symbols of other sections come
    // in between.
    it->second = kodo_tell(abfd);
  }
  return true;
}

// Whether HOWTO is one of this format's relocation types.  A relocation
// read from a file of another format carries that format's howto, whose
// type number means something else here.
static bool xcoff_howto_p(const kodo_reloc_howto *howto) {
  // The standard function objects give an order for pointers into different arrays, which the
  // built-in operators do not promise. The end of the range is one past the last howto.
  return howto == &xcoff_dynamic_reloc ||
         (std::less_equal<>()(xcoff_howto_table, howto) &&
          std::less<>()(howto, xcoff_howto_table + sizeof xcoff_howto_table / sizeof xcoff_howto_table[0]));
}

static bool coff_write_relocs(kodo_file *abfd, int first_undef) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  // Undefined output symbols by name, for relocations whose symbol
  // belongs to another file.
  std::unordered_map<std::string_view, kodo_symbol **> undefs;
  bool undefs_made = false;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    // A final link has written the relocations of its sections already.
    if (s->reloc_count == 0 || s->orelocation == nullptr) continue;
    if (kodo_seek(abfd, s->rel_filepos, SEEK_SET) != 0) return false;
    for (unsigned i = 0; i < s->reloc_count; i++) {
      kodo_reloc *q = s->orelocation[i];
      if (q->howto == nullptr || !xcoff_howto_p(q->howto)) {
        kodo_error_handler(_("%B: %A: relocation %s has no XCOFF form"), abfd, s,
                           q->howto && q->howto->name ? q->howto->name : "(unknown)");
        kodo_set_error(kodo_error_invalid_operation);
        return false;
      }
      // A relocation may still point at an input file's symbol, which has no index here. The
      // undefined output symbol of the same name takes its place if there is one.
      if (q->sym_ptr_ptr && *q->sym_ptr_ptr && (*q->sym_ptr_ptr)->owner != abfd) {
        if (!undefs_made) {
          // The map is built when first needed and once for the file. emplace keeps the first of
          // several symbols with one name. The keys point into the names, which must stay as they
          // are meanwhile.
          for (unsigned j = (unsigned)first_undef; j < abfd->symbol_count; j++)
            undefs.emplace(abfd->output_symbols[j]->name, abfd->output_symbols + j);
          undefs_made = true;
        }
        auto it = undefs.find((*q->sym_ptr_ptr)->name ? (*q->sym_ptr_ptr)->name : "");
        if (it != undefs.end()) q->sym_ptr_ptr = it->second;
      }
      xcoff_reloc_entry n;
      memset(&n, 0, sizeof n);
      // The reverse of coff_slurp_reloc_table: the file wants the address itself, not the distance
      // from the section's start.
      n.r_vaddr = q->address + s->vma;
      if (q->sym_ptr_ptr && *q->sym_ptr_ptr) {
        kodo_symbol *sym = *q->sym_ptr_ptr;
        // The absolute section's symbol is written as -1, which the reader turns back into that
        // symbol.
        if (kodo_is_abs_section(sym->section) && (sym->flags & SYM_SECTION_SYM))
          n.r_symndx = -1;
        else {
          n.r_symndx = (int64_t)sym->user_data.i;
          if (sym->user_data.i > xd->conv_table_size) {
            kodo_error_handler(_("%B: reloc against a non-existant symbol index: %ld"), abfd, (long)n.r_symndx);
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
        }
      } else
        n.r_symndx = -1;
      n.r_type = q->howto->type;
      // The low bits hold the field's width less one and 0x80 marks a signed field: a signed
      // 26-bit branch gives 0x80 | 25 = 0x99, an unsigned 32-bit word 0x1f.
      n.r_size = ((q->howto->complain_on_overflow == kodo_overflow_signed ? 0x80 : 0) | (q->howto->bitsize - 1)) & 0xff;
      uint8_t buf[RELSZ];
      bd->swap_reloc_out(abfd, &n, buf);
      if (kodo_bwrite(buf, bd->relsz, abfd) != bd->relsz) return false;
    }
  }
  return true;
}

// A known name decides before the flags do, and the exact ".debug" is tested before the prefix it
// shares with others. Among the flags the first match wins, so read-only data that also has
// SEC_DATA becomes plain data; without it, it gets the read-only form.
static unsigned sec_to_styp_flags(const char *name, unsigned flags) {
  unsigned styp;
  if (strcmp(name, ".text") == 0)
    styp = STYP_TEXT;
  else if (strcmp(name, ".data") == 0)
    styp = STYP_DATA;
  else if (strcmp(name, ".bss") == 0)
    styp = STYP_BSS;
  else if (strcmp(name, ".debug") == 0)
    styp = STYP_DEBUG;
  else if (strncmp(name, ".debug", 6) == 0 || strncmp(name, ".stab", 5) == 0)
    styp = STYP_INFO;
  else if (strcmp(name, ".pad") == 0)
    styp = STYP_PAD;
  else if (strcmp(name, ".loader") == 0)
    styp = STYP_LOADER;
  else if (strcmp(name, ".except") == 0)
    styp = STYP_EXCEPT;
  else if (strcmp(name, ".typchk") == 0)
    styp = STYP_TYPCHK;
  else if (flags & SEC_CODE)
    styp = STYP_TEXT;
  else if (flags & SEC_DATA)
    styp = STYP_DATA;
  else if (flags & SEC_READONLY)
    styp = STYP_READONLY_TEXT;
  else if (flags & SEC_LOAD)
    styp = STYP_TEXT;
  else if (flags & SEC_ALLOC)
    styp = STYP_BSS;
  else
    styp = 0;
  if (flags & (SEC_NEVER_LOAD | SEC_COFF_SHARED_LIBRARY)) styp |= STYP_NOLOAD;
  return styp;
}

// Writes all but the contents of the sections. The places of relocations, line numbers and symbols
// are fixed first, then come the section headers, symbols, lines and relocations; the file header
// and optional header go last, since they hold counts and flags found on the way.
bool coff_write_object_contents(kodo_file *abfd) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  xcoff_file_data *xd = xcoff_data(abfd);
  // Set in advance, so that a failure below that reports no error of its own reads as a failed
  // system call.
  kodo_set_error(kodo_error_system_call);

  // The counting comes before the layout because a section's line count can call for an overflow
  // header.
  unsigned lineno_count = coff_count_linenumbers(abfd);
  if (!abfd->output_has_begun && !coff_compute_section_file_positions(abfd)) return false;

  kodo_file_ptr reloc_base = xd->relocbase;
  kodo_size_type reloc_total = 0;
  for (kodo_section *s = abfd->sections; s; s = s->next) reloc_total += s->reloc_count;
  // Relocations, line numbers and symbols follow each other without gaps. With relocbase 0x200,
  // three relocations of 10 bytes end at 0x21e, and two line entries of 6 bytes put the symbols at
  // 0x22a.
  kodo_file_ptr lineno_base = reloc_base + (kodo_file_ptr)(reloc_total * bd->relsz);
  kodo_file_ptr sym_base = lineno_base + (kodo_file_ptr)((kodo_size_type)lineno_count * bd->linesz);
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    if (coff_lines_of(s).lineno_count) {
      // Both start at the section's first line entry; line_filepos stays there, while the moving
      // one advances as functions are written.
      coff_section_data_of(s)->line_filepos = coff_section_data_of(s)->moving_line_filepos = lineno_base;
      lineno_base += (kodo_file_ptr)((kodo_size_type)coff_lines_of(s).lineno_count * bd->linesz);
    } else
      coff_section_data_of(s)->line_filepos = 0;
    if (s->reloc_count) {
      s->rel_filepos = reloc_base;
      reloc_base += (kodo_file_ptr)((kodo_size_type)s->reloc_count * bd->relsz);
    } else
      s->rel_filepos = 0;
  }
  // The headers hold these file positions in 32 bits, like those of the
  // contents the layout checked.
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (!_kodo_section_part_fits_or_report(abfd, _("relocations of section"), s, kodo_fit_file_offsets,
                                           (kodo_vma)s->rel_filepos, (kodo_size_type)s->reloc_count * bd->relsz, 32) ||
        !_kodo_section_part_fits_or_report(abfd, _("line numbers of section"), s, kodo_fit_file_offsets,
                                           (kodo_vma)coff_lines_of(s).line_filepos,
                                           (kodo_size_type)coff_lines_of(s).lineno_count * bd->linesz, 32))
      return false;

  // The section contents follow the room the layout left for the headers:
  // an overflow header it did not foresee (relocations handed over after
  // the first contents) would overwrite them.
  unsigned overflow_needed = 0;
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if (coff_needs_overflow_header(abfd, s) && ++overflow_needed > xd->overflow_room) {
      kodo_error_handler(_("%B: %A: relocations set after the file was laid out need an overflow header"), abfd, s);
      kodo_set_error(kodo_error_invalid_operation);
      return false;
    }

  bool full = (abfd->flags & EXEC_P) || xd->full_aouthdr;
  unsigned aoutsz = full ? bd->aoutsz : bd->small_aouthdr_size;
  // The two leading headers are skipped for now and written at the end.
  if (kodo_seek(abfd, bd->filhsz + aoutsz, SEEK_SET) != 0) return false;

  internal_filehdr f;
  memset(&f, 0, sizeof f);
  internal_aouthdr a;
  memset(&a, 0, sizeof a);
  kodo_section *text_sec = nullptr, *data_sec = nullptr, *bss_sec = nullptr;
  bool hasrelocs = false, haslinno = false;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    internal_scnhdr h;
    memset(&h, 0, sizeof h);
    copy_name8(h.s_name, s->name);
    h.s_vaddr = s->vma;
    h.s_paddr = s->lma;
    h.s_size = s->size;
    // An empty section, or one with neither flag, gets 0, which the reader takes as having no
    // contents.
    h.s_scnptr = (s->size == 0 || !(s->flags & (SEC_LOAD | SEC_HAS_CONTENTS))) ? 0 : (kodo_vma)s->filepos;
    h.s_relptr = (kodo_vma)s->rel_filepos;
    h.s_lnnoptr = (kodo_vma)coff_lines_of(s).line_filepos;
    // Both counts take the marker even if one of them would fit, because the overflow header
    // carries the two together.
    if (coff_needs_overflow_header(abfd, s))
      h.s_nreloc = h.s_nlnno = 0xffff;
    else {
      h.s_nreloc = s->reloc_count;
      h.s_nlnno = coff_lines_of(s).lineno_count;
    }
    h.s_flags = sec_to_styp_flags(s->name, s->flags);
    if (s->reloc_count) hasrelocs = true;
    if (coff_lines_of(s).lineno_count) haslinno = true;
    if (strcmp(s->name, ".text") == 0)
      text_sec = s;
    else if (strcmp(s->name, ".data") == 0)
      data_sec = s;
    else if (strcmp(s->name, ".bss") == 0)
      bss_sec = s;
    uint8_t buf[SCNHSZ];
    if (bd->swap_scnhdr_out(abfd, &h, buf) == 0 || kodo_bwrite(buf, bd->scnhsz, abfd) != bd->scnhsz) return false;
    // Overflow headers are added to this count below, so it can exceed the number of sections in
    // the list.
    f.f_nscns++;
  }
  // A second walk puts these headers after the regular ones, so the numbers of the sections still
  // match the positions of their headers.
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    if (!coff_needs_overflow_header(abfd, s)) continue;
    internal_scnhdr h;
    memset(&h, 0, sizeof h);
    copy_name8(h.s_name, s->name);
    // The counts move to the address fields, which are 32 bits wide, and both count fields name
    // the section. Section 2 with 70000 relocations has 0xffff in its own header, and here 70000
    // as physical address and 2 as relocation count.
    h.s_paddr = s->reloc_count;
    h.s_vaddr = coff_lines_of(s).lineno_count;
    h.s_relptr = (kodo_vma)s->rel_filepos;
    h.s_lnnoptr = (kodo_vma)coff_lines_of(s).line_filepos;
    h.s_nreloc = h.s_nlnno = (unsigned)s->target_index;
    h.s_flags = STYP_OVRFLO;
    uint8_t buf[SCNHSZ];
    if (bd->swap_scnhdr_out(abfd, &h, buf) == 0 || kodo_bwrite(buf, bd->scnhsz, abfd) != bd->scnhsz) return false;
    f.f_nscns++;
  }

  if (!hasrelocs) f.f_flags |= F_RELFLG;
  if (!haslinno) f.f_flags |= F_LNNO;
  if (abfd->flags & EXEC_P) f.f_flags |= F_EXEC;
  f.f_flags |= F_AR32W;
  if (abfd->flags & DYNAMIC) f.f_flags |= F_SHROBJ;
  if (kodo_get_section_by_name(abfd, ".loader") != nullptr) f.f_flags |= F_DYNLOAD;
  unsigned magic = 0;
  coff_set_flags(abfd, &magic);
  f.f_magic = magic;
  // The time stamp stays 0, so the bytes of the output do not depend on when it was written.
  f.f_timdat = 0;
  f.f_opthdr = aoutsz;

  // Paging takes priority over write-protected text; with neither flag the plain magic number is
  // used.
  if (abfd->flags & D_PAGED)
    a.magic = ZMAGIC;
  else if (abfd->flags & WP_TEXT)
    a.magic = WPMAGIC;
  else
    a.magic = RSMAGIC;
  if (text_sec) {
    a.tsize = text_sec->size;
    // An empty section reports address 0 rather than wherever it would have been placed.
    a.text_start = a.tsize ? text_sec->vma : 0;
  }
  if (data_sec) {
    a.dsize = data_sec->size;
    a.data_start = a.dsize ? data_sec->vma : 0;
  }
  if (bss_sec) {
    a.bsize = bss_sec->size;
    // The start of the data is moved down to ".bss" when that lies lower. With no data the start
    // is 0 and stays so.
    if (a.bsize && bss_sec->vma < a.data_start) a.data_start = bss_sec->vma;
  }
  a.entry = abfd->start_address;
  if (xd->full_aouthdr) {
    a.vstamp = 1;
    a.o_snentry = xd->snentry;
    // Without an entry section there is no entry point, and -1 says so; 0 could be a real address.
    if (a.o_snentry == 0) a.entry = (kodo_vma)-1;
    if (text_sec) {
      a.o_sntext = text_sec->target_index;
      a.o_algntext = (int)text_sec->alignment_power;
    }
    if (data_sec) {
      a.o_sndata = data_sec->target_index;
      a.o_algndata = (int)data_sec->alignment_power;
    }
    kodo_section *loader_sec = kodo_get_section_by_name(abfd, ".loader");
    a.o_snloader = loader_sec ? loader_sec->target_index : 0;
    a.o_snbss = bss_sec ? bss_sec->target_index : 0;
    a.o_toc = xd->toc;
    a.o_sntoc = xd->sntoc;
    a.o_modtype = xd->modtype;
    // A CPU type that was read or copied is kept as it is; otherwise it is derived from the
    // architecture.
    if (xd->cputype != -1)
      a.o_cputype = (unsigned)xd->cputype;
    else {
      switch (kodo_get_arch(abfd)) {
        case kodo_arch_rs6000: a.o_cputype = 4; break;
        case kodo_arch_powerpc: a.o_cputype = kodo_get_mach(abfd) == kodo_mach_ppc ? 3 : 1; break;
        default: KODO_ABORT("coff_write_object_contents");
      }
    }
    a.o_maxstack = xd->maxstack;
    a.o_maxdata = xd->maxdata;
  }

  // Must be set before coff_write_symbols, which seeks to it.
  xd->sym_filepos = sym_base;
  int firstundef = 0;
  if (abfd->symbol_count != 0 && abfd->output_symbols != nullptr) {
    if (!coff_renumber_symbols(abfd, &firstundef)) return false;
    // The order is fixed: pointers become indices, then the symbols are written and get their
    // numbers in the file, and the line entries use those numbers.
    if (!coff_mangle_symbols(abfd) || !coff_write_symbols(abfd) || !coff_write_linenumbers(abfd)) return false;
  } else if (xd->raw_syment_count == 0) {
    // No symbols: the string table is only its length word.  (A final
    // link writes its symbols itself and leaves their count here.)
    uint8_t size[4];
    kodo_h_put_32(abfd, 4, size);
    if (kodo_seek(abfd, sym_base, SEEK_SET) != 0 || kodo_bwrite(size, 4, abfd) != 4) return false;
  }
  // Relocations are written also when there are no symbols (they can all
  // be against the absolute section), so headers never point at nothing.
  if (!coff_write_relocs(abfd, firstundef)) return false;

  if (xd->raw_syment_count != 0) {
    // The size of the symbol table is known now, so its end can be checked against the 32 bits of
    // the header's fields.
    if (!_kodo_fits_or_report(abfd, _("symbol table"), kodo_fit_file_offsets, (kodo_vma)sym_base,
                              (kodo_size_type)xd->raw_syment_count * bd->symesz, 32))
      return false;
    f.f_symptr = (kodo_vma)sym_base;
    // A file with symbols does not claim to lack relocations, even when no section has one.
    f.f_flags &= ~F_RELFLG;
  } else {
    f.f_symptr = 0;
    f.f_flags |= F_LSYMS;
  }
  f.f_nsyms = xd->raw_syment_count;

  uint8_t fbuf[FILHSZ];
  uint8_t abuf[AOUTSZ];
  if (kodo_seek(abfd, 0, SEEK_SET) != 0) return false;
  bd->swap_filehdr_out(abfd, &f, fbuf);
  if (kodo_bwrite(fbuf, bd->filhsz, abfd) != bd->filhsz) return false;
  // Fills the whole of ABUF, of which just the AOUTSZ bytes chosen above go to the file: f_opthdr
  // holds the same number, so the reader finds the section headers right behind.
  bd->swap_aouthdr_out(abfd, &a, abuf);
  return kodo_bwrite(abuf, aoutsz, abfd) == aoutsz;
}

#endif
