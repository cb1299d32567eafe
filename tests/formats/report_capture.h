// A capture of the reports the library makes while the object lives.
#ifndef TESTS_FORMATS_REPORT_CAPTURE_H
#define TESTS_FORMATS_REPORT_CAPTURE_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "kodo/kodo.h"

// Reports made through the library while the object lives.
struct report_capture {
  static std::vector<std::string> &lines() {
    static std::vector<std::string> l;
    return l;
  }
  static void handler(const char *fmt, ...) {
    // %B, which comes first among the arguments, is the file's name.
    std::string f(fmt);
    va_list ap;
    va_start(ap, fmt);
    size_t b = f.find("%B");
    if (b != std::string::npos) {
      kodo_file *file = va_arg(ap, kodo_file *);
      f.replace(b, 2, file && file->filename ? file->filename : "?");
    }
    char buf[2048];
    vsnprintf(buf, sizeof buf, f.c_str(), ap);
    va_end(ap);
    lines().push_back(buf);
  }
  kodo_error_handler_type old;
  report_capture() {
    lines().clear();
    old = kodo_set_error_handler(handler);
  }
  ~report_capture() { kodo_set_error_handler(old); }
  std::string all() const {
    std::string s;
    for (auto &l : lines()) s += l + "\n";
    return s;
  }
  bool has(const std::string &text) const {
    for (auto &l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

#endif
