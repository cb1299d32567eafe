/* kodo: the object-file library.  Every program opens, recognises, reads,
   writes and links object files and archives through these records and
   functions; the formats fill the target vectors (kodo_target) behind them.  */
#ifndef KODO_KODO_H
#define KODO_KODO_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

struct objalloc;
struct htab;

/* Addresses, values and sizes of the target; positions in host files.  */
typedef uint64_t kodo_vma;
typedef int64_t kodo_signed_vma;
typedef uint64_t kodo_size_type;
typedef int64_t kodo_file_ptr;
typedef uint64_t kodo_ufile_ptr;
/* Index into an archive's symbol map; KODO_NO_MORE_SYMBOLS ends a walk.  */
typedef unsigned long kodo_symindex;
#define KODO_NO_MORE_SYMBOLS (~(kodo_symindex)0)

struct kodo_file;
struct kodo_target;
struct kodo_section;
struct kodo_symbol;
struct kodo_reloc;
struct kodo_reloc_howto;
struct kodo_arch_info;
struct kodo_iovec;
struct kodo_hash_entry;
struct kodo_hash_table;
struct kodo_strtab;
struct kodo_archive_data;
struct kodo_archive_element_data;
struct kodo_armap_entry;
struct kodo_armap_symbol;
struct kodo_symbol_summary;
struct kodo_lineno;
struct kodo_window;
struct kodo_link_info;
struct kodo_link_callbacks;
struct kodo_link_hash_table;
struct kodo_link_hash_entry;
struct generic_link_hash_entry;
struct kodo_link_order;
struct kodo_version_node;
struct kodo_dynamic_list;
struct kodo_version_pattern;
struct kodo_version_pattern_head;
struct kodo_version_dep;
struct kodo_section_already_linked;
struct kodo_section_already_linked_hash_entry;
struct stab_line_cache;

/* ------------------------------------------------------------------ */
/* Errors.                                                              */

enum kodo_error : unsigned int {
  kodo_error_no_error = 0,
  kodo_error_system_call,
  kodo_error_invalid_target,
  kodo_error_wrong_format,
  kodo_error_wrong_object_format,
  kodo_error_invalid_operation,
  kodo_error_no_memory,
  kodo_error_no_symbols,
  kodo_error_no_armap,
  kodo_error_no_more_archived_files,
  kodo_error_malformed_archive,
  kodo_error_file_not_recognized,
  kodo_error_file_ambiguously_recognized,
  kodo_error_no_contents,
  kodo_error_nonrepresentable_section,
  kodo_error_no_debug_section,
  kodo_error_bad_value,
  kodo_error_file_truncated,
  kodo_error_file_too_big,
  kodo_error_on_input,
  kodo_error_invalid_error_code
};

/* The report function: printf-like, with "%B" for a file and "%A" for a
   section, whose arguments come first in the order of their directives.  */
typedef void (*kodo_error_handler_type)(const char *, ...);

/* For kodo_error_on_input also the file being read and what went wrong
   with it.  */
void kodo_set_error(kodo_error code, kodo_file *input = nullptr, kodo_error input_error = kodo_error_no_error);
kodo_error kodo_get_error(void);
const char *kodo_errmsg(kodo_error code);
void kodo_perror(const char *message);
kodo_error_handler_type kodo_set_error_handler(kodo_error_handler_type);
kodo_error_handler_type kodo_get_error_handler(void);
void kodo_set_error_program_name(const char *name);
void _kodo_default_error_handler(const char *format, ...);
/* The current report function, called like printf.  */
extern kodo_error_handler_type kodo_error_handler;

void kodo_assert(const char *file, int line);
[[noreturn]] void _kodo_abort(const char *file, int line, const char *function);
void warn_deprecated(const char *what, const char *file, int line, const char *function);

/* ------------------------------------------------------------------ */
/* Target vectors.                                                      */

enum kodo_family : unsigned int {
  kodo_family_unknown = 0,
  kodo_family_aout = 1,
  kodo_family_coff = 2,
  kodo_family_ecoff = 3,
  kodo_family_xcoff = 4,
  kodo_family_elf = 5,
  kodo_family_ieee = 6,
  kodo_family_tekhex = 9,
  kodo_family_srec = 10,
  kodo_family_verilog = 11,
  kodo_family_ihex = 12
};

enum kodo_endian : unsigned int { kodo_endian_big = 0, kodo_endian_little = 1, kodo_endian_unknown = 2 };

enum kodo_format : unsigned int {
  kodo_unknown = 0,
  kodo_object = 1,
  kodo_archive = 2,
  kodo_core = 3,
  kodo_type_end = 4
};

enum kodo_direction : unsigned int {
  kodo_no_direction = 0,
  kodo_read_direction = 1,
  kodo_write_direction = 2,
  kodo_both_direction = 3
};

enum kodo_print_symbol_type : unsigned int {
  kodo_print_symbol_name = 0,
  kodo_print_symbol_more = 1,
  kodo_print_symbol_all = 2
};

enum kodo_architecture : unsigned int {
  kodo_arch_unknown = 0,
  kodo_arch_obscure = 1,
  kodo_arch_powerpc = 23,
  kodo_arch_rs6000 = 24,
  kodo_arch_last = 77
};

/* Machine numbers within kodo_arch_powerpc and kodo_arch_rs6000.  */
inline constexpr unsigned long kodo_mach_ppc = 32;
inline constexpr unsigned long kodo_mach_ppc64 = 64;
inline constexpr unsigned long kodo_mach_ppc_403 = 403;
inline constexpr unsigned long kodo_mach_ppc_403gc = 4030;
inline constexpr unsigned long kodo_mach_ppc_a35 = 35;
inline constexpr unsigned long kodo_mach_ppc_505 = 505;
inline constexpr unsigned long kodo_mach_ppc_601 = 601;
inline constexpr unsigned long kodo_mach_ppc_602 = 602;
inline constexpr unsigned long kodo_mach_ppc_603 = 603;
inline constexpr unsigned long kodo_mach_ppc_ec603e = 6031;
inline constexpr unsigned long kodo_mach_ppc_604 = 604;
inline constexpr unsigned long kodo_mach_ppc_620 = 620;
inline constexpr unsigned long kodo_mach_ppc_630 = 630;
inline constexpr unsigned long kodo_mach_ppc_750 = 750;
inline constexpr unsigned long kodo_mach_ppc_860 = 860;
inline constexpr unsigned long kodo_mach_ppc_rs64ii = 642;
inline constexpr unsigned long kodo_mach_ppc_rs64iii = 643;
inline constexpr unsigned long kodo_mach_ppc_7400 = 7400;
inline constexpr unsigned long kodo_mach_ppc_e500 = 500;
inline constexpr unsigned long kodo_mach_ppc_e500mc = 5001;
inline constexpr unsigned long kodo_mach_ppc_e500mc64 = 5005;
inline constexpr unsigned long kodo_mach_ppc_titan = 83;
inline constexpr unsigned long kodo_mach_rs6k = 6000;
inline constexpr unsigned long kodo_mach_rs6k_rs1 = 6001;
inline constexpr unsigned long kodo_mach_rs6k_rsc = 6003;
inline constexpr unsigned long kodo_mach_rs6k_rs2 = 6002;

enum kodo_reloc_status : unsigned int {
  kodo_reloc_ok = 0,
  kodo_reloc_overflow = 1,
  kodo_reloc_outofrange = 2,
  kodo_reloc_continue = 3,
  kodo_reloc_notsupported = 4,
  kodo_reloc_other = 5,
  kodo_reloc_undefined = 6,
  kodo_reloc_dangerous = 7
};

/* Format-neutral relocation codes.  Values above KODO_RELOC_UNUSED are
   private to their users (the assembler adds operand indexes to it).  */
enum kodo_reloc_code : unsigned int {
  _KODO_RELOC_uninitialized = 0,
  KODO_RELOC_64 = 1,
  KODO_RELOC_32 = 2,
  KODO_RELOC_26 = 3,
  KODO_RELOC_24 = 4,
  KODO_RELOC_16 = 5,
  KODO_RELOC_14 = 6,
  KODO_RELOC_8 = 7,
  KODO_RELOC_64_PCREL = 8,
  KODO_RELOC_32_PCREL = 9,
  KODO_RELOC_24_PCREL = 10,
  KODO_RELOC_16_PCREL = 11,
  KODO_RELOC_12_PCREL = 12,
  KODO_RELOC_8_PCREL = 13,
  KODO_RELOC_32_SECREL = 14,
  KODO_RELOC_32_GOT_PCREL = 15,
  KODO_RELOC_16_GOT_PCREL = 16,
  KODO_RELOC_8_GOT_PCREL = 17,
  KODO_RELOC_32_GOTOFF = 18,
  KODO_RELOC_16_GOTOFF = 19,
  KODO_RELOC_LO16_GOTOFF = 20,
  KODO_RELOC_HI16_GOTOFF = 21,
  KODO_RELOC_HI16_S_GOTOFF = 22,
  KODO_RELOC_8_GOTOFF = 23,
  KODO_RELOC_64_PLT_PCREL = 24,
  KODO_RELOC_32_PLT_PCREL = 25,
  KODO_RELOC_24_PLT_PCREL = 26,
  KODO_RELOC_16_PLT_PCREL = 27,
  KODO_RELOC_8_PLT_PCREL = 28,
  KODO_RELOC_64_PLTOFF = 29,
  KODO_RELOC_32_PLTOFF = 30,
  KODO_RELOC_16_PLTOFF = 31,
  KODO_RELOC_LO16_PLTOFF = 32,
  KODO_RELOC_HI16_PLTOFF = 33,
  KODO_RELOC_HI16_S_PLTOFF = 34,
  KODO_RELOC_8_PLTOFF = 35,
  KODO_RELOC_32_BASEREL = 54,
  KODO_RELOC_16_BASEREL = 55,
  KODO_RELOC_LO16_BASEREL = 56,
  KODO_RELOC_HI16_BASEREL = 57,
  KODO_RELOC_HI16_S_BASEREL = 58,
  KODO_RELOC_8_BASEREL = 59,
  KODO_RELOC_RVA = 60,
  KODO_RELOC_8_FFnn = 61,
  KODO_RELOC_32_PCREL_S2 = 62,
  KODO_RELOC_16_PCREL_S2 = 63,
  KODO_RELOC_23_PCREL_S2 = 64,
  KODO_RELOC_HI22 = 65,
  KODO_RELOC_LO10 = 66,
  KODO_RELOC_GPREL16 = 67,
  KODO_RELOC_GPREL32 = 68,
  KODO_RELOC_NONE = 70,
  KODO_RELOC_HI16 = 190,
  KODO_RELOC_HI16_S = 191,
  KODO_RELOC_LO16 = 192,
  KODO_RELOC_HI16_PCREL = 193,
  KODO_RELOC_HI16_S_PCREL = 194,
  KODO_RELOC_LO16_PCREL = 195,
  KODO_RELOC_PPC_B26 = 359,
  KODO_RELOC_PPC_BA26 = 360,
  KODO_RELOC_PPC_TOC16 = 361,
  KODO_RELOC_PPC_B16 = 362,
  KODO_RELOC_PPC_B16_BRTAKEN = 363,
  KODO_RELOC_PPC_B16_BRNTAKEN = 364,
  KODO_RELOC_PPC_BA16 = 365,
  KODO_RELOC_PPC_BA16_BRTAKEN = 366,
  KODO_RELOC_PPC_BA16_BRNTAKEN = 367,
  KODO_RELOC_PPC_COPY = 368,
  KODO_RELOC_PPC_GLOB_DAT = 369,
  KODO_RELOC_PPC_JMP_SLOT = 370,
  KODO_RELOC_PPC_RELATIVE = 371,
  KODO_RELOC_PPC_LOCAL24PC = 372,
  KODO_RELOC_PPC_EMB_NADDR32 = 373,
  KODO_RELOC_PPC_EMB_NADDR16 = 374,
  KODO_RELOC_PPC_EMB_NADDR16_LO = 375,
  KODO_RELOC_PPC_EMB_NADDR16_HI = 376,
  KODO_RELOC_PPC_EMB_NADDR16_HA = 377,
  KODO_RELOC_PPC_EMB_SDAI16 = 378,
  KODO_RELOC_PPC_EMB_SDA2I16 = 379,
  KODO_RELOC_PPC_EMB_SDA2REL = 380,
  KODO_RELOC_PPC_EMB_SDA21 = 381,
  KODO_RELOC_PPC_EMB_MRKREF = 382,
  KODO_RELOC_PPC_EMB_RELSEC16 = 383,
  KODO_RELOC_PPC_EMB_RELST_LO = 384,
  KODO_RELOC_PPC_EMB_RELST_HI = 385,
  KODO_RELOC_PPC_EMB_RELST_HA = 386,
  KODO_RELOC_PPC_EMB_BIT_FLD = 387,
  KODO_RELOC_PPC_EMB_RELSDA = 388,
  KODO_RELOC_PPC64_HIGHER = 389,
  KODO_RELOC_PPC64_HIGHER_S = 390,
  KODO_RELOC_PPC64_HIGHEST = 391,
  KODO_RELOC_PPC64_HIGHEST_S = 392,
  KODO_RELOC_PPC64_TOC16_LO = 393,
  KODO_RELOC_PPC64_TOC16_HI = 394,
  KODO_RELOC_PPC64_TOC16_HA = 395,
  KODO_RELOC_PPC64_TOC = 396,
  KODO_RELOC_PPC64_PLTGOT16 = 397,
  KODO_RELOC_PPC64_PLTGOT16_LO = 398,
  KODO_RELOC_PPC64_PLTGOT16_HI = 399,
  KODO_RELOC_PPC64_PLTGOT16_HA = 400,
  KODO_RELOC_PPC64_ADDR16_DS = 401,
  KODO_RELOC_PPC64_ADDR16_LO_DS = 402,
  KODO_RELOC_PPC64_GOT16_DS = 403,
  KODO_RELOC_PPC64_GOT16_LO_DS = 404,
  KODO_RELOC_PPC64_PLT16_LO_DS = 405,
  KODO_RELOC_PPC64_SECTOFF_DS = 406,
  KODO_RELOC_PPC64_SECTOFF_LO_DS = 407,
  KODO_RELOC_PPC64_TOC16_DS = 408,
  KODO_RELOC_PPC64_TOC16_LO_DS = 409,
  KODO_RELOC_PPC64_PLTGOT16_DS = 410,
  KODO_RELOC_PPC64_PLTGOT16_LO_DS = 411,
  KODO_RELOC_PPC_TLS = 412,
  KODO_RELOC_PPC_TLSGD = 413,
  KODO_RELOC_PPC_TLSLD = 414,
  KODO_RELOC_PPC_DTPMOD = 415,
  KODO_RELOC_PPC_TPREL16 = 416,
  KODO_RELOC_PPC_TPREL16_LO = 417,
  KODO_RELOC_PPC_TPREL16_HI = 418,
  KODO_RELOC_PPC_TPREL16_HA = 419,
  KODO_RELOC_PPC_TPREL = 420,
  KODO_RELOC_PPC_DTPREL16 = 421,
  KODO_RELOC_PPC_DTPREL16_LO = 422,
  KODO_RELOC_PPC_DTPREL16_HI = 423,
  KODO_RELOC_PPC_DTPREL16_HA = 424,
  KODO_RELOC_PPC_DTPREL = 425,
  KODO_RELOC_PPC_GOT_TLSGD16 = 426,
  KODO_RELOC_PPC_GOT_TLSGD16_LO = 427,
  KODO_RELOC_PPC_GOT_TLSGD16_HI = 428,
  KODO_RELOC_PPC_GOT_TLSGD16_HA = 429,
  KODO_RELOC_PPC_GOT_TLSLD16 = 430,
  KODO_RELOC_PPC_GOT_TLSLD16_LO = 431,
  KODO_RELOC_PPC_GOT_TLSLD16_HI = 432,
  KODO_RELOC_PPC_GOT_TLSLD16_HA = 433,
  KODO_RELOC_PPC_GOT_TPREL16 = 434,
  KODO_RELOC_PPC_GOT_TPREL16_LO = 435,
  KODO_RELOC_PPC_GOT_TPREL16_HI = 436,
  KODO_RELOC_PPC_GOT_TPREL16_HA = 437,
  KODO_RELOC_PPC_GOT_DTPREL16 = 438,
  KODO_RELOC_PPC_GOT_DTPREL16_LO = 439,
  KODO_RELOC_PPC_GOT_DTPREL16_HI = 440,
  KODO_RELOC_PPC_GOT_DTPREL16_HA = 441,
  KODO_RELOC_PPC64_TPREL16_DS = 442,
  KODO_RELOC_PPC64_TPREL16_LO_DS = 443,
  KODO_RELOC_PPC64_TPREL16_HIGHER = 444,
  KODO_RELOC_PPC64_TPREL16_HIGHERA = 445,
  KODO_RELOC_PPC64_TPREL16_HIGHEST = 446,
  KODO_RELOC_PPC64_TPREL16_HIGHESTA = 447,
  KODO_RELOC_PPC64_DTPREL16_DS = 448,
  KODO_RELOC_PPC64_DTPREL16_LO_DS = 449,
  KODO_RELOC_PPC64_DTPREL16_HIGHER = 450,
  KODO_RELOC_PPC64_DTPREL16_HIGHERA = 451,
  KODO_RELOC_PPC64_DTPREL16_HIGHEST = 452,
  KODO_RELOC_PPC64_DTPREL16_HIGHESTA = 453,
  KODO_RELOC_CTOR = 455,
  KODO_RELOC_VTABLE_INHERIT = 947,
  KODO_RELOC_VTABLE_ENTRY = 948,
  KODO_RELOC_RELC = 1206,
  KODO_RELOC_UNUSED = 1316
};

/* The operations of one object format, in their fixed slot order.  Counts
   and sizes are signed 64-bit with -1 for failure unless stated.  */
struct kodo_target {
  const char *name;
  kodo_family family;
  kodo_endian data_order;
  kodo_endian header_order;
  unsigned int file_flag_mask;
  unsigned int section_flag_mask;
  char leading_char;
  char archive_pad_char;
  unsigned short archive_max_namelen;

  /* Byte-order accessors of section contents, then of headers.  */
  kodo_vma (*getx64)(const void *);
  kodo_signed_vma (*getx_signed_64)(const void *);
  void (*putx64)(kodo_vma, void *);
  kodo_vma (*getx32)(const void *);
  kodo_signed_vma (*getx_signed_32)(const void *);
  void (*putx32)(kodo_vma, void *);
  kodo_vma (*getx16)(const void *);
  kodo_signed_vma (*getx_signed_16)(const void *);
  void (*putx16)(kodo_vma, void *);
  kodo_vma (*h_getx64)(const void *);
  kodo_signed_vma (*h_getx_signed_64)(const void *);
  void (*h_putx64)(kodo_vma, void *);
  kodo_vma (*h_getx32)(const void *);
  kodo_signed_vma (*h_getx_signed_32)(const void *);
  void (*h_putx32)(kodo_vma, void *);
  kodo_vma (*h_getx16)(const void *);
  kodo_signed_vma (*h_getx_signed_16)(const void *);
  void (*h_putx16)(kodo_vma, void *);

  /* Indexed by kodo_format.  */
  const kodo_target *(*check_format[kodo_type_end])(kodo_file *);
  bool (*set_format[kodo_type_end])(kodo_file *);
  bool (*write_contents[kodo_type_end])(kodo_file *);

  bool (*close_and_cleanup)(kodo_file *);
  bool (*free_cached_info)(kodo_file *);
  bool (*new_section_hook)(kodo_file *, kodo_section *);
  bool (*get_section_contents)(kodo_file *, kodo_section *, void *, kodo_file_ptr offset, kodo_size_type count);
  bool (*get_section_contents_in_window)(kodo_file *, kodo_section *, kodo_window *, kodo_file_ptr, kodo_size_type);

  bool (*copy_private_kodo_data)(kodo_file *in, kodo_file *out);
  bool (*merge_private_kodo_data)(kodo_file *in, kodo_file *out);
  bool (*init_private_section_data)(kodo_file *in, kodo_section *isec, kodo_file *out, kodo_section *osec,
                                    kodo_link_info *);
  bool (*copy_private_section_data)(kodo_file *in, kodo_section *isec, kodo_file *out, kodo_section *osec);
  bool (*copy_private_symbol_data)(kodo_file *in, kodo_symbol *isym, kodo_file *out, kodo_symbol *osym);
  bool (*copy_private_header_data)(kodo_file *in, kodo_file *out);
  bool (*set_private_flags)(kodo_file *, unsigned int flags);
  bool (*print_private_kodo_data)(kodo_file *, FILE *);

  char *(*core_file_failing_command)(kodo_file *);
  int (*core_file_failing_signal)(kodo_file *);
  bool (*core_file_matches_executable_p)(kodo_file *core, kodo_file *exec);

  bool (*slurp_armap)(kodo_file *);
  bool (*slurp_extended_name_table)(kodo_file *);
  bool (*construct_extended_name_table)(kodo_file *, char **table, kodo_size_type *length, const char **name);
  void (*truncate_arname)(kodo_file *, const char *path, char *header);
  bool (*write_armap)(kodo_file *, unsigned int elength, kodo_armap_symbol *map, unsigned int count, int stridx);
  kodo_archive_element_data *(*read_ar_hdr)(kodo_file *);
  bool (*write_ar_hdr)(kodo_file *archive, kodo_file *member);
  kodo_file *(*openr_next_archived_file)(kodo_file *archive, kodo_file *previous);
  kodo_file *(*get_elt_at_index)(kodo_file *, kodo_symindex);
  int (*stat_arch_elt)(kodo_file *, struct stat *);
  bool (*update_armap_timestamp)(kodo_file *);

  long (*get_symtab_upper_bound)(kodo_file *);
  long (*canonicalize_symtab)(kodo_file *, kodo_symbol **);
  kodo_symbol *(*make_empty_symbol)(kodo_file *);
  void (*print_symbol)(kodo_file *, FILE *, kodo_symbol *, kodo_print_symbol_type);
  void (*get_symbol_info)(kodo_file *, kodo_symbol *, kodo_symbol_summary *);
  bool (*is_local_label_name)(kodo_file *, const char *);
  bool (*is_special_symbol)(kodo_file *, kodo_symbol *);
  kodo_lineno *(*get_lineno)(kodo_file *, kodo_symbol *);
  bool (*find_nearest_line)(kodo_file *, kodo_section *, kodo_symbol **, kodo_vma offset, const char **file,
                            const char **function, unsigned int *line);
  bool (*find_line)(kodo_file *, kodo_symbol **, kodo_symbol *, const char **file, unsigned int *line);
  bool (*find_inliner_info)(kodo_file *, const char **file, const char **function, unsigned int *line);
  kodo_symbol *(*make_debug_symbol)(kodo_file *, void *, unsigned long);
  long (*read_minisymbols)(kodo_file *, bool dynamic, void **minisyms, unsigned int *size);
  kodo_symbol *(*minisymbol_to_symbol)(kodo_file *, bool dynamic, const void *minisym, kodo_symbol *scratch);

  long (*get_reloc_upper_bound)(kodo_file *, kodo_section *);
  long (*canonicalize_reloc)(kodo_file *, kodo_section *, kodo_reloc **, kodo_symbol **);
  const kodo_reloc_howto *(*reloc_type_lookup)(kodo_file *, kodo_reloc_code);
  const kodo_reloc_howto *(*reloc_name_lookup)(kodo_file *, const char *);

  bool (*set_arch_mach)(kodo_file *, kodo_architecture, unsigned long);
  bool (*set_section_contents)(kodo_file *, kodo_section *, const void *, kodo_file_ptr offset, kodo_size_type count);

  int (*sizeof_headers)(kodo_file *, kodo_link_info *);
  uint8_t *(*get_relocated_section_contents)(kodo_file *, kodo_link_info *, kodo_link_order *, uint8_t *,
                                             bool relocatable, kodo_symbol **);
  bool (*relax_section)(kodo_file *, kodo_section *, kodo_link_info *, bool *again);
  kodo_link_hash_table *(*link_hash_table_create)(kodo_file *);
  void (*link_hash_table_free)(kodo_link_hash_table *);
  bool (*link_add_symbols)(kodo_file *, kodo_link_info *);
  void (*link_just_syms)(kodo_section *, kodo_link_info *);
  void (*copy_link_hash_symbol_type)(kodo_file *, kodo_link_hash_entry *, kodo_link_hash_entry *);
  bool (*final_link)(kodo_file *, kodo_link_info *);
  bool (*link_split_section)(kodo_file *, kodo_section *);
  bool (*gc_sections)(kodo_file *, kodo_link_info *);
  bool (*merge_sections)(kodo_file *, kodo_link_info *);
  bool (*is_group_section)(kodo_file *, const kodo_section *);
  bool (*discard_group)(kodo_file *, kodo_section *);
  void (*section_already_linked)(kodo_file *, kodo_section *, kodo_link_info *);
  bool (*define_common_symbol)(kodo_file *, kodo_link_info *, kodo_link_hash_entry *);

  long (*get_dynamic_symtab_upper_bound)(kodo_file *);
  long (*canonicalize_dynamic_symtab)(kodo_file *, kodo_symbol **);
  long (*get_synthetic_symtab)(kodo_file *, long count, kodo_symbol **syms, long dyncount, kodo_symbol **dynsyms,
                               kodo_symbol **ret);
  long (*get_dynamic_reloc_upper_bound)(kodo_file *);
  long (*canonicalize_dynamic_reloc)(kodo_file *, kodo_reloc **, kodo_symbol **);

  /* The same format in the other byte order, or null.  */
  const kodo_target *alternative_target;
  /* The format's private table (elf_backend_data for ELF); the ELF
     page-size setters write into it, so it is not const.  */
  void *backend_data;
};

/* The target vectors of this system; the list below holds the first
   sixteen in recognition order.  */
extern const kodo_target kodo_elf32_powerpc_vec;
extern const kodo_target rs6000coff_vec;
extern const kodo_target kodo_elf32_powerpcle_vec;
extern const kodo_target ppcboot_vec;
extern const kodo_target kodo_elf64_powerpc_vec;
extern const kodo_target kodo_elf64_powerpcle_vec;
extern const kodo_target kodo_elf64_little_generic_vec;
extern const kodo_target kodo_elf64_big_generic_vec;
extern const kodo_target kodo_elf32_little_generic_vec;
extern const kodo_target kodo_elf32_big_generic_vec;
extern const kodo_target srec_vec;
extern const kodo_target symbolsrec_vec;
extern const kodo_target verilog_vec;
extern const kodo_target tekhex_vec;
extern const kodo_target binary_vec;
extern const kodo_target ihex_vec;
extern const kodo_target kodo_elf32_powerpc_vxworks_vec;
extern const kodo_target pmac_xcoff_vec;

/* The target list in recognition order, null-terminated.  */
extern const kodo_target *const *kodo_target_vector;
/* The default vector and a null.  */
extern const kodo_target *kodo_default_vector[];
/* Ties between several matches are broken by this list (empty here).  */
extern const kodo_target *const *kodo_associated_vector;

void kodo_init(void);
const kodo_target *kodo_find_target(const char *name, kodo_file *file);
bool kodo_set_default_target(const char *name);
const char **kodo_target_list(void);
const kodo_target *kodo_search_for_target(bool (*predicate)(const kodo_target *, void *), void *data);
const kodo_target *kodo_get_target_info(const char *name, kodo_file *file, bool *is_bigendian, int *underscoring,
                                        const char **def_target_arch);
bool kodo_check_format_matches(kodo_file *file, kodo_format format, char ***matching);
bool kodo_check_format(kodo_file *file, kodo_format format);
bool kodo_set_format(kodo_file *file, kodo_format format);
const char *kodo_format_string(kodo_format format);

/* Byte-order accessors.  */
kodo_vma kodo_getb64(const void *);
kodo_vma kodo_getl64(const void *);
kodo_signed_vma kodo_getb_signed_64(const void *);
kodo_signed_vma kodo_getl_signed_64(const void *);
kodo_vma kodo_getb32(const void *);
kodo_vma kodo_getl32(const void *);
kodo_signed_vma kodo_getb_signed_32(const void *);
kodo_signed_vma kodo_getl_signed_32(const void *);
kodo_vma kodo_getb16(const void *);
kodo_vma kodo_getl16(const void *);
kodo_signed_vma kodo_getb_signed_16(const void *);
kodo_signed_vma kodo_getl_signed_16(const void *);
void kodo_putb64(kodo_vma, void *);
void kodo_putl64(kodo_vma, void *);
void kodo_putb32(kodo_vma, void *);
void kodo_putl32(kodo_vma, void *);
void kodo_putb16(kodo_vma, void *);
void kodo_putl16(kodo_vma, void *);
uint64_t kodo_get_bits(const void *address, int bits, bool big);
void kodo_put_bits(uint64_t value, void *address, int bits, bool big);
unsigned int kodo_log2(kodo_vma x);

/* Accessors through a file's vector.  */
#define kodo_get_8(file, p) ((void)(file), (kodo_vma)(*(const uint8_t *)(p)))
#define kodo_put_8(file, v, p) ((void)(file), (void)(*(uint8_t *)(p) = (uint8_t)(v)))
#define kodo_get_16(file, p) ((file)->target->getx16(p))
#define kodo_get_32(file, p) ((file)->target->getx32(p))
#define kodo_get_64(file, p) ((file)->target->getx64(p))
#define kodo_get_signed_16(file, p) ((file)->target->getx_signed_16(p))
#define kodo_get_signed_32(file, p) ((file)->target->getx_signed_32(p))
#define kodo_get_signed_64(file, p) ((file)->target->getx_signed_64(p))
#define kodo_put_16(file, v, p) ((file)->target->putx16((v), (p)))
#define kodo_put_32(file, v, p) ((file)->target->putx32((v), (p)))
#define kodo_put_64(file, v, p) ((file)->target->putx64((v), (p)))
#define kodo_h_get_16(file, p) ((file)->target->h_getx16(p))
#define kodo_h_get_32(file, p) ((file)->target->h_getx32(p))
#define kodo_h_get_64(file, p) ((file)->target->h_getx64(p))
#define kodo_h_put_16(file, v, p) ((file)->target->h_putx16((v), (p)))
#define kodo_h_put_32(file, v, p) ((file)->target->h_putx32((v), (p)))
#define kodo_h_put_64(file, v, p) ((file)->target->h_putx64((v), (p)))

/* LEB128 numbers (DWARF encoding).  Decoding stops at END even when the
   last byte read still has its top bit set; *LENGTH gets the bytes used.  */
kodo_vma read_unsigned_leb128(kodo_file *file, const uint8_t *buffer, const uint8_t *end, unsigned int *length);
kodo_signed_vma read_signed_leb128(kodo_file *file, const uint8_t *buffer, const uint8_t *end, unsigned int *length);

bool _kodo_generic_verify_endian_match(kodo_file *in, kodo_file *out);

/* Heap allocation that sets kodo_error_no_memory on failure.  */
void *kodo_malloc(kodo_size_type size);
void *kodo_malloc2(kodo_size_type count, kodo_size_type size);
void *kodo_zmalloc(kodo_size_type size);
void *kodo_zmalloc2(kodo_size_type count, kodo_size_type size);
void *kodo_realloc(void *block, kodo_size_type size);
void *kodo_realloc2(void *block, kodo_size_type count, kodo_size_type size);
void *kodo_realloc_or_free(void *block, kodo_size_type size);

/* ------------------------------------------------------------------ */
/* Architectures.                                                       */

struct kodo_arch_info {
  int bits_per_word;
  int bits_per_address;
  int bits_per_byte;
  kodo_architecture arch;
  unsigned long mach;
  const char *arch_name;
  const char *printable_name;
  unsigned int section_align_power;
  bool is_default;
  const kodo_arch_info *(*compatible)(const kodo_arch_info *, const kodo_arch_info *);
  bool (*scan)(const kodo_arch_info *, const char *);
  const kodo_arch_info *next;
};

extern const kodo_arch_info kodo_default_arch_struct;
extern const kodo_arch_info *const kodo_archures_list[];

const kodo_arch_info *kodo_get_arch_info(const kodo_file *);
void kodo_set_arch_info(kodo_file *, const kodo_arch_info *);
kodo_architecture kodo_get_arch(const kodo_file *);
unsigned long kodo_get_mach(const kodo_file *);
unsigned int kodo_arch_bits_per_byte(const kodo_file *);
unsigned int kodo_arch_bits_per_address(const kodo_file *);
const char *kodo_printable_name(const kodo_file *);
const kodo_arch_info *kodo_lookup_arch(kodo_architecture, unsigned long mach);
const char *kodo_printable_arch_mach(kodo_architecture, unsigned long mach);
unsigned int kodo_arch_mach_octets_per_byte(kodo_architecture, unsigned long mach);
unsigned int kodo_octets_per_byte(const kodo_file *);
const kodo_arch_info *kodo_scan_arch(const char *);
const char **kodo_arch_list(void);
bool kodo_default_set_arch_mach(kodo_file *, kodo_architecture, unsigned long mach);
const kodo_arch_info *kodo_arch_get_compatible(const kodo_file *a, const kodo_file *b, bool accept_unknowns);
const kodo_arch_info *kodo_default_compatible(const kodo_arch_info *, const kodo_arch_info *);
const kodo_arch_info *rs6000_compatible(const kodo_arch_info *, const kodo_arch_info *);
const kodo_arch_info *powerpc_compatible(const kodo_arch_info *, const kodo_arch_info *);
bool kodo_default_scan(const kodo_arch_info *, const char *);

/* ------------------------------------------------------------------ */
/* Hash and string tables.                                              */

struct kodo_hash_entry {
  kodo_hash_entry *next;
  const char *string;
  uint64_t hash;
  /* A second hash of the string, compared before the string itself, or 0
     for an entry not made through a string look-up.  */
  uint32_t check;
};

/* A slot of a table's index: an entry and its second hash.  */
struct kodo_hash_slot {
  kodo_hash_entry *entry;
  uint32_t check;
};

/* The buckets and their chains give the order of a walk over the table.
   A table of many look-ups may have an index besides: open addressing on
   the second hash, so that a look-up reads one slot and the one entry it
   names instead of a chain of entries that lie far apart.  */
struct kodo_hash_table {
  kodo_hash_entry **buckets;
  kodo_hash_entry *(*newfunc)(kodo_hash_entry *, kodo_hash_table *, const char *);
  objalloc *pool;
  unsigned int size;
  unsigned int count;
  unsigned int entry_size;
  unsigned int frozen : 1;
  /* The index (a power of two of slots, less one), or null.  */
  kodo_hash_slot *index;
  unsigned int index_mask;
};

bool kodo_hash_table_init_n(kodo_hash_table *, kodo_hash_entry *(*)(kodo_hash_entry *, kodo_hash_table *, const char *),
                            unsigned int entry_size, unsigned int size);
bool kodo_hash_table_init(kodo_hash_table *, kodo_hash_entry *(*)(kodo_hash_entry *, kodo_hash_table *, const char *),
                          unsigned int entry_size);
/* A table whose buckets and entries come from a pool it does not own: it
   goes with the pool, and kodo_hash_table_free is not for it.  */
bool kodo_hash_table_init_in_pool(kodo_hash_table *, objalloc *,
                                  kodo_hash_entry *(*)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                  unsigned int entry_size, unsigned int size);
void kodo_hash_table_free(kodo_hash_table *);
/* Gives the table an index, for a table of NUL-terminated strings found
   only through kodo_hash_lookup; false without memory (the table works on
   without).  */
bool kodo_hash_table_add_index(kodo_hash_table *);
/* Makes the index again from the chains, after they were changed
   directly.  */
bool kodo_hash_table_rebuild_index(kodo_hash_table *);
/* Frees the index; the table is searched through its chains again.  */
void kodo_hash_table_drop_index(kodo_hash_table *);
kodo_hash_entry *kodo_hash_lookup(kodo_hash_table *, const char *, bool create, bool copy);
/* A look-up made in steps, so that the memory it reads is loaded while
   other work is done: kodo_hash_probe_start hashes the string and starts
   loading its bucket; each kodo_hash_probe_step then reads what the one
   before loaded and starts loading the next entry of the chain, or the
   string of the entry that is most likely the one sought;
   kodo_hash_lookup_probed is kodo_hash_lookup of the string without
   hashing it again.  The steps do not change the table, and the table may
   change between them: the look-up itself starts again from the bucket.  */
struct kodo_hash_probe {
  const char *string;
  uint64_t hash;
  size_t length;
  const kodo_hash_entry *at;
  uint32_t check;
  unsigned int stage;
};
void kodo_hash_probe_start(const kodo_hash_table *, const char *string, kodo_hash_probe *);
void kodo_hash_probe_step(const kodo_hash_table *, kodo_hash_probe *);
kodo_hash_entry *kodo_hash_lookup_probed(kodo_hash_table *, const kodo_hash_probe *, bool create, bool copy);
kodo_hash_entry *kodo_hash_insert(kodo_hash_table *, const char *, uint64_t hash);
void kodo_hash_replace(kodo_hash_table *, kodo_hash_entry *old, kodo_hash_entry *nw);
void kodo_hash_traverse(kodo_hash_table *, bool (*)(kodo_hash_entry *, void *), void *);
/* Starts loading the line that holds p.  A function of nothing but
   prefetches is taken for one without effect, and its calls dropped, by
   the compiler: the empty statement it cannot drop keeps them.  */
inline void kodo_prefetch(const void *p) {
  __builtin_prefetch(p);
  __asm__ volatile("" : : "r"(p));
}
/* Starts loading every line that holds some of the first bytes of a
   record.  */
inline void kodo_prefetch_bytes(const void *p, size_t bytes) {
  uintptr_t line = (uintptr_t)p & ~(uintptr_t)63;
  for (uintptr_t end = (uintptr_t)p + bytes; line < end; line += 64) kodo_prefetch((const void *)line);
}
/* What the visits of a walk read, so that the walk loads that ahead of
   them and no more: the first entry_bytes of each entry's record, and,
   when ahead is not null, what ahead starts loading.  ahead is handed
   each entry a little before its visit, when those bytes are likely
   loaded.  */
struct kodo_hash_walk_reads {
  unsigned int entry_bytes;
  void (*ahead)(const kodo_hash_entry *);
};
/* kodo_hash_traverse loading what reads says ahead of the visits; a null
   reads stands for every entry's whole record.  */
void kodo_hash_traverse_reading(kodo_hash_table *, bool (*)(kodo_hash_entry *, void *), void *,
                                const kodo_hash_walk_reads *reads);
void *kodo_hash_allocate(kodo_hash_table *, kodo_size_type size);
kodo_hash_entry *kodo_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
void kodo_hash_set_default_size(kodo_size_type size);
/* The hash value of a string, as the tables compute it.  */
uint64_t kodo_hash_string(const char *string, size_t *length);

struct kodo_strtab_hash_entry {
  kodo_hash_entry root;
  kodo_size_type index;
  kodo_strtab_hash_entry *next;
};

struct kodo_strtab {
  kodo_hash_table table;
  kodo_size_type size;
  kodo_strtab_hash_entry *first;
  kodo_strtab_hash_entry *last;
  /* The first of the strings at the end of the list that are not in the
     hash table yet (added as distinct).  */
  kodo_strtab_hash_entry *unhashed;
  bool xcoff;
};

kodo_strtab *_kodo_stringtab_init(void);
kodo_strtab *_kodo_xcoff_stringtab_init(void);
void _kodo_stringtab_free(kodo_strtab *);
kodo_size_type _kodo_stringtab_add(kodo_strtab *, const char *, bool hash, bool copy);
/* Adds a string that differs from every other string added this way: only
   the strings added otherwise are looked at for a duplicate.  */
kodo_size_type _kodo_stringtab_add_distinct(kodo_strtab *, const char *, bool copy);
kodo_size_type _kodo_stringtab_size(kodo_strtab *);
bool _kodo_stringtab_emit(kodo_file *, kodo_strtab *);

/* ------------------------------------------------------------------ */
/* File handles.                                                        */

/* kodo_file_flags.  */
inline constexpr unsigned int NO_FLAGS = 0x0;
inline constexpr unsigned int HAS_RELOC = 0x1;
inline constexpr unsigned int EXEC_P = 0x2;
inline constexpr unsigned int HAS_LINENO = 0x4;
inline constexpr unsigned int HAS_DEBUG = 0x8;
inline constexpr unsigned int HAS_SYMS = 0x10;
inline constexpr unsigned int HAS_LOCALS = 0x20;
inline constexpr unsigned int DYNAMIC = 0x40;
inline constexpr unsigned int WP_TEXT = 0x80;
inline constexpr unsigned int D_PAGED = 0x100;
inline constexpr unsigned int KODO_IS_RELAXABLE = 0x200;
inline constexpr unsigned int TRADITIONAL_FORMAT = 0x400;
inline constexpr unsigned int IN_MEMORY = 0x800;
inline constexpr unsigned int HAS_LOAD_PAGE = 0x1000;
inline constexpr unsigned int KODO_LINKER_CREATED = 0x2000;
inline constexpr unsigned int DETERMINISTIC = 0x4000;

/* The eight I/O operations behind a file.  */
struct kodo_iovec {
  kodo_file_ptr (*bread)(kodo_file *, void *, kodo_file_ptr count);
  kodo_file_ptr (*bwrite)(kodo_file *, const void *, kodo_file_ptr count);
  kodo_file_ptr (*btell)(kodo_file *);
  int (*bseek)(kodo_file *, kodo_file_ptr offset, int whence);
  int (*bclose)(kodo_file *);
  int (*bflush)(kodo_file *);
  int (*bstat)(kodo_file *, struct stat *);
  void *(*bmmap)(kodo_file *, void *address, kodo_size_type length, int protection, int flags, kodo_file_ptr offset);
};

/* The record behind an IN_MEMORY file.  */
struct kodo_in_memory {
  kodo_size_type size;
  uint8_t *buffer;
};

/* One section of a file.  */
struct kodo_section {
  /* What the walks over every input section read (sizing, relaxation,
     the final link, symbol values) comes first, so that it lies in as
     few cache lines as it can.  */
  unsigned int flags;
  int id;
  kodo_section *output_section;
  kodo_vma output_offset;
  kodo_size_type size;
  kodo_file *owner;
  void *format_data;
  const char *name;
  unsigned int alignment_power;
  unsigned int reloc_count;

  unsigned int vma_set : 1;
  unsigned int linker_mark : 1;
  unsigned int linker_has_input : 1;
  unsigned int gc_mark : 1;
  unsigned int segment_mark : 1;
  unsigned int info_type : 3;
  unsigned int use_rela : 1;
  unsigned int has_tls_reloc : 1;
  unsigned int has_tls_get_addr_call : 1;
  unsigned int has_toc_reloc : 1;
  unsigned int makes_toc_call : 1;
  unsigned int toc_check_in_progress : 1;
  int index;

  kodo_vma vma;
  kodo_section *next;
  kodo_section *prev;
  kodo_vma lma;
  kodo_size_type rawsize;
  uint8_t *contents;
  void *user_data;
  kodo_section *kept_section;
  kodo_file_ptr filepos;
  kodo_file_ptr rel_filepos;
  unsigned int entsize;
  int target_index;
  kodo_reloc *relocation;
  kodo_reloc **orelocation;
  kodo_symbol *symbol;
  /* Of an output section: its link orders while the output is written,
     and before that the linker's list of its input sections (each input
     section's map_head.s is the next one of that list).  */
  union {
    kodo_link_order *link_order;
    kodo_section *s;
  } map_head, map_tail;
};

/* Starts loading the head of a section's record: what the walks over
   every input section read.  */
inline void kodo_prefetch_section(const kodo_section *s) {
  kodo_prefetch_bytes(s, offsetof(kodo_section, reloc_count) + sizeof s->reloc_count);
}

/* Where a relocation against the section's own symbol finds it.  */
inline kodo_symbol **kodo_section_symbol_ptr_ptr(kodo_section *s) { return &s->symbol; }

/* kodo_section_flags.  */
inline constexpr unsigned int SEC_NO_FLAGS = 0x0;
inline constexpr unsigned int SEC_ALLOC = 0x1;
inline constexpr unsigned int SEC_LOAD = 0x2;
inline constexpr unsigned int SEC_RELOC = 0x4;
inline constexpr unsigned int SEC_READONLY = 0x8;
inline constexpr unsigned int SEC_CODE = 0x10;
inline constexpr unsigned int SEC_DATA = 0x20;
inline constexpr unsigned int SEC_ROM = 0x40;
inline constexpr unsigned int SEC_CONSTRUCTOR = 0x80;
inline constexpr unsigned int SEC_HAS_CONTENTS = 0x100;
inline constexpr unsigned int SEC_NEVER_LOAD = 0x200;
inline constexpr unsigned int SEC_THREAD_LOCAL = 0x400;
inline constexpr unsigned int SEC_IS_COMMON = 0x1000;
inline constexpr unsigned int SEC_DEBUGGING = 0x2000;
inline constexpr unsigned int SEC_IN_MEMORY = 0x4000;
inline constexpr unsigned int SEC_EXCLUDE = 0x8000;
inline constexpr unsigned int SEC_SORT_ENTRIES = 0x10000;
inline constexpr unsigned int SEC_LINK_ONCE = 0x20000;
inline constexpr unsigned int SEC_LINK_DUPLICATES = 0xc0000;
inline constexpr unsigned int SEC_LINK_DUPLICATES_DISCARD = 0x0;
inline constexpr unsigned int SEC_LINK_DUPLICATES_ONE_ONLY = 0x40000;
inline constexpr unsigned int SEC_LINK_DUPLICATES_SAME_SIZE = 0x80000;
inline constexpr unsigned int SEC_LINK_DUPLICATES_SAME_CONTENTS = 0xc0000;
inline constexpr unsigned int SEC_LINKER_CREATED = 0x100000;
inline constexpr unsigned int SEC_KEEP = 0x200000;
inline constexpr unsigned int SEC_SMALL_DATA = 0x400000;
inline constexpr unsigned int SEC_MERGE = 0x800000;
inline constexpr unsigned int SEC_STRINGS = 0x1000000;
inline constexpr unsigned int SEC_GROUP = 0x2000000;
inline constexpr unsigned int SEC_SHARED = 0x8000000;
inline constexpr unsigned int SEC_BLOCK = 0x10000000;
inline constexpr unsigned int SEC_CLINK = 0x20000000;

/* Values of a section's info_type: the editor that owns its contents.  */
inline constexpr unsigned int sec_info_type_none = 0;
inline constexpr unsigned int sec_info_type_stabs = 1;
inline constexpr unsigned int sec_info_type_merge = 2;
inline constexpr unsigned int sec_info_type_eh_frame = 3;
inline constexpr unsigned int sec_info_type_justsyms = 4;

/* An entry of a file's section table: the hash head, then the section.  */
struct kodo_section_hash_entry {
  kodo_hash_entry root;
  kodo_section section;
};

/* The four standard sections of the process and their symbols.  */
extern kodo_section kodo_com_section;
extern kodo_section kodo_und_section;
extern kodo_section kodo_abs_section;
extern kodo_section kodo_ind_section;
extern kodo_symbol kodo_com_symbol;
extern kodo_symbol kodo_und_symbol;
extern kodo_symbol kodo_abs_symbol;
extern kodo_symbol kodo_ind_symbol;
#define kodo_com_section_ptr (&kodo_com_section)
#define kodo_und_section_ptr (&kodo_und_section)
#define kodo_abs_section_ptr (&kodo_abs_section)
#define kodo_ind_section_ptr (&kodo_ind_section)
inline bool kodo_is_und_section(const kodo_section *s) { return s == &kodo_und_section; }
inline bool kodo_is_abs_section(const kodo_section *s) { return s == &kodo_abs_section; }
inline bool kodo_is_ind_section(const kodo_section *s) { return s == &kodo_ind_section; }
inline bool kodo_is_com_section(const kodo_section *s) { return (s->flags & SEC_IS_COMMON) != 0; }
inline bool kodo_is_const_section(const kodo_section *s) {
  return s == &kodo_com_section || s == &kodo_und_section || s == &kodo_abs_section || s == &kodo_ind_section;
}

/* One open object file, archive, archive member or core file.  */
struct kodo_file {
  unsigned int id;
  const char *filename;
  /* The name reports and the headers that name the file give it in place of
     its own, or null: a scratch copy stands for the file it will become.  */
  const char *report_name;
  const kodo_target *target;
  void *stream;
  const kodo_iovec *iovec;
  kodo_file *cache_prev;
  kodo_file *cache_next;
  kodo_file_ptr where;
  int64_t mtime;
  kodo_format format;
  kodo_direction direction;
  unsigned int flags;
  kodo_ufile_ptr origin;
  kodo_ufile_ptr nested_origin;
  /* The size of a file opened only for reading, once known; 0 before.
     Readers ask for it at every section, and a file being read does not
     change.  */
  kodo_ufile_ptr read_size;
  /* The whole contents of a small file opened only for reading, read when
     its host file opens and freed when it closes, or null; reads and seeks
     of the file are then served from it at the host file's position.  Of
     the files whose host files are open, only the most recently used keep
     it: the others have buffer_dropped set, keep their position, and read
     it again at their next read.  */
  unsigned char *stream_buffer;
  kodo_ufile_ptr stream_size;
  kodo_hash_table section_table;
  kodo_section *sections;
  kodo_section *last_section;
  unsigned int section_count;
  kodo_vma start_address;
  unsigned int symbol_count;
  kodo_symbol **output_symbols;
  unsigned int dynamic_symbol_count;
  const kodo_arch_info *arch_info;
  void *member_data;
  kodo_file *containing_archive;
  kodo_file *next_member;
  kodo_file *archive_head;
  kodo_file *nested_archives;
  kodo_file *next_input;
  int archive_pass;
  void *format_data;
  void *user_data;
  objalloc *pool;
  /* The link orders of an output's sections, in a pool of their own so that
     they go once the final link has written the contents; null before the
     first is made.  */
  objalloc *link_order_pool;

  unsigned int cacheable : 1;
  unsigned int target_defaulted : 1;
  unsigned int opened_once : 1;
  unsigned int mtime_set : 1;
  unsigned int no_export : 1;
  unsigned int output_has_begun : 1;
  unsigned int has_armap : 1;
  unsigned int is_thin_archive : 1;
  unsigned int buffer_dropped : 1;
  /* Recognition ran out of memory: no format can be told any more.  */
  unsigned int recognition_out_of_memory : 1;
};

/* Opening and closing.  */
kodo_file *kodo_fopen(const char *name, const char *target, const char *mode, int fd);
kodo_file *kodo_openr(const char *name, const char *target);
kodo_file *kodo_fdopenr(const char *name, const char *target, int fd);
kodo_file *kodo_openstreamr(const char *name, const char *target, FILE *stream);
kodo_file *kodo_openr_iovec(
    const char *name, const char *target, void *(*open)(kodo_file *, void *open_arg), void *open_arg,
    kodo_file_ptr (*pread)(kodo_file *, void *stream, void *buffer, kodo_file_ptr count, kodo_file_ptr offset),
    int (*close)(kodo_file *, void *stream), int (*stat)(kodo_file *, void *stream, struct stat *));
kodo_file *kodo_openw(const char *name, const char *target);
kodo_file *kodo_create(const char *name, kodo_file *templ);
bool kodo_make_writable(kodo_file *);
bool kodo_make_readable(kodo_file *);
bool kodo_close(kodo_file *);
bool kodo_close_all_done(kodo_file *);
/* Reports and name-bearing headers call FILE by NAME (copied) from now on.  */
bool kodo_set_report_name(kodo_file *file, const char *name);
/* The name reports give FILE: its report name, or its own file name.  */
const char *kodo_report_name(const kodo_file *file);

/* Memory from a file's pool, freed when the file is closed.  */
void *kodo_alloc(kodo_file *, kodo_size_type size);
void *kodo_alloc2(kodo_file *, kodo_size_type count, kodo_size_type size);
void *kodo_zalloc(kodo_file *, kodo_size_type size);
void *kodo_zalloc2(kodo_file *, kodo_size_type count, kodo_size_type size);
void kodo_release(kodo_file *, void *block);
/* Section records: a reader that knows how many sections it is about to make
   sets aside one block of the pool for their records (count of them, each of
   the section entry and of record_size bytes of format data), and the records
   are taken from it while it lasts.  */
bool kodo_reserve_section_records(kodo_file *, kodo_size_type count, kodo_size_type record_size);
void *kodo_zalloc_section_record(kodo_file *, kodo_size_type size);

/* Separate debugging files.  */
uint32_t kodo_calc_gnu_debuglink_crc32(uint32_t crc, const uint8_t *buffer, kodo_size_type length);
char *kodo_follow_gnu_debuglink(kodo_file *, const char *dir);
kodo_section *kodo_create_gnu_debuglink_section(kodo_file *, const char *filename);
bool kodo_fill_in_gnu_debuglink_section(kodo_file *, kodo_section *, const char *filename);

/* File settings.  */
bool kodo_set_start_address(kodo_file *, kodo_vma);
bool kodo_set_file_flags(kodo_file *, unsigned int flags);
void kodo_set_reloc(kodo_file *, kodo_section *, kodo_reloc **, unsigned int);
unsigned int kodo_get_gp_size(kodo_file *);
void kodo_set_gp_size(kodo_file *, unsigned int);
kodo_vma _kodo_get_gp_value(kodo_file *);
void _kodo_set_gp_value(kodo_file *, kodo_vma);
int kodo_get_arch_size(kodo_file *);
int kodo_get_sign_extend_vma(kodo_file *);
bool kodo_alt_mach_code(kodo_file *, int alternative);
kodo_vma kodo_emul_get_maxpagesize(const char *target);
void kodo_emul_set_maxpagesize(const char *target, kodo_vma);
kodo_vma kodo_emul_get_commonpagesize(const char *target);
void kodo_emul_set_commonpagesize(const char *target, kodo_vma);
void kodo_fprintf_vma(kodo_file *, FILE *, kodo_vma);
void kodo_sprintf_vma(kodo_file *, char *, kodo_vma);
kodo_vma kodo_scan_vma(const char *string, const char **end, int base);
/* The width of the file's addresses: its ELF class, else its architecture's
   address bits.  */
unsigned int kodo_address_bits(kodo_file *);
/* The largest BITS-bit value.  */
kodo_vma kodo_address_max(unsigned int bits);
/* Whether VALUE is a BITS-bit value.  */
bool kodo_value_fits(kodo_vma value, unsigned int bits);
/* Whether the SIZE bytes from START lie in a BITS-bit address space; a range
   may end exactly at its top.  */
bool kodo_range_fits(kodo_vma start, kodo_size_type size, unsigned int bits);
char *kodo_demangle(kodo_file *, const char *name, int options);
bool kodo_record_phdr(kodo_file *, unsigned long type, bool flags_valid, unsigned long flags, bool at_valid,
                      kodo_vma at, bool includes_filehdr, bool includes_phdrs, unsigned int count,
                      kodo_section **sections);

/* Host I/O, relative to an archive member's start.  */
kodo_size_type kodo_bread(void *, kodo_size_type, kodo_file *);
kodo_size_type kodo_bwrite(const void *, kodo_size_type, kodo_file *);
int kodo_seek(kodo_file *, kodo_file_ptr, int whence);
kodo_file_ptr kodo_tell(kodo_file *);
int kodo_flush(kodo_file *);
int kodo_stat(kodo_file *, struct stat *);
int64_t kodo_get_mtime(kodo_file *);
kodo_ufile_ptr kodo_get_size(kodo_file *);
void *kodo_mmap(kodo_file *, void *address, kodo_size_type length, int protection, int flags, kodo_file_ptr offset);
bool kodo_write_bigendian_4byte_int(kodo_file *, unsigned int);
bool kodo_cache_close(kodo_file *);
bool kodo_cache_close_all(void);
/* Raises the process's soft limit of descriptors towards its hard limit, as
   far as the open-file cache counts on, so that it keeps more streams
   open.  */
void kodo_cache_raise_descriptor_limit(void);
bool kodo_uncompress_section_contents(uint8_t **buffer, kodo_size_type *size);

/* ------------------------------------------------------------------ */
/* Sections.                                                            */

kodo_section *kodo_make_section_with_flags(kodo_file *, const char *, unsigned int flags);
kodo_section *kodo_make_section(kodo_file *, const char *);
kodo_section *kodo_make_section_anyway_with_flags(kodo_file *, const char *, unsigned int flags);
kodo_section *kodo_make_section_anyway(kodo_file *, const char *);
kodo_section *kodo_make_section_old_way(kodo_file *, const char *);
kodo_section *kodo_get_section_by_name(kodo_file *, const char *);
kodo_section *kodo_get_section_by_name_if(kodo_file *, const char *, bool (*)(kodo_file *, kodo_section *, void *),
                                          void *);
char *kodo_get_unique_section_name(kodo_file *, const char *templat, int *count);
void kodo_map_over_sections(kodo_file *, void (*)(kodo_file *, kodo_section *, void *), void *);
kodo_section *kodo_sections_find_if(kodo_file *, bool (*)(kodo_file *, kodo_section *, void *), void *);
bool kodo_set_section_flags(kodo_file *, kodo_section *, unsigned int);
bool kodo_set_section_size(kodo_file *, kodo_section *, kodo_size_type);
bool kodo_get_section_contents(kodo_file *, kodo_section *, void *, kodo_file_ptr offset, kodo_size_type count);
/* Whether the contents of a section of an input lie inside its file as its
   header places them; false with file_truncated when they run past its end
   (the input's fault, whatever is made of the section afterwards).  */
bool kodo_section_contents_in_file(kodo_file *, kodo_section *);
bool kodo_malloc_and_get_section(kodo_file *, kodo_section *, uint8_t **buffer);
bool kodo_set_section_contents(kodo_file *, kodo_section *, const void *, kodo_file_ptr offset, kodo_size_type count);
void kodo_section_list_clear(kodo_file *);
kodo_hash_entry *kodo_section_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
bool _kodo_generic_new_section_hook(kodo_file *, kodo_section *);
bool kodo_generic_is_group_section(kodo_file *, const kodo_section *);
bool kodo_generic_discard_group(kodo_file *, kodo_section *);

/* The COMDAT record of a section of a coff-family file (the XCOFF back
   end's service); null for every other file.  */
struct coff_comdat_info {
  const char *name;
  long symbol;
};
coff_comdat_info *kodo_coff_get_comdat_section(kodo_file *, kodo_section *);
/* The line number entries of a section of a COFF file; 0 for other files.  */
unsigned kodo_section_line_count(const kodo_section *);
/* Of the COUNT symbols SYMS read from a coff-family file: marks in KEEP the
   csect symbol of every label KEEP holds, since a label's csect entry
   names its csect's symbol.  Does nothing for other files.  */
void kodo_coff_keep_label_csects(kodo_file *, kodo_symbol **syms, long count, bool *keep);

/* ------------------------------------------------------------------ */
/* Symbols.                                                             */

struct kodo_symbol {
  kodo_file *owner;
  const char *name;
  kodo_vma value;
  unsigned int flags;
  kodo_section *section;
  union {
    void *p;
    kodo_vma i;
  } user_data;
};

/* kodo_symbol_flags.  */
inline constexpr unsigned int SYM_NO_FLAGS = 0x0;
inline constexpr unsigned int SYM_LOCAL = 0x1;
inline constexpr unsigned int SYM_GLOBAL = 0x2;
inline constexpr unsigned int SYM_DEBUGGING = 0x4;
inline constexpr unsigned int SYM_FUNCTION = 0x8;
inline constexpr unsigned int SYM_KEEP = 0x20;
inline constexpr unsigned int SYM_WEAK = 0x80;
inline constexpr unsigned int SYM_SECTION_SYM = 0x100;
inline constexpr unsigned int SYM_OLD_COMMON = 0x200;
inline constexpr unsigned int SYM_NOT_AT_END = 0x400;
inline constexpr unsigned int SYM_CONSTRUCTOR = 0x800;
inline constexpr unsigned int SYM_WARNING = 0x1000;
inline constexpr unsigned int SYM_INDIRECT = 0x2000;
inline constexpr unsigned int SYM_FILE = 0x4000;
inline constexpr unsigned int SYM_DYNAMIC = 0x8000;
inline constexpr unsigned int SYM_OBJECT = 0x10000;
inline constexpr unsigned int SYM_THREAD_LOCAL = 0x40000;
inline constexpr unsigned int SYM_RELC = 0x80000;
inline constexpr unsigned int SYM_SRELC = 0x100000;
inline constexpr unsigned int SYM_SYNTHETIC = 0x200000;
inline constexpr unsigned int SYM_INDIRECT_FUNCTION = 0x400000;
inline constexpr unsigned int SYM_UNIQUE_GLOBAL = 0x800000;

struct kodo_symbol_summary {
  kodo_vma value;
  char type;
  const char *name;
  unsigned char stab_type;
  signed char stab_other;
  short stab_desc;
  const char *stab_name;
};

/* Line-number records of formats that have them: the first of a table
   names its function, later ones give line and offset; line 0 ends it.  */
struct kodo_lineno {
  unsigned int line_number;
  union {
    kodo_symbol *sym;
    kodo_vma offset;
  } u;
};

inline bool kodo_is_undefined_symbol(const kodo_symbol *s) { return kodo_is_und_section(s->section); }
inline bool kodo_is_common_symbol(const kodo_symbol *s) { return s->section && kodo_is_com_section(s->section); }

kodo_symbol *_kodo_generic_make_empty_symbol(kodo_file *);
bool kodo_set_symtab(kodo_file *, kodo_symbol **, unsigned int count);
int kodo_decode_symclass(kodo_symbol *);
bool kodo_is_undefined_symclass(int symclass);
void kodo_symbol_info(kodo_symbol *, kodo_symbol_summary *);
void kodo_print_symbol_vandf(kodo_file *, FILE *, kodo_symbol *);
bool kodo_is_local_label(kodo_file *, kodo_symbol *);
bool kodo_generic_is_local_label_name(kodo_file *, const char *);
long _kodo_generic_read_minisymbols(kodo_file *, bool dynamic, void **minisyms, unsigned int *size);
kodo_symbol *_kodo_generic_minisymbol_to_symbol(kodo_file *, bool dynamic, const void *minisym, kodo_symbol *scratch);
const char *kodo_get_stab_name(int type);
bool _kodo_stab_section_find_nearest_line(kodo_file *, kodo_symbol **, kodo_section *, kodo_vma offset, bool *found,
                                          const char **file, const char **function, unsigned int *line,
                                          stab_line_cache **cache);

/* Calls through a file's vector.  */
#define kodo_get_symtab_upper_bound(f) ((f)->target->get_symtab_upper_bound(f))
#define kodo_canonicalize_symtab(f, s) ((f)->target->canonicalize_symtab((f), (s)))
#define kodo_make_empty_symbol(f) ((f)->target->make_empty_symbol(f))
#define kodo_get_dynamic_symtab_upper_bound(f) ((f)->target->get_dynamic_symtab_upper_bound(f))
#define kodo_canonicalize_dynamic_symtab(f, s) ((f)->target->canonicalize_dynamic_symtab((f), (s)))
#define kodo_read_minisymbols(f, d, m, s) ((f)->target->read_minisymbols((f), (d), (m), (s)))
#define kodo_minisymbol_to_symbol(f, d, m, s) ((f)->target->minisymbol_to_symbol((f), (d), (m), (s)))
#define kodo_find_nearest_line(f, sec, syms, off, file, func, line) \
  ((f)->target->find_nearest_line((f), (sec), (syms), (off), (file), (func), (line)))
#define kodo_get_symbol_info(f, sym, ret) ((f)->target->get_symbol_info((f), (sym), (ret)))
#define kodo_print_symbol(f, stream, sym, how) ((f)->target->print_symbol((f), (stream), (sym), (how)))
#define kodo_set_arch_mach(f, arch, mach) ((f)->target->set_arch_mach((f), (arch), (mach)))
#define kodo_stat_arch_elt(f, st) ((f)->target->stat_arch_elt((f), (st)))
#define kodo_free_cached_info(f) ((f)->target->free_cached_info(f))

/* ------------------------------------------------------------------ */
/* Relocations.                                                         */

enum kodo_overflow_check : unsigned int {
  kodo_overflow_dont = 0,
  kodo_overflow_bitfield = 1,
  kodo_overflow_signed = 2,
  kodo_overflow_unsigned = 3
};

struct kodo_reloc {
  kodo_symbol **sym_ptr_ptr;
  kodo_vma address;
  kodo_vma addend;
  const kodo_reloc_howto *howto;
};

/* Called by the generic engines before they apply a relocation:
   input file, relocation, symbol, data, input section, output file or
   null, message.  Anything but kodo_reloc_continue is the result.  */
typedef kodo_reloc_status (*kodo_reloc_special_function)(kodo_file *, kodo_reloc *, kodo_symbol *, void *,
                                                         kodo_section *, kodo_file *, char **);

struct kodo_reloc_howto {
  unsigned int type;
  unsigned int rightshift;
  int size;
  unsigned int bitsize;
  bool pc_relative;
  unsigned int bitpos;
  kodo_overflow_check complain_on_overflow;
  kodo_reloc_special_function special_function;
  const char *name;
  bool partial_inplace;
  kodo_vma src_mask;
  kodo_vma dst_mask;
  bool pcrel_offset;
};

/* A howto row in field order.  */
#define KODO_HOWTO(type, right, size, bits, pcrel, pos, overflow, special, name, inplace, src, dst, pcrel_off) \
  {                                                                                                            \
    (type), (right), (size), (bits), (pcrel), (pos), (overflow), (special), (name), (inplace), (src), (dst),   \
        (pcrel_off)                                                                                            \
  }

long kodo_get_reloc_upper_bound(kodo_file *, kodo_section *);
long kodo_canonicalize_reloc(kodo_file *, kodo_section *, kodo_reloc **, kodo_symbol **);
const kodo_reloc_howto *kodo_reloc_type_lookup(kodo_file *, kodo_reloc_code);
const kodo_reloc_howto *kodo_reloc_name_lookup(kodo_file *, const char *);
const char *kodo_get_reloc_code_name(kodo_reloc_code);
unsigned int kodo_get_reloc_size(const kodo_reloc_howto *);
kodo_reloc_status kodo_check_overflow(kodo_overflow_check, unsigned int bitsize, unsigned int rightshift,
                                      unsigned int addrsize, kodo_vma relocation);
kodo_reloc_status _kodo_relocate_contents(const kodo_reloc_howto *, kodo_file *, kodo_vma value, uint8_t *location);
kodo_reloc_status _kodo_final_link_relocate(const kodo_reloc_howto *, kodo_file *, kodo_section *, uint8_t *contents,
                                            kodo_vma address, kodo_vma value, kodo_vma addend);
void _kodo_clear_contents(const kodo_reloc_howto *, kodo_file *, uint8_t *location);
kodo_reloc_status kodo_perform_relocation(kodo_file *, kodo_reloc *, void *data, kodo_section *, kodo_file *output,
                                          char **message);
kodo_reloc_status kodo_install_relocation(kodo_file *, kodo_reloc *, void *data_start, kodo_vma data_start_offset,
                                          kodo_section *, char **message);
uint8_t *kodo_get_relocated_section_contents(kodo_file *, kodo_link_info *, kodo_link_order *, uint8_t *,
                                             bool relocatable, kodo_symbol **);
uint8_t *kodo_generic_get_relocated_section_contents(kodo_file *, kodo_link_info *, kodo_link_order *, uint8_t *,
                                                     bool relocatable, kodo_symbol **);
const kodo_reloc_howto *kodo_default_reloc_type_lookup(kodo_file *, kodo_reloc_code);
bool kodo_generic_relax_section(kodo_file *, kodo_section *, kodo_link_info *, bool *again);
bool kodo_generic_gc_sections(kodo_file *, kodo_link_info *);
bool kodo_generic_merge_sections(kodo_file *, kodo_link_info *);
uint8_t *kodo_simple_get_relocated_section_contents(kodo_file *, kodo_section *, uint8_t *buffer,
                                                    kodo_symbol **symbols);
/* The constructor howto and the no-op howto of discarded relocations.  */
extern const kodo_reloc_howto kodo_ctor_howto;
extern const kodo_reloc_howto kodo_none_howto;

/* ------------------------------------------------------------------ */
/* Archives.                                                            */

/* One entry of an archive's symbol map as read.  */
struct kodo_armap_entry {
  const char *name;
  kodo_file_ptr file_offset;
};

/* One symbol collected for the map of an archive being written.  */
struct kodo_armap_symbol {
  char **name;
  kodo_file *member;
  int name_offset;
};

/* The format data of an archive.  */
struct kodo_archive_data {
  kodo_file_ptr first_file_filepos;
  htab *cache;
  kodo_armap_entry *symdefs;
  kodo_size_type symdef_count;
  char *extended_names;
  kodo_size_type extended_names_size;
  int64_t armap_timestamp;
  kodo_file_ptr armap_datepos;
  void *format_data;
  /* Bytes of the file the archive is (0 when unknown): no member or map
     may reach past them.  */
  kodo_ufile_ptr file_size;
};

/* Per-member state of an archive member (its member_data).  The sizes are
   64-bit, so no size that fits the header's size field is cut.  */
struct kodo_archive_element_data {
  char *header;
  kodo_size_type parsed_size;
  kodo_size_type extra_size;
  char *filename;
  kodo_file_ptr origin;
  /* The archive whose member cache holds the member, and its key there.  */
  kodo_file *parent;
  kodo_file_ptr key;
};

/* The 60-byte member header.  */
struct kodo_ar_hdr {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};
#define KODO_ARMAG "!<arch>\n"
#define KODO_ARMAGT "!<thin>\n"
#define KODO_ARMAGB "!<bout>\n"
#define KODO_SARMAG 8
#define KODO_ARFMAG "`\n"
#define KODO_AR_HDR_SIZE 60

inline kodo_archive_data *kodo_ardata(kodo_file *f) { return (kodo_archive_data *)f->format_data; }
inline kodo_archive_element_data *kodo_arch_eltdata(kodo_file *f) {
  return (kodo_archive_element_data *)f->member_data;
}

kodo_file *kodo_openr_next_archived_file(kodo_file *archive, kodo_file *previous);
kodo_symindex kodo_get_next_mapent(kodo_file *archive, kodo_symindex previous, kodo_armap_entry **entry);
bool kodo_set_archive_head(kodo_file *output, kodo_file *first);
kodo_file *_kodo_get_elt_at_filepos(kodo_file *archive, kodo_file_ptr);
bool _kodo_generic_mkarchive(kodo_file *);
bool _kodo_compute_and_write_armap(kodo_file *, unsigned int elength);
const kodo_target *kodo_generic_archive_p(kodo_file *);
bool kodo_slurp_armap(kodo_file *);
bool _kodo_slurp_extended_name_table(kodo_file *);
kodo_archive_element_data *_kodo_generic_read_ar_hdr(kodo_file *);
kodo_archive_element_data *_kodo_generic_read_ar_hdr_mag(kodo_file *, const char *mag);
kodo_file *kodo_generic_openr_next_archived_file(kodo_file *, kodo_file *);
kodo_file *_kodo_generic_get_elt_at_index(kodo_file *, kodo_symindex);
int kodo_generic_stat_arch_elt(kodo_file *, struct stat *);
bool _kodo_write_archive_contents(kodo_file *);
bool coff_write_armap(kodo_file *, unsigned int elength, kodo_armap_symbol *map, unsigned int count, int stridx);
bool _kodo_archive_coff_construct_extended_name_table(kodo_file *, char **table, kodo_size_type *length,
                                                      const char **name);
void kodo_dont_truncate_arname(kodo_file *, const char *path, char *header);
/* Whether the name under which the archive being written stores the member
   reads back as it is; the writer refuses one that would not.  */
bool kodo_archive_name_reads_back(kodo_file *archive, kodo_file *member);
bool _kodo_generic_write_ar_hdr(kodo_file *archive, kodo_file *member);

/* ------------------------------------------------------------------ */
/* Links (the generic linker's records; the linker program fills
   kodo_link_info and kodo_link_callbacks).                             */

enum kodo_link_hash_type : unsigned int {
  kodo_link_hash_new = 0,
  kodo_link_hash_undefined,
  kodo_link_hash_undefweak,
  kodo_link_hash_defined,
  kodo_link_hash_defweak,
  kodo_link_hash_common,
  kodo_link_hash_indirect,
  kodo_link_hash_warning
};

/* What a linker script's assignment will make of a symbol, known before
   the script's values are: the linker tells the back ends so that they
   size the dynamic relocations while the symbol is still undefined.  */
enum kodo_link_script_value : unsigned char {
  kodo_script_value_none = 0, /* no assignment of the script defines it */
  kodo_script_value_absolute, /* a value no load address changes */
  kodo_script_value_other     /* an address, or not known to be absolute */
};

enum kodo_report_method : unsigned int { RM_NOT_YET_SET = 0, RM_IGNORE, RM_GENERATE_WARNING, RM_GENERATE_ERROR };

enum kodo_link_strip : unsigned int { strip_none = 0, strip_debugger, strip_some, strip_all };

enum kodo_link_discard : unsigned int { discard_sec_merge = 0, discard_none, discard_l, discard_all };

struct kodo_link_hash_entry {
  kodo_hash_entry root;
  kodo_link_hash_type type;
  kodo_link_script_value script_value;
  union {
    /* undefined, undefweak; next is the undefined-list link in every view.  */
    struct {
      kodo_link_hash_entry *next;
      kodo_file *file;
      kodo_file *weak_file;
    } undef;
    /* defined, defweak.  */
    struct {
      kodo_link_hash_entry *next;
      kodo_section *section;
      kodo_vma value;
    } def;
    /* indirect, warning.  */
    struct {
      kodo_link_hash_entry *next;
      kodo_link_hash_entry *link;
      const char *warning;
    } i;
    /* common.  */
    struct {
      kodo_link_hash_entry *next;
      struct kodo_link_hash_common_entry {
        unsigned int alignment_power;
        kodo_section *section;
      } * info;
      kodo_size_type size;
    } c;
  } u;
};

enum kodo_link_hash_table_type : unsigned int { kodo_link_generic_hash_table = 0, kodo_link_elf_hash_table = 1 };

struct kodo_link_hash_table {
  kodo_hash_table table;
  kodo_link_hash_entry *undefs;
  kodo_link_hash_entry *undefs_tail;
  kodo_link_hash_table_type type;
};

struct generic_link_hash_entry {
  kodo_link_hash_entry root;
  bool written;
  kodo_symbol *sym;
};

/* A node of a list of symbol names (the link's garbage-collection roots).  */
struct kodo_sym_chain {
  kodo_sym_chain *next;
  const char *name;
};

struct kodo_link_info {
  unsigned int relocatable : 1;
  unsigned int emit_relocs : 1;
  unsigned int task_link : 1;
  unsigned int shared : 1;
  unsigned int symbolic : 1;
  unsigned int export_dynamic : 1;
  unsigned int static_link : 1;
  unsigned int traditional_format : 1;
  unsigned int optimize : 1;
  unsigned int allow_multiple_definition : 1;
  unsigned int allow_undefined_version : 1;
  unsigned int default_symver : 1;
  unsigned int default_imported_symver : 1;
  unsigned int keep_memory : 1;
  unsigned int notice_all : 1;
  unsigned int nocopyreloc : 1;
  unsigned int new_dtags : 1;
  unsigned int combreloc : 1;
  unsigned int eh_frame_hdr : 1;
  unsigned int strip_discarded : 1;
  unsigned int pie : 1;
  unsigned int executable : 1;
  unsigned int execstack : 1;
  unsigned int noexecstack : 1;
  unsigned int relro : 1;
  unsigned int warn_shared_textrel : 1;
  unsigned int warn_alternate_em : 1;
  unsigned int gc_sections : 1;
  unsigned int print_gc_sections : 1;
  unsigned int emit_sysv_hash : 1;
  unsigned int emit_gnu_hash : 1;
  unsigned int reduce_memory_overheads : 1;
  unsigned int dynamic_data : 1;
  unsigned int has_dynamic_list : 1;

  const char *build_id_style;
  kodo_report_method unresolved_in_objects;
  kodo_report_method unresolved_in_shared_libs;
  kodo_link_strip strip;
  kodo_link_discard discard;
  unsigned int unused_mode;
  char wrap_char;
  char path_separator;
  const kodo_link_callbacks *callbacks;
  kodo_link_hash_table *hash;
  kodo_hash_table *keep_hash;
  kodo_hash_table *notice_hash;
  kodo_hash_table *wrap_hash;
  kodo_file *output_file;
  kodo_file *input_files;
  kodo_file *input_files_tail;
  kodo_section *create_object_symbols_section;
  kodo_sym_chain *gc_roots;
  void *unused_pointer;
  const char *init_function;
  const char *fini_function;
  int relax_pass;
  int relax_trip;
  /* The moves of the sizing walks: every input section's address is now
     within relax_moved - M of where it was at any time of a walk that
     began when relax_moved was M (relax_walk_start holds M of the walk
     going on).  Relaxation uses it to pass over sections whose branches
     all stay within reach.  */
  kodo_vma relax_moved;
  kodo_vma relax_walk_start;
  int auto_import;
  int unused_int;
  unsigned int spare_dynamic_tags;
  kodo_vma dt_flags;
  kodo_vma dt_flags_1;
  kodo_vma relro_start;
  kodo_vma relro_end;
  kodo_dynamic_list *dynamic_list;
};

struct kodo_link_callbacks {
  bool (*add_archive_element)(kodo_link_info *, kodo_file *member, const char *name);
  bool (*multiple_definition)(kodo_link_info *, const char *name, kodo_file *obfd, kodo_section *osec, kodo_vma oval,
                              kodo_file *nbfd, kodo_section *nsec, kodo_vma nval);
  bool (*multiple_common)(kodo_link_info *, const char *name, kodo_file *obfd, kodo_link_hash_type otype,
                          kodo_vma osize, kodo_file *nbfd, kodo_link_hash_type ntype, kodo_vma nsize);
  bool (*add_to_set)(kodo_link_info *, kodo_link_hash_entry *, kodo_reloc_code, kodo_file *, kodo_section *, kodo_vma);
  bool (*constructor)(kodo_link_info *, bool constructor, const char *name, kodo_file *, kodo_section *, kodo_vma);
  bool (*warning)(kodo_link_info *, const char *warning, const char *symbol, kodo_file *, kodo_section *,
                  kodo_vma address);
  bool (*undefined_symbol)(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma address,
                           bool is_fatal);
  bool (*reloc_overflow)(kodo_link_info *, kodo_link_hash_entry *, const char *name, const char *reloc_name,
                         kodo_vma addend, kodo_file *, kodo_section *, kodo_vma address);
  bool (*reloc_dangerous)(kodo_link_info *, const char *message, kodo_file *, kodo_section *, kodo_vma address);
  bool (*unattached_reloc)(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma address);
  bool (*notice)(kodo_link_info *, const char *name, kodo_file *, kodo_section *, kodo_vma address);
  void (*einfo)(const char *format, ...);
  void (*info)(const char *format, ...);
  void (*minfo)(const char *format, ...);
  bool (*override_segment_assignment)(kodo_link_info *, kodo_file *, kodo_section *current, kodo_section *previous,
                                      bool new_segment);
};

enum kodo_link_order_type : unsigned int {
  kodo_undefined_link_order = 0,
  kodo_indirect_link_order = 1,
  kodo_data_link_order = 2,
  kodo_section_reloc_link_order = 3,
  kodo_symbol_reloc_link_order = 4
};

struct kodo_link_order_reloc {
  kodo_reloc_code reloc;
  union {
    kodo_section *section;
    const char *name;
  } u;
  kodo_signed_vma addend;
};

struct kodo_link_order {
  kodo_link_order *next;
  kodo_link_order_type type;
  /* Of a data link order: the size of the pattern at u.data.contents.  */
  unsigned int data_size;
  kodo_vma offset;
  kodo_size_type size;
  union {
    struct {
      kodo_section *section;
    } indirect;
    struct {
      uint8_t *contents;
    } data;
    struct {
      kodo_link_order_reloc *p;
    } reloc;
  } u;
};

/* Version scripts and dynamic lists, built by the linker program and read
   (and partly updated) by the library.  */
struct kodo_version_pattern {
  kodo_version_pattern *next;
  const char *pattern;
  unsigned int literal : 1;
  /* A versioned definition NAME@V or NAME@@V exists for this literal.  */
  unsigned int symver : 1;
  /* Set by the linker program.  */
  unsigned int script : 1;
  /* Language: C 1, C++ 2, Java 4.  */
  unsigned int mask : 3;
};

struct kodo_version_pattern_head {
  kodo_version_pattern *list;
  void *htab;
  kodo_version_pattern *remaining;
  unsigned int mask;
};

struct kodo_version_dep {
  kodo_version_dep *next;
  kodo_version_node *version;
};

/* The next pattern of HEAD after PREVIOUS (or the first) that matches NAME,
   or null.  */
typedef kodo_version_pattern *(*kodo_version_match_fn)(kodo_version_pattern_head *head, kodo_version_pattern *previous,
                                                       const char *name);

struct kodo_version_node {
  kodo_version_node *next;
  const char *name;
  unsigned int vernum;
  kodo_version_pattern_head globals;
  kodo_version_pattern_head locals;
  kodo_version_dep *deps;
  unsigned int name_indx;
  unsigned int used;
  kodo_version_match_fn match;
};

struct kodo_dynamic_list {
  kodo_version_pattern_head head;
  kodo_version_match_fn match;
};

/* The link-wide table of link-once names: per name the sections kept
   under it, newest first.  */
struct kodo_section_already_linked {
  kodo_section_already_linked *next;
  kodo_section *sec;
};

struct kodo_section_already_linked_hash_entry {
  kodo_hash_entry root;
  kodo_section_already_linked *entry;
};

/* The generic link hash table and symbol adding.  */
bool _kodo_link_hash_table_init(kodo_link_hash_table *, kodo_file *,
                                kodo_hash_entry *(*)(kodo_hash_entry *, kodo_hash_table *, const char *),
                                unsigned int entry_size);
kodo_link_hash_table *_kodo_generic_link_hash_table_create(kodo_file *);
void _kodo_generic_link_hash_table_free(kodo_link_hash_table *);
kodo_hash_entry *_kodo_link_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
kodo_hash_entry *_kodo_generic_link_hash_newfunc(kodo_hash_entry *, kodo_hash_table *, const char *);
kodo_link_hash_entry *kodo_link_hash_lookup(kodo_link_hash_table *, const char *, bool create, bool copy, bool follow);
kodo_link_hash_entry *kodo_wrapped_link_hash_lookup(kodo_file *, kodo_link_info *, const char *, bool create, bool copy,
                                                    bool follow);
void kodo_link_hash_traverse(kodo_link_hash_table *, bool (*)(kodo_link_hash_entry *, void *), void *);
/* What the visits of a link-table walk read besides the generic part of
   each entry (kodo_link_hash_entry): the rest of the entry, the name, the
   section a symbol is defined in (or a common symbol's record).
   kodo_link_hash_traverse is for visits that read them all.  */
enum : unsigned int {
  kodo_link_walk_whole_entry = 1,
  kodo_link_walk_name = 2,
  kodo_link_walk_section = 4,
  kodo_link_walk_everything = kodo_link_walk_whole_entry | kodo_link_walk_name | kodo_link_walk_section
};
void kodo_link_hash_traverse_reading(kodo_link_hash_table *, bool (*)(kodo_link_hash_entry *, void *), void *,
                                     unsigned int reads);
void kodo_link_add_undef(kodo_link_hash_table *, kodo_link_hash_entry *);
void kodo_link_repair_undef_list(kodo_link_hash_table *);
bool _kodo_generic_link_add_one_symbol(kodo_link_info *, kodo_file *, const char *name, unsigned int flags,
                                       kodo_section *, kodo_vma value, const char *string, bool copy, bool collect,
                                       kodo_link_hash_entry **hashp);
bool _kodo_generic_link_add_symbols(kodo_file *, kodo_link_info *);
bool _kodo_generic_link_add_symbols_collect(kodo_file *, kodo_link_info *);
bool kodo_generic_link_read_symbols(kodo_file *);
bool _kodo_generic_link_add_archive_symbols(kodo_file *, kodo_link_info *,
                                            bool (*)(kodo_file *, kodo_link_info *, bool *needed));
bool kodo_generic_define_common_symbol(kodo_file *, kodo_link_info *, kodo_link_hash_entry *);
kodo_version_node *kodo_find_version_for_sym(kodo_version_node *, const char *name, bool *hide);
kodo_file *hash_entry_kodo(kodo_link_hash_entry *);

/* The generic final link and link orders.  */
kodo_link_order *kodo_new_link_order(kodo_file *, kodo_section *);
/* Frees every link order of the file's sections, which are left without.  */
void kodo_free_link_orders(kodo_file *);
unsigned int _kodo_count_link_order_relocs(kodo_link_order *);
bool _kodo_generic_final_link(kodo_file *, kodo_link_info *);
bool _kodo_default_link_order(kodo_file *, kodo_link_info *, kodo_section *, kodo_link_order *);
bool _kodo_generic_reloc_link_order(kodo_file *, kodo_link_info *, kodo_section *, kodo_link_order *);
void _kodo_generic_link_just_syms(kodo_section *, kodo_link_info *);
void _kodo_generic_copy_link_hash_symbol_type(kodo_file *, kodo_link_hash_entry *, kodo_link_hash_entry *);
bool _kodo_generic_link_split_section(kodo_file *, kodo_section *);
bool kodo_section_already_linked_table_init(void);
void kodo_section_already_linked_table_free(void);
kodo_section_already_linked_hash_entry *kodo_section_already_linked_table_lookup(const char *name);
bool kodo_section_already_linked_table_insert(kodo_section_already_linked_hash_entry *, kodo_section *);
void kodo_section_already_linked_table_traverse(bool (*)(kodo_section_already_linked_hash_entry *, void *), void *);
void _kodo_generic_section_already_linked(kodo_file *, kodo_section *, kodo_link_info *);
void _kodo_fix_excluded_sec_syms(kodo_file *, kodo_link_info *);

#endif /* KODO_KODO_H */
