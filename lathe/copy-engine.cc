// The object-copying engine: one input file into one output file through the
// object-file library, deciding on the way which sections, symbols and
// relocations survive.  Objects are copied section by section, archives
// member by member into a new archive (members that are not objects byte for
// byte).  The stripper drives it; the copier mode adds the steps that are
// marked as its own below.
#include "lathe/copy-engine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kodo/elf-kodo.h"
#include "lathe/debug.h"
#include "lathe/lathecomm.h"
#include "quill/fnmatch.h"
#include "quill/outputs.h"
#include "quill/quill.h"
#include "quill/replace.h"

// These settings are plain globals that must be in place before copy_file runs. Each pass over an
// object reads them again, so changing one in the middle of a copy would make setup_section,
// filter_symbols and copy_section disagree about what survives.
int is_strip = 1;
strip_level strip_symbols = STRIP_UNDEF;
locals_level discard_locals = LOCALS_UNDEF;
int keep_file_symbols = 0;
int wildcard = 0;
int preserve_dates = 0;
int verbose = 0;
// This and sections_copied switch on the lookup by name in is_strip_section. While both are zero,
// section records cannot drop a section there.
int sections_removed = 0;
int sections_copied = 0;
// The failure flag shared by all steps. This code sets it to 1 and never clears it, so a value
// left over from an earlier file makes copy_section skip its work and the next copy end as failed.
int status = 0;
// When set and different from the output path given to copy_file, that path is a scratch file:
// open_output then writes it directly and messages use this name instead.
const char *output_shown_as = nullptr;

// Names given by the user, one table per option. create_symbol_htabs must run before any object is
// copied, since the filtering code queries the tables without checking that they exist.
htab_t strip_specific_htab;
htab_t strip_unneeded_htab;
htab_t keep_specific_htab;
htab_t localize_specific_htab;
htab_t globalize_specific_htab;
htab_t keepglobal_specific_htab;
htab_t weaken_specific_htab;

section_list *change_sections;

// A negative value copies whole sections. A value of 0 or more picks one byte out of each group of
// interleave bytes, so 1 with an interleave of 4 takes bytes 1, 5, 9 and so on.
int copy_byte = -1;
int interleave = 4;
int extract_symbol = 0;
kodo_vma set_start = 0;
// A separate flag is needed because 0 is a valid start address. gap_fill_set and pad_to_set exist
// for the same reason.
int set_start_set = 0;
kodo_vma change_start = 0;
kodo_vma change_section_address = 0;
uint8_t gap_fill = 0;
int gap_fill_set = 0;
kodo_vma pad_to = 0;
int pad_to_set = 0;
int convert_debugging = 0;
int localize_hidden = 0;
int weaken = 0;
int change_leading_char = 0;
int remove_leading_char = 0;
const char *prefix_symbols_string = nullptr;
const char *prefix_sections_string = nullptr;
const char *prefix_alloc_sections_string = nullptr;
const char *gnu_debuglink_filename = nullptr;
unsigned long use_alt_mach_code = 0;
// Zero leaves contents alone; otherwise it is the length of the groups whose bytes copy_section
// turns round.
int reverse_bytes = 0;
int long_section_names = 2;
// copy_object applies the set mask first and the clear mask second, so a flag named in both ends
// up cleared.
unsigned int kodo_flags_to_set = 0;
unsigned int kodo_flags_to_clear = 0;
section_add *add_sections = nullptr;
redefine_node *redefine_sym_list = nullptr;
section_rename *section_rename_list = nullptr;

namespace {

// The name messages give the file being written: the user's name for the
// file it will become, not a scratch file's.  The library's reports and the
// headers that name the file (an S-record header) give it the same.
std::string shown_as;

// The name a message gives OBFD.
const char *shown_name(const kodo_file *obfd) { return kodo_get_archive_filename(obfd); }

// A null OBFD is allowed: the name is still recorded, so that a failed open can be reported under
// it. Each call replaces shown_as and with it any pointer from its c_str(), which is why
// copy_archive keeps its own copy of the archive's name.
void show_output(kodo_file *obfd, std::string name) {
  shown_as = std::move(name);
  if (obfd != nullptr && !kodo_set_report_name(obfd, shown_as.c_str())) kodo_fatal(shown_as.c_str());
}

// The input's symbols as read and the filtered output array (the same
// array when nothing is filtered).
kodo_symbol **isympp;
// Because the two pointers may be equal, osympp may be freed only when it differs from isympp.
kodo_symbol **osympp;
long isymcount;

// Renamed symbols by old name, built from redefine_sym_list when needed.
std::unordered_map<std::string, const char *> *redefine_index;

// The hash table wants nonzero for equal keys, the reverse of what strcmp returns.
int eq_string(const void *a, const void *b) { return strcmp((const char *)a, (const char *)b) == 0; }

struct pattern_match {
  const char *name;
  bool found;
};

// Traversal callback that tests one pattern. A leading '!' inverts the test: "!foo*" hits "bar"
// and misses "foobar". Returning 0 ends the traversal, so one hit is enough and the order of the
// patterns does not matter.
int is_specified_symbol_predicate(void **slot, void *data) {
  pattern_match *m = (pattern_match *)data;
  const char *pattern = (const char *)*slot;
  bool hit = pattern[0] == '!' ? fnmatch(pattern + 1, m->name, 0) != 0 : fnmatch(pattern, m->name, 0) == 0;
  if (hit) {
    m->found = true;
    return 0;
  }
  return 1;
}

}  // namespace

// No delete function is given, so the table never frees the names it holds; they belong to whoever
// added them.
htab_t create_symbol_htab(void) { return htab_create_alloc(16, htab_hash_string, eq_string, nullptr, xcalloc, free); }

void create_symbol_htabs(void) {
  strip_specific_htab = create_symbol_htab();
  strip_unneeded_htab = create_symbol_htab();
  keep_specific_htab = create_symbol_htab();
  localize_specific_htab = create_symbol_htab();
  globalize_specific_htab = create_symbol_htab();
  keepglobal_specific_htab = create_symbol_htab();
  weaken_specific_htab = create_symbol_htab();
}

// Stores the pointer and not a copy, so the name must outlive the table. A duplicate finds the
// existing slot and replaces its pointer with one to equal text, leaving the element count
// unchanged.
void add_specific_symbol(const char *name, htab_t table) {
  void **slot = htab_find_slot(table, name, INSERT);
  *slot = (void *)name;
}

// Without wildcard this is one hash lookup and '!' or '*' are ordinary characters. With it, the
// patterns are tried in turn until one hits, which costs a table walk per symbol. An empty table
// matches nothing in either mode.
bool is_specified_symbol(const char *name, htab_t table) {
  if (!wildcard) return htab_find(table, name) != nullptr;
  pattern_match m = {name, false};
  htab_traverse(table, is_specified_symbol_predicate, &m);
  return m.found;
}

// New records go to the front of the list and start out zeroed apart from name and next. The name
// is stored as a pointer and must stay alive. Records have to be created before the first
// lookup_section_list call, which builds its index once and does not see later additions.
section_list *find_section_list(const char *name, bool create) {
  for (section_list *p = change_sections; p != nullptr; p = p->next)
    if (strcmp(p->name, name) == 0) return p;
  if (!create) return nullptr;
  section_list *p = (section_list *)xcalloc(1, sizeof *p);
  p->name = name;
  p->next = change_sections;
  change_sections = p;
  return p;
}

namespace {

// The section records by name: options name few sections, but every input
// section is looked up, so the list is indexed once it is complete.
std::unordered_map<std::string, section_list *> *section_index;

section_list *lookup_section_list(const char *name) {
  if (section_index == nullptr) {
    section_index = new std::unordered_map<std::string, section_list *>;
    for (section_list *p = change_sections; p != nullptr; p = p->next)
      section_index->emplace(p->name, p);  // the newest record wins
  }
  // Null means that no option named this section, so callers must test the result before using it.
  auto it = section_index->find(name);
  return it == section_index->end() ? nullptr : it->second;
}

// A new name made of the texts, in the pool of the file it belongs to, so
// that it lives exactly as long as the file.
char *pool_concat(kodo_file *f, const char *a, const char *b, const char *c = "") {
  size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
  char *r = (char *)kodo_alloc(f, la + lb + lc + 1);
  if (r == nullptr) xmalloc_failed(la + lb + lc + 1);
  memcpy(r, a, la);
  memcpy(r + la, b, lb);
  // The extra byte copies the terminator of the last text, which ends the whole string.
  memcpy(r + la + lb, c, lc + 1);
  return r;
}

bool is_elf(const kodo_file *f) { return is_elf_file(f); }

// Valid for ELF sections only, because it reads the ELF private data; callers test is_elf first.
unsigned elf_section_type(const kodo_section *s) { return elf_sec_data(s)->this_hdr.sh_type; }

// The signature symbol of an ELF section group, or none.
kodo_symbol *group_signature(kodo_section *group) {
  // In ELF, a group section's sh_link holds the index of its symbol table and sh_info the index of
  // the signature symbol. Both come from the input, so each is range-checked before it is used.
  // The lookup goes through isympp, so it finds nothing until copy_object has read the symbols.
  kodo_file *abfd = group->owner;
  if (!is_elf(abfd)) return nullptr;
  const elf_internal_shdr *ghdr = &elf_sec_data(group)->this_hdr;
  elf_obj_tdata *t = elf_tdata(abfd);
  if (ghdr->sh_link >= t->num_elf_sections || t->elf_sect_ptr == nullptr) return nullptr;
  const elf_internal_shdr *link = t->elf_sect_ptr[ghdr->sh_link];
  // sh_size divided by the entry size gives the number of symbols in the table. With 96 bytes of
  // 24-byte entries there are 4, so sh_info may be 1 to 3.
  unsigned sym_size = get_elf_backend_data(abfd)->size_info->sizeof_sym;
  if (link == nullptr || link->sh_type != SHT_SYMTAB || sym_size == 0 || ghdr->sh_info < 1 ||
      ghdr->sh_info >= link->sh_size / sym_size)
    return nullptr;
  // The symbols read may be fewer than the table's entries.
  if (isympp == nullptr || (long)ghdr->sh_info > isymcount) return nullptr;
  // The array read by the library leaves out the null symbol at index 0 of an ELF table, so every
  // index shifts down by one: sh_info 5 is isympp[4].
  return isympp[ghdr->sh_info - 1];
}

// Decides whether a section is dropped. setup_section, filter_symbols and copy_section each ask
// again, so the answer has to stay the same during one object. Records by name are tried first; a
// section that passes them, even one explicitly marked copy, can still be dropped by the debugging
// and group rules below.
bool is_strip_section(kodo_file *, kodo_section *sec) {
  if (sections_removed || sections_copied) {
    section_list *p = lookup_section_list(sec->name);
    if (sections_removed && p != nullptr && p->remove) return true;
    if (sections_copied && (p == nullptr || !p->copy)) return true;
  }
  // Converted debugging information is written as new stabs sections, so the sections it was read
  // from go as well. Under STRIP_NONDEBUG debugging sections are kept at once, before the group
  // rule can drop them.
  if (sec->flags & SEC_DEBUGGING) {
    if (strip_symbols == STRIP_DEBUG || strip_symbols == STRIP_UNNEEDED || strip_symbols == STRIP_ALL ||
        discard_locals == LOCALS_ALL || convert_debugging)
      return true;
    if (strip_symbols == STRIP_NONDEBUG) return false;
  }
  if (sec->flags & SEC_GROUP) {
    if (strip_symbols == STRIP_NONDEBUG) return true;
    kodo_symbol *gsym = group_signature(sec);
    // A group whose signature cannot be found is judged by its section name instead. When
    // everything is stripped, a group survives only if that name is among the names to keep.
    const char *gname = gsym != nullptr ? gsym->name : sec->name;
    if ((strip_symbols == STRIP_ALL && !is_specified_symbol(gname, keep_specific_htab)) ||
        is_specified_symbol(gname, strip_specific_htab))
      return true;
  }
  return false;
}

// The first record that matches wins. With no match the very pointer passed in comes back and
// *flags is untouched; setup_section compares pointers to tell whether a rename took place, so
// returning a copy here would break that test.
const char *find_section_rename(const char *old_name, int *flags) {
  for (section_rename *r = section_rename_list; r != nullptr; r = r->next)
    if (strcmp(r->old_name, old_name) == 0) {
      if (flags != nullptr) *flags = r->flags;
      return r->new_name;
    }
  return old_name;
}

// Nothing of this configuration is COFF-flavoured, so the copier's
// long-section-name choice never has a target to reach.
void set_long_section_mode(kodo_file *, kodo_file *, int) {}

// Whether a relocation of the section survives stripping every symbol:
// only those against symbols named by -K do.
bool keeps_a_relocation(kodo_file *ibfd, kodo_section *isection) {
  if (htab_elements(keep_specific_htab) == 0) return false;
  long relsize = kodo_get_reloc_upper_bound(ibfd, isection);
  // An unreadable relocation table counts as kept, here and for a negative count below. SEC_RELOC
  // then stays set and copy_section meets the failure itself, instead of the relocations vanishing
  // without a message.
  if (relsize <= 0) return relsize < 0;
  kodo_reloc **relpp = (kodo_reloc **)xmalloc((size_t)relsize);
  long relcount = kodo_canonicalize_reloc(ibfd, isection, relpp, isympp);
  bool kept = relcount < 0;
  for (long i = 0; i < relcount && !kept; i++)
    kept = relpp[i]->sym_ptr_ptr != nullptr && is_specified_symbol((*relpp[i]->sym_ptr_ptr)->name, keep_specific_htab);
  free(relpp);
  return kept;
}

// Creates, sizes and places the output section for one input section, and links the two through
// output_section. It runs for the whole input before any contents are written. A section that is
// dropped or fails early gets no link, which the later passes take as a sign to skip it.
void setup_section(kodo_file *ibfd, kodo_section *isection, void *obfdarg) {
  kodo_file *obfd = (kodo_file *)obfdarg;
  if (is_strip_section(ibfd, isection)) return;
  section_list *p = lookup_section_list(isection->name);
  if (p != nullptr) p->used = 1;

  const char *name = isection->name;
  unsigned int flags = isection->flags;
  int rename_flags = -1;
  name = find_section_rename(name, &rename_flags);
  // Rename flags replace the section's flags entirely; -1 means that the rename gave none.
  if (name != isection->name && rename_flags != -1) flags = (unsigned int)rename_flags;
  const char *prefix = nullptr;
  if (prefix_alloc_sections_string != nullptr && (flags & SEC_ALLOC))
    prefix = prefix_alloc_sections_string;
  else if (prefix_sections_string != nullptr)
    prefix = prefix_sections_string;
  // The prefix goes on after renaming: ".text" renamed to ".code" with prefix ".x" becomes
  // ".x.code". For allocated sections the alloc prefix takes precedence over the general one.
  // Records are still looked up under the input name.
  if (prefix != nullptr) name = pool_concat(obfd, prefix, name);

  bool make_nobits = false;
  if (p != nullptr && p->set_flags)
    flags = p->flags | (flags & (SEC_HAS_CONTENTS | SEC_RELOC));
  else if (strip_symbols == STRIP_NONDEBUG && (flags & SEC_ALLOC) &&
           !(is_elf(ibfd) && elf_section_type(isection) == SHT_NOTE)) {
    // Keeps an allocated section's name, size and address but drops its bytes, so that addresses
    // in the kept debugging information still have a section to refer to. ELF notes are excluded
    // by the test above and keep their contents.
    flags &= ~(SEC_HAS_CONTENTS | SEC_LOAD);
    make_nobits = true;
  }

  // Contents that run past the end of the input are the input's fault,
  // told before anything is laid out for the output.
  if ((flags & SEC_HAS_CONTENTS) && !kodo_section_contents_in_file(ibfd, isection)) {
    // Returning here leaves the section without an output section, while the nonzero status stops
    // copy_section for the others too.
    status = 1;
    kodo_nonfatal_message(nullptr, ibfd, isection, nullptr);
    return;
  }

  // When every relocation is stripped the output section gets none, and
  // no relocation section that would point to a symbol table no longer
  // written.
  if ((flags & SEC_RELOC) && strip_symbols == STRIP_ALL && !keeps_a_relocation(ibfd, isection)) flags &= ~SEC_RELOC;

  const char *err;
  kodo_section *osection = kodo_make_section_anyway_with_flags(obfd, name, flags);
  if (osection == nullptr) {
    err = _("failed to create output section");
    goto loser;
  }
  if (make_nobits && is_elf(obfd)) {
    elf_sec_data(osection)->this_hdr.sh_type = SHT_NOBITS;
    // The header copy compares input and output flags to keep the
    // program headers.
    isection->flags = flags;
  }

  {
    // The inner block ends the scope of these initialised locals before the loser label, because
    // C++ does not let a goto jump past an initialisation into its scope.
    kodo_size_type size = isection->size;
    // Rounds up to the most bytes any one position in the groups can have: 10 bytes with an
    // interleave of 4 give 13 / 4 = 3. When only symbols are extracted, sections stay in place
    // with no size.
    if (copy_byte >= 0)
      size = (size + interleave - 1) / interleave;
    else if (extract_symbol)
      size = 0;
    if (!kodo_set_section_size(obfd, osection, size)) {
      err = _("failed to set size");
      goto loser;
    }

    // A record's own address change takes the place of the global change_section_address and is
    // not added to it.
    kodo_vma vma = isection->vma;
    if (p != nullptr && p->change_vma == CHANGE_MODIFY)
      vma += p->vma_val;
    else if (p != nullptr && p->change_vma == CHANGE_SET)
      vma = p->vma_val;
    else
      vma += change_section_address;
    osection->vma = vma;

    // The load address is worked out independently of vma. A record that changes only vma still
    // has its lma moved by change_section_address.
    kodo_vma lma = isection->lma;
    if (p != nullptr && p->change_lma != CHANGE_IGNORE) {
      if (p->change_lma == CHANGE_MODIFY)
        lma += p->lma_val;
      else if (p->change_lma == CHANGE_SET)
        lma = p->lma_val;
      else
        _kodo_abort(__FILE__, __LINE__, __func__);
    } else
      lma += change_section_address;
    osection->lma = lma;
  }

  osection->alignment_power = isection->alignment_power;
  osection->entsize = isection->entsize;
  // This link tells the later passes that the section is being written. The offset is 0 because an
  // input section is not merged with others but starts its own output section.
  isection->output_section = osection;
  isection->output_offset = 0;

  if (extract_symbol) return;

  if (isection->flags & SEC_GROUP) {
    kodo_symbol *gsym = group_signature(isection);
    if (gsym != nullptr) {
      // The mark has to be set before filter_symbols runs, which then keeps the signature symbol
      // as if a relocation used it. When everything is stripped the mark is ignored, and the
      // signature stays only if it is named to be kept.
      gsym->flags |= SYM_KEEP;
      if (is_elf(ibfd)) {
        elf_section_links *l = elf_sec_links(ibfd, elf_sec_data(isection));
        if (!l) {
          err = _("failed to copy private data");
          goto loser;
        }
        // Records the signature symbol itself, not its index, because filtering can change the
        // symbol's place in the table.
        l->group.id = gsym;
      }
    }
  }

  if (!obfd->target->copy_private_section_data(ibfd, isection, obfd, osection)) {
    err = _("failed to copy private data");
    goto loser;
  }
  return;

loser:
  // Processing continues with the other sections so that their problems are reported too; the
  // status already makes the copy fail.
  status = 1;
  kodo_nonfatal_message(shown_name(obfd), obfd, osection, "%s", err);
}

// What the marking pass over the sections works on: the symbols, and
// whether a section's relocations could not be read.
struct reloc_marking {
  kodo_symbol **symbols;
  bool failed;
};

// Sets SYM_KEEP on the symbols that relocations of surviving sections refer to, so that
// filter_symbols does not remove them. It must therefore run after setup_section and before
// filtering.
void mark_symbols_used_in_relocations(kodo_file *ibfd, kodo_section *isection, void *markingarg) {
  reloc_marking *marking = (reloc_marking *)markingarg;
  // The walk still visits the remaining sections after a failure, so the flag turns those visits
  // into no-ops. Sections without an output section are skipped, because their relocations are not
  // written and should not hold symbols in the table.
  if (marking->failed || isection->output_section == nullptr) return;
  // Relocations that cannot be read fail this file only: the driver then
  // removes the output instead of leaving it behind.
  long relsize = kodo_get_reloc_upper_bound(ibfd, isection);
  if (relsize < 0) {
    // This error means that the section cannot have relocations, which is no failure; copy_section
    // treats it the same way.
    if (kodo_get_error() == kodo_error_invalid_operation) return;
    kodo_nonfatal(kodo_get_archive_filename(ibfd));
    marking->failed = true;
    return;
  }
  if (relsize == 0) return;
  kodo_reloc **relpp = (kodo_reloc **)xmalloc((size_t)relsize);
  long relcount = kodo_canonicalize_reloc(ibfd, isection, relpp, marking->symbols);
  if (relcount < 0) {
    free(relpp);
    kodo_nonfatal(kodo_get_archive_filename(ibfd));
    marking->failed = true;
    return;
  }
  for (long i = 0; i < relcount; i++) {
    kodo_symbol *sym = *relpp[i]->sym_ptr_ptr;
    // The symbols of the common, absolute and undefined sections are reached through library-wide
    // pointers and not through this file. Marking them would carry the flag over to other files.
    if (sym != kodo_com_section_ptr->symbol && sym != kodo_abs_section_ptr->symbol &&
        sym != kodo_und_section_ptr->symbol)
      sym->flags |= SYM_KEEP;
  }
  free(relpp);
}

bool is_hidden_symbol(kodo_symbol *sym) {
  // The cast below is valid only for symbols of an ELF file, so the owner is checked first.
  if (!is_elf(sym->owner)) return false;
  // The low two bits of st_other hold the visibility. Default (0) and protected (3) symbols are
  // not treated as hidden.
  unsigned vis = ((elf_symbol_type *)sym)->internal_elf_sym.st_other & 3;
  return vis == 1 || vis == 2;  // internal or hidden
}

// Returns the same pointer when there is no entry for the name. Replacement is a single step: with
// a to b and b to c, the symbol a becomes b. If one old name is listed twice, the entry nearer the
// head of the list wins, since emplace leaves an existing key alone.
const char *lookup_sym_redefinition(const char *name) {
  if (redefine_index == nullptr) {
    redefine_index = new std::unordered_map<std::string, const char *>;
    for (redefine_node *r = redefine_sym_list; r != nullptr; r = r->next) redefine_index->emplace(r->source, r->target);
  }
  auto it = redefine_index->find(name);
  return it == redefine_index->end() ? name : it->second;
}

// The copier's renaming, leading-character changes and prefix for one
// symbol, before the keep rules.
void rename_symbol(kodo_file *ibfd, kodo_file *obfd, kodo_symbol *sym, bool undefined) {
  const char *name = sym->name;
  if (redefine_sym_list != nullptr) name = lookup_sym_redefinition(name);

  char in_lead = ibfd->target->leading_char;
  char out_lead = obfd->target->leading_char;
  unsigned flags = sym->flags;
  // change_leading_char strips the input target's leading character from any symbol that has it.
  // remove_leading_char does so only for global, weak, undefined and common symbols, so a local
  // "_x" keeps its underscore.
  bool remove_lead =
      in_lead != '\0' && name[0] == in_lead &&
      (change_leading_char ||
       (remove_leading_char && ((flags & (SYM_GLOBAL | SYM_WEAK)) || undefined || kodo_is_com_section(sym->section))));
  // A new leading character is given only to names that had the old one, or to all names when the
  // input target uses none. With '_' on input, a plain "foo" stays as it is.
  bool add_lead = change_leading_char && out_lead != '\0' && (in_lead == '\0' || name[0] == in_lead);
  // When one character just replaces another, a copy of equal length is enough: with '_' in and
  // '.' out, "_foo" becomes ".foo". The change is made on a copy so that the text as read stays
  // intact. The name cannot be empty, since its first character has matched.
  if (add_lead && remove_lead && prefix_symbols_string == nullptr) {
    char *n = pool_concat(ibfd, name, "");
    n[0] = out_lead;
    name = n;
  } else {
    if (remove_lead) name++;
    if (add_lead || prefix_symbols_string != nullptr) {
      // The leading character must come before the prefix. With '_' on both sides and prefix "p_",
      // "_foo" loses its underscore and becomes "_p_foo". When no character is added, lead is an
      // empty string.
      char lead[2] = {add_lead ? out_lead : '\0', '\0'};
      name = pool_concat(ibfd, lead, prefix_symbols_string ? prefix_symbols_string : "", name);
    }
  }
  // The input symbol itself is changed. Relocations point to the same object and so see the new
  // name, and the strip, keep and binding lists in filter_symbols are matched against it.
  sym->name = name;
}

// Works in two passes: the first decides for each symbol whether it stays, the second adjusts
// bindings and fills osyms in input order. osyms needs room for symcount + 1 pointers because of
// the closing null. The return value is the number of symbols kept.
long filter_symbols(kodo_file *ibfd, kodo_file *obfd, kodo_symbol **osyms, kodo_symbol **isyms, long symcount) {
  // In a relocatable file, defined globals, weak symbols and commons stay even under
  // STRIP_UNNEEDED, since a later link may need them. In a linked file STRIP_UNNEEDED removes
  // them.
  bool relocatable = (ibfd->flags & (EXEC_P | DYNAMIC)) == 0;
  bool renaming =
      redefine_sym_list != nullptr || change_leading_char || remove_leading_char || prefix_symbols_string != nullptr;
  std::unique_ptr<bool[]> kept(new bool[symcount > 0 ? symcount : 1]);
  for (long src = 0; src < symcount; src++) {
    kodo_symbol *sym = isyms[src];
    unsigned flags = sym->flags;
    bool undefined = kodo_is_und_section(sym->section);
    bool common = kodo_is_com_section(sym->section);
    if (renaming) rename_symbol(ibfd, obfd, sym, undefined);
    const char *name = sym->name;

    bool keep;
    bool used_in_reloc = false;
    // The first rule that applies decides, so the order matters: STRIP_ALL comes before the
    // SYM_KEEP test and removes even symbols used by relocations. A section symbol also counts as
    // used when the section's own symbol object carries the mark, as a relocation may point to
    // that object instead of the table's entry.
    if (strip_symbols == STRIP_ALL)
      keep = false;
    else if ((flags & SYM_KEEP) || ((flags & SYM_SECTION_SYM) && sym->section->symbol != nullptr &&
                                    (sym->section->symbol->flags & SYM_KEEP))) {
      keep = true;
      used_in_reloc = true;
    } else if (relocatable && ((flags & (SYM_GLOBAL | SYM_WEAK)) || common))
      keep = true;
    else if (kodo_decode_symclass(sym) == 'I')
      keep = true;
    else if ((flags & (SYM_GLOBAL | SYM_WEAK)) || undefined || common)
      keep = strip_symbols != STRIP_UNNEEDED;
    else if (flags & SYM_DEBUGGING)
      keep = strip_symbols != STRIP_DEBUG && strip_symbols != STRIP_UNNEEDED && !convert_debugging;
    else if (kodo_coff_get_comdat_section(sym->owner, sym->section))
      keep = true;
    else
      keep = strip_symbols != STRIP_UNNEEDED && discard_locals != LOCALS_ALL &&
             (discard_locals != LOCALS_START_L || !kodo_is_local_label(ibfd, sym));

    if (keep && is_specified_symbol(name, strip_specific_htab)) {
      // Removing such a symbol would leave the relocation pointing at nothing, so it stays. The
      // status set here makes copy_section skip all contents, and the output is not written.
      if (used_in_reloc) {
        non_fatal(_("not stripping symbol `%s' because it is named in a relocation"), name);
        status = 1;
      } else
        keep = false;
    }
    if (keep && !(flags & SYM_KEEP) && is_specified_symbol(name, strip_unneeded_htab)) keep = false;
    // Names to keep override all the stripping decided above, including an explicit request to
    // strip the same name.
    if (!keep && ((keep_file_symbols && (flags & SYM_FILE)) || is_specified_symbol(name, keep_specific_htab)))
      keep = true;
    // Comes last because it overrides even the names to keep: a symbol defined in a dropped
    // section would have no section to belong to in the output.
    if (keep && is_strip_section(ibfd, sym->section)) keep = false;
    kept[src] = keep;
  }
  // An XCOFF label kept keeps the symbol of its csect.
  kodo_coff_keep_label_csects(ibfd, isyms, symcount, kept.get());

  long dst = 0;
  for (long src = 0; src < symcount; src++) {
    kodo_symbol *sym = isyms[src];
    // A snapshot taken before the changes below. A global that is weakened can still be localized,
    // because the test sees its old binding. A symbol localized here is not turned global again by
    // the globalize test, because the snapshot does not show it as local.
    unsigned flags = sym->flags;
    bool undefined = kodo_is_und_section(sym->section);
    const char *name = sym->name;
    if (kept[src]) {
      if ((flags & SYM_GLOBAL) && (weaken || is_specified_symbol(name, weaken_specific_htab))) {
        sym->flags &= ~SYM_GLOBAL;
        sym->flags |= SYM_WEAK;
      }
      // Undefined symbols are left out, since a local symbol cannot be resolved by another file.
      // Once the table of names to keep global has an entry, each defined global or weak symbol
      // not found in it becomes local.
      if (!undefined && (flags & (SYM_GLOBAL | SYM_WEAK)) &&
          (is_specified_symbol(name, localize_specific_htab) ||
           (htab_elements(keepglobal_specific_htab) != 0 && !is_specified_symbol(name, keepglobal_specific_htab)) ||
           (localize_hidden && is_hidden_symbol(sym)))) {
        sym->flags &= ~(SYM_GLOBAL | SYM_WEAK);
        sym->flags |= SYM_LOCAL;
      }
      if (!undefined && (flags & SYM_LOCAL) && is_specified_symbol(name, globalize_specific_htab)) {
        sym->flags &= ~SYM_LOCAL;
        sym->flags |= SYM_GLOBAL;
      }
      osyms[dst++] = sym;
    }
  }
  osyms[dst] = nullptr;
  return dst;
}

// Copies the relocations and then the contents of one section. It must follow setup_section and
// kodo_set_symtab, and it does nothing once status is nonzero, so the first failure stops the
// copying of all later sections.
void copy_section(kodo_file *ibfd, kodo_section *isection, void *obfdarg) {
  kodo_file *obfd = (kodo_file *)obfdarg;
  if (status != 0 || is_strip_section(ibfd, isection)) return;
  // A group has received its output section and signature in setup_section; no relocations or
  // contents are set for it here.
  if (isection->flags & SEC_GROUP) return;
  kodo_size_type size = isection->size;
  if (size == 0 || isection->output_section == nullptr || extract_symbol) return;
  kodo_section *osection = isection->output_section;
  section_list *p = lookup_section_list(isection->name);

  if (obfd->format == kodo_core)
    kodo_set_reloc(obfd, osection, nullptr, 0);
  else {
    long relsize = kodo_get_reloc_upper_bound(ibfd, isection);
    if (relsize < 0 && kodo_get_error() == kodo_error_invalid_operation) relsize = 0;
    if (relsize < 0) {
      status = 1;
      kodo_nonfatal_message(nullptr, ibfd, isection, nullptr);
      return;
    }
    if (relsize == 0)
      kodo_set_reloc(obfd, osection, nullptr, 0);
    else {
      // The output keeps the array until it is written: it comes
      // from the output's pool.
      kodo_reloc **relpp = (kodo_reloc **)kodo_alloc(obfd, relsize);
      if (relpp == nullptr) {
        status = 1;
        kodo_nonfatal_message(shown_name(obfd), obfd, osection, nullptr);
        return;
      }
      // Resolved against the input array, not the filtered one, because the relocation entries
      // refer to symbols by their position in the input's table.
      long relcount = kodo_canonicalize_reloc(ibfd, isection, relpp, isympp);
      if (relcount < 0) {
        status = 1;
        kodo_nonfatal_message(nullptr, ibfd, isection, _("relocation count is negative"));
        return;
      }
      if (strip_symbols == STRIP_ALL) {
        // Only relocations against symbols kept by -K stay.
        long kept = 0;
        for (long i = 0; i < relcount; i++)
          if (relpp[i]->sym_ptr_ptr != nullptr &&
              is_specified_symbol((*relpp[i]->sym_ptr_ptr)->name, keep_specific_htab))
            relpp[kept++] = relpp[i];
        relcount = kept;
      }
      kodo_set_reloc(obfd, osection, relcount == 0 ? nullptr : relpp, (unsigned int)relcount);
    }
  }

  // Both sides are tested because setup_section can take the contents away from the output section
  // while the input still has them.
  if ((isection->flags & SEC_HAS_CONTENTS) && (osection->flags & SEC_HAS_CONTENTS)) {
    // The library checks the size against the file before allocating:
    // a corrupt header may claim gigabytes.
    uint8_t *contents = nullptr;
    if (!kodo_malloc_and_get_section(ibfd, isection, &contents)) {
      free(contents);
      status = 1;
      kodo_nonfatal_message(nullptr, ibfd, isection, nullptr);
      return;
    }
    // Frees the buffer on each return from here on. The code below works on it directly, so the
    // input's bytes are changed only in this copy.
    std::unique_ptr<uint8_t, void (*)(void *)> hold(contents, free);
    uint8_t *memhunk = contents;
    if (reverse_bytes) {
      // The run ends here if the last group would be incomplete, because reversing it would reach
      // past the buffer. With a group of 4, the bytes 01 02 03 04 become 04 03 02 01. Reversal
      // comes before the byte selection, so byte 0 of a group is then what was byte 3.
      if (size % reverse_bytes != 0)
        fatal(_("cannot reverse bytes: length of section %s must be evenly divisible by %d"), isection->name,
              reverse_bytes);
      for (kodo_size_type i = 0; i < size; i += reverse_bytes) std::reverse(memhunk + i, memhunk + i + reverse_bytes);
    }
    if (copy_byte >= 0) {
      // Selection is done in place; the write position never passes the read position.
      kodo_size_type to = 0;
      for (kodo_size_type from = (kodo_size_type)copy_byte; from < size; from += interleave)
        memhunk[to++] = memhunk[from];
      // Counts the bytes actually picked. For size 10, interleave 4 and byte 1, positions 1, 5 and
      // 9 are taken, and (10 + 4 - 1 - 1) / 4 = 3.
      size = (size + interleave - 1 - copy_byte) / interleave;
      // The selected bytes are packed together, so the load address shrinks by the same factor:
      // 0x1000 with an interleave of 4 becomes 0x400. The vma keeps its value.
      osection->lma /= interleave;
    }
    if (!kodo_set_section_contents(obfd, osection, memhunk, 0, size)) {
      status = 1;
      kodo_nonfatal_message(shown_name(obfd), obfd, osection, nullptr);
      return;
    }
  } else if (p != nullptr && p->set_flags && (p->flags & SEC_HAS_CONTENTS)) {
    // The flags from the user ask for contents that the input section lacks, as when an
    // uninitialised section is made a loaded one. The output then needs real zero bytes.
    std::vector<uint8_t> zeros(size, 0);
    if (!kodo_set_section_contents(obfd, osection, zeros.data(), 0, size)) {
      status = 1;
      kodo_nonfatal_message(shown_name(obfd), obfd, osection, nullptr);
    }
  }
}

// Sections without loaded contents first, then by load address, then by
// size.
bool section_lma_before(const kodo_section *a, const kodo_section *b) {
  // A strict ordering, as the sort requires. Placing sections without loaded contents first leaves
  // the loaded ones next to each other, so the last entry is the highest loaded section if there
  // is one. At equal addresses an empty section precedes one with bytes, so no false gap shows up
  // between them.
  const unsigned both = SEC_HAS_CONTENTS | SEC_LOAD;
  bool a_loaded = (a->flags & both) == both;
  bool b_loaded = (b->flags & both) == both;
  if (a_loaded != b_loaded) return !a_loaded;
  if (a->lma != b->lma) return a->lma < b->lma;
  return a->size < b->size;
}

// The copier's gap filling and padding: the sections to grow and by how
// much, for writing the fill bytes after the contents.
struct fill_plan {
  // The two vectors run in parallel: gaps[i] is the number of fill bytes at the end of
  // sections[i], and 0 where nothing was added.
  std::vector<kodo_section *> sections;
  std::vector<kodo_size_type> gaps;
};

// Grows sections so that fill bytes belong to them, and records by how much. It changes sizes, so
// it has to run once all output sections exist and before any contents are set.
void plan_fill(kodo_file *obfd, fill_plan *plan) {
  for (kodo_section *s = obfd->sections; s != nullptr; s = s->next) plan->sections.push_back(s);
  std::stable_sort(plan->sections.begin(), plan->sections.end(), section_lma_before);
  size_t c = plan->sections.size();
  plan->gaps.assign(c, 0);
  if (gap_fill_set)
    for (size_t i = 0; i + 1 < c; i++) {
      kodo_section *sec = plan->sections[i];
      if ((sec->flags & (SEC_HAS_CONTENTS | SEC_LOAD)) != (SEC_HAS_CONTENTS | SEC_LOAD)) continue;
      // A section at 0x1000 with size 0x30, followed by one at 0x1040, ends at 0x1030 with one
      // octet per byte. It grows by 0x10 to size 0x40. Sections that touch or overlap are skipped
      // by the test below, which also keeps the subtraction from wrapping.
      kodo_vma gap_start = sec->lma + sec->size / kodo_octets_per_byte(obfd);
      kodo_vma gap_stop = plan->sections[i + 1]->lma;
      if (gap_start >= gap_stop) continue;
      if (!kodo_set_section_size(obfd, sec, sec->size + (gap_stop - gap_start))) {
        kodo_nonfatal_message(shown_name(obfd), obfd, sec, _("Can't fill gap after section"));
        status = 1;
        break;
      }
      plan->gaps[i] = gap_stop - gap_start;
    }
  if (pad_to_set && c > 0) {
    kodo_section *last = plan->sections[c - 1];
    kodo_vma end = last->lma + last->size;
    // Padding only extends. For a last section at 0x1040 with size 0x20 and pad_to 0x1100, the new
    // size is 0xc0 and the gap 0xa0. The loop above stops before the last entry, so this does not
    // overwrite a gap already recorded there.
    if (end < pad_to) {
      kodo_size_type old = last->size;
      if (!kodo_set_section_size(obfd, last, pad_to - last->lma)) {
        kodo_nonfatal_message(shown_name(obfd), obfd, last, _("can't add padding"));
        status = 1;
      } else
        plan->gaps[c - 1] = last->size - old;
    }
  }
}

bool write_fill(kodo_file *obfd, const fill_plan &plan) {
  uint8_t buffer[8192];
  memset(buffer, gap_fill, sizeof buffer);
  for (size_t i = 0; i < plan.sections.size(); i++) {
    kodo_size_type left = plan.gaps[i];
    kodo_section *sec = plan.sections[i];
    // The size already includes the fill, so the fill starts at size minus gap: size 0x40 with a
    // gap of 0x10 starts at offset 0x30, right after the bytes that copy_section wrote.
    kodo_file_ptr off = (kodo_file_ptr)(sec->size - left);
    while (left > 0) {
      // Written in pieces of at most 8192 bytes, so that a large gap needs no buffer of its own
      // size.
      kodo_size_type now = left < sizeof buffer ? left : sizeof buffer;
      if (!kodo_set_section_contents(obfd, sec, buffer, off, now)) {
        kodo_nonfatal_message(shown_name(obfd), obfd, sec, nullptr);
        status = 1;
        return false;
      }
      left -= now;
      off += (kodo_file_ptr)now;
    }
  }
  return true;
}

// The copier's converted debugging information, as stabs sections.  The
// sections are made and sized here; their contents are set once the symbol
// table is known, since setting contents lays the output out.
struct stabs_output {
  // The sections belong to the output file, while the two buffers are owned here and freed when
  // copy_object returns by any path. They must last until fill_debugging_info has handed them
  // over.
  kodo_section *stab = nullptr;
  kodo_section *stabstr = nullptr;
  uint8_t *syms = nullptr;
  uint8_t *strings = nullptr;
  kodo_size_type symsize = 0;
  kodo_size_type stringsize = 0;

  ~stabs_output() {
    free(syms);
    free(strings);
  }
};

bool write_debugging_info(kodo_file *obfd, debug_handle *dhandle, stabs_output *out) {
  if (obfd->target->family != kodo_family_coff && obfd->target->family != kodo_family_elf) {
    non_fatal(_("%s: don't know how to write debugging information for %s"), shown_name(obfd), obfd->target->name);
    return false;
  }
  // The stabs are generated first because their sizes are needed to size the two sections.
  if (!write_stabs_in_sections_debugging_info(obfd, dhandle, &out->syms, &out->symsize, &out->strings,
                                              &out->stringsize))
    return false;
  const unsigned flags = SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;
  out->stab = kodo_make_section_with_flags(obfd, ".stab", flags);
  out->stabstr = kodo_make_section_with_flags(obfd, ".stabstr", flags);
  if (out->stab == nullptr || out->stabstr == nullptr || !kodo_set_section_size(obfd, out->stab, out->symsize) ||
      !kodo_set_section_size(obfd, out->stabstr, out->stringsize)) {
    kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("can't create debugging section"));
    return false;
  }
  // Alignment is given as a power of two, so the entries start on a 4-byte boundary and the
  // strings on any byte.
  out->stab->alignment_power = 2;
  out->stabstr->alignment_power = 0;
  return true;
}

bool fill_debugging_info(kodo_file *obfd, const stabs_output &out) {
  if (kodo_set_section_contents(obfd, out.stab, out.syms, 0, out.symsize) &&
      kodo_set_section_contents(obfd, out.stabstr, out.strings, 0, out.stringsize))
    return true;
  kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("can't set debugging section contents"));
  return false;
}

// When none of these holds, the marking pass and filter_symbols are skipped and the input array is
// written as it is. An option that takes effect inside filter_symbols therefore works on its own
// only if it is tested here. Section options count too, because the symbols of dropped sections
// must go.
bool symbol_filtering_needed(void) {
  return strip_symbols == STRIP_DEBUG || strip_symbols == STRIP_ALL || strip_symbols == STRIP_UNNEEDED ||
         strip_symbols == STRIP_NONDEBUG || discard_locals != LOCALS_UNDEF || htab_elements(strip_specific_htab) != 0 ||
         htab_elements(keep_specific_htab) != 0 || htab_elements(localize_specific_htab) != 0 ||
         htab_elements(globalize_specific_htab) != 0 || htab_elements(keepglobal_specific_htab) != 0 ||
         htab_elements(weaken_specific_htab) != 0 || prefix_symbols_string != nullptr || sections_removed ||
         sections_copied || convert_debugging || change_leading_char || remove_leading_char ||
         redefine_sym_list != nullptr || weaken || localize_hidden;
}

}  // namespace

// Copies one opened object or core file. The order is fixed: read the symbols, create and size all
// sections, filter the symbols, set the symbol table, then write contents. Returning true is not
// full success, since several steps only set status and go on; callers test both. Both files
// remain the caller's to close.
bool copy_object(kodo_file *ibfd, kodo_file *obfd, const kodo_arch_info *input_arch) {
  // A format without a byte order of its own is compatible with either one; only two known and
  // different orders are refused.
  if (ibfd->target->data_order != kodo_endian_unknown && obfd->target->data_order != kodo_endian_unknown &&
      ibfd->target->data_order != obfd->target->data_order) {
    // A failure of this file, not of the run: its output is removed.
    non_fatal(_("Unable to change endianness of input file(s)"));
    return false;
  }

  if (!kodo_set_format(obfd, ibfd->format)) {
    kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, nullptr);
    return false;
  }
  if (verbose)
    printf(_("copy from `%s' [%s] to `%s' [%s]\n"), kodo_get_archive_filename(ibfd), ibfd->target->name,
           kodo_report_name(obfd), obfd->target->name);

  if (ibfd->format != kodo_core) {
    // Extracting symbols forces the base to 0 even if a start address was set. change_start is
    // added in all three cases.
    kodo_vma start = extract_symbol ? 0 : set_start_set ? set_start : ibfd->start_address;
    start += change_start;
    unsigned int flags = (ibfd->flags | kodo_flags_to_set) & ~kodo_flags_to_clear;
    flags &= obfd->target->file_flag_mask;
    if (strip_symbols == STRIP_ALL) flags &= ~HAS_RELOC;
    if (!kodo_set_start_address(obfd, start) || !kodo_set_file_flags(obfd, flags)) {
      kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
      return false;
    }
  }

  kodo_architecture iarch = kodo_get_arch(ibfd);
  unsigned long imach = kodo_get_mach(ibfd);
  // The caller's architecture fills in only when the file does not state its own; otherwise it is
  // ignored with a message.
  if (input_arch != nullptr) {
    if (ibfd->arch_info == nullptr || ibfd->arch_info->arch == kodo_arch_unknown) {
      iarch = input_arch->arch;
      imach = input_arch->mach;
    } else
      non_fatal(_("Input file `%s' ignores binary architecture parameter."), kodo_get_archive_filename(ibfd));
  }
  // A failed call is tolerated when the input's target was not a default guess and both files
  // still agree on the architecture, so that only the machine variant could not be carried over.
  if (!kodo_set_arch_mach(obfd, iarch, imach) &&
      (ibfd->target_defaulted || kodo_get_arch(ibfd) != kodo_get_arch(obfd))) {
    if (kodo_get_arch(ibfd) == kodo_arch_unknown)
      non_fatal(_("Unable to recognise the format of the input file `%s'"), kodo_get_archive_filename(ibfd));
    else
      non_fatal(_("Output file cannot represent architecture `%s'"),
                kodo_printable_arch_mach(kodo_get_arch(ibfd), kodo_get_mach(ibfd)));
    return false;
  }
  if (!kodo_set_format(obfd, ibfd->format)) {
    kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
    return false;
  }

  // These arrays are left from the previous object, for instance the last archive member. They are
  // freed here and not at the end of the copy, since relocation and group lookups use them
  // throughout it. Comparing the pointers avoids freeing one array twice.
  if (osympp != isympp) free(osympp);
  free(isympp);
  isympp = osympp = nullptr;
  isymcount = 0;

  long symsize = kodo_get_symtab_upper_bound(ibfd);
  if (symsize < 0) {
    kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  isympp = (kodo_symbol **)xmalloc((size_t)symsize);
  long symcount = kodo_canonicalize_symtab(ibfd, isympp);
  if (symcount < 0) {
    kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  isymcount = symcount;
  osympp = isympp;

  // Needs isympp and isymcount to be set already, because setup_section looks up group signatures
  // and may read relocations.
  kodo_map_over_sections(ibfd, setup_section, obfd);

  if (!extract_symbol && !obfd->target->copy_private_header_data(ibfd, obfd)) {
    status = 1;
    kodo_nonfatal_message(nullptr, ibfd, nullptr, _("error in private header data"));
  }

  // Copier mode: added sections, the debug link, gap filling and padding.
  for (section_add *padd = add_sections; padd != nullptr; padd = padd->next) {
    section_list *pset = lookup_section_list(padd->name);
    if (pset != nullptr) pset->used = 1;
    // An added section may not share its name with one already in the output, whether that was
    // copied or added earlier in this loop.
    if (kodo_get_section_by_name(obfd, padd->name) != nullptr) {
      kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("can't add section '%s'"), padd->name);
      return false;
    }
    unsigned int flags = pset != nullptr && pset->set_flags ? pset->flags | SEC_HAS_CONTENTS
                                                            : SEC_HAS_CONTENTS | SEC_READONLY | SEC_DATA;
    padd->section = kodo_make_section_with_flags(obfd, padd->name, flags | SEC_LINKER_CREATED);
    if (padd->section == nullptr) {
      kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("can't create section `%s'"), padd->name);
      return false;
    }
    if (!kodo_set_section_size(obfd, padd->section, padd->size)) {
      kodo_nonfatal_message(shown_name(obfd), obfd, padd->section, nullptr);
      return false;
    }
    if (pset != nullptr) {
      // A vma given in the record sets both addresses, and an lma then overrides the second. With
      // only a vma of 0x2000 both are 0x2000; with an lma of 0x8000 as well, only the load address
      // moves. The values are used as absolute addresses.
      if (pset->change_vma != CHANGE_IGNORE) padd->section->vma = padd->section->lma = pset->vma_val;
      if (pset->change_lma != CHANGE_IGNORE) padd->section->lma = pset->lma_val;
    }
  }

  kodo_section *gnu_debuglink_section = nullptr;
  if (gnu_debuglink_filename != nullptr) {
    // The section is made and sized now, while layout is still open, and filled after the other
    // contents have been written.
    gnu_debuglink_section = kodo_create_gnu_debuglink_section(obfd, gnu_debuglink_filename);
    if (gnu_debuglink_section == nullptr) {
      kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("cannot create debug link section `%s'"),
                            gnu_debuglink_filename);
      return false;
    }
    if (obfd->target->family == kodo_family_coff) {
      kodo_vma highest = 0;
      for (kodo_section *s = obfd->sections; s != nullptr; s = s->next)
        if (s != gnu_debuglink_section && s->vma + s->size > highest) highest = s->vma + s->size;
      // Places the link section on the next 4096-byte boundary above all others: an end of 0x5234
      // gives 0x6000, while an end of exactly 0x5000 stays. If no other section has an address or
      // a size, 0x1000 is used.
      highest = highest == 0 ? 0x1000 : (highest + 0xfff) & ~(kodo_vma)0xfff;
      gnu_debuglink_section->vma = gnu_debuglink_section->lma = highest;
    }
  }

  fill_plan plan;
  // By now added sections and the debug link exist too, so they take part in the fill plan.
  if ((gap_fill_set || pad_to_set) && obfd->sections != nullptr) plan_fill(obfd, &plan);

  // The model read for the conversion is needed until its stabs are made.
  struct model_guard {
    debug_handle *h = nullptr;
    ~model_guard() {
      if (h != nullptr) debug_free(h);
    }
  } model;
  debug_handle *dhandle = nullptr;
  // Reads the symbols before filter_symbols can rename them or drop the debugging ones. With a
  // null handle the stabs steps below are skipped.
  if (convert_debugging) model.h = dhandle = read_debugging_info(ibfd, isympp, symcount, false);

  if (symbol_filtering_needed()) {
    // Under STRIP_ALL filter_symbols does not look at the marks, so reading every relocation would
    // be wasted work.
    if (strip_symbols != STRIP_ALL) {
      reloc_marking marking = {isympp, false};
      kodo_map_over_sections(ibfd, mark_symbols_used_in_relocations, &marking);
      if (marking.failed) return false;
    }
    osympp = (kodo_symbol **)xmalloc((symcount + 1) * sizeof(kodo_symbol *));
    // symcount now counts the filtered array, while isymcount still counts the input's, which
    // group_signature relies on for its range check.
    symcount = filter_symbols(ibfd, obfd, osympp, isympp, symcount);
  }

  stabs_output stabs;
  if (convert_debugging && dhandle != nullptr && !write_debugging_info(obfd, dhandle, &stabs)) {
    status = 1;
    return false;
  }

  // Must come before the first contents are set. The array is handed over by pointer, so osympp
  // stays allocated until the next copy_object call.
  kodo_set_symtab(obfd, osympp, (unsigned int)symcount);
  if (stabs.stab != nullptr && !fill_debugging_info(obfd, stabs)) {
    status = 1;
    return false;
  }

  kodo_map_over_sections(ibfd, copy_section, obfd);

  for (section_add *padd = add_sections; padd != nullptr; padd = padd->next)
    if (!kodo_set_section_contents(obfd, padd->section, padd->contents, 0, padd->size)) {
      kodo_nonfatal_message(shown_name(obfd), obfd, padd->section, nullptr);
      return false;
    }
  if (gnu_debuglink_section != nullptr &&
      !kodo_fill_in_gnu_debuglink_section(obfd, gnu_debuglink_section, gnu_debuglink_filename)) {
    kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("cannot fill debug link section `%s'"),
                          gnu_debuglink_filename);
    return false;
  }
  // Fill bytes follow the real contents, into the room that plan_fill added at the end of the
  // sections.
  if (!plan.sections.empty() && !write_fill(obfd, plan)) return false;
  if (extract_symbol) return true;

  if (!obfd->target->copy_private_kodo_data(ibfd, obfd)) {
    kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, _("error copying private KODO data"));
    return false;
  }

  if (use_alt_mach_code != 0 && !kodo_alt_mach_code(obfd, (int)use_alt_mach_code)) {
    non_fatal(_("this target does not support %lu alternative machine codes"), use_alt_mach_code);
    if (is_elf(obfd)) {
      non_fatal(_("treating that number as an absolute e_machine value instead"));
      // The header field has 16 bits, so only the low half of a larger number is stored.
      elf_tdata(obfd)->elf_header.e_machine = (uint16_t)use_alt_mach_code;
    } else
      non_fatal(_("ignoring the alternative value"));
  }
  return true;
}

namespace {

// A scratch file or directory of an archive copy, removed at the end.
struct scratch_entry {
  // New entries go to the front, so a file made inside its own directory comes before that
  // directory and is removed first, leaving the directory empty for its own removal.
  scratch_entry *next;
  char *name;
  kodo_file *reopened;  // none for a directory
  bool is_dir;
};

// Copies an archive member byte for byte into OBFD (open for writing).
bool copy_unknown_element(kodo_file *ibfd, kodo_file *obfd, const char *output_name) {
  // Size and mode come from the member's header in the archive and not from a file on disk.
  struct stat buf;
  if (ibfd->target->stat_arch_elt(ibfd, &buf) != 0) {
    kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
    return false;
  }
  if (buf.st_size < 0) {
    non_fatal(_("stat returns negative size for `%s'"), kodo_get_archive_filename(ibfd));
    return false;
  }
  if (kodo_seek(ibfd, 0, SEEK_SET) != 0) {
    kodo_nonfatal(kodo_get_archive_filename(ibfd));
    return false;
  }
  if (verbose)
    printf(_("copy from `%s' [unknown] to `%s' [unknown]\n"), kodo_get_archive_filename(ibfd), kodo_report_name(obfd));

  std::vector<uint8_t> buffer(8192);
  kodo_size_type size = (kodo_size_type)buf.st_size;
  while (size > 0) {
    kodo_size_type now = size < buffer.size() ? size : buffer.size();
    // A short read counts as an error, since the header promised this many bytes.
    if (kodo_bread(buffer.data(), now, ibfd) != now) {
      kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
      return false;
    }
    if (kodo_bwrite(buffer.data(), now, obfd) != now) {
      kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, nullptr);
      return false;
    }
    size -= now;
  }
  chmod(output_name, buf.st_mode);
  return true;
}

void remove_scratch(scratch_entry *list) {
  while (list != nullptr) {
    // The link is read before the entry is freed, and a reopened member is closed before its file
    // is removed.
    scratch_entry *next = list->next;
    if (!list->is_dir && list->reopened != nullptr) kodo_close(list->reopened);
    outputs_remove(list->name);
    free(list->name);
    free(list);
    list = next;
  }
}

void copy_archive(kodo_file *ibfd, kodo_file *obfd, const char *output_target, bool force_output_target,
                  const kodo_arch_info *input_arch) {
  // shown_as is replaced for each member, so the archive's name is saved here and put back before
  // the archive is written.
  const std::string archive_shown = shown_as;
  char *dir = make_tempdir(obfd->filename);
  if (dir == nullptr) fatal(_("cannot create tempdir for archive copying (error: %s)"), xstrerror(errno));

  obfd->has_armap = ibfd->has_armap;
  obfd->is_thin_archive = ibfd->is_thin_archive;

  scratch_entry *list = nullptr;
  auto remember = [&list](char *name, bool is_dir) {
    scratch_entry *e = (scratch_entry *)xcalloc(1, sizeof *e);
    e->name = name;
    e->is_dir = is_dir;
    e->next = list;
    list = e;
    return e;
  };

  // A member that cannot be read ends the walk like the end of the
  // archive does; only the error tells them apart.
  kodo_file *this_element = kodo_openr_next_archived_file(ibfd, nullptr);
  // Saved at once, because later library calls overwrite the error that tells the end of the
  // archive from an unreadable member.
  kodo_error fetch_error = kodo_get_error();
  if (!kodo_set_format(obfd, ibfd->format)) {
    status = 1;
    kodo_nonfatal_message(shown_name(obfd), obfd, nullptr, nullptr);
    remove_scratch(list);
    outputs_remove(dir);
    free(dir);
    return;
  }

  // Every way out of the loop ends below, which removes the scratch files
  // and directories.
  kodo_file **ptr = &obfd->archive_head;
  std::unordered_set<std::string> used_names;
  while (status == 0 && this_element != nullptr) {
    const char *base = lbasename(this_element->filename);
    // A name ending in a slash, such as "dir/", has an empty base name.
    if (*base == '\0') {
      // A damaged header: no scratch file can carry the member.
      kodo_set_error(kodo_error_malformed_archive);
      kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
      status = 1;
      break;
    }
    char *output_name = concat(dir, "/", base, nullptr);
    // The directory made for the copy holds only what the copy puts there
    // (members, and directories for more members of one name), and "."
    // and "..".
    if (!used_names.insert(base).second || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
      // A second member of one name gets a directory of its own.
      char *tmpdir = make_tempdir(output_name);
      free(output_name);
      if (tmpdir == nullptr) fatal(_("cannot create tempdir for archive copying (error: %s)"), xstrerror(errno));
      // Remembered before the file that goes into it, which gives the removal order that
      // remove_scratch depends on.
      remember(tmpdir, true);
      // Reserves the directory's own name, so that a later member called the same does not collide
      // with it.
      used_names.insert(lbasename(tmpdir));
      output_name = concat(tmpdir, "/", base, nullptr);
    }

    struct stat buf;
    int stat_status = 0;
    if (preserve_dates) {
      stat_status = this_element->target->stat_arch_elt(this_element, &buf);
      if (stat_status != 0) non_fatal(_("internal stat error on %s"), this_element->filename);
    }

    // From here on the list owns output_name and remove_scratch frees it, so the breaks below need
    // no cleanup of their own.
    scratch_entry *entry = remember(output_name, false);
    // Messages about the member's scratch copy name it as the member of
    // the archive the user gave.
    const std::string member_shown = archive_shown + "(" + base + ")";
    const char *shown = member_shown.c_str();
    bool failed;
    bool raw = false;
    const char *raw_target = output_target;
    kodo_file *output_kodo;
    if (kodo_check_format(this_element, kodo_object)) {
      // Without a target asked for by the user, each member keeps its own format, so an archive of
      // mixed formats stays mixed.
      output_kodo = open_written(output_name, force_output_target ? output_target : this_element->target->name);
      if (output_kodo == nullptr) {
        kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
        status = 1;
        break;
      }
      show_output(output_kodo, member_shown);
      bool copied = copy_object(this_element, output_kodo, input_arch);
      // A copy that reported a failure on the way is not written either.
      failed = !copied || status != 0;
      if (!failed) {
        if (!close_written(output_kodo)) {
          kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
          status = 1;
        }
      } else if (copied || kodo_get_arch(this_element) != kodo_arch_unknown)
        kodo_close_all_done(output_kodo);  // removed below, not written
      else {
        // An object of unknown architecture that could not be
        // copied goes in as it is.
        kodo_close_all_done(output_kodo);
        output_kodo = open_written(output_name, raw_target);
        if (output_kodo == nullptr) {
          kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
          status = 1;
          break;
        }
        raw = true;
      }
    } else {
      // Not a failure: status is left alone and the member is copied byte for byte.
      kodo_nonfatal_message(nullptr, this_element, nullptr, _("Unable to recognise the format of file"));
      output_kodo = open_written(output_name, raw_target);
      if (output_kodo == nullptr) {
        kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
        status = 1;
        break;
      }
      raw = true;
    }
    if (raw) {
      show_output(output_kodo, member_shown);
      failed = !copy_unknown_element(this_element, output_kodo, output_name);
      // The bytes written are already the whole file, so it is closed without the object writer
      // adding anything.
      if (!kodo_close_all_done(output_kodo)) {
        kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
        status = 1;
      }
    }

    if (failed) {
      outputs_remove(output_name);
      status = 1;
      // Returns to the loop condition, which ends the walk because status is now set.
      continue;
    }
    if (preserve_dates && stat_status == 0) {
      // A member keeps one date: both times become it.
      buf.st_atime = buf.st_mtime;
      set_times(output_name, &buf);
    }
    // The new archive is built from these reopened files. They must stay open and on disk until
    // obfd has been closed, which is why scratch files are not removed inside the loop.
    entry->reopened = kodo_openr(output_name, output_target);
    if (entry->reopened != nullptr && !kodo_set_report_name(entry->reopened, shown)) kodo_fatal(shown);
    if (entry->reopened == nullptr) {
      kodo_nonfatal_message(shown, nullptr, nullptr, nullptr);
      status = 1;
      break;
    }
    *ptr = entry->reopened;
    ptr = &entry->reopened->next_member;

    kodo_file *last_element = this_element;
    // The next member is found from the current one, so that one may be closed only afterwards.
    // The error is saved before kodo_close can change it.
    this_element = kodo_openr_next_archived_file(ibfd, last_element);
    fetch_error = kodo_get_error();
    kodo_close(last_element);
  }
  *ptr = nullptr;
  show_output(obfd, archive_shown);
  if (status == 0 && this_element == nullptr && fetch_error != kodo_error_no_more_archived_files) {
    kodo_set_error(fetch_error);
    kodo_nonfatal_message(nullptr, ibfd, nullptr, nullptr);
    status = 1;
  }

  // Closing the output is what writes the archive out of the scratch members, so it comes before
  // remove_scratch. The input is closed whether or not this succeeds.
  if (status == 0 && !close_written(obfd)) {
    status = 1;
    kodo_nonfatal_message(archive_shown.c_str(), nullptr, nullptr, nullptr);
    kodo_close(ibfd);
  } else if (status == 0 && !kodo_close(ibfd)) {
    status = 1;
    kodo_nonfatal_message(ibfd->filename, nullptr, nullptr, nullptr);
  }
  remove_scratch(list);
  outputs_remove(dir);
  free(dir);
}

// Opens the output with the given target, else the input's own; none
// after a message.
kodo_file *open_output(const char *output, const char **output_target, kodo_file *ibfd) {
  // Filled in for the caller as well: copy_archive reopens the members with this target.
  if (*output_target == nullptr) *output_target = ibfd->target->name;
  // The file the user named is written beside its name, and the caller
  // puts it in place once it is complete (quill/outputs.h); a scratch file
  // that takes a file's place afterwards is written as it is.  A failure to
  // begin it (no scratch file can be made) is the output's failure: its
  // name is not opened instead.  A scratch file made for the output is
  // registered already, and opened only while its name leads to it.
  bool named = output_shown_as == nullptr || strcmp(output_shown_as, output) == 0;
  int begun = named ? outputs_begin(output, output_kind::object) : 0;
  kodo_file *obfd = begun != 0 ? nullptr
                    : named    ? open_written(output, *output_target)
                               : kodo_openw(output, *output_target);
  if (begun != 0) {
    // The library reports a system error through errno, so the code returned by outputs_begin is
    // put there for the message below.
    errno = begun;
    kodo_set_error(kodo_error_system_call);
  }
  show_output(obfd, output_shown_as != nullptr ? output_shown_as : output);
  if (obfd == nullptr) {
    kodo_nonfatal_message(shown_as.c_str(), nullptr, nullptr, nullptr);
    status = 1;
    return nullptr;
  }
  set_long_section_mode(obfd, ibfd, long_section_names);
  return obfd;
}

}  // namespace

// Copies one input, archive or object, and reports the result through status alone. The caller
// follows with finish_copy, which puts the output in place or removes a scratch file.
void copy_file(const char *input, const char *output, const char *input_target, const char *output_target,
               const kodo_arch_info *input_arch, const replaced_file *held) {
  // A regular file held open is measured as it was when locked.
  int64_t size = held != nullptr && held->descriptor >= 0 && S_ISREG(held->status.st_mode) ? held->status.st_size
                                                                                           : get_file_size(input);
  if (size < 1) {
    if (size == 0) non_fatal(_("error: the input file '%s' is empty"), input);
    status = 1;
    return;
  }

  kodo_file *ibfd = replaced_read(held, input, input_target);
  if (ibfd == nullptr) {
    kodo_nonfatal_message(input, nullptr, nullptr, nullptr);
    status = 1;
    return;
  }

  char **obj_matching = nullptr;
  char **core_matching = nullptr;
  if (kodo_check_format(ibfd, kodo_archive)) {
    // A thin archive's members are files of their own that it only
    // names: a copy of it could name nothing but scratch files.
    if (ibfd->is_thin_archive) {
      non_fatal(is_strip ? _("%s: cannot strip a thin archive; strip the files it names instead")
                         : _("%s: cannot copy a thin archive; copy the files it names instead"),
                input);
      kodo_close(ibfd);
      status = 1;
      return;
    }
    // Has to be read before open_output, which replaces a null target and would make each choice
    // look like the user's.
    bool force = output_target != nullptr;
    kodo_file *obfd = open_output(output, &output_target, ibfd);
    if (obfd == nullptr) return;
    copy_archive(ibfd, obfd, output_target, force, input_arch);
    return;
  }

  bool is_object = kodo_check_format_matches(ibfd, kodo_object, &obj_matching);
  // Saved before the core check, which sets an error of its own. If both checks fail, the object
  // error is the one reported, as it usually concerns what the user meant to copy.
  kodo_error obj_error = kodo_get_error();
  bool is_core = false;
  kodo_error core_error = kodo_error_no_error;
  if (!is_object) {
    is_core = kodo_check_format_matches(ibfd, kodo_core, &core_matching);
    core_error = kodo_get_error();
  }
  if (is_object || is_core) {
    kodo_file *obfd = open_output(output, &output_target, ibfd);
    if (obfd == nullptr) return;
    // Both results are needed: copy_object may return true after a step that only set status.
    if (!copy_object(ibfd, obfd, input_arch)) status = 1;
    if (status != 0) {
      // A failed copy is not written: its messages are out and the
      // caller removes the file.
      kodo_close_all_done(obfd);
      kodo_close(ibfd);
      return;
    }
    if (!close_written(obfd)) {
      status = 1;
      kodo_nonfatal_message(shown_as.c_str(), nullptr, nullptr, nullptr);
      kodo_close(ibfd);
      return;
    }
    if (!kodo_close(ibfd)) {
      status = 1;
      kodo_nonfatal_message(input, nullptr, nullptr, nullptr);
    }
    return;
  }

  if (core_error != obj_error) kodo_set_error(obj_error);
  kodo_nonfatal_message(input, nullptr, nullptr, nullptr);
  // The list of matching formats is printed and freed in the ambiguous case, so that the user can
  // pick a target by name.
  if (obj_error == kodo_error_file_ambiguously_recognized) {
    list_matching_formats(obj_matching);
    free(obj_matching);
  }
  if (core_error == kodo_error_file_ambiguously_recognized) {
    list_matching_formats(core_matching);
    free(core_matching);
  }
  status = 1;
}

// Runs after copy_file and returns 0 on success. With a scratch file, the result replaces the
// destination; without one, the output already written beside its name is committed. After a
// failed copy neither happens.
int finish_copy(const char *scratch, const char *to, const struct stat *dates, const replaced_file *held) {
  if (status != 0) {
    if (scratch != nullptr) outputs_remove(scratch);
    return status;
  }
  if (scratch == nullptr) {
    // The separate output was written beside its name.
    if (preserve_dates) set_times(outputs_written_at(to), dates);
    return commit_output(to);
  }
  // Dates are set before the move, so the file already carries them when it appears under its
  // final name.
  if (preserve_dates) set_times(scratch, dates);
  return smart_rename(scratch, to, preserve_dates, held) != 0;
}
