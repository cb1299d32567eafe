// Builders of DWARF 2 sections for the tests, and a sample unit.
#ifndef TESTS_DWARF_SAMPLE_UNIT_H
#define TESTS_DWARF_SAMPLE_UNIT_H

#include "debug_fixture.h"

enum {
  TAG_compile_unit = 0x11,
  TAG_subprogram = 0x2e,
  TAG_inlined = 0x1d,
  TAG_lexical_block = 0x0b,
  TAG_variable = 0x34,
  AT_name = 0x03,
  AT_location = 0x02,
  AT_stmt_list = 0x10,
  AT_low_pc = 0x11,
  AT_high_pc = 0x12,
  AT_comp_dir = 0x1b,
  AT_abstract_origin = 0x31,
  AT_decl_file = 0x3a,
  AT_decl_line = 0x3b,
  AT_external = 0x3f,
  AT_specification = 0x47,
  AT_ranges = 0x55,
  AT_call_file = 0x58,
  AT_call_line = 0x59,
  AT_linkage_name = 0x2007,
  FORM_addr = 0x01,
  FORM_data4 = 0x06,
  FORM_string = 0x08,
  FORM_block1 = 0x0a,
  FORM_data1 = 0x0b,
  FORM_flag = 0x0c,
  FORM_strp = 0x0e,
  FORM_ref_addr = 0x10,
  FORM_ref4 = 0x13,
  FORM_indirect = 0x16,
};

struct abbrev {
  unsigned code, tag;
  bool children;
  std::vector<std::pair<unsigned, unsigned>> attrs;
};

inline bytes abbrev_table(const std::vector<abbrev> &list) {
  bytes b;
  for (auto &a : list) {
    b.uleb(a.code).uleb(a.tag).u8(a.children);
    for (auto [n, f] : a.attrs) b.uleb(n).uleb(f);
    b.uleb(0).uleb(0);
  }
  b.uleb(0);
  return b;
}

// A unit header (version, abbreviation offset, address size) around the
// DIE bytes, with its 4-byte length.  DIE offsets count from the length
// field; the header is 11 bytes.
inline bytes unit(const bytes &dies, unsigned version = 2, unsigned addr_size = 4, uint32_t abbrev_offset = 0) {
  bytes b;
  b.u32(0).u16(version).u32(abbrev_offset).u8(addr_size).raw(dies);
  b.put32(0, (uint32_t)b.size() - 4);
  return b;
}

// A version-2 line program header: minimum instruction length 4, line
// base -5, line range 14, opcode base 13.
inline bytes line_program(const std::vector<const char *> &dirs,
                          const std::vector<std::pair<const char *, unsigned>> &files, const bytes &program,
                          unsigned line_range = 14) {
  bytes h;
  h.u8(4).u8(1).u8(0xfb).u8(line_range).u8(13);
  for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) h.u8(n);
  for (auto d : dirs) h.str(d);
  h.u8(0);
  for (auto [name, dir] : files) h.str(name).uleb(dir).uleb(0).uleb(0);
  h.u8(0);
  bytes b;
  b.u32(0).u16(2).u32((uint32_t)h.size()).raw(h).raw(program);
  b.put32(0, (uint32_t)b.size() - 4);
  return b;
}

inline bytes set_address(uint32_t a) {
  bytes b;
  b.u8(0).u8(5).u8(2).u32(a);
  return b;
}
inline bytes end_sequence() {
  bytes b;
  b.u8(0).u8(1).u8(1);
  return b;
}
// The special opcode that adds ADDR_STEPS instructions and LINE_DELTA lines.
inline uint8_t special(unsigned addr_steps, int line_delta) {
  return (uint8_t)(13 + addr_steps * 14 + (line_delta + 5));
}

// One unit over [0x1000, 0x3000): two sequences over three files, a
// function with an inlined call nested in an inlined call inside a lexical
// block, functions named through both name attributes, a global variable.
inline std::vector<std::pair<const char *, bytes>> sample_sections() {
  std::vector<std::pair<const char *, bytes>> out;
  bytes prog;
  prog.raw(set_address(0x1000)).u8(1);                               // 0x1000 a.c:1
  prog.u8(special(1, 1));                                            // 0x1004 :2
  prog.u8(3).sleb(10);                                               // line 12
  prog.u8(special(2, 0));                                            // 0x100c :12
  prog.u8(4).uleb(2).u8(2).uleb(1).u8(1);                            // 0x1010 b.h:12
  prog.u8(2).uleb(4).raw(end_sequence());                            // end at 0x1020
  prog.raw(set_address(0x2000)).u8(4).uleb(3).u8(3).sleb(99).u8(1);  // c.h:100
  prog.u8(8).u8(1);                                                  // 0x2044 :100
  prog.u8(3).sleb(1).u8(9).u16(0x10).u8(1);                          // 0x2054 :101
  prog.u8(2).uleb(1).raw(end_sequence());                            // end at 0x2058
  out.push_back({".debug_line", line_program({"inc", "/usr/include"}, {{"a.c", 0}, {"b.h", 1}, {"c.h", 2}}, prog)});
  out.push_back(
      {".debug_abbrev",
       abbrev_table({
           {1,
            TAG_compile_unit,
            true,
            {{AT_name, FORM_string},
             {AT_comp_dir, FORM_string},
             {AT_stmt_list, FORM_data4},
             {AT_low_pc, FORM_addr},
             {AT_high_pc, FORM_addr}}},
           {2,
            TAG_subprogram,
            true,
            {{AT_name, FORM_string},
             {AT_low_pc, FORM_addr},
             {AT_high_pc, FORM_addr},
             {AT_decl_file, FORM_data1},
             {AT_decl_line, FORM_data1}}},
           {3,
            TAG_inlined,
            true,
            {{AT_abstract_origin, FORM_ref4},
             {AT_low_pc, FORM_addr},
             {AT_high_pc, FORM_addr},
             {AT_call_file, FORM_data1},
             {AT_call_line, FORM_data1}}},
           {4, TAG_lexical_block, true, {{AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
           {5,
            TAG_variable,
            false,
            {{AT_name, FORM_string},
             {AT_external, FORM_flag},
             {AT_location, FORM_block1},
             {AT_decl_file, FORM_data1},
             {AT_decl_line, FORM_data1}}},
           {6, TAG_subprogram, false, {{AT_name, FORM_string}}},
           {7,
            TAG_subprogram,
            false,
            {{AT_name, FORM_string}, {AT_linkage_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
           {8,
            TAG_subprogram,
            false,
            {{AT_linkage_name, FORM_string}, {AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
       })});
  bytes dies;
  dies.uleb(1).str("a.c").str("/src").u32(0).u32(0x1000).u32(0x3000);
  uint32_t helper = 11 + (uint32_t)dies.size();
  dies.uleb(6).str("helper");
  uint32_t inner = 11 + (uint32_t)dies.size();
  dies.uleb(6).str("inner");
  dies.uleb(2).str("main").u32(0x1000).u32(0x1020).u8(1).u8(1);
  dies.uleb(4).u32(0x1008).u32(0x1018);
  dies.uleb(3).u32(helper).u32(0x100c).u32(0x1014).u8(1).u8(12);
  dies.uleb(3).u32(inner).u32(0x1010).u32(0x1014).u8(2).u8(30);
  dies.u8(0).u8(0).u8(0).u8(0);  // inner, helper, block, main
  dies.uleb(7).str("plain").str("_Z5plainv").u32(0x2000).u32(0x2020);
  dies.uleb(8).str("_Z4keepv").str("keep").u32(0x2020).u32(0x2058);
  dies.uleb(5).str("counter").u8(1).u8(5).u8(3).u32(0x4000).u8(1).u8(5);
  dies.u8(0);
  out.push_back({".debug_info", unit(dies)});
  return out;
}

// The lookups of the sample at its addresses; LOOKUP takes an address and
// gives a found_line.
template <typename F>
void check_sample_lookups(F lookup) {
  struct {
    kodo_vma addr;
    bool ok;
    const char *file;
    unsigned line;
    const char *func;
  } cases[] = {
      {0x1000, true, "/src/a.c", 1, "main"},
      {0x1003, true, "/src/a.c", 1, "main"},
      {0x1004, true, "/src/a.c", 2, "main"},
      {0x100c, true, "/src/a.c", 12, "helper"},
      {0x1010, true, "/src/inc/b.h", 12, "inner"},
      {0x101f, true, "/src/inc/b.h", 12, "main"},
      // The end of a sequence gives no line; the unit still spans it.
      {0x1020, false, nullptr, 0, nullptr},
      {0x1800, false, nullptr, 0, nullptr},
      {0x2000, true, "/usr/include/c.h", 100, "_Z5plainv"},
      {0x201f, true, "/usr/include/c.h", 100, "_Z5plainv"},
      {0x2043, true, "/usr/include/c.h", 100, "_Z4keepv"},
      {0x2044, true, "/usr/include/c.h", 100, "_Z4keepv"},
      {0x2054, true, "/usr/include/c.h", 101, "_Z4keepv"},
      {0x2058, false, nullptr, 0, nullptr},
      {0x0fff, false, nullptr, 0, nullptr},
      {0x2fff, false, nullptr, 0, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.addr);
    found_line r = lookup(c.addr);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.has_file, c.file != nullptr);
    if (c.file) {
      EXPECT_EQ(r.file, c.file);
      EXPECT_EQ(r.line, c.line);
    }
    EXPECT_EQ(r.has_func, c.func != nullptr);
    if (c.func) {
      EXPECT_EQ(r.func, c.func);
    }
  }
}

#endif
