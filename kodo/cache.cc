/* The open-file cache: host files stay open while the process's limit of
   descriptors leaves room, and a cacheable one is closed when it does not;
   a closed file is reopened at its old position on its next use.  Of the
   small files read whole, the most recently used KODO_CACHE_MAX_OPEN keep
   their contents in memory.  A regular file is read and written through its
   descriptor at a position the cache keeps, so that closing one costs the
   same whatever the number of files open: only other files (pipes,
   terminals, files opened to append) and streams the caller hands over go
   through streams of the C library.  */

#include "kodo/libkodo.h"
#include "quill/outputs.h"
#include "quill/replace.h"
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

/* Host files open through the cache.  */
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

/* What kodo_cache_max_open said last, 0 before it was asked: the limit
   changes only where the program sets it, so that opening a file need not
   ask for it.  Set lower behind the cache's back, it shows as opens that
   find no descriptor left, which close files of the cache.  */
static unsigned int max_open_known;

unsigned int kodo_cache_max_open(void) {
  /* A link reads its inputs in several passes: with every input's file
     open, none is opened again for the next pass.  */
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return max_open_known = KODO_CACHE_MAX_OPEN;
  rlim_t limit = rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > most_descriptors ? most_descriptors : rl.rlim_cur;
  if (limit < KODO_CACHE_FD_RESERVE + KODO_CACHE_MAX_OPEN) return max_open_known = KODO_CACHE_MAX_OPEN;
  return max_open_known = (unsigned int)(limit - KODO_CACHE_FD_RESERVE);
}

void kodo_cache_raise_descriptor_limit(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= rl.rlim_max) return;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max <= most_descriptors)
    rl.rlim_cur = rl.rlim_max;
  else if (rl.rlim_cur < most_descriptors)
    rl.rlim_cur = most_descriptors;
  setrlimit(RLIMIT_NOFILE, &rl);
  kodo_cache_max_open();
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

/* The file whose host file serves file's reads.  */
static kodo_file *host_file(kodo_file *file) {
  while (file->containing_archive) file = file->containing_archive;
  return file;
}

static kodo_host *host_of(kodo_file *file) { return (kodo_host *)file->stream; }

/* How many bytes a read of a regular file asks the system for at least, and
   how many writes that follow on from each other are gathered before they
   are written.  */
static const size_t read_ahead = 4 * 1024;
static const size_t write_gather = 16 * 1024;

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

/* Writes the gathered writes of a regular file at their place.  */
static bool host_flush(kodo_host *host) {
  if (!host->dirty) return true;
  size_t length = host->length;
  host->length = 0;
  host->dirty = false;
  return write_all(host->fd, host->data, length, host->start);
}

/* Room for size bytes in the host's buffer, which holds nothing that is
   still needed.  */
static bool host_reserve(kodo_host *host, size_t size) {
  if (host->capacity >= size) return true;
  unsigned char *data = (unsigned char *)realloc(host->data, size);
  if (data == nullptr) return false;
  host->data = data;
  host->capacity = size;
  return true;
}

/* Copies to out up to want of the bytes at the host's position that data
   holds (length bytes of the file from start on), moving the position past
   them; the count copied.  */
static size_t copy_held(kodo_host *host, const unsigned char *data, kodo_ufile_ptr start, size_t length, void *out,
                        size_t want) {
  if (host->pos < start || host->pos - start >= length) return 0;
  size_t at = (size_t)(host->pos - start);
  size_t n = want < length - at ? want : length - at;
  memcpy(out, data + at, n);
  host->pos += n;
  return n;
}

/* Reads of a regular file at its position: bytes read ahead at an earlier
   read serve later ones nearby, and a read as large as the buffer goes
   straight to the destination.  */
static kodo_file_ptr host_read(kodo_host *host, void *buffer, kodo_file_ptr count) {
  if (!host_flush(host)) return -1;
  unsigned char *out = (unsigned char *)buffer;
  size_t want = (size_t)count;
  size_t done = copy_held(host, host->data, host->start, host->length, out, want);
  if (done == want) return count;
  int error;
  if (want - done >= read_ahead || !host_reserve(host, read_ahead)) {
    size_t got = read_all(host->fd, out + done, want - done, host->pos, &error);
    done += got;
    host->pos += got;
  } else {
    host->start = host->pos;
    host->length = read_all(host->fd, host->data, read_ahead, host->pos, &error);
    done += copy_held(host, host->data, host->start, host->length, out + done, want - done);
  }
  if (error != 0 && done < want) {
    errno = error;
    kodo_set_error(kodo_error_system_call);
    return done == 0 ? -1 : (kodo_file_ptr)done;
  }
  if (done < want) kodo_set_error(kodo_error_file_truncated);
  return (kodo_file_ptr)done;
}

/* Writes of a regular file: gathered while each follows on from the last,
   and written at their place when one does not.  */
static kodo_file_ptr host_write(kodo_host *host, const void *data, kodo_file_ptr count) {
  if (count <= 0) return 0;
  size_t n = (size_t)count;
  if (host->dirty && host->pos == host->start + host->length && n <= host->capacity - host->length) {
    memcpy(host->data + host->length, data, n);
    host->length += n;
    host->pos += n;
    return count;
  }
  if (!host_flush(host)) return -1;
  /* Bytes read ahead may be the ones written.  */
  host->length = 0;
  if (n >= write_gather || !host_reserve(host, write_gather)) {
    if (!write_all(host->fd, data, n, host->pos)) return -1;
  } else {
    memcpy(host->data, data, n);
    host->start = host->pos;
    host->length = n;
    host->dirty = true;
  }
  host->pos += n;
  return count;
}

/* The open(2) flags of an fopen mode, or -1.  */
static int open_flags(const char *mode) {
  int access = strchr(mode, '+') != nullptr ? O_RDWR : -1;
  switch (mode[0]) {
    case 'r': return access == -1 ? O_RDONLY : access;
    case 'w': return (access == -1 ? O_WRONLY : access) | O_CREAT | O_TRUNC;
    case 'a': return (access == -1 ? O_WRONLY : access) | O_CREAT | O_APPEND;
    default: return -1;
  }
}

/* The host record of a descriptor opened with open(2) flags (-1 when they
   are not known), or of a stream the caller hands over: a regular file not
   opened to append is read and written at positions, from where the
   descriptor is; any other descriptor gets a stream of the C library.  Null
   with errno set when that fails.  */
static kodo_host *adopt(int fd, int flags, FILE *stream, const char *mode) {
  kodo_host *host = (kodo_host *)calloc(1, sizeof *host);
  if (host == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  host->fd = fd;
  host->stdio = stream;
  host->open_size = -1;
  if (stream == nullptr) {
    bool opened_here = flags >= 0;
    if (!opened_here) flags = fcntl(fd, F_GETFL, 0);
    struct stat st;
    off_t at = -1;
    /* A descriptor opened here is at the start of its file.  */
    if (flags >= 0 && (flags & O_APPEND) == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      at = opened_here ? 0 : lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
      host->pos = (kodo_ufile_ptr)at;
      host->open_size = st.st_size;
      host->writable = (flags & O_ACCMODE) != O_RDONLY;
    } else if ((host->stdio = fdopen(fd, mode)) == nullptr) {
      free(host);
      return nullptr;
    }
  }
  return host;
}

kodo_host *kodo_host_adopt(int fd, FILE *stream, const char *mode) { return adopt(fd, -1, stream, mode); }

bool kodo_host_close(kodo_host *host) {
  bool ok;
  if (host->stdio)
    ok = fclose(host->stdio) == 0;
  else {
    ok = host_flush(host);
    ok &= close(host->fd) == 0;
  }
  free(host->data);
  free(host);
  return ok;
}

/* Where the next read or write of a host file happens: its stream keeps
   the position of one read through a stream, the cache that of any other
   (also while the contents it read whole are let go).  */
static kodo_file_ptr host_tell(kodo_host *host) {
  return host->stdio ? real_ftell(host->stdio) : (kodo_file_ptr)host->pos;
}

/* Places a host file at where; -1 with errno set when it cannot be.  */
static int host_seek_set(kodo_host *host, kodo_file_ptr where) {
  if (host->stdio) return real_fseek(host->stdio, where, SEEK_SET);
  if (where < 0) {
    errno = EINVAL;
    return -1;
  }
  host->pos = (kodo_ufile_ptr)where;
  return 0;
}

/* The status of a host file, once the writes gathered for it are written.  */
static int host_stat(kodo_host *host, struct stat *sb) {
  if (!host_flush(host)) return -1;
  int result = fstat(host->fd, sb);
  if (result < 0) kodo_set_error(kodo_error_system_call);
  return result;
}

static void free_whole_file(kodo_file *file) {
  free(file->stream_buffer);
  file->stream_buffer = nullptr;
  file->stream_size = 0;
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
   descriptor stays open, and its position where it was.  */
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
   no longer be read whole is read through its descriptor, from where it
   was.  */
static void reread_whole_file(kodo_file *file) {
  file->buffer_dropped = 0;
  kodo_cache_whole_file_buffer(file);
  if (file->stream_buffer) note_buffered(file);
}

/* Closes the host file of a cached file.  */
static bool close_cached(kodo_file *file) {
  bool ok = kodo_host_close(host_of(file));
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

/* Closes a file's host file to make room for another, saving its
   position.  */
static bool close_for_room(kodo_file *victim) {
  victim->where = host_tell(host_of(victim));
  return close_cached(victim);
}

/* Makes room for one more host file: closes the least recently used
   cacheable file when the limit is reached.  With none, the count goes
   over it.  */
static bool make_room(void) {
  if (open_files < (max_open_known ? max_open_known : kodo_cache_max_open())) return true;
  kodo_file *victim = oldest_cacheable();
  return victim == nullptr || close_for_room(victim);
}

/* Largest file read whole when it opens.  */
static const off_t whole_file_max = 256 * 1024;

/* A small regular file opened for reading is read in one piece when it
   opens: the many seeks and short reads of loading and linking it are then
   served from memory instead of each asking the system.  A file that
   cannot be measured or read whole is read through its descriptor.  */
void kodo_cache_whole_file_buffer(kodo_file *file) {
  kodo_host *host = host_of(file);
  if (file->direction != kodo_read_direction || file->stream_buffer || host->stdio) return;
  /* The size measured when the file opened serves once: a file read again
     may have changed since.  */
  off_t file_size = host->open_size;
  host->open_size = -1;
  struct stat st;
  if (file_size < 0) {
    if (fstat(host->fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    file_size = st.st_size;
  }
  if (file_size <= 0 || file_size > whole_file_max) return;
  size_t size = (size_t)file_size;
  unsigned char *buffer = (unsigned char *)malloc(size);
  if (buffer == nullptr) return;
  int error;
  if (read_all(host->fd, buffer, size, 0, &error) != size) {
    free(buffer);
    return;
  }
  file->stream_buffer = buffer;
  file->stream_size = size;
  /* The file's size is known now: no one need ask the system again.  */
  if (file->read_size == 0) file->read_size = size;
}

/* Counts a file whose host file just opened, as the most recently used.  */
static void enter(kodo_file *file) {
  file->iovec = &cache_iovec;
  insert(file);
  if (file->stream_buffer) note_buffered(file);
  open_files++;
}

bool kodo_cache_init(kodo_file *file) {
  KODO_ASSERT(file->stream != nullptr);
  if (!make_room()) return false;
  enter(file);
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

kodo_host *kodo_host_open(const char *path, const char *mode) {
  int flags = open_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  /* The descriptor is opened close-on-exec, so no program this one runs
     inherits it; a file the program made for itself is reached only while
     its name leads to it (quill/outputs.h).  When the program holds more
     descriptors than the cache leaves it, files of the cache make room for
     this one.  */
  int fd;
  while ((fd = outputs_open(path, flags)) < 0 && (errno == EMFILE || errno == ENFILE)) {
    kodo_file *victim = oldest_cacheable();
    if (victim == nullptr || !close_for_room(victim)) break;
  }
  if (fd < 0) return nullptr;
  /* A file read is read whole as it was or whole as another run's copy
     into it left it (quill/replace.h).  */
  if ((flags & O_ACCMODE) == O_RDONLY) lock_for_reading(fd);
  kodo_host *host = adopt(fd, flags, nullptr, mode);
  if (host == nullptr) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return host;
}

const char *kodo_written_path(const kodo_file *file) { return outputs_written_at(file->filename); }

kodo_host *kodo_open_file(kodo_file *file) {
  file->cacheable = 1;
  if (!make_room()) return nullptr;

  kodo_host *host = nullptr;
  switch (file->direction) {
    case kodo_no_direction:
    case kodo_read_direction: host = kodo_host_open(file->filename, "r"); break;
    case kodo_write_direction:
    case kodo_both_direction: {
      /* An output the program began is written at its scratch file until
         it is put in place (quill/outputs.h); the name is written through
         otherwise.  */
      const char *path = kodo_written_path(file);
      if (file->opened_once) /* Reopening what was written: never truncate it.  */
        host = kodo_host_open(path, "r+");
      else {
        host = kodo_host_open(path, "w+");
        file->opened_once = 1;
      }
      break;
    }
  }
  if (host == nullptr) {
    kodo_set_error(kodo_error_system_call);
    return nullptr;
  }
  file->stream = host;
  kodo_cache_whole_file_buffer(file);
  enter(file);
  return host;
}

kodo_host *kodo_cache_lookup(kodo_file *file, unsigned int options) {
  if (file->flags & IN_MEMORY) KODO_ABORT("kodo_cache_lookup_worker");
  /* Members read through the file that holds them.  */
  while (file->containing_archive) file = file->containing_archive;
  if (file == kodo_last_cache && file->stream) return host_of(file);
  if (file->stream) {
    if (file != kodo_last_cache) {
      snip(file);
      insert(file);
      if (file->stream_buffer) note_buffered(file);
    }
    return host_of(file);
  }
  if (options & CACHE_NO_OPEN) return nullptr;

  kodo_host *host = kodo_open_file(file);
  if (host) {
    if ((options & CACHE_NO_SEEK) || host_seek_set(host, file->where) == 0 || (options & CACHE_NO_SEEK_ERROR))
      return host;
    kodo_set_error(kodo_error_system_call);
  }
  kodo_error_handler(_("reopening %B: %s\n"), file, kodo_errmsg(kodo_get_error()));
  return nullptr;
}

/* The I/O vector of host files.  */

static kodo_file_ptr cache_bread(kodo_file *file, void *buffer, kodo_file_ptr count) {
  if (count == 0) return 0;
  kodo_host *host = kodo_cache_lookup(file, CACHE_NORMAL);
  if (host == nullptr) return 0;
  kodo_file *owner = host_file(file);
  if (owner->buffer_dropped) reread_whole_file(owner);
  if (owner->stream_buffer) {
    size_t got = copy_held(host, owner->stream_buffer, 0, (size_t)owner->stream_size, buffer, (size_t)count);
    if (got < (size_t)count) kodo_set_error(kodo_error_file_truncated);
    return (kodo_file_ptr)got;
  }
  if (host->stdio == nullptr) return host_read(host, buffer, count);
  const kodo_file_ptr max_chunk = 0x800000;
  kodo_file_ptr total = 0;
  while (total < count) {
    kodo_file_ptr chunk = count - total < max_chunk ? count - total : max_chunk;
    kodo_file_ptr got = (kodo_file_ptr)fread((char *)buffer + total, 1, (size_t)chunk, host->stdio);
    if (got < chunk) {
      if (ferror(host->stdio)) {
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
  kodo_host *host = kodo_cache_lookup(file, CACHE_NORMAL);
  if (host == nullptr) return 0;
  if (host_file(file)->stream_buffer || (host->stdio == nullptr && !host->writable)) {
    /* Only a file opened for writing is written.  */
    errno = EBADF;
    kodo_set_error(kodo_error_system_call);
    return -1;
  }
  if (host->stdio == nullptr) return host_write(host, data, count);
  kodo_file_ptr written = (kodo_file_ptr)fwrite(data, 1, (size_t)count, host->stdio);
  if (written < count && ferror(host->stdio)) {
    kodo_set_error(kodo_error_system_call);
    return -1;
  }
  return written;
}

static kodo_file_ptr cache_btell(kodo_file *file) {
  kodo_host *host = kodo_cache_lookup(file, CACHE_NO_OPEN);
  if (host == nullptr) /* kodo_tell takes a member's origin off the host position.  */
    return file->containing_archive ? file->where + (kodo_file_ptr)file->origin : file->where;
  return host_tell(host);
}

static int cache_bstat(kodo_file *file, struct stat *sb) {
  kodo_host *host = kodo_cache_lookup(file, CACHE_NO_SEEK_ERROR);
  if (host == nullptr) return -1;
  return host_stat(host, sb);
}

static int cache_bseek(kodo_file *file, kodo_file_ptr offset, int whence) {
  kodo_host *host = kodo_cache_lookup(file, whence == SEEK_CUR ? CACHE_NORMAL : CACHE_NO_SEEK);
  if (host == nullptr) return -1;
  if (host->stdio) return real_fseek(host->stdio, offset, whence);
  kodo_file *owner = host_file(file);
  kodo_file_ptr base = 0;
  if (whence == SEEK_CUR)
    base = (kodo_file_ptr)host->pos;
  else if (whence == SEEK_END && owner->stream_buffer)
    base = (kodo_file_ptr)owner->stream_size;
  else if (whence == SEEK_END) {
    struct stat st;
    if (host_stat(host, &st) != 0) return -1;
    base = (kodo_file_ptr)st.st_size;
  }
  /* The base is never negative: only a position past the largest overflows.  */
  if (offset > INT64_MAX - base) {
    errno = EINVAL;
    return -1;
  }
  return host_seek_set(host, base + offset);
}

static int cache_bclose(kodo_file *file) { return kodo_cache_close(file); }

static int cache_bflush(kodo_file *file) {
  kodo_host *host = kodo_cache_lookup(file, CACHE_NO_OPEN);
  if (host == nullptr) return 0;
  if (host->stdio == nullptr) return host_flush(host) ? 0 : -1;
  int result = fflush(host->stdio);
  if (result < 0) kodo_set_error(kodo_error_system_call);
  return result;
}

static void *cache_bmmap(kodo_file *file, void *address, kodo_size_type length, int protection, int flags,
                         kodo_file_ptr offset) {
  if (file->flags & IN_MEMORY) KODO_ABORT("cache_bmmap");
  kodo_host *host = kodo_cache_lookup(file, CACHE_NO_SEEK_ERROR);
  if (host == nullptr) return MAP_FAILED;
  if (!host_flush(host)) return MAP_FAILED;
  void *map = mmap(address, (size_t)length, protection, flags, host->fd, (off_t)offset);
  if (map == MAP_FAILED) kodo_set_error(kodo_error_system_call);
  return map;
}

const kodo_iovec cache_iovec = {cache_bread,  cache_bwrite, cache_btell, cache_bseek,
                                cache_bclose, cache_bflush, cache_bstat, cache_bmmap};
