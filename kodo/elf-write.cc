// Writing an ELF output: the file header, one section header per section,
// relocation headers, numbering and the section-name table, link fields,
// group contents, the symbol table of a non-linked output, file layout and
// the final write.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/elf-link.h"

namespace {

const elf_backend_data *bed_of(kodo_file *f) { return get_elf_backend_data(f); }

// All ones has two uses: as sh_offset it marks a header that has no file position yet, and as a
// result of _kodo_elf_strtab_add it means failure. An int64_t position of -1 converts to the same
// value.
constexpr uint64_t UNPLACED = ~uint64_t{0};

// An input section is discarded when its output section is the absolute section. Merged and
// symbols-only sections are exempt, as is the absolute section itself, and a section with no
// output section at all does not count as discarded.
bool sec_discarded(const kodo_section *s) {
  return !kodo_is_abs_section(s) && s->output_section && kodo_is_abs_section(s->output_section) &&
         s->info_type != sec_info_type_merge && s->info_type != sec_info_type_justsyms;
}

// ----------------------------------------------------------- file header

// The section-name table of an output, made when first needed.
elf_strtab *section_names(kodo_file *abfd) {
  // Both prep_headers and _kodo_elf_init_reloc_shdr come through here, so whichever runs first
  // makes the table and the other adds to the same one.
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t->strtab_ptr) t->strtab_ptr = _kodo_elf_strtab_init();
  return t->strtab_ptr;
}

// Fills what is known before the sections are numbered. e_shnum and e_shstrndx come from
// assign_section_numbers and e_shoff from the layout.
bool prep_headers(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  elf_internal_ehdr *h = &t->elf_header;
  elf_strtab *shstrtab = section_names(abfd);
  if (!shstrtab) return false;
  h->e_ident[EI_MAG0] = ELFMAG0;
  h->e_ident[EI_MAG1] = ELFMAG1;
  h->e_ident[EI_MAG2] = ELFMAG2;
  h->e_ident[EI_MAG3] = ELFMAG3;
  h->e_ident[EI_CLASS] = bed->size_info->elfclass;
  h->e_ident[EI_DATA] = abfd->target->data_order == kodo_endian_big ? ELFDATA2MSB : ELFDATA2LSB;
  h->e_ident[EI_VERSION] = bed->size_info->ev_current;
  // The order of the tests matters: a position-independent executable that has both DYNAMIC and
  // EXEC_P must become ET_DYN, so DYNAMIC is looked at first.
  if (abfd->flags & DYNAMIC)
    h->e_type = ET_DYN;
  else if (abfd->flags & EXEC_P)
    h->e_type = ET_EXEC;
  else if (abfd->format == kodo_core)
    h->e_type = ET_CORE;
  else
    h->e_type = ET_REL;
  h->e_machine = kodo_get_arch(abfd) == kodo_arch_unknown ? EM_NONE : static_cast<uint16_t>(bed->elf_machine_code);
  h->e_version = bed->size_info->ev_current;
  h->e_ehsize = bed->size_info->sizeof_ehdr;
  h->e_entry = abfd->start_address;
  // Layout of a plain object leaves these at zero, which tells a reader that there is no program
  // header table.
  h->e_phoff = 0;
  h->e_phentsize = 0;
  h->e_phnum = 0;
  h->e_shentsize = bed->size_info->sizeof_shdr;
  // The table returns an entry index here, not an offset. sh_name holds that index until
  // assign_section_numbers has finalized the table and replaces it with the real offset.
  uint64_t symtab_name = _kodo_elf_strtab_add(shstrtab, ".symtab", false);
  uint64_t strtab_name = _kodo_elf_strtab_add(shstrtab, ".strtab", false);
  uint64_t shstrtab_name = _kodo_elf_strtab_add(shstrtab, ".shstrtab", false);
  if (symtab_name == UNPLACED || shstrtab_name == UNPLACED) return false;
  t->symtab_hdr.sh_name = static_cast<uint32_t>(symtab_name);
  t->strtab_hdr.sh_name = static_cast<uint32_t>(strtab_name);
  t->shstrtab_hdr.sh_name = static_cast<uint32_t>(shstrtab_name);
  return true;
}

// -------------------------------------------------- one header per section

void elf_fake_sections(kodo_file *abfd, kodo_section *asect, void *fsarg) {
  // A callback of kodo_map_over_sections has no result to return, so failure goes through this
  // flag; once it is set, the remaining sections are passed over.
  bool *failedptr = static_cast<bool *>(fsarg);
  if (*failedptr) return;
  const elf_backend_data *bed = bed_of(abfd);
  elf_section_data *esd = elf_sec_data(asect);
  elf_internal_shdr *this_hdr = &esd->this_hdr;

  uint64_t name = _kodo_elf_strtab_add(elf_tdata(abfd)->strtab_ptr, asect->name, false);
  if (name == UNPLACED) {
    *failedptr = true;
    return;
  }
  this_hdr->sh_name = static_cast<uint32_t>(name);
  // A section that takes no memory gets address 0 unless its address was set explicitly.
  this_hdr->sh_addr = ((asect->flags & SEC_ALLOC) || asect->vma_set) ? asect->vma : 0;
  this_hdr->sh_offset = 0;
  this_hdr->sh_size = asect->size;
  this_hdr->sh_link = 0;
  // The section keeps a power of two and the header wants bytes: alignment_power 4 becomes 16.
  this_hdr->sh_addralign = uint64_t{1} << asect->alignment_power;
  // The link back to the section is used twice later: the layout copies the offset into filepos
  // through it, and is_later_table tells a real section from a bare relocation header by it.
  this_hdr->section = asect;
  // The final write loop puts out headers that have contents. Null keeps ordinary sections out of
  // it, since their bytes arrive through _kodo_elf_set_section_contents.
  this_hdr->contents = nullptr;

  unsigned sh_type = (asect->flags & SEC_GROUP) ? SHT_GROUP : kodo_elf_get_default_section_type(asect->flags);
  // A type already in the header is kept, so that a special type is not flattened to the default
  // one for the flags. The exception is an allocated NOBITS section that now has data: left as
  // NOBITS it would get no room in the file.
  if (this_hdr->sh_type == SHT_NULL) {
    this_hdr->sh_type = sh_type;
  } else if (this_hdr->sh_type == SHT_NOBITS && sh_type == SHT_PROGBITS && (asect->flags & SEC_ALLOC)) {
    kodo_error_handler(_("warning: section `%A' type changed to PROGBITS"), asect);
    this_hdr->sh_type = SHT_PROGBITS;
  }

  const elf_size_info *si = bed->size_info;
  switch (this_hdr->sh_type) {
    case SHT_RELA:
      if (elf_bed_flag(bed, ELF_BED_MAY_USE_RELA_P)) this_hdr->sh_entsize = si->sizeof_rela;
      break;
    case SHT_REL:
      if (elf_bed_flag(bed, ELF_BED_MAY_USE_REL_P)) this_hdr->sh_entsize = si->sizeof_rel;
      break;
    case SHT_HASH: this_hdr->sh_entsize = si->sizeof_hash_entry; break;
    case SHT_DYNAMIC: this_hdr->sh_entsize = si->sizeof_dyn; break;
    case SHT_DYNSYM: this_hdr->sh_entsize = si->sizeof_sym; break;
    case SHT_GROUP: this_hdr->sh_entsize = 4; break;
    // The 64-bit GNU hash section mixes 8-byte filter words with 4-byte buckets and chains, so it
    // has no single entry size and gets 0.
    case SHT_GNU_HASH: this_hdr->sh_entsize = si->arch_size == 64 ? 0 : 4; break;
    case SHT_GNU_versym: this_hdr->sh_entsize = 2; break;
    case SHT_GNU_verdef:
      this_hdr->sh_entsize = 0;
      // sh_info holds the number of version definitions. A value that is already there is kept and
      // has to match the count when one is known; the verneed case below does the same with
      // cverrefs.
      if (this_hdr->sh_info == 0)
        this_hdr->sh_info = elf_tdata(abfd)->cverdefs;
      else
        KODO_ASSERT(elf_tdata(abfd)->cverdefs == 0 || this_hdr->sh_info == elf_tdata(abfd)->cverdefs);
      break;
    case SHT_GNU_verneed:
      this_hdr->sh_entsize = 0;
      if (this_hdr->sh_info == 0)
        this_hdr->sh_info = elf_tdata(abfd)->cverrefs;
      else
        KODO_ASSERT(elf_tdata(abfd)->cverrefs == 0 || this_hdr->sh_info == elf_tdata(abfd)->cverrefs);
      break;
  }

  // Bits are or-ed in, so flags the header already has survive. SHF_LINK_ORDER, which
  // assign_section_numbers tests, is not derived here and depends on that.
  if (asect->flags & SEC_ALLOC) this_hdr->sh_flags |= SHF_ALLOC;
  if (!(asect->flags & SEC_READONLY)) this_hdr->sh_flags |= SHF_WRITE;
  if (asect->flags & SEC_CODE) this_hdr->sh_flags |= SHF_EXECINSTR;
  if (asect->flags & SEC_MERGE) {
    this_hdr->sh_flags |= SHF_MERGE;
    // For a mergeable section the unit of merging replaces the entry size chosen by type above.
    this_hdr->sh_entsize = asect->entsize;
    if (asect->flags & SEC_STRINGS) this_hdr->sh_flags |= SHF_STRINGS;
  }
  // SHF_GROUP marks the members of a group; the group section itself does not carry it.
  if (!(asect->flags & SEC_GROUP) && elf_group_name(esd)) this_hdr->sh_flags |= SHF_GROUP;
  if (asect->flags & SEC_THREAD_LOCAL) {
    this_hdr->sh_flags |= SHF_TLS;
    // A thread-local section without contents may still have size 0 in a link while its pieces
    // hang on the link-order list. The end of the last piece gives the size: offset 16 and size 8
    // make 24. The type becomes NOBITS, so that size takes no file space.
    if (asect->size == 0 && !(asect->flags & SEC_HAS_CONTENTS)) {
      kodo_link_order *o = asect->map_tail.link_order;
      this_hdr->sh_size = 0;
      if (o) {
        this_hdr->sh_size = o->offset + o->size;
        if (this_hdr->sh_size) this_hdr->sh_type = SHT_NOBITS;
      }
    }
  }

  // The back end may change the type, but a section that was NOBITS and has a size is put back
  // afterwards; otherwise the layout would reserve file space for bytes that do not exist.
  unsigned before = this_hdr->sh_type;
  if (bed->fake_sections && !bed->fake_sections(abfd, this_hdr, asect)) *failedptr = true;
  if (before == SHT_NOBITS && asect->size != 0) this_hdr->sh_type = SHT_NOBITS;

  // Prepares the header of the matching relocation section with size 0. Its number comes from
  // assign_section_numbers and its position after the relocations are written.
  if ((asect->flags & SEC_RELOC) && !_kodo_elf_init_reloc_shdr(abfd, &esd->rel_hdr, asect, asect->use_rela))
    *failedptr = true;
}

// ------------------------------------------------------------- numbering

kodo_section *section_named(kodo_file *abfd, const char *name) { return kodo_get_section_by_name(abfd, name); }

// A null section gives 0, the index ELF reserves for an undefined section.
int index_of(kodo_section *s) { return s ? elf_sec_data(s)->this_idx : 0; }

// Numbers the headers first and links them afterwards, because sh_link and sh_info may point
// forward to a section that comes later. elf_fake_sections must have run, since the types, flags
// and name entries are read here. Sets need_symtab for the caller.
bool assign_section_numbers(kodo_file *abfd, kodo_link_info *link_info, bool *need_symtab) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  elf_strtab *shstrtab = t->strtab_ptr;
  unsigned section_number = 1;

  // Names were added for every possible header. Clearing the counts and adding one reference for
  // each header that gets a number keeps unused names, such as .symtab in an output without
  // symbols, out of the finished table.
  _kodo_elf_strtab_clear_all_refs(shstrtab);

  // ELF wants the header of a group ahead of the headers of its members, so groups take the lowest
  // numbers in a pass of their own.
  if (link_info == nullptr || link_info->relocatable) {
    for (kodo_section *sec = abfd->sections; sec;) {
      kodo_section *next = sec->next;
      elf_section_data *d = elf_sec_data(sec);
      if (d->this_hdr.sh_type == SHT_GROUP) {
        if (sec->flags & SEC_LINKER_CREATED) {
          // A linker-made group does not go into the output.
          if (sec->prev)
            sec->prev->next = sec->next;
          else
            abfd->sections = sec->next;
          if (sec->next)
            sec->next->prev = sec->prev;
          else
            abfd->last_section = sec->prev;
          // The count has to follow the list, or a walk that trusts section_count would expect a
          // section that is no longer linked in.
          abfd->section_count--;
        } else {
          d->this_idx = static_cast<int>(section_number++);
          _kodo_elf_strtab_addref(shstrtab, d->this_hdr.sh_name);
        }
      }
      sec = next;
    }
  }

  for (kodo_section *sec = abfd->sections; sec; sec = sec->next) {
    elf_section_data *d = elf_sec_data(sec);
    if (d->this_hdr.sh_type != SHT_GROUP) {
      // Relocation headers take the numbers right after their section: with relocations on .text
      // only, .text is 1, its relocations 2 and .data 3.
      d->this_idx = static_cast<int>(section_number++);
      _kodo_elf_strtab_addref(shstrtab, d->this_hdr.sh_name);
    }
    if (sec->flags & SEC_RELOC) {
      elf_section_extra *x = elf_sec_extra(abfd, d);
      if (!x) return false;
      x->rel_idx = static_cast<int>(section_number++);
      _kodo_elf_strtab_addref(shstrtab, d->rel_hdr.sh_name);
    } else if (d->extra) {
      // Zero means no relocation header, which is how the linking pass below reads it, so an index
      // left from earlier must be cleared.
      d->extra->rel_idx = 0;
    }
    if (elf_rel_hdr2(d)) {
      d->extra->rel_idx2 = static_cast<int>(section_number++);
      _kodo_elf_strtab_addref(shstrtab, elf_rel_hdr2(d)->sh_name);
    } else if (d->extra) {
      d->extra->rel_idx2 = 0;
    }
  }

  t->shstrtab_section = section_number++;
  _kodo_elf_strtab_addref(shstrtab, t->shstrtab_hdr.sh_name);
  t->elf_header.e_shstrndx = t->shstrtab_section;

  *need_symtab =
      abfd->symbol_count > 0 || (link_info == nullptr && (abfd->flags & (EXEC_P | DYNAMIC | HAS_RELOC)) == HAS_RELOC);
  // An object with relocations but no symbols gets a symbol table too, because the sh_link of its
  // relocation headers has to name one.
  if (*need_symtab) {
    t->symtab_section = section_number++;
    _kodo_elf_strtab_addref(shstrtab, t->symtab_hdr.sh_name);
    // st_shndx has 16 bits and ELF reserves the indexes from 0xff00 up. The limit is then 0xfefe:
    // once the next free number is 0xfeff or more, a parallel table with 32-bit indexes is added.
    if (section_number > (SHN_FILE_LORESERVE & 0xffff) - 2) {
      t->symtab_shndx_section = section_number++;
      // This name is added after the counts were cleared, so the add itself is its reference. The
      // sh_name it leaves also tells swap_out_syms that the extended index table exists.
      uint64_t n = _kodo_elf_strtab_add(shstrtab, ".symtab_shndx", false);
      if (n == UNPLACED) return false;
      t->symtab_shndx_hdr.sh_name = static_cast<uint32_t>(n);
    }
    t->strtab_section = section_number++;
    _kodo_elf_strtab_addref(shstrtab, t->strtab_hdr.sh_name);
  }

  // Offsets are fixed from here on, so a name needed in the output must have been added and
  // referenced before this point.
  _kodo_elf_strtab_finalize(shstrtab);
  t->shstrtab_hdr.sh_size = _kodo_elf_strtab_size(shstrtab);
  // Counting began at 1, so the next free number equals the number of headers with the null header
  // at index 0 included.
  t->num_elf_sections = section_number;
  t->elf_header.e_shnum = section_number;

  // The array starts out null, which lets the last loop of this function recognize numbers that no
  // header claimed.
  auto **i_shdrp = static_cast<elf_internal_shdr **>(kodo_zalloc2(abfd, section_number, sizeof(elf_internal_shdr *)));
  if (!i_shdrp) return false;
  i_shdrp[0] = static_cast<elf_internal_shdr *>(kodo_zalloc(abfd, sizeof(elf_internal_shdr)));
  if (!i_shdrp[0]) return false;
  t->elf_sect_ptr = i_shdrp;
  i_shdrp[t->shstrtab_section] = &t->shstrtab_hdr;
  if (*need_symtab) {
    i_shdrp[t->symtab_section] = &t->symtab_hdr;
    // The extended index table belongs to the symbol table, and ELF expresses that through its
    // sh_link.
    if (t->symtab_shndx_section) {
      i_shdrp[t->symtab_shndx_section] = &t->symtab_shndx_hdr;
      t->symtab_shndx_hdr.sh_link = t->symtab_section;
    }
    i_shdrp[t->strtab_section] = &t->strtab_hdr;
    t->symtab_hdr.sh_link = t->strtab_section;
  }

  for (kodo_section *sec = abfd->sections; sec; sec = sec->next) {
    elf_section_data *d = elf_sec_data(sec);
    i_shdrp[d->this_idx] = &d->this_hdr;
    if (int rel_idx = elf_rel_idx(d)) {
      i_shdrp[rel_idx] = &d->rel_hdr;
      // A relocation header names the symbol table in sh_link and the section it changes in
      // sh_info. header_subject also reads sh_info to name the section in a report.
      d->rel_hdr.sh_link = t->symtab_section;
      d->rel_hdr.sh_info = static_cast<uint32_t>(d->this_idx);
    }
    if (int rel_idx2 = elf_rel_idx2(d)) {
      elf_internal_shdr *hdr2 = elf_rel_hdr2(d);
      i_shdrp[rel_idx2] = hdr2;
      hdr2->sh_link = t->symtab_section;
      hdr2->sh_info = static_cast<uint32_t>(d->this_idx);
    }

    // Such a section is ordered after the section it is linked to. The link names an input
    // section, so it must be turned into an output section before its index can be used.
    if (d->this_hdr.sh_flags & SHF_LINK_ORDER) {
      kodo_section *s = elf_linked_to(d);
      if (!s) {
        if (bed->link_order_error_handler)
          bed->link_order_error_handler(_("%B: warning: sh_link not set for section `%A'"), abfd, sec);
      } else {
        // In a link a discarded target may have a kept twin, which is used instead, and having
        // none is an error. Without a link, a target with no output section was removed from the
        // output, which is an error as well.
        if (link_info) {
          if (sec_discarded(s)) {
            // The section kept in place of the discarded one stands in.
            if (bed->link_order_error_handler)
              bed->link_order_error_handler(_("%B: sh_link of section `%A' points to discarded section `%A' of `%B'"),
                                            abfd, sec, s, s->owner);
            s = _kodo_elf_check_kept_section(s, link_info);
            if (!s) {
              kodo_set_error(kodo_error_bad_value);
              return false;
            }
          }
          KODO_ASSERT(s->output_section);
          if (s->output_section) s = s->output_section;
        } else {
          if (!s->output_section) {
            kodo_error_handler(_("%B: sh_link of section `%A' points to removed section `%A' of `%B'"), abfd, sec, s,
                               s->owner);
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
          s = s->output_section;
        }
        d->this_hdr.sh_link = static_cast<uint32_t>(index_of(s));
      }
    }

    // The remaining links follow from the fixed names ELF uses for dynamic sections. When the
    // named section does not exist, the header keeps the value it had.
    switch (d->this_hdr.sh_type) {
      case SHT_REL:
      case SHT_RELA: {
        kodo_section *s = section_named(abfd, ".dynsym");
        if (s) d->this_hdr.sh_link = static_cast<uint32_t>(index_of(s));
        // Strips the ".rel" or ".rela" prefix to find the section the relocations apply to:
        // ".rela.plt" gives ".plt". A name such as ".rela.dyn" gives ".dyn", and if there is no
        // such section sh_info stays as it was.
        size_t skip = d->this_hdr.sh_type == SHT_REL ? 4 : 5;
        if (strlen(sec->name) >= skip) {
          s = section_named(abfd, sec->name + skip);
          if (s) d->this_hdr.sh_info = static_cast<uint32_t>(index_of(s));
        }
        break;
      }
      case SHT_STRTAB: {
        size_t len = strlen(sec->name);
        // Pairs a stab string section with its stabs: ".stabstr" loses "str" and becomes ".stab".
        // The link is set on the stab section, pointing at this one.
        if (strncmp(sec->name, ".stab", 5) == 0 && len > 3 && strcmp(sec->name + len - 3, "str") == 0) {
          std::string alc(sec->name, len - 3);
          kodo_section *s = section_named(abfd, alc.c_str());
          if (s) {
            elf_section_data *sd = elf_sec_data(s);
            sd->this_hdr.sh_link = static_cast<uint32_t>(d->this_idx);
            // A stab record has a string offset and a value of the class's word size, plus 4 bytes
            // for its small fields: 4 + 2 * 4 = 12 for 32 bits and 4 + 2 * 8 = 20 for 64 bits.
            if (sd->this_hdr.sh_entsize == 0) sd->this_hdr.sh_entsize = 4 + 2 * (bed->size_info->arch_size / 8);
          }
        }
        break;
      }
      case SHT_DYNAMIC:
      case SHT_DYNSYM:
      case SHT_GNU_verneed:
      case SHT_GNU_verdef: {
        kodo_section *s = section_named(abfd, ".dynstr");
        if (s) d->this_hdr.sh_link = static_cast<uint32_t>(index_of(s));
        break;
      }
      case SHT_GNU_LIBLIST: {
        // A library list that is loaded needs strings that are loaded with it, so it uses the
        // dynamic string table.
        kodo_section *s = section_named(abfd, (sec->flags & SEC_ALLOC) ? ".dynstr" : ".gnu.libstr");
        if (s) d->this_hdr.sh_link = static_cast<uint32_t>(index_of(s));
        break;
      }
      case SHT_HASH:
      case SHT_GNU_HASH:
      case SHT_GNU_versym: {
        kodo_section *s = section_named(abfd, ".dynsym");
        if (s) d->this_hdr.sh_link = static_cast<uint32_t>(index_of(s));
        break;
      }
      // The group's signature is a symbol of this table; its index goes into sh_info in
      // kodo_elf_set_group_contents.
      case SHT_GROUP: d->this_hdr.sh_link = t->symtab_section; break;
    }
  }

  // Unclaimed numbers share the null header, so later walks need no null test. In the other
  // headers the name index becomes an offset, which must happen once per header, as an offset is
  // not a valid index.
  for (unsigned secn = 1; secn < section_number; ++secn) {
    if (!i_shdrp[secn])
      i_shdrp[secn] = i_shdrp[0];
    else
      i_shdrp[secn]->sh_name = static_cast<uint32_t>(_kodo_elf_strtab_offset(shstrtab, i_shdrp[secn]->sh_name));
  }
  return true;
}

// ----------------------------------------------------- output symbol table

bool sym_is_global(kodo_file *abfd, kodo_symbol *sym) {
  // A back end may decide for itself. Otherwise undefined and common symbols count as global even
  // without a flag, since both are resolved across files.
  const elf_backend_data *bed = bed_of(abfd);
  if (bed->sym_is_global) return bed->sym_is_global(abfd, sym);
  return (sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_UNIQUE_GLOBAL)) != 0 || kodo_is_und_section(sym->section) ||
         kodo_is_com_section(sym->section);
}

// True for a section symbol that has no place in the output. A symbol of an input section is kept
// only when that section starts its output section, because both then mean the same address; one
// at output offset 0x40 is left out.
bool ignore_section_sym(kodo_file *abfd, kodo_symbol *sym) {
  if (!(sym->flags & SYM_SECTION_SYM)) return false;
  kodo_section *sec = sym->section;
  if (!sec) return true;
  if (sec->owner == abfd) return false;
  return !(sec->output_offset == 0 && sec->output_section && sec->output_section->owner == abfd);
}

// Rebuilds output_symbols with the locals first, as ELF requires, and adds a section symbol for
// each section that has one but is not in the list. The counting and placing passes must use the
// same tests, or symbols would land outside their half of the array.
bool elf_map_symbols(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  unsigned symcount = abfd->symbol_count;
  kodo_symbol **syms = abfd->output_symbols;
  int max_index = 0;
  // Sized by the highest index and not by the number of sections, since removed sections can leave
  // gaps in the indexes.
  for (kodo_section *asect = abfd->sections; asect; asect = asect->next) max_index = std::max(max_index, asect->index);
  max_index++;
  auto **sect_syms =
      static_cast<kodo_symbol **>(kodo_zalloc2(abfd, static_cast<kodo_size_type>(max_index), sizeof(kodo_symbol *)));
  if (!sect_syms) return false;
  t->section_syms = sect_syms;
  t->num_section_syms = max_index;

  for (unsigned idx = 0; idx < symcount; idx++) {
    kodo_symbol *sym = syms[idx];
    // Notes which sections already have a symbol in the list, so that no second one is added
    // below. With several for one section, the last one is noted.
    if ((sym->flags & SYM_SECTION_SYM) && sym->value == 0 && !ignore_section_sym(abfd, sym)) {
      kodo_section *sec = sym->section;
      if (sec->owner != abfd && sec->output_section) sec = sec->output_section;
      if (sec->owner == abfd && sec->index >= 0 && sec->index < max_index) sect_syms[sec->index] = sym;
    }
  }
  unsigned num_locals = 0, num_globals = 0;
  for (unsigned idx = 0; idx < symcount; idx++) {
    if (ignore_section_sym(abfd, syms[idx])) continue;
    if (!sym_is_global(abfd, syms[idx]))
      num_locals++;
    else
      num_globals++;
  }
  for (kodo_section *asect = abfd->sections; asect; asect = asect->next) {
    if (sect_syms[asect->index] || !asect->symbol) continue;
    if (!sym_is_global(abfd, asect->symbol))
      num_locals++;
    else
      num_globals++;
  }
  // One extra slot holds the null that ends the list.
  auto **new_syms = static_cast<kodo_symbol **>(
      kodo_alloc2(abfd, static_cast<kodo_size_type>(num_locals) + num_globals + 1, sizeof(kodo_symbol *)));
  if (!new_syms) return false;
  unsigned num_locals2 = 0, num_globals2 = 0;
  for (unsigned idx = 0; idx < symcount; idx++) {
    kodo_symbol *sym = syms[idx];
    if (ignore_section_sym(abfd, sym)) continue;
    // Locals fill from 0 and globals from num_locals: with 3 locals the first global goes to slot
    // 3.
    unsigned i = !sym_is_global(abfd, sym) ? num_locals2++ : num_locals + num_globals2++;
    new_syms[i] = sym;
    // The index in the file is one higher than the slot, because entry 0 of an ELF symbol table is
    // the null symbol. Group signatures are looked up through this number, where 0 means not in
    // the table.
    sym->user_data.i = i + 1;
  }
  for (kodo_section *asect = abfd->sections; asect; asect = asect->next) {
    if (sect_syms[asect->index] || !asect->symbol) continue;
    kodo_symbol *sym = asect->symbol;
    sect_syms[asect->index] = sym;
    unsigned i = !sym_is_global(abfd, sym) ? num_locals2++ : num_locals + num_globals2++;
    new_syms[i] = sym;
    sym->user_data.i = i + 1;
  }
  new_syms[num_locals + num_globals] = nullptr;
  abfd->output_symbols = new_syms;
  // The count can shrink by ignored section symbols or grow by added ones, so callers have to read
  // it again after this.
  abfd->symbol_count = num_locals + num_globals;
  t->num_locals = static_cast<int>(num_locals);
  t->num_globals = static_cast<int>(num_globals);
  return true;
}

// Builds the symbol records in file format and hangs them on symtab_hdr, from where the final
// write loop puts them out. The names go into a string table that the caller owns and frees.
// Sections must be numbered already, as st_shndx is filled from those numbers.
bool swap_out_syms(kodo_file *abfd, kodo_strtab **sttp) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  if (!elf_map_symbols(abfd)) return false;
  kodo_strtab *stt = _kodo_elf_stringtab_init();
  if (!stt) return false;
  unsigned symcount = abfd->symbol_count;
  elf_internal_shdr *symtab_hdr = &t->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = bed->size_info->sizeof_sym;
  // One more than the symbols, for the null entry: 9 symbols of 24 bytes each take 240 bytes.
  symtab_hdr->sh_size = symtab_hdr->sh_entsize * (static_cast<uint64_t>(symcount) + 1);
  // ELF defines this as the index of the first global symbol, which is the number of locals plus
  // the null entry.
  symtab_hdr->sh_info = static_cast<uint32_t>(t->num_locals + 1);
  symtab_hdr->sh_addralign = uint64_t{1} << bed->size_info->log_file_align;

  elf_internal_shdr *symstrtab_hdr = &t->strtab_hdr;
  symstrtab_hdr->sh_type = SHT_STRTAB;

  auto *outbound_syms = static_cast<unsigned char *>(
      kodo_alloc2(abfd, 1 + static_cast<kodo_size_type>(symcount), bed->size_info->sizeof_sym));
  if (!outbound_syms) {
    _kodo_stringtab_free(stt);
    return false;
  }
  // Taken before outbound_syms starts to move, so it keeps the start of the buffer.
  symtab_hdr->contents = outbound_syms;

  unsigned char *outbound_shndx = nullptr;
  elf_internal_shdr *symtab_shndx_hdr = &t->symtab_shndx_hdr;
  if (symtab_shndx_hdr->sh_name != 0) {
    // Zeroed because ELF wants 0 in the slot of each symbol whose section index fits the ordinary
    // field.
    outbound_shndx = static_cast<unsigned char *>(kodo_zalloc2(abfd, 1 + static_cast<kodo_size_type>(symcount), 4));
    if (!outbound_shndx) {
      _kodo_stringtab_free(stt);
      return false;
    }
    symtab_shndx_hdr->contents = outbound_shndx;
    symtab_shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    symtab_shndx_hdr->sh_size = 4 * (static_cast<uint64_t>(symcount) + 1);
    symtab_shndx_hdr->sh_addralign = 4;
    symtab_shndx_hdr->sh_entsize = 4;
  }

  size_t symsz = bed->size_info->sizeof_sym;
  {
    // Entry 0 is the all-zero null symbol; both output pointers step past it together, and the
    // loop below keeps them in step.
    elf_internal_sym sym{};
    bed->size_info->swap_symbol_out(abfd, &sym, outbound_syms, outbound_shndx);
    outbound_syms += symsz;
    if (outbound_shndx) outbound_shndx += 4;
  }
  bool name_local_sections = bed->name_local_section_symbols && bed->name_local_section_symbols(abfd);
  kodo_symbol **syms = abfd->output_symbols;
  for (unsigned idx = 0; idx < symcount; idx++) {
    kodo_symbol *s = syms[idx];
    elf_internal_sym sym{};
    uint32_t flags = s->flags;
    // A local section symbol normally goes out without a name. st_name then stays 0, the offset of
    // the empty string that _kodo_elf_stringtab_init places first.
    if (name_local_sections || !(flags & SYM_SECTION_SYM) || (flags & SYM_GLOBAL)) {
      kodo_size_type off = _kodo_stringtab_add(stt, s->name, true, false);
      if (off == ~kodo_size_type{0}) {
        _kodo_stringtab_free(stt);
        return false;
      }
      sym.st_name = off;
    }
    // The cast relies on the generic symbol being the start of an ELF one, which holds only for
    // symbols made by an ELF file. For others type_ptr stays null and size, type details and
    // st_other come from defaults.
    elf_symbol_type *type_ptr = nullptr;
    if (s->owner && s->owner->target->family == kodo_family_elf && s->owner->format_data)
      type_ptr = reinterpret_cast<elf_symbol_type *>(s);

    kodo_section *sec = s->section;
    // A common symbol has no place yet: its value is its size, and st_value carries the alignment
    // it wants.
    if (!(flags & SYM_SECTION_SYM) && kodo_is_com_section(sec)) {
      sym.st_size = s->value;
      // An alignment kept from the input is used when there is one. Otherwise it follows from the
      // size and stops at 16: size 8 gives 8 and size 100 gives 16.
      if (type_ptr && type_ptr->internal_elf_sym.st_value)
        sym.st_value = type_ptr->internal_elf_sym.st_value;
      else
        sym.st_value = s->value >= 16 ? 16 : (uint64_t{1} << kodo_log2(s->value));
      sym.st_shndx = static_cast<uint32_t>(_kodo_elf_section_from_kodo_section(abfd, sec));
    } else {
      kodo_vma value = s->value;
      if (sec->output_section) {
        value += sec->output_offset;
        sec = sec->output_section;
      }
      // Linked files hold addresses and objects hold offsets within the section. Value 0x10 at
      // output offset 0x200 in a section at 0x400000 gives 0x400210 in an executable and 0x210 in
      // an object.
      if (abfd->flags & (EXEC_P | DYNAMIC)) value += sec->vma;
      sym.st_value = value;
      sym.st_size = type_ptr ? type_ptr->internal_elf_sym.st_size : 0;
      unsigned shndx;
      // An absolute symbol may carry a special index from its input. The marks stand for tables
      // whose numbers differ from file to file, so each is replaced by the number that table has
      // in this output.
      if (kodo_is_abs_section(sec) && type_ptr && type_ptr->internal_elf_sym.st_shndx != 0) {
        shndx = type_ptr->internal_elf_sym.st_shndx;
        switch (shndx) {
          case SHN_MARK_SYMTAB: shndx = t->symtab_section; break;
          case SHN_MARK_DYNSYM: shndx = t->dynsymtab_section; break;
          case SHN_MARK_STRTAB: shndx = t->strtab_section; break;
          case SHN_MARK_SHSTRTAB: shndx = t->shstrtab_section; break;
          case SHN_MARK_SYMTAB_SHNDX: shndx = t->symtab_shndx_section; break;
        }
      } else {
        int idx2 = _kodo_elf_section_from_kodo_section(abfd, sec);
        // The section belongs to another file and has no number here, so a section of the same
        // name in the output is used; without one the symbol cannot be placed.
        if (idx2 == static_cast<int>(SHN_BAD)) {
          kodo_section *sec2 = kodo_get_section_by_name(abfd, sec->name);
          if (!sec2) {
            kodo_error_handler(_("Unable to find equivalent output section for symbol '%s' from section '%s'"),
                               s->name ? s->name : "<Local sym>", sec->name);
            kodo_set_error(kodo_error_invalid_operation);
            _kodo_stringtab_free(stt);
            return false;
          }
          idx2 = _kodo_elf_section_from_kodo_section(abfd, sec2);
          KODO_ASSERT(idx2 != static_cast<int>(SHN_BAD));
        }
        shndx = static_cast<unsigned>(idx2);
      }
      sym.st_shndx = shndx;
    }

    unsigned type;
    // The first match wins, so the more special types come first: a symbol flagged both as an
    // indirect function and as a function becomes STT_GNU_IFUNC.
    if (flags & SYM_THREAD_LOCAL)
      type = STT_TLS;
    else if (flags & SYM_INDIRECT_FUNCTION)
      type = STT_GNU_IFUNC;
    else if (flags & SYM_FUNCTION)
      type = STT_FUNC;
    else if (flags & SYM_OBJECT)
      type = STT_OBJECT;
    else if (flags & SYM_RELC)
      type = STT_RELC;
    else if (flags & SYM_SRELC)
      type = STT_SRELC;
    else
      type = STT_NOTYPE;
    // Lying in a thread-local section decides the type even when the symbol lacks the flag,
    // because its value is then an offset in the thread block.
    if (s->section && (s->section->flags & SEC_THREAD_LOCAL)) type = STT_TLS;
    if (bed->get_symbol_type && type_ptr)
      type = static_cast<unsigned>(bed->get_symbol_type(&type_ptr->internal_elf_sym, static_cast<int>(type)));

    // Section and file symbols get their fixed types whatever was chosen above. A common symbol is
    // bound global, and an undefined one is weak or global but never local, since another file has
    // to supply it.
    if (flags & SYM_SECTION_SYM) {
      sym.st_info = static_cast<unsigned char>(elf_st_info((flags & SYM_GLOBAL) ? STB_GLOBAL : STB_LOCAL, STT_SECTION));
    } else if (kodo_is_com_section(s->section)) {
      sym.st_info = static_cast<unsigned char>(elf_st_info(STB_GLOBAL, type));
    } else if (kodo_is_und_section(s->section)) {
      sym.st_info = static_cast<unsigned char>(elf_st_info((flags & SYM_WEAK) ? STB_WEAK : STB_GLOBAL, type));
    } else if (flags & SYM_FILE) {
      sym.st_info = static_cast<unsigned char>(elf_st_info(STB_LOCAL, STT_FILE));
    } else {
      unsigned bind = STB_LOCAL;
      // When several flags are set, local wins, then unique, weak and global; a symbol that is
      // both unique and global keeps the stronger STB_GNU_UNIQUE.
      if (flags & SYM_LOCAL)
        bind = STB_LOCAL;
      else if (flags & SYM_UNIQUE_GLOBAL)
        bind = STB_GNU_UNIQUE;
      else if (flags & SYM_WEAK)
        bind = STB_WEAK;
      else if (flags & SYM_GLOBAL)
        bind = STB_GLOBAL;
      sym.st_info = static_cast<unsigned char>(elf_st_info(bind, type));
    }
    sym.st_other = type_ptr ? type_ptr->internal_elf_sym.st_other : 0;
    bed->size_info->swap_symbol_out(abfd, &sym, outbound_syms, outbound_shndx);
    outbound_syms += symsz;
    if (outbound_shndx) outbound_shndx += 4;
  }
  *sttp = stt;
  // The size is final only now that all names are in, and the layout needs it to place whatever
  // follows.
  symstrtab_hdr->sh_size = _kodo_stringtab_size(stt);
  symstrtab_hdr->sh_type = SHT_STRTAB;
  symstrtab_hdr->sh_flags = 0;
  symstrtab_hdr->sh_addr = 0;
  symstrtab_hdr->sh_entsize = 0;
  symstrtab_hdr->sh_link = 0;
  symstrtab_hdr->sh_info = 0;
  symstrtab_hdr->sh_addralign = 1;
  return true;
}

}  // namespace

// ELF string tables begin with an empty string, so that offset 0 can mean no name. Adding it first
// gives it that offset. Returns null on failure, with nothing left for the caller to free.
kodo_strtab *_kodo_elf_stringtab_init() {
  kodo_strtab *ret = _kodo_stringtab_init();
  if (!ret) return nullptr;
  kodo_size_type loc = _kodo_stringtab_add(ret, "", true, false);
  KODO_ASSERT(loc == 0 || loc == ~kodo_size_type{0});
  if (loc == ~kodo_size_type{0}) {
    _kodo_stringtab_free(ret);
    return nullptr;
  }
  return ret;
}

bool _kodo_elf_init_reloc_shdr(kodo_file *abfd, elf_internal_shdr *rel_hdr, kodo_section *asect, bool use_rela_p) {
  const elf_backend_data *bed = bed_of(abfd);
  // Room for the prefix, the section's name and the final zero byte: ".text" with RELA needs 5 + 5
  // + 1 = 11.
  size_t len = strlen(asect->name) + (use_rela_p ? 5 : 4) + 1;
  auto *name = static_cast<char *>(kodo_alloc(abfd, len));
  if (!name) return false;
  snprintf(name, len, "%s%s", use_rela_p ? ".rela" : ".rel", asect->name);
  // A second relocation section is made by the final link, before the
  // headers exist.
  elf_strtab *shstrtab = section_names(abfd);
  if (!shstrtab) return false;
  uint64_t n = _kodo_elf_strtab_add(shstrtab, name, false);
  if (n == UNPLACED) return false;
  rel_hdr->sh_name = static_cast<uint32_t>(n);
  rel_hdr->sh_type = use_rela_p ? SHT_RELA : SHT_REL;
  rel_hdr->sh_entsize = use_rela_p ? bed->size_info->sizeof_rela : bed->size_info->sizeof_rel;
  rel_hdr->sh_addralign = uint64_t{1} << bed->size_info->log_file_align;
  rel_hdr->sh_flags = 0;
  rel_hdr->sh_addr = 0;
  // Size and offset are placeholders. The layout marks the header as unplaced, and its real
  // position is given once the relocations have been written out.
  rel_hdr->sh_size = 0;
  rel_hdr->sh_offset = 0;
  return true;
}

// Fills a group section with its flag word and the section indexes of its members, and sets
// sh_info to the index of the signature symbol. Without a link it must run after swap_out_syms,
// which gives the symbols their indexes.
void kodo_elf_set_group_contents(kodo_file *abfd, kodo_section *sec, void *failedptrarg) {
  bool *failedptr = static_cast<bool *>(failedptrarg);
  if (!(sec->flags & SEC_GROUP) || (sec->flags & SEC_LINKER_CREATED) || *failedptr) return;
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_section_data *d = elf_sec_data(sec);
  if (d->this_hdr.sh_info == 0) {
    uint64_t symindx = 0;
    // The signature symbol's own index is preferred. If it has none, the group's section symbol
    // from elf_map_symbols stands in.
    if (elf_group_id(d)) symindx = elf_group_id(d)->user_data.i;
    if (symindx == 0) {
      KODO_ASSERT(t->section_syms);
      if (t->section_syms && sec->index < t->num_section_syms && t->section_syms[sec->index])
        symindx = t->section_syms[sec->index]->user_data.i;
    }
    d->this_hdr.sh_info = static_cast<uint32_t>(symindx);
  } else if (d->this_hdr.sh_info == static_cast<uint32_t>(-2)) {
    // The ELF linker marks a group whose signature symbol is global: its
    // index is known only once the locals are written.  The input group of
    // the first member names the symbol.
    kodo_section *igroup = elf_next_in_group(d) ? elf_group_section(elf_sec_data(elf_next_in_group(d))) : nullptr;
    kodo_file *ibfd = igroup ? igroup->owner : nullptr;
    elf_link_hash_entry *h = nullptr;
    if (ibfd && is_elf_file(ibfd) && elf_tdata(ibfd)->sym_hashes) {
      elf_obj_tdata *it = elf_tdata(ibfd);
      uint64_t symndx = elf_sec_data(igroup)->this_hdr.sh_info;
      // sym_hashes normally holds globals only, so the number of locals is subtracted: with 10
      // locals, symbol 12 is entry 2. In a file marked bad_symtab the two kinds are mixed and the
      // array covers all symbols, so nothing is subtracted.
      uint64_t extsymoff = it->bad_symtab ? 0 : it->symtab_hdr.sh_info;
      // Guards the division against an entry size of 0; the count of 0 that results makes the
      // range test below fail.
      uint64_t nsyms = it->symtab_hdr.sh_entsize ? it->symtab_hdr.sh_size / it->symtab_hdr.sh_entsize : 0;
      if (symndx >= extsymoff && symndx < nsyms) h = it->sym_hashes[symndx - extsymoff];
    }
    if (h) {
      // The entry may only point on to the symbol that replaced it, and that one has the index in
      // the output.
      h = elf_follow_link(h);
      d->this_hdr.sh_info = static_cast<uint32_t>(h->indx);
    } else {
      KODO_ASSERT(h);
      d->this_hdr.sh_info = 0;
    }
  }

  // The assembler makes a group's contents itself and its members are the
  // sections of its own file; a link leaves the contents to be made here,
  // from the output sections its members went to.
  bool contents_from_assembler = true;
  // The filled words are written with the headers in either case.
  d->this_hdr.contents = sec->contents;
  if (!sec->contents) {
    contents_from_assembler = false;
    // At least one byte is requested, so that null means a failed allocation and not an empty
    // group.
    sec->contents = static_cast<uint8_t *>(kodo_zalloc(abfd, sec->size ? sec->size : 1));
    d->this_hdr.contents = sec->contents;
    if (!sec->contents) {
      *failedptr = true;
      return;
    }
  }
  if (sec->size < 4) {
    // No room even for the flag word.
    KODO_ASSERT(sec->size >= 4);
    return;
  }
  // Members are written from the end backwards; the first word keeps the
  // flags, so the walk never writes below contents + 4.
  uint8_t *loc = sec->contents + (sec->size & ~kodo_size_type{3});
  // The members form a ring, so the walk ends on meeting the first one again, or at a null link.
  kodo_section *first = elf_next_in_group(d);
  kodo_section *elt = first;
  while (elt) {
    kodo_section *s = elt;
    unsigned idx;
    bool skip = false;
    if (!contents_from_assembler) {
      // After a link the members are input sections, so the number of the output section is
      // written. Discarded members are skipped, since they have no section in the output.
      s = s->output_section;
      skip = elt->output_section && sec_discarded(elt);
      idx = s ? static_cast<unsigned>(elf_sec_data(s)->this_idx) : 0;
    } else {
      idx = static_cast<unsigned>(elf_sec_data(s)->this_idx);
    }
    if (!skip) {
      // A group of 12 bytes has room for two members, at offsets 8 and 4. A third would reach the
      // flag word at 0, so the walk stops there.
      if (loc - 4 < sec->contents + 4) {
        kodo_assert(__FILE__, __LINE__);
        break;
      }
      loc -= 4;
      kodo_h_put_32(abfd, idx, loc);
    }
    elt = elf_next_in_group(elf_sec_data(elt));
    if (elt == first) break;
  }
  // The size must have been exactly one word for the flags and one for each member written; a
  // larger one would leave unfilled words after the flags.
  KODO_ASSERT(loc == sec->contents + 4);
  kodo_h_put_32(abfd, (sec->flags & SEC_LINK_ONCE) ? GRP_COMDAT : 0, sec->contents);
}

// ----------------------------------------------------------------- layout

int64_t _kodo_elf_assign_file_position_for_section(elf_internal_shdr *i_shdrp, int64_t offset, bool align) {
  // Rounds up with a mask, which needs a power of two: offset 0x45 with alignment 16 becomes 0x50.
  // If the sum wraps, the result is -1, and passing -1 on to the next call gives -1 again, so one
  // failure carries through the whole layout.
  if (align && i_shdrp->sh_addralign > 1) {
    uint64_t a = i_shdrp->sh_addralign;
    uint64_t o = static_cast<uint64_t>(offset);
    uint64_t r = (o + a - 1) & ~(a - 1);
    offset = r < o ? -1 : static_cast<int64_t>(r);
  }
  // A NOBITS section is given an offset too, but the position returned is not moved past it
  // because it has no bytes in the file.
  i_shdrp->sh_offset = static_cast<uint64_t>(offset);
  if (i_shdrp->section) i_shdrp->section->filepos = offset;
  // A position past the largest file offset is all ones too; writing there
  // then fails.
  if (i_shdrp->sh_type != SHT_NOBITS && offset >= 0) {
    // Returns the first free byte after the section: offset 0x50 and size 0x30 give 0x80. A sum
    // smaller than the size has wrapped around.
    uint64_t end = static_cast<uint64_t>(offset) + i_shdrp->sh_size;
    offset = end < i_shdrp->sh_size || end > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(end);
  }
  return offset;
}

namespace {

// Tells tables whose size is settled later from ordinary sections. A relocation header with a
// section of its own, such as .rela.dyn, is laid out normally. Unused table numbers are 0 and
// match nothing, as the caller starts at 1.
bool is_later_table(elf_obj_tdata *t, unsigned i, const elf_internal_shdr *hdr) {
  if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && !hdr->section) return true;
  return i == t->symtab_section || i == t->symtab_shndx_section || i == t->strtab_section;
}

}  // namespace

// Declared between the two unnamed namespaces on purpose: inside one of them it would name a
// separate function local to this file.
bool assign_file_positions_for_segments(kodo_file *abfd, kodo_link_info *link_info);

namespace {

bool assign_file_positions_except_relocs(kodo_file *abfd, kodo_link_info *link_info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_ehdr *i_ehdrp = &t->elf_header;
  const elf_backend_data *bed = bed_of(abfd);
  unsigned num_sec = t->num_elf_sections;
  int64_t off;

  if (!(abfd->flags & (EXEC_P | DYNAMIC)) && abfd->format != kodo_core) {
    // An object has no segments, so its sections simply follow the file header in the order of
    // their numbers.
    off = i_ehdrp->e_ehsize;
    for (unsigned i = 1; i < num_sec; i++) {
      elf_internal_shdr *hdr = t->elf_sect_ptr[i];
      if (is_later_table(t, i, hdr))
        hdr->sh_offset = UNPLACED;
      else
        off = _kodo_elf_assign_file_position_for_section(hdr, off, true);
    }
  } else {
    if (!assign_file_positions_for_segments(abfd, link_info)) return false;
    // The segment layout leaves the end of what it placed in next_file_pos.
    off = t->next_file_pos;
  }
  uint64_t align = uint64_t{1} << bed->size_info->log_file_align;
  // The section header table is aligned for its class: with an alignment of 8, 0x123 becomes
  // 0x128.
  off = static_cast<int64_t>((static_cast<uint64_t>(off) + align - 1) & ~(align - 1));
  i_ehdrp->e_shoff = static_cast<uint64_t>(off);
  // Space for the section headers is set aside here although they are written last; the symbol
  // tables and relocations go behind it.
  off += static_cast<int64_t>(i_ehdrp->e_shnum) * i_ehdrp->e_shentsize;
  t->next_file_pos = off;
  return true;
}

// How a report names section header I: by its section, or, for a table
// the writer makes itself, by the table's name.
std::string header_subject(elf_obj_tdata *t, unsigned i) {
  // Needs elf_sect_ptr to be filled. Relocation headers have no section, so they are named after
  // the section in sh_info, and whatever remains is reported by its number.
  const elf_internal_shdr *hdr = t->elf_sect_ptr[i];
  const char *name = hdr->section != nullptr        ? hdr->section->name
                     : i == t->shstrtab_section     ? ".shstrtab"
                     : i == t->symtab_section       ? ".symtab"
                     : i == t->strtab_section       ? ".strtab"
                     : i == t->symtab_shndx_section ? ".symtab_shndx"
                                                    : nullptr;
  if (name != nullptr) return std::string(_("section")) + " `" + name + "'";
  if ((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && hdr->sh_info < t->num_elf_sections &&
      t->elf_sect_ptr[hdr->sh_info]->section != nullptr)
    return std::string(_("relocations of section")) + " `" + t->elf_sect_ptr[hdr->sh_info]->section->name + "'";
  return std::string(_("section header")) + " " + std::to_string(i);
}

// One range to test; place tells the report whether it holds addresses, load addresses or file
// offsets.
struct fit_check {
  kodo_fit_place place;
  kodo_vma start, size;
};

// Whether each range of CHECKS fits BITS bits; the first that does not is
// reported with the name SUBJECT gives, which is made only then.
template <class Subject>
bool ranges_fit(kodo_file *abfd, std::initializer_list<fit_check> checks, unsigned bits, Subject subject) {
  for (const fit_check &c : checks)
    if (!kodo_value_fits(c.size, bits) || !kodo_range_fits(c.start, c.size, bits))
      return _kodo_fits_or_report(abfd, subject().c_str(), c.place, c.start, c.size, bits);
  return true;
}

// Whether the class's fields hold every address, size and file offset laid
// out so far (tables placed later still have UNPLACED offsets); the first
// that does not fit is reported.
bool header_values_fit(kodo_file *abfd) {
  unsigned bits = bed_of(abfd)->size_info->arch_size;
  // The values are 64 bits wide themselves, so the 64-bit class can hold them all.
  if (bits >= 64) return true;
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_internal_ehdr *h = &t->elf_header;
  if (!_kodo_start_fits_or_report(abfd, bits)) return false;
  for (unsigned i = 1; i < t->num_elf_sections; i++) {
    const elf_internal_shdr *hdr = t->elf_sect_ptr[i];
    // A section that takes no memory adds no length to the address test, and one that takes no
    // file space adds none to the offset test. A large .bss near the end of a file therefore does
    // not fail for file bytes it never uses.
    bool alloc = (hdr->sh_flags & SHF_ALLOC) != 0;
    bool in_file = hdr->sh_type != SHT_NOBITS && hdr->sh_offset != UNPLACED;
    // The size alone first, also for a section without addresses or bytes.
    if (!ranges_fit(
            abfd,
            {{kodo_fit_addresses, 0, hdr->sh_size},
             {kodo_fit_addresses, hdr->sh_addr, alloc ? hdr->sh_size : 0},
             {kodo_fit_file_offsets, hdr->sh_offset == UNPLACED ? 0 : hdr->sh_offset, in_file ? hdr->sh_size : 0}},
            bits, [&] { return header_subject(t, i); }))
      return false;
  }
  // For such a back end the physical address is not tested, as zero stands in for it.
  bool zero_paddr = elf_bed_flag(bed_of(abfd), ELF_BED_WANT_P_PADDR_SET_TO_ZERO);
  for (unsigned i = 0; i < h->e_phnum && t->phdr != nullptr; i++) {
    const elf_internal_phdr *p = &t->phdr[i];
    if (!ranges_fit(abfd,
                    {{kodo_fit_addresses, p->p_vaddr, p->p_memsz},
                     {kodo_fit_load_addresses, zero_paddr ? 0 : p->p_paddr, zero_paddr ? 0 : p->p_memsz},
                     {kodo_fit_file_offsets, p->p_offset, p->p_filesz}},
                    bits, [&] { return std::string(_("segment")) + " " + std::to_string(i); }))
      return false;
  }
  return ranges_fit(abfd, {{kodo_fit_file_offsets, h->e_phoff, static_cast<uint64_t>(h->e_phnum) * h->e_phentsize}},
                    bits, [] { return std::string(_("program headers")); }) &&
         ranges_fit(abfd, {{kodo_fit_file_offsets, h->e_shoff, static_cast<uint64_t>(h->e_shnum) * h->e_shentsize}},
                    bits, [] { return std::string(_("section headers")); });
}

}  // namespace

// Does everything that must be settled before the first byte is written: file header, section
// headers, numbers, symbols, groups, then positions. Each step reads results of the ones before
// it, so the order is fixed. A null link_info means an output that does not come from a link.
bool _kodo_elf_compute_section_file_positions(kodo_file *abfd, kodo_link_info *link_info) {
  // The layout is made once; later calls must not move sections that may have been written
  // already.
  if (abfd->output_has_begun) return true;
  const elf_backend_data *bed = bed_of(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);
  if (bed->begin_write_processing) bed->begin_write_processing(abfd, link_info);
  if (!prep_headers(abfd)) return false;
  // Runs after prep_headers so that the back end can override fields of the file header.
  if (bed->post_process_headers) bed->post_process_headers(abfd, link_info);

  bool failed = false;
  kodo_map_over_sections(abfd, elf_fake_sections, &failed);
  if (failed) return false;
  bool need_symtab = false;
  if (!assign_section_numbers(abfd, link_info, &need_symtab)) return false;

  kodo_strtab *strtab = nullptr;
  // Only an output made without a link gets its symbols built here.
  if (link_info == nullptr && need_symtab) {
    if (!swap_out_syms(abfd, &strtab)) return false;
  }
  // Comes after the numbering and the symbols, because group contents hold section numbers and
  // sh_info a symbol index.
  if (link_info == nullptr) {
    kodo_map_over_sections(abfd, kodo_elf_set_group_contents, &failed);
    if (failed) {
      if (strtab) _kodo_stringtab_free(strtab);
      return false;
    }
  }

  elf_internal_shdr *shstrtab_hdr = &t->shstrtab_hdr;
  shstrtab_hdr->sh_type = SHT_STRTAB;
  shstrtab_hdr->sh_flags = 0;
  shstrtab_hdr->sh_addr = 0;
  shstrtab_hdr->sh_size = _kodo_elf_strtab_size(t->strtab_ptr);
  shstrtab_hdr->sh_entsize = 0;
  shstrtab_hdr->sh_link = 0;
  shstrtab_hdr->sh_info = 0;
  shstrtab_hdr->sh_addralign = 1;

  // The fit test comes before anything is written in this function, so a file too large for its
  // class is refused early.
  if (!assign_file_positions_except_relocs(abfd, link_info) || !header_values_fit(abfd)) {
    if (strtab) _kodo_stringtab_free(strtab);
    return false;
  }

  // The symbol tables go behind the section headers. The names are written at once because their
  // table is freed here, while the symbol records stay on their header for the final write.
  if (link_info == nullptr && need_symtab && strtab) {
    int64_t off = t->next_file_pos;
    off = _kodo_elf_assign_file_position_for_section(&t->symtab_hdr, off, true);
    if (t->symtab_shndx_hdr.sh_size != 0)
      off = _kodo_elf_assign_file_position_for_section(&t->symtab_shndx_hdr, off, true);
    off = _kodo_elf_assign_file_position_for_section(&t->strtab_hdr, off, true);
    t->next_file_pos = off;
    bool ok = kodo_seek(abfd, static_cast<int64_t>(t->strtab_hdr.sh_offset), SEEK_SET) == 0 &&
              _kodo_stringtab_emit(abfd, strtab);
    _kodo_stringtab_free(strtab);
    if (!ok) return false;
  } else if (strtab) {
    _kodo_stringtab_free(strtab);
  }
  // Set on success only, so a failed attempt does not pass for a finished layout.
  abfd->output_has_begun = 1;
  return true;
}

// Places the relocation headers that the layout left unplaced, continuing at next_file_pos.
// Headers that already have an offset are not touched.
void _kodo_elf_assign_file_positions_for_relocs(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  int64_t off = t->next_file_pos;
  for (unsigned i = 1; i < t->num_elf_sections; i++) {
    elf_internal_shdr *h = t->elf_sect_ptr[i];
    if ((h->sh_type == SHT_REL || h->sh_type == SHT_RELA) && h->sh_offset == UNPLACED)
      off = _kodo_elf_assign_file_position_for_section(h, off, true);
  }
  t->next_file_pos = off;
}

// Finishes the file. Section data may have been written earlier through
// _kodo_elf_set_section_contents; what remains is relocations, tables held in memory, section
// names and, last of all, the headers.
bool _kodo_elf_write_object_contents(kodo_file *abfd) {
  const elf_backend_data *bed = bed_of(abfd);
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!abfd->output_has_begun && !_kodo_elf_compute_section_file_positions(abfd, nullptr)) return false;
  bool failed = false;
  // Must come before the positions are assigned, since the relocation headers start with size 0
  // and would all be given the same place.
  kodo_map_over_sections(abfd, bed->size_info->write_relocs, &failed);
  if (failed) return false;
  _kodo_elf_assign_file_positions_for_relocs(abfd);
  for (unsigned count = 1; count < t->elf_header.e_shnum; count++) {
    elf_internal_shdr *h = t->elf_sect_ptr[count];
    // The hook sees each header before its contents go out, so changes it makes to them still
    // reach the file.
    if (bed->section_processing) (*bed->section_processing)(abfd, h);
    if (h->contents) {
      if (kodo_seek(abfd, static_cast<int64_t>(h->sh_offset), SEEK_SET) != 0 ||
          kodo_bwrite(h->contents, h->sh_size, abfd) != h->sh_size)
        return false;
    }
  }
  if (t->strtab_ptr) {
    if (kodo_seek(abfd, static_cast<int64_t>(t->shstrtab_hdr.sh_offset), SEEK_SET) != 0 ||
        !_kodo_elf_strtab_emit(abfd, t->strtab_ptr))
      return false;
  }
  // The last chance for the back end to change the headers before they are written.
  if (bed->final_write_processing) bed->final_write_processing(abfd, t->is_link_output);
  // Tested a second time because symbol tables and relocations had no offsets at the first test.
  if (!header_values_fit(abfd) || !bed->size_info->write_shdrs_and_ehdr(abfd)) return false;
  // Runs when the whole file is written, and its result decides whether the write as a whole
  // succeeded.
  if (t->after_write_hook) return t->after_write_hook(abfd);
  return true;
}

bool _kodo_elf_write_corefile_contents(kodo_file *abfd) { return _kodo_elf_write_object_contents(abfd); }

// The first call fixes the layout, so section sizes, alignments and the symbol list have to be
// final before data is written. Later calls just seek to the section's offset plus the given one
// and write there.
bool _kodo_elf_set_section_contents(kodo_file *abfd, kodo_section *section, const void *location, kodo_file_ptr offset,
                                    kodo_size_type count) {
  if (!abfd->output_has_begun && !_kodo_elf_compute_section_file_positions(abfd, nullptr)) return false;
  elf_internal_shdr *hdr = &elf_sec_data(section)->this_hdr;
  int64_t pos = static_cast<int64_t>(hdr->sh_offset) + offset;
  if (kodo_seek(abfd, pos, SEEK_SET) != 0 || kodo_bwrite(location, count, abfd) != count) return false;
  return true;
}
