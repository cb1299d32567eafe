// What the 64-bit back end records while inputs are added: descriptors
// made up for undefined code entries, archive members loaded for code
// entries of the descriptors they define, shared visibility of code entry
// and descriptor, and the relocation scan's TLS, TOC, branch and dynamic
// relocation records.
#include <gtest/gtest.h>

#include "tests/ppc64link/link64.h"
#include "tests/ppc64link/read_back.h"

using namespace t64;

namespace {

// The cast holds only for a hash table created by the 64-bit back end, whose entries are of this
// larger type. Callers check the result for null where the symbol's existence is itself under
// test.
ppc64_link_hash_entry *entry(link64 &L, const char *name) {
  return reinterpret_cast<ppc64_link_hash_entry *>(kodo_link_hash_lookup(L.info.hash, name, false, false, false));
}

// The branch is the first word of .text, so its relocation and _start both sit at offset 0. The
// callee must stay the last symbol added, because the visibility test reaches it through
// syms.back().
obj64 calls(const std::string &callee) {
  obj64 o;
  o.text(words({BL, NOP, BLR}));
  o.global("_start", ".text", 0);
  o.undef(callee);
  o.reloc(".text", 0, callee, R_PPC64_REL24);
  return o;
}

}  // namespace

TEST(DotSymbols, UndefinedCodeEntryGetsMadeUpWeakDescriptor) {
  link64 L;
  ASSERT_TRUE(L.open("madeup"));
  ASSERT_TRUE(L.add(calls(".foo"), "a.o"));
  ppc64_link_hash_entry *fd = entry(L, "foo"), *fh = entry(L, ".foo");
  ASSERT_TRUE(fd && fh);
  EXPECT_TRUE(fd->made_up && fd->is_descriptor);
  // The made-up descriptor is weak, so it demands no definition of its own, while the code entry
  // the object really named stays a plain undefined symbol.
  EXPECT_EQ(fd->elf.root.type, kodo_link_hash_undefweak);
  EXPECT_TRUE(fd->elf.ref_regular);
  // The two halves must point at each other, since either one may be the starting point for
  // finding its partner.
  EXPECT_EQ(fd->other_half, fh);
  EXPECT_EQ(fh->other_half, fd);
  EXPECT_TRUE(fh->is_code_entry);
  EXPECT_EQ(fh->elf.root.type, kodo_link_hash_undefined);
}

TEST(DotSymbols, ArchiveMemberDefiningTheDescriptorIsLoaded) {
  obj64 member;
  member.text(words({BLR}));
  member.descriptor("bar", ".text");
  std::string ar = write_archive({member}, "lib");
  ASSERT_FALSE(ar.empty());
  link64 L;
  ASSERT_TRUE(L.open("arlookup"));
  // The call goes in before the archive: a member is pulled in only for a symbol that is already
  // undefined when the archive is searched.
  ASSERT_TRUE(L.add(calls(".bar"), "a.o"));
  ASSERT_TRUE(L.add(ar)) << L.all_messages();
  ppc64_link_hash_entry *fd = entry(L, "bar");
  ASSERT_NE(fd, nullptr);
  // The object names only .bar, so a bar defined in .opd can come only from the archive member.
  EXPECT_EQ(fd->elf.root.type, kodo_link_hash_defined);
  EXPECT_EQ(std::string(fd->elf.root.u.def.section->name), ".opd");
  remove(ar.c_str());
}

TEST(DotSymbols, CodeEntryAndDescriptorShareTheStricterVisibility) {
  link64 L;
  ASSERT_TRUE(L.open("vis"));
  obj64 def;
  def.text(words({BLR}));
  def.descriptor("f", ".text");
  ASSERT_TRUE(L.add(def, "def.o"));
  obj64 use = calls(".f");
  // Only the reference to .f is hidden. The descriptor f was defined without that setting, so
  // finding it hidden below shows that the visibility crossed from one half to the other.
  use.syms.back().other = STV_HIDDEN;
  ASSERT_TRUE(L.add(use, "use.o"));
  ppc64_link_hash_entry *fd = entry(L, "f"), *fh = entry(L, ".f");
  ASSERT_TRUE(fd && fh);
  EXPECT_EQ(elf_st_visibility(fd->elf.other), STV_HIDDEN);
  EXPECT_EQ(elf_st_visibility(fh->elf.other), STV_HIDDEN);
  EXPECT_TRUE(fh->undefined_before);
}

TEST(Scan, TlsPairInTocRecordsTheSlots) {
  link64 L;
  ASSERT_TRUE(L.open("scantls"));
  obj64 o;
  o.add(".tbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS, {}).nobits_size = 8;
  o.local("t", ".tbss", 0, STT_TLS);
  // Three doublewords: a module and offset pair at 0 and 8, then a module word at 16 with no
  // offset word after it.
  o.add(".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, zeros(24));
  o.reloc(".toc", 0, "t", R_PPC64_DTPMOD64);
  o.reloc(".toc", 8, "t", R_PPC64_DTPREL64);
  o.reloc(".toc", 16, "t", R_PPC64_DTPMOD64);
  ASSERT_TRUE(L.add(o, "tls.o")) << L.all_messages();
  kodo_file *in = L.info.input_files;
  kodo_section *toc = kodo_get_section_by_name(in, ".toc");
  ppc64_section_data *d = ppc64_section(toc);
  // The TOC arrays in u1 are read only once sec_type says that the section data is of that kind.
  ASSERT_TRUE(d && d->sec_type == sec_toc);
  // Symbol indexes: null, 2 section symbols, then t.
  EXPECT_EQ(d->u1.toc_symbol_indexes[0], 3u);
  // The slot after a module word holds a marker instead of a symbol index: 0xffffffff after the
  // full pair, 0xfffffffe after the lone word. Slot 3 lies past the section's 24 bytes, so the
  // array needs one entry more than the section has doublewords.
  EXPECT_EQ(d->u1.toc_symbol_indexes[1], 0xffffffffu);
  EXPECT_EQ(d->u1.toc_symbol_indexes[2], 3u);
  EXPECT_EQ(d->u1.toc_symbol_indexes[3], 0xfffffffeu);
  // A pair, and a lone module word; the offset half adds nothing.
  EXPECT_EQ(ppc64::local_usage(in)[3], ppc64::TLS_IN_TOC | ppc64::TLS_TLS | ppc64::TLS_GD | ppc64::TLS_LD);
  EXPECT_TRUE(toc->has_tls_reloc);
}

TEST(Scan, BranchAndCallRecords) {
  struct scan_case {
    const char *what;
    std::function<void(obj64 &)> build;
    bool tls_get_addr_call, has_14bit;
  };
  const scan_case cases[] = {
      {"a call of __tls_get_addr after its TLSGD marker is the newer form",
       [](obj64 &o) {
         o.undef("x", STB_GLOBAL, STT_TLS);
         // The marker shares offset 0 with the call and has to be added before it, so that the
         // scan meets it first.
         o.reloc(".text", 0, "x", R_PPC64_TLSGD);
         o.reloc(".text", 0, "__tls_get_addr", R_PPC64_REL24);
       },
       false, false},
      {"the same call without a marker is the older form",
       [](obj64 &o) { o.reloc(".text", 0, "__tls_get_addr", R_PPC64_REL24); }, true, false},
      {"a 14-bit branch to another section", [](obj64 &o) { o.reloc(".text", 4, ".other", R_PPC64_REL14); }, false,
       true},
      {"a 14-bit branch within the section", [](obj64 &o) { o.reloc(".text", 4, ".text", R_PPC64_REL14, 8); }, false,
       false},
  };
  for (const scan_case &c : cases) {
    SCOPED_TRACE(c.what);
    link64 L;
    ASSERT_TRUE(L.open("scanbr"));
    obj64 o;
    // The word at 0 carries the call relocations of the cases and the word at 4 the 14-bit branch
    // ones.
    o.text(words({BL, 0x41820000, BLR}));
    o.text(words({BLR}), ".other");
    o.global("_start", ".text", 0);
    o.undef("__tls_get_addr");
    // Each case adds its relocations last, when the sections and symbols they name are already in
    // the object.
    c.build(o);
    ASSERT_TRUE(L.add(o, "br.o")) << L.all_messages();
    kodo_section *text = kodo_get_section_by_name(L.info.input_files, ".text");
    EXPECT_EQ(text->has_tls_get_addr_call, c.tls_get_addr_call);
    EXPECT_EQ(ppc64::has_14bit_branch(text), c.has_14bit);
  }
}

TEST(Scan, SharedRel32CountsForGlobalsOnly) {
  link64 L;
  ASSERT_TRUE(L.open("scanrel32", true));
  obj64 o;
  o.data(zeros(16));
  o.global("g", ".data", 8, STT_OBJECT, 8);
  // A PC-relative relocation against a global of a shared library stays dynamic, as another module
  // may supply g. It therefore counts in both count and pc_count.
  o.reloc(".data", 0, "g", R_PPC64_REL32);
  // This one reaches the same address, .data+8, but through the section symbol. The distance
  // within the section is fixed at link time, so no local record may appear.
  o.reloc(".data", 4, ".data", R_PPC64_REL32, 8);
  ASSERT_TRUE(L.add(o, "rel32.o")) << L.all_messages();
  ppc64_dyn_reloc_count *p = entry(L, "g")->dynamic_relocs;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 1u);
  EXPECT_EQ(p->pc_count, 1u);
  EXPECT_EQ(p->next, nullptr);
  kodo_section *data = kodo_get_section_by_name(L.info.input_files, ".data");
  EXPECT_EQ(elf_local_dynrel(elf_sec_data(data)), nullptr);
}

// The refusal comes from the scan while the object is added, before any link step runs.
TEST(Scan, PltRelocationAgainstLocalSymbolFails) {
  link64 L;
  ASSERT_TRUE(L.open("scanplt"));
  obj64 o;
  o.text(words({0x3d820000, BLR}));
  o.local("l", ".text", 4, STT_FUNC);
  // The 16-bit field is the second half of the first instruction word, hence offset 2.
  o.reloc(".text", 2, "l", R_PPC64_PLT16_HA);
  EXPECT_FALSE(L.add(o, "plt.o"));
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
}
