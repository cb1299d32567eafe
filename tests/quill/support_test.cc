// Exit hooks, run time, the current directory and the character tables.
#include "quill/getpwd.h"
#include "quill/getruntime.h"
#include "quill/quill.h"
#include "quill/safe-ctype.h"
#include "quill/xatexit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch.h"

namespace {

// Covers exit hooks, CPU time, the cached current directory and the ASCII character classes. Tests
// that end the process, or that need a fresh cache, run in a child, which reports on stderr and
// through its exit status for the parent to match. Each hook prints its own number, so the text on
// stderr shows the order in which the hooks ran.
template <int N>
void hook() {
  fprintf(stderr, "%d ", N);
}

void register_33() {
  // H1 .. H32 fill the first block; H33 opens a second and runs first.
  static void (*const hooks[])() = {
      hook<1>,  hook<2>,  hook<3>,  hook<4>,  hook<5>,  hook<6>,  hook<7>,  hook<8>,  hook<9>,  hook<10>, hook<11>,
      hook<12>, hook<13>, hook<14>, hook<15>, hook<16>, hook<17>, hook<18>, hook<19>, hook<20>, hook<21>, hook<22>,
      hook<23>, hook<24>, hook<25>, hook<26>, hook<27>, hook<28>, hook<29>, hook<30>, hook<31>, hook<32>, hook<33>};
  // A failed registration aborts the child, which then cannot end with the exit status the test
  // expects.
  for (auto h : hooks)
    if (xatexit(h) != 0) abort();
}

TEST(XatexitDeathTest, HooksRunNewestFirst) {
  // The anchored pattern admits no other output, so it also shows that each hook ran exactly once.
  // The space before the end is the one each hook prints after its number.
  EXPECT_EXIT(
      {
        xatexit(hook<1>);
        xatexit(hook<2>);
        xatexit(hook<3>);
        xexit(4);
      },
      testing::ExitedWithCode(4), "^3 2 1 $");
  EXPECT_EXIT(
      {
        register_33();
        xexit(0);
      },
      testing::ExitedWithCode(0),
      "^33 32 31 30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 $");
  // Out of memory also leaves through the hooks.
  EXPECT_EXIT(
      {
        xatexit(hook<7>);
        xmalloc_set_program_name("p");
        xmalloc_failed(12);
      },
      testing::ExitedWithCode(1), "p: out of memory allocating 12 bytes after a total of [0-9]+ bytes\n7 $");
}

TEST(GetRunTime, CountsCpuTime) {
  int64_t start = get_run_time();
  EXPECT_GE(start, 0);
  // volatile keeps the compiler from dropping a loop whose result is not used.
  volatile unsigned long sink = 0;
  int64_t now = start;
  // The times are in microseconds. The cap of 2000 rounds ends the loop even if the clock never
  // advances, and the check below then fails instead of hanging.
  for (int i = 0; now - start < 20000 && i < 2000; ++i) {  // about 20 ms of work
    for (unsigned long k = 0; k < 1000000; ++k) sink = sink + k;
    now = get_run_time();
  }
  EXPECT_GE(now - start, 20000);
}

// In a child: sets PWD, changes to dir, prints getpwd() twice (the second from
// the cache) and exits.
[[noreturn]] void print_pwd(const std::string &pwd, const std::string &dir) {
  // An empty string stands for an unset PWD, which lets the table of cases hold both.
  if (pwd.empty())
    unsetenv("PWD");
  else
    setenv("PWD", pwd.c_str(), 1);
  // Status 2 marks a failed setup, which the parent tells apart from the 0 it expects.
  if (chdir(dir.c_str()) != 0) exit(2);
  char *first = getpwd();
  char *second = getpwd();
  // The pointers are compared, not the text: a cached answer is the same buffer both times.
  fprintf(stderr, "<%s>%s", first ? first : "(null)", first == second ? "" : " not cached");
  exit(0);
}

TEST(GetpwdDeathTest, PwdOnlyWhenItNamesThisDirectory) {
  scratch_dir dir;
  // Links in the scratch path itself are resolved first. When PWD is ignored the answer is the
  // physical path, and the expected text would not match it otherwise.
  char *real = realpath(dir.path.c_str(), nullptr);
  std::string sub = std::string(real) + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  std::string link = std::string(real) + "/link";
  ASSERT_EQ(symlink(sub.c_str(), link.c_str()), 0);
  struct {
    std::string pwd, want;
  } cases[] = {
      {link, link},  // through a symbolic link: kept as it is
      {real, sub},   // another directory: ignored
      {"sub", sub},  // relative: ignored
      {"", sub},     // unset
      {sub + "/../sub", sub + "/../sub"},
  };
  // getpwd() keeps its first answer for the life of the process, so each case needs its own child.
  // A PWD that names the right directory comes back as spelled, even with "/../" in it.
  for (auto &c : cases) EXPECT_EXIT(print_pwd(c.pwd, sub), testing::ExitedWithCode(0), "^<" + c.want + ">$") << c.pwd;
  free(real);
}

TEST(GetpwdDeathTest, FailureIsRemembered) {
  scratch_dir dir;
  std::string gone = dir.file("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  // Removing the directory while standing in it makes the lookup fail. errno is cleared before
  // each call, so the second call must set the same error again and not merely leave the first one
  // standing.
  EXPECT_EXIT(
      {
        unsetenv("PWD");
        if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) exit(2);
        errno = 0;
        char *p = getpwd();
        int e1 = errno;
        errno = 0;
        char *q = getpwd();
        fprintf(stderr, "%s %s %d", p ? "found" : "null", q ? "found" : "null", e1 == errno && e1 != 0);
        exit(0);
      },
      testing::ExitedWithCode(0), "^null null 1$");
}

TEST(SafeCtype, ClassesOfEveryByte) {
  for (int c = 0; c < 256; ++c) {
    // Bytes from 128 up belong to no class whatever the locale says, so the C library's answer
    // counts only below that.
    bool ascii = c < 128;
    EXPECT_EQ(ISDIGIT(c), ascii && isdigit(c) != 0) << c;
    EXPECT_EQ(ISUPPER(c), ascii && isupper(c) != 0) << c;
    EXPECT_EQ(ISLOWER(c), ascii && islower(c) != 0) << c;
    EXPECT_EQ(ISALPHA(c), ascii && isalpha(c) != 0) << c;
    EXPECT_EQ(ISALNUM(c), ascii && isalnum(c) != 0) << c;
    EXPECT_EQ(ISXDIGIT(c), ascii && isxdigit(c) != 0) << c;
    EXPECT_EQ(ISSPACE(c), ascii && isspace(c) != 0) << c;
    EXPECT_EQ(ISBLANK(c), ascii && isblank(c) != 0) << c;
    EXPECT_EQ(ISCNTRL(c), ascii && iscntrl(c) != 0) << c;
    EXPECT_EQ(ISPRINT(c), ascii && isprint(c) != 0) << c;
    EXPECT_EQ(ISPUNCT(c), ascii && ispunct(c) != 0) << c;
    EXPECT_EQ(TOLOWER(c), ascii ? tolower(c) : c) << c;
    EXPECT_EQ(sch_istable[c], _sch_istable[c]);
  }
  EXPECT_EQ(_sch_istable[static_cast<unsigned char>('a')], 0x118);
  // A plain char may be signed: 0xe9 is then -23, and must be taken as 233 to index the table.
  EXPECT_TRUE(ISALPHA(static_cast<char>('Z')));
  EXPECT_FALSE(ISPRINT(static_cast<char>(0xe9))) << "a negative char is its byte";
}

}  // namespace
