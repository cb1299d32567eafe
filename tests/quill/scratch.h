// A scratch directory for tests that make files, removed with its contents.
#ifndef QUILL_TESTS_SCRATCH_H
#define QUILL_TESTS_SCRATCH_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/common/scratch_area.h"

struct scratch_dir {
  std::string path;
  scratch_dir() { path = scratch_make_dir("quill-test"); }
  ~scratch_dir() { scratch_remove(path); }
  std::string file(const std::string &name) const { return path + "/" + name; }
  // Writes contents to name in the directory; returns its path.
  std::string write(const std::string &name, const std::string &contents) const {
    std::string p = file(name);
    FILE *f = fopen(p.c_str(), "wb");
    if (f != nullptr) {
      fwrite(contents.data(), 1, contents.size(), f);
      fclose(f);
    }
    return p;
  }
};

#endif
