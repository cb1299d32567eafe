// Round trip of every row: a word built from the row with operand values
// in range is printed in a dialect of the row, and the printed text, read
// back through the printed row's operands, gives the same word.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "opcodes/ppc.h"
#include "tests/opcodes/disasm.h"

namespace {

constexpr kodo_vma PC = 0x10000;
constexpr int NSI_OPERAND = 48;  // always rejected by the printer

// A dialect in which the row is used: its own bits less those it is
// deprecated for, without the bits shared by the POWER and PowerPC names.
ppc_cpu_t dialect_for(const powerpc_opcode &op) {
  ppc_cpu_t dialect = op.flags & ~op.deprecated;
  constexpr ppc_cpu_t shared = PPC_OPCODE_COMMON | PPC_OPCODE_601;
  constexpr ppc_cpu_t size = PPC_OPCODE_32 | PPC_OPCODE_64;
  if ((dialect & ~(shared | size)) != 0) dialect &= ~shared;
  return dialect;
}

int64_t field_value(const powerpc_operand &operand, uint64_t raw) {
  int64_t value = raw & operand.bitm;
  if ((operand.flags & PPC_OPERAND_SIGNED) != 0) {
    int64_t top = operand.bitm & ~(operand.bitm >> 1);
    value = (value ^ top) - top;
  }
  return value;
}

uint64_t insert(const powerpc_operand &operand, uint64_t insn, int64_t value, ppc_cpu_t dialect, const char **message) {
  if (operand.insert != nullptr) return operand.insert(insn, value, dialect, message);
  return insn | ((static_cast<uint64_t>(value) & operand.bitm) << operand.shift);
}

// Reads one printed operand back as a value; false when the text does not
// read.
bool read_operand(const powerpc_operand &operand, const std::string &text, int64_t *value) {
  const char *s = text.c_str();
  char *end = nullptr;
  uint64_t flags = operand.flags;
  if ((flags & (PPC_OPERAND_RELATIVE | PPC_OPERAND_ABSOLUTE)) != 0) {
    if (std::strncmp(s, "0x", 2) != 0) return false;
    uint64_t address = std::strtoull(s + 2, &end, 16);
    if (*end != 0) return false;
    *value = (flags & PPC_OPERAND_RELATIVE) != 0 ? static_cast<int64_t>(address - PC) : static_cast<int64_t>(address);
    return true;
  }
  if ((flags & PPC_OPERAND_CR) != 0 &&
      (std::strncmp(s, "4*cr", 4) == 0 || !std::isdigit(static_cast<unsigned char>(*s)))) {
    int64_t cr = 0;
    if (std::strncmp(s, "4*cr", 4) == 0) {
      cr = std::strtol(s + 4, &end, 10);
      if (*end != '+') return false;
      s = end + 1;
    } else if (std::strncmp(s, "cr", 2) == 0) {
      *value = std::strtol(s + 2, &end, 10);
      return *end == 0;
    }
    for (int bit = 0; bit < 4; ++bit)
      if (std::strcmp(s, cbnames[bit]) == 0) {
        *value = cr * 4 + bit;
        return true;
      }
    return false;
  }
  const char *prefixes[] = {"fsl", "fcr", "vs", "r", "f", "v"};
  for (const char *prefix : prefixes) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) == 0 && std::isdigit(static_cast<unsigned char>(s[n]))) {
      s += n;
      break;
    }
  }
  *value = std::strtoll(s, &end, 10);
  return end != s && *end == 0;
}

// The word that TEXT stands for as row W, or false when it does not read.
bool encode(const powerpc_opcode &w, const std::string &text, ppc_cpu_t dialect, uint64_t *word) {
  size_t blank = text.find(' ');
  std::string name = text.substr(0, blank);
  if (name != w.name) return false;
  std::vector<std::string> tokens;
  if (blank != std::string::npos) {
    std::string rest = text.substr(
        text.find_first_not_of(' ', blank) == std::string::npos ? text.size() : text.find_first_not_of(' ', blank));
    std::string token;
    for (char c : rest) {
      if (c == ',' || c == '(') {
        tokens.push_back(token);
        token.clear();
      } else if (c != ')') {
        token += c;
      }
    }
    if (!token.empty() || !rest.empty()) tokens.push_back(token);
  }
  size_t written = 0, optional = 0;
  for (const unsigned char *o = w.operands; *o != 0; ++o) {
    uint64_t flags = powerpc_operands[*o].flags;
    if ((flags & PPC_OPERAND_FAKE) != 0) continue;
    ++written;
    if ((flags & PPC_OPERAND_OPTIONAL) != 0) ++optional;
  }
  bool skip_optional = tokens.size() == written - optional && optional != 0;
  if (!skip_optional && tokens.size() != written) return false;
  uint64_t insn = w.opcode;
  size_t next = 0;
  const char *message = nullptr;
  for (const unsigned char *o = w.operands; *o != 0; ++o) {
    const powerpc_operand &operand = powerpc_operands[*o];
    if ((operand.flags & PPC_OPERAND_FAKE) != 0 || (skip_optional && (operand.flags & PPC_OPERAND_OPTIONAL) != 0)) {
      if (operand.insert != nullptr) insn = operand.insert(insn, 0, dialect, &message);
      continue;
    }
    int64_t value;
    if (!read_operand(operand, tokens[next++], &value)) return false;
    insn = insert(operand, insn, value, dialect, &message);
  }
  *word = insn;
  return true;
}

const powerpc_opcode *row_by_text(const std::string &text, int limit, uint64_t word, ppc_cpu_t dialect) {
  std::string name = text.substr(0, text.find(' '));
  for (int i = 0; i <= limit; ++i) {
    const powerpc_opcode &op = powerpc_opcodes[i];
    if ((word & op.mask) == op.opcode && (op.flags & dialect) != 0 && (op.deprecated & dialect) == 0 && name == op.name)
      return &op;
  }
  return nullptr;
}

TEST(PpcRoundTrip, EveryRow) {
  std::mt19937_64 random(20261221);
  std::vector<std::string> failures;
  for (int r = 0; r < powerpc_num_opcodes; ++r) {
    const powerpc_opcode &row = powerpc_opcodes[r];
    ppc_cpu_t dialect = dialect_for(row);
    int good = 0;
    std::string failure;
    for (int trial = 0; trial < 48 && failure.empty(); ++trial) {
      // Values: all zero, all ones, then random, now and then one bit.
      uint64_t insn = row.opcode;
      const char *message = nullptr;
      for (const unsigned char *o = row.operands; *o != 0; ++o) {
        const powerpc_operand &operand = powerpc_operands[*o];
        uint64_t raw = trial == 0 ? 0 : trial == 1 ? ~uint64_t{0} : random();
        if (trial > 1 && raw % 4 == 0) raw = uint64_t{1} << (raw >> 2) % 32;
        int64_t value = (operand.flags & PPC_OPERAND_FAKE) ? 0 : field_value(operand, raw);
        insn = insert(operand, insn, value, dialect, &message);
      }
      // Values the assembler rejects, or that make another instruction of
      // the word (a one-bit mask selects mfocrf), are not tried.
      if (message != nullptr || (insn & row.mask) != row.opcode) continue;
      // Values the row itself rejects are not an encoding of the row.
      int invalid = 0;
      for (const unsigned char *o = row.operands; *o != 0; ++o) {
        const powerpc_operand &operand = powerpc_operands[*o];
        if (operand.extract != nullptr && *o != NSI_OPERAND) operand.extract(insn, dialect, &invalid);
      }
      if (invalid) continue;

      // Run the printer with the row's dialect.
      std::string text =
          disasm_test::print_word(static_cast<uint32_t>(insn), nullptr, PC, 0, print_insn_big_powerpc, dialect).text;

      char where[64];
      std::snprintf(where, sizeof where, " (row %d, word 0x%08llx): ", r, static_cast<unsigned long long>(insn));
      const powerpc_opcode *w = row_by_text(text, r, insn, dialect);
      if (w == nullptr) {
        failure = std::string(row.name) + where + "printed \"" + text + "\"";
        break;
      }
      // An earlier row that fixes fewer bits must not take the word.
      if (w != &row && (w->mask & row.mask) == w->mask && w->mask != row.mask) {
        failure = std::string(row.name) + where + "taken by more general \"" + text + "\"";
        break;
      }
      uint64_t back;
      if (!encode(*w, text, dialect, &back) || back != insn) {
        failure = std::string(row.name) + where + "\"" + text + "\" does not read back";
        break;
      }
      ++good;
    }
    if (failure.empty() && good == 0) failure = std::string(row.name) + ": no encoding found";
    if (!failure.empty()) failures.push_back(failure);
  }
  std::string report;
  for (size_t i = 0; i < failures.size() && i < 40; ++i) report += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " rows fail:\n" << report;
}

}  // namespace
