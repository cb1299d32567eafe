// Sections from ELF headers: dispatch of each section header of an input,
// library sections from headers and from program headers, section groups,
// link-order links, the special-section tables and the new-section hook.
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/cursor.h"

namespace {

// A set of section headers no ELF file has (a second symbol table, a third
// relocation section for one section): the file is damaged, not readable
// as this format.
bool not_elf_layout(void) {
  // The result is a constant false so that callers can set the error and fail in one return
  // statement.
  kodo_set_error(kodo_error_wrong_format);
  return false;
}

// Each entry gives a prefix, its length, a suffix rule, the section type and its flags;
// _kodo_elf_get_special_section applies the rule. 0 asks for the exact name, -2 also allows a dot
// after the prefix, -1 allows other endings too, and a positive number is the length of a required
// ending. A null prefix ends the table, so it must stay last.
const elf_special_section special_sections_b[] = {{".bss", 4, -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_c[] = {{".comment", 8, 0, SHT_PROGBITS, 0}, {nullptr, 0, 0, 0, 0}};
// ".data" with -2 takes ".data" and ".data.x" but not ".data1", which therefore has an entry of
// its own.
const elf_special_section special_sections_d[] = {{".data", 5, -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                  {".data1", 6, 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                  {".debug", 6, 0, SHT_PROGBITS, 0},
                                                  {".debug_line", 11, 0, SHT_PROGBITS, 0},
                                                  {".debug_info", 11, 0, SHT_PROGBITS, 0},
                                                  {".debug_abbrev", 13, 0, SHT_PROGBITS, 0},
                                                  {".debug_aranges", 14, 0, SHT_PROGBITS, 0},
                                                  {".dynamic", 8, 0, SHT_DYNAMIC, SHF_ALLOC},
                                                  {".dynstr", 7, 0, SHT_STRTAB, SHF_ALLOC},
                                                  {".dynsym", 7, 0, SHT_DYNSYM, SHF_ALLOC},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_f[] = {{".fini", 5, 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR},
                                                  {".fini_array", 11, 0, SHT_FINI_ARRAY, SHF_ALLOC + SHF_WRITE},
                                                  {nullptr, 0, 0, 0, 0}};
// The -2 lets ".gnu.linkonce.b.x" match. ".gnu.version" asks for the exact name, so it does not
// catch ".gnu.version_d" or ".gnu.version_r", which have other types.
const elf_special_section special_sections_g[] = {{".gnu.linkonce.b", 15, -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE},
                                                  {".got", 4, 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                  {".gnu.version", 12, 0, SHT_GNU_versym, 0},
                                                  {".gnu.version_d", 14, 0, SHT_GNU_verdef, 0},
                                                  {".gnu.version_r", 14, 0, SHT_GNU_verneed, 0},
                                                  {".gnu.liblist", 12, 0, SHT_GNU_LIBLIST, SHF_ALLOC},
                                                  {".gnu.conflict", 13, 0, SHT_RELA, SHF_ALLOC},
                                                  {".gnu.hash", 9, 0, SHT_GNU_HASH, SHF_ALLOC},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_h[] = {{".hash", 5, 0, SHT_HASH, SHF_ALLOC}, {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_i[] = {{".init", 5, 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR},
                                                  {".init_array", 11, 0, SHT_INIT_ARRAY, SHF_ALLOC + SHF_WRITE},
                                                  {".interp", 7, 0, SHT_PROGBITS, 0},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_l[] = {{".line", 5, 0, SHT_PROGBITS, 0}, {nullptr, 0, 0, 0, 0}};
// The order matters: ".note" with -1 would also match ".note.GNU-stack" and give it SHT_NOTE, so
// the longer name must be tried first.
const elf_special_section special_sections_n[] = {
    {".note.GNU-stack", 15, 0, SHT_PROGBITS, 0}, {".note", 5, -1, SHT_NOTE, 0}, {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_p[] = {{".preinit_array", 14, 0, SHT_PREINIT_ARRAY, SHF_ALLOC + SHF_WRITE},
                                                  {".plt", 4, 0, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR},
                                                  {nullptr, 0, 0, 0, 0}};
// ".rela" has to stand before ".rel", since ".rela.text" starts with both prefixes and the first
// match is taken.
const elf_special_section special_sections_r[] = {{".rodata", 7, -2, SHT_PROGBITS, SHF_ALLOC},
                                                  {".rodata1", 8, 0, SHT_PROGBITS, SHF_ALLOC},
                                                  {".rela", 5, -1, SHT_RELA, 0},
                                                  {".rel", 4, -1, SHT_REL, 0},
                                                  {nullptr, 0, 0, 0, 0}};
// In ".stabstr" the prefix is the first 5 characters and the required ending the next 3. So
// ".stabstr" and ".stab.indexstr" match as string tables, while ".stab" alone does not.
const elf_special_section special_sections_s[] = {{".shstrtab", 9, 0, SHT_STRTAB, 0},
                                                  {".strtab", 7, 0, SHT_STRTAB, 0},
                                                  {".symtab", 7, 0, SHT_SYMTAB, 0},
                                                  {".stabstr", 5, 3, SHT_STRTAB, 0},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_t[] = {{".text", 5, -2, SHT_PROGBITS, SHF_ALLOC + SHF_EXECINSTR},
                                                  {".tbss", 5, -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS},
                                                  {".tdata", 6, -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE + SHF_TLS},
                                                  {nullptr, 0, 0, 0, 0}};
const elf_special_section special_sections_z[] = {{".zdebug_line", 12, 0, SHT_PROGBITS, 0},
                                                  {".zdebug_info", 12, 0, SHT_PROGBITS, 0},
                                                  {".zdebug_abbrev", 14, 0, SHT_PROGBITS, 0},
                                                  {".zdebug_aranges", 15, 0, SHT_PROGBITS, 0},
                                                  {nullptr, 0, 0, 0, 0}};

// Tables by the second character of the name, 'b' to 'z'.
const elf_special_section *const special_sections[] = {special_sections_b,
                                                       special_sections_c,
                                                       special_sections_d,
                                                       nullptr,
                                                       special_sections_f,
                                                       special_sections_g,
                                                       special_sections_h,
                                                       special_sections_i,
                                                       nullptr,
                                                       nullptr,
                                                       special_sections_l,
                                                       nullptr,
                                                       special_sections_n,
                                                       nullptr,
                                                       special_sections_p,
                                                       nullptr,
                                                       special_sections_r,
                                                       special_sections_s,
                                                       special_sections_t,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       nullptr,
                                                       special_sections_z};

const elf_backend_data *bed_of(kodo_file *f) { return get_elf_backend_data(f); }

unsigned sym_size(kodo_file *f) { return bed_of(f)->size_info->sizeof_sym; }

// The index is not checked here, so callers must first compare it with num_elf_sections. The
// pointer can change as headers are processed: section_from_shdr_1 redirects some slots to copies
// kept elsewhere.
elf_internal_shdr *hdr_at(kodo_file *f, unsigned i) { return elf_tdata(f)->elf_sect_ptr[i]; }

// A usable group has a flag word and at least one member, each 4 bytes long: a size of 12 means
// two members. The loops over sh_size / 4 entries count on this check.
bool valid_group_hdr(const elf_internal_shdr *h) {
  return h->sh_type == SHT_GROUP && h->sh_size >= 8 && h->sh_entsize == 4 && h->sh_size % 4 == 0;
}

// Group section contents in memory: entry 0 the flag word, entry k a pointer
// to the member's header.
union group_entry {
  // The 64-bit flag word keeps an entry at 8 bytes even where pointers are shorter. Which field is
  // valid depends on the position alone: entry 0 is read through flags, later ones through shdr.
  uint64_t flags;
  elf_internal_shdr *shdr;
};

// A section counts as tied once setup_group has given it a next member; a lone member points to
// itself, so it counts too. A null section is accepted and gives false.
bool in_group_list(kodo_section *s) { return s && elf_next_in_group(elf_sec_data(s)) != nullptr; }

// Reads and converts the contents of every valid group header, once.
bool setup_group_list(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  unsigned shnum = t->num_elf_sections;
  unsigned num_group = 0;
  // This pass counts the valid headers to size the array. The second pass applies the same test,
  // so it fills exactly the slots counted here.
  for (unsigned i = 0; i < shnum; i++)
    if (valid_group_hdr(hdr_at(abfd, i))) num_group++;
  if (num_group == 0) {
    // num_group has three states: 0 means the groups have not been read, -1 that there are none,
    // and a positive value is their number. Leaving 0 here would make each later call scan the
    // headers again.
    t->num_group = -1;
    return true;
  }
  t->group_sect_ptr = static_cast<elf_internal_shdr **>(kodo_zalloc2(abfd, num_group, sizeof(elf_internal_shdr *)));
  if (!t->group_sect_ptr) return false;
  t->num_group = static_cast<int>(num_group);
  num_group = 0;
  for (unsigned i = 0; i < shnum; i++) {
    elf_internal_shdr *shdr = hdr_at(abfd, i);
    if (!valid_group_hdr(shdr)) continue;
    t->group_sect_ptr[num_group++] = shdr;
    // Each 4-byte word becomes an 8-byte entry: the size doubles. Check it
    // against the file and for overflow before allocating.
    uint64_t size = shdr->sh_size;
    // The order of the tests matters: the first one shows that size is not above the limit, so the
    // subtraction in the last cannot wrap. With a limit of 1000 and a size of 12, an offset of 990
    // is refused because it is above 988.
    if (size > known_bytes_limit(abfd) || size > (~uint64_t{0} >> 1) ||
        shdr->sh_offset > known_bytes_limit(abfd) - size) {
      kodo_error_handler(_("%B: Corrupt size field in group section header: 0x%lx"), abfd,
                         static_cast<unsigned long>(size));
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // For a size of 12, n is 3 and the entries take 24 bytes in memory. sh_size keeps the size in
    // the file, so loops over the entries must divide it by 4, not by 8.
    uint64_t n = size / 4;
    auto *entries = static_cast<group_entry *>(kodo_zalloc2(abfd, n, sizeof(group_entry)));
    if (!entries) {
      kodo_error_handler(_("%B: Corrupt size field in group section header: 0x%lx"), abfd,
                         static_cast<unsigned long>(size));
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    std::vector<unsigned char> raw(size);
    if (kodo_seek(abfd, static_cast<int64_t>(shdr->sh_offset), SEEK_SET) != 0 ||
        kodo_bread(raw.data(), size, abfd) != (size))
      return false;
    kodo_cursor cur = kodo_cursor::make(raw.data(), raw.size());
    entries[0].flags = cursor_h32(abfd, cur);
    for (uint64_t k = 1; k < n; k++) {
      unsigned idx = cursor_h32(abfd, cur);
      // A bad index is reported and replaced by 0, so that the entry still gets a header pointer.
      // Header 0 normally describes no section, and check_groups then refuses the group for it.
      if (idx >= shnum) {
        kodo_error_handler(_("%B: invalid SHT_GROUP entry"), abfd);
        idx = 0;
      }
      entries[k].shdr = hdr_at(abfd, idx);
    }
    // From here on the contents of a group header are converted entries, not the bytes of the
    // file, and must be read as group_entry.
    shdr->contents = reinterpret_cast<unsigned char *>(entries);
    // This covers a group section made before its list was read. When the list is read first, the
    // SHT_GROUP case of section_from_shdr_1 sets the same flags.
    if (shdr->section && (entries[0].flags & GRP_COMDAT))
      shdr->section->flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
  }
  return true;
}

// The name of the member M of a group, for reports.
const char *member_name(kodo_file *abfd, const elf_internal_shdr *m) {
  if (m->section) return m->section->name;
  const char *name = kodo_elf_string_from_elf_section(abfd, elf_tdata(abfd)->elf_header.e_shstrndx, m->sh_name);
  // The result is never null, so callers can pass it straight to a %s.
  return name ? name : "";
}

// Ties the members of every group to it and checks that a copy can write
// the groups back: each entry names a section that is no group itself,
// that is marked as a member and that no other entry names, and every
// section marked as a member is named by a group.  Every fault found is
// reported; false when there is one.
bool check_groups(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  bool result = true;
  // The group that names each member.
  std::unordered_map<const elf_internal_shdr *, const elf_internal_shdr *> named_by;
  // With no groups num_group is -1 and the loop does not run, but the search for unclaimed
  // sections below still does.
  for (int i = 0; i < t->num_group; i++) {
    elf_internal_shdr *shdr = t->group_sect_ptr[i];
    auto *entries = reinterpret_cast<group_entry *>(shdr->contents);
    if (!entries) continue;
    const char *group = shdr->section ? shdr->section->name : "";
    uint64_t n = shdr->sh_size / 4;
    for (uint64_t k = 1; k < n; k++) {
      elf_internal_shdr *m = entries[k].shdr;
      if (m->sh_type == SHT_GROUP) {
        kodo_error_handler(_("%B: section `%s' in group [%s] is a group section"), abfd, member_name(abfd, m), group);
        result = false;
        continue;
      }
      // A relocation header may lack a section without fault, because section_from_shdr_1 attaches
      // it to the section it relocates. For other types a missing section means that the member
      // could not be read.
      if (!m->section && m->sh_type != SHT_REL && m->sh_type != SHT_RELA) {
        kodo_error_handler(_("%B: unknown [%d] section `%s' in group [%s]"), abfd, static_cast<int>(m->sh_type),
                           member_name(abfd, m), group);
        result = false;
        continue;
      }
      // One map serves all groups. emplace leaves an existing entry alone, so on a repeat
      // seen.first->second is the group that named the member first; comparing it with shdr tells
      // a repeat within one group from a clash of two groups.
      auto seen = named_by.emplace(m, shdr);
      if (!seen.second) {
        const elf_internal_shdr *other = seen.first->second;
        if (other == shdr)
          kodo_error_handler(_("%B: section `%s' is named more than once in group [%s]"), abfd, member_name(abfd, m),
                             group);
        else
          kodo_error_handler(_("%B: section `%s' in group [%s] is also in group [%s]"), abfd, member_name(abfd, m),
                             group, other->section ? other->section->name : "");
        result = false;
        continue;
      }
      // An entry takes 4 bytes in the group, so each such member shortens the section by that
      // much: a flag word, a code section and its relocations go from 12 bytes to 8.
      if (!m->section) {
        // Relocations are not carried into an output's group.
        if (shdr->section) shdr->section->size -= 4;
      } else if (!in_group_list(m->section)) {
        // The group names it, but it does not say it belongs to a group:
        // a copy would write the group without it.
        kodo_error_handler(_("%B: section `%s' in group [%s] is not marked as a member of a group"), abfd,
                           m->section->name, group);
        result = false;
      } else {
        // setup_group links the members to each other; the pointer from a member back to its group
        // section is set only here, after the entry has passed the checks above.
        elf_section_links *l = elf_sec_links(abfd, elf_sec_data(m->section));
        if (!l) return false;
        l->sec_group = shdr->section;
      }
    }
  }
  // A section that says it belongs to a group no group names would be
  // written as a member of none.
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if ((elf_sec_data(s)->this_hdr.sh_flags & SHF_GROUP) && !(s->flags & SEC_GROUP) &&
        elf_group_name(elf_sec_data(s)) == nullptr) {
      // setup_group gives a name to each section it ties to a group, so a missing name shows that
      // no valid group listed this one.
      kodo_error_handler(_("%B: no group info for section %A"), abfd, s);
      result = false;
    }
  return result;
}

// Ties a new section marked SHF_GROUP to the group that names its header. Members form a ring
// through next_in_group and share the group's name, and the group section points into the ring.
// Returns true with nothing tied when no group names the header, which check_groups reports later.
bool setup_group(kodo_file *abfd, elf_internal_shdr *hdr, kodo_section *newsect) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // The first member met triggers the reading of all groups; later calls find num_group set and go
  // straight to the search.
  if (t->num_group == 0 && !setup_group_list(abfd)) return false;
  if (t->num_group != -1) {
    for (int i = 0; i < t->num_group; i++) {
      elf_internal_shdr *shdr = t->group_sect_ptr[i];
      auto *entries = reinterpret_cast<group_entry *>(shdr->contents);
      uint64_t n = shdr->sh_size / 4;
      // Members are compared by the address of the header, not by its contents, so hdr must be the
      // same object the group list points to.
      bool member = false;
      for (uint64_t k = 1; k < n; k++)
        if (entries[k].shdr == hdr) {
          member = true;
          break;
        }
      if (!member) continue;
      // A member that is already tied supplies both the name and the place to insert, so the
      // signature symbol is looked up only for the first member of a group.
      kodo_section *found = nullptr;
      for (uint64_t k = 1; k < n; k++)
        if (in_group_list(entries[k].shdr->section)) {
          found = entries[k].shdr->section;
          break;
        }
      elf_section_links *nd = elf_sec_links(abfd, elf_sec_data(newsect));
      if (!nd) return false;
      if (found) {
        // The links record can be used without a test: the next_in_group that made this member
        // count as tied is stored in it.
        elf_section_links *fd = elf_sec_data(found)->links;
        nd->group.name = fd->group.name;
        // The new section goes in right after the one found, so the ring stays closed. Starting
        // with A alone, adding B gives A, B, A; adding C after A gives A, C, B, A.
        nd->next_in_group = fd->next_in_group;
        fd->next_in_group = newsect;
      } else {
        // The group's name is that of its signature symbol.
        unsigned link = shdr->sh_link;
        if (link >= t->num_elf_sections || hdr_at(abfd, link)->sh_type != SHT_SYMTAB) {
          kodo_error_handler(_("%B: sh_link [%d] in section `%s' is incorrect"), abfd, static_cast<int>(link),
                             member_name(abfd, shdr));
          kodo_set_error(kodo_error_wrong_format);
          return false;
        }
        // The symbol table may come later in the file than this section, so it is processed now.
        // symhdr is taken only afterwards, because this call can redirect the table's slot in
        // elf_sect_ptr.
        if (!kodo_section_from_shdr(abfd, link)) return false;
        elf_internal_shdr *symhdr = &t->symtab_hdr;
        if (t->symtab_section != link) symhdr = hdr_at(abfd, link);
        // sh_info is the index of the signature symbol. A table of 240 bytes with 24-byte symbols
        // has 10 of them, so 9 is the last index accepted.
        if (shdr->sh_info >= symhdr->sh_size / bed_of(abfd)->size_info->sizeof_sym) {
          kodo_error_handler(_("%B: sh_info [%d] in section `%s' is incorrect"), abfd, static_cast<int>(shdr->sh_info),
                             member_name(abfd, shdr));
          kodo_set_error(kodo_error_wrong_format);
          return false;
        }
        // Room for a single symbol: 24 bytes hold an ELF64 entry, and thus the 16-byte ELF32 one
        // too, and 4 bytes hold one extended section index.
        elf_internal_sym isym;
        unsigned char esym[24];
        unsigned char eshndx[4];
        if (!kodo_elf_get_elf_syms(abfd, symhdr, 1, shdr->sh_info, &isym, esym, eshndx)) return false;
        nd->group.name = kodo_elf_sym_name(abfd, symhdr, &isym, nullptr);
        if (!nd->group.name) return false;
        // The first member points to itself. That closes a ring of one and makes in_group_list
        // true, so the next member finds it.
        nd->next_in_group = newsect;
      }
      // The group section points to the member tied last. If it has not been made yet, the
      // SHT_GROUP case of section_from_shdr_1 sets this pointer when it is.
      if (shdr->section) {
        elf_section_links *gd = elf_sec_links(abfd, elf_sec_data(shdr->section));
        if (!gd) return false;
        gd->next_in_group = newsect;
      }
      break;
    }
  }
  // A section that no group names is reported once all are read.
  return true;
}

// Only the start of the name is compared, so ".debug_info", ".stab.index" and ".line" all count.
// The caller applies this to sections that are not allocated. A name of just "." has a null second
// character and gives false.
bool is_debug_name(const char *name) {
  if (name[0] != '.') return false;
  switch (name[1]) {
    case 'd': return strncmp(name + 1, "debug", 5) == 0;
    case 'g': return strncmp(name + 1, "gnu.linkonce.wi.", 16) == 0;
    case 'l': return strncmp(name + 1, "line", 4) == 0;
    case 's': return strncmp(name + 1, "stab", 4) == 0;
    case 'z': return strncmp(name + 1, "zdebug", 6) == 0;
  }
  return false;
}

bool make_plain(kodo_file *abfd, elf_internal_shdr *hdr, const char *name, unsigned index) {
  return _kodo_elf_make_section_from_shdr(abfd, hdr, name, static_cast<int>(index));
}

// Processes one header, guarding against headers that name each other.
bool section_from_shdr_1(kodo_file *abfd, unsigned shindex);

}  // namespace

// Makes whatever header shindex calls for. Processing one header can call back here for others it
// depends on, such as a relocation section for its symbol table and its target, so headers may be
// handled in any order and more than once.
bool kodo_section_from_shdr(kodo_file *abfd, unsigned shindex) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (shindex >= t->num_elf_sections) return false;
  if (t->sections_being_created) {
    // The mark is still set only while an outer call is working on the same header, so finding it
    // means that the headers depend on each other in a circle. Without this stop the calls would
    // not end.
    if (t->sections_being_created[shindex]) {
      kodo_error_handler(_("%B: warning: loop in section dependencies detected"), abfd);
      return false;
    }
    t->sections_being_created[shindex] = 1;
  }
  bool ok = section_from_shdr_1(abfd, shindex);
  // The mark is cleared after success and failure alike. A header processed early for another one
  // is met again in its own turn, and that must not look like a loop.
  if (t->sections_being_created) t->sections_being_created[shindex] = 0;
  return ok;
}

namespace {

// Types known to ELF are handled in the switch. The rest go to the attribute parser, then to the
// back end, and last to the rules for the reserved ranges. True does not promise a section: symbol
// tables, some string tables and attached relocations are only recorded.
bool section_from_shdr_1(kodo_file *abfd, unsigned shindex) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  elf_internal_shdr *hdr = hdr_at(abfd, shindex);
  unsigned num_sec = t->num_elf_sections;
  const char *name = kodo_elf_string_from_elf_section(abfd, t->elf_header.e_shstrndx, hdr->sh_name);
  if (!name) return false;

  switch (hdr->sh_type) {
    case SHT_NULL:
    case SHT_SHLIB: return true;

    case SHT_PROGBITS:
    case SHT_HASH:
    case SHT_NOTE:
    case SHT_NOBITS:
    case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY:
    case SHT_PREINIT_ARRAY:
    case SHT_GNU_HASH:
    case SHT_GNU_LIBLIST: return make_plain(abfd, hdr, name, shindex);

    case SHT_DYNAMIC: {
      // The section is made first because the correction of sh_link below has to change its copy
      // of the header too.
      if (!make_plain(abfd, hdr, name, shindex)) return false;
      if (hdr->sh_link >= num_sec || !hdr_at(abfd, hdr->sh_link)) return false;
      // The link of a dynamic section should name its string table. When it names something else,
      // the link of the dynamic symbol table is taken instead, as both use the same strings.
      if (hdr_at(abfd, hdr->sh_link)->sh_type != SHT_STRTAB) {
        const elf_internal_shdr *dynsym = nullptr;
        if (t->dynsymtab_section != 0) {
          dynsym = &t->dynsymtab_hdr;
        } else {
          // The dynamic symbol table may not have been processed yet, so its header is looked for
          // directly. Index 0 is the reserved null header.
          for (unsigned i = 1; i < num_sec; i++)
            if (hdr_at(abfd, i)->sh_type == SHT_DYNSYM) {
              dynsym = hdr_at(abfd, i);
              break;
            }
        }
        // Both copies of the header change together. print_dynamic_section reads the link through
        // elf_sect_ptr, and same_as_section_copy shares one copy only when the two are equal.
        if (dynsym) elf_sec_data(hdr->section)->this_hdr.sh_link = dynsym->sh_link, hdr->sh_link = dynsym->sh_link;
      }
      return true;
    }

    case SHT_SYMTAB: {
      // A relocation, group or string section may already have had this table processed; a repeat
      // is a success, not a second table.
      if (t->symtab_section == shindex) return true;
      if (hdr->sh_entsize != sym_size(abfd)) return false;
      // sh_info is one more than the index of the last local symbol, so it can equal the number of
      // symbols but not exceed it: with 10 symbols, 10 passes and 11 does not.
      if (hdr->sh_entsize && hdr->sh_info > hdr->sh_size / hdr->sh_entsize) return false;
      // A file has one symbol table: a second is a damaged header.
      if (t->symtab_section != 0) return not_elf_layout();
      t->symtab_section = shindex;
      t->symtab_hdr = *hdr;
      // The slot now leads to the kept copy, so a lookup by index and t->symtab_hdr see the same
      // header from here on.
      t->elf_sect_ptr[shindex] = &t->symtab_hdr;
      abfd->flags |= HAS_SYMS;
      // A static symbol table normally gets no section. Only one that is part of the loaded image
      // of a dynamic file does.
      if ((hdr->sh_flags & SHF_ALLOC) && (abfd->flags & DYNAMIC) && !make_plain(abfd, &t->symtab_hdr, name, shindex))
        return false;
      // Section indexes too large for a symbol are kept in a separate table that links back to
      // this one. It is brought in together with the symbols, unless it is known already; headers
      // after this one are searched first, then those before.
      if (t->symtab_shndx_section != 0 && hdr_at(abfd, t->symtab_shndx_section)->sh_link == shindex) return true;
      for (unsigned i = shindex + 1; i < num_sec; i++) {
        elf_internal_shdr *h2 = hdr_at(abfd, i);
        if (h2->sh_type == SHT_SYMTAB_SHNDX && h2->sh_link == shindex) return kodo_section_from_shdr(abfd, i);
      }
      for (unsigned i = 1; i < shindex; i++) {
        elf_internal_shdr *h2 = hdr_at(abfd, i);
        if (h2->sh_type == SHT_SYMTAB_SHNDX && h2->sh_link == shindex) return kodo_section_from_shdr(abfd, i);
      }
      return true;
    }

    case SHT_DYNSYM:
      if (t->dynsymtab_section == shindex) return true;
      if (hdr->sh_entsize != sym_size(abfd)) return false;
      if (t->dynsymtab_section != 0) return not_elf_layout();
      t->dynsymtab_section = shindex;
      t->dynsymtab_hdr = *hdr;
      t->elf_sect_ptr[shindex] = &t->dynsymtab_hdr;
      abfd->flags |= HAS_SYMS;
      // Unlike the static table, this one gets a section. The kept copy is passed, so the section
      // pointer lands in the header that elf_sect_ptr now leads to.
      return make_plain(abfd, &t->dynsymtab_hdr, name, shindex);

    case SHT_SYMTAB_SHNDX:
      if (t->symtab_shndx_section == shindex) return true;
      if (t->symtab_shndx_section != 0) return not_elf_layout();
      t->symtab_shndx_section = shindex;
      t->symtab_shndx_hdr = *hdr;
      t->elf_sect_ptr[shindex] = &t->symtab_shndx_hdr;
      // This table only serves the reading of symbols, so its header is recorded and no section is
      // made.
      return true;

    case SHT_STRTAB: {
      // A search started from another string table may have come through here already and made the
      // section.
      if (hdr->section) return true;
      // The table of section names is matched by its index in the file header. It is recorded
      // without a section.
      if (t->elf_header.e_shstrndx == shindex) {
        t->shstrtab_hdr = *hdr;
        t->elf_sect_ptr[shindex] = &t->shstrtab_hdr;
        return true;
      }
      // The strings of the static symbol table get no section either. The search below jumps to
      // this label when it finds that table only then.
      if (t->symtab_section != 0 && t->symtab_hdr.sh_link == shindex) {
      symtab_strtab:
        t->strtab_hdr = *hdr;
        t->elf_sect_ptr[shindex] = &t->strtab_hdr;
        return true;
      }
      // The dynamic strings are both recorded and given a section. hdr moves to the kept copy
      // first, so that the section pointer is stored there.
      if (t->dynsymtab_section != 0 && t->dynsymtab_hdr.sh_link == shindex) {
      dynsymtab_strtab:
        t->dynstrtab_hdr = *hdr;
        t->elf_sect_ptr[shindex] = &t->dynstrtab_hdr;
        hdr = &t->dynstrtab_hdr;
        return make_plain(abfd, hdr, name, shindex);
      }
      // Whose strings these are depends on a symbol table that may not have been seen yet. Headers
      // that link here are therefore processed first; if one turns out to be a symbol table, the
      // matching branch above finishes the work. Once both tables are known, this string table
      // belongs to neither and the search is skipped.
      if (t->symtab_section == 0 || t->dynsymtab_section == 0) {
        for (unsigned i = 1; i < num_sec; i++) {
          elf_internal_shdr *h2 = hdr_at(abfd, i);
          if (h2->sh_link != shindex) continue;
          // A string table that names itself as its link is refused before the call below would
          // report it as a loop.
          if (i == shindex) return false;
          if (!kodo_section_from_shdr(abfd, i)) return false;
          if (t->symtab_section == i) goto symtab_strtab;
          if (t->dynsymtab_section == i) goto dynsymtab_strtab;
        }
      }
      return make_plain(abfd, hdr, name, shindex);
    }

    case SHT_REL:
    case SHT_RELA: {
      unsigned want = hdr->sh_type == SHT_REL ? bed->size_info->sizeof_rel : bed->size_info->sizeof_rela;
      if (hdr->sh_entsize != want) return false;
      // Without a valid link the relocations cannot be tied to symbols. The section is kept as
      // plain data, so the rest of the file stays readable.
      if (hdr->sh_link >= num_sec) {
        kodo_error_handler(_("%B: invalid link %lu for reloc section %s (index %u)"), abfd,
                           static_cast<unsigned long>(hdr->sh_link), name, shindex);
        return make_plain(abfd, hdr, name, shindex);
      }
      // In a relocatable file a link to something other than a symbol table is replaced when the
      // file has exactly one symbol table. With none, or with two, there is no clear choice and
      // the link stays as it is.
      if (!(abfd->flags & (EXEC_P | DYNAMIC))) {
        unsigned ltype = hdr_at(abfd, hdr->sh_link)->sh_type;
        if (ltype != SHT_SYMTAB && ltype != SHT_DYNSYM) {
          unsigned found = 0, count = 0;
          for (unsigned i = 1; i < num_sec; i++) {
            unsigned ty = hdr_at(abfd, i)->sh_type;
            if (ty == SHT_SYMTAB || ty == SHT_DYNSYM) {
              count++;
              found = i;
            }
          }
          if (count == 1) hdr->sh_link = found;
        }
      }
      unsigned ltype = hdr_at(abfd, hdr->sh_link)->sh_type;
      // The symbol table must be processed before the next test, which compares the link with
      // t->symtab_section; that is still 0 until then.
      if ((ltype == SHT_SYMTAB || ltype == SHT_DYNSYM) && !kodo_section_from_shdr(abfd, hdr->sh_link)) return false;
      // Relocations are attached to a section only when they use the static symbol table and name
      // one target that is not itself a relocation section. Others, such as those for the dynamic
      // linker, become plain sections.
      if (hdr->sh_link != t->symtab_section || hdr->sh_link == 0 || hdr->sh_info == 0 || hdr->sh_info >= num_sec ||
          hdr_at(abfd, hdr->sh_info)->sh_type == SHT_REL || hdr_at(abfd, hdr->sh_info)->sh_type == SHT_RELA)
        return make_plain(abfd, hdr, name, shindex);
      // The target may come later in the file, so its section is made now. A target whose header
      // yields no section, such as a string table without one, fails just below.
      if (!kodo_section_from_shdr(abfd, hdr->sh_info)) return false;
      kodo_section *target_sect = kodo_section_from_elf_index(abfd, hdr->sh_info);
      if (!target_sect) return false;
      elf_section_data *esdt = elf_sec_data(target_sect);
      elf_internal_shdr *hdr2;
      // The first slot counts as taken only if it brought relocations: an empty relocation section
      // is simply replaced by the next one. A second one goes to the extra record, and a third is
      // refused.
      if ((target_sect->flags & SEC_RELOC) && target_sect->reloc_count != 0) {
        // A section has at most two relocation sections.
        if (elf_rel_hdr2(esdt)) return not_elf_layout();
        hdr2 = static_cast<elf_internal_shdr *>(kodo_alloc(abfd, sizeof *hdr2));
        if (!hdr2) return false;
        elf_section_extra *x = elf_sec_extra(abfd, esdt);
        if (!x) return false;
        x->rel_hdr2 = hdr2;
      } else {
        hdr2 = &esdt->rel_hdr;
      }
      *hdr2 = *hdr;
      // The header now lives with the target section, and the relocation section gets no section
      // of its own. Lookups by index follow it there.
      t->elf_sect_ptr[shindex] = hdr2;
      uint64_t count = hdr->sh_entsize ? hdr->sh_size / hdr->sh_entsize : 0;
      // The sum is formed in 64 bits and capped, since reloc_count holds 32: wrapping would give a
      // small false count. A first section with 5 entries and a second with 240 bytes of 24 each
      // give 15.
      uint64_t total = target_sect->reloc_count + count;
      target_sect->reloc_count = total > 0xffffffffu ? 0xffffffffu : static_cast<unsigned>(total);
      target_sect->flags |= SEC_RELOC;
      target_sect->relocation = nullptr;
      target_sect->rel_filepos = static_cast<int64_t>(hdr->sh_offset);
      // An empty relocation section has no say in the kind of entry used. With two that are not
      // empty, the one processed last decides.
      if (hdr->sh_size != 0) target_sect->use_rela = hdr->sh_type == SHT_RELA;
      abfd->flags |= HAS_RELOC;
      return true;
    }

    case SHT_GNU_verdef:
      // The nonzero index is what tells other code, such as the private-header report, that the
      // file has version definitions.
      t->dynverdef_section = shindex;
      t->dynverdef_hdr = *hdr;
      return make_plain(abfd, hdr, name, shindex);

    case SHT_GNU_versym:
      // A symbol's version entry is a 2-byte number, so another entry size cannot be read as this
      // table.
      if (hdr->sh_entsize != 2) return false;
      t->dynversym_section = shindex;
      t->dynversym_hdr = *hdr;
      return make_plain(abfd, hdr, name, shindex);

    case SHT_GNU_verneed:
      t->dynverref_section = shindex;
      t->dynverref_hdr = *hdr;
      return make_plain(abfd, hdr, name, shindex);

    case SHT_GROUP: {
      if (!valid_group_hdr(hdr)) {
        // A flag word and 4-byte entries.
        kodo_error_handler(_("%B: group section `%s' has size 0x%lx and entry size 0x%lx"), abfd, name,
                           static_cast<unsigned long>(hdr->sh_size), static_cast<unsigned long>(hdr->sh_entsize));
        kodo_set_error(kodo_error_wrong_format);
        return false;
      }
      if (!make_plain(abfd, hdr, name, shindex)) return false;
      // The entries are here already if a member came first and had the groups read. setup_group
      // could not point the group section at its members then, as it did not exist, so that is
      // made up for here.
      if (hdr->contents) {
        auto *entries = reinterpret_cast<group_entry *>(hdr->contents);
        uint64_t n = hdr->sh_size / 4;
        if (entries[0].flags & GRP_COMDAT) hdr->section->flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;
        // This counts down and stops before the flag word: with n at 3, k takes the values 2 and
        // 1. Any tied member will do, since the ring leads to the others.
        for (uint64_t k = n; k-- > 1;) {
          kodo_section *s = entries[k].shdr->section;
          if (in_group_list(s)) {
            elf_section_links *gd = elf_sec_links(abfd, elf_sec_data(hdr->section));
            if (!gd) return false;
            gd->next_in_group = s;
            break;
          }
        }
      }
      return true;
    }

    default: break;
  }

  // The attribute section has a common type and one chosen by the back end; either is made into a
  // section first and then parsed.
  if (hdr->sh_type == SHT_GNU_ATTRIBUTES || hdr->sh_type == bed->obj_attrs_section_type) {
    if (!make_plain(abfd, hdr, name, shindex)) return false;
    _kodo_elf_parse_attributes(abfd, hdr);
    return true;
  }

  // The back end is asked before the general rules for the reserved ranges. A false answer means
  // that it did not handle the header, so the tests below go on.
  if (bed->section_from_shdr && bed->section_from_shdr(abfd, hdr, name, static_cast<int>(shindex))) return true;

  // The ranges are tested from the highest down, so each test needs only a lower bound. A type of
  // 0x70000001 fails this one and is caught as processor specific.
  if (hdr->sh_type >= SHT_LOUSER) {
    // An allocated section is part of the program's memory, and its type is unknown, so it is
    // refused. One that is not allocated can be carried along as plain data.
    if (hdr->sh_flags & SHF_ALLOC) {
      kodo_error_handler(_("%B: don't know how to handle allocated, application specific section `%s' [0x%8x]"), abfd,
                         name, hdr->sh_type);
      return false;
    }
    return make_plain(abfd, hdr, name, shindex);
  }
  if (hdr->sh_type >= SHT_LOPROC) {
    kodo_error_handler(_("%B: don't know how to handle processor specific section `%s' [0x%8x]"), abfd, name,
                       hdr->sh_type);
    return false;
  }
  if (hdr->sh_type >= SHT_LOOS) {
    // This flag says that the section needs special handling by rules of the operating system, so
    // treating it as plain data would be wrong.
    if (hdr->sh_flags & SHF_OS_NONCONFORMING) {
      kodo_error_handler(_("%B: don't know how to handle OS specific section `%s' [0x%8x]"), abfd, name, hdr->sh_type);
      return false;
    }
    return make_plain(abfd, hdr, name, shindex);
  }
  kodo_error_handler(_("%B: don't know how to handle section `%s' [0x%8x]"), abfd, name, hdr->sh_type);
  return false;
}

}  // namespace

// Makes the section for a header: position, size and flags come from the header, group links from
// setup_group, and the load address from the program headers when there are some. The flags pass
// through several steps before they are set for good, so their order counts.
bool _kodo_elf_make_section_from_shdr(kodo_file *abfd, elf_internal_shdr *hdr, const char *name, int shindex) {
  const elf_backend_data *bed = bed_of(abfd);
  // The header may be reached twice by way of its dependents, and then the section made before is
  // kept. The same header under another name is a damaged file.
  if (hdr->section) {
    return strcmp(hdr->section->name, name) == 0 || not_elf_layout();
  }
  kodo_section *newsect = kodo_make_section_anyway(abfd, name);
  if (!newsect) return false;
  // The pointer is stored before the header is copied, so that both copies hold it.
  // same_as_section_copy compares them byte by byte and would find a difference otherwise.
  hdr->section = newsect;
  elf_section_data *d = elf_sec_data(newsect);
  d->this_hdr = *hdr;
  d->this_idx = shindex;

  newsect->filepos = static_cast<int64_t>(hdr->sh_offset);
  newsect->vma = hdr->sh_addr;
  newsect->vma_set = 1;
  newsect->lma = hdr->sh_addr;
  if (!kodo_set_section_size(abfd, newsect, hdr->sh_size)) return false;
  // The alignment is kept as a power of two: 16 becomes 4.
  newsect->alignment_power = kodo_log2(hdr->sh_addralign);

  // As examples, a writable zero-filled section ends with SEC_ALLOC alone, while read-only
  // constant data gets SEC_HAS_CONTENTS, SEC_ALLOC, SEC_LOAD, SEC_READONLY and SEC_DATA.
  uint32_t flags = SEC_NO_FLAGS;
  if (hdr->sh_type != SHT_NOBITS) flags |= SEC_HAS_CONTENTS;
  if (hdr->sh_type == SHT_GROUP) flags |= SEC_GROUP | SEC_EXCLUDE;
  if (hdr->sh_flags & SHF_ALLOC) {
    flags |= SEC_ALLOC;
    if (hdr->sh_type != SHT_NOBITS) flags |= SEC_LOAD;
  }
  if (!(hdr->sh_flags & SHF_WRITE)) flags |= SEC_READONLY;
  if (hdr->sh_flags & SHF_EXECINSTR)
    flags |= SEC_CODE;
  else if (flags & SEC_LOAD)
    flags |= SEC_DATA;
  if (hdr->sh_flags & SHF_MERGE) {
    flags |= SEC_MERGE;
    newsect->entsize = static_cast<unsigned>(hdr->sh_entsize);
    if (hdr->sh_flags & SHF_STRINGS) flags |= SEC_STRINGS;
  }
  if (hdr->sh_flags & SHF_TLS) flags |= SEC_THREAD_LOCAL;
  // The flags are stored before setup_group and read back after it, because reading the groups can
  // add link-once flags to a section. Working on with the local copy would lose them.
  newsect->flags = flags;

  if ((hdr->sh_flags & SHF_GROUP) && !setup_group(abfd, hdr, newsect)) return false;
  flags = newsect->flags;

  if (!(flags & SEC_ALLOC) && is_debug_name(name)) flags |= SEC_DEBUGGING;
  // Here the name alone asks for one copy to be kept among duplicates. A section in a group is
  // left out, since the group decides for it.
  if (strncmp(name, ".gnu.linkonce", 13) == 0 && elf_group_name(elf_sec_data(newsect)) == nullptr)
    flags |= SEC_LINK_ONCE | SEC_LINK_DUPLICATES_DISCARD;

  // The back end gets a pointer to the flags and can still change them, so this comes before they
  // are set.
  if (bed->section_flags && !bed->section_flags(&flags, hdr)) return false;
  if (!kodo_set_section_flags(abfd, newsect, flags)) return false;

  if (hdr->sh_type == SHT_NOTE) {
    unsigned char *contents = nullptr;
    if (!kodo_malloc_and_get_section(abfd, newsect, &contents)) {
      free(contents);
      return false;
    }
    elf_parse_notes(abfd, reinterpret_cast<char *>(contents), hdr->sh_size, -1);
    free(contents);
  }

  elf_obj_tdata *t = elf_tdata(abfd);
  if ((flags & SEC_ALLOC) && t->phdr) {
    unsigned nload = 0;
    bool any_paddr = false;
    for (unsigned i = 0; i < t->elf_header.e_phnum; i++) {
      const elf_internal_phdr *p = &t->phdr[i];
      if (p->p_paddr != 0) any_paddr = true;
      if (p->p_type == PT_LOAD && p->p_memsz != 0) nload++;
    }
    // Several loaded segments with all physical addresses zero mean that the field was not filled
    // in. Using it would put sections on top of each other, so the load address stays equal to the
    // virtual one.
    if (!any_paddr && nload > 1) return true;
    for (unsigned i = 0; i < t->elf_header.e_phnum; i++) {
      const elf_internal_phdr *p = &t->phdr[i];
      if (p->p_type != PT_LOAD) continue;
      // A section without contents takes no room in the file, so only its addresses are compared
      // with the segment.
      bool in_file = hdr->sh_type == SHT_NOBITS ||
                     (hdr->sh_offset >= p->p_offset && hdr->sh_offset + hdr->sh_size <= p->p_offset + p->p_filesz);
      // Zero-filled thread-local data is only a template size: it takes no room in the segment and
      // counts as empty here.
      uint64_t s = (hdr->sh_type == SHT_NOBITS && (hdr->sh_flags & SHF_TLS)) ? 0 : hdr->sh_size;
      bool in_mem =
          !(hdr->sh_flags & SHF_ALLOC) || (hdr->sh_addr >= p->p_vaddr && hdr->sh_addr - p->p_vaddr + s <= p->p_memsz);
      if (!in_file || !in_mem) continue;
      // Loaded sections are placed by file offset, others by address. With the segment at offset
      // 0x200 and physical address 0x8000, a loaded section at offset 0x300 gets 0x8100.
      if (!(newsect->flags & SEC_LOAD))
        newsect->lma = p->p_paddr + hdr->sh_addr - p->p_vaddr;
      else
        newsect->lma = p->p_paddr + hdr->sh_offset - p->p_offset;
      // The search stops at a segment that holds the full address range. Zero-filled thread-local
      // data, counted as empty above, may reach past the end; then a later matching segment can
      // replace the result.
      if (hdr->sh_addr >= p->p_vaddr && hdr->sh_addr + hdr->sh_size <= p->p_vaddr + p->p_memsz) break;
    }
  }
  return true;
}

// Joins sections to each other by header index, so the sections of the file must have been made
// before. Faults do not end the loop: each one is reported and the result is false at the end.
bool _kodo_elf_setup_sections(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  bool result = true;
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    elf_section_data *d = elf_sec_data(s);
    if (!(d->this_hdr.sh_flags & SHF_LINK_ORDER)) continue;
    unsigned elfsec = d->this_hdr.sh_link;
    // No link at all is a matter for a warning and does not fail the file. A back end without a
    // handler lets it pass in silence.
    if (elfsec == 0) {
      const elf_backend_data *bed = bed_of(abfd);
      if (bed->link_order_error_handler)
        bed->link_order_error_handler("%B: warning: sh_link not set for section `%A'", abfd, s);
    } else {
      // An index out of range and one whose header has no section are treated alike: linksec is
      // null and the fault is reported.
      kodo_section *linksec = elfsec < t->num_elf_sections ? hdr_at(abfd, elfsec)->section : nullptr;
      if (!linksec) {
        kodo_error_handler(_("%B: sh_link [%d] in section `%A' is incorrect"), s->owner, s, elfsec);
        result = false;
      }
      elf_section_links *l = elf_sec_links(abfd, d);
      if (l)
        l->linked_to = linksec;
      else
        result = false;
    }
  }
  // A group that no section claims as its own (none of them has
  // SHF_GROUP) is read here: its entries must name sections as much as
  // those of any other group.
  if (t->num_group == 0 && !setup_group_list(abfd)) return false;
  // check_groups stands on the left so that it runs even when a link was wrong. Besides reporting
  // faults it ties members to their groups, and the other order would skip that.
  return check_groups(abfd) && result;
}

namespace {

// True when the section made from header index i holds the very same header
// in its this_hdr, so that one copy can serve both.  A string table's header
// caches its contents and a group's its member list, both through
// elf_sect_ptr: those keep a copy of their own, and so does any header that
// another names as its strings (strings marks them).
bool same_as_section_copy(const elf_internal_shdr *hdr, unsigned i, const std::vector<bool> &strings) {
  if (!hdr->section || hdr->sh_type == SHT_STRTAB || hdr->sh_type == SHT_GROUP || strings[i]) return false;
  const elf_section_data *d = elf_sec_data(hdr->section);
  static_assert(sizeof(elf_internal_shdr) == 80, "a header has no padding to compare");
  return d->this_idx == static_cast<int>(i) && memcmp(&d->this_hdr, hdr, sizeof *hdr) == 0;
}

}  // namespace

// Estimates from the raw types how many sections the headers will make, so that room for their
// records is reserved in one go. A file with .text, its relocations, a symbol table and two string
// tables counts as 1, plus the extra one.
bool _kodo_elf_reserve_section_records(kodo_file *abfd, const elf_internal_shdr *table, unsigned count) {
  kodo_size_type sections = 0;
  for (unsigned i = 1; i < count; i++) {
    switch (table[i].sh_type) {
      case SHT_NULL:
      case SHT_SHLIB:
      case SHT_SYMTAB:
      case SHT_SYMTAB_SHNDX:
      case SHT_STRTAB: break;
      case SHT_REL:
      case SHT_RELA:
        // Relocations that name no target become a section of their own; the others are expected
        // to hang on their target.
        if (table[i].sh_info == 0) sections++;
        break;
      default: sections++;
    }
  }
  // One more for the section of common symbols that adding them may make.
  return kodo_reserve_section_records(abfd, sections + 1, sizeof(elf_section_data));
}

// Moves the file's header pointers out of the table given, either to one kept copy of it or to
// single headers. It must run after the sections are made and the groups read, since it depends on
// the section pointers and member lists.
bool _kodo_elf_settle_section_headers(kodo_file *abfd, const elf_internal_shdr *table, unsigned count) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // Slots already redirected to a header held elsewhere, such as t->symtab_hdr or the rel_hdr of a
  // target, lie outside the table and must be left alone.
  auto in_table = [&](const elf_internal_shdr *p) { return p >= table && p < table + count; };
  if (t->num_group > 0) {
    // Group member lists point at headers of the table: the file keeps the
    // whole table, and every pointer into it moves to the kept copy.
    auto *kept = static_cast<elf_internal_shdr *>(kodo_alloc2(abfd, count, sizeof(elf_internal_shdr)));
    if (!kept) return false;
    memcpy(kept, table, count * sizeof(elf_internal_shdr));
    // A header keeps its index in the copy: a pointer to table[5] becomes one to kept[5]. Pointers
    // from elsewhere come back unchanged.
    auto moved = [&](elf_internal_shdr *p) { return in_table(p) ? kept + (p - table) : p; };
    for (unsigned i = 0; i < count; i++) t->elf_sect_ptr[i] = moved(t->elf_sect_ptr[i]);
    for (int g = 0; g < t->num_group; g++) {
      // The member lists are stored apart from the table, so copying it does not change them;
      // their entries have to be moved one by one.
      elf_internal_shdr *shdr = t->group_sect_ptr[g] = moved(t->group_sect_ptr[g]);
      auto *entries = reinterpret_cast<group_entry *>(shdr->contents);
      if (!entries) continue;
      for (uint64_t k = 1; k < shdr->sh_size / 4; k++) entries[k].shdr = moved(entries[k].shdr);
    }
    return true;
  }
  // Marks the headers that serve as string tables for the section names, symbols, dynamic entries
  // and versions, whatever type they claim. Marked ones get a copy of their own below.
  std::vector<bool> strings(count);
  if (t->elf_header.e_shstrndx < count) strings[t->elf_header.e_shstrndx] = true;
  for (unsigned i = 0; i < count; i++) {
    const elf_internal_shdr *hdr = t->elf_sect_ptr[i];
    switch (hdr->sh_type) {
      case SHT_SYMTAB:
      case SHT_DYNSYM:
      case SHT_DYNAMIC:
      case SHT_GNU_verdef:
      case SHT_GNU_verneed:
        if (hdr->sh_link < count) strings[hdr->sh_link] = true;
        break;
      default: break;
    }
  }
  // Counts the headers that need their own copy, so that a single block holds them. The loop that
  // fills it uses the same two tests; if they differed, copies would run past the block.
  unsigned own = 0;
  for (unsigned i = 0; i < count; i++)
    if (in_table(t->elf_sect_ptr[i]) && !same_as_section_copy(t->elf_sect_ptr[i], i, strings)) own++;
  elf_internal_shdr *copies = nullptr;
  if (own != 0) {
    copies = static_cast<elf_internal_shdr *>(kodo_alloc2(abfd, own, sizeof(elf_internal_shdr)));
    if (!copies) return false;
  }
  for (unsigned i = 0; i < count; i++) {
    elf_internal_shdr *hdr = t->elf_sect_ptr[i];
    if (!in_table(hdr)) continue;
    if (same_as_section_copy(hdr, i, strings)) {
      // The section's own copy is byte for byte the same, so it serves both and no memory is
      // needed for this header.
      t->elf_sect_ptr[i] = &elf_sec_data(hdr->section)->this_hdr;
    } else {
      *copies = *hdr;
      t->elf_sect_ptr[i] = copies++;
    }
  }
  return true;
}

// Null has two causes: an index past the last header, or a header that made no section, such as a
// static symbol table. Callers have to test for it.
kodo_section *kodo_section_from_elf_index(kodo_file *abfd, unsigned index) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (index >= t->num_elf_sections) return nullptr;
  return t->elf_sect_ptr[index]->section;
}

// Makes sections from a program header, whose type gives the first part of their names. Notes are
// also parsed, and types not listed go to the back end; its section_from_phdr is called without a
// test, so it must be set.
bool kodo_section_from_phdr(kodo_file *abfd, elf_internal_phdr *hdr, int index) {
  const elf_backend_data *bed = bed_of(abfd);
  switch (hdr->p_type) {
    case PT_NULL: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "null");
    case PT_LOAD: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "load");
    case PT_DYNAMIC: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "dynamic");
    case PT_INTERP: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "interp");
    case PT_NOTE: {
      if (!_kodo_elf_make_section_from_phdr(abfd, hdr, index, "note")) return false;
      if (hdr->p_filesz == 0) return true;
      // The size is checked before memory is asked for, so a damaged header cannot cause a huge
      // allocation. The offset has to fit the signed value that kodo_seek takes.
      if (hdr->p_filesz > known_bytes_limit(abfd) || hdr->p_offset > static_cast<uint64_t>(INT64_MAX)) {
        kodo_set_error(kodo_error_file_truncated);
        return false;
      }
      auto *buf = static_cast<char *>(kodo_malloc(hdr->p_filesz));
      if (!buf) return false;
      // The steps run from left to right and stop at the first failure, and the buffer is freed in
      // either case.
      bool ok = kodo_seek(abfd, static_cast<int64_t>(hdr->p_offset), SEEK_SET) == 0 &&
                kodo_bread(buf, hdr->p_filesz, abfd) == hdr->p_filesz &&
                elf_parse_notes(abfd, buf, hdr->p_filesz, static_cast<int64_t>(hdr->p_offset));
      free(buf);
      return ok;
    }
    case PT_SHLIB: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "shlib");
    case PT_PHDR: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "phdr");
    case PT_GNU_EH_FRAME: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "eh_frame_hdr");
    case PT_GNU_STACK: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "stack");
    case PT_GNU_RELRO: return _kodo_elf_make_section_from_phdr(abfd, hdr, index, "relro");
    default: return bed->section_from_phdr(abfd, hdr, index, "proc");
  }
}

// Makes up to two sections for one segment: the bytes in the file and the memory beyond them.
// Segment 2 of type load with 0x100 bytes in the file and 0x180 in memory gives "load2a" of 0x100
// and "load2b" of 0x80. If only one part exists it is named "load2", and an empty segment makes
// none.
bool _kodo_elf_make_section_from_phdr(kodo_file *abfd, elf_internal_phdr *hdr, int index, const char *type_name) {
  bool split = hdr->p_memsz > 0 && hdr->p_filesz > 0 && hdr->p_memsz > hdr->p_filesz;
  char namebuf[64];
  if (hdr->p_filesz > 0) {
    snprintf(namebuf, sizeof namebuf, "%s%d%s", type_name, index, split ? "a" : "");
    // The section keeps the name beyond this call, so it is copied from the local buffer into
    // memory allocated for the file.
    char *name = static_cast<char *>(kodo_alloc(abfd, strlen(namebuf) + 1));
    if (!name) return false;
    strcpy(name, namebuf);
    kodo_section *s = kodo_make_section(abfd, name);
    if (!s) return false;
    s->vma = hdr->p_vaddr;
    s->lma = hdr->p_paddr;
    s->size = hdr->p_filesz;
    s->filepos = static_cast<int64_t>(hdr->p_offset);
    s->flags |= SEC_HAS_CONTENTS;
    s->alignment_power = kodo_log2(hdr->p_align);
    if (hdr->p_type == PT_LOAD) {
      s->flags |= SEC_ALLOC | SEC_LOAD;
      if (hdr->p_flags & PF_X) s->flags |= SEC_CODE;
    }
    if (!(hdr->p_flags & PF_W)) s->flags |= SEC_READONLY;
  }
  if (hdr->p_memsz > hdr->p_filesz) {
    snprintf(namebuf, sizeof namebuf, "%s%d%s", type_name, index, split ? "b" : "");
    char *name = static_cast<char *>(kodo_alloc(abfd, strlen(namebuf) + 1));
    if (!name) return false;
    strcpy(name, namebuf);
    kodo_section *s = kodo_make_section(abfd, name);
    if (!s) return false;
    // The second part starts where the bytes of the file end, in memory, load address and file
    // position alike.
    s->vma = hdr->p_vaddr + hdr->p_filesz;
    s->lma = hdr->p_paddr + hdr->p_filesz;
    s->size = hdr->p_memsz - hdr->p_filesz;
    s->filepos = static_cast<int64_t>(hdr->p_offset + hdr->p_filesz);
    unsigned align = kodo_log2(hdr->p_align);
    // This part need not start on the segment's alignment, so the lowest set bit of its address
    // limits it: 0x11100 allows 8 even if the segment has 12. Address 0 is left out because
    // __builtin_ctzll has no defined result for it.
    if (s->vma != 0) {
      unsigned low = static_cast<unsigned>(__builtin_ctzll(s->vma));
      if (low < align) align = low;
    }
    s->alignment_power = align;
    if (hdr->p_type == PT_LOAD) {
      s->flags |= SEC_ALLOC;
      if (hdr->p_flags & PF_X) s->flags |= SEC_CODE;
      // In a core file the memory that has no bytes in the file keeps its address but is given no
      // size.
      if (abfd->format == kodo_core) s->size = 0;
    }
    if (!(hdr->p_flags & PF_W)) s->flags |= SEC_READONLY;
  }
  return true;
}

// The record is made and zeroed on first use, so sections that never need one cost only the
// pointer. Null means that memory ran out, and callers must test for it.
elf_section_extra *elf_sec_extra(kodo_file *abfd, elf_section_data *d) {
  if (!d->extra) d->extra = static_cast<elf_section_extra *>(kodo_zalloc(abfd, sizeof(elf_section_extra)));
  return d->extra;
}

// Also made on first use. Calling this just to look would create a record, so code that only reads
// should test d->links, as _kodo_elf_init_private_section_data does.
elf_section_links *elf_sec_links(kodo_file *abfd, elf_section_data *d) {
  if (!d->links) d->links = static_cast<elf_section_links *>(kodo_zalloc(abfd, sizeof(elf_section_links)));
  return d->links;
}

bool _kodo_elf_new_section_hook(kodo_file *abfd, kodo_section *sec) {
  // A back end may have set up its own, larger record before calling here; it is kept.
  if (!sec->format_data) {
    sec->format_data = kodo_zalloc_section_record(abfd, sizeof(elf_section_data));
    if (!sec->format_data) return false;
  }
  const elf_backend_data *bed = bed_of(abfd);
  // This is set before the type lookup below because the lookup by name depends on whether the
  // section uses RELA.
  sec->use_rela = elf_bed_flag(bed, ELF_BED_DEFAULT_USE_RELA_P);
  // Only sections the linker makes, or new ones outside reading that have no flags yet, take type
  // and flags from their name. Those read from a file get them from their header.
  if ((sec->flags & SEC_LINKER_CREATED) || (sec->flags == 0 && abfd->direction != kodo_read_direction)) {
    const elf_special_section *ssect = bed->get_sec_type_attr(abfd, sec);
    if (ssect) {
      elf_sec_data(sec)->this_hdr.sh_type = ssect->type;
      elf_sec_data(sec)->this_hdr.sh_flags = ssect->attr;
    }
  }
  // A section of a file being read needs no symbol of its own: its symbols
  // come from the file's symbol table, and only sections being written
  // out (or the standard ones) are given one.
  if (abfd->direction == kodo_read_direction && sec->owner == abfd) {
    sec->symbol = nullptr;
    return true;
  }
  return _kodo_generic_new_section_hook(abfd, sec);
}

// Returns the first entry that fits the name, so a table must list special names before the
// general prefixes that cover them. rela tells whether the section uses relocations with addends.
const elf_special_section *_kodo_elf_get_special_section(const char *name, const elf_special_section *spec, bool rela) {
  size_t len = strlen(name);
  for (int i = 0; spec[i].prefix; i++) {
    int prefix_len = spec[i].prefix_length;
    if (len < static_cast<size_t>(prefix_len) || memcmp(name, spec[i].prefix, prefix_len) != 0) continue;
    int suffix_len = spec[i].suffix_length;
    // After an exact prefix match any of these rules succeeds. With more text, 0 fails; -2 needs a
    // dot, so ".text.x" passes and ".textx" fails; -1 takes any ending, except that a SHT_REL
    // entry needs the dot when rela is set.
    if (suffix_len <= 0) {
      if (name[prefix_len] != 0) {
        if (suffix_len == 0) continue;
        if (name[prefix_len] != '.' && (suffix_len == -2 || (rela && spec[i].type == SHT_REL))) continue;
      }
    } else {
      // Prefix and ending must not share characters: for ".stabstr" the name needs at least 5 + 3
      // characters.
      if (len < static_cast<size_t>(prefix_len + suffix_len)) continue;
      // The required ending is stored in the same string, right after the prefix: ".stabstr" + 5
      // is "str".
      if (memcmp(name + len - suffix_len, spec[i].prefix + prefix_len, suffix_len) != 0) continue;
    }
    return &spec[i];
  }
  return nullptr;
}

const elf_special_section *_kodo_elf_get_sec_type_attr(kodo_file *abfd, kodo_section *sec) {
  if (!sec->name) return nullptr;
  const elf_backend_data *bed = bed_of(abfd);
  // The table of the back end comes first, so it can give a common name another type.
  if (bed->special_sections) {
    const elf_special_section *s = _kodo_elf_get_special_section(sec->name, bed->special_sections, sec->use_rela);
    if (s) return s;
  }
  if (sec->name[0] != '.') return nullptr;
  // 'b' gives 0, 't' gives 18 and 'z' gives 24, the last slot. A name of just "." has a null
  // second character, which gives a negative index and is turned away.
  int i = sec->name[1] - 'b';
  if (i < 0 || i > 'z' - 'b') return nullptr;
  const elf_special_section *spec = special_sections[i];
  if (!spec) return nullptr;
  return _kodo_elf_get_special_section(sec->name, spec, sec->use_rela);
}

// A section needs no room in the file if it is allocated and either must not be loaded or has
// neither SEC_LOAD nor SEC_HAS_CONTENTS. SEC_ALLOC alone gives SHT_NOBITS; with SEC_LOAD added it
// is SHT_PROGBITS.
unsigned kodo_elf_get_default_section_type(uint32_t flags) {
  if ((flags & SEC_ALLOC) && ((flags & SEC_NEVER_LOAD) || !(flags & (SEC_LOAD | SEC_HAS_CONTENTS)))) return SHT_NOBITS;
  return SHT_PROGBITS;
}

// setup_group sets this link on the group section and on its members, so the answer is true for
// both.
bool kodo_elf_is_group_section(kodo_file *, const kodo_section *sec) {
  return elf_next_in_group(elf_sec_data(sec)) != nullptr;
}

// Carries ELF details from an input section to its output section, in a copy (link_info is null)
// or a link. The group and link-order pointers copied still name sections of the input file.
bool _kodo_elf_init_private_section_data(kodo_file *ibfd, kodo_section *isec, kodo_file *obfd, kodo_section *osec,
                                         kodo_link_info *link_info) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return true;
  elf_section_data *id = elf_sec_data(isec);
  elf_section_data *od = elf_sec_data(osec);
  // The type is taken over only if the output has none yet and its flags are unset or equal to the
  // input's. Changed flags may call for another type.
  if (od->this_hdr.sh_type == SHT_NULL && (osec->flags == isec->flags || osec->flags == 0))
    od->this_hdr.sh_type = id->this_hdr.sh_type;
  od->this_hdr.sh_flags |= id->this_hdr.sh_flags & SHF_MASKOS_PROC;
  // Groups survive a copy and a relocatable link; a final link resolves them, so its output
  // carries no group data.
  if (link_info == nullptr || link_info->relocatable) {
    kodo_section *grp = elf_group_section(id);
    // A group section the linker made itself is not carried on to the output.
    if (!grp || !(grp->flags & SEC_LINKER_CREATED)) {
      if (id->this_hdr.sh_flags & SHF_GROUP) od->this_hdr.sh_flags |= SHF_GROUP;
      // Nothing is allocated when neither side has a record. If only the output has one, it must
      // still be overwritten with the input's empty values.
      if (id->links || od->links) {
        elf_section_links *ol = elf_sec_links(obfd, od);
        if (!ol) return false;
        ol->next_in_group = elf_next_in_group(id);
        ol->group.name = elf_group_name(id);
      }
    }
  }
  if (id->this_hdr.sh_flags & SHF_LINK_ORDER) {
    od->this_hdr.sh_flags |= SHF_LINK_ORDER;
    if (id->links || od->links) {
      elf_section_links *ol = elf_sec_links(obfd, od);
      if (!ol) return false;
      ol->linked_to = elf_linked_to(id);
    }
  }
  osec->use_rela = isec->use_rela;
  return true;
}

bool _kodo_elf_copy_private_section_data(kodo_file *ibfd, kodo_section *isec, kodo_file *obfd, kodo_section *osec) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return true;
  elf_internal_shdr *ihdr = &elf_sec_data(isec)->this_hdr;
  elf_internal_shdr *ohdr = &elf_sec_data(osec)->this_hdr;
  ohdr->sh_entsize = ihdr->sh_entsize;
  // For these types sh_info is a count tied to the contents, such as the number of local symbols
  // or of version entries. Contents that are copied need the same value.
  if (ihdr->sh_type == SHT_SYMTAB || ihdr->sh_type == SHT_DYNSYM || ihdr->sh_type == SHT_GNU_verneed ||
      ihdr->sh_type == SHT_GNU_verdef)
    ohdr->sh_info = ihdr->sh_info;
  // The null link_info marks this as a copy, so group membership is kept.
  return _kodo_elf_init_private_section_data(ibfd, isec, obfd, osec, nullptr);
}
