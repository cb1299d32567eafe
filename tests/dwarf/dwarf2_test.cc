// DWARF 2/3 line lookup over hand-assembled sections.
#include <zlib.h>

#include "sample_unit.h"
#include "kodo/dwarf2-int.h"

namespace {

struct sample {
  debug_file d;
  kodo_section *text;
  sample() : d(true) {
    text = d.code(".text", 0x1000, 0x2000);
    for (auto &[name, contents] : sample_sections()) d.add(name, contents);
  }
};

TEST(Dwarf2Lines, RowsFilesAndSequences) {
  sample s;
  check_sample_lookups([&](kodo_vma a) { return nearest2(s.d, s.text, a - 0x1000); });
}

TEST(Dwarf2Lines, InlinedCallersClimbOneLevelPerCall) {
  sample s;
  found_line r = nearest2(s.d, s.text, 0x12);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.func, "inner");
  const char *file, *func;
  unsigned line;
  ASSERT_TRUE(_kodo_dwarf2_find_inliner_info(s.d.file, &file, &func, &line, &s.d.dwarf2));
  EXPECT_STREQ(file, "/src/inc/b.h");
  EXPECT_STREQ(func, "helper");
  EXPECT_EQ(line, 30u);
  ASSERT_TRUE(_kodo_dwarf2_find_inliner_info(s.d.file, &file, &func, &line, &s.d.dwarf2));
  EXPECT_STREQ(file, "/src/a.c");
  EXPECT_STREQ(func, "main");
  EXPECT_EQ(line, 12u);
  EXPECT_FALSE(_kodo_dwarf2_find_inliner_info(s.d.file, &file, &func, &line, &s.d.dwarf2));
  // A lookup outside inlined code empties the chain.
  nearest2(s.d, s.text, 0x2000 - 0x1000);
  EXPECT_FALSE(_kodo_dwarf2_find_inliner_info(s.d.file, &file, &func, &line, &s.d.dwarf2));
}

TEST(Dwarf2Lines, DefinitionLinesOfFunctionsAndVariables) {
  sample s;
  kodo_section *data = s.d.code(".data", 0x4000, 16);
  kodo_symbol func{s.d.file, "main", 0x10, SYM_GLOBAL | SYM_FUNCTION, s.text, {nullptr}};
  kodo_symbol var{s.d.file, "counter", 0, SYM_GLOBAL, data, {nullptr}};
  kodo_symbol misplaced{s.d.file, "counter", 4, SYM_GLOBAL, data, {nullptr}};
  // Past the threshold the name tables answer; they give the same lines.
  for (int round = 0; round < 120; round++) {
    const char *file;
    unsigned line;
    ASSERT_TRUE(_kodo_dwarf2_find_line(s.d.file, nullptr, &func, &file, &line, 0, &s.d.dwarf2));
    EXPECT_STREQ(file, "/src/a.c");
    EXPECT_EQ(line, 1u);
    ASSERT_TRUE(_kodo_dwarf2_find_line(s.d.file, nullptr, &var, &file, &line, 0, &s.d.dwarf2));
    EXPECT_STREQ(file, "/src/a.c");
    EXPECT_EQ(line, 5u);
    EXPECT_FALSE(_kodo_dwarf2_find_line(s.d.file, nullptr, &misplaced, &file, &line, 0, &s.d.dwarf2));
  }
}

// A unit with a line program and a range, and plain functions.  Units read
// by an earlier lookup answer later ones only through their ranges.
bytes ranged_unit_abbrevs() {
  return abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
       {2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
}

TEST(Dwarf2Lines, RelocatableSectionsGetDistinctAddresses) {
  // Two code sections at address 0 of an object: offset 0 of the second
  // lies in the second function.
  debug_file d(false);
  kodo_section *t1 = d.code(".text", 0, 0x10);
  kodo_section *t2 = d.code(".text.b", 0, 0x10);
  d.add(".debug_abbrev", ranged_unit_abbrevs());
  d.add(".debug_line", line_program({}, {{"x.c", 0}}, bytes()));
  bytes dies;
  // The second section is placed right after the first.
  dies.uleb(1).u32(0).u32(0).u32(0x20).uleb(2).str("first").u32(0).u32(0x10);
  dies.uleb(2).str("second").u32(0x10).u32(0x20).u8(0);
  d.add(".debug_info", unit(dies));
  EXPECT_EQ(nearest2(d, t1, 0).func, "first");
  EXPECT_EQ(nearest2(d, t2, 0).func, "second");
  EXPECT_EQ(t2->vma, 0u);  // given back after the lookup
}

TEST(Dwarf2Lines, EqualRangesNameTheLaterEntry) {
  debug_file d;
  kodo_section *text = d.code(".text", 0x100, 0x100);
  d.add(".debug_abbrev", ranged_unit_abbrevs());
  d.add(".debug_line", line_program({}, {{"x.c", 0}}, bytes()));
  bytes dies;
  dies.uleb(1).u32(0).u32(0x100).u32(0x200);
  dies.uleb(2).str("early").u32(0x100).u32(0x180);
  dies.uleb(2).str("wide").u32(0x100).u32(0x200);
  dies.uleb(2).str("late").u32(0x100).u32(0x180).u8(0);
  d.add(".debug_info", unit(dies));
  found_line r = nearest2(d, text, 0x10);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.func, "late");
  EXPECT_FALSE(r.has_file);                         // a function alone is an answer
  EXPECT_EQ(nearest2(d, text, 0x80).func, "wide");  // the high end is outside
}

// Units read with their strings from .debug_str and their ranges from
// .debug_ranges, with and without compression.
struct ranges_unit {
  debug_file d;
  kodo_section *text;
  explicit ranges_unit(bool compress) {
    text = d.code(".text", 0x1000, 0x1000);
    bytes str;
    str.str("").str("ranged.c").str("walker");
    bytes ranges;
    ranges.u32(0x10).u32(0x20);                        // base 0x1000
    ranges.u32(0xffffffff).u32(0x1800).u32(0).u32(8);  // new base
    ranges.u32(0).u32(0);
    bytes abbrevs = abbrev_table(
        {{1,
          TAG_compile_unit,
          true,
          {{AT_name, FORM_strp}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr}, {AT_ranges, FORM_data4}}},
         {2, TAG_subprogram, false, {{AT_name, FORM_indirect}, {AT_ranges, FORM_data4}}}});
    bytes dies;
    dies.uleb(1).u32(1).u32(0).u32(0x1000).u32(0);
    dies.uleb(2).uleb(FORM_strp).u32(10).u32(0).u8(0);
    bytes line = line_program({}, {{"ranged.c", 0}}, bytes());
    bytes info = unit(dies);
    if (!compress) {
      d.add(".debug_str", str);
      d.add(".debug_ranges", ranges);
      d.add(".debug_abbrev", abbrevs);
      d.add(".debug_line", line);
      d.add(".debug_info", info);
    } else {
      d.add(".zdebug_str", zlib(str));
      d.add(".zdebug_ranges", zlib(ranges));
      d.add(".zdebug_abbrev", zlib(abbrevs));
      d.add(".zdebug_line", zlib(line));
      d.add(".zdebug_info", zlib(info));
    }
  }
  // "ZLIB", the 8-byte size, then the stream.
  static std::vector<uint8_t> zlib(const bytes &b) {
    uLongf n = compressBound(b.size());
    std::vector<uint8_t> z(n);
    compress(z.data(), &n, b.v.data(), b.size());
    bytes out;
    out.little = false;
    out.u8('Z').u8('L').u8('I').u8('B').u64(b.size());
    out.v.insert(out.v.end(), z.begin(), z.begin() + n);
    return out.v;
  }
};

TEST(Dwarf2Sections, StringsRangesAndCompression) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    ranges_unit u(compress);
    EXPECT_EQ(nearest2(u.d, u.text, 0x10).func, "walker");
    EXPECT_EQ(nearest2(u.d, u.text, 0x1f).func, "walker");
    EXPECT_FALSE(nearest2(u.d, u.text, 0x20).ok);
    EXPECT_EQ(nearest2(u.d, u.text, 0x804).func, "walker");
    EXPECT_FALSE(nearest2(u.d, u.text, 0x808).ok);
  }
}

// A unit with one function over [0x100, 0x200) whose DIE bytes and
// abbreviations the caller chooses.
struct custom {
  debug_file d;
  kodo_section *text;
  custom(const bytes &abbrevs, const bytes &info, const bytes &line, const bytes *str = nullptr) {
    text = d.code(".text", 0x100, 0x100);
    d.add(".debug_abbrev", abbrevs);
    d.add(".debug_line", line);
    d.add(".debug_info", info);
    if (str) d.add(".debug_str", *str);
  }
};

bytes simple_abbrevs() {
  return abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}}},
       {2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
}

bytes simple_dies() {
  bytes dies;
  dies.uleb(1).u32(0).uleb(2).str("f").u32(0x100).u32(0x200).u8(0);
  return dies;
}

bytes empty_line() { return line_program({}, {{"f.c", 0}}, bytes()); }

TEST(Dwarf2Errors, BadUnitsAreReportedAndSkipped) {
  struct {
    const char *what;
    bytes info;
    const char *message;
  } cases[] = {
      {"version 4", unit(simple_dies(), 4),
       "found dwarf version '4', this reader only handles version 2 and 3 information."},
      {"address size 1", unit(simple_dies(), 2, 1), "this reader can only handle address sizes '2', '4' and '8'."},
      {"address size 16", unit(simple_dies(), 2, 16), "can not handle sizes greater than '8'."},
      {"abbreviation offset", unit(simple_dies(), 2, 4, 500),
       "Offset (500) greater than or equal to .debug_abbrev size"},
      {"abbrev 0", unit(bytes().uleb(0)), "Bad abbrev number: 0."},
      {"abbrev 9", unit(bytes().uleb(9)), "Could not find abbrev number 9."},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    report_capture rep;
    // The bad unit comes first; the good one after it still answers on
    // the next lookup.
    bytes info = c.info;
    info.raw(unit(simple_dies()));
    custom u(simple_abbrevs(), info, empty_line());
    EXPECT_FALSE(nearest2(u.d, u.text, 0x10).ok);
    EXPECT_TRUE(rep.has(c.message)) << rep.all();
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    EXPECT_EQ(nearest2(u.d, u.text, 0x10).func, "f");
  }
}

TEST(Dwarf2Errors, DamagedEntriesNeverReadPastTheirSection) {
  bytes too_long = unit(simple_dies());
  too_long.put32(0, 0x1000);
  bytes bad_form;
  bad_form.uleb(1).u32(0).uleb(2).str("f").u32(0x100).u32(0x200).u8(0);
  bytes bad_form_abbrevs = abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}}}, {2, TAG_subprogram, false, {{AT_name, 0x7f}}}});
  bytes cut_string = unit(bytes().uleb(1).u32(0).uleb(2).u8('f'));
  struct {
    const char *what;
    bytes abbrevs, info;
    const char *message;
  } cases[] = {
      {"unit length", simple_abbrevs(), too_long, "a compilation unit runs past the end of its section"},
      {"form", bad_form_abbrevs, unit(bad_form), "Invalid or unhandled FORM value: 127."},
      {"string", simple_abbrevs(), cut_string, "an attribute value runs past the end of its section"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    report_capture rep;
    custom u(c.abbrevs, c.info, empty_line());
    EXPECT_FALSE(nearest2(u.d, u.text, 0x10).ok);
    EXPECT_TRUE(rep.has(c.message)) << rep.all();
    EXPECT_FALSE(nearest2(u.d, u.text, 0x10).ok);
  }
}

TEST(Dwarf2Errors, StringOffsetOutsideDebugStr) {
  bytes abbrevs = abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}}},
       {2, TAG_subprogram, false, {{AT_name, FORM_strp}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
  bytes str;
  str.str("name");
  for (uint32_t off : {5u, 4u, 0x7fffffffu}) {
    SCOPED_TRACE(off);
    report_capture rep;
    bytes dies;
    dies.uleb(1).u32(0).uleb(2).u32(off).u32(0x100).u32(0x200).u8(0);
    custom u(abbrevs, unit(dies), empty_line(), &str);
    found_line r = nearest2(u.d, u.text, 0x10);
    // The function is found, without a name.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.has_func);
    if (off != 4) {
      EXPECT_TRUE(rep.has("greater than or equal to .debug_str size (5)")) << rep.all();
    }
  }
}

TEST(Dwarf2Errors, SpecificationLoopsAreCutOff) {
  // An abstract origin whose DW_AT_specification refers to itself.
  bytes abbrevs = abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}}},
       {2, TAG_subprogram, false, {{AT_specification, FORM_ref4}}},
       {3, TAG_subprogram, false, {{AT_abstract_origin, FORM_ref4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
  bytes dies;
  dies.uleb(1).u32(0);
  uint32_t self = 11 + (uint32_t)dies.size();
  dies.uleb(2).u32(self);
  dies.uleb(3).u32(self).u32(0x100).u32(0x200);
  dies.uleb(3).u32(0x7fff).u32(0x100).u32(0x180).u8(0);
  report_capture rep;
  custom u(abbrevs, unit(dies), empty_line());
  found_line r = nearest2(u.d, u.text, 0x10);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.has_func);
  EXPECT_TRUE(rep.has("chain of DIE references is too long")) << rep.all();
  EXPECT_TRUE(rep.has("DIE reference 32767 lies outside its unit")) << rep.all();
}

TEST(Dwarf2Errors, BadLinePrograms) {
  bytes bad_ext;
  bad_ext.raw(set_address(0x100)).u8(0).u8(1).u8(0x55);
  bytes bad_file;
  bad_file.raw(set_address(0x100)).u8(4).uleb(7).u8(1).u8(2).uleb(4).raw(end_sequence());
  bytes long_program = line_program({}, {{"f.c", 0}}, bytes());
  long_program.put32(0, 0x10000);
  struct {
    const char *what;
    bytes line;
    const char *message;
    bool unit_ok;
  } cases[] = {
      {"line range 0", line_program({}, {{"f.c", 0}}, bytes(), 0), "line number program has a line range of 0", false},
      {"extended opcode", line_program({}, {{"f.c", 0}}, bad_ext), "Dwarf Error: mangled line number section.", false},
      {"file number", line_program({}, {{"f.c", 0}}, bad_file), "mangled line number section (bad file number).", true},
      {"length", long_program, "line number program runs past the end", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    report_capture rep;
    custom u(simple_abbrevs(), unit(simple_dies()), c.line);
    found_line r = nearest2(u.d, u.text, 0);
    EXPECT_EQ(r.ok, c.unit_ok);
    EXPECT_TRUE(rep.has(c.message)) << rep.all();
    if (c.unit_ok) {
      EXPECT_EQ(r.file, "<unknown>");
      EXPECT_EQ(r.line, 1u);
    }
  }
}

TEST(Dwarf2Lookups, NoDebugInformation) {
  debug_file d;
  kodo_section *text = d.code(".text", 0, 16);
  for (int i = 0; i < 2; i++) {
    const char *file = "x", *func = "y";
    unsigned line = 7;
    EXPECT_FALSE(_kodo_dwarf2_find_nearest_line(d.file, text, nullptr, 0, &file, &func, &line, 0, &d.dwarf2));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(func, nullptr);
    EXPECT_EQ(line, 0u);
  }
}

TEST(Dwarf2Lookups, UnitWithoutLineProgramNeverAnswers) {
  bytes abbrevs = abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
       {2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
  bytes dies;
  dies.uleb(1).u32(0x100).u32(0x200).uleb(2).str("f").u32(0x100).u32(0x200).u8(0);
  custom u(abbrevs, unit(dies), empty_line());
  EXPECT_FALSE(nearest2(u.d, u.text, 0x10).ok);
  EXPECT_FALSE(nearest2(u.d, u.text, 0x10).ok);
}

// Truncations and byte flips of valid sections: every lookup returns.
TEST(Dwarf2Robustness, TruncatedAndFlippedSections) {
  sample s;
  std::vector<std::vector<uint8_t>> originals;
  const char *names[] = {".debug_info", ".debug_abbrev", ".debug_line"};
  for (const char *n : names) {
    kodo_section *sec = kodo_get_section_by_name(s.d.file, n);
    originals.emplace_back(sec->contents, sec->contents + sec->size);
  }
  report_capture quiet;
  kodo_vma probes[] = {0x1000, 0x1012, 0x2050, 0x2fff};
  for (size_t which = 0; which < 3; which++) {
    const std::vector<uint8_t> &orig = originals[which];
    for (size_t cut = 0; cut <= orig.size(); cut++) {
      for (int flip = -1; flip < 2; flip++) {
        std::vector<uint8_t> mutated(orig.begin(), orig.begin() + cut);
        if (flip >= 0 && cut > 0) mutated[(cut * 7 + flip) % cut] ^= flip ? 0xff : 0x80;
        debug_file d;
        kodo_section *text = d.code(".text", 0x1000, 0x2000);
        for (size_t i = 0; i < 3; i++) d.add(names[i], i == which ? mutated : originals[i]);
        for (kodo_vma a : probes) nearest2(d, text, a - 0x1000);
      }
    }
  }
}

}  // namespace

namespace {

// Adding ranges to a long list goes through an index of its nodes; the
// list must come out exactly as the plain walk over the nodes makes it.
TEST(Dwarf2Ranges, LongListsMergeAsTheWalkDoes) {
  debug_file d;
  dwarf2_stash stash{};
  struct node {
    kodo_vma low, high;
  };
  uint64_t x = 12345;
  auto next = [&x](unsigned n) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return (kodo_vma)(x % n);
  };
  for (int round = 0; round < 20; round++) {
    // The index knows lists by their first node, which lives as long as the
    // cache; each round has its own.
    stash.heap = dwarf2_new_heap();
    dwarf2_arange first{};
    std::vector<node> model;  // list order
    for (int i = 0; i < 400; i++) {
      kodo_vma low = next(round < 10 ? 64 : 4096), high = low + 1 + next(8);
      if (i % 97 == 13) high = 0;  // empties the first node when it absorbs this
      ASSERT_TRUE(dwarf2_arange_add(&stash, d.file, &first, low, high));
      if (model.empty() || model[0].high == 0) {
        if (model.empty())
          model.push_back({low, high});
        else
          model[0] = {low, high};
        continue;
      }
      bool done = false;
      for (node &n : model) {
        if (n.high == low) {
          n.high = high;
          done = true;
          break;
        }
        if (n.low == high) {
          n.low = low;
          done = true;
          break;
        }
      }
      if (!done) model.insert(model.begin() + 1, {low, high});
    }
    std::vector<node> got;
    for (dwarf2_arange *a = &first; a != nullptr; a = a->next) got.push_back({a->low, a->high});
    ASSERT_EQ(got.size(), model.size()) << round;
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].low, model[i].low) << round << " " << i;
      EXPECT_EQ(got[i].high, model[i].high) << round << " " << i;
    }
    dwarf2_delete_heap(stash.heap);
  }
}

// Many units, one of which gains its ranges only from its line program:
// once decoded it answers later lookups through those ranges, and where
// two units hold an address the newer one answers.
TEST(Dwarf2Units, ManyUnitsAndRangesFromLinePrograms) {
  debug_file d;
  kodo_section *text = d.code(".text", 0, 0x100000);
  d.add(".debug_abbrev", ranged_unit_abbrevs());
  bytes lines, info;
  std::deque<std::string> names;
  constexpr unsigned units = 300;
  for (unsigned i = 0; i < units; i++) {
    uint32_t at = 0x1000 * (i + 1);
    uint32_t line_offset = (uint32_t)lines.size();
    bytes prog;
    prog.raw(set_address(at)).u8(3).sleb(i).u8(1).u8(2).uleb(0x100).raw(end_sequence());
    names.push_back("u" + std::to_string(i) + ".c");
    lines.raw(line_program({}, {{names.back().c_str(), 0}}, prog));
    bytes dies;
    // Unit 0 has no range of its own; unit 299 overlaps unit 298.
    uint32_t low = i == 0 ? 0 : i == units - 1 ? at - 0x1000 : at;
    uint32_t high = i == 0 ? 0 : at + 0x400;
    dies.uleb(1).u32(line_offset).u32(low).u32(high).u8(0);
    info.raw(unit(dies));
  }
  d.add(".debug_line", lines);
  d.add(".debug_info", info);
  // The last unit is read first; unit 0 is read and decoded on the way.
  EXPECT_EQ(nearest2(d, text, 0x1000 * units).file, "u299.c");
  for (unsigned i = 0; i < units; i++) {
    SCOPED_TRACE(i);
    found_line r = nearest2(d, text, 0x1000 * (i + 1) + 0x10);
    ASSERT_TRUE(r.ok);
    // Unit 298's code lies inside unit 299's range too, where 299 has no
    // line; 298 answers.
    EXPECT_EQ(r.file, "u" + std::to_string(i) + ".c");
    EXPECT_EQ(r.line, i + 1);
    EXPECT_FALSE(nearest2(d, text, 0x1000 * (i + 1) + 0x500).ok);
  }
}

}  // namespace

namespace {

// Unit headers of 32-bit and 64-bit DWARF 2 and 3, and the form whose
// length field is 0: string offsets and DW_FORM_ref_addr take their widths
// from them, and every form of the unit DIE is read over.
TEST(Dwarf2Units, HeaderFormsAndAttributeWidths) {
  enum { dwarf32, dwarf64, zero_length };
  struct {
    const char *what;
    unsigned version;
    int form;
  } cases[] = {{"2", 2, dwarf32},
               {"3", 3, dwarf32},
               {"3 64-bit", 3, dwarf64},
               {"2 64-bit", 2, dwarf64},
               {"zero length", 2, zero_length}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    unsigned off = c.form == dwarf32 ? 4 : 8;
    unsigned header = c.form == dwarf32 ? 11 : c.form == dwarf64 ? 23 : 19;
    unsigned ref_addr = c.version == 3 ? off : 4;
    bytes abbrevs = abbrev_table(
        {{1, TAG_compile_unit, true, {{0x25, FORM_strp},      {0x13, 0x05},           {0x90, 0x07},
                                      {0x91, 0x0d},           {0x92, 0x0f},           {0x93, 0x09},
                                      {0x94, 0x03},           {0x95, 0x04},           {0x96, 0x0a},
                                      {0x97, 0x0c},           {0x98, 0x11},           {0x99, 0x12},
                                      {0x9a, 0x13},           {0x9b, 0x14},           {0x9c, 0x15},
                                      {0x9d, 0x20},           {0x9e, FORM_indirect},  {AT_stmt_list, FORM_data4},
                                      {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
         {2, TAG_subprogram, false, {{AT_name, FORM_strp}}},
         {3,
          TAG_subprogram,
          false,
          {{AT_abstract_origin, FORM_ref_addr}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
    bytes str;
    str.str("").str("producer").str("via_strp");
    bytes dies;
    dies.uleb(1).un(1, off).u16(12).u64(1).sleb(-3).uleb(300);
    dies.uleb(2).u8(1).u8(2).u16(1).u8(3).u32(2).u8(4).u8(5).u8(1).u8(6);
    dies.u8(7).u8(8).u16(9).u32(10).u64(11).uleb(12).u64(13).uleb(0x0b).u8(14);
    dies.u32(0).u32(0x100).u32(0x200);
    size_t abstract = header + dies.size();
    dies.uleb(2).un(10, off);
    dies.uleb(3).un(abstract, ref_addr).u32(0x100).u32(0x180).u8(0);
    bytes info;
    if (c.form == dwarf32)
      info.u32(0);
    else if (c.form == dwarf64)
      info.u32(0xffffffff).u64(0);
    else
      info.u32(0).u32(0);
    info.u16(c.version).un(0, off).u8(4).raw(dies);
    size_t length = info.size() - (c.form == dwarf32 ? 4 : c.form == dwarf64 ? 12 : 8);
    if (c.form == dwarf64)
      for (int i = 0; i < 8; i++) info.v[4 + i] = (uint8_t)(length >> (56 - 8 * i));
    else
      info.put32(c.form == dwarf32 ? 0 : 4, (uint32_t)length);
    report_capture rep;
    custom u(abbrevs, info, empty_line(), &str);
    found_line r = nearest2(u.d, u.text, 0x10);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(rep.lines().empty()) << rep.all();
    EXPECT_EQ(r.func, "via_strp");
    // The unit's own range was read after all the other attributes.
    EXPECT_FALSE(nearest2(u.d, u.text, 0x100).ok);
    EXPECT_EQ(nearest2(u.d, u.text, 0x20).func, "via_strp");
  }
}

}  // namespace

namespace {

// Info sections are joined in section order; a unit of the second section
// resolves DW_FORM_ref_addr from that section's start.
TEST(Dwarf2Sections, SeveralInfoSectionsAreJoined) {
  for (const char *second : {".gnu.linkonce.wi.b", ".zdebug_info"}) {
    SCOPED_TRACE(second);
    bytes abbrevs = abbrev_table(
        {{1, TAG_compile_unit, true, {{AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
         {2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}},
         {3, TAG_subprogram, false, {{AT_name, FORM_string}}},
         {4,
          TAG_subprogram,
          false,
          {{AT_abstract_origin, FORM_ref_addr}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
    bytes a;
    a.uleb(1).u32(0).u32(0x100).u32(0x180).uleb(2).str("a_func").u32(0x100).u32(0x180).u8(0);
    bytes b;
    b.uleb(1).u32(0).u32(0x180).u32(0x200);
    uint32_t abstract = 11 + (uint32_t)b.size();
    b.uleb(3).str("b_abstract").uleb(4).u32(abstract).u32(0x180).u32(0x200).u8(0);
    custom u(abbrevs, unit(a), empty_line());
    bytes bu = unit(b);
    if (strcmp(second, ".zdebug_info") == 0)
      u.d.add(second, ranges_unit::zlib(bu));
    else
      u.d.add(second, bu);
    EXPECT_EQ(nearest2(u.d, u.text, 0x10).func, "a_func");
    EXPECT_EQ(nearest2(u.d, u.text, 0x90).func, "b_abstract");
  }
}

}  // namespace

namespace {

TEST(Dwarf2Lines, RowsAndSequencesAreSortedAndTrimmed) {
  bytes prog;
  // [0xf0, 0x200): a second row at 0x140 (line 2) replaces the first (line
  // 1); a row below the start lowers it.
  prog.raw(set_address(0x100)).u8(1).u8(2).uleb(0x10).u8(1).u8(3).sleb(1).u8(1);
  prog.raw(set_address(0xf0)).u8(3).sleb(1).u8(1);
  prog.raw(set_address(0x200)).raw(end_sequence());
  // [0x150, 0x180) lies inside the first and is dropped.
  prog.raw(set_address(0x150)).u8(3).sleb(47).u8(1).raw(set_address(0x180)).raw(end_sequence());
  // [0x1c0, 0x300) starts inside the first and is cut to start at 0x200.
  prog.raw(set_address(0x1c0)).u8(3).sleb(57).u8(1).raw(set_address(0x300)).raw(end_sequence());
  // A set-address whose length byte is wrong still takes four bytes; file
  // 0 is "<unknown>" without a report.
  prog.u8(0).u8(9).u8(2).u32(0x400).u8(4).uleb(0).u8(3).sleb(67).u8(1);
  prog.u8(2).uleb(1).raw(end_sequence());
  report_capture rep;
  bytes dies;
  dies.uleb(1).u32(0).u32(0).u32(0x1000).u8(0);
  custom u(ranged_unit_abbrevs(), unit(dies), line_program({}, {{"f.c", 0}}, prog));
  struct {
    kodo_vma addr;
    unsigned line;  // 0: none
  } cases[] = {{0xef, 0},  {0xf0, 3},  {0xf8, 3},   {0x100, 1},  {0x13f, 1}, {0x140, 2},  {0x160, 2},
               {0x1d0, 2}, {0x1ff, 2}, {0x200, 58}, {0x2ff, 58}, {0x300, 0}, {0x400, 68}, {0x404, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.addr);
    found_line r = nearest2(u.d, u.text, c.addr - 0x100);
    EXPECT_EQ(r.ok, c.line != 0);
    EXPECT_EQ(r.line, c.line);
    if (c.addr == 0x400) {
      EXPECT_EQ(r.file, "<unknown>");
    }
  }
  EXPECT_TRUE(rep.lines().empty()) << rep.all();
}

}  // namespace

namespace {

// Opcodes past the standard ones are skipped by the operand counts of the
// header; counts that run past the program stop at its end.
TEST(Dwarf2Lines, UnknownOpcodesAreSkippedByTheirOperandCounts) {
  for (unsigned count : {2u, 255u}) {
    SCOPED_TRACE(count);
    bytes h;
    h.u8(4).u8(1).u8(0xfb).u8(14).u8(20);
    for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) h.u8(n);
    for (int op = 13; op < 20; op++) h.u8(count);
    h.u8(0).str("f.c").uleb(0).uleb(0).uleb(0).u8(0);
    bytes prog;
    prog.raw(set_address(0x100)).u8(15).uleb(1000).uleb(7).u8(1);
    prog.u8(2).uleb(4).raw(end_sequence());
    bytes line;
    line.u32(0).u16(2).u32((uint32_t)h.size()).raw(h).raw(prog);
    line.put32(0, (uint32_t)line.size() - 4);
    custom u(simple_abbrevs(), unit(simple_dies()), line);
    found_line r = nearest2(u.d, u.text, 0);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.has_file, count == 2);
  }
}

}  // namespace
