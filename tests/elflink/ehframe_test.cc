// Exception frames in a link: duplicate CIEs merged, FDEs of removed code
// dropped, pointers relocated, and the frame-header table built sorted.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"

using namespace tfix;

namespace {

constexpr uint32_t BL = 0x48000001, BLR = 0x4e800020, NOP = 0x60000000;

// A CIE with augmentation "zR", FDE pointers pc-relative 4-byte.
std::vector<uint8_t> cie() { return {0, 0, 0, 16, 0, 0, 0, 0, 1, 'z', 'R', 0, 4, 0x7c, 0x41, 1, 0x1b, 0x0c, 1, 0}; }

// An FDE at FDE_OFF of its section using the CIE at CIE_OFF; the initial
// location is left for a relocation.
std::vector<uint8_t> fde(uint32_t fde_off, uint32_t cie_off, uint32_t range) {
  std::vector<uint8_t> v = be32({16, fde_off + 4 - cie_off, 0, range});
  v.insert(v.end(), {0, 0x41, 0x0e, 0x10});
  return v;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

int32_t sword(const std::vector<uint8_t> &b, size_t off) {
  return static_cast<int32_t>(uint32_t{b[off]} << 24 | uint32_t{b[off + 1]} << 16 | uint32_t{b[off + 2]} << 8 |
                              b[off + 3]);
}

}  // namespace

TEST(EhFrame, EditedWithHeaderTable) {
  tobj a, b;
  a.text(be32({BL, BLR}), ".text.f");
  a.text(be32({NOP, BLR}), ".text.dead");
  a.sec(".eh_frame", SHT_PROGBITS, SHF_ALLOC, cat({cie(), fde(20, 0, 4), fde(40, 0, 4), fde(60, 0, 8)}));
  a.global("_start", ".text.f", 0);
  a.local("helper", ".text.f", 4);
  a.undef("g");
  a.rel(".text.f", 0, "g", R_PPC_REL24);
  a.rel(".eh_frame", 28, ".text.f", R_PPC_REL32, 4);
  a.rel(".eh_frame", 48, ".text.f", R_PPC_REL32, 0);
  a.rel(".eh_frame", 68, ".text.dead", R_PPC_REL32, 0);
  b.text(be32({NOP, BLR}), ".text.g");
  b.sec(".eh_frame", SHT_PROGBITS, SHF_ALLOC, cat({cie(), fde(20, 0, 8)}));
  b.global("g", ".text.g", 0);
  b.rel(".eh_frame", 28, ".text.g", R_PPC_REL32, 0);

  tlink l;
  l.info.gc_sections = 1;
  l.info.eh_frame_hdr = 1;
  kodo_sym_chain root{nullptr, "_start"};
  l.info.gc_roots = &root;
  ASSERT_TRUE(l.open_output("eh"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.add(b.write("b")));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.messages.empty());

  outfile o(l.out_path);
  kodo_vma start = o.value("_start"), g = o.value("g");
  kodo_section *eh = kodo_get_section_by_name(o.f, ".eh_frame");
  kodo_section *hdr = kodo_get_section_by_name(o.f, ".eh_frame_hdr");
  ASSERT_NE(eh, nullptr);
  ASSERT_NE(hdr, nullptr);
  // One CIE and three FDEs: b's CIE and the FDE of the removed code went.
  EXPECT_EQ(eh->size, 80u);

  std::vector<uint8_t> h(hdr->size);
  ASSERT_TRUE(kodo_get_section_contents(o.f, hdr, h.data(), 0, h.size()));
  ASSERT_EQ(h.size(), 12u + 3 * 8);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 0x1b);
  EXPECT_EQ(h[2], 0x03);
  EXPECT_EQ(h[3], 0x3b);
  EXPECT_EQ(hdr->vma + 4 + sword(h, 4), eh->vma);
  EXPECT_EQ(sword(h, 8), 3);
  // Sorted by address: _start (the second FDE), helper (the first), g.
  const kodo_vma locs[] = {start, start + 4, g};
  const kodo_vma fdes[] = {eh->vma + 40, eh->vma + 20, eh->vma + 60};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hdr->vma + sword(h, 12 + 8 * i), locs[i]) << i;
    EXPECT_EQ(hdr->vma + sword(h, 16 + 8 * i), fdes[i]) << i;
  }

  // The independent reader decodes the same frames.
  std::vector<std::string> lines = read_back(l.out_path);
  std::vector<std::string> frames;
  for (const std::string &s : lines)
    if (s.compare(0, 4, "fde ") == 0 || s.compare(0, 4, "cie ") == 0) frames.push_back(s);
  char buf[64];
  std::vector<std::string> want = {"cie 0 zR"};
  for (auto [loc, range] : {std::pair{start + 4, 4}, {start, 4}, {g, 8}}) {
    snprintf(buf, sizeof buf, "fde %#llx %#x 0", static_cast<unsigned long long>(loc), range);
    want.push_back(buf);
  }
  EXPECT_EQ(frames, want);
  EXPECT_NE(find_line(lines, "phdr PT_GNU_EH_FRAME"), "");
}

// A shared object's frames must not hold absolute addresses: a CIE without
// augmentation, whose FDEs hold them, gains "zR" and the pc-relative 4-byte
// encoding, and its FDE still covers its function.
TEST(EhFrame, AbsoluteFramesOfSharedObjectMadeRelative) {
  tobj a;
  a.text(be32({NOP, BLR}));
  const std::vector<uint8_t> plain_cie = {0, 0, 0, 12, 0, 0, 0, 0, 1, 0, 4, 0x7c, 0x41, 0x0c, 1, 0};
  a.sec(".eh_frame", SHT_PROGBITS, SHF_ALLOC, cat({plain_cie, fde(16, 0, 8)}));
  a.global("f", ".text", 0, 8);
  a.rel(".eh_frame", 24, ".text", R_PPC_ADDR32, 0);

  tlink l;
  l.info.shared = 1;
  l.text_base = 0;
  ASSERT_TRUE(l.open_output("eh.so"));
  ASSERT_TRUE(l.add(a.write("a")));
  ASSERT_TRUE(l.place([](tlink &) {}));
  ASSERT_TRUE(l.finish(nullptr));
  EXPECT_FALSE(l.failed);

  outfile o(l.out_path);
  kodo_section *eh = kodo_get_section_by_name(o.f, ".eh_frame");
  ASSERT_NE(eh, nullptr);
  std::vector<uint8_t> b(eh->size);
  ASSERT_TRUE(kodo_get_section_contents(o.f, eh, b.data(), 0, b.size()));
  ASSERT_GE(b.size(), 17u);
  // Version, "zR", the alignment factors and return column, then the
  // augmentation data: its length and the FDE pointer encoding.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 8, b.begin() + 17),
            (std::vector<uint8_t>{1, 'z', 'R', 0, 4, 0x7c, 0x41, 1, 0x1b}));

  std::vector<std::string> frames;
  for (const std::string &s : read_back(l.out_path))
    if (s.compare(0, 4, "fde ") == 0 || s.compare(0, 4, "cie ") == 0) frames.push_back(s);
  char buf[64];
  snprintf(buf, sizeof buf, "fde %#llx 0x8 0", static_cast<unsigned long long>(o.value("f")));
  EXPECT_EQ(frames, (std::vector<std::string>{"cie 0 zR", buf}));
}

// Malformed frames: lengths running past the section, CIE pointers that
// lead nowhere. The link goes on, the frames are copied unedited, and no
// header table is built.
TEST(EhFrame, MalformedFramesLeftAlone) {
  struct bad {
    const char *title;
    std::vector<uint8_t> frames;
  };
  std::vector<uint8_t> long_fde = cat({cie(), fde(20, 0, 4)});
  long_fde[23] = 0x40;  // the FDE's length runs past the end
  std::vector<uint8_t> far_cie = cat({cie(), fde(20, 0, 4)});
  far_cie[27] = 0x80;  // points before the section
  std::vector<uint8_t> not_cie = cat({cie(), fde(20, 0, 4), fde(40, 0, 4)});
  not_cie[47] = 20;  // points at the first FDE
  const bad cases[] = {{"length past the end", long_fde},
                       {"CIE pointer before the section", far_cie},
                       {"CIE pointer at an FDE", not_cie}};
  for (const bad &c : cases) {
    SCOPED_TRACE(c.title);
    tobj a;
    a.text(be32({BLR, BLR}));
    a.sec(".eh_frame", SHT_PROGBITS, SHF_ALLOC, c.frames);
    a.global("_start", ".text", 0);
    a.rel(".eh_frame", 28, ".text", R_PPC_REL32, 0);
    tlink l;
    l.info.eh_frame_hdr = 1;
    ASSERT_TRUE(l.open_output("badeh"));
    ASSERT_TRUE(l.add(a.write("a")));
    ASSERT_TRUE(l.place());
    ASSERT_TRUE(l.finish());
    EXPECT_TRUE(l.has_message("no .eh_frame_hdr table will be created"));
    outfile o(l.out_path);
    kodo_section *eh = kodo_get_section_by_name(o.f, ".eh_frame");
    ASSERT_NE(eh, nullptr);
    EXPECT_EQ(eh->size, c.frames.size());
  }
}
