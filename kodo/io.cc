/* Positioned I/O on a file: host files through the cache, files held in a
   heap buffer, files read through caller callbacks, and archive members,
   whose positions count from the member's start.  */

#include "kodo/libkodo.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

// Moves bytes between callers and either a growable heap buffer, when IN_MEMORY is set, or
// whatever file->iovec drives; a vector built on caller callbacks is defined at the end. Reads,
// writes and seeks keep file->where up to date. For an archive member that position counts from
// the member's start, while the vector works in host positions, and origin is the difference
// between the two.
static kodo_size_type round128(kodo_size_type n) { return (n + 127) & ~(kodo_size_type)127; }

/* Grows an in-memory file to NEWSIZE bytes, the capacity kept at a multiple
   of 128 and every byte past the size zero.  */
static bool grow_in_memory(kodo_in_memory *record, kodo_size_type newsize) {
  // The capacity is not stored but worked out from the size: 130 bytes imply a buffer of 256. A
  // buffer placed in the record elsewhere must be allocated by the same rule.
  kodo_size_type old_capacity = round128(record->size);
  if (round128(newsize) > old_capacity) {
    kodo_size_type capacity = round128(newsize);
    uint8_t *buffer = (uint8_t *)kodo_realloc_or_free(record->buffer, capacity);
    if (buffer == nullptr) {
      record->buffer = nullptr;
      record->size = 0;
      return false;
    }
    // Only bytes past the old capacity need clearing, as those between size and capacity are zero
    // already. Growing from 100 to 300 bytes clears 128 to 383.
    memset(buffer + old_capacity, 0, capacity - old_capacity);
    record->buffer = buffer;
  }
  record->size = newsize;
  return true;
}

// Returns the bytes read and advances where by that many. A vector's -1 comes back converted to
// kodo_size_type, with where unchanged, so callers should compare the result with the count they
// asked for.
kodo_size_type kodo_bread(void *buffer, kodo_size_type count, kodo_file *file) {
  /* A member is read no further than its end.  */
  if (file->member_data) {
    kodo_size_type size = kodo_arch_eltdata(file)->parsed_size;
    kodo_size_type pos = file->where > 0 ? (kodo_size_type)file->where : 0;
    kodo_size_type left = pos < size ? size - pos : 0;
    // At position 90 of a 100-byte member, a request for 20 is cut to 10; those bytes are still
    // read, with file_truncated set.
    if (count > left) {
      kodo_set_error(kodo_error_file_truncated);
      count = left;
    }
  }

  if (file->flags & IN_MEMORY) {
    kodo_in_memory *record = (kodo_in_memory *)file->stream;
    kodo_size_type pos = (kodo_size_type)file->where;
    if (pos + count > record->size) {
      kodo_set_error(kodo_error_file_truncated);
      count = pos < record->size ? record->size - pos : 0;
    }
    if (count) memcpy(buffer, record->buffer + pos, (size_t)count);
    file->where += count;
    return count;
  }

  kodo_file_ptr got = file->iovec ? file->iovec->bread(file, buffer, (kodo_file_ptr)count) : 0;
  if (got != -1) file->where += got;
  return (kodo_size_type)got;
}

kodo_size_type kodo_bwrite(const void *data, kodo_size_type count, kodo_file *file) {
  if (file->flags & IN_MEMORY) {
    kodo_in_memory *record = (kodo_in_memory *)file->stream;
    kodo_size_type pos = (kodo_size_type)file->where;
    if (pos + count > record->size && !grow_in_memory(record, pos + count)) return 0;
    if (count) memcpy(record->buffer + pos, data, (size_t)count);
    file->where += count;
    return count;
  }

  kodo_file_ptr written = file->iovec ? file->iovec->bwrite(file, data, (kodo_file_ptr)count) : 0;
  if (written != -1) file->where += written;
  if ((kodo_size_type)written != count) {
    /* A failed write keeps the system's reason (a full disk, a file-size
       limit, an I/O error); a short one without a reason counts as a full
       disk.  */
    if (written != -1) errno = ENOSPC;
    kodo_set_error(kodo_error_system_call);
  }
  return (kodo_size_type)written;
}

// Resets where from the vector's real position, which lets kodo_seek recover after a failed seek.
// With origin 68, host position 100 is position 32 in the member.
kodo_file_ptr kodo_tell(kodo_file *file) {
  if (file->flags & IN_MEMORY) return file->where;
  kodo_file_ptr pos = file->iovec ? file->iovec->btell(file) : 0;
  if (file->containing_archive) pos -= (kodo_file_ptr)file->origin;
  file->where = pos;
  return pos;
}

int kodo_flush(kodo_file *file) {
  if ((file->flags & IN_MEMORY) || file->iovec == nullptr) return 0;
  return file->iovec->bflush(file);
}

int kodo_stat(kodo_file *file, struct stat *sb) {
  if (file->flags & IN_MEMORY) KODO_ABORT("kodo_stat");
  int result = file->iovec ? file->iovec->bstat(file, sb) : -1;
  if (result < 0) kodo_set_error(kodo_error_system_call);
  return result;
}

int kodo_seek(kodo_file *file, kodo_file_ptr position, int direction) {
  if (direction != SEEK_SET && direction != SEEK_CUR) KODO_ASSERT(false);
  if (direction == SEEK_CUR && position == 0) return 0;

  if (file->flags & IN_MEMORY) {
    kodo_in_memory *record = (kodo_in_memory *)file->stream;
    kodo_file_ptr where = direction == SEEK_SET ? position : file->where + position;
    if (where < 0) {
      kodo_set_error(kodo_error_invalid_operation);
      return -1;
    }
    file->where = where;
    // Seeking past the end extends a file open for writing, with zeros in the gap; otherwise the
    // position stops at the end and the seek fails.
    if ((kodo_size_type)where > record->size) {
      if (file->direction == kodo_write_direction || file->direction == kodo_both_direction) {
        if (!grow_in_memory(record, (kodo_size_type)where)) return -1;
      } else {
        file->where = (kodo_file_ptr)record->size;
        kodo_set_error(kodo_error_file_truncated);
        return -1;
      }
    }
    return 0;
  }

  /* A plain file is often asked for the position it already has.  */
  if (file->format != kodo_archive && file->containing_archive == nullptr && direction == SEEK_SET &&
      position == file->where)
    return 0;

  // An absolute position needs the member's origin added, a relative one does not. With origin 68,
  // position 10 seeks the host to 78 while where becomes 10.
  kodo_file_ptr host = position;
  if (direction == SEEK_SET && file->containing_archive) host += (kodo_file_ptr)file->origin;
  int result = file->iovec ? file->iovec->bseek(file, host, direction) : -1;
  if (result != 0) {
    // kodo_tell may change errno, so the seek's own reason is saved first and put back last.
    int saved = errno;
    kodo_tell(file);
    if (saved == EINVAL)
      kodo_set_error(kodo_error_file_truncated);
    else {
      kodo_set_error(kodo_error_system_call);
      errno = saved;
    }
    return result;
  }
  if (direction == SEEK_SET)
    file->where = position;
  else
    file->where += position;
  return 0;
}

int64_t kodo_get_mtime(kodo_file *file) {
  if (file->mtime_set) return file->mtime;
  if (file->iovec == nullptr) return 0;
  struct stat st;
  if (file->iovec->bstat(file, &st) != 0) return 0;
  file->mtime = st.st_mtime;
  return file->mtime;
}

// The size is remembered only when reading, since writing can change it. A result of 0 may mean an
// empty file, no vector or a failed bstat.
kodo_ufile_ptr kodo_get_size(kodo_file *file) {
  if (file->flags & IN_MEMORY) return ((kodo_in_memory *)file->stream)->size;
  if (file->iovec == nullptr) return 0;
  if (file->read_size != 0 && file->direction == kodo_read_direction) return file->read_size;
  struct stat st;
  if (file->iovec->bstat(file, &st) != 0) return 0;
  if (file->direction == kodo_read_direction) file->read_size = (kodo_ufile_ptr)st.st_size;
  return (kodo_ufile_ptr)st.st_size;
}

void *kodo_mmap(kodo_file *file, void *address, kodo_size_type length, int protection, int flags,
                kodo_file_ptr offset) {
  if ((file->flags & IN_MEMORY) || file->iovec == nullptr) return MAP_FAILED;
  return file->iovec->bmmap(file, address, length, protection, flags, offset);
}

bool kodo_write_bigendian_4byte_int(kodo_file *file, unsigned int value) {
  uint8_t buffer[4];
  kodo_putb32(value, buffer);
  return kodo_bwrite(buffer, 4, file) == 4;
}

/* The I/O vector of files read through caller callbacks.  */

static kodo_file_ptr opncls_bread(kodo_file *file, void *buffer, kodo_file_ptr count) {
  kodo_opncls *record = (kodo_opncls *)file->stream;
  // The callback is given the position on each call, so the record keeps its own where, in host
  // terms and separate from file->where.
  kodo_file_ptr got = record->pread(file, record->stream, buffer, count, record->where);
  if (got >= 0) record->where += got;
  return got;
}

static kodo_file_ptr opncls_bwrite(kodo_file *, const void *, kodo_file_ptr) { return -1; }

static kodo_file_ptr opncls_btell(kodo_file *file) { return ((kodo_opncls *)file->stream)->where; }

// Only notes the position and calls nothing, so an offset past the end succeeds here and matters
// only at the next read. SEEK_END is refused.
static int opncls_bseek(kodo_file *file, kodo_file_ptr offset, int whence) {
  kodo_opncls *record = (kodo_opncls *)file->stream;
  switch (whence) {
    case SEEK_SET: record->where = offset; return 0;
    case SEEK_CUR: record->where += offset; return 0;
    case SEEK_END: return -1;
    default: return 0;
  }
}

static int opncls_bclose(kodo_file *file) {
  /* The record belongs to the archive of a member.  */
  if (file->containing_archive) {
    file->stream = nullptr;
    return 0;
  }
  kodo_opncls *record = (kodo_opncls *)file->stream;
  int result = 0;
  if (record->close) result = record->close(file, record->stream);
  file->stream = nullptr;
  return result;
}

static int opncls_bflush(kodo_file *) { return 0; }

// Without a stat callback this succeeds with every field zero, so a size taken from it is 0.
static int opncls_bstat(kodo_file *file, struct stat *sb) {
  kodo_opncls *record = (kodo_opncls *)file->stream;
  memset(sb, 0, sizeof *sb);
  if (record->stat == nullptr) return 0;
  return record->stat(file, record->stream, sb);
}

static void *opncls_bmmap(kodo_file *, void *, kodo_size_type, int, int, kodo_file_ptr) { return MAP_FAILED; }

// The initialisers are matched by position, so their order must follow the members of kodo_iovec.
const kodo_iovec opncls_iovec = {opncls_bread,  opncls_bwrite, opncls_btell, opncls_bseek,
                                 opncls_bclose, opncls_bflush, opncls_bstat, opncls_bmmap};
