// TLS optimisation of executables: a general-dynamic access to a variable
// of the executable becomes local-exec with no GOT entry; one to a
// variable of a shared library becomes initial-exec through one 8-byte
// GOT entry with a TPREL64 relocation.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

uint32_t ha(uint64_t x) { return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }
uint32_t lo(uint64_t x) { return static_cast<uint32_t>(x & 0xffff); }

// addis r3,r2,v@got@tlsgd@ha; addi r3,r3,v@got@tlsgd@l;
// bl __tls_get_addr(v@tlsgd); nop; blr
obj64 gd_access(const std::string &var) {
  obj64 o;
  o.text(words({0x3c620000, 0x38630000, BL, NOP, BLR}));
  o.global("_start", ".text", 0);
  o.undef(var, STB_GLOBAL, STT_TLS);
  o.undef(".__tls_get_addr");
  o.reloc(".text", 2, var, R_PPC64_GOT_TLSGD16_HA);
  o.reloc(".text", 6, var, R_PPC64_GOT_TLSGD16_LO);
  o.reloc(".text", 8, var, R_PPC64_TLSGD);
  o.reloc(".text", 8, ".__tls_get_addr", R_PPC64_REL24);
  return o;
}

obj64 tls_definitions(bool with_tls_get_addr) {
  obj64 o;
  o.add(".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, zeros(16));
  o.global("x", ".tdata", 8, STT_TLS, 8);
  if (with_tls_get_addr) {
    o.text(words({BLR}));
    o.global(".__tls_get_addr", ".text", 0);
  }
  return o;
}

}  // namespace

TEST(Tls, GeneralDynamicOfOwnVariableBecomesLocalExec) {
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("le"));
    ASSERT_TRUE(L.add(gd_access("x"), "gd.o")) << L.all_messages();
    ASSERT_TRUE(L.add(tls_definitions(false), "tls.o")) << L.all_messages();
    link_options opt;
    opt.tls = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    // The call is gone: a static link needs no __tls_get_addr.
    EXPECT_TRUE(L.messages.empty()) << L.all_messages();
    EXPECT_TRUE(L.undefined.empty());
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_vma start = f.value("_start");
  kodo_section *tdata = f.section(".tdata");
  ASSERT_NE(tdata, nullptr);
  uint64_t tprel = tdata->vma + 8 - (tdata->vma + 0x7000);
  EXPECT_EQ(f.word(start), NOP);
  EXPECT_EQ(f.word(start + 4), 0x3c6d0000u | ha(tprel));  // addis r3,r13,x@tprel@ha
  EXPECT_EQ(f.word(start + 8), NOP);
  EXPECT_EQ(f.word(start + 12), 0x38630000u | lo(tprel));  // addi r3,r3,x@tprel@l
  // Only the GOT header is left.
  kodo_section *got = f.section(".got");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->size, 8u);
  remove(out.c_str());
}

TEST(Tls, GeneralDynamicOfSharedVariableBecomesInitialExec) {
  std::string lib;
  {
    link64 L;
    ASSERT_TRUE(L.open("libtls.so", true));
    ASSERT_TRUE(L.add(tls_definitions(false), "tls.o")) << L.all_messages();
    ASSERT_TRUE(L.link()) << L.all_messages();
    lib = L.take_output();
  }
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("ie"));
    obj64 tga;
    tga.text(words({BLR}));
    tga.global(".__tls_get_addr", ".text", 0);
    ASSERT_TRUE(L.add(gd_access("x"), "gd.o")) << L.all_messages();
    ASSERT_TRUE(L.add(tga, "tga.o")) << L.all_messages();
    ASSERT_TRUE(L.add(lib)) << L.all_messages();
    auto *x = reinterpret_cast<ppc64_link_hash_entry *>(kodo_link_hash_lookup(L.info.hash, "x", false, false, true));
    ASSERT_NE(x, nullptr);
    link_options opt;
    opt.tls = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_vma start = f.value("_start");
  kodo_section *got = f.section(".got");
  ASSERT_NE(got, nullptr);
  // The header and one 8-byte thread-pointer offset.
  EXPECT_EQ(got->size, 16u);
  kodo_vma toc = got->vma + 0x8000, entry = got->vma + 8;
  EXPECT_EQ(f.word(start), 0x3c620000u | ha(entry - toc));      // addis r3,r2,x@got@tprel@ha
  EXPECT_EQ(f.word(start + 4), 0xe8630000u | lo(entry - toc));  // ld r3,x@got@tprel@l(r3)
  EXPECT_EQ(f.word(start + 8), NOP);
  EXPECT_EQ(f.word(start + 12), 0x7c636a14u);  // add r3,r3,r13
  std::vector<std::string> rela = lines_with(read_back(out), "rela ");
  EXPECT_EQ(rela, std::vector<std::string>{"rela .rela.dyn " + hex(entry) + " 73 x 0x0"});
  remove(out.c_str());
  remove(lib.c_str());
}

TEST(Tls, GeneralDynamicThroughTocSlotBecomesLocalExec) {
  // addi r3,r2,.LC0@toc; bl __tls_get_addr (older form, no marker); nop;
  // with the module/offset pair of x in ".toc".
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("tocgd"));
    obj64 o;
    o.text(words({0x38620000, BL, NOP, BLR}));
    o.global("_start", ".text", 0);
    o.undef(".__tls_get_addr");
    o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(16));
    o.local(".LC0", ".toc", 0, STT_OBJECT);
    o.add(".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, zeros(16));
    o.local("x", ".tdata", 4, STT_TLS);
    o.reloc(".text", 2, ".LC0", R_PPC64_TOC16);
    o.reloc(".text", 4, ".__tls_get_addr", R_PPC64_REL24);
    o.reloc(".toc", 0, "x", R_PPC64_DTPMOD64);
    o.reloc(".toc", 8, "x", R_PPC64_DTPREL64);
    ASSERT_TRUE(L.add(o, "tocgd.o")) << L.all_messages();
    link_options opt;
    opt.tls = true;
    ASSERT_TRUE(L.link(opt)) << L.all_messages();
    EXPECT_TRUE(L.undefined.empty());
    out = L.take_output();
  }
  outfile f(out);
  ASSERT_NE(f.f, nullptr);
  kodo_vma start = f.value("_start");
  kodo_section *tdata = f.section(".tdata");
  uint64_t tprel = tdata->vma + 4 - (tdata->vma + 0x7000);
  EXPECT_EQ(f.word(start), 0x3c6d0000u | ha(tprel));      // addis r3,r13,x@tprel@ha
  EXPECT_EQ(f.word(start + 4), NOP);                      // the call
  EXPECT_EQ(f.word(start + 8), 0x38630000u | lo(tprel));  // addi r3,r3,x@tprel@l
  remove(out.c_str());
}

TEST(Tls, OptimisedTlsGetAddrCallStub) {
  // A library providing __tls_get_addr and its optimised form.
  std::string ldso;
  {
    link64 L;
    ASSERT_TRUE(L.open("ld.so", true));
    obj64 o;
    o.text(words({BLR, BLR}));
    o.descriptor("__tls_get_addr", ".text", 0);
    o.descriptor("__tls_get_addr_opt", ".text", 4);
    ASSERT_TRUE(L.add(o, "ldso.o"));
    ASSERT_TRUE(L.link()) << L.all_messages();
    ldso = L.take_output();
  }
  std::string out;
  {
    link64 L;
    ASSERT_TRUE(L.open("user.so", true));
    obj64 o;
    o.text(words({BL, NOP, BLR}));
    o.global(".f", ".text", 0);
    o.undef(".__tls_get_addr");
    o.reloc(".text", 0, ".__tls_get_addr", R_PPC64_REL24);
    ASSERT_TRUE(L.add(o, "user.o"));
    ASSERT_TRUE(L.add(ldso)) << L.all_messages();
    ASSERT_TRUE(L.link()) << L.all_messages();
    out = L.take_output();
  }
  outfile f(out);
  std::vector<std::string> lines = read_back(out);
  // DT_PPC64_TLSOPT: the dynamic linker may use the optimised call.
  std::vector<std::string> dyn = lines_with(lines, "dyn ");
  EXPECT_NE(std::find(dyn.begin(), dyn.end(), "dyn 1879048195 0x0"), dyn.end()) << ::testing::PrintToString(dyn);
  EXPECT_EQ(
      lines_with(lines, "rela .rela.plt "),
      std::vector<std::string>{"rela .rela.plt " + hex(f.section(".plt")->vma + 24) + " 21 __tls_get_addr_opt 0x0"});
  kodo_vma call = f.value(".f");
  uint32_t bl = f.word(call);
  kodo_vma stub = call + static_cast<kodo_vma>((static_cast<int64_t>(bl & 0x3fffffc) ^ 0x2000000) - 0x2000000);
  // The stub restores the TOC itself: the no-op after the call stays.
  EXPECT_EQ(f.word(call + 4), NOP);
  EXPECT_EQ(f.word(stub), 0xe9630000u);          // ld r11,0(r3)
  EXPECT_EQ(f.word(stub + 5 * 4), 0x4d820020u);  // beqlr
  EXPECT_EQ(call - stub, 52u + 24u + (ha(f.section(".plt")->vma + 24 - f.section(".got")->vma - 0x8000) ? 4u : 0u));
  EXPECT_EQ(f.word(call - 4), 0x4e800020u);   // blr
  EXPECT_EQ(f.word(call - 20), 0x4e800421u);  // bctrl
  remove(out.c_str());
  remove(ldso.c_str());
}

// A marker on an instruction that no thread-pointer form replaces (here a
// nop after an initial-exec load) is damaged input: the link reports it and
// fails instead of stopping on an internal error.
TEST(Tls, MarkerOnAnInstructionItCannotRewriteIsRefused) {
  link64 L;
  ASSERT_TRUE(L.open("bad"));
  obj64 o;
  o.text(words({0xe9220000, NOP, BLR}));  // ld r9,x@got@tprel(r2); nop; blr
  o.global("_start", ".text", 0);
  o.undef("x", STB_GLOBAL, STT_TLS);
  o.reloc(".text", 2, "x", R_PPC64_GOT_TPREL16_DS);
  o.reloc(".text", 4, "x", R_PPC64_TLS);
  ASSERT_TRUE(L.add(o, "ie.o")) << L.all_messages();
  ASSERT_TRUE(L.add(tls_definitions(false), "tls.o")) << L.all_messages();
  link_options opt;
  opt.tls = true;
  EXPECT_FALSE(L.link(opt));
  EXPECT_NE(L.all_messages().find("ie.o(.text+0x4): R_PPC64_TLS reloc against `x': error 7"), std::string::npos)
      << L.all_messages();
}

TEST(Tls, LocalDynamicOffsetOfVariableNotDefinedIsRefused) {
  // addis r3,r3,v@dtprel@ha; addi r3,r3,v@dtprel@l: an offset in this
  // library's block, which nothing gives for a variable it does not define.
  for (bool defined : {false, true}) {
    SCOPED_TRACE(defined ? "own variable" : "undefined variable");
    link64 L;
    ASSERT_TRUE(L.open("ld.so", true));
    L.info.unresolved_in_objects = RM_IGNORE;
    obj64 o;
    o.text(words({0x3c630000, 0x38630000, BLR}));
    o.global("f", ".text", 0);
    if (defined) {
      o.add(".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, zeros(16));
      o.global("v", ".tdata", 8, STT_TLS, 8);
    } else {
      o.undef("v", STB_GLOBAL, STT_TLS);
    }
    o.reloc(".text", 2, "v", R_PPC64_DTPREL16_HA);
    o.reloc(".text", 6, "v", R_PPC64_DTPREL16_LO);
    ASSERT_TRUE(L.add(o, "ld.o")) << L.all_messages();
    if (!defined) {
      EXPECT_FALSE(L.link());
      EXPECT_EQ(L.messages.size(), 2u) << L.all_messages();
      EXPECT_TRUE(L.has_message("ld.o(.text+0x2): unresolvable R_PPC64_DTPREL16_HA relocation against symbol `v'"))
          << L.all_messages();
      EXPECT_TRUE(L.has_message("ld.o(.text+0x6): unresolvable R_PPC64_DTPREL16_LO relocation against symbol `v'"))
          << L.all_messages();
      continue;
    }
    ASSERT_TRUE(L.link()) << L.all_messages();
    std::string out = L.take_output();
    outfile f(out);
    ASSERT_NE(f.f, nullptr);
    kodo_vma text = f.value("f");
    // 8 from the block's start, less 0x8000.
    EXPECT_EQ(f.word(text), 0x3c630000u);
    EXPECT_EQ(f.word(text + 4), 0x38638008u);
    remove(out.c_str());
  }
}
