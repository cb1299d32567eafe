// Shared objects: a call of an undefined function goes through a PLT call
// stub with the TOC restored after it, ".glink" holds the resolver and its
// branch table, ".rela.plt" the JMP_SLOT relocation, data references get
// dynamic relocations (by symbol or RELATIVE), and the dynamic tags point
// at all of it.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

uint32_t ha(uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
uint32_t lo(uint64_t x) { return static_cast<uint32_t>(x & 0xffff); }

obj64 library_object() {
  obj64 o;
  // .f: bl .ext; nop; blr
  o.text(words({BL, NOP, BLR}));
  o.descriptor("f", ".text", 0);
  o.global(".f", ".text", 0);
  o.undef(".ext");
  o.reloc(".text", 0, ".ext", R_PPC64_REL24);
  o.data(zeros(16));
  o.global("gvar", ".data", 8, STT_OBJECT, 8);
  o.reloc(".data", 0, "gvar", R_PPC64_ADDR64);
  o.reloc(".data", 8, ".data", R_PPC64_ADDR64, 8);
  return o;
}

}  // namespace

TEST(SharedObject, PltCallStubGlinkAndDynamicRelocations) {
  std::string out;
  std::string stats;
  {
    link64 L;
    ASSERT_TRUE(L.open("lib.so", true));
    L.info.unresolved_in_objects = RM_IGNORE;
    ASSERT_TRUE(L.add(library_object(), "lib.o")) << L.all_messages();
    ASSERT_TRUE(L.link()) << L.all_messages();
    EXPECT_TRUE(L.undefined.empty());
    ASSERT_NE(L.stats, nullptr);
    stats = L.stats;
    out = L.take_output();
  }
  EXPECT_EQ(stats,
            "linker stubs in 1 group\n  branch       0\n  toc adjust   0\n  long branch  0\n"
            "  long toc adj 0\n  plt call     1");
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_section *plt = f.section(".plt"), *got = f.section(".got"), *text = f.section(".text");
  ASSERT_TRUE(plt && got && text);
  EXPECT_EQ(plt->size, 48u);  // reserved entry, then one entry

  std::vector<std::string> lines = read_back(out);
  // JMP_SLOT of ext at the first PLT entry.
  std::vector<std::string> jmp = lines_with(lines, "rela .rela.plt ");
  ASSERT_EQ(jmp.size(), 1u);
  EXPECT_EQ(jmp[0], "rela .rela.plt " + hex(plt->vma + 24) + " 21 ext 0x0");
  // The data: ADDR64 naming gvar, RELATIVE for the local address, and
  // RELATIVE for both doublewords of the descriptor of f.
  kodo_vma data = f.section(".data")->vma, opd = f.section(".opd")->vma;
  kodo_vma f_code = f.value(".f");
  kodo_vma toc = got->vma + 0x8000;
  std::vector<std::string> dyn = lines_with(lines, "rela .rela.dyn ");
  auto has = [&](const std::string &l) { return std::find(dyn.begin(), dyn.end(), l) != dyn.end(); };
  EXPECT_TRUE(has("rela .rela.dyn " + hex(data) + " 38 gvar 0x0")) << ::testing::PrintToString(dyn);
  EXPECT_TRUE(has("rela .rela.dyn " + hex(data + 8) + " 22 - " + hex(data + 8))) << ::testing::PrintToString(dyn);
  EXPECT_TRUE(has("rela .rela.dyn " + hex(opd) + " 22 - " + hex(f_code))) << ::testing::PrintToString(dyn);
  EXPECT_TRUE(has("rela .rela.dyn " + hex(opd + 8) + " 22 - " + hex(toc))) << ::testing::PrintToString(dyn);
  EXPECT_EQ(dyn.size(), 4u);
  // The relocated words hold the values too.
  EXPECT_EQ(f.dword(data + 8), data + 8);
  EXPECT_EQ(f.dword(opd), f_code);
  EXPECT_EQ(f.dword(opd + 8), toc);

  // Dynamic tags.
  kodo_vma glink = 0;
  for (const std::string &l : lines_with(lines, "dyn "))
    if (l.compare(0, 14, "dyn DT_LOPROC ") == 0)  // DT_PPC64_GLINK
      glink = strtoull(l.substr(l.rfind(' ') + 1).c_str(), nullptr, 16) - 32;
  ASSERT_NE(glink, 0u) << ::testing::PrintToString(lines_with(lines, "dyn "));
  bool pltgot = false, jmprel = false;
  for (const std::string &l : lines_with(lines, "dyn ")) {
    pltgot |= l == "dyn DT_PLTGOT " + hex(plt->vma);
    jmprel |= l == "dyn DT_PLTRELSZ 0x18";
  }
  EXPECT_TRUE(pltgot && jmprel) << ::testing::PrintToString(lines_with(lines, "dyn "));

  // ".glink": PLT address relative to it, the resolver, then li r0,0 and a
  // branch back to the resolver's start at offset 8.
  EXPECT_EQ(f.dword(glink), plt->vma - 16 - glink);
  EXPECT_EQ(f.word(glink + 8), 0x7d8802a6u);
  EXPECT_EQ(f.word(glink + 48), 0x4e800420u);
  EXPECT_EQ(f.word(glink + 60), NOP);
  EXPECT_EQ(f.word(glink + 64), 0x38000000u);
  EXPECT_EQ(f.word(glink + 68), B | static_cast<uint32_t>((8 - 68) & 0x3fffffc));

  // The call: to the stub, with the TOC restored after it.
  kodo_vma call = f_code;
  uint32_t bl = f.word(call);
  ASSERT_EQ(bl & 0xfc000003u, BL);
  kodo_vma stub = call + ((static_cast<int64_t>(bl & 0x3fffffc) ^ 0x2000000) - 0x2000000);
  EXPECT_EQ(f.word(call + 4), 0xe8410028u);
  uint64_t off = plt->vma + 24 - toc;
  std::vector<uint32_t> want;
  if (ha(off) != 0)
    want = {0x3d820000 | ha(off),      0xf8410028, 0xe96c0000 | lo(off), 0x7d6903a6, 0xe84c0000 | lo(off + 8),
            0xe96c0000 | lo(off + 16), 0x4e800420};
  else
    want = {0xf8410028, 0xe9620000 | lo(off), 0x7d6903a6, 0xe9620000 | lo(off + 16), 0xe8420000 | lo(off + 8),
            0x4e800420};
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(f.word(stub + 4 * i), want[i]) << "stub word " << i;
  // The GOT header holds the TOC pointer.
  EXPECT_EQ(f.dword(got->vma), toc);
  // ext is a dynamic symbol; the hidden code entry .ext is not.
  EXPECT_FALSE(lines_with(lines, "dynsym ext ").empty());
  EXPECT_TRUE(lines_with(lines, "dynsym .ext ").empty());
  remove(out.c_str());
}

namespace {

// A library with a function lf and variables var (8 bytes) and zvar (of
// size 0).
std::string write_library(const std::string &tag) {
  link64 L;
  if (!L.open(tag, true)) return "";
  obj64 o;
  o.text(words({BLR}));
  o.descriptor("lf", ".text");
  o.global(".lf", ".text", 0);
  o.data(zeros(16));
  o.global("var", ".data", 0, STT_OBJECT, 8);
  o.global("zvar", ".data", 8, STT_OBJECT, 0);
  if (!L.add(o, "libo.o") || !L.link()) return "";
  return L.take_output();
}

// lis r3,v@ha; addi r3,r3,v@l; bl .lf; nop; blr
obj64 uses(const std::string &var) {
  obj64 o;
  o.text(words({0x3c600000, 0x38630000, BL, NOP, BLR}));
  o.global("_start", ".text", 0);
  o.undef(var);
  o.undef(".lf");
  o.reloc(".text", 2, var, R_PPC64_ADDR16_HA);
  o.reloc(".text", 6, var, R_PPC64_ADDR16_LO);
  o.reloc(".text", 8, ".lf", R_PPC64_REL24);
  return o;
}

}  // namespace

TEST(SharedObject, ExecutableCopiesVariablesAndCallsThroughPlt) {
  std::string lib = write_library("libv.so");
  ASSERT_FALSE(lib.empty());
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("exe"));
    ASSERT_TRUE(L.add(uses("var"), "exe.o")) << L.all_messages();
    ASSERT_TRUE(L.add(lib)) << L.all_messages();
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  std::vector<std::string> lines = read_back(out);
  kodo_vma var = f.value("var");
  kodo_section *bss = f.section(".bss");
  ASSERT_NE(bss, nullptr);
  EXPECT_TRUE(var >= bss->vma && var < bss->vma + bss->size);
  std::vector<std::string> rela = lines_with(lines, "rela ");
  kodo_vma plt = f.section(".plt")->vma;
  EXPECT_EQ(rela, (std::vector<std::string>{"rela .rela.dyn " + hex(var) + " 19 var 0x0",
                                            "rela .rela.plt " + hex(plt + 24) + " 21 lf 0x0"}));
  kodo_vma start = f.value("_start");
  EXPECT_EQ(f.word(start), 0x3c600000u | static_cast<uint32_t>(((var + 0x8000) >> 16) & 0xffff));
  EXPECT_EQ(f.word(start + 4), 0x38630000u | static_cast<uint32_t>(var & 0xffff));
  EXPECT_EQ(f.word(start + 12), 0xe8410028u);
  bool interp = false, debug = false;
  for (const std::string &l : lines) debug |= l.compare(0, 13, "dyn DT_DEBUG ") == 0;
  kodo_section *s = f.section(".interp");
  if (s) {
    std::vector<unsigned char> buf(s->size);
    interp = kodo_get_section_contents(f.f, s, buf.data(), 0, s->size) &&
             std::string(reinterpret_cast<char *>(buf.data()), s->size) == std::string("/usr/lib/ld.so.1", 17);
  }
  EXPECT_TRUE(interp);
  EXPECT_TRUE(debug);
  remove(out.c_str());
  remove(lib.c_str());
}

TEST(SharedObject, ZeroSizeVariableGetsNoCopy) {
  std::string lib = write_library("libz.so");
  ASSERT_FALSE(lib.empty());
  link64 L;
  ASSERT_TRUE(L.open("zexe"));
  ASSERT_TRUE(L.add(uses("zvar"), "exe.o")) << L.all_messages();
  ASSERT_TRUE(L.add(lib)) << L.all_messages();
  EXPECT_FALSE(L.link());
  EXPECT_TRUE(L.has_message("dynamic variable `zvar' is zero size")) << L.all_messages();
  EXPECT_TRUE(L.has_message("unresolvable R_PPC64_ADDR16_HA relocation against symbol `zvar'")) << L.all_messages();
  remove(lib.c_str());
}

TEST(SharedObject, PltCallStubSizeFollowsTheTocOffset) {
  // A call of ext from .f; ".toc" sizes put the PLT entry at a chosen
  // offset from the TOC pointer: header (8) + toc + reserved PLT entry.
  struct size_case {
    uint64_t off;
    unsigned size;
  };
  const size_case cases[] = {{0x7ff0, 28}, {0x10000, 28}, {0x17ff8, 32}, {0x100, 24}};
  for (const size_case &c : cases) {
    SCOPED_TRACE(hex(c.off));
    std::string out;
    {
      link64 L;
      ASSERT_TRUE(L.open("stubsize.so", true));
      L.info.unresolved_in_objects = RM_IGNORE;
      obj64 o;
      o.text(words({BL, NOP, BLR}));
      o.global(".f", ".text", 0);
      o.undef(".ext");
      o.reloc(".text", 0, ".ext", R_PPC64_REL24);
      o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(c.off + 0x8000 - 32));
      ASSERT_TRUE(L.add(o, "o.o"));
      ASSERT_TRUE(L.link()) << L.all_messages();
      out = L.take_output();
    }
    outfile f(out);
    kodo_vma toc = f.section(".got")->vma + 0x8000, plt = f.section(".plt")->vma;
    ASSERT_EQ(plt + 24 - toc, c.off);
    kodo_vma stub = f.section(".text")->vma, call = f.value(".f");
    EXPECT_EQ(call - stub, c.size);
    uint64_t off = c.off;
    std::vector<uint32_t> want;
    if (ha(off) != 0) {
      want = {0x3d820000 | ha(off), 0xf8410028, 0xe96c0000 | lo(off)};
      if (ha(off + 16) != ha(off)) {
        want.push_back(0x398c0000 | lo(off));
        off = 0;
      }
      want.insert(want.end(), {0x7d6903a6, 0xe84c0000 | lo(off + 8), 0xe96c0000 | lo(off + 16), 0x4e800420});
    } else {
      want = {0xf8410028, 0xe9620000 | lo(off)};
      if (ha(off + 16) != ha(off)) {
        want.push_back(0x38420000 | lo(off));
        off = 0;
      }
      want.insert(want.end(), {0x7d6903a6, 0xe9620000 | lo(off + 16), 0xe8420000 | lo(off + 8), 0x4e800420});
    }
    ASSERT_EQ(want.size() * 4, c.size);
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(f.word(stub + 4 * i), want[i]) << "word " << i;
    remove(out.c_str());
  }
}

TEST(SharedObject, GlinkBranchTableGrowsPastIndex0x8000) {
  // 32769 PLT entries: the last takes lis/ori, so ".glink" grows by 12.
  constexpr unsigned n = 32769;
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("manyplt.so", true));
    L.info.unresolved_in_objects = RM_IGNORE;
    obj64 o;
    std::vector<uint8_t> code;
    for (unsigned i = 0; i < n; i++) {
      std::vector<uint8_t> w = words({BL, NOP});
      code.insert(code.end(), w.begin(), w.end());
      std::string name = ".e" + std::to_string(i);
      o.undef(name);
    }
    o.text(code);
    for (unsigned i = 0; i < n; i++) o.reloc(".text", 8 * i, ".e" + std::to_string(i), R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "many.o"));
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  kodo_section *dynamic = f.section(".dynamic");
  ASSERT_NE(dynamic, nullptr);
  kodo_vma glink = 0;
  for (kodo_vma p = dynamic->vma; p + 16 <= dynamic->vma + dynamic->size; p += 16)
    if (f.dword(p) == DT_PPC64_GLINK) glink = f.dword(p + 8) - 32;
  ASSERT_NE(glink, 0u);
  kodo_section *text = f.section(".text");
  // 64 bytes of resolver, 32768 li/b pairs, one lis/ori/b.
  kodo_vma last = glink + 64 + 32768 * 8;
  ASSERT_LE(last + 12, text->vma + text->size);
  EXPECT_EQ(f.word(last - 8), 0x38007fffu);
  EXPECT_EQ(f.word(last), 0x3c000000u);
  EXPECT_EQ(f.word(last + 4), 0x60008000u);
  EXPECT_EQ(f.word(last + 8), B | static_cast<uint32_t>((glink + 8 - (last + 8)) & 0x3fffffc));
  EXPECT_EQ(f.section(".plt")->size, 24u * (n + 1));
  remove(out.c_str());
}

TEST(SharedObject, AbsoluteSymbolTakesNoDynamicRelocation) {
  // K = 0x1234 through its GOT word, the halves of an address, two data
  // words and a TOC word.  Bound locally it has that value wherever the
  // output is loaded; exported it is relocated by its dynamic symbol.
  struct abs_case {
    const char *what;
    unsigned bind, other;
    bool symbolic, by_symbol;
  };
  const abs_case cases[] = {
      {"-Bsymbolic", STB_GLOBAL, STV_DEFAULT, true, false},
      {"hidden", STB_GLOBAL, STV_HIDDEN, false, false},
      {"local", STB_LOCAL, STV_DEFAULT, false, false},
      {"exported", STB_GLOBAL, STV_DEFAULT, false, true},
  };
  for (const abs_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    {
      link64 L;
      ASSERT_TRUE(L.open("abs.so", true));
      L.info.symbolic = c.symbolic;
      obj64 o;
      o.text(words({0xe8620000, 0x3c800000, 0x38840000, BLR}));  // ld r3,K@got(r2); lis r4,K@ha; addi r4,r4,K@l
      o.data(zeros(16));
      o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(8));
      o.global("f", ".text", 0);
      o.local("tocw", ".toc", 0);
      o.syms.push_back({"K", "*ABS*", 0x1234, 0, c.bind, STT_NOTYPE, c.other});
      o.reloc(".text", 2, "K", R_PPC64_GOT16_DS);
      o.reloc(".text", 6, "K", R_PPC64_ADDR16_HA);
      o.reloc(".text", 10, "K", R_PPC64_ADDR16_LO);
      o.reloc(".data", 0, "K", R_PPC64_ADDR64);
      o.reloc(".data", 8, "K", R_PPC64_ADDR64, 8);
      o.reloc(".toc", 0, "K", R_PPC64_ADDR64);
      ASSERT_TRUE(L.add(o, "abs.o")) << L.all_messages();
      ASSERT_TRUE(L.link()) << L.all_messages();
      out = L.take_output();
    }
    outfile f(out);
    ASSERT_NE(f.f, nullptr);
    std::vector<std::string> lines = read_back(out);
    std::vector<std::string> rela = lines_with(lines, "rela ");
    kodo_vma data = f.section(".data")->vma, text = f.value("f"), tocw = f.value("tocw");
    kodo_vma toc = f.section(".got")->vma + 0x8000;
    kodo_vma got_word = toc + static_cast<int16_t>(f.word(text) & 0xffff);
    if (c.by_symbol) {
      std::vector<std::string> want = {
          "rela .rela.dyn " + hex(text + 6) + " 6 K 0x0", "rela .rela.dyn " + hex(text + 10) + " 4 K 0x0",
          "rela .rela.dyn " + hex(data) + " 38 K 0x0",    "rela .rela.dyn " + hex(data + 8) + " 38 K 0x8",
          "rela .rela.dyn " + hex(tocw) + " 38 K 0x0",    "rela .rela.dyn " + hex(got_word) + " 20 K 0x0"};
      std::sort(rela.begin(), rela.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(rela, want);
      remove(out.c_str());
      continue;
    }
    EXPECT_EQ(rela, std::vector<std::string>{});
    EXPECT_EQ(f.dword(got_word), 0x1234u);
    EXPECT_EQ(f.word(text + 4), 0x3c800000u);
    EXPECT_EQ(f.word(text + 8), 0x38841234u);
    EXPECT_EQ(f.dword(data), 0x1234u);
    EXPECT_EQ(f.dword(data + 8), 0x123cu);
    EXPECT_EQ(f.dword(tocw), 0x1234u);
    remove(out.c_str());
  }
}

TEST(SharedObject, PcRelativeWordOfAbsoluteSymbol) {
  // Words K - . (32 and 64 bits): the distance changes with the address
  // the output is loaded at.  Exported, K is relocated by its dynamic
  // symbol; bound locally, or named by no symbol at all (a relocation
  // against the absolute section, the value in its addend), no dynamic
  // relocation gives the distance and the link is refused.
  struct pcrel_case {
    const char *what;
    unsigned bind, other;
    bool symbolic, by_symbol, no_symbol;
  };
  const pcrel_case cases[] = {
      {"-Bsymbolic", STB_GLOBAL, STV_DEFAULT, true, false, false},
      {"hidden", STB_GLOBAL, STV_HIDDEN, false, false, false},
      {"local", STB_LOCAL, STV_DEFAULT, false, false, false},
      {"exported", STB_GLOBAL, STV_DEFAULT, false, true, false},
      {"no symbol", STB_GLOBAL, STV_DEFAULT, false, false, true},
  };
  for (const pcrel_case &c : cases) {
    SCOPED_TRACE(c.what);
    link64 L;
    ASSERT_TRUE(L.open("pcabs.so", true));
    L.info.symbolic = c.symbolic;
    obj64 o;
    o.text(words({BLR}));
    o.data(zeros(16));
    o.global("f", ".text", 0);
    o.syms.push_back({"K", "*ABS*", 0x1234, 0, c.bind, STT_NOTYPE, c.other});
    const char *target = c.no_symbol ? "" : "K";
    int64_t addend = c.no_symbol ? 0x1234 : 0;
    std::string shown = c.no_symbol ? "*ABS*" : "K";
    o.reloc(".data", 0, target, R_PPC64_REL32, addend);
    o.reloc(".data", 8, target, R_PPC64_REL64, addend);
    ASSERT_TRUE(L.add(o, "pcabs.o")) << L.all_messages();
    if (!c.by_symbol) {
      EXPECT_FALSE(L.link());
      EXPECT_EQ(L.messages.size(), 2u) << L.all_messages();
      EXPECT_TRUE(L.has_message("pcabs.o(.data+0x0): R_PPC64_REL32 relocation against absolute symbol `" + shown +
                                "' cannot be used in a position-independent output"))
          << L.all_messages();
      EXPECT_TRUE(L.has_message("pcabs.o(.data+0x8): R_PPC64_REL64 relocation against absolute symbol `" + shown +
                                "' cannot be used in a position-independent output"))
          << L.all_messages();
      continue;
    }
    ASSERT_TRUE(L.link()) << L.all_messages();
    std::string out = L.take_output();
    outfile f(out);
    ASSERT_NE(f.f, nullptr);
    kodo_vma data = f.section(".data")->vma;
    std::vector<std::string> rela = lines_with(read_back(out), "rela ");
    EXPECT_EQ(rela, (std::vector<std::string>{"rela .rela.dyn " + hex(data) + " 26 K 0x0",
                                              "rela .rela.dyn " + hex(data + 8) + " 44 K 0x0"}));
    remove(out.c_str());
  }
}
