// Mergeable sections: every distinct string or constant of like input
// sections is kept once across the link, a string that is the tail of a
// longer one lives inside it, and references into the inputs are
// translated to the merged layout.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"

namespace {

struct sec_merge_sec_info;

struct sec_merge_hash_entry {
  kodo_hash_entry root;
  unsigned len;
  // Alignment in bytes that the entry's start needs; 0 marks an entry that
  // was replaced or merged into another.
  unsigned alignment;
  union {
    kodo_size_type index;
    sec_merge_hash_entry *suffix;
  } u;
  sec_merge_sec_info *secinfo;
  sec_merge_hash_entry *next;
};

struct sec_merge_hash {
  kodo_hash_table table;
  uint64_t size;
  sec_merge_hash_entry *first, *last;
  unsigned entsize;
  bool strings;
};

struct sec_merge_sec_info {
  sec_merge_sec_info *next;
  kodo_section *sec;
  void **psecinfo;
  sec_merge_hash *htab;
  sec_merge_hash_entry *first_str;
  kodo_size_type contents_size;
  unsigned char contents[1];
};

struct sec_merge_info {
  sec_merge_info *next;
  sec_merge_sec_info *chain;
  sec_merge_hash *htab;
};

kodo_hash_entry *sec_merge_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(sec_merge_hash_entry)));
    if (!entry) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry) {
    auto *ret = reinterpret_cast<sec_merge_hash_entry *>(entry);
    ret->u.suffix = nullptr;
    ret->alignment = 0;
    ret->secinfo = nullptr;
    ret->next = nullptr;
  }
  return entry;
}

inline void mix(uint64_t &h, unsigned c) {
  h += c + (c << 17);
  h ^= h >> 2;
}

bool zero_char(const unsigned char *p, unsigned e) {
  for (unsigned i = 0; i < e; i++)
    if (p[i]) return false;
  return true;
}

// The buffer behind every key ends with a zero character, so the walks
// here always stop inside it.
uint64_t merge_key_hash(const sec_merge_hash *table, const unsigned char *string, unsigned *plen) {
  uint64_t hash = 0;
  unsigned len;
  unsigned e = table->entsize;
  if (table->strings) {
    uint64_t n = 0;
    if (e == 1) {
      const unsigned char *s = string;
      while (*s) {
        mix(hash, *s++);
        n++;
      }
      hash += n + (n << 17);
      hash ^= hash >> 2;
      len = static_cast<unsigned>(n + 1);
    } else {
      const unsigned char *s = string;
      while (!zero_char(s, e)) {
        for (unsigned i = 0; i < e; i++) mix(hash, s[i]);
        s += e;
        n++;
      }
      hash += n + (n << 17);
      len = static_cast<unsigned>(n * e);
      hash ^= hash >> 2;
      len += e;
    }
  } else {
    for (unsigned i = 0; i < e; i++) mix(hash, string[i]);
    len = e;
  }
  *plen = len;
  return hash;
}

sec_merge_hash_entry *sec_merge_hash_lookup_hashed(sec_merge_hash *table, const unsigned char *string, uint64_t hash,
                                                   unsigned len, unsigned alignment, bool create) {
  unsigned idx = static_cast<unsigned>(hash % table->table.size);
  for (kodo_hash_entry *he = table->table.buckets[idx]; he; he = he->next) {
    auto *hashp = reinterpret_cast<sec_merge_hash_entry *>(he);
    if (hashp->root.hash == hash && len == hashp->len && memcmp(hashp->root.string, string, len) == 0) {
      if (hashp->alignment < alignment) {
        if (!create) return nullptr;
        // Replaced by a more strictly aligned copy.
        hashp->len = 0;
        hashp->alignment = 0;
        break;
      }
      return hashp;
    }
  }
  if (!create) return nullptr;
  auto *hashp = reinterpret_cast<sec_merge_hash_entry *>(
      kodo_hash_insert(&table->table, reinterpret_cast<const char *>(string), hash));
  if (!hashp) return nullptr;
  hashp->len = len;
  hashp->alignment = alignment;
  return hashp;
}

sec_merge_hash_entry *sec_merge_hash_lookup(sec_merge_hash *table, const unsigned char *string, unsigned alignment,
                                            bool create) {
  unsigned len;
  uint64_t hash = merge_key_hash(table, string, &len);
  return sec_merge_hash_lookup_hashed(table, string, hash, len, alignment, create);
}

sec_merge_hash *sec_merge_init(unsigned entsize, bool strings) {
  auto *table = static_cast<sec_merge_hash *>(kodo_zmalloc(sizeof(sec_merge_hash)));
  if (!table) return nullptr;
  if (!kodo_hash_table_init_n(&table->table, sec_merge_hash_newfunc, sizeof(sec_merge_hash_entry), 16699)) {
    free(table);
    return nullptr;
  }
  table->entsize = entsize;
  table->strings = strings;
  return table;
}

// A string or constant of a section, known before the table is asked
// for it.
struct merge_key {
  const unsigned char *at;
  uint64_t hash;
  unsigned len;
  unsigned alignment;
};

// The keys of a section, in their order; where each one starts follows
// from the contents alone.
void section_keys(const sec_merge_hash *htab, const sec_merge_sec_info *secinfo, std::vector<merge_key> *keys) {
  const kodo_section *sec = secinfo->sec;
  const unsigned char *contents = secinfo->contents;
  const unsigned char *end = contents + sec->size;
  unsigned e = htab->entsize;
  kodo_vma mask = (kodo_vma{1} << sec->alignment_power) - 1;
  keys->clear();
  // The key at p, and its length.
  auto add = [&](const unsigned char *p, kodo_vma alignment) {
    merge_key k;
    k.at = p;
    k.hash = merge_key_hash(htab, p, &k.len);
    k.alignment = static_cast<unsigned>(alignment);
    keys->push_back(k);
    return k.len;
  };
  if (htab->strings) {
    bool nul = false;
    for (const unsigned char *p = contents; p < end;) {
      kodo_vma off = static_cast<kodo_vma>(p - contents);
      kodo_vma eltalign = off & -off;
      if (!eltalign || eltalign > mask) eltalign = mask + 1;
      p += add(p, eltalign);
      while (p < end && zero_char(p, e)) {
        if (!nul && !((p - contents) & mask)) {
          nul = true;
          add(p, mask + 1);
        }
        p += e;
      }
    }
  } else {
    for (const unsigned char *p = contents; p + e <= end; p += e) add(p, 1);
  }
}

// Enters a section's strings or constants in the table, in order: the
// buckets of the keys some places ahead, then their first entries, are
// loaded while the table is asked for the current one.
bool record_section(sec_merge_info *sinfo, sec_merge_sec_info *secinfo, std::vector<merge_key> *keys) {
  sec_merge_hash *tab = sinfo->htab;
  section_keys(tab, secinfo, keys);
  enum { bucket_ahead = 8, entry_ahead = 4 };
  size_t n = keys->size();
  for (size_t i = 0; i < n; i++) {
    if (i + bucket_ahead < n) kodo_prefetch(&tab->table.buckets[(*keys)[i + bucket_ahead].hash % tab->table.size]);
    if (i + entry_ahead < n) kodo_prefetch(tab->table.buckets[(*keys)[i + entry_ahead].hash % tab->table.size]);
    const merge_key &k = (*keys)[i];
    sec_merge_hash_entry *entry = sec_merge_hash_lookup_hashed(tab, k.at, k.hash, k.len, k.alignment, true);
    if (!entry) return false;
    if (!entry->secinfo) {
      tab->size++;
      entry->secinfo = secinfo;
      if (!tab->first)
        tab->first = entry;
      else
        tab->last->next = entry;
      tab->last = entry;
    }
  }
  return true;
}

int strrevcmp(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  unsigned lena = a->len, lenb = b->len;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(a->root.string) + lena;
  const unsigned char *t = reinterpret_cast<const unsigned char *>(b->root.string) + lenb;
  unsigned l = lena < lenb ? lena : lenb;
  while (l--) {
    --s;
    --t;
    if (*s != *t) return static_cast<int>(*s) - static_cast<int>(*t);
  }
  return lena < lenb ? -1 : lena > lenb ? 1 : 0;
}

int strrevcmp_align(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  unsigned ra = a->len & (a->alignment - 1);
  unsigned rb = b->len & (a->alignment - 1);
  if (ra != rb) return ra < rb ? -1 : 1;
  return strrevcmp(a, b);
}

bool is_suffix(const sec_merge_hash_entry *a, const sec_merge_hash_entry *b) {
  if (a->len <= b->len) return false;
  return memcmp(a->root.string + (a->len - b->len), b->root.string, b->len) == 0;
}

// The last eight characters of a string of single-byte characters, last
// first, from the top byte down; a shorter string has zeros below. As no
// character is zero, keys compare as strrevcmp does wherever they differ,
// and equal keys of strings shorter than eight are equal strings.
uint64_t tail_key(const sec_merge_hash_entry *entry) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(entry->root.string);
  uint64_t key = 0;
  for (unsigned i = 0; i < 8; i++) key = key << 8 | (i < entry->len ? s[entry->len - 1 - i] : 0);
  return key;
}

struct tail_sort_item {
  uint64_t key;
  sec_merge_hash_entry *entry;
};

// Sorts as strrevcmp orders (stably), reading the strings themselves
// only where eight characters do not decide.
void sort_by_tails(sec_merge_hash_entry **array, size_t n) {
  std::vector<tail_sort_item> items(n);
  for (size_t i = 0; i < n; i++) items[i] = {tail_key(array[i]), array[i]};
  std::stable_sort(items.begin(), items.end(), [](const tail_sort_item &a, const tail_sort_item &b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.entry->len < 8 || b.entry->len < 8) return false;
    return strrevcmp(a.entry, b.entry) < 0;
  });
  for (size_t i = 0; i < n; i++) array[i] = items[i].entry;
}

kodo_vma align_up(kodo_vma v, kodo_vma a) { return a <= 1 ? v : (v + a - 1) & ~(a - 1); }

void merge_strings(sec_merge_info *sinfo) {
  sec_merge_hash *htab = sinfo->htab;
  unsigned e = htab->entsize;
  auto **array = static_cast<sec_merge_hash_entry **>(kodo_malloc2(htab->size ? htab->size : 1, sizeof(void *)));
  if (array) {
    size_t n = 0;
    unsigned alignment = 0;
    bool common = true;
    for (sec_merge_hash_entry *p = htab->first; p; p = p->next)
      if (p->alignment) {
        array[n++] = p;
        p->len -= e;
        if (!alignment)
          alignment = p->alignment;
        else if (alignment != p->alignment)
          common = false;
      }
    htab->size = n;
    if (n) {
      if (common && alignment > e)
        std::stable_sort(array, array + n, [](auto *a, auto *b) { return strrevcmp_align(a, b) < 0; });
      else if (e == 1)
        sort_by_tails(array, n);
      else
        std::stable_sort(array, array + n, [](auto *a, auto *b) { return strrevcmp(a, b) < 0; });

      sec_merge_hash_entry *k = array[n - 1];
      k->len += e;
      for (size_t i = n - 1; i-- > 0;) {
        sec_merge_hash_entry *x = array[i];
        x->len += e;
        if (k->alignment >= x->alignment && (k->len - x->len) % x->alignment == 0 && is_suffix(k, x)) {
          x->u.suffix = k;
          x->alignment = 0;
        } else {
          k = x;
        }
      }
    }
    free(array);
  }

  // Positions, in insertion order.
  sec_merge_sec_info *secinfo = nullptr;
  kodo_vma size = 0;
  for (sec_merge_hash_entry *p = htab->first; p; p = p->next) {
    if (p->secinfo != secinfo) {
      if (secinfo) secinfo->sec->size = size;
      secinfo = p->secinfo;
    }
    if (p->alignment) {
      if (!p->secinfo->first_str) {
        p->secinfo->first_str = p;
        size = 0;
      }
      size = align_up(size, p->alignment);
      p->u.index = size;
      size += p->len;
    }
  }
  if (secinfo) secinfo->sec->size = align_up(size, kodo_vma{1} << secinfo->sec->alignment_power);

  // Unlink the tails; they take their keeper's place.
  sec_merge_hash_entry **pp = &htab->first;
  sec_merge_hash_entry *last = nullptr;
  while (*pp) {
    sec_merge_hash_entry *p = *pp;
    if (!p->alignment) {
      *pp = p->next;
      if (p->len) {
        sec_merge_hash_entry *k = p->u.suffix;
        p->secinfo = k->secinfo;
        p->alignment = k->alignment;
        p->u.index = k->u.index + (k->len - p->len);
      }
    } else {
      last = p;
      pp = &p->next;
    }
  }
  htab->last = last;
}

void merge_sections_remove_hook(kodo_file *, kodo_section *sec) {
  KODO_ASSERT(sec->info_type == sec_info_type_merge);
  sec->info_type = sec_info_type_none;
}

void clear_group(sec_merge_sec_info *first, void (*remove_hook)(kodo_file *, kodo_section *), kodo_file *abfd) {
  for (sec_merge_sec_info *s = first; s; s = s->next) {
    *s->psecinfo = nullptr;
    if (remove_hook && s->sec->info_type == sec_info_type_merge) remove_hook(abfd, s->sec);
  }
}

}  // namespace

bool _kodo_add_merge_section(kodo_file *abfd, void **psinfo, kodo_section *sec, void **psecinfo) {
  if ((abfd->flags & DYNAMIC) != 0 || (sec->flags & SEC_MERGE) == 0) {
    KODO_ABORT("_kodo_add_merge_section");
    return false;
  }
  if (sec->size == 0 || (sec->flags & SEC_EXCLUDE) != 0 || sec->entsize == 0) return true;
  if ((sec->flags & SEC_RELOC) != 0) return true;
  // Contents that are not all in the file (a damaged size) are left to the
  // final link, which reports them when it reads them.
  if (!kodo_section_contents_in_file(sec->owner, sec)) return true;
  // A section that is no whole number of entities would lose its tail.
  if (sec->size % sec->entsize != 0) return true;
  if (sec->alignment_power >= 32) return true;
  kodo_vma align = kodo_vma{1} << sec->alignment_power;
  kodo_vma e = sec->entsize;
  if ((e < align && ((e & (e - 1)) != 0 || (sec->flags & SEC_STRINGS) == 0)) || (e > align && (e & (align - 1)) != 0))
    return true;

  sec_merge_info *sinfo;
  for (sinfo = static_cast<sec_merge_info *>(*psinfo); sinfo; sinfo = sinfo->next) {
    sec_merge_sec_info *si = sinfo->chain;
    if (si && !((si->sec->flags ^ sec->flags) & (SEC_MERGE | SEC_STRINGS)) && si->sec->entsize == sec->entsize &&
        si->sec->alignment_power == sec->alignment_power && si->sec->output_section == sec->output_section)
      break;
  }

  if (!sinfo) {
    sinfo = static_cast<sec_merge_info *>(kodo_zmalloc(sizeof(sec_merge_info)));
    if (!sinfo) goto error_return;
    sinfo->htab = sec_merge_init(sec->entsize, (sec->flags & SEC_STRINGS) != 0);
    if (!sinfo->htab) {
      free(sinfo);
      goto error_return;
    }
    sinfo->next = static_cast<sec_merge_info *>(*psinfo);
    *psinfo = sinfo;
  }

  {
    // Room for the contents, padded to whole characters, and one zero
    // character after them so that every walk ends inside the copy.
    kodo_size_type padded = (sec->size + e - 1) / e * e + e;
    if (padded < sec->size) {
      kodo_set_error(kodo_error_no_memory);
      goto error_return;
    }
    auto *secinfo = static_cast<sec_merge_sec_info *>(kodo_zmalloc(offsetof(sec_merge_sec_info, contents) + padded));
    if (!secinfo) goto error_return;
    *psecinfo = secinfo;
    if (sinfo->chain) {
      secinfo->next = sinfo->chain->next;
      sinfo->chain->next = secinfo;
    } else {
      secinfo->next = secinfo;
    }
    sinfo->chain = secinfo;
    secinfo->sec = sec;
    secinfo->psecinfo = psecinfo;
    secinfo->htab = sinfo->htab;
    secinfo->first_str = nullptr;
    secinfo->contents_size = sec->size;
    sec->rawsize = sec->size;
    if (!kodo_get_section_contents(sec->owner, sec, secinfo->contents, 0, sec->size)) goto error_return;
  }
  return true;

error_return:
  *psecinfo = nullptr;
  return false;
}

bool _kodo_merge_sections(kodo_file *abfd, kodo_link_info *, void *xsinfo,
                          void (*remove_hook)(kodo_file *, kodo_section *)) {
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo; sinfo = sinfo->next) {
    if (!sinfo->chain) continue;
    // Open the ring into a list from the oldest member.
    sec_merge_sec_info *first = sinfo->chain->next;
    sinfo->chain->next = nullptr;
    sinfo->chain = first;

    bool failed = false;
    std::vector<merge_key> keys;
    for (sec_merge_sec_info *secinfo = first; secinfo; secinfo = secinfo->next) {
      if (secinfo->sec->flags & SEC_EXCLUDE) {
        *secinfo->psecinfo = nullptr;
        if (remove_hook) remove_hook(abfd, secinfo->sec);
      } else if (!record_section(sinfo, secinfo, &keys)) {
        failed = true;
        break;
      }
    }
    if (failed) {
      // Left unmerged: the sections keep their contents.
      clear_group(first, remove_hook, abfd);
      continue;
    }
    if (!sinfo->htab->first) continue;

    if (sinfo->htab->strings) {
      merge_strings(sinfo);
    } else {
      sec_merge_sec_info *secinfo = nullptr;
      kodo_vma size = 0;
      for (sec_merge_hash_entry *e = sinfo->htab->first; e; e = e->next) {
        if (!e->secinfo->first_str) {
          if (secinfo) secinfo->sec->size = size;
          e->secinfo->first_str = e;
          secinfo = e->secinfo;
          size = 0;
        }
        size = align_up(size, e->alignment);
        e->u.index = size;
        size += e->len;
      }
      if (secinfo) secinfo->sec->size = size;
    }

    // Sections whose entries all came earlier are left out.
    for (sec_merge_sec_info *secinfo = first; secinfo; secinfo = secinfo->next)
      if (!secinfo->first_str && *secinfo->psecinfo) secinfo->sec->flags |= SEC_EXCLUDE | SEC_KEEP;
  }
  return true;
}

namespace {

// Takes back every record of the groups collected so far, none of them
// merged yet: each section keeps its contents.
void forget_merge_info(elf_link_hash_table *htab) {
  for (auto *sinfo = static_cast<sec_merge_info *>(htab->merge_info); sinfo; sinfo = sinfo->next) {
    sec_merge_sec_info *first = sinfo->chain;
    for (sec_merge_sec_info *s = first; s; s = s->next == first ? nullptr : s->next) {
      *s->psecinfo = nullptr;
      if (s->sec->info_type == sec_info_type_merge) s->sec->info_type = sec_info_type_none;
    }
  }
  elf_free_merge_info(htab->merge_info, false);
  htab->merge_info = nullptr;
}

}  // namespace

bool _kodo_elf_merge_sections(kodo_file *abfd, kodo_link_info *info) {
  if (!is_elf_hash_table(info->hash)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (kodo_file *ibfd = info->input_files; ibfd; ibfd = ibfd->next_input) {
    if ((ibfd->flags & DYNAMIC) != 0 || !is_elf_file(ibfd)) continue;
    for (kodo_section *sec = ibfd->sections; sec; sec = sec->next) {
      if ((sec->flags & SEC_MERGE) == 0 || (sec->output_section && kodo_is_abs_section(sec->output_section))) continue;
      elf_section_data *esd = elf_sec_data(sec);
      if (!_kodo_add_merge_section(abfd, &htab->merge_info, sec, &esd->sec_info)) {
        // Sections recorded but never merged would translate no offset.
        forget_merge_info(htab);
        return false;
      }
      if (esd->sec_info) sec->info_type = sec_info_type_merge;
    }
  }
  if (htab->merge_info) _kodo_merge_sections(abfd, info, htab->merge_info, merge_sections_remove_hook);
  return true;
}

kodo_vma _kodo_merged_section_offset(kodo_file *, kodo_section **psec, void *psecinfo, kodo_vma offset) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (!secinfo) return offset;
  kodo_section *sec = *psec;
  if (offset >= sec->rawsize) {
    if (offset > sec->rawsize)
      kodo_error_handler(_("%s: access beyond end of merged section (%ld)"), sec->owner ? sec->owner->filename : "",
                         static_cast<long>(offset));
    return secinfo->first_str ? sec->size : 0;
  }

  sec_merge_hash *htab = secinfo->htab;
  unsigned e = htab->entsize;
  const unsigned char *contents = secinfo->contents;
  const unsigned char *p;
  if (htab->strings) {
    if (e == 1) {
      p = contents + offset;
      while (p > contents && p[-1] != 0) --p;
    } else {
      p = contents + offset / e * e;
      while (p > contents && !zero_char(p - e, e)) p -= e;
    }
  } else {
    p = contents + offset / e * e;
  }

  sec_merge_hash_entry *entry = sec_merge_hash_lookup(htab, p, 0, false);
  if (!entry) {
    // Only zero padding between strings has no entry (any other offset
    // without one comes from damaged relocations): it reads as the empty
    // string that ends the table's first entry, at the byte of that
    // terminating character that the offset is of its own character.
    if (!htab->strings || contents[offset] != 0 || !htab->first) return secinfo->first_str ? sec->size : 0;
    entry = htab->first;
    *psec = entry->secinfo->sec;
    kodo_vma next_mult = (offset / e + 1) * e;
    return entry->u.index + entry->len - (next_mult - offset);
  }
  *psec = entry->secinfo->sec;
  return entry->u.index + static_cast<kodo_vma>((contents + offset) - p);
}

bool _kodo_write_merged_section(kodo_file *output_bfd, kodo_section *sec, void *psecinfo) {
  auto *secinfo = static_cast<sec_merge_sec_info *>(psecinfo);
  if (!secinfo) return false;
  if (!secinfo->first_str) return true;

  kodo_section *os = sec->output_section;
  kodo_size_type zsize = kodo_size_type{1} << (os->alignment_power < 16 ? os->alignment_power : 16);
  std::vector<unsigned char> zeros(zsize ? zsize : 1, 0);
  auto write_zeros = [&](kodo_size_type n) {
    while (n) {
      kodo_size_type k = n < zeros.size() ? n : zeros.size();
      if (kodo_bwrite(zeros.data(), k, output_bfd) != k) return false;
      n -= k;
    }
    return true;
  };

  kodo_file_ptr pos = os->filepos + static_cast<kodo_file_ptr>(sec->output_offset);
  if (kodo_seek(output_bfd, pos, SEEK_SET) != 0) return false;
  kodo_size_type off = 0;
  for (sec_merge_hash_entry *entry = secinfo->first_str; entry && entry->secinfo == secinfo; entry = entry->next) {
    kodo_size_type len = (-off) & (entry->alignment - 1);
    if (len && !write_zeros(len)) return false;
    off += len;
    if (kodo_bwrite(entry->root.string, entry->len, output_bfd) != entry->len) return false;
    off += entry->len;
  }
  if (off < sec->size && !write_zeros(sec->size - off)) return false;
  return true;
}

// Releases the merging tables of a link; the sections merged are told so
// when they are still there.
void elf_free_merge_info(void *xsinfo, bool sections_live) {
  for (auto *sinfo = static_cast<sec_merge_info *>(xsinfo); sinfo;) {
    sec_merge_info *next = sinfo->next;
    if (sinfo->htab) {
      kodo_hash_table_free(&sinfo->htab->table);
      free(sinfo->htab);
    }
    // Members: either a ring (never merged) or an open list.
    if (sinfo->chain) {
      sec_merge_sec_info *first = sinfo->chain;
      sec_merge_sec_info *s = first;
      do {
        sec_merge_sec_info *n = s->next;
        if (sections_live) *s->psecinfo = nullptr;
        free(s);
        s = n;
      } while (s && s != first);
    }
    free(sinfo);
    sinfo = next;
  }
}
