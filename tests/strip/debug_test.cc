// The debugging-information model, its walk (seen through a writer that
// logs every call) and the stabs writer (records and strings decoded back).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "lathe/copy-engine.h"
#include "lathe/debug.h"
#include "lathe/lathecomm.h"
#include "tests/common/scratch_area.h"

namespace {

// The model is never freed; its handles stay reachable until the end.
std::vector<debug_handle *> *handles = new std::vector<debug_handle *>;

// Each handle goes into the global vector and is never released, so a test can pass the pointer
// around without owning it. Every call gives a fresh model, and no files or types carry over from
// one case to the next.
debug_handle *new_handle(void) {
  handles->push_back(debug_init());
  return handles->back();
}

// --- A writer that logs the walk ------------------------------------------

struct log_writer {
  // One entry per callback, in the order of the calls, so a whole walk can be compared with a list
  // of strings.
  std::vector<std::string> calls;
};

// Text longer than 511 characters is cut: vsnprintf stops at the buffer's size and still ends it
// with a zero byte.
std::string fmt(const char *f, ...) {
  char buf[512];
  va_list a;
  va_start(a, f);
  vsnprintf(buf, sizeof buf, f, a);
  va_end(a);
  return buf;
}

// It needs a parameter named p where it is used, which must be the log_writer handed to
// debug_write. The comma expression yields true, so every callback reports success.
#define LOG(...) (((log_writer *)p)->calls.push_back(fmt(__VA_ARGS__)), true)

// Anonymous types pass a null name, and a null must not reach "%s". The dash shows up in
// expectations such as "struct - 2 1 4".
const char *str(const char *s) { return s != nullptr ? s : "-"; }

// The entries are matched to the members of debug_write_fns by position alone. Several have the
// same signature, for example typdef and tag, so two swapped entries would still compile and only
// log the wrong word. A callback added to the structure needs its lambda at the same place here.
const debug_write_fns log_fns = {
    [](void *p, const char *f) { return LOG("unit %s", f); },
    [](void *p, const char *f) { return LOG("source %s", f); },
    [](void *p) { return LOG("empty"); },
    [](void *p) { return LOG("void"); },
    [](void *p, unsigned s, bool u) { return LOG("int %u %d", s, u); },
    [](void *p, unsigned s) { return LOG("float %u", s); },
    [](void *p, unsigned s) { return LOG("complex %u", s); },
    [](void *p, unsigned s) { return LOG("bool %u", s); },
    [](void *p, const char *t, const char **, int64_t *) { return LOG("enum %s", str(t)); },
    [](void *p) { return LOG("pointer"); },
    [](void *p, int n, bool v) { return LOG("function %d %d", n, v); },
    [](void *p) { return LOG("reference"); },
    [](void *p, int64_t l, int64_t h) { return LOG("range %ld %ld", (long)l, (long)h); },
    [](void *p, int64_t l, int64_t h, bool s) { return LOG("array %ld %ld %d", (long)l, (long)h, s); },
    [](void *p, bool b) { return LOG("set %d", b); },
    [](void *p) { return LOG("offset"); },
    [](void *p, bool d, int n, bool v) { return LOG("method %d %d %d", d, n, v); },
    [](void *p) { return LOG("const"); },
    [](void *p) { return LOG("volatile"); },
    [](void *p, const char *t, unsigned id, bool s, unsigned z) { return LOG("struct %s %u %d %u", str(t), id, s, z); },
    [](void *p, const char *n, uint64_t b, uint64_t z, debug_visibility) {
      return LOG("field %s %lu %lu", n, (unsigned long)b, (unsigned long)z);
    },
    [](void *p) { return LOG("end struct"); },
    [](void *p, const char *t, unsigned id, bool, unsigned, bool, bool) { return LOG("class %s %u", str(t), id); },
    [](void *p, const char *n, const char *, debug_visibility) { return LOG("static %s", n); },
    [](void *p, uint64_t, bool, debug_visibility) { return LOG("base"); },
    [](void *p, const char *n) { return LOG("method %s", n); },
    [](void *p, const char *n, debug_visibility, bool, bool, uint64_t, bool) { return LOG("variant %s", n); },
    [](void *p, const char *n, debug_visibility, bool, bool) { return LOG("static variant %s", n); },
    [](void *p) { return LOG("end method"); },
    [](void *p) { return LOG("end class"); },
    [](void *p, const char *n) { return LOG("typedef_type %s", n); },
    [](void *p, const char *n, unsigned id, debug_type_kind k) { return LOG("tag_type %s %u %d", str(n), id, (int)k); },
    [](void *p, const char *n) { return LOG("typdef %s", n); },
    [](void *p, const char *n) { return LOG("tag %s", n); },
    [](void *p, const char *n, uint64_t v) { return LOG("int_constant %s %lu", n, (unsigned long)v); },
    [](void *p, const char *n, double v) { return LOG("float_constant %s %g", n, v); },
    [](void *p, const char *n, uint64_t v) { return LOG("typed_constant %s %lu", n, (unsigned long)v); },
    [](void *p, const char *n, debug_var_kind k, uint64_t v) {
      return LOG("variable %s %d %lu", n, (int)k, (unsigned long)v);
    },
    [](void *p, const char *n, bool g) { return LOG("function %s %d", n, g); },
    [](void *p, const char *n, debug_parm_kind k, uint64_t v) {
      return LOG("parameter %s %d %lu", n, (int)k, (unsigned long)v);
    },
    [](void *p, uint64_t a) { return LOG("block %lu", (unsigned long)a); },
    [](void *p, uint64_t a) { return LOG("end block %lu", (unsigned long)a); },
    [](void *p) { return LOG("end function"); },
    [](void *p, const char *f, unsigned long l, uint64_t a) { return LOG("line %s %lu %lu", f, l, (unsigned long)a); },
};

// The address of w travels through debug_write as the first argument of each callback, which is
// how LOG finds it. Walking is not free of effects on the handle: structure ids keep counting up
// from one walk to the next.
std::vector<std::string> walk(debug_handle *h) {
  log_writer w;
  EXPECT_TRUE(debug_write(h, &log_fns, &w));
  return w.calls;
}

// Takes a plain function pointer, so the cases must be lambdas without captures. Only what f
// prints to stderr is returned.
std::string errors_of(void (*f)(debug_handle *), debug_handle *h) {
  testing::internal::CaptureStderr();
  f(h);
  return testing::internal::GetCapturedStderr();
}

// Each case's whole stderr text is compared, so an extra message fails the test just as a missing
// one does. Calls that should succeed silently sit next to the failing ones for that reason.
TEST(DebugModel, RuleViolationsAreReported) {
  struct {
    void (*run)(debug_handle *);
    const char *message;
  } cases[] = {
      {[](debug_handle *h) { EXPECT_FALSE(debug_record_line(h, 1, 0)); }, "debug_record_line: no current unit\n"},
      {[](debug_handle *h) { EXPECT_FALSE(debug_start_source(h, "a.h")); },
       "debug_start_source: no debug_set_filename call\n"},
      {[](debug_handle *h) {
         debug_set_filename(h, "a.c");
         // Recording the function opens its outermost block, so the block started at 4 is the
         // second level. Ending the function fails while that one is open. After it is closed at
         // 6, only the outermost is left, which debug_end_block refuses and debug_end_function
         // closes.
         debug_record_function(h, "f", debug_make_void_type(h), true, 0);
         debug_start_block(h, 4);
         EXPECT_FALSE(debug_end_function(h, 8));
         EXPECT_TRUE(debug_end_block(h, 6));
         EXPECT_FALSE(debug_end_block(h, 7));
         EXPECT_TRUE(debug_end_function(h, 8));
       },
       "debug_end_function: some blocks were not closed\n"
       "debug_end_block: attempt to close top level block\n"},
      {[](debug_handle *h) {
         debug_set_filename(h, "a.c");
         debug_type *s = debug_make_struct_type(h, true, 4, nullptr);
         debug_type *t = debug_tag_type(h, "s", s);
         // Tagging again with the same name hands back the same type without a message; a
         // different name gives null and the first expected message.
         EXPECT_EQ(debug_tag_type(h, "s", t), t);
         EXPECT_EQ(debug_tag_type(h, "other", t), nullptr);
         debug_type *i0 = debug_make_int_type(h, 0, false);
         debug_type *i4 = debug_make_int_type(h, 4, false);
         debug_name_type(h, "i0", i0);
         debug_name_type(h, "i4", i4);
         // A size of 0 counts as not yet known and is filled in silently. Changing 4 to 8 gives
         // the warning, so only i4 shows up in the message.
         debug_record_type_size(h, i0, 8);
         debug_record_type_size(h, i4, 8);
       },
       "debug_tag_type: extra tag attempted\n"
       "Warning: changing type size from 4 to 8\n"},
  };
  for (const auto &c : cases) EXPECT_EQ(errors_of(c.run, new_handle()), c.message);
}

TEST(DebugModel, FilesLinesAndNamespaces) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "main.c");
  debug_type *i = debug_make_int_type(h, 4, false);
  // Pointer types are kept per target: asking twice for a pointer to i must give the very same
  // object.
  EXPECT_EQ(debug_make_pointer_type(h, i), debug_make_pointer_type(h, i));
  for (int l = 1; l <= 3; l++) debug_record_line(h, l, 0x10 * l);
  debug_start_source(h, "inc.h");
  debug_record_line(h, 100, 0x40);
  // The main file's name makes it current again: no new file.
  debug_start_source(h, "main.c");
  debug_record_variable(h, "v", i, DEBUG_VAR_LOCAL, 8);
  for (int l = 4; l <= 11; l++) debug_record_line(h, l, 0x40 + l);
  // Variables and types are looked up apart: "v" exists as a variable but is no named type. In the
  // same way "myint" is found as a type name but not as a tag.
  EXPECT_EQ(debug_find_named_type(h, "v"), nullptr);
  debug_type *named = debug_name_type(h, "myint", i);
  EXPECT_EQ(debug_find_named_type(h, "myint"), named);
  EXPECT_EQ(debug_find_tagged_type(h, "myint", DEBUG_KIND_ILLEGAL), nullptr);
  // Size and kind are looked up through the name, down to the 4-byte integer it stands for.
  EXPECT_EQ(debug_get_type_size(h, named), 4u);
  EXPECT_EQ(debug_get_type_kind(h, named), DEBUG_KIND_INT);

  // Names are walked file by file, so v stands under main.c before "source inc.h", although it was
  // recorded after inc.h had been started. The lines come after the names, in the order they were
  // recorded, each with its own file. The integer is written out twice, once for v and once as the
  // meaning of myint.
  std::vector<std::string> want = {
      "unit main.c",  "int 4 0",          "variable v 4 8",   "int 4 0",          "typdef myint",
      "source inc.h", "line main.c 1 16", "line main.c 2 32", "line main.c 3 48", "line inc.h 100 64",
  };
  for (int l = 4; l <= 11; l++) want.push_back(fmt("line main.c %d %d", l, 0x40 + l));
  EXPECT_EQ(walk(h), want);
}

TEST(DebugWalk, TypesByReferenceAndStructureIds) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "a.c");
  debug_type *i = debug_make_int_type(h, 4, false);
  debug_type *myint = debug_name_type(h, "myint", i);
  debug_record_variable(h, "x", myint, DEBUG_VAR_GLOBAL, 0);

  // struct node { struct node *next; } through its tag.
  debug_type *slot = nullptr;
  // The indirect type holds the address of slot, which is still null here. It must be filled
  // before the walk and must stay alive until the last walk is over; the assignment from
  // debug_tag_type below closes the circle.
  debug_type *fwd = debug_make_indirect_type(h, &slot, "node");
  // A field list ends with a null pointer, hence one element more than there are fields. The array
  // is handed to the model and must not be freed here.
  debug_field **fields = new debug_field *[2];
  fields[0] = debug_make_field(h, "next", debug_make_pointer_type(h, fwd), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  fields[1] = nullptr;
  slot = debug_tag_type(h, "node", debug_make_struct_type(h, true, 4, fields));

  // Two anonymous structures alike in two files share an id; one with
  // another field name does not.
  auto anon = [h](const char *field) {
    // Every call builds a new structure and a new integer type, so a shared id can only come from
    // comparing contents, not pointers.
    debug_field **f = new debug_field *[2];
    f[0] = debug_make_field(h, field, debug_make_int_type(h, 4, false), 0, 32, DEBUG_VISIBILITY_PUBLIC);
    f[1] = nullptr;
    return debug_make_struct_type(h, true, 4, f);
  };
  debug_record_variable(h, "s1", anon("a"), DEBUG_VAR_GLOBAL, 4);
  debug_start_source(h, "b.h");
  debug_record_variable(h, "s2", anon("a"), DEBUG_VAR_GLOBAL, 8);
  debug_record_variable(h, "s3", anon("b"), DEBUG_VAR_GLOBAL, 12);
  // A null parameter list means that the parameters are unknown, and the walk passes a count of -1
  // for it.
  debug_record_variable(h, "f", debug_make_function_type(h, i, nullptr, false), DEBUG_VAR_GLOBAL, 16);

  // Ids are given in the order of the walk: node gets 1, the structure with field a gets 2 in both
  // files, the one with field b gets 3. While node is being written, its own field refers back to
  // it, and that inner use comes out as "tag_type node 1 7" rather than as a second definition,
  // which would never end.
  std::vector<std::string> want = {
      "unit a.c",        "int 4 0",           "typdef myint",      "typedef_type myint",
      "variable x 1 0",  "struct node 1 1 4", "tag_type node 1 7", "pointer",
      "field next 0 32", "end struct",        "tag node",          "struct - 2 1 4",
      "int 4 0",         "field a 0 32",      "end struct",        "variable s1 1 4",
      "source b.h",      "struct - 2 1 4",    "int 4 0",           "field a 0 32",
      "end struct",      "variable s2 1 8",   "struct - 3 1 4",    "int 4 0",
      "field b 0 32",    "end struct",        "variable s3 1 12",  "int 4 0",
      "function -1 0",   "variable f 1 16",
  };
  EXPECT_EQ(walk(h), want);
  // A second walk numbers the structures above the first walk's ids.
  std::vector<std::string> again = walk(h);
  // The first walk used the ids 1 to 3, so node is now 4 and the first anonymous structure 5. The
  // indexes 5 and 11 are the places of the same two entries in the list above.
  EXPECT_EQ(again[5], "struct node 4 1 4");
  EXPECT_EQ(again[11], "struct - 5 1 4");
}

TEST(DebugWalk, FunctionsBlocksAndLines) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "f.c");
  debug_type *v = debug_make_void_type(h);
  debug_type *i = debug_make_int_type(h, 4, false);
  debug_record_line(h, 1, 0x100);
  debug_record_function(h, "f", v, true, 0x100);
  debug_record_parameter(h, "a", i, DEBUG_PARM_STACK, 8);
  debug_record_line(h, 2, 0x104);
  // This block is left out of the log together with its end at 0x118, while the block nested in it
  // is still written.
  debug_start_block(h, 0x108);  // no locals: no calls of its own
  debug_start_block(h, 0x10c);
  debug_record_variable(h, "l", i, DEBUG_VAR_LOCAL, 4);
  debug_record_line(h, 3, 0x110);
  debug_end_block(h, 0x114);
  debug_end_block(h, 0x118);
  debug_end_function(h, 0x120);
  // This address lies past the end of the function, so the line must come after "end function".
  debug_record_line(h, 9, 0x200);

  // Lines are merged into the walk by address. The line at 260 comes before the inner block opens
  // at 268, and the one at 272 falls between that block's start and its end at 276. The outermost
  // block runs from 256 to 288, the function's own range.
  std::vector<std::string> want = {
      // A line at the function's own address is not below its start: it
      // comes inside the outermost block.
      "unit f.c",       "void",           "function f 1", "int 4 0",        "parameter a 1 8", "block 256",
      "line f.c 1 256", "line f.c 2 260", "block 268",    "int 4 0",        "variable l 4 4",  "line f.c 3 272",
      "end block 276",  "end block 288",  "end function", "line f.c 9 512",
  };
  EXPECT_EQ(walk(h), want);
}

// --- The stabs writer -----------------------------------------------------------

struct stab {
  int type;
  // Read back as a signed 16-bit number, so the bytes ff ff would show as -1.
  int desc;
  uint32_t value;
  std::string string;
};

// Every test gets its own scratch file as output. Its target is big-endian, and write() puts the
// bytes together highest first to match; another target here would need another decoding there.
class StabsTest : public ::testing::Test {
protected:
  std::string path;
  kodo_file *out = nullptr;

  void SetUp() override {
    path = scratch_make_file("vexa-stabs");
    ASSERT_FALSE(path.empty());
    kodo_init();
    // Warnings start with this name, and FieldOfUnknownSizeIsReported expects "remold: " in front
    // of its message.
    program_name = "remold";
    out = kodo_openw(path.c_str(), "elf32-powerpc");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(kodo_set_format(out, kodo_object));
  }

  void TearDown() override {
    kodo_close_all_done(out);
    unlink(path.c_str());
  }

  // The records; the header's value is checked to be the strings' size.
  std::vector<stab> write(debug_handle *h, std::string *strings = nullptr) {
    // Both buffers are allocated by the writer and belong to the caller, who releases them with
    // free() below.
    uint8_t *syms, *strs;
    kodo_size_type symsize, strsize;
    EXPECT_TRUE(write_stabs_in_sections_debugging_info(out, h, &syms, &symsize, &strs, &strsize));
    std::vector<stab> r;
    // A record takes 12 bytes: string offset (4), type (1), a byte that is skipped here, desc (2)
    // and value (4).
    EXPECT_EQ(symsize % 12, 0u);
    // The leading zero byte makes offset 0 the empty string, so a record without text needs no
    // entry of its own.
    EXPECT_EQ(strs[0], 0);
    for (kodo_size_type at = 0; at < symsize; at += 12) {
      const uint8_t *s = syms + at;
      // The bytes 00 00 01 02 give 258. Each offset must lie inside the string table before it is
      // used as a pointer below.
      uint32_t strx = (uint32_t)(s[0] << 24 | s[1] << 16 | s[2] << 8 | s[3]);
      EXPECT_LT(strx, strsize);
      stab e = {s[4], (int16_t)(s[6] << 8 | s[7]), (uint32_t)(s[8] << 24 | s[9] << 16 | s[10] << 8 | s[11]),
                strx != 0 ? (const char *)strs + strx : ""};
      r.push_back(e);
    }
    EXPECT_EQ(r[0].value, strsize);
    // The length is passed explicitly because the table holds zero bytes, the first of them at the
    // very start.
    if (strings != nullptr) strings->assign((const char *)strs, strsize);
    free(syms);
    free(strs);
    return r;
  }
};

TEST_F(StabsTest, GlobalVariableAndSharedStrings) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "unit.c");
  debug_type *i = debug_make_int_type(h, 4, false);
  debug_record_variable(h, "x", i, DEBUG_VAR_GLOBAL, 0x40);
  // The unit's own file is already current, so this must add no record; the count of five below
  // depends on it.
  debug_start_source(h, "unit.c");
  std::string strings;
  std::vector<stab> s = write(h, &strings);
  // The five records are the header, the output's path, the source name, the variable and a
  // closing record with an empty string.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[1].type, 0x64);
  EXPECT_EQ(s[1].string, path);
  EXPECT_EQ(s[2].type, 0x84);
  EXPECT_EQ(s[2].string, "unit.c");
  EXPECT_EQ(s[3].type, 0x20);
  // Type 1 is defined at its first use as a range of itself, with the limits of a signed 4-byte
  // integer.
  EXPECT_EQ(s[3].string, "x:G1=r1;-2147483648;2147483647;");
  EXPECT_EQ(s[3].value, 0x40u);
  EXPECT_EQ(s[4].type, 0x64);
  EXPECT_EQ(s[4].string, "");
  // Every string once, after a leading zero byte.
  EXPECT_EQ(strings, std::string("\0", 1) + path + '\0' + "unit.c" + '\0' + "x:G1=r1;-2147483648;2147483647;" + '\0');
}

TEST_F(StabsTest, TypeNumbersAreReused) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "t.c");
  debug_type *c = debug_make_int_type(h, 1, true);
  debug_type *u8 = debug_make_int_type(h, 8, true);
  debug_record_variable(h, "p", debug_make_pointer_type(h, c), DEBUG_VAR_STATIC, 0);
  debug_record_variable(h, "q", debug_make_pointer_type(h, c), DEBUG_VAR_STATIC, 4);
  debug_record_variable(h, "w", u8, DEBUG_VAR_GLOBAL, 8);
  std::vector<stab> s = write(h);
  // The pointer is type 2 although it is written first, because its target was numbered before it.
  // Types 1 and 2 are both defined inside this one string.
  EXPECT_EQ(s[3].string, "p:S2=*1=r1;0;255;");
  EXPECT_EQ(s[3].type, 0x26);
  // Both variables have the same pointer type, already defined by p, so the number alone is
  // enough.
  EXPECT_EQ(s[4].string, "q:S2");
  // For the 8-byte unsigned type the upper limit is written as -1, the signed reading of 64 set
  // bits.
  EXPECT_EQ(s[5].string, "w:G3=r3;0;-1;");
}

TEST_F(StabsTest, NestedBlocksAndLines) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "f.c");
  debug_type *i = debug_make_int_type(h, 4, false);
  debug_record_function(h, "f", i, true, 0x1000);
  // Inside a function, addresses are written relative to its start: 0x1004 becomes 4, and the
  // block's end at 0x1014 becomes 14 in hexadecimal.
  debug_record_line(h, 5, 0x1004);
  debug_start_block(h, 0x1008);
  debug_record_variable(h, "a", i, DEBUG_VAR_LOCAL, 4);
  debug_start_block(h, 0x100c);
  debug_record_variable(h, "b", i, DEBUG_VAR_REGISTER, 3);
  debug_end_block(h, 0x1010);
  debug_end_block(h, 0x1014);
  debug_end_function(h, 0x1020);
  std::vector<std::string> got;
  for (const stab &e : write(h)) got.push_back(fmt("%02x %d %x %s", e.type, e.desc, e.value, e.string.c_str()));
  // A block's variables are written before the record that opens it, so a:1 precedes "c0 0 8" and
  // b:r1 precedes "c0 0 c". The function's outermost block has no records of its own. The last
  // record carries the end address 0x1020 in full, not as an offset.
  std::vector<std::string> want = {
      fmt("00 0 %x ", 0u) /* value checked separately */,
      "64 0 1000 " + path,
      "84 0 0 f.c",
      "24 0 1000 f:F1=r1;-2147483648;2147483647;",
      "44 5 4 ",
      "80 0 4 a:1",
      "c0 0 8 ",
      "40 0 3 b:r1",
      "c0 0 c ",
      "e0 0 10 ",
      "e0 0 14 ",
      "64 0 1020 ",
  };
  // The header's value depends on the length of the scratch path. write() has already compared it
  // with the size of the string table, so here it is made equal to let the whole lists be
  // compared.
  got[0] = want[0];
  EXPECT_EQ(got, want);
}

TEST_F(StabsTest, FieldOfUnknownSizeIsReported) {
  debug_handle *h = new_handle();
  debug_set_filename(h, "s.c");
  debug_field **f = new debug_field *[2];
  // A void type has no size and the field's bit size is given as 0, so the writer has nothing to
  // derive the size from.
  f[0] = debug_make_field(h, "v", debug_make_void_type(h), 0, 0, DEBUG_VISIBILITY_PRIVATE);
  f[1] = nullptr;
  debug_tag_type(h, "s", debug_make_struct_type(h, true, 0, f));
  testing::internal::CaptureStderr();
  // The missing size is only a warning: write() still expects the writer to succeed.
  std::vector<stab> s = write(h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "remold: " + path + ": warning: unknown size for field `v' in struct\n");
  // The structure is type 1 with size 0. Its field v has the private mark /0 and type 2, a void
  // defined as itself, at bit position 0 with size 0.
  EXPECT_EQ(s[3].string, "s:T1=s0v:/02=2,0,0;;");
}

}  // namespace
