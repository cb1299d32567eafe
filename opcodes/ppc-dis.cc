// The CPU option words, and the PowerPC instruction printer.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "opcodes/dis-asm.h"
#include "opcodes/opintl.h"
#include "opcodes/ppc.h"

namespace {

constexpr ppc_cpu_t PPC = PPC_OPCODE_PPC;
constexpr ppc_cpu_t P32 = PPC_OPCODE_32;
constexpr ppc_cpu_t P64 = PPC_OPCODE_64;
constexpr ppc_cpu_t CLASSIC = PPC_OPCODE_CLASSIC;
constexpr ppc_cpu_t ALTIVEC = PPC_OPCODE_ALTIVEC;
constexpr ppc_cpu_t BOOKE = PPC_OPCODE_BOOKE;
constexpr ppc_cpu_t POWER4 = PPC_OPCODE_POWER4;
constexpr ppc_cpu_t POWER5 = PPC_OPCODE_POWER5;
constexpr ppc_cpu_t POWER6 = PPC_OPCODE_POWER6;
constexpr ppc_cpu_t POWER7 = PPC_OPCODE_POWER7;
constexpr ppc_cpu_t ISEL = PPC_OPCODE_ISEL;
constexpr ppc_cpu_t RFMCI = PPC_OPCODE_RFMCI;
constexpr ppc_cpu_t PMR = PPC_OPCODE_PMR;
constexpr ppc_cpu_t CHLK = PPC_OPCODE_CACHELCK;
// The e500 family: signal processing, embedded floating point and the
// branch-buffer lock come with the core.
constexpr ppc_cpu_t E500 =
    PPC | BOOKE | PPC_OPCODE_SPE | ISEL | PPC_OPCODE_EFS | PPC_OPCODE_BRLOCK | PMR | CHLK | RFMCI | PPC_OPCODE_E500MC;

}  // namespace

const struct ppc_opt ppc_opts[ppc_num_opts] = {
    {"403", PPC | P32 | PPC_OPCODE_403 | CLASSIC, 0},
    {"405", PPC | P32 | PPC_OPCODE_403 | CLASSIC | PPC_OPCODE_405, 0},
    {"440", PPC | P32 | BOOKE | PPC_OPCODE_440 | ISEL | RFMCI, 0},
    {"464", PPC | P32 | BOOKE | PPC_OPCODE_440 | ISEL | RFMCI, 0},
    {"476", PPC | PPC_OPCODE_440 | POWER4 | CLASSIC | ISEL | POWER5 | PPC_OPCODE_476, 0},
    {"601", PPC | P32 | PPC_OPCODE_601 | CLASSIC, 0},
    {"603", PPC | P32 | CLASSIC, 0},
    {"604", PPC | P32 | CLASSIC, 0},
    {"620", PPC | P64 | CLASSIC, 0},
    {"7400", PPC | P32 | ALTIVEC | CLASSIC, 0},
    {"7410", PPC | P32 | ALTIVEC | CLASSIC, 0},
    {"7450", PPC | P32 | ALTIVEC | CLASSIC, 0},
    {"7455", PPC | P32 | ALTIVEC | CLASSIC, 0},
    {"750cl", PPC | PPC_OPCODE_PPCPS, 0},
    {"a2", PPC | P64 | POWER4 | CLASSIC | ISEL | CHLK | POWER5 | PPC_OPCODE_A2, 0},
    {"altivec", PPC | CLASSIC, ALTIVEC},
    {"any", 0, PPC_OPCODE_ANY},
    {"booke", PPC | P32 | BOOKE, 0},
    {"booke32", PPC | P32 | BOOKE, 0},
    {"cell", PPC | P64 | ALTIVEC | POWER4 | CLASSIC | PPC_OPCODE_CELL, 0},
    {"com", P32 | PPC_OPCODE_COMMON, 0},
    {"e300", PPC | P32 | CLASSIC | PPC_OPCODE_E300, 0},
    {"e500", E500, 0},
    {"e500mc", PPC | BOOKE | ISEL | PMR | CHLK | RFMCI | PPC_OPCODE_E500MC, 0},
    {"e500mc64", PPC | P64 | BOOKE | POWER7 | ISEL | PMR | CHLK | RFMCI | POWER5 | POWER6, 0},
    {"e500x2", E500, 0},
    {"efs", PPC | PPC_OPCODE_EFS, 0},
    {"power4", PPC | P64 | POWER4 | CLASSIC, 0},
    {"power5", PPC | P64 | POWER4 | CLASSIC | POWER5, 0},
    {"power6", PPC | P64 | ALTIVEC | POWER4 | CLASSIC | POWER5 | POWER6, 0},
    {"power7", PPC | P64 | ALTIVEC | POWER4 | POWER7 | CLASSIC | ISEL | POWER5 | POWER6 | PPC_OPCODE_VSX, 0},
    {"ppc", PPC | P32 | CLASSIC, 0},
    {"ppc32", PPC | P32 | CLASSIC, 0},
    {"ppc64", PPC | P64 | CLASSIC, 0},
    {"ppc64bridge", PPC | P64 | PPC_OPCODE_64_BRIDGE | CLASSIC, 0},
    {"ppcps", PPC | PPC_OPCODE_PPCPS, 0},
    {"pwr", PPC_OPCODE_POWER | P32, 0},
    {"pwr2", PPC_OPCODE_POWER | PPC_OPCODE_POWER2 | P32, 0},
    {"pwr4", PPC | P64 | POWER4 | CLASSIC, 0},
    {"pwr5", PPC | P64 | POWER4 | CLASSIC | POWER5, 0},
    {"pwr5x", PPC | P64 | POWER4 | CLASSIC | POWER5, 0},
    {"pwr6", PPC | P64 | ALTIVEC | POWER4 | CLASSIC | POWER5 | POWER6, 0},
    {"pwr7", PPC | P64 | ALTIVEC | POWER4 | POWER7 | CLASSIC | ISEL | POWER5 | POWER6 | PPC_OPCODE_VSX, 0},
    {"pwrx", PPC_OPCODE_POWER | PPC_OPCODE_POWER2 | P32, 0},
    {"spe", PPC | PPC_OPCODE_EFS, PPC_OPCODE_SPE},
    {"titan", PPC | P32 | BOOKE | PMR | RFMCI | PPC_OPCODE_TITAN, 0},
    {"vsx", PPC | CLASSIC, PPC_OPCODE_VSX},
};

ppc_cpu_t ppc_parse_cpu(ppc_cpu_t dialect, const char *word) {
  for (const ppc_opt &opt : ppc_opts) {
    if (std::strcmp(opt.opt, word) != 0) continue;
    ppc_cpu_t keep = dialect & (PPC_OPCODE_STICKY & 0xffffffff);
    if (opt.sticky != 0) {
      keep |= opt.sticky;
      // A word such as "altivec" only adds its bit to a dialect that
      // already names a CPU.
      constexpr ppc_cpu_t cpu_bits = 0x7fffffff & ~(PPC_OPCODE_ANY | PPC_OPCODE_ALTIVEC | PPC_OPCODE_SPE);
      if ((dialect & cpu_bits) != 0) return keep | dialect;
    }
    return keep | opt.cpu;
  }
  return 0;
}

const char *const cbnames[4] = {"lt", "gt", "eq", "so"};

namespace {

// The rows that can fit a word.  Rows are found by primary opcode; where it
// pays, the rows of a primary opcode are listed for each value of a few
// identifying bits of the word (the low 11 bits for the X, XO, XL, VX, XX
// and A forms; BO, the condition bits of BI, AA and LK for the conditional
// branches), and a long list again by the bits most of its rows fix (the
// special-register number of mfspr, BO of bclr).  Lists keep table order,
// and a row that leaves key bits free stands in every list it can fit.

// One list of rows or, when BITS is not 0, a split list: the list for the
// value KEY of the word's BITS is opcode_index::lists[SUB + KEY].
struct row_list {
  unsigned begin = 0, end = 0;  // into opcode_index::rows
  uint64_t bits = 0;
  unsigned sub = 0;
};

struct opcode_index {
  std::vector<unsigned short> rows;
  std::vector<row_list> lists;
  unsigned primary[64];  // a list in lists for each primary opcode
};

// The bits of INSN under BITS, packed from the low end.
unsigned gather(uint64_t insn, uint64_t bits) {
  unsigned key = 0, out = 0;
  for (; bits != 0; bits &= bits - 1, ++out) key |= ((insn >> __builtin_ctzll(bits)) & 1) << out;
  return key;
}

// Splits list L of IX by BITS when every row stands in few lists; false
// when that does not pay.
bool split(opcode_index &ix, unsigned l, uint64_t bits) {
  std::vector<unsigned short> rows(ix.rows.begin() + ix.lists[l].begin, ix.rows.begin() + ix.lists[l].end);
  unsigned keys = 1u << __builtin_popcountll(bits);
  uint64_t entries = 0;
  for (unsigned short r : rows) entries += uint64_t{1} << __builtin_popcountll(bits & ~powerpc_opcodes[r].mask);
  if (entries > 4 * keys) return false;
  std::vector<std::vector<unsigned short>> parts(keys);
  for (unsigned short r : rows) {
    const powerpc_opcode &opcode = powerpc_opcodes[r];
    uint64_t free_bits = bits & ~opcode.mask;
    for (uint64_t subset = free_bits;; subset = (subset - 1) & free_bits) {
      parts[gather(opcode.opcode | subset, bits)].push_back(r);
      if (subset == 0) break;
    }
  }
  unsigned sub = static_cast<unsigned>(ix.lists.size());
  for (const auto &part : parts) {
    row_list list;
    list.begin = static_cast<unsigned>(ix.rows.size());
    ix.rows.insert(ix.rows.end(), part.begin(), part.end());
    list.end = static_cast<unsigned>(ix.rows.size());
    ix.lists.push_back(list);
  }
  ix.lists[l].bits = bits;
  ix.lists[l].sub = sub;
  return true;
}

// The bits outside TAKEN that at least half the rows of list L fix, at most
// ten of them, those fixed most often first.
uint64_t common_bits(const opcode_index &ix, unsigned l, uint64_t taken) {
  int count[32] = {};
  const row_list &list = ix.lists[l];
  for (unsigned i = list.begin; i < list.end; ++i)
    for (int bit = 0; bit < 32; ++bit)
      if ((powerpc_opcodes[ix.rows[i]].mask >> bit) & 1) ++count[bit];
  uint64_t bits = 0;
  for (int n = 0; n < 10; ++n) {
    int best = -1;
    for (int bit = 0; bit < 26; ++bit)
      if (!((taken | bits) >> bit & 1) && (best < 0 || count[bit] > count[best])) best = bit;
    if (best < 0 || 2 * count[best] < static_cast<int>(list.end - list.begin)) break;
    bits |= uint64_t{1} << best;
  }
  return bits;
}

constexpr uint64_t XO_BITS = 0x7ff;
constexpr uint64_t BRANCH_BITS = (0x1f << 21) | (0x3 << 16) | 0x3;
constexpr unsigned LONG_LIST = 16;

const opcode_index &build_index() {
  static const opcode_index index = [] {
    opcode_index ix;
    ix.rows.reserve(powerpc_num_opcodes);
    for (int r = 0; r < powerpc_num_opcodes; ++r) ix.rows.push_back(static_cast<unsigned short>(r));
    int row = 0;
    for (unsigned op = 0; op < 64; ++op) {
      row_list list;
      list.begin = row;
      while (row < powerpc_num_opcodes && PPC_OP(powerpc_opcodes[row].opcode) == op) ++row;
      list.end = row;
      ix.primary[op] = static_cast<unsigned>(ix.lists.size());
      ix.lists.push_back(list);
    }
    for (unsigned op = 0; op < 64; ++op) {
      unsigned l = ix.primary[op];
      if (ix.lists[l].end - ix.lists[l].begin < LONG_LIST) continue;
      uint64_t bits = op == 16 ? BRANCH_BITS : XO_BITS;
      if (!split(ix, l, bits)) continue;
      unsigned keys = 1u << __builtin_popcountll(bits);
      for (unsigned k = 0; k < keys; ++k) {
        unsigned part = ix.lists[l].sub + k;
        if (ix.lists[part].end - ix.lists[part].begin < LONG_LIST) continue;
        uint64_t more = common_bits(ix, part, bits | 0xfc000000);
        if (more != 0) split(ix, part, more);
      }
    }
    return ix;
  }();
  return index;
}

// The dialect from the -M words of INFO.
ppc_cpu_t options_dialect(const disassemble_info *info) {
  ppc_cpu_t dialect = 0;
  if (info->disassembler_options != nullptr) {
    const char *text = info->disassembler_options;
    while (true) {
      const char *comma = std::strchr(text, ',');
      std::string word(text, comma != nullptr ? comma - text : std::strlen(text));
      ppc_cpu_t parsed = ppc_parse_cpu(dialect, word.c_str());
      if (parsed != 0)
        dialect = parsed;
      else if (word == "32")
        dialect = (dialect & ~PPC_OPCODE_64) | PPC_OPCODE_32;
      else if (word == "64")
        dialect = (dialect & ~PPC_OPCODE_32) | PPC_OPCODE_64;
      else
        std::fprintf(stderr, _("warning: ignoring unknown -M%s option\n"), word.c_str());
      if (comma == nullptr) break;
      text = comma + 1;
    }
  }
  // No CPU named: the classic PowerPC with AltiVec, taking the 601's POWER
  // mnemonics too, in the file's word size.
  if ((dialect & ~(PPC_OPCODE_32 | PPC_OPCODE_64)) == 0) {
    dialect |= PPC_OPCODE_PPC | PPC_OPCODE_601 | PPC_OPCODE_COMMON | PPC_OPCODE_ALTIVEC | PPC_OPCODE_CLASSIC;
    dialect |= info->mach == kodo_mach_ppc64 ? PPC_OPCODE_64 : PPC_OPCODE_32;
  }
  return dialect;
}

// The dialect cell of INFO, made on first use; null when it cannot be
// allocated.
ppc_cpu_t *powerpc_init_dialect(disassemble_info *info) {
  if (info->private_data == nullptr) {
    ppc_cpu_t *cell = static_cast<ppc_cpu_t *>(std::calloc(1, sizeof(ppc_cpu_t)));
    if (cell == nullptr) return nullptr;
    *cell = options_dialect(info);
    info->private_data = cell;
  }
  return static_cast<ppc_cpu_t *>(info->private_data);
}

int64_t operand_value(const powerpc_operand &operand, uint64_t insn, ppc_cpu_t dialect) {
  if (operand.extract != nullptr) {
    int invalid = 0;
    return operand.extract(insn, dialect, &invalid);
  }
  int64_t value = (insn >> operand.shift) & operand.bitm;
  if ((operand.flags & PPC_OPERAND_SIGNED) != 0) {
    int64_t top = operand.bitm & ~(operand.bitm >> 1);
    value = (value ^ top) - top;
  }
  return value;
}

// Whether the optional operands from OPINDEX on can all be left out.
bool skip_optional_operands(const unsigned char *opindex, uint64_t insn, ppc_cpu_t dialect) {
  for (; *opindex != 0; ++opindex) {
    const powerpc_operand &operand = powerpc_operands[*opindex];
    if ((operand.flags & PPC_OPERAND_NEXT) != 0 ||
        ((operand.flags & PPC_OPERAND_OPTIONAL) != 0 && operand_value(operand, insn, dialect) != 0))
      return false;
  }
  return true;
}

// The first row of the word's primary opcode that fits INSN in DIALECT;
// DEPRECATED_DIALECT is the dialect the caller asked for.
bool fits(const powerpc_opcode &opcode, uint64_t insn, ppc_cpu_t dialect, ppc_cpu_t deprecated_dialect) {
  if ((insn & opcode.mask) != opcode.opcode || (opcode.flags & dialect) == 0 ||
      (opcode.deprecated & deprecated_dialect) != 0)
    return false;
  int invalid = 0;
  for (const unsigned char *opindex = opcode.operands; *opindex != 0; ++opindex) {
    const powerpc_operand &operand = powerpc_operands[*opindex];
    if (operand.extract != nullptr) operand.extract(insn, dialect, &invalid);
  }
  return !invalid;
}

const powerpc_opcode *lookup(uint64_t insn, ppc_cpu_t dialect, ppc_cpu_t deprecated_dialect) {
  const opcode_index &index = build_index();
  const row_list *list = &index.lists[index.primary[PPC_OP(insn)]];
  while (list->bits != 0) list = &index.lists[list->sub + gather(insn, list->bits)];
  for (unsigned i = list->begin; i < list->end; ++i) {
    const powerpc_opcode &opcode = powerpc_opcodes[index.rows[i]];
    if (fits(opcode, insn, dialect, deprecated_dialect)) return &opcode;
  }
  return nullptr;
}

void print_operand(const powerpc_operand &operand, int64_t value, kodo_vma memaddr, ppc_cpu_t dialect,
                   disassemble_info *info) {
  long v = static_cast<long>(value);
  uint64_t flags = operand.flags;
  if ((flags & PPC_OPERAND_GPR) != 0 || ((flags & PPC_OPERAND_GPR_0) != 0 && value != 0))
    info->fprintf_func(info->stream, "r%ld", v);
  else if ((flags & PPC_OPERAND_FPR) != 0)
    info->fprintf_func(info->stream, "f%ld", v);
  else if ((flags & PPC_OPERAND_VR) != 0)
    info->fprintf_func(info->stream, "v%ld", v);
  else if ((flags & PPC_OPERAND_VSR) != 0)
    info->fprintf_func(info->stream, "vs%ld", v);
  else if ((flags & PPC_OPERAND_RELATIVE) != 0)
    info->print_address_func(memaddr + value, info);
  else if ((flags & PPC_OPERAND_ABSOLUTE) != 0)
    info->print_address_func(static_cast<kodo_vma>(value) & 0xffffffff, info);
  else if ((flags & PPC_OPERAND_FSL) != 0)
    info->fprintf_func(info->stream, "fsl%ld", v);
  else if ((flags & PPC_OPERAND_FCR) != 0)
    info->fprintf_func(info->stream, "fcr%ld", v);
  else if ((flags & PPC_OPERAND_UDI) != 0)
    info->fprintf_func(info->stream, "%ld", v);
  else if ((flags & PPC_OPERAND_CR) != 0 && (dialect & PPC_OPCODE_PPC) != 0) {
    if (operand.bitm == 7) {
      info->fprintf_func(info->stream, "cr%ld", v);
    } else {
      int cr = static_cast<int>(value >> 2);
      if (cr != 0) info->fprintf_func(info->stream, "4*cr%d+", cr);
      info->fprintf_func(info->stream, "%s", cbnames[value & 3]);
    }
  } else {
    info->fprintf_func(info->stream, "%ld", v);
  }
}

int print_insn_powerpc(kodo_vma memaddr, disassemble_info *info, bool bigendian, ppc_cpu_t dialect) {
  unsigned char buffer[4];
  int status = info->read_memory_func(memaddr, buffer, 4, info);
  if (status != 0) {
    info->memory_error_func(status, memaddr, info);
    return -1;
  }
  uint64_t insn;
  if (bigendian)
    insn = (uint64_t{buffer[0]} << 24) | (uint64_t{buffer[1]} << 16) | (uint64_t{buffer[2]} << 8) | buffer[3];
  else
    insn = (uint64_t{buffer[3]} << 24) | (uint64_t{buffer[2]} << 16) | (uint64_t{buffer[1]} << 8) | buffer[0];

  ppc_cpu_t current = dialect;
  const powerpc_opcode *opcode = lookup(insn, current, dialect);
  if (opcode == nullptr && (dialect & PPC_OPCODE_ANY) != 0) {
    current = ~PPC_OPCODE_ANY;
    opcode = lookup(insn, current, dialect);
  }
  if (opcode == nullptr) {
    info->fprintf_func(info->stream, ".long 0x%lx", static_cast<unsigned long>(insn));
    return 4;
  }

  if (opcode->operands[0] != 0)
    info->fprintf_func(info->stream, "%-7s ", opcode->name);
  else
    info->fprintf_func(info->stream, "%s", opcode->name);

  bool need_comma = false, need_paren = false;
  int skip_optional = -1;  // undecided
  for (const unsigned char *opindex = opcode->operands; *opindex != 0; ++opindex) {
    const powerpc_operand &operand = powerpc_operands[*opindex];
    if ((operand.flags & PPC_OPERAND_FAKE) != 0) continue;
    if ((operand.flags & PPC_OPERAND_OPTIONAL) != 0) {
      if (skip_optional < 0) skip_optional = skip_optional_operands(opindex, insn, current);
      if (skip_optional) continue;
    }
    int64_t value = operand_value(operand, insn, current);
    if (need_comma) info->fprintf_func(info->stream, ",");
    print_operand(operand, value, memaddr, current, info);
    if (need_paren) {
      info->fprintf_func(info->stream, ")");
      need_paren = false;
    }
    need_comma = true;
    if ((operand.flags & PPC_OPERAND_PARENS) != 0) {
      info->fprintf_func(info->stream, "(");
      need_comma = false;
      need_paren = true;
    }
  }
  return 4;
}

}  // namespace

int print_insn_big_powerpc(kodo_vma memaddr, disassemble_info *info) {
  ppc_cpu_t *dialect = powerpc_init_dialect(info);
  if (dialect == nullptr) return -1;
  return print_insn_powerpc(memaddr, info, true, *dialect);
}

int print_insn_little_powerpc(kodo_vma memaddr, disassemble_info *info) {
  ppc_cpu_t *dialect = powerpc_init_dialect(info);
  if (dialect == nullptr) return -1;
  return print_insn_powerpc(memaddr, info, false, *dialect);
}

int print_insn_rs6000(kodo_vma memaddr, disassemble_info *info) {
  return print_insn_powerpc(memaddr, info, true, PPC_OPCODE_POWER);
}

void print_ppc_disassembler_options(FILE *stream) {
  std::fprintf(stream, _("\nThe following PPC specific disassembler options "
                         "are supported for use with\nthe -M switch:\n"));
  int col = 0;
  for (const ppc_opt &opt : ppc_opts) {
    col += std::fprintf(stream, " %s,", opt.opt);
    if (col > 66) {
      std::fprintf(stream, "\n");
      col = 0;
    }
  }
  std::fprintf(stream, " 32, 64\n");
}
