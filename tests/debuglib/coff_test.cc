// The COFF debugging reader on symbol tables written in the test.
#include <map>

#include "debug_test.h"
#include "lathe/debug-read.h"
#include "lathe/lathecomm.h"

using namespace debugtest;

namespace {

// One table entry: a symbol in .text (or absolute) with its entry and,
// optionally, its first auxiliary entry (one more table entry).
struct entry {
  const char *name;
  int sclass;
  unsigned type;
  uint64_t value;
  // False puts the symbol in a section whose vma is 0, so its value stands as it is; true adds the
  // 0x1000 of the text section.
  bool text;
  // Makes get_syment report one auxiliary entry, which also takes up an index of its own in the
  // symbol table.
  bool aux;
  coff_debug_auxent auxent;
};

// The callbacks receive just a symbol, so its entry is found through this global. read_coff points
// it at a local map, which means it is valid only while read_coff runs.
std::map<const kodo_symbol *, const entry *> *table;

// Looks the entry up by the symbol's address; at() throws for a symbol that read_coff did not
// register.
bool get_syment(kodo_file *, kodo_symbol *sym, coff_debug_syment *out) {
  const entry *e = table->at(sym);
  *out = coff_debug_syment{1, uint16_t(e->type), uint8_t(e->sclass), uint8_t(e->aux ? 1 : 0), e->value};
  return true;
}

// The index argument is ignored because an entry carries at most one auxiliary record.
bool get_auxent(kodo_file *, kodo_symbol *sym, int, coff_debug_auxent *out) {
  *out = table->at(sym)->auxent;
  return true;
}

kodo_lineno lines[] = {{0, {}}, {2, {.offset = 4}}, {3, {.offset = 8}}, {0, {}}};

kodo_lineno *get_lineno(kodo_file *, kodo_symbol *sym) { return strcmp(sym->name, "main") == 0 ? lines : nullptr; }

// The numbers describe the type word: mask 0xf and width 4 for the base type, then mask 0x30 and
// width 2 for a derivation.
const coff_debug_access access = {get_syment, get_auxent, get_lineno, 0xf, 4, 0x30, 2};

// Reads the entries; the C-like text or "FAILED", messages in *ERR.
std::string read_coff(const std::vector<entry> &entries, std::string *err, bool library = false) {
  kodo_section text{}, abs{};
  text.vma = 0x1000;
  // Sized once up front, because the addresses of its elements are the map keys and the pointers
  // handed to the reader; growing it later would invalidate them.
  std::vector<kodo_symbol> syms(entries.size());
  std::vector<kodo_symbol *> ptrs;
  std::map<const kodo_symbol *, const entry *> t;
  table = &t;
  for (size_t i = 0; i < entries.size(); i++) {
    syms[i].name = entries[i].name;
    syms[i].value = entries[i].value;
    syms[i].section = entries[i].text ? &text : &abs;
    t[&syms[i]] = &entries[i];
    ptrs.push_back(&syms[i]);
  }
  // The array ends in a null pointer that is not part of the count passed as n.
  ptrs.push_back(nullptr);
  program_name = "test";
  debug_handle *h = debug_init();
  std::string out = with_stderr(err, [&] {
    long n = long(entries.size());
    // The library path gets a null file and no callbacks, so it has to fetch the entries by
    // itself; the other path reads them through the access table.
    bool ok = library ? parse_coff(nullptr, ptrs.data(), n, h) : parse_coff_with(nullptr, ptrs.data(), n, h, &access);
    return ok ? print(h, false) : std::string("FAILED");
  });
  debug_free(h);
  return out;
}

coff_debug_auxent aux(uint32_t fsize, uint16_t lnno, uint16_t size, int64_t endndx, int64_t tagndx, uint16_t d0 = 0,
                      uint16_t d1 = 0) {
  coff_debug_auxent a{};
  a.fsize = fsize;
  a.lnno = lnno;
  a.size = size;
  a.endndx = endndx;
  a.tagndx = tagndx;
  a.dimen[0] = d0;
  a.dimen[1] = d1;
  return a;
}

// Type words: base type in the low 4 bits, derivations of 2 bits above.
constexpr unsigned T_INT = 4, T_STRUCT = 8;
// A further derivation sits 2 bits higher: ARY | (ARY << 2) | T_INT is 0xf4, an array of arrays of
// int, with its sizes in dimen.
constexpr unsigned FCN = 0x20, ARY = 0x30;

// The numbers after the rows are table indices, and an auxiliary entry counts as one: main is 2,
// its auxiliary entry 3, so .bf is 4. The endndx and tagndx values depend on this: 18 is the index
// just after .eos, and 13 is the tag pt. Adding a row means renumbering them. The end of main,
// 0x1020, is 0x1000 plus the fsize 0x20 and not the 0x1c of .ef.
TEST(Coff, FilesFunctionsTypesAndGlobals) {
  std::vector<entry> e = {
      {"m.c", 103, 0, 18, false, false, {}},                                                 // 0
      {".text", 3, 0, 0, true, false, {}},                                                   // 1: ignored
      {"main", 2, FCN | T_INT, 0, true, true, aux(0x20, 0, 0, 0, 0)},                        // 2
      {".bf", 101, 0, 0, true, true, aux(0, 10, 0, 0, 0)},                                   // 4
      {"argc", 9, T_INT, 8, false, false, {}},                                               // 6
      {".bb", 100, 0, 4, true, false, {}},                                                   // 7
      {"i", 1, T_INT, 0xfffffff8, false, false, {}},                                         // 8
      {".eb", 100, 0, 0xc, true, false, {}},                                                 // 9
      {".ef", 101, 0, 0x1c, true, false, {}},                                                // 10
      {"table", 3, ARY | (ARY << 2) | T_INT, 0x100, true, true, aux(0, 0, 48, 0, 0, 3, 4)},  // 11
      {"pt", 10, T_STRUCT, 0, false, true, aux(0, 0, 8, 18, 0)},                             // 13
      {"x", 8, T_INT, 0, false, false, {}},                                                  // 15
      {"f", 18, T_INT, 32, false, false, {}},                                                // 16: no size
      {".eos", 102, 0, 8, false, false, {}},                                                 // 17
      {"origin", 2, T_STRUCT, 0x200, true, true, aux(0, 0, 8, 0, 13)},                       // 18
      {"pt_t", 13, T_STRUCT, 0, false, true, aux(0, 0, 8, 0, 13)},
  };
  std::string err;
  EXPECT_EQ(read_coff(e, &err),
            "m.c:\n"
            "typedef int32 int;\n"
            "int main (int argc /* 0x8 */)\n"
            "{ /* 0x1000 */\n"
            "  { /* 0x1004 */\n"
            "    int i /* 0xfffffff8 */;\n"
            "    /* file m.c line 11 addr 0x1004 */\n"
            "    /* file m.c line 12 addr 0x1008 */\n"
            "  } /* 0x100c */\n"
            "} /* 0x1020 */\n"
            "static int table[3][4] /* 0x1100 */;\n"
            "struct pt { /* size 8 id 1 */\n"
            "  int x; /* bitpos 0 */\n"
            "  int f; /* bitpos 32 */\n"
            "};\n"
            "*globals*:\n"
            "struct pt /* id 1 */ origin /* 0x1200 */;\n"
            "typedef struct pt /* id 1 */ pt_t;\n");
  EXPECT_EQ(err, "");
}

// The number in the first two messages is the index of the rejected symbol, 1, as the file symbol
// before it has index 0.
TEST(Coff, Failures) {
  struct {
    std::vector<entry> entries;
    bool library;
    const char *err;
  } cases[] = {
      {{{"m.c", 103, 0, 0, false, false, {}}, {".bf", 101, 0, 0, true, false, {}}},
       false,
       "test: 1: .bf without preceding function\n"},
      {{{"m.c", 103, 0, 0, false, false, {}}, {".ef", 101, 0, 0, true, false, {}}}, false, "test: 1: unexpected .ef\n"},
      {{{"m.c", 103, 0, 0, false, false, {}}}, true, "test: kodo_coff_get_syment failed: Invalid operation\n"},
  };
  for (const auto &c : cases) {
    std::string err;
    EXPECT_EQ(read_coff(c.entries, &err, c.library), "FAILED");
    EXPECT_EQ(err, c.err);
  }
}

}  // namespace
