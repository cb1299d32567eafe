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
obj64 gd_access(const std::string &var)
{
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

obj64 tls_definitions(bool with_tls_get_addr)
{
  obj64 o;
  o.add(".tdata", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, zeros(16));
  o.global("x", ".tdata", 8, STT_TLS, 8);
  if (with_tls_get_addr) {
    o.text(words({BLR}));
    o.global(".__tls_get_addr", ".text", 0);
  }
  return o;
}

} // namespace

TEST(Tls, GeneralDynamicOfOwnVariableBecomesLocalExec)
{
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

TEST(Tls, GeneralDynamicOfSharedVariableBecomesInitialExec)
{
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
  EXPECT_EQ(f.word(start), 0x3c620000u | ha(entry - toc));       // addis r3,r2,x@got@tprel@ha
  EXPECT_EQ(f.word(start + 4), 0xe8630000u | lo(entry - toc));   // ld r3,x@got@tprel@l(r3)
  EXPECT_EQ(f.word(start + 8), NOP);
  EXPECT_EQ(f.word(start + 12), 0x7c636a14u);                    // add r3,r3,r13
  std::vector<std::string> rela = lines_with(read_back(out), "rela ");
  EXPECT_EQ(rela, std::vector<std::string>{"rela .rela.dyn " + hex(entry) + " 73 x 0x0"});
  remove(out.c_str());
  remove(lib.c_str());
}
