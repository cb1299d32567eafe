// The writers of the 32-bit formats refuse bytes beyond 4 GiB instead of
// cutting their addresses; a section that ends exactly there is written.
#include "image.h"

namespace {

using fits = in_scratch;

struct writer_case {
  const char *target;
  const char *where;  // how the report places the section
};

const writer_case writers[] = {
    {"srec", "loaded at"}, {"verilog", "loaded at"}, {"tekhex", "at"}, {"binary", "loaded at"}, {"ppcboot", "at"},
};

// Stores 16 bytes of section .text at ADDRESS; the result of the store.
bool store(const char *target, kodo_vma address, kodo_file **out) {
  kodo_file *f = kodo_openw("out", target);
  *out = f;
  if (f == nullptr || !kodo_set_format(f, kodo_object)) return false;
  kodo_section *sec = kodo_make_section_with_flags(f, ".text", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS);
  kodo_set_section_size(f, sec, 16);
  sec->vma = sec->lma = address;
  std::vector<uint8_t> data = counting(16);
  return kodo_set_section_contents(f, sec, data.data(), 0, 16);
}

TEST_F(fits, WritersRefuseBytesBeyondFourGigabytes) {
  for (const writer_case &c : writers)
    for (kodo_vma address : {0xfffffff8ull, 0xfffffff0ull}) {
      SCOPED_TRACE(std::string(c.target) + " " + std::to_string(address));
      bool beyond = address == 0xfffffff8;
      report_capture rep;
      kodo_file *f = nullptr;
      EXPECT_EQ(store(c.target, address, &f), !beyond);
      ASSERT_NE(f, nullptr);
      if (!beyond) {
        EXPECT_TRUE(kodo_close(f));
        EXPECT_EQ(rep.all(), "");
        continue;
      }
      EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
      EXPECT_EQ(rep.all(), std::string("out: section `.text' ") + c.where +
                               " [0x00000000fffffff8,0x0000000100000007] does not fit in 32 bits\n");
      kodo_close_all_done(f);
    }
}

TEST_F(fits, StartAddressBeyondFourGigabytesIsRefused) {
  for (const char *target : {"srec", "ihex"}) {
    SCOPED_TRACE(target);
    report_capture rep;
    kodo_file *f = make_output("out", target, {{".text", 0x1000, counting(4)}}, 0x100000000ull);
    ASSERT_NE(f, nullptr);
    bool closed = kodo_close(f);
    EXPECT_FALSE(closed);
    EXPECT_EQ(kodo_get_error(), kodo_error_bad_value);
    EXPECT_EQ(rep.all(), "out: start address 0x0000000100000000 does not fit in 32 bits\n");
    if (!closed) kodo_close_all_done(f);
  }
}

}  // namespace
