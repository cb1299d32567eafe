// Random words in every dialect: the printer never fails, and prints the row
// that a plain scan of the table picks for the word, or the form for an
// unknown word.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "opcodes/ppc.h"
#include "tests/opcodes/disasm.h"

namespace {

// The dialect the printer makes of the -M words (all CPU words here).
ppc_cpu_t dialect_of(const std::string &options) {
  ppc_cpu_t dialect = 0;
  size_t start = 0;
  while (!options.empty()) {
    size_t comma = options.find(',', start);
    dialect = ppc_parse_cpu(dialect, options.substr(start, comma - start).c_str());
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if ((dialect & ~(PPC_OPCODE_32 | PPC_OPCODE_64)) == 0) dialect |= 0x10269;
  return dialect;
}

// The row the priority rules pick for WORD, by a plain scan of the whole
// table: the first row that fits, its operands' extract routines
// accepting the word; with ANY and no match, the scan again with every
// other dialect bit.  Null for an unknown word.
const powerpc_opcode *first_fitting_row(uint32_t word, ppc_cpu_t dialect) {
  ppc_cpu_t current = dialect;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < powerpc_num_opcodes; ++i) {
      const powerpc_opcode &op = powerpc_opcodes[i];
      if ((word & op.mask) != op.opcode || (op.flags & current) == 0 || (op.deprecated & dialect) != 0) continue;
      int invalid = 0;
      for (const unsigned char *o = op.operands; *o != 0; ++o)
        if (powerpc_operands[*o].extract != nullptr) powerpc_operands[*o].extract(word, current, &invalid);
      if (!invalid) return &op;
    }
    if ((dialect & PPC_OPCODE_ANY) == 0) break;
    current = ~PPC_OPCODE_ANY;
  }
  return nullptr;
}

TEST(PpcRandomWords, EveryDialect) {
  std::vector<std::string> words = {""};
  for (const ppc_opt &opt : ppc_opts) words.push_back(opt.opt);
  words.push_back("pwr,any");
  std::mt19937 random(1221);
  int failures = 0;
  for (const std::string &options : words) {
    for (int n = 0; n < 3000 && failures < 20; ++n) {
      uint32_t word = random();
      // Half the words keep the low bits of a real row, so that the
      // operand routines see realistic fields.
      if (n % 2 == 1) {
        const powerpc_opcode &op = powerpc_opcodes[random() % powerpc_num_opcodes];
        word = static_cast<uint32_t>(op.opcode | (word & ~op.mask));
      }
      auto r = disasm_test::print_word(word, options.empty() ? nullptr : options.c_str(), 0x2000);
      const powerpc_opcode *row = first_fitting_row(word, dialect_of(options));
      char unknown[32];
      std::snprintf(unknown, sizeof unknown, ".long 0x%x", word);
      std::string name = r.text.substr(0, r.text.find(' '));
      bool ok = r.length == 4 && (row == nullptr ? r.text == unknown : name == row->name);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << std::hex << "0x" << word << " -M " << options << ": \"" << r.text << "\"";
      }
    }
  }
}

}  // namespace
