// The ELF linker: the ELF link hash table and its entries, the records the
// linker's passes share (relocation cookie, final-link state, dynamic and
// version bookkeeping, exception-frame and stabs editing state), and the
// operations the back ends, the target vectors and the linker program call.
#ifndef KODO_ELF_LINK_H
#define KODO_ELF_LINK_H

#include "kodo/elf-kodo.h"

struct htab;

// Flags of DT_FLAGS and DT_FLAGS_1.
constexpr uint64_t DF_ORIGIN = 0x1, DF_SYMBOLIC = 0x2, DF_TEXTREL = 0x4, DF_BIND_NOW = 0x8, DF_STATIC_TLS = 0x10;
constexpr uint64_t DF_1_NOW = 0x1, DF_1_NODELETE = 0x8, DF_1_INITFIRST = 0x20, DF_1_NOOPEN = 0x40;

// GOT and PLT bookkeeping of an entry: a reference count while references
// are counted, an offset once space is assigned, or a back end's list.
union elf_gotplt_union {
  int64_t refcount;
  uint64_t offset;
  void *list;
};

// Per vtable symbol, for virtual-table garbage collection. used[-1] exists
// and marks that propagation is done.
struct elf_link_virtual_table_entry {
  kodo_size_type size;
  int32_t *used;
  elf_link_hash_entry *parent;
};

// A parent value that marks a root vtable.
inline elf_link_hash_entry *const elf_vtable_root = reinterpret_cast<elf_link_hash_entry *>(~uintptr_t{0});

// The indexes are 32 bits wide, as a relocation's symbol index and a
// symbol's name offset are in the files of either class; they share a word
// with the flags.  A new entry is cleared from dynstr_index on.
struct elf_link_hash_entry {
  kodo_link_hash_entry root;
  int32_t indx;
  int32_t dynindx;
  uint32_t dynstr_index;
  unsigned char type;
  unsigned char other;
  unsigned ref_regular : 1;
  unsigned def_regular : 1;
  unsigned ref_dynamic : 1;
  unsigned def_dynamic : 1;
  unsigned ref_regular_nonweak : 1;
  unsigned dynamic_adjusted : 1;
  unsigned needs_copy : 1;
  unsigned needs_plt : 1;
  unsigned non_elf : 1;
  unsigned hidden : 1;
  unsigned forced_local : 1;
  unsigned dynamic : 1;
  unsigned mark : 1;
  unsigned non_got_ref : 1;
  unsigned dynamic_def : 1;
  unsigned dynamic_weak : 1;
  unsigned pointer_equality_needed : 1;
  unsigned unique_global : 1;
  // Defined protected by a shared library.
  unsigned protected_def : 1;
  elf_gotplt_union got;
  elf_gotplt_union plt;
  uint64_t size;
  union {
    elf_link_hash_entry *weakdef;
    unsigned long elf_hash_value;
  } u;
  union {
    elf_internal_verdef *verdef;
    kodo_version_node *vertree;
  } verinfo;
  elf_link_virtual_table_entry *vtable;
};

inline unsigned elf_visibility(unsigned other) { return other & 3; }

// Follows indirect and warning links to the entry a name stands for.
inline elf_link_hash_entry *elf_follow_link(elf_link_hash_entry *h) {
  while (h->root.type == kodo_link_hash_indirect || h->root.type == kodo_link_hash_warning)
    h = reinterpret_cast<elf_link_hash_entry *>(h->root.u.i.link);
  return h;
}

// Asks for the lines of the section defining h that relocation and
// relaxation read: its flags and where it goes in the output.
inline void elf_prefetch_definition(const elf_link_hash_entry *h) {
  if (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak)
    kodo_prefetch_section(h->root.u.def.section);
}

// elf_prefetch_definition of each of a file's global symbols.
inline void elf_prefetch_definitions(elf_link_hash_entry *const *sym_hashes, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (sym_hashes[i]) elf_prefetch_definition(sym_hashes[i]);
}

// The most of a file's global symbols whose records are asked for at once
// when a scan enters the file: beyond, those asked for first would be gone
// from the cache before their use.
constexpr size_t elf_file_prefetch_limit = 1024;

// A DT_NEEDED name or a run path met in an input.
struct kodo_link_needed_list {
  kodo_link_needed_list *next;
  kodo_file *by;
  const char *name;
};

struct elf_link_loaded_list {
  elf_link_loaded_list *next;
  kodo_file *file;
};

// A local symbol given a dynamic index.
struct elf_link_local_dynamic_entry {
  elf_link_local_dynamic_entry *next;
  kodo_file *input_bfd;
  long input_indx;
  int64_t dynindx;
  elf_internal_sym isym;
};

// Link-wide state of stabs merging.
struct stab_info {
  kodo_strtab *strings;
  kodo_hash_table includes;
  bool includes_live;
  kodo_section *stabstr;
};

struct eh_frame_array_ent {
  kodo_vma initial_loc;
  kodo_vma fde;
};

// Link-wide state of exception-frame editing and of `.eh_frame_hdr'.
struct eh_frame_hdr_info {
  htab *cies;
  kodo_section *hdr_section;
  unsigned fde_count, array_count;
  eh_frame_array_ent *array;
  bool merge_cies;
  bool parsed;
  bool table;
};

struct elf_link_hash_table {
  kodo_link_hash_table root;
  elf_target_id hash_table_id;
  bool dynamic_sections_created;
  bool is_relocatable_executable;
  // Some entry was made local to the output (elf_link_force_local).
  bool some_forced_local;
  kodo_file *dynobj;
  elf_gotplt_union init_got_refcount;
  elf_gotplt_union init_plt_refcount;
  elf_gotplt_union init_got_offset;
  elf_gotplt_union init_plt_offset;
  uint64_t dynsymcount;
  elf_strtab *dynstr;
  uint64_t bucketcount;
  kodo_link_needed_list *needed;
  kodo_section *text_index_section;
  kodo_section *data_index_section;
  elf_link_hash_entry *hgot;
  elf_link_hash_entry *hplt;
  void *merge_info;
  ::stab_info stab_info;
  eh_frame_hdr_info eh_info;
  elf_link_local_dynamic_entry *dynlocal;
  kodo_link_needed_list *runpath;
  kodo_section *tls_sec;
  uint64_t tls_size;
  elf_link_loaded_list *loaded;
  kodo_section *sgot;
  kodo_section *sgotplt;
  kodo_section *srelgot;
  kodo_section *splt;
  kodo_section *srelplt;
  kodo_section *ifunc_got_plt;
  kodo_section *ifunc_plt;
  kodo_section *ifunc_rel_plt;
  kodo_section *ifunc_rel;
  // The chunks that hold what garbage collection's marking reads of the
  // inputs, the last made first (_kodo_elf_gc_hold_input).
  struct elf_gc_held_chunk *gc_held;
};

// Makes h local to the output; the table keeps that some entry is.
inline void elf_link_force_local(elf_link_hash_table *htab, elf_link_hash_entry *h) {
  h->forced_local = 1;
  htab->some_forced_local = true;
}

inline elf_link_hash_table *elf_hash_table(const kodo_link_info *info) {
  return reinterpret_cast<elf_link_hash_table *>(info->hash);
}
inline bool is_elf_hash_table(const kodo_link_hash_table *t) { return t && t->type == kodo_link_elf_hash_table; }

inline elf_link_hash_entry *elf_link_hash_lookup(elf_link_hash_table *t, const char *name, bool create, bool copy,
                                                 bool follow) {
  return reinterpret_cast<elf_link_hash_entry *>(kodo_link_hash_lookup(&t->root, name, create, copy, follow));
}

void elf_link_hash_traverse(elf_link_hash_table *, bool (*)(elf_link_hash_entry *, void *), void *);
// elf_link_hash_traverse for visits that read only what reads says
// (kodo_link_walk_...).
void elf_link_hash_traverse_reading(elf_link_hash_table *, bool (*)(elf_link_hash_entry *, void *), void *,
                                    unsigned int reads);

// A cursor over one input section's relocations with its file's local
// symbols and link entries.
struct elf_reloc_cookie {
  elf_internal_rela *rels, *rel, *relend;
  elf_internal_sym *locsyms;
  kodo_file *abfd;
  size_t locsymcount;
  size_t extsymoff;
  elf_link_hash_entry **sym_hashes;
  int r_sym_shift;
  bool bad_symtab;
};

// State of a traversal over the link table.
struct elf_info_failed {
  kodo_link_info *info;
  kodo_version_node *verdefs;
  bool failed;
};

// Discard actions of the back end's action_discarded hook.
constexpr unsigned COMPLAIN = 1;
constexpr unsigned PRETEND = 2;

// The state of one ELF final link; also handed to the back end's symbol
// output hooks.
// The class of a dynamic relocation for sorting (the back end's
// reloc_type_class hook).
using elf_reloc_class = elf_reloc_type_class;

struct elf_final_link_state {
  kodo_link_info *link_info;
  kodo_file *output;
  kodo_strtab *symbol_strings;
  kodo_section *dynsym_section;
  kodo_section *hash_section;
  kodo_section *versym_section;
  unsigned char *contents_buffer;
  unsigned char *external_relocs_buffer;
  elf_internal_rela *internal_relocs_buffer;
  unsigned char *external_syms_buffer;
  uint32_t *local_shndx_buffer;
  elf_internal_sym *internal_syms_buffer;
  int64_t *local_indexes;
  kodo_section **local_sections;
  unsigned char *symbol_buffer;
  uint32_t *shndx_buffer;
  uint64_t buffered_count;
  uint64_t symbol_buffer_capacity;
  uint64_t shndx_buffer_capacity;
  // Set while the symbol written is a link-table entry's own: the table
  // holds each name once, so only names written otherwise can repeat it.
  bool distinct_name;
};

// The writer of one output symbol: 0 failure, 1 written, 2 dropped.
int elf_link_output_sym(elf_final_link_state *, const char *, elf_internal_sym *, kodo_section *,
                        elf_link_hash_entry *);
bool elf_link_flush_output_syms(elf_final_link_state *, const elf_backend_data *);
bool elf_link_output_extsym(elf_link_hash_entry *, void *);
struct elf_extsym_pass {
  bool failed;
  bool local_pass;
  elf_final_link_state *flinfo;
};
// Whether an input section is an SHF_LINK_ORDER section of an ELF file of
// the output's class; the address of the section it is linked to is
// stored (0 without one; with the flag, a missing sh_link is reported).
bool _kodo_elf_link_order_vma(const kodo_file *output, kodo_section *, bool report, kodo_vma *);
bool elf_fixup_link_order(kodo_file *, kodo_section *);

// --------------------------------------------------------- hash table
bool _kodo_elf_link_hash_table_init(elf_link_hash_table *, kodo_file *,
                                    kodo_hash_entry *(*)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                    unsigned entsize, elf_target_id);
kodo_link_hash_table *_kodo_elf_link_hash_table_create(kodo_file *);
kodo_hash_entry *_kodo_elf_link_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
void _kodo_elf_link_hash_copy_indirect(kodo_link_info *, elf_link_hash_entry *, elf_link_hash_entry *);
void _kodo_elf_link_hash_hide_symbol(kodo_link_info *, elf_link_hash_entry *, bool);
bool _kodo_elf_link_hash_fixup_symbol(kodo_link_info *, elf_link_hash_entry *);
bool _kodo_elf_dynamic_symbol_p(elf_link_hash_entry *, kodo_link_info *, bool ignore_protected);
bool _kodo_elf_symbol_refs_local_p(elf_link_hash_entry *, kodo_link_info *, bool local_protected);
/* Whether H has one value wherever the output is loaded: a symbol of the
   absolute section or of a just-symbols file that the linker's script does
   not assign otherwise, or one the script gives such a value.  VALUES_SET
   tells that the script's values are in (the relocation of sections);
   before, while the dynamic relocations are sized, a symbol the script
   assigns otherwise is taken as not absolute whatever it holds yet, so that
   the sizing never counts less than the relocation writes.  */
bool _kodo_elf_symbol_absolute_p(const elf_link_hash_entry *h, bool values_set);
/* Whether a reference to H from this output needs no dynamic relocation for
   H's value: H is absolute and binds locally.  */
bool _kodo_elf_absolute_local_p(elf_link_hash_entry *h, kodo_link_info *info, bool values_set);
/* Whether the target of a relocation, once the script's values are in, is
   absolute: H, or the local symbol R_SYMNDX of section SEC when H is null;
   a relocation that names no symbol is against the absolute section.  */
bool _kodo_elf_reloc_target_absolute_p(const elf_link_hash_entry *h, unsigned long r_symndx, const kodo_section *sec);
/* Whether a GOT word of H, or of a local symbol (absolute when
   LOCAL_ABSOLUTE) when H is null, holds the symbol's value in a
   position-independent output with no dynamic relocation: the word is no
   thread-local one (TLS) and the symbol is absolute and binds locally.  */
bool _kodo_elf_got_word_is_value(kodo_link_info *info, elf_link_hash_entry *h, bool local_absolute, bool tls,
                                 bool values_set);
/* Whether an offset of H in this module's thread-local block is not to be
   had: H is a variable the link does not define, not yet reported
   (WARNED), and no dynamic relocation gives such an offset.  */
bool _kodo_elf_dtprel_unresolved_p(const elf_link_hash_entry *h, bool warned);
/* Reports the relocation of type TYPE_NAME at OFFSET in SECTION of INPUT,
   pc-relative to an absolute symbol (H, or the local symbol R_SYMNDX when
   H is null, named SYM_NAME; the absolute section for one that names no
   symbol) in a position-independent output, where no dynamic relocation
   gives the distance (the loader adds the load address to any that names
   no dynamic symbol), and sets the bad-value error.  */
void _kodo_elf_report_absolute_pc_relative(kodo_file *input, kodo_section *section, kodo_vma offset,
                                           const char *type_name, const elf_link_hash_entry *h, unsigned long r_symndx,
                                           const char *sym_name);
bool _kodo_elf_hash_symbol(elf_link_hash_entry *);
bool _kodo_elf_common_definition(elf_internal_sym *);
unsigned _kodo_elf_common_section_index(kodo_section *);
kodo_section *_kodo_elf_common_section(kodo_section *);
kodo_vma _kodo_elf_default_got_elt_size(kodo_file *, kodo_link_info *, elf_link_hash_entry *, kodo_file *,
                                        unsigned long);
kodo_section *_kodo_elf_tls_setup(kodo_file *, kodo_link_info *);
bool _kodo_elf_default_relocs_compatible(const kodo_target *, const kodo_target *);
bool _kodo_elf_relocs_compatible(const kodo_target *, const kodo_target *);

// --------------------------------------------------- adding symbols
bool kodo_elf_link_add_symbols(kodo_file *, kodo_link_info *);
elf_link_hash_entry *_kodo_elf_archive_symbol_lookup(kodo_file *, kodo_link_info *, const char *);
// The distinguished error answer of archive_symbol_lookup.
inline elf_link_hash_entry *const elf_archive_lookup_error = reinterpret_cast<elf_link_hash_entry *>(-1);
bool _kodo_elf_merge_symbol(kodo_file *, kodo_link_info *, const char *, elf_internal_sym *, kodo_section **,
                            kodo_vma *, unsigned *pold_alignment, elf_link_hash_entry **, bool *skip, bool *override,
                            bool *type_change_ok, bool *size_change_ok, elf_link_hash_entry *known = nullptr);
bool _kodo_elf_add_default_symbol(kodo_file *, kodo_link_info *, elf_link_hash_entry *, const char *,
                                  elf_internal_sym *, kodo_section **, kodo_vma *, bool *dynsym, bool override);
void elf_merge_st_other(kodo_file *, elf_link_hash_entry *, const elf_internal_sym *, bool definition, bool dynamic);
elf_internal_rela *_kodo_elf_link_read_relocs(kodo_file *, kodo_section *, void *external, elf_internal_rela *,
                                              bool keep);
bool _kodo_elf_link_output_relocs(kodo_file *, kodo_section *, elf_internal_shdr *, elf_internal_rela *);
// Reports that the relocation named reloc_name at offset in isec, against
// sym_name, could not be applied with the given status.
void _kodo_elf_report_reloc_status(kodo_file *ibfd, kodo_section *isec, kodo_vma offset, const char *reloc_name,
                                   const char *sym_name, kodo_reloc_status status);

// ---------------------------------------------- dynamic sections
bool _kodo_elf_link_create_dynstrtab(kodo_file *, kodo_link_info *);
bool _kodo_elf_link_create_dynamic_sections(kodo_file *, kodo_link_info *);
bool _kodo_elf_create_dynamic_sections(kodo_file *, kodo_link_info *);
bool _kodo_elf_create_got_section(kodo_file *, kodo_link_info *);
elf_link_hash_entry *_kodo_elf_define_linkage_sym(kodo_file *, kodo_link_info *, kodo_section *, const char *);
bool kodo_elf_link_record_dynamic_symbol(kodo_link_info *, elf_link_hash_entry *);
void kodo_elf_link_mark_dynamic_symbol(kodo_link_info *, elf_link_hash_entry *, const elf_internal_sym *);
int kodo_elf_link_record_local_dynamic_symbol(kodo_link_info *, kodo_file *, long);
int64_t _kodo_elf_link_lookup_local_dynindx(kodo_link_info *, kodo_file *, long);
bool check_dynsym(kodo_file *, elf_internal_sym *);
bool _kodo_elf_add_dynamic_entry(kodo_link_info *, uint64_t tag, uint64_t val);
// COUNT entries of one tag and value at once.
bool _kodo_elf_add_dynamic_entries(kodo_link_info *, uint64_t tag, uint64_t val, kodo_size_type count);
int elf_add_dt_needed_tag(kodo_file *, kodo_link_info *, const char *soname, bool do_it);
bool _kodo_elf_fix_symbol_flags(elf_link_hash_entry *, elf_info_failed *);
bool _kodo_elf_adjust_dynamic_symbol(elf_link_hash_entry *, void *);
bool _kodo_elf_adjust_dynamic_copy(elf_link_hash_entry *, kodo_section *);
bool _kodo_elf_export_symbol(elf_link_hash_entry *, void *);
bool kodo_elf_record_link_assignment(kodo_file *, kodo_link_info *, const char *, bool provide, bool hidden);
kodo_section *_kodo_elf_make_dynamic_reloc_section(kodo_section *, kodo_file *dynobj, unsigned alignment, kodo_file *,
                                                   bool is_rela);
kodo_section *_kodo_elf_get_dynamic_reloc_section(kodo_file *, kodo_section *, bool is_rela);
bool _kodo_elf_link_omit_section_dynsym(kodo_file *, kodo_link_info *, kodo_section *);
void _kodo_elf_init_1_index_section(kodo_file *, kodo_link_info *);
void _kodo_elf_init_2_index_sections(kodo_file *, kodo_link_info *);
void kodo_elf_set_dt_needed_name(kodo_file *, const char *);
int kodo_elf_get_dyn_lib_class(kodo_file *);
void kodo_elf_set_dyn_lib_class(kodo_file *, int);
kodo_link_needed_list *kodo_elf_get_needed_list(kodo_file *, kodo_link_info *);
kodo_link_needed_list *kodo_elf_get_runpath_list(kodo_file *, kodo_link_info *);
bool kodo_elf_get_kodo_needed_list(kodo_file *, kodo_link_needed_list **);

// ------------------------------------------------------------ versions
bool _kodo_elf_link_assign_sym_version(elf_link_hash_entry *, void *);
struct elf_find_verdep_info {
  kodo_link_info *info;
  unsigned vers;
  bool failed;
};
bool _kodo_elf_link_find_version_dependencies(elf_link_hash_entry *, void *);
bool elf_link_check_versioned_symbol(kodo_link_info *, const elf_backend_data *, elf_link_hash_entry *);
bool elf_mark_script_symver(kodo_link_info *, kodo_version_node *);
bool elf_check_undefined_versions(kodo_link_info *, kodo_version_node *);
bool elf_build_version_definitions(kodo_file *, kodo_link_info *, kodo_version_node *, const char *soname,
                                   uint64_t soname_indx);
bool elf_build_version_requirements(kodo_file *, kodo_link_info *);

// ------------------------------------------------------------- sizing
bool kodo_elf_size_dynamic_sections(kodo_file *, const char *soname, const char *rpath, const char *filter_shlib,
                                    const char *audit, const char *depaudit, const char *const *auxiliary_filters,
                                    kodo_link_info *, kodo_section **sinterpptr, kodo_version_node *verdefs);
bool kodo_elf_size_dynsym_hash_dynstr(kodo_file *, kodo_link_info *);
uint64_t _kodo_elf_link_renumber_dynsyms(kodo_file *, kodo_link_info *, uint64_t *section_sym_count);
uint64_t compute_bucket_count(kodo_link_info *, const unsigned long *hashcodes, uint64_t nsyms, bool gnu_hash);

// ------------------------------------------------------ garbage collection
bool kodo_elf_gc_sections(kodo_file *, kodo_link_info *);
typedef kodo_section *(*elf_gc_mark_hook_fn)(kodo_section *, kodo_link_info *, elf_internal_rela *,
                                             elf_link_hash_entry *, elf_internal_sym *);
bool _kodo_elf_gc_mark(kodo_link_info *, kodo_section *, elf_gc_mark_hook_fn);
bool _kodo_elf_gc_mark_reloc(kodo_link_info *, kodo_section *, elf_gc_mark_hook_fn, elf_reloc_cookie *);
kodo_section *_kodo_elf_gc_mark_rsec(kodo_link_info *, kodo_section *, elf_gc_mark_hook_fn, elf_reloc_cookie *);
kodo_section *_kodo_elf_gc_mark_hook(kodo_section *, kodo_link_info *, elf_internal_rela *, elf_link_hash_entry *,
                                     elf_internal_sym *);
void _kodo_elf_gc_keep(kodo_link_info *);
bool kodo_elf_gc_mark_dynamic_ref_symbol(elf_link_hash_entry *, void *);
bool kodo_elf_gc_record_vtinherit(kodo_file *, kodo_section *, elf_link_hash_entry *, kodo_vma);
bool kodo_elf_gc_record_vtentry(kodo_file *, kodo_section *, elf_link_hash_entry *, kodo_vma);
// In a link that collects garbage, holds in memory what the marking reads
// of an input: its local symbols and the bytes of its relocations.
void _kodo_elf_gc_hold_input(kodo_file *, kodo_link_info *);
// Lets go of what an input holds for the marking.
void _kodo_elf_gc_release_input(kodo_file *);
// Gives back to the system the chunks that held what the marking read.
void _kodo_elf_gc_free_held(elf_link_hash_table *);
bool init_reloc_cookie(elf_reloc_cookie *, kodo_link_info *, kodo_file *);
bool init_reloc_cookie_rels(elf_reloc_cookie *, kodo_link_info *, kodo_file *, kodo_section *);
bool init_reloc_cookie_for_section(elf_reloc_cookie *, kodo_link_info *, kodo_section *);
void fini_reloc_cookie(elf_reloc_cookie *, kodo_file *);
void fini_reloc_cookie_rels(elf_reloc_cookie *, kodo_section *);
void fini_reloc_cookie_for_section(elf_reloc_cookie *, kodo_section *);
bool kodo_elf_gc_common_finalize_got_offsets(kodo_file *, kodo_link_info *);
bool kodo_elf_gc_common_final_link(kodo_file *, kodo_link_info *);

// ------------------------------------------------- link-once, discarding
void _kodo_elf_section_already_linked(kodo_file *, kodo_section *, kodo_link_info *);
const char *section_signature(kodo_section *);
bool kodo_elf_match_symbols_in_sections(kodo_section *, kodo_section *, kodo_link_info *);
kodo_section *_kodo_elf_check_kept_section(kodo_section *, kodo_link_info *);
bool kodo_elf_reloc_symbol_deleted_p(kodo_vma, void *cookie);
bool kodo_elf_discard_info(kodo_file *, kodo_link_info *);
unsigned _kodo_elf_default_action_discarded(kodo_section *);
// Not the absolute section itself, sent to it, and neither merged nor just
// symbols.
// The group section a member section belongs to, or null.
inline kodo_section *elf_sec_group(const kodo_section *s) { return elf_group_section(elf_sec_data(s)); }

// The section of a symbol read from a file: the undefined, absolute and
// common sections for their indexes, else the file's section of that
// index (null when there is none).
inline kodo_section *elf_symbol_section(kodo_file *f, const elf_internal_sym *isym) {
  if (isym->st_shndx == SHN_UNDEF) return &kodo_und_section;
  if (isym->st_shndx == SHN_ABS) return &kodo_abs_section;
  if (isym->st_shndx == SHN_COMMON) return &kodo_com_section;
  return kodo_section_from_elf_index(f, isym->st_shndx);
}

// The value of a thread-local symbol is an offset in the TLS segment, which a
// section that is not thread-local is no part of: false, reported against
// ABFD (symbol names in its section STRTAB), when ISYM is one defined in such
// a section SEC of ABFD.
bool _kodo_elf_tls_symbol_placed(kodo_file *abfd, unsigned strtab, const elf_internal_sym *isym,
                                 const kodo_section *sec);

inline bool elf_discarded_section(const kodo_section *s) {
  return !kodo_is_abs_section(s) && s->output_section && kodo_is_abs_section(s->output_section) &&
         s->info_type != sec_info_type_merge && s->info_type != sec_info_type_justsyms;
}

// ------------------------------------------------------- exception frames
void _kodo_elf_begin_eh_frame_parsing(kodo_link_info *);
void _kodo_elf_end_eh_frame_parsing(kodo_link_info *);
void _kodo_elf_parse_eh_frame(kodo_file *, kodo_link_info *, kodo_section *, elf_reloc_cookie *);
bool _kodo_elf_gc_mark_fdes(kodo_link_info *, kodo_section *, kodo_section *eh_frame, elf_gc_mark_hook_fn,
                            elf_reloc_cookie *);
bool _kodo_elf_discard_section_eh_frame(kodo_file *, kodo_link_info *, kodo_section *, bool (*)(kodo_vma, void *),
                                        elf_reloc_cookie *);
bool _kodo_elf_write_section_eh_frame(kodo_file *, kodo_link_info *, kodo_section *, unsigned char *);
kodo_vma _kodo_elf_eh_frame_section_offset(kodo_file *, kodo_link_info *, kodo_section *, kodo_vma);
unsigned _kodo_elf_eh_frame_address_size(kodo_file *, kodo_section *);
bool _kodo_elf_can_make_relative(kodo_file *, kodo_link_info *, kodo_section *);
bool _kodo_elf_maybe_strip_eh_frame_hdr(kodo_link_info *);
bool _kodo_elf_discard_section_eh_frame_hdr(kodo_file *, kodo_link_info *);
bool _kodo_elf_write_section_eh_frame_hdr(kodo_file *, kodo_link_info *);
unsigned _kodo_elf_encode_eh_address(kodo_file *, kodo_link_info *, kodo_section *, kodo_vma, kodo_section *, kodo_vma,
                                     kodo_vma *);

// ------------------------------------------------------ mergeable sections
bool _kodo_elf_merge_sections(kodo_file *, kodo_link_info *);
bool _kodo_add_merge_section(kodo_file *, void **psinfo, kodo_section *, void **psecinfo);
bool _kodo_merge_sections(kodo_file *, kodo_link_info *, void *, void (*)(kodo_file *, kodo_section *));
kodo_vma _kodo_merged_section_offset(kodo_file *, kodo_section **, void *, kodo_vma);
bool _kodo_write_merged_section(kodo_file *, kodo_section *, void *);

// ----------------------------------------------------------------- stabs
bool _kodo_link_section_stabs(kodo_file *, ::stab_info *, kodo_section *, kodo_section *, void **psecinfo,
                              kodo_size_type *pstring_offset);
bool _kodo_discard_section_stabs(kodo_file *, kodo_section *, void *, bool (*)(kodo_vma, void *), void *);
bool _kodo_write_section_stabs(kodo_file *, stab_info *, kodo_section *, void **psecinfo, unsigned char *);
bool _kodo_write_stab_strings(kodo_file *, stab_info *);
kodo_vma _kodo_stab_section_offset(kodo_section *, void *, kodo_vma);

// ------------------------------------------------------ complex relocations
bool eval_symbol(kodo_vma *result, const char **symp, kodo_file *, elf_final_link_state *, kodo_vma dot,
                 elf_internal_sym *, size_t locsymcount, bool signed_p);
kodo_reloc_status kodo_elf_perform_complex_relocation(kodo_file *, kodo_section *, unsigned char *, elf_internal_rela *,
                                                      kodo_vma relocation);

// -------------------------------------------------------------- final link
bool kodo_elf_final_link(kodo_file *, kodo_link_info *);
bool _kodo_elf_link_size_reloc_section(kodo_file *, elf_internal_shdr *, kodo_section *);
bool _kodo_elf_link_sec_merge_syms(elf_link_hash_entry *, void *);
bool _kodo_elf_match_sections_by_type(kodo_file *, const kodo_section *, kodo_file *, const kodo_section *);
bool elf_link_input_kodo(elf_final_link_state *, kodo_file *);
bool elf_reloc_link_order(kodo_file *, kodo_link_info *, kodo_section *, kodo_link_order *);
void _kodo_elf_link_just_syms(kodo_section *, kodo_link_info *);
void _kodo_elf_copy_link_hash_symbol_type(kodo_file *, kodo_link_hash_entry *, kodo_link_hash_entry *);

// Releasing the link-wide state kept outside the table's memory.
void elf_free_merge_info(void *, bool sections_live);
void elf_free_stab_info(::stab_info *);
void elf_free_eh_frame_info(eh_frame_hdr_info *);
void _kodo_elf_link_hash_table_free(kodo_link_hash_table *);

// Small helpers shared by the passes.
inline unsigned elf_r_sym_shift(const kodo_file *f) {
  return get_elf_backend_data(f)->size_info->arch_size == 32 ? 8 : 32;
}
inline uint64_t elf_r_sym(const kodo_file *f, uint64_t info) { return info >> elf_r_sym_shift(f); }
inline uint64_t elf_r_type(const kodo_file *f, uint64_t info) {
  return elf_r_sym_shift(f) == 8 ? (info & 0xff) : (info & 0xffffffff);
}
inline uint64_t elf_r_info(const kodo_file *f, uint64_t sym, uint64_t type) {
  return elf_r_sym_shift(f) == 8 ? (sym << 8 | (type & 0xff)) : (sym << 32 | (type & 0xffffffff));
}
// Whether an output section is not in the output's section list (the
// absolute section of discarded inputs counts as removed).
inline bool elf_output_section_removed(const kodo_file *obfd, const kodo_section *os) {
  if (!os) return false;
  return os->next ? os->next->prev != os : obfd->last_section != os;
}
// Local-symbol count of a file: all symbols with a bad symbol table, else
// the symbol table's sh_info.
inline size_t elf_local_count(const kodo_file *f) {
  const elf_obj_tdata *t = elf_tdata(f);
  if (t->bad_symtab) {
    const elf_internal_shdr *h = &t->symtab_hdr;
    return h->sh_entsize ? h->sh_size / h->sh_entsize : 0;
  }
  return t->symtab_hdr.sh_info;
}
inline size_t elf_symbol_count(const kodo_file *f) {
  const elf_internal_shdr *h = &elf_tdata(f)->symtab_hdr;
  return h->sh_entsize ? h->sh_size / h->sh_entsize : 0;
}

#endif
