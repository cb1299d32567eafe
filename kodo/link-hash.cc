/* The link hash table of the generic linker: the table, its entries,
   lookup, traversal and the list of undefined symbols.  */

#include "kodo/libkodo.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

// Keeps the linker's symbols as entries of a string hash table and threads the undefined ones onto
// a singly linked list that runs through the same entries. Entry constructors are layered: each
// allocates only when handed null, lets the inner one fill its part, then sets its own fields.
// Lookup and traversal get base entries back and cast them to link entries, so every entry in the
// table must come from a constructor of this family. An entry's type decides which part of u may
// be read, so the type and its fields have to change together.
bool _kodo_link_hash_table_init(kodo_link_hash_table *table, kodo_file *,
                                kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                unsigned int entry_size) {
  table->undefs = nullptr;
  table->undefs_tail = nullptr;
  table->type = kodo_link_generic_hash_table;
  if (!kodo_hash_table_init(&table->table, newfunc, entry_size)) return false;
  /* Every input symbol is looked up: the table is worth an index.  */
  kodo_hash_table_add_index(&table->table);
  return true;
}

kodo_hash_entry *_kodo_link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    // Reached only when a plain link entry is wanted; an outer constructor has already allocated
    // its own larger block and passes it in.
    entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(kodo_link_hash_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry) {
    kodo_link_hash_entry *h = (kodo_link_hash_entry *)entry;
    h->type = kodo_link_hash_new;
    h->script_value = kodo_script_value_none;
    // Clearing u leaves u.undef.next null, which kodo_link_add_undef asserts before it appends an
    // entry.
    memset(&h->u, 0, sizeof h->u);
  }
  return entry;
}

kodo_hash_entry *_kodo_generic_link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (entry == nullptr) {
    // The full size must be allocated here: left to the inner constructor, the block would hold
    // only a kodo_link_hash_entry, and the writes to written and sym would land past its end.
    entry = (kodo_hash_entry *)kodo_hash_allocate(table, sizeof(generic_link_hash_entry));
    if (entry == nullptr) return nullptr;
  }
  entry = _kodo_link_hash_newfunc(entry, table, string);
  if (entry) {
    generic_link_hash_entry *ret = (generic_link_hash_entry *)entry;
    ret->written = false;
    ret->sym = nullptr;
  }
  return entry;
}

kodo_link_hash_table *_kodo_generic_link_hash_table_create(kodo_file *abfd) {
  kodo_link_hash_table *ret = (kodo_link_hash_table *)kodo_malloc(sizeof(kodo_link_hash_table));
  if (ret == nullptr) return nullptr;
  // The size given must match what the constructor allocates, since
  // kodo_link_hash_traverse_reading later uses the table's entry_size as the extent of an entry.
  if (!_kodo_link_hash_table_init(ret, abfd, _kodo_generic_link_hash_newfunc, sizeof(generic_link_hash_entry))) {
    free(ret);
    return nullptr;
  }
  return ret;
}

void _kodo_generic_link_hash_table_free(kodo_link_hash_table *hash) {
  // The base table is embedded in the block freed next, so it has to be released first.
  kodo_hash_table_free(&hash->table);
  free(hash);
}

// With follow, indirect and warning entries are stepped through to the symbol they stand for: if A
// is indirect to B and B is a warning for C, the result is C, while without it the result is A.
// The chain must end in some other type, or the loop does not finish. A null from the base lookup
// is passed back unchanged.
kodo_link_hash_entry *kodo_link_hash_lookup(kodo_link_hash_table *table, const char *string, bool create, bool copy,
                                            bool follow) {
  kodo_link_hash_entry *ret = (kodo_link_hash_entry *)kodo_hash_lookup(&table->table, string, create, copy);
  if (follow && ret)
    while (ret->type == kodo_link_hash_indirect || ret->type == kodo_link_hash_warning) ret = ret->u.i.link;
  return ret;
}

// Packs the callback and its argument behind the single data pointer that the base traversal
// carries. It lives on the caller's stack, so it is valid only while the walk runs.
struct link_traverse_info {
  bool (*func)(kodo_link_hash_entry *, void *);
  void *info;
};

static bool link_traverse_one(kodo_hash_entry *entry, void *data) {
  link_traverse_info *t = (link_traverse_info *)data;
  return t->func((kodo_link_hash_entry *)entry, t->info);
}

/* What a visit reads through an entry: its name, the section it is
   defined in (up to its output section), and a common symbol's
   record.  */
static void link_ahead_definition(const kodo_link_hash_entry *h) {
  // The type is tested before u is touched, because u.def and u.c hold usable pointers only for
  // these types.
  if (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) {
    kodo_prefetch_section(h->u.def.section);
  } else if (h->type == kodo_link_hash_common) {
    kodo_prefetch(h->u.c.info);
  }
}

static void link_ahead_name_section(const kodo_hash_entry *entry) {
  const kodo_link_hash_entry *h = (const kodo_link_hash_entry *)entry;
  kodo_prefetch(h->root.string);
  link_ahead_definition(h);
}

static void link_ahead_section(const kodo_hash_entry *entry) {
  const kodo_link_hash_entry *h = (const kodo_link_hash_entry *)entry;
  link_ahead_definition(h);
}

static void link_ahead_name(const kodo_hash_entry *entry) { kodo_prefetch(entry->string); }

// Turns the reads mask into hints for the base walk: how many bytes of each entry the callback
// touches, and which hook fetches the data behind it. The callback and its argument are the same
// whatever the mask says.
void kodo_link_hash_traverse_reading(kodo_link_hash_table *table, bool (*func)(kodo_link_hash_entry *, void *),
                                     void *info, unsigned int reads) {
  link_traverse_info t = {func, info};
  kodo_hash_walk_reads r;
  // A derived entry is longer than the common part, as with written and sym in the generic one, so
  // the table's own entry size is used when the callback reads those fields.
  r.entry_bytes = (reads & kodo_link_walk_whole_entry) != 0 ? table->table.entry_size : sizeof(kodo_link_hash_entry);
  if ((reads & kodo_link_walk_name) != 0)
    r.ahead = (reads & kodo_link_walk_section) != 0 ? link_ahead_name_section : link_ahead_name;
  else
    r.ahead = (reads & kodo_link_walk_section) != 0 ? link_ahead_section : nullptr;
  kodo_hash_traverse_reading(&table->table, link_traverse_one, &t, &r);
}

void kodo_link_hash_traverse(kodo_link_hash_table *table, bool (*func)(kodo_link_hash_entry *, void *), void *info) {
  kodo_link_hash_traverse_reading(table, func, info, kodo_link_walk_everything);
}

// Appends in constant time through the tail pointer. The entry must not be on the list already,
// and its next link must be null because that null marks the new end.
void kodo_link_add_undef(kodo_link_hash_table *table, kodo_link_hash_entry *h) {
  KODO_ASSERT(h->u.undef.next == nullptr);
  // The old tail is linked before the tail pointer moves; on an empty list both ends become h.
  if (table->undefs_tail != nullptr) table->undefs_tail->u.undef.next = h;
  if (table->undefs == nullptr) table->undefs = h;
  table->undefs_tail = h;
}

void kodo_link_repair_undef_list(kodo_link_hash_table *table) {
  // pun addresses the link that led to the current entry, so removing the head needs no special
  // case. Entries of other types stay listed even when no longer undefined.
  kodo_link_hash_entry **pun = &table->undefs;
  kodo_link_hash_entry *prev = nullptr;
  while (*pun != nullptr) {
    kodo_link_hash_entry *h = *pun;
    if (h->type == kodo_link_hash_new || h->type == kodo_link_hash_undefweak) {
      *pun = h->u.undef.next;
      // Cleared only after the link has been copied out, so the entry can later be appended again
      // without tripping the assertion.
      h->u.undef.next = nullptr;
      // prev is the last entry kept. With A undefined and B new, dropping B makes A the tail; if
      // nothing is kept, both ends are null.
      if (h == table->undefs_tail) table->undefs_tail = prev;
    } else {
      prev = h;
      pun = &h->u.undef.next;
    }
  }
}

bool kodo_generic_link_read_symbols(kodo_file *abfd) {
  // A symbol array that is already present is reused, so repeated calls do not read the table
  // again.
  if (abfd->output_symbols != nullptr) return true;
  long symsize = abfd->target->get_symtab_upper_bound(abfd);
  // A negative bound means failure and must be caught before the cast, which would turn it into a
  // huge allocation size.
  if (symsize < 0) return false;
  abfd->output_symbols = (kodo_symbol **)kodo_alloc(abfd, (kodo_size_type)symsize);
  if (abfd->output_symbols == nullptr && symsize != 0) return false;
  long symcount = abfd->target->canonicalize_symtab(abfd, abfd->output_symbols);
  if (symcount < 0) return false;
  abfd->symbol_count = (unsigned int)symcount;
  return true;
}

kodo_file *hash_entry_kodo(kodo_link_hash_entry *h) {
  while (h->type == kodo_link_hash_warning) h = h->u.i.link;
  // Only warnings were followed above, so an indirect entry, like a new one, falls to the default
  // and yields null.
  switch (h->type) {
    case kodo_link_hash_undefined:
    case kodo_link_hash_undefweak: return h->u.undef.file;
    case kodo_link_hash_defined:
    case kodo_link_hash_defweak: return h->u.def.section->owner;
    case kodo_link_hash_common: return h->u.c.info->section->owner;
    default: return nullptr;
  }
}

void _kodo_generic_link_just_syms(kodo_section *sec, kodo_link_info *) {
  sec->output_section = &kodo_abs_section;
  // Using the section's own address as its offset keeps its symbols where they were: value 0x10 in
  // a section at 0x4000 gives 0x4010.
  sec->output_offset = sec->vma;
}

void _kodo_generic_copy_link_hash_symbol_type(kodo_file *, kodo_link_hash_entry *, kodo_link_hash_entry *) {}

bool _kodo_generic_link_split_section(kodo_file *, kodo_section *) { return false; }

bool kodo_generic_define_common_symbol(kodo_file *output_bfd, kodo_link_info *, kodo_link_hash_entry *h) {
  KODO_ASSERT(h->type == kodo_link_hash_common);
  // Size, alignment and section are all read from u.c before the type changes and u.def is written
  // over u.
  kodo_size_type size = h->u.c.size;
  unsigned int power = h->u.c.info->alignment_power;
  kodo_section *section = h->u.c.info->section;
  kodo_vma alignment = (kodo_vma)kodo_octets_per_byte(output_bfd) << power;
  // Rounds the end of the section up to the symbol's alignment, which must be a power of two for
  // the mask to work. With size 13 and alignment 8 this gives 16; a 4-byte symbol is then placed
  // at 16 and the section grows to 20.
  section->size = (section->size + alignment - 1) & -alignment;
  // The section must be aligned at least as strictly as the symbol, or the padded offset would not
  // give an aligned address.
  if (power > section->alignment_power) section->alignment_power = power;
  h->type = kodo_link_hash_defined;
  h->u.def.section = section;
  h->u.def.value = section->size;
  section->size += size;
  section->flags |= SEC_ALLOC;
  section->flags &= ~SEC_IS_COMMON;
  return true;
}
