// Raw binary, Verilog hex and PowerPC boot images.
#include <sys/stat.h>

#include <cstring>

#include "image.h"

namespace {

using raw = in_scratch;

std::vector<std::string> symbol_names(kodo_file *f) {
  // The upper bound is in bytes and must leave room for the null that ends the table, because
  // syms[n] is read below after the n symbols.
  std::vector<kodo_symbol *> syms(f->target->get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  long n = f->target->canonicalize_symtab(f, syms.data());
  std::vector<std::string> names;
  for (long i = 0; i < n; i++) names.push_back(syms[i]->name);
  EXPECT_EQ(syms[n], nullptr);
  return names;
}

// The whole file becomes one .data section at address 0. The symbol names are built from the path
// as it was opened, with the slash, hyphen and dot each turned into an underscore.
TEST_F(raw, BinaryInputOnlyWhenNamed) {
  mkdir("dir", 0777);
  spit("dir/img-1.bin", "hello, world");
  kodo_file *f = open_object("dir/img-1.bin", "binary");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "binary");
  std::vector<read_section> want = {
      {".data", 0, std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd'})}};
  EXPECT_EQ(sections_of(f), want);
  EXPECT_EQ(symbol_names(f), (std::vector<std::string>{"_binary_dir_img_1_bin_start", "_binary_dir_img_1_bin_end",
                                                       "_binary_dir_img_1_bin_size"}));
  kodo_close(f);

  // Without a named target the same file must stay unrecognized, since raw binary has no mark by
  // which to tell it from other data.
  f = kodo_openr("dir/img-1.bin", nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(kodo_check_format(f, kodo_object));
  EXPECT_EQ(kodo_get_error(), kodo_error_file_not_recognized);
  kodo_close(f);
}

// File offsets count from the lowest load address. With .a at 0x1000 and .b at 0x1020, .b starts
// at offset 0x20 and the file is 0x20 + 16 = 48 bytes long.
TEST_F(raw, BinaryOutputIsLaidOutByLoadAddress) {
  std::string text =
      write_image("out.bin", "binary", {{".a", 0x1000, counting(16)}, {".b", 0x1020, counting(16, 0x80)}});
  ASSERT_EQ(text.size(), 48u);
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 16), counting(16));
  EXPECT_EQ(std::vector<uint8_t>(text.begin() + 32, text.end()), counting(16, 0x80));

  // The lowest section need not be made first: .lo at 0x80 gets offset 0, and .hi at 0x100 gets
  // 0x80. The positions are read before the close, while the sections still exist.
  kodo_file *f = make_output("low.bin", "binary", {{".hi", 0x100, {1}}, {".lo", 0x80, {2}}});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sections->filepos, 0x80);
  EXPECT_EQ(f->sections->next->filepos, 0);
  EXPECT_TRUE(kodo_close(f));
}

// A line holds up to 16 bytes, and each byte is followed by a space, even the last one on the
// line.
TEST_F(raw, VerilogDump) {
  std::string text = write_image("out.v", "verilog", {{".data", 0x1000, counting(20)}});
  EXPECT_EQ(text,
            "@00001000\r\n"
            "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n"
            "10 11 12 13 \r\n");
  // Verilog is an output format here: its reader refuses even the text just written.
  kodo_file *f = kodo_openr("out.v", "verilog");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->target->check_format[kodo_object](f), nullptr);
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  kodo_close(f);
}

// A boot header: partition 0 with the type byte, the signature, the entry
// offset, length, operating-system id and name; then BODY.
std::string boot_image(const std::string &body = "") {
  std::string h(1024, '\0');
  // The entry is copied to offset 446, which puts the type byte 0x41 at 450, the byte that
  // BootImageRefusals changes. The last two words are little-endian: sector 1 and length
  // 0xfffffffe.
  const uint8_t part0[16] = {0x80, 1, 2, 3, 0x41, 5, 6, 7, 1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff};
  memcpy(&h[446], part0, 16);
  h[510] = 0x55;
  h[511] = (char)0xaa;
  // The entry offset is little-endian from 512, so 0x04 in its second byte makes 0x400.
  h[512 + 1] = 0x04;             // entry offset 0x400
  h[516] = 0x34, h[517] = 0x12;  // length 0x1234
  h[521] = 0x10;                 // operating-system id
  memcpy(&h[522], "boot", 4);
  return h + body;
}

// The 1024 header bytes stay out of .data, which holds the body alone and has file position 1024.
// The partition length 0xfffffffe is printed sign-extended, as -2.
TEST_F(raw, BootImageHeader) {
  spit("boot.img", boot_image("abc"));
  kodo_file *f = open_object("boot.img", "ppcboot");
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->target->name, "ppcboot");
  EXPECT_EQ(f->arch_info->arch, kodo_arch_powerpc);
  std::vector<read_section> want = {{".data", 0, {'a', 'b', 'c'}}};
  EXPECT_EQ(sections_of(f), want);
  EXPECT_EQ(f->sections->filepos, 1024);
  EXPECT_EQ(symbol_names(f),
            (std::vector<std::string>{"_ppcboot_boot_img_start", "_ppcboot_boot_img_end", "_ppcboot_boot_img_size"}));
  FILE *out = tmpfile();
  ASSERT_TRUE(f->target->print_private_kodo_data(f, out));
  rewind(out);
  std::string printed;
  char buf[256];
  while (fgets(buf, sizeof buf, out)) printed += buf;
  fclose(out);
  EXPECT_EQ(printed,
            "\nppcboot header:\n"
            "Entry offset        = 0x00000400 (1024)\n"
            "Length              = 0x00001234 (4660)\n"
            "OS_ID               = 0x10\n"
            "Partition name      = \"boot\"\n"
            "\nPartition[0] start  = { 0x80, 0x01, 0x02, 0x03 }\n"
            "Partition[0] end    = { 0x41, 0x05, 0x06, 0x07 }\n"
            "Partition[0] sector = 0x00000001 (1)\n"
            "Partition[0] length = 0xfffffffffffffffe (-2)\n"
            "\n");
  kodo_close(f);

  // A file that is all header is still valid and gives an empty .data.
  spit("empty.img", boot_image());
  f = open_object("empty.img", "ppcboot");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sections->size, 0u);
  EXPECT_EQ(f->sections->filepos, 1024);
  kodo_close(f);
}

// The boot-image probe on a file, whatever target it was opened with.
const kodo_target *ppcboot_probe(kodo_file *f) {
  const kodo_target *v = kodo_find_target("ppcboot", nullptr);
  // The probe reads from the start of the file, wherever earlier reads left the position.
  kodo_seek(f, 0, SEEK_SET);
  // Setting the error first keeps a stale one from an earlier call out of the refusal checks.
  kodo_set_error(kodo_error_wrong_format);
  return v->check_format[kodo_object](f);
}

// Each refusal changes one thing in a valid header: a nonzero byte in the area before the
// partitions, type 0x40 for 0x41, a broken signature, or one byte too few. The unnamed case keeps
// the header intact and is refused because the file was opened without a target.
TEST_F(raw, BootImageRefusals) {
  std::string zero_area = boot_image(), type = boot_image(), sig = boot_image(), name_to_end = boot_image();
  zero_area[100] = 1;
  type[450] = 0x40;
  sig[511] = 0;
  // This fills the header from the name to its last byte and leaves no terminating zero. The image
  // must be accepted, and printing it must succeed too.
  memset(&name_to_end[522], 'n', 1024 - 522);
  struct {
    const char *what;
    std::string text;
    const char *target;
    bool ok;
  } cases[] = {
      {"boot area", zero_area, "ppcboot", false},  {"partition type", type, "ppcboot", false},
      {"signature", sig, "ppcboot", false},        {"short", boot_image().substr(0, 1023), "ppcboot", false},
      {"not named", boot_image(), nullptr, false}, {"name up to the end", name_to_end, "ppcboot", true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    spit("in.img", c.text);
    kodo_file *f = kodo_openr("in.img", c.target);
    ASSERT_NE(f, nullptr);
    const kodo_target *got = ppcboot_probe(f);
    EXPECT_EQ(got != nullptr, c.ok);
    if (!c.ok) {
      EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
    } else {
      FILE *out = fopen("/dev/null", "w");
      EXPECT_TRUE(f->target->print_private_kodo_data(f, out));
      fclose(out);
    }
    kodo_close(f);
  }
}

// The output is laid out like raw binary: .lo at 0x1000 comes first at offset 0 and .hi follows at
// 0x1000, which makes 0x1000 + 4 bytes and leaves no room for a 1024-byte header.
TEST_F(raw, BootImageOutputHasNoHeader) {
  std::string text = write_image("out.img", "ppcboot", {{".hi", 0x2000, counting(4)}, {".lo", 0x1000, counting(4, 9)}});
  ASSERT_EQ(text.size(), 0x1004u);
  EXPECT_EQ(std::vector<uint8_t>(text.begin(), text.begin() + 4), counting(4, 9));
  EXPECT_EQ(std::vector<uint8_t>(text.begin() + 0x1000, text.end()), counting(4));
}

}  // namespace
