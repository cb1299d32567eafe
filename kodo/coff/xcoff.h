// The XCOFF back end inside the library: the per-file and per-section
// data, the COFF symbol record, the back-end table through which the
// generic COFF code reaches the XCOFF specifics, the link tables and the
// functions the XCOFF sources share.
#ifndef KODO_COFF_XCOFF_H
#define KODO_COFF_XCOFF_H

#include "kodo/libkodo.h"
#include "kodo/coff/external.h"
#include "kodo/coff/internal.h"

struct xcoff_link_hash_entry;
struct stab_line_cache;

// The COFF symbol: a library symbol with its native entries and lines.
struct coff_symbol {
  kodo_symbol symbol;
  coff_combined_entry *native;
  kodo_lineno *lineno;
  bool done_lineno;
};

typedef kodo_lineno coff_line_entry;

// A section's private data, made on first need.
struct coff_section_data {
  xcoff_reloc_entry *relocs;
  uint64_t relocs_count;  // entries in relocs (the section's count when they were read)
  bool keep_relocs;
  uint8_t *contents;
  bool keep_contents;
  // Line-lookup cache.
  kodo_vma offset;
  int64_t i;
  const char *function;
  coff_comdat_info *comdat;
  int line_base;
  void *stab_info;
  void *target_data;  // xcoff_csect_data of a csect made by the linker
  // Line numbers: where the section's entries are in the file and how many,
  // the entries read, and where the next function's entries go while the
  // file is written.
  kodo_file_ptr line_filepos;
  kodo_lineno *lineno;
  unsigned lineno_count;
  kodo_file_ptr moving_line_filepos;
};

// A csect made by the linker from a csect symbol.
struct xcoff_csect_data {
  kodo_section *enclosing;
  unsigned lineno_count;
  uint64_t first_symbol_index;
  uint64_t last_symbol_index;
};

// The private data of an XCOFF object.
struct xcoff_file_data {
  coff_symbol *symbols;
  uint32_t *conversion_table;
  uint64_t conv_table_size;
  kodo_file_ptr sym_filepos;
  coff_combined_entry *raw_syments;
  uint64_t raw_syment_count;
  kodo_file_ptr relocbase;
  unsigned overflow_room;  // overflow headers the layout left room for
  unsigned local_n_btmask, local_n_btshft, local_n_tmask, local_n_tshift;
  unsigned local_symesz, local_auxesz, local_linesz;
  uint8_t *external_syms;  // heap
  bool keep_syms;
  char *strings;  // heap; the whole table, its length word first
  uint64_t strings_size;
  bool keep_strings;
  bool pe;
  xcoff_link_hash_entry **sym_hashes;
  stab_line_cache *line_info;
  void *dwarf2_find_line_info;
  int64_t timestamp;
  // XCOFF part.
  bool xcoff64;
  bool full_aouthdr;
  kodo_vma toc;
  int sntoc;
  int snentry;
  int text_align_power;
  int data_align_power;
  unsigned modtype;
  int cputype;
  kodo_vma maxdata;
  kodo_vma maxstack;
  kodo_section **csects;
  int64_t *debug_indices;
  // Linker fields.
  uint32_t *lineno_counts;
  uint32_t import_file_id;
  // The sections of a read file by section number (1 up; dropped
  // overflow headers leave no entry).
  kodo_section **section_index;
  unsigned section_index_size;
  // The source-file search of the line lookup (coffgen.cc), made on first
  // need; heap.
  struct coff_file_ranges *file_ranges;
  // The ".debug" contents read for long names of debugging classes.
  uint8_t *debug_contents;
  kodo_size_type debug_size;
  bool debug_read;
};

inline xcoff_file_data *xcoff_data(const kodo_file *f) { return (xcoff_file_data *)f->format_data; }
inline coff_section_data *coff_section_data_of(const kodo_section *s) { return (coff_section_data *)s->format_data; }
// The section data for reading its line fields: every section of a COFF file
// has one from its making; the library's standard sections read as none.
inline const coff_section_data &coff_lines_of(const kodo_section *s) {
  static const coff_section_data none{};
  const coff_section_data *d = coff_section_data_of(s);
  return d ? *d : none;
}
inline xcoff_csect_data *xcoff_section_data(const kodo_section *s) {
  coff_section_data *d = coff_section_data_of(s);
  return d ? (xcoff_csect_data *)d->target_data : nullptr;
}

// Loader-symbol building state of the sizing step.
struct loader_build_state {
  bool failed;
  kodo_file *output;
  kodo_link_info *info;
  unsigned auto_export;
  uint64_t symbol_count;
  uint64_t string_size;
  char *strings;
  uint64_t string_capacity;
};

// The back-end table.
struct kodo_xcoff_backend_data {
  void (*swap_aux_in)(kodo_file *, const void *, unsigned type, unsigned sclass, unsigned indx, unsigned numaux,
                      coff_auxent *);
  void (*swap_sym_in)(kodo_file *, const void *, coff_syment *);
  void (*swap_lineno_in)(kodo_file *, const void *, internal_lineno *);
  unsigned (*swap_aux_out)(kodo_file *, const coff_auxent *, unsigned type, unsigned sclass, unsigned indx,
                           unsigned numaux, void *);
  unsigned (*swap_sym_out)(kodo_file *, const coff_syment *, void *);
  unsigned (*swap_lineno_out)(kodo_file *, const internal_lineno *, void *);
  unsigned (*swap_reloc_out)(kodo_file *, const xcoff_reloc_entry *, void *);
  unsigned (*swap_filehdr_out)(kodo_file *, const internal_filehdr *, void *);
  unsigned (*swap_aouthdr_out)(kodo_file *, const internal_aouthdr *, void *);
  unsigned (*swap_scnhdr_out)(kodo_file *, const internal_scnhdr *, void *);
  unsigned filhsz, aoutsz, scnhsz, symesz, auxesz, relsz, linesz;
  unsigned filnmlen;
  bool long_filenames;
  bool long_section_names;
  bool (*set_long_section_names)(kodo_file *, int);
  unsigned default_section_alignment_power;
  bool force_symnames_in_strings;
  unsigned debug_string_prefix_length;
  void (*swap_filehdr_in)(kodo_file *, const void *, internal_filehdr *);
  void (*swap_aouthdr_in)(kodo_file *, const void *, internal_aouthdr *);
  void (*swap_scnhdr_in)(kodo_file *, const void *, internal_scnhdr *);
  void (*swap_reloc_in)(kodo_file *, const void *, xcoff_reloc_entry *);
  bool (*bad_format_hook)(kodo_file *, const internal_filehdr *);
  bool (*set_arch_mach_hook)(kodo_file *, const internal_filehdr *);
  xcoff_file_data *(*mkobject_hook)(kodo_file *, const internal_filehdr *, const internal_aouthdr *);
  unsigned (*styp_to_sec_flags)(kodo_file *, const internal_scnhdr *, const char *name);
  void (*set_alignment_hook)(kodo_file *, kodo_section *, const internal_scnhdr *);
  bool (*slurp_symbol_table)(kodo_file *);
  bool (*symname_in_debug)(kodo_file *, const coff_syment *);
  bool (*pointerize_aux_hook)(kodo_file *, coff_combined_entry *table, uint64_t count, coff_combined_entry *symbol,
                              unsigned indaux, coff_combined_entry *aux);
  bool (*print_aux)(kodo_file *, FILE *, coff_combined_entry *table, coff_combined_entry *symbol,
                    coff_combined_entry *aux, unsigned indaux);
  void (*reloc16_extra_cases)(void);
  int (*reloc16_estimate)(void);
  void *classify_symbol;
  bool (*compute_section_file_positions)(kodo_file *);
  void *start_final_link;
  bool (*relocate_section)(kodo_file *output, kodo_link_info *, kodo_file *input, kodo_section *, uint8_t *contents,
                           xcoff_reloc_entry *, coff_syment *syms, kodo_section **sections);
  const kodo_reloc_howto *(*rtype_to_howto)(kodo_file *, kodo_section *, const xcoff_reloc_entry *);
  void *adjust_symndx;
  bool (*link_add_one_symbol)(kodo_link_info *, kodo_file *, const char *, unsigned, kodo_section *, kodo_vma,
                              const char *, bool, bool, kodo_link_hash_entry **);
  bool (*link_output_has_begun)(kodo_file *);
  bool (*final_link_postscript)(kodo_file *);
  void *print_pdata;
  unsigned magic;
  kodo_architecture arch;
  unsigned long mach;
  void (*swap_ldhdr_in)(kodo_file *, const void *, xcoff_loader_header *);
  void (*swap_ldhdr_out)(kodo_file *, const xcoff_loader_header *, void *);
  void (*swap_ldsym_in)(kodo_file *, const void *, xcoff_loader_symbol *);
  void (*swap_ldsym_out)(kodo_file *, const xcoff_loader_symbol *, void *);
  void (*swap_ldrel_in)(kodo_file *, const void *, xcoff_loader_reloc *);
  void (*swap_ldrel_out)(kodo_file *, const xcoff_loader_reloc *, void *);
  unsigned ldhdrsz, ldsymsz, ldrelsz;
  unsigned function_descriptor_size;
  unsigned small_aouthdr_size;
  unsigned ldhdr_version;
  bool (*put_symbol_name)(kodo_file *, kodo_strtab *, coff_syment *, const char *);
  bool (*put_ldsymbol_name)(kodo_file *, loader_build_state *, xcoff_loader_symbol *, const char *);
  const kodo_reloc_howto *dynamic_reloc;
  kodo_section *(*create_csect_from_smclas)(kodo_file *, const coff_auxent *, const char *);
  bool (*is_lineno_count_overflow)(kodo_file *, kodo_vma);
  bool (*is_reloc_count_overflow)(kodo_file *, kodo_vma);
  kodo_vma (*loader_symbol_offset)(kodo_file *, const xcoff_loader_header *);
  kodo_vma (*loader_reloc_offset)(kodo_file *, const xcoff_loader_header *);
  const uint32_t *glink_code;
  unsigned glink_size;
  unsigned rtinit_size;
  bool (*generate_rtinit)(kodo_file *, const char *init, const char *fini, bool rtld);
};

inline const kodo_xcoff_backend_data *xcoff_backend(const kodo_file *f) {
  return (const kodo_xcoff_backend_data *)f->target->backend_data;
}
inline bool kodo_family_is_coff(const kodo_file *f) {
  return f->target->family == kodo_family_coff || f->target->family == kodo_family_xcoff;
}

extern const kodo_xcoff_backend_data kodo_xcoff_backend_data_rs6000;
extern const kodo_xcoff_backend_data kodo_pmac_xcoff_backend_data;
extern const kodo_reloc_howto xcoff_howto_table[31];
extern const kodo_reloc_howto xcoff_dynamic_reloc;

// ------------------------------------------------------------------
// Object reading and writing (coffcode.h, instantiated in coff-rs6000.cc).

const kodo_target *coff_object_p(kodo_file *);
bool _kodo_xcoff_mkobject(kodo_file *);
bool coff_new_section_hook(kodo_file *, kodo_section *);
bool coff_set_arch_mach(kodo_file *, kodo_architecture, unsigned long);
bool _kodo_xcoff_copy_private_kodo_data(kodo_file *in, kodo_file *out);
int _kodo_xcoff_sizeof_headers(kodo_file *, kodo_link_info *);
int coff_sizeof_headers(kodo_file *, kodo_link_info *);
bool coff_write_object_contents(kodo_file *);
bool coff_set_section_contents(kodo_file *, kodo_section *, const void *, kodo_file_ptr, kodo_size_type);
bool coff_compute_section_file_positions(kodo_file *);
// Whether section S of an output gets an overflow header after the section
// headers (its header then holds 0xffff for both counts).
bool coff_needs_overflow_header(kodo_file *abfd, const kodo_section *s);
// Whether the layout leaves room for an overflow header of S: also for a
// read-only section flagged RELOC whose relocations are not handed over yet.
bool coff_overflow_header_room(kodo_file *abfd, const kodo_section *s);
bool coff_renumber_symbols(kodo_file *, int *first_undef);
bool coff_mangle_symbols(kodo_file *);
bool coff_write_symbols(kodo_file *);
bool coff_write_linenumbers(kodo_file *);
unsigned coff_count_linenumbers(kodo_file *);
long coff_get_reloc_upper_bound(kodo_file *, kodo_section *);
long coff_canonicalize_reloc(kodo_file *, kodo_section *, kodo_reloc **, kodo_symbol **);
kodo_section *coff_section_from_kodo_index(kodo_file *, int);

// ------------------------------------------------------------------
// Symbol tables (coffgen.cc).

coff_symbol *coff_symbol_from(kodo_file *, kodo_symbol *);
long coff_get_symtab_upper_bound(kodo_file *);
long coff_canonicalize_symtab(kodo_file *, kodo_symbol **);
kodo_symbol *coff_make_empty_symbol(kodo_file *);
kodo_symbol *coff_kodo_make_debug_symbol(kodo_file *, void *, unsigned long);
void coff_print_symbol(kodo_file *, FILE *, kodo_symbol *, kodo_print_symbol_type);
void coff_get_symbol_info(kodo_file *, kodo_symbol *, kodo_symbol_summary *);
kodo_lineno *coff_get_lineno(kodo_file *, kodo_symbol *);
bool coff_find_nearest_line(kodo_file *, kodo_section *, kodo_symbol **, kodo_vma, const char **, const char **,
                            unsigned *);
bool coff_find_inliner_info(kodo_file *, const char **, const char **, unsigned *);
bool coff_slurp_symbol_table(kodo_file *);
coff_combined_entry *coff_get_normalized_symtab(kodo_file *);
bool _kodo_coff_get_external_symbols(kodo_file *);
const char *_kodo_coff_read_string_table(kodo_file *);
bool _kodo_coff_free_symbols(kodo_file *);
const char *_kodo_coff_internal_syment_name(kodo_file *, const coff_syment *, char *buf);
bool _kodo_coff_close_and_cleanup(kodo_file *);
bool kodo_coff_get_syment(kodo_file *, kodo_symbol *, coff_syment *);
bool kodo_coff_get_auxent(kodo_file *, kodo_symbol *, int, coff_auxent *);
bool kodo_coff_set_symbol_class(kodo_file *, kodo_symbol *, unsigned);
bool _kodo_coff_is_local_label_name(kodo_file *, const char *);
// The raw bytes of symbol-table entry INDEX (heap copy read by
// _kodo_coff_get_external_symbols); null when out of range.
const uint8_t *xcoff_raw_entry(kodo_file *, uint64_t index);
// Raw symbol INDEX in host form and, for a class with a csect entry, its
// last auxiliary entry (zeroed when there is none); false with bad_value
// when its auxiliary entries run past the table.
bool xcoff_raw_symbol(kodo_file *, uint64_t index, coff_syment *sym, coff_auxent *csect);
// Reads COUNT bytes at the file position POS, with the library error set
// (file_truncated for a short read) on failure.
bool xcoff_read_at(kodo_file *, kodo_file_ptr pos, void *buf, kodo_size_type count);
// Bytes of the file as it stands (an archive member's size for a member).
kodo_ufile_ptr xcoff_file_size(kodo_file *);

// ------------------------------------------------------------------
// XCOFF record conversions and relocations (coff-rs6000*.cc).

void _kodo_xcoff_swap_sym_in(kodo_file *, const void *, coff_syment *);
unsigned _kodo_xcoff_swap_sym_out(kodo_file *, const coff_syment *, void *);
void _kodo_xcoff_swap_aux_in(kodo_file *, const void *, unsigned, unsigned, unsigned, unsigned, coff_auxent *);
unsigned _kodo_xcoff_swap_aux_out(kodo_file *, const coff_auxent *, unsigned, unsigned, unsigned, unsigned, void *);
void xcoff_swap_reloc_in(kodo_file *, const void *, xcoff_reloc_entry *);
unsigned xcoff_swap_reloc_out(kodo_file *, const xcoff_reloc_entry *, void *);
void xcoff_swap_ldhdr_in(kodo_file *, const void *, xcoff_loader_header *);
void xcoff_swap_ldhdr_out(kodo_file *, const xcoff_loader_header *, void *);
void xcoff_swap_ldsym_in(kodo_file *, const void *, xcoff_loader_symbol *);
void xcoff_swap_ldsym_out(kodo_file *, const xcoff_loader_symbol *, void *);
void xcoff_swap_ldrel_in(kodo_file *, const void *, xcoff_loader_reloc *);
void xcoff_swap_ldrel_out(kodo_file *, const xcoff_loader_reloc *, void *);
bool xcoff_rtype2howto(kodo_reloc *, const xcoff_reloc_entry *);
const kodo_reloc_howto *coff_rtype_to_howto(kodo_file *, kodo_section *, const xcoff_reloc_entry *);
const kodo_reloc_howto *_kodo_xcoff_reloc_type_lookup(kodo_file *, kodo_reloc_code);
const kodo_reloc_howto *_kodo_xcoff_reloc_name_lookup(kodo_file *, const char *);
xcoff_reloc_entry *_kodo_coff_read_internal_relocs(kodo_file *, kodo_section *, bool cache, uint8_t *external,
                                                   bool require_internal, xcoff_reloc_entry *internal);
bool xcoff_ppc_relocate_section(kodo_file *output, kodo_link_info *, kodo_file *input, kodo_section *,
                                uint8_t *contents, xcoff_reloc_entry *, coff_syment *syms, kodo_section **sections);
// Overflow checks by rule (true on overflow).
bool xcoff_complain_overflow_dont_func(kodo_file *, kodo_vma val, kodo_vma relocation, const kodo_reloc_howto *);
bool xcoff_complain_overflow_bitfield_func(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *);
bool xcoff_complain_overflow_signed_func(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *);
bool xcoff_complain_overflow_unsigned_func(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *);
kodo_section *xcoff_create_csect_from_smclas(kodo_file *, const coff_auxent *, const char *);
bool _kodo_xcoff_put_symbol_name(kodo_file *, kodo_strtab *, coff_syment *, const char *);
bool _kodo_xcoff_put_ldsymbol_name(kodo_file *, loader_build_state *, xcoff_loader_symbol *, const char *);
bool xcoff_generate_rtinit(kodo_file *, const char *init, const char *fini, bool rtld);
bool _kodo_xcoff_is_local_label_name(kodo_file *, const char *);

// ------------------------------------------------------------------
// AIX archives (coff-archive.cc).

const kodo_target *_kodo_xcoff_archive_p(kodo_file *);
bool _kodo_xcoff_slurp_armap(kodo_file *);
kodo_file *_kodo_xcoff_openr_next_archived_file(kodo_file *, kodo_file *);
kodo_archive_element_data *_kodo_xcoff_read_ar_hdr(kodo_file *);
int _kodo_xcoff_stat_arch_elt(kodo_file *, struct stat *);
bool _kodo_xcoff_write_archive_contents(kodo_file *);
bool _kodo_xcoff_write_armap(kodo_file *, unsigned, kodo_armap_symbol *, unsigned, int);
bool kodo_xcoff_ar_archive_set_magic(kodo_file *, char *);

// ------------------------------------------------------------------
// Linking (xcofflink*.cc).

// Flags of a link symbol.
inline constexpr uint64_t XLINK_REFERENCED = 0x1;
inline constexpr uint64_t XLINK_DEFINED = 0x2;
inline constexpr uint64_t XLINK_DEFINED_DYNAMIC = 0x4;
inline constexpr uint64_t XLINK_LOADER_RELOC = 0x8;
inline constexpr uint64_t XLINK_ENTRY = 0x10;
inline constexpr uint64_t XLINK_CALLED = 0x20;
inline constexpr uint64_t XLINK_SET_TOC = 0x40;
inline constexpr uint64_t XLINK_IMPORT = 0x80;
inline constexpr uint64_t XLINK_EXPORT = 0x100;
inline constexpr uint64_t XLINK_LOADER_SYMBOL = 0x200;
inline constexpr uint64_t XLINK_MARK = 0x400;
inline constexpr uint64_t XLINK_HAS_SIZE = 0x800;
inline constexpr uint64_t XLINK_DESCRIPTOR = 0x1000;
inline constexpr uint64_t XLINK_MULTIPLY_DEFINED = 0x2000;
inline constexpr uint64_t XLINK_RTINIT = 0x4000;
inline constexpr uint64_t XLINK_SYSCALL32 = 0x8000;
inline constexpr uint64_t XLINK_SYSCALL64 = 0x10000;
inline constexpr uint64_t XLINK_WAS_UNDEFINED = 0x20000;
inline constexpr uint64_t XLINK_ALLOCATED = 0x40000;

// Automatic-export flags of the sizing step.
inline constexpr unsigned AUTO_EXPORT_FULL = 1;
inline constexpr unsigned AUTO_EXPORT_ALL = 2;

// The garbage-collection mark of an input section.
inline constexpr unsigned SEC_XCOFF_MARK = SEC_ROM;

struct xcoff_link_hash_entry {
  kodo_link_hash_entry root;
  int64_t output_index;
  kodo_section *toc_section;
  union {
    kodo_vma toc_offset;
    int64_t toc_symbol_index;
  } u;
  xcoff_link_hash_entry *descriptor;
  xcoff_loader_symbol *loader_symbol;
  int64_t loader_index;
  uint64_t flags;
  unsigned storage_class;
};

struct xcoff_import_file {
  xcoff_import_file *next;
  const char *path;
  const char *file;
  const char *member;
};

struct xcoff_symbol_size {
  xcoff_symbol_size *next;
  xcoff_link_hash_entry *entry;
  kodo_size_type size;
};

struct xcoff_archive_info {
  kodo_file *archive;
  const char *import_path;
  const char *import_file;
  unsigned contains_shared_object : 1;
  unsigned contains_shared_object_known : 1;
};

struct xcoff_link_hash_table {
  kodo_link_hash_table root;
  kodo_strtab *debug_strings;
  kodo_section *debug_section;
  kodo_section *loader_section;
  uint64_t loader_reloc_count;
  xcoff_loader_header loader_header;
  kodo_section *linkage_section;
  kodo_section *toc_section;
  kodo_section *descriptor_section;
  xcoff_import_file *import_files;
  kodo_vma file_alignment;
  bool text_read_only;
  bool runtime_linking;
  bool garbage_collected;
  xcoff_symbol_size *symbol_sizes;
  htab *archive_table;
  kodo_section *special_sections[6];
  // Whether the sizing step ran: the final link relies on what it made.
  bool sized;
};

inline xcoff_link_hash_table *xcoff_hash_table(kodo_link_info *info) { return (xcoff_link_hash_table *)info->hash; }
inline xcoff_link_hash_entry *xentry(kodo_link_hash_entry *h) { return (xcoff_link_hash_entry *)h; }
inline bool defined_p(const xcoff_link_hash_entry *h) {
  return h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak;
}
inline bool undefined_p(const xcoff_link_hash_entry *h) {
  return h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak;
}
// External symbols, and the classes whose last auxiliary entry is a csect
// entry.
inline bool extern_class(unsigned c) { return c == xcoff::C_EXT || c == xcoff::C_AIX_WEAKEXT; }
inline bool csect_class(unsigned c) { return extern_class(c) || c == xcoff::C_HIDEXT; }

// The exported symbols of a shared object's loader section, one by one
// with their names: start() reads and checks the contents, next() gives
// the next exported symbol (false at the end or, with `failed' set, for a
// name outside the string table).
struct xcoff_loader_exports {
  kodo_file *abfd = nullptr;
  xcoff_loader_header header;
  const uint8_t *contents = nullptr;
  kodo_size_type size = 0;
  uint64_t next_index = 0;
  bool failed = false;
  bool start(kodo_file *, kodo_section *loader);
  bool next(xcoff_loader_symbol *sym, const char **name, char *buf);
};
kodo_link_hash_table *_kodo_xcoff_kodo_link_hash_table_create(kodo_file *);
void _kodo_xcoff_kodo_link_hash_table_free(kodo_link_hash_table *);
kodo_hash_entry *xcoff_link_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
bool _kodo_xcoff_kodo_link_add_symbols(kodo_file *, kodo_link_info *);
bool _kodo_xcoff_define_common_symbol(kodo_file *, kodo_link_info *, kodo_link_hash_entry *);
bool _kodo_xcoff_kodo_final_link(kodo_file *, kodo_link_info *);
xcoff_archive_info *xcoff_get_archive_info(kodo_link_info *, kodo_file *archive);
bool kodo_xcoff_split_import_path(kodo_file *, const char *name, const char **path, const char **base);
uint64_t xcoff_find_reloc(const xcoff_reloc_entry *, uint64_t count, kodo_vma address);
xcoff_reloc_entry *xcoff_read_internal_relocs(kodo_file *, kodo_section *, bool cache, uint8_t *external,
                                              bool require_internal, xcoff_reloc_entry *internal);
bool xcoff_dynamic_definition_p(xcoff_link_hash_entry *, const xcoff_loader_symbol *);
// True when the link table is an XCOFF one (the output has the XCOFF
// vector's family and made the table).
bool xcoff_link_table_p(kodo_link_info *, kodo_file *input);

// The loader section.
bool xcoff_get_section_contents(kodo_file *, kodo_section *);
kodo_vma xcoff_loader_symbol_offset(kodo_file *, const xcoff_loader_header *);
kodo_vma xcoff_loader_reloc_offset(kodo_file *, const xcoff_loader_header *);
long _kodo_xcoff_get_dynamic_symtab_upper_bound(kodo_file *);
long _kodo_xcoff_canonicalize_dynamic_symtab(kodo_file *, kodo_symbol **);
long _kodo_xcoff_get_dynamic_reloc_upper_bound(kodo_file *);
long _kodo_xcoff_canonicalize_dynamic_reloc(kodo_file *, kodo_reloc **, kodo_symbol **);
// The loader header of a shared object's ".loader" contents, checked
// against the contents' size: false (bad_value) when its tables do not
// fit.
bool xcoff_loader_header_checked(kodo_file *, const uint8_t *contents, kodo_size_type size, xcoff_loader_header *);
// The name of loader symbol LDSYM of those contents, copied into BUF (9
// bytes) when inline; null when its string offset lies outside the table.
const char *xcoff_loader_symbol_name(const xcoff_loader_header *, const uint8_t *contents, kodo_size_type size,
                                     const xcoff_loader_symbol *, char *buf);

// Preparation and final link.
bool xcoff_need_ldrel_p(kodo_link_info *, const xcoff_reloc_entry *, xcoff_link_hash_entry *);
bool xcoff_final_definition_p(kodo_file *, xcoff_link_hash_entry *, kodo_section *);
kodo_section *xcoff_symbol_section(xcoff_link_hash_entry *);
bool xcoff_post_gc_symbol(xcoff_link_hash_entry *, loader_build_state *);
bool xcoff_mark(kodo_link_info *, kodo_section *);
// Decides which symbols of the XCOFF input SUB the output keeps (the
// input's debug_indices); names kept in its ".debug" section are carried
// over only when USE_DEBUG.
bool xcoff_keep_input_symbols(kodo_file *output, kodo_link_info *, kodo_file *sub, bool use_debug);
bool xcoff_mark_symbol(kodo_link_info *, xcoff_link_hash_entry *);
// Whether SUB is an XCOFF object whose symbols and csects the final link
// writes itself (a shared object in a dynamic link has nothing to write).
bool regular_xcoff_input(kodo_file *output, kodo_link_info *, kodo_file *sub);
bool kodo_xcoff_size_dynamic_sections(kodo_file *output, kodo_link_info *, const char *libpath, const char *entry,
                                      unsigned long file_align, unsigned long maxstack, unsigned long maxdata, bool gc,
                                      int modtype, bool textro, unsigned auto_export, kodo_section **special_sections,
                                      bool rtld);
bool kodo_xcoff_import_symbol(kodo_file *, kodo_link_info *, kodo_link_hash_entry *, kodo_vma, const char *path,
                              const char *base, const char *member, unsigned syscall_flag);
bool kodo_xcoff_export_symbol(kodo_file *, kodo_link_info *, kodo_link_hash_entry *);
bool kodo_xcoff_record_link_assignment(kodo_file *, kodo_link_info *, const char *);
bool kodo_xcoff_link_record_set(kodo_file *, kodo_link_info *, kodo_link_hash_entry *, kodo_size_type);
bool kodo_xcoff_link_count_reloc(kodo_file *, kodo_link_info *, const char *);
bool kodo_xcoff_set_archive_import_path(kodo_link_info *, kodo_file *, const char *);
bool kodo_xcoff_link_generate_rtinit(kodo_file *, const char *init, const char *fini, bool rtld);

#endif
