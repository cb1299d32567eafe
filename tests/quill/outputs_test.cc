// The outputs rule: claims compare files by identity whatever their
// spelling, and only unkept registered files are removed.
#include "quill/outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(OutputsClaim, SameFileByAnySpelling) {
  scratch_dir dir;
  std::string in = dir.write("in.s", "x");
  ASSERT_EQ(link(in.c_str(), dir.file("hard.s").c_str()), 0);
  ASSERT_EQ(symlink("in.s", dir.file("soft.s").c_str()), 0);
  struct {
    std::string output;
    bool clash;
  } cases[] = {
      {in, true},
      {dir.path + "/./in.s", true},
      {dir.file("hard.s"), true},
      {dir.file("soft.s"), true},
      {dir.file("other.o"), false},
  };
  for (const auto &c : cases) {
    outputs_reset_claims();
    outputs_note_input(in.c_str());
    const char *same = outputs_claim(c.output.c_str());
    EXPECT_EQ(same != nullptr, c.clash) << c.output;
    if (same != nullptr) {
      EXPECT_EQ(std::string(same), in);
    }
  }
}

TEST(OutputsClaim, TwoOutputsNotYetMade) {
  scratch_dir dir;
  outputs_reset_claims();
  std::string first = dir.file("x.o");
  std::string second = dir.path + "/./x.o";
  EXPECT_EQ(outputs_claim(first.c_str()), nullptr);
  const char *same = outputs_claim(second.c_str());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(std::string(same), first);
  EXPECT_EQ(outputs_claim(dir.file("y.o").c_str()), nullptr);
  EXPECT_TRUE(outputs_same_file(first.c_str(), second.c_str()));
  EXPECT_FALSE(outputs_same_file(first.c_str(), dir.file("y.o").c_str()));
  outputs_reset_claims();
}

TEST(OutputsRemoval, OnlyUnkeptFilesTheRunMade) {
  scratch_dir dir;
  std::string kept = dir.write("kept", "k");
  std::string dropped = dir.write("dropped", "d");
  std::string replaced = dir.write("replaced", "old");
  outputs_created(kept.c_str());
  outputs_created(dropped.c_str());
  outputs_created(replaced.c_str());
  outputs_keep(kept.c_str());
  // Another file now stands under the name: it is not the one registered.
  dir.write("replaced.new", "new");
  ASSERT_EQ(rename(dir.file("replaced.new").c_str(), replaced.c_str()), 0);
  outputs_remove_unkept();
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(dropped));
  EXPECT_TRUE(exists(replaced));
  outputs_keep(replaced.c_str());
}

TEST(OutputsStream, FullDeviceIsAnError) {
  FILE *stream = fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  fputs("data", stream);
  EXPECT_EQ(outputs_close_stream(stream), ENOSPC);
}

}  // namespace
