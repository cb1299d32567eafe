// The support pieces the linker brings: the two digests of the build
// identifier, file-name comparison and install-relative prefixes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "quill/filenames.h"
#include "quill/md5.h"
#include "quill/sha1.h"

namespace {

// Checks the MD5 and SHA-1 routines against known digests, and the file-name helpers against fixed
// results. The digest helpers run init, process and finish in that order on a local context, then
// turn the raw bytes into lower-case hex to compare with string constants. The file-name tests
// call the library directly and free what it returns. PATH is the one piece of process state
// changed here, and it is put back at the end of its test.
std::string hex(const unsigned char *p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    // High half first, so the byte 0xd4 becomes "d4"; the bytes are unsigned, which keeps the
    // index within 0 to 15.
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Feeds the text in pieces of at most chunk bytes, so the context must carry partial blocks
// between calls. The last piece is what is left: 43 bytes in chunks of 3 make fourteen full pieces
// and one of 1. A chunk of 0 would never advance the loop.
std::string md5_of(const std::string &text, size_t chunk) {
  md5_ctx ctx;
  md5_init_ctx(&ctx);
  for (size_t i = 0; i < text.size(); i += chunk)
    md5_process_bytes(text.data() + i, std::min(chunk, text.size() - i), &ctx);
  unsigned char out[16];
  md5_finish_ctx(&ctx, out);
  return hex(out, 16);
}

std::string sha1_of(const std::string &text, size_t chunk) {
  sha1_ctx ctx;
  sha1_init_ctx(&ctx);
  for (size_t i = 0; i < text.size(); i += chunk)
    sha1_process_bytes(text.data() + i, std::min(chunk, text.size() - i), &ctx);
  unsigned char out[20];
  sha1_finish_ctx(&ctx, out);
  return hex(out, 20);
}

TEST(Digests, KnownValuesInAnyChunking) {
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  const std::string million(1000000, 'a');
  const struct {
    std::string text;
    const char *md5, *sha1;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {fox, "9e107d9d372bb6826bd81d3542a419d6", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
      // 56 bytes: the length no longer fits in the last block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  // Sizes 63, 64 and 65 fall just around the 64-byte block of both digests, and 1000003 exceeds
  // the longest text, so that everything goes in with one call.
  for (const auto &c : cases)
    for (size_t chunk : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(1000003)}) {
      if (chunk == 1 && c.text.size() > 1000) continue;
      EXPECT_EQ(md5_of(c.text, chunk), c.md5) << c.text.size() << " bytes, chunks of " << chunk;
      EXPECT_EQ(sha1_of(c.text, chunk), c.sha1) << c.text.size() << " bytes, chunks of " << chunk;
    }
  unsigned char out[20];
  // MD5 fills 16 of the 20 bytes, hence the different lengths given to hex.
  md5_buffer("abc", 3, out);
  EXPECT_EQ(hex(out, 16), "900150983cd24fb0d6963f7d28e17f72");
  sha1_buffer("abc", 3, out);
  EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(FileNames, Comparison) {
  EXPECT_EQ(filename_cmp("a/b.o", "a/b.o"), 0);
  EXPECT_LT(filename_cmp("a/b.o", "a/c.o"), 0);
  EXPECT_GT(filename_cmp("b", "a"), 0);
  EXPECT_NE(filename_cmp("A.o", "a.o"), 0);
  EXPECT_LT(filename_cmp("ab", "abc"), 0);
}

// The answer is the program's directory, one "../" for each configured bin component past the
// common part, then the rest of the prefix. /vela/bin/ and /vela/share/x have /vela/ in common, so
// bin gives one "../" and share/x follows.
TEST(FileNames, RelativePrefixes) {
  const struct {
    const char *progname, *bin, *prefix, *want;
  } cases[] = {
      {"/opt/tools/bin/lnk", "/vela/bin", "/vela/powerpc-tansy-elf/lib", "/opt/tools/bin/../powerpc-tansy-elf/lib"},
      {"/opt/tools/bin/lnk", "/vela/powerpc-tansy-elf/bin", "/vela/powerpc-tansy-elf/lib", "/opt/tools/bin/../lib"},
      {"/opt/tools/bin/lnk", "/vela/bin", "/vela/bin", "/opt/tools/bin/"},
      {"/x/lnk", ".", ".", "/x/"},
      {"/opt//tools/bin/lnk", "/vela/bin/", "/vela/share/x", "/opt//tools/bin/../share/x"},
  };
  for (const auto &c : cases) {
    char *got = make_relative_prefix_ignore_links(c.progname, c.bin, c.prefix);
    ASSERT_NE(got, nullptr) << c.progname << " " << c.bin << " " << c.prefix;
    EXPECT_STREQ(got, c.want) << c.progname << " " << c.bin << " " << c.prefix;
    free(got);
  }
  // A missing argument, or nothing in common between the configured
  // directories: no answer.
  EXPECT_EQ(make_relative_prefix_ignore_links(nullptr, "/vela/bin", "/x"), nullptr);
  EXPECT_EQ(make_relative_prefix_ignore_links("/a/b/lnk", "bin", "lib"), nullptr);
  EXPECT_EQ(make_relative_prefix_ignore_links("/a/b/lnk", "", "/x"), nullptr);
  // The program sits in the configured directory itself: no relocation.
  EXPECT_EQ(make_relative_prefix_ignore_links("/vela/bin/lnk", "/vela/bin/", "/vela/lib"), nullptr);
  // A program name without a directory that PATH does not find is used as
  // it is, relative to the current directory.
  std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  // path already holds a copy, since setenv may invalidate the pointer getenv gave.
  setenv("PATH", "/nonexistent-dir-for-test", 1);
  char *got = make_relative_prefix_ignore_links("lnk", "/vela/bin", "/vela/lib");
  EXPECT_STREQ(got, "../lib");
  free(got);
  // One that PATH finds takes the directory it was found in.
  setenv("PATH", ("/nonexistent-dir-for-test:" + std::string(BUILD_BIN_DIR)).c_str(), 1);
  // Needs an executable lnk in BUILD_BIN_DIR; the search passes over the first entry.
  got = make_relative_prefix_ignore_links("lnk", "/vela/bin", "/vela/lib");
  EXPECT_STREQ(got, (std::string(BUILD_BIN_DIR) + "/../lib").c_str());
  free(got);
  setenv("PATH", path.c_str(), 1);
}

TEST(FileNames, SplitDirectories) {
  int count = 0;
  // Each component keeps its trailing slashes, so joining the four pieces gives the input back.
  char **dirs = split_directories("/a/bc//d", &count);
  ASSERT_NE(dirs, nullptr);
  ASSERT_EQ(count, 4);
  EXPECT_STREQ(dirs[0], "/");
  EXPECT_STREQ(dirs[1], "a/");
  EXPECT_STREQ(dirs[2], "bc//");
  EXPECT_STREQ(dirs[3], "d");
  EXPECT_EQ(dirs[4], nullptr);
  free_split_directories(dirs);
}

}  // namespace
