// Relocation of sections: the reports of relocations that cannot be
// applied, calls of weak undefined functions, the alignment form of
// dynamic address relocations, and descriptor and TOC editing of inputs
// with irregular or unused entries.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

// Each case puts one relocation on a section of two words. The symbol is absolute with value 0, so
// the addend alone is the value to be stored.
TEST(Relocate, ReportsWhatCannotBeApplied) {
  struct bad_case {
    const char *what;
    uint32_t insn;
    unsigned type;
    uint64_t offset;
    int64_t addend;
    const char *message;
  };
  // The 16-bit cases use offset 2, the low half of a big-endian instruction word. Value 6 leaves 2
  // when divided by 4; value 8 would suit an ordinary DS field but not the quadword load, which
  // needs 16. In the last case a 4-byte field at offset 6 ends at 10, past the 8-byte section.
  const bad_case cases[] = {
      {"a DS field that is not a multiple of 4", 0xe8630000, R_PPC64_ADDR16_DS, 2, 6,
       "bad.o: error: relocation R_PPC64_ADDR16_DS not a multiple of 4"},
      {"a quadword load needs a multiple of 16", 0xe0630000, R_PPC64_ADDR16_LO_DS, 2, 8,
       "bad.o: error: relocation R_PPC64_ADDR16_LO_DS not a multiple of 16"},
      {"a type without descriptor", NOP, 200, 0, 0, "bad.o: unknown relocation type 200 for symbol abs"},
      {"a dynamic-only type in an object", NOP, R_PPC64_JMP_SLOT, 0, 0,
       "bad.o: relocation R_PPC64_JMP_SLOT is not supported for symbol abs."},
      {"a field beyond the section", NOP, R_PPC64_ADDR32, 6, 0,
       "bad.o(.text+0x6): R_PPC64_ADDR32 reloc against `abs': error"},
  };
  for (const bad_case &c : cases) {
    SCOPED_TRACE(c.what);
    link64 L;
    ASSERT_TRUE(L.open("bad"));
    obj64 o;
    o.text(words({c.insn, BLR}));
    o.global("_start", ".text", 0);
    o.global("abs", "*ABS*", 0, STT_NOTYPE);
    o.reloc(".text", c.offset, "abs", c.type, c.addend);
    // Reading the object must succeed even with a bad type; it is the link that has to fail.
    ASSERT_TRUE(L.add(o, "bad.o")) << L.all_messages();
    EXPECT_FALSE(L.link());
    EXPECT_TRUE(L.has_message(c.message)) << L.all_messages();
  }
}

TEST(Relocate, CallOfWeakUndefinedFunctionBecomesNop) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("weakcall"));
    obj64 o;
    o.text(words({BL, NOP, BLR}));
    o.global("_start", ".text", 0);
    // Nothing defines this symbol, and being weak it must not stop the link, so the call has no
    // target and the BL word is expected to be replaced by NOP.
    o.undef(".maybe", STB_WEAK);
    o.reloc(".text", 0, ".maybe", R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "weak.o"));
    ASSERT_TRUE(L.link()) << L.all_messages();
    // The path is taken out before the block ends, because the file is read after L is gone.
    out = L.take_output();
  }
  outfile f(out);
  EXPECT_EQ(f.word(f.value("_start")), NOP);
  remove(out.c_str());
}

TEST(Relocate, UnalignedAddressInSharedOutputIsUaddr64) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("uaddr.so", true));
    obj64 o;
    o.data(zeros(16));
    o.global("g", ".data", 0, STT_OBJECT, 4);
    // Offset 4 is not a multiple of 8, so the doubleword is unaligned and the plain ADDR64 type
    // does not fit the dynamic relocation.
    o.reloc(".data", 4, "g", R_PPC64_ADDR64);
    ASSERT_TRUE(L.add(o, "u.o"));
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  std::vector<std::string> rela = lines_with(read_back(out), "rela ");
  // Type 43 is R_PPC64_UADDR64. Comparing the whole list also proves that this is the only dynamic
  // relocation.
  EXPECT_EQ(rela, std::vector<std::string>{"rela .rela.dyn " + hex(f.section(".data")->vma + 4) + " 43 g 0x0"});
  remove(out.c_str());
}

TEST(EditOpd, IrregularArrayIsReportedAndLeftAlone) {
  struct opd_case {
    const char *what;
    std::function<void(obj64 &)> damage;
    const char *message;
  };
  const opd_case cases[] = {
      {"a gap of 32 bytes between descriptors",
       [](obj64 &o) {
         obj64::sec *opd = o.find(".opd");
         // The two descriptors fill 48 bytes, with the relocations of the second at 24 and 32.
         // Moving those to 32 and 40 leaves 32 bytes before the second descriptor, which then ends
         // at 56.
         opd->data.resize(56, 0);
         opd->relocs[2].offset = 32;
         opd->relocs[3].offset = 40;
       },
       "edit.o: .opd is not a regular array of opd entries"},
      {"an unexpected type", [](obj64 &o) { o.find(".opd")->relocs[2].type = R_PPC64_ADDR32; },
       "edit.o: unexpected reloc type 1 in .opd section"},
  };
  for (const opd_case &c : cases) {
    SCOPED_TRACE(c.what);
    link64 L;
    ASSERT_TRUE(L.open("badopd"));
    obj64 o;
    o.text(words({BL, NOP, BLR}), ".text._start");
    o.text(words({BLR}), ".text.f");
    o.text(words({BLR}), ".text.g");
    o.global("_start", ".text._start", 0);
    o.reloc(".text._start", 0, ".text.f", R_PPC64_REL24);
    o.descriptor("f", ".text.f");
    o.descriptor("g", ".text.g");
    c.damage(o);
    ASSERT_TRUE(L.add(o, "edit.o")) << L.all_messages();
    kodo_section *opd = kodo_get_section_by_name(L.info.input_files, ".opd");
    // Recorded before the link, to show afterwards that editing did not shrink the section.
    kodo_size_type size = opd->size;
    link_options opt;
    opt.edit = true;
    opt.stubs = false;
    // The result is not checked: the test is about the message and the untouched section, whose
    // opd_entry_moves must stay null.
    L.link(opt);
    EXPECT_TRUE(L.has_message(c.message)) << L.all_messages();
    EXPECT_EQ(opd->size, size);
    EXPECT_EQ(ppc64_section(opd)->u2.opd_entry_moves, nullptr);
  }
}

TEST(EditToc, SlotUsedOnlyByDiscardedCodeIsRemoved) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("edittoc"));
    // With section collection on, .text.unused is dropped because nothing reachable from _start
    // refers to it. That leaves slot 1 without a user.
    L.info.gc_sections = 1;
    obj64 o;
    // _start loads slot 2; the unused function loads slot 1.
    o.text(words({0xe8620000, BLR}), ".text._start");
    o.text(words({0xe8620000, BLR}), ".text.unused");
    o.global("_start", ".text._start", 0);
    o.reloc(".text._start", 2, ".toc", R_PPC64_TOC16_DS, 16);
    o.reloc(".text.unused", 2, ".toc", R_PPC64_TOC16_DS, 8);
    // Each pair of words is one 8-byte slot, and the distinct low words show which slots survive.
    o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, words({0, 0x11111111, 0, 0x22222222, 0, 0x33333333}));
    o.local("slot2", ".toc", 16, STT_OBJECT);
    ASSERT_TRUE(L.add(o, "toc.o"));
    link_options opt;
    opt.edit = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_section *got = f.section(".got");
  ASSERT_NE(got, nullptr);
  // Slot 1 is gone: slot 0 stays (nothing references it from discarded
  // code), slot 2 moved down to 8.
  EXPECT_EQ(got->size, 16u);
  EXPECT_EQ(f.dword(got->vma), 0x11111111u);
  EXPECT_EQ(f.dword(got->vma + 8), 0x33333333u);
  // The TOC pointer is taken as 0x8000 past the start of .got. The slot at 8 is then at
  // displacement 8 - 0x8000, whose low 16 bits are 0x8008, so the load becomes 0xe8628008.
  kodo_vma toc = got->vma + 0x8000;
  EXPECT_EQ(f.word(f.value("_start")), 0xe8620000u | static_cast<uint32_t>((got->vma + 8 - toc) & 0xfffc));
  // The symbol has to follow its slot from offset 16 to 8.
  EXPECT_EQ(f.value("slot2"), got->vma + 8);
  remove(out.c_str());
}
