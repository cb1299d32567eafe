// Internal interface of the ELF layer: the back-end table, the per-class size
// record, the per-file and per-section ELF data, the ELF symbol record, the
// section-name string table, the segment map, object attributes, and the
// routines that the ELF readers, writers, the linker and the back ends share.
#ifndef KODO_ELF_KODO_H
#define KODO_ELF_KODO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kodo/kodo.h"
#include "kodo/libkodo.h"
#include "kodo/cursor.h"
#include "kodo/elf/common.h"
#include "kodo/elf/internal.h"

struct elf_link_hash_entry;
struct elf_link_hash_table;
struct elf_reloc_cookie;
struct kodo_link_hash_entry;

// Which extension of the per-file data (and of the ELF link hash table) a
// file carries.
enum elf_target_id : unsigned {
  PPC32_ELF_DATA = 18,
  PPC64_ELF_DATA = 19,
  GENERIC_ELF_DATA = 26,
};

// Class routines and record sizes, one constant instance per ELF class.
struct elf_size_info {
  unsigned char sizeof_ehdr, sizeof_phdr, sizeof_shdr;
  unsigned char sizeof_rel, sizeof_rela, sizeof_sym, sizeof_dyn;
  unsigned char sizeof_note, sizeof_hash_entry;
  unsigned char int_rels_per_ext_rel;
  unsigned char arch_size, log_file_align, elfclass, ev_current;

  int (*write_out_phdrs)(kodo_file *, const elf_internal_phdr *, unsigned);
  bool (*write_shdrs_and_ehdr)(kodo_file *);
  bool (*checksum_contents)(kodo_file *, void (*)(const void *, size_t, void *), void *);
  void (*write_relocs)(kodo_file *, kodo_section *, void *failed);
  bool (*swap_symbol_in)(kodo_file *, const void *, const void *, elf_internal_sym *);
  void (*swap_symbol_out)(kodo_file *, const elf_internal_sym *, void *, void *);
  bool (*slurp_reloc_table)(kodo_file *, kodo_section *, kodo_symbol **, bool);
  long (*slurp_symbol_table)(kodo_file *, kodo_symbol **, bool);
  void (*swap_dyn_in)(kodo_file *, const void *, elf_internal_dyn *);
  void (*swap_dyn_out)(kodo_file *, const elf_internal_dyn *, void *);
  void (*swap_reloc_in)(kodo_file *, const unsigned char *, elf_internal_rela *);
  void (*swap_reloc_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
  void (*swap_reloca_in)(kodo_file *, const unsigned char *, elf_internal_rela *);
  void (*swap_reloca_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
};

extern const elf_size_info kodo_elf32_size_info;
extern const elf_size_info kodo_elf64_size_info;

// A name with a fixed ELF type and flags. suffix_length: 0 the name must
// equal the prefix, -1 anything may follow, -2 the name may end or go on
// with '.', n > 0 the name must end with the n characters stored after the
// prefix.
struct elf_special_section {
  const char *prefix;
  int prefix_length;
  int suffix_length;
  unsigned type;
  uint64_t attr;
};

// Relocation class of a dynamic relocation, for sorting.
enum elf_reloc_type_class {
  reloc_class_normal = 0,
  reloc_class_relative = 1,
  reloc_class_plt = 2,
  reloc_class_copy = 3,
  // Runs a resolver when applied (an indirect function's relocation).
  reloc_class_ifunc = 4,
};

// Flag bits of the back-end table's flag word.
constexpr uint32_t ELF_BED_CTORS_BY_NAME = 1u << 0;
constexpr uint32_t ELF_BED_TYPE_CHANGE_OK = 1u << 1;
constexpr uint32_t ELF_BED_MAY_USE_REL_P = 1u << 2;
constexpr uint32_t ELF_BED_MAY_USE_RELA_P = 1u << 3;
constexpr uint32_t ELF_BED_DEFAULT_USE_RELA_P = 1u << 4;
constexpr uint32_t ELF_BED_RELA_PLTS_AND_COPIES_P = 1u << 5;
constexpr uint32_t ELF_BED_RELA_NORMAL = 1u << 6;
constexpr uint32_t ELF_BED_SIGN_EXTEND_VMA = 1u << 7;
constexpr uint32_t ELF_BED_WANT_GOT_PLT = 1u << 8;
constexpr uint32_t ELF_BED_PLT_READONLY = 1u << 9;
constexpr uint32_t ELF_BED_WANT_PLT_SYM = 1u << 10;
constexpr uint32_t ELF_BED_PLT_NOT_LOADED = 1u << 11;
constexpr uint32_t elf_bed_plt_alignment(unsigned log2) { return (log2 & 0xf) << 12; }
constexpr uint32_t ELF_BED_CAN_GC_SECTIONS = 1u << 16;
constexpr uint32_t ELF_BED_CAN_REFCOUNT = 1u << 17;
constexpr uint32_t ELF_BED_WANT_GOT_SYM = 1u << 18;
constexpr uint32_t ELF_BED_WANT_DYNBSS = 1u << 19;
constexpr uint32_t ELF_BED_WANT_P_PADDR_SET_TO_ZERO = 1u << 20;
constexpr uint32_t ELF_BED_DEFAULT_EXECSTACK = 1u << 21;

typedef void (*elf_report_fn)(const char *, ...);

// The back-end table of one ELF target family. A null hook means the generic
// code does its default.
struct elf_backend_data {
  kodo_architecture arch;
  int elf_machine_code;  // 0 marks a generic table
  int elf_osabi;
  uint64_t maxpagesize, minpagesize, commonpagesize;
  uint32_t dynamic_sec_flags;
  void (*elf_info_to_howto)(kodo_file *, kodo_reloc *, elf_internal_rela *);
  void (*elf_info_to_howto_rel)(kodo_file *, kodo_reloc *, elf_internal_rela *);
  bool (*sym_is_global)(kodo_file *, kodo_symbol *);
  bool (*object_p)(kodo_file *);
  void (*symbol_processing)(kodo_file *, kodo_symbol *);
  bool (*symbol_table_processing)(kodo_file *, struct elf_symbol_type *, unsigned);
  int (*get_symbol_type)(elf_internal_sym *, int);
  elf_link_hash_entry *(*archive_symbol_lookup)(kodo_file *, kodo_link_info *, const char *);
  bool (*name_local_section_symbols)(kodo_file *);
  bool (*section_processing)(kodo_file *, elf_internal_shdr *);
  bool (*section_from_shdr)(kodo_file *, elf_internal_shdr *, const char *, int);
  bool (*section_flags)(uint32_t *, const elf_internal_shdr *);
  const elf_special_section *(*get_sec_type_attr)(kodo_file *, kodo_section *);
  bool (*section_from_phdr)(kodo_file *, elf_internal_phdr *, int, const char *);
  bool (*fake_sections)(kodo_file *, elf_internal_shdr *, kodo_section *);
  bool (*section_from_kodo_section)(kodo_file *, kodo_section *, int *);
  bool (*add_symbol_hook)(kodo_file *, kodo_link_info *, elf_internal_sym *, const char **, uint32_t *, kodo_section **,
                          kodo_vma *);
  int (*link_output_symbol_hook)(kodo_link_info *, const char *, elf_internal_sym *, kodo_section *,
                                 elf_link_hash_entry *);
  bool (*create_dynamic_sections)(kodo_file *, kodo_link_info *);
  bool (*omit_section_dynsym)(kodo_file *, kodo_link_info *, kodo_section *);
  bool (*relocs_compatible)(const kodo_target *, const kodo_target *);
  bool (*check_relocs)(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);
  bool (*check_directives)(kodo_file *, kodo_link_info *);
  bool (*as_needed_cleanup)(kodo_file *, kodo_link_info *);
  bool (*adjust_dynamic_symbol)(kodo_link_info *, elf_link_hash_entry *);
  bool (*always_size_sections)(kodo_file *, kodo_link_info *);
  bool (*size_dynamic_sections)(kodo_file *, kodo_link_info *);
  void (*init_index_section)(kodo_file *, kodo_link_info *);
  int (*relocate_section)(kodo_file *, kodo_link_info *, kodo_file *, kodo_section *, unsigned char *,
                          elf_internal_rela *, elf_internal_sym *, kodo_section **);
  bool (*finish_dynamic_symbol)(kodo_file *, kodo_link_info *, elf_link_hash_entry *, elf_internal_sym *);
  bool (*finish_dynamic_sections)(kodo_file *, kodo_link_info *);
  void (*begin_write_processing)(kodo_file *, kodo_link_info *);
  void (*final_write_processing)(kodo_file *, bool);
  int (*additional_program_headers)(kodo_file *, kodo_link_info *);
  bool (*modify_segment_map)(kodo_file *, kodo_link_info *);
  bool (*modify_program_headers)(kodo_file *, kodo_link_info *);
  void (*gc_keep)(kodo_link_info *);
  bool (*gc_mark_dynamic_ref)(elf_link_hash_entry *, void *);
  kodo_section *(*gc_mark_hook)(kodo_section *, kodo_link_info *, elf_internal_rela *, elf_link_hash_entry *,
                                elf_internal_sym *);
  bool (*gc_mark_extra_sections)(kodo_link_info *, void *);
  bool (*gc_sweep_hook)(kodo_file *, kodo_link_info *, kodo_section *, const elf_internal_rela *);
  void (*post_process_headers)(kodo_file *, kodo_link_info *);
  const char *(*print_symbol_all)(kodo_file *, FILE *, kodo_symbol *);
  bool (*output_arch_local_syms)(kodo_file *, kodo_link_info *, void *, void *);
  bool (*output_arch_syms)(kodo_file *, kodo_link_info *, void *, void *);
  void (*copy_indirect_symbol)(kodo_link_info *, elf_link_hash_entry *, elf_link_hash_entry *);
  void (*hide_symbol)(kodo_link_info *, elf_link_hash_entry *, bool);
  bool (*fixup_symbol)(kodo_link_info *, elf_link_hash_entry *);
  void (*merge_symbol_attribute)(elf_link_hash_entry *, const elf_internal_sym *, bool, bool);
  const char *(*get_target_dtag)(uint64_t);
  bool (*ignore_undef_symbol)(elf_link_hash_entry *);
  bool (*emit_relocs)(kodo_file *, kodo_section *, elf_internal_shdr *, elf_internal_rela *);
  unsigned (*count_relocs)(kodo_link_info *, kodo_section *);
  bool (*grok_prstatus)(kodo_file *, elf_internal_note *);
  bool (*grok_psinfo)(kodo_file *, elf_internal_note *);
  char *(*write_core_note)(kodo_file *, char *, int *, int, ...);
  elf_reloc_type_class (*reloc_type_class)(const elf_internal_rela *);
  bool (*discard_info)(kodo_file *, elf_reloc_cookie *, kodo_link_info *);
  bool (*ignore_discarded_relocs)(kodo_section *);
  unsigned (*action_discarded)(kodo_section *);
  unsigned (*eh_frame_address_size)(kodo_file *, kodo_section *);
  bool (*can_make_relative_eh_frame)(kodo_file *, kodo_link_info *, kodo_section *);
  bool (*can_make_lsda_relative_eh_frame)(kodo_file *, kodo_link_info *, kodo_section *);
  unsigned (*encode_eh_address)(kodo_file *, kodo_link_info *, kodo_section *, kodo_vma, kodo_section *, kodo_vma,
                                kodo_vma *);
  bool (*write_section)(kodo_file *, kodo_link_info *, kodo_section *, unsigned char *);
  void *spare_slot_1, *spare_slot_2, *spare_slot_3;
  kodo_file *(*kodo_from_remote_memory)(kodo_file *, kodo_vma, kodo_vma *, int (*)(kodo_vma, unsigned char *, size_t));
  kodo_vma (*plt_sym_val)(kodo_vma, const kodo_section *, const kodo_reloc *);
  bool (*common_definition)(elf_internal_sym *);
  unsigned (*common_section_index)(kodo_section *);
  kodo_section *(*common_section)(kodo_section *);
  bool (*merge_symbol)(kodo_link_info *, void *);
  bool (*elf_hash_symbol)(elf_link_hash_entry *);
  bool (*is_function_type)(unsigned);
  elf_report_fn link_order_error_handler;
  const char *relplt_name;
  int elf_machine_alt1, elf_machine_alt2;
  const elf_size_info *size_info;
  const elf_special_section *special_sections;
  uint64_t got_header_size;
  kodo_vma (*got_elt_size)(kodo_file *, kodo_link_info *, elf_link_hash_entry *, kodo_file *, unsigned long);
  const char *obj_attrs_vendor;
  const char *obj_attrs_section;
  int (*obj_attrs_arg_type)(int);
  unsigned obj_attrs_section_type;
  int (*obj_attrs_order)(int);
  uint32_t flags;
};

// The back-end table of a file's vector.
inline const elf_backend_data *get_elf_backend_data(const kodo_file *f) {
  return static_cast<const elf_backend_data *>(f->target->backend_data);
}
inline bool elf_bed_flag(const elf_backend_data *bed, uint32_t bit) { return (bed->flags & bit) != 0; }
inline unsigned elf_bed_plt_alignment_of(const elf_backend_data *bed) { return (bed->flags >> 12) & 0xf; }

// One attribute and the list of attributes with tags above 70.
struct obj_attribute {
  int type;
  unsigned i;
  char *s;
};
struct obj_attribute_list {
  obj_attribute_list *next;
  int tag;
  obj_attribute attr;
};

// One planned program header of an output.
struct elf_segment_map {
  elf_segment_map *next;
  unsigned long p_type;
  unsigned long p_flags;
  kodo_vma p_paddr;
  kodo_vma p_vaddr_offset;
  kodo_vma p_align;
  kodo_vma p_size;
  kodo_vma header_size;
  unsigned p_flags_valid : 1;
  unsigned p_paddr_valid : 1;
  unsigned p_align_valid : 1;
  unsigned p_size_valid : 1;
  unsigned includes_filehdr : 1;
  unsigned includes_phdrs : 1;
  unsigned count;
  kodo_section **sections;
};

struct elf_strtab;
struct stab_line_cache;

enum elf_dyn_lib_class {
  DYN_NORMAL = 0,
  DYN_AS_NEEDED = 1,
  DYN_DT_NEEDED = 2,
  DYN_NO_ADD_NEEDED = 4,
  DYN_NO_NEEDED = 8
};

// Per-file ELF data, the file's format_data. Back ends extend it by making a
// larger record that begins with this one.
struct elf_obj_tdata {
  elf_internal_ehdr elf_header;
  elf_internal_shdr **elf_sect_ptr;
  elf_internal_phdr *phdr;
  elf_segment_map *segment_map;
  elf_strtab *strtab_ptr;
  int num_locals, num_globals;
  unsigned num_elf_sections;
  int num_section_syms;
  kodo_symbol **section_syms;
  elf_internal_shdr symtab_hdr, shstrtab_hdr, strtab_hdr, dynsymtab_hdr, dynstrtab_hdr;
  elf_internal_shdr dynversym_hdr, dynverref_hdr, dynverdef_hdr, symtab_shndx_hdr;
  unsigned symtab_section, shstrtab_section, strtab_section, dynsymtab_section;
  unsigned symtab_shndx_section, dynversym_section, dynverdef_section, dynverref_section;
  int64_t next_file_pos;
  kodo_vma gp;
  unsigned gp_size;
  int core_signal, core_pid, core_lwpid;
  char *core_program, *core_command;
  elf_link_hash_entry **sym_hashes;
  void *local_got;
  const char *dt_name;
  const char *dt_audit;
  uint64_t program_header_size;
  void *line_info;
  void *dwarf1_find_line_info;
  void *dwarf2_find_line_info;
  void *function_index;  // elf_find_function's index of a symbol array
  kodo_section *eh_frame_hdr;
  elf_internal_shdr **group_sect_ptr;
  int num_group;
  unsigned cverdefs, cverrefs;
  unsigned stack_flags;
  elf_internal_verdef *verdef;
  elf_internal_verneed *verref;
  kodo_section *eh_frame_section;
  // What garbage collection's marking reads of an input, held in one block
  // of the link table's chunks from symbol adding until the marking is
  // done: the bytes of the
  // relocations of its sections (as their relocation headers' contents)
  // and, when gc_syms_held is set, the local symbols up to the last those
  // name (none, and gc_held_syms null, when they name none).
  void *gc_held;
  size_t gc_held_size;
  elf_internal_sym *gc_held_syms;
  bool gc_syms_held;
  // Given a virtual table's record by its relocations.
  bool has_vtables;
  elf_dyn_lib_class dyn_lib_class;
  bool is_link_output;
  bool bad_symtab;
  bool flags_init;
  // Set once a file's headers are read when none of its sections has
  // SHF_LINK_ORDER: the order of its sections needs no look at theirs.
  bool no_link_order;
  void *symbuf;
  // The attributes of tags below NUM_KNOWN_OBJ_ATTRIBUTES, one row per
  // vendor: made when the file is first given one (never for an input
  // without an attributes section), all default until then.
  obj_attribute (*known_obj_attributes)[NUM_KNOWN_OBJ_ATTRIBUTES];
  obj_attribute_list *other_obj_attributes[2];
  bool (*after_write_hook)(kodo_file *);
  uint64_t build_id_size;
  unsigned char *build_id;
  bool has_ifunc_symbols;
  elf_target_id object_id;
  unsigned char *sections_being_created;  // guards section header recursion of input files
};

inline elf_obj_tdata *elf_tdata(const kodo_file *f) { return static_cast<elf_obj_tdata *>(f->format_data); }

// Per-section ELF data, the section's format_data.
// What only some sections need, made on first use: the second relocation
// header of a section with both REL and RELA relocations, the dynamic
// relocations of a dynamic link, the frame entries of a code section, and
// of an output section that gets relocations, their counts in its two
// headers, the headers' section indexes and the hash entries of their
// symbols.
struct elf_section_extra {
  elf_internal_shdr *rel_hdr2;
  void *local_dynrel;
  kodo_section *sreloc;
  void *fde_list;
  unsigned rel_count, rel_count2;
  int rel_idx, rel_idx2;
  elf_link_hash_entry **rel_hashes;
};

// The ties of a section that is in a group or linked to another, made on
// first use: the group's name (in an output being written, its signature
// symbol), the group section, the next member of the group's circular
// list, and the section its header links to.
struct elf_section_links {
  union {
    const char *name;
    kodo_symbol *id;
  } group;
  kodo_section *sec_group;
  kodo_section *next_in_group;
  kodo_section *linked_to;
};

struct elf_section_data {
  // What relaxation and the final link read of every input section first.
  elf_internal_rela *relocs;
  elf_section_extra *extra;  // null until one of its fields is set
  void *sec_info;
  int this_idx;
  int dynindx;
  elf_internal_shdr this_hdr;
  elf_internal_shdr rel_hdr;
  elf_section_links *links;  // null until one of its fields is set
};

inline elf_section_data *elf_sec_data(const kodo_section *s) { return static_cast<elf_section_data *>(s->format_data); }
// The fields of the extra record, null while it is not made.
inline elf_internal_shdr *elf_rel_hdr2(const elf_section_data *d) { return d->extra ? d->extra->rel_hdr2 : nullptr; }
inline void *elf_local_dynrel(const elf_section_data *d) { return d->extra ? d->extra->local_dynrel : nullptr; }
inline kodo_section *elf_sreloc(const elf_section_data *d) { return d->extra ? d->extra->sreloc : nullptr; }
inline void *elf_fde_list(const elf_section_data *d) { return d->extra ? d->extra->fde_list : nullptr; }
inline unsigned elf_rel_count(const elf_section_data *d) { return d->extra ? d->extra->rel_count : 0; }
inline unsigned elf_rel_count2(const elf_section_data *d) { return d->extra ? d->extra->rel_count2 : 0; }
inline int elf_rel_idx(const elf_section_data *d) { return d->extra ? d->extra->rel_idx : 0; }
inline int elf_rel_idx2(const elf_section_data *d) { return d->extra ? d->extra->rel_idx2 : 0; }
inline elf_link_hash_entry **elf_rel_hashes(const elf_section_data *d) {
  return d->extra ? d->extra->rel_hashes : nullptr;
}
// The extra record of a section of abfd, made zeroed in its pool on first
// use; null when the host gives no memory.
elf_section_extra *elf_sec_extra(kodo_file *abfd, elf_section_data *d);
// The fields of the links record, null while it is not made.
inline const char *elf_group_name(const elf_section_data *d) { return d->links ? d->links->group.name : nullptr; }
inline kodo_symbol *elf_group_id(const elf_section_data *d) { return d->links ? d->links->group.id : nullptr; }
inline kodo_section *elf_next_in_group(const elf_section_data *d) {
  return d->links ? d->links->next_in_group : nullptr;
}
inline kodo_section *elf_group_section(const elf_section_data *d) { return d->links ? d->links->sec_group : nullptr; }
inline kodo_section *elf_linked_to(const elf_section_data *d) { return d->links ? d->links->linked_to : nullptr; }
// The links record of a section of abfd, made zeroed in its pool on first
// use; null when the host gives no memory.
elf_section_links *elf_sec_links(kodo_file *abfd, elf_section_data *d);

// The ELF form of a library symbol: the library symbol first.
struct elf_symbol_type {
  kodo_symbol symbol;
  elf_internal_sym internal_elf_sym;
  void *tc_data;
  uint16_t version;
};

// True when the file is an ELF file (of any vector of the elf family) with
// ELF data attached.
inline bool is_elf_file(const kodo_file *f) {
  return f && f->target && f->target->family == kodo_family_elf && f->format_data;
}

// Upper bound of a size read from a file: the file's size when it is known.
uint64_t known_bytes_limit(kodo_file *);
// A 32-bit word in the file's header byte order from a bounded cursor.
inline uint32_t cursor_h32(const kodo_file *f, kodo_cursor &c) {
  return c.get32(f->target->header_order == kodo_endian_big);
}
inline uint16_t cursor_h16(const kodo_file *f, kodo_cursor &c) {
  return c.get16(f->target->header_order == kodo_endian_big);
}
// A read-only file on a heap buffer (taken over) with the given vector.
kodo_file *elf_open_in_memory(const char *name, const kodo_target *, unsigned char *, kodo_size_type);

bool elf_dwarf_find_nearest_line(kodo_file *, kodo_section *, kodo_symbol **, kodo_vma, const char **, const char **,
                                 unsigned *);
const char *kodo_elf_get_dt_soname(kodo_file *);
// Frees the line-lookup caches that live outside the file's pool.
void elf_release_line_info(kodo_file *);

// Per-class operations reachable by name.
const kodo_target *kodo_elf32_object_p(kodo_file *);
const kodo_target *kodo_elf64_object_p(kodo_file *);
const kodo_target *kodo_elf32_core_file_p(kodo_file *);
const kodo_target *kodo_elf64_core_file_p(kodo_file *);
char *kodo_elf32_core_file_failing_command(kodo_file *);
char *kodo_elf64_core_file_failing_command(kodo_file *);
int kodo_elf32_core_file_failing_signal(kodo_file *);
int kodo_elf64_core_file_failing_signal(kodo_file *);
bool kodo_elf32_core_file_matches_executable_p(kodo_file *, kodo_file *);
bool kodo_elf64_core_file_matches_executable_p(kodo_file *, kodo_file *);
void kodo_elf32_swap_phdr_in(kodo_file *, const void *, elf_internal_phdr *);
void kodo_elf32_swap_phdr_out(kodo_file *, const elf_internal_phdr *, void *);
void kodo_elf64_swap_phdr_in(kodo_file *, const void *, elf_internal_phdr *);
void kodo_elf64_swap_phdr_out(kodo_file *, const elf_internal_phdr *, void *);
void kodo_elf32_swap_reloca_out(kodo_file *, const elf_internal_rela *, unsigned char *);
void kodo_elf64_swap_reloca_out(kodo_file *, const elf_internal_rela *, unsigned char *);
void kodo_elf32_swap_dyn_in(kodo_file *, const void *, elf_internal_dyn *);
void kodo_elf32_swap_dyn_out(kodo_file *, const elf_internal_dyn *, void *);
void kodo_elf64_swap_dyn_in(kodo_file *, const void *, elf_internal_dyn *);
void kodo_elf64_swap_dyn_out(kodo_file *, const elf_internal_dyn *, void *);
kodo_file *_kodo_elf32_kodo_from_remote_memory(kodo_file *, kodo_vma, kodo_vma *,
                                               int (*)(kodo_vma, unsigned char *, size_t));
kodo_file *_kodo_elf64_kodo_from_remote_memory(kodo_file *, kodo_vma, kodo_vma *,
                                               int (*)(kodo_vma, unsigned char *, size_t));

// Per-file data and generic target routines.
bool kodo_elf_allocate_object(kodo_file *, size_t, elf_target_id);
bool kodo_elf_make_generic_object(kodo_file *);
bool kodo_elf_mkcorefile(kodo_file *);
void _kodo_elf_set_osabi(kodo_file *, kodo_link_info *);
bool _kodo_elf_set_arch_mach(kodo_file *, kodo_architecture, unsigned long);
elf_reloc_type_class _kodo_elf_reloc_type_class(const elf_internal_rela *);
bool _kodo_elf_is_function_type(unsigned);
bool _kodo_elf_close_and_cleanup(kodo_file *);
bool elf_machine_matches(const elf_backend_data *, unsigned);
bool elf_generic_machine_claimed(const kodo_target *, unsigned, unsigned arch_size);
const kodo_reloc_howto *elf_unknown_howto();

// Sections from ELF headers.
bool kodo_section_from_shdr(kodo_file *, unsigned);
bool _kodo_elf_make_section_from_shdr(kodo_file *, elf_internal_shdr *, const char *, int);
bool _kodo_elf_setup_sections(kodo_file *);
// Once an input's sections are made from its header table (read into
// table, which the caller frees), points each entry of elf_sect_ptr still
// into table at the copy that lives with the file: the section's this_hdr
// when that copy is the same, else a copy of its own in the file's pool.
bool _kodo_elf_settle_section_headers(kodo_file *, const elf_internal_shdr *table, unsigned count);
// Sets aside the pool's room for the records of the sections that an
// input's header table (count headers) will make, as far as the header types
// tell (relocations of a section, symbol and string tables make none), and
// for the section of common symbols that adding symbols may make.
bool _kodo_elf_reserve_section_records(kodo_file *, const elf_internal_shdr *table, unsigned count);
bool kodo_section_from_phdr(kodo_file *, elf_internal_phdr *, int);
bool _kodo_elf_make_section_from_phdr(kodo_file *, elf_internal_phdr *, int, const char *);
kodo_section *kodo_section_from_elf_index(kodo_file *, unsigned);
bool _kodo_elf_new_section_hook(kodo_file *, kodo_section *);
const elf_special_section *_kodo_elf_get_sec_type_attr(kodo_file *, kodo_section *);
const elf_special_section *_kodo_elf_get_special_section(const char *, const elf_special_section *, bool);
unsigned kodo_elf_get_default_section_type(uint32_t);
bool kodo_elf_is_group_section(kodo_file *, const kodo_section *);
bool _kodo_elf_init_private_section_data(kodo_file *, kodo_section *, kodo_file *, kodo_section *, kodo_link_info *);
bool _kodo_elf_copy_private_section_data(kodo_file *, kodo_section *, kodo_file *, kodo_section *);

// Symbols, relocations and versions.
long _kodo_elf_get_symtab_upper_bound(kodo_file *);
long _kodo_elf_canonicalize_symtab(kodo_file *, kodo_symbol **);
long _kodo_elf_get_dynamic_symtab_upper_bound(kodo_file *);
long _kodo_elf_canonicalize_dynamic_symtab(kodo_file *, kodo_symbol **);
kodo_symbol *_kodo_elf_make_empty_symbol(kodo_file *);
void kodo_elf_print_symbol(kodo_file *, FILE *, kodo_symbol *, kodo_print_symbol_type);
void _kodo_elf_get_symbol_info(kodo_file *, kodo_symbol *, kodo_symbol_summary *);
bool _kodo_elf_is_local_label_name(kodo_file *, const char *);
kodo_lineno *_kodo_elf_get_lineno(kodo_file *, kodo_symbol *);
bool _kodo_elf_find_nearest_line(kodo_file *, kodo_section *, kodo_symbol **, kodo_vma, const char **, const char **,
                                 unsigned *);
bool _kodo_elf_find_line(kodo_file *, kodo_symbol **, kodo_symbol *, const char **, unsigned *);
bool _kodo_elf_find_inliner_info(kodo_file *, const char **, const char **, unsigned *);
long _kodo_elf_get_reloc_upper_bound(kodo_file *, kodo_section *);
long _kodo_elf_canonicalize_reloc(kodo_file *, kodo_section *, kodo_reloc **, kodo_symbol **);
long _kodo_elf_get_dynamic_reloc_upper_bound(kodo_file *);
long _kodo_elf_canonicalize_dynamic_reloc(kodo_file *, kodo_reloc **, kodo_symbol **);
long _kodo_elf_get_synthetic_symtab(kodo_file *, long, kodo_symbol **, long, kodo_symbol **, kodo_symbol **);
bool _kodo_elf_copy_private_symbol_data(kodo_file *, kodo_symbol *, kodo_file *, kodo_symbol *);

elf_internal_sym *kodo_elf_get_elf_syms(kodo_file *, elf_internal_shdr *, size_t count, size_t first,
                                        elf_internal_sym *, void *raw, void *shndx);
const char *kodo_elf_sym_name(kodo_file *, elf_internal_shdr *, elf_internal_sym *, kodo_section *);
char *kodo_elf_string_from_elf_section(kodo_file *, unsigned, unsigned);
// Reads string section SHINDEX on its first use: false only when memory for
// it ran out (no_memory); a section that cannot be read for another reason
// is left to each lookup to report.
bool _kodo_elf_load_string_section(kodo_file *, unsigned shindex);

// Small direct-mapped cache of local symbols by relocation index.
struct sym_cache {
  kodo_file *file;
  int64_t indx[32];
  elf_internal_sym sym[32];
};
elf_internal_sym *kodo_sym_from_r_symndx(sym_cache *, kodo_file *, unsigned long);

bool _kodo_elf_slurp_version_tables(kodo_file *, bool);
unsigned long kodo_elf_hash(const char *);
unsigned long kodo_elf_gnu_hash(const char *);
kodo_reloc_status kodo_elf_generic_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *,
                                         char **);
int _kodo_elf_section_from_kodo_section(kodo_file *, kodo_section *);
int _kodo_elf_symbol_from_kodo_symbol(kodo_file *, kodo_symbol **);
bool _kodo_elf_validate_reloc(kodo_file *, kodo_reloc *);
kodo_vma _kodo_elf_section_offset(kodo_file *, kodo_link_info *, kodo_section *, kodo_vma);
kodo_vma _kodo_elf_rel_local_sym(kodo_file *, elf_internal_sym *, kodo_section **, kodo_vma);
kodo_vma _kodo_elf_rela_local_sym(kodo_file *, elf_internal_sym *, kodo_section **, elf_internal_rela *);
bool elf_find_function(kodo_file *, kodo_section *, kodo_symbol **, kodo_vma, const char **, const char **);
void elf_release_function_index(kodo_file *);
elf_internal_phdr *_kodo_elf_find_segment_containing_section(kodo_file *, kodo_section *);
long kodo_get_elf_phdr_upper_bound(kodo_file *);
int kodo_get_elf_phdrs(kodo_file *, void *);
kodo_file *kodo_elf_kodo_from_remote_memory(kodo_file *, kodo_vma, kodo_vma *,
                                            int (*)(kodo_vma, unsigned char *, size_t));
kodo_reloc_status _kodo_elf_rel_vtable_reloc_fn(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *,
                                                kodo_file *, char **);
void _kodo_elf_no_info_to_howto(kodo_file *, kodo_reloc *, elf_internal_rela *);

void _kodo_elf_swap_verdef_in(kodo_file *, const void *, elf_internal_verdef *);
void _kodo_elf_swap_verdef_out(kodo_file *, const elf_internal_verdef *, void *);
void _kodo_elf_swap_verdaux_in(kodo_file *, const void *, elf_internal_verdaux *);
void _kodo_elf_swap_verdaux_out(kodo_file *, const elf_internal_verdaux *, void *);
void _kodo_elf_swap_verneed_in(kodo_file *, const void *, elf_internal_verneed *);
void _kodo_elf_swap_verneed_out(kodo_file *, const elf_internal_verneed *, void *);
void _kodo_elf_swap_vernaux_in(kodo_file *, const void *, elf_internal_vernaux *);
void _kodo_elf_swap_vernaux_out(kodo_file *, const elf_internal_vernaux *, void *);
void _kodo_elf_swap_versym_in(kodo_file *, const void *, elf_internal_versym *);
void _kodo_elf_swap_versym_out(kodo_file *, const elf_internal_versym *, void *);

// Section-name string table with reference counts and tail sharing.
elf_strtab *_kodo_elf_strtab_init();
void _kodo_elf_strtab_free(elf_strtab *);
uint64_t _kodo_elf_strtab_add(elf_strtab *, const char *, bool copy);
void _kodo_elf_strtab_addref(elf_strtab *, uint64_t);
void _kodo_elf_strtab_delref(elf_strtab *, uint64_t);
void _kodo_elf_strtab_clear_all_refs(elf_strtab *);
uint64_t _kodo_elf_strtab_size(elf_strtab *);
void _kodo_elf_strtab_finalize(elf_strtab *);
uint64_t _kodo_elf_strtab_offset(elf_strtab *, uint64_t);
bool _kodo_elf_strtab_emit(kodo_file *, elf_strtab *);

// Output: section headers, symbol table, segments, layout and writing.
bool _kodo_elf_compute_section_file_positions(kodo_file *, kodo_link_info *);
bool _kodo_elf_init_reloc_shdr(kodo_file *, elf_internal_shdr *, kodo_section *, bool);
void kodo_elf_set_group_contents(kodo_file *, kodo_section *, void *failed);
kodo_strtab *_kodo_elf_stringtab_init();
bool _kodo_elf_map_sections_to_segments(kodo_file *, kodo_link_info *);
int _kodo_elf_sizeof_headers(kodo_file *, kodo_link_info *);
elf_segment_map *_kodo_elf_make_dynamic_segment(kodo_file *, kodo_section *);
const char *get_segment_type(unsigned);
elf_segment_map *elf_new_segment_map(kodo_file *, unsigned section_count);
bool elf_sort_sections_less(const kodo_section *, const kodo_section *);
// An allocated section whose address range holds the address at ptr.
bool elf_section_covers_vma(kodo_file *, kodo_section *, void *ptr);
int64_t _kodo_elf_assign_file_position_for_section(elf_internal_shdr *, int64_t, bool);
void _kodo_elf_assign_file_positions_for_relocs(kodo_file *);
bool _kodo_elf_set_section_contents(kodo_file *, kodo_section *, const void *, int64_t, kodo_size_type);
bool _kodo_elf_write_object_contents(kodo_file *);
bool _kodo_elf_write_corefile_contents(kodo_file *);
bool _kodo_elf_record_phdr(kodo_file *, unsigned long, bool, unsigned long, bool, kodo_vma, bool, bool, unsigned,
                           kodo_section **);

// Copying and printing private data.
bool _kodo_elf_copy_private_kodo_data(kodo_file *, kodo_file *);
bool _kodo_elf_copy_private_header_data(kodo_file *, kodo_file *);
bool _kodo_elf_print_private_kodo_data(kodo_file *, FILE *);

// Notes and core files.
bool elf_parse_notes(kodo_file *, char *, size_t, int64_t);
bool _kodo_elfcore_make_pseudosection(kodo_file *, const char *, size_t, int64_t);
char *_kodo_elfcore_strndup(kodo_file *, const char *, size_t);
char *elfcore_write_note(kodo_file *, char *, int *, const char *, int, const void *, int);
char *elfcore_write_register_note(kodo_file *, char *, int *, const char *, const void *, int);
char *elfcore_write_prfpreg(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_prxfpreg(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_xstatereg(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_ppc_vmx(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_ppc_vsx(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_s390_timer(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_s390_todcmp(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_s390_todpreg(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_s390_ctrs(kodo_file *, char *, int *, const void *, int);
char *elfcore_write_s390_prefix(kodo_file *, char *, int *, const void *, int);

// Object attributes.
obj_attribute *elf_new_obj_attr(kodo_file *, int, int);
void kodo_elf_add_obj_attr_int(kodo_file *, int, int, unsigned);
void kodo_elf_add_obj_attr_string(kodo_file *, int, int, const char *);
void kodo_elf_add_obj_attr_int_string(kodo_file *, int, int, unsigned, const char *);
unsigned kodo_elf_get_obj_attr_int(kodo_file *, int, int);
int _kodo_elf_obj_attrs_arg_type(kodo_file *, int, int);
kodo_vma kodo_elf_obj_attr_size(kodo_file *);
void kodo_elf_set_obj_attr_contents(kodo_file *, unsigned char *, kodo_vma);
void _kodo_elf_parse_attributes(kodo_file *, elf_internal_shdr *);
void _kodo_elf_copy_obj_attributes(kodo_file *, kodo_file *);
bool _kodo_elf_merge_object_attributes(kodo_file *, kodo_file *);
char *_kodo_elf_attr_strdup(kodo_file *, const char *);

// A file's known attributes of a vendor to read: all default when it has none.
const obj_attribute *elf_known_obj_attributes(const kodo_file *, int vendor);
// The same to change, made all default on first use; null when no memory.
obj_attribute *elf_known_obj_attributes_to_set(kodo_file *, int vendor);

#endif
