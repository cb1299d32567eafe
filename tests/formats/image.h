// Writing small images through the library and reading files back.
#ifndef TESTS_FORMATS_IMAGE_H
#define TESTS_FORMATS_IMAGE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "kodo/kodo.h"
#include "report_capture.h"
#include "tests/common/scratch_area.h"

// Runs each test in a fresh scratch directory, so that files have short
// relative names (which the S-record header carries).
class in_scratch : public ::testing::Test {
protected:
  std::string dir, old;
  void SetUp() override {
    char buf[4096];
    old = getcwd(buf, sizeof buf) ? buf : ".";
    dir = scratch_make_dir("kodo-fmt");
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    if (chdir(old.c_str()) != 0) return;
    scratch_remove(dir);
  }
};

struct image_section {
  const char *name;
  kodo_vma lma;
  std::vector<uint8_t> data;
  unsigned flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
};

inline std::vector<uint8_t> counting(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(first + i);
  return v;
}

inline std::string slurp(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

inline void spit(const std::string &path, const std::string &contents) {
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
}

struct out_symbol {
  const char *name;
  kodo_vma value;  // in the section
  unsigned flags = SYM_GLOBAL;
  int section = 0;  // index in the sections, or absolute_symbol
};

constexpr int absolute_symbol = -1;

// An output of the given target with the sections (vma = lma), the start
// address and the symbols.  The file is not closed.
inline kodo_file *make_output(const char *path, const char *target, const std::vector<image_section> &secs,
                              kodo_vma start = 0, const std::vector<out_symbol> &syms = {}) {
  kodo_file *f = kodo_openw(path, target);
  if (f == nullptr || !kodo_set_format(f, kodo_object)) return f;
  std::vector<kodo_section *> made;
  for (auto &s : secs) {
    kodo_section *sec = kodo_make_section_with_flags(f, s.name, s.flags);
    kodo_set_section_size(f, sec, s.data.size());
    sec->vma = sec->lma = s.lma;
    made.push_back(sec);
  }
  if (!syms.empty()) {
    auto **table = (kodo_symbol **)kodo_alloc(f, (syms.size() + 1) * sizeof(kodo_symbol *));
    for (size_t i = 0; i < syms.size(); i++) {
      kodo_symbol *s = kodo_make_empty_symbol(f);
      s->name = syms[i].name;
      s->value = syms[i].value;
      s->flags = syms[i].flags;
      s->section = syms[i].section == absolute_symbol ? kodo_abs_section_ptr : made[syms[i].section];
      table[i] = s;
    }
    table[syms.size()] = nullptr;
    kodo_set_symtab(f, table, (unsigned)syms.size());
  }
  for (size_t i = 0; i < secs.size(); i++)
    if (!secs[i].data.empty()) {
      EXPECT_TRUE(kodo_set_section_contents(f, made[i], secs[i].data.data(), 0, secs[i].data.size()));
    }
  kodo_set_start_address(f, start);
  return f;
}

// Writes the image and returns the file's bytes.
inline std::string write_image(const char *path, const char *target, const std::vector<image_section> &secs,
                               kodo_vma start = 0, const std::vector<out_symbol> &syms = {}) {
  kodo_file *f = make_output(path, target, secs, start, syms);
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  EXPECT_TRUE(kodo_close(f));
  return slurp(path);
}

// The sections of a file as (name, vma, contents).
struct read_section {
  std::string name;
  kodo_vma vma;
  std::vector<uint8_t> data;
  bool operator==(const read_section &o) const { return name == o.name && vma == o.vma && data == o.data; }
};

inline std::vector<read_section> sections_of(kodo_file *f) {
  std::vector<read_section> out;
  for (kodo_section *s = f->sections; s != nullptr; s = s->next) {
    read_section r{s->name, s->vma, std::vector<uint8_t>(s->size)};
    EXPECT_TRUE(s->size == 0 || kodo_get_section_contents(f, s, r.data.data(), 0, s->size));
    out.push_back(r);
  }
  return out;
}

// Opens PATH with TARGET (null to let recognition choose) as an object.
inline kodo_file *open_object(const char *path, const char *target = nullptr) {
  kodo_file *f = kodo_openr(path, target);
  if (f != nullptr && !kodo_check_format(f, kodo_object)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

#endif
