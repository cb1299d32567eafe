// The PowerPC layer's set-up side: options, CPU dialect, output format and
// machine, the opcode and macro hash tables with their start-up checks,
// register names, the PowerPC directives, APUinfo words and the small hooks
// the generic assembler calls.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "quill/safe-ctype.h"
#include "smithy/as.h"
#include "quill/getopt.h"

// ---------------------------------------------------------------- state

ppc_cpu_t ppc_cpu = 0;
// Set by -a64 and cleared by -a32. It selects the target format, the machine, the default
// dialect's 32/64 bit, the CIE data alignment and the size of a .tc entry, so it must be settled
// before those are computed.
int ppc_obj64 = 0;
// Becomes 1 once an endian option has been seen. md_begin tests it, so that its big-endian default
// does not override a choice from the command line.
int set_target_endian = 0;
// Gathers the ELF header bits from the options by OR. md_begin hands them to the output file if at
// least one is set and -msolaris is not in force.
uint32_t ppc_flags = 0;
ppc_shlib_kind shlib = SHLIB_NONE;
int reg_names_p = 0;
int msolaris = 0;
// Gates ppc_parse_name: while it is zero, names such as "lt" or "cr1" are left for the generic
// assembler to treat as ordinary names.
int cr_operand = 0;
// This is only the 32-bit value. md_begin sets it again from ppc_obj64, giving -8 for 64-bit
// objects and -4 otherwise.
int ppc_cie_data_alignment = -4;

// A pointer rather than an array, unlike its neighbours, because -msolaris and -mno-solaris switch
// it between "#!" and "#".
const char *ppc_comment_chars = "#";
const char ppc_line_comment_chars[] = "#";
const char ppc_line_separator_chars[] = ";";
const char EXP_CHARS[] = "eE";
const char FLT_CHARS[] = "dD";
const char ppc_symbol_chars[] = "%[";

// ELF header flags of the options.
constexpr uint32_t PPC_EF_RELOCATABLE_LIB = 0x8000;
constexpr uint32_t PPC_EF_RELOCATABLE = 0x10000;
constexpr uint32_t PPC_EF_EMB = 0x80000000u;

// Both tables are rebuilt whenever .machine changes the dialect, so a pointer to the table itself
// must not be kept across that directive. The values are pointers into the shared static tables
// and outlive a rebuild.
asm_hash_table *ppc_hash;        // mnemonic -> powerpc_opcode
asm_hash_table *ppc_macro_hash;  // macro name -> powerpc_macro

namespace {

// The .machine push/pop stack.
constexpr unsigned MAX_HISTORY = 100;
// Allocated at the first ".machine push" with room for MAX_HISTORY entries, and kept from then on.
ppc_cpu_t *cpu_history;
// Number of saved dialects, and also the index of the next free slot. The valid entries are 0 to
// curr_hist - 1.
unsigned curr_hist;

// Distinct APUinfo words in the order first seen.
uint32_t *ppc_apuinfo_list;
unsigned ppc_apuinfo_num;
// Capacity of ppc_apuinfo_list in words. ppc_apuinfo_num never exceeds it, and the two being equal
// is the signal to grow.
unsigned ppc_apuinfo_num_alloc;

}  // namespace

// ---------------------------------------------------------------- registers

// Every register name, sorted by name in byte order (which is also the
// case-insensitive order of these names).  Each numbered name exists also
// with a "." after its letters.
const pd_reg pre_defined_registers[] = {
    {"cr.0", 0},   {"cr.1", 1},   {"cr.2", 2},   {"cr.3", 3},   {"cr.4", 4},   {"cr.5", 5},   {"cr.6", 6},
    {"cr.7", 7},   {"cr0", 0},    {"cr1", 1},    {"cr2", 2},    {"cr3", 3},    {"cr4", 4},    {"cr5", 5},
    {"cr6", 6},    {"cr7", 7},    {"ctr", 9},    {"dar", 19},   {"dec", 22},   {"dsisr", 18}, {"f.0", 0},
    {"f.1", 1},    {"f.10", 10},  {"f.11", 11},  {"f.12", 12},  {"f.13", 13},  {"f.14", 14},  {"f.15", 15},
    {"f.16", 16},  {"f.17", 17},  {"f.18", 18},  {"f.19", 19},  {"f.2", 2},    {"f.20", 20},  {"f.21", 21},
    {"f.22", 22},  {"f.23", 23},  {"f.24", 24},  {"f.25", 25},  {"f.26", 26},  {"f.27", 27},  {"f.28", 28},
    {"f.29", 29},  {"f.3", 3},    {"f.30", 30},  {"f.31", 31},  {"f.32", 32},  {"f.33", 33},  {"f.34", 34},
    {"f.35", 35},  {"f.36", 36},  {"f.37", 37},  {"f.38", 38},  {"f.39", 39},  {"f.4", 4},    {"f.40", 40},
    {"f.41", 41},  {"f.42", 42},  {"f.43", 43},  {"f.44", 44},  {"f.45", 45},  {"f.46", 46},  {"f.47", 47},
    {"f.48", 48},  {"f.49", 49},  {"f.5", 5},    {"f.50", 50},  {"f.51", 51},  {"f.52", 52},  {"f.53", 53},
    {"f.54", 54},  {"f.55", 55},  {"f.56", 56},  {"f.57", 57},  {"f.58", 58},  {"f.59", 59},  {"f.6", 6},
    {"f.60", 60},  {"f.61", 61},  {"f.62", 62},  {"f.63", 63},  {"f.7", 7},    {"f.8", 8},    {"f.9", 9},
    {"f0", 0},     {"f1", 1},     {"f10", 10},   {"f11", 11},   {"f12", 12},   {"f13", 13},   {"f14", 14},
    {"f15", 15},   {"f16", 16},   {"f17", 17},   {"f18", 18},   {"f19", 19},   {"f2", 2},     {"f20", 20},
    {"f21", 21},   {"f22", 22},   {"f23", 23},   {"f24", 24},   {"f25", 25},   {"f26", 26},   {"f27", 27},
    {"f28", 28},   {"f29", 29},   {"f3", 3},     {"f30", 30},   {"f31", 31},   {"f32", 32},   {"f33", 33},
    {"f34", 34},   {"f35", 35},   {"f36", 36},   {"f37", 37},   {"f38", 38},   {"f39", 39},   {"f4", 4},
    {"f40", 40},   {"f41", 41},   {"f42", 42},   {"f43", 43},   {"f44", 44},   {"f45", 45},   {"f46", 46},
    {"f47", 47},   {"f48", 48},   {"f49", 49},   {"f5", 5},     {"f50", 50},   {"f51", 51},   {"f52", 52},
    {"f53", 53},   {"f54", 54},   {"f55", 55},   {"f56", 56},   {"f57", 57},   {"f58", 58},   {"f59", 59},
    {"f6", 6},     {"f60", 60},   {"f61", 61},   {"f62", 62},   {"f63", 63},   {"f7", 7},     {"f8", 8},
    {"f9", 9},     {"fpscr", 0},  {"gqr.0", 0},  {"gqr.1", 1},  {"gqr.2", 2},  {"gqr.3", 3},  {"gqr.4", 4},
    {"gqr.5", 5},  {"gqr.6", 6},  {"gqr.7", 7},  {"gqr0", 0},   {"gqr1", 1},   {"gqr2", 2},   {"gqr3", 3},
    {"gqr4", 4},   {"gqr5", 5},   {"gqr6", 6},   {"gqr7", 7},   {"lr", 8},     {"pmr", 0},    {"r.0", 0},
    {"r.1", 1},    {"r.10", 10},  {"r.11", 11},  {"r.12", 12},  {"r.13", 13},  {"r.14", 14},  {"r.15", 15},
    {"r.16", 16},  {"r.17", 17},  {"r.18", 18},  {"r.19", 19},  {"r.2", 2},    {"r.20", 20},  {"r.21", 21},
    {"r.22", 22},  {"r.23", 23},  {"r.24", 24},  {"r.25", 25},  {"r.26", 26},  {"r.27", 27},  {"r.28", 28},
    {"r.29", 29},  {"r.3", 3},    {"r.30", 30},  {"r.31", 31},  {"r.4", 4},    {"r.5", 5},    {"r.6", 6},
    {"r.7", 7},    {"r.8", 8},    {"r.9", 9},    {"r.sp", 1},   {"r.toc", 2},  {"r0", 0},     {"r1", 1},
    {"r10", 10},   {"r11", 11},   {"r12", 12},   {"r13", 13},   {"r14", 14},   {"r15", 15},   {"r16", 16},
    {"r17", 17},   {"r18", 18},   {"r19", 19},   {"r2", 2},     {"r20", 20},   {"r21", 21},   {"r22", 22},
    {"r23", 23},   {"r24", 24},   {"r25", 25},   {"r26", 26},   {"r27", 27},   {"r28", 28},   {"r29", 29},
    {"r3", 3},     {"r30", 30},   {"r31", 31},   {"r4", 4},     {"r5", 5},     {"r6", 6},     {"r7", 7},
    {"r8", 8},     {"r9", 9},     {"rtoc", 2},   {"sdr1", 25},  {"sp", 1},     {"srr0", 26},  {"srr1", 27},
    {"v.0", 0},    {"v.1", 1},    {"v.10", 10},  {"v.11", 11},  {"v.12", 12},  {"v.13", 13},  {"v.14", 14},
    {"v.15", 15},  {"v.16", 16},  {"v.17", 17},  {"v.18", 18},  {"v.19", 19},  {"v.2", 2},    {"v.20", 20},
    {"v.21", 21},  {"v.22", 22},  {"v.23", 23},  {"v.24", 24},  {"v.25", 25},  {"v.26", 26},  {"v.27", 27},
    {"v.28", 28},  {"v.29", 29},  {"v.3", 3},    {"v.30", 30},  {"v.31", 31},  {"v.4", 4},    {"v.5", 5},
    {"v.6", 6},    {"v.7", 7},    {"v.8", 8},    {"v.9", 9},    {"v0", 0},     {"v1", 1},     {"v10", 10},
    {"v11", 11},   {"v12", 12},   {"v13", 13},   {"v14", 14},   {"v15", 15},   {"v16", 16},   {"v17", 17},
    {"v18", 18},   {"v19", 19},   {"v2", 2},     {"v20", 20},   {"v21", 21},   {"v22", 22},   {"v23", 23},
    {"v24", 24},   {"v25", 25},   {"v26", 26},   {"v27", 27},   {"v28", 28},   {"v29", 29},   {"v3", 3},
    {"v30", 30},   {"v31", 31},   {"v4", 4},     {"v5", 5},     {"v6", 6},     {"v7", 7},     {"v8", 8},
    {"v9", 9},     {"vs.0", 0},   {"vs.1", 1},   {"vs.10", 10}, {"vs.11", 11}, {"vs.12", 12}, {"vs.13", 13},
    {"vs.14", 14}, {"vs.15", 15}, {"vs.16", 16}, {"vs.17", 17}, {"vs.18", 18}, {"vs.19", 19}, {"vs.2", 2},
    {"vs.20", 20}, {"vs.21", 21}, {"vs.22", 22}, {"vs.23", 23}, {"vs.24", 24}, {"vs.25", 25}, {"vs.26", 26},
    {"vs.27", 27}, {"vs.28", 28}, {"vs.29", 29}, {"vs.3", 3},   {"vs.30", 30}, {"vs.31", 31}, {"vs.32", 32},
    {"vs.33", 33}, {"vs.34", 34}, {"vs.35", 35}, {"vs.36", 36}, {"vs.37", 37}, {"vs.38", 38}, {"vs.39", 39},
    {"vs.4", 4},   {"vs.40", 40}, {"vs.41", 41}, {"vs.42", 42}, {"vs.43", 43}, {"vs.44", 44}, {"vs.45", 45},
    {"vs.46", 46}, {"vs.47", 47}, {"vs.48", 48}, {"vs.49", 49}, {"vs.5", 5},   {"vs.50", 50}, {"vs.51", 51},
    {"vs.52", 52}, {"vs.53", 53}, {"vs.54", 54}, {"vs.55", 55}, {"vs.56", 56}, {"vs.57", 57}, {"vs.58", 58},
    {"vs.59", 59}, {"vs.6", 6},   {"vs.60", 60}, {"vs.61", 61}, {"vs.62", 62}, {"vs.63", 63}, {"vs.7", 7},
    {"vs.8", 8},   {"vs.9", 9},   {"vs0", 0},    {"vs1", 1},    {"vs10", 10},  {"vs11", 11},  {"vs12", 12},
    {"vs13", 13},  {"vs14", 14},  {"vs15", 15},  {"vs16", 16},  {"vs17", 17},  {"vs18", 18},  {"vs19", 19},
    {"vs2", 2},    {"vs20", 20},  {"vs21", 21},  {"vs22", 22},  {"vs23", 23},  {"vs24", 24},  {"vs25", 25},
    {"vs26", 26},  {"vs27", 27},  {"vs28", 28},  {"vs29", 29},  {"vs3", 3},    {"vs30", 30},  {"vs31", 31},
    {"vs32", 32},  {"vs33", 33},  {"vs34", 34},  {"vs35", 35},  {"vs36", 36},  {"vs37", 37},  {"vs38", 38},
    {"vs39", 39},  {"vs4", 4},    {"vs40", 40},  {"vs41", 41},  {"vs42", 42},  {"vs43", 43},  {"vs44", 44},
    {"vs45", 45},  {"vs46", 46},  {"vs47", 47},  {"vs48", 48},  {"vs49", 49},  {"vs5", 5},    {"vs50", 50},
    {"vs51", 51},  {"vs52", 52},  {"vs53", 53},  {"vs54", 54},  {"vs55", 55},  {"vs56", 56},  {"vs57", 57},
    {"vs58", 58},  {"vs59", 59},  {"vs6", 6},    {"vs60", 60},  {"vs61", 61},  {"vs62", 62},  {"vs63", 63},
    {"vs7", 7},    {"vs8", 8},    {"vs9", 9},    {"xer", 1},
};
const size_t pre_defined_register_count = sizeof pre_defined_registers / sizeof pre_defined_registers[0];

// Names of condition-register fields and bits for CR operands.
const pd_reg cr_names[] = {
    {"cr0", 0}, {"cr1", 1}, {"cr2", 2}, {"cr3", 3}, {"cr4", 4}, {"cr5", 5}, {"cr6", 6},
    {"cr7", 7}, {"eq", 2},  {"gt", 1},  {"lt", 0},  {"so", 3},  {"un", 3},
};
// The table above must stay in case-insensitive name order, since reg_name_search halves it. "so"
// and "un" share the value 3 because they are two names for the same bit of a field.
const size_t cr_name_count = sizeof cr_names / sizeof cr_names[0];

// Binary search of a sorted table ignoring case; -1 when absent.
int reg_name_search(const pd_reg *regs, size_t count, const char *name) {
  // The candidates are the half-open range [low, high), so an empty table gives -1 at once. A miss
  // below the middle sets high to middle, not middle - 1, because high is already excluded.
  size_t low = 0, high = count;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    int cmp = strcasecmp(name, regs[middle].name);
    if (cmp == 0) return regs[middle].value;
    if (cmp < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return -1;
}

// Tries to read a name as a condition-register field or bit while a CR operand is being parsed. It
// returns 1 with a constant in exp, or 0 with exp untouched. Since the results are plain
// constants, they combine in arithmetic: "4*cr2+eq" becomes 4*2+2 = 10, the number of the "eq" bit
// in field 2.
int ppc_parse_name(const char *name, asm_expression *exp) {
  if (!cr_operand) return 0;
  // An optional "%" is skipped, so "%cr3" and "cr3" both give 3.
  if (*name == '%') ++name;
  int value = reg_name_search(cr_names, cr_name_count, name);
  if (value < 0) return 0;
  exp->op = EX_constant;
  exp->add_number = value;
  return 1;
}

namespace {

// Call-frame register names that are not numbered names.
const pd_reg regnames[] = {
    {"sp", 1},  {"r.sp", 1}, {"rtoc", 2}, {"r.toc", 2},    {"mq", 64},    {"lr", 65},       {"ctr", 66},
    {"ap", 67}, {"cr", 70},  {"xer", 76}, {"vrsave", 109}, {"vscr", 110}, {"spe_acc", 111}, {"spefscr", 112},
};

}  // namespace

// Maps a register name to its number in call-frame information, or -1 if it is not known. The
// exact names in regnames are tried first, because "cr", "ctr", "rtoc" or "vrsave" would otherwise
// be taken apart by first letter and rejected. Unlike reg_name_search, the comparison here
// respects case.
int tc_ppc_regname_to_dw2regnum(const char *name) {
  for (const pd_reg &r : regnames)
    if (strcmp(r.name, name) == 0) return r.value;

  const char *p = name;
  // The fields cr0 to cr7 map to 68 to 75, so "cr.5" gives 73. The check for the terminator
  // rejects longer names such as "cr10". A bare "cr" never gets here, as regnames has it.
  if (p[0] == 'c' && p[1] == 'r') {
    p += 2;
    if (*p == '.') ++p;
    if (*p >= '0' && *p <= '7' && p[1] == '\0') return 68 + (*p - '0');
    return -1;
  }

  // Each family starts at its own base: r0 to r31 give 0 to 31, f0 to f31 give 32 to 63, and v0 to
  // v31 give 77 to 108. For example, "f.10" gives 32 + 10 = 42.
  int base;
  switch (*p) {
    case 'r': base = 0; break;
    case 'f': base = 32; break;
    case 'v': base = 77; break;
    default: return -1;
  }
  ++p;
  if (*p == '.') ++p;
  // At least one digit must follow the letter and the optional dot. This also turns away names
  // such as "vs3", whose second letter is not a digit.
  if (*p < '0' || *p > '9') return -1;
  long number = 0;
  while (*p >= '0' && *p <= '9' && number < 32) number = number * 10 + (*p++ - '0');
  // The digit loop stops as soon as the number reaches 32, so a long run of digits cannot overflow
  // it. Leftover text or a number of 32 or more is rejected: "r31" gives 31, while "r32" and "r3x"
  // give -1.
  if (*p != '\0' || number >= 32) return -1;
  return base + static_cast<int>(number);
}

// On entry to a function the call frame address is register 1, the stack pointer, plus offset 0.
void ppc_cfi_frame_initial_instructions() { cfi_add_CFA_def_cfa(1, 0); }

// ---------------------------------------------------------------- options

const char md_shortopts[] = "b:l:usm:K:VQ:";
const long_option md_longopts[] = {{nullptr, no_argument, nullptr, 0}};
const size_t md_longopts_size = 0;

// Handles one target option, with c as the option letter and arg as the text after it. A return of
// 1 means the option was accepted and 0 that it was not. Options are applied in order, so a later
// one wins over an earlier one where both set the same variable, but the bits in ppc_flags only
// accumulate.
int md_parse_option(int c, const char *arg) {
  switch (c) {
    case 'l':
      // -le: little endian (the option scanner hands over "e").
      if (strcmp(arg, "e") != 0) return 0;
      target_big_endian = 0;
      set_target_endian = 1;
      return 1;

    case 'b':
      if (strcmp(arg, "e") != 0) return 0;
      target_big_endian = 1;
      set_target_endian = 1;
      return 1;

    case 'K':
      // -K PIC: recorded as a relocatable library.
      if (strcmp(arg, "PIC") != 0 && strcmp(arg, "pic") != 0) return 0;
      shlib = SHLIB_PIC;
      ppc_flags |= PPC_EF_RELOCATABLE_LIB;
      return 1;

    case 'a':
      if (strcmp(arg, "64") == 0)
        ppc_obj64 = 1;
      else if (strcmp(arg, "32") == 0)
        ppc_obj64 = 0;
      else
        return 0;
      return 1;

    case 'm': {
      // CPU names are tried first, and a zero result means that arg names no CPU. Only then is it
      // compared with the other -m words, so a CPU name added to ppc_parse_cpu would hide an equal
      // word below.
      ppc_cpu_t new_cpu = ppc_parse_cpu(ppc_cpu, arg);
      if (new_cpu != 0) {
        ppc_cpu = new_cpu;
        return 1;
      }
      if (strcmp(arg, "regnames") == 0)
        reg_names_p = 1;
      else if (strcmp(arg, "no-regnames") == 0)
        reg_names_p = 0;
      else if (strcmp(arg, "relocatable") == 0) {
        shlib = SHLIB_MRELOCATABLE;
        ppc_flags |= PPC_EF_RELOCATABLE;
      } else if (strcmp(arg, "relocatable-lib") == 0) {
        // The same shlib kind as for "relocatable", but a different header bit. The two options
        // can therefore both be given, and both bits then reach the header.
        shlib = SHLIB_MRELOCATABLE;
        ppc_flags |= PPC_EF_RELOCATABLE_LIB;
      } else if (strcmp(arg, "emb") == 0)
        ppc_flags |= PPC_EF_EMB;
      else if (strcmp(arg, "little") == 0 || strcmp(arg, "little-endian") == 0) {
        target_big_endian = 0;
        set_target_endian = 1;
      } else if (strcmp(arg, "big") == 0 || strcmp(arg, "big-endian") == 0) {
        target_big_endian = 1;
        set_target_endian = 1;
      } else if (strcmp(arg, "solaris") == 0) {
        // The flag and the comment characters change together. msolaris also keeps md_begin from
        // writing ppc_flags to the output file.
        msolaris = 1;
        ppc_comment_chars = "#!";
      } else if (strcmp(arg, "no-solaris") == 0) {
        msolaris = 0;
        ppc_comment_chars = "#";
      } else {
        anvil_bad(_("invalid switch -m%s"), arg);
        return 0;
      }
      return 1;
    }

    case 'V': print_version_id(); return 1;

    case 'Q':
    case 'u': return 1;

    // -s is accepted only without an argument.
    case 's': return arg == nullptr;

    default: return 0;
  }
}

namespace {

struct usage_entry {
  const char *names;
  const char *help;
};

// The help text in its four translatable pieces.
const usage_entry usage_part1[] = {
    {"-a32", "generate ELF32/XCOFF32"},
    {"-a64", "generate ELF64/XCOFF64"},
    {"-u", "ignored"},
    {"-mpwrx, -mpwr2", "generate code for POWER/2 (RIOS2)"},
    {"-mpwr", "generate code for POWER (RIOS1)"},
    {"-m601", "generate code for PowerPC 601"},
    {"-mppc, -mppc32, -m603, -m604", "generate code for PowerPC 603/604"},
    {"-m403", "generate code for PowerPC 403"},
    {"-m405", "generate code for PowerPC 405"},
    {"-m440", "generate code for PowerPC 440"},
    {"-m464", "generate code for PowerPC 464"},
    {"-m476", "generate code for PowerPC 476"},
    {"-m7400, -m7410, -m7450, -m7455", "generate code for PowerPC 7400/7410/7450/7455"},
    {"-m750cl", "generate code for PowerPC 750cl"},
};
const usage_entry usage_part2[] = {
    {"-mppc64, -m620", "generate code for PowerPC 620/625/630"},
    {"-mppc64bridge", "generate code for PowerPC 64, including bridge insns"},
    {"-mbooke", "generate code for 32-bit PowerPC BookE"},
    {"-ma2", "generate code for A2 architecture"},
    {"-mpower4, -mpwr4", "generate code for Power4 architecture"},
    {"-mpower5, -mpwr5, -mpwr5x", "generate code for Power5 architecture"},
    {"-mpower6, -mpwr6", "generate code for Power6 architecture"},
    {"-mpower7, -mpwr7", "generate code for Power7 architecture"},
    {"-mcell", "generate code for Cell Broadband Engine architecture"},
    {"-mcom", "generate code Power/PowerPC common instructions"},
    {"-many", "generate code for any architecture (PWR/PWRX/PPC)"},
};
const usage_entry usage_part3[] = {
    {"-maltivec", "generate code for AltiVec"},
    {"-mvsx", "generate code for Vector-Scalar (VSX) instructions"},
    {"-me300", "generate code for PowerPC e300 family"},
    {"-me500, -me500x2", "generate code for Motorola e500 core complex"},
    {"-me500mc,", "generate code for Freescale e500mc core complex"},
    {"-me500mc64,", "generate code for Freescale e500mc64 core complex"},
    {"-mspe", "generate code for Motorola SPE instructions"},
    {"-mtitan", "generate code for AppliedMicro Titan core complex"},
    {"-mregnames", "Allow symbolic names for registers"},
    {"-mno-regnames", "Do not allow symbolic names for registers"},
};
const usage_entry usage_part4[] = {
    {"-mrelocatable", "support for CORVO's -mrelocatble option"},
    {"-mrelocatable-lib", "support for CORVO's -mrelocatble-lib option"},
    {"-memb", "set PPC_EMB bit in ELF flags"},
    {"-mlittle, -mlittle-endian, -l, -le", "generate code for a little endian machine"},
    {"-mbig, -mbig-endian, -b, -be", "generate code for a big endian machine"},
    {"-msolaris", "generate code for Solaris"},
    {"-mno-solaris", "do not generate code for Solaris"},
    {"-V", "print assembler version number"},
    {"-Qy, -Qn", "ignored"},
};

// The array length is deduced from the argument, so rows can be added to a part without updating a
// count.
template <size_t N>
void print_usage_part(FILE *stream, const usage_entry (&entries)[N]) {
  for (const usage_entry &e : entries) {
    int len = static_cast<int>(strlen(e.names));
    // Help text starts at column 24. "-a32" has 4 characters and gets 20 spaces of padding, while
    // a name list of 24 or more characters stands on its own line and the help follows on the
    // next, indented by 24. The "%*s" with an empty string produces the padding.
    if (len < 24)
      fprintf(stream, "%s%*s%s\n", e.names, 24 - len, "", _(e.help));
    else
      fprintf(stream, "%s\n%24s%s\n", e.names, "", _(e.help));
  }
}

}  // namespace

// Each usage_part array has to be printed here by its own call. A new array does not appear in the
// help until it is added to this list.
void md_show_usage(FILE *stream) {
  fputs(_("PowerPC options:\n"), stream);
  print_usage_part(stream, usage_part1);
  print_usage_part(stream, usage_part2);
  print_usage_part(stream, usage_part3);
  print_usage_part(stream, usage_part4);
}

// ------------------------------------------------------ dialect and output

namespace {

// A dialect that names no CPU gets the default PowerPC one.
void ppc_set_cpu() {
  // A dialect of just PPC_OPCODE_ANY keeps that bit and gains the defaults, so that there is a
  // definite base dialect as well. After the first call ppc_cpu has other bits set, which makes
  // further calls harmless.
  if (ppc_cpu == 0 || ppc_cpu == PPC_OPCODE_ANY)
    ppc_cpu |= PPC_OPCODE_PPC | PPC_OPCODE_CLASSIC | (ppc_obj64 ? PPC_OPCODE_64 : PPC_OPCODE_32);
}

}  // namespace

// The name depends on both byte order and object size, so it is right only once the options that
// set them have been read.
const char *ppc_target_format() {
  if (target_big_endian) return ppc_obj64 ? "elf64-powerpc" : "elf32-powerpc";
  return ppc_obj64 ? "elf64-powerpcle" : "elf32-powerpcle";
}

// Completes the dialect before testing it, so it can be called ahead of md_begin and may change
// ppc_cpu. The order of the tests matters: a dialect with both the PowerPC and the POWER bit
// counts as PowerPC.
kodo_architecture ppc_arch() {
  ppc_set_cpu();
  if ((ppc_cpu & PPC_OPCODE_PPC) != 0) return kodo_arch_powerpc;
  if ((ppc_cpu & PPC_OPCODE_POWER) != 0) return kodo_arch_rs6000;
  if ((ppc_cpu & (PPC_OPCODE_COMMON | PPC_OPCODE_ANY)) != 0) return kodo_arch_powerpc;
  anvil_fatal(_("Neither Power nor PowerPC opcodes were selected."));
}

// The object size decides first, so a 64-bit object gets kodo_mach_ppc64 whatever CPU is selected.
// The call to ppc_arch also fills in a missing dialect, so it has to come before the Titan test.
unsigned long ppc_mach() {
  if (ppc_obj64) return kodo_mach_ppc64;
  if (ppc_arch() == kodo_arch_rs6000) return kodo_mach_rs6k;
  if ((ppc_cpu & PPC_OPCODE_TITAN) != 0) return kodo_mach_ppc_titan;
  return kodo_mach_ppc;
}

namespace {

// Builds the mnemonic and macro tables for the current dialect, after
// checking that the shared tables are consistent.
void ppc_setup_opcodes() {
  bool bad_insn = false;

  // On a rebuild the old tables are released first. The entries they pointed to belong to the
  // static opcode and macro tables and are not affected.
  if (ppc_hash) hash_die(ppc_hash);
  if (ppc_macro_hash) hash_die(ppc_macro_hash);
  ppc_hash = hash_new();

  for (int i = 0; i < num_powerpc_operands; i++) {
    const powerpc_operand &op = powerpc_operands[i];
    uint64_t mask = op.bitm;
    // Checks that the mask is one unbroken run of ones. Adding its lowest set bit carries through
    // such a run and leaves at most one bit: 0x1f + 1 = 0x20 and 0xfffc + 4 = 0x10000. A gap stops
    // the carry: 0xb + 1 = 0xc still has two bits and is reported. A zero mask passes.
    uint64_t right_bit = mask & (~mask + 1);
    uint64_t sum = mask + right_bit;
    if ((sum & (sum - 1)) != 0) {
      anvil_bad(_("powerpc_operands[%d].bitm invalid"), i);
      bad_insn = true;
    }
    // Two operands that agree in all five of these fields are reported as duplicates. Only later
    // entries are compared, so each pair is looked at once.
    for (int j = i + 1; j < num_powerpc_operands; j++) {
      const powerpc_operand &o = powerpc_operands[j];
      if (o.bitm == op.bitm && o.shift == op.shift && o.insert == op.insert && o.extract == op.extract &&
          o.flags == op.flags) {
        anvil_bad(_("powerpc_operands[%d] duplicates powerpc_operands[%d]"), j, i);
        bad_insn = true;
      }
    }
  }

  unsigned prev_major = 0;
  for (int n = 0; n < powerpc_num_opcodes; n++) {
    const powerpc_opcode *op = &powerpc_opcodes[n];
    unsigned major = PPC_OP(op->opcode);
    // Entries must be in rising order of major opcode, and equal neighbours are fine. prev_major
    // is updated even after an error, so the comparison is always with the entry just before.
    if (major < prev_major) {
      anvil_bad(_("major opcode is not sorted for %s"), op->name);
      bad_insn = true;
    }
    prev_major = major;
    // Every bit set in the opcode must also be set in its mask. An opcode bit outside the mask
    // would not take part in a match under that mask.
    if ((op->opcode & op->mask) != op->opcode) {
      anvil_bad(_("mask trims opcode bits for %s"), op->name);
      bad_insn = true;
    }
    // Collects the bits already spoken for, starting with the fixed ones in the mask. Each
    // operand's field is then checked against it and added.
    uint64_t used = op->mask;
    // A zero operand index ends the list early, and a list of eight needs no terminator.
    for (int k = 0; k < 8 && op->operands[k] != 0; k++) {
      unsigned index = op->operands[k];
      // This must come before the table access below. The remaining operands of the entry are
      // skipped, but checking goes on with the next instruction.
      if (index >= static_cast<unsigned>(num_powerpc_operands)) {
        anvil_bad(_("operand index error for %s"), op->name);
        bad_insn = true;
        break;
      }
      const powerpc_operand &operand = powerpc_operands[index];
      if (operand.shift >= 0) {
        // A 5-bit operand, bitm 0x1f, takes 0x03e00000 at shift 21 and 0x001f0000 at shift 16, so
        // the two can stand in one instruction. Two operands at the same shift would be reported.
        // The result is cut to the 32 bits of an instruction word, and operands with a negative
        // shift are left out of this check.
        uint64_t field = (static_cast<uint64_t>(operand.bitm) << operand.shift) & 0xffffffffu;
        if ((used & field) != 0) {
          anvil_bad(_("operand %d overlap in %s"), k, op->name);
          bad_insn = true;
        }
        used |= field;
      }
    }

    constexpr ppc_cpu_t mode_bits = PPC_OPCODE_32 | PPC_OPCODE_64;
    // An instruction enters the table if it shares a CPU or feature bit with the dialect, is not
    // deprecated there, and suits the 32/64-bit mode. An entry with no mode bit suits either mode,
    // and a 64-bit bridge dialect accepts both. The mode bits are left out of the first test,
    // since otherwise every 64-bit entry would match every 64-bit dialect.
    if ((op->flags & ppc_cpu & ~mode_bits) != 0 &&
        ((op->flags & mode_bits) == 0 || (op->flags & mode_bits) == (ppc_cpu & mode_bits) ||
         (ppc_cpu & PPC_OPCODE_64_BRIDGE) != 0) &&
        (op->deprecated & ppc_cpu) == 0) {
      const char *retval = hash_insert(ppc_hash, op->name, const_cast<powerpc_opcode *>(op));
      if (retval != nullptr) {
        // The 601 has both the POWER and the PowerPC mnemonics.
        if ((ppc_cpu & PPC_OPCODE_601) != 0 && (op->flags & PPC_OPCODE_POWER) != 0) continue;
        anvil_bad(_("duplicate instruction %s"), op->name);
        bad_insn = true;
      }
    }
  }

  // With the "any" bit, all instructions are added after those of the selected dialect. Names from
  // the first pass come back as duplicates here, which is expected, so the result is ignored. The
  // order matters, because it is the first pass that puts in the entries fitting the dialect.
  if ((ppc_cpu & PPC_OPCODE_ANY) != 0)
    for (int n = 0; n < powerpc_num_opcodes; n++)
      hash_insert(ppc_hash, powerpc_opcodes[n].name, const_cast<powerpc_opcode *>(&powerpc_opcodes[n]));

  ppc_macro_hash = hash_new();
  for (int n = 0; n < powerpc_num_macros; n++) {
    const powerpc_macro *macro = &powerpc_macros[n];
    // Macros need just one bit in common with the dialect. The mode bits count here, unlike for
    // instructions.
    if ((macro->flags & ppc_cpu) != 0) {
      const char *retval = hash_insert(ppc_macro_hash, macro->name, const_cast<powerpc_macro *>(macro));
      if (retval != nullptr) {
        anvil_bad(_("duplicate macro %s"), macro->name);
        bad_insn = true;
      }
    }
  }

  // The abort waits until all tables have been checked, so that one run reports every
  // inconsistency.
  if (bad_insn) anvil_abort(__FILE__, __LINE__, "ppc_setup_opcodes");
}

}  // namespace

// Runs the set-up after the options are known. The dialect has to be completed before
// ppc_setup_opcodes, which picks the table entries by ppc_cpu.
void md_begin() {
  ppc_set_cpu();
  ppc_cie_data_alignment = ppc_obj64 ? -8 : -4;

  // Zero flags are not written, so a run without any of these options does not touch the header
  // flags.
  if (ppc_flags != 0 && !msolaris) stdoutput->target->set_private_flags(stdoutput, ppc_flags);

  ppc_setup_opcodes();

  // Without an endian option the target is big endian. The marker is set too, so the choice counts
  // as made from here on.
  if (!set_target_endian) {
    set_target_endian = 1;
    target_big_endian = 1;
  }
}

// -------------------------------------------------------------- directives

const pseudo_op_entry md_pseudo_table[] = {
    {"byte", ppc_byte, 0},       {"llong", ppc_elf_cons, 8}, {"quad", ppc_elf_cons, 8},   {"long", ppc_elf_cons, 4},
    {"word", ppc_elf_cons, 2},   {"short", ppc_elf_cons, 2}, {"rdata", ppc_elf_rdata, 0}, {"rodata", ppc_elf_rdata, 0},
    {"lcomm", ppc_elf_lcomm, 0}, {"tc", ppc_tc, 0},          {"machine", ppc_machine, 0}, {nullptr, nullptr, 0},
};

// .machine CPU|"CPU"|push|pop
void ppc_machine(int) {
  // Handles .machine. A quoted or bare operand is copied and folded to lower case, then taken as
  // "push", "pop" or a CPU name. Errors leave ppc_cpu as it was.
  if (*input_line_pointer == ' ') ++input_line_pointer;

  char *cpu_string;
  if (*input_line_pointer == '"') {
    int len;
    cpu_string = demand_copy_C_string(&len);
  } else {
    char *start = input_line_pointer;
    // get_symbol_end puts a terminator after the word and returns the character it replaced. The
    // word is copied while terminated, and the character then goes back so that the rest of the
    // line can be parsed.
    char c = get_symbol_end();
    cpu_string = static_cast<char *>(obstack_copy0(&notes, start, strlen(start)));
    *input_line_pointer = c;
  }

  if (cpu_string != nullptr) {
    ppc_cpu_t old_cpu = ppc_cpu;
    // The folding works on the copy, so the input line keeps its case.
    for (char *p = cpu_string; *p; p++) *p = static_cast<char>(TOLOWER(*p));

    if (strcmp(cpu_string, "push") == 0) {
      if (cpu_history == nullptr) cpu_history = static_cast<ppc_cpu_t *>(xmalloc(MAX_HISTORY * sizeof *cpu_history));
      // One hundred nested pushes fit, and the next one is reported without being stored. Its
      // matching pop will then restore the entry below it.
      if (curr_hist >= MAX_HISTORY)
        anvil_bad(_(".machine stack overflow"));
      else
        cpu_history[curr_hist++] = ppc_cpu;
    } else if (strcmp(cpu_string, "pop") == 0) {
      if (curr_hist == 0)
        anvil_bad(_(".machine stack underflow"));
      else
        ppc_cpu = cpu_history[--curr_hist];
    } else {
      ppc_cpu_t new_cpu = ppc_parse_cpu(ppc_cpu, cpu_string);
      if (new_cpu != 0)
        ppc_cpu = new_cpu;
      else
        anvil_bad(_("invalid machine `%s'"), cpu_string);
    }

    // Rebuilding runs all the table checks again, so it is done only when the dialect has really
    // changed. A push, or naming the current CPU again, costs nothing here.
    if (ppc_cpu != old_cpu) ppc_setup_opcodes();
  }

  demand_empty_rest_of_line();
}

// .byte "string" emits the characters (a doubled quote stands for one);
// anything else is ordinary data.
void ppc_byte(int) {
  if (*input_line_pointer != '"') {
    ppc_elf_cons(1);
    return;
  }

  ++input_line_pointer;
  for (;;) {
    char c = *input_line_pointer;
    // An unclosed string ends at the end of the statement with a warning. The pointer stays on
    // that character, so demand_empty_rest_of_line still finds it.
    if (is_end_of_line[static_cast<unsigned char>(c)]) {
      anvil_warn(_("missing closing `%c'"), '"');
      break;
    }
    ++input_line_pointer;
    if (c == '"') {
      // A quote is final unless another follows directly. In "a""b" the second of the middle pair
      // is skipped and one quote is emitted, giving the three characters a, " and b.
      if (*input_line_pointer != '"') break;
      ++input_line_pointer;
    }
    frag_append_1_char(c);
  }
  demand_empty_rest_of_line();
}

// Integer data whose symbol operands may carry an "@" suffix.
void ppc_elf_cons(int nbytes) {
  // A directive without operands is allowed and emits nothing.
  if (is_it_end_of_statement()) {
    demand_empty_rest_of_line();
    return;
  }

  do {
    asm_expression exp;
    kodo_reloc_code reloc;
    expression(&exp);
    // The suffix is looked for only after a plain symbol. If ppc_elf_suffix recognises none, the
    // expression goes to emit_expr like any other value.
    if (exp.op == EX_symbol && *input_line_pointer == '@' &&
        (reloc = ppc_elf_suffix(&input_line_pointer, &exp)) != KODO_RELOC_UNUSED) {
      const kodo_reloc_howto *howto = kodo_reloc_type_lookup(stdoutput, reloc);
      if (howto == nullptr) {
        anvil_bad(_("reloc %d not supported by object file format"), static_cast<int>(reloc));
        // In a do-while loop this jumps to the condition, so the comma is still consumed and the
        // next operand is handled. The failed operand emits no bytes.
        continue;
      }
      int size = static_cast<int>(kodo_get_reloc_size(howto));
      if (size > nbytes) {
        anvil_bad(_("%s relocations do not fit in %d bytes\n"), howto->name, nbytes);
      } else {
        // The space is cleared because the relocation may cover only part of it.
        char *p = frag_more(nbytes);
        memset(p, 0, nbytes);
        // A relocation smaller than the datum applies to its low-order bytes. For 2 bytes in a
        // .long that is offset 4 - 2 = 2 on a big-endian target and 0 on a little-endian one.
        int offset = target_big_endian ? nbytes - size : 0;
        fix_new_exp(frag_now, p - frag_now->literal + offset, size, &exp, 0, reloc);
      }
    } else {
      emit_expr(&exp, static_cast<unsigned>(nbytes));
    }
  } while (*input_line_pointer++ == ',');

  // The loop condition also steps over the character that was not a comma. Stepping back lets the
  // end-of-line check see it.
  --input_line_pointer;
  demand_empty_rest_of_line();
}

// .rdata, .rodata: the same as ".section .rodata".
void ppc_elf_rdata(int push) {
  // obj_elf_section reads its operand from input_line_pointer, so the pointer is aimed at this
  // local text for the call. The newline ends the statement there. The real position must be
  // restored before the function returns, as the array goes out of scope.
  char section[] = ".rodata\n";
  char *save_line = input_line_pointer;
  input_line_pointer = section;
  obj_elf_section(push);
  input_line_pointer = save_line;
  demand_empty_rest_of_line();
}

// .lcomm NAME, SIZE [, ALIGN]: a local symbol allocated in .bss.
void ppc_elf_lcomm(int) {
  char *name = input_line_pointer;
  char c = get_symbol_end();
  // Remembers where the name ends. The line is put back for parsing the operands, and the
  // terminator is written again later just for the symbol lookup.
  char *p = input_line_pointer;
  *p = c;
  if (*input_line_pointer == ' ') ++input_line_pointer;
  if (*input_line_pointer != ',') {
    anvil_bad(_("Expected comma after symbol-name: rest of line ignored."));
    ignore_rest_of_line();
    return;
  }
  ++input_line_pointer;

  int64_t size = get_absolute_expression();
  if (size < 0) {
    anvil_warn(_(".COMMon length (%ld.) <0! Ignored."), static_cast<long>(size));
    ignore_rest_of_line();
    return;
  }

  int64_t align;
  if (*input_line_pointer != ',')
    align = 8;
  else {
    ++input_line_pointer;
    align = get_absolute_expression();
    // Zero must not reach the shifting loop below, which would never end on it. Zero and negative
    // values are replaced by the default of 8.
    if (align <= 0) {
      anvil_warn(_("ignoring bad alignment"));
      align = 8;
    }
  }

  *p = '\0';
  asm_symbol *sym = symbol_find_or_make(name);
  *p = c;

  // A common symbol may still be turned into a .bss one, but a symbol with any other definition is
  // refused.
  if (S_IS_DEFINED(sym) && !S_IS_COMMON(sym)) {
    anvil_bad(_("Ignoring attempt to re-define symbol `%s'."), S_GET_NAME(sym));
    ignore_rest_of_line();
    return;
  }
  // A nonzero value is taken as a length recorded earlier, and a different size is then refused.
  if (S_GET_VALUE(sym) != 0 && S_GET_VALUE(sym) != static_cast<uint64_t>(size)) {
    anvil_bad(_("Length of .lcomm \"%s\" is already %ld. Not changed to %ld."), S_GET_NAME(sym),
              static_cast<long>(S_GET_VALUE(sym)), static_cast<long>(size));
    ignore_rest_of_line();
    return;
  }

  // Turns the alignment into its power of two: 16 is halved four times to 1, giving 4. For 12 the
  // loop stops at 3, and the leftover that is not 1 shows that it was no power of two.
  int align2 = 0;
  while ((align & 1) == 0) {
    align >>= 1;
    ++align2;
  }
  if (align != 1) {
    anvil_bad(_("Common alignment not a power of 2"));
    ignore_rest_of_line();
    return;
  }

  // The current section and subsection are saved, since the space is allocated in .bss while the
  // source goes on where it was.
  kodo_section *old_sec = now_seg;
  int old_subsec = now_subseg;
  record_alignment(bss_section, align2);
  subseg_set(bss_section, 0);
  if (align2) frag_align(align2, 0, 0);
  // If the symbol already lives in .bss, its former frag still refers to it. That link is cut
  // before the symbol moves to the new frag.
  if (S_GET_SEGMENT(sym) == bss_section) symbol_get_frag(sym)->symbol = nullptr;
  symbol_set_frag(sym, frag_now);
  // Reserves the space with an "org" frag tied to the symbol and the size, so that the location
  // advances to size bytes past the symbol.
  char *pfrag = frag_var(frag_kind::org, 1, 1, 0, sym, size, nullptr);
  *pfrag = 0;
  S_SET_SIZE(sym, size);
  S_SET_SEGMENT(sym, bss_section);
  subseg_set(old_sec, old_subsec);
  demand_empty_rest_of_line();
}

// .tc NAME[TC], VALUE...: a TOC entry.
void ppc_tc(int) {
  // The entry name is skipped without being recorded. Only the values after the comma produce
  // data.
  while (is_part_of_name(*input_line_pointer) || *input_line_pointer == ' ' || *input_line_pointer == '\t' ||
         *input_line_pointer == '[' || *input_line_pointer == ']' || *input_line_pointer == '{' ||
         *input_line_pointer == '}')
    ++input_line_pointer;

  // frag_align pads the current position, and record_alignment makes the section itself at least
  // as strictly aligned. Both take a power of two: 3 for 8-byte entries and 2 for 4-byte ones.
  frag_align(ppc_obj64 ? 3 : 2, 0, 0);
  record_alignment(now_seg, ppc_obj64 ? 3 : 2);

  if (*input_line_pointer != ',')
    demand_empty_rest_of_line();
  else {
    ++input_line_pointer;
    cons(ppc_obj64 ? 8 : 4);
  }
}

// ---------------------------------------------------------------- APUinfo

void ppc_apuinfo_section_add(unsigned apu, unsigned version) {
  // The APU number goes in the upper half and the version in the lower: apu 0x100 with version 1
  // gives 0x01000001. The version is cut to 16 bits so that it cannot spill into the number.
  uint32_t word = (apu << 16) | (version & 0xffff);
  for (unsigned i = 0; i < ppc_apuinfo_num; i++)
    if (ppc_apuinfo_list[i] == word) return;
  // The list grows by four words at a time. It starts as a null pointer, for which a realloc acts
  // as a plain allocation.
  if (ppc_apuinfo_num == ppc_apuinfo_num_alloc) {
    ppc_apuinfo_num_alloc += 4;
    ppc_apuinfo_list =
        static_cast<uint32_t *>(xrealloc(ppc_apuinfo_list, ppc_apuinfo_num_alloc * sizeof *ppc_apuinfo_list));
  }
  ppc_apuinfo_list[ppc_apuinfo_num++] = word;
}

// Writes the collected words as one note of ".PPC.EMB.apuinfo"; runs at the
// end of every source file, so each file adds a note with every word so far.
void ppc_cleanup() {
  // ".got2" is the table of 4-byte addresses that position-independent code
  // loads through its GOT pointer; keep its words aligned however it was
  // filled.
  kodo_section *got2 = kodo_get_section_by_name(stdoutput, ".got2");
  if (got2 != nullptr) record_alignment(got2, 2);

  if (ppc_apuinfo_num == 0) return;

  // The position is saved and restored at the end, so that writing the note does not change the
  // section in use.
  kodo_section *seg = now_seg;
  int subseg = now_subseg;

  kodo_section *apuinfo = subseg_new(".PPC.EMB.apuinfo", 0);
  kodo_set_section_flags(stdoutput, apuinfo, SEC_HAS_CONTENTS | SEC_READONLY);

  // The note header holds the name length, the data length and the type, each as a 4-byte word in
  // target byte order. With three collected words the lengths are 8 and 12, and the whole note
  // takes 12 + 8 + 12 = 32 bytes.
  md_number_to_chars(frag_more(4), 8, 4);
  md_number_to_chars(frag_more(4), ppc_apuinfo_num * 4u, 4);
  md_number_to_chars(frag_more(4), 2, 4);
  // The 8 bytes include the terminating zero of "APUinfo", matching the name length above and
  // keeping the following words on a 4-byte boundary.
  memcpy(frag_more(8), "APUinfo", 8);
  for (unsigned i = 0; i < ppc_apuinfo_num; i++) md_number_to_chars(frag_more(4), ppc_apuinfo_list[i], 4);
  frag_align(2, 0, 0);
  record_alignment(apuinfo, 2);

  subseg_set(seg, subseg);
}

// ------------------------------------------------------------ small hooks

uint64_t ppc_fix_dialect() { return ppc_cpu; }

// No undefined name gets special treatment from this target.
asm_symbol *md_undefined_symbol(const char *) { return nullptr; }

// Section sizes are returned as they are, without rounding up to the section's alignment.
kodo_vma md_section_align(kodo_section *, kodo_vma size) { return size; }

// Stores the low n bytes of value in target byte order. It reads target_big_endian at each call,
// so data written before the byte order is settled would not follow a later change.
void md_number_to_chars(char *buf, uint64_t value, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buf, value, n);
  else
    number_to_chars_littleendian(buf, value, n);
}

const char *md_atof(int type, char *lit, int *size) { return ieee_md_atof(type, lit, size, target_big_endian); }

// This target creates no frags that need machine-dependent relaxation, so reaching this hook or
// the next one is an internal error.
void md_convert_frag(kodo_file *, kodo_section *, asm_frag *) { anvil_abort(__FILE__, __LINE__, "md_convert_frag"); }

int md_estimate_size_before_relax(asm_frag *, kodo_section *) {
  anvil_abort(__FILE__, __LINE__, "md_estimate_size_before_relax");
}
