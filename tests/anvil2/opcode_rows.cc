// Prints, for every row of powerpc_opcodes that some CPU option word makes
// the assembler's choice for its mnemonic, one line: the option word, a
// source line with operand values the row's routines accept, the row's
// opcode and mask.  Then the rows no option word reaches, as "unreached
// NAME", and one line per macro: "macro WORD SOURCE".  The assembler tests
// assemble the lines and check each word against its row.
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "opcodes/ppc.h"

namespace {

// The dialect of one option word as the assembler completes it.
ppc_cpu_t dialect_of(const char *word) {
  ppc_cpu_t cpu = ppc_parse_cpu(0, word);
  if (cpu == 0 || cpu == PPC_OPCODE_ANY) cpu |= PPC_OPCODE_PPC | PPC_OPCODE_CLASSIC | PPC_OPCODE_32;
  return cpu;
}

// Whether the assembler enters a row for a dialect (its first rule).
bool qualifies(const powerpc_opcode &op, ppc_cpu_t cpu) {
  constexpr ppc_cpu_t mode = PPC_OPCODE_32 | PPC_OPCODE_64;
  return (op.flags & cpu & ~mode) != 0 &&
         ((op.flags & mode) == 0 || (op.flags & mode) == (cpu & mode) || (cpu & PPC_OPCODE_64_BRIDGE) != 0) &&
         (op.deprecated & cpu) == 0;
}

// The rows the assembler uses for each name in a dialect.
std::map<std::string, int> selection(ppc_cpu_t cpu) {
  std::map<std::string, int> chosen;
  for (int i = 0; i < powerpc_num_opcodes; i++)
    if (qualifies(powerpc_opcodes[i], cpu)) chosen.emplace(powerpc_opcodes[i].name, i);
  if (cpu & PPC_OPCODE_ANY)
    for (int i = 0; i < powerpc_num_opcodes; i++) chosen.emplace(powerpc_opcodes[i].name, i);
  return chosen;
}

// Operand text for one row: registers distinct and in the order the
// update, load-multiple and quadword rules want, immediates that every
// insert routine accepts.
std::string operands_of(const powerpc_opcode &op) {
  std::string text;
  int gpr = 0;
  bool in_parens = false;
  for (int k = 0; k < 8 && op.operands[k]; k++) {
    const powerpc_operand &o = powerpc_operands[op.operands[k]];
    if (o.flags & PPC_OPERAND_FAKE) continue;
    char value[32];
    if (o.flags & (PPC_OPERAND_GPR | PPC_OPERAND_GPR_0)) {
      static const int regs[] = {10, 5, 3, 7};
      snprintf(value, sizeof value, "%d", regs[gpr++ & 3]);
    } else if (o.flags & (PPC_OPERAND_FPR | PPC_OPERAND_VR | PPC_OPERAND_VSR | PPC_OPERAND_CR))
      snprintf(value, sizeof value, "%d", 1 + k);
    else if (o.flags & PPC_OPERAND_RELATIVE)
      snprintf(value, sizeof value, ".+8");
    else if (o.insert && o.bitm == 0xff)  // FXM: one field, or none for mfcr
      snprintf(value, sizeof value, (o.flags & PPC_OPERAND_OPTIONAL) ? "0" : "128");
    else if (o.insert && o.shift == 21 && (o.bitm == 0x1f || o.bitm == 0x1e))  // BO
      snprintf(value, sizeof value, "20");
    else if (o.insert && o.bitm == 0x3ff)  // SPR, TBR
      snprintf(value, sizeof value, "268");
    else if (o.flags & (PPC_OPERAND_PARENS | PPC_OPERAND_ABSOLUTE | PPC_OPERAND_DQ))
      snprintf(value, sizeof value, "16");
    else if (o.flags & PPC_OPERAND_PLUS1)
      snprintf(value, sizeof value, "1");
    else
      snprintf(value, sizeof value, "0");

    if (!text.empty() && !in_parens) text += ",";
    text += value;
    if (in_parens) {
      text += ")";
      in_parens = false;
    }
    if (o.flags & PPC_OPERAND_PARENS) {
      text += "(";
      in_parens = true;
    }
  }
  return text;
}

}  // namespace

int main() {
  std::vector<int> reached(powerpc_num_opcodes, 0);
  for (int w = 0; w < ppc_num_opts; w++) {
    const char *word = ppc_opts[w].opt;
    for (const auto &[name, row] : selection(dialect_of(word))) {
      if (reached[row]) continue;
      reached[row] = 1;
      const powerpc_opcode &op = powerpc_opcodes[row];
      printf("%s\t%s %s\t%08llx\t%08llx\n", word, op.name, operands_of(op).c_str(),
             static_cast<unsigned long long>(op.opcode), static_cast<unsigned long long>(op.mask));
    }
  }
  for (int i = 0; i < powerpc_num_opcodes; i++)
    if (!reached[i]) printf("unreached\t%s\n", powerpc_opcodes[i].name);

  for (int m = 0; m < powerpc_num_macros; m++) {
    const powerpc_macro &mac = powerpc_macros[m];
    const char *word = (mac.flags & PPC_OPCODE_64) ? "ppc64" : (mac.flags & PPC_OPCODE_PPC) ? "ppc" : "pwr";
    printf("macro\t%s\t%s 10,5,%s\n", word, mac.name, mac.operands == 4 ? "8,4" : "5");
  }
  return 0;
}
