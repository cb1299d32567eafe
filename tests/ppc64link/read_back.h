// Reading a linked 64-bit file back: the linking tests' reader (the
// library, and the independent reader script of this folder), with
// doublewords and sections.
#ifndef TESTS_PPC64LINK_READ_BACK_H
#define TESTS_PPC64LINK_READ_BACK_H

#include <cstdio>
#include <string>
#include <vector>

#include "tests/elflink/read_back.h"

namespace t64 {

using tfix::read_back;

// section() accepts a file that did not open and returns null, but dword() walks f->sections
// directly and needs an open one.
struct outfile : tfix::outfile {
  using tfix::outfile::outfile;
  outfile(const outfile &) = delete;
  outfile &operator=(const outfile &) = delete;

  kodo_section *section(const std::string &name) const {
    return f ? kodo_get_section_by_name(f, name.c_str()) : nullptr;
  }
  uint64_t dword(kodo_vma addr) const {
    for (kodo_section *s = f->sections; s; s = s->next) {
      unsigned char b[8];
      // All eight bytes must lie inside one section with contents: at vma 0x1000 and size 16,
      // address 0x1008 is read and 0x1009 is not. A miss or a failed read gives 0xdeadbeef.
      if ((s->flags & SEC_HAS_CONTENTS) && s->vma <= addr && addr + 8 <= s->vma + s->size)
        return kodo_get_section_contents(f, s, b, static_cast<kodo_file_ptr>(addr - s->vma), 8) ? kodo_getb64(b)
                                                                                                : 0xdeadbeef;
    }
    return 0xdeadbeef;
  }
};

// Keeps the order of the lines; a line shorter than the prefix does not match.
inline std::vector<std::string> lines_with(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Lower case without leading zeros, so 0 becomes "0x0".
inline std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace t64

#endif
