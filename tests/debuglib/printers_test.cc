// The C-like printer and the tag-line printer on models built directly.
#include "debug_test.h"

using namespace debugtest;

namespace {

// The tag printer writes these lines once, ahead of the tags, even for a model without units. The
// expected tag texts below all start with them.
const char tag_header[] =
    "!_TAG_FILE_FORMAT\t2\t/extended format/\n"
    "!_TAG_FILE_SORTED\t0\t/0=unsorted, 1=sorted/\n"
    "!_TAG_PROGRAM_AUTHOR\tThe VEXA developers\t//\n"
    "!_TAG_PROGRAM_NAME\tinspex\t/From VEXA lathe/\n";

// Models are built by direct calls on a fresh handle and then printed, so no reader of any debug
// format is involved.
struct Printers : testing::Test {
  debug_handle *h = debug_init();
  ~Printers() override { debug_free(h); }

  // This cannot move to a constructor, since a fatal assertion returns from the function it is in.
  // It leaves a.c as the current file, without which the record, name and tag calls would fail.
  void SetUp() override { ASSERT_TRUE(debug_set_filename(h, "a.c")); }

  debug_type *int32() { return debug_make_int_type(h, 4, false); }
  debug_type *int8() { return debug_make_int_type(h, 1, false); }
  // Naming the type also records it in the current file, so a call adds the line "typedef int32
  // int;" to the printed output.
  debug_type *named_int() { return debug_name_type(h, "int", int32()); }

  // Builds the null-terminated lists that the makers take. T is spelled out by the callers because
  // an empty list gives the compiler nothing to deduce it from.
  template <typename T>
  T **array(std::initializer_list<T *> items) {
    // One slot more than the items, zeroed, is the terminator, so an empty list is a real list and
    // not a null one. The memory comes from the handle, as the types go on using the list after
    // the call.
    T **a = static_cast<T **>(debug_xzalloc(h, (items.size() + 1) * sizeof(T *)));
    size_t i = 0;
    for (T *t : items) a[i++] = t;
    return a;
  }

  // The size of 0 marks a plain field: the printer then shows only the position, and it adds
  // "bitsize" for a field that has one.
  debug_field *field(const char *name, debug_type *t, kodo_vma bitpos, debug_visibility v = DEBUG_VISIBILITY_PUBLIC) {
    return debug_make_field(h, name, t, bitpos, 0, v);
  }
};

TEST_F(Printers, FunctionsParametersAndBlocks) {
  ASSERT_TRUE(debug_record_function(h, "f", int32(), true, 0x10));
  ASSERT_TRUE(debug_end_function(h, 0x14));
  ASSERT_TRUE(debug_record_function(h, "add", int32(), true, 0x1000));
  ASSERT_TRUE(debug_record_parameter(h, "a", int32(), DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_record_parameter(h, "b", int32(), DEBUG_PARM_STACK, 12));
  // Recorded before the variable s but printed after it, as a block's variables come ahead of its
  // line numbers.
  ASSERT_TRUE(debug_record_line(h, 5, 0x1004));
  ASSERT_TRUE(debug_record_variable(h, "s", int32(), DEBUG_VAR_LOCAL_STATIC, 0x2000));
  ASSERT_TRUE(debug_end_function(h, 0x1040));
  // The false makes g static, which becomes the keyword in the C-like text and the "file:" field
  // in the tag line.
  ASSERT_TRUE(debug_record_function(h, "g", int32(), false, 0x2000));
  // The kind of parameter supplies both "register" and the "&" in front of the name; the type
  // itself is a plain integer.
  ASSERT_TRUE(debug_record_parameter(h, "r", int32(), DEBUG_PARM_REF_REG, 3));
  ASSERT_TRUE(debug_record_variable(h, "x", int32(), DEBUG_VAR_REGISTER, 4));
  ASSERT_TRUE(debug_end_function(h, 0x2010));
  // Values of parameters and variables are printed in hexadecimal comments, so the stack offset 12
  // of b appears as 0xc.
  EXPECT_EQ(print(h, false),
            "a.c:\n"
            "int32 f ()\n"
            "{ /* 0x10 */\n"
            "} /* 0x14 */\n"
            "int32 add (int32 a /* 0x8 */, int32 b /* 0xc */)\n"
            "{ /* 0x1000 */\n"
            "  static int32 s /* 0x2000 */;\n"
            "  /* file a.c line 5 addr 0x1004 */\n"
            "} /* 0x1040 */\n"
            "static int32 g (register int32 &r /* 0x3 */)\n"
            "{ /* 0x2000 */\n"
            "  register int32 x /* 0x4 */;\n"
            "} /* 0x2010 */\n");
  EXPECT_EQ(print(h, true), std::string(tag_header) +
                                "f\ta.c\t??;\"\tkind:f\ttype:int32 f()\n"
                                "add\ta.c\t??;\"\tkind:f\ttype:int32 add(int32 a, int32 b)\n"
                                "s\ta.c\t0;\"\tkind:v\ttype:int32\tfile:\n"
                                "g\ta.c\t??;\"\tkind:f\ttype:int32 g(register int32 &r)\tfile:\n"
                                "x\ta.c\t0;\"\tkind:v\ttype:int32\tregister:\n");
}

TEST_F(Printers, DeclaratorsPlaceTheName) {
  // An index type named "int" is left out of the array text. The row other_index uses an unnamed
  // integer to show the contrast, and there ":int32" follows the bounds.
  debug_type *idx = named_int();
  debug_type *a10 = debug_make_array_type(h, int32(), idx, 0, 9, false);
  // The rows are named in this order, which is also the order of the printed typedefs, after the
  // one for int.
  struct {
    const char *name;
    debug_type *type;
  } rows[] = {
      {"ptr_to_array", debug_make_pointer_type(h, a10)},
      {"array_of_ptrs", debug_make_array_type(h, debug_make_pointer_type(h, int32()), idx, 0, 9, false)},
      {"fnptr", debug_make_pointer_type(h, debug_make_function_type(h, int32(), array<debug_type>({int8()}), false))},
      {"open", debug_make_array_type(h, int32(), idx, 0, -1, false)},
      {"ranged", debug_make_array_type(h, int32(), idx, 1, 5, true)},
      {"other_index", debug_make_array_type(h, int32(), int32(), 0, 9, false)},
      {"varfn", debug_make_function_type(h, int32(), array<debug_type>({int8()}), true)},
      {"noargs", debug_make_function_type(h, int32(), array<debug_type>({}), true)},
      {"cv", debug_make_volatile_type(h, debug_make_const_type(h, int8()))},
      {"ref", debug_make_reference_type(h, int32())},
      {"rng", debug_make_range_type(h, int32(), -3, 7)},
      {"bits", debug_make_set_type(h, int8(), true)},
      {"memptr", debug_make_offset_type(h, int8(), int32())},
      {"wide", debug_make_float_type(h, 16)},
      {"cplx", debug_make_complex_type(h, 8)},
      {"flag", debug_make_bool_type(h, 1)},
      {"anon_ptr",
       debug_make_pointer_type(h, debug_make_struct_type(h, true, 4, array<debug_field>({field("x", int32(), 0)})))},
  };
  for (const auto &r : rows) ASSERT_TRUE(debug_name_type(h, r.name, r.type));
  // The name goes inside the declarator, with parentheses where binding needs them:
  // "(*ptr_to_array)[10]" is a pointer to an array, "*array_of_ptrs[10]" an array of pointers.
  // Bounds 0 to 9 print as [10], 0 to -1 as [], and a lower bound other than 0 in full, as [1:5].
  // Sizes are in bytes, so 16 gives float128.
  EXPECT_EQ(print(h, false),
            "a.c:\n"
            "typedef int32 int;\n"
            "typedef int32 (*ptr_to_array)[10];\n"
            "typedef int32 *array_of_ptrs[10];\n"
            "typedef int32 (*fnptr) (int8);\n"
            "typedef int32 open[];\n"
            "typedef int32 ranged[1:5] /* string */;\n"
            "typedef int32 other_index[10]:int32;\n"
            "typedef int32 (varfn) (int8, ...);\n"
            "typedef int32 (noargs) (...);\n"
            "typedef int8 const volatile cv;\n"
            "typedef int32 &ref;\n"
            "typedef range (int32):-3:7 rng;\n"
            "typedef set { int8 }/* bitstring */ bits;\n"
            "typedef int32 int8::memptr;\n"
            "typedef float128 wide;\n"
            "typedef complex double cplx;\n"
            "typedef bool8 flag;\n"
            "typedef (struct %anon1 { /* size 4 */\n"
            "  int32 x; /* bitpos 0 */\n"
            "}) *anon_ptr;\n");
}

TEST_F(Printers, StructuresEnumerationsAndConstants) {
  // The field c is private and three bits wide, and the last field has an empty name. That covers
  // a change of visibility in both directions and a field printed with its type alone.
  debug_type *s = debug_make_struct_type(
      h, true, 8,
      array<debug_field>({field("a", int32(), 0), field("b", int32(), 32),
                          debug_make_field(h, "c", int8(), 64, 3, DEBUG_VISIBILITY_PRIVATE), field("", int8(), 72)}));
  ASSERT_TRUE(debug_tag_type(h, "s", s));
  const char **names = array<const char>({"a", "b", "c"});
  // The values run parallel to the names and need one entry for each. Zeroed memory already gives
  // a the value 0.
  int64_t *values = static_cast<int64_t *>(debug_xzalloc(h, 3 * sizeof(int64_t)));
  values[1] = 5;
  values[2] = 6;
  ASSERT_TRUE(debug_tag_type(h, "e", debug_make_enum_type(h, names, values)));
  // Null lists make an enumeration that is known by its tag only, printed as undefined.
  ASSERT_TRUE(debug_tag_type(h, "u", debug_make_enum_type(h, nullptr, nullptr)));
  // Both enumerations use the same two arrays, but this one has no tag, so its body is printed in
  // place in front of the variable.
  ASSERT_TRUE(debug_record_variable(h, "anon", debug_make_enum_type(h, names, values), DEBUG_VAR_GLOBAL, 0));
  // The constant is stored in an unsigned type, and both printers must turn it back into -2.
  ASSERT_TRUE(debug_record_int_const(h, "k", kodo_vma(-2)));
  ASSERT_TRUE(debug_record_float_const(h, "half", 0.5));
  ASSERT_TRUE(debug_record_typed_const(h, "tc", int8(), 7));
  // A value is printed only where it is not one more than the last: a is 0 and c is 5 + 1, so just
  // b shows its value. Likewise a visibility label appears only on a change, and a structure
  // starts out public.
  EXPECT_EQ(print(h, false),
            "a.c:\n"
            "struct s { /* size 8 id 1 */\n"
            "  int32 a; /* bitpos 0 */\n"
            "  int32 b; /* bitpos 32 */\n"
            " private:\n"
            "  int8 c; /* bitsize 3, bitpos 64 */\n"
            " public:\n"
            "  int8; /* bitpos 72 */\n"
            "};\n"
            "enum e { a, b = 5, c };\n"
            "enum u { /* undefined */ };\n"
            "enum { a, b = 5, c } anon /* 0x0 */;\n"
            "const int k = -2;\n"
            "const double half = 0.5;\n"
            "const int8 tc = 7;\n");
  // The lines with "enum:unknown" belong to the untagged enumeration of the variable anon, not to
  // u, which has no enumerators. The field with the empty name gets no line.
  EXPECT_EQ(print(h, true), std::string(tag_header) +
                                "s\ta.c\t0;\"\tkind:s\n"
                                "a\ta.c\t0;\"\tkind:m\ttype:int32\tstruct:s\taccess:public\n"
                                "b\ta.c\t0;\"\tkind:m\ttype:int32\tstruct:s\taccess:public\n"
                                "c\ta.c\t0;\"\tkind:m\ttype:int8\tstruct:s\taccess:private\n"
                                "e\ta.c\t0;\"\tkind:e\ttype:enum e { a, b = 5, c }\n"
                                "a\ta.c\t0;\"\tkind:g\tenum:e\tvalue:0\n"
                                "b\ta.c\t0;\"\tkind:g\tenum:e\tvalue:5\n"
                                "c\ta.c\t0;\"\tkind:g\tenum:e\tvalue:6\n"
                                "u\ta.c\t0;\"\tkind:e\ttype:enum u { /* undefined */ }\n"
                                "a\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:0\n"
                                "b\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:5\n"
                                "c\ta.c\t0;\"\tkind:g\tenum:unknown\tvalue:6\n"
                                "anon\ta.c\t0;\"\tkind:v\ttype:enum { a, b = 5, c }\n"
                                "k\ta.c\t0;\"\tkind:v\ttype:const int\tvalue:-2\n"
                                "half\ta.c\t0;\"\tkind:v\ttype:const double\tvalue:0.5\n"
                                "tc\ta.c\t0;\"\tkind:v\ttype:const int8\tvalue:7\n");
}

TEST_F(Printers, ClassesWithBasesMethodsAndStatics) {
  // Base1 has its own vtable and an empty list of fields, while Base2 has no vtable and a null
  // list. Both must print an empty body.
  debug_type *base1 = debug_tag_type(
      h, "Base1", debug_make_object_type(h, true, 4, array<debug_field>({}), nullptr, nullptr, nullptr, true));
  debug_type *base2 =
      debug_tag_type(h, "Base2", debug_make_object_type(h, true, 4, nullptr, nullptr, nullptr, nullptr, false));
  debug_type *slot = nullptr;
  // The method type names its class before the class can be made, since the class takes the
  // methods as input. The placeholder stands in until the tag is stored in the slot.
  debug_type *self = debug_make_indirect_type(h, &slot, "Derived");
  // The three variants below share this type; what sets them apart in the output comes from the
  // flags and values of each variant.
  debug_type *mtype = debug_make_method_type(h, int32(), self, array<debug_type>({int8()}), false);
  // One name with two variants: a public const one without a context, and a protected volatile one
  // with offset 2 and Base1 as its context. The printer adds "voffset" and "context" only for the
  // second.
  debug_method *get = debug_make_method(
      h, "get",
      array<debug_method_variant>(
          {debug_make_method_variant(h, "get__7Derivedc", mtype, DEBUG_VISIBILITY_PUBLIC, true, false, 0, nullptr),
           debug_make_method_variant(h, "get__7DerivedCc", mtype, DEBUG_VISIBILITY_PROTECTED, false, true, 2, base1)}));
  debug_method *make = debug_make_method(h, "make",
                                         array<debug_method_variant>({debug_make_static_method_variant(
                                             h, "make__7Derived", mtype, DEBUG_VISIBILITY_PUBLIC, false, false)}));
  // The layout adds up to the 12 bytes given: Base1 at bit 0, Base2 at bit 32 and x at bit 64,
  // each four bytes long. The static member takes no room. Base1 is also passed as the class that
  // holds the vtable.
  debug_type *d = debug_make_object_type(
      h, true, 12,
      array<debug_field>({field("x", int32(), 64),
                          debug_make_static_member(h, "count", int32(), "Derived::count", DEBUG_VISIBILITY_PUBLIC)}),
      array<debug_baseclass>({debug_make_baseclass(h, base1, 0, false, DEBUG_VISIBILITY_PUBLIC),
                              debug_make_baseclass(h, base2, 32, true, DEBUG_VISIBILITY_PRIVATE)}),
      array<debug_method>({get, make}), base1, false);
  // This must happen before printing, as the methods reach the name and id of Derived through the
  // slot.
  slot = debug_tag_type(h, "Derived", d);
  ASSERT_NE(slot, nullptr);
  // A class starts out private, so the first public field already needs a label, unlike in a
  // structure. The position of a base is printed only when it is not 0, which is why Base1 shows
  // none.
  EXPECT_EQ(print(h, false),
            "a.c:\n"
            "class Base1 { /* size 4 vtable self  id 1 */\n"
            "};\n"
            "class Base2 { /* size 4 id 2 */\n"
            "};\n"
            "class Derived : public Base1 /* id 1 */, virtual private Base2 /* id 2 "
            "*/ /* bitpos 32 */ { /* size 12 vtable class Base1 /* id 1 */  id 3 */\n"
            " public:\n"
            "  int32 x; /* bitpos 64 */\n"
            "  static int32 count; /* Derived::count */\n"
            "  int32 class Derived /* id 3 */::get (int8) const /* get__7Derivedc  */;\n"
            " protected:\n"
            "  int32 class Derived /* id 3 */::get (int8) volatile /* get__7DerivedCc "
            "context class Base1 /* id 1 */ voffset 2 */;\n"
            " public:\n"
            "  static int32 class Derived /* id 3 */::make (int8) /* make__7Derived "
            "*/;\n"
            "};\n");
  // The members come before the line of Derived itself, which closes with the list of its bases.
  // The vtable text is part of the class name in these fields, including the space before the tab.
  EXPECT_EQ(print(h, true), std::string(tag_header) +
                                "Base1 vtable self \ta.c\t0;\"\tkind:c\ttype:class\n"
                                "Base2\ta.c\t0;\"\tkind:c\ttype:class\n"
                                "x\ta.c\t0;\"\tkind:m\ttype:int32\tclass:Derived vtable "
                                "class Base1 \taccess:public\n"
                                "count\ta.c\t0;\"\tkind:x\ttype:static int32 Derived vtable "
                                "class Base1 ::count\tclass:Derived vtable class Base1 "
                                "\taccess:public\n"
                                "get\ta.c\t0;\"\tkind:p\ttype:int32 Derived::get (int8) "
                                "const\tclass:Derived vtable class Base1 \n"
                                "get\ta.c\t0;\"\tkind:p\ttype:int32 Derived::get (int8) "
                                "volatile\tclass:Derived vtable class Base1 \n"
                                "make\ta.c\t0;\"\tkind:p\ttype:static int32 Derived::make "
                                "(int8)\tclass:Derived vtable class Base1 \taccess:public\n"
                                "Derived vtable class Base1 \ta.c\t0;\"\tkind:c\ttype:class"
                                "\tinherits:public Base1, virtual private Base2\n");
}

TEST_F(Printers, TagLinesWithoutUnitsOrWithDemangledNames) {
  // The fixture's handle already has the unit a.c, so a separate one is needed to print a model
  // without units.
  debug_handle *empty = debug_init();
  EXPECT_EQ(print(empty, true), tag_header);
  EXPECT_EQ(print(empty, false), "");
  debug_free(empty);

  // Each known name yields a new heap string, and any other name yields null. Nothing is captured,
  // so the lambda can be passed as a plain function pointer.
  auto demangle = [](kodo_file *, const char *name, int) -> char * {
    if (strcmp(name, "_ZN1S3getEi") == 0) return strdup("S::get(int)");
    if (strcmp(name, "_Z3fooi") == 0) return strdup("foo(int)");
    if (strcmp(name, "_ZN1S5countE") == 0) return strdup("S::count");
    return nullptr;
  };
  // The demangled text decides the tag: "S::get(int)" splits into the name get and the class S and
  // makes the kind m, while "foo(int)" has no scope and stays an f.
  ASSERT_TRUE(debug_record_function(h, "_ZN1S3getEi", int32(), true, 0));
  // The recorded name i does not appear in the expected line, because the argument list is taken
  // from the demangled text.
  ASSERT_TRUE(debug_record_parameter(h, "i", int32(), DEBUG_PARM_STACK, 8));
  ASSERT_TRUE(debug_end_function(h, 4));
  ASSERT_TRUE(debug_record_function(h, "_Z3fooi", int32(), true, 8));
  ASSERT_TRUE(debug_end_function(h, 12));
  // A scoped variable loses its prefix and gains "class:S", but its kind remains v.
  ASSERT_TRUE(debug_record_variable(h, "_ZN1S5countE", int32(), DEBUG_VAR_GLOBAL, 0));
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  ASSERT_TRUE(print_debugging_info(f, h, nullptr, nullptr, demangle, true));
  // The buffer and its size can be relied on only after the stream has been flushed or closed, so
  // the close has to come before the comparison.
  fclose(f);
  EXPECT_EQ(std::string(buf, size), std::string(tag_header) +
                                        "get\ta.c\t??;\"\tkind:m\ttype:int32 S::get(int)\tclass:S\n"
                                        "foo\ta.c\t??;\"\tkind:f\ttype:int32 foo(int)\n"
                                        "count\ta.c\t0;\"\tkind:v\ttype:int32\tclass:S\n");
  // The memory made by open_memstream belongs to the caller and outlives the stream.
  free(buf);
}

TEST_F(Printers, ANullTextFailsThePrint) {
  // A null name differs from the empty one used above, which prints as a field with its type
  // alone.
  debug_type *s = debug_make_struct_type(h, true, 4, array<debug_field>({field(nullptr, int32(), 0)}));
  ASSERT_TRUE(debug_record_variable(h, "v", s, DEBUG_VAR_GLOBAL, 0));
  // Both printers run on the same model, so the failure of the first pass must leave it fit for
  // the second.
  for (bool tags : {false, true}) {
    bool ok = true;
    std::string out = print(h, tags, &ok);
    // The expected result equals the flag itself: the C-like printer, with false, has to fail, and
    // the tag printer, with true, has to succeed.
    EXPECT_EQ(ok, tags) << "the tag printer writes no line for it";
  }
}

}  // namespace
