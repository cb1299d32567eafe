/* File handles: creation, the ways of opening, closing, the per-file pool
   and the save and restore of a handle around a format probe.  */

#include "kodo/libkodo.h"
#include "quill/objalloc.h"
#include "quill/outputs.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes kodo_file handles, opens them from a name, a descriptor, a stream, callbacks or memory,
// and closes them. Opening rests on _kodo_new_kodo, which gives a handle its pool and section
// table; a later step that fails hands the handle to _kodo_delete_kodo. Blocks from kodo_alloc and
// its relatives live in that pool and go with it, while the in-memory record is freed separately
// by release_file. kodo_close writes pending output, closes nested archives, lets the target clean
// up, closes the stream and then releases the handle, in that order. The preserve functions set
// section and format state aside so that a probe starts blank.
static unsigned int kodo_next_id = 0;

/* A file's section table lives in the file's pool and goes with it.  */
static bool section_table_init(kodo_file *file) {
  return kodo_hash_table_init_in_pool(&file->section_table, file->pool, kodo_section_hash_newfunc,
                                      sizeof(kodo_section_hash_entry), KODO_SECTION_TABLE_SIZE);
}

kodo_file *_kodo_new_kodo(void) {
  kodo_file *file = (kodo_file *)kodo_zmalloc(sizeof(kodo_file));
  if (file == nullptr) return nullptr;
  // The id is taken before the pool exists, so a creation that fails afterwards uses up its number
  // and leaves a gap.
  file->id = kodo_next_id++;
  file->pool = objalloc_create();
  if (file->pool == nullptr) {
    free(file);
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  file->arch_info = &kodo_default_arch_struct;
  file->direction = kodo_no_direction;
  // No error is set on this path because kodo_hash_table_init_in_pool has already recorded the
  // lack of memory.
  if (!section_table_init(file)) {
    objalloc_free(file->pool);
    free(file);
    return nullptr;
  }
  return file;
}

// Builds a read-only handle for a file inside an archive. It takes over target_defaulted along
// with the target, so recognition of the member tries a named target first just when the archive's
// would.
kodo_file *_kodo_new_kodo_contained_in(kodo_file *archive) {
  kodo_file *member = _kodo_new_kodo();
  if (member == nullptr) return nullptr;
  member->target = archive->target;
  member->iovec = archive->iovec;
  /* A member reads through its archive's callback record.  */
  if (archive->iovec == &opncls_iovec) member->stream = archive->stream;
  member->containing_archive = archive;
  member->direction = kodo_read_direction;
  member->target_defaulted = archive->target_defaulted;
  return member;
}

void _kodo_delete_kodo(kodo_file *file) {
  if (file->link_order_pool) objalloc_free(file->link_order_pool);
  if (file->pool) objalloc_free(file->pool);
  free(file->stream_buffer);
  free(file);
}

// Drops the pools but keeps the handle itself. The pointers cleared here led into the freed
// memory, and the null pool keeps _kodo_delete_kodo from freeing it a second time. Nothing can be
// allocated for the file afterwards.
bool _kodo_free_cached_info(kodo_file *file) {
  if (file->link_order_pool) {
    objalloc_free(file->link_order_pool);
    file->link_order_pool = nullptr;
  }
  if (file->pool) {
    objalloc_free(file->pool);
    file->section_table.pool = nullptr;
    file->section_table.buckets = nullptr;
    file->sections = nullptr;
    file->last_section = nullptr;
    file->output_symbols = nullptr;
    file->format_data = nullptr;
    file->user_data = nullptr;
    file->pool = nullptr;
  }
  return true;
}

/* Opening.  */

kodo_file *kodo_fopen(const char *name, const char *target, const char *mode, int fd) {
  kodo_file *file = _kodo_new_kodo();
  if (file == nullptr) return nullptr;
  if (kodo_find_target(target, file) == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  // An fd of -1 means open by name; another value is a descriptor that is already open, and name
  // then serves as a label.
  kodo_host *host = fd == -1 ? kodo_host_open(name, mode) : kodo_host_adopt(fd, nullptr, mode);
  if (host == nullptr) {
    kodo_set_error(kodo_error_system_call);
    _kodo_delete_kodo(file);
    return nullptr;
  }
  file->stream = host;
  // The pointer is stored, not a copy, so the caller's string has to stay valid as long as the
  // handle uses it.
  file->filename = name;
  // "r+" gives both directions, plain "r" reading, and "w" or "a" writing. The direction later
  // decides whether kodo_close calls write_contents.
  if ((mode[0] == 'r' || mode[0] == 'w' || mode[0] == 'a') && mode[1] == '+')
    file->direction = kodo_both_direction;
  else if (mode[0] == 'r')
    file->direction = kodo_read_direction;
  else
    file->direction = kodo_write_direction;
  if (fd == -1) kodo_cache_whole_file_buffer(file);
  if (!kodo_cache_init(file)) {
    kodo_host_close(host);
    _kodo_delete_kodo(file);
    return nullptr;
  }
  file->opened_once = 1;
  /* Only a file opened by name can be reopened after the cache closed it.  */
  file->cacheable = fd == -1;
  return file;
}

kodo_file *kodo_openr(const char *name, const char *target) { return kodo_fopen(name, target, "r", -1); }

kodo_file *kodo_fdopenr(const char *name, const char *target, int fd) {
  // The mode comes from the descriptor itself, so the caller need not say how it was opened.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags == -1) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  const char *mode;
  // The mask removes status flags that are not part of the access mode: O_RDWR with O_APPEND is
  // reduced to O_RDWR and gives "r+", which kodo_fopen turns into kodo_both_direction.
  switch (flags & O_ACCMODE) {
    case O_RDONLY: mode = "r"; break;
    case O_WRONLY:
    case O_RDWR: mode = "r+"; break;
    default: KODO_ABORT("kodo_fdopenr");
  }
  return kodo_fopen(name, target, mode, fd);
}

kodo_file *kodo_openstreamr(const char *name, const char *target, FILE *stream) {
  kodo_file *file = _kodo_new_kodo();
  if (file == nullptr) return nullptr;
  if (kodo_find_target(target, file) == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  kodo_host *host = kodo_host_adopt(fileno(stream), stream, "r");
  if (host == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    _kodo_delete_kodo(file);
    return nullptr;
  }
  file->stream = host;
  file->filename = name;
  file->direction = kodo_read_direction;
  if (!kodo_cache_init(file)) {
    // Plain free, where kodo_fopen calls kodo_host_close: the record goes, but the stream the
    // caller passed in is not closed.
    free(host);
    _kodo_delete_kodo(file);
    return nullptr;
  }
  return file;
}

kodo_file *kodo_openr_iovec(const char *name, const char *target, void *(*open)(kodo_file *, void *), void *open_arg,
                            kodo_file_ptr (*pread)(kodo_file *, void *, void *, kodo_file_ptr, kodo_file_ptr),
                            int (*close)(kodo_file *, void *), int (*stat)(kodo_file *, void *, struct stat *)) {
  kodo_file *file = _kodo_new_kodo();
  if (file == nullptr) return nullptr;
  if (kodo_find_target(target, file) == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  file->filename = name;
  file->direction = kodo_read_direction;
  // The record lies in the file's pool, so the failure paths below need no separate free for it.
  kodo_opncls *record = (kodo_opncls *)kodo_zalloc(file, sizeof *record);
  if (record == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  // The callback sees a handle that already has its target, name and direction, but not yet its
  // iovec. A null result makes the open fail without an error being set here, so the reason has to
  // come from the callback.
  record->stream = open(file, open_arg);
  if (record->stream == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  record->pread = pread;
  record->close = close;
  record->stat = stat;
  file->iovec = &opncls_iovec;
  file->stream = record;
  return file;
}

kodo_file *kodo_openw(const char *name, const char *target) {
  kodo_file *file = _kodo_new_kodo();
  if (file == nullptr) return nullptr;
  if (kodo_find_target(target, file) == nullptr) {
    _kodo_delete_kodo(file);
    return nullptr;
  }
  // kodo_open_file is given nothing but the handle, so the name and direction must be in place
  // before the call.
  file->filename = name;
  file->direction = kodo_write_direction;
  if (kodo_open_file(file) == nullptr) {
    kodo_set_error(kodo_error_system_call);
    _kodo_delete_kodo(file);
    return nullptr;
  }
  return file;
}

// Makes a handle with no stream behind it, using the target of templ or else the default one.
// kodo_make_writable can then give it a memory buffer, and kodo_make_readable can turn the result
// round for reading.
kodo_file *kodo_create(const char *name, kodo_file *templ) {
  kodo_file *file = _kodo_new_kodo();
  if (file == nullptr) return nullptr;
  if (templ)
    file->target = templ->target;
  else
    kodo_find_target(nullptr, file);
  file->filename = name;
  // Without a direction the handle passes the checks of both kodo_set_format, which refuses
  // readable files, and kodo_make_writable, which accepts nothing else.
  file->direction = kodo_no_direction;
  if (file->target) kodo_set_format(file, kodo_object);
  return file;
}

bool kodo_make_writable(kodo_file *file) {
  if (file->direction != kodo_no_direction) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  kodo_in_memory *record = (kodo_in_memory *)kodo_zmalloc(sizeof *record);
  if (record == nullptr) return false;
  file->stream = record;
  // This flag tells the closing functions that stream is a kodo_in_memory record: they skip
  // closing a host file, and release_file frees the buffer and the record.
  file->flags |= IN_MEMORY;
  file->direction = kodo_write_direction;
  file->where = 0;
  return true;
}

bool kodo_make_readable(kodo_file *file) {
  if (file->direction != kodo_write_direction || !(file->flags & IN_MEMORY)) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  // The output must be finished before the reset below, since file->format picks the function and
  // is about to become kodo_unknown.
  if (!file->target->write_contents[file->format](file)) return false;
  if (!file->target->close_and_cleanup(file)) return false;

  file->arch_info = &kodo_default_arch_struct;
  file->where = 0;
  // kodo_check_format answers from a format that is already set without probing, so it has to be
  // unknown for the new contents to be examined.
  file->format = kodo_unknown;
  file->containing_archive = nullptr;
  file->origin = 0;
  file->section_count = 0;
  file->user_data = nullptr;
  // An assignment, not an or: flags describing the written object, such as EXEC_P, are dropped,
  // while the stream and its buffer stay for reading.
  file->flags = IN_MEMORY;
  file->cacheable = 0;
  file->opened_once = 0;
  file->mtime_set = 0;
  file->output_has_begun = 0;
  // Marks the target as not chosen by name, so that recognition goes through the target list
  // instead of trying the writing target first.
  file->target_defaulted = 1;
  file->direction = kodo_read_direction;
  file->sections = nullptr;
  file->symbol_count = 0;
  file->output_symbols = nullptr;
  file->format_data = nullptr;
  kodo_section_list_clear(file);
  kodo_check_format(file, kodo_object);
  return true;
}

/* Closing.  */

/* Gives an output written as an executable the execute bits that the
   file-creation mask allows.  */
static void make_executable(kodo_file *file) {
  // Files opened for both directions are left alone, as are outputs flagged neither EXEC_P nor
  // DYNAMIC.
  if (file->direction != kodo_write_direction || !(file->flags & (EXEC_P | DYNAMIC)) || file->filename == nullptr)
    return;
  /* Through a descriptor: a scratch file is reached only while its name
     leads to it (quill/outputs.h).  */
  int fd = outputs_open(kodo_written_path(file), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // umask reports the mask only by replacing it, so it is set to 0 and put back at once.
    mode_t mask = umask(0);
    umask(mask);
    // With mode 0644 and mask 022 the result is 0755; with 0600 and 077 it is 0700, because the
    // mask withholds execution from group and others.
    fchmod(fd, (st.st_mode & 0777) | (0111 & ~mask));
  }
  close(fd);
}

static void close_nested_archives(kodo_file *file) {
  kodo_file *nested = file->nested_archives;
  while (nested) {
    // The link is read first because a successful kodo_close frees the nested handle.
    kodo_file *next = nested->next_member;
    kodo_close(nested);
    nested = next;
  }
  file->nested_archives = nullptr;
}

/* Frees what the file holds besides its pool, and the file.  */
static void release_file(kodo_file *file) {
  // This call and the next are given the handle, so both must come before _kodo_delete_kodo frees
  // it.
  if (file->format == kodo_archive && file->format_data) _kodo_archive_close_members(file);
  if (file->member_data) _kodo_archive_forget_member(file);
  if (file->flags & IN_MEMORY) {
    kodo_in_memory *record = (kodo_in_memory *)file->stream;
    if (record) free(record->buffer);
    free(record);
    file->stream = nullptr;
  }
  _kodo_delete_kodo(file);
}

// If write_contents or close_and_cleanup fails, false comes back with the handle still allocated.
// If closing the stream fails, false comes back too, but the handle is gone and must not be used
// again.
bool kodo_close(kodo_file *file) {
  if (file->direction == kodo_write_direction || file->direction == kodo_both_direction)
    if (!file->target->write_contents[file->format](file)) return false;

  close_nested_archives(file);

  if (!file->target->close_and_cleanup(file)) return false;

  bool result;
  if (file->flags & IN_MEMORY)
    result = true;
  else if (file->iovec)
    result = file->iovec->bclose(file) != 0;
  else
    result = true;

  // Done after the stream is closed, because the file is reached again through its path, and
  // before release_file, because the path comes from the handle.
  if (result) make_executable(file);
  release_file(file);
  return result;
}

// Closes a file without calling write_contents, for callers that have completed the output
// themselves. Unlike kodo_close it releases the handle in every case, and its result tells only
// how closing the stream went.
bool kodo_close_all_done(kodo_file *file) {
  close_nested_archives(file);
  bool result = true;
  if (!(file->flags & IN_MEMORY)) result = kodo_cache_close(file);
  /* Format data outside the pool (string tables, line caches) goes too.  */
  if (file->target) file->target->close_and_cleanup(file);
  if (result) make_executable(file);
  release_file(file);
  return result;
}

bool kodo_set_report_name(kodo_file *file, const char *name) {
  size_t length = strlen(name) + 1;
  // The copy lives in the pool, so the caller may discard name; an earlier report name is not
  // released when a new one replaces it.
  char *copy = (char *)kodo_alloc(file, length);
  if (copy == nullptr) return false;
  file->report_name = (const char *)memcpy(copy, name, length);
  return true;
}

// Falls back from the report name to the filename, and returns a valid string even when neither is
// set.
const char *kodo_report_name(const kodo_file *file) {
  if (file->report_name) return file->report_name;
  return file->filename ? file->filename : "";
}

/* The per-file pool.  */

void *kodo_alloc(kodo_file *file, kodo_size_type size) {
  // Tested before the cast to size_t, which could cut a wider value short. A size that wrapped
  // below zero is also caught here.
  if (size > SIZE_MAX / 2) {
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  void *p = objalloc_alloc(file->pool, (size_t)size);
  if (p == nullptr) kodo_set_error(kodo_error_no_memory);
  return p;
}

void *kodo_alloc2(kodo_file *file, kodo_size_type count, kodo_size_type size) {
  // Checked before multiplying, since a wrapped product would yield a block smaller than the
  // caller expects.
  if (_kodo_alloc_overflows(count, size)) return nullptr;
  return kodo_alloc(file, count * size);
}

void *kodo_zalloc(kodo_file *file, kodo_size_type size) {
  void *p = kodo_alloc(file, size);
  if (p) memset(p, 0, (size_t)size);
  return p;
}

bool kodo_reserve_section_records(kodo_file *file, kodo_size_type count, kodo_size_type record_size) {
  // Each section needs a hash entry and a record rounded up to a multiple of 8: a record of 50
  // bytes counts as 56, one of 48 stays 48.
  const kodo_size_type each = sizeof(kodo_section_hash_entry) + ((record_size + 7) & ~kodo_size_type{7});
  // Dividing keeps the test itself from overflowing and holds the product within 32 bits. Skipping
  // the reservation counts as success.
  if (count == 0 || count > UINT32_MAX / each) return true;  // nothing worth setting aside
  if (!objalloc_reserve(file->pool, (size_t)(count * each))) {
    kodo_set_error(kodo_error_no_memory);
    return false;
  }
  return true;
}

void *kodo_zalloc_section_record(kodo_file *file, kodo_size_type size) {
  // Applies the same size limit as kodo_alloc, but draws on the space that
  // kodo_reserve_section_records sets aside.
  void *p = size > SIZE_MAX / 2 ? nullptr : objalloc_alloc_reserved(file->pool, (size_t)size);
  if (p == nullptr) {
    kodo_set_error(kodo_error_no_memory);
    return nullptr;
  }
  memset(p, 0, (size_t)size);
  return p;
}

void *kodo_zalloc2(kodo_file *file, kodo_size_type count, kodo_size_type size) {
  if (_kodo_alloc_overflows(count, size)) return nullptr;
  return kodo_zalloc(file, count * size);
}

void kodo_release(kodo_file *file, void *block) { objalloc_free_block(file->pool, block); }

/* Saving a handle's state around a probe.  */

bool kodo_preserve_save(kodo_file *file, kodo_preserve *preserve) {
  preserve->format_data = file->format_data;
  preserve->arch_info = file->arch_info;
  preserve->flags = file->flags;
  preserve->sections = file->sections;
  preserve->last_section = file->last_section;
  preserve->section_count = file->section_count;
  // The table structure is copied by value; its buckets stay in the pool and remain reachable
  // through this copy.
  preserve->section_table = file->section_table;
  preserve->marker = nullptr;

  /* A table without sections serves the probe as it is, and is emptied
     again when the probe fails.  */
  preserve->reuses_section_table = file->section_table.count == 0;
  if (!preserve->reuses_section_table && !section_table_init(file)) {
    // The other fields have not been reset yet, so a failed save leaves the file as it was.
    file->section_table = preserve->section_table;
    return false;
  }
  file->format_data = nullptr;
  file->arch_info = &kodo_default_arch_struct;
  // IN_MEMORY survives because it says what kind of record file->stream is, which the probe does
  // not change.
  file->flags &= IN_MEMORY;
  file->sections = nullptr;
  file->last_section = nullptr;
  file->section_count = 0;
  return true;
}

void kodo_preserve_restore(kodo_file *file, kodo_preserve *preserve) {
  file->format_data = preserve->format_data;
  file->arch_info = preserve->arch_info;
  file->flags = preserve->flags;
  file->sections = preserve->sections;
  file->last_section = preserve->last_section;
  file->section_count = preserve->section_count;
  file->section_table = preserve->section_table;
  // Runs after the table is copied back, so that buckets and size are the saved pair even if the
  // probe made the table grow. The copy restores the count of 0, and clearing the buckets removes
  // the probe's entries to match.
  if (preserve->reuses_section_table)
    memset(file->section_table.buckets, 0, sizeof(kodo_hash_entry *) * file->section_table.size);
  if (preserve->marker) {
    kodo_release(file, preserve->marker);
    preserve->marker = nullptr;
  }
}

/* The table the probe replaced stays in the pool with the file.  */
void kodo_preserve_finish(kodo_file *, kodo_preserve *) {}
