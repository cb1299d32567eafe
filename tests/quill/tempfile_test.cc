// Temporary files.  The directory is chosen once per process, so each choice
// is made in a child process.
#include "quill/quill.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "scratch.h"

// Lets a test make the next close() fail, as a full or failing disk may.
static bool fail_next_close;
// Calls to close() in this program land here instead of in the C library. The descriptor is really
// closed first, through the system call, so a pretended failure leaks nothing. The flag clears
// itself, so exactly one call fails for each time it is set.
extern "C" int close(int fd) {
  long r = syscall(SYS_close, fd);
  if (fail_next_close) {
    fail_next_close = false;
    errno = EIO;
    return -1;
  }
  return static_cast<int>(r);
}

namespace {

void set_or_unset(const char *name, const std::string &value) {
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
}

// In a child: sets the three variables, prints the directory chosen, exits 0.
[[noreturn]] void print_choice(const std::string &tmpdir, const std::string &tmp, const std::string &temp) {
  // The variables must be in place before choose_tmpdir() runs, since the first choice stands for
  // the rest of the process.
  set_or_unset("TMPDIR", tmpdir);
  set_or_unset("TMP", tmp);
  set_or_unset("TEMP", temp);
  fprintf(stderr, "<%s>", choose_tmpdir());
  exit(0);
}

TEST(TempDirDeathTest, EnvironmentThenFixedList) {
  scratch_dir a, b, c;
  std::string file = a.write("plain-file", "");
  std::string missing = a.file("missing");
  // The variables are tried in the order TMPDIR, TMP, TEMP, and a missing name or a plain file
  // passes the turn to the next. A slash is added without looking at the end of the name, so a
  // value that ends in one comes back with two.
  struct {
    std::string tmpdir, tmp, temp, want;
  } cases[] = {
      {a.path, b.path, c.path, a.path + "/"}, {missing, "", c.path, c.path + "/"},
      {file, b.path, c.path, b.path + "/"},   {"", "", c.path, c.path + "/"},
      {a.path + "/", "", "", a.path + "//"},
  };
  for (auto &t : cases)
    EXPECT_EXIT(print_choice(t.tmpdir, t.tmp, t.temp), testing::ExitedWithCode(0), "^<" + t.want + ">$")
        << t.tmpdir << " " << t.tmp << " " << t.temp;
  // Nothing usable in the environment: the fixed list, then ".".
  EXPECT_EXIT(print_choice(missing, file, ""), testing::ExitedWithCode(0),
              "^<(/var/tmp//|/var/tmp/|/usr/tmp/|/tmp/|\\./)>$");
}

TEST(TempDirDeathTest, UnwritableDirectoryIsSkipped) {
  if (geteuid() == 0) GTEST_SKIP() << "access rights do not bind the superuser";
  scratch_dir a, c;
  // Mode 0500 still allows listing and entering the directory, so only the missing write access
  // can rule it out.
  ASSERT_EQ(chmod(a.path.c_str(), 0500), 0);
  EXPECT_EXIT(print_choice(a.path, "", c.path), testing::ExitedWithCode(0), "^<" + c.path + "/>$");
}

TEST(MakeTempFile, NamesAndModes) {
  scratch_dir dir;
  setenv("TMPDIR", dir.path.c_str(), 1);
  std::string prefix = dir.path + "/cc";
  // Null and the empty string both mean no suffix, so these two names are the prefix and six
  // characters, while ".o" makes the third longer by two.
  char *a = make_temp_file(nullptr);
  char *b = make_temp_file("");
  char *o = make_temp_file(".o");
  unsetenv("TMPDIR");
  // The choice outlives the variable, so it still names this directory unless a test run earlier
  // in the process had already fixed another.
  if (std::string(choose_tmpdir()) != dir.path + "/")
    GTEST_SKIP() << "the directory was chosen earlier in this process";
  for (char *name : {a, b}) {
    std::string s = name;
    EXPECT_EQ(s.substr(0, prefix.size()), prefix);
    EXPECT_EQ(s.size(), prefix.size() + 6) << s;
  }
  std::string so = o;
  EXPECT_EQ(so.size(), prefix.size() + 8);
  EXPECT_EQ(so.substr(so.size() - 2), ".o");
  EXPECT_NE(std::string(a), std::string(b));
  for (char *name : {a, b, o}) {
    struct stat st;
    // lstat does not follow links, so the name itself must be the regular file. Each file has to
    // exist already, empty and open to its owner alone.
    ASSERT_EQ(lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    free(name);
  }
}

TEST(MakeTempFileDeathTest, FailuresAreReported) {
  scratch_dir dir;
  std::string gone = dir.file("gone");
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  // The directory is chosen while it exists and removed afterwards. In the other order it would be
  // passed over and the file made somewhere else.
  EXPECT_DEATH(
      {
        setenv("TMPDIR", gone.c_str(), 1);
        choose_tmpdir();
        rmdir(gone.c_str());
        make_temp_file(".s");
      },
      "^Cannot create temporary file in " + gone + "/: No such file or directory\n$");

  std::string here = dir.file("here");
  ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
  // The flag is set last, after the directory is chosen, so that no earlier close() uses it up. It
  // is set only in the child, and the parent's later calls are not affected.
  EXPECT_DEATH(
      {
        setenv("TMPDIR", here.c_str(), 1);
        choose_tmpdir();
        fail_next_close = true;
        make_temp_file(nullptr);
      },
      "^Cannot close temporary file " + here + "/cc[A-Za-z0-9]{6}: Input/output error\n$");
  // The file that could not be closed is not left behind.
  EXPECT_EQ(rmdir(here.c_str()), 0);
}

}  // namespace
