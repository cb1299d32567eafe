// Reading a linked file back: through the library, and through an
// independent ELF reader (a Python script).
#ifndef TESTS_ELFLINK_READ_BACK_H
#define TESTS_ELFLINK_READ_BACK_H

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "kodo/kodo.h"

namespace tfix {

// Runs the independent reader on a file and returns its lines.
inline std::vector<std::string> read_back(const std::string &path, const std::vector<std::string> &words = {}) {
  std::string cmd =
      "/usr/bin/python3 " + std::string(getenv("TEST_SRC") ? getenv("TEST_SRC") : ".") + "/read_elf.py " + path;
  for (const std::string &w : words) cmd += " " + w;
  std::vector<std::string> lines;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  std::array<char, 512> buf;
  // A line of 512 or more characters arrives in pieces, each becoming its own element; only a
  // piece that ends in a newline has it stripped.
  while (fgets(buf.data(), buf.size(), p)) {
    std::string l = buf.data();
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  pclose(p);
  return lines;
}

// The lines that begin with PREFIX, in order.
inline std::vector<std::string> with_prefix(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Returns the first match, or an empty string when there is none, which the tests use to check
// absence. End the prefix with a space to match a whole name: "sym foo" also matches "sym foo2".
inline std::string find_line(const std::vector<std::string> &lines, const std::string &prefix) {
  for (const std::string &l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) return l;
  return "";
}

// A symbol's value in a linked file, read through the library.
struct outfile {
  kodo_file *f = nullptr;
  std::vector<kodo_symbol *> syms;
  explicit outfile(const std::string &path) {
    f = kodo_openr(path.c_str(), nullptr);
    // When only the format check fails, f stays set so the destructor still closes it, and syms
    // stays empty.
    if (!f || !kodo_check_format(f, kodo_object)) return;
    long n = kodo_get_symtab_upper_bound(f);
    // The bound is in bytes, hence the division; the extra slot keeps the array non-empty even
    // when n is zero or negative.
    syms.resize(static_cast<size_t>(n > 0 ? n : 1) / sizeof(kodo_symbol *) + 1);
    long c = kodo_canonicalize_symtab(f, syms.data());
    syms.resize(c > 0 ? static_cast<size_t>(c) : 0);
  }
  ~outfile() {
    if (f) kodo_close(f);
  }
  kodo_symbol *sym(const std::string &name) const {
    for (kodo_symbol *s : syms)
      if (name == s->name) return s;
    return nullptr;
  }
  // Symbol values are relative to their section, so its vma is added. A missing symbol gives all
  // ones, as zero can be a real address.
  kodo_vma value(const std::string &name) const {
    kodo_symbol *s = sym(name);
    return s ? s->value + s->section->vma : ~kodo_vma{0};
  }
  uint32_t word(kodo_vma addr) const {
    // All four bytes must lie in one section with contents: with vma 0x1000 and size 8, 0x1004 is
    // accepted and 0x1005 is not.
    for (kodo_section *s = f->sections; s; s = s->next)
      if ((s->flags & SEC_HAS_CONTENTS) && s->vma <= addr && addr + 4 <= s->vma + s->size) {
        uint8_t b[4];
        if (!kodo_get_section_contents(f, s, b, addr - s->vma, 4)) return 0;
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      }
    return 0xdeadbeef;
  }
};

}  // namespace tfix

#endif
