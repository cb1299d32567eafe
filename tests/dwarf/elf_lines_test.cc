// Line lookup through ELF files written by the library: both byte orders,
// a relocatable object whose debugging sections carry relocations, and a
// separate debugging file named by .gnu_debuglink.
#include <sys/stat.h>

#include "sample_unit.h"
#include "tests/common/scratch_area.h"

namespace {

// The directory lives as long as this object. A failed ASSERT returns from the test, which still
// runs the destructor, so the files go away on that path too.
struct scratch {
  std::string dir;
  scratch() { dir = scratch_make_dir("kodo-elfdw"); }
  ~scratch() { scratch_remove(dir); }
  std::string path(const char *n) const { return dir + "/" + n; }
};

// One section for write_elf, which adds SEC_HAS_CONTENTS to flags and uses vma for the load
// address as well. The name is a borrowed pointer and must outlive the call.
struct out_section {
  const char *name;
  std::vector<uint8_t> data;
  unsigned flags;
  kodo_vma vma;
};

// Writes an ELF file of the given target, with a debug link to DEBUG_NAME
// when one is given.
bool write_elf(const std::string &path, const char *target, unsigned file_flags, const std::vector<out_section> &secs,
               const char *debug_name = nullptr) {
  kodo_file *o = kodo_openw(path.c_str(), target);
  if (!o || !kodo_set_format(o, kodo_object)) return false;
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  // Holds the sections in the order of secs, so that made[i] pairs with secs[i] when the contents
  // are written in the second loop below.
  std::vector<kodo_section *> made;
  for (auto &s : secs) {
    kodo_section *sec = kodo_make_section_with_flags(o, s.name, s.flags | SEC_HAS_CONTENTS);
    kodo_set_section_size(o, sec, s.data.size());
    sec->vma = sec->lma = s.vma;
    made.push_back(sec);
  }
  kodo_section *link = nullptr;
  // The link section is made before any contents are written. Filling it needs the debugging file
  // itself, so that file must already exist and debug_name must resolve from the current
  // directory.
  if (debug_name) link = kodo_create_gnu_debuglink_section(o, debug_name);
  if (!kodo_set_file_flags(o, file_flags)) return false;
  if (link && !kodo_fill_in_gnu_debuglink_section(o, link, debug_name)) return false;
  for (size_t i = 0; i < secs.size(); i++)
    if (!kodo_set_section_contents(o, made[i], secs[i].data.data(), 0, secs[i].data.size())) return false;
  return kodo_close(o);
}

// Looks up a section-relative offset through the file's own target, so callers holding an address
// subtract the section's vma first. The has_ flags record whether a pointer came back at all,
// since a null and an empty string both end up as "" in the result.
found_line nearest(kodo_file *f, kodo_section *sec, kodo_vma offset, kodo_symbol **syms = nullptr) {
  found_line r;
  const char *file = nullptr, *func = nullptr;
  r.ok = f->target->find_nearest_line(f, sec, syms, offset, &file, &func, &r.line);
  r.has_file = file != nullptr;
  r.has_func = func != nullptr;
  r.file = file ? file : "";
  r.func = func ? func : "";
  return r;
}

// With no target named, the library has to recognise the format by itself. Null means either that
// the file did not open or that it is not an object; in the second case it is closed here, so the
// caller has nothing to release.
kodo_file *open_object(const std::string &path) {
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  if (f && !kodo_check_format(f, kodo_object)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

// The code is 0x2000 zero bytes at 0x1000, covering [0x1000, 0x3000), the same span the in-memory
// sample uses. Only the addresses matter to the lookups, not the instructions.
std::vector<out_section> sample_elf_sections() {
  std::vector<out_section> secs = {
      {".text", std::vector<uint8_t>(0x2000), SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY, 0x1000}};
  for (auto &[name, b] : sample_sections()) secs.push_back({name, b.v, SEC_DEBUGGING, 0});
  return secs;
}

TEST(DwarfElf, ExecutablesOfBothByteOrders) {
  for (bool little : {false, true}) {
    SCOPED_TRACE(little);
    // Set before sample_elf_sections() runs, because the debugging bytes must be built in the same
    // byte order as the target chosen below.
    byte_order order(little);
    scratch dir;
    std::string path = dir.path("prog");
    ASSERT_TRUE(write_elf(path, little ? "elf32-powerpcle" : "elf32-powerpc", EXEC_P, sample_elf_sections()));
    kodo_file *f = open_object(path);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->target->name, little ? "elf32-powerpcle" : "elf32-powerpc");
    kodo_section *text = kodo_get_section_by_name(f, ".text");
    ASSERT_NE(text, nullptr);
    check_sample_lookups([&](kodo_vma a) { return nearest(f, text, a - text->vma); });

    // find_inliner_info takes no address: it continues from the most recent lookup. This one at
    // offset 0x12 lands in the innermost inlined function, so the next call must give its caller,
    // "helper". Another lookup in between would replace the chain.
    nearest(f, text, 0x1012 - text->vma);
    const char *file, *func;
    unsigned line;
    ASSERT_TRUE(f->target->find_inliner_info(f, &file, &func, &line));
    EXPECT_STREQ(func, "helper");
    EXPECT_EQ(line, 30u);

    kodo_symbol sym{f, "main", 0x10, SYM_GLOBAL | SYM_FUNCTION, text, {nullptr}};
    ASSERT_TRUE(f->target->find_line(f, nullptr, &sym, &file, &line));
    EXPECT_STREQ(file, "/src/a.c");
    EXPECT_EQ(line, 1u);
    EXPECT_TRUE(kodo_close(f));
  }
}

// .debug_info and .debug_line of an object refer to its two code sections
// through relocations; the lookup reads them relocated, with each code
// section at its own temporary address.
TEST(DwarfElf, RelocatedObject) {
  scratch dir;
  std::string path = dir.path("obj.o");
  kodo_file *o = kodo_openw(path.c_str(), "elf32-powerpc");
  ASSERT_TRUE(o && kodo_set_format(o, kodo_object));
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  const unsigned code = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS;
  kodo_section *t1 = kodo_make_section_with_flags(o, ".text", code);
  kodo_section *t2 = kodo_make_section_with_flags(o, ".text.b", code);
  t1->alignment_power = t2->alignment_power = 2;
  kodo_set_section_size(o, t1, 0x20);
  kodo_set_section_size(o, t2, 0x20);

  // The unit DIE has no low or high pc here, so the only addresses to relocate are those of the
  // two functions and of the two line sequences.
  bytes abbrevs = abbrev_table(
      {{1, TAG_compile_unit, true, {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}}},
       {2, TAG_subprogram, false, {{AT_name, FORM_string}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
  bytes dies;
  dies.uleb(1).str("o.c").u32(0);
  // The unit header takes 11 bytes, the unit DIE 9 (code 1, "o.c" with its NUL 4, offset 4), and
  // the code and name of this DIE 1 + 6 = 7, which gives 27. The high pc follows at 31. It must be
  // computed before the DIE is appended.
  size_t f1 = 11 + dies.size() + 7;  // low_pc of "first"
  dies.uleb(2).str("first").u32(0).u32(0);
  // As above, with 24 bytes of DIEs now written and a name one letter longer: 11 + 24 + 8 = 43,
  // with the high pc at 47.
  size_t f2 = 11 + dies.size() + 8;
  dies.uleb(2).str("second").u32(0).u32(0).u8(0);
  bytes info = unit(dies);
  bytes prog;
  prog.raw(set_address(0)).u8(3).sleb(9).u8(1).u8(2).uleb(8).raw(end_sequence());
  size_t seq2 = 0;
  {
    bytes h = line_program({}, {{"o.c", 0}}, bytes());
    // A set_address is a 0 byte, a length and an opcode, then the address, hence the 3. This has
    // to run while prog holds just the first sequence, because its size is where the second one
    // begins.
    seq2 = h.size() + prog.size() + 3;  // the address of the second set_address
  }
  // Registers are reset after an end of sequence, so the line counts from 1 again and becomes 20.
  prog.raw(set_address(0)).u8(3).sleb(19).u8(1).u8(2).uleb(8).raw(end_sequence());
  bytes line = line_program({}, {{"o.c", 0}}, prog);
  // Here prog holds both sequences, so the difference is the header size alone, and the first
  // address lies 3 bytes into the program.
  size_t seq1 = line.size() - prog.size() + 3;

  kodo_section *abbrev = kodo_make_section_with_flags(o, ".debug_abbrev", SEC_DEBUGGING | SEC_HAS_CONTENTS);
  kodo_section *dinfo = kodo_make_section_with_flags(o, ".debug_info", SEC_DEBUGGING | SEC_HAS_CONTENTS | SEC_RELOC);
  kodo_section *dline = kodo_make_section_with_flags(o, ".debug_line", SEC_DEBUGGING | SEC_HAS_CONTENTS | SEC_RELOC);
  kodo_set_section_size(o, abbrev, abbrevs.size());
  kodo_set_section_size(o, dinfo, info.size());
  kodo_set_section_size(o, dline, line.size());

  kodo_symbol *s1 = kodo_make_empty_symbol(o), *s2 = kodo_make_empty_symbol(o);
  *s1 = {o, "t1", 0, SYM_LOCAL, t1, {nullptr}};
  *s2 = {o, "t2", 0, SYM_LOCAL, t2, {nullptr}};
  // A common and a definition of one name: reading the relocated sections
  // without a caller's symbols adds the file's own symbols first, and the
  // clash must be answered quietly.
  kodo_symbol *c = kodo_make_empty_symbol(o), *d = kodo_make_empty_symbol(o);
  *c = {o, "dup", 4, SYM_GLOBAL, &kodo_com_section, {nullptr}};
  *d = {o, "dup", 8, SYM_GLOBAL, t1, {nullptr}};
  // The relocations below point at slots of this array rather than at the symbols, so the order
  // matters: slot 0 is .text and slot 1 is .text.b. The closing null is not part of the count of
  // 4.
  kodo_symbol *syms[] = {s1, s2, c, d, nullptr};
  const kodo_reloc_howto *r32 = kodo_reloc_type_lookup(o, KODO_RELOC_32);
  ASSERT_NE(r32, nullptr);
  // Each entry gives symbol slot, offset in the section, addend and type. Both symbols sit at the
  // start of their section, so addends 0 and 0x10 make each function cover [0, 0x10) of its own
  // section. The bytes stored in the file stay zero.
  kodo_reloc info_relocs[] = {
      {&syms[0], f1, 0, r32}, {&syms[0], f1 + 4, 0x10, r32}, {&syms[1], f2, 0, r32}, {&syms[1], f2 + 4, 0x10, r32}};
  kodo_reloc line_relocs[] = {{&syms[0], seq1, 0, r32}, {&syms[1], seq2, 0, r32}};
  kodo_reloc *ip[] = {&info_relocs[0], &info_relocs[1], &info_relocs[2], &info_relocs[3]};
  kodo_reloc *lp[] = {&line_relocs[0], &line_relocs[1]};
  kodo_set_reloc(o, dinfo, ip, 4);
  kodo_set_reloc(o, dline, lp, 2);
  ASSERT_TRUE(kodo_set_symtab(o, syms, 4));
  ASSERT_TRUE(kodo_set_file_flags(o, HAS_RELOC | HAS_SYMS));
  std::vector<uint8_t> zeros(0x20);
  ASSERT_TRUE(kodo_set_section_contents(o, t1, zeros.data(), 0, 0x20));
  ASSERT_TRUE(kodo_set_section_contents(o, t2, zeros.data(), 0, 0x20));
  ASSERT_TRUE(kodo_set_section_contents(o, abbrev, abbrevs.v.data(), 0, abbrevs.size()));
  ASSERT_TRUE(kodo_set_section_contents(o, dinfo, info.v.data(), 0, info.size()));
  ASSERT_TRUE(kodo_set_section_contents(o, dline, line.v.data(), 0, line.size()));
  ASSERT_TRUE(kodo_close(o));

  kodo_file *f = open_object(path);
  ASSERT_NE(f, nullptr);
  // The upper bound is in bytes, so it is divided down to a number of pointers, with one spare
  // slot.
  std::vector<kodo_symbol *> table(f->target->get_symtab_upper_bound(f) / sizeof(kodo_symbol *) + 1);
  ASSERT_GE(f->target->canonicalize_symtab(f, table.data()), 0);
  kodo_section *r1 = kodo_get_section_by_name(f, ".text");
  kodo_section *r2 = kodo_get_section_by_name(f, ".text.b");
  // Both sections start at address 0 in the file, so offset 4 alone would fit either function; the
  // section passed in has to decide.
  found_line a = nearest(f, r1, 4, table.data());
  EXPECT_EQ(a.func, "first");
  EXPECT_EQ(a.file, "o.c");
  EXPECT_EQ(a.line, 10u);
  found_line b = nearest(f, r2, 4, table.data());
  EXPECT_EQ(b.func, "second");
  EXPECT_EQ(b.line, 20u);
  // The temporary address given to the second section must be gone once the lookup returns.
  EXPECT_EQ(r2->vma, 0u);
  EXPECT_TRUE(kodo_close(f));

  // Without a caller's symbol table the file's own is read.
  f = open_object(path);
  ASSERT_NE(f, nullptr);
  uint8_t *relocated =
      kodo_simple_get_relocated_section_contents(f, kodo_get_section_by_name(f, ".debug_info"), nullptr, nullptr);
  ASSERT_NE(relocated, nullptr);
  // This is the high pc of "second". It was written as 0, so reading 0x10 proves that the addend
  // was applied. The target is big-endian, hence kodo_getb32.
  EXPECT_EQ(kodo_getb32(relocated + f2 + 4), 0x10u);
  // The returned buffer belongs to the caller.
  free(relocated);
  EXPECT_TRUE(kodo_close(f));
}

// A line found without a function DIE is completed from the symbol table;
// a caller without one gets the line alone.
TEST(DwarfElf, LineWithoutFunctionAndWithoutSymbols) {
  byte_order order(false);
  scratch dir;
  std::string path = dir.path("nofunc");
  bytes abbrevs = abbrev_table(
      {{1,
        TAG_compile_unit,
        false,
        {{AT_name, FORM_string}, {AT_stmt_list, FORM_data4}, {AT_low_pc, FORM_addr}, {AT_high_pc, FORM_addr}}}});
  bytes dies;
  // The abbreviation says the unit has no children, so no 0 byte ends a list of them here.
  dies.uleb(1).str("n.c").u32(0).u32(0x1000).u32(0x1010);
  bytes prog;
  prog.raw(set_address(0x1000)).u8(3).sleb(6).u8(1).u8(2).uleb(4).raw(end_sequence());
  std::vector<out_section> secs = {
      {".text", std::vector<uint8_t>(0x10), SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY, 0x1000},
      {".debug_abbrev", abbrevs.v, SEC_DEBUGGING, 0},
      {".debug_info", unit(dies).v, SEC_DEBUGGING, 0},
      {".debug_line", line_program({}, {{"n.c", 0}}, prog).v, SEC_DEBUGGING, 0}};
  ASSERT_TRUE(write_elf(path, "elf32-powerpc", EXEC_P, secs));
  kodo_file *f = open_object(path);
  ASSERT_NE(f, nullptr);
  found_line r = nearest(f, kodo_get_section_by_name(f, ".text"), 4);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.file, "n.c");
  EXPECT_EQ(r.line, 7u);
  EXPECT_FALSE(r.has_func);
  EXPECT_TRUE(kodo_close(f));
}

TEST(DwarfElf, SeparateDebugFile) {
  scratch dir;
  std::vector<out_section> debug;
  for (auto &[name, b] : sample_sections()) debug.push_back({name, b.v, SEC_DEBUGGING, 0});
  // This file has no .text, and the program written below has no debugging sections, so a lookup
  // can succeed only by following the link. It must be written first, since filling the link reads
  // it.
  ASSERT_TRUE(write_elf(dir.path("prog.debug"), "elf32-powerpc", EXEC_P, debug));
  std::string prog = dir.path("prog");
  // The debug link is filled from the debugging file, found beside prog.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.dir.c_str()), 0);
  // The result is kept and asserted only after changing back. The working directory belongs to the
  // whole process, and an ASSERT failing here would leave later tests running inside a removed
  // directory.
  bool written = write_elf(
      prog, "elf32-powerpc", EXEC_P,
      {{".text", std::vector<uint8_t>(0x2000), SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY, 0x1000}}, "prog.debug");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(written);
  kodo_file *f = open_object(prog);
  ASSERT_NE(f, nullptr);
  kodo_section *text = kodo_get_section_by_name(f, ".text");
  // The section and its addresses come from the program, while the answers come from prog.debug,
  // and they must equal those of a file that carries its own debugging sections.
  check_sample_lookups([&](kodo_vma a) { return nearest(f, text, a - text->vma); });
  EXPECT_TRUE(kodo_close(f));
}

}  // namespace
