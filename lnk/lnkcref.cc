/* Cross references and NOCROSSREFS.  */
#include "lnk/lnkcref.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnklang.h"
#include "lnk/lnkmisc.h"
#include "quill/objalloc.h"
#include "quill/quill.h"

namespace {

// Records for each symbol name the files that mention it and how, and uses that record twice.
// add_cref fills the table while symbols are read; handle_asneeded_cref can take a snapshot and go
// back to it; output_cref sorts and prints the table, and check_nocrossrefs uses it to find the
// files whose relocations must be looked at. The table comes into being with the first add_cref,
// so the other entry points test cref_initialized. This constant is the column where file names
// start.
constexpr int filecol = 50;

// One file's use of a symbol. The bits add up over several add_cref calls, so a file can carry
// more than one.
struct cref_ref {
  cref_ref *next;
  kodo_file *file;
  unsigned int def : 1;
  unsigned int common : 1;
  unsigned int undef : 1;
};

// root comes first so that the kodo_hash_entry pointers handed out by the table can be cast to
// this type. demangled stays null until output_cref fills it in.
struct cref_hash_entry {
  kodo_hash_entry root;
  const char *demangled;
  cref_ref *refs;
};

kodo_hash_table cref_table;
bool cref_initialized;
size_t cref_symcount;

/* The table as it stood before an as-needed library was read.  */
struct saved_record {
  void *address;
  size_t size;
  // An offset into saved.bytes rather than a pointer, since the vector can move as it grows.
  size_t offset;
};

struct saved_table {
  bool valid;
  // The bucket array in use at the snapshot. Its contents go to bucket_copy, because symbols added
  // later change the heads of the chains.
  kodo_hash_entry **buckets;
  unsigned int size;
  unsigned int count;
  size_t symcount;
  std::vector<kodo_hash_entry *> bucket_copy;
  std::vector<saved_record> records;
  std::vector<unsigned char> bytes;
  // A one-byte block from the table's pool: whatever is allocated after it came with the library
  // being tried.
  void *mark;
};
saved_table saved;

kodo_hash_entry *cref_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  cref_hash_entry *ret = reinterpret_cast<cref_hash_entry *>(entry);
  if (ret == nullptr) ret = static_cast<cref_hash_entry *>(kodo_hash_allocate(table, sizeof *ret));
  if (ret == nullptr) return nullptr;
  if (kodo_hash_newfunc(&ret->root, table, string) == nullptr) return nullptr;
  ret->demangled = nullptr;
  ret->refs = nullptr;
  ++cref_symcount;
  return &ret->root;
}

void save_record(void *address, size_t size) {
  size_t offset = saved.bytes.size();
  saved.bytes.resize(offset + size);
  memcpy(&saved.bytes[offset], address, size);
  saved.records.push_back({address, size, offset});
}

// Copies an entry and its whole ref list as raw bytes, next pointers included, so a restore brings
// back the chains as well as the flag bits.
bool save_entry(kodo_hash_entry *e, void *) {
  cref_hash_entry *c = reinterpret_cast<cref_hash_entry *>(e);
  save_record(c, sizeof *c);
  for (cref_ref *r = c->refs; r != nullptr; r = r->next) save_record(r, sizeof *r);
  return true;
}

bool collect_entry(kodo_hash_entry *e, void *data) {
  static_cast<std::vector<cref_hash_entry *> *>(data)->push_back(reinterpret_cast<cref_hash_entry *>(e));
  return true;
}

void output_one_cref(FILE *fp, cref_hash_entry *h) {
  kodo_link_hash_entry *hl = kodo_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr)
    einfo("%P: symbol `%T' missing from main hash table\n", h->root.string);
  else if (hl->type == kodo_link_hash_defined) {
    if (hl->u.def.section->output_section == nullptr) return;
    kodo_file *owner = hl->u.def.section->owner;
    // A symbol defined in a shared library is listed only if some file that is not a shared
    // library mentions it too.
    if (owner != nullptr && (owner->flags & DYNAMIC) != 0) {
      cref_ref *r;
      for (r = h->refs; r != nullptr; r = r->next)
        if ((r->file->flags & DYNAMIC) == 0) break;
      if (r == nullptr) return;
    }
  }
  fprintf(fp, "%s ", h->demangled);
  int len = static_cast<int>(strlen(h->demangled)) + 1;
  // Defining files come first, then the others. Within a pass the newest ref comes first, as
  // add_cref puts new ones at the head.
  for (int pass = 0; pass < 2; ++pass)
    for (cref_ref *r = h->refs; r != nullptr; r = r->next)
      if (r->def == (pass == 0)) {
        while (len < filecol) {
          putc(' ', fp);
          ++len;
        }
        lfinfo(fp, "%B\n", r->file);
        len = 0;
      }
}

// Carried through kodo_map_over_sections to check_reloc_refs. A null sym_name means the target is
// defsec itself, matched through its section symbol.
struct check_refs_info {
  const char *sym_name;
  bool global;
  kodo_section *defsec;
  lang_nocrossrefs *ncrs;
  kodo_symbol **asymbols;
};

void check_reloc_refs(kodo_file *abfd, kodo_section *sec, void *iarg) {
  check_refs_info *info = static_cast<check_refs_info *>(iarg);
  kodo_section *outsec = sec->output_section;
  kodo_section *outdefsec = info->defsec->output_section;
  if (outsec == nullptr || outdefsec == nullptr) return;
  const char *outsecname = outsec->name;
  const char *outdefsecname = outdefsec->name;
  // References inside one output section are allowed even when a list names it.
  if (strcmp(outsecname, outdefsecname) == 0) return;
  lang_nocrossref *ncr;
  for (ncr = info->ncrs->list; ncr != nullptr; ncr = ncr->next)
    if (strcmp(outsecname, ncr->name) == 0) break;
  if (ncr == nullptr) return;

  long relsize = kodo_get_reloc_upper_bound(abfd, sec);
  if (relsize < 0) einfo(_("%B%F: could not read relocs: %E\n"), abfd);
  if (relsize == 0) return;
  kodo_reloc **relpp = static_cast<kodo_reloc **>(xmalloc(static_cast<size_t>(relsize)));
  long relcount = kodo_canonicalize_reloc(abfd, sec, relpp, info->asymbols);
  if (relcount < 0) einfo(_("%B%F: could not read relocs: %E\n"), abfd);
  for (long i = 0; i < relcount && relpp[i] != nullptr; ++i) {
    kodo_reloc *q = relpp[i];
    if (q->sym_ptr_ptr == nullptr || *q->sym_ptr_ptr == nullptr) continue;
    kodo_symbol *sym = *q->sym_ptr_ptr;
    bool is_it = info->sym_name != nullptr ? strcmp(sym->name, info->sym_name) == 0
                                           : ((sym->flags & SYM_SECTION_SYM) != 0 && sym->section == info->defsec);
    if (!is_it) continue;
    // The name alone is not enough, as a local symbol can share a global's name. The global check
    // wants a global, weak, undefined or common symbol; the local check wants one that lies in
    // defsec.
    bool kind_ok = info->global ? ((sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || kodo_is_und_section(sym->section) ||
                                   kodo_is_com_section(sym->section))
                                : ((sym->flags & (SYM_LOCAL | SYM_SECTION_SYM)) != 0 && sym->section == info->defsec);
    if (kind_ok)
      einfo(_("%X%C: prohibited cross reference from %s to `%T' in %s\n"), abfd, sec, q->address, outsecname, sym->name,
            outdefsecname);
  }
  free(relpp);
}

void check_refs(const char *name, bool global, kodo_section *sec, kodo_file *abfd, lang_nocrossrefs *ncrs) {
  // Relocations are resolved against abfd->output_symbols, so the symbols are read before info
  // takes that pointer.
  if (!kodo_generic_link_read_symbols(abfd)) einfo(_("%B%F: could not read symbols: %E\n"), abfd);
  check_refs_info info = {name, global, sec, ncrs, abfd->output_symbols};
  kodo_map_over_sections(abfd, check_reloc_refs, &info);
}

bool check_nocrossref(kodo_hash_entry *e, void *) {
  cref_hash_entry *h = reinterpret_cast<cref_hash_entry *>(e);
  kodo_link_hash_entry *hl = kodo_link_hash_lookup(link_info.hash, h->root.string, false, false, true);
  if (hl == nullptr) {
    einfo(_("%P: symbol `%T' missing from main hash table\n"), h->root.string);
    return true;
  }
  if (hl->type != kodo_link_hash_defined && hl->type != kodo_link_hash_defweak) return true;
  kodo_section *defsec = hl->u.def.section->output_section;
  if (defsec == nullptr) return true;
  // A list applies when it names the output section of the definition; check_reloc_refs then looks
  // for relocations from the other sections on it. With a list of .text and .data and a symbol in
  // .data, a relocation in .text is reported and one in .bss is not.
  for (lang_nocrossrefs *ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next)
    for (lang_nocrossref *ncr = ncrs->list; ncr != nullptr; ncr = ncr->next)
      if (strcmp(ncr->name, defsec->name) == 0)
        for (cref_ref *ref = h->refs; ref != nullptr; ref = ref->next)
          check_refs(hl->root.string, true, hl->u.def.section, ref->file, ncrs);
  return true;
}

// Local symbols have no entry in the global symbol table, so each input's own symbols are walked,
// and only relocations of that same file are checked against them.
void check_local_sym_xref(lang_input_stmt *statement) {
  kodo_file *abfd = statement->file;
  if (abfd == nullptr) return;
  if (!kodo_generic_link_read_symbols(abfd)) einfo(_("%B%F: could not read symbols: %E\n"), abfd);
  for (unsigned int i = 0; i < abfd->symbol_count; ++i) {
    kodo_symbol *sym = abfd->output_symbols[i];
    if (sym == nullptr) break;
    if ((sym->flags & (SYM_GLOBAL | SYM_WARNING | SYM_INDIRECT | SYM_FILE)) != 0) continue;
    if ((sym->flags & (SYM_LOCAL | SYM_SECTION_SYM)) == 0 || sym->section->output_section == nullptr) continue;
    const char *outsecname = sym->section->output_section->name;
    // A section symbol is passed on without a name, which makes check_reloc_refs compare sections
    // instead.
    const char *symname = (sym->flags & SYM_SECTION_SYM) == 0 ? sym->name : nullptr;
    for (lang_nocrossrefs *ncrs = nocrossref_list; ncrs != nullptr; ncrs = ncrs->next)
      for (lang_nocrossref *ncr = ncrs->list; ncr != nullptr; ncr = ncr->next)
        if (strcmp(ncr->name, outsecname) == 0) check_refs(symname, false, sym->section, abfd, ncrs);
  }
}

}  // namespace

void add_cref(const char *name, kodo_file *file, kodo_section *section, kodo_vma) {
  if (!cref_initialized) {
    if (!kodo_hash_table_init(&cref_table, cref_hash_newfunc, sizeof(cref_hash_entry)))
      einfo(_("%X%P: kodo_hash_table_init of cref table failed: %E\n"));
    cref_initialized = true;
  }
  cref_hash_entry *h = reinterpret_cast<cref_hash_entry *>(kodo_hash_lookup(&cref_table, name, true, true));
  if (h == nullptr) {
    einfo(_("%X%P: cref_hash_lookup failed: %E\n"));
    return;
  }
  cref_ref *r;
  for (r = h->refs; r != nullptr; r = r->next)
    if (r->file == file) break;
  if (r == nullptr) {
    r = static_cast<cref_ref *>(kodo_hash_allocate(&cref_table, sizeof *r));
    if (r == nullptr) {
      einfo(_("%X%P: cref alloc failed: %E\n"));
      return;
    }
    memset(r, 0, sizeof *r);
    r->next = h->refs;
    h->refs = r;
    r->file = file;
  }
  if (kodo_is_und_section(section))
    r->undef = 1;
  else if (kodo_is_com_section(section))
    r->common = 1;
  else
    r->def = 1;
}

bool handle_asneeded_cref(kodo_file *, int action) {
  // With no table yet there is nothing to save, and saved.valid stays false. That is how action 1
  // knows that a table present by then must be freed whole.
  if (!cref_initialized) return true;
  switch (action) {
    // Action 0 takes the snapshot, 1 goes back to it, and 2 keeps what was read since.
    case 0:
      saved.valid = true;
      saved.buckets = cref_table.buckets;
      saved.size = cref_table.size;
      saved.count = cref_table.count;
      saved.symcount = cref_symcount;
      saved.bucket_copy.assign(cref_table.buckets, cref_table.buckets + cref_table.size);
      saved.records.clear();
      saved.bytes.clear();
      kodo_hash_traverse(&cref_table, save_entry, nullptr);
      // Allocated last, so that freeing from this block onwards drops later additions and nothing
      // the snapshot refers to.
      saved.mark = kodo_hash_allocate(&cref_table, 1);
      return saved.mark != nullptr;
    case 1:
      if (!saved.valid) {
        /* The table came into being while the library was read.  */
        kodo_hash_table_free(&cref_table);
        cref_initialized = false;
        cref_symcount = 0;
        return true;
      }
      // Points the table back at the array it had, since growth could have replaced it, before the
      // saved chain heads are copied in.
      cref_table.buckets = saved.buckets;
      cref_table.size = saved.size;
      cref_table.count = saved.count;
      std::copy(saved.bucket_copy.begin(), saved.bucket_copy.end(), cref_table.buckets);
      cref_symcount = saved.symcount;
      // Old entries and refs are still at their addresses. Their saved bytes cut the links to
      // newer ones, which the pool then releases.
      for (const saved_record &r : saved.records) memcpy(r.address, &saved.bytes[r.offset], r.size);
      objalloc_free_block(cref_table.pool, saved.mark);
      saved.valid = false;
      return true;
    case 2: saved.valid = false; return true;
    default: return false;
  }
}

void output_cref(FILE *fp) {
  fprintf(fp, _("\nCross Reference Table\n\n"));
  const char *msg = _("Symbol");
  fprintf(fp, "%s", msg);
  int len = static_cast<int>(strlen(msg));
  while (len < filecol) {
    putc(' ', fp);
    ++len;
  }
  fprintf(fp, _("File\n"));
  if (!cref_initialized) {
    fprintf(fp, _("No symbols\n"));
    return;
  }
  std::vector<cref_hash_entry *> csyms;
  csyms.reserve(cref_symcount);
  kodo_hash_traverse(&cref_table, collect_entry, &csyms);
  for (cref_hash_entry *h : csyms) {
    h->demangled = kodo_demangle(link_info.output_file, h->root.string, 3);
    if (h->demangled == nullptr) h->demangled = h->root.string;
  }
  std::stable_sort(csyms.begin(), csyms.end(), [](const cref_hash_entry *a, const cref_hash_entry *b) {
    return strcmp(a->demangled, b->demangled) < 0;
  });
  for (cref_hash_entry *h : csyms) output_one_cref(fp, h);
}

void check_nocrossrefs() {
  if (!cref_initialized) return;
  kodo_hash_traverse(&cref_table, check_nocrossref, nullptr);
  lang_for_each_file(check_local_sym_xref);
}
