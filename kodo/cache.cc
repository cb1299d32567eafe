/* The open-file cache: host streams stay open while the process's limit of
   descriptors leaves room, and a cacheable one is closed when it does not;
   a closed stream is reopened at its old position on its next use.  Of the
   small files read whole, the most recently used KODO_CACHE_MAX_OPEN keep
   their contents in memory.  */

#include "kodo/libkodo.h"
#include "quill/outputs.h"
#include "quill/quill.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

/* Host streams open through the cache.  */
static unsigned int open_files;

/* The file used last; its cache_next leads to older files, its cache_prev
   to the oldest.  */
static kodo_file *kodo_last_cache;

/* The files whose contents are in memory, the most recently used first.  */
static kodo_file *buffered[KODO_CACHE_MAX_OPEN];
static unsigned int buffered_count;

FILE *real_fopen(const char *path, const char *mode) {
  /* The descriptor is opened close-on-exec ("e"), so no program this one
     runs inherits it.  */
  char with_e[8];
  size_t n = strlen(mode);
  if (n + 2 > sizeof with_e) {
    errno = EINVAL;
    return nullptr;
  }
  memcpy(with_e, mode, n);
  with_e[n] = 'e';
  with_e[n + 1] = '\0';
  return fopen(path, with_e);
}

int real_fseek(FILE *stream, kodo_file_ptr offset, int whence) { return fseeko(stream, (off_t)offset, whence); }

kodo_file_ptr real_ftell(FILE *stream) { return (kodo_file_ptr)ftello(stream); }

unsigned int kodo_cache_open_count(void) { return open_files; }

/* The most descriptors the cache counts on, whatever the limit says.  */
static const rlim_t most_descriptors = 1 << 20;

unsigned int kodo_cache_max_open(void) {
  /* A link reads its inputs in several passes: with every input's stream
     open, none is opened again for the next pass.  */
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return KODO_CACHE_MAX_OPEN;
  rlim_t limit = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > most_descriptors ? most_descriptors : rl.rlim_cur;
  if (limit < KODO_CACHE_FD_RESERVE + KODO_CACHE_MAX_OPEN) return KODO_CACHE_MAX_OPEN;
  return (unsigned int)(limit - KODO_CACHE_FD_RESERVE);
}

void kodo_cache_raise_descriptor_limit(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= rl.rlim_max) return;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max <= most_descriptors)
    rl.rlim_cur = rl.rlim_max;
  else if (rl.rlim_cur < most_descriptors)
    rl.rlim_cur = most_descriptors;
  setrlimit(RLIMIT_NOFILE, &rl);
}

static void insert(kodo_file *file) {
  if (kodo_last_cache == nullptr) {
    file->cache_next = file;
    file->cache_prev = file;
  } else {
    file->cache_next = kodo_last_cache;
    file->cache_prev = kodo_last_cache->cache_prev;
    file->cache_prev->cache_next = file;
    kodo_last_cache->cache_prev = file;
  }
  kodo_last_cache = file;
}

static void snip(kodo_file *file) {
  file->cache_prev->cache_next = file->cache_next;
  file->cache_next->cache_prev = file->cache_prev;
  if (file == kodo_last_cache) {
    kodo_last_cache = file->cache_next;
    if (file == kodo_last_cache) kodo_last_cache = nullptr;
  }
  file->cache_next = file->cache_prev = nullptr;
}

/* The file whose host stream serves file's reads.  */
static kodo_file *host_file(kodo_file *file) {
  while (file->containing_archive) file = file->containing_archive;
  return file;
}

/* Writes of a regular output file: stdio would read a block back from
   the file at every seek of a stream open for reading too, so the writes
   are gathered here while each follows on from the last and are written
   at their place when one does not.  */
struct kodo_write_behind {
  int fd;
  /* Where the next read or write of the stream happens.  */
  kodo_ufile_ptr pos;
  /* Where the gathered bytes go, and how many there are.  */
  kodo_ufile_ptr start;
  size_t length;
  unsigned char data[16 * 1024];
};

static bool write_all(int fd, const void *data, size_t count, kodo_ufile_ptr at) {
  const unsigned char *p = (const unsigned char *)data;
  while (count > 0) {
    ssize_t n = pwrite(fd, p, count, (off_t)at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      kodo_set_error(kodo_error_system_call);
      return false;
    }
    p += n;
    count -= (size_t)n;
    at += (kodo_ufile_ptr)n;
  }
  return true;
}

/* Reads up to count bytes at at, until the end of the file; *error is the
   failure's errno, 0 when there was none.  */
static size_t read_all(int fd, void *buffer, size_t count, kodo_ufile_ptr at, int *error) {
  size_t got = 0;
  *error = 0;
  while (got < count) {
    ssize_t n = pread(fd, (char *)buffer + got, count - got, (off_t)(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      break;
    }
    if (n == 0) break;
    got += (size_t)n;
  }
  return got;
}

static bool write_behind_flush(kodo_write_behind *wb) {
  if (wb->length == 0) return true;
  size_t length = wb->length;
  wb->length = 0;
  return write_all(wb->fd, wb->data, length, wb->start);
}

/* Gives a regular file opened for writing its write-behind record,
   positioned where the descriptor is.  */
static void attach_write_behind(kodo_file *file) {
  if (file->direction == kodo_read_direction || file->stream_buffer || file->write_behind) return;
  int fd = fileno((FILE *)file->stream);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || (flags & O_APPEND) != 0) return;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return;
  kodo_write_behind *wb = (kodo_write_behind *)malloc(sizeof(kodo_write_behind));
  if (wb == nullptr) return;
  wb->fd = fd;
  wb->pos = (kodo_ufile_ptr)at;
  wb->start = 0;
  wb->length = 0;
  file->write_behind = wb;
}

static bool detach_write_behind(kodo_file *file) {
  kodo_write_behind *wb = file->write_behind;
  if (wb == nullptr) return true;
  bool ok = write_behind_flush(wb);
  free(wb);
  file->write_behind = nullptr;
  return ok;
}

static kodo_file_ptr write_behind_write(kodo_write_behind *wb, const void *data, kodo_file_ptr count) {
  if (count <= 0) return 0;
  size_t n = (size_t)count;
  if (wb->length != 0 && wb->pos == wb->start + wb->length && n <= sizeof wb->data - wb->length) {
    memcpy(wb->data + wb->length, data, n);
    wb->length += n;
    wb->pos += n;
    return count;
  }
  if (!write_behind_flush(wb)) return -1;
  if (n >= sizeof wb->data) {
    if (!write_all(wb->fd, data, n, wb->pos)) return -1;
  } else {
    memcpy(wb->data, data, n);
    wb->start = wb->pos;
    wb->length = n;
  }
  wb->pos += n;
  return count;
}

static kodo_file_ptr write_behind_read(kodo_write_behind *wb, void *buffer, kodo_file_ptr count) {
  if (!write_behind_flush(wb)) return -1;
  int error;
  kodo_file_ptr total = (kodo_file_ptr)read_all(wb->fd, buffer, (size_t)count, wb->pos, &error);
  wb->pos += (kodo_ufile_ptr)total;
  if (error != 0) {
    kodo_set_error(kodo_error_system_call);
    return total == 0 ? -1 : total;
  }
  if (total < count) kodo_set_error(kodo_error_file_truncated);
  return total;
}

/* The position of a stream whose reads or writes are served from memory
   (a file read whole, also while its contents are let go, or one with a
   write-behind record), or null for one whose stream keeps its own.  */
static kodo_ufile_ptr *kept_position(kodo_file *host) {
  if (host->stream_buffer || host->buffer_dropped) return &host->stream_pos;
  if (host->write_behind) return &host->write_behind->pos;
  return nullptr;
}

static void free_whole_file(kodo_file *file) {
  free(file->stream_buffer);
  file->stream_buffer = nullptr;
  file->stream_size = 0;
  file->stream_pos = 0;
  file->buffer_dropped = 0;
}

static void forget_buffered(kodo_file *file) {
  for (unsigned int i = 0; i < buffered_count; i++)
    if (buffered[i] == file) {
      memmove(&buffered[i], &buffered[i + 1], (buffered_count - i - 1) * sizeof *buffered);
      buffered_count--;
      return;
    }
}

/* Puts a file whose contents are in memory first among those, letting go
   of the contents of the least recently used when there are too many: its
   stream stays open, and its position where it was.  */
static void note_buffered(kodo_file *file) {
  forget_buffered(file);
  if (buffered_count == KODO_CACHE_MAX_OPEN) {
    kodo_file *last = buffered[--buffered_count];
    free(last->stream_buffer);
    last->stream_buffer = nullptr;
    last->buffer_dropped = 1;
  }
  memmove(&buffered[1], &buffered[0], buffered_count * sizeof *buffered);
  buffered[0] = file;
  buffered_count++;
}

/* Reads again the contents of a file that had let go of them; one that can
   no longer be read whole is read through its stream, from where it was.  */
static void reread_whole_file(kodo_file *file) {
  kodo_ufile_ptr pos = file->stream_pos;
  file->buffer_dropped = 0;
  kodo_cache_whole_file_buffer(file);
  file->stream_pos = pos;
  if (file->stream_buffer)
    note_buffered(file);
  else
    real_fseek((FILE *)file->stream, (kodo_file_ptr)pos, SEEK_SET);
}

/* Closes the host stream of a cached file.  */
static bool close_cached(kodo_file *file) {
  bool ok = detach_write_behind(file);
  ok &= fclose((FILE *)file->stream) == 0;
  if (!ok) kodo_set_error(kodo_error_system_call);
  forget_buffered(file);
  free_whole_file(file);
  snip(file);
  file->stream = nullptr;
  open_files--;
  return ok;
}

/* The least recently used cacheable file, or null.  */
static kodo_file *oldest_cacheable(void) {
  if (kodo_last_cache == nullptr) return nullptr;
  for (kodo_file *f = kodo_last_cache->cache_prev;; f = f->cache_prev) {
    if (f->cacheable) return f;
    if (f == kodo_last_cache) return nullptr;
  }
}

/* Closes a file's stream to make room for another, saving its position.  */
static bool close_for_room(kodo_file *victim) {
  kodo_ufile_ptr *pos = kept_position(victim);
  victim->where = pos ? (kodo_file_ptr)*pos : real_ftell((FILE *)victim->stream);
  return close_cached(victim);
}

/* Makes room for one more stream: closes the least recently used cacheable
   file when the limit is reached.  With none, the count goes over it.  */
static bool make_room(void) {
  if (open_files < kodo_cache_max_open()) return true;
  kodo_file *victim = oldest_cacheable();
  return victim == nullptr || close_for_room(victim);
}

/* Largest file read whole when its stream opens.  */
static const off_t whole_file_max = 256 * 1024;

/* A small file opened for reading is read in one piece when its stream
   opens: the many seeks and short reads of loading and linking it are then
   served from memory instead of each asking the system.  A file that
   cannot be measured or read whole is read through its stream.  */
void kodo_cache_whole_file_buffer(kodo_file *file) {
  if (file->direction != kodo_read_direction || file->stream_buffer) return;
  int fd = fileno((FILE *)file->stream);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > whole_file_max) return;
  size_t size = (size_t)st.st_size;
  unsigned char *buffer = (unsigned char *)malloc(size);
  if (buffer == nullptr) return;
  int error;
  if (read_all(fd, buffer, size, 0, &error) != size) {
    free(buffer);
    return;
  }
  file->stream_buffer = buffer;
  file->stream_size = size;
  file->stream_pos = 0;
  /* The file's size is known now: no one need ask the system again.  */
  if (file->read_size == 0) file->read_size = size;
}

bool kodo_cache_init(kodo_file *file) {
  KODO_ASSERT(file->stream != nullptr);
  if (!make_room()) return false;
  file->iovec = &cache_iovec;
  attach_write_behind(file);
  insert(file);
  if (file->stream_buffer) note_buffered(file);
  open_files++;
  return true;
}

bool kodo_cache_close(kodo_file *file) {
  if (file->iovec != &cache_iovec || file->stream == nullptr) return true;
  return close_cached(file);
}

bool kodo_cache_close_all(void) {
  bool ok = true;
  while (kodo_last_cache) ok &= kodo_cache_close(kodo_last_cache);
  return ok;
}

FILE *kodo_cache_fopen(const char *path, const char *mode) {
  FILE *stream = real_fopen(path, mode);
  /* The program holds more descriptors than the cache leaves it: streams
     of the cache make room for this one.  */
  while (stream == nullptr && (errno == EMFILE || errno == ENFILE)) {
    kodo_file *victim = oldest_cacheable();
    if (victim == nullptr || !close_for_room(victim)) break;
    stream = real_fopen(path, mode);
  }
  return stream;
}

const char *kodo_written_path(const kodo_file *file) { return outputs_written_at(file->filename); }

FILE *kodo_open_file(kodo_file *file) {
  file->cacheable = 1;
  if (!make_room()) return nullptr;

  FILE *stream = nullptr;
  switch (file->direction) {
    case kodo_no_direction:
    case kodo_read_direction: stream = kodo_cache_fopen(file->filename, "r"); break;
    case kodo_write_direction:
    case kodo_both_direction: {
      /* An output the program began is written at its scratch file until
         it is put in place (quill/outputs.h); the name is written through
         otherwise.  */
      const char *path = kodo_written_path(file);
      if (file->opened_once) /* Reopening what was written: never truncate it.  */
        stream = kodo_cache_fopen(path, "r+");
      else {
        stream = kodo_cache_fopen(path, "w+");
        file->opened_once = 1;
      }
      break;
    }
  }
  if (stream == nullptr) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  file->stream = stream;
  kodo_cache_whole_file_buffer(file);
  if (!kodo_cache_init(file)) {
    fclose(stream);
    free_whole_file(file);
    file->stream = nullptr;
    return nullptr;
  }
  return stream;
}

FILE *kodo_cache_lookup(kodo_file *file, unsigned int options) {
  if (file->flags & IN_MEMORY) KODO_ABORT("kodo_cache_lookup_worker");
  /* Members read through the file that holds them.  */
  while (file->containing_archive) file = file->containing_archive;
  if (file == kodo_last_cache && file->stream) return (FILE *)file->stream;
  if (file->stream) {
    if (file != kodo_last_cache) {
      snip(file);
      insert(file);
      if (file->stream_buffer) note_buffered(file);
    }
    return (FILE *)file->stream;
  }
  if (options & CACHE_NO_OPEN) return nullptr;

  FILE *stream = kodo_open_file(file);
  if (stream) {
    if (options & CACHE_NO_SEEK) return stream;
    kodo_ufile_ptr *pos = kept_position(file);
    if (pos && file->where >= 0) {
      *pos = (kodo_ufile_ptr)file->where;
      return stream;
    }
    if (real_fseek(stream, file->where, SEEK_SET) == 0) return stream;
    if (options & CACHE_NO_SEEK_ERROR) return stream;
    kodo_set_error(kodo_error_system_call);
  }
  kodo_error_handler(_("reopening %B: %s\n"), file, kodo_errmsg(kodo_get_error()));
  return nullptr;
}

/* The I/O vector of host files.  */

static kodo_file_ptr cache_bread(kodo_file *file, void *buffer, kodo_file_ptr count) {
  if (count == 0) return 0;
  FILE *stream = kodo_cache_lookup(file, CACHE_NORMAL);
  if (stream == nullptr) return 0;
  kodo_file *host = host_file(file);
  if (host->buffer_dropped) reread_whole_file(host);
  if (host->stream_buffer) {
    kodo_ufile_ptr left = host->stream_pos < host->stream_size ? host->stream_size - host->stream_pos : 0;
    kodo_ufile_ptr got = (kodo_ufile_ptr)count < left ? (kodo_ufile_ptr)count : left;
    memcpy(buffer, host->stream_buffer + host->stream_pos, (size_t)got);
    host->stream_pos += got;
    if (got < (kodo_ufile_ptr)count) kodo_set_error(kodo_error_file_truncated);
    return (kodo_file_ptr)got;
  }
  if (host->write_behind) return write_behind_read(host->write_behind, buffer, count);
  const kodo_file_ptr max_chunk = 0x800000;
  kodo_file_ptr total = 0;
  while (total < count) {
    kodo_file_ptr chunk = count - total < max_chunk ? count - total : max_chunk;
    kodo_file_ptr got = (kodo_file_ptr)fread((char *)buffer + total, 1, (size_t)chunk, stream);
    if (got < chunk) {
      if (ferror(stream)) {
        kodo_set_error(kodo_error_system_call);
        return total == 0 ? -1 : total;
      }
      kodo_set_error(kodo_error_file_truncated);
      return total + got;
    }
    total += got;
  }
  return total;
}

static kodo_file_ptr cache_bwrite(kodo_file *file, const void *data, kodo_file_ptr count) {
  FILE *stream = kodo_cache_lookup(file, CACHE_NORMAL);
  if (stream == nullptr) return 0;
  kodo_file *host = host_file(file);
  if (host->stream_buffer) {
    /* Only a file opened for reading is read whole.  */
    errno = EBADF;
    kodo_set_error(kodo_error_system_call);
    return -1;
  }
  if (host->write_behind) return write_behind_write(host->write_behind, data, count);
  kodo_file_ptr written = (kodo_file_ptr)fwrite(data, 1, (size_t)count, stream);
  if (written < count && ferror(stream)) {
    kodo_set_error(kodo_error_system_call);
    return -1;
  }
  return written;
}

static kodo_file_ptr cache_btell(kodo_file *file) {
  FILE *stream = kodo_cache_lookup(file, CACHE_NO_OPEN);
  if (stream == nullptr) /* kodo_tell takes a member's origin off the host position.  */
    return file->containing_archive ? file->where + (kodo_file_ptr)file->origin : file->where;
  kodo_ufile_ptr *pos = kept_position(host_file(file));
  return pos ? (kodo_file_ptr)*pos : real_ftell(stream);
}

static int cache_bstat(kodo_file *file, struct stat *sb) {
  FILE *stream = kodo_cache_lookup(file, CACHE_NO_SEEK_ERROR);
  if (stream == nullptr) return -1;
  kodo_file *host = host_file(file);
  if (host->write_behind && !write_behind_flush(host->write_behind)) return -1;
  int result = fstat(fileno(stream), sb);
  if (result < 0) kodo_set_error(kodo_error_system_call);
  return result;
}

static int cache_bseek(kodo_file *file, kodo_file_ptr offset, int whence) {
  FILE *stream = kodo_cache_lookup(file, whence == SEEK_CUR ? CACHE_NORMAL : CACHE_NO_SEEK);
  if (stream == nullptr) return -1;
  kodo_file *host = host_file(file);
  kodo_ufile_ptr *pos = kept_position(host);
  if (pos == nullptr) return real_fseek(stream, offset, whence);
  kodo_file_ptr base = 0;
  if (whence == SEEK_CUR)
    base = (kodo_file_ptr)*pos;
  else if (whence == SEEK_END && host->stream_buffer)
    base = (kodo_file_ptr)host->stream_size;
  else if (whence == SEEK_END) {
    struct stat st;
    if (cache_bstat(file, &st) != 0) return -1;
    base = (kodo_file_ptr)st.st_size;
  }
  if (offset < 0 ? base + offset < 0 : offset > INT64_MAX - base) {
    errno = EINVAL;
    return -1;
  }
  *pos = (kodo_ufile_ptr)(base + offset);
  return 0;
}

static int cache_bclose(kodo_file *file) { return kodo_cache_close(file); }

static int cache_bflush(kodo_file *file) {
  FILE *stream = kodo_cache_lookup(file, CACHE_NO_OPEN);
  if (stream == nullptr) return 0;
  kodo_file *host = host_file(file);
  if (host->write_behind) return write_behind_flush(host->write_behind) ? 0 : -1;
  int result = fflush(stream);
  if (result < 0) kodo_set_error(kodo_error_system_call);
  return result;
}

static void *cache_bmmap(kodo_file *file, void *address, kodo_size_type length, int protection, int flags,
                         kodo_file_ptr offset) {
  if (file->flags & IN_MEMORY) KODO_ABORT("cache_bmmap");
  FILE *stream = kodo_cache_lookup(file, CACHE_NO_SEEK_ERROR);
  if (stream == nullptr) return MAP_FAILED;
  kodo_file *host = host_file(file);
  if (host->write_behind && !write_behind_flush(host->write_behind)) return MAP_FAILED;
  void *map = mmap(address, (size_t)length, protection, flags, fileno(stream), (off_t)offset);
  if (map == MAP_FAILED) kodo_set_error(kodo_error_system_call);
  return map;
}

const kodo_iovec cache_iovec = {cache_bread,  cache_bwrite, cache_btell, cache_bseek,
                                cache_bclose, cache_bflush, cache_bstat, cache_bmmap};
