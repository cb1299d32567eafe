// The scratch files of the unit tests: where they are made and that they go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/scratch_area.h"

namespace {

// Checks where scratch files and directories are made, that removal gets through folders without
// write access and does not follow links, and that a forked child leaves the program's directory
// alone. Existence is tested with lstat, so a symbolic link counts as present whatever it leads
// to.
bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(ScratchArea, UnderTheBuildWhenOneIsNamed) {
  const char *build = getenv("BUILD_DIR");
  EXPECT_EQ(scratch_area(), build != nullptr && *build != '\0' ? std::string(build) + "/scratch" : "/tmp");
  std::string dir = scratch_make_dir("scratch-test");
  ASSERT_FALSE(dir.empty());
  // The 14 characters are those of "/scratch-test-"; what follows them differs from run to run and
  // is not compared.
  EXPECT_EQ(dir.substr(0, scratch_area().size() + 14), scratch_area() + "/scratch-test-");
  std::string file = scratch_make_file("scratch-test");
  ASSERT_FALSE(file.empty());
  EXPECT_TRUE(exists(file));
  scratch_remove(file);
  EXPECT_FALSE(exists(file));
  scratch_remove(dir);
  EXPECT_FALSE(exists(dir));
}

TEST(ScratchArea, RemovalReachesLockedFolders) {
  if (scratch_keeping()) GTEST_SKIP() << "scratch files are being kept";
  std::string dir = scratch_make_dir("scratch-test");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/a/b").c_str(), 0700), 0);
  std::ofstream(dir + "/a/b/f") << "x";
  std::ofstream(dir + "/a/g") << "y";
  // Removal must unlink this link itself; following it would start deleting from the root
  // directory.
  ASSERT_EQ(symlink("/", (dir + "/a/root").c_str()), 0);
  // The folders are locked only once their contents exist. Mode 0 hides what b holds, and 0500 on
  // a stops its entries from being unlinked, so removal has to restore the rights first.
  ASSERT_EQ(chmod((dir + "/a/b").c_str(), 0), 0);
  ASSERT_EQ(chmod((dir + "/a").c_str(), 0500), 0);
  scratch_remove(dir);
  EXPECT_FALSE(exists(dir));
  EXPECT_TRUE(exists("/"));
}

TEST(ScratchArea, TheProgramDirectoryOutlivesAForkedChild) {
  std::string dir = scratch_program_path();
  ASSERT_TRUE(exists(dir));
  EXPECT_EQ(scratch_program_path(), dir);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // exit, unlike _exit, runs the exit handlers the child inherited, and those must not remove the
  // parent's directory.
  if (pid == 0) exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(exists(dir));
}

}  // namespace
