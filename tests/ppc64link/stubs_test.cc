// Linker stubs: a call into code that uses another TOC goes through a stub
// that saves r2 and moves it to the callee's TOC, with the TOC restored
// after the call; a call beyond the reach of a branch loads its target from
// ".branch_lt", one slot serving every stub group.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

constexpr uint32_t LD_R3_0R2 = 0xe8620000;  // ld r3,0(r2)

int64_t branch_disp(uint32_t insn) { return (static_cast<int64_t>(insn & 0x3fffffc) ^ 0x2000000) - 0x2000000; }

// _start calls .g in another file; both load from their own ".toc" with
// 16-bit offsets, and the callee's TOC is too large to share one 64 KB
// window with the caller's.
obj64 toc_caller() {
  obj64 o;
  o.text(words({BL, NOP, LD_R3_0R2, BLR}));
  o.global("_start", ".text", 0);
  o.undef(".g");
  o.reloc(".text", 0, ".g", R_PPC64_REL24);
  o.reloc(".text", 10, ".toc", R_PPC64_TOC16_DS, 0);
  o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(8));
  o.reloc(".toc", 0, "_start", R_PPC64_ADDR64);
  return o;
}

obj64 toc_callee() {
  obj64 o;
  o.text(words({LD_R3_0R2, BLR}));
  o.global(".g", ".text", 0);
  o.descriptor("g", ".text");
  o.reloc(".text", 2, ".toc", R_PPC64_TOC16_DS, 0x10000);
  o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(0x10008));
  return o;
}

}  // namespace

TEST(Stubs, CallIntoAnotherTocGroupAdjustsR2) {
  std::string out, stats;
  {
    link64 L;
    ASSERT_TRUE(L.open("multitoc"));
    ASSERT_TRUE(L.add(toc_caller(), "a.o")) << L.all_messages();
    ASSERT_TRUE(L.add(toc_callee(), "b.o")) << L.all_messages();
    link_options opt;
    opt.emit_stub_syms = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    ASSERT_NE(L.stats, nullptr);
    stats = L.stats;
    out = L.take_output();
  }
  EXPECT_NE(stats.find("toc adjust   1"), std::string::npos) << stats;
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_vma start = f.value("_start"), g = f.value(".g");
  kodo_section *got = f.section(".got");
  ASSERT_NE(got, nullptr);
  // One TOC for a.o at the start of ".got", another for b.o's ".toc" 8
  // bytes on.
  kodo_vma toc_a = got->vma + 0x8000, toc_b = got->vma + 8 + 0x8000;
  uint32_t bl = f.word(start);
  ASSERT_EQ(bl & 0xfc000003u, BL);
  kodo_vma stub = start + static_cast<kodo_vma>(branch_disp(bl));
  EXPECT_NE(stub, g);
  EXPECT_EQ(f.word(start + 4), 0xe8410028u);  // ld r2,40(r1)
  EXPECT_EQ(f.word(stub), 0xf8410028u);       // std r2,40(r1)
  EXPECT_EQ(f.word(stub + 4), 0x38420000u | static_cast<uint32_t>((toc_b - toc_a) & 0xffff));
  uint32_t b = f.word(stub + 8);
  EXPECT_EQ(b & 0xfc000003u, B);
  EXPECT_EQ(stub + 8 + static_cast<kodo_vma>(branch_disp(b)), g);
  // Each side addresses its own TOC.
  EXPECT_EQ(f.word(start + 8), LD_R3_0R2 | static_cast<uint32_t>((got->vma - toc_a) & 0xfffc));
  EXPECT_EQ(f.word(g), LD_R3_0R2 | static_cast<uint32_t>((got->vma + 8 + 0x10000 - toc_b) & 0xfffc));
  // The stub symbol names its kind.
  std::vector<std::string> syms = lines_with(read_back(out), "sym ");
  bool named = false;
  for (const std::string &l : syms)
    named |= l.find(".long_branch_r2off..g ") != std::string::npos && l.find(hex(stub)) != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(syms);
  remove(out.c_str());
}

TEST(Stubs, FarCallsShareOneBranchTableSlot) {
  std::string out, stats;
  kodo_vma far = 0x10000000 + 40 * 1024 * 1024;
  {
    link64 L;
    ASSERT_TRUE(L.open("far"));
    L.place_at[".text.far"] = far;
    obj64 o;
    o.text(words({BL, NOP, BLR}), ".text.a");
    o.text(words({BL, NOP, BLR}), ".text.b");
    o.text(words({BLR}), ".text.far");
    o.global("_start", ".text.a", 0);
    o.global("callb", ".text.b", 0);
    o.global(".far", ".text.far", 0);
    o.reloc(".text.a", 0, ".far", R_PPC64_REL24);
    o.reloc(".text.b", 0, ".far", R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "far.o")) << L.all_messages();
    link_options opt;
    opt.group_size = -0x10;  // every input section a group of its own, stubs before it
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    ASSERT_NE(L.stats, nullptr);
    stats = L.stats;
    out = L.take_output();
  }
  EXPECT_NE(stats.find("linker stubs in 2 groups"), std::string::npos) << stats;
  EXPECT_NE(stats.find("long branch  2"), std::string::npos) << stats;
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_section *brlt = f.section(".branch_lt");
  ASSERT_NE(brlt, nullptr);
  EXPECT_EQ(brlt->size, 8u);
  EXPECT_EQ(f.dword(brlt->vma), far);
  EXPECT_EQ(f.section(".rela.branch_lt"), nullptr);
  std::vector<kodo_vma> stubs;
  for (kodo_vma call : {f.value("_start"), f.value("callb")}) {
    SCOPED_TRACE(call);
    uint32_t bl = f.word(call);
    ASSERT_EQ(bl & 0xfc000003u, BL);
    kodo_vma stub = call + static_cast<kodo_vma>(branch_disp(bl));
    stubs.push_back(stub);
    // A plt_branch stub: load the target from the slot, mtctr, bctr.
    uint32_t w0 = f.word(stub);
    bool two = (w0 & 0xffff0000u) == 0x3d820000u;
    uint32_t ld = f.word(stub + (two ? 4 : 0));
    EXPECT_EQ(ld & 0xffff0000u, two ? 0xe96c0000u : 0xe9620000u);
    EXPECT_EQ(f.word(stub + (two ? 8 : 4)), 0x7d6903a6u);
    EXPECT_EQ(f.word(stub + (two ? 12 : 8)), 0x4e800420u);
  }
  EXPECT_NE(stubs[0], stubs[1]);
  remove(out.c_str());
}

TEST(Stubs, LocalIndirectFunctionIsCalledThroughIplt) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("ifunc"));
    obj64 o;
    o.text(words({BL, NOP, BLR, BLR}));
    o.global("_start", ".text", 0);
    o.local("ifn", ".text", 12, STT_GNU_IFUNC);
    o.reloc(".text", 0, "ifn", R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "ifunc.o")) << L.all_messages();
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_section *iplt = f.section(".iplt");
  ASSERT_NE(iplt, nullptr);
  EXPECT_EQ(iplt->size, 24u);
  kodo_vma start = f.value("_start");
  std::vector<std::string> rela = lines_with(read_back(out), "rela ");
  EXPECT_EQ(rela, std::vector<std::string>{"rela .rela.dyn " + hex(iplt->vma) + " 247 - " + hex(start + 12)});
  uint32_t bl = f.word(start);
  ASSERT_EQ(bl & 0xfc000003u, BL);
  kodo_vma stub = start + static_cast<kodo_vma>(branch_disp(bl));
  EXPECT_EQ(f.word(start + 4), 0xe8410028u);
  // A PLT call stub: it starts with addis r12,r2 or std r2,40(r1).
  uint32_t w0 = f.word(stub);
  EXPECT_TRUE(w0 == 0xf8410028u || (w0 & 0xffff0000u) == 0x3d820000u) << std::hex << w0;
  remove(out.c_str());
}
