// Branch trampolines: relaxation appends a stub to a section whose
// branches cannot reach their targets, points the branches at it, and the
// final link fills the stub with the target's address.
#include <gtest/gtest.h>

#include "tests/elflink/link_driver.h"
#include "tests/elflink/read_back.h"
#include "tests/elflink/tools.h"

using namespace tfix;

namespace {

// _start calls far_fn twice (one stub serves both) and far_two through a
// conditional branch-and-link; both live 40 MB away.
const char *const near_source = R"(
	.text
	.globl _start
_start:
	bl far_fn
	mr 31, 3
	bl far_fn
	add 31, 31, 3
	li 3, 0
	cmpwi 3, 0
	beql far_two
	add 3, 3, 31
	subi 3, 3, 40
	li 0, 1
	sc
)";

const char *const far_source = R"(
	.section far,"ax",@progbits
	.globl far_fn
far_fn:
	li 3, 40
	blr
	.globl far_two
far_two:
	li 3, 2
	blr
)";

constexpr kodo_vma FAR = 0x04000000;

}  // namespace

TEST(Trampolines, FarCallsRunUnderEmulator) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler and qemu-ppc";
  std::string near_o = assemble(near_source, "near"), far_o = assemble(far_source, "far");
  ASSERT_FALSE(near_o.empty());
  ASSERT_FALSE(far_o.empty());

  // Without relaxation the branches overflow.
  {
    tlink l;
    l.fixed_addr["far"] = FAR;
    ASSERT_TRUE(l.open_output("norelax"));
    ASSERT_TRUE(l.add(near_o));
    ASSERT_TRUE(l.add(far_o));
    ASSERT_TRUE(l.place());
    l.finish();
    EXPECT_EQ(l.overflows,
              (std::vector<std::string>{"R_PPC_REL24 far_fn", "R_PPC_REL24 far_fn", "R_PPC_REL14 far_two"}));
  }

  tlink l;
  l.relax = true;
  l.fixed_addr["far"] = FAR;
  ASSERT_TRUE(l.open_output("relaxed"));
  ASSERT_TRUE(l.add(near_o));
  ASSERT_TRUE(l.add(far_o));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.overflows.empty());

  outfile o(l.out_path);
  kodo_vma start = o.value("_start"), far_fn = o.value("far_fn"), far_two = o.value("far_two");
  EXPECT_EQ(far_fn, FAR);
  kodo_section *text = kodo_get_section_by_name(o.f, ".text");
  ASSERT_NE(text, nullptr);
  // 11 words of code, the branch over the stubs, two stubs of 4 words.
  ASSERT_EQ(text->size, 11 * 4 + 4 + 2 * 16);
  kodo_vma over = start + 11 * 4, stub1 = over + 4, stub2 = stub1 + 16;
  EXPECT_EQ(o.word(over), 0x48000000u + 4 + 32);
  EXPECT_EQ(o.word(start), 0x48000001u | static_cast<uint32_t>(stub1 - start));
  EXPECT_EQ(o.word(start + 8), 0x48000001u | static_cast<uint32_t>(stub1 - start - 8));
  EXPECT_EQ(o.word(start + 24) & ~0xfffcu, 0x41820001u);
  EXPECT_EQ(o.word(start + 24) & 0xfffcu, stub2 - start - 24);
  for (auto [stub, target] : {std::pair{stub1, far_fn}, {stub2, far_two}}) {
    EXPECT_EQ(o.word(stub), 0x3d800000u | (((target + 0x8000) >> 16) & 0xffff));
    EXPECT_EQ(o.word(stub + 4), 0x398c0000u | (target & 0xffff));
    EXPECT_EQ(o.word(stub + 8), 0x7d8903a6u);
    EXPECT_EQ(o.word(stub + 12), 0x4e800420u);
  }
  run_result r = run(l.out_path);
  EXPECT_EQ(r.status, 42);
}

// A relocatable link: a branch into another output section always gets a
// stub, whose address pair goes out as two ordinary relocations.
TEST(Trampolines, RelocatableLinkKeepsAddressPair) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler";
  std::string near_o = assemble(near_source, "near"), far_o = assemble(far_source, "far");
  tlink l;
  l.relax = true;
  ASSERT_TRUE(l.open_output("relaxed.o", true));
  ASSERT_TRUE(l.add(near_o));
  ASSERT_TRUE(l.add(far_o));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish());
  EXPECT_FALSE(l.failed);
  std::vector<std::string> lines = read_back(l.out_path);
  std::vector<std::string> rels = with_prefix(lines, "rel .rela.text ");
  const kodo_vma stub1 = 11 * 4 + 4, stub2 = stub1 + 16;
  auto rel = [](kodo_vma off, unsigned type, const char *sym) {
    char buf[80];
    snprintf(buf, sizeof buf, "rel .rela.text %#llx %u %s 0", static_cast<unsigned long long>(off), type, sym);
    return std::string(buf);
  };
  // The calls now branch within the section (the one sharing a stub keeps
  // a null relocation); the stubs carry HA/LO pairs against the targets.
  EXPECT_EQ(rels, (std::vector<std::string>{rel(stub1 + 2, 6, "far_fn"), rel(stub1 + 6, 4, "far_fn"),
                                            "rel .rela.text 0x8 0  0", rel(stub2 + 2, 6, "far_two"),
                                            rel(stub2 + 6, 4, "far_two")}));
}

// In a shared link the stub is position-independent (32 bytes) and adds
// the target's distance from its own bcl return address.
TEST(Trampolines, SharedLinkStub) {
  if (!have_tools()) GTEST_SKIP() << "needs the assembler";
  const char *const lib_source = R"(
	.text
	.globl entry
entry:
	bl far_local
	blr
	.section far,"ax",@progbits
far_local:
	li 3, 1
	blr
)";
  std::string lib_o = assemble(lib_source, "shlib");
  tlink l;
  l.relax = true;
  l.info.shared = 1;
  l.text_base = 0;
  l.fixed_addr["far"] = FAR;
  ASSERT_TRUE(l.open_output("relaxed.so"));
  ASSERT_TRUE(l.add(lib_o));
  ASSERT_TRUE(l.place());
  ASSERT_TRUE(l.finish(nullptr)) << (l.reports.empty() ? "" : l.reports[0])
                                 << (l.messages.empty() ? "" : l.messages[0]);
  EXPECT_FALSE(l.failed);
  EXPECT_TRUE(l.overflows.empty());
  outfile o(l.out_path);
  kodo_vma entry = o.value("entry"), target = o.value("far_local");
  ASSERT_EQ(target, FAR);
  kodo_vma stub = entry + 8 + 4;
  EXPECT_EQ(o.word(entry), 0x48000001u | static_cast<uint32_t>(stub - entry));
  EXPECT_EQ(o.word(entry + 8), 0x48000000u + 4 + 32);
  const uint32_t words[] = {0x7c0802a6, 0x429f0005, 0x7d8802a6, 0x3d8c0000,
                            0x398c0000, 0x7c0803a6, 0x7d8903a6, 0x4e800420};
  kodo_vma delta = target - (stub + 8);
  for (int i = 0; i < 8; i++) {
    uint32_t w = words[i];
    if (i == 3) w |= ((delta + 0x8000) >> 16) & 0xffff;
    if (i == 4) w |= delta & 0xffff;
    EXPECT_EQ(o.word(stub + 4 * i), w) << i;
  }
}
