// The script language in process: the scanner's tokens by start state, the
// grammar on valid and broken scripts (including every built-in script),
// and the folding of expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lnk/lnk.h"
#include "lnk/lnkemul.h"
#include "lnk/lnkexp.h"
#include "lnk/lnkgram.h"
#include "lnk/lnklang.h"
#include "lnk/lnklex.h"
#include "lnk/ppc32elf.h"

namespace {

// The program's own start-up state that the scanner and the messages use.
class LinkerEnvironment : public testing::Environment {
public:
  // Runs once before the first test. The tests that parse in this process therefore share one
  // script model, and its statements pile up from test to test.
  void SetUp() override {
    program_name = "lnk";
    kodo_init();
    lnkemul_choose_mode("elf32ppc");
    lang_init();
  }
};
// Registered during static initialisation, which is before the tests are run. GoogleTest takes
// over the object and deletes it, so it must not be deleted here.
const testing::Environment *const linker_environment = testing::AddGlobalTestEnvironment(new LinkerEnvironment);

struct token {
  int code;
  std::string text;    // names: the text; numbers: the value in hex
  std::string digits;  // numbers: the kept hex digits, "-" when none
};

// EXPECT_EQ on vectors of tokens needs this, and the operator below lets a failure show the tokens
// readably.
bool operator==(const token &a, const token &b) { return a.code == b.code && a.text == b.text && a.digits == b.digits; }

std::ostream &operator<<(std::ostream &o, const token &t) {
  return o << "{" << t.code << " '" << t.text << "' " << t.digits << "}";
}

// These three build expected tokens in the very form that scan produces: unused strings stay
// empty, and a number without kept digits has "-".
token N(const char *text) { return {NAME, text, ""}; }
token C(int code) { return {code, "", ""}; }
token I(unsigned long long v, const char *digits = "-") {
  char buf[32];
  snprintf(buf, sizeof buf, "%llx", v);
  return {INT, buf, digits};
}

// Scans TEXT from the start state that ENTER selects and collects the tokens up to the end code 0.
// ENTER comes after lex_redirect, and the state is popped at the end so that one scan does not
// leave its state to the next.
std::vector<token> scan(void (*enter)(), const char *text) {
  parser_input = input_none;
  lex_redirect(text);
  enter();
  std::vector<token> out;
  for (int code; (code = yylex()) != 0;) {
    token t{code, "", ""};
    // yylval is read only for the codes that carry a value, and is copied at once because the next
    // call of yylex may overwrite it.
    if (code == NAME || code == LNAME || code == VERS_TAG || code == VERS_IDENTIFIER)
      t.text = yylval.name;
    else if (code == INT) {
      // The kept digits are the text after the prefix with its case unchanged: 0XaB gives the
      // value ab and the digits "aB".
      t = I(static_cast<unsigned long long>(yylval.integer), yylval.bigint_str != nullptr ? yylval.bigint_str : "-");
    }
    out.push_back(t);
  }
  lnklex_popstate();
  return out;
}

// One row of the table: the function that enters the start state, the text to scan and all the
// tokens it must give, in order.
struct scan_case {
  const char *what;
  void (*enter)();
  const char *text;
  std::vector<token> want;
};

// The same text can give other tokens in another state, so each row names its own: "-lc" is a
// library in BOTH, one name in SCRIPT, and a minus and a name in an MRI script.
TEST(Scanner, TokensByState) {
  // Some numbers worked out: 0x10K is 16 * 1024 = 16384 and keeps no digits, 17o is 1 * 8 + 7 =
  // 15, and the decimal number too large for 64 bits becomes all ones. In EXPRESSION "add" is read
  // as a number with the base letter d, but "beef" stays a name.
  const scan_case cases[] = {
      {"wildcards in SCRIPT",
       lnklex_script,
       "*(.text .text.*) *.o(.data) [A-Z]*",
       {C('*'), C('('), N(".text"), N(".text.*"), C(')'), N("*.o"), C('('), N(".data"), C(')'), N("[A-Z]*")}},
      {"an operator run is one name in SCRIPT",
       lnklex_script,
       "a+=b x = 1 ;",
       {N("a+=b"), N("x"), C('='), I(1), C(';')}},
      {"names with minus in EXPRESSION", lnklex_expression, "x-y x - y", {N("x-y"), N("x"), C('-'), N("y")}},
      {"operators",
       lnklex_expression,
       "<<= >>= += -= *= /= &= |= || && == != >= <= << >> ~ ! ? % ( )",
       {C(LSHIFTEQ), C(RSHIFTEQ), C(PLUSEQ), C(MINUSEQ), C(MULTEQ), C(DIVEQ), C(ANDEQ),  C(OREQ),
        C(OROR),     C(ANDAND),   C(EQ),     C(NE),      C(GE),     C(LE),    C(LSHIFT), C(RSHIFT),
        C('~'),      C('!'),      C('?'),    C('%'),     C('('),    C(')')}},
      {"numbers",
       lnklex_expression,
       "0x10K 0x10 $10 010 2M 0XaB 99999999999999999999",
       {I(16384), I(16, "10"), I(16), I(8), I(2 << 20), I(0xab, "aB"), I(~0ull)}},
      {"base letters in EXPRESSION",
       lnklex_expression,
       "1fh 101b 12d 17o add beef",
       {I(31), I(5), I(12), I(15), I(0), N("beef")}},
      {"no base letters in BOTH", lnklex_both, "12d add", {I(12), N("d"), N("add")}},
      {"-l in BOTH and SCRIPT", lnklex_both, "-lc", {{LNAME, "c", ""}}},
      {"-l in SCRIPT", lnklex_script, "-lc", {N("-lc")}},
      {"-l in MRI", lnklex_mri_script, "-lc", {C('-'), N("lc")}},
      {"keywords and names",
       lnklex_both,
       "SECTIONS SECTIONSX absolute ABSOLUTE align ALIGN MAX org len",
       {C(SECTIONS), N("SECTIONSX"), C(ABSOLUTE), C(ABSOLUTE), N("align"), C(ALIGN_K), C(MAX_K), C(ORIGIN), C(LENGTH)}},
      {"MAX is a name in SCRIPT", lnklex_script, "MAX MEMORY", {N("MAX"), C(MEMORY)}},
      {"MEMORY is a name in EXPRESSION", lnklex_expression, "MEMORY MIN", {N("MEMORY"), C(MIN_K)}},
      {"MRI keywords",
       lnklex_mri_script,
       "ALIGN align Align LOAD a.o # comment\nEND\n",
       {C(ALIGN_K), C(ALIGN_K), N("Align"), C(LOAD), N("a.o"), C(ENDWORD), C(NEWLINE)}},
      {"MRI comments",
       lnklex_mri_script,
       "* a comment\n*\n; another\n;\n",
       {C(NEWLINE), C('*'), C(NEWLINE), C(NEWLINE), C(';'), C(NEWLINE)}},
      {"MRI LIST takes its line",
       lnklex_mri_script,
       "LIST all of this\nBASE 0\n",
       {C(LIST), C(NEWLINE), C(BASE), I(0), C(NEWLINE)}},
      {"quoted names", lnklex_both, "\"a b\" \"line\nend\" x", {N("a b"), N("line\nend"), N("x")}},
      {"comments", lnklex_both, "a /* x\ny */ b", {N("a"), N("b")}},
      {"a name opening a comment in SCRIPT", lnklex_script, "a /*x*/ b", {N("a"), N("b")}},
      {"version node",
       lnklex_version_file,
       "V1 { global: foo; local: *; }; V2 {};",
       {{VERS_TAG, "V1", ""},
        C('{'),
        C(GLOBAL),
        C(':'),
        {VERS_IDENTIFIER, "foo", ""},
        C(';'),
        C(LOCAL),
        C(':'),
        {VERS_IDENTIFIER, "*", ""},
        C(';'),
        C('}'),
        C(';'),
        {VERS_TAG, "V2", ""},
        C('{'),
        C('}'),
        C(';')}},
      {"C++ identifiers",
       lnklex_version_file,
       "{ std::vector*; a:b; extern \"C++\" { x }; }",
       {C('{'),
        {VERS_IDENTIFIER, "std::vector*", ""},
        C(';'),
        {VERS_IDENTIFIER, "a", ""},
        C(':'),
        {VERS_IDENTIFIER, "b", ""},
        C(';'),
        C(EXTERN),
        N("C++"),
        C('{'),
        {VERS_IDENTIFIER, "x", ""},
        C('}'),
        C(';'),
        C('}')}},
      {"version comments",
       lnklex_version_file,
       "# line\nV1 /* c */ { };",
       {{VERS_TAG, "V1", ""}, C('{'), C('}'), C(';')}},
      {"defsym", lnklex_defsym, "sym=0x10+other-2", {N("sym"), C('='), I(16, "10"), C('+'), N("other"), C('-'), I(2)}},
      {"a dollar word in DEFSYMEXP is a name", lnklex_defsym, "$x", {N("$x")}},
  };
  // A failing row is reported under its description and the remaining rows still run.
  for (const scan_case &c : cases) EXPECT_EQ(scan(c.enter, c.text), c.want) << c.what;
}

TEST(Scanner, LinesAreCounted) {
  // The text has been scanned once before the counted run, so the 1 expected first also shows that
  // lex_redirect starts the count afresh.
  scan(lnklex_both, "a\nb\n\"q\nq\"\n/* x\n */ c");
  // Lines inside a quoted name do not count; lines inside a comment do.
  lex_redirect("a\nb\n\"q\nq\"\n/* x\n */ c");
  lnklex_both();
  std::vector<unsigned> lines;
  while (yylex() != 0) lines.push_back(lineno);
  lnklex_popstate();
  EXPECT_EQ(lines, (std::vector<unsigned>{1, 2, 3, 5}));
}

TEST(ScannerDeathTest, InvalidCharactersAndEndInComment) {
  // In this style the child process runs the test binary anew, with the environment's set-up,
  // instead of going on from a fork. GoogleTest restores its flags after each test, so every death
  // test sets it again.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The first scan has to come back after its message and the second has to end the process; the
  // pattern wants both messages, in that order.
  EXPECT_EXIT(
      {
        scan(lnklex_both, "a ^ b");
        scan(lnklex_both, "a /* open");
      },
      testing::ExitedWithCode(1),
      ":built in linker script:1: ignoring invalid character `\\^' in expression\n.*: EOF in comment\n");
}

// ---- Grammar -------------------------------------------------------------------

void parse_script(const char *text, int kind = input_script) {
  // KIND tells the parser which language follows, a linker script, a version script or a dynamic
  // list, so it is set before yyparse. A syntax error ends the process with status 1, so a return
  // means that the text was accepted.
  parser_input = kind;
  lex_redirect(text);
  yyparse();
}

class Grammar : public testing::Test {
protected:
  // fold leaves the phase at allocation, so it is set back before each test that parses.
  void SetUp() override { expld.phase = phase_parse; }
};

TEST_F(Grammar, ValidScripts) {
  // The scripts are parsed one after another into the same model; they are checked for syntax, not
  // for what they build.
  const char *scripts[] = {
      "",
      "ENTRY (_start) OUTPUT_FORMAT (\"elf32-powerpc\") OUTPUT_ARCH (powerpc:common) TARGET (elf32-powerpc)",
      "MEMORY { rom (rx) : ORIGIN = 0, LENGTH = 1K ram (!x) : org = 0x1000, len = 2M }",
      "SECTIONS { .text 0x1000 : AT (0x2000) ALIGN (4) SUBALIGN (2) { *(.text) } > rom :p =0x90 , }",
      "SECTIONS { .text2 : { *(.text2) } > rom AT > rom }",
      "SECTIONS { .a BIND (1) BLOCK (4) (NOLOAD) : ONLY_IF_RW { KEEP (*(SORT_BY_NAME (.a*))) } }",
      "SECTIONS { .b : { *(EXCLUDE_FILE (x.o *y.o) .b) x.o(.c) *(SORT_BY_ALIGNMENT (SORT_BY_NAME (.d))) } }",
      "SECTIONS { .c : { LONG (1) QUAD (2) SQUAD (3) SHORT (4) BYTE (5) FILL (0x1234) . = ALIGN (8); } }",
      "SECTIONS { .d : { CREATE_OBJECT_SYMBOLS CONSTRUCTORS SORT (CONSTRUCTORS) ; ASSERT (1, \"m\"); } }",
      "SECTIONS { OVERLAY 0x1000 : NOCROSSREFS AT (0x2000) { .o1 { *(.o1) } .o2 { *(.o2) } } > rom }",
      "SECTIONS { GROUP 0x100 : { .g1 : { *(.g1) } } }",
      "SECTIONS { x = 1; y += 2; PROVIDE (z = 3); PROVIDE_HIDDEN (w = 4); ASSERT (1, msg) }",
      "PHDRS { text PT_LOAD FILEHDR PHDRS AT (0x100) FLAGS (5) ; dyn 2 ; }",
      "SECTIONS { .e : { } } INSERT AFTER .text",
      "INPUT (a.o -lc AS_NEEDED (b.o)) GROUP (c.a , d.a) SEARCH_DIR (/x) STARTUP (s.o)",
      "EXTERN (a b, c) FORCE_COMMON_ALLOCATION INHIBIT_COMMON_ALLOCATION NOCROSSREFS (.a .b)",
      "REGION_ALIAS (\"R\", rom) HLL (a b) HLL () SYSLIB (c) FLOAT NOFLOAT MAP (f)",
      "VERSION { V1 { global: f; }; }",
      "x = DEFINED (y) ? 1 : 2; z = SEGMENT_START (\"text-segment\", 0x100) + SIZEOF_HEADERS;",
      "a = DATA_SEGMENT_ALIGN (0x10000, 0x1000); b = DATA_SEGMENT_RELRO_END (0, .); c = DATA_SEGMENT_END (.);",
      "a = ADDR (.t) + LOADADDR (.t) + SIZEOF (.t) + ALIGNOF (.t) + ORIGIN (r) + LENGTH (r);",
      "a = CONSTANT (MAXPAGESIZE) + CONSTANT (COMMONPAGESIZE) + NEXT (8) + ABSOLUTE (.) + BLOCK (4);",
  };
  // No result is checked, because a rejected script would end the whole test program here.
  for (const char *s : scripts) parse_script(s);
  SUCCEED();
}

TEST(GrammarDeathTest, EveryBuiltInScriptParses) {
  const char *suffixes[] = {"xr", "xu", "xbn", "xn", "xdw", "xdc", "xd", "xsw", "xsc", "xs", "xw", "xc", "x"};
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The second letter tells the relocatable scripts, xr and xu, from the others; for the plain "x"
  // it is the closing null, which counts as not relocatable.
  for (const char *suffix : suffixes) {
    const char *text = elf32ppc_builtin_script(suffix);
    // Ends the test at once on a missing script, since the text goes straight to the parser below.
    ASSERT_NE(text, nullptr) << suffix;
    // Each script is read by a process of its own, into an empty model.
    EXPECT_EXIT(
        {
          parse_script(text);
          bool relocatable = suffix[1] == 'r' || suffix[1] == 'u';
          int special = 0;
          for (lang_output_section_stmt *os = lang_output_section_statement.head; os != nullptr; os = os->next)
            if (os->constraint == SPECIAL) ++special;
          // .got and .plt come twice each, one of each pair for each PLT
          // layout; executables and libraries start at _start.
          bool entry_ok = relocatable ? entry_symbol.name == nullptr
                                      : entry_symbol.name != nullptr && strcmp(entry_symbol.name, "_start") == 0;
          fprintf(stderr, "special %d entry %d\n", special, entry_ok ? 1 : 0);
          exit(0);
        },
        testing::ExitedWithCode(0), "^special 4 entry 1\n$")
        << suffix;
  }
}

TEST(GrammarDeathTest, SyntaxErrors) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  struct {
    const char *text;
    int kind;
    const char *message;
  } cases[] = {
      {"SECTIONS { .text : { *(.text) } ", input_script, "built in linker script:1: syntax error\n"},
      {"SECTIONS { = 3; }", input_script, "built in linker script:1: syntax error\n"},
      {"x = (1 + ;", input_script, "built in linker script:1: syntax error\n"},
      {"MEMORY { r : ORIGIN = 0 }", input_script, "built in linker script:1: syntax error\n"},
      {"\n\nV1 { global: f }", input_version_script, "built in linker script:3: syntax error in VERSION script\n"},
      {"{ f; ", input_dynamic_list, "built in linker script:1: syntax error in dynamic list\n"},
  };
  // The message is searched for anywhere in the child's error output, so what comes before it does
  // not matter.
  for (const auto &c : cases)
    EXPECT_EXIT(parse_script(c.text, c.kind), testing::ExitedWithCode(1), c.message) << c.text;
}

// Nesting of 20000 levels must end in an orderly message and status 1, not in a crash. Parentheses
// and unary minus are tried apart, because each nests in its own way.
TEST(GrammarDeathTest, NestingIsBounded) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  std::string deep = "x = " + std::string(20000, '(') + "1" + std::string(20000, ')') + ";";
  EXPECT_EXIT(parse_script(deep.c_str()), testing::ExitedWithCode(1), "built in linker script:1: memory exhausted\n");
  std::string unary = "x = " + std::string(20000, '-') + "1;";
  EXPECT_EXIT(parse_script(unary.c_str()), testing::ExitedWithCode(1), "built in linker script:1: memory exhausted\n");
}

// ---- Expressions --------------------------------------------------------------------

// Parses "x = TEXT;" and folds the value outside any section.
bool fold(const char *text, kodo_vma *value) {
  // Wrapped into an assignment, since an expression cannot stand alone in a script. The trees of
  // earlier calls stay in the model, so the new one is found as the last statement of the list.
  std::string script = std::string("x = ") + text + ";";
  expld.phase = phase_parse;
  parse_script(script.c_str());
  lang_statement *last = statement_list.head;
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(last->kind, lang_assignment_statement_enum) << text;
  exp_tree *tree = reinterpret_cast<lang_assignment_stmt *>(last)->exp;
  // The phase is changed only after the parse, which needs phase_parse; the folding then works as
  // it would during allocation.
  expld.phase = phase_allocate;
  // Only the right-hand side is folded, so x itself is not assigned. A result that belongs to a
  // section is relative to it, and the section's address is added to make it absolute.
  exp_fold_tree_no_dot(tree->u.assign.src);
  *value = expld.result.value + (expld.result.section != nullptr ? expld.result.section->vma : 0);
  // VALUE is written even when the result is not valid, so callers have to look at the return
  // value too.
  return expld.result.valid;
}

// The rows fix precedence and arithmetic. Addition binds tighter than shifts: 1 + 2 << 3 is 3 << 3
// = 24. Division is signed and truncates, -7 / 2 = -3, but comparison and right shift are
// unsigned, so -1 > 2 holds and -1 >> 60 is 15. A shift by 64 counts as one by 0.
TEST_F(Grammar, ExpressionValues) {
  // Built inside the test body, so config.maxpagesize is read after the environment has chosen the
  // emulation. ALIGN also takes a boundary that is no power of two: 0x13 is 19, and the next
  // multiple of 6 is 24, 0x18.
  const struct {
    const char *text;
    kodo_vma value;
  } cases[] = {
      {"1 + 2 * 3", 7},
      {"(1 + 2) * 3", 9},
      {"1 + 2 << 3", 24},
      {"1 << 2 + 3", 32},
      {"10 - 2 - 3", 5},
      {"100 / 10 / 5", 2},
      {"-7 / 2", static_cast<kodo_vma>(-3)},
      {"-7 % 2", static_cast<kodo_vma>(-1)},
      {"7 % 3", 1},
      {"256 >> 4", 16},
      {"-1 >> 60", 15},
      {"1 << 64", 1},
      {"5 & 3 | 8", 9},
      {"~ 0", ~kodo_vma(0)},
      {"!0 + !5", 1},
      {"-5", static_cast<kodo_vma>(-5)},
      {"3 > 2", 1},
      {"-1 > 2", 1},
      {"2 >= 3", 0},
      {"4 >= 4", 1},
      {"1 == 1", 1},
      {"1 != 1", 0},
      {"2 <= 2", 1},
      {"1 && 0", 0},
      {"0 || 2", 1},
      {"1 ? 5 : 6", 5},
      {"0 ? 5 : 1 ? 7 : 8", 7},
      {"MAX (3, 9) + MIN (3, 9)", 12},
      {"ALIGN (0x13, 8)", 0x18},
      {"ALIGN (0x13, 1)", 0x13},
      {"ALIGN (0x13, 6)", 0x18},
      {"0x10K + 1M", 0x104000},
      {"12d + 1fh + 101b + add", 12 + 31 + 5},
      {"ABSOLUTE (5)", 5},
      {"CONSTANT (MAXPAGESIZE)", config.maxpagesize},
      {"LENGTH (nowhere) + ORIGIN (nowhere)", ~kodo_vma(0)},
  };
  for (const auto &c : cases) {
    kodo_vma v = 0;
    EXPECT_TRUE(fold(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST_F(Grammar, PrintedExpressions) {
  // The map file shows expressions in this form; constant parts are
  // folded when the tree is built.
  parse_script("x = (1 + 2) * -3 ? ALIGN (8) : SIZEOF (.text); PROVIDE (y = 0x10); z = a + (b - 2);");
  lang_statement *s = statement_list.head;
  std::vector<exp_tree *> trees;
  // PROVIDE is kept as an assignment statement too, so the script above adds three trees.
  for (; s != nullptr; s = s->next)
    if (s->kind == lang_assignment_statement_enum) trees.push_back(reinterpret_cast<lang_assignment_stmt *>(s)->exp);
  ASSERT_GE(trees.size(), 3u);
  // Assignments left by earlier tests in this process come first in the list; only the last three
  // belong to this script.
  trees.erase(trees.begin(), trees.end() - 3);
  char *buf = nullptr;
  size_t len = 0;
  // The buffer and its length are sure to be up to date only after a flush or close, so buf is
  // read after fclose.
  FILE *f = open_memstream(&buf, &len);
  FILE *saved = config.map_file;
  // exp_print_tree takes no stream and writes to the map file, so that is redirected for the three
  // calls.
  config.map_file = f;
  exp_print_tree(trees[0]);
  fputc('\n', f);
  exp_print_tree(trees[1]);
  fputc('\n', f);
  exp_print_tree(trees[2]);
  // Put back before the stream is closed, so that config does not keep a closed file.
  config.map_file = saved;
  fclose(f);
  // The condition (1 + 2) * -3 is folded to -9, shown as 64 unsigned bits, but the choice between
  // the two branches is kept in the tree.
  EXPECT_EQ(std::string(buf),
            "x = 0xfffffffffffffff7?ALIGN (0x8):SIZEOF (.text)\nPROVIDE (y, 0x10)\nz = (a + (b - 0x2))");
  // The memory of open_memstream belongs to the caller after the stream is closed.
  free(buf);
}

}  // namespace
