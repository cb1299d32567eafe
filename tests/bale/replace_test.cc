// Output replacement: the finished temporary takes the place of the old file
// by renaming or by copying, keeping what the old file was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "lathe/lathecomm.h"
#include "quill/replace.h"
#include "quill/unkept.h"
#include "tests/common/scratch_area.h"

namespace {

class ReplaceTest : public ::testing::Test {
protected:
  std::string dir;

  void SetUp() override {
    dir = scratch_make_dir("vexa-replace");
    ASSERT_FALSE(dir.empty());
    // The expected messages below begin with this name, as in "strip: unable to rename".
    program_name = "strip";
    // The replacement's messages carry the name the outputs were set up
    // with, once per process.
    static bool started = (outputs_init(program_name), true);
    (void)started;
  }

  void TearDown() override { scratch_remove(dir); }

  std::string path(const char *name) { return dir + "/" + name; }

  void put(const char *name, const std::string &text) { std::ofstream(path(name), std::ios::binary) << text; }

  std::string get(const char *name) {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Uses lstat, so a symbolic link counts as present even when its target is missing.
  bool exists(const char *name) {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
  }

  // Hands over the record filled by replaced_open, so the replacement can tell whether the name
  // still leads to the file that was read. Standard error is captured around the call for an exact
  // comparison.
  int replace_read(const char *from, const char *to, const replaced_file *read, std::string *err) {
    testing::internal::CaptureStderr();
    int r = smart_rename(path(from).c_str(), path(to).c_str(), 0, read);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }

  int replace(const char *from, const char *to, int dates, std::string *err) {
    testing::internal::CaptureStderr();
    int r = smart_rename(path(from).c_str(), path(to).c_str(), dates);
    *err = testing::internal::GetCapturedStderr();
    return r;
  }
};

TEST_F(ReplaceTest, RenamesOverPlainFilesAndKeepsTheirMode) {
  std::string err;
  put("new", "one");
  chmod(path("new").c_str(), 0600);
  ASSERT_EQ(replace("new", "absent", 0, &err), 0);
  EXPECT_EQ(get("absent"), "one");
  struct stat st;
  stat(path("absent").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a new file keeps its own mode";

  put("old", "old");
  // The mode includes the set-user-ID bit and differs from what put gives a new file, so finding
  // 04751 afterwards shows that it was carried over from the old file.
  chmod(path("old").c_str(), 04751);
  put("new", "two");
  ASSERT_EQ(replace("new", "old", 0, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(get("old"), "two");
  stat(path("old").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 04751u);
  EXPECT_FALSE(exists("new"));
}

TEST_F(ReplaceTest, CopiesIntoLinkedOrProtectedFiles) {
  std::string err;
  struct {
    const char *what;
    void (*prepare)(const std::string &dir);
    // The name handed to the replacement; the next field is the name through which the new bytes
    // must be readable.
    const char *to;
    const char *also;
  } cases[] = {
      {"symbolic link", [](const std::string &d) { symlink("target", (d + "/to").c_str()); }, "to", "target"},
      {"second hard link", [](const std::string &d) { link((d + "/target").c_str(), (d + "/to").c_str()); }, "to",
       "target"},
      {"no owner write", [](const std::string &d) { chmod((d + "/target").c_str(), 0444); }, "target", "target"},
  };
  for (const auto &c : cases) {
    // Both names go first, because symlink and link fail when the name they are to create exists,
    // and a 0444 target from an earlier round could not be rewritten by an ordinary user.
    unlink(path("to").c_str());
    unlink(path("target").c_str());
    put("target", "old contents");
    c.prepare(dir);
    struct stat before;
    // Taken with lstat, so in the symbolic link case the inode and mode compared below are those
    // of the link itself.
    lstat(path(c.to).c_str(), &before);
    put("new", "new");
    int r = replace("new", c.to, 0, &err);
    // Root may write whatever the permission bits say, so failure is expected of other users
    // alone. The exact mode test picks out the third case, the regular file with mode 0444.
    if (geteuid() != 0 && before.st_mode == (S_IFREG | 0444)) {
      // Without the right to write it the copy fails, reported.
      EXPECT_EQ(r, -1) << c.what;
      continue;
    }
    ASSERT_EQ(r, 0) << c.what << ": " << err;
    EXPECT_EQ(get(c.also), "new") << c.what;
    struct stat after;
    lstat(path(c.to).c_str(), &after);
    // An unchanged inode shows that the bytes went into the existing file; a rename would have
    // brought in the inode of the temporary.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_FALSE(exists("new")) << c.what;
  }
}

TEST_F(ReplaceTest, CopyKeepsOldDatesOnlyWhenAsked) {
  std::string err;
  // A second hard link sends the replacement down the copying path.
  put("target", "x");
  link(path("target").c_str(), path("to").c_str());
  struct stat st;
  for (int dates = 0; dates <= 1; dates++) {
    // Access and modification times are set to a moment in 2001, so a write that leaves the date
    // alone cannot be mistaken for one that restores it.
    struct timespec t[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, path("target").c_str(), t, 0);
    put("new", "y");
    ASSERT_EQ(replace("new", "to", dates, &err), 0);
    stat(path("target").c_str(), &st);
    // With dates 0 the modification time must have moved on; with dates 1 it must be back at
    // 1000000000.
    EXPECT_EQ(st.st_mtime == 1000000000, dates == 1);
  }
}

TEST_F(ReplaceTest, FailuresAreReportedAndTheTemporaryGoes) {
  std::string err;
  mkdir(path("dir").c_str(), 0755);
  put("new", "y");
  EXPECT_EQ(replace("new", "dir", 0, &err), -1);
  EXPECT_EQ(err, "strip: unable to copy file '" + path("dir") + "'; reason: Is a directory\n");
  EXPECT_FALSE(exists("new"));

  put("new", "y");
  // The parent directory is missing, so there is no old file to copy into and the message speaks
  // of renaming instead of copying.
  EXPECT_EQ(replace("new", "nodir/x", 0, &err), -1);
  EXPECT_EQ(err, "strip: unable to rename '" + path("nodir/x") + "'; reason: No such file or directory\n");
  EXPECT_FALSE(exists("new"));

  testing::internal::CaptureStderr();
  struct stat st = {};
  set_times(path("missing").c_str(), &st);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "strip: " + path("missing") + ": cannot set time: No such file or directory\n");
}

TEST_F(ReplaceTest, OnlyTheFileReadIsReplaced) {
  // The name is given another file, a link to another file or nothing
  // after it was opened: the replacement is refused and nothing changes.
  struct {
    const char *what;
    // Runs between replaced_open and the replacement, to alter what the name leads to.
    void (*change)(const std::string &dir);
  } cases[] = {
      {"another file", [](const std::string &d) { rename((d + "/other").c_str(), (d + "/to").c_str()); }},
      {"a link to another file",
       [](const std::string &d) {
         unlink((d + "/to").c_str());
         symlink("other", (d + "/to").c_str());
       }},
      {"nothing", [](const std::string &d) { unlink((d + "/to").c_str()); }},
  };
  for (const auto &c : cases) {
    // The second case leaves a link to other here; without the unlink, put would write through it.
    // The file other is made again as well, since the first case renames it away.
    unlink(path("to").c_str());
    put("to", "read");
    put("other", "other");
    replaced_file read;
    ASSERT_TRUE(replaced_open(path("to").c_str(), &read)) << c.what;
    c.change(dir);
    struct stat before;
    // In the "nothing" case this is false and before stays unset, so the inode and contents are
    // compared only when existed is true.
    bool existed = lstat(path("to").c_str(), &before) == 0;
    std::string then = existed ? get("to") : "";
    put("new", "new");
    std::string err;
    EXPECT_EQ(replace_read("new", "to", &read, &err), -1) << c.what;
    EXPECT_EQ(err, "strip: " + path("to") + ": not replaced: it no longer leads to the file that was read\n") << c.what;
    struct stat after;
    // A refusal must not create the name either: if it was absent before the call, it must still
    // be absent.
    EXPECT_EQ(lstat(path("to").c_str(), &after) == 0, existed) << c.what;
    if (existed) {
      EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
      EXPECT_EQ(get("to"), then) << c.what;
    }
    EXPECT_FALSE(exists("new")) << c.what;
    replaced_close(&read);
  }
  // Through a link that was there when the file was opened, the file it
  // leads to is replaced.
  unlink(path("to").c_str());
  put("target", "read");
  // The link text is relative, so it resolves against the directory holding the link, not the
  // working directory.
  symlink("target", path("to").c_str());
  replaced_file read;
  ASSERT_TRUE(replaced_open(path("to").c_str(), &read));
  put("new", "new");
  std::string err;
  EXPECT_EQ(replace_read("new", "to", &read, &err), 0) << err;
  replaced_close(&read);
  EXPECT_EQ(get("target"), "new");
  struct stat st;
  EXPECT_TRUE(lstat(path("to").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}

TEST_F(ReplaceTest, ALinkToNothingIsReplacedItself) {
  symlink("nowhere", path("to").c_str());
  put("new", "new");
  std::string err;
  ASSERT_EQ(replace("new", "to", 0, &err), 0) << err;
  struct stat st;
  EXPECT_TRUE(lstat(path("to").c_str(), &st) == 0 && S_ISREG(st.st_mode));
  EXPECT_EQ(get("to"), "new");
  // Had the bytes been written through the link, its target would now exist.
  EXPECT_FALSE(exists("nowhere"));
}

TEST_F(ReplaceTest, AnUpdateWaitsForTheOneUnderWayAndReadsItsResult) {
  // Another run holds the file; once it has put its result in place and
  // let go, the waiting run reads that result.
  put("to", "first");
  // The lock belongs to this open file description. The child opens the name afresh and gets a
  // description of its own, so its request conflicts even though it also inherits held.
  int held = open(path("to").c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t child = fork();
  if (child == 0) {
    replaced_file read;
    char text[16] = {};
    if (!replaced_open(path("to").c_str(), &read) || pread(read.descriptor, text, sizeof text - 1, 0) < 0) _exit(1);
    // Leaves by _exit so that the forked copy runs neither the rest of the test nor TearDown,
    // which would remove the directory under the parent. The status is 0 when the write succeeded.
    _exit(write(pipe_fds[1], text, strlen(text)) < 0);
  }
  // With the parent's write end closed, the read below meets end of file instead of hanging if the
  // child dies without writing.
  close(pipe_fds[1]);
  // The child waits on the lock (unless it failed)...
  std::string wchan;
  int status = 0;
  pid_t ended = 0;
  // Polls until the kernel reports the child sleeping in a file lock function, or until waitpid
  // returns something other than 0. If the lock wait is seen first, the second test is skipped and
  // ended is still 0.
  while (wchan.find("locks_lock") == std::string::npos && (ended = waitpid(child, &status, WNOHANG)) == 0) {
    std::ifstream f("/proc/" + std::to_string(child) + "/wchan");
    std::getline(f, wchan);
  }
  ASSERT_EQ(ended, 0) << "the waiting run ended early";
  // ... while the holder puts its result in place.
  put("result", "second");
  // The name now leads to a new inode while the child waits on the old one, so after getting the
  // lock it must look at the name again to read "second".
  ASSERT_EQ(rename(path("result").c_str(), path("to").c_str()), 0);
  // The child holds an inherited duplicate of held, so closing it here would not release the lock;
  // an explicit unlock does so for all duplicates.
  flock(held, LOCK_UN);
  close(held);
  char text[16] = {};
  ssize_t got = read(pipe_fds[0], text, sizeof text - 1);
  close(pipe_fds[0]);
  waitpid(child, &status, 0);
  // A failed read returns -1, which would turn into a huge length if cast directly.
  EXPECT_EQ(std::string(text, got > 0 ? (size_t)got : 0), "second");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ReplaceTest, ALinkResolvedByOpenFileIsWrittenThrough) {
  // /dev/stdout and the names under /proc/self/fd lead to open files: the
  // file behind them takes the bytes, and no name is replaced.
  put("out", "old contents");
  int file = open(path("out").c_str(), O_RDWR);
  int pipe_fds[2];
  ASSERT_TRUE(file >= 0 && pipe(pipe_fds) == 0);
  struct stat before;
  fstat(file, &before);
  for (int fd : {file, pipe_fds[1]}) {
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    unlink(path("stdout").c_str());
    symlink(proc.c_str(), path("stdout").c_str());
    // Tries the /proc name directly and then through a further link, the shape /dev/stdout has.
    for (const std::string &to : {proc, path("stdout")}) {
      put("new", "new");
      std::string err;
      testing::internal::CaptureStderr();
      int r = smart_rename(path("new").c_str(), to.c_str(), 0);
      err = testing::internal::GetCapturedStderr();
      ASSERT_EQ(r, 0) << to << ": " << err;
      EXPECT_FALSE(exists("new")) << to;
      char text[16] = {};
      if (fd == file) {
        // At first the file holds the longer "old contents", so an exact match also shows that no
        // old tail is left.
        EXPECT_EQ(get("out"), "new") << to;
      } else {
        // The three bytes wait in the pipe's buffer. Reading them here empties it, so the next
        // round sees its own bytes.
        EXPECT_EQ(read(pipe_fds[0], text, sizeof text - 1), 3) << to;
        EXPECT_STREQ(text, "new") << to;
      }
      struct stat link;
      EXPECT_TRUE(lstat(path("stdout").c_str(), &link) == 0 && S_ISLNK(link.st_mode)) << to;
    }
  }
  struct stat after;
  stat(path("out").c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  close(file);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

}  // namespace
