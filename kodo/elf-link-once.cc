// Link-once sections and COMDAT groups: the first copy of each is kept and
// later copies are discarded; single-member groups are paired with
// link-once sections by the symbols they define; stabs and frame entries
// of discarded code are dropped before sizing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"

namespace {

// Compact symbol index of a file: per section index its symbols.
struct elf_symbuf_symbol {
  unsigned long st_name;
  unsigned char st_info;
  unsigned char st_other;
};

// The first head of a block describes the block itself: its count is the number of section heads
// that follow, and its ssym is null. In the later heads, count is the number of symbols in section
// st_shndx and ssym points at the first of them.
struct elf_symbuf_head {
  elf_symbuf_symbol *ssym;
  size_t count;
  unsigned st_shndx;
};

struct elf_symbol {
  union {
    elf_internal_sym *isym;
    elf_symbuf_symbol *ssym;
  } u;
  const char *name;
};

// Symbols by section index.
bool elf_sort_elf_symbol(const elf_internal_sym *a, const elf_internal_sym *b) { return a->st_shndx < b->st_shndx; }

// Builds one block: a leading head, one head per distinct section index in ascending order, then
// the symbols. Defined symbols in sections 3, 1, 3, 1, 3 give shndx_count 2, so the block has
// three heads and five symbols; the head for 1 counts 2 and the head for 3 counts 3. Returns null
// if the pool allocation fails.
elf_symbuf_head *elf_create_symbuf(kodo_file *abfd, size_t symcount, elf_internal_sym *isymbuf) {
  std::vector<elf_internal_sym *> ind;
  ind.reserve(symcount);
  for (size_t i = 0; i < symcount; i++)
    if (isymbuf[i].st_shndx != SHN_UNDEF) ind.push_back(&isymbuf[i]);
  std::stable_sort(ind.begin(), ind.end(), elf_sort_elf_symbol);
  size_t total_size = 0;
  unsigned shndx_count = 0;
  if (!ind.empty()) {
    unsigned shndx = ind[0]->st_shndx;
    shndx_count = 1;
    for (size_t i = 1; i < ind.size(); i++)
      if (ind[i]->st_shndx != shndx) {
        shndx = ind[i]->st_shndx;
        shndx_count++;
      }
  }
  total_size = (shndx_count + 1) * sizeof(elf_symbuf_head) + ind.size() * sizeof(elf_symbuf_symbol);
  // Kept with the file, in its pool.
  auto *ssymbuf = static_cast<elf_symbuf_head *>(kodo_alloc(abfd, total_size));
  if (!ssymbuf) return nullptr;
  auto *ssym = reinterpret_cast<elf_symbuf_symbol *>(ssymbuf + shndx_count + 1);
  ssymbuf->ssym = nullptr;
  ssymbuf->count = shndx_count;
  ssymbuf->st_shndx = 0;
  elf_symbuf_head *ssymhead = ssymbuf;
  for (size_t i = 0; i < ind.size(); i++, ssym++) {
    if (i == 0 || ssymhead->st_shndx != ind[i]->st_shndx) {
      ssymhead++;
      ssymhead->ssym = ssym;
      ssymhead->count = 0;
      ssymhead->st_shndx = ind[i]->st_shndx;
    }
    ssym->st_name = static_cast<unsigned long>(ind[i]->st_name);
    ssym->st_info = ind[i]->st_info;
    ssym->st_other = ind[i]->st_other;
    ssymhead->count++;
  }
  KODO_ASSERT(static_cast<size_t>(ssymhead - ssymbuf) == shndx_count);
  return ssymbuf;
}

bool sort_by_name(const elf_symbol &a, const elf_symbol &b) { return strcmp(a.name, b.name) < 0; }

// Binary search over the heads after the leading one, which elf_create_symbuf leaves ascending and
// without duplicates. With heads for 1, 3 and 7, a search for 5 tries 3, then 7, and ends with lo
// and hi both 2, giving null.
elf_symbuf_head *find_head(elf_symbuf_head *ssymbuf, unsigned shndx) {
  size_t lo = 0, hi = ssymbuf->count;
  elf_symbuf_head *heads = ssymbuf + 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (shndx < heads[mid].st_shndx)
      hi = mid;
    else if (shndx > heads[mid].st_shndx)
      lo = mid + 1;
    else
      return &heads[mid];
  }
  return nullptr;
}

}  // namespace

// Tells whether two sections define the same symbols: equal section type, equal symbol count and,
// once sorted by name, equal name, st_info and st_other pair by pair. Values and sizes are not
// compared. Two sections that define nothing do not match, and a failure to read symbols or names
// also counts as no match.
bool kodo_elf_match_symbols_in_sections(kodo_section *sec1, kodo_section *sec2, kodo_link_info *info) {
  kodo_file *bfd1 = sec1->owner, *bfd2 = sec2->owner;
  if (!bfd1 || !bfd2 || !is_elf_file(bfd1) || !is_elf_file(bfd2)) return false;
  if (elf_sec_data(sec1)->this_hdr.sh_type != elf_sec_data(sec2)->this_hdr.sh_type) return false;
  unsigned shndx1 = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(bfd1, sec1));
  unsigned shndx2 = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(bfd2, sec2));
  // Index 0 must be refused because it is also SHN_UNDEF: the direct scan below would otherwise
  // collect a file's undefined symbols as if they belonged to the section.
  if (shndx1 == static_cast<unsigned>(-1) || shndx2 == static_cast<unsigned>(-1) || shndx1 == 0 || shndx2 == 0)
    return false;

  elf_internal_shdr *hdr1 = &elf_tdata(bfd1)->symtab_hdr;
  elf_internal_shdr *hdr2 = &elf_tdata(bfd2)->symtab_hdr;
  size_t symcount1 = elf_symbol_count(bfd1), symcount2 = elf_symbol_count(bfd2);
  if (symcount1 == 0 || symcount2 == 0) return false;

  bool result = false;
  elf_internal_sym *isymbuf1 = nullptr, *isymbuf2 = nullptr;
  auto *ssymbuf1 = static_cast<elf_symbuf_head *>(elf_tdata(bfd1)->symbuf);
  auto *ssymbuf2 = static_cast<elf_symbuf_head *>(elf_tdata(bfd2)->symbuf);
  std::vector<elf_symbol> list1, list2;

  if (!ssymbuf1) {
    isymbuf1 = kodo_elf_get_elf_syms(bfd1, hdr1, symcount1, 0, nullptr, nullptr, nullptr);
    if (!isymbuf1) goto done;
    if (!info->reduce_memory_overheads)
      elf_tdata(bfd1)->symbuf = ssymbuf1 = elf_create_symbuf(bfd1, symcount1, isymbuf1);
  }
  // Without an index for the first file the direct scan is used, and that needs the second file's
  // raw symbols even if the second file already has an index.
  if (!ssymbuf1 || !ssymbuf2) {
    isymbuf2 = kodo_elf_get_elf_syms(bfd2, hdr2, symcount2, 0, nullptr, nullptr, nullptr);
    if (!isymbuf2) goto done;
    if (ssymbuf1 && !ssymbuf2 && !info->reduce_memory_overheads)
      elf_tdata(bfd2)->symbuf = ssymbuf2 = elf_create_symbuf(bfd2, symcount2, isymbuf2);
  }

  if (ssymbuf1 && ssymbuf2) {
    elf_symbuf_head *h1 = find_head(ssymbuf1, shndx1);
    elf_symbuf_head *h2 = find_head(ssymbuf2, shndx2);
    if (!h1 || !h2 || h1->count == 0 || h1->count != h2->count) goto done;
    for (size_t i = 0; i < h1->count; i++) {
      elf_symbol s1, s2;
      s1.u.ssym = &h1->ssym[i];
      s1.name = kodo_elf_string_from_elf_section(bfd1, hdr1->sh_link, static_cast<unsigned>(s1.u.ssym->st_name));
      s2.u.ssym = &h2->ssym[i];
      s2.name = kodo_elf_string_from_elf_section(bfd2, hdr2->sh_link, static_cast<unsigned>(s2.u.ssym->st_name));
      if (!s1.name || !s2.name) goto done;
      list1.push_back(s1);
      list2.push_back(s2);
    }
    std::sort(list1.begin(), list1.end(), sort_by_name);
    std::sort(list2.begin(), list2.end(), sort_by_name);
    for (size_t i = 0; i < list1.size(); i++)
      if (list1[i].u.ssym->st_info != list2[i].u.ssym->st_info ||
          list1[i].u.ssym->st_other != list2[i].u.ssym->st_other || strcmp(list1[i].name, list2[i].name) != 0)
        goto done;
    result = true;
  } else {
    for (size_t i = 0; i < symcount1; i++)
      if (isymbuf1[i].st_shndx == shndx1) {
        elf_symbol s;
        s.u.isym = &isymbuf1[i];
        s.name = kodo_elf_string_from_elf_section(bfd1, hdr1->sh_link, static_cast<unsigned>(isymbuf1[i].st_name));
        if (!s.name) goto done;
        list1.push_back(s);
      }
    for (size_t i = 0; i < symcount2; i++)
      if (isymbuf2[i].st_shndx == shndx2) {
        elf_symbol s;
        s.u.isym = &isymbuf2[i];
        s.name = kodo_elf_string_from_elf_section(bfd2, hdr2->sh_link, static_cast<unsigned>(isymbuf2[i].st_name));
        if (!s.name) goto done;
        list2.push_back(s);
      }
    if (list1.empty() || list2.empty() || list1.size() != list2.size()) goto done;
    std::sort(list1.begin(), list1.end(), sort_by_name);
    std::sort(list2.begin(), list2.end(), sort_by_name);
    for (size_t i = 0; i < list1.size(); i++)
      if (list1[i].u.isym->st_info != list2[i].u.isym->st_info ||
          list1[i].u.isym->st_other != list2[i].u.isym->st_other || strcmp(list1[i].name, list2[i].name) != 0)
        goto done;
    result = true;
  }

done:
  // An index holds copies of the fields it needs, so the raw symbols can be freed even when it was
  // just built from them.
  free(isymbuf1);
  free(isymbuf2);
  return result;
}

// The signature of a group is stored with its members, so it is taken from the first one. An empty
// group, or one without a recorded name, falls back to the section's own name.
const char *section_signature(kodo_section *sec) {
  if ((sec->flags & SEC_GROUP) != 0) {
    kodo_section *first = elf_next_in_group(elf_sec_data(sec));
    if (first && elf_group_name(elf_sec_data(first))) return elf_group_name(elf_sec_data(first));
  }
  return sec->name;
}

namespace {

// Pointing output_section at the absolute section marks sec as discarded;
// _kodo_elf_section_already_linked and kodo_elf_discard_info test for that mark. kept_section
// names the surviving copy, which _kodo_elf_check_kept_section later resolves.
void discard_section(kodo_section *sec, kodo_section *kept) {
  sec->output_section = &kodo_abs_section;
  sec->kept_section = kept;
}

// Compares sec->size bytes of both sections, so the caller must have found the sizes equal first.
// If either section cannot be read, a warning is given and the result is false, so no mismatch is
// reported on top of it.
bool contents_differ(kodo_file *abfd, kodo_section *sec, kodo_section *l) {
  if (sec->size == 0) return false;
  unsigned char *sec_contents = nullptr, *l_contents = nullptr;
  bool differ = false;
  if (!kodo_malloc_and_get_section(abfd, sec, &sec_contents)) {
    kodo_error_handler(_("%B: warning: could not read contents of section `%A'"), abfd, sec);
  } else if (!kodo_malloc_and_get_section(l->owner, l, &l_contents)) {
    kodo_error_handler(_("%B: warning: could not read contents of section `%A'"), l->owner, l);
  } else if (memcmp(sec_contents, l_contents, sec->size) != 0) {
    differ = true;
  }
  free(sec_contents);
  free(l_contents);
  return differ;
}

}  // namespace

void _kodo_elf_section_already_linked(kodo_file *abfd, kodo_section *sec, kodo_link_info *info) {
  if (sec->output_section && kodo_is_abs_section(sec->output_section)) return;
  unsigned flags = sec->flags;
  if ((flags & SEC_LINK_ONCE) == 0) return;
  // A group member is not decided on its own: the group section is, and its handling below walks
  // the members.
  if (elf_sec_group(sec)) return;

  // The key brings both forms of one entity into the same list. In ".gnu.linkonce.t.foo" the next
  // dot follows "t", so the key is "foo", the same as for a group with signature "foo". A name
  // such as ".gnu.linkonce.foo" has no further dot and is its own key.
  const char *name = section_signature(sec);
  const char *key;
  if (strncmp(name, ".gnu.linkonce.", sizeof ".gnu.linkonce." - 1) == 0 &&
      (key = strchr(name + sizeof ".gnu.linkonce." - 1, '.')) != nullptr)
    key++;
  else
    key = name;

  kodo_section_already_linked_hash_entry *already_linked_list = kodo_section_already_linked_table_lookup(key);
  if (!already_linked_list) {
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
    return;
  }

  for (kodo_section_already_linked *l = already_linked_list->entry; l; l = l->next) {
    kodo_section *lsec = l->sec;
    // Sections named ".gnu.linkonce.t.foo" and ".gnu.linkonce.r.foo" and a group "foo" share the
    // key "foo", so the full signature and the group flag must agree as well before one counts as
    // a copy of the other.
    if ((lsec->flags & SEC_GROUP) != (flags & SEC_GROUP) || strcmp(name, section_signature(lsec)) != 0 ||
        kodo_coff_get_comdat_section(lsec->owner, lsec) != nullptr)
      continue;

    // The duplicate policy decides which message is given, if any; after the switch the new
    // section is discarded whichever case was taken.
    switch (flags & SEC_LINK_DUPLICATES) {
      default:
      case SEC_LINK_DUPLICATES_DISCARD: break;
      case SEC_LINK_DUPLICATES_ONE_ONLY: kodo_error_handler(_("%B: ignoring duplicate section `%A'"), abfd, sec); break;
      case SEC_LINK_DUPLICATES_SAME_SIZE:
        if (sec->size != lsec->size) kodo_error_handler(_("%B: duplicate section `%A' has different size"), abfd, sec);
        break;
      case SEC_LINK_DUPLICATES_SAME_CONTENTS:
        if (sec->size != lsec->size)
          kodo_error_handler(_("%B: duplicate section `%A' has different size"), abfd, sec);
        else if (contents_differ(abfd, sec, lsec))
          kodo_error_handler(_("%B: warning: duplicate section `%A' has different contents"), abfd, sec);
        break;
    }

    discard_section(sec, lsec);
    // Members are linked in a ring, so the walk ends on coming back to the first. Their
    // kept_section is the kept group section, not the matching member;
    // _kodo_elf_check_kept_section finds that member by its symbols.
    if (flags & SEC_GROUP) {
      kodo_section *first = elf_next_in_group(elf_sec_data(sec));
      kodo_section *s = first;
      while (s) {
        discard_section(s, lsec);
        s = elf_next_in_group(elf_sec_data(s));
        if (s == first) break;
      }
    }
    return;
  }

  if (flags & SEC_GROUP) {
    kodo_section *first = elf_next_in_group(elf_sec_data(sec));
    if (first && elf_next_in_group(elf_sec_data(first)) == first) {
      // A single-member group and a link-once section defining the same
      // symbols are one thing.
      for (kodo_section_already_linked *l = already_linked_list->entry; l; l = l->next)
        if ((l->sec->flags & SEC_GROUP) == 0 && !kodo_coff_get_comdat_section(l->sec->owner, l->sec) &&
            kodo_elf_match_symbols_in_sections(l->sec, first, info)) {
          first->output_section = &kodo_abs_section;
          first->kept_section = l->sec;
          sec->output_section = &kodo_abs_section;
          break;
        }
    }
  } else {
    // Here the group came first. kept_section is set to its sole member (the one that follows
    // itself in the ring) rather than to the group section, so that the later size check compares
    // like with like.
    for (kodo_section_already_linked *l = already_linked_list->entry; l; l = l->next)
      if (l->sec->flags & SEC_GROUP) {
        kodo_section *first = elf_next_in_group(elf_sec_data(l->sec));
        if (first && elf_next_in_group(elf_sec_data(first)) == first &&
            kodo_elf_match_symbols_in_sections(first, sec, info)) {
          sec->output_section = &kodo_abs_section;
          sec->kept_section = first;
          break;
        }
      }

    // A read-only companion goes with its code section.
    if (strncmp(name, ".gnu.linkonce.r.", 16) == 0) {
      // If a.o supplied ".gnu.linkonce.t.foo" and b.o now brings ".gnu.linkonce.r.foo", the latter
      // is dropped, because the recorded code is not b.o's. If the code section came from this
      // same file, its companion stays.
      for (kodo_section_already_linked *l = already_linked_list->entry; l; l = l->next)
        if (!(l->sec->flags & SEC_GROUP) && strncmp(l->sec->name, ".gnu.linkonce.t.", 16) == 0) {
          if (abfd != l->sec->owner) sec->output_section = &kodo_abs_section;
          break;
        }
    }
  }

  // A section discarded by the pairing above is recorded too, so a later copy with the same
  // signature is caught by the first loop.
  if (!kodo_section_already_linked_table_insert(already_linked_list, sec))
    info->callbacks->einfo(_("%F%P: already_linked_table: %E\n"));
}

// Narrows a kept group to the member that defines the same symbols as sec. The answer is stored
// back, so a repeated call starts from the resolved member, and a failed match stays null.
kodo_section *_kodo_elf_check_kept_section(kodo_section *sec, kodo_link_info *info) {
  kodo_section *kept = sec->kept_section;
  if (!kept) return nullptr;
  if (kept->flags & SEC_GROUP) {
    kodo_section *first = elf_next_in_group(elf_sec_data(kept));
    kodo_section *s = first;
    kept = nullptr;
    while (s) {
      if (kodo_elf_match_symbols_in_sections(s, sec, info)) {
        kept = s;
        break;
      }
      s = elf_next_in_group(elf_sec_data(s));
      if (s == first) break;
    }
  }
  if (kept) {
    // A nonzero rawsize is preferred over size: a kept section with rawsize 64 and size 48 still
    // matches a discarded one of size 64 whose rawsize is 0.
    kodo_size_type ks = kept->rawsize ? kept->rawsize : kept->size;
    kodo_size_type ss = sec->rawsize ? sec->rawsize : sec->size;
    if (ks != ss) kept = nullptr;
  }
  sec->kept_section = kept;
  return kept;
}

namespace {

bool section_discarded(const kodo_section *s) { return s && elf_discarded_section(s); }

}  // namespace

// Tells whether the relocation at offset refers to a discarded section. The cookie's cursor moves
// forward, so offsets must be asked for in ascending order: with relocations at 0, 8 and 16,
// asking for 8 leaves the cursor there, and asking for 0 afterwards gives false. With bad_symtab
// set, the scan restarts from the first relocation on each call.
bool kodo_elf_reloc_symbol_deleted_p(kodo_vma offset, void *cookie_arg) {
  auto *rcookie = static_cast<elf_reloc_cookie *>(cookie_arg);
  if (rcookie->bad_symtab) rcookie->rel = rcookie->rels;
  for (; rcookie->rel < rcookie->relend; rcookie->rel++) {
    if (rcookie->rel->r_offset != offset) {
      if (!rcookie->bad_symtab && rcookie->rel->r_offset > offset) return false;
      continue;
    }
    uint64_t r_symndx = rcookie->rel->r_info >> rcookie->r_sym_shift;
    if (r_symndx == 0) return true;
    // Global symbols are judged by the definition the whole link settled on, not by this file's
    // section index. With extsymoff 10, symbol 12 is sym_hashes[2].
    if (r_symndx >= rcookie->locsymcount || elf_st_bind(rcookie->locsyms[r_symndx].st_info) != STB_LOCAL) {
      size_t nsyms = elf_symbol_count(rcookie->abfd);
      if (!rcookie->sym_hashes || r_symndx < rcookie->extsymoff || r_symndx >= nsyms) return false;
      elf_link_hash_entry *h = rcookie->sym_hashes[r_symndx - rcookie->extsymoff];
      if (!h) return false;
      h = elf_follow_link(h);
      return (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
             section_discarded(h->root.u.def.section);
    }
    elf_internal_sym *isym = &rcookie->locsyms[r_symndx];
    kodo_section *isec = kodo_section_from_elf_index(rcookie->abfd, isym->st_shndx);
    return isec && section_discarded(isec);
  }
  return false;
}

// Returns true when an editing step reported a change. One cookie serves a whole input, but its
// relocation part is set up and released around each section, since the cursor used by
// kodo_elf_reloc_symbol_deleted_p belongs to one section's relocations.
bool kodo_elf_discard_info(kodo_file *output_bfd, kodo_link_info *info) {
  if (info->traditional_format || !is_elf_hash_table(info->hash)) return false;
  bool ret = false;
  _kodo_elf_begin_eh_frame_parsing(info);
  for (kodo_file *abfd = info->input_files; abfd; abfd = abfd->next_input) {
    if (!is_elf_file(abfd) || (abfd->flags & DYNAMIC)) continue;
    const elf_backend_data *bed = get_elf_backend_data(abfd);

    // A relocatable link edits only the frames that garbage collection
    // parsed: those of removed code go, and the section's relocations
    // follow the edits when the output is written.
    kodo_section *eh = kodo_get_section_by_name(abfd, ".eh_frame");
    if (eh && (eh->size == 0 || (eh->output_section && kodo_is_abs_section(eh->output_section)) ||
               (info->relocatable && eh->info_type != sec_info_type_eh_frame)))
      eh = nullptr;
    kodo_section *stab = kodo_get_section_by_name(abfd, ".stab");
    if (stab && (stab->size == 0 || (stab->output_section && kodo_is_abs_section(stab->output_section)) ||
                 stab->info_type != sec_info_type_stabs))
      stab = nullptr;
    if (!stab && !eh && !bed->discard_info) continue;

    elf_reloc_cookie cookie;
    if (!init_reloc_cookie(&cookie, info, abfd)) return false;

    if (stab && stab->reloc_count > 0 && init_reloc_cookie_rels(&cookie, info, abfd, stab)) {
      if (_kodo_discard_section_stabs(abfd, stab, elf_sec_data(stab)->sec_info, kodo_elf_reloc_symbol_deleted_p,
                                      &cookie))
        ret = true;
      fini_reloc_cookie_rels(&cookie, stab);
    }
    if (eh && init_reloc_cookie_rels(&cookie, info, abfd, eh)) {
      _kodo_elf_parse_eh_frame(abfd, info, eh, &cookie);
      if (_kodo_elf_discard_section_eh_frame(abfd, info, eh, kodo_elf_reloc_symbol_deleted_p, &cookie)) ret = true;
      fini_reloc_cookie_rels(&cookie, eh);
    }
    if (bed->discard_info && bed->discard_info(abfd, &cookie, info)) ret = true;
    fini_reloc_cookie(&cookie, abfd);
  }
  _kodo_elf_end_eh_frame_parsing(info);

  // The header describes the frames of the whole output, so it is settled after the last input has
  // been trimmed.
  if (info->eh_frame_hdr && !info->relocatable && _kodo_elf_discard_section_eh_frame_hdr(output_bfd, info)) ret = true;
  return ret;
}

// Chooses the treatment by the section given. The debugging flag is tested before the names, so a
// flagged section gets PRETEND alone whatever it is called; the two exception tables get neither
// bit.
unsigned _kodo_elf_default_action_discarded(kodo_section *sec) {
  if (sec->flags & SEC_DEBUGGING) return PRETEND;
  if (strcmp(".eh_frame", sec->name) == 0) return 0;
  if (strcmp(".gcc_except_table", sec->name) == 0) return 0;
  return COMPLAIN | PRETEND;
}

// Drops the compact symbol indexes kept with the inputs.
void elf_free_symbufs(kodo_link_info *info) {
  // Clearing the pointer frees nothing, as the block lives in the file's pool. A later symbol
  // match would build the index anew.
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input)
    if (is_elf_file(ibfd)) elf_tdata(ibfd)->symbuf = nullptr;
}
