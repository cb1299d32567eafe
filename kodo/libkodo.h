/* Internal declarations of the object-file library, shared by the core and
   the format back ends.  Programs include kodo.h only.  */
#ifndef KODO_LIBKODO_H
#define KODO_LIBKODO_H

#include "kodo/kodo.h"

#include <libintl.h>

/* Messages of the library are translated in the "kodo" domain.  */
#define _(text) dgettext("kodo", text)
#define N_(text) (text)

/* The version text of internal-error reports.  */
#define KODO_VERSION_TEXT "(VEXA Lathe) 2.20.51.20100213"

/* Internal consistency checks: an assertion reports and carries on, an
   abort reports and ends the process with status 1.  */
#define KODO_ASSERT(x)                         \
  do {                                         \
    if (!(x)) kodo_assert(__FILE__, __LINE__); \
  } while (0)
#define KODO_ABORT(function) _kodo_abort(__FILE__, __LINE__, (function))

/* ------------------------------------------------------------------ */
/* Ready-made slot implementations.  Each is a template so that one name
   fits every slot of matching result type, whatever its arguments:
   `.copy_private_kodo_data = kodo_true' picks the right instance.  */

template <typename... A>
bool kodo_true(A...) {
  return true;
}

template <typename... A>
int kodo_0(A...) {
  return 0;
}

template <typename... A>
unsigned int kodo_0u(A...) {
  return 0;
}

template <typename... A>
long kodo_0l(A...) {
  return 0;
}

template <typename... A>
void kodo_void(A...) {}

template <typename... A>
bool kodo_false(A...) {
  kodo_set_error(kodo_error_invalid_operation);
  return false;
}

template <typename R, typename... A>
R *kodo_nullvoidptr(A...) {
  kodo_set_error(kodo_error_invalid_operation);
  return nullptr;
}

template <typename R, typename... A>
R _kodo_n1(A...) {
  kodo_set_error(kodo_error_invalid_operation);
  return (R)-1;
}

char *_kodo_nocore_core_file_failing_command(kodo_file *);
int _kodo_nocore_core_file_failing_signal(kodo_file *);
bool _kodo_nocore_core_file_matches_executable_p(kodo_file *, kodo_file *);
const kodo_target *_kodo_dummy_target(kodo_file *);
long _kodo_norelocs_get_reloc_upper_bound(kodo_file *, kodo_section *);
long _kodo_norelocs_canonicalize_reloc(kodo_file *, kodo_section *, kodo_reloc **, kodo_symbol **);
bool _kodo_generic_find_line(kodo_file *, kodo_symbol **, kodo_symbol *, const char **, unsigned int *);
bool _kodo_generic_init_private_section_data(kodo_file *, kodo_section *, kodo_file *, kodo_section *,
                                             kodo_link_info *);
[[noreturn]] bool _kodo_generic_get_section_contents_in_window(kodo_file *, kodo_section *, kodo_window *,
                                                               kodo_file_ptr, kodo_size_type);
bool _kodo_generic_get_section_contents(kodo_file *, kodo_section *, void *, kodo_file_ptr offset,
                                        kodo_size_type count);
bool _kodo_generic_set_section_contents(kodo_file *, kodo_section *, const void *, kodo_file_ptr offset,
                                        kodo_size_type count);

/* Whether COUNT * SIZE overflows 64 bits, by the allocators' test; when it
   does, the no_memory error is set.  */
bool _kodo_alloc_overflows(kodo_size_type count, kodo_size_type size);

/* Fills a vector's accessors of contents (DATA_BIG) and of headers
   (HEADER_BIG) for their byte orders.  */
constexpr void _kodo_set_byte_orders(kodo_target &t, bool data_big, bool header_big) {
  t.getx64 = data_big ? kodo_getb64 : kodo_getl64;
  t.getx_signed_64 = data_big ? kodo_getb_signed_64 : kodo_getl_signed_64;
  t.putx64 = data_big ? kodo_putb64 : kodo_putl64;
  t.getx32 = data_big ? kodo_getb32 : kodo_getl32;
  t.getx_signed_32 = data_big ? kodo_getb_signed_32 : kodo_getl_signed_32;
  t.putx32 = data_big ? kodo_putb32 : kodo_putl32;
  t.getx16 = data_big ? kodo_getb16 : kodo_getl16;
  t.getx_signed_16 = data_big ? kodo_getb_signed_16 : kodo_getl_signed_16;
  t.putx16 = data_big ? kodo_putb16 : kodo_putl16;
  t.h_getx64 = header_big ? kodo_getb64 : kodo_getl64;
  t.h_getx_signed_64 = header_big ? kodo_getb_signed_64 : kodo_getl_signed_64;
  t.h_putx64 = header_big ? kodo_putb64 : kodo_putl64;
  t.h_getx32 = header_big ? kodo_getb32 : kodo_getl32;
  t.h_getx_signed_32 = header_big ? kodo_getb_signed_32 : kodo_getl_signed_32;
  t.h_putx32 = header_big ? kodo_putb32 : kodo_putl32;
  t.h_getx16 = header_big ? kodo_getb16 : kodo_getl16;
  t.h_getx_signed_16 = header_big ? kodo_getb_signed_16 : kodo_getl_signed_16;
  t.h_putx16 = header_big ? kodo_putb16 : kodo_putl16;
}

/* The default vector: the one a file gets when no target is named.  */
const kodo_target *_kodo_default_target(void);

/* A probe that did not find its format sets wrong_format, unless the host
   failed a read or memory ran out: those end recognition as they are, so
   that a sound file is never reported as unrecognised for want of them.  */
void _kodo_probe_not_this_format(void);

/* ------------------------------------------------------------------ */
/* File handles.                                                        */

/* The record behind a file opened through caller callbacks.  */
struct kodo_opncls {
  void *stream;
  kodo_file_ptr (*pread)(kodo_file *, void *stream, void *buffer, kodo_file_ptr count, kodo_file_ptr offset);
  int (*close)(kodo_file *, void *stream);
  int (*stat)(kodo_file *, void *stream, struct stat *);
  kodo_file_ptr where;
};

extern const kodo_iovec cache_iovec;
extern const kodo_iovec opncls_iovec;

/* The saved state of a file around a format probe.  */
struct kodo_preserve {
  void *marker;
  void *format_data;
  unsigned int flags;
  const kodo_arch_info *arch_info;
  kodo_section *sections;
  kodo_section *last_section;
  unsigned int section_count;
  kodo_hash_table section_table;
  bool reuses_section_table; /* the probe adds to the saved (empty) table */
};

bool kodo_preserve_save(kodo_file *, kodo_preserve *);
void kodo_preserve_restore(kodo_file *, kodo_preserve *);
void kodo_preserve_finish(kodo_file *, kodo_preserve *);

kodo_file *_kodo_new_kodo(void);
kodo_file *_kodo_new_kodo_contained_in(kodo_file *archive);
/* Sets kodo_error_on_input for a file known only by NAME (one that could
   not be opened).  */
void _kodo_set_error_on_input_named(const char *name, kodo_error input_error);
void _kodo_delete_kodo(kodo_file *);
bool _kodo_free_cached_info(kodo_file *);

/* The size of a file's section table when it is made.  */
#define KODO_SECTION_TABLE_SIZE 127

/* ------------------------------------------------------------------ */
/* Host I/O and the open-file cache.                                    */

/* Host streams are kept open while the process's limit of descriptors
   leaves KODO_CACHE_FD_RESERVE of them to what the program opens outside
   the cache, and at least KODO_CACHE_MAX_OPEN; of the small files read
   whole, KODO_CACHE_MAX_OPEN keep their contents in memory.  */
#define KODO_CACHE_MAX_OPEN 10
#define KODO_CACHE_FD_RESERVE 64

/* Options of the stream lookup.  */
inline constexpr unsigned int CACHE_NORMAL = 0;
inline constexpr unsigned int CACHE_NO_OPEN = 1;
inline constexpr unsigned int CACHE_NO_SEEK = 2;
inline constexpr unsigned int CACHE_NO_SEEK_ERROR = 4;

FILE *real_fopen(const char *path, const char *mode);
int real_fseek(FILE *, kodo_file_ptr, int whence);
kodo_file_ptr real_ftell(FILE *);

/* A host file of the cache.  A regular file (not opened to append) is read
   and written through its descriptor at pos, the bytes read ahead or the
   writes gathered in data; any other file, and a stream the caller handed
   over, through its stream stdio.  */
struct kodo_host {
  int fd;
  FILE *stdio;
  kodo_ufile_ptr pos;
  /* Where data's bytes are in the file, and how many there are: read
     ahead, or (dirty) written here but not yet to the file.  */
  kodo_ufile_ptr start;
  size_t length;
  size_t capacity;
  unsigned char *data;
  /* The size of the file when it was opened, until the first use; -1 once
     it may no longer hold.  */
  off_t open_size;
  bool dirty;
  bool writable;
};

/* Opens a host file by name with an fopen mode, closing files of the
   cache while the process has no descriptor left for it; null with errno
   set on failure.  */
kodo_host *kodo_host_open(const char *path, const char *mode);
/* The host file of a descriptor opened with mode, or of the caller's
   stream (with its descriptor); null with errno set on failure.  */
kodo_host *kodo_host_adopt(int fd, FILE *stream, const char *mode);
/* Closes a host file and frees its record; false when the system refused
   the last writes or the close.  */
bool kodo_host_close(kodo_host *);
bool kodo_cache_init(kodo_file *);
/* Reads a small file opened for reading whole into memory, so that its
   reads are served from there; called on a file just opened.  */
void kodo_cache_whole_file_buffer(kodo_file *);
kodo_host *kodo_open_file(kodo_file *);
/* The host file a file opened for writing is written to: the scratch file
   of an output the program began under its name (quill/outputs.h), else
   the name itself.  */
const char *kodo_written_path(const kodo_file *);
/* The open host file of a file (of its archive for a member), reopening
   it when the cache had closed it; null on failure.  */
kodo_host *kodo_cache_lookup(kodo_file *, unsigned int options);
/* The number of host files the cache has open.  */
unsigned int kodo_cache_open_count(void);
/* The most host files the cache keeps open now, from the process's limit
   of descriptors, which the cache then keeps to until it is asked again
   (kodo_cache_raise_descriptor_limit asks).  */
unsigned int kodo_cache_max_open(void);

/* ------------------------------------------------------------------ */
/* Archives.                                                            */

bool _kodo_add_kodo_to_archive_cache(kodo_file *archive, kodo_file_ptr, kodo_file *member);
kodo_file *_kodo_look_for_kodo_in_cache(kodo_file *archive, kodo_file_ptr);
kodo_file *_kodo_create_empty_archive_element_shell(kodo_file *archive);
bool kodo_elf64_archive_slurp_armap(kodo_file *);
bool kodo_slurp_bsd_armap_f2(kodo_file *);
bool _kodo_construct_extended_name_table(kodo_file *, bool trailing_slash, char **table, kodo_size_type *length);
/* Formats VALUE into a WIDTH-byte header field, space padded; false when
   the text does not fit the field.  */
bool _kodo_ar_spacepad(char *field, size_t width, const char *format, long value);
void kodo_bsd_truncate_arname(kodo_file *, const char *path, char *header);
/* Closes the members an archive opened and frees its member cache; called
   when the archive is closed, and by recognition for the data of a probe
   it does not keep.  */
void _kodo_archive_close_members(kodo_file *archive);
void _kodo_archive_close_cache(kodo_archive_data *data);
/* Drops a member from its archive's member cache.  */
void _kodo_archive_forget_member(kodo_file *member);

/* Where a value stands in an output, for the report of one that does not
   fit its field.  */
enum kodo_fit_place { kodo_fit_addresses, kodo_fit_load_addresses, kodo_fit_file_offsets };
/* Whether the SIZE bytes of SUBJECT ("segment 1", "section headers") from
   START at PLACE lie below 2^BITS, and SIZE is itself a BITS-bit value;
   otherwise the range (or the size) is reported with the file and SUBJECT,
   the error becomes bad_value (file_too_big for file offsets) and the result
   is false.  */
bool _kodo_fits_or_report(kodo_file *, const char *subject, kodo_fit_place, kodo_vma start, kodo_size_type size,
                          unsigned int bits);
/* The same for a section, which the report names.  */
bool _kodo_section_fits_or_report(kodo_file *, const kodo_section *, kodo_fit_place, kodo_vma start,
                                  kodo_size_type size, unsigned int bits);
/* The same for a part of a section's that the report names as PART (say
   "relocations of section") and the section's name.  */
bool _kodo_section_part_fits_or_report(kodo_file *, const char *part, const kodo_section *, kodo_fit_place,
                                       kodo_vma start, kodo_size_type size, unsigned int bits);
/* Whether the file's start address is a BITS-bit value; otherwise it is
   reported and the error becomes bad_value.  */
bool _kodo_start_fits_or_report(kodo_file *, unsigned int bits);

/* The group a section belongs to, for reports ("%A" prints name[group]);
   null when it belongs to none.  */
const char *_kodo_section_group_name(kodo_section *);

/* The generic linker's archive-member checks (with and without
   collecting constructors) and its output symbol table.  */
bool generic_link_check_archive_element_collect(kodo_file *, kodo_link_info *, bool *needed);
bool generic_link_check_archive_element_no_collect(kodo_file *, kodo_link_info *, bool *needed);
bool _kodo_generic_link_output_symbols(kodo_file *output, kodo_file *input, kodo_link_info *, kodo_size_type *capacity);
bool generic_add_output_symbol(kodo_file *output, kodo_size_type *capacity, kodo_symbol *);
/* Copies and relocates one input section of an indirect link order into
   the output; GENERIC is false when called by another linker than the
   generic one, which then gives the input's symbols their final state.  */
bool default_indirect_link_order(kodo_file *output, kodo_link_info *, kodo_section *output_section, kodo_link_order *,
                                 bool generic);

#endif /* KODO_LIBKODO_H */
