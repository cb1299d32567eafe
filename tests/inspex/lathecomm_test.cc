// Tool support: permission strings, member dates, file checks, temporary
// names beside a file and the archive display name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lathe/lathecomm.h"
#include "tests/common/scratch_area.h"

namespace {

// Checks the tool helpers against exact strings: how a file mode and a member date are printed,
// how a file's size or the reason for having none is reported, and how temporary names are formed.
// The formatting tests need no files. The others run in a fixture that makes a scratch directory
// for each test and removes it afterwards, and they capture the standard error stream to compare
// messages. The helper here sets the terminator itself, after the 10 characters of mode text.
std::string mode_text(unsigned long mode) {
  char buf[11];
  mode_string(mode, buf);
  buf[10] = '\0';
  return buf;
}

// A special bit shares the column of an execute bit: lower case when execute is set too, upper
// case when it is not. In 0102745 the group digit 4 lacks execute, so the group part reads r-S.
TEST(ModeString, KindsAndSpecialBits) {
  struct {
    unsigned long mode;
    const char *text;
  } cases[] = {
      {0104755, "-rwsr-xr-x"},  // set-user-id over owner execute
      {041777, "drwxrwxrwt"},   // sticky over others execute
      {0104644, "-rwSr--r--"},  // set-user-id without owner execute
      {0102644, "-rw-r-Sr--"},  // set-group-id without group execute
      {0102745, "-rwxr-Sr-x"},  // set-group-id without group execute
      {0101644, "-rw-r--r-T"},  // sticky without others execute
      {0120777, "lrwxrwxrwx"}, {060600, "brw-------"}, {020620, "crw--w----"},
      {0140000, "s---------"}, {010644, "prw-r--r--"}, {0170644, "-rw-r--r--"},  // unknown kind
  };
  for (const auto &c : cases) EXPECT_EQ(mode_text(c.mode), c.text) << std::oct << c.mode;
}

TEST(MemberDate, HostTextAndPlaceholder) {
  // The expected texts are in UTC, so the zone is set before the first conversion; the host's own
  // zone would shift them.
  setenv("TZ", "UTC", 1);
  tzset();
  char buf[32];
  format_member_date(1700000000, buf, sizeof buf);
  EXPECT_STREQ(buf, "Nov 14 22:13 2023");
  format_member_date(0, buf, sizeof buf);
  EXPECT_STREQ(buf, "Jan  1 00:00 1970");
  // Times the host cannot render keep the column width and do not crash.
  for (int64_t when : {INT64_MAX, INT64_MIN}) {
    format_member_date(when, buf, sizeof buf);
    // The placeholder has 17 characters, as many as Nov 14 22:13 2023, so columns after it stay
    // aligned.
    EXPECT_STREQ(buf, "??? ?? ??:?? ????") << when;
  }
}

class ScratchDir : public ::testing::Test {
protected:
  void SetUp() override {
    dir = scratch_make_dir("lathecomm");
    // With an empty dir, path would build names in the root directory, so the test body must not
    // run.
    ASSERT_FALSE(dir.empty());
    // Messages begin with this name, and the expected texts in FileSize depend on it.
    program_name = "lathetest";
  }
  void TearDown() override { scratch_remove(dir); }
  std::string path(const char *name) { return dir + "/" + name; }
  std::string dir;
};

TEST_F(ScratchDir, FileSize) {
  std::string empty = path("empty");
  int fd = open(empty.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string full = path("full");
  fd = open(full.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);

  testing::internal::CaptureStderr();
  // Zero is the proper size of an empty file and comes without a message; failures are told apart
  // by -1.
  EXPECT_EQ(get_file_size(empty.c_str()), 0);
  EXPECT_EQ(get_file_size(full.c_str()), 3);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A missing file, a directory and a path that goes through an ordinary file each have their own
  // wording. The last fails with a different system error, whose text ends the message.
  struct {
    std::string path;
    std::string message;
  } bad[] = {
      {path("missing"), "lathetest: '" + path("missing") + "': No such file\n"},
      {dir, "lathetest: Warning: '" + dir + "' is not an ordinary file\n"},
      {full + "/x", "lathetest: Warning: could not locate '" + full + "/x'.  reason: Not a directory\n"},
  };
  for (const auto &c : bad) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_file_size(c.path.c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

TEST_F(ScratchDir, TemporaryNamesBesideTheFile) {
  std::string target = path("lib.a");
  char *name = make_tempname(target.c_str());
  ASSERT_NE(name, nullptr);
  std::string made = name;
  EXPECT_EQ(made.substr(0, dir.size() + 3), dir + "/st");
  // The slash, st and six further characters make up the 9.
  EXPECT_EQ(made.size(), dir.size() + 9);
  struct stat st;
  // The name comes with an empty file already created, which keeps it taken until the caller uses
  // it.
  ASSERT_EQ(stat(name, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  free(name);

  char *sub = make_tempdir(target.c_str());
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(stat(sub, &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  free(sub);

  // A directory that does not exist: no name, no message.
  std::string nowhere = path("no/such/lib.a");
  testing::internal::CaptureStderr();
  EXPECT_EQ(make_tempname(nowhere.c_str()), nullptr);
  EXPECT_EQ(make_tempdir(nowhere.c_str()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(ScratchDir, TemporaryNameInTheCurrentDirectory) {
  char old[PATH_MAX];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  char *name = make_tempname("lib.a");
  // The old directory is restored before the result is checked, so a failed assertion cannot leave
  // the process inside a directory that TearDown removes.
  ASSERT_EQ(chdir(old), 0);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(strncmp(name, "st", 2), 0);
  // With no directory in the argument the result has none either: just st and six characters.
  EXPECT_EQ(strlen(name), 8u);
  free(name);
}

}  // namespace
