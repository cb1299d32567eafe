// The link side of the 32-bit PowerPC ELF back end: its extended link hash
// table and entries, the records of the relocation scan (PLT uses, dynamic
// relocations, small-data pointer slots), the per-file data, and the hooks
// and entry points the ELF linker and the linker program call.
#ifndef KODO_ELF32_PPC_LINK_H
#define KODO_ELF32_PPC_LINK_H

#include <unordered_map>
#include <vector>

#include "kodo/elf-link.h"
#include "kodo/elf/ppc.h"

// Internal relocation types of branch trampolines; never in input files.
constexpr unsigned R_PPC_TRAMP = 48, R_PPC_TRAMP_PLT = 49, R_PPC_TRAMP_PLTREL24 = 50;

enum ppc_plt_style : unsigned { PLT_STYLE_UNSET = 0, PLT_STYLE_BSS = 1, PLT_STYLE_SECURE = 2 };

// Kinds of GOT use (the entry's and each local symbol's tls_mask); a local
// symbol's mask also tells that the symbol is absolute.
constexpr unsigned char TLS_GD = 1, TLS_LD = 2, TLS_TPREL = 4, TLS_DTPREL = 8, TLS_TLS = 16, TLS_TPRELGD = 32,
                        PLT_IFUNC = 64, LOCAL_ABS = 128;

struct elf_linker_section_pointers;

struct elf_linker_section {
  kodo_section *section;
  const char *name;
  const char *bss_name;
  const char *sym_name;
  elf_link_hash_entry *sym;
  // The pointer slots of global symbols in the section, by symbol: made on
  // the first, since few symbols of a link have any.
  std::unordered_map<const elf_link_hash_entry *, elf_linker_section_pointers *> *global_pointers;
};

struct elf_linker_section_pointers {
  elf_linker_section_pointers *next;
  kodo_vma offset;
  kodo_vma addend;
  elf_linker_section *lsect;
};

// One distinct way of calling a symbol through the PLT.  The addend (of a
// 32-bit relocation, read sign-extended) and the stub's offset in `.glink'
// fit the target's 32 bits.
struct plt_entry {
  plt_entry *next;
  kodo_section *sec;
  union {
    int64_t refcount;
    kodo_vma offset;
  } plt;
  int32_t addend;
  uint32_t glink_offset;
};

// The addend of ent as the relocation gave it.
inline kodo_vma plt_addend(const plt_entry *ent) { return static_cast<kodo_vma>(static_cast<int64_t>(ent->addend)); }

struct ppc_elf_dyn_relocs {
  ppc_elf_dyn_relocs *next;
  kodo_section *sec;
  kodo_size_type count;
  kodo_size_type pc_count;
};

struct ppc_elf_link_hash_entry {
  elf_link_hash_entry elf;
  ppc_elf_dyn_relocs *dyn_relocs;
  unsigned char tls_mask;
  unsigned char has_sda_refs;
};

// The pointer slots in lsect of global symbol h, null for none.
inline elf_linker_section_pointers *elf_global_linker_section_pointers(const elf_linker_section *lsect,
                                                                       const elf_link_hash_entry *h) {
  if (!lsect->global_pointers) return nullptr;
  auto found = lsect->global_pointers->find(h);
  return found == lsect->global_pointers->end() ? nullptr : found->second;
}

inline ppc_elf_link_hash_entry *ppc_elf_hash_entry(elf_link_hash_entry *h) {
  return reinterpret_cast<ppc_elf_link_hash_entry *>(h);
}

// What the branch relaxation keeps between its passes: per section (by
// id) how far the link may move before one of its branches could leave
// its reach, and buffers to read relocations into.
struct ppc_relax_state {
  uint32_t *reach;  // 1 + the move allowed beyond base; 0 for not known
  size_t reach_count;
  kodo_vma base;
  int trip;
  kodo_file *file;
  unsigned char *external;
  size_t external_size;
  elf_internal_rela *internal;
  size_t internal_count;
};

struct ppc_elf_link_hash_table {
  elf_link_hash_table elf;
  kodo_section *got, *relgot, *glink, *plt, *relplt, *iplt, *reliplt, *dynbss, *relbss, *dynsbss, *relsbss;
  elf_linker_section sdata[2];
  kodo_section *sbss;
  elf_link_hash_entry *tls_get_addr;
  kodo_file *old_plt_file;
  union {
    int64_t refcount;
    kodo_vma offset;
  } tlsld_got;
  kodo_vma pltresolve_offset;
  unsigned got_header_size;
  unsigned got_gap;
  ppc_plt_style plt_type;
  unsigned emit_stub_syms : 1;
  unsigned no_tls_get_addr_opt : 1;
  int plt_entry_size;
  int plt_slot_size;
  int plt_initial_entry_size;
  ::sym_cache sym_cache;
  ppc_relax_state *relax;
  // The PLT records of global symbols (local ones live in their file's
  // pool); freed once sizing leaves no global symbol a PLT list, as in a
  // static link that calls no indirect function.
  objalloc *global_plt_pool;
  bool global_plt_kept;
  // The input whose symbols' PLT records were last asked for ahead.
  const kodo_file *plt_ahead_file;
};

// Whether the PLT entries of h have a word in ".plt" that the loader
// resolves by symbol, rather than one in ".iplt" with an IRELATIVE
// relocation: so for dynamic symbols, except an indirect function that an
// executable defines, which its stub stands for in every module.
inline bool ppc_plt_dynamic(const ppc_elf_link_hash_table *htab, const kodo_link_info *info,
                            const elf_link_hash_entry *h) {
  return htab->elf.dynamic_sections_created && h->dynindx != -1 &&
         !(h->type == STT_GNU_IFUNC && h->def_regular && !info->shared);
}

// Whether calls through the PLT entries of h (null for a local symbol) go to
// its ".plt" entry, which the loader builds: only in the old layout.  The
// others go to their stubs in ".glink".
inline bool ppc_calls_reach_plt(const ppc_elf_link_hash_table *htab, const kodo_link_info *info,
                                const elf_link_hash_entry *h) {
  return h && htab->plt_type == PLT_STYLE_BSS && ppc_plt_dynamic(htab, info, h);
}

// The address a call through ent, a PLT record of h, goes to.
inline kodo_vma ppc_plt_call_address(const ppc_elf_link_hash_table *htab, const kodo_link_info *info,
                                     const elf_link_hash_entry *h, const plt_entry *ent) {
  if (ppc_calls_reach_plt(htab, info, h))
    return htab->plt->output_section->vma + htab->plt->output_offset + (ent->plt.offset & ~kodo_vma{1});
  return htab->glink->output_section->vma + htab->glink->output_offset + (ent->glink_offset & ~kodo_vma{1});
}

inline ppc_elf_link_hash_table *ppc_elf_hash_table(kodo_link_info *info) {
  kodo_link_hash_table *t = info->hash;
  if (!is_elf_hash_table(t) || reinterpret_cast<elf_link_hash_table *>(t)->hash_table_id != PPC32_ELF_DATA)
    return nullptr;
  return reinterpret_cast<ppc_elf_link_hash_table *>(t);
}

// The per-file data of 32-bit PowerPC ELF files.
struct ppc_elf_obj_tdata {
  elf_obj_tdata elf;
  elf_linker_section_pointers **linker_section_pointers;
  unsigned makes_plt_call : 1;
  unsigned has_rel16 : 1;
  // Some section of the file may have dynamic relocations against local
  // symbols counted in its local_dynrel.
  unsigned has_local_dynrel : 1;
};

inline ppc_elf_obj_tdata *ppc_elf_tdata(kodo_file *f) { return static_cast<ppc_elf_obj_tdata *>(f->format_data); }
inline bool is_ppc_elf(kodo_file *f) { return is_elf_file(f) && elf_tdata(f)->object_id == PPC32_ELF_DATA; }

// The local-symbol arrays of a file (its local GOT block): per local
// symbol a GOT count (later an offset), a PLT list head and a TLS mask.
inline int64_t *local_got_refcounts(kodo_file *f) { return static_cast<int64_t *>(elf_tdata(f)->local_got); }
inline plt_entry **local_plt_heads(kodo_file *f) {
  return reinterpret_cast<plt_entry **>(local_got_refcounts(f) + elf_tdata(f)->symtab_hdr.sh_info);
}
inline unsigned char *local_tls_masks(kodo_file *f) {
  return reinterpret_cast<unsigned char *>(local_plt_heads(f) + elf_tdata(f)->symtab_hdr.sh_info);
}

extern const kodo_reloc_howto *ppc_elf_howto_table[256];
void ppc_elf_howto_init();

// Hooks and entry points.
kodo_link_hash_table *ppc_elf_link_hash_table_create(kodo_file *);
void ppc_elf_link_hash_table_free(kodo_link_hash_table *);
void ppc_relax_state_free(ppc_relax_state *);
kodo_hash_entry *ppc_elf_link_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
bool ppc_elf_add_symbol_hook(kodo_file *, kodo_link_info *, elf_internal_sym *, const char **, uint32_t *,
                             kodo_section **, kodo_vma *);
bool ppc_elf_check_relocs(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);
bool ppc_elf_create_dynamic_sections(kodo_file *, kodo_link_info *);
void ppc_elf_copy_indirect_symbol(kodo_link_info *, elf_link_hash_entry *, elf_link_hash_entry *);
bool ppc_elf_hash_symbol(elf_link_hash_entry *);
kodo_section *ppc_elf_gc_mark_hook(kodo_section *, kodo_link_info *, elf_internal_rela *, elf_link_hash_entry *,
                                   elf_internal_sym *);
bool ppc_elf_gc_sweep_hook(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);
unsigned ppc_elf_action_discarded(kodo_section *);
int ppc_elf_select_plt_layout(kodo_file *, kodo_link_info *, ppc_plt_style, int emit_stub_syms);
bool ppc_elf_adjust_dynamic_symbol(kodo_link_info *, elf_link_hash_entry *);
bool ppc_elf_size_dynamic_sections(kodo_file *, kodo_link_info *);
bool ppc_elf_finish_dynamic_symbol(kodo_file *, kodo_link_info *, elf_link_hash_entry *, elf_internal_sym *);
bool ppc_elf_finish_dynamic_sections(kodo_file *, kodo_link_info *);
int ppc_elf_relocate_section(kodo_file *, kodo_link_info *, kodo_file *, kodo_section *, unsigned char *,
                             elf_internal_rela *, elf_internal_sym *, kodo_section **);
kodo_section *ppc_elf_tls_setup(kodo_file *, kodo_link_info *, int no_tls_get_addr_opt);
bool ppc_elf_tls_optimize(kodo_file *, kodo_link_info *);
bool ppc_elf_relax_section(kodo_file *, kodo_section *, kodo_link_info *, bool *again);
// A trampoline relocation becomes an address pair by taking the room of a
// spare relocation at the end of its section's array, the next ones moving
// up by one.  A walk over the array chooses the pairs as it goes: it sees
// the array as the pairs made so far leave it, the end coming one entry
// nearer per pair (the entries after the walk's place are not moved yet),
// and the array is rewritten once, from its end, when the walk is over.
bool ppc_expand_tramp_room(const elf_internal_rela *rel, const elf_internal_rela *relend);
// Chooses REL, a trampoline relocation, to become a pair when the spare
// relocation at *RELEND is there, which it then takes: whether it does.
bool ppc_expand_tramp_reloc(elf_internal_rela *rel, elf_internal_rela **relend,
                            std::vector<elf_internal_rela *> *pairs);
// Rewrites the COUNT relocations at RELOCS with the PAIRS chosen, in order.
void ppc_expand_tramp_pairs(elf_internal_rela *relocs, size_t count, const std::vector<elf_internal_rela *> &pairs);
uint32_t _kodo_elf_ppc_at_tprel_transform(uint32_t insn, unsigned reg);

// Shared by the link passes.
bool is_branch_reloc(unsigned r_type);
// The relative branches that name their target directly (no PLTREL24).
bool is_pc_branch_reloc(unsigned r_type);
bool must_be_dyn_reloc(kodo_link_info *, unsigned r_type);
plt_entry *find_plt_ent(plt_entry **plist, kodo_section *sec, kodo_vma addend);
// The key of the PLT records of relative branches that are not PLTREL24
// relocations in a position-independent output: their code need keep no
// GOT pointer, so the stub of such a record finds its PLT word from its
// own address.  Position-independent calls key theirs by the addend of
// their PLTREL24 relocation: 0, or a ".got2" offset from 32768 up.
constexpr kodo_vma PLT_KEY_NO_GOT_POINTER = 1;
// The key of the PLT record that a relocation of type r_type with that
// addend goes through: 0 in an executable and for any that is no relative
// branch.
inline kodo_vma ppc_branch_plt_key(const kodo_link_info *info, unsigned r_type, kodo_vma addend) {
  if (!info->shared) return 0;
  if (r_type == R_PPC_PLTREL24) return addend;
  return is_pc_branch_reloc(r_type) ? PLT_KEY_NO_GOT_POINTER : 0;
}
// The PLT record that a branch of type r_type to h, not a PLTREL24, goes
// through, or null.  In an executable, that of a weak function nothing
// defines, so that a library loaded at run time may still provide it (its
// address stays 0).  In a position-independent output, that of a relative
// branch to a symbol that does not bind locally or is an indirect
// function: the loader can relocate no branch to address 0 or to another
// module out of its reach, nor one to an indirect function, while the stub
// reaches whatever the PLT word holds.
inline plt_entry *ppc_branch_call_entry(const kodo_link_info *info, elf_link_hash_entry *h, unsigned r_type) {
  if (!h || (info->shared ? !is_pc_branch_reloc(r_type) : h->root.type != kodo_link_hash_undefweak)) return nullptr;
  plt_entry *ent =
      find_plt_ent(reinterpret_cast<plt_entry **>(&h->plt.list), nullptr, ppc_branch_plt_key(info, r_type, 0));
  return ent && ent->plt.offset != ~kodo_vma{0} ? ent : nullptr;
}
// Counts a use of the PLT entry for (sec, addend) in plist, making the
// record in pool when there is none.
bool update_plt_info(objalloc *pool, plt_entry **plist, kodo_section *sec, kodo_vma addend);
plt_entry **update_local_sym_info(kodo_file *, elf_internal_shdr *, unsigned long r_symndx, int tls_type);
bool branch_reloc_hash_match(kodo_file *, const elf_internal_rela *, elf_link_hash_entry *);
uint64_t ppc_d_offset(kodo_file *output_bfd);
// The bytes of the call stub in ".glink" of ent, a PLT record of h (null
// for a local symbol).
unsigned ppc_glink_stub_size(const ppc_elf_link_hash_table *, const elf_link_hash_entry *h, const plt_entry *ent,
                             const kodo_link_info *);
// Writes at p, in ".glink", the call stub of ent that jumps through its word
// in plt_sec (".plt" or ".iplt").
void ppc_write_glink_stub(const plt_entry *ent, const kodo_section *plt_sec, unsigned char *p, kodo_link_info *);
elf_linker_section_pointers *elf_find_pointer_linker_section(elf_linker_section_pointers *list, kodo_vma addend,
                                                             elf_linker_section *lsect);

#endif
