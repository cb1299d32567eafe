// The debugging-information model and its walk, seen through a writer
// that records every call.
#include "debug_test.h"
#include "lathe/debug-int.h"

using namespace debugtest;

namespace {

// Each test gets a handle of its own, made with the fixture and freed after the test body has
// ended, so units, types and ids from one test cannot reach another.
struct Model : testing::Test {
  debug_handle *h = debug_init();
  ~Model() override { debug_free(h); }

  // The type has no name, so the walk writes it out again at each use; that is why "int_type 4"
  // keeps coming back in the expected texts below.
  debug_type *int32() { return debug_make_int_type(h, 4, false); }
};

// Each row breaks one rule and gives the exact text it must print. Calls that return a type are
// compared with nullptr, so that they fit the same bool signature. The message names the function
// that found the problem, which need not be the one called: debug_record_int_const is reported as
// debug_add_to_current_namespace.
TEST_F(Model, RuleViolationsReportAndFail) {
  struct {
    const char *message;
    // The lambdas capture nothing, which lets them convert to a plain function pointer; the handle
    // has to come in as the argument.
    bool (*call)(debug_handle *);
  } cases[] = {
      {"debug_record_line: no current unit\n", [](debug_handle *h) { return debug_record_line(h, 1, 0); }},
      {"debug_start_source: no debug_set_filename call\n",
       [](debug_handle *h) { return debug_start_source(h, "a.h"); }},
      {"debug_record_function: no debug_set_filename call\n",
       [](debug_handle *h) { return debug_record_function(h, "f", debug_make_void_type(h), true, 0); }},
      {"debug_record_parameter: no current function\n",
       [](debug_handle *h) { return debug_record_parameter(h, "p", debug_make_void_type(h), DEBUG_PARM_STACK, 0); }},
      {"debug_start_block: no current block\n", [](debug_handle *h) { return debug_start_block(h, 0); }},
      {"debug_end_block: no current block\n", [](debug_handle *h) { return debug_end_block(h, 0); }},
      {"debug_end_function: no current function\n", [](debug_handle *h) { return debug_end_function(h, 0); }},
      {"debug_record_variable: no current file\n",
       [](debug_handle *h) { return debug_record_variable(h, "v", debug_make_void_type(h), DEBUG_VAR_LOCAL, 0); }},
      {"debug_add_to_current_namespace: no current file\n",
       [](debug_handle *h) { return debug_record_int_const(h, "c", 1); }},
      {"debug_name_type: no current file\n",
       [](debug_handle *h) { return debug_name_type(h, "t", debug_make_void_type(h)) != nullptr; }},
      {"debug_tag_type: no current file\n",
       [](debug_handle *h) { return debug_tag_type(h, "t", debug_make_void_type(h)) != nullptr; }},
      {"debug_find_named_type: no current compilation unit\n",
       [](debug_handle *h) { return debug_find_named_type(h, "t") != nullptr; }},
      {"debug_start_common_block: not implemented\n", [](debug_handle *h) { return debug_start_common_block(h, "c"); }},
      {"debug_end_common_block: not implemented\n", [](debug_handle *h) { return debug_end_common_block(h, "c"); }},
      {"debug_record_label: not implemented\n", [](debug_handle *h) { return debug_record_label(h, "l", nullptr, 0); }},
      {"debug_make_undefined_type: unsupported kind\n",
       [](debug_handle *h) { return debug_make_undefined_tagged_type(h, "t", DEBUG_KIND_INT) != nullptr; }},
  };
  // A fresh handle has no unit, file, function or block, which is the state most rows depend on.
  // Sharing one handle would let an earlier row change what a later one sees.
  for (const auto &c : cases) {
    debug_handle *fresh = debug_init();
    std::string err;
    // with_stderr passes on the result of the callable and puts what was printed meanwhile in err.
    bool r = with_stderr(&err, [&] { return c.call(fresh); });
    EXPECT_FALSE(r) << c.message;
    // Comparing the whole text also catches a second message printed after the first, as would
    // happen if a caller reported the same failure again.
    EXPECT_EQ(err, c.message);
    debug_free(fresh);
  }
}

// A null name or type is a failure without a message. Makers return null when they fail, so a
// reader can hand such a result straight to calls like these and still get a failure back.
TEST_F(Model, MissingNamesAndTypesFailSilently) {
  // With a file set, the "no current file" rule cannot be what makes these calls fail, and it
  // would print a message.
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  std::string err;
  EXPECT_FALSE(with_stderr(&err, [&] {
    // The chain is false only if each of the six calls fails. The first one to succeed would end
    // it early and turn the result true.
    return debug_record_variable(h, nullptr, int32(), DEBUG_VAR_GLOBAL, 0) ||
           debug_record_variable(h, "v", nullptr, DEBUG_VAR_GLOBAL, 0) ||
           debug_record_function(h, "f", nullptr, true, 0) || debug_name_type(h, nullptr, int32()) != nullptr ||
           debug_make_pointer_type(h, nullptr) != nullptr ||
           debug_make_array_type(h, int32(), nullptr, 0, 1, false) != nullptr;
  }));
  EXPECT_EQ(err, "");
}

// Recording the function at 0x100 also opens its top level block, and the block at 0x104 nests in
// that one. Ending the function needs the top level block to be the current one.
TEST_F(Model, BlocksNestInsideTheFunction) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_function(h, "f", int32(), true, 0x100));
  ASSERT_TRUE(debug_start_block(h, 0x104));
  std::string err;
  // The block from 0x104 is still open here, so the end is refused and nothing is closed on the
  // caller's behalf.
  EXPECT_FALSE(with_stderr(&err, [&] { return debug_end_function(h, 0x140); }));
  EXPECT_EQ(err, "debug_end_function: some blocks were not closed\n");
  // The function stays current: closing the block lets it end.
  ASSERT_TRUE(debug_end_block(h, 0x120));
  // The nested block is gone, so the current block is the function's own, which only
  // debug_end_function may close. The single message expected next shows that with_stderr replaces
  // the old text in err and does not append to it.
  EXPECT_FALSE(with_stderr(&err, [&] { return debug_end_block(h, 0x130); }));
  EXPECT_EQ(err, "debug_end_block: attempt to close top level block\n");
  // Neither refused call disturbed the state, so the function can still end normally.
  EXPECT_TRUE(debug_end_function(h, 0x140));
}

TEST_F(Model, TagsAndPointersAreMadeOnce) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_type *s = debug_make_struct_type(h, true, 4, nullptr);
  debug_type *tagged = debug_tag_type(h, "s", s);
  ASSERT_NE(tagged, nullptr);
  // Repeating the same tag gives back the type already tagged, so a caller may tag twice without
  // making a second entry. A different name on a tagged type is refused below.
  EXPECT_EQ(debug_tag_type(h, "s", tagged), tagged);
  std::string err;
  EXPECT_EQ(with_stderr(&err, [&] { return debug_tag_type(h, "t", tagged); }), nullptr);
  EXPECT_EQ(err, "debug_tag_type: extra tag attempted\n");
  // The pointer type is remembered for its target, so two requests for a pointer to s give one
  // object, not two equal ones.
  EXPECT_EQ(debug_make_pointer_type(h, s), debug_make_pointer_type(h, s));
}

TEST_F(Model, TypeSizeChangeWarnsOnlyOverAKnownSize) {
  debug_type *t = int32();
  std::string err;
  // Replacing 4 by 8 only warns: the call succeeds and the new size takes effect.
  EXPECT_TRUE(with_stderr(&err, [&] { return debug_record_type_size(h, t, 8); }));
  EXPECT_EQ(err, "Warning: changing type size from 4 to 8\n");
  EXPECT_EQ(debug_get_type_size(h, t), 8u);
  // Void starts without a known size, so recording 8 replaces nothing and must stay quiet.
  debug_type *v = debug_make_void_type(h);
  EXPECT_TRUE(with_stderr(&err, [&] { return debug_record_type_size(h, v, 8); }));
  EXPECT_EQ(err, "");
}

// A block of line numbers belongs to one file and holds ten entries. A new block starts when the
// current one is full or when the file changes.
TEST_F(Model, LineNumbersRunInBlocksOfTenPerFile) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  for (int i = 0; i < 11; i++) ASSERT_TRUE(debug_record_line(h, i + 1, kodo_vma(i * 4)));
  ASSERT_TRUE(debug_start_source(h, "b.h"));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(debug_record_line(h, 100 + i, kodo_vma(0x100 + i)));
  // Going back to a.c does not resume its block with one entry, though that has room. The next
  // line gets a new block, which keeps the list in the order of recording.
  ASSERT_TRUE(debug_start_source(h, "a.c"));
  ASSERT_TRUE(debug_record_line(h, 50, 0x200));

  std::vector<std::pair<std::string, int>> blocks;
  // The blocks are reachable only through the internal header, as no public call lists them here.
  // There is one unit, so the head of the list is the one wanted.
  for (debug_lineno *l = h->units->linenos; l != nullptr; l = l->next) {
    // Unused slots hold all ones, so the count stops at the first of them. A full block has no
    // such slot, and there the bound on DEBUG_LINENO_COUNT ends the scan.
    int used = 0;
    while (used < DEBUG_LINENO_COUNT && l->linenos[used] != ~uint64_t(0)) used++;
    blocks.emplace_back(l->file->filename, used);
  }
  // Eleven lines split into 10 and 1, then come three for b.h and one for the return to a.c.
  std::vector<std::pair<std::string, int>> want = {{"a.c", 10}, {"a.c", 1}, {"b.h", 3}, {"a.c", 1}};
  EXPECT_EQ(blocks, want);
  // The return to a.c reused the unit's main file.
  EXPECT_EQ(h->units->files->next->next, nullptr);
}

// Typedef names and tags are separate: x is only a typedef and y only a tag, and each finder must
// miss the other's name.
TEST_F(Model, FindersKeepTheirKindsAndScope) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_type *named = debug_name_type(h, "x", int32());
  debug_type *tagged = debug_tag_type(h, "y", debug_make_struct_type(h, true, 0, nullptr));
  EXPECT_EQ(debug_find_named_type(h, "x"), named);
  EXPECT_EQ(debug_find_named_type(h, "y"), nullptr);
  EXPECT_EQ(debug_find_tagged_type(h, "x", DEBUG_KIND_ILLEGAL), nullptr);
  // Setting a filename starts a new unit, which makes a.c an earlier unit for the lookups that
  // follow.
  ASSERT_TRUE(debug_set_filename(h, "b.c"));
  // Typedefs are searched in the current unit, tags in every unit.
  EXPECT_EQ(debug_find_named_type(h, "x"), nullptr);
  EXPECT_EQ(debug_find_tagged_type(h, "y", DEBUG_KIND_ILLEGAL), tagged);
  // The first of two tags of one name in search order wins.
  ASSERT_TRUE(debug_set_filename(h, "c.c"));
  // The two z structures are distinct objects, so comparing pointers tells which one was found.
  // This one is in the unit's main file, the other in c.h, a later file of the same unit.
  debug_type *later = debug_tag_type(h, "z", debug_make_struct_type(h, true, 0, nullptr));
  ASSERT_TRUE(debug_start_source(h, "c.h"));
  debug_tag_type(h, "z", debug_make_struct_type(h, true, 0, nullptr));
  EXPECT_EQ(debug_find_tagged_type(h, "z", DEBUG_KIND_ILLEGAL), later);
}

TEST_F(Model, CircularNamesAreReportedNotFollowed) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  debug_type *slot = nullptr;
  // The placeholder keeps the address of slot and reads it when the type is resolved, so the slot
  // can be filled after the name has been made.
  debug_type *ind = debug_make_indirect_type(h, &slot, "loop");
  debug_type *named = debug_name_type(h, "n", ind);
  // This closes the loop: n leads to the placeholder, the placeholder to slot, and slot back to n.
  slot = named;
  std::string err;
  // Resolving must notice that it has come back to n, name it in the message and give the illegal
  // kind, where simply following the links would not end.
  EXPECT_EQ(with_stderr(&err, [&] { return debug_get_type_kind(h, named); }), DEBUG_KIND_ILLEGAL);
  EXPECT_EQ(err, "debug_get_real_type: circular debug information for n\n");

  // A placeholder whose slot holds itself has no name and no size.
  debug_type *self_slot = nullptr;
  debug_type *self = debug_make_indirect_type(h, &self_slot, nullptr);
  self_slot = self;
  EXPECT_EQ(debug_get_type_name(h, self), nullptr);
  EXPECT_EQ(debug_get_type_size(h, self), 0u);
}

// The walk.

TEST_F(Model, WalkOrderOfUnitsFilesAndNames) {
  // Names are written file by file, not in the order of recording. The constant k is recorded
  // after the local l of a.h, yet comes out with g, because both belong to a.c.
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_variable(h, "g", int32(), DEBUG_VAR_GLOBAL, 4));
  ASSERT_TRUE(debug_start_source(h, "a.h"));
  // A local recorded outside any block lands in the file's globals.
  ASSERT_TRUE(debug_record_variable(h, "l", int32(), DEBUG_VAR_LOCAL, 8));
  ASSERT_TRUE(debug_start_source(h, "a.c"));
  ASSERT_TRUE(debug_record_int_const(h, "k", 3));
  // Outside any function, the line is written after the names of all the unit's files; address
  // 0x10 appears as 16.
  ASSERT_TRUE(debug_record_line(h, 7, 0x10));
  ASSERT_TRUE(debug_set_filename(h, "b.c"));
  ASSERT_TRUE(debug_record_float_const(h, "pi", 3.5));
  // The main file is announced by start_compilation_unit alone, so only a.h gets a start_source
  // line.
  EXPECT_EQ(walk(h),
            "start_compilation_unit a.c\n"
            "int_type 4\n"
            "variable g kind 1 4\n"
            "int_constant k 3\n"
            "start_source a.h\n"
            "int_type 4\n"
            "variable l kind 4 8\n"
            "lineno a.c 7 16\n"
            "start_compilation_unit b.c\n"
            "float_constant pi 3.500000\n");
}

TEST_F(Model, WalkWritesTypedefsAndTagsOnce) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  // The definition gives the type followed by "typdef t"; the variable v then refers to it by name
  // with "typedef_type t", without writing the integer again.
  debug_type *t = debug_name_type(h, "t", int32());
  ASSERT_TRUE(debug_record_variable(h, "v", t, DEBUG_VAR_GLOBAL, 0));
  // struct s { struct s *next; } through its tag.
  debug_type *slot = nullptr;
  // The field needs a pointer to the structure before the structure exists, so it points at a
  // placeholder whose slot is filled once the tag has been made.
  debug_type *ref = debug_make_indirect_type(h, &slot, "s");
  debug_field *fields[] = {debug_make_field(h, "next", debug_make_pointer_type(h, ref), 0, 32, DEBUG_VISIBILITY_PUBLIC),
                           nullptr};
  debug_type *s = debug_make_struct_type(h, true, 4, fields);
  slot = debug_tag_type(h, "s", s);
  ASSERT_TRUE(debug_record_variable(h, "head", slot, DEBUG_VAR_STATIC, 0));
  // Inside its own body the structure appears as a "tag_type" reference, which is what ends the
  // recursion through next. The reference and the definition carry the same id, 1, and head adds
  // only another reference.
  EXPECT_EQ(walk(h),
            "start_compilation_unit a.c\n"
            "int_type 4\n"
            "typdef t\n"
            "typedef_type t\n"
            "variable v kind 1 0\n"
            "start_struct_type s id 1 struct size 4\n"
            "tag_type s id 1 kind 7\n"
            "pointer_type\n"
            "struct_field next 0 32 vis 0\n"
            "end_struct_type\n"
            "tag s\n"
            "tag_type s id 1 kind 7\n"
            "variable head kind 2 0\n");
}

// Two results differ only in the name of their field, so equal arguments give structures that are
// equal but separate objects.
debug_type *anon_struct(debug_handle *h, const char *field) {
  // The list has to outlive this function, so it comes from the handle's memory and not from the
  // stack. Zeroed memory leaves the second slot null, which ends the list.
  debug_field **fields = static_cast<debug_field **>(debug_xzalloc(h, 2 * sizeof(debug_field *)));
  fields[0] = debug_make_field(h, field, debug_make_int_type(h, 4, false), 0, 32, DEBUG_VISIBILITY_PUBLIC);
  return debug_make_struct_type(h, true, 4, fields);
}

TEST_F(Model, EqualAnonymousStructuresShareAnIdPerWalk) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_variable(h, "x", anon_struct(h, "f"), DEBUG_VAR_GLOBAL, 0));
  // The equal structure sits in another file of the same unit, so the match has to work across
  // files.
  ASSERT_TRUE(debug_start_source(h, "b.c"));
  ASSERT_TRUE(debug_record_variable(h, "y", anon_struct(h, "f"), DEBUG_VAR_GLOBAL, 0));
  ASSERT_TRUE(debug_record_variable(h, "z", anon_struct(h, "g"), DEBUG_VAR_GLOBAL, 0));
  // Collects the ids of the unnamed structures in the order written; the recorder shows a missing
  // name as "(null)".
  auto ids = [](const std::string &text) {
    std::string r;
    size_t at = 0;
    while ((at = text.find("start_struct_type (null) id ", at)) != std::string::npos) {
      // The searched text is 28 characters long, so this lands on the first digit. From "id 1
      // struct size 4" the next step takes "1", up to the following space.
      at += 28;
      r += text.substr(at, text.find(' ', at) - at) + " ";
    }
    return r;
  };
  // x and y are equal and share id 1, while z has a different field name and gets 2.
  EXPECT_EQ(ids(walk(h)), "1 1 2 ");
  // A second walk hands out ids above the first walk's.
  EXPECT_EQ(ids(walk(h)), "3 3 4 ");
}

TEST_F(Model, FunctionsBlocksAndLines) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  ASSERT_TRUE(debug_record_line(h, 1, 0x0));
  // The false makes the function static. The "int_type 4" ahead of start_function is its return
  // type.
  ASSERT_TRUE(debug_record_function(h, "f", int32(), false, 0x10));
  ASSERT_TRUE(debug_record_parameter(h, "p", int32(), DEBUG_PARM_REG, 3));
  ASSERT_TRUE(debug_record_line(h, 2, 0x10));
  // This block holds no variable of its own, so 0x14 and 0x20 never show up in the output; the
  // nested block at 0x18 has one and is written.
  ASSERT_TRUE(debug_start_block(h, 0x14));
  ASSERT_TRUE(debug_record_line(h, 3, 0x18));
  ASSERT_TRUE(debug_start_block(h, 0x18));
  ASSERT_TRUE(debug_record_variable(h, "i", int32(), DEBUG_VAR_LOCAL, 8));
  ASSERT_TRUE(debug_end_block(h, 0x1c));
  ASSERT_TRUE(debug_end_block(h, 0x20));
  ASSERT_TRUE(debug_end_function(h, 0x24));
  // Address 0x30 lies past the function's end at 0x24, so the line comes after end_function, still
  // within the unit a.c.
  ASSERT_TRUE(debug_record_line(h, 9, 0x30));
  ASSERT_TRUE(debug_set_filename(h, "b.c"));
  // The block without locals gives no calls of its own, only its lines.
  EXPECT_EQ(walk(h),
            "start_compilation_unit a.c\n"
            "lineno a.c 1 0\n"
            "int_type 4\n"
            "start_function f static\n"
            "int_type 4\n"
            "function_parameter p kind 2 3\n"
            "start_block 16\n"
            "lineno a.c 2 16\n"
            "start_block 24\n"
            "int_type 4\n"
            "variable i kind 4 8\n"
            "lineno a.c 3 24\n"
            "end_block 28\n"
            "end_block 36\n"
            "end_function\n"
            "lineno a.c 9 48\n"
            "start_compilation_unit b.c\n");
}

TEST_F(Model, FunctionTypesCountTheirArguments) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  // A list with only its terminator means no arguments and is written as 0, whereas a null list
  // means the arguments are unknown and is written as -1.
  debug_type *none[] = {nullptr};
  debug_type *one[] = {int32(), nullptr};
  ASSERT_TRUE(debug_name_type(h, "unknown", debug_make_function_type(h, int32(), nullptr, false)));
  ASSERT_TRUE(debug_name_type(h, "empty", debug_make_function_type(h, int32(), none, true)));
  // Three integers precede the method line: the return type, the domain and the single argument.
  ASSERT_TRUE(debug_name_type(h, "meth", debug_make_method_type(h, int32(), int32(), one, false)));
  EXPECT_EQ(walk(h),
            "start_compilation_unit a.c\n"
            "int_type 4\n"
            "function_type -1\n"
            "typdef unknown\n"
            "int_type 4\n"
            "function_type 0 varargs\n"
            "typdef empty\n"
            "int_type 4\n"
            "int_type 4\n"
            "int_type 4\n"
            "method_type domain 1\n"
            "typdef meth\n");
}

TEST_F(Model, WalkSurvivesCyclesAndRefusesDeepNesting) {
  ASSERT_TRUE(debug_set_filename(h, "a.c"));
  // The slot is a local variable, and the type reads it during the walk, so it must stay alive
  // until the walks are done.
  debug_type *slot = nullptr;
  debug_type *self = debug_make_indirect_type(h, &slot, nullptr);
  slot = self;
  ASSERT_TRUE(debug_record_variable(h, "loop", self, DEBUG_VAR_GLOBAL, 0));
  // The type that leads only to itself is written as an empty type, and the walk goes on to the
  // variable.
  EXPECT_EQ(walk(h),
            "start_compilation_unit a.c\n"
            "empty_type\n"
            "variable loop kind 1 0\n");

  debug_type *t = int32();
  // Each pass wraps the type once more, so reaching the integer would take 5000 nested steps. The
  // walk has to give up before that, or a long chain could exhaust the stack.
  for (int i = 0; i < 5000; i++) t = debug_make_const_type(h, t);
  ASSERT_TRUE(debug_record_variable(h, "deep", t, DEBUG_VAR_GLOBAL, 0));
  std::string err;
  // Starting from true makes sure that the false checked below was set by the walk.
  bool ok = true;
  with_stderr(&err, [&] { return walk(h, &ok); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, "debug_write_type: type nesting too deep\n");
}

}  // namespace
