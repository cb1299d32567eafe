// Host I/O: files in memory, the open-file cache, reopening outputs,
// caller callbacks, opening modes, the executable bit at close, and
// compressed sections.
#include "test_util.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <zlib.h>

namespace {

kodo_file *memory_file() {
  kodo_file *f = kodo_create("mem", nullptr);
  EXPECT_TRUE(kodo_make_writable(f));
  return f;
}

TEST(MemoryFile, ReadsAreCutAtTheEnd) {
  kodo_file *f = memory_file();
  std::string data(100, 'd');
  ASSERT_EQ(kodo_bwrite(data.data(), 100, f), 100u);
  f->direction = kodo_read_direction;
  char buf[64];
  ASSERT_EQ(kodo_seek(f, 90, SEEK_SET), 0);
  kodo_set_error(kodo_error_no_error);
  EXPECT_EQ(kodo_bread(buf, 20, f), 10u);
  EXPECT_EQ(kodo_get_error(), kodo_error_file_truncated);
  // A read-only file cannot be sought past its end.
  EXPECT_NE(kodo_seek(f, 120, SEEK_SET), 0);
  EXPECT_EQ(kodo_tell(f), 100);
  f->where = 120;
  EXPECT_EQ(kodo_bread(buf, 20, f), 0u);
  f->direction = kodo_write_direction;
  kodo_close_all_done(f);
}

TEST(MemoryFile, SeekingPastTheEndOfAnOutputGrowsIt) {
  kodo_file *f = memory_file();
  std::string data(100, 'd');
  ASSERT_EQ(kodo_bwrite(data.data(), 100, f), 100u);
  ASSERT_EQ(kodo_seek(f, 300, SEEK_SET), 0);
  kodo_in_memory *m = (kodo_in_memory *)f->stream;
  EXPECT_EQ(m->size, 300u);
  for (int i = 100; i < 384; i++) ASSERT_EQ(m->buffer[i], 0) << i;
  EXPECT_EQ(kodo_get_size(f), 300u);
  kodo_close_all_done(f);
}

class CacheTest : public ::testing::Test {
protected:
  ScratchDir dir;
  std::vector<std::string> names;
  std::vector<kodo_file *> files;
  struct rlimit saved_limit {};
  bool limited = false;
  void open_many(int n) {
    for (int i = 0; i < n; i++) {
      names.push_back(dir.file("f" + std::to_string(i)));
      write_file(names.back(), "file " + std::to_string(i) + " contents");
    }
    for (const std::string &n : names) files.push_back(kodo_openr(n.c_str(), nullptr));
  }
  // Sets the process's limit of descriptors (its soft limit) for the test.
  void limit_descriptors(rlim_t n) {
    if (!limited) {
      ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_limit), 0);
    }
    limited = true;
    struct rlimit rl = saved_limit;
    rl.rlim_cur = n;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
  }
  unsigned buffered() const {
    unsigned n = 0;
    for (kodo_file *f : files) n += f && f->stream_buffer != nullptr;
    return n;
  }
  void TearDown() override {
    for (kodo_file *f : files)
      if (f) kodo_close(f);
    if (limited) setrlimit(RLIMIT_NOFILE, &saved_limit);
  }
};

// A limit of descriptors that leaves the cache ten streams.
TEST_F(CacheTest, AtMostTenStreamsAndEveryFileStaysReadable) {
  limit_descriptors(KODO_CACHE_FD_RESERVE + 10);
  EXPECT_EQ(kodo_cache_max_open(), 10u);
  open_many(25);
  EXPECT_LE(kodo_cache_open_count(), 10u);
  // Read the first half of each, then the rest: files the cache closed
  // are reopened where they were.
  char buf[32];
  for (kodo_file *f : files) {
    ASSERT_EQ(kodo_bread(buf, 5, f), 5u);
    EXPECT_EQ(std::string(buf, 5), "file ");
    EXPECT_LE(kodo_cache_open_count(), 10u);
  }
  for (size_t i = 0; i < files.size(); i++) {
    std::string rest = std::to_string(i) + " contents";
    ASSERT_EQ(kodo_bread(buf, rest.size(), files[i]), rest.size());
    EXPECT_EQ(std::string(buf, rest.size()), rest);
  }
  // The least recently used file was closed to make room.
  EXPECT_EQ(files[0]->stream, nullptr);
  EXPECT_NE(files.back()->stream, nullptr);
}

// With descriptors to spare, every stream stays open, and only the ten
// files used last keep their contents in memory: the others read them
// again at their next read, from where they were, whatever was sought
// meanwhile; one that can no longer be read whole is read through its
// stream.
TEST_F(CacheTest, StreamsStayOpenAndTenFilesKeepTheirContents) {
  limit_descriptors(KODO_CACHE_FD_RESERVE + 100);
  EXPECT_EQ(kodo_cache_max_open(), 100u);
  unsigned before = kodo_cache_open_count();
  open_many(25);
  EXPECT_EQ(kodo_cache_open_count(), before + 25);
  EXPECT_EQ(buffered(), 10u);
  char buf[32];
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_EQ(kodo_seek(files[i], 5, SEEK_SET), 0);
    ASSERT_EQ(kodo_bread(buf, 2, files[i]), 2u);
    EXPECT_LE(buffered(), 10u);
  }
  // The first files let go of their contents; a seek and a tell need none.
  EXPECT_EQ(files[0]->stream_buffer, nullptr);
  EXPECT_EQ(kodo_tell(files[0]), 7);
  ASSERT_EQ(kodo_seek(files[1], -2, SEEK_CUR), 0);
  for (size_t i = 0; i < files.size(); i++) {
    std::string rest = std::to_string(i) + " contents";
    rest = i == 1 ? rest : rest.substr(2);
    ASSERT_EQ(kodo_bread(buf, rest.size(), files[i]), rest.size()) << i;
    EXPECT_EQ(std::string(buf, rest.size()), rest) << i;
    EXPECT_NE(files[i]->stream, nullptr);
  }
  EXPECT_EQ(buffered(), 10u);
  EXPECT_EQ(kodo_cache_open_count(), before + 25);

  // Grown past what is read whole while its contents were let go.
  EXPECT_EQ(files[3]->stream_buffer, nullptr);
  ASSERT_EQ(kodo_seek(files[3], 0, SEEK_SET), 0);
  {
    FILE *grow = fopen(names[3].c_str(), "a");
    ASSERT_NE(grow, nullptr);
    std::string tail(300 * 1024, 'g');
    fwrite(tail.data(), 1, tail.size(), grow);
    fclose(grow);
  }
  ASSERT_EQ(kodo_bread(buf, 6, files[3]), 6u);
  EXPECT_EQ(std::string(buf, 6), "file 3");
  EXPECT_EQ(files[3]->stream_buffer, nullptr);
  ASSERT_EQ(kodo_seek(files[3], 15, SEEK_SET), 0);
  ASSERT_EQ(kodo_bread(buf, 2, files[3]), 2u);
  EXPECT_EQ(std::string(buf, 2), "gg");
}

// The program holds descriptors of its own beyond what the cache leaves
// it: opening one more stream closes one of the cache's instead of failing.
TEST_F(CacheTest, OpensWhenTheProgramHoldsTheDescriptorsLeft) {
  limit_descriptors(KODO_CACHE_FD_RESERVE + 10);
  std::vector<int> held;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  ASSERT_GE(held.size(), 3u);
  for (int i = 0; i < 3; i++) {
    close(held.back());
    held.pop_back();
  }
  open_many(6);
  for (size_t i = 0; i < files.size(); i++) {
    ASSERT_NE(files[i], nullptr) << i;
    std::string all = "file " + std::to_string(i) + " contents", got(all.size(), '?');
    ASSERT_EQ(kodo_bread(got.data(), got.size(), files[i]), got.size()) << i;
    EXPECT_EQ(got, all);
  }
  EXPECT_LE(kodo_cache_open_count(), 3u);
  for (int fd : held) close(fd);
}

// A small file is read whole when its stream opens and a large one through
// the stream: seeks, reads, short reads at the end and positions are the
// same, also after the cache closed and reopened the file.
TEST_F(CacheTest, SmallAndLargeFilesReadAlike) {
  for (size_t size : {size_t(100), size_t(9000), size_t(300 * 1024)}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    for (size_t i = 0; i < size; i++) data[i] = static_cast<char>(i * 7 + i / 251);
    std::string p = dir.file("s" + std::to_string(size));
    write_file(p, data);
    kodo_file *f = kodo_openr(p.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stream_buffer != nullptr, size <= 256 * 1024);
    std::string buf(64, '\0');
    ASSERT_EQ(kodo_seek(f, 40, SEEK_SET), 0);
    ASSERT_EQ(kodo_bread(buf.data(), 30, f), 30u);
    EXPECT_EQ(buf.substr(0, 30), data.substr(40, 30));
    EXPECT_EQ(kodo_tell(f), 70);
    ASSERT_EQ(kodo_seek(f, -20, SEEK_CUR), 0);
    EXPECT_EQ(kodo_tell(f), 50);
    EXPECT_NE(kodo_seek(f, -60, SEEK_CUR), 0);
    // The cache closes the stream; the next read reopens it where it was.
    ASSERT_EQ(kodo_seek(f, 10, SEEK_SET), 0);
    ASSERT_TRUE(kodo_cache_close(f));
    EXPECT_EQ(f->stream_buffer, nullptr);
    ASSERT_EQ(kodo_bread(buf.data(), 8, f), 8u);
    EXPECT_EQ(buf.substr(0, 8), data.substr(10, 8));
    // A read over the end gives what is there and tells why it is short.
    ASSERT_EQ(kodo_seek(f, static_cast<kodo_file_ptr>(size - 5), SEEK_SET), 0);
    kodo_set_error(kodo_error_no_error);
    EXPECT_EQ(kodo_bread(buf.data(), 20, f), 5u);
    EXPECT_EQ(kodo_get_error(), kodo_error_file_truncated);
    EXPECT_EQ(buf.substr(0, 5), data.substr(size - 5));
    ASSERT_EQ(kodo_seek(f, static_cast<kodo_file_ptr>(size + 10), SEEK_SET), 0);
    EXPECT_EQ(kodo_bread(buf.data(), 4, f), 0u);
    // Nothing can be written to a file opened for reading.
    EXPECT_NE(kodo_bwrite("x", 1, f), 1u);
    files.push_back(f);
  }
}

TEST_F(CacheTest, DescriptorStreamsAreNeverClosedToMakeRoom) {
  std::string p = dir.file("fd");
  write_file(p, "by descriptor");
  int fd = open(p.c_str(), O_RDONLY);
  kodo_file *byfd = kodo_fdopenr(p.c_str(), nullptr, fd);
  ASSERT_NE(byfd, nullptr);
  EXPECT_EQ(byfd->direction, kodo_read_direction);
  open_many(15);
  EXPECT_NE(byfd->stream, nullptr);
  char buf[16];
  ASSERT_EQ(kodo_bread(buf, 13, byfd), 13u);
  EXPECT_EQ(std::string(buf, 13), "by descriptor");
  kodo_close(byfd);
}

TEST_F(CacheTest, ReopenedOutputsKeepWhatWasWritten) {
  std::string p = dir.file("out");
  kodo_file *out = kodo_openw(p.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  out->target = &tobj_vec;
  ASSERT_EQ(kodo_bwrite("hello", 5, out), 5u);
  ASSERT_TRUE(kodo_cache_close(out));
  ASSERT_EQ(kodo_bwrite(" world", 6, out), 6u);
  ASSERT_TRUE(kodo_cache_close(out));
  EXPECT_EQ(read_file(p), "hello world");

  // The output went away while closed: report it rather than make a new,
  // empty file.
  unlink(p.c_str());
  testing::internal::CaptureStderr();
  EXPECT_NE(kodo_bwrite("!", 1, out), 1u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("reopening " + p + ": "), std::string::npos) << err;
  struct stat st;
  EXPECT_NE(stat(p.c_str(), &st), 0);
  out->direction = kodo_read_direction;
  kodo_close(out);
}

// An output's writes are gathered and written at their place: whatever
// the order of writes, seeks, reads back and closings by the cache, the
// file and every read of it hold what a plain copy in memory holds.
TEST_F(CacheTest, OutputWritesLandWhereTheyWereMade) {
  std::string p = dir.file("wb");
  kodo_file *out = kodo_openw(p.c_str(), nullptr);
  ASSERT_NE(out, nullptr);
  out->target = &tobj_vec;
  EXPECT_NE(fcntl(((kodo_host *)out->stream)->fd, F_GETFD) & FD_CLOEXEC, 0);
  std::string model;
  kodo_ufile_ptr at = 0;
  auto put = [&](kodo_ufile_ptr where, const std::string &bytes) {
    ASSERT_EQ(kodo_seek(out, static_cast<kodo_file_ptr>(where), SEEK_SET), 0);
    ASSERT_EQ(kodo_bwrite(bytes.data(), bytes.size(), out), bytes.size());
    if (model.size() < where + bytes.size()) model.resize(where + bytes.size(), '\0');
    model.replace(where, bytes.size(), bytes);
    at = where + bytes.size();
    EXPECT_EQ(kodo_tell(out), static_cast<kodo_file_ptr>(at));
  };
  auto check_read = [&](kodo_ufile_ptr where, size_t count) {
    std::string buf(count, '?');
    ASSERT_EQ(kodo_seek(out, static_cast<kodo_file_ptr>(where), SEEK_SET), 0);
    size_t expect = where < model.size() ? std::min(count, model.size() - where) : 0;
    kodo_set_error(kodo_error_no_error);
    ASSERT_EQ(kodo_bread(buf.data(), count, out), expect);
    EXPECT_EQ(buf.substr(0, expect), model.substr(where, expect));
    if (expect < count) {
      EXPECT_EQ(kodo_get_error(), kodo_error_file_truncated);
    }
  };
  std::string big(40 * 1024, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 13 + i / 1000);
  put(0, "header..");
  put(8, "following on");
  put(100, "after a gap");  // the gap reads as zeros
  put(4, "HEAD");           // over bytes still gathered
  check_read(0, 120);       // reads see every write
  put(200, big);            // larger than the gathered writes
  put(200 + big.size(), "tail");
  put(150, std::string(20 * 1024, 'm'));  // over the large write
  check_read(190, 30 * 1024);
  check_read(model.size() - 3, 10);  // short at the end
  // The size counts what is still gathered.
  put(model.size(), "end");
  EXPECT_EQ(kodo_get_size(out), model.size());
  EXPECT_NE(kodo_seek(out, -1, SEEK_SET), 0);
  // Closed by the cache with writes gathered, reopened where it was.
  put(30, "before closing");
  ASSERT_TRUE(kodo_cache_close(out));
  EXPECT_EQ(read_file(p), model);
  ASSERT_EQ(kodo_bwrite(" and after", 10, out), 10u);
  model.replace(44, 10, " and after");
  open_many(12);  // pushes the output out of the cache again
  EXPECT_EQ(kodo_tell(out), 54);
  check_read(0, model.size());
  ASSERT_TRUE(kodo_cache_close(out));
  EXPECT_EQ(read_file(p), model);
  out->direction = kodo_read_direction;
  kodo_close(out);
}

// A write the system refuses (here: past the size limit of files) is
// reported, whether it is made at once or when gathered writes go out.
TEST_F(CacheTest, RefusedOutputWritesAreReported) {
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string big(20 * 1024, 'b');
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once);
    std::string p = dir.file(at_once ? "big" : "gathered");
    kodo_file *out = kodo_openw(p.c_str(), nullptr);
    ASSERT_NE(out, nullptr);
    out->target = &tobj_vec;
    kodo_set_error(kodo_error_no_error);
    if (at_once) {
      EXPECT_EQ(kodo_bwrite(big.data(), big.size(), out), static_cast<kodo_size_type>(-1));
    } else {
      for (int i = 0; i < 3; i++) ASSERT_EQ(kodo_bwrite(big.data(), 3000, out), 3000u);
      EXPECT_FALSE(kodo_cache_close(out));
    }
    EXPECT_EQ(kodo_get_error(), kodo_error_system_call);
    out->direction = kodo_read_direction;
    kodo_close(out);
  }
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  signal(SIGXFSZ, old_handler);
}

// An output that is not a regular file is written through its stream.
TEST(Open, OutputsThatAreNotRegularFiles) {
  kodo_file *out = kodo_openw("/dev/null", nullptr);
  ASSERT_NE(out, nullptr);
  out->target = &tobj_vec;
  EXPECT_NE(((kodo_host *)out->stream)->stdio, nullptr);
  ASSERT_EQ(kodo_bwrite("discarded", 9, out), 9u);
  EXPECT_EQ(kodo_tell(out), 9);
  EXPECT_TRUE(kodo_cache_close(out));
  out->direction = kodo_read_direction;
  kodo_close(out);
}

// A file opened to append is written at its end whatever its position
// says, and a descriptor handed over is read from where it stands.
TEST(Open, AppendingAndPositionedDescriptors) {
  ScratchDir dir;
  std::string p = dir.file("log");
  write_file(p, "earlier");
  kodo_file *out = kodo_fopen(p.c_str(), nullptr, "a", -1);
  ASSERT_NE(out, nullptr);
  out->target = &tobj_vec;
  ASSERT_EQ(kodo_seek(out, 0, SEEK_SET), 0);
  ASSERT_EQ(kodo_bwrite(" later", 6, out), 6u);
  EXPECT_TRUE(kodo_cache_close(out));
  EXPECT_EQ(read_file(p), "earlier later");
  out->direction = kodo_read_direction;
  kodo_close(out);

  int fd = open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
  kodo_file *in = kodo_fdopenr(p.c_str(), nullptr, fd);
  ASSERT_NE(in, nullptr);
  char buf[8];
  ASSERT_EQ(kodo_bread(buf, 5, in), 5u);
  EXPECT_EQ(std::string(buf, 5), "later");
  kodo_close(in);
}

TEST(Open, ModesAndFailures) {
  ScratchDir dir;
  std::string p = dir.file("m");
  write_file(p, "x");
  struct {
    const char *mode;
    kodo_direction direction;
  } cases[] = {{"r", kodo_read_direction},
               {"w", kodo_write_direction},
               {"a+", kodo_both_direction},
               {"r+", kodo_both_direction},
               {"a", kodo_write_direction}};
  for (auto &c : cases) {
    kodo_file *f = kodo_fopen(p.c_str(), nullptr, c.mode, -1);
    ASSERT_NE(f, nullptr) << c.mode;
    EXPECT_EQ(f->direction, c.direction) << c.mode;
    kodo_close_all_done(f);
  }
  EXPECT_EQ(kodo_openr(dir.file("missing").c_str(), nullptr), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_system_call);
  EXPECT_STREQ(kodo_errmsg(kodo_error_system_call), strerror(ENOENT));
  EXPECT_EQ(kodo_openr(p.c_str(), "no-such-target"), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_target);
}

struct Buffer {
  std::string bytes;
  int closes = 0;
};

TEST(Open, CallerCallbacks) {
  Buffer buffer{"callback bytes", 0};
  auto open = [](kodo_file *, void *arg) -> void * { return arg; };
  auto pread = [](kodo_file *, void *stream, void *buf, kodo_file_ptr n, kodo_file_ptr off) -> kodo_file_ptr {
    Buffer *b = (Buffer *)stream;
    if (off >= (kodo_file_ptr)b->bytes.size()) return 0;
    kodo_file_ptr k = std::min<kodo_file_ptr>(n, b->bytes.size() - off);
    memcpy(buf, b->bytes.data() + off, k);
    return k;
  };
  auto close = [](kodo_file *, void *stream) -> int {
    ((Buffer *)stream)->closes++;
    return 1;
  };
  kodo_file *f = kodo_openr_iovec("cb", nullptr, open, &buffer, pread, close, nullptr);
  ASSERT_NE(f, nullptr);
  char buf[8];
  ASSERT_EQ(kodo_seek(f, 9, SEEK_SET), 0);
  ASSERT_EQ(kodo_bread(buf, 8, f), 5u);
  EXPECT_EQ(std::string(buf, 5), "bytes");
  struct stat st;
  EXPECT_EQ(kodo_stat(f, &st), 0);
  EXPECT_EQ(kodo_mmap(f, nullptr, 4, PROT_READ, MAP_PRIVATE, 0), MAP_FAILED);
  EXPECT_TRUE(kodo_close(f));
  EXPECT_EQ(buffer.closes, 1);

  auto refuse = [](kodo_file *, void *) -> void * { return nullptr; };
  EXPECT_EQ(kodo_openr_iovec("cb", nullptr, refuse, nullptr, pread, nullptr, nullptr), nullptr);
}

TEST(Close, ExecutablesGetTheExecuteBitsTheMaskAllows) {
  ScratchDir dir;
  for (mode_t mask : {022, 077}) {
    std::string p = dir.file("exe" + std::to_string(mask));
    kodo_file *out = kodo_openw(p.c_str(), nullptr);
    ASSERT_NE(out, nullptr);
    out->target = &tobj_vec;
    ASSERT_TRUE(kodo_set_format(out, kodo_object));
    ASSERT_TRUE(kodo_set_file_flags(out, EXEC_P));
    chmod(p.c_str(), 0644);
    mode_t old = umask(mask);
    EXPECT_TRUE(kodo_close(out));
    umask(old);
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mask == 022 ? 0755u : 0744u);
  }
  // A flag the vector cannot record is refused.
  kodo_file *out = kodo_openw(dir.file("o").c_str(), nullptr);
  out->target = &tobj_vec;
  ASSERT_TRUE(kodo_set_format(out, kodo_object));
  EXPECT_FALSE(kodo_set_file_flags(out, D_PAGED));
  EXPECT_EQ(kodo_get_error(), kodo_error_invalid_operation);
  out->flags = 0;
  kodo_close(out);
}

std::string zlib_section(const std::vector<std::string> &parts, uint64_t size) {
  std::string s = "ZLIB";
  for (int i = 7; i >= 0; i--) s += (char)(size >> (8 * i));
  for (const std::string &part : parts) {
    uLongf n = compressBound(part.size());
    std::string z(n, '\0');
    compress((Bytef *)z.data(), &n, (const Bytef *)part.data(), part.size());
    s += z.substr(0, n);
  }
  return s;
}

bool uncompress_text(const std::string &in, std::string *out) {
  kodo_size_type size = in.size();
  uint8_t *buf = (uint8_t *)malloc(size ? size : 1);
  memcpy(buf, in.data(), size);
  uint8_t *before = buf;
  bool ok = kodo_uncompress_section_contents(&buf, &size);
  if (ok)
    *out = std::string((char *)buf, size);
  else
    EXPECT_EQ(buf, before);
  free(buf);
  return ok;
}

TEST(Compressed, SectionsInflateToTheirExactSize) {
  std::string text = std::string(300, 'a') + "tail";
  std::string out;
  EXPECT_TRUE(uncompress_text(zlib_section({text}, text.size()), &out));
  EXPECT_EQ(out, text);
  // Several streams back to back.
  EXPECT_TRUE(uncompress_text(zlib_section({"first ", "second"}, 12), &out));
  EXPECT_EQ(out, "first second");
  // Data that deflates as far as deflate goes is still taken.
  std::string zeros(1 << 20, '\0');
  EXPECT_TRUE(uncompress_text(zlib_section({zeros}, zeros.size()), &out));
  EXPECT_EQ(out.size(), zeros.size());
  // A size that the data does not fill, or overfills, is refused.
  EXPECT_FALSE(uncompress_text(zlib_section({std::string(90, 'x')}, 100), &out));
  EXPECT_FALSE(uncompress_text(zlib_section({std::string(90, 'x')}, 80), &out));
  EXPECT_FALSE(uncompress_text(std::string("ZLIB\0\0\0\0\0\0\0", 11), &out));
  EXPECT_FALSE(uncompress_text("ZLIX" + std::string(20, '\0'), &out));
}

}  // namespace
