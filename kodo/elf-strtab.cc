// The reference-counted string table of section names and dynamic strings:
// strings nobody references take no space, and a string that is the tail of
// another kept string is stored inside it.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kodo/elf-kodo.h"

// Interns strings and lays them out as one section, where equal strings share an entry and a tail
// shares the bytes of a longer string. Adding a string takes a reference and returns an index that
// stays fixed until finalizing. Finalizing drops unreferenced entries, folds tails and turns
// indexes into byte offsets; it also makes sec_size nonzero, after which adds and single reference
// changes trip an assertion. Each offset lookup then gives back one reference, and writing expects
// all counts to have reached zero.
struct elf_strtab_entry {
  kodo_hash_entry root;
  int len;  // with NUL while adding; afterwards > 0 stored, 0 unused, < 0 a tail
  unsigned refcount;
  // Holds the array index while adding and the byte offset after finalizing. The suffix pointer is
  // live only inside finalizing, for entries with negative len.
  union {
    uint64_t index;
    elf_strtab_entry *suffix;
  } u;
};

struct elf_strtab {
  kodo_hash_table table;
  // Includes slot 0, which is reserved for the empty string and has no entry, so loops over the
  // array start at 1.
  uint64_t count;
  uint64_t allocated;
  // Zero while strings may still be added. Finalizing sets it to at least 1, so it doubles as the
  // finalized flag.
  uint64_t sec_size;
  elf_strtab_entry **array;
};

namespace {

kodo_hash_entry *elf_strtab_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(elf_strtab_entry)));
    if (!entry) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry) {
    auto *ret = reinterpret_cast<elf_strtab_entry *>(entry);
    ret->u.index = ~uint64_t{0};
    ret->refcount = 0;
    ret->len = 0;
  }
  return entry;
}

// Compares two strings from their last characters backwards; a string that
// is the tail of another sorts directly before it.
bool strrev_less(const elf_strtab_entry *a, const elf_strtab_entry *b) {
  int lena = a->len, lenb = b->len;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(a->root.string) + lena - 1;
  const unsigned char *t = reinterpret_cast<const unsigned char *>(b->root.string) + lenb - 1;
  int l = std::min(lena, lenb);
  while (l--) {
    if (*s != *t) return *s < *t;
    s--;
    t--;
  }
  // One string ran out with all compared characters equal, so the shorter is a tail of the longer
  // and goes first.
  return lena < lenb;
}

}  // namespace

elf_strtab *_kodo_elf_strtab_init() {
  auto *table = static_cast<elf_strtab *>(kodo_zmalloc(sizeof(elf_strtab)));
  if (!table) return nullptr;
  if (!kodo_hash_table_init(&table->table, elf_strtab_hash_newfunc, sizeof(elf_strtab_entry))) {
    free(table);
    return nullptr;
  }
  table->sec_size = 0;
  table->count = 1;
  table->allocated = 64;
  table->array = static_cast<elf_strtab_entry **>(kodo_zmalloc2(table->allocated, sizeof(elf_strtab_entry *)));
  if (!table->array) {
    kodo_hash_table_free(&table->table);
    free(table);
    return nullptr;
  }
  table->array[0] = nullptr;
  return table;
}

void _kodo_elf_strtab_free(elf_strtab *tab) {
  kodo_hash_table_free(&tab->table);
  free(tab->array);
  free(tab);
}

uint64_t _kodo_elf_strtab_add(elf_strtab *tab, const char *str, bool copy) {
  if (*str == '\0') return 0;
  KODO_ASSERT(tab->sec_size == 0);
  auto *entry = reinterpret_cast<elf_strtab_entry *>(kodo_hash_lookup(&tab->table, str, true, copy));
  if (!entry) return ~uint64_t{0};
  entry->refcount++;
  // A zero len marks an entry just created by the lookup; a repeated string skips this block and
  // gets its earlier index.
  if (entry->len == 0) {
    size_t len = strlen(str) + 1;
    if (len > static_cast<size_t>(INT32_MAX)) kodo_assert(__FILE__, __LINE__);
    entry->len = static_cast<int>(len);
    if (tab->count == tab->allocated) {
      auto *grown =
          static_cast<elf_strtab_entry **>(kodo_realloc2(tab->array, tab->allocated * 2, sizeof(*tab->array)));
      if (!grown) {
        free(tab->array);
        tab->array = nullptr;
        return ~uint64_t{0};
      }
      tab->array = grown;
      tab->allocated *= 2;
    }
    entry->u.index = tab->count++;
    tab->array[entry->u.index] = entry;
  }
  return entry->u.index;
}

void _kodo_elf_strtab_addref(elf_strtab *tab, uint64_t idx) {
  if (idx == 0 || idx == ~uint64_t{0}) return;
  KODO_ASSERT(tab->sec_size == 0);
  if (idx >= tab->count) {
    kodo_assert(__FILE__, __LINE__);
    return;
  }
  tab->array[idx]->refcount++;
}

void _kodo_elf_strtab_delref(elf_strtab *tab, uint64_t idx) {
  if (idx == 0 || idx == ~uint64_t{0}) return;
  KODO_ASSERT(tab->sec_size == 0);
  if (idx >= tab->count) {
    kodo_assert(__FILE__, __LINE__);
    return;
  }
  if (tab->array[idx]->refcount == 0) {
    kodo_assert(__FILE__, __LINE__);
    return;
  }
  --tab->array[idx]->refcount;
}

// Entries and their indexes survive, so references can be counted afresh with addref.
void _kodo_elf_strtab_clear_all_refs(elf_strtab *tab) {
  for (uint64_t idx = 1; idx < tab->count; idx++) tab->array[idx]->refcount = 0;
}

// Before finalizing this is the number of slots, not bytes.
uint64_t _kodo_elf_strtab_size(elf_strtab *tab) { return tab->sec_size ? tab->sec_size : tab->count; }

uint64_t _kodo_elf_strtab_offset(elf_strtab *tab, uint64_t idx) {
  if (idx == 0) return 0;
  // An index past the table is refused, not looked up.
  if (idx >= tab->count || tab->sec_size == 0) {
    kodo_assert(__FILE__, __LINE__);
    return ~uint64_t{0};
  }
  elf_strtab_entry *entry = tab->array[idx];
  if (entry->refcount == 0) {
    kodo_assert(__FILE__, __LINE__);
    return ~uint64_t{0};
  }
  // Uses up one reference, so a string added twice can be looked up twice; a third lookup is
  // refused.
  entry->refcount--;
  return entry->u.index;
}

bool _kodo_elf_strtab_emit(kodo_file *abfd, elf_strtab *tab) {
  // The leading NUL is offset 0, which the empty string resolves to.
  if (kodo_bwrite("", 1, abfd) != 1) return false;
  uint64_t off = 1;
  for (uint64_t i = 1; i < tab->count; ++i) {
    elf_strtab_entry *e = tab->array[i];
    KODO_ASSERT(e->refcount == 0);
    // Skips unused strings and tails. The rest go out in the array order used to assign offsets,
    // so positions match.
    if (e->len <= 0) continue;
    size_t len = static_cast<size_t>(e->len);
    if (kodo_bwrite(e->root.string, len, abfd) != len) return false;
    off += len;
  }
  KODO_ASSERT(off == tab->sec_size);
  return true;
}

void _kodo_elf_strtab_finalize(elf_strtab *tab) {
  auto *work = static_cast<elf_strtab_entry **>(kodo_malloc2(tab->count, sizeof(elf_strtab_entry *)));
  bool have_work = work != nullptr;
  size_t nwork = 0;
  for (uint64_t i = 1; i < tab->count; ++i) {
    elf_strtab_entry *e = tab->array[i];
    if (e->refcount) {
      // Without the work array, tails are not folded and every referenced string is stored whole.
      if (have_work) {
        work[nwork++] = e;
        // Leaves out the NUL while sorting; the merge pass adds it back.
        e->len--;
      }
    } else {
      e->len = 0;
    }
  }
  if (have_work && nwork != 0) {
    std::sort(work, work + nwork, strrev_less);
    elf_strtab_entry *last = work[nwork - 1];
    last->len++;
    // Walks from the end so a holder is met before its tails. Only kept strings become last, so a
    // suffix never points to another tail.
    for (size_t k = nwork - 1; k-- > 0;) {
      elf_strtab_entry *e = work[k];
      e->len++;
      // For "bar" (len 4) and "foobar" (len 7), compares 3 characters starting at position 3 of
      // "foobar"; they match, so len becomes -4.
      if (e->len < last->len && memcmp(e->root.string, last->root.string + last->len - e->len, e->len - 1) == 0) {
        e->u.suffix = last;
        e->len = -e->len;
      } else {
        last = e;
      }
    }
  }
  free(work);
  uint64_t size = 1;
  for (uint64_t i = 1; i < tab->count; ++i) {
    elf_strtab_entry *e = tab->array[i];
    if (e->refcount && e->len > 0) {
      e->u.index = size;
      size += static_cast<uint64_t>(e->len);
    }
  }
  tab->sec_size = size;
  // Needs its own pass, since a tail may come earlier in the array than its holder. With "foobar"
  // at offset 1, "bar" gets 1 + (7 - 4) = 4.
  for (uint64_t i = 1; i < tab->count; ++i) {
    elf_strtab_entry *e = tab->array[i];
    if (e->refcount && e->len < 0) e->u.index = e->u.suffix->u.index + static_cast<uint64_t>(e->u.suffix->len + e->len);
  }
}
