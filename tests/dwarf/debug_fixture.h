// Hand-assembled debugging sections in a file made for the test, and a
// capture of the library's reports.
#ifndef TESTS_DWARF_DEBUG_FIXTURE_H
#define TESTS_DWARF_DEBUG_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <deque>
#include <string>
#include <vector>

#include "../formats/report_capture.h"
#include "kodo/dwarf.h"
#include "kodo/kodo.h"
#include "tests/common/scratch_area.h"

// Multi-byte numbers of new byte strings are little-endian while this is
// set (see byte_order), big-endian otherwise.
inline bool bytes_little = false;

// Sets the order for one scope and restores the previous value at its end, so nested scopes unwind
// correctly.
struct byte_order {
  bool old;
  explicit byte_order(bool little) : old(bytes_little) { bytes_little = little; }
  ~byte_order() { bytes_little = old; }
};

struct bytes {
  std::vector<uint8_t> v;
  // Copied when the string is made, so a later change of the global flag does not mix orders
  // within it.
  bool little = bytes_little;
  bytes &u8(unsigned x) {
    v.push_back((uint8_t)x);
    return *this;
  }
  // Writes the low N bytes of X, N being at most 8: un(0x0102, 2) appends 02 01 when little, 01 02
  // when big.
  bytes &un(uint64_t x, int n) {
    for (int i = 0; i < n; i++) u8((unsigned)(x >> (8 * (little ? i : n - 1 - i))));
    return *this;
  }
  bytes &u16(unsigned x) { return un(x, 2); }
  bytes &u32(uint32_t x) { return un(x, 4); }
  bytes &u64(uint64_t x) { return un(x, 8); }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes ac 02.
  // The loop body runs once even for 0, which takes one byte.
  bytes &uleb(uint64_t x) {
    do {
      uint8_t b = x & 0x7f;
      x >>= 7;
      u8(x ? b | 0x80 : b);
    } while (x);
    return *this;
  }
  bytes &sleb(int64_t x) {
    for (;;) {
      uint8_t b = x & 0x7f;
      x >>= 7;
      // The last byte's bit 6 is the sign a reader extends, so it must agree with what is left of
      // X: 64 needs c0 00, while -64 fits in the single byte 40.
      bool done = (x == 0 && !(b & 0x40)) || (x == -1 && (b & 0x40));
      u8(done ? b : b | 0x80);
      if (done) return *this;
    }
  }
  bytes &str(const char *s) {
    v.insert(v.end(), s, s + strlen(s) + 1);
    return *this;
  }
  bytes &raw(const bytes &b) {
    v.insert(v.end(), b.v.begin(), b.v.end());
    return *this;
  }
  size_t size() const { return v.size(); }
  // Patches a 32-bit value at OFFSET.
  void put32(size_t at, uint32_t x) {
    // Overwrites four bytes that must already be there, in this string's own order.
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * (little ? i : 3 - i)));
  }
};

// A file with sections whose bytes live in the test.  The sections are
// made in the order they are added.
struct debug_file {
  std::string path;
  kodo_file *file = nullptr;
  // Sections point straight into these vectors. A deque leaves its elements in place when one is
  // added at the end, so earlier pointers stay valid; a vector could move them.
  std::deque<std::vector<uint8_t>> store;
  void *dwarf2 = nullptr;
  void *dwarf1 = nullptr;

  explicit debug_file(bool executable = true) {
    path = scratch_make_file("kodo-dwarf");
    file = kodo_openw(path.c_str(), "srec");
    if (file != nullptr) {
      kodo_set_format(file, kodo_object);
      if (executable) file->flags |= EXEC_P;
    }
  }
  ~debug_file() {
    if (file != nullptr) {
      // Must run before the close, since it is handed the open file. The section bytes in store
      // are destroyed only after this body ends.
      _kodo_dwarf2_cleanup_debug_info(file, &dwarf2);
      kodo_close_all_done(file);
    }
    unlink(path.c_str());
  }
  kodo_section *add(const char *name, const std::vector<uint8_t> &contents, unsigned flags = SEC_DEBUGGING,
                    kodo_vma vma = 0) {
    store.push_back(contents);
    kodo_section *s = kodo_make_section_anyway_with_flags(file, name, flags | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    if (s == nullptr) return nullptr;
    s->size = contents.size();
    s->vma = s->lma = vma;
    s->contents = store.back().data();
    return s;
  }
  kodo_section *add(const char *name, const bytes &b, unsigned flags = SEC_DEBUGGING, kodo_vma vma = 0) {
    return add(name, b.v, flags, vma);
  }
  // A code section of SIZE zero bytes at VMA.
  kodo_section *code(const char *name, kodo_vma vma, size_t size) {
    return add(name, std::vector<uint8_t>(size), SEC_ALLOC | SEC_LOAD | SEC_CODE, vma);
  }
};

struct found_line {
  bool ok = false;
  std::string file, func;
  unsigned line = 0;
  // Tell a null name from an empty one, since both leave an empty string above.
  bool has_file = false, has_func = false;
};

inline found_line nearest2(debug_file &d, kodo_section *sec, kodo_vma offset) {
  found_line r;
  const char *f = nullptr, *fn = nullptr;
  r.ok = _kodo_dwarf2_find_nearest_line(d.file, sec, nullptr, offset, &f, &fn, &r.line, 0, &d.dwarf2);
  r.has_file = f != nullptr;
  r.has_func = fn != nullptr;
  r.file = f ? f : "";
  r.func = fn ? fn : "";
  return r;
}

inline found_line nearest1(debug_file &d, kodo_section *sec, kodo_vma offset) {
  found_line r;
  const char *f = nullptr, *fn = nullptr;
  r.ok = _kodo_dwarf1_find_nearest_line(d.file, sec, nullptr, offset, &f, &fn, &r.line, &d.dwarf1);
  r.has_file = f != nullptr;
  r.has_func = fn != nullptr;
  r.file = f ? f : "";
  r.func = fn ? fn : "";
  return r;
}

#endif
