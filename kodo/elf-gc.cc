// Section garbage collection: every input section reachable from the roots
// through relocations is marked, section groups and the frame entries of
// kept code stay together, unused C++ virtual-table slots lose their
// relocations, and everything unmarked is excluded from the output.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unordered_set>
#include <vector>

#include "kodo/elf-link.h"

// ------------------------------------------------- what the marking reads

// The marking follows relocations from section to section across the
// inputs, in no order of files: read as it goes, nearly every step would go
// back to an input's file, reopened when the open-file cache had closed it.
// So while symbol adding reads an input, the bytes of the relocations that
// the marking may follow are held in memory, with the local symbols they
// name, in one block per input, until the marking is done.  Each
// relocation header's contents point into the block, and the relocations
// are read from there.  They are held as they are in the file, half the
// size of the records they are read into, and of the local symbols only
// those up to the last that a held relocation names (most name globals
// and a section symbol or two).  What the marking reads is not kept for
// the final link, which reads it from the file it reads each section from
// anyway: the relocations and symbols of every input would be kept to the
// end of the link.  The blocks lie in chunks mapped from the system for
// them, which go back to it when the marking is done: freed to the heap,
// they would leave holes that the rest of the link does not fill.

struct elf_gc_held_chunk {
  elf_gc_held_chunk *next;
  size_t size, used;
};

namespace {

bool is_held(const elf_obj_tdata *t, const void *p) {
  auto *block = static_cast<const unsigned char *>(t->gc_held);
  auto *q = static_cast<const unsigned char *>(p);
  return block && q >= block && q < block + t->gc_held_size;
}

// The relocations of a section that the marking may follow.
bool held_for_marking(const kodo_section *sec) {
  // Debugging sections are kept whole, their relocations never followed.
  return (sec->flags & SEC_RELOC) != 0 && sec->reloc_count != 0 && (sec->flags & SEC_DEBUGGING) == 0 &&
         !(sec->output_section && kodo_is_abs_section(sec->output_section));
}

// Whether what is read of a section's relocations is kept with it: not
// what is read from a held block, but for the frame section, which the
// marking of each code section of its input reads again.
bool keeps_relocs(kodo_link_info *info, kodo_section *sec) {
  const elf_obj_tdata *t = elf_tdata(sec->owner);
  return info->keep_memory && (sec == t->eh_frame_section || !is_held(t, elf_sec_data(sec)->rel_hdr.contents));
}

// The relocation headers of a section whose bytes are held: both, when
// the section has two, each within the file and of a relocation's size.
bool holdable(kodo_file *abfd, elf_section_data *esd, elf_internal_shdr *hdrs[2], uint64_t limit) {
  const elf_size_info *size_info = get_elf_backend_data(abfd)->size_info;
  hdrs[0] = &esd->rel_hdr;
  hdrs[1] = elf_rel_hdr2(esd);
  for (elf_internal_shdr *h : {hdrs[0], hdrs[1]})
    if (h && (h->sh_offset > limit || h->sh_size > limit - h->sh_offset ||
              (h->sh_entsize != size_info->sizeof_rel && h->sh_entsize != size_info->sizeof_rela)))
      return false;
  return true;
}

size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Room for bytes at the end of the table's last chunk, mapping a new chunk
// when it has too little; null when the system gives none.
unsigned char *held_room(elf_link_hash_table *htab, size_t bytes) {
  const size_t head = align8(sizeof(elf_gc_held_chunk)), chunk = size_t{1} << 20;
  elf_gc_held_chunk *c = htab->gc_held;
  if (!c || c->size - c->used < bytes) {
    if (bytes > SIZE_MAX - head - chunk) return nullptr;
    size_t size = bytes + head > chunk ? (bytes + head + 4095) & ~size_t{4095} : chunk;
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    c = static_cast<elf_gc_held_chunk *>(map);
    c->next = htab->gc_held;
    c->size = size;
    c->used = head;
    htab->gc_held = c;
  }
  return reinterpret_cast<unsigned char *>(c) + c->used;
}

}  // namespace

void _kodo_elf_gc_free_held(elf_link_hash_table *htab) {
  while (elf_gc_held_chunk *c = htab->gc_held) {
    htab->gc_held = c->next;
    munmap(c, c->size);
  }
}

void _kodo_elf_gc_hold_input(kodo_file *abfd, kodo_link_info *info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!info->gc_sections || !info->keep_memory || t->gc_held || !is_elf_hash_table(info->hash)) return;
  // Every header's bytes lie within the file, or nothing is held of its
  // section: the scan reads it and says what is wrong.
  uint64_t limit = known_bytes_limit(abfd);
  elf_internal_shdr *hdrs[2];
  size_t rel_bytes = 0;
  for (kodo_section *o = abfd->sections; o; o = o->next)
    if (held_for_marking(o) && holdable(abfd, elf_sec_data(o), hdrs, limit))
      for (elf_internal_shdr *h : hdrs) rel_bytes += h ? h->sh_size : 0;
  if (rel_bytes == 0) return;
  elf_internal_shdr *symtab_hdr = &t->symtab_hdr;
  size_t nlocals = t->bad_symtab ? elf_symbol_count(abfd) : symtab_hdr->sh_info;
  // A symbol that an index table lacks is reported when it is read: that
  // is left to the marking, which reports it once.
  bool syms = t->symtab_shndx_hdr.sh_size == 0 && nlocals <= limit / get_elf_backend_data(abfd)->size_info->sizeof_sym;
  // Room for every local symbol after the relocations, of which those
  // named are kept; without it, the marking reads what it needs itself.
  size_t syms_at = align8(rel_bytes);
  elf_link_hash_table *htab = elf_hash_table(info);
  unsigned char *block = held_room(htab, syms_at + (syms ? nlocals * sizeof(elf_internal_sym) : 0));
  if (!block) return;

  // What cannot be read here is left to those who read it later and
  // report it: nothing is said here.
  kodo_error error = kodo_get_error();
  t->gc_held = block;
  t->gc_held_size = rel_bytes;
  // The symbol an entry names is in its r_info, which follows its r_offset
  // in both forms, each a word of the class.
  unsigned word = get_elf_backend_data(abfd)->size_info->arch_size / 8, r_sym_shift = elf_r_sym_shift(abfd);
  size_t named = 0;
  unsigned char *p = block;
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    if (!held_for_marking(o) || !holdable(abfd, elf_sec_data(o), hdrs, limit)) continue;
    for (elf_internal_shdr *h : hdrs) {
      if (!h) continue;
      if (kodo_seek(abfd, static_cast<kodo_file_ptr>(h->sh_offset), SEEK_SET) != 0 ||
          kodo_bread(p, h->sh_size, abfd) != h->sh_size) {
        _kodo_elf_gc_release_input(abfd);
        kodo_set_error(error);
        return;
      }
      h->contents = p;
      for (uint64_t at = 0; at + h->sh_entsize <= h->sh_size; at += h->sh_entsize) {
        uint64_t r_symndx = (word == 4 ? kodo_get_32(abfd, p + at + 4) : kodo_get_64(abfd, p + at + 8)) >> r_sym_shift;
        if (r_symndx < nlocals && r_symndx >= named) named = static_cast<size_t>(r_symndx) + 1;
      }
      p += h->sh_size;
    }
  }
  syms = syms &&
         (named == 0 || kodo_elf_get_elf_syms(abfd, symtab_hdr, named, 0,
                                              reinterpret_cast<elf_internal_sym *>(block + syms_at), nullptr, nullptr));
  if (syms && named != 0) t->gc_held_size = syms_at + named * sizeof(elf_internal_sym);
  t->gc_syms_held = syms;
  t->gc_held_syms = syms && named != 0 ? reinterpret_cast<elf_internal_sym *>(block + syms_at) : nullptr;
  htab->gc_held->used += align8(t->gc_held_size);
  kodo_set_error(error);
}

void _kodo_elf_gc_release_input(kodo_file *abfd) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t || !t->gc_held) return;
  for (kodo_section *o = abfd->sections; o; o = o->next) {
    elf_section_data *esd = elf_sec_data(o);
    if (!esd) continue;
    if (is_held(t, esd->rel_hdr.contents)) esd->rel_hdr.contents = nullptr;
    if (elf_internal_shdr *hdr2 = elf_rel_hdr2(esd); hdr2 && is_held(t, hdr2->contents)) hdr2->contents = nullptr;
  }
  t->gc_held = nullptr;
  t->gc_held_size = 0;
  t->gc_held_syms = nullptr;
  t->gc_syms_held = false;
}

// --------------------------------------------------------- reloc cookies

namespace {

// A cookie over a file's symbols: the local ones are held when held is
// set, else read (and kept with the file when the link keeps memory).
bool init_cookie(elf_reloc_cookie *cookie, kodo_link_info *info, kodo_file *abfd, bool held) {
  elf_obj_tdata *t = elf_tdata(abfd);
  elf_internal_shdr *symtab_hdr = &t->symtab_hdr;
  cookie->abfd = abfd;
  cookie->sym_hashes = t->sym_hashes;
  cookie->bad_symtab = t->bad_symtab;
  if (cookie->bad_symtab) {
    cookie->locsymcount = elf_symbol_count(abfd);
    cookie->extsymoff = 0;
  } else {
    cookie->locsymcount = symtab_hdr->sh_info;
    cookie->extsymoff = symtab_hdr->sh_info;
  }
  cookie->r_sym_shift = static_cast<int>(elf_r_sym_shift(abfd));
  cookie->rels = cookie->rel = cookie->relend = nullptr;
  if (held) {
    // Those that the held relocations name.
    cookie->locsyms = t->gc_held_syms;
    return true;
  }
  cookie->locsyms = reinterpret_cast<elf_internal_sym *>(symtab_hdr->contents);
  if (!cookie->locsyms && cookie->locsymcount != 0) {
    cookie->locsyms = kodo_elf_get_elf_syms(abfd, symtab_hdr, cookie->locsymcount, 0, nullptr, nullptr, nullptr);
    if (!cookie->locsyms) {
      info->callbacks->einfo(_("%P%X: can not read symbols: %E\n"));
      return false;
    }
    if (info->keep_memory) {
      // Cached with the file: copy into its pool.
      auto *kept = static_cast<elf_internal_sym *>(kodo_alloc2(abfd, cookie->locsymcount, sizeof(elf_internal_sym)));
      if (kept) {
        memcpy(kept, cookie->locsyms, cookie->locsymcount * sizeof(elf_internal_sym));
        free(cookie->locsyms);
        cookie->locsyms = kept;
        symtab_hdr->contents = reinterpret_cast<unsigned char *>(kept);
      }
    }
  }
  return true;
}

}  // namespace

bool init_reloc_cookie(elf_reloc_cookie *cookie, kodo_link_info *info, kodo_file *abfd) {
  return init_cookie(cookie, info, abfd, false);
}

void fini_reloc_cookie(elf_reloc_cookie *cookie, kodo_file *abfd) {
  const elf_obj_tdata *t = elf_tdata(abfd);
  if (cookie->locsyms && reinterpret_cast<unsigned char *>(cookie->locsyms) != t->symtab_hdr.contents &&
      cookie->locsyms != t->gc_held_syms)
    free(cookie->locsyms);
  cookie->locsyms = nullptr;
}

bool init_reloc_cookie_rels(elf_reloc_cookie *cookie, kodo_link_info *info, kodo_file *abfd, kodo_section *sec) {
  if (sec->reloc_count == 0) {
    cookie->rels = nullptr;
    cookie->relend = nullptr;
  } else {
    const elf_backend_data *bed = get_elf_backend_data(abfd);
    cookie->rels = _kodo_elf_link_read_relocs(abfd, sec, nullptr, nullptr, keeps_relocs(info, sec));
    if (!cookie->rels) return false;
    cookie->rel = cookie->rels;
    cookie->relend = cookie->rels + sec->reloc_count * bed->size_info->int_rels_per_ext_rel;
  }
  cookie->rel = cookie->rels;
  return true;
}

void fini_reloc_cookie_rels(elf_reloc_cookie *cookie, kodo_section *sec) {
  if (cookie->rels && elf_sec_data(sec)->relocs != cookie->rels) free(cookie->rels);
  cookie->rels = cookie->rel = cookie->relend = nullptr;
}

bool init_reloc_cookie_for_section(elf_reloc_cookie *cookie, kodo_link_info *info, kodo_section *sec) {
  // Held relocations name only the local symbols held with them.
  const elf_obj_tdata *t = elf_tdata(sec->owner);
  bool held = t->gc_syms_held && is_held(t, elf_sec_data(sec)->rel_hdr.contents);
  if (!init_cookie(cookie, info, sec->owner, held)) return false;
  if (!init_reloc_cookie_rels(cookie, info, sec->owner, sec)) {
    fini_reloc_cookie(cookie, sec->owner);
    return false;
  }
  return true;
}

void fini_reloc_cookie_for_section(elf_reloc_cookie *cookie, kodo_section *sec) {
  fini_reloc_cookie_rels(cookie, sec);
  fini_reloc_cookie(cookie, sec->owner);
}

// ------------------------------------------------------------- marking

kodo_section *_kodo_elf_gc_mark_hook(kodo_section *sec, kodo_link_info *info, elf_internal_rela *,
                                     elf_link_hash_entry *h, elf_internal_sym *sym) {
  if (h) {
    switch (h->root.type) {
      case kodo_link_hash_defined:
      case kodo_link_hash_defweak: return h->root.u.def.section;
      case kodo_link_hash_common: return h->root.u.c.info->section;
      case kodo_link_hash_undefined:
      case kodo_link_hash_undefweak: {
        // __start_SEC and __stop_SEC keep every input section SEC.
        const char *name = h->root.root.string;
        const char *sec_name = nullptr;
        if (strncmp(name, "__start_", 8) == 0)
          sec_name = name + 8;
        else if (strncmp(name, "__stop_", 7) == 0)
          sec_name = name + 7;
        if (sec_name && *sec_name)
          for (kodo_file *i = info->input_files; i; i = i->next_input) {
            kodo_section *s = kodo_get_section_by_name(i, sec_name);
            if (s) s->flags |= SEC_KEEP;
          }
        return nullptr;
      }
      default: return nullptr;
    }
  }
  return kodo_section_from_elf_index(sec->owner, sym->st_shndx);
}

kodo_section *_kodo_elf_gc_mark_rsec(kodo_link_info *info, kodo_section *sec, elf_gc_mark_hook_fn gc_mark_hook,
                                     elf_reloc_cookie *cookie) {
  uint64_t r_symndx = cookie->rel->r_info >> cookie->r_sym_shift;
  if (r_symndx == 0) return nullptr;
  if (r_symndx >= cookie->locsymcount || elf_st_bind(cookie->locsyms[r_symndx].st_info) != STB_LOCAL) {
    size_t nsyms = elf_symbol_count(cookie->abfd);
    if (!cookie->sym_hashes || r_symndx < cookie->extsymoff || r_symndx >= nsyms) return nullptr;
    elf_link_hash_entry *h = cookie->sym_hashes[r_symndx - cookie->extsymoff];
    if (!h) return nullptr;
    h = elf_follow_link(h);
    return gc_mark_hook(sec, info, cookie->rel, h, nullptr);
  }
  return gc_mark_hook(sec, info, cookie->rel, nullptr, &cookie->locsyms[r_symndx]);
}

namespace {

// Marking runs from a work list, so that long chains of references do not
// nest calls.
struct gc_work_list {
  std::vector<kodo_section *> sections;
};
gc_work_list *active_work;

// The entries that a section's relocations name, and the sections those
// are defined in, lie all over memory: each is asked for before the first
// is followed, so that their loads overlap.
void load_reached_ahead(const elf_reloc_cookie *c) {
  if (!c->sym_hashes) return;
  size_t nsyms = elf_symbol_count(c->abfd);
  auto entry = [c, nsyms](const elf_internal_rela *rel) -> elf_link_hash_entry * {
    uint64_t r_symndx = rel->r_info >> c->r_sym_shift;
    return r_symndx >= c->locsymcount && r_symndx < nsyms ? c->sym_hashes[r_symndx - c->extsymoff] : nullptr;
  };
  for (const elf_internal_rela *rel = c->rels; rel < c->relend; rel++)
    if (elf_link_hash_entry *h = entry(rel)) kodo_prefetch(h);
  for (const elf_internal_rela *rel = c->rels; rel < c->relend; rel++)
    if (elf_link_hash_entry *h = entry(rel);
        h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak))
      kodo_prefetch_bytes(h->root.u.def.section, offsetof(kodo_section, index));
}

bool gc_mark_one(kodo_link_info *info, kodo_section *sec, elf_gc_mark_hook_fn gc_mark_hook) {
  elf_section_data *d = elf_sec_data(sec);
  if (elf_next_in_group(d) && !elf_next_in_group(d)->gc_mark)
    if (!_kodo_elf_gc_mark(info, elf_next_in_group(d), gc_mark_hook)) return false;

  kodo_file *abfd = sec->owner;
  elf_obj_tdata *t = elf_tdata(abfd);
  bool ret = true;
  if ((sec->flags & SEC_RELOC) && sec->reloc_count > 0 && sec != t->eh_frame_section) {
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie_for_section(&cookie, info, sec)) return false;
    load_reached_ahead(&cookie);
    for (; cookie.rel < cookie.relend; cookie.rel++)
      if (!_kodo_elf_gc_mark_reloc(info, sec, gc_mark_hook, &cookie)) {
        ret = false;
        break;
      }
    fini_reloc_cookie_for_section(&cookie, sec);
  }
  if (ret && t->eh_frame_section && elf_fde_list(d)) {
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie_for_section(&cookie, info, t->eh_frame_section)) return false;
    if (!_kodo_elf_gc_mark_fdes(info, sec, t->eh_frame_section, gc_mark_hook, &cookie)) ret = false;
    fini_reloc_cookie_for_section(&cookie, t->eh_frame_section);
  }
  return ret;
}

}  // namespace

bool _kodo_elf_gc_mark(kodo_link_info *info, kodo_section *sec, elf_gc_mark_hook_fn gc_mark_hook) {
  sec->gc_mark = 1;
  if (active_work) {
    active_work->sections.push_back(sec);
    return true;
  }
  gc_work_list work;
  active_work = &work;
  work.sections.push_back(sec);
  bool ok = true;
  while (ok && !work.sections.empty()) {
    kodo_section *s = work.sections.back();
    work.sections.pop_back();
    ok = gc_mark_one(info, s, gc_mark_hook);
  }
  active_work = nullptr;
  return ok;
}

bool _kodo_elf_gc_mark_reloc(kodo_link_info *info, kodo_section *sec, elf_gc_mark_hook_fn gc_mark_hook,
                             elf_reloc_cookie *cookie) {
  kodo_section *rsec = _kodo_elf_gc_mark_rsec(info, sec, gc_mark_hook, cookie);
  if (rsec && !rsec->gc_mark) {
    if (!rsec->owner || !is_elf_file(rsec->owner))
      rsec->gc_mark = 1;
    else if (!_kodo_elf_gc_mark(info, rsec, gc_mark_hook))
      return false;
  }
  return true;
}

void _kodo_elf_gc_keep(kodo_link_info *info) {
  for (kodo_sym_chain *sym = info->gc_roots; sym; sym = sym->next) {
    elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(info), sym->name, false, false, false);
    if (h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
        !kodo_is_abs_section(h->root.u.def.section))
      h->root.u.def.section->flags |= SEC_KEEP;
  }
}

bool kodo_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *h, void *inf) {
  auto *info = static_cast<kodo_link_info *>(inf);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  unsigned vis = elf_st_visibility(h->other);
  if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
      (h->ref_dynamic || (!info->executable && h->def_regular && vis != STV_INTERNAL && vis != STV_HIDDEN)))
    h->root.u.def.section->flags |= SEC_KEEP;
  return true;
}

// --------------------------------------------------------- virtual tables

bool kodo_elf_gc_record_vtinherit(kodo_file *abfd, kodo_section *sec, elf_link_hash_entry *h, kodo_vma offset) {
  elf_obj_tdata *t = elf_tdata(abfd);
  size_t count = elf_symbol_count(abfd);
  size_t extsymcount = t->bad_symtab ? count : count - t->symtab_hdr.sh_info;
  elf_link_hash_entry **sym_hashes = t->sym_hashes;
  elf_link_hash_entry *child = nullptr;
  for (size_t i = 0; sym_hashes && i < extsymcount; i++) {
    elf_link_hash_entry *c = sym_hashes[i];
    if (c && (c->root.type == kodo_link_hash_defined || c->root.type == kodo_link_hash_defweak) &&
        c->root.u.def.section == sec && c->root.u.def.value == offset) {
      child = c;
      break;
    }
  }
  if (!child) {
    kodo_error_handler("%B: %A+%lu: No symbol found for INHERIT", abfd, sec, static_cast<unsigned long>(offset));
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  if (!child->vtable) {
    child->vtable =
        static_cast<elf_link_virtual_table_entry *>(kodo_zalloc(abfd, sizeof(elf_link_virtual_table_entry)));
    if (!child->vtable) return false;
  }
  child->vtable->parent = h ? h : elf_vtable_root;
  t->has_vtables = true;
  return true;
}

bool kodo_elf_gc_record_vtentry(kodo_file *abfd, kodo_section *, elf_link_hash_entry *h, kodo_vma addend) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned log_file_align = bed->size_info->log_file_align;
  kodo_vma file_align = kodo_vma{1} << log_file_align;

  // A vtable slot lies within its table; offsets this far out are refused
  // rather than sized for.
  if (addend >= (kodo_vma{1} << 28)) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  if (!h->vtable) {
    h->vtable = static_cast<elf_link_virtual_table_entry *>(kodo_zalloc(abfd, sizeof(elf_link_virtual_table_entry)));
    if (!h->vtable) return false;
  }
  if (addend >= h->vtable->size) {
    kodo_size_type size;
    if (h->root.type == kodo_link_hash_undefined)
      size = addend + file_align;
    else {
      size = h->size;
      if (addend >= size) size = addend + file_align;
    }
    if (size >= (kodo_vma{1} << 28)) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    size = (size + file_align - 1) & -file_align;
    kodo_size_type bytes = ((size >> log_file_align) + 1) * sizeof(int32_t);
    auto *ptr = static_cast<int32_t *>(kodo_zalloc(abfd, bytes));
    if (!ptr) return false;
    if (h->vtable->used) {
      kodo_size_type oldbytes = ((h->vtable->size >> log_file_align) + 1) * sizeof(int32_t);
      memcpy(ptr, h->vtable->used - 1, oldbytes);
    }
    h->vtable->used = ptr + 1;
    h->vtable->size = size;
  }
  h->vtable->used[addend >> log_file_align] = 1;
  elf_tdata(abfd)->has_vtables = true;
  return true;
}

namespace {

struct vtable_state {
  kodo_link_info *info;
  bool ok;
};

bool elf_gc_propagate_vtable_entries_used(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<vtable_state *>(data);
  kodo_vma file_align = kodo_vma{1} << get_elf_backend_data(st->info->output_file)->size_info->log_file_align;

  // The chain up to a table already done (or a root), parents first.
  std::vector<elf_link_hash_entry *> chain;
  std::unordered_set<elf_link_hash_entry *> seen;
  for (elf_link_hash_entry *x = h; x;) {
    if (x->root.type == kodo_link_hash_warning) x = reinterpret_cast<elf_link_hash_entry *>(x->root.u.i.link);
    if (!x->vtable || !x->vtable->parent || x->vtable->parent == elf_vtable_root) break;
    if (x->vtable->used && x->vtable->used[-1]) break;
    if (!seen.insert(x).second) break;
    chain.push_back(x);
    x = x->vtable->parent;
  }
  for (size_t k = chain.size(); k-- > 0;) {
    elf_link_hash_entry *x = chain[k];
    elf_link_hash_entry *parent = x->vtable->parent;
    if (parent->root.type == kodo_link_hash_warning)
      parent = reinterpret_cast<elf_link_hash_entry *>(parent->root.u.i.link);
    if (!x->vtable->used) {
      x->vtable->used = parent->vtable ? parent->vtable->used : nullptr;
      x->vtable->size = parent->vtable ? parent->vtable->size : 0;
    } else {
      x->vtable->used[-1] = 1;
      if (parent->vtable && parent->vtable->used && parent->vtable->used != x->vtable->used) {
        // Only as many slots as both tables have.
        kodo_size_type n = parent->vtable->size < x->vtable->size ? parent->vtable->size : x->vtable->size;
        n /= file_align;
        for (kodo_size_type i = 0; i < n; i++)
          if (parent->vtable->used[i]) x->vtable->used[i] = 1;
      }
    }
  }
  return true;
}

bool elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<vtable_state *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if (!h->vtable || !h->vtable->parent) return true;
  KODO_ASSERT(h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak);
  if (h->root.type != kodo_link_hash_defined && h->root.type != kodo_link_hash_defweak) return true;

  kodo_section *sec = h->root.u.def.section;
  kodo_vma hstart = h->root.u.def.value;
  kodo_vma hend = hstart + h->size;
  if (!sec->owner || !is_elf_file(sec->owner) || sec->reloc_count == 0) return true;
  elf_internal_rela *relstart = _kodo_elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, true);
  if (!relstart) {
    st->ok = false;
    return false;
  }
  const elf_backend_data *bed = get_elf_backend_data(sec->owner);
  kodo_vma file_align = kodo_vma{1} << bed->size_info->log_file_align;
  elf_internal_rela *relend = relstart + sec->reloc_count * bed->size_info->int_rels_per_ext_rel;
  for (elf_internal_rela *rel = relstart; rel < relend; ++rel) {
    if (rel->r_offset < hstart || rel->r_offset >= hend) continue;
    if (h->vtable->used && rel->r_offset - hstart < h->vtable->size) {
      kodo_vma entry = (rel->r_offset - hstart) / file_align;
      if (h->vtable->used[entry]) continue;
    }
    // Nobody uses this slot.
    rel->r_offset = rel->r_info = 0;
    rel->r_addend = 0;
  }
  return true;
}

bool elf_gc_sweep_symbol(elf_link_hash_entry *h, void *data) {
  auto *info = static_cast<kodo_link_info *>(data);
  if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  if ((h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
      !h->root.u.def.section->gc_mark &&
      !(h->root.u.def.section->owner && (h->root.u.def.section->owner->flags & DYNAMIC))) {
    const elf_backend_data *bed = get_elf_backend_data(info->output_file);
    bed->hide_symbol(info, h, true);
  }
  return true;
}

bool elf_gc_sweep(kodo_file *abfd, kodo_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) {
    if (!is_elf_file(sub)) continue;
    for (kodo_section *o = sub->sections; o; o = o->next) {
      if (o->flags & SEC_GROUP) {
        kodo_section *first = elf_next_in_group(elf_sec_data(o));
        o->gc_mark = first ? first->gc_mark : 0;
      } else if ((o->flags & (SEC_DEBUGGING | SEC_LINKER_CREATED)) != 0 ||
                 (o->flags & (SEC_ALLOC | SEC_LOAD | SEC_RELOC)) == 0 ||
                 elf_sec_data(o)->this_hdr.sh_type == SHT_NOTE) {
        o->gc_mark = 1;
      }
      if (o->gc_mark || (o->flags & SEC_EXCLUDE)) continue;
      o->flags |= SEC_EXCLUDE;
      if (info->print_gc_sections && o->size != 0)
        kodo_error_handler(_("Removing unused section '%s' in file '%B'"), sub, o->name);

      if (bed->gc_sweep_hook && (o->flags & SEC_RELOC) && o->reloc_count > 0 &&
          !(o->output_section && kodo_is_abs_section(o->output_section))) {
        elf_internal_rela *internal_relocs =
            _kodo_elf_link_read_relocs(sub, o, nullptr, nullptr, keeps_relocs(info, o));
        if (!internal_relocs) return false;
        bool r = bed->gc_sweep_hook(sub, info, o, internal_relocs);
        if (elf_sec_data(o)->relocs != internal_relocs) free(internal_relocs);
        if (!r) return false;
      }
    }
    // The file's sections were just read, and its held block is done with.
    _kodo_elf_gc_release_input(sub);
  }
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_sweep_symbol, info);
  uint64_t section_sym_count = 0;
  _kodo_elf_link_renumber_dynsyms(abfd, info, &section_sym_count);
  return true;
}

}  // namespace

namespace {

bool gc_sections(kodo_file *abfd, kodo_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (!elf_bed_flag(bed, ELF_BED_CAN_GC_SECTIONS) || !is_elf_hash_table(info->hash)) {
    kodo_error_handler(_("Warning: gc-sections option ignored"));
    return true;
  }

  if (bed->gc_keep)
    bed->gc_keep(info);
  else
    _kodo_elf_gc_keep(info);

  _kodo_elf_begin_eh_frame_parsing(info);
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) {
    if (!is_elf_file(sub) || (sub->flags & DYNAMIC)) continue;
    kodo_section *sec = kodo_get_section_by_name(sub, ".eh_frame");
    if (!sec || sec->info_type != sec_info_type_none) continue;
    elf_reloc_cookie cookie;
    if (!init_reloc_cookie_for_section(&cookie, info, sec)) continue;
    _kodo_elf_parse_eh_frame(sub, info, sec, &cookie);
    if (elf_sec_data(sec)->sec_info) elf_tdata(sub)->eh_frame_section = sec;
    fini_reloc_cookie_for_section(&cookie, sec);
  }
  _kodo_elf_end_eh_frame_parsing(info);

  // The walks over every symbol for virtual tables, when an input has any.
  bool vtables = false;
  for (kodo_file *sub = info->input_files; sub && !vtables; sub = sub->next_input)
    vtables = is_elf_file(sub) && elf_tdata(sub)->has_vtables;
  if (vtables) {
    vtable_state st{info, true};
    elf_link_hash_traverse(elf_hash_table(info), elf_gc_propagate_vtable_entries_used, &st);
    if (!st.ok) return false;
    elf_link_hash_traverse(elf_hash_table(info), elf_gc_smash_unused_vtentry_relocs, &st);
    if (!st.ok) return false;
  }

  if (elf_hash_table(info)->dynamic_sections_created)
    elf_link_hash_traverse(elf_hash_table(info),
                           bed->gc_mark_dynamic_ref ? bed->gc_mark_dynamic_ref : kodo_elf_gc_mark_dynamic_ref_symbol,
                           info);

  elf_gc_mark_hook_fn gc_mark_hook = bed->gc_mark_hook ? bed->gc_mark_hook : _kodo_elf_gc_mark_hook;
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) {
    if (!is_elf_file(sub)) continue;
    for (kodo_section *o = sub->sections; o; o = o->next)
      if ((o->flags & (SEC_EXCLUDE | SEC_KEEP)) == SEC_KEEP && !o->gc_mark)
        if (!_kodo_elf_gc_mark(info, o, gc_mark_hook)) return false;
  }
  if (bed->gc_mark_extra_sections && !bed->gc_mark_extra_sections(info, reinterpret_cast<void *>(gc_mark_hook)))
    return false;

  return elf_gc_sweep(abfd, info);
}

}  // namespace

bool kodo_elf_gc_sections(kodo_file *abfd, kodo_link_info *info) {
  bool ok = gc_sections(abfd, info);
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
    if (is_elf_file(sub)) _kodo_elf_gc_release_input(sub);
  if (is_elf_hash_table(info->hash)) _kodo_elf_gc_free_held(elf_hash_table(info));
  return ok;
}

// ------------------------------------------------------------ GOT offsets

bool kodo_elf_gc_common_finalize_got_offsets(kodo_file *abfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  KODO_ASSERT(abfd == info->output_file);
  kodo_vma gotoff = elf_bed_flag(bed, ELF_BED_WANT_GOT_PLT) ? 0 : bed->got_header_size;
  auto elt_size = bed->got_elt_size ? bed->got_elt_size : _kodo_elf_default_got_elt_size;

  for (kodo_file *i = info->input_files; i; i = i->next_input) {
    if (!is_elf_file(i)) continue;
    auto *local_got = static_cast<int64_t *>(elf_tdata(i)->local_got);
    if (!local_got) continue;
    size_t locsymcount = elf_local_count(i);
    for (size_t j = 0; j < locsymcount; ++j) {
      if (local_got[j] > 0) {
        local_got[j] = static_cast<int64_t>(gotoff);
        gotoff += elt_size(abfd, info, nullptr, i, j);
      } else {
        local_got[j] = -1;
      }
    }
  }

  struct got_state {
    kodo_file *abfd;
    kodo_link_info *info;
    kodo_vma gotoff;
    kodo_vma (*elt_size)(kodo_file *, kodo_link_info *, elf_link_hash_entry *, kodo_file *, unsigned long);
  } gst{abfd, info, gotoff, elt_size};
  elf_link_hash_traverse(
      elf_hash_table(info),
      [](elf_link_hash_entry *h, void *data) {
        auto *g = static_cast<got_state *>(data);
        if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
        if (h->got.refcount > 0) {
          h->got.offset = g->gotoff;
          g->gotoff += g->elt_size(g->abfd, g->info, h, nullptr, 0);
        } else {
          h->got.offset = ~uint64_t{0};
        }
        return true;
      },
      &gst);
  return true;
}

bool kodo_elf_gc_common_final_link(kodo_file *abfd, kodo_link_info *info) {
  if (!kodo_elf_gc_common_finalize_got_offsets(abfd, info)) return false;
  return kodo_elf_final_link(abfd, info);
}
