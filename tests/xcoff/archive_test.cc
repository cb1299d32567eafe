// AIX archives, small and big: reading, the member chain and the index,
// and writing through the library.
#include "tests/xcoff/xcoff_util.h"

namespace {

// Writes an XCOFF object defining the global symbols NAMES in ".data".
void write_xcoff_object(const std::string &path, std::vector<const char *> names) {
  // The assertions in this helper return only from the helper. The calling test goes on, and later
  // steps then fail on the missing file.
  kodo_file *out = new_output(path);
  ASSERT_NE(out, nullptr);
  kodo_section *data =
      kodo_make_section_anyway_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  data->size = 4;
  // Nothing is linked here, so the section serves as its own output section.
  data->output_section = data;
  // The zeroed table has one slot more than there are names, so it ends with a null pointer. The
  // symbols keep the pointers from names as they are, which is fine for the string literals the
  // tests pass.
  kodo_symbol **tab = (kodo_symbol **)kodo_zalloc2(out, names.size() + 1, sizeof(kodo_symbol *));
  for (size_t i = 0; i < names.size(); i++) {
    tab[i] = kodo_make_empty_symbol(out);
    *tab[i] = {out, names[i], 0, SYM_GLOBAL, data, {nullptr}};
  }
  ASSERT_TRUE(kodo_set_symtab(out, tab, (unsigned)names.size()));
  ASSERT_TRUE(kodo_set_section_contents(out, data, "\1\2\3\4", 0, 4));
  ASSERT_TRUE(kodo_close(out));
}

// Writes an AIX archive of the files MEMBERS, with an index when MAP.
bool write_archive(const std::string &path, const std::vector<std::string> &members, bool map,
                   const char *small_header = nullptr) {
  kodo_file *arch = kodo_openw(lasting(path), "aixcoff-rs6000");
  if (arch == nullptr || !kodo_set_format(arch, kodo_archive)) return false;
  arch->has_armap = map;
  // With a small header as format data the archive is written in the small format; without it, the
  // big one results. The caller's buffer is stored by address and has to live until the archive is
  // closed.
  if (small_header) kodo_ardata(arch)->format_data = (void *)small_header;
  std::vector<kodo_file *> files;
  // link points at the place where the next member's address belongs: first the archive's head,
  // then the next_member of the member just added. That keeps the order of the list without a
  // special case for the first.
  kodo_file **link = &arch->archive_head;
  for (const std::string &m : members) {
    kodo_file *f = kodo_openr(lasting(m), nullptr);
    if (f == nullptr) return false;
    files.push_back(f);
    *link = f;
    link = &f->next_member;
  }
  // The archive is closed before its members, because their contents are still needed while it is
  // being written.
  bool ok = kodo_close(arch);
  for (kodo_file *f : files) kodo_close(f);
  return ok;
}

// Field text of a header, spaces and NULs cut off.
std::string field(const std::string &b, size_t off, size_t width) {
  // A 20-byte field holding "128" and 17 blanks comes back as "128"; a field of nothing but blanks
  // or NULs comes back empty.
  std::string f = b.substr(off, width);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.pop_back();
  return f;
}

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t be64(const std::string &s, size_t off) { return ((uint64_t)be32(s, off) << 32) | be32(s, off + 4); }

struct Member {
  std::string name;
  kodo_size_type size;
  long mode;
};

// Each member found is passed back in to get the next one, starting from null. The loop ends on
// any null and does not ask whether that was the end or an error, so callers check the number of
// members. The results are copies and stay usable after the archive is closed.
std::vector<Member> walk(kodo_file *arch) {
  std::vector<Member> out;
  for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m; m = kodo_openr_next_archived_file(arch, m)) {
    struct stat st;
    // Size and mode are asked for through the target's own function, which reads them from the
    // member's header.
    EXPECT_EQ(m->target->stat_arch_elt(m, &st), 0);
    out.push_back({m->filename, (kodo_size_type)st.st_size, (long)st.st_mode});
  }
  return out;
}

// Returns null both when the file cannot be opened and when it is not an archive. A test that
// wants the error code of the second case opens the file itself, so that no close comes in
// between.
kodo_file *open_archive(const std::string &path) {
  kodo_file *f = kodo_openr(lasting(path), nullptr);
  if (f && !kodo_check_format(f, kodo_archive)) {
    kodo_close(f);
    return nullptr;
  }
  return f;
}

TEST(XcoffArchive, BigArchiveWithOneMember) {
  ScratchDir dir;
  write_xcoff_object(dir.file("a.o"), {"foo"});
  // The mode is set explicitly, so the "100640" expected below does not depend on the umask.
  chmod(dir.file("a.o").c_str(), 0640);
  std::string obj = read_file(dir.file("a.o"));
  ASSERT_TRUE(write_archive(dir.file("lib.a"), {dir.file("a.o")}, true));
  std::string b = read_file(dir.file("lib.a"));

  EXPECT_EQ(b.substr(0, 8), "<bigaf>\n");
  // The fixed header of a big archive is 128 bytes long, so the first member starts there. With
  // one member, first and last are the same.
  EXPECT_EQ(field(b, 68, 20), "128");  // first member
  EXPECT_EQ(field(b, 88, 20), "128");  // last member
  EXPECT_EQ(b.substr(108, 20), std::string(20, '\0'));
  EXPECT_EQ(field(b, 48, 20), "0");  // no 64-bit index
  // The member.
  EXPECT_EQ(field(b, 128, 20), std::to_string(obj.size()));
  // Position of the member table. The only member has no successor, so its "next" field leads to
  // this table.
  uint64_t mt = std::stoull(field(b, 8, 20));
  EXPECT_EQ(field(b, 128 + 20, 20), std::to_string(mt));
  EXPECT_EQ(field(b, 128 + 40, 20), "0");
  // The mode is octal text with the file type included: 0100000 for a regular file plus 0640.
  EXPECT_EQ(field(b, 128 + 96, 12), "100640");
  EXPECT_EQ(field(b, 128 + 108, 4), "3");
  // The name of 3 bytes is padded to 4, then come the two terminator bytes, so the contents start
  // at 112 + 4 + 2 = 118 from the member's header.
  EXPECT_EQ(b.substr(128 + 112, 6), std::string("a.o\0`\n", 6));
  EXPECT_EQ(b.substr(128 + 118, obj.size()), obj);
  // The member table: a count, one position, one name.
  EXPECT_EQ(field(b, mt + 40, 20), "128");  // previous: the member
  EXPECT_EQ(b.substr(mt + 112, 2), "`\n");
  // The table's own header has no name, so its data starts at 112 + 2 = 114. Count and position
  // take 20 characters each, which puts the name at 154.
  EXPECT_EQ(field(b, mt + 114, 20), "1");
  EXPECT_EQ(field(b, mt + 134, 20), "128");
  EXPECT_EQ(b.substr(mt + 154, 4), std::string("a.o\0", 4));
  // The index of 32-bit objects.
  uint64_t sym = std::stoull(field(b, 28, 20));
  EXPECT_EQ(field(b, mt + 20, 20), std::to_string(sym));
  EXPECT_EQ(field(b, sym + 40, 20), std::to_string(mt));
  // The index data is 8 bytes of count, 8 bytes of position and "foo" with its NUL: 20 in all.
  // Starting at 114, it ends at 134, which is also the end of the file.
  EXPECT_EQ(field(b, sym, 20), "20");
  EXPECT_EQ(be64(b, sym + 114), 1u);
  EXPECT_EQ(be64(b, sym + 122), 128u);
  EXPECT_EQ(b.substr(sym + 130, 4), std::string("foo\0", 4));
  EXPECT_EQ(b.size(), sym + 134);

  kodo_file *arch = open_archive(dir.file("lib.a"));
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(arch->target, &rs6000coff_vec);
  EXPECT_TRUE(arch->has_armap);
  ASSERT_EQ(kodo_ardata(arch)->symdef_count, 1u);
  EXPECT_STREQ(kodo_ardata(arch)->symdefs[0].name, "foo");
  EXPECT_EQ(kodo_ardata(arch)->symdefs[0].file_offset, 128);
  std::vector<Member> members = walk(arch);
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0].name, "a.o");
  EXPECT_EQ(members[0].size, obj.size());
  EXPECT_EQ(members[0].mode, 0100640);
  // Goes from index entry 0 through its file offset to the member that defines the symbol.
  kodo_file *elt = _kodo_generic_get_elt_at_index(arch, 0);
  ASSERT_NE(elt, nullptr);
  ASSERT_TRUE(kodo_check_format(elt, kodo_object));
  EXPECT_EQ(symbols_of(elt).size(), 2u);
  kodo_close(arch);
}

// A small archive written by hand: two members, the first of 7 bytes.
std::string small_archive(bool with_index) {
  // Builds one member header: 88 bytes of blank-padded text fields, the name padded to an even
  // length, and the terminator. The length field keeps the unpadded size, so a reader has to add
  // the pad byte itself.
  auto hdr = [](uint64_t size, uint64_t next, uint64_t prev, const std::string &name) {
    std::string h(88, ' ');
    auto put = [&](size_t off, const std::string &v) { h.replace(off, v.size(), v); };
    put(0, std::to_string(size));
    put(12, std::to_string(next));
    put(24, std::to_string(prev));
    put(36, "1000");
    put(48, "7");
    put(60, "8");
    put(72, "644");
    put(84, std::to_string(name.size()));
    std::string n = name;
    if (n.size() & 1) n.push_back('\0');
    return h + n + "`\n";
  };
  std::string m1 = "seven!!", m2 = "12345678";
  uint64_t p1 = 68;
  // In numbers: 68 + 88 + 2 + 2 + 8 = 168 for the second member, and another 100 gives 268 for the
  // member table.
  uint64_t p2 = p1 + 88 + 2 + 2 + 8;  // header, name "m1", "`\n", 7 bytes and a pad
  uint64_t mt = p2 + 88 + 2 + 2 + 8;
  // The pad byte after m1 is not counted in its size field, which stays 7.
  std::string body = hdr(m1.size(), p2, 0, "m1") + m1 + '\0' + hdr(m2.size(), mt, p1, "m2") + m2;
  std::string table;
  // Count and positions are padded to 12 characters each, so the table is 36 bytes plus 6 for the
  // two names. The explicit length 6 keeps the NULs inside the literal.
  table += std::string("2").append(11, ' ') + std::to_string(p1).append(12 - std::to_string(p1).size(), ' ') +
           std::to_string(p2).append(12 - std::to_string(p2).size(), ' ') + std::string("m1\0m2\0", 6);
  std::string mth = hdr(table.size(), 0, p2, "");
  // 268 + 90 + 42 = 400. Without an index the file ends exactly here.
  uint64_t symoff = mt + mth.size() + table.size();
  std::string index;
  // The index holds a 4-byte count of 1, a 4-byte position and "sym" with its NUL, 12 bytes in
  // all. The position is that of the second member, so a reader that simply took the first would
  // be noticed.
  if (with_index)
    index = hdr(4 + 4 + 4, 0, mt, "") + std::string("\0\0\0\1", 4) + Bytes().u32((uint32_t)p2).s + "sym" +
            std::string(1, '\0');
  std::string fixed(68, ' ');
  auto put = [&](size_t off, const std::string &v) { fixed.replace(off, v.size(), v); };
  fixed.replace(0, 8, "<aiaff>\n");
  put(8, std::to_string(mt));
  put(20, with_index ? std::to_string(symoff) : "0");
  put(32, std::to_string(p1));
  put(44, std::to_string(p2));
  put(56, "0");
  return fixed + body + mth + table + index;
}

TEST(XcoffArchive, SmallArchiveIsReadAndRewrittenBig) {
  ScratchDir dir;
  write_file(dir.file("s.a"), small_archive(true));
  kodo_file *arch = open_archive(dir.file("s.a"));
  ASSERT_NE(arch, nullptr);
  EXPECT_TRUE(arch->has_armap);
  ASSERT_EQ(kodo_ardata(arch)->symdef_count, 1u);
  EXPECT_STREQ(kodo_ardata(arch)->symdefs[0].name, "sym");
  // The second member's header, at 168 as computed in small_archive().
  EXPECT_EQ(kodo_ardata(arch)->symdefs[0].file_offset, 68 + 100);
  std::vector<Member> members = walk(arch);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "m1");
  EXPECT_EQ(members[0].size, 7u);
  EXPECT_EQ(members[1].name, "m2");
  EXPECT_EQ(members[1].mode, 0644);

  // Copy the members into a new archive: it comes out big.
  kodo_file *out = kodo_openw(lasting(dir.file("big.a")), "aixcoff-rs6000");
  ASSERT_TRUE(out && kodo_set_format(out, kodo_archive));
  kodo_file *m1 = kodo_openr_next_archived_file(arch, nullptr);
  kodo_file *m2 = kodo_openr_next_archived_file(arch, m1);
  // The members read from the old archive are chained into the new one. The last link is cleared
  // explicitly so that the chain ends there.
  out->archive_head = m1;
  m1->next_member = m2;
  m2->next_member = nullptr;
  // The old archive must still be open here, since the members' contents come out of it.
  ASSERT_TRUE(kodo_close(out));
  kodo_close(arch);
  std::string b = read_file(dir.file("big.a"));
  EXPECT_EQ(b.substr(0, 8), "<bigaf>\n");
  // The 7-byte member is padded, and the next one names it as previous.
  EXPECT_EQ(b.substr(128 + 112 + 4 + 7, 1), std::string(1, '\0'));
  // Header 112, name "m1" with terminator 4, then 7 bytes and a pad: the second member starts at
  // 252.
  uint64_t second = 128 + 112 + 4 + 8;
  EXPECT_EQ(field(b, second + 40, 20), "128");
  EXPECT_EQ(field(b, 128 + 60, 12), "1000");  // the date travels
  arch = open_archive(dir.file("big.a"));
  ASSERT_NE(arch, nullptr);
  // has_armap was never set on the output, so no index was written.
  EXPECT_FALSE(arch->has_armap);
  members = walk(arch);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "m2");
  EXPECT_EQ(members[1].size, 8u);
  EXPECT_EQ(members[1].mode, 0644);
  kodo_close(arch);
}

TEST(XcoffArchive, SmallWriterAndItsIndex) {
  ScratchDir dir;
  mkdir(dir.file("sub").c_str(), 0755);
  write_xcoff_object(dir.file("sub/abc.o"), {"alpha", "be"});
  write_file(dir.file("notes"), "text");
  char small[68];
  // Only the magic string is set, and the rest is zero. The writer has to fill in all fields
  // itself, which the search for a leftover NUL below confirms.
  memset(small, 0, sizeof small);
  memcpy(small, "<aiaff>\n", 8);
  // The text file comes first and defines no symbols, so the index holds just the two names from
  // abc.o.
  ASSERT_TRUE(write_archive(dir.file("s.a"), {dir.file("notes"), dir.file("sub/abc.o")}, true, small));
  std::string b = read_file(dir.file("s.a"));
  EXPECT_EQ(b.substr(0, 8), "<aiaff>\n");
  EXPECT_EQ(b.substr(0, 68).find('\0'), std::string::npos);  // blanks, not NULs
  EXPECT_EQ(field(b, 32, 12), "68");
  EXPECT_EQ(field(b, 56, 12), "0");
  kodo_file *arch = open_archive(dir.file("s.a"));
  ASSERT_NE(arch, nullptr);
  ASSERT_TRUE(arch->has_armap);
  ASSERT_EQ(kodo_ardata(arch)->symdef_count, 2u);
  EXPECT_STREQ(kodo_ardata(arch)->symdefs[1].name, "be");
  std::vector<Member> members = walk(arch);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[1].name, "abc.o");  // the directories are dropped
  // Symbol 0 must lead to abc.o, the second member, and not to the first one.
  kodo_file *elt = _kodo_generic_get_elt_at_index(arch, 0);
  ASSERT_NE(elt, nullptr);
  EXPECT_STREQ(elt->filename, "abc.o");
  kodo_close(arch);
}

TEST(XcoffArchive, SharedObjectContentsAreAligned) {
  ScratchDir dir;
  XImage img;
  img.fflags = F_SHROBJ | F_EXEC;
  img.opthdr = full_opthdr(4, 12);
  img.section(".text", STYP_TEXT, "abcd");
  write_file(dir.file("shr.o"), img.build());
  // The pad member starts at 128 and takes 112 + 4 + 2 bytes before its contents. With 754 bytes
  // of text it ends at 1000. Without alignment the shared object's contents would start at 1000 +
  // 112 + 6 + 2 = 1120, which is no multiple of 4096.
  write_file(dir.file("pad"), std::string(1000 - (128 + 112 + 4 + 2), 'p'));  // ends at 1000
  ASSERT_TRUE(write_archive(dir.file("l.a"), {dir.file("pad"), dir.file("shr.o")}, false));
  kodo_file *arch = open_archive(dir.file("l.a"));
  ASSERT_NE(arch, nullptr);
  kodo_file *first = kodo_openr_next_archived_file(arch, nullptr);
  kodo_file *shr = kodo_openr_next_archived_file(arch, first);
  ASSERT_NE(shr, nullptr);
  EXPECT_EQ(shr->origin % 4096, 0u);
  // The offset must also be where the object really lies, not merely a round number: the image's
  // first four bytes have to be there.
  EXPECT_EQ(read_file(dir.file("l.a")).substr(shr->origin, 4), img.build().substr(0, 4));
  kodo_close(arch);
}

TEST(XcoffArchive, SixtyFourBitMembersGetTheirOwnIndex) {
  ScratchDir dir;
  write_xcoff_object(dir.file("x.o"), {"xsym"});
  std::string e64 = dir.file("e.o");
  kodo_file *out = kodo_openw(lasting(e64), "elf64-powerpc");
  ASSERT_TRUE(out && kodo_set_format(out, kodo_object) && kodo_set_arch_mach(out, kodo_arch_powerpc, kodo_mach_ppc64));
  kodo_section *d = kodo_make_section_with_flags(out, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  ASSERT_TRUE(kodo_set_section_size(out, d, 4));
  kodo_symbol *s = kodo_make_empty_symbol(out);
  s->name = "esym";
  s->section = d;
  s->flags = SYM_GLOBAL;
  // The table lives on the stack, so the output has to be closed before this test returns.
  kodo_symbol *tab[2] = {s, nullptr};
  ASSERT_TRUE(kodo_set_symtab(out, tab, 1));
  ASSERT_TRUE(kodo_set_section_contents(out, d, "abcd", 0, 4));
  ASSERT_TRUE(kodo_close(out));
  ASSERT_TRUE(write_archive(dir.file("l.a"), {dir.file("x.o"), e64}, true));
  std::string b = read_file(dir.file("l.a"));
  uint64_t s32 = std::stoull(field(b, 28, 20)), s64 = std::stoull(field(b, 48, 20));
  EXPECT_NE(s64, 0u);
  // The two indexes are chained: the 32-bit one names the 64-bit one as next, and that one names
  // the first as previous.
  EXPECT_EQ(field(b, s32 + 20, 20), std::to_string(s64));
  EXPECT_EQ(field(b, s64 + 40, 20), std::to_string(s32));
  EXPECT_EQ(be64(b, s64 + 114), 1u);
  // Each index has one entry, so the names start after 8 bytes of count and 8 of position: 114 +
  // 16 = 130.
  EXPECT_EQ(b.substr(s64 + 130, 5), std::string("esym\0", 5));
  EXPECT_EQ(b.substr(s32 + 130, 5), std::string("xsym\0", 5));
  // Only the 32-bit index is read.
  kodo_file *arch = open_archive(dir.file("l.a"));
  ASSERT_NE(arch, nullptr);
  ASSERT_EQ(kodo_ardata(arch)->symdef_count, 1u);
  EXPECT_STREQ(kodo_ardata(arch)->symdefs[0].name, "xsym");
  kodo_close(arch);
}

// A big archive with no members, whose fields can be damaged.
std::string big_header(const std::string &symoff, const std::string &first) {
  // Fields that are not given stay NUL, which reads as blank. Passing "128" as symoff places an
  // index directly behind this header.
  std::string h(128, '\0');
  h.replace(0, 8, "<bigaf>\n");
  h.replace(28, symoff.size(), symoff);
  h.replace(68, first.size(), first);
  return h;
}

TEST(XcoffArchive, DamagedArchives) {
  ScratchDir dir;
  // No index and a blank first-member field: an archive with no members.
  write_file(dir.file("e.a"), big_header("0", ""));
  kodo_file *arch = open_archive(dir.file("e.a"));
  ASSERT_NE(arch, nullptr);
  EXPECT_FALSE(arch->has_armap);
  EXPECT_EQ(kodo_openr_next_archived_file(arch, nullptr), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_no_more_archived_files);
  kodo_close(arch);

  // The size field is computed from the real data, so the header is consistent and only the count
  // or the names can be at fault. The 64-bit count is written as two 32-bit halves, high one
  // first.
  auto index_of = [](uint64_t count, const std::string &rest) {
    std::string h(112, ' ');
    std::string data = Bytes().u32((uint32_t)(count >> 32)).u32((uint32_t)count).s + rest;
    h.replace(0, std::to_string(data.size()).size(), std::to_string(data.size()));
    h.replace(108, 1, "0");
    return h + "`\n" + data;
  };
  // With a count of 2^61, count times 8 is 2^64, which wraps to 0 in 64 bits and would slip past a
  // plain size check. In the second case two positions fill 16 bytes and leave only "ab", without
  // a NUL, for two names. The third points to 400 in a file of 128 bytes, and the last is 28 bytes
  // short of a full header.
  struct {
    const char *name;
    std::string bytes;
    kodo_error error;
  } cases[] = {
      {"count 2^61", big_header("128", "") + index_of(1ull << 61, std::string(16, '\0')), kodo_error_bad_value},
      {"names past the index", big_header("128", "") + index_of(2, Bytes().u32(0).u32(0).u32(0).u32(0).s + "ab"),
       kodo_error_bad_value},
      {"index past the end", big_header("400", ""), kodo_error_malformed_archive},
      {"short fixed header", big_header("0", "").substr(0, 100), kodo_error_file_not_recognized},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("d.a"), c.bytes);
    kodo_file *f = kodo_openr(lasting(dir.file("d.a")), nullptr);
    // Opening succeeds even for damaged files; it is the format check that has to refuse them. The
    // error is read before the file is closed.
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(kodo_check_format(f, kodo_archive));
    EXPECT_EQ(kodo_get_error(), c.error);
    kodo_close(f);
  }

  // A member chain that leads back to an earlier member ends the walk.
  std::string loop = small_archive(false);
  size_t p2 = 68 + 100;
  // This is the second member's "next" field, 12 bytes into its header at 168. It named the member
  // table at 268 and now names the first member at 68. The replacement is again 12 characters
  // wide, so nothing behind it moves.
  loop.replace(p2 + 12, 12, std::string("68").append(10, ' '));
  write_file(dir.file("l.a"), loop);
  arch = open_archive(dir.file("l.a"));
  ASSERT_NE(arch, nullptr);
  kodo_file *m = kodo_openr_next_archived_file(arch, nullptr);
  m = kodo_openr_next_archived_file(arch, m);
  ASSERT_NE(m, nullptr);
  // Following the link would go round forever. The error tells this end apart from the normal one,
  // kodo_error_no_more_archived_files.
  EXPECT_EQ(kodo_openr_next_archived_file(arch, m), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_malformed_archive);
  kodo_close(arch);

  // A member whose size runs past the archive cannot be opened.
  std::string cut = small_archive(false);
  // The first field of the first member's header is its size. 99999 is far beyond the 400 bytes of
  // the file. The archive itself is still recognized, and the failure shows only when the member
  // is opened.
  cut.replace(68, 12, std::string("99999").append(7, ' '));
  write_file(dir.file("c.a"), cut);
  arch = open_archive(dir.file("c.a"));
  ASSERT_NE(arch, nullptr);
  EXPECT_EQ(kodo_openr_next_archived_file(arch, nullptr), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_malformed_archive);
  kodo_close(arch);
}

}  // namespace
