// Random words in every dialect: the printer never fails, and prints either
// a row that fits the word or the form for an unknown word.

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

bool fits_some_row(uint32_t word, const std::string &name, ppc_cpu_t dialect) {
  // Without a match in the dialect, ANY retries with every other bit.
  ppc_cpu_t flags = (dialect & PPC_OPCODE_ANY) != 0 ? ~PPC_OPCODE_ANY : dialect;
  for (int i = 0; i < powerpc_num_opcodes; ++i) {
    const powerpc_opcode &op = powerpc_opcodes[i];
    if ((word & op.mask) == op.opcode && (op.flags & flags) != 0 &&
        (op.deprecated & dialect) == 0 && name == op.name)
      return true;
  }
  return false;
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
      auto r = disasm_test::print_word(word, options.empty() ? nullptr : options.c_str(),
                                       0x2000);
      bool ok = r.length == 4;
      char unknown[32];
      std::snprintf(unknown, sizeof unknown, ".long 0x%x", word);
      if (ok && r.text != unknown) {
        std::string name = r.text.substr(0, r.text.find(' '));
        ok = fits_some_row(word, name, dialect_of(options));
      }
      if (!ok) {
        ++failures;
        ADD_FAILURE() << std::hex << "0x" << word << " -M " << options << ": \"" << r.text
                      << "\"";
      }
    }
  }
}

}  // namespace
