/* Output section statements: their name table, entry and exit of a
   description, generic orphan placement and its helpers, and the removal
   of output sections that received nothing.  */
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/safe-ctype.h"

// Output section statements live inside the entries of a name table and are also threaded on a
// flat list in output order; creating one links it into the table, that list and whichever
// statement list is currently open. Entering a description sets current_section and opens its
// child list, and leaving it reads current_section back and closes that list, so the two calls
// must pair up. Input sections that no statement claimed get a home by flags or by name, with the
// statement tree, flat list and output file's section list kept in step. Later, empty output
// sections are unlinked, and symbols can be bound to section bounds.
lang_output_section_stmt *current_section;

namespace {

// The statement is embedded in the table entry rather than pointed to, so both share one lifetime
// and either address can be computed from the other. Entries of equal name sit next to each other
// in a hash chain and share one string pointer.
struct out_section_hash_entry {
  kodo_hash_entry root;
  lang_output_section_stmt s;
};

kodo_hash_table output_section_statement_table;

// Steps back from the embedded statement to its enclosing entry. It is valid just for statements
// that were created through the table.
out_section_hash_entry *entry_of(lang_output_section_stmt *os) {
  return reinterpret_cast<out_section_hash_entry *>(reinterpret_cast<char *>(os) - offsetof(out_section_hash_entry, s));
}

// The list's tail is the address of the last link, not of the last statement, so the statement is
// found by subtracting the offset of its next field. On an empty list the tail points at the head
// itself, which is no part of a statement, hence the null result.
lang_output_section_stmt *last_on_flat_list() {
  if (lang_output_section_statement.tail == &lang_output_section_statement.head) return nullptr;
  return reinterpret_cast<lang_output_section_stmt *>(reinterpret_cast<char *>(lang_output_section_statement.tail) -
                                                      offsetof(lang_output_section_stmt, next));
}

// Constructor the table calls for a new entry; the lookup below also calls it directly with a null
// entry to get one outside the table's chains. Besides filling the entry, it appends the statement
// to the list open at stat_ptr, so where a name is first created decides its place in the
// statement tree.
kodo_hash_entry *output_section_statement_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  out_section_hash_entry *ret = reinterpret_cast<out_section_hash_entry *>(entry);
  if (ret == nullptr) {
    ret = static_cast<out_section_hash_entry *>(kodo_hash_allocate(table, sizeof *ret));
    if (ret == nullptr) return nullptr;
  }
  if (kodo_hash_newfunc(&ret->root, table, string) == nullptr) return nullptr;
  // Zeroing leaves name null, which is how the lookup recognises an entry that has just been made.
  // The root, set up a line earlier, must stay untouched.
  memset(&ret->s, 0, sizeof ret->s);
  ret->s.header.kind = lang_output_section_statement_enum;
  // Here -1 means that no alignment was given, since 0 is a real power (2**0 = 1).
  ret->s.subsection_alignment = -1;
  ret->s.section_alignment = -1;
  ret->s.block_value = 1;
  lang_list_init(&ret->s.children);
  lang_statement_append(stat_ptr, &ret->s.header, &ret->s.header.next);
  // Must be read before the tail moves on, or the statement would become its own predecessor.
  ret->s.prev = last_on_flat_list();
  *lang_output_section_statement.tail = &ret->s;
  lang_output_section_statement.tail = &ret->s.next;
  return &ret->root;
}

// A wanted 0 accepts a statement with any constraint from 0 up; other wanted values need an exact
// match. So have 2, want 0 fits, while have -1, want 0 does not: a negative constraint hides a
// statement from ordinary lookups.
bool constraint_fits(int have, int want) { return have == want || (want == 0 && have >= 0); }

}  // namespace

void lang_output_section_table_init();

void lang_output_section_table_init() {
  if (!kodo_hash_table_init_n(&output_section_statement_table, output_section_statement_newfunc,
                              sizeof(out_section_hash_entry), 61))
    einfo(_("%P%F: can not create hash table: %E\n"));
}

void lang_output_section_table_free() { kodo_hash_table_free(&output_section_statement_table); }

// Finds a statement by name and constraint, or makes one if create is set. An existing match is
// returned unchanged; name and constraint are stored just for a new one. Without create, the
// result is null when nothing fits.
lang_output_section_stmt *lang_output_section_statement_lookup(const char *name, int constraint, bool create) {
  out_section_hash_entry *entry =
      reinterpret_cast<out_section_hash_entry *>(kodo_hash_lookup(&output_section_statement_table, name, create, true));
  if (entry == nullptr) {
    if (create) einfo(_("%P%F: failed creating section `%s': %E\n"), name);
    return nullptr;
  }
  if (entry->s.name != nullptr) {
    /* An existing name: find a statement of a fitting constraint among
       the entries of this name.  */
    const char *the_name = entry->root.string;
    out_section_hash_entry *last_ent;
    // A SPECIAL request with create skips the search, so it yields a new statement even if the
    // name exists. The new one is linked directly behind the first entry of that name.
    if (create && constraint == SPECIAL)
      last_ent = entry;
    else {
      // Comparing string pointers is enough to find the end of the run, because duplicates copy
      // the string pointer of the entry they follow. On exit last_ent is the last entry of this
      // name.
      do {
        if (constraint_fits(entry->s.constraint, constraint)) return &entry->s;
        last_ent = entry;
        entry = reinterpret_cast<out_section_hash_entry *>(entry->root.next);
      } while (entry != nullptr && entry->root.string == the_name);
    }
    if (!create) return nullptr;
    entry = reinterpret_cast<out_section_hash_entry *>(
        output_section_statement_newfunc(nullptr, &output_section_statement_table, the_name));
    if (entry == nullptr) einfo(_("%P%F: failed creating section `%s': %E\n"), name);
    // Copying the whole root takes over the string, the hash and the next link together, so the
    // rest of the chain stays attached. With a chain A1, B, a second A gives A1, A2, B.
    entry->root = last_ent->root;
    last_ent->root.next = &entry->root;
    // The entry was linked in by hand, bypassing the table's own insertion, so the count is raised
    // here.
    ++output_section_statement_table.count;
  }
  entry->s.name = entry->root.string;
  entry->s.constraint = constraint;
  return &entry->s;
}

lang_output_section_stmt *lang_output_section_find(const char *name) {
  return lang_output_section_statement_lookup(name, 0, false);
}

// Continues a search by name from os, which is itself not a candidate. It relies on duplicates
// being adjacent in the chain: the first entry with another name pointer ends the walk with null.
lang_output_section_stmt *next_matching_output_section_statement(lang_output_section_stmt *os, int constraint) {
  out_section_hash_entry *entry = entry_of(os);
  const char *name = os->name;
  if (name != entry->root.string) FAIL();
  do {
    entry = reinterpret_cast<out_section_hash_entry *>(entry->root.next);
    if (entry == nullptr || entry->s.name != name) return nullptr;
  } while (!constraint_fits(entry->s.constraint, constraint));
  return &entry->s;
}

namespace {

/* topower(x): the smallest power p with 2**p >= x, -1 for a negative x.  */
int topower(int x) {
  if (x < 0) return -1;
  for (int l = 0; l < 32; ++l)
    if ((static_cast<uint64_t>(1) << l) >= static_cast<uint64_t>(x)) return l;
  return 0;
}

}  // namespace

// Opens a description: statements added from here on become children of os until the matching
// leave call. Entering the same statement again keeps its first address expression but overwrites
// type, flags, alignments and load base.
lang_output_section_stmt *lang_enter_output_section_statement(const char *name, exp_tree *address,
                                                              lang_section_type sectype, exp_tree *align,
                                                              exp_tree *subalign, exp_tree *at, int constraint) {
  lang_output_section_stmt *os = lang_output_section_statement_lookup(name, constraint, true);
  current_section = os;
  if (os->addr_tree == nullptr) os->addr_tree = address;
  os->sectype = sectype;
  os->flags = sectype == noload_section ? SEC_NEVER_LOAD : SEC_NO_FLAGS;
  os->block_value = 1;
  // This has to follow the lookup, which appends a new statement to the enclosing list; pushed
  // earlier, the child list would not be the one of this statement.
  push_stat_ptr(&os->children);
  // A missing expression defaults to -1, which topower passes through as "none given".
  os->subsection_alignment = topower(exp_get_value_int(subalign, -1, "subsection alignment"));
  os->section_alignment = topower(exp_get_value_int(align, -1, "section alignment"));
  os->load_base = at;
  return os;
}

void lang_leave_output_section_statement(lang_fill *fill, const char *memspec, lang_section_phdr *phdrs,
                                         const char *lma_memspec) {
  lang_output_section_stmt *cs = current_section;
  lang_get_regions(&cs->region, &cs->lma_region, memspec, lma_memspec, cs->load_base != nullptr,
                   cs->addr_tree != nullptr);
  // With neither a load region nor a load address of its own, a section that shares its region
  // with the previous one on the flat list also inherits that one's load region. A run of such
  // sections thus stays together when loaded.
  if (cs->lma_region == nullptr && cs->load_base == nullptr && cs->prev != nullptr && cs->region == cs->prev->region)
    cs->lma_region = cs->prev->lma_region;
  cs->fill = fill;
  cs->phdrs = phdrs;
  pop_stat_ptr();
}

// Walks back from the statement before os to the nearest one that has a section attached to an
// owner file, skipping negative constraints. Null means there is none, and the caller then has no
// section to insert behind.
kodo_section *output_prev_sec_find(lang_output_section_stmt *os) {
  for (lang_output_section_stmt *lookup = os->prev; lookup != nullptr; lookup = lookup->prev) {
    if (lookup->constraint < 0) continue;
    if (lookup->section != nullptr && lookup->section->owner != nullptr) return lookup->section;
  }
  return nullptr;
}

// Picks the statement after which a section with the flags of sec fits best. A strict comparison
// comes first, then one looser comparison chosen by the kind of section. Each loop runs to the end
// and keeps the last match, so a newcomer lands behind its whole group. The walk starts after the
// first statement, so the flat list must not be empty.
lang_output_section_stmt *lang_output_section_find_by_flags(const kodo_section *sec, lang_output_section_stmt **exact,
                                                            lang_match_sec_type_func match_type) {
  lang_output_section_stmt *first = lang_output_section_statement.head;
  kodo_file *out = link_info.output_file;
  unsigned int sec_flags = sec->flags;
  auto flags_of = [](lang_output_section_stmt *l) { return l->section != nullptr ? l->section->flags : l->flags; };
  auto type_ok = [&](lang_output_section_stmt *l) {
    return l->section == nullptr || match_type == nullptr || match_type(out, l->section, sec->owner, sec);
  };

  lang_output_section_stmt *found = nullptr;
  for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
    // The exclusive or leaves a bit set where the two flag words differ; masking it then says
    // which differences matter. A section differing just in SEC_READONLY fails this loop but
    // passes the code loop below, whose mask omits that bit.
    unsigned int diff = flags_of(l) ^ sec_flags;
    if ((diff & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_THREAD_LOCAL |
                 SEC_SMALL_DATA)) == 0 &&
        type_ok(l))
      found = l;
  }
  if (found != nullptr) {
    // Set for a strict match alone; on the looser paths *exact keeps the value the caller gave it.
    if (exact != nullptr) *exact = found;
    return found;
  }

  if ((sec_flags & SEC_CODE) != 0 && (sec_flags & SEC_ALLOC) != 0) {
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      if ((diff & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_THREAD_LOCAL | SEC_SMALL_DATA)) == 0 &&
          type_ok(l))
        found = l;
    }
  } else if ((sec_flags & (SEC_READONLY | SEC_THREAD_LOCAL)) != 0 && (sec_flags & SEC_ALLOC) != 0) {
    // SEC_CODE is absent from this mask, so read-only data can follow code when no closer group
    // exists.
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      if ((diff & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY)) == 0 &&
          (l->flags & (SEC_SMALL_DATA | SEC_THREAD_LOCAL)) == 0 && type_ok(l))
        found = l;
    }
  } else if ((sec_flags & SEC_SMALL_DATA) != 0 && (sec_flags & SEC_ALLOC) != 0) {
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      // The second alternative lets small data without contents follow any small data statement,
      // even if the contents and load flags differ.
      if (((diff & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_THREAD_LOCAL)) == 0 ||
           ((l->flags & SEC_SMALL_DATA) != 0 && (sec_flags & SEC_HAS_CONTENTS) == 0)) &&
          type_ok(l))
        found = l;
    }
  } else if ((sec_flags & SEC_HAS_CONTENTS) != 0 && (sec_flags & SEC_ALLOC) != 0) {
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      if ((diff & (SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_THREAD_LOCAL | SEC_SMALL_DATA)) == 0 && type_ok(l))
        found = l;
    }
  } else if ((sec_flags & SEC_ALLOC) != 0) {
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      if ((diff & SEC_ALLOC) == 0 && type_ok(l)) found = l;
    }
  } else {
    /* Not allocated: a like section by the debugging flag alone.  */
    for (lang_output_section_stmt *l = first->next; l != nullptr; l = l->next) {
      unsigned int diff = flags_of(l) ^ sec_flags;
      if ((diff & SEC_DEBUGGING) == 0) found = l;
    }
    return found;
  }

  if (found != nullptr || match_type == nullptr) return found;
  // Nothing fitted under the type check, so the search is repeated without it. The null match_type
  // makes the second call return at the test above, so this recurses once at most.
  return lang_output_section_find_by_flags(sec, nullptr, nullptr);
}

namespace {

// Tells whether secname can complete a symbol such as __start_NAME. A leading digit is accepted
// because the prefix comes first: "9abc" passes, ".text" fails on its dot.
bool is_c_identifier(const char *name) {
  if (*name == '\0') return false;
  for (const char *p = name; *p != '\0'; ++p)
    if (!ISALNUM(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

// A removed section keeps its own links, so those cannot show its state. The test asks instead
// whether the neighbour, or the list's end pointer, still points back at it.
bool removed_from_list(kodo_file *out, const kodo_section *s) {
  return s->next == nullptr ? out->last_section != s : s->next->prev != s;
}

/* Takes s out of the output file's section list.  s keeps its links to
   the sections that were around it: symbols of a removed section are later
   moved to the nearest kept one from there.  */
void section_list_remove(kodo_file *out, kodo_section *s) {
  if (s->prev != nullptr)
    s->prev->next = s->next;
  else
    out->sections = s->next;
  if (s->next != nullptr)
    s->next->prev = s->prev;
  else
    out->last_section = s->prev;
}

/* Puts s into the list at the link *where (a next field or the list head;
   an empty link appends).  */
void section_list_insert_at(kodo_file *out, kodo_section **where, kodo_section *s) {
  kodo_section *after = *where;
  if (after == nullptr) {
    s->prev = out->last_section;
    s->next = nullptr;
    if (out->last_section != nullptr)
      out->last_section->next = s;
    else
      out->sections = s;
    out->last_section = s;
    return;
  }
  s->next = after;
  s->prev = after->prev;
  if (after->prev != nullptr)
    after->prev->next = s;
  else
    out->sections = s;
  after->prev = s;
}

}  // namespace

// Puts the orphan s into an output section named secname. With a null after, the statement stays
// where it was created; otherwise it is moved behind after. The place record remembers the three
// insertion points between calls, so successive orphans with the same record follow one another in
// order of arrival.
lang_output_section_stmt *lang_insert_orphan(kodo_section *s, const char *secname, int constraint,
                                             lang_output_section_stmt *after, lang_orphan_place *place,
                                             exp_tree *address, lang_statement_list *add_child) {
  lang_statement_list add;
  // Statements made from here on collect in the local list, to be spliced in as one piece below.
  if (after != nullptr) {
    lang_list_init(&add);
    push_stat_ptr(&add);
  }

  if (link_info.relocatable || (s->flags & (SEC_LOAD | SEC_ALLOC)) == 0) address = exp_intop(0);

  // Remembers the last link before entering. A new statement is hung on exactly this link, so
  // *os_tail == os later tells a new statement from a reused one, for which the link is still
  // null.
  lang_output_section_stmt **os_tail = lang_output_section_statement.tail;
  lang_output_section_stmt *os =
      lang_enter_output_section_statement(secname, address, normal_section, nullptr, nullptr, nullptr, constraint);

  bool symbols_added = false;
  if (config.build_constructors && *os_tail == os && is_c_identifier(secname)) {
    char lead = link_info.output_file->target->leading_char;
    // The 10 extra bytes are one for the leading character, eight for "__start_" and one for the
    // terminator.
    char *symname = static_cast<char *>(stat_alloc(strlen(secname) + 10));
    char *p = symname;
    if (lead != '\0') *p++ = lead;
    strcpy(p, "__start_");
    strcat(p, secname);
    // Aligns the location counter first, so the start symbol equals the address of the section's
    // first byte rather than of padding before it. An alignment_power of 4 gives 1 << 4 = 16.
    lang_add_assignment(exp_assop('=', ".", exp_unop(ALIGN_K, exp_intop(kodo_vma(1) << s->alignment_power))));
    // Inside the output section: the start moves with its section, in a
    // position-independent output as in any other.
    lang_add_assignment(exp_provide(symname, exp_nameop(NAME, "."), false));
    symbols_added = true;
  }

  lang_add_section(add_child != nullptr ? add_child : &os->children, s, os);
  lang_leave_output_section_statement(nullptr, "*default*", nullptr, nullptr);
  /* Next to a section that runs in one region and is loaded in another,
     an orphan with contents does the same, right after it in both, or a
     segment holding both would load it where the program does not look.  */
  if (after != nullptr && after->lma_region != nullptr && *os_tail == os &&
      (s->flags & (SEC_ALLOC | SEC_LOAD)) == (SEC_ALLOC | SEC_LOAD) && !link_info.relocatable) {
    os->region = after->region;
    os->lma_region = after->lma_region;
    os->load_follows = after;
  }

  if (symbols_added) {
    char lead = link_info.output_file->target->leading_char;
    char *symname = static_cast<char *>(stat_alloc(strlen(secname) + 10));
    char *p = symname;
    if (lead != '\0') *p++ = lead;
    strcpy(p, "__stop_");
    strcat(p, secname);
    // The description has been left by now, so this goes into the enclosing list right behind the
    // output section, where the location counter stands at its end.
    lang_add_assignment(exp_provide(symname, exp_nameop(NAME, "."), false));
  }

  if (after == nullptr) return os;
  // Closes the local list. The enclosing list is current again, which the tail test below depends
  // on.
  pop_stat_ptr();

  if (os->section != nullptr) {
    kodo_file *out = link_info.output_file;
    kodo_section *snew = os->section;
    // First use of this place record: insert behind the section of after, or behind the nearest
    // earlier one if after has none. Failing both, the link is the head of the output file's list.
    if (place->section == nullptr && after != lang_output_section_statement.head) {
      kodo_section *bfd_section = after->section;
      if (bfd_section == nullptr) bfd_section = output_prev_sec_find(after);
      if (bfd_section != nullptr && bfd_section != snew) place->section = &bfd_section->next;
    }
    if (place->section == nullptr) place->section = &out->sections;

    kodo_section *target_sec = *place->section;
    if (target_sec == nullptr) {
      if (out->last_section != snew) {
        section_list_remove(out, snew);
        section_list_insert_at(out, place->section, snew);
      }
    } else if (target_sec != snew && snew->next != target_sec) {
      // Reached when snew is neither at the wanted link nor directly before the section there, so
      // a section already in position is not moved.
      section_list_remove(out, snew);
      section_list_insert_at(out, place->section, snew);
    }
    place->section = &snew->next;

    // Empty when an existing statement was reused: nothing was created, so neither the tree nor
    // the flat list needs changing.
    if (add.head != nullptr) {
      if (place->stmt == nullptr) {
        place->stmt = insert_os_after(after);
        place->os_tail = &after->next;
      }
      *add.tail = *place->stmt;
      *place->stmt = add.head;
      // If the piece went in at the very end, the enclosing list's tail must move to the new last
      // link, or the next append would overwrite the spliced statements.
      if (*add.tail == nullptr && stat_ptr->tail == place->stmt) stat_ptr->tail = add.tail;
      place->stmt = add.tail;

      /* Move os on the flat list from the end to its place.  */
      lang_output_section_stmt *newly_added_os = *os_tail;
      *os_tail = nullptr;
      newly_added_os->prev = reinterpret_cast<lang_output_section_stmt *>(reinterpret_cast<char *>(place->os_tail) -
                                                                          offsetof(lang_output_section_stmt, next));
      newly_added_os->next = *place->os_tail;
      if (newly_added_os->next != nullptr) newly_added_os->next->prev = newly_added_os;
      *place->os_tail = newly_added_os;
      place->os_tail = &newly_added_os->next;
      // With A, B, new and after = A, the result is A, new, B: the old last link, in B, is null
      // again and becomes the tail. If the statement went back to the same link, that link is not
      // null and the tail already points past it.
      if (*os_tail == nullptr) lang_output_section_statement.tail = os_tail;
    }
  }
  return os;
}

// Gives input sections without an output section a destination. The emulation is asked first; if
// it returns null, the section joins an output section of its own name, created in the currently
// open list if need be.
void lang_place_orphans() {
  for (lang_input_stmt *file = file_chain.head; file != nullptr; file = file->next_file) {
    for (kodo_section *s = file->file->sections; s != nullptr; s = s->next) {
      if (s->output_section != nullptr) continue;
      if (file->just_syms) {
        file->file->target->link_just_syms(s, &link_info);
        continue;
      }
      if ((s->flags & SEC_EXCLUDE) != 0) {
        s->output_section = kodo_abs_section_ptr;
        continue;
      }
      if (strcmp(s->name, "COMMON") == 0) {
        // In relocatable output without forced definition, common symbols are left unassigned
        // here.
        if (!link_info.relocatable || command_line.force_common_definition) {
          if (default_common_section == nullptr)
            default_common_section = lang_output_section_statement_lookup(".bss", 0, true);
          lang_add_section(&default_common_section->children, s, default_common_section);
        }
        continue;
      }
      int constraint = 0;
      // SPECIAL makes the lookup create a fresh output section, so equal names are not merged.
      if (config.unique_orphan_sections || unique_section_p(s)) constraint = SPECIAL;
      if (lnkemul_place_orphan(s, s->name, constraint) == nullptr) {
        lang_output_section_stmt *os = lang_output_section_statement_lookup(s->name, constraint, true);
        lang_add_section(&os->children, s, os);
      }
    }
  }
}

void strip_excluded_output_sections() {
  // The emptiness test below reads section sizes, so a sizing pass is run first unless the phase
  // is already the marking one.
  if (expld.phase != phase_mark) {
    expld.phase = phase_mark;
    expld.dataseg.phase = dataseg_none;
    one_lang_size_sections_pass(nullptr, false);
    lang_reset_memory_regions();
  }
  kodo_file *out = link_info.output_file;
  for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next) {
    if (os->constraint < 0) continue;
    kodo_section *output_section = os->section;
    if (output_section == nullptr) continue;
    // The list check keeps a section that is already unlinked from being unlinked and subtracted
    // from section_count a second time.
    bool exclude = output_section->rawsize == 0 && (output_section->flags & SEC_KEEP) == 0 &&
                   !removed_from_list(out, output_section);
    /* Linker-created inputs (the dynamic tables) are sized later.  */
    if (exclude)
      for (kodo_section *m = output_section->map_head.s; m != nullptr; m = m->map_head.s)
        if ((m->flags & SEC_LINKER_CREATED) != 0 && (m->flags & SEC_EXCLUDE) == 0) {
          exclude = false;
          break;
        }
    // Cleared for kept sections too, and just after the loop above, which still needs the chain of
    // inputs.
    output_section->map_head.s = nullptr;
    output_section->map_tail.s = nullptr;
    if (exclude) {
      // A statement with a section-relative symbol or an update of the location counter still has
      // an effect without its section, so it is not ignored.
      if (!os->section_relative_symbol && os->update_dot_tree == nullptr) os->ignored = 1;
      output_section->flags |= SEC_EXCLUDE;
      section_list_remove(out, output_section);
      --out->section_count;
    }
  }
  excluded_output_sections_stripped = true;
}

namespace {

// Defines name as an absolute symbol at the start or end of an output section. It acts just on a
// symbol that is new or undefined, so an existing definition wins. A missing section gives 0 for
// both ends, making the range empty.
void abs_symbol_at(const char *secname, const char *name, bool at_end) {
  kodo_link_hash_entry *h = kodo_link_hash_lookup(link_info.hash, name, true, true, true);
  if (h == nullptr) einfo(_("%P%F: kodo_link_hash_lookup failed: %E\n"));
  if (h->type != kodo_link_hash_new && h->type != kodo_link_hash_undefined) return;
  h->type = kodo_link_hash_defined;
  kodo_section *sec = kodo_get_section_by_name(link_info.output_file, secname);
  if (sec == nullptr)
    h->u.def.value = 0;
  else {
    // For a section at 0x1000 whose size converts to 0x20 address units, the start is 0x1000 and
    // the end 0x1020, one past the last unit. The address must be final by now, as the value is
    // copied and does not follow later moves.
    h->u.def.value = sec->vma;
    if (at_end) h->u.def.value += TO_ADDR(sec->size);
  }
  h->u.def.section = kodo_abs_section_ptr;
}

}  // namespace

void lang_abs_symbol_at_beginning_of(const char *secname, const char *name) { abs_symbol_at(secname, name, false); }

void lang_abs_symbol_at_end_of(const char *secname, const char *name) { abs_symbol_at(secname, name, true); }
