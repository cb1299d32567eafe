// Consistency of the PowerPC tables: the rules both the assembler and the
// disassembler rely on, the row counts, and the rows that show the rules.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "opcodes/ppc.h"

namespace {

// Walks the opcode, operand, macro and option tables and checks the rules that lookups by word and
// by name depend on. The structural tests go over whole tables: bit masks, sort order, operand
// overlap, and specialised rows ahead of general ones. Others pin row counts and a set of chosen
// rows, found through find_row() and index_of(). assembler_row() and NoDuplicateNamesInAnyDialect
// apply the same dialect filters, taking their dialects from ppc_parse_cpu(), which has its own
// tests at the end. The tests only read the tables, so they can run in any order.
constexpr ppc_cpu_t PPC = PPC_OPCODE_PPC;
constexpr ppc_cpu_t POWER = PPC_OPCODE_POWER;
constexpr ppc_cpu_t COMMON = PPC_OPCODE_COMMON;
constexpr ppc_cpu_t WORD_SIZE = PPC_OPCODE_32 | PPC_OPCODE_64;

// The index is part of the text because names repeat: 2861 rows share 2677 names, so a name alone
// would not identify a row.
std::string row_name(int i) { return std::string(powerpc_opcodes[i].name) + " (row " + std::to_string(i) + ")"; }

// Operand number 0 ends a list, so the count stops at the first 0, or at 8 when every slot is
// filled. Callers may therefore not expect a real operand after a gap.
int operand_count(const powerpc_opcode &op) {
  int n = 0;
  while (n < 8 && op.operands[n] != 0) ++n;
  return n;
}

TEST(PpcTables, Counts) {
  EXPECT_EQ(num_powerpc_operands, 113);
  EXPECT_EQ(powerpc_num_opcodes, 2861);
  EXPECT_EQ(powerpc_num_macros, 38);
  EXPECT_EQ(ppc_num_opts, 47);
  std::set<std::string> names;
  // The set drops repeats, so its size is the number of distinct mnemonics: 2861 - 2677 = 184 rows
  // reuse a name that another row already has.
  for (int i = 0; i < powerpc_num_opcodes; ++i) names.insert(powerpc_opcodes[i].name);
  EXPECT_EQ(names.size(), 2677u);
}

TEST(PpcTables, OperandRows) {
  for (int i = 0; i < num_powerpc_operands; ++i) {
    const powerpc_operand &o = powerpc_operands[i];
    // This isolates the lowest set bit. Adding it to one unbroken run of ones carries out to a
    // single higher bit: 0xfffc + 4 = 0x10000, a power of two. A mask with a hole such as 0x5
    // gives 5 + 1 = 6, and 6 & 5 is 4, which fails. A zero mask gives 0 and passes.
    uint64_t low = o.bitm & -static_cast<uint64_t>(o.bitm);
    // The sum is taken in 64 bits so that the carry out of a mask reaching bit 31 is kept.
    uint64_t sum = uint64_t{o.bitm} + low;
    EXPECT_EQ(sum & (sum - 1), 0u) << "operand " << i << " bitm not one run";
    // A negative shift means that shifting alone cannot place the field, so such an operand must
    // bring both an insert and an extract function.
    EXPECT_TRUE(o.shift >= 0 || (o.insert != nullptr && o.extract != nullptr)) << "operand " << i;
    for (int j = 0; j < i; ++j) {
      const powerpc_operand &p = powerpc_operands[j];
      // Two operand rows must differ in at least one of these five fields. Comparing with earlier
      // rows alone is enough, since every pair comes up once.
      EXPECT_FALSE(o.bitm == p.bitm && o.shift == p.shift && o.insert == p.insert && o.extract == p.extract &&
                   o.flags == p.flags)
          << "operand " << i << " duplicates operand " << j;
    }
  }
  // Row 0 is reserved: its number is the terminator of every operand list, so it must describe no
  // bits.
  EXPECT_EQ(powerpc_operands[0].bitm, 0u);
}

TEST(PpcTables, OpcodeRows) {
  unsigned last_op = 0;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode &op = powerpc_opcodes[i];
    unsigned primary = PPC_OP(op.opcode);
    // Rows must rise by primary opcode, with equal neighbours allowed. SpecialisedRowsComeFirst
    // needs this, because it compares a row only with the group that directly precedes it.
    EXPECT_GE(primary, last_op) << "primary opcode not sorted at " << row_name(i);
    last_op = primary;
    // A word matches a row when word & mask equals the opcode. An opcode bit outside the mask
    // would make that impossible for every word.
    EXPECT_EQ(op.opcode & ~op.mask, 0u) << "opcode bits outside the mask: " << row_name(i);
    // Instructions are 32 bits wide in a 64-bit field. Together with the check above, this also
    // keeps the opcode within 32 bits.
    EXPECT_EQ(op.mask >> 32, 0u) << row_name(i);
    // Both dialect filters in this file test flags against the dialect, so a row without flags
    // could never be chosen.
    EXPECT_NE(op.flags, 0u) << row_name(i);
    int n = operand_count(op);
    EXPECT_LE(n, 5) << row_name(i);
    // Collects the bits already spoken for, starting with the fixed ones. For a mask of 0xfc1f0000
    // the operands may share out only 0x03e0ffff, and no two of them may claim the same bit.
    uint64_t used = op.mask;
    for (int k = 0; k < 8 && op.operands[k] != 0; ++k) {
      // This has to be an ASSERT, because the next line uses the number as an index.
      ASSERT_LT(op.operands[k], num_powerpc_operands) << row_name(i);
      const powerpc_operand &o = powerpc_operands[op.operands[k]];
      // The position of these operands is known only to their insert and extract functions, so
      // their bits cannot be checked for overlap here.
      if (o.shift < 0) continue;
      // The final mask drops bits that the shift moves above the 32-bit instruction word.
      uint64_t field = (uint64_t{o.bitm} << o.shift) & 0xffffffff;
      EXPECT_EQ(field & used, 0u) << "operand " << k << " overlaps in " << row_name(i);
      used |= field;
    }
  }
}

// Two rows of one dialect family: they share a dialect bit other than
// COMMON and the word size, in which neither is deprecated.
bool same_family(const powerpc_opcode &a, const powerpc_opcode &b) {
  // COMMON and the word size are removed first, since rows of unrelated dialects may share them. A
  // PPC | COMMON row and a POWER | COMMON row have only COMMON left in common, so they give 0 and
  // are no family.
  ppc_cpu_t shared = a.flags & b.flags & ~(COMMON | WORD_SIZE);
  return (shared & ~(a.deprecated | b.deprecated)) != 0;
}

// A row that fixes more bits of a word than an earlier row of its family
// would never be printed: the earlier one wins.
TEST(PpcTables, SpecialisedRowsComeFirst) {
  // Start of the group with the current primary opcode. It only moves forward, which works because
  // the rows are sorted, and it stops at row j at the latest because that row has the wanted
  // primary opcode.
  int first = 0;
  std::vector<std::string> faults;
  for (int j = 0; j < powerpc_num_opcodes; ++j) {
    const powerpc_opcode &late = powerpc_opcodes[j];
    while (PPC_OP(powerpc_opcodes[first].opcode) < PPC_OP(late.opcode)) ++first;
    for (int i = first; i < j; ++i) {
      const powerpc_opcode &early = powerpc_opcodes[i];
      // True when the later mask holds all bits of the earlier one and at least one more. Equal
      // masks do not count, as aliases such as addi and subi legitimately share one.
      bool stricter = (late.mask & early.mask) == early.mask && late.mask != early.mask;
      // The later row is hidden if its opcode, cut down to the earlier mask, equals the earlier
      // opcode. Were nop (mask 0xffffffff) placed after ori (mask 0xfc000000), 0x60000000 &
      // 0xfc000000 would still be 0x60000000, and ori would win.
      if (stricter && (late.opcode & early.mask) == early.opcode && same_family(early, late))
        faults.push_back(row_name(j) + " after " + row_name(i));
    }
  }
  // GoogleTest evaluates the streamed message only on failure, so front() is not called on an
  // empty list.
  EXPECT_TRUE(faults.empty()) << faults.size() << " rows, first: " << faults.front();
}

// The family a row belongs to, by primary opcode and dialect.
std::string family(const powerpc_opcode &op) {
  unsigned primary = PPC_OP(op.opcode);
  std::string name = op.name;
  switch (primary) {
    case 0: return "attention";
    case 2:
    case 3: return "trap immediate";
    case 4:
      // The order of these tests decides the label: a row that carries both the SPE and EFS bits
      // counts as SPE. Reordering them would shift the totals in FamilyCounts.
      if (op.flags & PPC_OPCODE_ALTIVEC) return "AltiVec";
      if (op.flags & PPC_OPCODE_SPE) return "SPE";
      if (op.flags & PPC_OPCODE_EFS) return "embedded floating point";
      if (op.flags & PPC_OPCODE_PPCPS) return "paired single";
      // Rows with none of the four flags above are told apart by name: first the prefix, then
      // "get" or "put" anywhere in the name, and the rest fall through to multiply-accumulate.
      if (name.compare(0, 3, "udi") == 0) return "user-defined";
      if (name.find("get") != std::string::npos || name.find("put") != std::string::npos) return "fast simplex link";
      return "multiply-accumulate";
    case 16: return "conditional branch";
    case 17:
    case 18: return "system call and branch";
    case 19: return "condition register and branch to register";
    case 30: return "64-bit rotates";
    case 31: return "X-form";
    case 58:
    case 62: return "DS-form";
    case 59: return "single and decimal floating point";
    case 60:
      // Primary opcode 60 is shared, so the flag decides; rows without VSX join the label that 56,
      // 57 and 61 use.
      if (op.flags & PPC_OPCODE_VSX) return "VSX";
      return "quad and paired-single memory";
    case 56:
    case 57:
    case 61: return "quad and paired-single memory";
    case 63: return "double floating point";
    default:
      if (primary >= 7 && primary <= 15) return "arithmetic immediate";
      if (primary >= 20 && primary <= 29) return "rotates and logical immediate";
      if (primary >= 32 && primary <= 55) return "D-form memory";
      // Reached for primary opcodes 1, 5 and 6. The expected map has no such label, so a row added
      // there makes FamilyCounts fail until it gets a family.
      return "other";
  }
}

TEST(PpcTables, FamilyCounts) {
  // These counts add up to 2861, the row count that the Counts test expects, so adding a row means
  // changing both places.
  const std::map<std::string, int> expected = {{"attention", 1},
                                               {"trap immediate", 45},
                                               {"AltiVec", 157},
                                               {"SPE", 200},
                                               {"embedded floating point", 52},
                                               {"paired single", 59},
                                               {"multiply-accumulate", 84},
                                               {"fast simplex link", 8},
                                               {"user-defined", 32},
                                               {"arithmetic immediate", 30},
                                               {"conditional branch", 264},
                                               {"system call and branch", 9},
                                               {"condition register and branch to register", 398},
                                               {"rotates and logical immediate", 33},
                                               {"64-bit rotates", 18},
                                               {"X-form", 1052},
                                               {"D-form memory", 30},
                                               {"quad and paired-single memory", 11},
                                               {"DS-form", 6},
                                               {"single and decimal floating point", 74},
                                               {"VSX", 141},
                                               {"double floating point", 157}};
  std::map<std::string, int> counts;
  for (int i = 0; i < powerpc_num_opcodes; ++i) ++counts[family(powerpc_opcodes[i])];
  // Map equality compares the keys too, so a family that is missing or unexpected fails just like
  // a wrong count.
  EXPECT_EQ(counts, expected);
}

// The assembler enters the rows of its dialect in one hash table by name:
// in no dialect may two usable rows share a name, except that the 601
// mixes the POWER and PowerPC mnemonic sets.
TEST(PpcTables, NoDuplicateNamesInAnyDialect) {
  std::vector<std::pair<std::string, ppc_cpu_t>> dialects;
  // Each option word is parsed from an empty dialect, so every entry stands for that word used
  // alone.
  for (const ppc_opt &opt : ppc_opts) dialects.push_back({opt.opt, ppc_parse_cpu(0, opt.opt)});
  dialects.push_back({"(default)", 0});
  dialects.push_back({"(default 64)", PPC_OPCODE_64});
  for (auto [word, cpu] : dialects) {
    // A dialect without any CPU bit, or with only ANY, would select too few rows to be a useful
    // check. It is completed with PPC and CLASSIC, keeping a given word size and otherwise taking
    // 32 bits: 0 becomes PPC | CLASSIC | 32.
    if ((cpu & ~WORD_SIZE) == 0 || (cpu & ~WORD_SIZE) == PPC_OPCODE_ANY) {
      ppc_cpu_t size = cpu & WORD_SIZE ? cpu & WORD_SIZE : PPC_OPCODE_32;
      cpu = (cpu & ~WORD_SIZE) | PPC | PPC_OPCODE_CLASSIC | size;
    }
    std::map<std::string, int> seen;
    for (int i = 0; i < powerpc_num_opcodes; ++i) {
      const powerpc_opcode &op = powerpc_opcodes[i];
      if ((op.flags & cpu & ~WORD_SIZE) == 0) continue;
      ppc_cpu_t size = op.flags & WORD_SIZE;
      // A row tied to a word size counts only in a dialect of that size, unless the dialect has
      // the 64-bit bridge bit. The ld row, flagged PPC | 64, is thus skipped for a 32-bit dialect.
      if (size != 0 && size != (cpu & WORD_SIZE) && !(cpu & PPC_OPCODE_64_BRIDGE)) continue;
      if (op.deprecated & cpu) continue;
      // insert() keeps the row already stored under the name and returns it in "it", so a failure
      // can name both rows.
      auto [it, fresh] = seen.insert({op.name, i});
      // The exception is narrow: the dialect must include the 601, and the later of the two rows
      // must be a POWER one.
      if (!fresh && !((cpu & PPC_OPCODE_601) && (op.flags & POWER)))
        ADD_FAILURE() << word << ": " << row_name(i) << " and " << row_name(it->second);
    }
  }
}

// The row the assembler takes for NAME in DIALECT: the first row of that
// name whose dialect bits other than the word size meet the dialect, whose
// word size fits, and that is not deprecated there.
const powerpc_opcode *assembler_row(const char *name, ppc_cpu_t dialect) {
  // The filters must stay in step with those of NoDuplicateNamesInAnyDialect. Unlike that test,
  // nothing is filled in here, so a dialect without CPU bits finds no row and the result is null.
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode &op = powerpc_opcodes[i];
    if (std::strcmp(op.name, name) != 0 || (op.flags & dialect & ~WORD_SIZE) == 0 || (op.deprecated & dialect) != 0)
      continue;
    ppc_cpu_t size = op.flags & WORD_SIZE;
    // A row without a size bit fits every dialect; one with a size bit needs the same size or the
    // bridge bit.
    if (size == 0 || size == (dialect & WORD_SIZE) || (dialect & PPC_OPCODE_64_BRIDGE) != 0) return &op;
  }
  return nullptr;
}

// A mnemonic re-encoded for a newer CPU stays available there: the older
// row is deprecated for that CPU and a later row takes the name.
TEST(PpcTables, ReencodedMnemonicsKeepARow) {
  // The opcode tells which row was taken. For ppc, mftb gives 0x7c0002e6 from the CLASSIC | A2
  // row; for power7 that row is deprecated, and the BOOKE | POWER7 row with 0x7c0c42a6 takes over.
  const struct {
    const char *word, *name;
    uint64_t opcode;
  } cases[] = {
      {"ppc", "mftb", 0x7c0002e6},    {"a2", "mftb", 0x7c0002e6},     {"power7", "mftb", 0x7c0c42a6},
      {"pwr7", "mftb", 0x7c0c42a6},   {"booke", "mftb", 0x7c0c42a6},  {"e500mc64", "mftb", 0x7c0c42a6},
      {"ppc", "mfcr", 0x7c000026},    {"power4", "mfcr", 0x7c000026}, {"ppc", "dcbt", 0x7c00022c},
      {"power4", "dcbt", 0x7c00022c}, {"ppc", "sync", 0x7c0004ac},    {"booke", "msync", 0x7c0004ac},
  };
  for (const auto &c : cases) {
    const powerpc_opcode *row = assembler_row(c.name, ppc_parse_cpu(0, c.word));
    // Stops before the null row would be read below.
    ASSERT_NE(row, nullptr) << c.name << " -m" << c.word;
    EXPECT_EQ(row->opcode, c.opcode) << c.name << " -m" << c.word;
  }
  // The two mfcr and dcbt rows differ in their operands, not their opcode.
  EXPECT_NE(assembler_row("mfcr", ppc_parse_cpu(0, "ppc")), assembler_row("mfcr", ppc_parse_cpu(0, "power4")));
  // These compare row addresses. The POWER4 dcbt row takes operand 22 last, the PPC row takes it
  // first, so picking the wrong one would swap the written operands.
  EXPECT_NE(assembler_row("dcbt", ppc_parse_cpu(0, "ppc")), assembler_row("dcbt", ppc_parse_cpu(0, "power4")));
}

// Name, opcode, mask and flags are the search key for find_row(); deprecated and operands are what
// the test then compares. The operand list is written without its closing 0.
struct telling_row {
  const char *name;
  uint64_t opcode, mask;
  ppc_cpu_t flags, deprecated;
  std::vector<int> operands;
};

constexpr ppc_cpu_t P64 = PPC_OPCODE_64, P601 = PPC_OPCODE_601;
constexpr ppc_cpu_t POWER4 = PPC_OPCODE_POWER4, A2 = PPC_OPCODE_A2;

// Many entries come in pairs where only the mask separates an alias from its general form. The
// word 0x38600001 & 0xfc1f0000 is 0x38000000 and so is li, while 0x38630001 gives 0x38030000 and
// is left to addi.
const telling_row telling_rows[] = {
    {"attn", 0x00000200, 0xfc0007ff, POWER4 | A2, PPC_OPCODE_476, {}},
    {"twlgti", 0x0c200000, 0xffe00000, PPC | COMMON, 0, {49, 64}},
    {"twi", 0x0c000000, 0xfc000000, PPC | COMMON, 0, {73, 49, 64}},
    {"li", 0x38000000, 0xfc1f0000, PPC | COMMON, 0, {58, 64}},
    {"addi", 0x38000000, 0xfc000000, PPC | COMMON, 0, {58, 50, 64}},
    {"subi", 0x38000000, 0xfc000000, PPC | COMMON, 0, {58, 50, 48}},
    {"la", 0x38000000, 0xfc000000, PPC | COMMON, 0, {58, 23, 50}},
    {"lis", 0x3c000000, 0xfc1f0000, PPC | COMMON, 0, {58, 65}},
    {"addis", 0x3c000000, 0xfc000000, PPC | COMMON, 0, {58, 50, 65}},
    {"cmplwi", 0x28000000, 0xfc200000, PPC | COMMON, 0, {13, 49, 74}},
    {"cmpwi", 0x2c000000, 0xfc200000, PPC | COMMON, 0, {13, 49, 64}},
    {"cmpi", 0x2c000000, 0xfc000000, PPC, 0, {11, 37, 49, 64}},
    {"cmpi", 0x2c000000, 0xfc000000, POWER | P601 | COMMON, 0, {11, 49, 64}},
    {"bdnz-", 0x42000000, 0xfedf0003, PPC | COMMON, 0, {7}},
    {"bdnz", 0x42000000, 0xfedf0003, PPC | COMMON, 0, {5}},
    {"bge", 0x40800000, 0xff830003, PPC | POWER | COMMON, 0, {19, 5}},
    {"bdnzf-", 0x40000000, 0xffc00003, PPC | COMMON, POWER4, {1, 7}},
    {"bdnzf", 0x40000000, 0xffc00003, PPC | COMMON, 0, {1, 5}},
    {"bc-", 0x40000000, 0xfc000003, PPC | COMMON, 0, {16, 1, 7}},
    {"bc", 0x40000000, 0xfc000003, PPC | POWER | COMMON, 0, {15, 1, 5}},
    {"b", 0x48000000, 0xfc000003, PPC | POWER | COMMON, 0, {40}},
    {"bla", 0x48000003, 0xfc000003, PPC | POWER | COMMON, 0, {41}},
    {"blr", 0x4e800020, 0xffffffff, PPC | COMMON, 0, {}},
    {"bclr", 0x4c000020, 0xfc00e7ff, PPC | COMMON, 0, {15, 1, 17}},
    {"crset", 0x4c000242, 0xfc0007ff, PPC | COMMON, 0, {18, 2, 4}},
    {"rotlwi", 0x5400003e, 0xfc0007ff, PPC | COMMON, 0, {49, 58, 61}},
    {"clrlwi", 0x5400003e, 0xfc00f83f, PPC | COMMON, 0, {49, 58, 20}},
    {"rlwinm", 0x54000000, 0xfc000001, PPC | COMMON, 0, {49, 58, 61, 44, 43}},
    {"nop", 0x60000000, 0xffffffff, PPC | COMMON, 0, {}},
    {"ori", 0x60000000, 0xfc000000, PPC | COMMON, 0, {49, 58, 74}},
    {"mfcr", 0x7c000026, 0xfc100fff, POWER4, 0, {58, 36}},
    {"mfcr", 0x7c000026, 0xfc1fffff, PPC | POWER | COMMON, POWER4, {58}},
    {"mfocrf", 0x7c100026, 0xfc100fff, PPC | POWER | COMMON, 0, {58, 35}},
    {"lwarx", 0x7c000028, 0xfc0007fe, PPC, 0, {58, 50, 56, 96}},
    {"iseleq", 0x7c00009e, 0xfc0007ff, PPC_OPCODE_ISEL, 0, {58, 49, 56}},
    {"isel", 0x7c00001e, 0xfc00003e, PPC_OPCODE_ISEL | PPC_OPCODE_TITAN, 0, {58, 49, 56, 20}},
    {"not", 0x7c0000f8, 0xfc0007ff, PPC | POWER | COMMON, 0, {49, 58, 57}},
    {"dcbt", 0x7c00022c, 0xfc0007ff, POWER4, 0, {49, 56, 22}},
    {"dcbt", 0x7c00022c, 0xfc0007ff, PPC, POWER4, {22, 49, 56}},
    {"mfsprg", 0x7c0042a6, 0xfc00ffff, PPC, 0, {58, 68}},
    {"mfsprg4", 0x7c0442a6, 0xfc1fffff, PPC_OPCODE_BOOKE | PPC_OPCODE_405, 0, {58}},
    {"mftb", 0x7c0c42a6, 0xfc1fffff, PPC_OPCODE_BOOKE | PPC_OPCODE_POWER7, 0, {58}},
    {"mfspr", 0x7c0002a6, 0xfc0007ff, PPC | POWER | COMMON, 0, {58, 66}},
    {"mftbl", 0x7c0c42e6, 0xfc1fffff, PPC_OPCODE_CLASSIC, 0, {58}},
    {"mftb", 0x7c0002e6, 0xfc0007ff, PPC_OPCODE_CLASSIC | A2, PPC_OPCODE_POWER7, {58, 72}},
    {"mr", 0x7c000378, 0xfc0007ff, PPC | POWER | COMMON, 0, {49, 58, 57}},
    {"or", 0x7c000378, 0xfc0007ff, PPC | POWER | COMMON, 0, {49, 58, 56}},
    {"lswi", 0x7c0004aa, 0xfc0007ff, PPC | COMMON, 0, {58, 50, 47}},
    {"lwsync", 0x7c2004ac, 0xffffffff, PPC, 0, {}},
    {"sync", 0x7c0004ac, 0xff9fffff, PPC | COMMON, PPC_OPCODE_BOOKE | PPC_OPCODE_476, {42}},
    {"lwzu", 0x84000000, 0xfc000000, PPC | COMMON, 0, {58, 23, 52}},
    {"lmw", 0xb8000000, 0xfc000000, PPC | COMMON, 0, {58, 23, 53}},
    {"lq", 0xe0000000, 0xfc000000, POWER4, PPC_OPCODE_476, {59, 24, 51}},
    {"ld", 0xe8000000, 0xfc000003, PPC | P64, 0, {58, 25, 50}},
    {"xxsel", 0xf0000030, 0xfc000030, PPC_OPCODE_VSX, 0, {104, 105, 106, 108}},
    {"xxspltd", 0xf0000050, 0xfc0004f8, PPC_OPCODE_VSX, 0, {104, 105, 107, 110}},
};

// All four fields must be equal, flags included: the two cmpi rows agree in name, opcode and mask
// and differ only in flags. Returns -1 if no row fits.
int find_row(const char *name, uint64_t opcode, uint64_t mask, ppc_cpu_t flags) {
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode &op = powerpc_opcodes[i];
    if (std::strcmp(op.name, name) == 0 && op.opcode == opcode && op.mask == mask && op.flags == flags) return i;
  }
  return -1;
}

TEST(PpcTables, TellingRows) {
  for (const telling_row &t : telling_rows) {
    int i = find_row(t.name, t.opcode, t.mask, t.flags);
    // Must stop here on -1, since the result is used as an index.
    ASSERT_GE(i, 0) << t.name << " " << std::hex << t.opcode;
    const powerpc_opcode &op = powerpc_opcodes[i];
    EXPECT_EQ(op.deprecated, t.deprecated) << row_name(i);
    std::vector<int> operands;
    // Copies the operands up to the terminator, so that the vectors compare in both length and
    // order.
    for (int k = 0; k < 8 && op.operands[k] != 0; ++k) operands.push_back(op.operands[k]);
    EXPECT_EQ(operands, t.operands) << row_name(i);
  }
}

// The row must have all bits of the given flags, whereas assembler_row() accepts any one in
// common. Flags of 0 match on the name alone, and the first match wins.
int index_of(const char *name, ppc_cpu_t flags = PPC | COMMON) {
  for (int i = 0; i < powerpc_num_opcodes; ++i)
    if (std::strcmp(powerpc_opcodes[i].name, name) == 0 && (powerpc_opcodes[i].flags & flags) == flags) return i;
  return -1;
}

// The orders the priority rules depend on.
TEST(PpcTables, RowOrder) {
  const std::pair<const char *, const char *> before[] = {
      {"li", "addi"},       {"lis", "addis"},    {"nop", "ori"},      {"rotlwi", "rlwinm"},
      {"clrlwi", "rlwinm"}, {"twlgti", "twi"},   {"blr", "bclr"},     {"mr", "or"},
      {"not", "nor"},       {"crset", "creqv"},  {"addi", "subi"},    {"addi", "la"},
      {"lwsync", "sync"},   {"ptesync", "sync"}, {"bdnzf-", "bdnzf"}, {"bc-", "bc"}};
  for (auto [a, b] : before) {
    // With flags of 0 this compares the first row of each name, whatever its dialect.
    int ia = index_of(a, 0), ib = index_of(b, 0);
    // A missing name gives -1, which would pass the less-than check below, so both must be found
    // first.
    ASSERT_GE(ia, 0) << a;
    ASSERT_GE(ib, 0) << b;
    EXPECT_LT(ia, ib) << a << " before " << b;
  }
  // The older row of a re-encoded mnemonic comes first, deprecated for the
  // newer CPU; mfcr is the exception, its POWER4 row with the optional mask
  // leads.
  int sync = index_of("sync"), msync = index_of("msync", PPC_OPCODE_BOOKE);
  EXPECT_LT(sync, msync);
  // Stricter than the pairs above: the two mfcr rows must be direct neighbours.
  EXPECT_EQ(index_of("mfcr", POWER4) + 1, index_of("mfcr", PPC | POWER | COMMON));
}

// Operand lists end at the first 0: five operands, and none at all.
TEST(PpcTables, OperandListsEndAtZero) {
  // Five is also the upper limit that OpcodeRows sets for every row.
  EXPECT_EQ(operand_count(powerpc_opcodes[index_of("rlwinm")]), 5);
  EXPECT_EQ(operand_count(powerpc_opcodes[index_of("blr")]), 0);
  EXPECT_EQ(operand_count(powerpc_opcodes[index_of("nop")]), 0);
}

TEST(PpcTables, Macros) {
  std::set<std::string> names;
  // The digit after each % becomes an unsigned number, so a character below '0' wraps to a huge
  // value and fails as well. Templates can therefore refer to operands 0 to 9 only.
  for (int i = 0; i < powerpc_num_macros; ++i) {
    const powerpc_macro &m = powerpc_macros[i];
    EXPECT_TRUE(names.insert(m.name).second) << m.name;
    // Every %N of the template names a written operand.
    for (const char *p = std::strchr(m.format, '%'); p; p = std::strchr(p + 1, '%'))
      EXPECT_LT(static_cast<unsigned>(p[1] - '0'), m.operands) << m.name;
  }
  // Rows 0 and 37 are the two ends of the 38 macros, so a row lost or inserted in between shows up
  // here too.
  EXPECT_STREQ(powerpc_macros[0].name, "extldi");
  EXPECT_STREQ(powerpc_macros[37].name, "clrlslwi.");
  EXPECT_STREQ(powerpc_macros[27].format, "rlinm %0,%1,%2,0,31-(%2)");
}

TEST(PpcParseCpu, Words) {
  constexpr ppc_cpu_t ANY = PPC_OPCODE_ANY, ALTIVEC = PPC_OPCODE_ALTIVEC;
  constexpr ppc_cpu_t VSX = PPC_OPCODE_VSX, CLASSIC = PPC_OPCODE_CLASSIC;
  constexpr ppc_cpu_t P32 = PPC_OPCODE_32;
  // The cases show that an unknown word gives 0 whatever the old dialect, that words are
  // case-sensitive, and that a prefix such as "pp" does not match. ALTIVEC and VSX survive a later
  // CPU word, so "altivec" and "ppc" give the same result in either order, while the word size is
  // replaced.
  struct {
    ppc_cpu_t dialect;
    const char *word;
    ppc_cpu_t expected;
  } cases[] = {
      {0, "foo", 0},
      {0, "PPC", 0},
      {PPC | P32 | CLASSIC, "pp", 0},
      {0, "any", ANY},
      {ANY, "ppc", ANY | PPC | P32 | CLASSIC},
      {0, "altivec", PPC | CLASSIC | ALTIVEC},
      {PPC | P32 | CLASSIC, "altivec", PPC | P32 | CLASSIC | ALTIVEC},
      {PPC | CLASSIC | ALTIVEC, "ppc", PPC | P32 | CLASSIC | ALTIVEC},
      {ALTIVEC, "power4", ALTIVEC | PPC | P64 | POWER4 | CLASSIC},
      {PPC | P64 | CLASSIC | VSX, "ppc", PPC | P32 | CLASSIC | VSX},
      // A CPU word drops the CPU bits of the old dialect.
      {PPC_OPCODE_POWER | PPC_OPCODE_POWER2 | P32, "ppc", PPC | P32 | CLASSIC},
      {0, "e500",
       PPC | PPC_OPCODE_BOOKE | PPC_OPCODE_SPE | PPC_OPCODE_ISEL | PPC_OPCODE_EFS | PPC_OPCODE_BRLOCK | PPC_OPCODE_PMR |
           PPC_OPCODE_CACHELCK | PPC_OPCODE_RFMCI | PPC_OPCODE_E500MC},
      {0, "spe", PPC | PPC_OPCODE_EFS | PPC_OPCODE_SPE},
      {0, "titan", PPC | P32 | PPC_OPCODE_BOOKE | PPC_OPCODE_PMR | PPC_OPCODE_RFMCI | PPC_OPCODE_TITAN},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ppc_parse_cpu(c.dialect, c.word), c.expected) << c.word << " on " << std::hex << c.dialect;
}

TEST(PpcParseCpu, OptionTable) {
  std::set<std::string> words;
  for (const ppc_opt &opt : ppc_opts) {
    // Options are looked up by word, so a repeated word would leave one of its entries out of
    // reach.
    EXPECT_TRUE(words.insert(opt.opt).second) << opt.opt;
    // An option may mark as sticky only bits that belong to the common sticky set.
    EXPECT_EQ(opt.sticky & ~PPC_OPCODE_STICKY, 0u) << opt.opt;
  }
  EXPECT_STREQ(ppc_opts[0].opt, "403");
  EXPECT_STREQ(ppc_opts[46].opt, "vsx");
  // Neither word size for these CPU words.
  for (const char *w : {"476", "e500", "e500mc", "e500x2", "efs", "750cl", "ppcps", "altivec", "spe", "vsx", "any"})
    EXPECT_EQ(ppc_parse_cpu(0, w) & WORD_SIZE, 0u) << w;
}

}  // namespace
