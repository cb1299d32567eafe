// Checked allocation, the exit routine and the small string and path utilities.
#include "quill/quill.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "scratch.h"

// Let the sanitizer build hand back null for impossible requests, as the host
// allocator does, so the out-of-memory path is the one under test (it prints a
// warning line of its own before the report).
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(Xmalloc, ZeroSizesGiveUsableBlocks) {
  char *a = static_cast<char *>(xmalloc(0));
  char *b = static_cast<char *>(xmalloc(0));
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a, b);
  a[0] = 'x';
  unsigned char *z = static_cast<unsigned char *>(xcalloc(0, 8));
  EXPECT_EQ(z[0], 0);
  char *r = static_cast<char *>(xrealloc(nullptr, 0));
  r[0] = 'y';
  r = static_cast<char *>(xrealloc(r, 100));
  EXPECT_EQ(r[0], 'y');
  char *d = xstrdup("text");
  EXPECT_STREQ(d, "text");
  free(a);
  free(b);
  free(z);
  free(r);
  free(d);
}

void report_cleanup(int status) { fprintf(stderr, "cleanup %d\n", status); }

// ALLOCATE, run in a child as "prog" with CLEANUP as the exit hook, ends
// with status 1 on the report of SIZE bytes, followed by what the hook
// prints and nothing else but the sanitizer's notes of refused requests.
void expect_out_of_memory(void (*allocate)(), void (*cleanup)(int), const std::string &size, const std::string &after) {
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("prog");
        xexit_cleanup = cleanup;
        allocate();
      },
      testing::ExitedWithCode(1),
      "(^|\n)\nprog: out of memory allocating " + size + " bytes after a total of [0-9]+ bytes\n" + after +
          "(==[0-9]+==WARNING[^\n]*\n)*$");
}

TEST(XmallocDeathTest, OutOfMemoryNamesProgramSizeAndTotal) {
  expect_out_of_memory([] { xmalloc(SIZE_MAX); }, report_cleanup, "18446744073709551615", "cleanup 1\n");
  EXPECT_EXIT(
      {
        xmalloc_set_program_name("");
        xrealloc(nullptr, SIZE_MAX - 1);
      },
      testing::ExitedWithCode(1), "(^|\n)\nout of memory allocating 18446744073709551614 bytes after");
  // A product that overflows is reported as the largest size, not a wrapped one.
  EXPECT_EXIT(xcalloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(1), "allocating 18446744073709551615 bytes");
}

// C++ allocations, a container's growth among them, end in the same report;
// the forms that do not throw hand back null.  The address sanitizer's
// runtime brings operators of its own, which report exhaustion themselves.
TEST(XmallocDeathTest, CxxAllocationsFailAsTheCheckedOnesDo) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's operators stand in";
#else
  volatile size_t huge = SIZE_MAX / 2;
  EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
  EXPECT_EQ(::operator new(huge, std::align_val_t(64), std::nothrow), nullptr);
  expect_out_of_memory(
      [] {
        std::vector<char> grown;
        grown.resize(SIZE_MAX / 2);
      },
      report_cleanup, "9223372036854775807", "cleanup 1\n");
  EXPECT_EXIT(static_cast<void>(::operator new(huge, std::align_val_t(64))), testing::ExitedWithCode(1),
              "out of memory allocating 9223372036854775807 bytes");
#endif
}

void cleanup_out_of_memory(int) {
  fputs("cleanup\n", stderr);
  xmalloc(SIZE_MAX);
}

// A clean-up hook that runs out of memory in its turn ends the process at
// once: one report, status 1, no second round of the hooks.
TEST(XmallocDeathTest, OutOfMemoryInTheCleanupLeavesAtOnce) {
  expect_out_of_memory([] { xmalloc(SIZE_MAX); }, cleanup_out_of_memory, "18446744073709551615", "cleanup\n");
}

TEST(XexitDeathTest, RunsCleanupWithStatus) {
  EXPECT_EXIT(
      {
        xexit_cleanup = report_cleanup;
        xexit(3);
      },
      testing::ExitedWithCode(3), "^cleanup 3\n$");
  EXPECT_EXIT(
      {
        xexit_cleanup = nullptr;
        xexit(0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(Concat, JoinsAndFrees) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"  // no texts at all: the first argument is the null
#ifdef __clang__
#pragma clang diagnostic ignored "-Wsentinel"
#endif
  char *empty = concat(nullptr);
  size_t no_length = concat_length(nullptr);
#pragma GCC diagnostic pop
  EXPECT_STREQ(empty, "");
  char *joined = concat("ab", "", "c", "def", nullptr);
  EXPECT_STREQ(joined, "abcdef");
  // The old text may be one of those joined: it is freed only after the copy.
  joined = reconcat(joined, joined, "-", joined, nullptr);
  EXPECT_STREQ(joined, "abcdef-abcdef");
  char *fresh = reconcat(nullptr, "x", nullptr);
  EXPECT_STREQ(fresh, "x");
  EXPECT_EQ(concat_length("ab", "cde", nullptr), 5u);
  EXPECT_EQ(no_length, 0u);
  char buf[8];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(concat_copy(buf, "ab", "c", nullptr), buf);
  EXPECT_STREQ(buf, "abc");
  quill_concat_ptr = buf;
  EXPECT_EQ(concat_copy2("x", "yz", nullptr), buf);
  EXPECT_STREQ(buf, "xyz");
  free(empty);
  free(joined);
  free(fresh);
}

TEST(Xstrerror, NeverNull) {
  EXPECT_STREQ(xstrerror(ENOENT), strerror(ENOENT));
  for (int e : {-1, 0, 4095, INT_MAX, INT_MIN}) EXPECT_NE(xstrerror(e), nullptr) << e;
}

TEST(Lbasename, LastComponent) {
  struct {
    const char *path, *base;
  } cases[] = {
      {"/usr/lib/libc.a", "libc.a"}, {"name.o", "name.o"}, {"dir/", ""}, {"/", ""}, {"", ""}, {"a//b", "b"},
  };
  for (auto &c : cases) {
    const char *base = lbasename(c.path);
    EXPECT_STREQ(base, c.base) << c.path;
    EXPECT_TRUE(base >= c.path && base <= c.path + strlen(c.path)) << "points into the path";
  }
}

TEST(Lrealpath, CanonicalOrCopy) {
  scratch_dir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("sub/f", "");
  ASSERT_EQ(symlink("sub", dir.file("link").c_str()), 0);
  char *canon_dir = realpath(dir.path.c_str(), nullptr);
  std::string want = std::string(canon_dir) + "/sub/f";
  char *got = lrealpath((dir.path + "/link/../sub/./f").c_str());
  EXPECT_EQ(std::string(got), want);
  free(got);
  got = lrealpath("no/such/dir/file");
  EXPECT_STREQ(got, "no/such/dir/file");
  free(got);
  free(canon_dir);
}

TEST(Lrealpath, ResultLongerThanPathMax) {
  // The result is not confined to a fixed buffer: build a real path longer than
  // PATH_MAX and resolve it from inside, where each relative step is short.
  scratch_dir dir;
  char *here = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::string component(200, 'd');
  int depth = 0;
  for (; depth < (PATH_MAX / 200) + 2; ++depth) {
    ASSERT_EQ(mkdir(component.c_str(), 0755), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
  }
  char *deep = getcwd(nullptr, 0);  // the host grows its own buffer
  char *got = lrealpath(".");
  ASSERT_EQ(chdir(here), 0);
  ASSERT_NE(deep, nullptr);
  ASSERT_GT(strlen(deep), static_cast<size_t>(PATH_MAX));
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer's stand-in for the host call resolves into a fixed buffer;
  // lrealpath then gives its documented fallback, a copy of the path.
  EXPECT_TRUE(strcmp(got, deep) == 0 || strcmp(got, ".") == 0) << got;
#else
  EXPECT_STREQ(got, deep);
#endif
  free(got);
  free(deep);
  free(here);
}

TEST(UnlinkIfOrdinary, OnlyFilesAndLinks) {
  scratch_dir dir;
  std::string file = dir.write("file", "x");
  std::string target = dir.write("target", "y");
  std::string link = dir.file("link");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string sub = dir.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

  EXPECT_EQ(unlink_if_ordinary(file.c_str()), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0);
  EXPECT_EQ(unlink_if_ordinary(link.c_str()), 0);
  struct stat st;
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed";
  EXPECT_EQ(access(target.c_str(), F_OK), 0) << "its target stays";
  EXPECT_EQ(unlink_if_ordinary(sub.c_str()), 1);
  EXPECT_EQ(access(sub.c_str(), F_OK), 0);
  EXPECT_EQ(unlink_if_ordinary(fifo.c_str()), 1);
  EXPECT_EQ(access(fifo.c_str(), F_OK), 0);
  EXPECT_EQ(unlink_if_ordinary(dir.file("missing").c_str()), 1);

  // A removal that fails is -1, not the "left alone" 1.
  std::string locked = dir.file("locked");
  ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
  std::string inner = dir.write("locked/f", "z");
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(unlink_if_ordinary(inner.c_str()), -1);
  }
}

TEST(HexValue, DigitsAndEverythingElse) {
  hex_init();
  for (int c = 0; c < 256; ++c) {
    int want = 99;
    if (c >= '0' && c <= '9')
      want = c - '0';
    else if (c >= 'a' && c <= 'f')
      want = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      want = c - 'A' + 10;
    EXPECT_EQ(hex_value[c], want) << c;
  }
}

}  // namespace
