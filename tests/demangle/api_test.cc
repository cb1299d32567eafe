// Entry points other than the tables: styles, component trees and fillers,
// printing, callbacks, the constructor/destructor queries and the legacy
// operator-name helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cases.h"
#include "quill/demangle.h"

namespace {

using K = demangle_component_kind;

// Restores the current style after each test.
class DemangleApi : public ::testing::Test {
protected:
  // The style and the marker are state shared by the whole process, so a change left behind would
  // alter later tests. TearDown also runs when an ASSERT leaves a test early.
  void TearDown() override {
    cplus_demangle_set_style(auto_demangling);
    set_cplus_marker_for_demangling('$');
  }
};

TEST_F(DemangleApi, StyleTable) {
  const char *names[] = {"none", "auto", "vexa", "lucid", "arm", "hp", "edg", "vexa-v3", "java", "ravel"};
  const int values[] = {-1, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x4, 0x8000};
  size_t i = 0;
  // The table ends with a row whose name is null. The ASSERT stops a table longer than names
  // before it indexes past the array, and the count after the loop catches a shorter one.
  for (; quill_demanglers[i].demangling_style_name != nullptr; ++i) {
    ASSERT_LT(i, std::size(names));
    EXPECT_STREQ(quill_demanglers[i].demangling_style_name, names[i]);
    EXPECT_EQ(quill_demanglers[i].style, values[i]);
    EXPECT_EQ(cplus_demangle_name_to_style(names[i]), values[i]);
  }
  EXPECT_EQ(i, std::size(names));
  EXPECT_EQ(quill_demanglers[i].style, 0);
  EXPECT_EQ(quill_demanglers[i].demangling_style_doc, nullptr);
  EXPECT_STREQ(quill_demanglers[7].demangling_style_doc, "VEXA (corvo++) V3 ABI-style demangling");
  EXPECT_STREQ(quill_demanglers[1].demangling_style_doc, "Automatic selection based on executable");

  // Lookup is by exact, case-sensitive name.
  EXPECT_EQ(cplus_demangle_name_to_style("VEXA"), unknown_demangling);
  EXPECT_EQ(cplus_demangle_name_to_style(""), unknown_demangling);
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(unknown_demangling), unknown_demangling);
  // 0x300 combines the bits of auto and vexa and is no row of the table. A refused style leaves
  // the current one in place, as the next line checks.
  EXPECT_EQ(cplus_demangle_set_style(static_cast<demangling_style>(0x300)), unknown_demangling);
  EXPECT_EQ(current_demangling_style, auto_demangling);
  EXPECT_EQ(cplus_demangle_set_style(no_demangling), no_demangling);
  EXPECT_EQ(current_demangling_style, no_demangling);
}

TEST_F(DemangleApi, DispatchByStyle) {
  // "none" copies whatever it is given.
  EXPECT_EQ(demangle_with(no_demangling, PA, "_Z3foov"), "_Z3foov");
  EXPECT_EQ(demangle_with(no_demangling, PA, "foo__3Bari"), "foo__3Bari");
  // "vexa-v3" tries no other engine; "auto" falls back to the legacy one.
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, "foo__3Bari"), "<null>");
  EXPECT_EQ(demangle_with(auto_demangling, PA, "foo__3Bari"), "Bar::foo(int)");
  EXPECT_EQ(demangle_with(auto_demangling, PA, "_Z3foov"), "foo()");
  // Style bits in the options win over the current style.
  EXPECT_EQ(demangle_with(auto_demangling, PA | ravel_demangling, "pkg__proc"), "pkg.proc");
  EXPECT_EQ(demangle_with(ravel_demangling, PA | vexa_v3_demangling, "pkg__proc"), "<null>");
  // Ada decoding never fails; Java runs only with its bit.
  EXPECT_EQ(demangle_with(ravel_demangling, PA, "x"), "x");
  // Text that cannot be decoded comes back in angle brackets instead of as null.
  EXPECT_EQ(demangle_with(ravel_demangling, PA, "Q"), "<Q>");
  EXPECT_EQ(demangle_with(auto_demangling, PA, "_ZN4java4lang6Object8toStringEv"), "java::lang::Object::toString()");
}

TEST_F(DemangleApi, PlainAndCallbackForms) {
  char *s = java_demangle_v3("_ZN4java4lang6Object8toStringEv");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "java.lang.Object.toString()");
  // The string is allocated for the caller, who releases it with free.
  free(s);
  // This entry point has no legacy fallback, although auto style decodes the same name.
  EXPECT_EQ(cplus_demangle_v3("foo__3Bari", PA), nullptr);

  // A long result arrives in pieces of at most 255 characters, then a last
  // piece, each NUL-terminated at its length.
  std::string name = "_Z";
  // The 700 characters plus "()" make 702, which splits into 255, 255 and 192.
  std::string ident(700, 'x');
  name += std::to_string(ident.size()) + ident + "v";
  struct sink {
    std::string text;
    std::vector<size_t> pieces;
    bool terminated = true;
  } out;
  // The lambda captures nothing so that it can convert to a plain function pointer; its state
  // travels through opaque.
  auto cb = [](const char *text, size_t len, void *opaque) {
    sink *o = static_cast<sink *>(opaque);
    o->text.append(text, len);
    o->pieces.push_back(len);
    o->terminated = o->terminated && text[len] == '\0';
  };
  ASSERT_EQ(cplus_demangle_v3_callback(name.c_str(), PA, cb, &out), 1);
  EXPECT_EQ(out.text, ident + "()");
  EXPECT_EQ(out.pieces, (std::vector<size_t>{255, 255, 192}));
  EXPECT_TRUE(out.terminated);

  sink none;
  // On failure the callback is not called at all, so a sink holds no partial text.
  EXPECT_EQ(cplus_demangle_v3_callback("foo", PA, cb, &none), 0);
  EXPECT_TRUE(none.pieces.empty());
  sink java;
  EXPECT_EQ(java_demangle_v3_callback("_ZN3Foo3barEv", cb, &java), 1);
  EXPECT_EQ(java.text, "Foo.bar()");
}

TEST_F(DemangleApi, ComponentTrees) {
  void *mem = nullptr;
  const char *foo = "_Z3foov";
  // The tree lives in the block returned through mem, so one free(mem) releases all of it and dc
  // must not be used afterwards. With P the root is a typed_name, with the name on the left and
  // the function type on the right.
  demangle_component *dc = cplus_demangle_v3_components(foo, P, &mem);
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(dc->kind, K::typed_name);
  const demangle_component *name = dc->u.children.left;
  ASSERT_EQ(name->kind, K::name);
  // The name is a pointer and a length, so both are needed to build the string.
  EXPECT_EQ(std::string(name->u.name.text, name->u.name.length), "foo");
  const demangle_component *ft = dc->u.children.right;
  ASSERT_EQ(ft->kind, K::function_type);
  // No left child means no return type, which the mangled name of a plain function does not carry.
  // An empty parameter list is still a node, with both children null.
  EXPECT_EQ(ft->u.children.left, nullptr);
  ASSERT_EQ(ft->u.children.right->kind, K::parameter_list);
  EXPECT_EQ(ft->u.children.right->u.children.left, nullptr);
  EXPECT_EQ(ft->u.children.right->u.children.right, nullptr);

  size_t size = 99;
  // The printed text is an allocation separate from the tree, but printing has to happen before
  // mem is freed.
  char *text = cplus_demangle_print(PA, dc, 20, &size);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "foo()");
  EXPECT_EQ(size, 32u);  // the estimate of 20 allocates 32 bytes at once
  free(text);
  free(mem);

  // Without P the parameters are dropped and the root is the bare name.
  dc = cplus_demangle_v3_components(foo, 0, &mem);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->kind, K::name);
  free(mem);

  dc = cplus_demangle_v3_components("_ZN3FooC1Ev", P, &mem);
  ASSERT_NE(dc, nullptr);
  const demangle_component *q = dc->u.children.left;
  ASSERT_EQ(q->kind, K::qualified_name);
  ASSERT_EQ(q->u.children.right->kind, K::ctor);
  EXPECT_EQ(q->u.children.right->u.ctor.kind, complete_object_ctor);
  // The constructor points at the very node of the class name, not at a copy.
  EXPECT_EQ(q->u.children.right->u.ctor.name, q->u.children.left);
  free(mem);

  // A recognisable address goes into mem to prove that a failed call leaves it alone; it must not
  // be freed. The first name fails on the trailing E because the whole text has to be consumed,
  // the second because a bare type needs DEMANGLE_TYPES.
  void *untouched = &size;
  mem = untouched;
  EXPECT_EQ(cplus_demangle_v3_components("_Z3foovE", P, &mem), nullptr);
  EXPECT_EQ(cplus_demangle_v3_components("i", P, &mem), nullptr);
  EXPECT_EQ(mem, untouched);
  dc = cplus_demangle_v3_components("PKc", P | DEMANGLE_TYPES, &mem);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->kind, K::pointer);
  free(mem);
}

// Fillers return 1 on success and 0 when they refuse their arguments: a null target or name, a
// length of zero, a negative operand count or a constructor kind out of range.
TEST_F(DemangleApi, Fillers) {
  demangle_component c{}, n{}, ops[2]{};
  EXPECT_EQ(cplus_demangle_fill_name(&c, "ab", 0), 0);
  EXPECT_EQ(cplus_demangle_fill_name(nullptr, "ab", 2), 0);
  EXPECT_EQ(cplus_demangle_fill_name(&n, "ab", 2), 1);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, -1, &n), 0);
  EXPECT_EQ(cplus_demangle_fill_extended_operator(&c, 2, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, not_ctor, &n), 0);
  EXPECT_EQ(cplus_demangle_fill_ctor(&c, static_cast<ctor_kind>(4), &n), 0);
  EXPECT_EQ(cplus_demangle_fill_dtor(&c, base_object_dtor, &n), 1);
  EXPECT_EQ(c.kind, K::dtor);

  EXPECT_EQ(cplus_demangle_fill_component(&c, K::hidden_alias, &n, nullptr), 0);
  EXPECT_EQ(cplus_demangle_fill_component(&c, K::rvalue_reference, &n, nullptr), 0);
  // The number of children is checked by kind, so pointer takes a left child and no right one.
  EXPECT_EQ(cplus_demangle_fill_component(&c, K::pointer, &n, &n), 0);
  EXPECT_EQ(cplus_demangle_fill_component(&c, K::pointer, &n, nullptr), 1);
  // A qualified_name may be filled with both children null, which lets a caller attach them later.
  EXPECT_EQ(cplus_demangle_fill_component(&c, K::qualified_name, nullptr, nullptr), 1);

  // Unary and binary plus; the first of the two "sizeof " rows.
  ASSERT_EQ(cplus_demangle_fill_operator(&ops[0], "+", 1), 1);
  EXPECT_STREQ(ops[0].u.op.op->code, "ps");
  ASSERT_EQ(cplus_demangle_fill_operator(&ops[1], "+", 2), 1);
  EXPECT_STREQ(ops[1].u.op.op->code, "pl");
  ASSERT_EQ(cplus_demangle_fill_operator(&c, "sizeof ", 1), 1);
  EXPECT_STREQ(c.u.op.op->code, "st");
  EXPECT_EQ(cplus_demangle_fill_operator(&c, "+", 3), 0);
  // The spelling must match the table's entry completely, including the trailing space.
  EXPECT_EQ(cplus_demangle_fill_operator(&c, "sizeof", 1), 0);

  ASSERT_EQ(cplus_demangle_fill_builtin_type(&c, "unsigned int"), 1);
  // Builtin types are indexed by their mangling letter; j is unsigned int, index 9. The component
  // points into the table itself.
  EXPECT_EQ(c.u.builtin.type, &cplus_demangle_builtin_types['j' - 'a']);
  EXPECT_EQ(cplus_demangle_fill_builtin_type(&c, ""), 0);
  EXPECT_EQ(cplus_demangle_fill_builtin_type(&c, "unsigned"), 0);
}

TEST_F(DemangleApi, PrintCallerBuiltTrees) {
  // A pointer to a function taking an int, built by hand.
  demangle_component i{}, v{}, list{}, fn{}, ptr{};
  ASSERT_EQ(cplus_demangle_fill_builtin_type(&i, "int"), 1);
  ASSERT_EQ(cplus_demangle_fill_builtin_type(&v, "void"), 1);
  ASSERT_EQ(cplus_demangle_fill_component(&list, K::parameter_list, &i, nullptr), 1);
  // The left child is the return type and the right one the parameter list. Pointing at such a
  // node forces parentheses around the star.
  ASSERT_EQ(cplus_demangle_fill_component(&fn, K::function_type, &v, &list), 1);
  ASSERT_EQ(cplus_demangle_fill_component(&ptr, K::pointer, &fn, nullptr), 1);
  size_t size;
  char *text = cplus_demangle_print(PA, &ptr, 0, &size);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "void (*)(int)");
  free(text);

  // Kinds with no output of their own, and missing children, fail.
  demangle_component bad{};
  ASSERT_EQ(cplus_demangle_fill_component(&bad, K::binary_operands, &i, &i), 1);
  EXPECT_EQ(cplus_demangle_print(PA, &bad, 0, &size), nullptr);
  EXPECT_EQ(size, 0u);
  // The filler accepts a missing right child that the printer then rejects, so filling
  // successfully does not guarantee printable output.
  ASSERT_EQ(cplus_demangle_fill_component(&bad, K::qualified_name, &i, nullptr), 1);
  EXPECT_EQ(cplus_demangle_print(PA, &bad, 0, &size), nullptr);
  ASSERT_EQ(cplus_demangle_fill_component(&bad, K::binary, &i, &i), 1);
  EXPECT_EQ(cplus_demangle_print(PA, &bad, 0, &size), nullptr);
}

// The digit after C or D gives the kind: 1 for the complete object, 2 for the base object and D0
// for the deleting destructor. Asking the wrong query, or passing an ordinary function, gives the
// not_ value.
TEST_F(DemangleApi, ConstructorDestructorQueries) {
  EXPECT_EQ(is_vexa_v3_mangled_ctor("_ZN3FooC1Ev"), complete_object_ctor);
  EXPECT_EQ(is_vexa_v3_mangled_dtor("_ZN3FooC1Ev"), not_dtor);
  EXPECT_EQ(is_vexa_v3_mangled_ctor("_ZN3FooC2Ev"), base_object_ctor);
  EXPECT_EQ(is_vexa_v3_mangled_dtor("_ZN3FooD0Ev"), deleting_dtor);
  EXPECT_EQ(is_vexa_v3_mangled_dtor("_ZN3FooD1Ev"), complete_object_dtor);
  EXPECT_EQ(is_vexa_v3_mangled_ctor("_ZN3FooD1Ev"), not_ctor);
  EXPECT_EQ(is_vexa_v3_mangled_ctor("_ZN1AIiEC1Ev"), complete_object_ctor);
  EXPECT_EQ(is_vexa_v3_mangled_ctor("_ZN3Foo3barEv"), not_ctor);
  EXPECT_EQ(is_vexa_v3_mangled_ctor("foo"), not_ctor);
}

TEST_F(DemangleApi, LegacyOperatorNames) {
  // Options of 0 select the old word spelling and DEMANGLE_ANSI the two-letter code, with an a in
  // front for assignment forms.
  EXPECT_STREQ(cplus_mangle_opname("+", 0), "plus");
  EXPECT_STREQ(cplus_mangle_opname("+", DEMANGLE_ANSI), "pl");
  EXPECT_STREQ(cplus_mangle_opname(" new", DEMANGLE_ANSI), "nw");
  // EXPECT_STREQ with nullptr passes only when the result is null too, so "+=" has no old
  // spelling.
  EXPECT_STREQ(cplus_mangle_opname("+=", 0), nullptr);
  EXPECT_STREQ(cplus_mangle_opname("+=", DEMANGLE_ANSI), "apl");
  EXPECT_EQ(cplus_mangle_opname("@", 0), nullptr);

  char buf[32];
  EXPECT_EQ(cplus_demangle_opname("__pl", buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "operator+");
  EXPECT_EQ(cplus_demangle_opname("__apl", buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "operator+=");
  EXPECT_EQ(cplus_demangle_opname("op$assign_minus", buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "operator-=");
  // Conversion operators carry a type after the prefix: Pc decodes to char *.
  EXPECT_EQ(cplus_demangle_opname("__opPc", buf, sizeof buf, DEMANGLE_ANSI), 1);
  EXPECT_STREQ(buf, "operator char *");
  EXPECT_EQ(cplus_demangle_opname("type$i", buf, sizeof buf, 0), 1);
  EXPECT_STREQ(buf, "operator int");
  EXPECT_EQ(cplus_demangle_opname("__zz", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "");

  // The result never runs past the caller's buffer.
  char small[10];
  memset(small, 'X', sizeof small);
  // The name needs 19 bytes with its terminator and only 8 are offered. The call fails, empties
  // the first byte and leaves the others as they were, which the loop verifies.
  EXPECT_EQ(cplus_demangle_opname("__vd", small, 8, 0), 0);  // "operator delete []"
  EXPECT_EQ(small[0], '\0');
  for (size_t i = 1; i < sizeof small; ++i) EXPECT_EQ(small[i], 'X');
  // "operator+" is 9 characters, so 10 bytes fit it exactly with the terminator and 9 do not.
  EXPECT_EQ(cplus_demangle_opname("__pl", small, 10, 0), 1);
  EXPECT_STREQ(small, "operator+");
  EXPECT_EQ(cplus_demangle_opname("__pl", small, 9, 0), 0);
}

// The '#' is accepted only once it has been made the marker, whereas '.' works even while the
// marker is '#'.
TEST_F(DemangleApi, MarkerCharacter) {
  EXPECT_EQ(demangle_with(vexa_demangling, PA, "_vt#3Bar"), "<null>");
  set_cplus_marker_for_demangling('#');
  EXPECT_EQ(demangle_with(vexa_demangling, PA, "_vt#3Bar"), "Bar virtual table");
  EXPECT_EQ(demangle_with(vexa_demangling, PA, "_vt.3Bar"), "Bar virtual table");
}

}  // namespace
