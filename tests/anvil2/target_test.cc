// The PowerPC layer's tables and pure helpers: register names, call-frame
// register numbers, operand placement with its range rules, and the @tls
// instruction transform.
#include <gtest/gtest.h>

#include <cstring>
#include <strings.h>

#include "kodo/elf/ppc.h"
#include "smithy/as.h"

namespace {

TEST(Registers, TablesAreSortedAndComplete) {
  EXPECT_EQ(pre_defined_register_count, 431u);
  EXPECT_EQ(cr_name_count, 13u);
  for (size_t i = 1; i < pre_defined_register_count; i++)
    EXPECT_LT(strcasecmp(pre_defined_registers[i - 1].name, pre_defined_registers[i].name), 0)
        << pre_defined_registers[i].name;
  for (size_t i = 1; i < cr_name_count; i++)
    EXPECT_LT(strcasecmp(cr_names[i - 1].name, cr_names[i].name), 0) << cr_names[i].name;
}

TEST(Registers, NamesAndValues) {
  struct row {
    const char *name;
    int value;
  };
  const row rows[] = {
      {"r0", 0},   {"r31", 31},  {"r.5", 5},   {"sp", 1},    {"r.sp", 1},  {"rtoc", 2},   {"r.toc", 2},
      {"f63", 63}, {"f.12", 12}, {"v31", 31},  {"v.7", 7},   {"vs63", 63}, {"vs.40", 40}, {"cr7", 7},
      {"cr.3", 3}, {"gqr7", 7},  {"gqr.1", 1}, {"xer", 1},   {"lr", 8},    {"ctr", 9},    {"dsisr", 18},
      {"dar", 19}, {"dec", 22},  {"sdr1", 25}, {"srr0", 26}, {"srr1", 27}, {"fpscr", 0},  {"pmr", 0},
      {"R3", 3},   {"CTR", 9},   {"r32", -1},  {"f64", -1},  {"cr8", -1},  {"", -1},      {"x", -1},
  };
  for (const row &r : rows)
    EXPECT_EQ(reg_name_search(pre_defined_registers, pre_defined_register_count, r.name), r.value) << r.name;
  EXPECT_EQ(reg_name_search(cr_names, cr_name_count, "un"), 3);
  EXPECT_EQ(reg_name_search(cr_names, cr_name_count, "lt"), 0);
  EXPECT_EQ(reg_name_search(cr_names, cr_name_count, "r3"), -1);
}

TEST(Registers, CallFrameNumbers) {
  struct row {
    const char *name;
    int number;
  };
  const row rows[] = {
      {"sp", 1},   {"r.sp", 1},  {"rtoc", 2},  {"r.toc", 2},    {"mq", 64},    {"lr", 65},       {"ctr", 66},
      {"ap", 67},  {"cr", 70},   {"xer", 76},  {"vrsave", 109}, {"vscr", 110}, {"spe_acc", 111}, {"spefscr", 112},
      {"cr0", 68}, {"cr.7", 75}, {"cr.8", -1}, {"cr8", -1},     {"r0", 0},     {"r31", 31},      {"r.5", 5},
      {"r32", -1}, {"f.31", 63}, {"f0", 32},   {"v0", 77},      {"v31", 108},  {"v32", -1},      {"r", -1},
      {"r1x", -1}, {"LR", -1},   {"r007", 7},  {"q1", -1},
  };
  for (const row &r : rows) EXPECT_EQ(tc_ppc_regname_to_dw2regnum(r.name), r.number) << r.name;
}

TEST(Operands, RangesAndWraps) {
  // D (23): -0x8000..0x7fff; 32-bit sign extensions written by hand wrap.
  const powerpc_operand *d = &powerpc_operands[23];
  EXPECT_EQ(ppc_insert_operand(0, d, -1, 0, nullptr, 0), 0xffffu);
  EXPECT_EQ(ppc_insert_operand(0, d, 0xffffffff, 0, nullptr, 0), 0xffffu);
  EXPECT_EQ(ppc_insert_operand(0, d, 0x7fff, 0, nullptr, 0), 0x7fffu);
  // UI (74): 0..0xffff; ~(1 << 15) as a 32-bit value is not in range.
  const powerpc_operand *ui = &powerpc_operands[74];
  EXPECT_EQ(ppc_insert_operand(0, ui, 0xffff, 0, nullptr, 0), 0xffffu);
  // NSI (48): stored negated.
  EXPECT_EQ(ppc_insert_operand(0, &powerpc_operands[48], 1, 0, nullptr, 0), 0xffffu);
  // NB (47): 32 stands as 0.
  EXPECT_EQ(ppc_insert_operand(0, &powerpc_operands[47], 32, 0, nullptr, 0), 0u);
  // SI with SIGNOPT (65) takes both ranges.
  EXPECT_EQ(ppc_insert_operand(0, &powerpc_operands[65], 0xffff, 0, nullptr, 0), 0xffffu);
  EXPECT_EQ(ppc_insert_operand(0, &powerpc_operands[65], -0x8000, 0, nullptr, 0), 0x8000u);

  int before = had_errors();
  ppc_insert_operand(0, d, 0x8000, 0, nullptr, 0);
  ppc_insert_operand(0, ui, -1, 0, nullptr, 0);
  ppc_insert_operand(0, &powerpc_operands[25], 6, 0, nullptr, 0);  // DS, not a multiple of 4
  ppc_insert_operand(0, &powerpc_operands[47], 33, 0, nullptr, 0);
  EXPECT_EQ(had_errors(), before + 4);
}

TEST(Tls, InstructionTransform) {
  // add r9,r9,r2 -> addi r9,r9,0; lwzx r9,r2,r10 -> lwz r9,0(r10)
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7d291214, 2), 0x39290000u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7d22502e, 2), 0x812a0000u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7d291214, 0), 0x39290000u);
  // stwx r3,r4,r2 -> stw; ldx -> ld; stdux -> stdu; lwax -> lwa
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7c64112e, 2), 0x90640000u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7c64102a, 2), 0xe8640000u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7c64116a, 2), 0xf8640001u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7c6412aa, 2), 0xe8640002u);
  // neither index register is the thread pointer; not an indexed form; not X-form
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7d291a14, 2), 0u);
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x7c641038, 2), 0u);  // and
  EXPECT_EQ(_kodo_elf_ppc_at_tls_transform(0x38630000, 2), 0u);  // addi
}

}  // namespace
