// DWARF 1 line lookup over hand-assembled .debug and .line sections.
#include "debug_fixture.h"

namespace {

// Builds DWARF 1 entries and line tables byte by byte and looks addresses up in them, from
// well-formed units to sibling loops and damaged sections. The low four bits of an attribute code
// give the form of its value, which lets a reader step over attributes it does not use: 1, 2 and 6
// take four bytes here, 8 a string with its end zero, and 3 a two-byte length and that many bytes.
enum {
  TAG_compile_unit = 0x11,
  TAG_subroutine = 0x14,
  TAG_global_subroutine = 0x06,
  TAG_variable = 0x34,
  AT_sibling = 0x0012,
  AT_name = 0x0038,
  AT_stmt_list = 0x0106,
  AT_low_pc = 0x0111,
  AT_high_pc = 0x0121,
  AT_block2 = 0x0023,
};

// One entry: its length (patched), tag and attribute bytes.
struct entry {
  bytes b;
  explicit entry(unsigned tag) { b.u32(0).u16(tag); }
  entry &attr32(unsigned code, uint32_t v) {
    b.u16(code).u32(v);
    return *this;
  }
  entry &name(const char *s) {
    b.u16(AT_name).str(s);
    return *this;
  }
  bytes done() {
    // The length counts its own four bytes and the tag, so it is the full size, known only once
    // the attributes are in.
    b.put32(0, (uint32_t)b.size());
    return b;
  }
};

// An entry too short to hold a tag is a null entry, which ends a chain of siblings. LENGTH must be
// at least 4, the size of the length field itself.
bytes padding(unsigned length = 4) {
  bytes b;
  b.u32(length);
  for (unsigned i = 4; i < length; i++) b.u8(0);
  return b;
}

// .line table: base address, then (line, address offset) pairs.
bytes line_table(uint32_t base, const std::vector<std::pair<uint32_t, uint32_t>> &rows) {
  bytes b;
  b.u32(8 + 10 * (uint32_t)rows.size()).u32(base);
  for (auto [line, off] : rows) b.u32(line).u16(0xffff).u32(off);
  return b;
}

// Two units: a.c over [0x100, 0x200) with two functions and a line table,
// and b.c over [0x200, 0x300) without a line table.
struct sample {
  debug_file d;
  kodo_section *text;
  sample() {
    text = d.code(".text", 0x100, 0x300);
    bytes body;
    // Children are reached through the siblings of the unit.
    entry cu(TAG_compile_unit);
    cu.name("a.c").attr32(AT_low_pc, 0x100).attr32(AT_high_pc, 0x200).attr32(AT_stmt_list, 0);
    // The 6 bytes are the sibling attribute (code 2, value 4) added further down. Its value
    // depends on the sizes of the children, whose own offsets depend on this size.
    size_t cu_size = cu.b.size() + 6;
    bytes f1 = entry(TAG_subroutine)
                   .name("static_fn")
                   .attr32(AT_low_pc, 0x100)
                   .attr32(AT_high_pc, 0x140)
                   .b.u16(AT_block2)
                   .u16(3)
                   .u8(1)
                   .u8(2)
                   .u8(3);
    // The block leaves f1 as plain bytes without done(), so its length is patched here, counting
    // the 6 bytes of the sibling attribute appended next.
    f1.put32(0, (uint32_t)(f1.size() + 6));
    uint32_t f2_at = (uint32_t)(cu_size + f1.size() + 6);
    f1.u16(AT_sibling).u32(f2_at);
    bytes f2 = entry(TAG_global_subroutine).name("global_fn").attr32(AT_low_pc, 0x140).attr32(AT_high_pc, 0x1c0).done();
    // Skips the 4-byte padding that ends the children, so the unit's sibling is the start of b.c.
    uint32_t next_cu = f2_at + (uint32_t)f2.size() + 4;
    cu.attr32(AT_sibling, next_cu);
    body.raw(cu.done()).raw(f1).raw(f2).raw(padding());
    body.raw(entry(TAG_compile_unit).name("b.c").attr32(AT_low_pc, 0x200).attr32(AT_high_pc, 0x300).done());
    d.add(".debug", body);
    // The rows start at 0x100, 0x120, 0x160 and 0x1a0, and each holds up to the next one.
    d.add(".line", line_table(0x100, {{10, 0}, {11, 0x20}, {15, 0x60}, {20, 0xa0}}));
  }
};

TEST(Dwarf1, LinesAndFunctionsOfUnits) {
  sample s;
  struct {
    kodo_vma addr;
    bool ok;
    unsigned line;
    const char *func;
  } cases[] = {
      {0x100, true, 10, "static_fn"}, {0x11f, true, 10, "static_fn"},
      {0x120, true, 11, "static_fn"}, {0x140, true, 11, "global_fn"},
      {0x160, true, 15, "global_fn"}, {0x1a0, false, 0, "global_fn"},  // the last entry covers nothing
      {0x1c0, false, 0, nullptr},     {0x250, false, 0, nullptr},      // b.c has no line table
      {0x0ff, false, 0, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.addr);
    found_line r = nearest1(s.d, s.text, c.addr - 0x100);
    // A function alone is enough for success: 0x1a0 has no line but lies in global_fn, [0x140,
    // 0x1c0), so the lookup returns true with no file.
    EXPECT_EQ(r.ok, c.ok || c.func != nullptr);
    EXPECT_EQ(r.has_file, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.file, "a.c");
      EXPECT_EQ(r.line, c.line);
    }
    EXPECT_EQ(r.has_func, c.func != nullptr);
    if (c.func) {
      EXPECT_EQ(r.func, c.func);
    }
  }
}

TEST(Dwarf1, NoDebugSection) {
  debug_file d;
  kodo_section *text = d.code(".text", 0, 16);
  // The second pass runs with the state the first left in d.dwarf1. The preset values show that a
  // failed lookup clears its outputs.
  for (int i = 0; i < 2; i++) {
    const char *file = "x", *func = "y";
    unsigned line = 3;
    EXPECT_FALSE(_kodo_dwarf1_find_nearest_line(d.file, text, nullptr, 0, &file, &func, &line, &d.dwarf1));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(func, nullptr);
    EXPECT_EQ(line, 0u);
  }
}

TEST(Dwarf1, EntryEndingAtSectionEndIsWellFormed) {
  debug_file d;
  kodo_section *text = d.code(".text", 0x100, 0x100);
  bytes body;
  body.raw(padding(6));
  body.raw(entry(TAG_compile_unit)
               .name("last.c")
               .attr32(AT_low_pc, 0x100)
               .attr32(AT_high_pc, 0x200)
               .attr32(AT_stmt_list, 0)
               .done());
  d.add(".debug", body);
  d.add(".line", line_table(0x100, {{7, 0}, {8, 0x80}}));
  found_line r = nearest1(d, text, 0x10);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.file, "last.c");
  EXPECT_EQ(r.line, 7u);
}

TEST(Dwarf1, SiblingLoopsEndTheWalk) {
  // 0: a top-level entry whose sibling is itself; 1: a unit's child whose
  // sibling is itself.
  for (int which = 0; which < 2; which++) {
    SCOPED_TRACE(which);
    debug_file d;
    kodo_section *text = d.code(".text", 0x100, 0x200);
    bytes body;
    body.raw(padding());
    entry cu(TAG_compile_unit);
    // In case 0 the unit starts at 0x200, so address 0x110 is outside it and the search must
    // follow the sibling. In case 1 the unit covers the address and its children are walked.
    cu.name("loop.c").attr32(AT_low_pc, which ? 0x100 : 0x200).attr32(AT_high_pc, 0x300).attr32(AT_stmt_list, 0);
    // The leading padding, the unit so far and its sibling attribute still to come.
    uint32_t child_at = 4 + (uint32_t)cu.b.size() + 6;
    // Offset 4 is the unit itself, just behind the padding.
    cu.attr32(AT_sibling, which ? child_at + 100 : 4);
    body.raw(cu.done());
    body.raw(entry(TAG_subroutine)
                 .name("f")
                 .attr32(AT_low_pc, 0x100)
                 .attr32(AT_high_pc, 0x180)
                 .attr32(AT_sibling, child_at)
                 .done());
    d.add(".debug", body);
    d.add(".line", line_table(0x100, {{1, 0}, {2, 0x100}}));
    // Repeated on the same state, so lookups after the first must also end and give the same
    // answer.
    for (int i = 0; i < 3; i++) {
      found_line r = nearest1(d, text, 0x10);
      EXPECT_EQ(r.ok, which == 1);
      if (which == 1) {
        EXPECT_EQ(r.line, 1u);
        EXPECT_EQ(r.func, "f");
      }
    }
  }
}

TEST(Dwarf1, TruncatedAndFlippedSections) {
  sample s;
  kodo_section *dbg = kodo_get_section_by_name(s.d.file, ".debug");
  kodo_section *line = kodo_get_section_by_name(s.d.file, ".line");
  std::vector<uint8_t> d0(dbg->contents, dbg->contents + dbg->size);
  std::vector<uint8_t> l0(line->contents, line->contents + line->size);
  for (int which = 0; which < 2; which++) {
    const std::vector<uint8_t> &orig = which ? l0 : d0;
    for (size_t cut = 0; cut <= orig.size(); cut++)
      for (int flip = -1; flip < 2; flip++) {
        std::vector<uint8_t> m(orig.begin(), orig.begin() + cut);
        if (flip >= 0 && cut > 0) m[(cut * 5 + flip) % cut] ^= flip ? 0xff : 0x80;
        // A new file for each variant, since the lookup keeps state between calls.
        debug_file d;
        kodo_section *text = d.code(".text", 0x100, 0x300);
        d.add(".debug", which ? d0 : m);
        d.add(".line", which ? m : l0);
        // Results are ignored: with one section altered and the other whole, the lookups only have
        // to return.
        for (kodo_vma a : {0x100u, 0x150u, 0x250u}) nearest1(d, text, a - 0x100);
      }
  }
}

}  // namespace
