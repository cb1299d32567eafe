// The IEEE-695 debugging writer: records written into a ".debug" section
// of an object made through the library, checked byte by byte where the
// layout is the point and read back through the reader otherwise.
#include <unistd.h>

#include "debug_test.h"
#include "lathe/debug-read.h"
#include "lathe/ieee-write.h"
#include "tests/common/scratch_area.h"

using namespace debugtest;

namespace {

struct written {
  bool ok;
  // Kept apart from bytes, so that a missing section can be told from an empty one.
  bool has_section;
  std::vector<uint8_t> bytes;
  std::string err;
};

// Writes the handle into an object with a 0x3000-byte code section at
// 0x1000 and a 0x100-byte data section at 0x8000, and reads the ".debug"
// section back.
written write_ieee(debug_handle *h) {
  // Zeroed first, so has_section stays false if the file cannot be read back.
  written w{};
  std::string name = scratch_make_file("ieeew");
  const char *path = name.c_str();
  testing::internal::CaptureStderr();
  kodo_file *out = kodo_openw(path, "elf32-powerpc");
  EXPECT_NE(out, nullptr);
  kodo_set_format(out, kodo_object);
  out->target->set_arch_mach(out, kodo_arch_powerpc, 0);
  kodo_section *text = kodo_make_section_with_flags(out, ".text", SEC_ALLOC | SEC_CODE | SEC_READONLY);
  // Sizes and addresses matter to the result: the writer also emits range records for the parts of
  // these sections that no unit covers.
  kodo_set_section_size(out, text, 0x3000);
  text->vma = text->lma = 0x1000;
  kodo_section *data = kodo_make_section_with_flags(out, ".data", SEC_ALLOC | SEC_DATA);
  kodo_set_section_size(out, data, 0x100);
  data->vma = data->lma = 0x8000;
  w.ok = write_ieee_debugging_info(out, h);
  // Closing completes the file on disk, so it has to happen before the file is reopened. It also
  // falls within the capture, so its messages reach w.err.
  kodo_close(out);
  w.err = testing::internal::GetCapturedStderr();

  kodo_file *in = kodo_openr(path, nullptr);
  // The format check comes before the section lookup, as it is what makes the library read the
  // section table.
  if (in != nullptr && kodo_check_format(in, kodo_object))
    if (kodo_section *s = kodo_get_section_by_name(in, ".debug")) {
      w.has_section = true;
      w.bytes.resize(s->size);
      EXPECT_TRUE(kodo_get_section_contents(in, s, w.bytes.data(), 0, s->size));
    }
  if (in != nullptr) kodo_close(in);
  unlink(path);
  return w;
}

// The C-like text of the records read back, or "FAILED".
std::string reread(const std::vector<uint8_t> &bytes, std::string *err) {
  // A new handle, so the text can come from the bytes alone and not from what the writer was
  // given.
  debug_handle *h = debug_init();
  std::string out = with_stderr(err, [&] {
    if (!parse_ieee(h, nullptr, bytes.data(), bytes.size())) return std::string("FAILED");
    return print(h, false);
  });
  debug_free(h);
  return out;
}

// Compares at every offset without regard to record boundaries, so a pattern has to be distinctive
// enough not to occur inside a name or number.
size_t count_of(const std::vector<uint8_t> &b, std::initializer_list<uint8_t> pat) {
  size_t n = 0;
  std::vector<uint8_t> p(pat);
  // Adding on the left keeps the unsigned comparison right when the data is shorter than the
  // pattern; subtracting would wrap.
  for (size_t i = 0; i + p.size() <= b.size(); i++)
    if (std::equal(p.begin(), p.end(), b.begin() + long(i))) n++;
  return n;
}

// Googletest builds a new fixture for each test, so tests share no handle. Types made from h are
// not freed one by one by the tests.
struct IeeeWrite : testing::Test {
  debug_handle *h = debug_init();
  ~IeeeWrite() override { debug_free(h); }
  debug_type *int32() { return debug_make_int_type(h, 4, false); }
};

// An empty handle counts as success, not as an error, and leaves the object without a ".debug"
// section.
TEST_F(IeeeWrite, NothingToWriteMakesNoSection) {
  written w = write_ieee(h);
  EXPECT_TRUE(w.ok);
  EXPECT_FALSE(w.has_section);
  EXPECT_EQ(w.err, "");
}

TEST_F(IeeeWrite, ItemsOfEveryLength) {
  ieee_handle info;
  ieee_buflist list;
  // Sends the output to a local list, so items can be checked without an object file.
  ieee_change_buffer(&info, &list);
  ieee_write_number(&info, 0x7f);
  ieee_write_number(&info, 0x80);
  ieee_write_number(&info, 0x1234);
  ieee_write_number(&info, ~uint64_t(0));
  // 0x7f is the last value that is its own byte; 0x80 already needs the prefix 0x81. The largest
  // value takes 0x88 and eight bytes.
  EXPECT_EQ(list.bytes, (std::vector<uint8_t>{0x7f, 0x81, 0x80, 0x82, 0x12, 0x34, 0x88, 0xff, 0xff, 0xff, 0xff, 0xff,
                                              0xff, 0xff, 0xff}));
  list.bytes.clear();
  ieee_write_id(&info, std::string(200, 'a').c_str());
  // 202 is the prefix 0xde, one length byte and 200 characters.
  EXPECT_EQ(list.bytes.size(), 202u);
  EXPECT_EQ(list.bytes[0], 0xde);
  EXPECT_EQ(list.bytes[1], 200);
  list.bytes.clear();
  ieee_write_id(&info, std::string(300, 'a').c_str());
  // 303 is the prefix 0xdf, two length bytes and 300 characters; the length is high byte first, 1
  // * 256 + 44.
  EXPECT_EQ(list.bytes.size(), 303u);
  EXPECT_EQ(list.bytes[0], 0xdf);
  EXPECT_EQ(list.bytes[1], 1);
  EXPECT_EQ(list.bytes[2], 44);
  std::string err;
  // 70000 does not fit in two length bytes, whose limit is 65535, so the write has to be refused.
  EXPECT_FALSE(with_stderr(&err, [&] { return ieee_write_id(&info, std::string(70000, 'a').c_str()); }));
  EXPECT_EQ(err, "IEEE string length overflow: 70000\n");
}

TEST_F(IeeeWrite, UnitsFunctionsAndLinesReadBack) {
  // The unit reads back as "m", without directory and suffix, while the line records keep the
  // whole path.
  ASSERT_TRUE(debug_set_filename(h, "/src/m.c"));
  debug_type *int_t = debug_name_type(h, "int", int32());
  ASSERT_TRUE(debug_record_variable(h, "g", int_t, DEBUG_VAR_GLOBAL, 0x8000));
  ASSERT_TRUE(debug_record_function(h, "f", int_t, true, 0x1000));
  ASSERT_TRUE(debug_record_parameter(h, "a", int_t, DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_record_line(h, 3, 0x1000));
  ASSERT_TRUE(debug_record_line(h, 4, 0x1000));
  ASSERT_TRUE(debug_record_line(h, 5, 0x1000));
  // Recorded before the block is opened, yet its address 0x1008 lies within 0x1004 to 0x100c, so
  // on reading back the line appears inside the block.
  ASSERT_TRUE(debug_record_line(h, 6, 0x1008));
  ASSERT_TRUE(debug_start_block(h, 0x1004));
  ASSERT_TRUE(debug_record_variable(h, "i", int_t, DEBUG_VAR_LOCAL, 12));
  ASSERT_TRUE(debug_end_block(h, 0x100c));
  ASSERT_TRUE(debug_end_function(h, 0x1010));
  // A second function more than 0x1000 bytes further: its own BB11.
  ASSERT_TRUE(debug_record_function(h, "far", int_t, false, 0x2800));
  ASSERT_TRUE(debug_end_function(h, 0x2810));
  written w = write_ieee(h);
  ASSERT_TRUE(w.ok) << w.err;
  ASSERT_TRUE(w.has_section);
  // The unit's two runs of code and its global's part of .data, then the
  // parts of both sections that no unit covers.
  EXPECT_EQ(count_of(w.bytes, {0xf8, 0x0b}), 3u + 3u);
  // Three variables, and the three lines at 0x1000 make one line record.
  EXPECT_EQ(count_of(w.bytes, {0xf1, 0xce}), 3u + 2u);
  std::string err;
  EXPECT_EQ(reread(w.bytes, &err),
            "m:\n"
            "typedef int32 int;\n"
            "int g /* 0x8000 */;\n"
            "int f ()\n"
            "{ /* 0x1000 */\n"
            "  int a /* 0x8 */;\n"
            "  /* file /src/m.c line 5 addr 0x1000 */\n"
            "  { /* 0x1004 */\n"
            "    int i /* 0xc */;\n"
            "    /* file /src/m.c line 6 addr 0x1008 */\n"
            "  } /* 0x100c */\n"
            "} /* 0x1010 */\n"
            "static int far ()\n"
            "{ /* 0x2800 */\n"
            "} /* 0x2810 */\n"
            " /src/m.c:\n");
  EXPECT_EQ(err, "");
}

TEST_F(IeeeWrite, TypesAreWrittenOnceAndBuiltinsNotAtAll) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_type *int_t = debug_name_type(h, "int", int32());
  // Left unnamed on purpose to see the built-in name: it reads back as "unsigned long".
  debug_type *uns = debug_make_int_type(h, 4, true);
  debug_field *fields[] = {debug_make_field(h, "bits", uns, 0, 3, DEBUG_VISIBILITY_PUBLIC),
                           debug_make_field(h, "full", uns, 32, 32, DEBUG_VISIBILITY_PUBLIC), nullptr};
  debug_type *s = debug_tag_type(h, "s", debug_make_struct_type(h, true, 8, fields));
  // The two pointers to s are made by separate calls, so sharing one record depends on the writer
  // matching them by their target.
  ASSERT_TRUE(debug_record_variable(h, "ps", debug_make_pointer_type(h, s), DEBUG_VAR_GLOBAL, 0x8000));
  ASSERT_TRUE(debug_record_variable(h, "ps2", debug_make_pointer_type(h, s), DEBUG_VAR_GLOBAL, 0x8004));
  ASSERT_TRUE(debug_record_variable(h, "pi", debug_make_pointer_type(h, int_t), DEBUG_VAR_GLOBAL, 0x8008));
  // Two distinct but equal function types, to check that the writer compares their content and not
  // their handles.
  debug_type *fn1 = debug_make_function_type(h, int_t, nullptr, false);
  debug_type *fn2 = debug_make_function_type(h, int_t, nullptr, false);
  ASSERT_TRUE(debug_record_variable(h, "f1", debug_make_pointer_type(h, fn1), DEBUG_VAR_GLOBAL, 0x800c));
  ASSERT_TRUE(debug_record_variable(h, "f2", debug_make_pointer_type(h, fn2), DEBUG_VAR_GLOBAL, 0x8010));
  debug_field *afields[] = {debug_make_field(h, "x", int_t, 0, 32, DEBUG_VISIBILITY_PUBLIC), nullptr};
  // The structure has no tag, so it reads back under a made-up one, __anon2.
  ASSERT_TRUE(debug_record_variable(h, "anon", debug_make_struct_type(h, true, 4, afields), DEBUG_VAR_GLOBAL, 0x8014));
  debug_type *idx = int_t;
  ASSERT_TRUE(
      debug_record_variable(h, "arr", debug_make_array_type(h, int_t, idx, 0, 9, false), DEBUG_VAR_GLOBAL, 0x8020));
  // With a lower bound other than 0 the text shows both bounds, 1:5; bounds 0 and 9 above print as
  // a size of 10.
  ASSERT_TRUE(
      debug_record_variable(h, "arr1", debug_make_array_type(h, int_t, idx, 1, 5, false), DEBUG_VAR_GLOBAL, 0x8050));
  written w = write_ieee(h);
  ASSERT_TRUE(w.ok) << w.err;
  // One 'P' record for the two pointers to the structure; none for the
  // pointer to int (index 6 + 32); one function type for both.
  EXPECT_EQ(count_of(w.bytes, {'P', 0x82, 0x01, 0x00}), 1u);
  EXPECT_EQ(count_of(w.bytes, {'x', 0x41, 0, 0}), 1u);
  std::string err;
  // The shared types read back in a unit of their own, "*global*", ahead of the unit "a" that
  // holds the variables.
  EXPECT_EQ(reread(w.bytes, &err),
            "*global*:\n"
            "typedef uint32 unsigned long;\n"
            "struct s { /* size 8 id 1 */\n"
            "  unsigned long bits; /* bitsize 3, bitpos 0 */\n"
            "  unsigned long full; /* bitpos 32 */\n"
            "};\n"
            "typedef int32 int;\n"
            "struct __anon2 { /* size 4 id 2 */\n"
            "  int x; /* bitpos 0 */\n"
            "};\n"
            "typedef void void;\n"
            "a:\n"
            "struct s /* id 1 */ *ps /* 0x8000 */;\n"
            "struct s /* id 1 */ *ps2 /* 0x8004 */;\n"
            "int *pi /* 0x8008 */;\n"
            "int (*f1) (/* unknown */) /* 0x800c */;\n"
            "int (*f2) (/* unknown */) /* 0x8010 */;\n"
            "struct __anon2 /* id 2 */ anon /* 0x8014 */;\n"
            "int arr[10] /* 0x8020 */;\n"
            "int arr1[1:5] /* 0x8050 */;\n");
  EXPECT_EQ(err, "");
}

// No built-in type has 3 bytes, so the whole write fails instead of dropping the variable.
TEST_F(IeeeWrite, UnsupportedSizesFail) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_variable(h, "x", debug_make_int_type(h, 3, false), DEBUG_VAR_GLOBAL, 0));
  written w = write_ieee(h);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.err, "IEEE unsupported integer type size 3\n");
}

}  // namespace

namespace {

// Stabs of C++ classes read, written as IEEE-695 records and read back.
TEST(IeeeRoundTrip, ClassesFromStabs) {
  // Later strings refer to earlier type numbers, so the order matters: 1 is int, 2 is Base and 5
  // is Der. In Base, "$vf2" is the virtual table pointer, "/1" marks id as protected, and "~%2"
  // names Base itself as the holder of the table. Der repeats "~%2" to use the table of Base; its
  // "!1,020,2" is one public, non-virtual base at offset 0.
  const char *strings[] = {
      "int:t1=r1;-2147483648;2147483647;",
      "Base:Tt2=s8$vf2:3=*1,0;id:/11,32,32;f::4=##1;:v;2A*1;2;;~%2;",
      ("Der:Tt5=s16!1,020,2;r:/01,64,32;p:6=&1,96,32;count:1:_ZN3Der5countE;"
       "g::7=##1;:i;2A.;;~%2;"),
  };
  debug_handle *h = debug_init();
  stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
  // The source file entry comes first, so that the classes and the function belong to the unit
  // "cc".
  ASSERT_TRUE(parse_stab(h, s, N_SO, 0, 0, "cc.cc"));
  for (const char *str : strings) ASSERT_TRUE(parse_stab(h, s, N_LSYM, 0, 0, str)) << str;
  ASSERT_TRUE(parse_stab(h, s, N_FUN, 0, 0x1000, "use:F1"));
  ASSERT_TRUE(parse_stab(h, s, N_PSYM, 0, 8, "d:v5"));
  // An N_FUN with an empty name ends the function. Its value is the length, so the end is 0x1000 +
  // 0x10 = 0x1010.
  ASSERT_TRUE(parse_stab(h, s, N_FUN, 0, 0x10, ""));
  ASSERT_TRUE(finish_stab(h, s));
  free_stab(s);
  written w = write_ieee(h);
  // The written bytes are already copied into w, so the handle is no longer needed.
  debug_free(h);
  ASSERT_TRUE(w.ok) << w.err;
  // The physical names f__4Basev and g__3Deri in the expected text are put together from the
  // method name, the length and name of the class, and the argument codes v and i given in the
  // stabs.
  std::string err;
  // Method and static member types come from variables of their physical
  // names, which the records do not hold; parameter kinds are not kept.
  EXPECT_EQ(reread(w.bytes, &err),
            "*global*:\n"
            "typedef int32 int;\n"
            "class Base { /* size 8 vtable self  id 1 */\n"
            "  int *_vptr$; /* bitpos 0 */\n"
            " protected:\n"
            "  int id; /* bitpos 32 */\n"
            " public:\n"
            "  void (f) (/* unknown */) /* f__4Basev context class Base /* "
            "id 1 */ voffset 1 */;\n"
            "};\n"
            "typedef class Base /* id 1 */ Base;\n"
            "class Der : public Base /* id 1 */ { /* size 16 vtable class "
            "Base /* id 1 */  id 2 */\n"
            "  int r; /* bitpos 64 */\n"
            " public:\n"
            "  int &p; /* bitpos 96 */\n"
            "  static void count; /* _ZN3Der5countE */\n"
            "  void (g) (/* unknown */) /* g__3Deri  */;\n"
            "};\n"
            "typedef class Der /* id 2 */ Der;\n"
            "typedef void void;\n"
            "cc:\n"
            "int use ()\n"
            "{ /* 0x1000 */\n"
            "  class Der /* id 2 */ d /* 0x8 */;\n"
            "} /* 0x1010 */\n");
  EXPECT_EQ(err, "");
}

}  // namespace
