// Stabs in a link: the string tables merged (each string once), a header
// file's stabs seen before replaced by one N_EXCL, and the per-unit header
// stabs dropped but the first, whose counts describe the whole output.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {

constexpr unsigned N_SO = 0x64, N_BINCL = 0x82, N_EINCL = 0xa2, N_EXCL = 0xc2, N_LSYM = 0x80, N_FUN = 0x24;

struct stab {
  unsigned type;
  std::string name;
  uint32_t value;
};

// A unit's .stab and .stabstr: its header stab first.
void add_stabs(tobj &o, const std::vector<stab> &stabs) {
  std::string strings(1, '\0');
  std::vector<uint32_t> body;
  for (const stab &s : stabs) {
    uint32_t strx = 0;
    if (!s.name.empty()) {
      strx = static_cast<uint32_t>(strings.size());
      strings += s.name;
      strings += '\0';
    }
    body.insert(body.end(), {strx, s.type << 24, s.value});
  }
  // Header: the unit's name (the first stab's), type 0 with the count in
  // desc, the strings' size.
  std::vector<uint32_t> words = {1, static_cast<uint32_t>(stabs.size()), static_cast<uint32_t>(strings.size())};
  words.insert(words.end(), body.begin(), body.end());
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int sh = 24; sh >= 0; sh -= 8) bytes.push_back(static_cast<uint8_t>(w >> sh));
  o.sec(".stab", SHT_PROGBITS, 0, bytes, 4, 12);
  o.sec(".stabstr", SHT_STRTAB, 0, std::vector<uint8_t>(strings.begin(), strings.end()), 1);
}

std::vector<uint8_t> contents(kodo_file *f, const char *name) {
  kodo_section *s = kodo_get_section_by_name(f, name);
  if (!s) return {};
  std::vector<uint8_t> v(s->size);
  kodo_get_section_contents(f, s, v.data(), 0, s->size);
  return v;
}

}  // namespace

TEST(Stabs, HeaderFilesAndStringsMerged) {
  const std::string type_stab = "int:t(0,1)=r(0,1);-2147483648;2147483647;";
  auto unit = [&](const char *source) {
    tobj o;
    o.text(be32({0x4e800020}));
    add_stabs(o, {{N_SO, source, 0},
                  {N_BINCL, "inc.h", 0},
                  {N_LSYM, type_stab, 0},
                  {N_EINCL, "", 0},
                  {N_FUN, "main:F(0,1)", 0},
                  {N_FUN, "", 4}});
    return o;
  };
  tobj a = unit("a.c"), b = unit("b.c");
  a.global("_start", ".text", 0);
  tlink l;
  ASSERT_TRUE(l.open_output("stabs"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.add(b.write("b")));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.reports.empty()) << l.reports[0];

  kodo_file *o = kodo_openr(l.out_path.c_str(), nullptr);
  ASSERT_TRUE(o && kodo_check_format(o, kodo_object));
  std::vector<uint8_t> st = contents(o, ".stab"), str = contents(o, ".stabstr");
  kodo_close(o);
  ASSERT_EQ(st.size() % 12, 0u);
  auto word = [&](size_t off) {
    return uint32_t{st[off]} << 24 | uint32_t{st[off + 1]} << 16 | uint32_t{st[off + 2]} << 8 | st[off + 3];
  };
  std::vector<std::pair<unsigned, std::string>> got;
  for (size_t off = 0; off < st.size(); off += 12) {
    uint32_t strx = word(off);
    std::string name = strx < str.size() ? std::string(reinterpret_cast<const char *>(str.data()) + strx) : "?";
    got.push_back({st[off + 4], name});
  }
  const std::vector<std::pair<unsigned, std::string>> want = {
      {0, "a.c"},  {N_SO, "a.c"}, {N_BINCL, "inc.h"}, {N_LSYM, type_stab},    {N_EINCL, ""}, {N_FUN, "main:F(0,1)"},
      {N_FUN, ""}, {N_SO, "b.c"}, {N_EXCL, "inc.h"},  {N_FUN, "main:F(0,1)"}, {N_FUN, ""},
  };
  EXPECT_EQ(got, want);
  // The header counts the stabs after it and the merged strings, which
  // hold each string once.
  EXPECT_EQ(st[6] << 8 | st[7], static_cast<int>(want.size()) - 1);
  EXPECT_EQ(word(8), str.size());
  std::string all(str.begin(), str.end());
  EXPECT_EQ(all, std::string("\0a.c\0inc.h\0", 11) + type_stab + '\0' + "main:F(0,1)" + '\0' + "b.c" + '\0');
}
