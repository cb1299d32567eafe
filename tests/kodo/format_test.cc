// Recognition against the target list: the default vector, full and partial
// matches, ambiguity, named targets and VEXATARGET; target selection by
// name and triplet.
#include "test_util.h"

namespace {

// Sets up small target vectors and swaps them into the library's global target list, so that the
// outcome of a search depends only on which vectors are listed, which one is the default and what
// the file begins with. A test calls use before it opens a file, because the handle gets its first
// target at the open, and then checks which target kodo_check_format leaves on the handle.
// TearDown puts the globals and the environment back, and the last test works on the library's own
// list.
const kodo_target *othr_object_p(kodo_file *abfd) {
  char magic[5];
  // A file shorter than 5 bytes takes the same path as one with other contents: it is simply not
  // in this format.
  if (kodo_bread(magic, 5, abfd) != 5 || memcmp(magic, "OTHR\n", 5) != 0) {
    kodo_set_error(kodo_error_wrong_format);
    return nullptr;
  }
  // The vector being tried is on the handle during the probe, so returning it means "this one
  // matches".
  return abfd->target;
}

// Accepts any bytes without reading them, so it would match every file if the search gave it an
// equal say.
const kodo_target *anything_p(kodo_file *abfd) { return abfd->target; }

// vec_a and vec_b accept the same files and differ in name and byte order, which is what the
// ambiguity tests need.
kodo_target vec_a = make_tobj_vector("vec-a", kodo_endian_big);
kodo_target vec_b = make_tobj_vector("vec-b", kodo_endian_little);
kodo_target vec_othr = [] {
  kodo_target v = make_tobj_vector("vec-othr", kodo_endian_big);
  // Only the object probe is replaced, so this vector still reads archives like the other two.
  v.check_format[kodo_object] = othr_object_p;
  return v;
}();
kodo_target vec_binary = [] {
  kodo_target v = make_tobj_vector("binary", kodo_endian_unknown);
  v.check_format[kodo_object] = anything_p;
  // Archives are refused by this vector even when it is named.
  v.check_format[kodo_archive] = _kodo_dummy_target;
  return v;
}();

class FormatTest : public ::testing::Test {
protected:
  ScratchDir dir;
  // Saved when the fixture is constructed, before a test body can call use.
  const kodo_target *const *saved_list = kodo_target_vector;
  const kodo_target *saved_default = kodo_default_vector[0];
  // Storage behind the global list. kodo_target_vector points into it, so it has to live until
  // TearDown has restored the old pointer.
  std::vector<const kodo_target *> list;
  void use(std::vector<const kodo_target *> l, const kodo_target *dflt) {
    list = l;
    // The library's list ends at a null pointer and carries no count.
    list.push_back(nullptr);
    kodo_target_vector = list.data();
    kodo_default_vector[0] = dflt;
  }
  // Runs after a failed ASSERT too, so a test that stops early leaves neither its vectors nor
  // VEXATARGET behind for the next.
  void TearDown() override {
    kodo_target_vector = saved_list;
    kodo_default_vector[0] = saved_default;
    unsetenv("VEXATARGET");
  }
  std::string file(const std::string &bytes) {
    // The counter is static, so file names stay distinct across tests as well as within one.
    static int n;
    std::string p = dir.file("f" + std::to_string(n++));
    write_file(p, bytes);
    return p;
  }
};

TEST_F(FormatTest, TheDefaultVectorEndsTheSearch) {
  // vec_b comes first and matches too, so getting vec_a shows that the default decides and not the
  // order of the list.
  use({&vec_b, &vec_a}, &vec_a);
  std::string p = file("TOBJ\nsym\n");
  kodo_file *f = kodo_openr(p.c_str(), nullptr);
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  EXPECT_EQ(f->target, &vec_a);
  // Known already: the same answer without reading, another format false.
  kodo_set_error(kodo_error_bad_value);
  EXPECT_TRUE(kodo_check_format(f, kodo_object));
  EXPECT_FALSE(kodo_check_format(f, kodo_archive));
  // The error set beforehand is still there, so neither the repeated success nor the refusal of
  // another format has touched it.
  EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
  kodo_close(f);
}

TEST_F(FormatTest, TwoFullMatchesAreAmbiguous) {
  // The default vector does not match this file, so it cannot settle the choice between the two
  // that do.
  use({&vec_a, &vec_othr, &vec_b}, &vec_othr);
  std::string p = file("TOBJ\nsym\n");
  kodo_file *f = kodo_openr(p.c_str(), nullptr);
  const kodo_target *before = f->target;
  char **matching = nullptr;
  EXPECT_FALSE(kodo_check_format_matches(f, kodo_object, &matching));
  EXPECT_EQ(kodo_get_error(), kodo_error_file_ambiguously_recognized);
  EXPECT_STREQ(kodo_errmsg(kodo_get_error()), "File format is ambiguous");
  ASSERT_NE(matching, nullptr);
  // The names come in list order and end with a null pointer. One free releases the whole array.
  EXPECT_STREQ(matching[0], "vec-a");
  EXPECT_STREQ(matching[1], "vec-b");
  EXPECT_EQ(matching[2], nullptr);
  free(matching);
  // A failed check leaves the handle as it was, with its earlier target and no format, so another
  // check can follow.
  EXPECT_EQ(f->target, before);
  EXPECT_EQ(f->format, kodo_unknown);
  kodo_close(f);
}

TEST_F(FormatTest, ANamedTargetThatFailsStillLetsTheSearchRun) {
  use({&vec_a, &vec_othr}, &vec_a);
  std::string p = file("OTHR\n");
  kodo_file *f = kodo_openr(p.c_str(), "vec-a");
  ASSERT_NE(f, nullptr);
  // False because the caller named a target. The search goes on to the other vectors all the same.
  EXPECT_FALSE(f->target_defaulted);
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  EXPECT_EQ(f->target, &vec_othr);
  kodo_close(f);

  // VEXATARGET names the vector tried first when the caller names none.
  setenv("VEXATARGET", "vec-othr", 1);
  f = kodo_openr(p.c_str(), nullptr);
  // The variable is read at the open, so the target is already set before any check.
  EXPECT_EQ(f->target, &vec_othr);
  EXPECT_FALSE(f->target_defaulted);
  ASSERT_TRUE(kodo_check_format(f, kodo_object));
  kodo_close(f);
  setenv("VEXATARGET", "default", 1);
  f = kodo_openr(p.c_str(), nullptr);
  EXPECT_EQ(f->target, &vec_a);
  // The value "default" acts as if nothing had been named, so the flag is true again.
  EXPECT_TRUE(f->target_defaulted);
  kodo_close(f);
}

TEST_F(FormatTest, TheRawFormatOnlyWhenNamed) {
  use({&vec_a, &vec_binary}, &vec_a);
  std::string p = file("just some bytes");
  kodo_file *f = kodo_openr(p.c_str(), nullptr);
  // vec_binary is in the list and would accept these bytes, but a search without a named target
  // does not take it.
  EXPECT_FALSE(kodo_check_format(f, kodo_object));
  EXPECT_EQ(kodo_get_error(), kodo_error_file_not_recognized);
  kodo_close(f);
  f = kodo_openr(p.c_str(), "binary");
  EXPECT_FALSE(kodo_check_format(f, kodo_archive));
  EXPECT_EQ(kodo_get_error(), kodo_error_file_not_recognized);
  // The same handle is used after the failed archive check; the refusal has not closed off the
  // other format.
  EXPECT_TRUE(kodo_check_format(f, kodo_object));
  EXPECT_EQ(f->target, &vec_binary);
  kodo_close(f);
}

TEST_F(FormatTest, ArchivesWithoutAMapArePartialMatches) {
  std::string ar = "!<arch>\nm.o/            0           0     0     644     5         `\nTOBJ\n\n";
  std::string p = file(ar);
  // Two partial matches, neither the default: ambiguous, with the vectors
  // that were tried.
  use({&vec_a, &vec_b}, &vec_othr);
  kodo_file *f = kodo_openr(p.c_str(), nullptr);
  char **matching = nullptr;
  EXPECT_FALSE(kodo_check_format_matches(f, kodo_archive, &matching));
  EXPECT_EQ(kodo_get_error(), kodo_error_file_ambiguously_recognized);
  ASSERT_NE(matching, nullptr);
  EXPECT_STREQ(matching[0], "vec-a");
  EXPECT_STREQ(matching[1], "vec-b");
  EXPECT_EQ(matching[2], nullptr);
  free(matching);
  kodo_close(f);
  // One partial match is installed; a partial default wins over others.
  use({&vec_othr, &vec_b}, &vec_othr);
  f = kodo_openr(p.c_str(), nullptr);
  ASSERT_TRUE(kodo_check_format(f, kodo_archive));
  EXPECT_EQ(f->target, &vec_othr);
  kodo_close(f);
  // The default now comes second in the list, where before it was first. The result is the same,
  // so its position plays no part.
  use({&vec_b, &vec_othr}, &vec_othr);
  f = kodo_openr(p.c_str(), nullptr);
  ASSERT_TRUE(kodo_check_format(f, kodo_archive));
  EXPECT_EQ(f->target, &vec_othr);
  kodo_close(f);
}

// Makes the 60 header bytes from the field widths 16 + 12 + 6 + 6 + 8 + 10 and the two trailer
// bytes. The name includes its closing "/".
std::string ar_header(const std::string &name, size_t size) {
  char h[61];
  snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
  return std::string(h, 60);
}

TEST_F(FormatTest, AnArchiveOfAnotherTargetsObjectsIsNotOurs) {
  // A map naming the member at 78 (8 + 60 + 10), which is vec-othr's.
  std::string map = std::string("\0\0\0\1\0\0\0\x4e", 8) + std::string("x\0", 2);
  // The data is the 5 bytes "OTHR\n"; the second newline is padding and is not counted in the
  // size.
  std::string p = file("!<arch>\n" + ar_header("/", map.size()) + map + ar_header("m.o/", 5) + "OTHR\n\n");
  use({&vec_a, &vec_othr}, &vec_a);
  kodo_file *f = kodo_openr(p.c_str(), "vec-a");
  // vec-a's probe meets a member of vec-othr: wrong_object_format, and the
  // search finds vec-othr.
  ASSERT_TRUE(kodo_check_format(f, kodo_archive));
  EXPECT_EQ(f->target, &vec_othr);
  // The map survives the change of target: it belongs to vec-othr's reading of the archive, not to
  // the attempt by vec-a.
  EXPECT_TRUE(f->has_armap);
  kodo_close(f);
}

// Does not call use, so the names and triplets are looked up in the library's own target list.
TEST_F(FormatTest, TargetsByNameAndTriplet) {
  struct {
    const char *name;
    // Null where the lookup must fail with kodo_error_invalid_target.
    const char *want;
  } cases[] = {
      {"elf32-powerpc", "elf32-powerpc"},
      {"powerpc-anything-elf", "elf32-powerpc"},
      {"powerpc-tansy-elf", "elf32-powerpc"},
      {"powerpc64-unknown-linux", "elf64-powerpc"},
      {"powerpcle-x-elf", "elf32-powerpcle"},
      {"powerpc-x-nto", "elf32-powerpc"},
      {"i386-pc-linux", nullptr},
      {"elf32-little", "elf32-little"},
  };
  for (auto &c : cases) {
    const kodo_target *t = kodo_find_target(c.name, nullptr);
    if (c.want) {
      ASSERT_NE(t, nullptr) << c.name;
      EXPECT_STREQ(t->name, c.want) << c.name;
    } else {
      EXPECT_EQ(t, nullptr) << c.name;
      EXPECT_EQ(kodo_get_error(), kodo_error_invalid_target);
    }
  }
  EXPECT_TRUE(kodo_set_default_target("powerpc-tansy-elf"));
  EXPECT_FALSE(kodo_set_default_target("m68k-none-elf"));
  // The refused triplet has not disturbed the default set just before it, and a null name returns
  // that default.
  EXPECT_STREQ(kodo_find_target(nullptr, nullptr)->name, "elf32-powerpc");
  EXPECT_STREQ(kodo_format_string(kodo_archive), "archive");
  // A value outside the enumeration gives a fixed text.
  EXPECT_STREQ(kodo_format_string((kodo_format)7), "invalid");

  const char **names = kodo_target_list();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "elf32-powerpc");
  size_t n = 0;
  while (names[n]) n++;
  // A lower bound, so that adding targets to the library does not break the test.
  EXPECT_GE(n, 8u);
  free(names);
  bool big = false;
  int underscore = 0;
  const char *arch = "x";
  EXPECT_NE(kodo_get_target_info("elf32-powerpcle", nullptr, &big, &underscore, &arch), nullptr);
  EXPECT_FALSE(big);
  EXPECT_EQ(underscore, 0);
}

}  // namespace
