// Pieces shared by the fuzz targets: the input written where a program can
// open it by name, the library opened on bytes in memory, and output sent
// nowhere.
#ifndef VEXA_FUZZ_HARNESS_H
#define VEXA_FUZZ_HARNESS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/kodo.h"
#include "lathe/lathecomm.h"

namespace fuzz {

// A private directory for this process; every file a target writes lives
// in it.
inline const std::string &work_dir() {
  static std::string dir = [] {
    char templ[] = "/tmp/vexa-fuzz-XXXXXX";
    const char *made = mkdtemp(templ);
    if (made == nullptr) abort();
    return std::string(made);
  }();
  return dir;
}

// Writes DATA to the file NAME of the work directory and returns its path.
inline std::string write_input(const char *name, const uint8_t *data, size_t size) {
  std::string path = work_dir() + "/" + name;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) abort();
    done += (size_t)n;
  }
  close(fd);
  return path;
}

// Standard output to /dev/null: the reports are exercised, not read.  (Run
// with -close_fd_mask=2 to silence the programs' messages too.)
inline void quiet_output() {
  int null = open("/dev/null", O_WRONLY);
  if (null < 0) abort();
  dup2(null, 1);
  close(null);
}

// The start-up of a utility named NAME, as its main does it, with
// standard output sent nowhere.
inline void start_utility(const char *name) {
  static std::string program;
  static char *args[2];
  program = name;
  args[0] = program.data();
  int argc = 1;
  char **argv = args;
  lathe_start(&argc, &argv);
  quiet_output();
}

// A file stream that discards what is written to it.
inline FILE *null_stream() {
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

// The bytes of an input as a file the library reads through its stream
// hooks, without a file system.
struct memory_input {
  const uint8_t *data;
  size_t size;
};

inline void *memory_open(kodo_file *, void *arg) { return arg; }

inline kodo_file_ptr memory_pread(kodo_file *, void *stream, void *buffer, kodo_file_ptr count, kodo_file_ptr offset) {
  const memory_input *in = (const memory_input *)stream;
  if (offset < 0 || (uint64_t)offset >= in->size) return 0;
  uint64_t n = in->size - (uint64_t)offset;
  if ((uint64_t)count < n) n = (uint64_t)count;
  memcpy(buffer, in->data + offset, n);
  return (kodo_file_ptr)n;
}

inline int memory_close(kodo_file *, void *) { return 0; }

inline int memory_stat(kodo_file *, void *stream, struct stat *st) {
  const memory_input *in = (const memory_input *)stream;
  memset(st, 0, sizeof *st);
  st->st_mode = S_IFREG | 0644;
  st->st_size = (off_t)in->size;
  return 0;
}

inline kodo_file *open_memory(const char *name, const char *target, memory_input *in) {
  return kodo_openr_iovec(name, target, memory_open, in, memory_pread, memory_close, memory_stat);
}

}  // namespace fuzz

#endif
