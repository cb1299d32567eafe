// The outputs rule: claims compare files by identity whatever their
// spelling, and only unkept registered files are removed.
#include "quill/outputs.h"

#include <gtest/gtest.h>

#include <dirent.h>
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

// A symbolic link to a name not made yet is that name, however the link
// spells it, through any number of links.
TEST(OutputsClaim, LinkToANameNotYetMade) {
  scratch_dir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
  std::string base = dir.path.substr(dir.path.rfind('/') + 1);
  struct {
    const char *link;
    std::string text;
    bool clash;
  } cases[] = {
      {"l1", "x.o", true},           {"sub/l2", "../x.o", true}, {"sub/l3", "../../" + base + "/x.o", true},
      {"l4", dir.file("x.o"), true}, {"l5", "l1", true},         {"l6", "y.o", false},
      {"sub/l7", "x.o", false},
  };
  for (const auto &c : cases) {
    ASSERT_EQ(symlink(c.text.c_str(), dir.file(c.link).c_str()), 0) << c.link;
    outputs_reset_claims();
    ASSERT_EQ(outputs_claim(dir.file("x.o").c_str()), nullptr);
    EXPECT_EQ(outputs_claim(dir.file(c.link).c_str()) != nullptr, c.clash) << c.link;
  }
  outputs_reset_claims();
}

std::string contents(const std::string &path) {
  std::string text;
  if (FILE *f = fopen(path.c_str(), "rb")) {
    for (int c; (c = getc(f)) != EOF;) text += static_cast<char>(c);
    fclose(f);
  }
  return text;
}

ino_t inode(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// An input noted once the output was begun is compared with the file the
// name holds, which stays whole: the output is written beside it, and a
// refusal removes only what the run wrote.
TEST(OutputsClaim, InputMetAfterTheOutputWasBegun) {
  scratch_dir dir;
  std::string out = dir.write("out", "old");
  ASSERT_EQ(link(out.c_str(), dir.file("hard").c_str()), 0);
  std::string other = dir.write("other", "x");
  ino_t old_inode = inode(out);
  outputs_reset_claims();
  ASSERT_EQ(outputs_claim(out.c_str()), nullptr);
  ASSERT_EQ(outputs_begin(out.c_str(), output_kind::object), 0);
  std::string scratch = outputs_written_at(out.c_str());
  ASSERT_NE(scratch, out);
  dir.write(scratch.substr(scratch.rfind('/') + 1), "new");
  EXPECT_EQ(contents(out), "old");
  for (const std::string &input : {out, dir.path + "/./out", dir.file("hard")}) {
    const char *same = outputs_note_input(input.c_str());
    ASSERT_NE(same, nullptr) << input;
    EXPECT_EQ(std::string(same), out);
  }
  EXPECT_EQ(outputs_note_input(other.c_str()), nullptr);
  outputs_abandon();
  EXPECT_FALSE(exists(scratch));
  EXPECT_EQ(contents(out), "old");
  EXPECT_EQ(inode(out), old_inode);
  outputs_reset_claims();
}

int entries(const std::string &path) {
  DIR *d = opendir(path.c_str());
  if (d == nullptr) return -1;
  int count = 0;
  while (dirent *e = readdir(d)) count += e->d_name[0] != '.';
  closedir(d);
  return count;
}

// An object output named by a symbolic link replaces the link; a stream
// output replaces the file the link leads to, and the link stays.  Nothing
// but the outputs is left.
TEST(OutputsPlace, ObjectReplacesALinkStreamWritesThroughIt) {
  scratch_dir dir;
  std::string target = dir.write("target", "kept");
  std::string listed = dir.write("listed", "old");
  std::string object = dir.file("object"), listing = dir.file("listing");
  ASSERT_EQ(symlink("target", object.c_str()), 0);
  ASSERT_EQ(symlink("listed", listing.c_str()), 0);
  ASSERT_EQ(outputs_begin(object.c_str(), output_kind::object), 0);
  std::string scratch = outputs_written_at(object.c_str());
  dir.write(scratch.substr(scratch.rfind('/') + 1), "made");
  EXPECT_EQ(outputs_commit(object.c_str()), 0);
  FILE *stream = outputs_fopen(listing.c_str());
  ASSERT_NE(stream, nullptr);
  fputs("listing", stream);
  EXPECT_EQ(outputs_fclose(stream, listing.c_str()), 0);
  struct stat st;
  ASSERT_EQ(lstat(object.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(contents(object), "made");
  EXPECT_EQ(contents(target), "kept");
  ASSERT_EQ(lstat(listing.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(contents(listed), "listing");
  EXPECT_EQ(entries(dir.path), 4);
}

// A name that leads to a device is written through, and stays.
TEST(OutputsPlace, DevicesAreWrittenThrough) {
  ASSERT_EQ(outputs_begin("/dev/null", output_kind::object), 0);
  EXPECT_STREQ(outputs_written_at("/dev/null"), "/dev/null");
  EXPECT_EQ(outputs_commit("/dev/null"), 0);
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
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

// A name registered for one file and then for another put in its place:
// removing the name removes the file there and forgets both; keeping it
// forgets the newer only, and the older one is not there to be removed.
TEST(OutputsRemoval, NameRegisteredForTwoFilesInTurn) {
  scratch_dir dir;
  for (bool keep : {false, true}) {
    std::string name = dir.write("twice", "first");
    outputs_created(name.c_str());
    dir.write("second", "second");
    ASSERT_EQ(rename(dir.file("second").c_str(), name.c_str()), 0);
    outputs_created(name.c_str());
    if (keep) {
      outputs_keep(name.c_str());
      outputs_remove_unkept();
      EXPECT_TRUE(exists(name));
      outputs_keep(name.c_str());
      ASSERT_EQ(unlink(name.c_str()), 0);
      continue;
    }
    outputs_remove(name.c_str());
    EXPECT_FALSE(exists(name));
    // Nothing stays registered under the name.
    dir.write("twice", "third");
    outputs_remove_unkept();
    EXPECT_TRUE(exists(name));
    ASSERT_EQ(unlink(name.c_str()), 0);
  }
}

TEST(OutputsStream, FullDeviceIsAnError) {
  FILE *stream = fopen("/dev/full", "w");
  ASSERT_NE(stream, nullptr);
  fputs("data", stream);
  EXPECT_EQ(outputs_close_stream(stream), ENOSPC);
}

}  // namespace
