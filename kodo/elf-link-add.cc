// Adding an ELF input to a link: the global symbols of an object or a
// shared object are resolved against the ELF link hash table (with their
// versions, dynamic-symbol decisions and DT_NEEDED bookkeeping), then the
// back end scans the relocations; an archive loads exactly the members
// that define a symbol the link still needs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kodo/elf-link.h"
#include "quill/objalloc.h"

namespace {

// Merges the symbols of one input into the link hash table, which all inputs share, and keeps each
// file's sym_hashes array pointing at the resulting entries. An archive search compares its index
// with that table and loads a member through the member's own target, so new undefined names can
// call for another pass. For a shared object the dynamic entries and version tables are read
// before its symbols. If it is linked only as needed, the table is saved before the symbols go in
// and restored when none of them made it necessary. Weak aliases, relocations and stabs follow
// once the symbols are settled.
bool is_function(const elf_backend_data *bed, unsigned type) {
  return bed->is_function_type ? bed->is_function_type(type) : _kodo_elf_is_function_type(type);
}

// ------------------------------------------------------------- archives

bool is_global_data_symbol_definition(kodo_file *abfd, elf_internal_sym *sym) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned bind = elf_st_bind(sym->st_info);
  // Bindings from 10 up, such as STB_GNU_UNIQUE, pass along with STB_GLOBAL; local and weak
  // symbols do not count as a definition here.
  if (bind != STB_GLOBAL && bind < 10) return false;
  if (is_function(bed, elf_st_type(sym->st_info))) return false;
  if (sym->st_shndx == SHN_UNDEF) return false;
  if (bed->common_definition ? bed->common_definition(sym) : sym->st_shndx == SHN_COMMON) return false;
  // Refuses the reserved section indexes below SHN_ABS. An absolute symbol passes, since it has a
  // real value.
  if (sym->st_shndx >= SHN_LORESERVE && sym->st_shndx < SHN_ABS) return false;
  return true;
}

// Whether the member at the map entry truly defines the name (a common
// reference is satisfied only by a global data definition).
bool elf_link_is_defined_archive_symbol(kodo_file *abfd, kodo_armap_entry *symdef) {
  kodo_file *member = _kodo_get_elt_at_filepos(abfd, symdef->file_offset);
  if (!member || !kodo_check_format(member, kodo_object) || !is_elf_file(member)) return false;
  // A nonzero archive_pass marks a member that the search has already taken, so it has nothing
  // more to offer.
  if (member->archive_pass) return false;

  elf_obj_tdata *t = elf_tdata(member);
  elf_internal_shdr *hdr;
  // A shared object inside the archive is judged by its dynamic symbols, when it has them, and
  // other members by the ordinary symbol table.
  if ((member->flags & DYNAMIC) != 0 && t->dynsymtab_section != 0)
    hdr = &t->dynsymtab_hdr;
  else
    hdr = &t->symtab_hdr;
  size_t symcount = hdr->sh_entsize ? hdr->sh_size / hdr->sh_entsize : 0;
  size_t extsymcount, extsymoff;
  if (t->bad_symtab) {
    extsymcount = symcount;
    extsymoff = 0;
  } else {
    // sh_info is the index of the first symbol that is not local. With 10 symbols and sh_info 3,
    // the 7 symbols from index 3 on are read. A table flagged bad_symtab does not keep the locals
    // first, so it is read whole.
    extsymoff = hdr->sh_info;
    extsymcount = symcount > extsymoff ? symcount - extsymoff : 0;
  }
  if (extsymcount == 0) return false;

  elf_internal_sym *isymbuf = kodo_elf_get_elf_syms(member, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr);
  if (!isymbuf) return false;
  bool result = false;
  for (size_t i = 0; i < extsymcount; i++) {
    elf_internal_sym *isym = &isymbuf[i];
    const char *name = kodo_elf_string_from_elf_section(member, hdr->sh_link, static_cast<unsigned>(isym->st_name));
    // An unreadable name ends the scan with the answer false, which leaves the common symbol as it
    // is.
    if (!name) break;
    if (strcmp(name, symdef->name) == 0) {
      // The first symbol of that name decides; later ones of the same name are not looked at.
      result = is_global_data_symbol_definition(member, isym);
      break;
    }
  }
  free(isymbuf);
  return result;
}

// The link-table entries made while an archive search loads members: a
// name the archive's index lists may have come into the table.
// The search watches the table's entry maker; a search within another
// keeps watching with it.
struct newcomer_watch {
  // The table whose entry maker is replaced while this watch lives.
  kodo_hash_table *table;
  // The maker that was in place before any watch on this table; note_newcomer calls it to do the
  // real work.
  kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *);
  newcomer_watch *outer;
  // Entries made since the owner last cleared the list. The pointers belong to the table, not to
  // the watch.
  std::vector<const kodo_hash_entry *> made;

  explicit newcomer_watch(kodo_hash_table *);
  ~newcomer_watch();
};

// Innermost live watch, linked outward through outer. Loading a member can start another archive
// search, so watches nest and must be destroyed in reverse order of their making.
newcomer_watch *watching;

newcomer_watch *watch_of(kodo_hash_table *table) {
  // Finds the innermost watch on this table, or null. Watches on other tables may lie between, so
  // the whole chain is walked.
  newcomer_watch *w = watching;
  while (w && w->table != table) w = w->outer;
  return w;
}

// Stands in for the table's own entry maker while a watch is live, so watch_of cannot return null
// here. A new entry is noted in every watch on the same table, because an outer search also has to
// learn of names that a nested one brought in.
kodo_hash_entry *note_newcomer(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  newcomer_watch *w = watch_of(table);
  kodo_hash_entry *made = w->newfunc(entry, table, string);
  if (made)
    for (; w; w = w->outer)
      if (w->table == table) w->made.push_back(made);
  return made;
}

newcomer_watch::newcomer_watch(kodo_hash_table *t) : table(t), outer(watching) {
  newcomer_watch *enclosing = watch_of(t);
  // With a watch already on the table, t->newfunc is note_newcomer itself; saving that would make
  // note_newcomer call itself without end. The true maker is therefore taken from the enclosing
  // watch.
  newfunc = enclosing ? enclosing->newfunc : t->newfunc;
  t->newfunc = note_newcomer;
  watching = this;
}

newcomer_watch::~newcomer_watch() {
  watching = outer;
  // The true maker goes back only when the last watch on the table ends. The watch must be
  // unlinked first, or watch_of would find this very one.
  if (!watch_of(table)) table->newfunc = newfunc;
}

// What a name of the index or of the table is filed under: the lookup of
// an index name may find the entry of the name without its version, or
// with a leading dot, so that those land together.
std::string_view index_key(std::string_view name) {
  // Drops leading dots and everything from the first '@', so "..foo@@V1", "foo@V1" and "foo" share
  // the key "foo". A name of dots only gives an empty key. The result points into the caller's
  // string, which must outlive any map that holds it.
  size_t dots = name.find_first_not_of('.');
  name.remove_prefix(dots == std::string_view::npos ? name.size() : dots);
  return name.substr(0, name.find('@'));
}

// Ends a chain; no real position can reach this value.
constexpr size_t no_entry = SIZE_MAX;

// The index entries by key and by member, each as a chain of positions in
// increasing order.
struct index_chains {
  std::unordered_map<std::string_view, size_t> first_of_key;
  std::vector<size_t> next_of_key, next_of_member;

  index_chains(const kodo_armap_entry *symdefs, size_t c) : next_of_key(c), next_of_member(c) {
    first_of_key.reserve(c);
    std::unordered_map<kodo_file_ptr, size_t> first_of_member;
    first_of_member.reserve(c);
    // Runs from the last entry to the first and puts each at the head of its chains, which leaves
    // the chains in increasing order. If entries 0 and 2 share a key, 2 is filed first, then 0
    // becomes the head with 2 as its next.
    for (size_t i = c; i-- > 0;) {
      auto k = first_of_key.try_emplace(index_key(symdefs[i].name), no_entry).first;
      next_of_key[i] = k->second;
      k->second = i;
      auto m = first_of_member.try_emplace(symdefs[i].file_offset, no_entry).first;
      next_of_member[i] = m->second;
      m->second = i;
    }
  }
};

bool elf_link_add_archive_symbols(kodo_file *abfd, kodo_link_info *info) {
  // Without a symbol index only an archive with no members is acceptable. The failed attempt to
  // open a first member sets an error, which is cleared before reporting success.
  if (!abfd->has_armap) {
    if (!kodo_openr_next_archived_file(abfd, nullptr)) {
      kodo_set_error(kodo_error_no_error);
      return true;
    }
    kodo_set_error(kodo_error_no_armap);
    return false;
  }

  kodo_archive_data *ar = kodo_ardata(abfd);
  kodo_size_type c = ar->symdef_count;
  if (c == 0) return true;
  // Two reasons to pass over an entry for good: defined means its symbol turned out to need no
  // member, included means the member it names has been loaded.
  std::vector<uint32_t> defined(c, 0), included(c, 0);
  kodo_armap_entry *symdefs = ar->symdefs;
  // The archive's own back end: the output may be of another format.
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  auto lookup = bed->archive_symbol_lookup ? bed->archive_symbol_lookup : _kodo_elf_archive_symbol_lookup;

  // Each pass loads the members whose symbols are undefined when it
  // reaches them.  The first visits every entry; a later one only those
  // that can load a member: entries whose symbol was a weak reference or a
  // common no member truly defines, and those whose name came into the
  // table with a member loaded since they were last visited (an entry
  // whose symbol is defined stays settled).  The chains are made when a
  // second pass is needed.
  newcomer_watch watch(&info->hash->table);
  std::unique_ptr<index_chains> chains;
  std::set<size_t> again;
  // Turns the names noted by the watch into index positions to visit. It reads the chains, so it
  // may run only once they exist; until then the names pile up in watch.made. Sharing a key is
  // only a hint, and visit still does the exact lookup.
  auto take_newcomers = [&] {
    for (const kodo_hash_entry *e : watch.made) {
      auto k = chains->first_of_key.find(index_key(e->string));
      if (k == chains->first_of_key.end()) continue;
      for (size_t i = k->second; i != no_entry; i = chains->next_of_key[i])
        if (!defined[i] && !included[i]) again.insert(i);
    }
    watch.made.clear();
  };

  bool loop;
  do {
    loop = false;
    // Offset of the member loaded last in this pass, with -1 for none, so that further entries of
    // the same member are marked without a lookup.
    kodo_file_ptr last = -1;
    size_t last_at = 0;
    // The entries of the member loaded last that a full pass would have
    // met, and marked, before the position upto.
    auto include_rest = [&](size_t upto) {
      // The first pass walks every entry and marks those of the last member as it meets them, so
      // this is needed only in later passes, which skip entries.
      if (!chains || last == -1) return;
      for (size_t i = chains->next_of_member[last_at]; i != no_entry && i < upto; i = chains->next_of_member[i])
        included[i] = 1;
    };
    // Visits entry i: -1 on failure, 1 when it may load a member in a
    // later pass without a new name, 0 when it is settled or waits for one.
    auto visit = [&](size_t i) -> int {
      kodo_armap_entry *symdef = &symdefs[i];
      if (defined[i] || included[i]) return 0;
      if (symdef->file_offset == last) {
        included[i] = 1;
        return 0;
      }
      elf_link_hash_entry *h = lookup(abfd, info, symdef->name);
      if (h == elf_archive_lookup_error) return -1;
      // The table does not know the name, so nothing refers to it yet. The entry comes back
      // through take_newcomers if a member brings the name in.
      if (!h) return 0;

      if (h->root.type == kodo_link_hash_common) {
        // A common symbol already has storage, so only a member with a real data definition is
        // worth loading. Otherwise the entry is kept for later passes.
        if (!elf_link_is_defined_archive_symbol(abfd, symdef)) return 1;
      } else if (h->root.type != kodo_link_hash_undefined) {
        // A weak reference does not load a member, but a strong reference from a later member may
        // turn it into one that does, so the entry stays open.
        if (h->root.type == kodo_link_hash_undefweak) return 1;
        defined[i] = 1;
        return 0;
      }

      // Must come before last and last_at change, since it marks the remaining entries of the
      // previous member up to this position.
      include_rest(i);
      kodo_file *element = _kodo_get_elt_at_filepos(abfd, symdef->file_offset);
      if (!element) return -1;
      if (!kodo_check_format(element, kodo_object)) return -1;
      // A member may be taken once. An index entry that leads to a member already loaded while its
      // symbol is still undefined is reported as a bad value instead of being loaded again.
      if (element->archive_pass != 0) {
        kodo_set_error(kodo_error_bad_value);
        return -1;
      }
      element->archive_pass = 1;
      // New undefined symbols are appended to this list, so a moved tail after the load means that
      // the member brought in references which earlier index entries may satisfy, and another pass
      // is due.
      kodo_link_hash_entry *undefs_tail = info->hash->undefs_tail;
      if (!info->callbacks->add_archive_element(info, element, symdef->name)) return -1;
      if (!element->target->link_add_symbols(element, info)) return -1;
      if (undefs_tail != info->hash->undefs_tail) loop = true;

      // Marks this entry and the run of neighbours before it that name the same member. Entries 4,
      // 5 and 6 of one member, reached at 6, are all marked here; those after 6 are caught by the
      // test against last. The check for 0 keeps the unsigned index from wrapping.
      size_t mark = i;
      do {
        included[mark] = 1;
        if (mark == 0) break;
        --mark;
      } while (symdefs[mark].file_offset == symdef->file_offset);
      last = symdef->file_offset;
      last_at = i;
      // Names that this member brought in can add positions to the set being walked. Those ahead
      // of i are still met in this pass, and those behind wait for the next.
      if (chains) take_newcomers();
      return 0;
    };

    if (!chains) {
      std::vector<size_t> kept;
      for (size_t i = 0; i < c; i++) {
        int r = visit(i);
        if (r < 0) return false;
        // Entries that stay open without a new name are collected here, because the set of
        // positions to revisit is only filled if a second pass follows.
        if (r > 0) kept.push_back(i);
      }
      if (loop) {
        chains = std::make_unique<index_chains>(symdefs, c);
        again.insert(kept.begin(), kept.end());
        take_newcomers();
      }
    } else {
      // visit may insert into the set, and settled positions are erased from it, so the walk does
      // not step the iterator. It looks up the next position above i afresh, which works whether
      // or not i is still there.
      for (auto it = again.begin(); it != again.end();) {
        size_t i = *it;
        int r = visit(i);
        if (r < 0) return false;
        if (r == 0) again.erase(i);
        it = again.upper_bound(i);
      }
      // Marks what is left of the last member up to the end of the index, as a full pass would
      // have done.
      include_rest(c);
    }
  } while (loop);
  return true;
}

// ------------------------------------------------------- shared objects

kodo_link_needed_list **list_tail(kodo_link_needed_list **p) {
  while (*p) p = &(*p)->next;
  // Gives the address of the null pointer that ends the list, so a store through it appends, even
  // to an empty list.
  return p;
}

bool read_dynamic_entries(kodo_file *abfd, kodo_link_info *info, const char **soname, const char **audit) {
  kodo_section *s = kodo_get_section_by_name(abfd, ".dynamic");
  // A shared object without a .dynamic section is accepted and simply has no entries to read.
  if (!s) return true;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned char *dynbuf = nullptr;
  if (!kodo_malloc_and_get_section(abfd, s, &dynbuf)) {
    free(dynbuf);
    return false;
  }
  unsigned shlink = elf_sec_data(s)->this_hdr.sh_link;
  unsigned esz = bed->size_info->sizeof_dyn;
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_link_needed_list *runpath = nullptr, *rpath = nullptr;
  bool ok = true;
  kodo_size_type size = s->size;
  // A zero entry size would never advance, so it stops the loop at once. A partial entry at the
  // end is ignored: with 40 bytes and 16-byte entries, those at 0 and 16 are read and the last 8
  // bytes are not.
  for (unsigned char *p = dynbuf; esz && p + esz <= dynbuf + size; p += esz) {
    elf_internal_dyn dyn;
    bed->size_info->swap_dyn_in(abfd, p, &dyn);
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_SONAME && dyn.d_tag != DT_NEEDED && dyn.d_tag != DT_RUNPATH && dyn.d_tag != DT_RPATH &&
        dyn.d_tag != DT_AUDIT)
      continue;
    // The string offset is narrowed to 32 bits below. A larger value would wrap to some other
    // string, so it is refused.
    if (dyn.d_val > 0xffffffffu) {
      kodo_set_error(kodo_error_bad_value);
      ok = false;
      break;
    }
    const char *str = kodo_elf_string_from_elf_section(abfd, shlink, static_cast<unsigned>(dyn.d_val));
    if (!str) {
      ok = false;
      break;
    }
    if (dyn.d_tag == DT_SONAME) {
      *soname = str;
    } else if (dyn.d_tag == DT_AUDIT) {
      *audit = str;
    } else {
      // The list node and the copy of the name are allocated on the input file, so they last as
      // long as it does.
      auto *n = static_cast<kodo_link_needed_list *>(kodo_alloc(abfd, sizeof(kodo_link_needed_list)));
      char *copy = static_cast<char *>(kodo_alloc(abfd, strlen(str) + 1));
      if (!n || !copy) {
        ok = false;
        break;
      }
      strcpy(copy, str);
      n->by = abfd;
      n->name = copy;
      n->next = nullptr;
      // Needed names go straight to the link's list, while the two kinds of run path are gathered
      // apart until it is known which applies. An RPATH that follows a RUNPATH is dropped at once.
      if (dyn.d_tag == DT_NEEDED)
        *list_tail(&htab->needed) = n;
      else if (dyn.d_tag == DT_RUNPATH)
        *list_tail(&runpath) = n;
      else if (!runpath)
        *list_tail(&rpath) = n;
    }
  }
  free(dynbuf);
  if (!ok) return false;
  // A RUNPATH replaces the RPATHs seen before it, so the order of the two tags in the section does
  // not matter and the two are never mixed.
  if (runpath) rpath = runpath;
  if (rpath) *list_tail(&htab->runpath) = rpath;
  return true;
}

// ----------------------------------------------------- as-needed rollback

struct as_needed_save {
  // One allocation that holds, in this order, the bucket array, the file's sym_hashes, and a copy
  // of each table entry in bucket order. Saving and restoring must walk it in the same order.
  void *block = nullptr;
  // First object allocated from the table's pool after the save began; freeing back to it drops
  // every later allocation in that pool.
  void *mark = nullptr;
  kodo_hash_entry **old_table = nullptr;
  unsigned old_size = 0, old_count = 0;
  kodo_link_hash_entry *old_undefs = nullptr, *old_undefs_tail = nullptr;
  uint64_t old_dynsymcount = 0;
  size_t tabsize = 0, hashsize = 0;
  // True while block holds a complete snapshot that still has to be either restored or discarded.
  bool live = false;
};

// Entering a symbol looks its name up in the link's table, and with
// thousands of inputs the table's index, entries and the entries' names
// are seldom in the cache; nor are the section and the file of a
// definition that the merge compares the symbol with.  The look-ups of
// symbols a little ahead are made in steps while the symbols before them
// are entered: a name is hashed and its slot loaded, then the entry, then
// the entry's name and the section of its definition, then that
// section's file, each step a few symbols later.  Only names of a string
// table already read are looked at; nothing is read or reported.
struct name_prefetch {
  // At symbol 100 the steps work on symbol 164 (hash), 148 and 132 (entry and name), 116 (section)
  // and 108 (file). Symbols 100 to 164 are thus in flight at once, and a ring of 80 slots holds
  // them without one overwriting another.
  static constexpr size_t distance = 16, ring = 5 * distance;
  const kodo_hash_table *table = nullptr;
  const elf_internal_shdr *strhdr = nullptr;
  const elf_internal_sym *syms;
  size_t count;
  kodo_hash_probe probes[ring];
  const kodo_section *defs[ring];
  // Whether the slot holds a started probe. The probes are not initialised, so they may be read
  // only where this is true.
  bool valid[ring] = {};
  bool primed = false;

  name_prefetch(kodo_link_hash_table *hash, elf_obj_tdata *t, const elf_internal_shdr *symhdr,
                const elf_internal_sym *isyms, size_t n)
      : syms(isyms), count(n) {
    // If this test fails, table stays null; step then does nothing and probe returns null, so
    // callers fall back to an ordinary lookup.
    if (hash && t->elf_sect_ptr && symhdr->sh_link < t->num_elf_sections) {
      strhdr = t->elf_sect_ptr[symhdr->sh_link];
      table = &hash->table;
    }
  }

  // The string table is read with the first name.
  void start(size_t k) {
    if (k >= count) return;
    bool &v = valid[k % ring];
    // Local symbols are never entered, and a name offset outside the string table must not be
    // followed.
    v = elf_st_bind(syms[k].st_info) != STB_LOCAL && syms[k].st_name != 0 && syms[k].st_name < strhdr->sh_size;
    // The slot last served the symbol 80 places earlier, whose section must not be taken for this
    // one's.
    defs[k % ring] = nullptr;
    if (v)
      kodo_hash_probe_start(table, reinterpret_cast<const char *>(strhdr->contents) + syms[k].st_name,
                            &probes[k % ring]);
  }

  void step(size_t i) {
    if (!table || !strhdr->contents) return;
    if (!primed) {
      // The first names read the table: the look-ups of the symbols up to
      // the distance are started at once.
      primed = true;
      // Starts the 64 symbols from i on, which the regular step below would otherwise never start,
      // since it only begins the one 64 places ahead.
      for (size_t k = i; k < i + 4 * distance; k++) start(k);
    }
    start(i + 4 * distance);
    for (size_t m : {i + 3 * distance, i + 2 * distance})
      if (m < count && valid[m % ring]) kodo_hash_probe_step(table, &probes[m % ring]);
    size_t m = i + distance;
    // Only a probe that has reached stage 2 has its entry at hand. The section may be read only
    // from a defined entry, as the union holds other data for the other types.
    if (m < count && valid[m % ring] && probes[m % ring].stage == 2) {
      auto *h = reinterpret_cast<const kodo_link_hash_entry *>(probes[m % ring].at);
      if (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak) {
        defs[m % ring] = h->u.def.section;
        kodo_prefetch(&h->u.def.section->owner);
      }
    }
    m = i + distance / 2;
    if (m < count && valid[m % ring] && defs[m % ring] && defs[m % ring]->owner)
      kodo_prefetch(&defs[m % ring]->owner->flags);
  }

  // The hashes of symbol i's name, when it is still name.
  const kodo_hash_probe *probe(size_t i, const char *name) const {
    // Compares pointers, not text: a back end hook may have replaced the name, and then the stored
    // hashes do not belong to it.
    if (!table || i >= count || !valid[i % ring] || probes[i % ring].string != name) return nullptr;
    return &probes[i % ring];
  }
};

// The entry of name in the link's table, made when create; the hashes of
// the name are taken from probe when there is one.
elf_link_hash_entry *lookup_probed(elf_link_hash_table *htab, const char *name, const kodo_hash_probe *probe,
                                   bool create) {
  if (!probe) return elf_link_hash_lookup(htab, name, create, false, false);
  return reinterpret_cast<elf_link_hash_entry *>(kodo_hash_lookup_probed(&htab->root.table, probe, create, false));
}

bool save_for_as_needed(kodo_file *abfd, kodo_link_info *info, as_needed_save &sv, size_t extsymcount) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_hash_table *table = &htab->root.table;
  size_t entsize = table->entry_size;
  size_t amt = 0;
  // Measures before copying. A warning entry counts twice because the entry it links to is saved
  // right after it.
  for (unsigned i = 0; i < table->size; i++)
    for (kodo_hash_entry *p = table->buckets[i]; p; p = p->next) {
      amt += entsize;
      if (reinterpret_cast<kodo_link_hash_entry *>(p)->type == kodo_link_hash_warning) amt += entsize;
    }
  sv.tabsize = table->size * sizeof(kodo_hash_entry *);
  sv.hashsize = extsymcount * sizeof(elf_link_hash_entry *);
  sv.block = kodo_malloc(sv.tabsize + sv.hashsize + amt + 1);
  if (!sv.block) return false;
  // Has to be allocated before any symbol of the file is entered, so that everything the file adds
  // to the pool lies after it.
  sv.mark = objalloc_alloc(table->pool, 1);
  if (!sv.mark) {
    free(sv.block);
    sv.block = nullptr;
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  // The last argument tells the callback the stage: 0 before the symbols go in, 1 when they are
  // taken out again, 2 when they stay.
  if (!info->callbacks->notice(info, nullptr, abfd, nullptr, 0)) {
    free(sv.block);
    sv.block = nullptr;
    return false;
  }
  auto *old_ent = static_cast<char *>(sv.block);
  memcpy(old_ent, table->buckets, sv.tabsize);
  old_ent += sv.tabsize;
  if (sv.hashsize) memcpy(old_ent, elf_tdata(abfd)->sym_hashes, sv.hashsize);
  old_ent += sv.hashsize;
  // Entries are copied byte for byte, chain pointers included, and are later put back at their old
  // addresses. Pointers to them held elsewhere therefore stay good after a restore.
  for (unsigned i = 0; i < table->size; i++)
    for (kodo_hash_entry *p = table->buckets[i]; p; p = p->next) {
      memcpy(old_ent, p, entsize);
      old_ent += entsize;
      auto *h = reinterpret_cast<kodo_link_hash_entry *>(p);
      if (h->type == kodo_link_hash_warning) {
        memcpy(old_ent, h->u.i.link, entsize);
        old_ent += entsize;
      }
    }
  sv.old_undefs = htab->root.undefs;
  sv.old_undefs_tail = htab->root.undefs_tail;
  // Keeps the array's address besides its contents, since the table may move to a larger array
  // while the symbols are entered.
  sv.old_table = table->buckets;
  sv.old_size = table->size;
  sv.old_count = table->count;
  sv.old_dynsymcount = htab->dynsymcount;
  sv.live = true;
  return true;
}

void restore_as_needed(kodo_file *abfd, kodo_link_info *info, as_needed_save &sv) {
  elf_link_hash_table *htab = elf_hash_table(info);
  kodo_hash_table *table = &htab->root.table;
  size_t entsize = table->entry_size;
  // The old array, size and count must be back before the walk below, which has to visit the same
  // chains in the same order as the save did.
  table->buckets = sv.old_table;
  table->size = sv.old_size;
  table->count = sv.old_count;
  auto *old_ent = static_cast<char *>(sv.block);
  memcpy(table->buckets, old_ent, sv.tabsize);
  old_ent += sv.tabsize;
  if (sv.hashsize) memcpy(elf_tdata(abfd)->sym_hashes, old_ent, sv.hashsize);
  old_ent += sv.hashsize;
  htab->root.undefs = sv.old_undefs;
  htab->root.undefs_tail = sv.old_undefs_tail;
  for (unsigned i = 0; i < table->size; i++)
    for (kodo_hash_entry *p = table->buckets[i]; p; p = p->next) {
      auto *h = reinterpret_cast<elf_link_hash_entry *>(p);
      if (h->root.type == kodo_link_hash_warning) h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
      // Runs before the entry is overwritten, while its new index is still readable. With a saved
      // count of 5, an entry numbered 5 or more got its number from this file, so its reference to
      // the dynamic string is given up; -1 means it has none.
      if (h->dynindx >= static_cast<int64_t>(sv.old_dynsymcount))
        _kodo_elf_strtab_delref(htab->dynstr, h->dynstr_index);
      // Also restores the entry's next pointer, so the loop goes on along the old chain and skips
      // entries added since.
      memcpy(p, old_ent, entsize);
      old_ent += entsize;
      auto *w = reinterpret_cast<kodo_link_hash_entry *>(p);
      // Tests the restored type, because a second copy was saved only for entries that were
      // warnings at that time. Testing the earlier state would put the read position out of step.
      if (w->type == kodo_link_hash_warning) {
        memcpy(w->u.i.link, old_ent, entsize);
        old_ent += entsize;
      }
    }
  htab->dynsymcount = sv.old_dynsymcount;
  // Comes after the chains are restored, when no bucket leads to the entries being freed any more.
  objalloc_free_block(table->pool, sv.mark);
  // The index named the entries made since.
  kodo_hash_table_rebuild_index(table);
}

bool elf_sort_symbol(const elf_link_hash_entry *h1, const elf_link_hash_entry *h2) {
  // Orders by value and then by section id, so that symbols at the same place lie next to each
  // other. compare_entry must keep the same order, or the binary search over the sorted list would
  // miss.
  kodo_signed_vma vdiff = static_cast<kodo_signed_vma>(h1->root.u.def.value - h2->root.u.def.value);
  if (vdiff != 0) return vdiff < 0;
  return h1->root.u.def.section->id < h2->root.u.def.section->id;
}

int compare_entry(kodo_vma value, const kodo_section *sec, const elf_link_hash_entry *h) {
  kodo_signed_vma vdiff = static_cast<kodo_signed_vma>(value - h->root.u.def.value);
  if (vdiff != 0) return vdiff < 0 ? -1 : 1;
  int sdiff = sec->id - h->root.u.def.section->id;
  return sdiff < 0 ? -1 : sdiff > 0 ? 1 : 0;
}

bool record_dynsym_and_weakdef(kodo_link_info *info, elf_link_hash_entry *h) {
  if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
  if (h->u.weakdef && h->u.weakdef->root.type != kodo_link_hash_new && h->u.weakdef->dynindx == -1)
    if (!kodo_elf_link_record_dynamic_symbol(info, h->u.weakdef)) return false;
  return true;
}

// ---------------------------------------------------------- the symbols

bool elf_link_add_object_symbols(kodo_file *abfd, kodo_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  elf_link_hash_table *htab = elf_hash_table(info);
  bool is_elf_table = is_elf_hash_table(info->hash);
  bool dynamic = (abfd->flags & DYNAMIC) != 0;
  elf_obj_tdata *tdata = elf_tdata(abfd);

  if (dynamic) {
    // A shared object cannot be merged into relocatable output, and it must have the same target
    // as the output, because its dynamic entries go into ELF link data.
    if (info->relocatable) {
      kodo_set_error(kodo_error_invalid_operation);
      return false;
    }
    if (!is_elf_table || info->output_file->target != abfd->target) {
      kodo_set_error(kodo_error_wrong_format);
      return false;
    }
  }

  if (info->warn_alternate_em) {
    unsigned mach = tdata->elf_header.e_machine;
    if (static_cast<int>(mach) != bed->elf_machine_code &&
        ((bed->elf_machine_alt1 != 0 && static_cast<int>(mach) == bed->elf_machine_alt1) ||
         (bed->elf_machine_alt2 != 0 && static_cast<int>(mach) == bed->elf_machine_alt2)))
      info->callbacks->einfo(_("%P: alternate ELF machine code found (%d) in %B, expecting %d\n"),
                             static_cast<int>(mach), abfd, bed->elf_machine_code);
  }

  // Warning sections make warning symbols.
  if (info->executable) {
    // The rest of the section name is the symbol to warn about and the contents are the message:
    // ".gnu.warning.gets" warns on uses of gets.
    static const char prefix[] = ".gnu.warning.";
    for (kodo_section *s = abfd->sections; s; s = s->next) {
      if (strncmp(s->name, prefix, sizeof prefix - 1) != 0) continue;
      const char *name = s->name + sizeof prefix - 1;
      if (dynamic) {
        kodo_link_hash_entry *h = kodo_link_hash_lookup(info->hash, name, false, false, true);
        // The name is already defined by an earlier input, so the warning of this shared object
        // does not apply to it.
        if (h && (h->type == kodo_link_hash_defined || h->type == kodo_link_hash_defweak)) {
          s->size = 0;
          continue;
        }
      }
      kodo_size_type sz = s->size;
      // One byte more than the section, as the contents need not end in a zero.
      char *msg = static_cast<char *>(kodo_alloc(abfd, sz + 1));
      if (!msg) return false;
      if (sz && !kodo_get_section_contents(abfd, s, msg, 0, sz)) return false;
      msg[sz] = 0;
      if (!_kodo_generic_link_add_one_symbol(info, abfd, name, SYM_WARNING, s, 0, msg, false,
                                             elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME), nullptr))
        return false;
      if (!info->relocatable) {
        // The message now lives in the link table, so the section itself is kept out of the
        // output.
        s->size = 0;
        s->flags |= SEC_EXCLUDE;
      }
    }
  }

  bool add_needed = true;
  if (!dynamic) {
    // Building a shared library needs the dynamic sections in any case; the first object of the
    // output's target becomes their home.
    if (info->shared && is_elf_table && info->output_file->target == abfd->target && !htab->dynamic_sections_created) {
      if (!_kodo_elf_link_create_dynamic_sections(abfd, info)) return false;
    }
  } else {
    if (abfd->sections && abfd->sections->info_type == sec_info_type_justsyms) {
      KODO_ABORT("elf_link_add_object_symbols");
      return false;
    }
    // False when the library was given as needed or is subject to one of the other two
    // restrictions. It then gets its DT_NEEDED tag only if a symbol below calls for it.
    add_needed = (tdata->dyn_lib_class & (DYN_AS_NEEDED | DYN_DT_NEEDED | DYN_NO_NEEDED)) == 0;

    const char *soname = nullptr, *audit = nullptr;
    if (!read_dynamic_entries(abfd, info, &soname, &audit)) return false;

    // Nothing of a shared object's sections goes into the output.  The
    // names go too: the dynamic sections may be made in this file.
    kodo_section_list_clear(abfd);

    // The name to record is the DT_SONAME, else a name set earlier on the file, else the file
    // name. Empty strings count as missing.
    if (!soname || !*soname) soname = tdata->dt_name;
    if (!soname || !*soname) soname = abfd->filename;
    tdata->dt_name = soname;

    int ret = elf_add_dt_needed_tag(abfd, info, soname, add_needed);
    if (ret < 0) return false;
    // A positive result ends the work successfully without entering any symbols; only 0 goes on to
    // them.
    if (ret > 0) return true;
    tdata->dt_audit = audit;
  }

  // The global symbols.
  elf_internal_shdr *hdr;
  if (!dynamic || tdata->dynsymtab_section == 0)
    hdr = &tdata->symtab_hdr;
  else
    hdr = &tdata->dynsymtab_hdr;
  size_t symcount = hdr->sh_entsize ? hdr->sh_size / hdr->sh_entsize : 0;
  size_t extsymcount, extsymoff;
  if (tdata->bad_symtab) {
    extsymcount = symcount;
    extsymoff = 0;
  } else {
    // The non-local symbols start at sh_info, so index i in the arrays below stands for symbol
    // extsymoff + i of the file.
    extsymoff = hdr->sh_info;
    extsymcount = symcount > extsymoff ? symcount - extsymoff : 0;
  }

  elf_internal_sym *isymbuf = nullptr;
  unsigned char *extversym = nullptr;
  elf_link_hash_entry **nondeflt_vers = nullptr;
  size_t nondeflt_vers_cnt = 0;
  elf_link_hash_entry *weaks = nullptr;
  as_needed_save sv;
  bool ok = false;
  bool collect = elf_bed_flag(bed, ELF_BED_CTORS_BY_NAME);

  if (extsymcount) {
    isymbuf = kodo_elf_get_elf_syms(abfd, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr);
    if (!isymbuf) return false;
    // Zeroed, so a symbol skipped before its merge leaves a null; later readers of sym_hashes have
    // to test for that.
    auto **sym_hash =
        static_cast<elf_link_hash_entry **>(kodo_zalloc2(abfd, extsymcount, sizeof(elf_link_hash_entry *)));
    if (!sym_hash) goto error_free;
    tdata->sym_hashes = sym_hash;
  }

  if (dynamic) {
    if (!_kodo_elf_slurp_version_tables(abfd, info->default_imported_symver)) goto error_free;
    if (tdata->dynversym_section != 0) {
      elf_internal_shdr *vhdr = &tdata->dynversym_hdr;
      uint64_t limit = known_bytes_limit(abfd);
      // The size is tested first so that the subtraction cannot wrap. With a limit of 1000 and a
      // size of 200, an offset of 900 fails because it exceeds 800.
      if (vhdr->sh_size > limit || vhdr->sh_offset > limit - vhdr->sh_size) {
        kodo_set_error(kodo_error_file_truncated);
        goto error_free;
      }
      extversym = static_cast<unsigned char *>(kodo_malloc(vhdr->sh_size ? vhdr->sh_size : 1));
      if (!extversym) goto error_free;
      if (kodo_seek(abfd, static_cast<kodo_file_ptr>(vhdr->sh_offset), SEEK_SET) != 0 ||
          kodo_bread(extversym, vhdr->sh_size, abfd) != vhdr->sh_size)
        goto error_free;
    }
  }

  if (dynamic && (tdata->dyn_lib_class & DYN_AS_NEEDED) != 0) {
    // Placed after sym_hashes is allocated, since the save copies it, and before the first symbol
    // touches the table.
    if (!save_for_as_needed(abfd, info, sv, extsymcount)) goto error_free;
  }

  {
    // Each version entry takes two bytes; symbols past the end of the section get no version from
    // it.
    size_t versym_count = extversym ? tdata->dynversym_hdr.sh_size / 2 : 0;
    name_prefetch ahead(info->hash, tdata, hdr, isymbuf, extsymcount);
    for (size_t i = 0; i < extsymcount; i++) {
      ahead.step(i);
      elf_internal_sym *isym = &isymbuf[i];
      elf_link_hash_entry **sym_hash = &tdata->sym_hashes[i];
      unsigned bind = elf_st_bind(isym->st_info);
      uint32_t flags = 0;
      kodo_section *sec;
      kodo_vma value = isym->st_value;
      bool common = bed->common_definition ? bed->common_definition(isym) : isym->st_shndx == SHN_COMMON;

      if (bind == STB_LOCAL) continue;
      if (bind == STB_GLOBAL) {
        // Undefined and common symbols keep flags at 0, and the section chosen below tells the
        // merge what they are.
        if (isym->st_shndx != SHN_UNDEF && !common) flags = SYM_GLOBAL;
      } else if (bind == STB_WEAK) {
        flags = SYM_WEAK;
      } else if (bind == STB_GNU_UNIQUE) {
        flags = SYM_UNIQUE_GLOBAL;
      }

      if (isym->st_shndx == SHN_UNDEF) {
        sec = &kodo_und_section;
      } else if (isym->st_shndx == SHN_ABS) {
        sec = &kodo_abs_section;
      } else if (isym->st_shndx == SHN_COMMON) {
        sec = bed->common_section ? bed->common_section(nullptr) : &kodo_com_section;
        // The alignment stays in st_value.
        value = isym->st_size;
      } else {
        sec = kodo_section_from_elf_index(abfd, isym->st_shndx);
        if (!sec && isym->st_shndx < SHN_LORESERVE && isym->st_shndx >= elf_tdata(abfd)->num_elf_sections) {
          // No such section header: the value means nothing.
          const char *bad = kodo_elf_string_from_elf_section(abfd, hdr->sh_link, static_cast<unsigned>(isym->st_name));
          kodo_error_handler(_("%B: symbol `%s' has a section index (%u) beyond the section headers"), abfd,
                             bad ? bad : "?", static_cast<unsigned>(isym->st_shndx));
          kodo_set_error(kodo_error_bad_value);
          goto error_free;
        }
        if (!sec)
          sec = &kodo_abs_section;
        else if (sec->kept_section) {
          // Defined in a discarded duplicate: a reference now.
          sec = &kodo_und_section;
          // The index is changed as well as the section, because later steps, such as the choice
          // of version, test st_shndx and must see a reference.
          isym->st_shndx = SHN_UNDEF;
        } else if ((abfd->flags & (EXEC_P | DYNAMIC)) != 0) {
          // Linked files store addresses while the table wants offsets within the section: 0x1040
          // in a section at 0x1000 becomes 0x40.
          value -= sec->vma;
        }
      }

      const char *name = kodo_elf_string_from_elf_section(abfd, hdr->sh_link, static_cast<unsigned>(isym->st_name));
      if (!name || !_kodo_elf_tls_symbol_placed(abfd, hdr->sh_link, isym, sec)) goto error_free;

      if (isym->st_shndx == SHN_COMMON && elf_st_type(isym->st_info) == STT_TLS && !info->relocatable) {
        kodo_section *tcomm = kodo_get_section_by_name(abfd, ".tcommon");
        // Thread-local commons are collected in one .tcommon section per file, made on first use,
        // so that they are not mixed with ordinary commons.
        if (!tcomm) {
          tcomm = kodo_make_section_with_flags(abfd, ".tcommon",
                                               SEC_ALLOC | SEC_IS_COMMON | SEC_LINKER_CREATED | SEC_THREAD_LOCAL);
          if (!tcomm) goto error_free;
        }
        sec = tcomm;
      } else if (bed->add_symbol_hook) {
        // The back end may change the name, flags, section and value, and a null name drops the
        // symbol. The definition test below therefore has to wait until after this call.
        if (!bed->add_symbol_hook(abfd, info, isym, &name, &flags, &sec, &value)) goto error_free;
        if (!name) continue;
      }
      if (!sec) {
        kodo_set_error(kodo_error_bad_value);
        goto error_free;
      }

      bool definition = !kodo_is_und_section(sec) && !kodo_is_com_section(sec);
      bool type_change_ok = elf_bed_flag(bed, ELF_BED_TYPE_CHANGE_OK);
      bool size_change_ok = false;
      unsigned old_alignment = 0;
      kodo_file *old_bfd = nullptr;
      kodo_file *undef_bfd = nullptr;

      // A defined name of an object is entered under the name it has here:
      // its entry is made by this look-up and handed to the merge below.
      // A dynamic object's name may still get a version, and a TLS symbol
      // of a symbols-only input is not entered at all.
      // An undefined name of an object is entered here too, when no name
      // is wrapped.
      const char *looked_up = nullptr;
      elf_link_hash_entry *known = nullptr;
      if (is_elf_table && !kodo_is_und_section(sec)) {
        bool make = !dynamic && !(elf_st_type(isym->st_info) == STT_TLS && sec->info_type == sec_info_type_justsyms);
        elf_link_hash_entry *hh = lookup_probed(htab, name, ahead.probe(i, name), make);
        if (make && !hh) goto error_free;
        looked_up = name;
        if (make) known = hh;
        // Remembers which file left the symbol undefined, before the merge replaces that state;
        // the missing-library error further down names it.
        if (hh && hh->root.type == kodo_link_hash_undefined && hh->root.u.undef.file) undef_bfd = hh->root.u.undef.file;
      } else if (is_elf_table && !dynamic && !info->wrap_hash) {
        known = lookup_probed(htab, name, ahead.probe(i, name), true);
        if (!known) goto error_free;
        looked_up = name;
      }

      unsigned iver = 0;
      if (extversym && extsymoff + i < versym_count) {
        elf_internal_versym vs;
        // Version entries run parallel to the whole symbol table, locals included. With extsymoff
        // 1 and i 4 the entry is number 5, at byte 10.
        _kodo_elf_swap_versym_in(abfd, extversym + 2 * (extsymoff + i), &vs);
        iver = vs.vs_vers;
      } else if (dynamic && info->default_imported_symver) {
        iver = tdata->cverdefs;
      }
      unsigned vernum = iver & VERSYM_VERSION;
      bool hidden = (iver & VERSYM_HIDDEN) != 0;
      // Versions 0 and 1 carry no version name, so such a symbol keeps its plain name unless it is
      // hidden. An absolute symbol that is not a function also stays plain unless hidden.
      if (dynamic &&
          (hidden || (vernum > 1 && (!kodo_is_abs_section(sec) || is_function(bed, elf_st_type(isym->st_info)))))) {
        const char *verstr = nullptr;
        if (isym->st_shndx != SHN_UNDEF) {
          // Version numbers start at 1 and verdef at 0, hence the minus one. The bound is checked
          // first so that a bad number cannot index past the array; a hidden symbol of version 1
          // gets an empty version.
          if (vernum > tdata->cverdefs)
            verstr = nullptr;
          else if (vernum > 1)
            verstr = tdata->verdef[vernum - 1].vd_nodename;
          else
            verstr = "";
          if (!verstr) {
            kodo_error_handler(_("%B: %s: invalid version %u (max %d)"), abfd, name, vernum,
                               static_cast<int>(tdata->cverdefs));
            kodo_set_error(kodo_error_bad_value);
            goto error_free;
          }
        } else {
          // A reference takes its version from the libraries this one needs, where the number is
          // matched against vna_other and is not an index.
          for (elf_internal_verneed *t = tdata->verref; t && !verstr; t = t->vn_nextref)
            for (elf_internal_vernaux *a = t->vn_auxptr; a; a = a->vna_nextptr)
              if (a->vna_other == vernum) {
                verstr = a->vna_nodename;
                break;
              }
          if (!verstr) {
            kodo_error_handler(_("%B: %s: invalid needed version %d"), abfd, name, static_cast<int>(vernum));
            kodo_set_error(kodo_error_bad_value);
            goto error_free;
          }
        }
        size_t namelen = strlen(name), verlen = strlen(verstr);
        // Two '@' mark the default version of a definition, one a hidden version or a reference.
        bool doubled = !hidden && isym->st_shndx != SHN_UNDEF;
        // The 3 extra bytes are for two '@' and the final zero: "foo" with "V1" needs 8 for
        // "foo@@V1". The memory comes from the table because an entry may keep the name.
        auto *newname = static_cast<char *>(kodo_hash_allocate(&htab->root.table, namelen + verlen + 3));
        if (!newname) goto error_free;
        memcpy(newname, name, namelen);
        char *p = newname + namelen;
        *p++ = '@';
        if (doubled) *p++ = '@';
        memcpy(p, verstr, verlen + 1);
        name = newname;
      }

      // The earlier lookup used the plain name. Once a version is attached, the undefined
      // reference has to be sought again under the full name.
      if (is_elf_table && !undef_bfd && !kodo_is_und_section(sec) && name != looked_up) {
        elf_link_hash_entry *hh = elf_link_hash_lookup(htab, name, false, false, false);
        if (hh && hh->root.type == kodo_link_hash_undefined && hh->root.u.undef.file) undef_bfd = hh->root.u.undef.file;
      }

      bool skip = false, override = false;
      // The entry found earlier is passed only when the name is still the same pointer; a
      // versioned name belongs to another entry.
      if (!_kodo_elf_merge_symbol(abfd, info, name, isym, &sec, &value, &old_alignment, sym_hash, &skip, &override,
                                  &type_change_ok, &size_change_ok, name == looked_up ? known : nullptr))
        goto error_free;
      if (skip) continue;
      // From here on the symbol is handled as a reference, so its size, type and definition flags
      // do not displace those of the entry.
      if (override) definition = false;

      elf_link_hash_entry *h = elf_follow_link(*sym_hash);
      // The previous owner and the common alignment must be read now, as the call that adds the
      // symbol may overwrite the union they sit in.
      switch (h->root.type) {
        case kodo_link_hash_defined:
        case kodo_link_hash_defweak: old_bfd = h->root.u.def.section->owner; break;
        case kodo_link_hash_common:
          old_bfd = h->root.u.c.info->section->owner;
          old_alignment = h->root.u.c.info->alignment_power;
          break;
        default: break;
      }

      if (tdata->verdef && !override && vernum > 1 && definition && vernum <= tdata->cverdefs)
        h->verinfo.verdef = &tdata->verdef[vernum - 1];

      kodo_link_hash_entry *bh = &h->root;
      if (!_kodo_generic_link_add_one_symbol(info, abfd, name, flags, sec, value, nullptr, false, collect, &bh))
        goto error_free;
      // The entry handed back may be an indirect or warning entry; sym_hashes gets the one at the
      // end of the links.
      h = elf_follow_link(reinterpret_cast<elf_link_hash_entry *>(bh));
      *sym_hash = h;
      h->unique_global = (flags & SYM_UNIQUE_GLOBAL) != 0;

      bool new_weakdef = false;
      if (dynamic && definition && (flags & SYM_WEAK) != 0 && !is_function(bed, elf_st_type(isym->st_info)) &&
          is_elf_table && !h->u.weakdef) {
        // Its strong alias, if any, is found once all symbols are in.
        h->u.weakdef = weaks;
        weaks = h;
        new_weakdef = true;
      }

      if ((common || kodo_is_com_section(sec)) && h->root.type == kodo_link_hash_common) {
        unsigned align;
        if (common) {
          align = 0;
          // Takes the base-2 logarithm, rounded down: an st_value of 16 gives 4. The larger of
          // this and the earlier alignment is kept.
          for (kodo_vma v = isym->st_value; v > 1; v >>= 1) align++;
        } else {
          align = sec->alignment_power;
        }
        if (align > old_alignment || (isym->st_value == 1 && old_alignment == 0))
          h->root.u.c.info->alignment_power = align;
        else
          h->root.u.c.info->alignment_power = old_alignment;
      }

      if (is_elf_table) {
        // One side was common and the other a real definition, which now holds the place. The
        // common symbol's users may count on its alignment, so the two are compared.
        if ((old_alignment || common) && h->root.type != kodo_link_hash_common) {
          unsigned common_align, normal_align, symbol_align;
          kodo_file *normal_bfd, *common_bfd;
          kodo_vma dv = h->root.u.def.value;
          // Counts the trailing zero bits of the offset: 0x18 is aligned to 8 bytes and gives 3.
          // Offset 0 sets no limit, and then the section's alignment decides.
          symbol_align = dv ? 0 : ~0u;
          if (dv)
            while (!((dv >> symbol_align) & 1)) symbol_align++;
          kodo_section *hsec = h->root.u.def.section;
          // Only a section of a regular object has an alignment to rely on here; for a shared
          // object the offset alone is used.
          if (hsec->owner && (hsec->owner->flags & DYNAMIC) == 0)
            normal_align = hsec->alignment_power < symbol_align ? hsec->alignment_power : symbol_align;
          else
            normal_align = symbol_align;
          if (old_alignment) {
            common_align = old_alignment;
            common_bfd = old_bfd;
            normal_bfd = abfd;
          } else {
            common_align = 0;
            for (kodo_vma v = isym->st_value; v > 1; v >>= 1) common_align++;
            common_bfd = abfd;
            normal_bfd = old_bfd;
          }
          if (normal_align < common_align) {
            if (!normal_bfd)
              kodo_error_handler(_("Warning: alignment %u of common symbol `%s' in %B is greater than the "
                                   "alignment (%u) of its section %A"),
                                 common_bfd, hsec, 1u << (common_align & 31), name, 1u << (normal_align & 31));
            else
              kodo_error_handler(_("Warning: alignment %u of symbol `%s' in %B is smaller than %u in %B"), normal_bfd,
                                 common_bfd, 1u << (normal_align & 31), name, 1u << (common_align & 31));
          }
        }

        // A definition replaces the size recorded before, while a reference only fills in one that
        // is still 0.
        if (isym->st_size != 0 && (definition || h->size == 0)) {
          if (definition && h->size != 0 && h->size != isym->st_size && !size_change_ok)
            kodo_error_handler(_("Warning: size of symbol `%s' changed from %lu in %B to %lu in %B"), old_bfd, abfd,
                               name, static_cast<unsigned long>(h->size), static_cast<unsigned long>(isym->st_size));
          h->size = isym->st_size;
        }
        // For a common symbol the size settled by the merge counts, not that of this input alone.
        if (h->root.type == kodo_link_hash_common) h->size = h->root.u.c.size;

        unsigned stype = elf_st_type(isym->st_info);
        if (stype != STT_NOTYPE && (definition || h->type == STT_NOTYPE)) {
          unsigned type = stype;
          // The shared object resolves its own indirect function, so to this link it is an
          // ordinary function.
          if (type == STT_GNU_IFUNC && dynamic) type = STT_FUNC;
          if (h->type != type) {
            if (h->type != STT_NOTYPE && !type_change_ok)
              kodo_error_handler(_("Warning: type of symbol `%s' changed from %d to %d in %B"), abfd, name,
                                 static_cast<int>(h->type), static_cast<int>(type));
            h->type = static_cast<unsigned char>(type);
          }
        }

        elf_merge_st_other(abfd, h, isym, definition, dynamic);

        bool dynsym = false;
        if (!dynamic) {
          if (!definition) {
            // Commons come here too, since definition is false for them: at this point they count
            // as references from a regular object.
            h->ref_regular = 1;
            if (bind != STB_WEAK) h->ref_regular_nonweak = 1;
          } else {
            h->def_regular = 1;
            // The regular definition takes over from the shared object's. The library now counts
            // as a user of the symbol, and dynamic_def records that it had a definition as well.
            if (h->def_dynamic) {
              h->def_dynamic = 0;
              h->ref_dynamic = 1;
              h->dynamic_def = 1;
            }
          }
          // Output other than an executable makes the symbol dynamic at once; an executable does
          // so only if a shared object defines or refers to it.
          if (!info->executable || h->def_dynamic || h->ref_dynamic) dynsym = true;
        } else {
          if (!definition)
            h->ref_dynamic = 1;
          else
            h->def_dynamic = 1;
          // A library's symbol matters to the dynamic table only if a regular object is involved
          // or its strong alias is already dynamic. A fresh weakdef is excluded because it is
          // still a list link.
          if (h->def_regular || h->ref_regular || (h->u.weakdef && !new_weakdef && h->u.weakdef->dynindx != -1))
            dynsym = true;
        }

        if (definition && (sec->flags & SEC_DEBUGGING) && !info->relocatable) dynsym = false;

        if (definition || h->root.type == kodo_link_hash_common) {
          if (!_kodo_elf_add_default_symbol(abfd, info, h, name, isym, &sec, &value, &dynsym, override))
            goto error_free;
        }

        if (definition && !dynamic) {
          const char *p = strchr(name, '@');
          // Only a single '@' is wanted, as the names with two are default versions. The array has
          // room for each remaining symbol, so it never has to grow.
          if (p && p[1] != '@') {
            if (!nondeflt_vers) {
              nondeflt_vers =
                  static_cast<elf_link_hash_entry **>(kodo_malloc2(extsymcount - i + 1, sizeof(elf_link_hash_entry *)));
              if (!nondeflt_vers) goto error_free;
            }
            nondeflt_vers[nondeflt_vers_cnt++] = h;
          }
        }

        if (dynsym && h->dynindx == -1) {
          if (!record_dynsym_and_weakdef(info, h)) goto error_free;
        } else if (dynsym && h->dynindx != -1) {
          unsigned vis = elf_st_visibility(h->other);
          // The symbol had become dynamic earlier, but the merged visibility now keeps it inside
          // the output, so it is withdrawn.
          if (vis == STV_INTERNAL || vis == STV_HIDDEN) {
            bed->hide_symbol(info, h, true);
            dynsym = false;
          }
        }

        // Decides whether the library is needed after all: either a regular object refers to a
        // dynamic symbol it defines, or another shared object refers to one and no library's
        // needed list names this library yet.
        if (!add_needed && definition &&
            ((dynsym && h->ref_regular) || (h->ref_dynamic && (tdata->dyn_lib_class & DYN_AS_NEEDED) != 0 && ![&]() {
               for (kodo_link_needed_list *n = htab->needed; n; n = n->next)
                 if (strcmp(n->name, tdata->dt_name) == 0) return true;
               return false;
             }()))) {
          // The library may not be pulled in silently. A known file with an undefined reference
          // makes this an error that names both sides.
          if (undef_bfd && (tdata->dyn_lib_class & DYN_NO_NEEDED) != 0) {
            kodo_error_handler(_("%B: undefined reference to symbol '%s'"), undef_bfd, name);
            kodo_error_handler(_("note: '%s' is defined in DSO %B so try adding it to the linker command line"), abfd,
                               name);
            kodo_set_error(kodo_error_invalid_operation);
            goto error_free;
          }
          // Clearing the flag makes the code after the loop keep the symbols instead of rolling
          // them back, and setting add_needed stops this test for the remaining symbols.
          tdata->dyn_lib_class = static_cast<elf_dyn_lib_class>(tdata->dyn_lib_class & ~DYN_AS_NEEDED);
          add_needed = true;
          int ret = elf_add_dt_needed_tag(abfd, info, tdata->dt_name, true);
          if (ret < 0) goto error_free;
          KODO_ASSERT(ret == 0);
        }
      }
    }
  }

  free(extversym);
  // Set to null because later failures still jump to error_free, which frees these buffers again.
  extversym = nullptr;
  free(isymbuf);
  isymbuf = nullptr;

  if (sv.live) {
    if ((tdata->dyn_lib_class & DYN_AS_NEEDED) != 0) {
      // Nothing made the object needed: take its symbols back out.
      if (bed->as_needed_cleanup) bed->as_needed_cleanup(abfd, info);
      restore_as_needed(abfd, info, sv);
      sv.live = false;
      if (!info->callbacks->notice(info, nullptr, abfd, nullptr, 1)) goto error_free;
      free(sv.block);
      sv.block = nullptr;
      free(nondeflt_vers);
      return true;
    }
    if (!info->callbacks->notice(info, nullptr, abfd, nullptr, 2)) goto error_free;
    free(sv.block);
    sv.block = nullptr;
    sv.live = false;
  }

  // A plain name and a hidden version of it at the same place: references
  // to the plain name use the versioned one.
  for (size_t cnt = 0; cnt < nondeflt_vers_cnt; cnt++) {
    // For example foo@V1 and foo defined at the same section and offset by this object: foo
    // becomes an indirect entry that leads to foo@V1.
    elf_link_hash_entry *h = nondeflt_vers[cnt];
    if (h->root.type != kodo_link_hash_defined && h->root.type != kodo_link_hash_defweak) continue;
    const char *p = strchr(h->root.root.string, '@');
    std::string shortname(h->root.root.string, static_cast<size_t>(p - h->root.root.string));
    elf_link_hash_entry *hi = elf_link_hash_lookup(htab, shortname.c_str(), false, false, false);
    if (!hi || hi->root.type != h->root.type || hi->root.u.def.value != h->root.u.def.value ||
        hi->root.u.def.section != h->root.u.def.section)
      continue;
    // The plain name is taken out of the dynamic symbols while it is still a definition; only then
    // is it turned into a link, and its reference data copied over to the versioned entry.
    bed->hide_symbol(info, hi, true);
    hi->root.type = kodo_link_hash_indirect;
    hi->root.u.i.link = &h->root;
    bed->copy_indirect_symbol(info, h, hi);
    // Relocations find their symbols through sym_hashes, so the slot that held the plain entry is
    // pointed at the versioned one directly.
    for (size_t k = 0; k < extsymcount; k++)
      if (tdata->sym_hashes[k] == hi) {
        tdata->sym_hashes[k] = h;
        break;
      }
  }
  free(nondeflt_vers);
  nondeflt_vers = nullptr;

  if (weaks) {
    // Each weak definition of a shared object finds its strong alias.
    std::vector<elf_link_hash_entry *> sorted;
    sorted.reserve(extsymcount);
    for (size_t k = 0; k < extsymcount; k++) {
      elf_link_hash_entry *h = tdata->sym_hashes[k];
      // Candidates are the strong data definitions among this file's symbols; null slots of
      // skipped symbols are passed over.
      if (h && h->root.type == kodo_link_hash_defined && !is_function(bed, h->type)) sorted.push_back(h);
    }
    std::sort(sorted.begin(), sorted.end(), elf_sort_symbol);

    while (weaks) {
      elf_link_hash_entry *h = weaks;
      // The next element must be read before the field is cleared. From then on weakdef means the
      // strong alias, or null if none is found.
      weaks = h->u.weakdef;
      h->u.weakdef = nullptr;
      KODO_ASSERT(h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak ||
                  h->root.type == kodo_link_hash_common || h->root.type == kodo_link_hash_indirect);
      if (h->root.type != kodo_link_hash_defined && h->root.type != kodo_link_hash_defweak) continue;
      kodo_section *slook = h->root.u.def.section;
      kodo_vma vlook = h->root.u.def.value;
      // Leaving idx at sorted.size() stands for not found. A hit can land anywhere in a run of
      // symbols at the same place, so the code below moves back to its start.
      size_t lo = 0, hi = sorted.size(), idx = sorted.size();
      while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compare_entry(vlook, slook, sorted[mid]);
        if (c < 0)
          hi = mid;
        else if (c > 0)
          lo = mid + 1;
        else {
          idx = mid;
          break;
        }
      }
      if (idx == sorted.size()) continue;
      // Back to the first of the run of equal entries.
      while (idx > 0 && compare_entry(vlook, slook, sorted[idx - 1]) == 0) idx--;
      for (; idx < sorted.size() && compare_entry(vlook, slook, sorted[idx]) == 0; idx++) {
        elf_link_hash_entry *hlook = sorted[idx];
        // The entry itself can be in the list if its definition ended up strong, and it must not
        // become its own alias.
        if (hlook == h) continue;
        h->u.weakdef = hlook;
        // If one of the two names is dynamic the other has to be too, so that at run time both can
        // be bound to the same place.
        if (h->dynindx != -1 && hlook->dynindx == -1) {
          if (!kodo_elf_link_record_dynamic_symbol(info, hlook)) return false;
        }
        if (hlook->dynindx != -1 && h->dynindx == -1) {
          if (!kodo_elf_link_record_dynamic_symbol(info, h)) return false;
        }
        break;
      }
    }
  }

  if (bed->check_directives && !bed->check_directives(abfd, info)) return false;

  // The back end scans the relocations.  They are not kept: with thousands
  // of inputs they would stay in memory from here to the end of the link,
  // and the passes that need them later read them again.  Only garbage
  // collection's marking, which reads them in no order of files, has their
  // bytes held until it is done.
  if (!dynamic && is_elf_table) _kodo_elf_gc_hold_input(abfd, info);
  if (!dynamic && is_elf_table && bed->check_relocs &&
      (!bed->relocs_compatible || bed->relocs_compatible(abfd->target, info->output_file->target))) {
    for (kodo_section *o = abfd->sections; o; o = o->next) {
      // Skips sections without relocations, debug sections about to be stripped, and sections
      // discarded by mapping them to the absolute section.
      if ((o->flags & SEC_RELOC) == 0 || o->reloc_count == 0 ||
          ((info->strip == strip_all || info->strip == strip_debugger) && (o->flags & SEC_DEBUGGING) != 0) ||
          (o->output_section && kodo_is_abs_section(o->output_section)))
        continue;
      elf_internal_rela *relocs = _kodo_elf_link_read_relocs(abfd, o, nullptr, nullptr, false);
      if (!relocs) return false;
      bool r = bed->check_relocs(abfd, info, o, relocs);
      // The buffer belongs to the section data if it was stored there; otherwise it is freed here,
      // before the result is tested, so a failed scan frees it too.
      if (elf_sec_data(o)->relocs != relocs) free(relocs);
      if (!r) return false;
    }
  }

  // Stabs merging.
  if (!dynamic && !info->traditional_format && is_elf_table && info->strip != strip_all &&
      info->strip != strip_debugger) {
    kodo_section *stabstr = kodo_get_section_by_name(abfd, ".stabstr");
    if (stabstr) {
      // Shared by all stab sections of the file, and passed by address so that each call can
      // continue from where the one before it left off.
      kodo_size_type string_offset = 0;
      for (kodo_section *stab = abfd->sections; stab; stab = stab->next) {
        // Accepts ".stab" and names such as ".stab.1". It refuses ".stabstr", whose next character
        // is 's', and ".stab.x", where no digit follows the dot.
        if (strncmp(".stab", stab->name, 5) != 0 ||
            (stab->name[5] && (stab->name[5] != '.' || !(stab->name[6] >= '0' && stab->name[6] <= '9'))))
          continue;
        if ((stab->flags & SEC_MERGE) != 0 || (stab->output_section && kodo_is_abs_section(stab->output_section)))
          continue;
        elf_section_data *sd = elf_sec_data(stab);
        if (!_kodo_link_section_stabs(abfd, &htab->stab_info, stab, stabstr, &sd->sec_info, &string_offset))
          return false;
        if (sd->sec_info) stab->info_type = sec_info_type_stabs;
      }
    }
  }

  // A library that was allowed in but never found necessary is left off the list. New files go to
  // the front, so the list runs from the latest to the earliest.
  if (is_elf_table && add_needed) {
    auto *n = static_cast<elf_link_loaded_list *>(kodo_alloc(abfd, sizeof(elf_link_loaded_list)));
    if (!n) return false;
    n->file = abfd;
    n->next = htab->loaded;
    htab->loaded = n;
  }
  return true;

error_free:
  // Reached from many points, so any of these may still be null, which free accepts.
  if (sv.block) free(sv.block);
  free(nondeflt_vers);
  free(extversym);
  free(isymbuf);
  (void)ok;
  return false;
}

}  // namespace

bool _kodo_elf_tls_symbol_placed(kodo_file *abfd, unsigned strtab, const elf_internal_sym *isym,
                                 const kodo_section *sec) {
  // Only a thread-local symbol placed in a section of this very file is checked; sections that
  // belong to no input, such as the undefined one, pass.
  if (elf_st_type(isym->st_info) != STT_TLS || !sec || sec->owner != abfd || (sec->flags & SEC_THREAD_LOCAL))
    return true;
  const char *name = kodo_elf_string_from_elf_section(abfd, strtab, static_cast<unsigned>(isym->st_name));
  // The handler takes the file and section arguments first.
  kodo_error_handler(_("%B: TLS symbol `%s' is defined in section `%A', which is not thread-local"), abfd, sec,
                     name ? name : "?");
  kodo_set_error(kodo_error_bad_value);
  return false;
}

elf_link_hash_entry *_kodo_elf_archive_symbol_lookup(kodo_file *abfd, kodo_link_info *info, const char *name) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
  // An exact match wins, whatever its type; the other spellings are tried only for names with a
  // default version.
  if (h) return h;
  // A default version in the map (NAME@@V) may stand for NAME@V or NAME.
  const char *p = strchr(name, '@');
  if (!p || p[1] != '@') return nullptr;
  size_t len = strlen(name);
  auto *copy = static_cast<char *>(kodo_alloc(abfd, len));
  // A value distinct from null, so that the archive search can tell a failure from a name nobody
  // refers to.
  if (!copy) return elf_archive_lookup_error;
  // For "foo@@V1" len is 7 and first is 4: "foo@" is copied, then the 2 characters "V1", giving
  // "foo@V1" with its zero at index 6. Cutting at index 3 afterwards leaves "foo".
  size_t first = static_cast<size_t>(p - name) + 1;
  memcpy(copy, name, first);
  memcpy(copy + first, p + 2, len - first - 1);
  copy[len - 1] = 0;
  h = elf_link_hash_lookup(htab, copy, false, false, false);
  if (!h) {
    copy[first - 1] = 0;
    h = elf_link_hash_lookup(htab, copy, false, false, false);
  }
  kodo_release(abfd, copy);
  return h;
}

bool kodo_elf_link_add_symbols(kodo_file *abfd, kodo_link_info *info) {
  // An archive member comes in through its own target's entry point, not by a direct call, so it
  // may be of a different format from the archive's other members.
  switch (abfd->format) {
    case kodo_object:
      if (!is_elf_file(abfd)) {
        kodo_set_error(kodo_error_wrong_format);
        return false;
      }
      return elf_link_add_object_symbols(abfd, info);
    case kodo_archive: return elf_link_add_archive_symbols(abfd, info);
    default: kodo_set_error(kodo_error_wrong_format); return false;
  }
}
