// The link side of the 64-bit PowerPC ELF back end: the per-file and
// per-section data, the extended link hash table with its entries, GOT,
// PLT and dynamic-relocation records, linker stubs and TOC groups, and the
// hooks and entry points the ELF linker and a 64-bit emulation call.
#ifndef KODO_ELF64_PPC_LINK_H
#define KODO_ELF64_PPC_LINK_H

#include "kodo/elf-link.h"
#include "kodo/elf/ppc64.h"

struct ppc64_got_entry;
struct ppc64_plt_entry;
struct ppc64_stub_entry;
namespace ppc64 {
struct got_index;
}

// Dynamic tags of the 64-bit ABI besides DT_PPC64_GLINK.
constexpr uint64_t DT_PPC64_OPD = 0x70000001u, DT_PPC64_OPDSZ = 0x70000002u, DT_PPC64_TLSOPT = 0x70000003u;

// ------------------------------------------------------ per-file data

// A GOT entry of one symbol: an (addend, owner, TLS kind) key, a count
// while references are counted and an offset in the owner's ".got" once
// space is assigned (-1 for none); an entry merged into an equal one
// points to it.
struct ppc64_got_entry {
  ppc64_got_entry *next;
  kodo_vma addend;
  kodo_file *owner;
  unsigned char tls_type;
  unsigned char is_indirect;
  // The entry of an absolute local symbol, whose word holds its value.
  unsigned char abs_value;
  union {
    int64_t refcount;
    kodo_vma offset;
    ppc64_got_entry *ent;
  } got;
};

// One way of calling a symbol through the PLT.
struct ppc64_plt_entry {
  ppc64_plt_entry *next;
  kodo_vma addend;
  union {
    int64_t refcount;
    kodo_vma offset;
  } plt;
};

// Dynamic relocations a symbol may need in one input section.
struct ppc64_dyn_reloc_count {
  ppc64_dyn_reloc_count *next;
  kodo_section *sec;
  kodo_size_type count;
  kodo_size_type pc_count;
};

enum ppc64_section_kind : unsigned { sec_normal = 0, sec_opd = 1, sec_toc = 2 };

struct ppc64_file_data {
  elf_obj_tdata elf;
  kodo_section *got, *relgot;
  // Where global symbols of removed descriptors go.
  kodo_section *deleted_section;
  ppc64_got_entry tlsld_got;
  // ".opd" relocations kept by a relocatable link, for opd_entry_value.
  elf_internal_rela *opd_relocs;
  size_t opd_reloc_count;
  // ".opd" relocations read from the file outside a link.
  elf_internal_rela *opd_relocs_read;
  size_t opd_relocs_read_count;
  unsigned has_small_toc_reloc : 1;
};

struct ppc64_section_data {
  elf_section_data elf;
  union {
    kodo_section **opd_entry_sections;  // opd: one per 8 bytes
    uint32_t *toc_symbol_indexes;       // toc: one per 8 bytes, and one more
  } u1;
  union {
    int64_t *opd_entry_moves;  // opd: one per 8 bytes; -1 removed
    kodo_vma *toc_addends;     // toc: one per 8 bytes
  } u2;
  // The 8-byte slots the arrays cover: the section's size when they were
  // made, which editing may shrink.
  kodo_size_type slot_count;
  unsigned sec_type : 2;
  unsigned has_14bit_branch : 1;
};

inline bool is_ppc64_elf(const kodo_file *f) { return is_elf_file(f) && elf_tdata(f)->object_id == PPC64_ELF_DATA; }
inline ppc64_file_data *ppc64_tdata(const kodo_file *f) { return static_cast<ppc64_file_data *>(f->format_data); }
// The 64-bit section data of a section of a 64-bit PowerPC file, or null.
inline ppc64_section_data *ppc64_section(const kodo_section *s) {
  return s && s->owner && is_ppc64_elf(s->owner) && s->format_data ? static_cast<ppc64_section_data *>(s->format_data)
                                                                   : nullptr;
}

// --------------------------------------------------------- link table

enum ppc64_stub_type : unsigned {
  ppc_stub_none = 0,
  ppc_stub_long_branch = 1,
  ppc_stub_long_branch_r2off = 2,
  ppc_stub_plt_branch = 3,
  ppc_stub_plt_branch_r2off = 4,
  ppc_stub_plt_call = 5,
};

struct ppc64_link_hash_entry {
  elf_link_hash_entry elf;
  union {
    ppc64_link_hash_entry *next_dot_sym;  // while an input's symbols are added
    ppc64_stub_entry *stub_cache;         // during stub sizing and relocation
  } chain_link;
  ppc64_dyn_reloc_count *dynamic_relocs;
  ppc64_link_hash_entry *other_half;
  unsigned is_code_entry : 1;
  unsigned is_descriptor : 1;
  unsigned made_up : 1;
  unsigned opd_adjusted : 1;
  unsigned undefined_before : 1;
  unsigned char tls_usage;
};

struct ppc64_stub_entry {
  kodo_hash_entry root;
  ppc64_stub_type stub_type;
  kodo_section *stub_sec;
  kodo_vma stub_offset;
  kodo_vma target_value;
  kodo_section *target_section;
  ppc64_link_hash_entry *h;
  ppc64_plt_entry *plt_ent;
  kodo_vma addend;
  kodo_section *id_sec;
};

struct ppc64_branch_entry {
  kodo_hash_entry root;
  uint32_t offset;
  uint32_t iter;
};

// Per input section id: the first section of its stub group (while the
// lists are built, the previous section of the same output section), the
// section holding the group's stubs, and its TOC pointer minus the TOC
// start (0 not yet known, 1 checked and needing no TOC of its own).
struct ppc64_stub_group {
  kodo_section *link_sec;
  kodo_section *stub_sec;
  kodo_vma toc_off;
};

// The emulation's callbacks: make a stub section for a link section, and
// lay the output out again after sizes changed.
typedef kodo_section *(*ppc64_add_stub_section_fn)(const char *, kodo_section *);
typedef void (*ppc64_layout_sections_fn)();

struct ppc64_link_hash_table {
  elf_link_hash_table elf;
  kodo_hash_table stub_hash_table;
  kodo_hash_table branch_hash_table;

  kodo_file *stub_bfd;
  ppc64_add_stub_section_fn add_stub_section;
  ppc64_layout_sections_fn layout_sections_again;
  ppc64_stub_group *stub_group;
  size_t stub_group_count;
  kodo_vma toc_curr;
  kodo_file *toc_bfd;
  kodo_section *toc_first_sec;
  int top_id;
  int top_index;

  ppc64_link_hash_entry *dot_syms;

  kodo_section **input_list;
  kodo_section *got, *plt, *relplt, *iplt, *reliplt, *dynbss, *relbss, *glink, *sfpr, *brlt, *relbrlt;

  ppc64_link_hash_entry *tls_get_addr, *tls_get_addr_fd;

  kodo_size_type got_reli_size;

  unsigned long stub_count[ppc_stub_plt_call];
  kodo_size_type stub_globals;

  unsigned emit_stub_syms : 1;
  unsigned no_tls_get_addr_opt : 1;
  unsigned do_multi_toc : 1;
  unsigned multi_toc_needed : 1;
  unsigned second_toc_pass : 1;
  unsigned stub_error : 1;
  unsigned twiddled_syms : 1;

  unsigned stub_iteration;
  ::sym_cache sym_cache;
  // GOT entries of global symbols by key, made when first needed after the
  // lists last changed.
  ppc64::got_index *got_index;
};

inline ppc64_link_hash_table *ppc64_hash_table(const kodo_link_info *info) {
  kodo_link_hash_table *t = info->hash;
  if (!is_elf_hash_table(t) || reinterpret_cast<elf_link_hash_table *>(t)->hash_table_id != PPC64_ELF_DATA)
    return nullptr;
  return reinterpret_cast<ppc64_link_hash_table *>(t);
}
inline ppc64_link_hash_entry *ppc64_entry(elf_link_hash_entry *h) {
  return reinterpret_cast<ppc64_link_hash_entry *>(h);
}
inline ppc64_link_hash_entry *ppc64_follow(ppc64_link_hash_entry *h) {
  return h ? ppc64_entry(elf_follow_link(&h->elf)) : nullptr;
}

// ------------------------------------------------------- file hooks

extern const kodo_reloc_howto *ppc64_elf_howto_table[255];
void ppc_howto_init();
kodo_vma ppc64_elf_toc(kodo_file *);
kodo_vma opd_entry_value(kodo_section *opd_sec, kodo_vma offset, kodo_section **code_sec, kodo_vma *code_off);
ppc64_section_data *get_opd_info(kodo_section *);
int ppc64_elf_output_symbol_hook(kodo_link_info *, const char *, elf_internal_sym *, kodo_section *,
                                 elf_link_hash_entry *);
unsigned ppc64_elf_action_discarded(kodo_section *);

// ------------------------------------------------------ link hooks

kodo_link_hash_table *ppc64_elf_link_hash_table_create(kodo_file *);
void ppc64_elf_link_hash_table_free(kodo_link_hash_table *);
bool ppc64_elf_add_symbol_hook(kodo_file *, kodo_link_info *, elf_internal_sym *, const char **, uint32_t *,
                               kodo_section **, kodo_vma *);
bool ppc64_elf_process_dot_syms(kodo_file *, kodo_link_info *);
bool ppc64_elf_as_needed_cleanup(kodo_file *, kodo_link_info *);
elf_link_hash_entry *ppc64_elf_archive_symbol_lookup(kodo_file *, kodo_link_info *, const char *);
bool ppc64_elf_create_dynamic_sections(kodo_file *, kodo_link_info *);
void ppc64_elf_copy_indirect_symbol(kodo_link_info *, elf_link_hash_entry *, elf_link_hash_entry *);
void ppc64_elf_hide_symbol(kodo_link_info *, elf_link_hash_entry *, bool);

bool ppc64_elf_check_relocs(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);
kodo_section *ppc64_elf_gc_mark_hook(kodo_section *, kodo_link_info *, elf_internal_rela *, elf_link_hash_entry *,
                                     elf_internal_sym *);
bool ppc64_elf_gc_mark_dynamic_ref(elf_link_hash_entry *, void *);
void ppc64_elf_gc_keep(kodo_link_info *);
bool ppc64_elf_gc_sweep_hook(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);

bool ppc64_elf_adjust_dynamic_symbol(kodo_link_info *, elf_link_hash_entry *);
bool ppc64_elf_func_desc_adjust(kodo_file *, kodo_link_info *);
bool ppc64_elf_size_dynamic_sections(kodo_file *, kodo_link_info *);
bool ppc64_elf_finish_dynamic_symbol(kodo_file *, kodo_link_info *, elf_link_hash_entry *, elf_internal_sym *);
bool ppc64_elf_finish_dynamic_sections(kodo_file *, kodo_link_info *);

int ppc64_elf_relocate_section(kodo_file *, kodo_link_info *, kodo_file *, kodo_section *, unsigned char *,
                               elf_internal_rela *, elf_internal_sym *, kodo_section **);

// ------------------------------------ entry points of a 64-bit emulation

void ppc64_elf_init_stub_kodo(kodo_file *, kodo_link_info *);
void ppc64_elf_start_multitoc_partition(kodo_link_info *);
bool ppc64_elf_next_toc_section(kodo_link_info *, kodo_section *);
bool ppc64_elf_layout_multitoc(kodo_link_info *);
void ppc64_elf_finish_multitoc_partition(kodo_link_info *);
int ppc64_elf_setup_section_lists(kodo_link_info *, ppc64_add_stub_section_fn, ppc64_layout_sections_fn);
bool ppc64_elf_next_input_section(kodo_link_info *, kodo_section *);
bool ppc64_elf_size_stubs(kodo_link_info *, kodo_signed_vma group_size);
bool ppc64_elf_build_stubs(bool emit_stub_syms, kodo_link_info *, char **stats);

kodo_section *ppc64_elf_tls_setup(kodo_link_info *, int no_tls_get_addr_opt, int *no_multi_toc);
bool ppc64_elf_tls_optimize(kodo_link_info *);
bool ppc64_elf_edit_opd(kodo_file *, kodo_link_info *, bool non_overlapping);
bool ppc64_elf_edit_toc(kodo_link_info *);
void ppc64_elf_restore_symbols(kodo_link_info *);

// ------------------------------------------- shared by the link passes

namespace ppc64 {

// Bits of tls_usage and of a GOT entry's tls_type.
constexpr unsigned char TLS_GD = 0x01, TLS_LD = 0x02, TLS_TPREL = 0x04, TLS_DTPREL = 0x08, TLS_TLS = 0x10,
                        TLS_IN_TOC = 0x20, TLS_TPRELGD = 0x40, PLT_IFUNC = 0x80;

constexpr kodo_vma TOC_BASE_OFF = 0x8000;
constexpr kodo_vma TP_OFFSET = 0x7000, DTP_OFFSET = 0x8000;
constexpr kodo_vma ONES = ~kodo_vma{0};
constexpr kodo_size_type RELA_SIZE = 24;             // one Elf64_Rela
constexpr kodo_size_type GLINK_CALL_STUB_SIZE = 64;  // .glink before its branch table
constexpr uint32_t NOP = 0x60000000, CROR_151515 = 0x4def7b82, CROR_313131 = 0x4ffffb82, LD_R2_40R1 = 0xe8410028;

inline uint32_t ha(kodo_vma x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
inline uint32_t lo(kodo_vma x) { return static_cast<uint32_t>(x & 0xffff); }
inline unsigned r_type(const elf_internal_rela *r) { return static_cast<unsigned>(r->r_info & 0xffffffff); }
inline unsigned long r_sym(const elf_internal_rela *r) { return static_cast<unsigned long>(r->r_info >> 32); }
inline uint64_t r_info(unsigned long sym, unsigned type) { return static_cast<uint64_t>(sym) << 32 | type; }
inline bool is_defined(const elf_link_hash_entry *h) {
  return h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak;
}
inline bool is_undefined(const elf_link_hash_entry *h) {
  return h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak;
}
// The entry a walk of the hash table works on for h: none for an
// indirect symbol (the walk meets its direct one too), the real entry
// behind a warning.
inline elf_link_hash_entry *walked_entry(elf_link_hash_entry *h) {
  if (h->root.type == kodo_link_hash_indirect) return nullptr;
  if (h->root.type == kodo_link_hash_warning) return reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}
inline bool is_nop(uint32_t insn) { return insn == NOP || insn == CROR_151515 || insn == CROR_313131; }
inline void ensure_howtos() {
  if (!ppc64_elf_howto_table[R_PPC64_ADDR32]) ppc_howto_init();
}
const char *howto_name(unsigned type);

// Output address of a section's start.
inline kodo_vma out_addr(const kodo_section *s) {
  return s->output_offset + (s->output_section ? s->output_section->vma : 0);
}

// Kinds and arrays of input sections.
inline unsigned sec_kind(const kodo_section *s) {
  ppc64_section_data *d = ppc64_section(s);
  return d ? d->sec_type : sec_normal;
}
inline bool has_14bit_branch(const kodo_section *s) {
  ppc64_section_data *d = ppc64_section(s);
  return d && d->has_14bit_branch;
}

// The local GOT block of a file: per local symbol a GOT list head, a PLT
// list head and a usage byte.
inline ppc64_got_entry **local_got_ents(kodo_file *f) {
  return static_cast<ppc64_got_entry **>(elf_tdata(f)->local_got);
}
inline ppc64_plt_entry **local_plt(kodo_file *f) {
  return reinterpret_cast<ppc64_plt_entry **>(local_got_ents(f) + elf_tdata(f)->symtab_hdr.sh_info);
}
inline unsigned char *local_usage(kodo_file *f) {
  return reinterpret_cast<unsigned char *>(local_plt(f) + elf_tdata(f)->symtab_hdr.sh_info);
}

// The link entry of a global symbol index of a relocation, followed
// through links, or null when the index names none.
elf_link_hash_entry *global_sym(kodo_file *, unsigned long r_symndx);
// The local symbols of a file, read once and kept with its symbol table
// header; null on failure.
elf_internal_sym *local_syms(kodo_file *);

bool is_branch_reloc(unsigned type);
bool must_be_dyn_reloc(const kodo_link_info *, unsigned type);
bool is_tls_type(unsigned type);
bool is_tprel16_form(unsigned type);
// The address relocations that may become dynamic data relocations.
bool is_data_reloc(unsigned type);
ppc64_link_hash_entry *lookup_fdh(ppc64_link_hash_entry *, ppc64_link_hash_table *);
ppc64_link_hash_entry *make_fdh(kodo_link_info *, ppc64_link_hash_entry *);
ppc64_link_hash_entry *defined_code_entry(ppc64_link_hash_entry *);
ppc64_link_hash_entry *defined_func_desc(ppc64_link_hash_entry *);
void move_plt_plist(ppc64_link_hash_entry *from, ppc64_link_hash_entry *to);
bool update_plt_info(kodo_file *, ppc64_plt_entry **, kodo_vma addend);
ppc64_plt_entry **update_local_sym_info(kodo_file *, unsigned long r_symndx, kodo_vma addend, unsigned tls_type,
                                        bool absolute = false);
bool get_sym_h(elf_link_hash_entry **hp, elf_internal_sym **symp, kodo_section **secp, unsigned char **usagep,
               unsigned long r_symndx, kodo_file *);
int get_tls_mask(unsigned char **usagep, unsigned long *toc_symndx, kodo_vma *toc_addend, const elf_internal_rela *,
                 kodo_file *);
bool func_desc_adjust(elf_link_hash_entry *, void *info);
bool branch_reloc_hash_match(kodo_file *, const elf_internal_rela *, ppc64_link_hash_entry *, ppc64_link_hash_entry *);
ppc64_got_entry **got_list(elf_link_hash_entry *h);
inline ppc64_plt_entry **plt_list(elf_link_hash_entry *h) { return reinterpret_cast<ppc64_plt_entry **>(&h->plt.list); }
ppc64_got_entry *find_got(ppc64_got_entry *list, kodo_vma addend, kodo_file *owner, unsigned tls_type);
// The GOT entry of a global symbol for a key, through the table's index.
ppc64_got_entry *find_global_got(ppc64_link_hash_table *, elf_link_hash_entry *, kodo_vma addend, kodo_file *owner,
                                 unsigned tls_type);
void invalidate_got_index(ppc64_link_hash_table *);
bool create_linker_sections(kodo_file *dynobj, kodo_link_info *);

// Sizing shared with the TOC partition.
void allocate_got(elf_link_hash_entry *, kodo_link_info *, ppc64_got_entry *);
void merge_got_entries(ppc64_got_entry **);
bool merge_global_got(elf_link_hash_entry *, void *);
bool reallocate_got(elf_link_hash_entry *, void *);
void allocate_local_got(kodo_file *, kodo_link_info *);
// Whether the word of GOT entry ENT, of H or of a local symbol when H is
// null, holds the symbol's value in a position-independent output with no
// dynamic relocation: the symbol is absolute and binds locally.
bool got_word_is_value(elf_link_hash_entry *h, const ppc64_got_entry *ent, kodo_link_info *, bool values_set);
// Counts the dynamic relocations of ENT, NUM words of a local symbol with
// usage mask USAGE, in its owner PT.
void count_local_got_relocs(ppc64_link_hash_table *, kodo_link_info *, ppc64_file_data *pt, const ppc64_got_entry *ent,
                            unsigned char usage, unsigned num);
kodo_section *dynrel_section_of(kodo_section *);

// Dynamic relocations. An undefined weak symbol of other than default
// visibility resolves to zero and needs none (null: no symbol).
bool undefweak_nondefault(const elf_link_hash_entry *h);
// Writes rela in the next slot of s, which sizing made room for; `who`
// names the caller in the internal error when there is none.
void append_rela(kodo_file *obfd, kodo_section *s, const elf_internal_rela *rela, const char *who);

// Stubs shared by sizing and relocation.
char *ppc_stub_name(const kodo_section *link_sec, const kodo_section *sym_sec, const ppc64_link_hash_entry *,
                    const elf_internal_rela *);
ppc64_stub_entry *ppc_get_stub_entry(const kodo_section *input_section, const kodo_section *sym_sec,
                                     ppc64_link_hash_entry *, const elf_internal_rela *, ppc64_link_hash_table *);

// The out-of-line save and restore routines.
bool define_sfpr_routines(kodo_link_info *, ppc64_link_hash_table *);

// Correction of the scan's dynamic-relocation counts.
bool dec_dynrel_count(uint64_t r_info, kodo_section *, kodo_link_info *, elf_link_hash_entry *, kodo_section *sym_sec);

}  // namespace ppc64

#endif
