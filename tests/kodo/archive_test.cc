// Archives written by the library and read back, hand-written archives with
// each kind of damage, and a walk over every truncation and a set of byte
// flips of a valid archive.
#include "test_util.h"

#include <map>
#include <utime.h>

namespace {

// Archives reach the reader here by two routes: write_archive chains open files through
// next_member and lets the library write them, while header and member build the same layout as
// plain strings, independent of the writer. Either way kodo_check_format has to succeed before
// members are walked or the map is queried. A member walk passes the previous member to get the
// next, and null means either the end or damage, so the last error is read straight afterwards to
// tell them apart. The fixture supplies the scratch directory that a test's files go into.
struct Member {
  std::string name;
  std::string bytes;
};

// Writes an archive of the given files through the library.
bool write_archive(const std::string &out, const std::vector<std::string> &paths, bool map, bool deterministic,
                   bool thin = false) {
  kodo_file *arch = kodo_openw(out.c_str(), nullptr);
  if (!arch) return false;
  arch->target = &tobj_vec;
  if (!kodo_set_format(arch, kodo_archive)) return false;
  if (deterministic) arch->flags |= DETERMINISTIC;
  // Asks for a symbol map; this is a request only, since an archive whose members define no
  // symbols is still written without one.
  arch->has_armap = map;
  arch->is_thin_archive = thin;
  std::vector<kodo_file *> files;
  for (const std::string &p : paths) {
    kodo_file *f = open_with(p, &tobj_vec);
    if (!f) return false;
    // The chain fixes the order of members in the output: each file points to the one opened after
    // it, and the last keeps whatever next_member it was opened with.
    if (!files.empty()) files.back()->next_member = f;
    files.push_back(f);
  }
  // An empty path list gives a null head, which is a valid request and produces an archive of the
  // 8 magic bytes alone.
  kodo_set_archive_head(arch, files.empty() ? nullptr : files[0]);
  // The writing happens inside this close, so its result is the result of the whole function. The
  // members must still be open at this point, which is why they are closed afterwards. Callers
  // also read kodo_get_error after this function returns, so the closes that follow a failure must
  // leave the error alone.
  bool ok = kodo_close(arch);
  if (!ok) kodo_close_all_done(arch);  // a failed close keeps the handle
  for (kodo_file *f : files) kodo_close(f);
  return ok;
}

// Every member of an archive: its name and bytes.
std::vector<Member> read_members(kodo_file *arch) {
  std::vector<Member> out;
  // Each step needs the previous member, and null starts the walk. The member handles are not
  // closed here; callers close only the archive.
  for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m; m = kodo_openr_next_archived_file(arch, m)) {
    // The parsed size counts the data alone. For a "#1/24" member whose header says 28 it is 4,
    // because the first 24 bytes are the name.
    kodo_size_type size = kodo_arch_eltdata(m)->parsed_size;
    std::string bytes(size, '\0');
    // Positions are relative to the member, so 0 is its first data byte and not the start of the
    // archive. The checks are EXPECT because a fatal gtest assertion returns without a value and
    // cannot be used in a function that returns a vector.
    EXPECT_EQ(kodo_seek(m, 0, SEEK_SET), 0);
    EXPECT_EQ(kodo_bread(bytes.data(), size, m), size);
    out.push_back({m->filename, bytes});
  }
  return out;
}

// Builds one member header of exactly 60 bytes. The fields start at 0 (name, 16 wide), 16 (date,
// 12), 28 (owner, 6), 34 (group, 6), 40 (mode, 8), 48 (size, 10) and 58 (the two trailer bytes).
// Tests that damage a header rely on these offsets. Names must be at most 16 characters, or
// everything after them shifts.
std::string header(const std::string &name, size_t size) {
  // One byte more than the header, for the terminator that snprintf adds and the return statement
  // drops.
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(h, 60);
}

// Joins a header to its data and pads to an even length. The size field keeps the unpadded length:
// member("a/", "x") says 1 but takes 60 + 1 + 1 = 62 bytes.
std::string member(const std::string &name, const std::string &data) {
  std::string s = header(name, data.size()) + data;
  if (data.size() % 2) s += "\n";
  return s;
}

class ArchiveTest : public ::testing::Test {
protected:
  ScratchDir dir;
  // Writes a file into the scratch directory and returns its full path. Adding the same name again
  // replaces the earlier contents.
  std::string add(const std::string &name, const std::string &bytes) {
    std::string p = dir.file(name);
    write_file(p, bytes);
    return p;
  }
};

// The names sit on both sides of the 15-character limit, with and without spaces, and the data
// includes odd lengths and an empty member, so padding and the long-name table are both exercised.
TEST_F(ArchiveTest, RoundTripKeepsNamesAndBytes) {
  std::vector<Member> want = {
      {"a.o", "TOBJ\nalpha\n"},
      {"exactly15chars.", "fifteen"},
      {"sixteen_chars.oo", "odd!!"},
      {"with space.o", "spaced"},
      {"a rather long name with spaces.o", std::string(1000, 'x')},
      {"empty.o", ""},
  };
  std::vector<std::string> paths;
  for (const Member &m : want) paths.push_back(add(m.name, m.bytes));
  std::string out = dir.file("lib.a");
  ASSERT_TRUE(write_archive(out, paths, false, true));

  std::string raw = read_file(out);
  // compare against a fixed range checks the start of the file only; a magic string further in
  // would not count.
  EXPECT_EQ(raw.compare(0, 8, "!<arch>\n"), 0);
  // The long-name table: names that do not fit 15 characters, each
  // ended by "/" and a newline.
  EXPECT_NE(raw.find("//              "), std::string::npos);
  // This name has 16 characters, so with its closing "/" it needs 17 and misses the 16-byte field
  // by one.
  EXPECT_NE(raw.find("sixteen_chars.oo/\n"), std::string::npos);
  EXPECT_NE(raw.find("a rather long name with spaces.o/\n"), std::string::npos);
  // At 15 characters the name and its "/" fill the field completely, with no space left over.
  EXPECT_NE(raw.find("exactly15chars./"), std::string::npos);
  // A space inside a name does not send it to the table: 12 characters, "/" and 3 spaces make up
  // the 16 of the field.
  EXPECT_NE(raw.find("with space.o/   "), std::string::npos);
  // Members of 7 and 5 bytes are in the archive, so an even total depends on the padding having
  // been written.
  EXPECT_EQ(raw.size() % 2, 0u);

  kodo_file *arch = open_with(out, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  EXPECT_FALSE(arch->has_armap);
  std::vector<Member> got = read_members(arch);
  // Has to come straight after the walk, before another library call can replace the error. It
  // shows that the walk ended at the end of the archive and not at a damaged header.
  EXPECT_EQ(kodo_get_error(), kodo_error_no_more_archived_files);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].bytes, want[i].bytes);
  }
  // The same position gives the same member.
  kodo_file *first = kodo_openr_next_archived_file(arch, nullptr);
  // Handles are cached by position, so restarting the walk yields the same pointer and not a
  // second handle for the same bytes.
  EXPECT_EQ(first, kodo_openr_next_archived_file(arch, nullptr));
  struct stat st;
  EXPECT_EQ(kodo_generic_stat_arch_elt(first, &st), 0);
  // "TOBJ\nalpha\n" is 5 + 6 = 11 bytes.
  EXPECT_EQ(st.st_size, 11);
  // The comparison is exact, so the mode carries the permission bits alone and no file-type bits.
  EXPECT_EQ(st.st_mode, 0644u);
  EXPECT_TRUE(kodo_close(arch));
}

// Writes the same members twice with different file times in between and compares the two archives
// byte for byte, then looks at the header fields that could have given a difference away.
TEST_F(ArchiveTest, DeterministicModeGivesIdenticalBytes) {
  std::vector<std::string> paths = {add("one.o", "TOBJ\nfoo\n"), add("two.o", "TOBJ\nbar\nbaz\n")};
  std::string a = dir.file("a.a"), b = dir.file("b.a");
  ASSERT_TRUE(write_archive(a, paths, true, true));
  // Other times on the members must not show.
  struct utimbuf times = {12345, 67890};
  // Changes the times of the member files themselves, which the second write opens afresh.
  for (const std::string &p : paths) utime(p.c_str(), &times);
  ASSERT_TRUE(write_archive(b, paths, true, true));
  std::string ra = read_file(a), rb = read_file(b);
  EXPECT_EQ(ra, rb);
  // Every date, owner and group is 0, modes 0644.
  EXPECT_EQ(ra.substr(8, 60).substr(16, 12), "0           ");
  // Finds the header of the first member by its name field, which is where the header starts; the
  // offsets 16 and 40 below are counted from there.
  size_t pos = ra.find("one.o/");
  ASSERT_NE(pos, std::string::npos);
  // These 24 bytes are date, owner and group together: 12 + 6 + 6.
  EXPECT_EQ(ra.substr(pos + 16, 24), "0           0     0     ");
  EXPECT_EQ(ra.substr(pos + 40, 8), "644     ");
}

TEST_F(ArchiveTest, NumbersThatDoNotFitTheHeaderAreRefused) {
  // A time of 13 digits does not fit the 12 of the date field (no file
  // system here keeps such a time, so the field writer is asked directly).
  char field[12];
  // The writer has to report a value that is too wide and not cut it short, because a truncated
  // number would read back as a valid but different one.
  EXPECT_FALSE(_kodo_ar_spacepad(field, sizeof field, "%-12ld", 1000000000000L));
  EXPECT_TRUE(_kodo_ar_spacepad(field, sizeof field, "%-12ld", 100000000000L));
  // All 12 bytes are digits here and no terminator is stored, so the string is built with an
  // explicit length.
  EXPECT_EQ(std::string(field, 12), "100000000000");
  EXPECT_TRUE(_kodo_ar_spacepad(field, sizeof field, "%-12ld", 42));
  EXPECT_EQ(std::string(field, 12), "42          ");

  // A size of 11 digits does not fit the 10 of the size field (a sparse
  // file, so nothing is written).
  std::string huge = add("huge.o", "");
  // Extends the empty file to 10,000,000,000 bytes, which is the smallest size with 11 digits.
  ASSERT_EQ(truncate(huge.c_str(), 10000000000LL), 0);
  EXPECT_FALSE(write_archive(dir.file("huge.a"), {huge}, false, true));
  // The message names the member that could not be stored, not the archive being written. The
  // error is still in place after write_archive has closed its handles.
  EXPECT_EQ(std::string(kodo_errmsg(kodo_get_error())), "Error reading " + huge + ": File too big");
}

// The first member has no symbols and printf is only referenced in first.o, so the map must skip
// the one file and the one name. It is then checked through the library and again in the raw
// bytes.
TEST_F(ArchiveTest, SymbolMapIsWrittenAndReadBack) {
  std::vector<std::string> paths = {
      add("text.txt", "no object here\n"),
      add("first.o", "TOBJ\nmain\nU printf\nhelper\n"),
      add("a_long_member_name.o", "TOBJ\nprintf\n"),
  };
  std::string out = dir.file("lib.a");
  ASSERT_TRUE(write_archive(out, paths, true, true));

  kodo_file *arch = open_with(out, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  ASSERT_TRUE(arch->has_armap);
  std::vector<std::pair<std::string, std::string>> entries;
  kodo_armap_entry *e = nullptr;
  // KODO_NO_MORE_SYMBOLS has two uses: passed in, it asks for the first entry, and returned, it
  // ends the loop.
  for (kodo_symindex i = kodo_get_next_mapent(arch, KODO_NO_MORE_SYMBOLS, &e); i != KODO_NO_MORE_SYMBOLS;
       i = kodo_get_next_mapent(arch, i, &e)) {
    // Turns a map index into the member that defines the symbol, going by the position stored in
    // the map and not by the order of members.
    kodo_file *m = _kodo_generic_get_elt_at_index(arch, i);
    ASSERT_NE(m, nullptr);
    entries.push_back({e->name, m->filename});
  }
  std::vector<std::pair<std::string, std::string>> want = {
      {"main", "first.o"}, {"helper", "first.o"}, {"printf", "a_long_member_name.o"}};
  EXPECT_EQ(entries, want);

  // The map's positions are those of the member headers.
  std::string raw = read_file(out);
  // The map is the first member, so its data starts at 8 + 60 = 68 with a big-endian count. The
  // positions follow from 72, 4 bytes each.
  uint32_t count = kodo_getb32(raw.data() + 68);
  EXPECT_EQ(count, 3u);
  for (unsigned i = 0; i < count; i++) {
    uint32_t pos = kodo_getb32(raw.data() + 72 + 4 * i);
    ASSERT_LT(pos + 60, raw.size());
    // The two trailer bytes at offset 58 identify a real header, so a position that is off by even
    // one byte fails here.
    EXPECT_EQ(raw.compare(pos + 58, 2, "`\n"), 0);
  }
  // The first two entries, main and helper, are both defined in first.o and so share one position.
  EXPECT_EQ(kodo_getb32(raw.data() + 72), kodo_getb32(raw.data() + 76));
  EXPECT_TRUE(kodo_close(arch));
}

std::string be32(uint32_t v) {
  uint8_t b[4];
  kodo_putb32(v, b);
  return std::string((char *)b, 4);
}

std::string be64(uint64_t v) {
  uint8_t b[8];
  kodo_putb64(v, b);
  return std::string((char *)b, 8);
}

// Collects the map as pairs of symbol and member name, in map order. An entry whose member cannot
// be opened gives "?", so that a comparison fails with readable output instead of following a null
// pointer.
std::vector<std::pair<std::string, std::string>> map_of(kodo_file *arch) {
  std::vector<std::pair<std::string, std::string>> out;
  kodo_armap_entry *e = nullptr;
  for (kodo_symindex i = kodo_get_next_mapent(arch, KODO_NO_MORE_SYMBOLS, &e); i != KODO_NO_MORE_SYMBOLS;
       i = kodo_get_next_mapent(arch, i, &e)) {
    kodo_file *m = _kodo_generic_get_elt_at_index(arch, i);
    out.push_back({e->name, m ? m->filename : "?"});
  }
  return out;
}

TEST_F(ArchiveTest, BsdAnd64BitMapsAreRead) {
  // "__.SYMDEF": entry bytes, {name offset, position} pairs, string bytes,
  // strings; the member follows at 8 + 60 + 32.
  std::string bsd = be32(16) + be32(0) + be32(100) + be32(4) + be32(100) + be32(8) + std::string("foo\0bar\0", 8);
  std::string bytes = "!<arch>\n" + member("__.SYMDEF", bsd) + member("m.o/", "TOBJ\nfoo\nbar\n");
  kodo_file *arch = open_with(add("bsd.a", bytes), &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  EXPECT_EQ(map_of(arch), (std::vector<std::pair<std::string, std::string>>{{"foo", "m.o"}, {"bar", "m.o"}}));
  // The map is not handed out as a member; only m.o is.
  EXPECT_EQ(read_members(arch).size(), 1u);
  kodo_close(arch);

  // "/SYM64/": an 8-byte count and 8-byte positions.
  std::string sym64 = be64(1) + be64(88) + std::string("baz\0", 4);
  bytes = "!<arch>\n" + member("/SYM64/", sym64) + member("m.o/", "TOBJ\nbaz\n");
  arch = open_with(add("sym64.a", bytes), &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  EXPECT_EQ(map_of(arch), (std::vector<std::pair<std::string, std::string>>{{"baz", "m.o"}}));
  kodo_close(arch);

  // A name offset outside the string area spoils the map.
  std::string badbsd = be32(8) + be32(50) + be32(100) + be32(4) + std::string("foo\0", 4);
  bytes = "!<arch>\n" + member("__.SYMDEF", badbsd) + member("m.o/", "TOBJ\nfoo\n");
  arch = open_with(add("badbsd.a", bytes), &tobj_vec);
  EXPECT_FALSE(kodo_check_format(arch, kodo_archive));
  kodo_close(arch);
}

// Both archives are written with a map requested, and neither gets one.
TEST_F(ArchiveTest, ArchivesWithoutObjectsOrMembersGetNoMap) {
  std::string out = dir.file("text.a");
  ASSERT_TRUE(write_archive(out, {add("t.txt", "text\n")}, true, true));
  // A map header has "/" followed by 15 spaces in its name field. The header of t.txt cannot
  // match, because only 10 spaces follow its "/".
  EXPECT_EQ(read_file(out).find("/               "), std::string::npos);
  std::string empty = dir.file("empty.a");
  ASSERT_TRUE(write_archive(empty, {}, true, true));
  EXPECT_EQ(read_file(empty), "!<arch>\n");
  kodo_file *arch = open_with(empty, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  // An archive with no members is still recognised; the first step of the walk simply finds
  // nothing.
  EXPECT_EQ(kodo_openr_next_archived_file(arch, nullptr), nullptr);
  EXPECT_TRUE(kodo_close(arch));
}

// Both members have an even length, so the header of b follows directly after the last byte of a,
// at 68 + 50 = 118. A read that ignored the member's end would return bytes of that header.
TEST_F(ArchiveTest, MemberReadsStopAtTheMembersEnd) {
  std::string bytes = "!<arch>\n" + member("a/", std::string(50, 'a')) + member("b/", std::string(50, 'b'));
  std::string p = add("two.a", bytes);
  kodo_file *arch = open_with(p, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  kodo_file *a = kodo_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(a, nullptr);
  // The data of the first member starts after 8 bytes of magic and 60 of header.
  EXPECT_EQ(a->origin, 68u);
  ASSERT_EQ(kodo_seek(a, 10, SEEK_SET), 0);
  EXPECT_EQ(kodo_tell(a), 10);
  char buf[100];
  memset(buf, 0, sizeof buf);
  // Asks for 100 bytes at position 10 of 50 and gets the 40 that remain. A second read at the end
  // gives 0.
  EXPECT_EQ(kodo_bread(buf, sizeof buf, a), 40u);
  EXPECT_EQ(std::string(buf, 40), std::string(40, 'a'));
  EXPECT_EQ(kodo_bread(buf, sizeof buf, a), 0u);
  EXPECT_TRUE(kodo_close(arch));
}

TEST_F(ArchiveTest, BsdLongNamesAndThinArchives) {
  // "#1/24": the name is the first 24 bytes of the data.
  std::string name24 = "a_twenty_four_char_name!";
  // The size field covers name and data, 24 + 4 = 28.
  std::string bytes = "!<arch>\n" + member("#1/24", name24 + "data");
  kodo_file *arch = open_with(add("bsd.a", bytes), &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  std::vector<Member> got = read_members(arch);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, name24);
  EXPECT_EQ(got[0].bytes, "data");
  EXPECT_TRUE(kodo_close(arch));

  // A thin archive keeps paths; its members are read from their own files.
  mkdir(dir.file("sub").c_str(), 0755);
  // The directory made above must exist before these files can be written into it.
  std::vector<std::string> paths = {add("sub/x.o", "TOBJ\nxsym\n"), add("sub/a_much_longer_name.o", "yy")};
  std::string out = dir.file("sub/thin.a");
  ASSERT_TRUE(write_archive(out, paths, true, true, true));
  std::string raw = read_file(out);
  EXPECT_EQ(raw.compare(0, 8, "!<thin>\n"), 0);
  // "TOBJ" starts the first member's data, so its absence shows that the thin archive stores
  // headers and names without the contents.
  EXPECT_EQ(raw.find("TOBJ"), std::string::npos);
  kodo_file *thin = open_with(out, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(thin, kodo_archive));
  EXPECT_TRUE(thin->is_thin_archive);
  got = read_members(thin);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, "TOBJ\nxsym\n");
  EXPECT_EQ(got[1].bytes, "yy");
  // The name comes back as a path that leads to the member's file, not as a bare file name.
  EXPECT_EQ(got[1].name, dir.file("sub/a_much_longer_name.o"));
  EXPECT_TRUE(kodo_close(thin));
}

// Opens hand-written bytes as an archive: the recognition result, and when
// it succeeds the error that walking the members ends with.
struct Outcome {
  bool recognised;
  kodo_error error;
};

// The error means different things in the two cases: why recognition failed, or what ended the
// walk. A sound archive therefore gives kodo_error_no_more_archived_files, not
// kodo_error_no_error. It is read before the close, which is another library call.
Outcome probe(const std::string &path) {
  kodo_file *arch = open_with(path, &tobj_vec);
  Outcome o{kodo_check_format(arch, kodo_archive), kodo_error_no_error};
  if (!o.recognised)
    o.error = kodo_get_error();
  else {
    for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m; m = kodo_openr_next_archived_file(arch, m)) {
    }
    o.error = kodo_get_error();
  }
  kodo_close(arch);
  return o;
}

TEST_F(ArchiveTest, DamagedArchivesGiveTheirErrors) {
  // Twelve bytes of map data: a count, one position and "sym" with its terminator.
  std::string map_hdr = header("/", 4 + 4 + 4);
  // Count 1 and position 0xfff0 = 65520, far beyond an archive of 8 + 72 + 62 = 142 bytes.
  std::string bad_offset_map = map_hdr + std::string("\0\0\0\1\0\0\xff\xf0sym\0", 12);
  // The count is 0x40000000. Times 4 bytes per position that is 2^32, which becomes 0 in 32-bit
  // arithmetic, so a size check done in 32 bits would let it through.
  std::string huge_count_map = map_hdr + std::string("\x40\0\0\0\0\0\0\x08sym\0", 12);
  std::string names = header("//", 10) + "long_name/\n" + std::string("", 0);
  struct {
    const char *what;
    // Most damage is done by overwriting part of a good header: replace(48, 10) hits the size
    // field and replace(58, 2) the trailer. The length of the header stays 60, so nothing else
    // moves.
    std::string bytes;
    // False where the magic or the map is bad, since both are examined during recognition. Damage
    // to a member header or a long name shows up only once the members are walked.
    bool recognised;
    // A header cut off after 30 of its 60 bytes counts as the end of the archive, not as a
    // malformed one.
    kodo_error error;
    const char *message;
  } cases[] = {
      {"bad magic", "!<arcx>\n" + member("a/", "x"), false, kodo_error_file_not_recognized,
       "File format not recognized"},
      {"non-numeric size", "!<arch>\n" + header("a/", 4).replace(48, 10, "12x4      ") + "abcd", true,
       kodo_error_malformed_archive, "Malformed archive"},
      {"size field of spaces", "!<arch>\n" + header("a/", 4).replace(48, 10, "          ") + "abcd", true,
       kodo_error_malformed_archive, "Malformed archive"},
      {"size past the end", "!<arch>\n" + header("a/", 9999) + "short", true, kodo_error_malformed_archive,
       "Malformed archive"},
      {"bad trailer", "!<arch>\n" + header("a/", 1).replace(58, 2, "xx") + "a\n", true, kodo_error_malformed_archive,
       "Malformed archive"},
      {"long-name offset outside the table", "!<arch>\n" + header("//", 12) + "long_name/\n\n" + member("/999", "x"),
       true, kodo_error_malformed_archive, "Malformed archive"},
      {"long-name offset not a number", "!<arch>\n" + header("//", 12) + "long_name/\n\n" + member("/zz", "x"), true,
       kodo_error_malformed_archive, "Malformed archive"},
      {"map offset outside the file", "!<arch>\n" + bad_offset_map + member("a/", "x"), false,
       kodo_error_file_not_recognized, "File format not recognized"},
      {"map count larger than the map", "!<arch>\n" + huge_count_map + member("a/", "x"), false,
       kodo_error_file_not_recognized, "File format not recognized"},
      {"BSD name longer than the member", "!<arch>\n" + member("#1/40", "short"), true, kodo_error_malformed_archive,
       "Malformed archive"},
      {"truncated header", "!<arch>\n" + header("a/", 2).substr(0, 30), true, kodo_error_no_more_archived_files,
       "No more archived files"},
  };
  (void)names;
  for (auto &c : cases) {
    // Every case reuses one file name, which works because probe closes its handle before the next
    // case overwrites the file.
    std::string p = add("bad.a", c.bytes);
    Outcome o = probe(p);
    EXPECT_EQ(o.recognised, c.recognised) << c.what;
    EXPECT_EQ(o.error, c.error) << c.what;
    EXPECT_STREQ(kodo_errmsg(o.error), c.message) << c.what;
  }
}

TEST_F(ArchiveTest, ReportNamesAMemberAsArchiveAndMember) {
  // The "%1" in the file name checks that a name put in place of %B is printed as it is and not
  // read as another conversion.
  std::string p = add("lib%1.a", "!<arch>\n" + member("m.o/", "data"));
  kodo_file *arch = open_with(p, &tobj_vec);
  ASSERT_TRUE(kodo_check_format(arch, kodo_archive));
  kodo_file *m = kodo_openr_next_archived_file(arch, nullptr);
  ASSERT_NE(m, nullptr);
  kodo_set_error_program_name("prog");
  testing::internal::CaptureStderr();
  kodo_error_handler("%B: bad symbol %d", m, 5);
  std::string out = testing::internal::GetCapturedStderr();
  // The program name is shared by the whole process, so it is cleared again for the tests that
  // follow.
  kodo_set_error_program_name(nullptr);
  EXPECT_EQ(out, "prog: " + p + "(m.o): bad symbol 5\n");
  kodo_close(arch);
}

TEST_F(ArchiveTest, RecognisedThroughTheTargetList) {
  // Nothing named: the default vector takes an archive of text members.
  std::string p = add("plain.a", "!<arch>\n" + member("t.txt/", "hello\n"));
  kodo_file *arch = kodo_openr(p.c_str(), nullptr);
  ASSERT_NE(arch, nullptr);
  char **matching = nullptr;
  ASSERT_TRUE(kodo_check_format_matches(arch, kodo_archive, &matching));
  // The archive has no map and its member is text, so nothing in it points to a particular target
  // and the default is taken.
  EXPECT_STREQ(arch->target->name, "elf32-powerpc");
  EXPECT_EQ(read_members(arch).size(), 1u);
  EXPECT_TRUE(kodo_close(arch));
}

// A small ELF object with one global function, written by the library.
bool write_elf_object(const std::string &path, const char *symname) {
  kodo_file *o = kodo_openw(path.c_str(), "elf32-powerpc");
  if (!o || !kodo_set_format(o, kodo_object)) return false;
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  kodo_section *t =
      kodo_make_section_with_flags(o, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS | SEC_READONLY);
  // The size equals the 4 bytes written below and is set before any contents go in.
  kodo_set_section_size(o, t, 4);
  kodo_symbol *s = kodo_make_empty_symbol(o);
  s->name = symname;
  s->flags = SYM_GLOBAL;
  s->section = t;
  // Room for one symbol and a null end marker, which the zeroed allocation supplies. The count
  // given to kodo_set_symtab leaves the marker out.
  kodo_symbol **syms = (kodo_symbol **)kodo_zalloc(o, 2 * sizeof(kodo_symbol *));
  syms[0] = s;
  kodo_set_symtab(o, syms, 1);
  const unsigned char blr[4] = {0x4e, 0x80, 0x00, 0x20};
  return kodo_set_section_contents(o, t, blr, 0, 4) && kodo_close(o);
}

TEST_F(ArchiveTest, ElfMembersThroughTheTargetList) {
  std::string a = dir.file("a.o"), b = dir.file("b_with_a_long_name.o");
  ASSERT_TRUE(write_elf_object(a, "alpha"));
  ASSERT_TRUE(write_elf_object(b, "beta"));
  std::string out = dir.file("libelf.a");
  kodo_file *arch = kodo_openw(out.c_str(), "elf32-powerpc");
  ASSERT_TRUE(kodo_set_format(arch, kodo_archive));
  arch->has_armap = 1;
  // The members are opened without a target name, unlike the output, so the library has to work
  // out what they are when it builds the map.
  kodo_file *ma = kodo_openr(a.c_str(), nullptr), *mb = kodo_openr(b.c_str(), nullptr);
  ma->next_member = mb;
  kodo_set_archive_head(arch, ma);
  ASSERT_TRUE(kodo_close(arch));
  // As in write_archive, the members are closed only after the archive has been written from them.
  kodo_close(ma);
  kodo_close(mb);

  kodo_file *r = kodo_openr(out.c_str(), nullptr);
  ASSERT_TRUE(kodo_check_format(r, kodo_archive));
  EXPECT_STREQ(r->target->name, "elf32-powerpc");
  EXPECT_TRUE(r->has_armap);
  EXPECT_EQ(map_of(r),
            (std::vector<std::pair<std::string, std::string>>{{"alpha", "a.o"}, {"beta", "b_with_a_long_name.o"}}));
  kodo_file *first = kodo_openr_next_archived_file(r, nullptr);
  // Recognising the archive does not recognise its members; each one needs its own check before it
  // is used as an object.
  ASSERT_TRUE(kodo_check_format(first, kodo_object));
  EXPECT_STREQ(first->target->name, "elf32-powerpc");
  kodo_close(r);
}

// Walks whatever the library makes of the bytes; only the absence of crashes
// and out-of-bounds reads (under the sanitizers) is checked.
void walk(const std::string &path) {
  kodo_file *arch = open_with(path, &tobj_vec);
  // ASSERT is possible because the function returns void. It leaves only this walk, and the
  // calling test goes on with its next file.
  ASSERT_NE(arch, nullptr);
  if (kodo_check_format(arch, kodo_archive)) {
    int n = 0;
    // The limit of 100 keeps the test finite should damaged bytes lead the walk round in a circle.
    for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m && n < 100;
         m = kodo_openr_next_archived_file(arch, m), n++) {
      char buf[64];
      kodo_seek(m, 0, SEEK_SET);
      // Reads until a block comes back short. A member of exactly 64 bytes takes one full read and
      // one of 0.
      while (kodo_bread(buf, sizeof buf, m) == sizeof buf) {
      }
      struct stat st;
      kodo_generic_stat_arch_elt(m, &st);
      kodo_check_format(m, kodo_object);
    }
    kodo_armap_entry *e;
    // Looks up the member behind every map entry, since a flipped byte in the map can send a
    // lookup to any position.
    for (kodo_symindex i = kodo_get_next_mapent(arch, KODO_NO_MORE_SYMBOLS, &e); i != KODO_NO_MORE_SYMBOLS;
         i = kodo_get_next_mapent(arch, i, &e))
      _kodo_generic_get_elt_at_index(arch, i);
  }
  kodo_close(arch);
}

TEST_F(ArchiveTest, TruncationsAndByteFlipsNeverBreakTheReader) {
  // Together the members bring in a symbol map, the long-name table and, with 3 bytes of data, a
  // padding byte, so the cuts and flips can land in each of these.
  std::vector<std::string> paths = {add("one.o", "TOBJ\nfoo\nbar\n"), add("a_long_member_name.o", "TOBJ\nbaz\n"),
                                    add("odd.txt", "odd")};
  std::string good = dir.file("good.a");
  ASSERT_TRUE(write_archive(good, paths, true, true));
  std::string bytes = read_file(good);
  std::string p = dir.file("fuzz.a");
  // Runs from the empty file up to and including the complete archive.
  for (size_t len = 0; len <= bytes.size(); len++) {
    write_file(p, bytes.substr(0, len));
    walk(p);
  }
  // The seed is fixed, so every run tries the same 400 variants and a failure can be repeated.
  unsigned seed = 12345;
  for (int i = 0; i < 400; i++) {
    std::string b = bytes;
    seed = seed * 1103515245 + 12345;
    // The low bits of this kind of generator repeat after a short cycle, so they are shifted out
    // before the remainder is taken.
    size_t pos = (seed >> 8) % b.size();
    seed = seed * 1103515245 + 12345;
    // Characters that mean something in an archive, such as digits, separators and trailer bytes,
    // get further into the parser than random bytes would. There is no terminator in the array, so
    // sizeof counts exactly the 10 values.
    static const char values[] = {'\0', '\xff', '9', ' ', '/', '`', '\n', '#', ':', '1'};
    b[pos] = values[(seed >> 8) % sizeof values];
    write_file(p, b);
    walk(p);
  }
}

}  // namespace
