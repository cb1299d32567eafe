// The PowerPC printer and the disassembler interface.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "opcodes/ppc.h"
#include "tests/opcodes/disasm.h"

namespace {

using disasm_test::print_word;

// Checks the PowerPC printers and the generic disassembler interface around them. The printer
// tests mostly go through print_word, which wraps one word in a fresh disassemble_info and returns
// text, length and dialect; the tests that need several calls on one info, or the default
// callbacks, set it up themselves. Output is collected in a std::string through append_text, and
// init_disassemble_info must run before any field is set. Where a printer is called directly, the
// test frees private_data itself.
struct text_case {
  uint32_t word;
  const char *options;
  kodo_vma address;
  const char *text;
};

// The printer's output forms and priority rules.
TEST(PpcPrinter, EdgeCases) {
  // Neighbouring rows often differ in one field that decides the name. 0x38600005 has opcode 14,
  // RT 3, RA 0 and the immediate 5, and a zero RA gives li; 0x38630005 has RA 3 and stays addi.
  // Likewise or with both sources r4 prints as mr, and with r4 and r5 as or.
  const text_case cases[] = {
      {0x38600005, nullptr, 0, "li      r3,5"},
      {0x38630005, nullptr, 0, "addi    r3,r3,5"},
      {0x38000005, nullptr, 0, "li      r0,5"},
      {0x38030005, nullptr, 0, "addi    r0,r3,5"},
      {0x7c832378, nullptr, 0, "mr      r3,r4"},
      {0x7c832b78, nullptr, 0, "or      r3,r4,r5"},
      {0x60000000, nullptr, 0, "nop"},
      {0x4e800020, nullptr, 0, "blr"},
      {0x00000000, nullptr, 0, ".long 0x0"},
      {0x7c0004ac, nullptr, 0, "sync    "},
      {0x7c2004ac, nullptr, 0, "lwsync"},
      {0x2c830000, nullptr, 0, "cmpwi   cr1,r3,0"},
      {0x2c030000, nullptr, 0, "cmpwi   r3,0"},
      {0x41820010, nullptr, 0x100, "beq-    0x110"},
      {0x41820010, "power4", 0x100, "beq     0x110"},
      {0x4c421242, nullptr, 0, "crset   eq"},
      {0x4c421242, "pwr", 0, "creqv   2,2,2"},
      {0x4c5a9242, nullptr, 0, "creqv   eq,4*cr6+eq,4*cr4+eq"},
      {0x5463103a, nullptr, 0, "rlwinm  r3,r3,2,0,29"},
      {0x5463063e, nullptr, 0, "clrlwi  r3,r3,24"},
      // The RS field of a load with update and a D-form displacement.
      {0x8421fff8, nullptr, 0, "lwzu    r1,-8(r1)"},
      {0x80600000, nullptr, 0, "lwz     r3,0(0)"},
      // Optional operands print when any of them is not zero.
      {0x7c0004ac, "booke", 0, "msync"},
      {0x7c2004ac, "booke", 0, "lwsync"},
      {0x7c4004ac, "ppc64", 0, "ptesync"},
      {0x7c6004ac, nullptr, 0, "sync    3"},
      // mfcr with a field mask: POWER4 prints mfocrf, the older row rejects
      // the word.
      {0x7c701026, "power4", 0, "mfocrf  r3,1"},
      {0x7c700026, "power4", 0, ".long 0x7c700026"},
      {0x7c680026, "power4", 0, ".long 0x7c680026"},
      {0x7c600026, nullptr, 0, "mfcr    r3"},
      // POWER-only words decode with "any" through the retry.
      {0x7c6320d6, nullptr, 0, "mul     r3,r3,r4"},
      {0x7c6320d6, "ppc", 0, ".long 0x7c6320d6"},
      {0x7c6320d6, "ppc,any", 0, "mul     r3,r3,r4"},
      {0x7c6320d6, "any", 0, "mul     r3,r3,r4"},
  };
  for (const text_case &c : cases) {
    auto r = print_word(c.word, c.options, c.address);
    EXPECT_EQ(r.text, c.text) << std::hex << c.word << " -M " << (c.options ? c.options : "");
    // The length is 4 for undecodable words too, which print as .long, so a caller can step on to
    // the next word.
    EXPECT_EQ(r.length, 4);
  }
}

// print_word lays the bytes out low end first for the little-endian printer, so the same word has
// to give the same text.
TEST(PpcPrinter, LittleEndianAndRs6000) {
  EXPECT_EQ(print_word(0x38600005, nullptr, 0, 0, print_insn_little_powerpc).text, "li      r3,5");
  // The RS/6000 printer has the POWER names only.
  EXPECT_EQ(print_word(0x38600005, nullptr, 0, 0, print_insn_rs6000).text, "lil     r3,5");
  EXPECT_EQ(print_word(0x7c0004ac, nullptr, 0, 0, print_insn_rs6000).text, "dcs");
}

TEST(PpcPrinter, BranchTargets) {
  // Relative targets add the instruction address; absolute ones are the
  // low 32 bits of the value.
  EXPECT_EQ(print_word(0x4bfffffc, nullptr, 0x1000).text, "b       0xffc");
  // The bit of value 2 makes the target absolute: 0x1000 is not added, and the sign-extended -4
  // prints as 0xfffffffc.
  EXPECT_EQ(print_word(0x4bfffffe, nullptr, 0x1000).text, "ba      0xfffffffc");
  // The lowest bit asks for the link and is no part of the offset, which is 0xc: 0x1000 + 0xc =
  // 0x100c.
  EXPECT_EQ(print_word(0x4800000d, nullptr, 0x1000).text, "bl      0x100c");
  // bdnz with the backward-branch default prediction.
  EXPECT_EQ(print_word(0x4200fff0, nullptr, 0x100).text, "bdnz+   0xf0");
  // One more bit in the BO field than the word above. It reverses the default prediction, so a
  // branch back by 16 bytes, from 0x100 to 0xf0, turns from + to -.
  EXPECT_EQ(print_word(0x4220fff0, nullptr, 0x100).text, "bdnz-   0xf0");
}

struct dialect_case {
  const char *options;
  unsigned long mach;
  ppc_cpu_t dialect;
};

// The word is a plain nop whose text is dropped. print_word gets no dialect of its own here, so
// the value returned is the one the printer built from options and mach.
ppc_cpu_t dialect_of(const char *options, unsigned long mach) {
  return print_word(0x60000000, options, 0, mach).dialect;
}

// Words apply from left to right, and a cpu name replaces what came before it: "ppc,64" keeps the
// 64-bit flag, "64,ppc" loses it. Without a cpu name, "32" and "64" add to the width chosen by
// mach, so both flags end up set.
TEST(PpcPrinter, DialectSetUp) {
  constexpr ppc_cpu_t P32 = PPC_OPCODE_32, P64 = PPC_OPCODE_64;
  const dialect_case cases[] = {
      {nullptr, 0, 0x10269},
      {nullptr, 64, 0x10271},
      {"32", 64, 0x10261 | P32 | P64},
      {"64", 0, 0x10261 | P32 | P64},
      {"ppc,64", 0, PPC_OPCODE_PPC | P64 | PPC_OPCODE_CLASSIC},
      {"64,ppc", 0, PPC_OPCODE_PPC | P32 | PPC_OPCODE_CLASSIC},
      {"power4,altivec", 0, ppc_parse_cpu(0, "power4") | PPC_OPCODE_ALTIVEC},
      {"any", 0, PPC_OPCODE_ANY},
  };
  for (const dialect_case &c : cases)
    EXPECT_EQ(dialect_of(c.options, c.mach), c.dialect) << (c.options ? c.options : "(none)");
}

TEST(PpcPrinter, UnknownOptionWarnsOncePerBlock) {
  testing::internal::CaptureStderr();
  std::string text, opts = "foo,ppc,bar";
  unsigned char bytes[8] = {0x60, 0, 0, 0, 0x60, 0, 0, 0};
  disassemble_info info;
  init_disassemble_info(&info, &text, disasm_test::append_text);
  info.buffer = bytes;
  info.buffer_length = 8;
  info.disassembler_options = opts.data();
  print_insn_big_powerpc(0, &info);
  // Same info as the first call: the dialect kept in private_data is used again, so the options
  // are not parsed twice and each warning appears once.
  print_insn_big_powerpc(4, &info);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "warning: ignoring unknown -Mfoo option\n"
            "warning: ignoring unknown -Mbar option\n");
  // Unknown words add nothing to the dialect, and the check of opts below shows that parsing
  // leaves the caller's string unchanged.
  EXPECT_EQ(*static_cast<ppc_cpu_t *>(info.private_data), ppc_parse_cpu(0, "ppc"));
  EXPECT_EQ(opts, "foo,ppc,bar");
  EXPECT_EQ(text, "nopnop");
  std::free(info.private_data);
}

TEST(DisassembleInfo, Defaults) {
  disassemble_info info;
  // Filling with a non-zero pattern first makes a field that init leaves alone show up, even where
  // zero or null is expected.
  std::memset(&info, 0x5a, sizeof info);
  std::string text;
  init_disassemble_info(&info, &text, disasm_test::append_text);
  EXPECT_EQ(info.stream, &text);
  EXPECT_EQ(info.fprintf_func, disasm_test::append_text);
  EXPECT_EQ(info.flavour, kodo_family_unknown);
  EXPECT_EQ(info.arch, kodo_arch_unknown);
  EXPECT_EQ(info.endian, kodo_endian_unknown);
  EXPECT_EQ(info.code_endian, kodo_endian_unknown);
  EXPECT_EQ(info.display_endian, kodo_endian_unknown);
  EXPECT_EQ(info.octets_per_byte, 1u);
  EXPECT_EQ(info.read_memory_func, buffer_read_memory);
  EXPECT_EQ(info.memory_error_func, perror_memory);
  EXPECT_EQ(info.print_address_func, generic_print_address);
  EXPECT_EQ(info.symbol_at_address_func, generic_symbol_at_address);
  EXPECT_EQ(info.symbol_is_valid, generic_symbol_is_valid);
  EXPECT_EQ(info.private_data, nullptr);
  EXPECT_EQ(info.buffer, nullptr);
  EXPECT_EQ(info.disassembler_options, nullptr);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(info.mach, 0u);
}

TEST(DisassembleInfo, BufferBounds) {
  unsigned char bytes[7] = {1, 2, 3, 4, 5, 6, 7};
  std::string text;
  disassemble_info info;
  init_disassemble_info(&info, &text, disasm_test::append_text);
  info.buffer = bytes;
  info.buffer_vma = 0x1000;
  info.buffer_length = 7;
  unsigned char out[4] = {};
  // The buffer covers 0x1000 to 0x1006, so four bytes from 0x1003 end exactly on its last byte.
  EXPECT_EQ(buffer_read_memory(0x1003, out, 4, &info), 0);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 7);
  EXPECT_EQ(buffer_read_memory(0x1004, out, 4, &info), EIO);
  EXPECT_EQ(buffer_read_memory(0xfff, out, 4, &info), EIO);
  // Address plus length wraps past zero here, so a bound check on the sum alone would accept the
  // read.
  EXPECT_EQ(buffer_read_memory(0xffffffffffffffffull, out, 4, &info), EIO);
  // Three bytes left: the printer reports the failed read and gives -1.
  EXPECT_EQ(print_insn_big_powerpc(0x1004, &info), -1);
  // The direct reads above wrote nothing; the message comes from the default memory error
  // callback, which the printer calls with EIO.
  EXPECT_EQ(text, "Address 0x0000000000001004 is out of bounds.\n");
  std::free(info.private_data);
}

TEST(DisassembleInfo, DefaultCallbacksText) {
  std::string text;
  disassemble_info info;
  init_disassemble_info(&info, &text, disasm_test::append_text);
  perror_memory(EINVAL, 0x10, &info);
  generic_print_address(0x1234, &info);
  // Any status but EIO is expected as a number and a newline, while an address gets 16 digits and
  // no newline.
  EXPECT_EQ(text, "Unknown error " + std::to_string(EINVAL) + "\n0x0000000000001234");
  EXPECT_EQ(generic_symbol_at_address(0, &info), 1);
  EXPECT_TRUE(generic_symbol_is_valid(nullptr, &info));
}

TEST(DisassembleInfo, PrinterChoice) {
  kodo_target big{}, little{}, unknown{};
  big.data_order = kodo_endian_big;
  little.data_order = kodo_endian_little;
  unknown.data_order = kodo_endian_unknown;
  kodo_arch_info ppc{}, rs6000{}, rs620{}, other{};
  ppc.arch = kodo_arch_powerpc;
  rs6000.arch = kodo_arch_rs6000;
  rs6000.mach = kodo_mach_rs6k;
  rs620.arch = kodo_arch_rs6000;
  rs620.mach = kodo_mach_ppc_620;
  other.arch = kodo_arch_obscure;
  // For powerpc the data order decides, and an unknown order counts as little. For rs6000 the
  // machine decides: 620 takes the big-endian PowerPC printer even with a little-endian target. An
  // architecture without a printer gives null.
  struct {
    const kodo_target *target;
    const kodo_arch_info *arch;
    disassembler_ftype printer;
  } cases[] = {
      {&big, &ppc, print_insn_big_powerpc},        {&little, &ppc, print_insn_little_powerpc},
      {&unknown, &ppc, print_insn_little_powerpc}, {&big, &rs6000, print_insn_rs6000},
      {&little, &rs620, print_insn_big_powerpc},   {&big, &other, nullptr},
  };
  for (const auto &c : cases) {
    kodo_file file{};
    file.target = c.target;
    file.arch_info = c.arch;
    EXPECT_EQ(disassembler(&file), c.printer) << c.arch->arch << " " << c.arch->mach;
  }
}

TEST(DisassembleInfo, Usage) {
  char *text = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&text, &size);
  disassembler_usage(stream);
  // The memory stream's text and size are settled only by a flush or close, so this comes before
  // the comparison; the buffer then belongs to the test.
  std::fclose(stream);
  EXPECT_STREQ(text,
               "\nThe following PPC specific disassembler options are supported for use with\n"
               "the -M switch:\n"
               " 403, 405, 440, 464, 476, 601, 603, 604, 620, 7400, 7410, 7450, 7455,\n"
               " 750cl, a2, altivec, any, booke, booke32, cell, com, e300, e500, e500mc,\n"
               " e500mc64, e500x2, efs, power4, power5, power6, power7, ppc, ppc32,\n"
               " ppc64, ppc64bridge, ppcps, pwr, pwr2, pwr4, pwr5, pwr5x, pwr6, pwr7,\n"
               " pwrx, spe, titan, vsx, 32, 64\n");
  std::free(text);
}

}  // namespace
