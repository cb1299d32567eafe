// Shared pieces of the object-file library tests: scratch files, the TOBJ
// format, opening with a given vector and capturing reports.
#ifndef TESTS_KODO_TEST_UTIL_H
#define TESTS_KODO_TEST_UTIL_H

#include "kodo/libkodo.h"
#include "tests/common/scratch_area.h"
#include "tests/kodo/tobj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// A directory removed with everything in it when the test ends.
struct ScratchDir {
  std::string path;
  ScratchDir() { path = scratch_make_dir("kodo-test"); }
  ~ScratchDir() { scratch_remove(path); }
  std::string file(const std::string &name) const { return path + "/" + name; }
};

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opens a file for reading with the given vector, as if it had been named.
inline kodo_file *open_with(const std::string &path, const kodo_target *vec) {
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  if (f) {
    f->target = vec;
    f->target_defaulted = 0;
  }
  return f;
}

// Captures what the library reports through its report function.
struct ReportCapture {
  static std::string &text() {
    static std::string s;
    return s;
  }
  static void handler(const char *fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    text() += buf;
    text() += "\n";
  }
  kodo_error_handler_type saved;
  ReportCapture() : saved(kodo_set_error_handler(handler)) { text().clear(); }
  ~ReportCapture() { kodo_set_error_handler(saved); }
};

#endif
