// A scratch directory for tests that make files, removed with its contents.
#ifndef QUILL_TESTS_SCRATCH_H
#define QUILL_TESTS_SCRATCH_H

#include <cstdio>
#include <cstdlib>
#include <string>

struct scratch_dir {
  std::string path;
  scratch_dir() {
    char name[] = "/tmp/quill-test-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~scratch_dir() {
    if (!path.empty()) std::system(("chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'").c_str());
  }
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
