// The stabs reader: records, type strings and the argument types of stub
// methods, checked through the C-like printer's text.
#include "debug_test.h"
#include "lathe/debug-int.h"

using namespace debugtest;

namespace {

// Stab code shared by the typedef, tag, local, label and constant strings below; what a string
// means is decided by the letters after its colon, not by this code.
constexpr int LSYM = N_LSYM;

// A unit "t.c" with the given typedef and tag strings.
std::vector<stab_entry> unit(std::initializer_list<const char *> strings) {
  // The N_SO entry opens the unit and makes the printer write the "t.c:" line that check_cases
  // expects in front of each successful result.
  std::vector<stab_entry> e{{N_SO, 0, 0, "t.c"}};
  // Order matters here: the strings are read one after another, so a type number can be used
  // before or after the string that defines it, and the cases test both.
  for (const char *s : strings) e.push_back({LSYM, 0, 0, s});
  return e;
}

struct type_case {
  const char *name;
  std::vector<stab_entry> entries;
  const char *out;  // after the "t.c:" line, or "FAILED"
  const char *err;
};

// Each case is read on its own and compared twice, once for the printed text and once for the
// diagnostics. A case that reads without complaint therefore needs an empty err, and a successful
// case with a warning must spell that warning out. EXPECT rather than ASSERT lets the remaining
// cases run after a mismatch, with the case name in the message.
void check_cases(const std::vector<type_case> &cases) {
  for (const type_case &c : cases) {
    std::string err;
    std::string out = read_stabs(c.entries, false, &err);
    // A failed read has no unit line, so "FAILED" is compared bare. Otherwise the line is added
    // here: "typedef void v;\n" becomes "t.c:\ntypedef void v;\n".
    std::string want = std::string(c.out) == "FAILED" ? std::string("FAILED") : std::string("t.c:\n") + c.out;
    EXPECT_EQ(out, want) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
  }
}

// A range over its own number with 32-bit signed bounds, which the reader turns into int32. It
// occupies type number 1, so strings that follow it in a unit start their own definitions at 2.
const char int_def[] = "int:t1=r1;-2147483648;2147483647;";

// A number defined as itself, as in t1=1, is void. p and q point at slot 3 before n fills it, yet
// both print uint8, so a slot reference must be resolved late. Negative numbers name builtins,
// whose own typedef is printed once however often they are used; (0,-5) equals -5, but a negative
// index in file 1 is out of range. N_BINCL is needed in that case to make file 1 exist, whereas
// file 3 was never opened.
TEST(StabsTypes, NumbersSlotsAndBuiltins) {
  check_cases({
      {"void and a chain to it", unit({"v:t1=1", "w:t2=1"}), "typedef void v;\ntypedef v w;\n", ""},
      {"references before the definition", unit({"p:t2=*3", "q:t4=*3", "n:t3=r3;0;255;"}),
       "typedef uint8 *p;\ntypedef uint8 *q;\ntypedef uint8 n;\n", ""},
      {"builtin alone and as a pair", unit({"a:t1=-5", "b:t2=(0,-5)"}),
       "typedef uint8 unsigned char;\ntypedef unsigned char a;\n"
       "typedef unsigned char b;\n",
       ""},
      {"unknown builtin", unit({"c:t1=-35"}), "FAILED", "Unrecognized XCOFF type -35\n"},
      {"builtin number in another file",
       {{N_SO, 0, 0, "t.c"}, {N_BINCL, 0, 0, "t.h"}, {LSYM, 0, 0, "d:t(1,1)=(1,-5)"}},
       "FAILED",
       "Type index number -5 out of range\n"},
      {"file number out of range", unit({"e:t(3,1)=r(3,1);0;255;"}), "FAILED", "Type file number 3 out of range\n"},
      {"a pair without its parenthesis", unit({"f:t(0,1=r1;0;1;"}), "FAILED", "Bad stab: (0,1=r1;0;1;\n"},
  });
}

// The bounds select the type. 0 to 127 gives int8, a positive low bound with high bound 0 gives a
// float of that many bytes, and a negative bound paired with 0 is a byte count, so 0;-4 is uint32
// and -8;0 is uint64. The typedef name counts too: x and "long long unsigned int" have equal
// bounds but become uint32 and uint64. Bounds that fit no rule, such as 2;9, stay a range over the
// base type. An overflowing bound becomes 0 with a warning, while a self-range of 3;5 has no base
// to fall back on and fails.
TEST(StabsTypes, RangesAndBasicTypes) {
  check_cases({
      {"compiler conventions",
       unit({"a:t1=r1;0;127;", "b:t2=r1;0;255;", "f:t3=r1;4;0;", "c:t4=r4;8;0;", "z:t5=r5;0;0;",
             "s:t6=r1;-32768;32767;", "w:t7=r1;0;65535;", "u:t8=r1;0;-4;", "m:t9=r1;-8;0;",
             "l:t10=r10;01000000000000000000000;0777777777777777777777;", "x:t11=r11;0;01777777777777777777777;",
             "long long unsigned int:t12=r12;0;01777777777777777777777;", "long long int:t13=r13;0;-1;",
             "g:t14=r1;2;9;"}),
       "typedef int8 a;\ntypedef uint8 b;\ntypedef float f;\n"
       "typedef complex double c;\ntypedef void z;\ntypedef int16 s;\n"
       "typedef uint16 w;\ntypedef uint32 u;\ntypedef uint64 m;\n"
       "typedef int64 l;\ntypedef uint32 x;\n"
       "typedef uint64 long long unsigned int;\n"
       "typedef int64 long long int;\ntypedef range (a):2:9 g;\n",
       ""},
      {"overflowing bound", unit({"a:t1=r1;0;127;", "o:t2=r1;0;99999999999999999999999;"}),
       "typedef int8 a;\ntypedef range (a):0:0 o;\n", "Warning: numeric overflow: 1;0;99999999999999999999999;\n"},
      {"a range over itself that is no basic type", unit({"r:t1=r1;3;5;"}), "FAILED", "Bad stab: 1;3;5;\n"},
      {"floating descriptor", unit({"x:t1=R3;8;", "y:t2=R1;4;", "i:t3=bs4;0;32;", "v:t4=bu1;0;0;"}),
       "typedef complex double x;\ntypedef float y;\ntypedef int32 i;\n"
       "typedef void v;\n",
       ""},
      {"sizes and qualifiers", unit({int_def, "c:t2=k1", "v:t3=B1", "f:t4=f1", "r:t5=&1", "o:t6=@1,1", "s:t7=@S;S1"}),
       "typedef int32 int;\ntypedef int const c;\ntypedef int volatile v;\n"
       "typedef int (f) (/* unknown */);\ntypedef int &r;\n"
       "typedef int int::o;\ntypedef set { int }/* bitstring */ s;\n",
       ""},
  });
}

// The printed length is the upper bound plus one, so 0;9 gives a[10], and a bound starting with A
// leaves the brackets empty. An index type may be defined inside the array, as (0,6) is for d.
// Enumerators show a value only when it is not the previous one plus one: RED 0 and BLUE 6 are
// bare, GREEN 5 is not. A cross reference made before its tag is defined ends up as the same
// struct, id 1; tags still undefined at the end are printed last with id 0.
TEST(StabsTypes, ArraysEnumerationsAndCrossReferences) {
  check_cases({
      {"arrays",
       unit({int_def, "a:t2=ar1;0;9;1", "b:t3=ar1;0;A5;1", "c:t4=ar0;0;4;1", "d:t5=ar(0,6)=r(0,6);-128;127;;0;3;1"}),
       "typedef int32 int;\ntypedef int a[10];\ntypedef int b[];\n"
       "typedef int c[5];\ntypedef int d[4]:int8;\n",
       ""},
      {"array without its element separator", unit({"a:t1=ar1;0;9"}), "FAILED", "Bad stab: 1=ar1;0;9\n"},
      {"enumerations", unit({"e:T1=eRED:0,GREEN:5,BLUE:6,;", "n:T2=e;"}),
       "enum e { RED, GREEN = 5, BLUE };\nenum n {  };\n", ""},
      {"enumerator without its colon", unit({"e:T1=eRED"}), "FAILED", "Bad stab: RED\n"},
      {"a tag used before its definition", unit({"p:t1=*2=xsnode:", "node:T3=s4v:4=r4;-128;127;,0,8;;"}),
       "typedef struct node /* id 1 */ *p;\n"
       "struct node { /* size 4 id 1 */\n"
       "  int8 v; /* bitsize 8, bitpos 0 */\n};\n",
       ""},
      {"tags never defined", unit({"q:t1=*2=xsmissing:", "e:t3=xecolor:", "u:t4=xzodd:"}),
       "typedef struct missing /* id 0 */ *q;\ntypedef enum color e;\n"
       "typedef struct odd /* id 0 */ u;\n"
       "struct odd { /* id 0 */\n};\nenum color { /* undefined */ };\n"
       "struct missing { /* id 0 */\n};\n",
       "Warning: unrecognized cross reference type: 4=xzodd:\n"},
  });
}

// The size attribute is in bits, so @s64 overrides the 4 bytes given by s4 with 8 and warns. In
// the base class entry "!1,020,2;" there is one base, and 0, 2, 0 mean not virtual, public and
// offset 0, followed by type 2. A base, a method or a static member makes the printer say class
// instead of struct. A stub method's physical name is assembled from its parts: f, two
// underscores, 1B and the argument text v give f__1Bv.
TEST(StabsTypes, StructuresAndClasses) {
  check_cases({
      {"a size attribute", unit({"s:T1=@s64;s4x:2=r2;-2147483648;2147483647;,0,32;;"}),
       "struct s { /* size 8 id 1 */\n  int32 x; /* bitsize 32, bitpos 0 */\n"
       "};\n",
       "Warning: changing type size from 4 to 8\n"},
      {"a field without position or size", unit({int_def, "s:T2=s4a:1,0,0;b:/01,0,32;;"}),
       "typedef int32 int;\n"
       "struct s { /* size 4 id 1 */\n /* ignore */:\n"
       "  int a; /* bitpos 0 */\n private:\n"
       "  int b; /* bitsize 32, bitpos 0 */\n};\n",
       ""},
      {"a base class makes a class", unit({int_def, "b:T2=s4x:1,0,32;;", "d:T3=s8!1,020,2;y:1,32,32;;"}),
       "typedef int32 int;\n"
       "struct b { /* size 4 id 1 */\n  int x; /* bitsize 32, bitpos 0 */\n"
       "};\n"
       "class d : public struct b /* id 1 */ { /* size 8 id 2 */\n public:\n"
       "  int y; /* bitsize 32, bitpos 32 */\n};\n",
       ""},
      {"virtual table pointer and methods",
       unit({int_def, "B:T2=s8$vf2:3=*1,0;b:1,32,32;f::4=##1;:v;2A*0;2;;~%2;", "s:T5=s4n:1:B::n;;"}),
       "typedef int32 int;\n"
       "class B { /* size 8 vtable self  id 1 */\n"
       "  int *_vptr$; /* bitpos 0 */\n public:\n"
       "  int b; /* bitsize 32, bitpos 32 */\n"
       "  int class B /* id 1 */::f (void) /* f__1Bv context class B /* id 1 */"
       " voffset 0 */;\n};\n"
       "class s { /* size 4 id 2 */\n public:\n"
       "  static int n; /* B::n */\n};\n",
       ""},
      {"a method list may end with the text", unit({"B:T1=s4f::2=##1;:v;2A."}),
       "class B { /* size 4 id 1 */\n public:\n"
       "  class B /* id 1 */ class B /* id 1 */::f (void) /* f__1Bv  */;\n};\n",
       ""},
      {"a field without its colon", unit({"s:T1=s4abc;"}), "FAILED", "Bad stab: abc;\n"},
      {"unknown descriptor", unit({"x:t1=z"}), "FAILED", "Bad stab: 1=z\n"},
  });
}

TEST(StabsTypes, UnterminatedAndDeepTextsEndCleanly) {
  // Every prefix of these strings must be rejected or accepted without
  // reading past its end (the sanitizer build checks the reads).
  const char *texts[] = {
      "s:T1=s8!1,020,2;x:1,0,32;f::3=#1,4,5=*1;:_ZN1s1fEv;2A*3;1;;~%1;",
      "a:t1=ar1;0;A9;@s8;r2;01000000000000000000000;0777777777777777777777;",
      "e:T1=e-x:RED:0,G:01,;",
      "c:c=e1=r1;0;9;,5",
      "n:Tt1=xsfoo<a::b>::c:",
  };
  for (const char *text : texts) {
    std::string s(text);
    // The limit is inclusive, so both the empty text and the whole one are tried; the 16
    // characters of the constant "c:c=e1=r1;0;9;,5" give 17 reads.
    for (size_t n = 0; n <= s.size(); n++) {
      // The cut text is a string of its own, so a read beyond its terminator does not quietly find
      // the rest of the original. It has to outlive the read_stabs call, which is given its
      // c_str().
      std::string prefix = s.substr(0, n);
      std::string err;
      // The result is ignored on purpose, since some prefixes are complete stabs and others are
      // not.
      read_stabs({{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, prefix.c_str()}}, false, &err);
    }
  }
  // A hundred thousand pointer levels around a builtin. The text is well formed, so what is tested
  // is the depth: a reader that recursed once per star without a limit could exhaust the stack
  // instead of returning a failure.
  std::string deep = "d:t1=";
  for (int i = 0; i < 100000; i++) deep += '*';
  deep += "-1";
  std::string err;
  EXPECT_EQ(read_stabs({{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, deep.c_str()}}, false, &err), "FAILED");
  // The message quotes the text, so the test looks for its beginning rather than comparing it all.
  EXPECT_NE(err.find("Bad stab: "), std::string::npos);
}

// Records.

std::string read_unit(const std::vector<stab_entry> &entries, std::string *err, bool tags = false) {
  return read_stabs(entries, tags, err);
}

TEST(StabsRecords, UnitNamesAndEndings) {
  std::string err;
  EXPECT_EQ(read_unit({{N_SO, 0, 0x100, "/d/"},
                       {N_SO, 0, 0x100, "t.c"},
                       {LSYM, 0, 0, int_def},
                       {N_FUN, 0, 0x100, "f:F1"},
                       {N_SLINE, 4, 8, ""},
                       {N_SO, 0, 0x200, ""},
                       {N_SLINE, 5, 8, ""},
                       {N_SO, 0, 0x300, "x.c"},
                       {N_SO, 0, 0x300, "/abs/y.c"},
                       {LSYM, 0, 0, "v:t1=1"}},
                      &err),
            "/d/t.c:\n"
            "typedef int32 int;\n"
            "int f ()\n"
            "{ /* 0x100 */\n"
            "  /* file /d/t.c line 4 addr 0x108 */\n"
            "  /* file /d/t.c line 5 addr 0x8 */\n"
            "} /* 0x200 */\n"
            "/abs/y.c:\n"
            "typedef void v;\n");
  EXPECT_EQ(err, "");
}

// Here the variables of a block come before its N_LBRAC, so the reader has to hold them until the
// brace arrives. Parameter p goes to the function head instead, and s, which stands between the
// two left braces, belongs to the inner block.
TEST(StabsRecords, VariablesWaitForTheirBlock) {
  std::string err;
  // Brace values are offsets from the function start 0x40, so the inner block runs from 0x44 to
  // 0x48. The empty N_FUN carries the function's size, and 0x40 plus 0x10 gives the end, 0x50. The
  // frame offset -4 is masked to 32 bits and therefore prints as 0xfffffffc.
  std::vector<stab_entry> e = {
      {N_SO, 0, 0, "t.c"},
      {N_OPT, 0, 0, "gcc2_compiled."},
      {LSYM, 0, 0, int_def},
      {N_FUN, 0, 0x40, "g:f1"},
      {N_PSYM, 0, 8, "p:p1"},
      {LSYM, 0, -4 & 0xffffffff, "a:1"},
      {N_RSYM, 0, 9, "b:r1"},
      {N_LBRAC, 0, 0, ""},
      {N_STSYM, 0, 0x800, "s:V1"},
      {N_LBRAC, 0, 4, ""},
      {N_RBRAC, 0, 8, ""},
      {N_RBRAC, 0, 0xc, ""},
      {N_FUN, 0, 0x10, ""},
      {N_GSYM, 0, 0x55, "glob:G1"},
      {N_STSYM, 0, 0x60, "$tfile:S1"},
      {N_LSYM, 0, 0, "k:c=e1,5"},
      {N_LSYM, 0, 0, "q:c=i-3"},
      {N_LSYM, 0, 0, "r:c=r1.5"},
  };
  // Held variables come out in reverse: a was recorded before b, but b is printed first. The name
  // $tfile is decoded to this, and constant k prints as int because its e form names type 1.
  EXPECT_EQ(read_unit(e, &err),
            "t.c:\n"
            "typedef int32 int;\n"
            "static int g (int p /* 0x8 */)\n"
            "{ /* 0x40 */\n"
            "  { /* 0x40 */\n"
            "    register int b /* 0x9 */;\n"
            "    int a /* 0xfffffffc */;\n"
            "    { /* 0x44 */\n"
            "      static int s /* 0x800 */;\n"
            "    } /* 0x48 */\n"
            "  } /* 0x4c */\n"
            "} /* 0x50 */\n"
            "int glob /* 0x55 */;\n"
            "static int this /* 0x60 */;\n"
            "const int k = 5;\n"
            "const int q = -3;\n"
            "const double r = 1.5;\n");
  EXPECT_EQ(err, "");
}

// In the foreign compiler case both braces carry desc 1 and even arrive in the wrong order; since
// they are skipped, x lands directly in the body of f. A blank name still defines its type number,
// as x shows by printing uint8, but produces no typedef. An unknown $ name is kept with a warning.
// In A::B the double colon is part of the name, so no descriptor is found.
TEST(StabsRecords, ForeignCompilersAndBraceErrors) {
  check_cases({
      {"a brace outside a function",
       {{N_SO, 0, 0, "t.c"}, {N_LBRAC, 0, 0, ""}},
       "FAILED",
       "N_LBRAC not within function\n"},
      {"a right brace without an inner block",
       {{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, int_def}, {N_FUN, 0, 0, "f:F1"}, {N_RBRAC, 0, 4, ""}},
       "FAILED",
       "debug_end_block: attempt to close top level block\n"},
      {"a foreign compiler's braces with desc 1 are skipped",
       {{N_SO, 0, 0, "t.c"},
        {N_OPT, 0, 0, "other"},
        {LSYM, 0, 0, int_def},
        {N_FUN, 0, 0, "f:F1"},
        {LSYM, 0, 4, "x:1"},
        {N_RBRAC, 1, 4, ""},
        {N_LBRAC, 1, 0, ""},
        {N_FUN, 0, 8, ""}},
       "typedef int32 int;\nint f ()\n{ /* 0x0 */\n  int x /* 0x4 */;\n"
       "} /* 0x8 */\n",
       ""},
      {"a common block ends the read",
       {{N_SO, 0, 0, "t.c"}, {N_BCOMM, 0, 0, "blk"}},
       "FAILED",
       "debug_start_common_block: not implemented\n"},
      {"a label ends the read",
       {{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, "l:C1"}},
       "FAILED",
       "debug_record_label: not implemented\n"},
      {"encoded names and blank names",
       {{N_SO, 0, 0, "t.c"},
        {LSYM, 0, 0, " :t1=r1;0;255;"},
        {LSYM, 0, 0, "x:t2=1"},
        {LSYM, 0, 0, "$qq:t3=1"},
        {LSYM, 0, 0, "$vv:t4=1"}},
       "typedef uint8 x;\ntypedef uint8 $qq;\ntypedef uint8 $vv;\n",
       "Warning: unknown C++ encoded name: $qq:t3=1\n"},
      {"namespaces and bad descriptors",
       {{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, "ns:Y.n0std;"}, {LSYM, 0, 0, "b:Yx"}},
       "FAILED",
       "Bad stab: b:Yx\n"},
      {"bad constants", {{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, "k:c=q"}}, "FAILED", "Bad stab: k:c=q\n"},
      {"a name continued past its end", {{N_SO, 0, 0, "t.c"}, {LSYM, 0, 0, "A::B"}}, "FAILED", "Bad stab: A::B\n"},
  });
}

// N_BINCL gives t.h file number 1 with its own type numbers, and they stay usable after N_EINCL
// returns to t.c. The N_EXCL with the same name and value 77 takes number 2 and shares that table,
// so (2,1) is h's uint8. Value 78 matches no earlier include; it still takes number 3, but (3,1)
// remains undefined and the mismatch is a warning, not a failure.
TEST(StabsRecords, IncludedFilesShareTypeNumbers) {
  std::string err;
  EXPECT_EQ(read_unit({{N_SO, 0, 0, "t.c"},
                       {N_BINCL, 0, 77, "t.h"},
                       {LSYM, 0, 0, "h:t(1,1)=r(1,1);0;255;"},
                       {N_EINCL, 0, 0, ""},
                       {LSYM, 0, 0, "m:t(0,1)=(1,1)"},
                       {N_EXCL, 0, 77, "t.h"},
                       {LSYM, 0, 0, "x:t(0,2)=(2,1)"},
                       {N_EXCL, 0, 78, "t.h"},
                       {LSYM, 0, 0, "y:t(0,3)=*(3,1)"}},
                      &err),
            "t.c:\n"
            "typedef uint8 m;\n"
            "typedef uint8 x;\n"
            "typedef <undefined> *y;\n"
            " t.h:\n"
            "typedef uint8 h;\n");
  EXPECT_EQ(err, "Warning: Undefined N_EXCL: t.h\n");
}

// A global whose stab value is 0 gets its address from the symbol table as section vma plus symbol
// value, here 0x1000 + 0x20 = 0x1020. Of two symbols with one name the first wins, otherwise
// 0x1040 would be printed. "other" is not in the table and keeps its own 0x99.
TEST(StabsRecords, GlobalsTakeTheirSymbolsAddress) {
  kodo_section sec{};
  sec.vma = 0x1000;
  kodo_symbol a{}, b{};
  a.name = "count";
  a.value = 0x20;
  a.section = &sec;
  b.name = "count";
  b.value = 0x40;
  b.section = &sec;
  kodo_symbol *syms[] = {&a, &b, nullptr};

  // This test drives the reader directly, without the read_stabs helper, so it has to capture the
  // diagnostics itself.
  testing::internal::CaptureStderr();
  debug_handle *h = debug_init();
  // The count of 2 leaves out the null that ends the array.
  stab_handle *s = start_stab(h, nullptr, true, syms, 2);
  EXPECT_TRUE(parse_stab(h, s, N_SO, 0, 0, "t.c"));
  EXPECT_TRUE(parse_stab(h, s, LSYM, 0, 0, int_def));
  EXPECT_TRUE(parse_stab(h, s, N_GSYM, 0, 0, "count:G1"));
  EXPECT_TRUE(parse_stab(h, s, N_GSYM, 0, 0x99, "other:G1"));
  EXPECT_TRUE(finish_stab(h, s));
  // The reader can be released before printing because print works from h alone, whereas h must
  // last until the text has been made.
  free_stab(s);
  EXPECT_EQ(print(h, false),
            "t.c:\ntypedef int32 int;\n"
            "int count /* 0x1020 */;\n"
            "int other /* 0x99 */;\n");
  debug_free(h);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Argument types of stub methods.

struct Stubs : testing::Test {
  // Members are initialised in declaration order, and start_stab takes h, so h has to stay
  // declared before s.
  debug_handle *h = debug_init();
  stab_handle *s = start_stab(h, nullptr, true, nullptr, 0);
  debug_type *foo = nullptr;

  // Foo is a tagged four-byte struct without fields. Tests pass it as the class owning the stub
  // methods, and its tag is what makes describe print "Foo". A failed ASSERT here keeps the test
  // body from running.
  void SetUp() override {
    ASSERT_TRUE(debug_set_filename(h, "t.c"));
    foo = debug_tag_type(h, "Foo", debug_make_struct_type(h, true, 4, nullptr));
  }
  // Released in the reverse order of creation, because s was started on h.
  ~Stubs() override {
    free_stab(s);
    debug_free(h);
  }

  static std::string describe(debug_handle *h, debug_type *t) {
    if (t == nullptr) return "null";
    // Names come first, so a tagged or typedef'd type prints as its name and is not taken apart.
    // An unnamed one is described by kind and byte size, for example i4, u4 or f8.
    if (const char *n = debug_get_type_name(h, t)) return n;
    switch (t->kind) {
      case DEBUG_KIND_INT: return (t->u.kint_unsigned ? "u" : "i") + std::to_string(t->size);
      case DEBUG_KIND_FLOAT: return "f" + std::to_string(t->size);
      case DEBUG_KIND_BOOL: return "b" + std::to_string(t->size);
      case DEBUG_KIND_VOID: return "void";
      case DEBUG_KIND_POINTER: return "*" + describe(h, t->u.kpointer);
      case DEBUG_KIND_REFERENCE: return "&" + describe(h, t->u.kreference);
      case DEBUG_KIND_CONST: return "const " + describe(h, t->u.kconst);
      case DEBUG_KIND_VOLATILE: return "volatile " + describe(h, t->u.kvolatile);
      case DEBUG_KIND_ARRAY:
        // This is the stored upper bound with nothing added, so the argument A10_s reads i2[10].
        return describe(h, t->u.karray->element_type) + "[" + std::to_string(t->u.karray->upper) + "]";
      case DEBUG_KIND_FUNCTION: return "fn";
      case DEBUG_KIND_METHOD: return "method";
      case DEBUG_KIND_OFFSET: return describe(h, t->u.koffset->base_type) + "::*";
      case DEBUG_KIND_INDIRECT: return "?";
      default: return "kind" + std::to_string(t->kind);
    }
  }

  // "physname (arg, arg...)" with "..." for varargs, or "FAILED".
  std::string stub(const char *method, const char *tagname, const char *argtypes, bool constp = false,
                   bool volatilep = false) {
    const char *physname = nullptr;
    debug_type *t = parse_stab_argtypes(h, s, foo, method, tagname, debug_make_int_type(h, 4, false), argtypes, constp,
                                        volatilep, &physname);
    // This test has to come before physname is used, since it may still be null after a failure
    // and a std::string cannot be built from null.
    if (t == nullptr) return "FAILED";
    std::string r = std::string(physname) + " (";
    debug_method_type *m = t->u.kmethod;
    // The argument array ends with a null pointer, so an empty list leaves only the parentheses.
    for (debug_type **a = m->arg_types; *a != nullptr; a++) r += (a == m->arg_types ? "" : ", ") + describe(h, *a);
    if (m->varargs) r += m->arg_types[0] != nullptr ? ", ..." : "...";
    return r + ")";
  }
};

// The physical name is the method, two underscores, C or V for const or volatile, the length and
// name of the class, then the arguments: f__C3Fooi. A constructor drops the method name, and the
// template class Foo<int> drops the class part. Argument texts starting with _$_ or _Z are already
// whole names and are used unchanged. T1 repeats argument type 1, and N21 repeats it twice; type 0
// is the class, so idN21 gives i4, f8, i4, i4 and T5 is refused.
TEST_F(Stubs, PhysicalNamesAndArguments) {
  struct {
    const char *method, *tagname, *argtypes;
    bool constp, volatilep;
    const char *want, *err;
  } cases[] = {
      {"f", "Foo", "i", true, false, "f__C3Fooi (i4)", ""},
      {"Foo", "Foo", "i", false, false, "__3Fooi (i4)", ""},
      {"g", "Foo<int>", "ic", false, false, "g__ic (i4, i1)", ""},
      {"h", "Foo", "ie", false, true, "h__V3Fooie (i4, ...)", ""},
      {"v", "Foo", "v", false, false, "v__3Foov (void)", ""},
      {"e", "Foo", "", false, false, "e__3Foo ()", ""},
      {"d", "Foo", "_$_3Foo", false, false, "_$_3Foo ()", ""},
      {"r", "Foo", "iT1", false, false, "r__3FooiT1 (i4, i4)", ""},
      {"n", "Foo", "idN21", false, false, "n__3FooidN21 (i4, f8, i4, i4)", ""},
      {"c", "Foo", "T0", false, false, "c__3FooT0 (Foo)", ""},
      {"x", "Foo", "iT5", false, false, "FAILED", "bad mangled name `iT5'\n"},
      {"p", "Foo", "PCcRUlA10_s", false, false, "p__3FooPCcRUlA10_s (*const i1, &u4, i2[10])", ""},
      {"q", "Foo", "M3FooFi_vO3Foo_i", false, false, "q__3FooM3FooFi_vO3Foo_i (method, Foo::*)", ""},
      {"t", "Foo", "t3Bar1Zi", false, false, "t__3Foot3Bar1Zi (Bar<int>)", ""},
      {"u", "Foo", "Q23Foo3Bazi", false, false, "u__3FooQ23Foo3Bazi (Baz, i4)", ""},
      {"op$+", "Foo", "i", false, false, "op$plus__3Fooi (i4)", ""},
      {"op$=", "Foo", "i", false, false, "FAILED", "No mangling for \"op$=\"\n"},
      {"w", "Foo", "_ZN3Foo1wEiPKcz", false, false, "_ZN3Foo1wEiPKcz (i4, *const i1, ...)", ""},
      {"z", "Foo", "_ZN3Foo1zE", false, false, "FAILED", "Demangled name is not a function\n"},
      {"y", "Foo", "_Zq", false, false, "FAILED", "bad mangled name `_Zq'\n"},
      {"k", "Foo", "i_", false, false, "FAILED", "bad mangled name `3Fooi_'\n"},
  };
  // The rows share the fixture's h and s, so a row does not start from an empty set of types.
  for (const auto &c : cases) {
    std::string err;
    std::string got = with_stderr(&err, [&] { return stub(c.method, c.tagname, c.argtypes, c.constp, c.volatilep); });
    EXPECT_EQ(got, c.want) << c.method << " " << c.argtypes;
    EXPECT_EQ(err, c.err) << c.method << " " << c.argtypes;
  }
}

// With a typedef named int recorded first, the argument i resolves to it and prints as "int"; the
// same call in the table above gives i4.
TEST_F(Stubs, TypedefsInScopeAreUsed) {
  ASSERT_TRUE(debug_name_type(h, "int", debug_make_int_type(h, 4, false)));
  EXPECT_EQ(stub("f", "Foo", "i", true), "f__C3Fooi (int)");
}

// The long digit runs exceed 32 bits, so counts and lengths must be checked before use. As with
// the stab prefixes, either outcome is accepted, and with_stderr keeps the messages out of the
// test log.
TEST_F(Stubs, DamagedTextsEndCleanly) {
  const char *texts[] = {"t3Bar2ZiPp3abc", "Q_12_3Foo", "A99999999999_i", "N99999999999_0i",
                         "M3FooCFie_v",    "Gt3x1Zi",   "_ZN3Foo1wEiPKcz"};
  for (const char *text : texts) {
    std::string s(text);
    for (size_t n = 0; n <= s.size(); n++) {
      std::string prefix = s.substr(0, n);
      std::string err;
      with_stderr(&err, [&] { return stub("m", "Foo", prefix.c_str()); });
    }
  }
  // Only pointer marks with no type at the end, so this must fail in any case; the point is that
  // it does so without running out of stack.
  std::string deep(100000, 'P');
  std::string err;
  EXPECT_EQ(with_stderr(&err, [&] { return stub("m", "Foo", deep.c_str()); }), "FAILED");
}

}  // namespace
