// The COFF debugging reader on an XCOFF object read through the library:
// entries, auxiliary entries and line numbers come from the file itself.
#include "debug_test.h"
#include "lathe/debug-read.h"
#include "tests/xcoff/xcoff_util.h"

using namespace debugtest;

namespace {

TEST(CoffFile, ReadsAnXcoffSymbolTable) {
  ScratchDir dir;
  XImage img;
  XImage::Sec &text = img.section(".text", STYP_TEXT, std::string(0x20, '\0'), 0x1000);
  text.lines = {XImage::line(2, 0), XImage::line(0x1004, 2), XImage::line(0x1008, 3)};
  // The trailing numbers are symbol table indexes, and an auxiliary entry uses one too. Another
  // entry before main would shift the 2 used in the line table above.
  img.sym(".file", 0, -2, 0, C_FILE, 1);  // 0
  img.aux_file("m.c");
  img.sym("main", 0x1000, 1, 0x24, C_EXT, 1);  // 2: int ()
  img.aux_fcn(0, 0x20, 0, 8);
  img.sym(".bf", 0x1000, 1, 0, C_FCN, 1);  // 4
  img.aux_lnsz(0, 10, 0);
  // Its address, 0x101c, is the one printed beside the closing brace.
  img.sym(".ef", 0x101c, 1, 0, C_FCN, 1);  // 6
  img.aux_lnsz(0, 12, 0);
  img.sym("count", 0x1010, 1, 0x4, C_STAT, 0);  // 8: int
  write_file(dir.file("m.o"), img.build());

  kodo_file *f = open_object(dir.file("m.o"));
  ASSERT_NE(f, nullptr);
  std::vector<kodo_symbol *> syms = symbols_of(f);
  long n = 0;
  while (n < long(syms.size()) && syms[n] != nullptr) n++;
  debug_handle *h = debug_init();
  std::string err;
  std::string out =
      with_stderr(&err, [&] { return parse_coff(f, syms.data(), n, h) ? print(h, false) : std::string("FAILED"); });
  EXPECT_EQ(out,
            "m.c:\n"
            "typedef int32 int;\n"
            "int main ()\n"
            "{ /* 0x1000 */\n"
            "  /* file m.c line 11 addr 0x1004 */\n"
            "  /* file m.c line 12 addr 0x1008 */\n"
            "} /* 0x101c */\n"
            "static int count /* 0x1010 */;\n");
  EXPECT_EQ(err, "");
  debug_free(h);
  kodo_close(f);
}

}  // namespace
