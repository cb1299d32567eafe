// Writing ELF files through the library: objects with symbols, relocations
// and a group; write, read, write giving identical bytes; an executable laid
// out in pages and checked by an independent reader; string tables and
// object attributes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/elf/ppc.h"
#include "tests/elf/elf_builder.h"
#include "tests/kodo/test_util.h"

namespace {

// Drives the library's writer and checks what comes out, mostly by reading the closed file again
// through the library, as raw bytes or with an outside script. The fixture swaps in an error
// handler that appends to a vector shared by its tests and emptied before each one. Two helpers,
// one writing an object and one copying it, supply the files for the layout and round-trip tests;
// the other file tests build theirs inline. The string-table test stands apart, with no file and
// no fixture.
std::vector<std::string> reports;
// Keeps the format string alone, so a recorded report shows its placeholders and not the values.
void record_report(const char *fmt, ...) { reports.push_back(fmt); }

// A file that cannot be opened gives an empty vector, not an error, so callers assert that the
// write succeeded first.
std::vector<unsigned char> slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps test processes running side by side apart. Within one test the stem must
// differ for each file, as with rt1 and rt2.
std::string temp_path(const char *stem) {
  return scratch_program_path() + "/elf_write_" + stem + "_" + std::to_string(getpid());
}

struct WriteTest : ::testing::Test {
  void SetUp() override {
    kodo_init();
    reports.clear();
    kodo_set_error_handler(record_report);
  }
  // Runs even after a failed assertion, so the recording handler does not stay installed for later
  // tests.
  void TearDown() override { kodo_set_error_handler(_kodo_default_error_handler); }
};

// The name is stored as a pointer, not copied, so it must outlive the file; callers pass literals.
// The value is an offset within the section.
kodo_symbol *new_symbol(kodo_file *o, const char *name, kodo_section *sec, kodo_vma value, unsigned flags) {
  kodo_symbol *s = kodo_make_empty_symbol(o);
  s->name = name;
  s->section = sec;
  s->value = value;
  s->flags = flags;
  return s;
}

// An assembler-style object: .text with two relocations, .data, .bss, and
// symbols local L1, global G1, local L2 in that order.
struct written_object {
  // The caller sets this before write_object and keeps the whole struct until that returns,
  // because the library is handed pointers into the vectors.
  std::string path;
  std::vector<kodo_symbol *> syms;
  // Each entry holds the address of an element of syms, and relptrs holds addresses of entries
  // here, so neither vector may be resized once these are filled in.
  std::vector<kodo_reloc> relocs;
  std::vector<kodo_reloc *> relptrs;
};

// Returns false at the first checked step that fails, and the callers then print the library's
// error. True means that the close succeeded too.
bool write_object(written_object &w, const char *target) {
  kodo_file *o = kodo_openw(kept_name(w.path.c_str()), target);
  if (!o || !kodo_set_format(o, kodo_object)) return false;
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  kodo_section *text = kodo_make_section_with_flags(
      o, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS | SEC_RELOC);
  kodo_section *data = kodo_make_section_with_flags(o, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  kodo_section *bss = kodo_make_section_with_flags(o, ".bss", SEC_ALLOC);
  text->alignment_power = 2;
  data->alignment_power = 2;
  bss->alignment_power = 3;
  kodo_set_section_size(o, text, 8);
  kodo_set_section_size(o, data, 4);
  kodo_set_section_size(o, bss, 32);
  // The locals stand on both sides of the global G1, so the writer has to reorder them. The symbol
  // ext is undefined and has no flags; the final null is not part of the count of 4 passed below.
  w.syms = {new_symbol(o, "L1", text, 4, SYM_LOCAL), new_symbol(o, "G1", data, 0, SYM_GLOBAL | SYM_OBJECT),
            new_symbol(o, "L2", data, 0, SYM_LOCAL), new_symbol(o, "ext", kodo_und_section_ptr, 0, 0), nullptr};
  w.relocs.resize(2);
  // The first relocation is at offset 0 against ext, the second at offset 4 against G1 with addend
  // 8.
  w.relocs[0] = {&w.syms[3], 0, 0, kodo_reloc_type_lookup(o, KODO_RELOC_PPC_B26)};
  w.relocs[1] = {&w.syms[1], 4, 8, kodo_reloc_type_lookup(o, KODO_RELOC_32)};
  w.relptrs = {&w.relocs[0], &w.relocs[1]};
  kodo_set_reloc(o, text, w.relptrs.data(), 2);
  if (!kodo_set_symtab(o, w.syms.data(), 4) || !kodo_set_file_flags(o, HAS_RELOC | HAS_SYMS)) return false;
  unsigned char code[8] = {0x48, 0, 0, 1, 0, 0, 0, 0};
  unsigned char word[4] = {1, 2, 3, 4};
  if (!kodo_set_section_contents(o, text, code, 0, 8) || !kodo_set_section_contents(o, data, word, 0, 4)) return false;
  return kodo_close(o);
}

// Copies every section, symbol and relocation of an object into a new file.
bool copy_object(const std::string &from, const std::string &to) {
  kodo_file *in = kodo_openr(kept_name(from.c_str()), nullptr);
  if (!in || !kodo_check_format(in, kodo_object)) return false;
  // Taking the input's target name keeps word size and byte order the same, without which the two
  // files could not match byte for byte.
  kodo_file *out = kodo_openw(kept_name(to.c_str()), in->target->name);
  if (!out || !kodo_set_format(out, kodo_object)) return false;
  kodo_set_arch_mach(out, kodo_get_arch(in), kodo_get_mach(in));
  long n = kodo_get_symtab_upper_bound(in);
  // The bound is a size in bytes, not a number of entries, so it goes to malloc as it is.
  auto **syms = static_cast<kodo_symbol **>(malloc(n));
  long count = kodo_canonicalize_symtab(in, syms);
  // This pass makes all the output sections before symbols, relocations or contents are handed
  // over, since the later passes reach them through output_section.
  for (kodo_section *s = in->sections; s; s = s->next) {
    kodo_section *os = kodo_make_section_with_flags(out, s->name, s->flags);
    kodo_set_section_size(out, os, s->size);
    os->alignment_power = s->alignment_power;
    os->vma = s->vma;
    os->lma = s->lma;
    // The symbols passed on later are still tied to input sections; these two fields tie each such
    // section to its copy, at offset 0 because it is copied whole.
    s->output_section = os;
    s->output_offset = 0;
    in->target->copy_private_section_data(in, s, out, os);
  }
  std::vector<kodo_reloc **> rel_arrays;
  for (kodo_section *s = in->sections; s; s = s->next) {
    long rb = kodo_get_reloc_upper_bound(in, s);
    auto **rels = static_cast<kodo_reloc **>(malloc(rb));
    rel_arrays.push_back(rels);
    long rc = kodo_canonicalize_reloc(in, s, rels, syms);
    // For the object from write_object, .text passes on its 2 relocations, while a section with
    // none passes a null array and a count of 0.
    kodo_set_reloc(out, s->output_section, rc > 0 ? rels : nullptr, rc > 0 ? static_cast<unsigned>(rc) : 0);
    // The flag may have come over with the input's flags and would announce relocations that were
    // not handed on.
    if (rc <= 0) s->output_section->flags &= ~SEC_RELOC;
  }
  kodo_set_symtab(out, syms, static_cast<unsigned>(count));
  kodo_set_file_flags(out, in->flags & (HAS_RELOC | HAS_SYMS | EXEC_P | D_PAGED));
  kodo_set_start_address(out, in->start_address);
  for (kodo_section *s = in->sections; s; s = s->next) {
    // A section such as .bss has a size, 32 in write_object, but no bytes in the file to copy.
    if (!(s->flags & SEC_HAS_CONTENTS) || s->size == 0) continue;
    std::vector<unsigned char> buf(s->size);
    if (!kodo_get_section_contents(in, s, buf.data(), 0, s->size) ||
        !kodo_set_section_contents(out, s->output_section, buf.data(), 0, s->size))
      return false;
  }
  // The output still refers to symbols and relocations read through the input, so it is closed
  // first. The arrays are freed only after both closes.
  bool ok = kodo_close(out);
  kodo_close(in);
  for (kodo_reloc **r : rel_arrays) free(r);
  free(syms);
  return ok;
}

TEST_F(WriteTest, ObjectLayoutSymbolOrderAndReadBack) {
  written_object w;
  w.path = temp_path("obj");
  ASSERT_TRUE(write_object(w, "elf32-powerpc")) << kodo_errmsg(kodo_get_error());
  std::vector<unsigned char> b = slurp(w.path);
  ASSERT_GT(b.size(), 52u);
  // Indices: 1 .text, 2 its relocations, 3 .data, 4 .bss, 5 .shstrtab,
  // 6 .symtab, 7 .strtab.
  EXPECT_EQ(b[48] * 256 + b[49], 8);
  // Bytes 48-49 hold the section count and 50-51 the index of the section-name table, high byte
  // first for this big-endian target. The count of 8 is the seven sections listed plus the
  // reserved entry 0.
  EXPECT_EQ(b[50] * 256 + b[51], 5);

  kodo_file *f = kodo_openr(kept_name(w.path.c_str()), nullptr);
  ASSERT_TRUE(f && kodo_check_format(f, kodo_object));
  std::vector<kodo_symbol *> syms(kodo_get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  long n = kodo_canonicalize_symtab(f, syms.data());
  std::vector<std::string> names;
  for (long i = 0; i < n; i++) names.push_back(syms[i]->name);
  // Locals first in their order, then a section symbol per section, then
  // the globals.
  EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", ".text", ".data", ".bss", "G1", "ext"}));
  // This is the table index of the first global. Entry 0 is reserved and the five locals take 1 to
  // 5, so G1 is at 6 in the file though it is syms[5] here.
  EXPECT_EQ(elf_tdata(f)->symtab_hdr.sh_info, 6u);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, text) / sizeof(kodo_reloc *));
  ASSERT_EQ(kodo_canonicalize_reloc(f, text, rels.data(), syms.data()), 2);
  EXPECT_STREQ(rels[0]->howto->name, "R_PPC_REL24");
  // The symbol is reached through a pointer to its slot, so syms must stay alive and unmoved while
  // rels is used.
  EXPECT_STREQ((*rels[0]->sym_ptr_ptr)->name, "ext");
  EXPECT_STREQ(rels[1]->howto->name, "R_PPC_ADDR32");
  EXPECT_STREQ((*rels[1]->sym_ptr_ptr)->name, "G1");
  EXPECT_EQ(rels[1]->addend, 8u);
  unsigned char code[8];
  ASSERT_TRUE(kodo_get_section_contents(f, text, code, 0, 8));
  EXPECT_EQ(code[0], 0x48);
  kodo_close(f);
  remove(w.path.c_str());
}

// The copy starts from another symbol order than the first write: L1, L2, .text, .data, .bss, G1,
// ext as read back, against L1, G1, L2, ext. Equal bytes therefore need an ordering that leaves
// sorted input alone and does not add the section symbols a second time.
TEST_F(WriteTest, WriteReadWriteGivesIdenticalBytes) {
  for (const char *target : {"elf32-powerpc", "elf32-powerpcle", "elf64-powerpc"}) {
    SCOPED_TRACE(target);
    written_object w;
    w.path = temp_path("rt1");
    ASSERT_TRUE(write_object(w, target)) << kodo_errmsg(kodo_get_error());
    std::string second = temp_path("rt2");
    ASSERT_TRUE(copy_object(w.path, second)) << kodo_errmsg(kodo_get_error());
    EXPECT_EQ(slurp(w.path), slurp(second));
    remove(w.path.c_str());
    remove(second.c_str());
  }
}

TEST_F(WriteTest, ExecutableIsPagedAndReadableByAnIndependentReader) {
  std::string path = temp_path("exec");
  kodo_file *o = kodo_openw(kept_name(path.c_str()), "elf32-powerpc");
  ASSERT_TRUE(o && kodo_set_format(o, kodo_object));
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  kodo_section *text =
      kodo_make_section_with_flags(o, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS);
  kodo_section *data = kodo_make_section_with_flags(o, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  kodo_section *bss = kodo_make_section_with_flags(o, ".bss", SEC_ALLOC);
  text->vma = text->lma = 0x01800100;
  data->vma = data->lma = 0x01810200;
  // This is where .data ends: 0x01810200 plus its 8 bytes.
  bss->vma = bss->lma = 0x01810208;
  text->alignment_power = 2;
  data->alignment_power = 2;
  bss->alignment_power = 3;
  kodo_set_section_size(o, text, 16);
  kodo_set_section_size(o, data, 8);
  kodo_set_section_size(o, bss, 64);
  kodo_symbol *syms[] = {new_symbol(o, "_start", text, 0, SYM_GLOBAL | SYM_FUNCTION),
                         new_symbol(o, "counter", data, 4, SYM_GLOBAL | SYM_OBJECT), nullptr};
  ASSERT_TRUE(kodo_set_symtab(o, syms, 2));
  ASSERT_TRUE(kodo_set_file_flags(o, EXEC_P | D_PAGED | HAS_SYMS));
  kodo_set_start_address(o, 0x01800100);
  unsigned char code[16] = {0x38, 0x60, 0, 1, 0x4e, 0x80, 0, 0x20};
  unsigned char word[8] = {0, 0, 0, 1, 0, 0, 0, 2};
  ASSERT_TRUE(kodo_set_section_contents(o, text, code, 0, 16));
  ASSERT_TRUE(kodo_set_section_contents(o, data, word, 0, 8));
  ASSERT_TRUE(kodo_close(o)) << kodo_errmsg(kodo_get_error());

  // TEST_SRC names the directory of the script, with the current directory as fallback. The script
  // runs on the closed file, and a non-zero status from it fails the test.
  std::string script = std::string(getenv("TEST_SRC") ? getenv("TEST_SRC") : ".") + "/check_exec.py";
  std::string cmd = "/usr/bin/python3 " + script + " " + path;
  EXPECT_EQ(system(cmd.c_str()), 0);

  kodo_file *f = kodo_openr(kept_name(path.c_str()), nullptr);
  ASSERT_TRUE(f && kodo_check_format(f, kodo_object));
  EXPECT_TRUE(f->flags & EXEC_P);
  EXPECT_TRUE(f->flags & D_PAGED);
  EXPECT_EQ(f->start_address, 0x01800100u);
  std::vector<kodo_symbol *> rs(kodo_get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  long n = kodo_canonicalize_symtab(f, rs.data());
  // Without this flag the loop would pass even if the symbol were missing.
  bool found = false;
  for (long i = 0; i < n; i++)
    if (strcmp(rs[i]->name, "counter") == 0) {
      found = true;
      // An executable's symbol table holds addresses, here 0x01810204; taking away .data's
      // 0x01810200 gives 4 again.
      EXPECT_EQ(rs[i]->value, 4u);  // section-relative once read
      EXPECT_STREQ(rs[i]->section->name, ".data");
    }
  EXPECT_TRUE(found);
  kodo_close(f);
  remove(path.c_str());
}

TEST_F(WriteTest, GroupContentsListMembersInReverseRingOrder) {
  std::string path = temp_path("group");
  kodo_file *o = kodo_openw(kept_name(path.c_str()), "elf32-powerpc");
  ASSERT_TRUE(o && kodo_set_format(o, kodo_object));
  kodo_section *grp =
      kodo_make_section_with_flags(o, ".group", SEC_GROUP | SEC_LINK_ONCE | SEC_HAS_CONTENTS | SEC_EXCLUDE);
  kodo_section *m[3];
  const char *names[] = {".text.a", ".data.a", ".rodata.a"};
  for (int i = 0; i < 3; i++) {
    m[i] = kodo_make_section_with_flags(o, names[i], SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
    kodo_set_section_size(o, m[i], 4);
  }
  // A second loop, because each member points to the next and all three must exist first. The
  // modulus closes the ring: .text.a, .data.a, .rodata.a, then .text.a again.
  for (int i = 0; i < 3; i++) {
    elf_sec_links(o, elf_sec_data(m[i]))->group.name = "sig";
    elf_sec_links(o, elf_sec_data(m[i]))->next_in_group = m[(i + 1) % 3];
  }
  elf_sec_links(o, elf_sec_data(grp))->next_in_group = m[0];
  kodo_symbol *sig = new_symbol(o, "sig", m[0], 0, SYM_LOCAL);
  elf_sec_links(o, elf_sec_data(grp))->group.id = sig;
  // One flag word and three member indices of 4 bytes each: 4 + 3 * 4 = 16.
  kodo_set_section_size(o, grp, 16);
  // The assembler hands the group its (zeroed) contents buffer.
  grp->contents = static_cast<uint8_t *>(kodo_zalloc(o, 16));
  kodo_symbol *syms[] = {sig, nullptr};
  ASSERT_TRUE(kodo_set_symtab(o, syms, 1));
  ASSERT_TRUE(kodo_close(o)) << kodo_errmsg(kodo_get_error());

  kodo_file *f = kodo_openr(kept_name(path.c_str()), nullptr);
  ASSERT_TRUE(f && kodo_check_format(f, kodo_object))
      << kodo_errmsg(kodo_get_error()) << (reports.empty() ? "" : reports.back());
  kodo_section *g = kodo_get_section_by_name(f, ".group");
  ASSERT_NE(g, nullptr);
  unsigned char c[16];
  ASSERT_TRUE(kodo_get_section_contents(f, g, c, 0, 16));
  // Group sections are numbered first: .group 1, .text.a 2, .data.a 3,
  // .rodata.a 4; members are written last to first.
  const unsigned char want[16] = {0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2};
  EXPECT_EQ(memcmp(c, want, 16), 0);
  kodo_close(f);
  // After a failure the file stays on disk, where it can be inspected.
  if (!HasFailure()) remove(path.c_str());
}

// The ring has two members, which with the flag word would take 12 bytes, but the section is given
// 8. Only the success of the close is checked, not the words written.
TEST_F(WriteTest, GroupWithMoreMembersThanWordsStopsAtTheFlagWord) {
  std::string path = temp_path("group2");
  kodo_file *o = kodo_openw(kept_name(path.c_str()), "elf32-powerpc");
  ASSERT_TRUE(o && kodo_set_format(o, kodo_object));
  kodo_section *grp = kodo_make_section_with_flags(o, ".group", SEC_GROUP | SEC_HAS_CONTENTS | SEC_EXCLUDE);
  kodo_section *a = kodo_make_section_with_flags(o, ".text.a", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  kodo_section *b = kodo_make_section_with_flags(o, ".text.b", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  elf_sec_links(o, elf_sec_data(a))->group.name = elf_sec_links(o, elf_sec_data(b))->group.name = "g";
  elf_sec_links(o, elf_sec_data(a))->next_in_group = b;
  elf_sec_links(o, elf_sec_data(b))->next_in_group = a;
  elf_sec_links(o, elf_sec_data(grp))->next_in_group = a;
  kodo_set_section_size(o, grp, 8);  // room for one member only
  kodo_symbol *syms[] = {nullptr};
  kodo_set_symtab(o, syms, 0);
  EXPECT_TRUE(kodo_close(o));
  remove(path.c_str());
}

// A core file written through the library is laid out like an object and
// reads back as a core file; its section-name table goes with the handle
// (the sanitizer build checks that nothing is left behind).
TEST_F(WriteTest, CoreFileOutputReadsBack) {
  std::string path = temp_path("core");
  kodo_file *o = kodo_openw(kept_name(path), "elf32-powerpc");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(kodo_set_format(o, kodo_core));
  kodo_section *s = kodo_make_section_with_flags(o, "note0", SEC_HAS_CONTENTS | SEC_READONLY);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(kodo_set_section_size(o, s, 8));
  const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(kodo_set_section_contents(o, s, bytes, 0, 8));
  ASSERT_TRUE(kodo_close(o));

  kodo_file *f = kodo_openr(kept_name(path), nullptr);
  ASSERT_NE(f, nullptr);
  // A mismatch here does not end the test, so the handle is still closed and the file removed.
  EXPECT_TRUE(kodo_check_format(f, kodo_core)) << kodo_errmsg(kodo_get_error());
  kodo_close(f);
  remove(path.c_str());
}

// Each row gives strings in the order added, the offset each must get, and the table size. In the
// first row a NUL sits at 0 and "abcd" at 1 to 4 with its NUL at 5, so the size is 6; "bcd" and
// "d" are tails of it, at 2 and 4. In the third, "xbcd" and "abcd" cannot share, so the second
// starts at 6 and "bcd" falls inside it at 7.
TEST(ElfStrtab, TailSharingAndReferences) {
  struct row {
    std::vector<const char *> add;
    std::vector<uint64_t> offsets;
    uint64_t size;
  } rows[] = {
      {{"abcd", "bcd", "d"}, {1, 2, 4}, 6},
      {{"d", "bcd", "abcd"}, {4, 2, 1}, 6},
      {{"xbcd", "abcd", "bcd"}, {1, 6, 7}, 11},
      {{}, {}, 1},
  };
  for (const row &r : rows) {
    elf_strtab *t = _kodo_elf_strtab_init();
    std::vector<uint64_t> idx;
    // Adding returns an index, not an offset. Offsets are asked for only after finalize, since a
    // string added later may take in an earlier one, as the second row shows.
    for (const char *s : r.add) idx.push_back(_kodo_elf_strtab_add(t, s, false));
    _kodo_elf_strtab_finalize(t);
    EXPECT_EQ(_kodo_elf_strtab_size(t), r.size);
    for (size_t i = 0; i < idx.size(); i++) EXPECT_EQ(_kodo_elf_strtab_offset(t, idx[i]), r.offsets[i]) << r.add[i];
    _kodo_elf_strtab_free(t);
  }
  elf_strtab *t = _kodo_elf_strtab_init();
  EXPECT_EQ(_kodo_elf_strtab_add(t, "", false), 0u);
  uint64_t a = _kodo_elf_strtab_add(t, "gone", false);
  uint64_t b = _kodo_elf_strtab_add(t, "kept", false);
  // Adding a string again returns the same index and counts one more reference. After one delref
  // each, "gone" has none left and drops out, while "kept" still has one and stays.
  EXPECT_EQ(_kodo_elf_strtab_add(t, "kept", false), b);
  _kodo_elf_strtab_delref(t, a);
  _kodo_elf_strtab_delref(t, b);
  _kodo_elf_strtab_finalize(t);
  EXPECT_EQ(_kodo_elf_strtab_size(t), 6u);  // NUL + "kept" NUL
  EXPECT_EQ(_kodo_elf_strtab_offset(t, b), 1u);
  {
    // An index the table never gave is a caller's fault: reported as one.
    ReportCapture reports;
    // In this block the name reports means the capture and hides the file's vector. The bad index
    // must give all ones, which cannot be mistaken for a real offset.
    EXPECT_EQ(_kodo_elf_strtab_offset(t, 12345), ~uint64_t{0});
    EXPECT_NE(reports.text().find("assertion fail kodo/elf-strtab.cc"), std::string::npos) << reports.text();
  }
  _kodo_elf_strtab_free(t);
}

}  // namespace
