// 64-bit PowerPC links: the extended link hash table with its stub and
// branch tables, the pairing of code-entry dot symbols with their function
// descriptors while inputs are added, indirect symbols, hiding, the archive
// lookup of descriptors, the dynamic sections, and the small routines the
// later passes share.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "kodo/elf-ppc-dynrel.h"
#include "kodo/elf64-ppc-link.h"

using namespace ppc64;

// ------------------------------------------------------------ tables

namespace {

// Constructor for entries of the main link hash table. A null entry means this routine allocates
// the storage itself; otherwise the caller has already set aside room, and only the fields are
// filled in. The generic constructor must run first, since the code below it writes only the
// fields added on top of the generic entry.
kodo_hash_entry *link_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(ppc64_link_hash_entry)));
    if (!entry) return nullptr;
  }
  entry = _kodo_elf_link_hash_newfunc(entry, table, string);
  if (entry) {
    auto *eh = reinterpret_cast<ppc64_link_hash_entry *>(entry);
    eh->chain_link.next_dot_sym = nullptr;
    eh->dynamic_relocs = nullptr;
    eh->other_half = nullptr;
    eh->is_code_entry = 0;
    eh->is_descriptor = 0;
    eh->made_up = 0;
    eh->opd_adjusted = 0;
    eh->undefined_before = 0;
    eh->tls_usage = 0;
    // Names starting with a dot are pushed onto htab->dot_syms at creation, linked through
    // chain_link. ppc64_elf_process_dot_syms later drains that list, so it can find new code
    // entries without walking the whole table.
    if (string && string[0] == '.') {
      auto *htab = reinterpret_cast<ppc64_link_hash_table *>(table);
      eh->chain_link.next_dot_sym = htab->dot_syms;
      htab->dot_syms = eh;
    }
  }
  return entry;
}

// Starts each stub entry with no type, section or target, so a later pass can tell an entry it has
// just created from one already filled in.
kodo_hash_entry *stub_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(ppc64_stub_entry)));
    if (!entry) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry) {
    auto *e = reinterpret_cast<ppc64_stub_entry *>(entry);
    e->stub_type = ppc_stub_none;
    e->stub_sec = nullptr;
    e->stub_offset = 0;
    e->target_value = 0;
    e->target_section = nullptr;
    e->h = nullptr;
    e->plt_ent = nullptr;
    e->addend = 0;
    e->id_sec = nullptr;
  }
  return entry;
}

kodo_hash_entry *branch_hash_newfunc(kodo_hash_entry *entry, kodo_hash_table *table, const char *string) {
  if (!entry) {
    entry = static_cast<kodo_hash_entry *>(kodo_hash_allocate(table, sizeof(ppc64_branch_entry)));
    if (!entry) return nullptr;
  }
  entry = kodo_hash_newfunc(entry, table, string);
  if (entry) {
    auto *e = reinterpret_cast<ppc64_branch_entry *>(entry);
    e->offset = 0;
    e->iter = 0;
  }
  return entry;
}

}  // namespace

// Builds the main table first and then the stub and branch tables. The zeroed allocation matters:
// fields not set here, such as stub_group, input_list and got_index, must be null for the free
// routine to work on a table that was never used.
kodo_link_hash_table *ppc64_elf_link_hash_table_create(kodo_file *abfd) {
  auto *htab = static_cast<ppc64_link_hash_table *>(kodo_zmalloc(sizeof(ppc64_link_hash_table)));
  if (!htab) return nullptr;
  // The generic table is not yet set up when this fails, so plain free is enough. The later
  // failures must go through the generic free routine and also undo whichever extra tables were
  // already initialised.
  if (!_kodo_elf_link_hash_table_init(&htab->elf, abfd, link_hash_newfunc, sizeof(ppc64_link_hash_entry),
                                      PPC64_ELF_DATA)) {
    free(htab);
    return nullptr;
  }
  if (!kodo_hash_table_init(&htab->stub_hash_table, stub_hash_newfunc, sizeof(ppc64_stub_entry))) {
    _kodo_elf_link_hash_table_free(&htab->elf.root);
    return nullptr;
  }
  if (!kodo_hash_table_init(&htab->branch_hash_table, branch_hash_newfunc, sizeof(ppc64_branch_entry))) {
    kodo_hash_table_free(&htab->stub_hash_table);
    _kodo_elf_link_hash_table_free(&htab->elf.root);
    return nullptr;
  }
  // The GOT and PLT fields of entries are list heads here.
  htab->elf.init_got_refcount.list = nullptr;
  // Entries copy their starting GOT and PLT values from these templates, so a null list here means
  // every symbol begins with no entries.
  htab->elf.init_plt_refcount.list = nullptr;
  htab->elf.init_got_offset.list = nullptr;
  htab->elf.init_plt_offset.list = nullptr;
  return &htab->elf.root;
}

// Releases the extra tables and arrays before the generic part, because they hang off the same
// structure that the last call gives up. A null table is accepted.
void ppc64_elf_link_hash_table_free(kodo_link_hash_table *hash) {
  if (!hash) return;
  auto *htab = reinterpret_cast<ppc64_link_hash_table *>(hash);
  // The extra fields exist only in a table made by ppc64_elf_link_hash_table_create. For another
  // kind of table the cast pointer must not be read further, and only the generic free runs.
  if (is_elf_hash_table(hash) && htab->elf.hash_table_id == PPC64_ELF_DATA) {
    kodo_hash_table_free(&htab->stub_hash_table);
    kodo_hash_table_free(&htab->branch_hash_table);
    free(htab->stub_group);
    htab->stub_group = nullptr;
    free(htab->input_list);
    htab->input_list = nullptr;
    invalidate_got_index(htab);
  }
  _kodo_elf_link_hash_table_free(hash);
}

// ------------------------------------------------------ shared routines

namespace ppc64 {

// Gives a printable relocation name for messages. The table is filled on demand, and a type of 255
// or above, an empty slot or a nameless entry gives "?" rather than null, so the result can go
// straight into a format string.
const char *howto_name(unsigned type) {
  ensure_howtos();
  const kodo_reloc_howto *h = type < 255 ? ppc64_elf_howto_table[type] : nullptr;
  return h && h->name ? h->name : "?";
}

// Maps a symbol index to its hash entry, following indirect links, or returns null for a local or
// out-of-range index. sym_hashes normally starts at the first global: with 10 locals, index 12
// reads element 2. With bad_symtab set, the array covers the whole symbol table and index 12 reads
// element 12.
elf_link_hash_entry *global_sym(kodo_file *abfd, unsigned long r_symndx) {
  elf_obj_tdata *t = elf_tdata(abfd);
  size_t nlocals = t->symtab_hdr.sh_info;
  size_t extsymoff = t->bad_symtab ? 0 : nlocals;
  if (r_symndx < nlocals || r_symndx >= elf_symbol_count(abfd) || !t->sym_hashes) return nullptr;
  elf_link_hash_entry *h = t->sym_hashes[r_symndx - extsymoff];
  return h ? elf_follow_link(h) : nullptr;
}

// Reads the local symbols once and caches them in hdr->contents, so later calls return the same
// array. The buffer belongs to abfd and callers must not free it. Null means no locals, an
// inconsistent count, or a failed allocation or read.
elf_internal_sym *local_syms(kodo_file *abfd) {
  elf_internal_shdr *hdr = &elf_tdata(abfd)->symtab_hdr;
  if (hdr->contents) return reinterpret_cast<elf_internal_sym *>(hdr->contents);
  size_t n = elf_local_count(abfd);
  if (n == 0 || n > elf_symbol_count(abfd)) return nullptr;
  auto *buf = static_cast<elf_internal_sym *>(kodo_alloc2(abfd, n, sizeof(elf_internal_sym)));
  if (!buf) return nullptr;
  if (!kodo_elf_get_elf_syms(abfd, hdr, n, 0, buf, nullptr, nullptr)) return nullptr;
  // The cache is set only after a successful read, so a failed call never leaves half-read symbols
  // for the next caller.
  hdr->contents = reinterpret_cast<unsigned char *>(buf);
  return buf;
}

bool is_branch_reloc(unsigned type) {
  switch (type) {
    case R_PPC64_REL24:
    case R_PPC64_REL14:
    case R_PPC64_REL14_BRTAKEN:
    case R_PPC64_REL14_BRNTAKEN:
    case R_PPC64_ADDR24:
    case R_PPC64_ADDR14:
    case R_PPC64_ADDR14_BRTAKEN:
    case R_PPC64_ADDR14_BRNTAKEN: return true;
    default: return false;
  }
}

bool is_tprel16_form(unsigned type) {
  switch (type) {
    case R_PPC64_TPREL16:
    case R_PPC64_TPREL16_LO:
    case R_PPC64_TPREL16_HI:
    case R_PPC64_TPREL16_HA:
    case R_PPC64_TPREL16_DS:
    case R_PPC64_TPREL16_LO_DS:
    case R_PPC64_TPREL16_HIGHER:
    case R_PPC64_TPREL16_HIGHERA:
    case R_PPC64_TPREL16_HIGHEST:
    case R_PPC64_TPREL16_HIGHESTA: return true;
    default: return false;
  }
}

// Tells whether a relocation needs a dynamic counterpart whatever its symbol resolves to.
// PC-relative types do not, since the distance is fixed within one module. Thread-pointer offsets
// are known at link time only for an executable, so they need one in other outputs.
bool must_be_dyn_reloc(const kodo_link_info *info, unsigned type) {
  if (type == R_PPC64_REL32 || type == R_PPC64_REL30 || type == R_PPC64_REL64) return false;
  if (is_tprel16_form(type) || type == R_PPC64_TPREL64) return !info->executable;
  return true;
}

// The relocations that may become dynamic data relocations.
bool is_data_reloc(unsigned type) {
  switch (type) {
    case R_PPC64_ADDR64:
    case R_PPC64_ADDR32:
    case R_PPC64_ADDR24:
    case R_PPC64_ADDR16:
    case R_PPC64_ADDR16_LO:
    case R_PPC64_ADDR16_HI:
    case R_PPC64_ADDR16_HA:
    case R_PPC64_ADDR16_DS:
    case R_PPC64_ADDR16_LO_DS:
    case R_PPC64_ADDR16_HIGHER:
    case R_PPC64_ADDR16_HIGHERA:
    case R_PPC64_ADDR16_HIGHEST:
    case R_PPC64_ADDR16_HIGHESTA:
    case R_PPC64_ADDR14:
    case R_PPC64_ADDR14_BRTAKEN:
    case R_PPC64_ADDR14_BRNTAKEN:
    case R_PPC64_UADDR16:
    case R_PPC64_UADDR32:
    case R_PPC64_UADDR64:
    case R_PPC64_REL32:
    case R_PPC64_REL30:
    case R_PPC64_REL64:
    case R_PPC64_TOC: return true;
    default: return false;
  }
}

// Relies on the TLS relocation numbers forming one contiguous range, from R_PPC64_TLS to
// R_PPC64_DTPREL16_HIGHESTA.
bool is_tls_type(unsigned type) { return type >= R_PPC64_TLS && type <= R_PPC64_DTPREL16_HIGHESTA; }

ppc64_got_entry **got_list(elf_link_hash_entry *h) { return reinterpret_cast<ppc64_got_entry **>(&h->got.list); }

// A GOT entry is identified by addend, owning file and TLS type together, so one symbol can have
// several entries that differ in just one of these.
ppc64_got_entry *find_got(ppc64_got_entry *list, kodo_vma addend, kodo_file *owner, unsigned tls_type) {
  for (ppc64_got_entry *ent = list; ent; ent = ent->next)
    if (ent->addend == addend && ent->owner == owner && ent->tls_type == tls_type) return ent;
  return nullptr;
}

// Key of the global GOT index: the three fields find_got compares plus the hash entry whose list
// holds the entry.
struct got_key {
  const elf_link_hash_entry *h;
  kodo_vma addend;
  const kodo_file *owner;
  unsigned type;
  bool operator==(const got_key &o) const {
    return h == o.h && addend == o.addend && owner == o.owner && type == o.type;
  }
};

// Mixes the same four fields that operator== compares, so equal keys hash alike. A field added to
// one must be added to the other.
struct got_key_hash {
  size_t operator()(const got_key &k) const {
    size_t x = std::hash<const void *>()(k.h);
    x = x * 31 + std::hash<kodo_vma>()(k.addend);
    x = x * 31 + std::hash<const void *>()(k.owner);
    return x * 31 + k.type;
  }
};

struct got_index {
  std::unordered_map<got_key, ppc64_got_entry *, got_key_hash> map;
};

// Must be called whenever a global GOT list changes after the index was built, because the index
// holds raw pointers into those lists. The next find_global_got rebuilds it; calling this with no
// index is harmless.
void invalidate_got_index(ppc64_link_hash_table *htab) {
  delete htab->got_index;
  htab->got_index = nullptr;
}

// Does the job of find_got for a global symbol through a hash index, built on first use by walking
// every entry of the link table. The index is a snapshot: GOT entries added, merged or moved
// afterwards are not seen until invalidate_got_index is called.
ppc64_got_entry *find_global_got(ppc64_link_hash_table *htab, elf_link_hash_entry *h, kodo_vma addend, kodo_file *owner,
                                 unsigned tls_type) {
  if (!htab->got_index) {
    htab->got_index = new got_index;
    elf_link_hash_traverse(
        &htab->elf,
        [](elf_link_hash_entry *e, void *d) {
          auto *index = static_cast<got_index *>(d);
          // emplace keeps the first entry for a key, so duplicates in a list resolve to the one
          // nearest the head, just as find_got would choose.
          for (ppc64_got_entry *ent = *got_list(e); ent; ent = ent->next)
            index->map.emplace(got_key{e, ent->addend, ent->owner, ent->tls_type}, ent);
          return true;
        },
        htab->got_index);
  }
  auto it = htab->got_index->map.find(got_key{h, addend, owner, tls_type});
  return it == htab->got_index->map.end() ? nullptr : it->second;
}

// Finds the descriptor of a code entry, pairing the two on first success. The name must start with
// a dot, as skipping one character turns ".foo" into "foo". The lookup never creates a symbol, so
// null means no descriptor is known yet.
ppc64_link_hash_entry *lookup_fdh(ppc64_link_hash_entry *fh, ppc64_link_hash_table *htab) {
  ppc64_link_hash_entry *fdh = fh->other_half;
  if (!fdh) {
    const char *fd_name = fh->elf.root.root.string + 1;
    fdh = ppc64_entry(elf_link_hash_lookup(&htab->elf, fd_name, false, false, false));
    if (!fdh) return nullptr;
    fdh->is_descriptor = 1;
    fdh->other_half = fh;
    fh->is_code_entry = 1;
    fh->other_half = fdh;
  }
  // The pair is stored on the entry as looked up, but the caller gets the end of its indirect
  // chain, which is where the current definition and flags live.
  return ppc64_follow(fdh);
}

// Creates an undefined weak descriptor for a code entry that has none and pairs the two. fh must
// be undefined, since u.undef.file is read to find the referring file; the new symbol is charged
// to that file.
ppc64_link_hash_entry *make_fdh(kodo_link_info *info, ppc64_link_hash_entry *fh) {
  kodo_file *abfd = fh->elf.root.u.undef.file;
  if (!abfd) return nullptr;
  kodo_link_hash_entry *bh = nullptr;
  if (!_kodo_generic_link_add_one_symbol(info, abfd, fh->elf.root.root.string + 1, SYM_WEAK, &kodo_und_section, 0,
                                         nullptr, false, false, &bh))
    return nullptr;
  auto *fdh = reinterpret_cast<ppc64_link_hash_entry *>(bh);
  fdh->elf.non_elf = 0;
  // made_up lets ppc64_elf_archive_symbol_lookup tell this placeholder from a descriptor that an
  // input file really mentioned.
  fdh->made_up = 1;
  fdh->is_descriptor = 1;
  fdh->other_half = fh;
  fh->is_code_entry = 1;
  fh->other_half = fdh;
  return fdh;
}

// Returns the defined code entry behind a descriptor, or null if the symbol is no descriptor, has
// no partner, or its partner is undefined. defined_func_desc does the same in the other direction.
ppc64_link_hash_entry *defined_code_entry(ppc64_link_hash_entry *fdh) {
  if (fdh->is_descriptor && fdh->other_half) {
    ppc64_link_hash_entry *fh = ppc64_follow(fdh->other_half);
    if (is_defined(&fh->elf)) return fh;
  }
  return nullptr;
}

ppc64_link_hash_entry *defined_func_desc(ppc64_link_hash_entry *fh) {
  if (fh->other_half && fh->other_half->is_descriptor) {
    ppc64_link_hash_entry *fdh = ppc64_follow(fh->other_half);
    if (is_defined(&fdh->elf)) return fdh;
  }
  return nullptr;
}

// Moves all PLT entries of one symbol to another, adding up reference counts where addends match.
// For example, from holding addend 0 with count 2 and addend 8 with count 1, and to holding addend
// 0 with count 3, leaves to with addend 8 count 1 followed by addend 0 count 5.
void move_plt_plist(ppc64_link_hash_entry *from, ppc64_link_hash_entry *to) {
  ppc64_plt_entry **entp = plt_list(&from->elf);
  ppc64_plt_entry **to_list = plt_list(&to->elf);
  if (!*entp) return;
  // Matched entries are unlinked from the source list and the rest stay. When the loop ends, entp
  // points at the final null link, so the target's old list can be hooked on there. This also
  // works if every entry was merged, as entp is then the source head itself.
  while (*entp) {
    ppc64_plt_entry *ent = *entp;
    ppc64_plt_entry *dent;
    for (dent = *to_list; dent; dent = dent->next)
      if (dent->addend == ent->addend) break;
    if (dent) {
      dent->plt.refcount += ent->plt.refcount;
      *entp = ent->next;
    } else {
      entp = &ent->next;
    }
  }
  *entp = *to_list;
  *to_list = *plt_list(&from->elf);
  // Without this both symbols would share one list, and later counting through either would alter
  // the other.
  from->elf.plt.list = nullptr;
}

// Counts one more use of the PLT entry with this addend, creating it at the list head with count 0
// if needed. Returns false only when allocation fails, leaving the list unchanged.
bool update_plt_info(kodo_file *abfd, ppc64_plt_entry **plist, kodo_vma addend) {
  ppc64_plt_entry *ent;
  for (ent = *plist; ent; ent = ent->next)
    if (ent->addend == addend) break;
  if (!ent) {
    ent = static_cast<ppc64_plt_entry *>(kodo_alloc(abfd, sizeof(ppc64_plt_entry)));
    if (!ent) return false;
    ent->next = *plist;
    ent->addend = addend;
    ent->plt.refcount = 0;
    *plist = ent;
  }
  ent->plt.refcount += 1;
  return true;
}

// Records one use of a local symbol and returns the head of its PLT list, which update_plt_info
// can take. Null means either an index that is not local or a failed allocation.
ppc64_plt_entry **update_local_sym_info(kodo_file *abfd, unsigned long r_symndx, kodo_vma addend, unsigned tls_type,
                                        bool absolute) {
  elf_obj_tdata *t = elf_tdata(abfd);
  size_t n = t->symtab_hdr.sh_info;
  if (r_symndx >= n) return nullptr;
  if (!t->local_got) {
    // One zeroed block serves all locals of the file, with a GOT list head, a PLT list head and a
    // usage byte for each. On a host with 8-byte pointers that is 17 bytes a symbol, so 10 locals
    // take 170.
    t->local_got = kodo_zalloc2(abfd, n, sizeof(ppc64_got_entry *) + sizeof(ppc64_plt_entry *) + 1);
    if (!t->local_got) return nullptr;
  }
  // Uses marked PLT_IFUNC or TLS_IN_TOC need no GOT entry of their own, so only the usage byte
  // below records them.
  if (!(tls_type & (PLT_IFUNC | TLS_IN_TOC))) {
    ppc64_got_entry **head = &local_got_ents(abfd)[r_symndx];
    ppc64_got_entry *ent = find_got(*head, addend, abfd, tls_type);
    if (!ent) {
      ent = static_cast<ppc64_got_entry *>(kodo_zalloc(abfd, sizeof(ppc64_got_entry)));
      if (!ent) return nullptr;
      ent->next = *head;
      ent->addend = addend;
      ent->owner = abfd;
      ent->tls_type = static_cast<unsigned char>(tls_type);
      ent->abs_value = absolute;
      *head = ent;
    }
    ent->got.refcount += 1;
  }
  local_usage(abfd)[r_symndx] |= static_cast<unsigned char>(tls_type);
  return &local_plt(abfd)[r_symndx];
}

// Resolves a symbol index to either a hash entry or a local symbol; the other pointer is set to
// null, so callers can test which kind they got. Each output pointer may be null if unwanted. On
// failure the error is set and the outputs are left untouched.
bool get_sym_h(elf_link_hash_entry **hp, elf_internal_sym **symp, kodo_section **secp, unsigned char **usagep,
               unsigned long r_symndx, kodo_file *ibfd) {
  elf_obj_tdata *t = elf_tdata(ibfd);
  if (r_symndx >= t->symtab_hdr.sh_info) {
    elf_link_hash_entry *h = global_sym(ibfd, r_symndx);
    if (!h) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    if (hp) *hp = h;
    if (symp) *symp = nullptr;
    if (secp) *secp = is_defined(h) ? h->root.u.def.section : nullptr;
    if (usagep) *usagep = &ppc64_entry(h)->tls_usage;
    return true;
  }
  elf_internal_sym *syms = local_syms(ibfd);
  if (!syms || r_symndx >= elf_local_count(ibfd)) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  elf_internal_sym *sym = &syms[r_symndx];
  if (hp) *hp = nullptr;
  if (symp) *symp = sym;
  if (secp) *secp = kodo_section_from_elf_index(ibfd, sym->st_shndx);
  // The usage bytes exist only once update_local_sym_info has allocated them, so callers must
  // allow for a null usage pointer on a local symbol.
  if (usagep) *usagep = t->local_got ? &local_usage(ibfd)[r_symndx] : nullptr;
  return true;
}

// Finds the TLS usage byte for a relocation, looking through a TOC slot when the symbol itself has
// none. Returns 0 on failure, 1 in the ordinary case, and 2 or 3 when the slot begins a pair whose
// second half carries the marker 0xffffffff or 0xfffffffe. The usage pointer handed back may be
// null.
int get_tls_mask(unsigned char **usagep, unsigned long *toc_symndx, kodo_vma *toc_addend, const elf_internal_rela *rel,
                 kodo_file *ibfd) {
  elf_link_hash_entry *h;
  elf_internal_sym *sym;
  kodo_section *sec;
  unsigned char *usage;
  if (!get_sym_h(&h, &sym, &sec, &usage, r_sym(rel), ibfd)) return 0;
  int result = 1;
  ppc64_section_data *sd = ppc64_section(sec);
  // The TOC is consulted only if the symbol has no usage bits yet and lies in a section with
  // recorded slots. A symbol that already has bits is answered directly.
  if ((!usage || *usage == 0) && sd && sd->sec_type == sec_toc && sd->u1.toc_symbol_indexes) {
    kodo_vma off;
    if (sym) {
      off = sym->st_value;
    } else {
      KODO_ASSERT(is_defined(h));
      off = h->root.u.def.value;
    }
    // TOC slots are 8 bytes wide: a symbol at 16 with addend 8 gives offset 24 and slot 3. A
    // negative addend wraps in the unsigned sum and still lands on the right offset.
    off += static_cast<kodo_vma>(rel->r_addend);
    KODO_ASSERT(off % 8 == 0);
    kodo_vma slot = off / 8;
    // A slot outside the section, or the second half of a pair, records
    // no symbol.
    if (off % 8 != 0 || slot >= sd->slot_count) goto done;
    uint32_t idx = sd->u1.toc_symbol_indexes[slot];
    if (idx >= 0xfffffffeu) goto done;
    if (toc_symndx) *toc_symndx = idx;
    if (toc_addend) *toc_addend = sd->u2.toc_addends[slot];
    // From here h, sym and usage describe the symbol the slot refers to, not the TOC symbol the
    // relocation named.
    if (!get_sym_h(&h, &sym, nullptr, &usage, idx, ibfd)) return 0;
    if (!h || (is_defined(h) && !h->def_dynamic)) {
      // The element after the slot is read even for the last slot, so toc_symbol_indexes must hold
      // one element more than slot_count.
      uint32_t next = sd->u1.toc_symbol_indexes[slot + 1];
      if (next == 0xffffffffu)
        result = 2;
      else if (next == 0xfffffffeu)
        result = 3;
    }
  }
done:
  *usagep = usage;
  return result;
}

// Tells whether a relocation is a branch to either of two symbols, typically a code entry and its
// descriptor. Either may be null. global_sym follows links, so both hashes must already be
// followed or they will not match.
bool branch_reloc_hash_match(kodo_file *ibfd, const elf_internal_rela *rel, ppc64_link_hash_entry *hash1,
                             ppc64_link_hash_entry *hash2) {
  if (!is_branch_reloc(r_type(rel))) return false;
  elf_link_hash_entry *h = global_sym(ibfd, r_sym(rel));
  return h && ((hash1 && h == &hash1->elf) || (hash2 && h == &hash2->elf));
}

}  // namespace ppc64

// ------------------------------------------------------- symbol hooks

bool ppc64_elf_add_symbol_hook(kodo_file *ibfd, kodo_link_info *info, elf_internal_sym *isym, const char **, uint32_t *,
                               kodo_section **sec, kodo_vma *) {
  // Runs for each symbol as it is read. An indirect function is noted on the output file. Any
  // other symbol in .opd that is not already a function is retyped as one, keeping its binding,
  // because .opd holds function descriptors.
  if (elf_st_type(isym->st_info) == STT_GNU_IFUNC) {
    if (is_elf_file(info->output_file)) elf_tdata(info->output_file)->has_ifunc_symbols = true;
  } else if (elf_st_type(isym->st_info) != STT_FUNC && *sec && strcmp((*sec)->name, ".opd") == 0) {
    isym->st_info = elf_st_info(elf_st_bind(isym->st_info), STT_FUNC);
  }
  (void)ibfd;
  return true;
}

namespace {

// The more restrictive of two visibilities: internal, hidden, protected,
// then default.
unsigned stricter_visibility(unsigned a, unsigned b) {
  // STV_DEFAULT is 0 although it is the loosest, so it is handled apart; among the others a
  // smaller number is stricter. Hidden (2) with protected (3) gives 2, while default (0) with
  // protected gives 3.
  if (a == STV_DEFAULT) return b;
  if (b == STV_DEFAULT) return a;
  return a < b ? a : b;
}

// Ties one dot symbol to its descriptor: makes a weak placeholder if a regular file refers to an
// undefined code entry with no descriptor, or else brings the two into agreement on visibility.
// Returns false only if the placeholder cannot be made.
bool add_symbol_adjust(ppc64_link_hash_entry *eh, kodo_link_info *info, ppc64_link_hash_table *htab) {
  elf_link_hash_entry *h = walked_entry(&eh->elf);
  if (!h) return true;
  eh = ppc64_entry(h);
  if (eh->elf.root.root.string[0] != '.') KODO_ABORT("add_symbol_adjust");

  ppc64_link_hash_entry *fdh = lookup_fdh(eh, htab);
  if (!fdh) {
    if (!info->relocatable && is_undefined(&eh->elf) && eh->elf.ref_regular) {
      // A weak reference: a shared library defining the descriptor meets
      // it, and no error arises when none does.
      fdh = make_fdh(info, eh);
      if (!fdh) return false;
      fdh->elf.ref_regular = 1;
    }
    return true;
  }
  unsigned vis = stricter_visibility(elf_st_visibility(eh->elf.other), elf_st_visibility(fdh->elf.other));
  // Visibility is the low two bits of other, and the remaining bits are kept for each symbol: 0x63
  // with a merged visibility of 2 becomes 0x62.
  eh->elf.other = static_cast<unsigned char>((eh->elf.other & ~3u) | vis);
  fdh->elf.other = static_cast<unsigned char>((fdh->elf.other & ~3u) | vis);
  // With the descriptor defined, the missing dot symbol is no real error, so it is weakened. Its
  // type is changed in place without touching the table's list of undefined symbols, hence the
  // flag that asks ppc64_elf_process_dot_syms to repair that list.
  if (is_defined(&fdh->elf) && eh->elf.root.type == kodo_link_hash_undefined) {
    eh->elf.root.type = kodo_link_hash_undefweak;
    eh->undefined_before = 1;
    htab->twiddled_syms = 1;
  }
  return true;
}

}  // namespace

// Pairs the dot symbols gathered since the last call. Entries from a file that is not ppc64 ELF
// are unlinked without being adjusted, and an output of another kind is left alone entirely.
bool ppc64_elf_process_dot_syms(kodo_file *ibfd, kodo_link_info *info) {
  if (!is_ppc64_elf(info->output_file)) return true;
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  bool adjust = is_ppc64_elf(ibfd);
  ppc64_link_hash_entry *p = htab->dot_syms;
  // The list is detached before the walk, so a dot symbol created while adjusting starts a fresh
  // list for the next call instead of disturbing this one.
  htab->dot_syms = nullptr;
  while (p) {
    // The next pointer is saved before the link is cleared, since the walk could not continue
    // otherwise.
    ppc64_link_hash_entry *next = p->chain_link.next_dot_sym;
    p->chain_link.next_dot_sym = nullptr;
    if (adjust && !add_symbol_adjust(p, info, htab)) return false;
    p = next;
  }
  if (htab->twiddled_syms) {
    kodo_link_repair_undef_list(&htab->elf.root);
    htab->twiddled_syms = 0;
  }
  return true;
}

// Empties the pending list without adjusting anything, so that ppc64_elf_process_dot_syms will not
// visit entries collected before this call.
bool ppc64_elf_as_needed_cleanup(kodo_file *, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  for (ppc64_link_hash_entry *p = htab->dot_syms; p;) {
    ppc64_link_hash_entry *next = p->chain_link.next_dot_sym;
    p->chain_link.next_dot_sym = nullptr;
    p = next;
  }
  htab->dot_syms = nullptr;
  return true;
}

// Looks up an archive symbol and, if nothing suitable is found, retries with a leading dot. An
// undefined ".foo" can thus pull in the member whose archive map lists only "foo".
elf_link_hash_entry *ppc64_elf_archive_symbol_lookup(kodo_file *abfd, kodo_link_info *info, const char *name) {
  elf_link_hash_entry *h = _kodo_elf_archive_symbol_lookup(abfd, info, name);
  if (h == elf_archive_lookup_error) return h;
  // A weak placeholder from make_fdh does not count as a hit, because a weak reference alone would
  // not load the member. Names that already start with a dot are not given a second one.
  if ((h && !(ppc64_entry(h)->made_up && h->root.type == kodo_link_hash_undefweak)) || name[0] == '.') return h;
  // An undefined code entry ".name" loads the member defining "name".
  size_t len = strlen(name);
  // Two extra bytes cover the dot and the terminating null, which the copy below takes along with
  // the name.
  auto *dot_name = static_cast<char *>(kodo_alloc(abfd, len + 2));
  if (!dot_name) return elf_archive_lookup_error;
  dot_name[0] = '.';
  memcpy(dot_name + 1, name, len + 1);
  h = _kodo_elf_archive_symbol_lookup(abfd, info, dot_name);
  kodo_release(abfd, dot_name);
  return h;
}

// Lets the generic code create the sections, then caches them in the table. A .got recorded
// earlier is kept. .rela.bss is required only when the output is not shared, and any missing
// section aborts the link.
bool ppc64_elf_create_dynamic_sections(kodo_file *dynobj, kodo_link_info *info) {
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return false;
  if (!_kodo_elf_create_dynamic_sections(dynobj, info)) return false;
  if (!htab->got) htab->got = kodo_get_section_by_name(dynobj, ".got");
  htab->plt = kodo_get_section_by_name(dynobj, ".plt");
  htab->relplt = kodo_get_section_by_name(dynobj, ".rela.plt");
  htab->dynbss = kodo_get_section_by_name(dynobj, ".dynbss");
  if (!info->shared) htab->relbss = kodo_get_section_by_name(dynobj, ".rela.bss");
  if (!htab->got || !htab->plt || !htab->relplt || !htab->dynbss || (!info->shared && !htab->relbss))
    KODO_ABORT("ppc64_elf_create_dynamic_sections");
  return true;
}

// Folds the state of ind into dir. When ind is truly indirect, its GOT and PLT lists and dynamic
// symbol index move as well; when it is a weak alias, only the flags, pairing and dynamic
// relocations are merged.
void ppc64_elf_copy_indirect_symbol(kodo_link_info *info, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  ppc64_link_hash_entry *edir = ppc64_entry(dir), *eind = ppc64_entry(ind);

  merge_dyn_relocs(&edir->dynamic_relocs, &eind->dynamic_relocs);

  edir->is_code_entry |= eind->is_code_entry;
  edir->is_descriptor |= eind->is_descriptor;
  edir->tls_usage |= eind->tls_usage;
  if (eind->other_half) edir->other_half = ppc64_follow(eind->other_half);

  // Once dir has been through dynamic adjustment, a weak alias must not switch on non_got_ref, as
  // the decision based on that flag has already been taken.
  if (!(ind->root.type != kodo_link_hash_indirect && dir->dynamic_adjusted)) dir->non_got_ref |= ind->non_got_ref;
  dir->ref_dynamic |= ind->ref_dynamic;
  dir->ref_regular |= ind->ref_regular;
  dir->ref_regular_nonweak |= ind->ref_regular_nonweak;
  dir->needs_plt |= ind->needs_plt;

  // A weak definition copied to its strong alias keeps its own tables.
  if (ind->root.type != kodo_link_hash_indirect) return;
  // The lists are about to be merged and moved, which would leave the index with entries filed
  // under the wrong symbol.
  if (ppc64_link_hash_table *htab = ppc64_hash_table(info)) invalidate_got_index(htab);

  // Same splice as in move_plt_plist, but entries match on addend, owner and TLS type. Counts of
  // matching entries are added, and the rest of ind's list ends up in front of dir's.
  if (ind->got.list) {
    ppc64_got_entry **entp = got_list(ind);
    while (*entp) {
      ppc64_got_entry *ent = *entp;
      ppc64_got_entry *dent = find_got(*got_list(dir), ent->addend, ent->owner, ent->tls_type);
      if (dent) {
        dent->got.refcount += ent->got.refcount;
        *entp = ent->next;
      } else {
        entp = &ent->next;
      }
    }
    *entp = *got_list(dir);
    dir->got.list = ind->got.list;
    ind->got.list = nullptr;
  }
  move_plt_plist(eind, edir);

  if (ind->dynindx != -1) {
    // dir takes over ind's dynamic index and name, so the reference on its own old name string is
    // dropped first. Clearing ind afterwards keeps one index from belonging to two symbols.
    if (dir->dynindx != -1) _kodo_elf_strtab_delref(elf_hash_table(info)->dynstr, dir->dynstr_index);
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  }
}

// Hides a symbol and, if it is a function descriptor, its code entry too, so that the two do not
// end up with different visibility in the dynamic symbol table.
void ppc64_elf_hide_symbol(kodo_link_info *info, elf_link_hash_entry *h, bool force_local) {
  _kodo_elf_link_hash_hide_symbol(info, h, force_local);
  ppc64_link_hash_entry *eh = ppc64_entry(h);
  if (!eh->is_descriptor) return;
  ppc64_link_hash_entry *fh = eh->other_half;
  if (!fh) {
    ppc64_link_hash_table *htab = ppc64_hash_table(info);
    if (!htab) return;
    // With no partner recorded, the code entry is looked up by name, "foo" giving ".foo". If it
    // exists the two are paired for later callers; if not, there is nothing more to hide.
    std::string name = std::string(".") + h->root.root.string;
    fh = ppc64_entry(elf_link_hash_lookup(&htab->elf, name.c_str(), false, false, false));
    if (!fh) return;
    fh->is_code_entry = 1;
    fh->other_half = eh;
    eh->other_half = fh;
  }
  _kodo_elf_link_hash_hide_symbol(info, &fh->elf, force_local);
}
