// The PowerPC relocation tables and file hooks: descriptors, code and name
// lookups, the special functions, special sections, attributes, notes and
// the APUinfo note.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "kodo/elf/ppc.h"
#include "kodo/elf/ppc64.h"
#include "tests/elf/elf_builder.h"

// Exercises the 32-bit and 64-bit PowerPC ELF back ends, partly through the library's public calls
// and partly through these internal tables and functions, declared here by hand. The fixture opens
// one output file per class for each test, and most tests change or query those handles in memory
// without writing them out. Tests that need input build an image with the ELF builder, write it to
// a scratch file and open that. Library messages go to a global list that the fixture empties, and
// a test that checks them empties it again just before the call of interest. The relocation tables
// are filled by their init functions, which the tests that index them call first.
extern const kodo_reloc_howto *ppc_elf_howto_table[256];
extern const kodo_reloc_howto ppc_elf_howto_raw[];
extern const kodo_reloc_howto *ppc64_elf_howto_table[255];
extern const kodo_reloc_howto ppc64_elf_howto_raw[];
void ppc_elf_howto_init();
void ppc_howto_init();
size_t ppc_elf_build_apuinfo(kodo_file *, const uint32_t *, size_t, unsigned char *);

namespace {

std::vector<std::string> reports;
// Stores the format string and ignores the arguments, so the tests compare messages with their %B
// and %d still in place.
void record_report(const char *fmt, ...) { reports.push_back(fmt); }

struct PpcTest : ::testing::Test {
  kodo_file *out32 = nullptr, *out64 = nullptr;
  std::string p32, p64;
  void SetUp() override {
    kodo_init();
    reports.clear();
    kodo_set_error_handler(record_report);
    // The process id keeps parallel runs of the test program from writing to the same files.
    p32 = scratch_program_path() + "/elf_ppc32_" + std::to_string(getpid());
    p64 = scratch_program_path() + "/elf_ppc64_" + std::to_string(getpid());
    out32 = kodo_openw(p32.c_str(), "elf32-powerpc");
    out64 = kodo_openw(p64.c_str(), "elf64-powerpc");
    ASSERT_TRUE(out32 && kodo_set_format(out32, kodo_object));
    ASSERT_TRUE(out64 && kodo_set_format(out64, kodo_object));
  }
  void TearDown() override {
    // OsAbiComesFromTheOutputHeaderNotTheTable closes out32 itself and sets it to null, so a null
    // handle here is expected.
    if (out32) kodo_close_all_done(out32);
    kodo_close_all_done(out64);
    remove(p32.c_str());
    remove(p64.c_str());
    // The handler is global to the library, so without this it would go on recording after the
    // fixture is gone.
    kodo_set_error_handler(_kodo_default_error_handler);
  }
};

// Type, name, size code, bits, right shift, pc-relative, overflow rule,
// destination mask, special function (g generic, h ha, u unhandled, - none).
struct howto_row {
  unsigned type;
  const char *name;
  // A code and not a count of bytes: the rows below pair 1 with halfword fields, 2 with 32-bit
  // words and 4 with 64-bit ones. A 16-bit branch offset inside an instruction, as in
  // R_PPC_ADDR14, has code 2 because the whole word is read and written.
  int size;
  // The value is shifted right before it is stored, so R_PPC_ADDR16_HI, with 16 bits and a shift
  // of 16, takes 0x1234 from 0x12345678.
  unsigned bits, shift;
  bool pcrel;
  kodo_overflow_check ovf;
  // Bits outside the mask keep what the section held. R_PPC_ADDR14 uses 0xfffc, which leaves the
  // low two bits of the instruction alone.
  kodo_vma mask;
  // The 32-bit rows also use b, p and o, which ThirtyTwoBitDescriptorsMatchTheTable tells apart.
  // The 64-bit rows carry a letter too, t among them, but expect_row does not compare it.
  char special;
};

// One-letter names keep each table row on one line.
constexpr auto B = kodo_overflow_bitfield, S = kodo_overflow_signed, D = kodo_overflow_dont;

// Types are sparse: 0 to 36, 67 to 96, 101 to 109, 116 and 248 to 255, which makes 37 + 30 + 9 + 1
// + 8 = 85 rows. A new row in the library's table needs one here and a new count in the test.
const howto_row ppc32_rows[] = {
    {0, "R_PPC_NONE", 2, 32, 0, false, B, 0, 'g'},
    {1, "R_PPC_ADDR32", 2, 32, 0, false, B, 0xffffffff, 'g'},
    {2, "R_PPC_ADDR24", 2, 26, 0, false, B, 0x3fffffc, 'g'},
    {3, "R_PPC_ADDR16", 1, 16, 0, false, B, 0xffff, 'g'},
    {4, "R_PPC_ADDR16_LO", 1, 16, 0, false, D, 0xffff, 'g'},
    {5, "R_PPC_ADDR16_HI", 1, 16, 16, false, D, 0xffff, 'g'},
    {6, "R_PPC_ADDR16_HA", 1, 16, 16, false, D, 0xffff, 'h'},
    {7, "R_PPC_ADDR14", 2, 16, 0, false, B, 0xfffc, 'g'},
    {8, "R_PPC_ADDR14_BRTAKEN", 2, 16, 0, false, B, 0xfffc, 'b'},
    {9, "R_PPC_ADDR14_BRNTAKEN", 2, 16, 0, false, B, 0xfffc, 'b'},
    {10, "R_PPC_REL24", 2, 26, 0, true, S, 0x3fffffc, 'g'},
    {11, "R_PPC_REL14", 2, 16, 0, true, S, 0xfffc, 'g'},
    {12, "R_PPC_REL14_BRTAKEN", 2, 16, 0, true, S, 0xfffc, 'b'},
    {13, "R_PPC_REL14_BRNTAKEN", 2, 16, 0, true, S, 0xfffc, 'b'},
    {14, "R_PPC_GOT16", 1, 16, 0, false, S, 0xffff, 'u'},
    {15, "R_PPC_GOT16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {16, "R_PPC_GOT16_HI", 1, 16, 16, false, B, 0xffff, 'u'},
    {17, "R_PPC_GOT16_HA", 1, 16, 16, false, B, 0xffff, 'u'},
    {18, "R_PPC_PLTREL24", 2, 26, 0, true, S, 0x3fffffc, 'p'},
    {19, "R_PPC_COPY", 2, 32, 0, false, B, 0, 'u'},
    {20, "R_PPC_GLOB_DAT", 2, 32, 0, false, B, 0xffffffff, 'u'},
    {21, "R_PPC_JMP_SLOT", 2, 32, 0, false, B, 0, 'u'},
    {22, "R_PPC_RELATIVE", 2, 32, 0, false, B, 0xffffffff, 'u'},
    {23, "R_PPC_LOCAL24PC", 2, 26, 0, true, S, 0x3fffffc, 'g'},
    {24, "R_PPC_UADDR32", 2, 32, 0, false, B, 0xffffffff, 'g'},
    {25, "R_PPC_UADDR16", 1, 16, 0, false, B, 0xffff, 'g'},
    {26, "R_PPC_REL32", 2, 32, 0, true, B, 0xffffffff, 'g'},
    {27, "R_PPC_PLT32", 2, 32, 0, false, B, 0, 'u'},
    {28, "R_PPC_PLTREL32", 2, 32, 0, true, B, 0, 'u'},
    {29, "R_PPC_PLT16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {30, "R_PPC_PLT16_HI", 1, 16, 16, false, B, 0xffff, 'u'},
    {31, "R_PPC_PLT16_HA", 1, 16, 16, false, B, 0xffff, 'u'},
    {32, "R_PPC_SDAREL16", 1, 16, 0, false, S, 0xffff, 'u'},
    {33, "R_PPC_SECTOFF", 1, 16, 0, false, B, 0xffff, 'o'},
    {34, "R_PPC_SECTOFF_LO", 1, 16, 0, false, D, 0xffff, 'o'},
    {35, "R_PPC_SECTOFF_HI", 1, 16, 16, false, B, 0xffff, 'o'},
    {36, "R_PPC_SECTOFF_HA", 1, 16, 16, false, B, 0xffff, 'o'},
    {67, "R_PPC_TLS", 2, 32, 0, false, D, 0, 'g'},
    {68, "R_PPC_DTPMOD32", 2, 32, 0, false, D, 0xffffffff, 'u'},
    {69, "R_PPC_TPREL16", 1, 16, 0, false, S, 0xffff, 'u'},
    {70, "R_PPC_TPREL16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {71, "R_PPC_TPREL16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {72, "R_PPC_TPREL16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {73, "R_PPC_TPREL32", 2, 32, 0, false, D, 0xffffffff, 'u'},
    {74, "R_PPC_DTPREL16", 1, 16, 0, false, S, 0xffff, 'u'},
    {75, "R_PPC_DTPREL16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {76, "R_PPC_DTPREL16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {77, "R_PPC_DTPREL16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {78, "R_PPC_DTPREL32", 2, 32, 0, false, D, 0xffffffff, 'u'},
    {79, "R_PPC_GOT_TLSGD16", 1, 16, 0, false, S, 0xffff, 'u'},
    {80, "R_PPC_GOT_TLSGD16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {81, "R_PPC_GOT_TLSGD16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {82, "R_PPC_GOT_TLSGD16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {83, "R_PPC_GOT_TLSLD16", 1, 16, 0, false, S, 0xffff, 'u'},
    {84, "R_PPC_GOT_TLSLD16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {85, "R_PPC_GOT_TLSLD16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {86, "R_PPC_GOT_TLSLD16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {87, "R_PPC_GOT_TPREL16", 1, 16, 0, false, S, 0xffff, 'u'},
    {88, "R_PPC_GOT_TPREL16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {89, "R_PPC_GOT_TPREL16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {90, "R_PPC_GOT_TPREL16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {91, "R_PPC_GOT_DTPREL16", 1, 16, 0, false, S, 0xffff, 'u'},
    {92, "R_PPC_GOT_DTPREL16_LO", 1, 16, 0, false, D, 0xffff, 'u'},
    {93, "R_PPC_GOT_DTPREL16_HI", 1, 16, 16, false, D, 0xffff, 'u'},
    {94, "R_PPC_GOT_DTPREL16_HA", 1, 16, 16, false, D, 0xffff, 'u'},
    {95, "R_PPC_TLSGD", 2, 32, 0, false, D, 0, 'g'},
    {96, "R_PPC_TLSLD", 2, 32, 0, false, D, 0, 'g'},
    {101, "R_PPC_EMB_NADDR32", 2, 32, 0, false, B, 0xffffffff, 'o'},
    {102, "R_PPC_EMB_NADDR16", 1, 16, 0, false, B, 0xffff, 'o'},
    {103, "R_PPC_EMB_ADDR16_LO", 1, 16, 0, false, D, 0xffff, 'o'},
    {104, "R_PPC_EMB_NADDR16_HI", 1, 16, 16, false, D, 0xffff, 'o'},
    {105, "R_PPC_EMB_NADDR16_HA", 1, 16, 16, false, D, 0xffff, 'o'},
    {106, "R_PPC_EMB_SDAI16", 1, 16, 0, false, S, 0xffff, 'u'},
    {107, "R_PPC_EMB_SDA2I16", 1, 16, 0, false, S, 0xffff, 'u'},
    {108, "R_PPC_EMB_SDA2REL", 1, 16, 0, false, S, 0xffff, 'u'},
    {109, "R_PPC_EMB_SDA21", 2, 16, 0, false, S, 0xffff, 'u'},
    {116, "R_PPC_EMB_RELSDA", 1, 16, 0, false, S, 0xffff, 'u'},
    {248, "R_PPC_IRELATIVE", 2, 32, 0, false, B, 0xffffffff, 'u'},
    {249, "R_PPC_REL16", 1, 16, 0, true, B, 0xffff, 'g'},
    {250, "R_PPC_REL16_LO", 1, 16, 0, true, D, 0xffff, 'g'},
    {251, "R_PPC_REL16_HI", 1, 16, 16, true, D, 0xffff, 'g'},
    {252, "R_PPC_REL16_HA", 1, 16, 16, true, D, 0xffff, 'h'},
    {253, "R_PPC_GNU_VTINHERIT", 0, 0, 0, false, D, 0, '-'},
    {254, "R_PPC_GNU_VTENTRY", 0, 0, 0, false, D, 0, '-'},
    {255, "R_PPC_TOC16", 1, 16, 0, false, S, 0xffff, 'u'},
};

// The fields every row shares: RELA rows, no addend in the contents.
void expect_row(const kodo_reloc_howto *h, const howto_row &r) {
  // A fatal assertion leaves only this function, so a caller that goes on to use h has to test it
  // for null itself.
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->type, r.type);
  EXPECT_STREQ(h->name, r.name);
  EXPECT_EQ(h->size, r.size);
  EXPECT_EQ(h->bitsize, r.bits);
  EXPECT_EQ(h->rightshift, r.shift);
  EXPECT_EQ(h->pc_relative, r.pcrel);
  // Compared with the same member as pc_relative: the two flags agree in every row, so howto_row
  // holds just one of them.
  EXPECT_EQ(h->pcrel_offset, r.pcrel);
  EXPECT_EQ(h->complain_on_overflow, r.ovf);
  EXPECT_EQ(h->dst_mask, r.mask);
  EXPECT_EQ(h->bitpos, 0u);
  EXPECT_FALSE(h->partial_inplace);
  EXPECT_EQ(h->src_mask, 0u);
}

TEST_F(PpcTest, ThirtyTwoBitDescriptorsMatchTheTable) {
  ppc_elf_howto_init();
  unsigned with_row = 0;
  // Adds up the filled slots. Together with the same count of distinct rows below, each of which
  // must be found, it shows that the table has no entry the rows leave out.
  for (unsigned t = 0; t < 256; t++) with_row += ppc_elf_howto_table[t] != nullptr;
  EXPECT_EQ(with_row, 85u);
  EXPECT_EQ(sizeof ppc32_rows / sizeof ppc32_rows[0], 85u);
  for (const howto_row &r : ppc32_rows) {
    SCOPED_TRACE(r.name);
    const kodo_reloc_howto *h = ppc_elf_howto_table[r.type];
    expect_row(h, r);
    if (!h) continue;
    // Special functions by a row known to use each: 'h' the high-adjusted
    // half, 'b' branch hints, 'p' PLT calls, 'o' section offsets and
    // negated addresses, 'u' the relocations a generic link refuses.
    auto same = [&](unsigned type) { return h->special_function == ppc_elf_howto_table[type]->special_function; };
    // Special functions are identified by comparing pointers with a representative row, so the
    // letters hold only while those rows keep their functions. R_PPC_REL16_HA, for example, gets h
    // because it shares the function of R_PPC_ADDR16_HA. A function that matches none gives '?',
    // which no row expects, and the check fails.
    char special = !h->special_function                            ? '-'
                   : h->special_function == kodo_elf_generic_reloc ? 'g'
                   : same(R_PPC_ADDR16_HA)                         ? 'h'
                   : same(R_PPC_REL14_BRTAKEN)                     ? 'b'
                   : same(R_PPC_PLTREL24)                          ? 'p'
                   : same(R_PPC_SECTOFF)                           ? 'o'
                   : same(R_PPC_DTPMOD32)                          ? 'u'
                                                                   : '?';
    EXPECT_EQ(special, r.special);
    // Lookup by name must give the very entry of the table, not an equal copy.
    EXPECT_EQ(kodo_reloc_name_lookup(out32, r.name), h);
  }
}

TEST_F(PpcTest, ThirtyTwoBitLookups) {
  // Names are matched without regard to case.
  EXPECT_EQ(kodo_reloc_name_lookup(out32, "r_ppc_addr16_ha")->type, R_PPC_ADDR16_HA);
  // Type 103 is spelt without the N that its neighbours 101, 102, 104 and 105 have, so the
  // regular-looking name finds nothing.
  EXPECT_EQ(kodo_reloc_name_lookup(out32, "R_PPC_EMB_NADDR16_LO"), nullptr);
  EXPECT_EQ(kodo_reloc_name_lookup(out32, "R_PPC_EMB_ADDR16_LO")->type, 103u);
  struct {
    kodo_reloc_code code;
    int type;
  } rows[] = {
      {KODO_RELOC_CTOR, R_PPC_ADDR32},
      {KODO_RELOC_32, R_PPC_ADDR32},
      {KODO_RELOC_PPC_B26, R_PPC_REL24},
      {KODO_RELOC_HI16_S, R_PPC_ADDR16_HA},
      {KODO_RELOC_GPREL16, R_PPC_SDAREL16},
      {KODO_RELOC_PPC_TPREL, R_PPC_TPREL32},
      {KODO_RELOC_PPC_EMB_RELSDA, R_PPC_EMB_RELSDA},
      {KODO_RELOC_PPC_EMB_MRKREF, -1},
      {KODO_RELOC_PPC_JMP_SLOT, -1},
      {KODO_RELOC_PPC_RELATIVE, -1},
      {KODO_RELOC_64, -1},
  };
  for (auto &r : rows) {
    const kodo_reloc_howto *h = kodo_reloc_type_lookup(out32, r.code);
    // A type of -1 marks a code that must find no descriptor. That is not the same as a missing
    // row: R_PPC_JMP_SLOT and R_PPC_RELATIVE are in the table, yet their codes give null.
    if (r.type < 0) {
      EXPECT_EQ(h, nullptr) << r.code;
    } else {
      ASSERT_NE(h, nullptr) << r.code;
      EXPECT_EQ(h->type, static_cast<unsigned>(r.type)) << r.code;
    }
  }
}

TEST_F(PpcTest, SixtyFourBitTableAndLookups) {
  ppc_howto_init();
  unsigned with_row = 0;
  // This table has 255 slots against 256 in the 32-bit one, so the last valid type is 254.
  for (unsigned t = 0; t < 255; t++) with_row += ppc64_elf_howto_table[t] != nullptr;
  EXPECT_EQ(with_row, 114u);
  for (unsigned gap : {18u, 23u, 32u, 109u, 150u, 246u}) EXPECT_EQ(ppc64_elf_howto_table[gap], nullptr) << gap;
  // A sample of the 114 rows, chosen across sizes, shifts and masks. R_PPC64_ADDR16_HIGHESTA, for
  // instance, has a shift of 48 and so stores the top 16 bits of a 64-bit value.
  const howto_row rows[] = {
      {38, "R_PPC64_ADDR64", 4, 64, 0, false, D, ~kodo_vma{0}, 'g'},
      {37, "R_PPC64_REL30", 2, 30, 2, true, D, 0xfffffffc, 'g'},
      {42, "R_PPC64_ADDR16_HIGHESTA", 1, 16, 48, false, D, 0xffff, 'h'},
      {51, "R_PPC64_TOC", 4, 64, 0, false, B, ~kodo_vma{0}, 't'},
      {19, "R_PPC64_COPY", 0, 0, 0, false, D, 0, 'u'},
      {63, "R_PPC64_TOC16_DS", 1, 16, 0, false, S, 0xfffc, 't'},
      {87, "R_PPC64_GOT_TPREL16_DS", 1, 16, 0, false, S, 0xfffc, 'u'},
      {104, "R_PPC64_DTPREL16_HIGHERA", 1, 16, 32, false, D, 0xffff, 'u'},
      {247, "R_PPC64_JMP_IREL", 0, 0, 0, false, D, 0, 'u'},
      {26, "R_PPC64_REL32", 2, 32, 0, true, S, 0xffffffff, 'g'},
  };
  for (const howto_row &r : rows) {
    SCOPED_TRACE(r.name);
    expect_row(ppc64_elf_howto_table[r.type], r);
  }
  EXPECT_EQ(kodo_reloc_name_lookup(out64, "r_ppc64_addr16_ha")->type, R_PPC64_ADDR16_HA);
  // Each back end searches its own names, so a 32-bit name is unknown to a 64-bit file.
  EXPECT_EQ(kodo_reloc_name_lookup(out64, "R_PPC_ADDR16_HA"), nullptr);
  // One generic code can lead to differently shaped fields: on 64-bit files this one selects the
  // DS form, whose mask 0xfffc spares the low two bits of the instruction.
  EXPECT_EQ(kodo_reloc_type_lookup(out64, KODO_RELOC_PPC_GOT_TPREL16)->type, R_PPC64_GOT_TPREL16_DS);
  EXPECT_EQ(kodo_reloc_type_lookup(out64, KODO_RELOC_CTOR)->type, R_PPC64_ADDR64);
  EXPECT_EQ(kodo_reloc_type_lookup(out64, KODO_RELOC_PPC64_HIGHEST_S)->type, R_PPC64_ADDR16_HIGHESTA);
  EXPECT_EQ(kodo_reloc_type_lookup(out64, KODO_RELOC_PPC_JMP_SLOT), nullptr);
}

// Applies one relocation of the given descriptor through the generic
// routine to a 4-byte section at offset `address`.
kodo_reloc_status apply(kodo_file *f, const kodo_reloc_howto *h, kodo_vma value, kodo_vma address, unsigned char *data,
                        kodo_size_type secsize, char **msg = nullptr) {
  // The section and symbol are static and cleared on each call, so nothing set by one relocation
  // reaches the next.
  static kodo_section sec;
  memset(&sec, 0, sizeof sec);
  sec.name = ".debug_test";
  sec.size = secsize;
  // The section is its own output section, and its address stays 0 from the memset, so `address`
  // is also the final place.
  sec.output_section = &sec;
  sec.owner = f;
  static kodo_symbol sym;
  memset(&sym, 0, sizeof sym);
  sym.name = "target";
  // In the absolute section no base is added, and the addend below is 0, so the relocation works
  // on exactly `value`.
  sym.section = kodo_abs_section_ptr;
  sym.value = value;
  sym.flags = SYM_GLOBAL;
  static kodo_symbol *symp;
  symp = &sym;
  kodo_reloc r{&symp, address, 0, h};
  return kodo_perform_relocation(f, &r, data, &sec, nullptr, msg);
}

TEST_F(PpcTest, HighAdjustedRoundsForTheLowHalfAndStaysInsideTheSection) {
  const kodo_reloc_howto *ha = kodo_reloc_type_lookup(out32, KODO_RELOC_HI16_S);
  unsigned char d[4] = {0, 0, 0, 0};
  EXPECT_EQ(apply(out32, ha, 0x12348000, 0, d, 4), kodo_reloc_ok);
  // The low half is later added as a signed number, so the high half must make up for a negative
  // one: 0x12348000 + 0x8000 = 0x12350000, which gives 0x1235. One less, 0x12347fff, reaches only
  // 0x1234ffff and gives 0x1234.
  EXPECT_EQ(d[0] * 256 + d[1], 0x1235);
  memset(d, 0, 4);
  EXPECT_EQ(apply(out32, ha, 0x12347fff, 2, d, 4), kodo_reloc_ok);
  EXPECT_EQ(d[2] * 256 + d[3], 0x1234);
  // A 2-byte field at or past the end of the section is refused.
  EXPECT_EQ(apply(out32, ha, 0x12348000, 4, d, 4), kodo_reloc_outofrange);
  // Offset 3 is inside the 4-byte section, but the field's second byte would fall at 4. The bound
  // therefore has to cover the width of the field and not just its start; offset 2 above is the
  // last that fits.
  EXPECT_EQ(apply(out32, ha, 0x12348000, 3, d, 4), kodo_reloc_outofrange);
  EXPECT_EQ(apply(out32, ha, 0x12348000, 5, d, 4), kodo_reloc_outofrange);

  const kodo_reloc_howto *ha64 = kodo_reloc_type_lookup(out64, KODO_RELOC_HI16_S);
  memset(d, 0, 4);
  EXPECT_EQ(apply(out64, ha64, 0x18000, 0, d, 4), kodo_reloc_ok);
  // 0x18000 + 0x8000 = 0x20000, so the 64-bit row rounds the same way and stores 2.
  EXPECT_EQ(d[0] * 256 + d[1], 0x0002);
}

TEST_F(PpcTest, ThreadLocalRowsAreDangerousForTheGenericRoutine) {
  unsigned char d[4] = {0};
  // Starts as null so that the assertion below proves the routine set it; it is reset before the
  // second call for the same reason.
  char *msg = nullptr;
  EXPECT_EQ(apply(out32, kodo_reloc_type_lookup(out32, KODO_RELOC_PPC_TPREL16), 1, 0, d, 4, &msg),
            kodo_reloc_dangerous);
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg, "generic linker can't handle R_PPC_TPREL16");
  msg = nullptr;
  EXPECT_EQ(apply(out64, kodo_reloc_type_lookup(out64, KODO_RELOC_PPC_DTPMOD), 1, 0, d, 4, &msg), kodo_reloc_dangerous);
  // The message carries the name of the descriptor used, which also shows which 64-bit row the
  // generic code was mapped to.
  EXPECT_STREQ(msg, "generic linker can't handle R_PPC64_DTPMOD64");
}

TEST_F(PpcTest, BranchPredictionBitFollowsTheDirection) {
  ppc_howto_init();
  const kodo_reloc_howto *h = ppc64_elf_howto_table[R_PPC64_REL14_BRNTAKEN];
  // Two copies of one conditional branch, 0x40820000. The prediction bit is 0x00200000 of the
  // word, so it shows as 0x20 in the second byte of each: d[1] for the branch at 0 and d[5] for
  // the one at 4.
  unsigned char d[8] = {0x40, 0x82, 0, 0, 0x40, 0x82, 0, 0};
  static kodo_section sec;
  memset(&sec, 0, sizeof sec);
  sec.name = ".text";
  sec.size = 8;
  sec.output_section = &sec;
  // Symbol and branch share this section, so the base cancels out and the direction depends on the
  // offsets alone: 0x1000 - 0x1004 is negative, 0x1008 - 0x1000 positive.
  sec.vma = 0x1000;
  static kodo_symbol sym;
  memset(&sym, 0, sizeof sym);
  sym.section = &sec;
  sym.name = "t";
  kodo_symbol *symp = &sym;
  sym.value = 0;  // target before the branch at 4
  kodo_reloc r{&symp, 4, 0, h};
  kodo_perform_relocation(out64, &r, d, &sec, nullptr, nullptr);
  // A backward branch is predicted taken by default, so a "not taken" hint has to set the bit to
  // reverse that. The forward branch below is predicted not taken already, and its bit stays
  // clear.
  EXPECT_TRUE(d[5] & 0x20);
  sym.value = 8;  // after the branch at 0
  kodo_reloc r2{&symp, 0, 0, h};
  kodo_perform_relocation(out64, &r2, d, &sec, nullptr, nullptr);
  EXPECT_FALSE(d[1] & 0x20);
}

TEST_F(PpcTest, SpecialSectionsAndFlags) {
  struct {
    kodo_file *f;
    const char *name;
    // SHT_NULL with no flags means that the name matches no entry. The near misses test where a
    // prefix ends: .sdata.foo belongs to .sdata, while .sdatax does not.
    unsigned type;
    uint64_t flags;
  } rows[] = {
      {out32, ".sdata.foo", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
      {out32, ".sbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE},
      {out32, ".tags", SHT_ORDERED, SHF_ALLOC},
      {out32, ".PPC.EMB.apuinfo", SHT_NOTE, 0},
      {out32, ".plt", SHT_NOBITS, SHF_ALLOC | SHF_EXECINSTR},
      {out32, ".text.unlikely", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR},
      {out32, ".sdatax", SHT_NULL, 0},
      {out64, ".sdata.x", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
      {out64, ".toc", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
      {out64, ".plt", SHT_NOBITS, 0},
      {out64, ".toc2", SHT_NULL, 0},
      {out64, ".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE},
      // The generic tables, after the back end's.
      {out32, ".data1", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE},
      {out32, ".rela.text", SHT_RELA, 0},
      {out32, ".rel.dyn", SHT_REL, 0},
      {out32, ".relx", SHT_NULL, 0},
      {out32, ".textual", SHT_NULL, 0},
      {out32, ".stab.indexstr", SHT_STRTAB, 0},
      {out32, ".note.foo", SHT_NOTE, 0},
      {out32, ".note.GNU-stack", SHT_PROGBITS, 0},
      {out32, ".tbss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE | SHF_TLS},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    // Nothing but the name is given, so the header fields read below are the defaults the back end
    // picks for it. They can differ by class: .plt gets alloc and exec flags in the 32-bit file
    // and none in the 64-bit one.
    kodo_section *s = kodo_make_section(r.f, r.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(elf_sec_data(s)->this_hdr.sh_type, r.type);
    EXPECT_EQ(elf_sec_data(s)->this_hdr.sh_flags, r.flags);
  }
  const elf_backend_data *bed = get_elf_backend_data(out32);
  // Compares the whole flags word of each back end, so adding or dropping any single bit there
  // fails here.
  EXPECT_EQ(bed->flags, 0x2f2878u);
  EXPECT_EQ(get_elf_backend_data(out64)->flags, 0xb3878u);
}

TEST_F(PpcTest, AttributesSectionBytesParseAndMerge) {
  kodo_elf_add_obj_attr_int(out32, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP, 1);
  ASSERT_EQ(kodo_elf_obj_attr_size(out32), 16u);
  unsigned char buf[16];
  kodo_elf_set_obj_attr_contents(out32, buf, 16);
  // Version byte 'A', then a subsection of 15 bytes counting its own length field, the vendor name
  // with its null, scope tag 1 for the whole file, and a block of 7 bytes: its tag, its 4-byte
  // length and the pair 4, 1. In all 1 + 4 + 4 + 1 + 4 + 2 = 16.
  const unsigned char want[16] = {'A', 0, 0, 0, 15, 'g', 'n', 'u', 0, 1, 0, 0, 0, 7, 4, 1};
  EXPECT_EQ(memcmp(buf, want, 16), 0);
  // An empty string without the keep bit is not written.
  kodo_elf_add_obj_attr_string(out64, OBJ_ATTR_GNU, 5, "");
  EXPECT_EQ(kodo_elf_obj_attr_size(out64), 0u);
  // Tags above 70 go after the known ones, in order, twice when set twice.
  kodo_elf_add_obj_attr_int(out64, OBJ_ATTR_GNU, 80, 1);
  kodo_elf_add_obj_attr_int(out64, OBJ_ATTR_GNU, 72, 2);
  kodo_elf_add_obj_attr_int(out64, OBJ_ATTR_GNU, 72, 3);
  kodo_elf_add_obj_attr_int(out64, OBJ_ATTR_GNU, 4, 2);
  kodo_vma size = kodo_elf_obj_attr_size(out64);
  std::vector<unsigned char> b64(size);
  kodo_elf_set_obj_attr_contents(out64, b64.data(), size);
  // Each pair is a tag and its value, one byte apiece because all are below 128. The calls came in
  // the order 80, 72, 72, 4, so the output is sorted by tag, and the two entries for 72 keep the
  // order in which they were added.
  const unsigned char tail[] = {4, 2, 72, 2, 72, 3, 80, 1};
  // Guards the subtraction below, which would point before the buffer if the size were smaller
  // than the tail.
  ASSERT_GE(size, sizeof tail);
  EXPECT_EQ(memcmp(b64.data() + size - sizeof tail, tail, sizeof tail), 0);

  // Merging: an input (1, "gnu") into an output (0, none) is incompatible.
  kodo_elf_add_obj_attr_int_string(out64, OBJ_ATTR_GNU, Tag_compatibility, 1, "gnu");
  reports.clear();
  // The input comes first and the output second. The refusal must be both returned and reported,
  // exactly once.
  EXPECT_FALSE(_kodo_elf_merge_object_attributes(out64, out32));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "error: %B: Object tag '%d, %s' is incompatible with tag '%d, %s'");
}

// An attributes section of an input, with an unknown vendor, a section
// sub-subsection and a zero length: read, never stuck.
TEST_F(PpcTest, AttributesAreParsedFromInputsAndCorruptLengthsEndTheWalk) {
  // A vendor "xy" subsection (skipped), then "gnu" with a section-scope
  // entry (skipped) and a file-scope entry setting tag 4 to 3, then a zero
  // length.
  std::vector<unsigned char> attrs = {'A', 0, 0, 0, 12, 'x', 'y', 0, 1, 0, 0, 0, 5, 0, 0, 0, 22, 'g', 'n', 'u',
                                      0,   2, 0, 0, 0,  7,   4,   1, 1, 0, 0, 0, 7, 4, 3, 0, 0,  0,   0};
  // The default image is big-endian, as the lengths in attrs are.
  elf_image img;
  img.add(".gnu.attributes", SHT_GNU_ATTRIBUTES, 0, attrs);
  std::string path = write_temp(img.bytes(), "attrs");
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  ASSERT_TRUE(f && kodo_check_format(f, kodo_object)) << kodo_errmsg(kodo_get_error());
  // Tag 4 appears twice, with 1 in the section-scope entry and 3 in the file-scope one, so 3 shows
  // that the first was passed over by its length.
  EXPECT_EQ(kodo_elf_get_obj_attr_int(f, OBJ_ATTR_GNU, 4), 3u);
  kodo_close(f);
  remove(path.c_str());
}

TEST_F(PpcTest, CoreNotesMakeRegisterSectionsAndCheckSizes) {
  for (bool broken : {false, true}) {
    std::vector<unsigned char> file = sample_core(broken);
    std::string path = write_temp(file, "core");
    kodo_file *f = kodo_openr(path.c_str(), nullptr);
    ASSERT_NE(f, nullptr);
    bool ok = kodo_check_format(f, kodo_core);
    if (broken) {
      // The extra note claims 4096 bytes of descriptor with none behind it, and that alone must
      // make the whole file fail as a core, although the two notes before it are sound.
      EXPECT_FALSE(ok);
    } else {
      ASSERT_TRUE(ok) << kodo_errmsg(kodo_get_error());
      // No target was named when opening, so this one was picked from the file's own header.
      EXPECT_STREQ(f->target->name, "elf32-powerpc");
      EXPECT_EQ(elf_tdata(f)->object_id, GENERIC_ELF_DATA);
      EXPECT_EQ(f->target->core_file_failing_signal(f), 11);
      kodo_section *reg = kodo_get_section_by_name(f, ".reg");
      ASSERT_NE(reg, nullptr);
      // The register block is only part of the 268-byte descriptor: 192 bytes, or 48 registers of
      // 4 bytes.
      EXPECT_EQ(reg->size, 192u);
      // The pid in the status note becomes the suffix, next to the plain .reg name. The
      // floating-point note supplies .reg2.
      EXPECT_NE(kodo_get_section_by_name(f, ".reg/100"), nullptr);
      EXPECT_NE(kodo_get_section_by_name(f, ".reg2"), nullptr);
    }
    kodo_close(f);
    remove(path.c_str());
  }
}

// The 64-bit table writes core notes the way its readers take them apart,
// and keeps relocations in descriptor and TOC sections quiet.
TEST_F(PpcTest, SixtyFourBitCoreNoteWriterAndDiscardedActions) {
  const elf_backend_data *bed = get_elf_backend_data(out64);
  ASSERT_NE(bed->write_core_note, nullptr);
  unsigned char regs[384];
  // A running byte pattern, so a register block copied from or to the wrong offset fails the
  // comparison below.
  for (unsigned i = 0; i < sizeof regs; i++) regs[i] = static_cast<unsigned char>(i);
  int size = 0;
  // What follows the note type depends on that type, so the compiler can't convert these arguments
  // to what the writer reads; the pid is passed as a long for that reason.
  char *buf = bed->write_core_note(out64, nullptr, &size, NT_PRSTATUS, 1234L, 11, regs);
  ASSERT_NE(buf, nullptr);
  // A 12-byte note header, "CORE" padded to 8 bytes and the 504-byte descriptor, which is why the
  // descriptor starts at 20.
  ASSERT_EQ(size, 12 + 8 + 504);
  const unsigned char *desc = reinterpret_cast<unsigned char *>(buf) + 20;
  EXPECT_EQ(kodo_getb32(buf + 4), 504u);
  EXPECT_EQ(kodo_getb16(desc + 12), 11u);
  EXPECT_EQ(kodo_getb32(desc + 32), 1234u);
  EXPECT_EQ(memcmp(desc + 112, regs, sizeof regs), 0);
  // Appends to the buffer and may move it, so the result replaces buf, and desc is worked out
  // again past the 524 bytes of the first note. The size grows by each note.
  buf = bed->write_core_note(out64, buf, &size, NT_PRPSINFO, "prog", "prog -x");
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(size, 12 + 8 + 504 + 12 + 8 + 136);
  desc = reinterpret_cast<unsigned char *>(buf) + 12 + 8 + 504 + 20;
  EXPECT_STREQ(reinterpret_cast<const char *>(desc + 40), "prog");
  EXPECT_STREQ(reinterpret_cast<const char *>(desc + 56), "prog -x");
  // A note type this writer does not handle gives null and leaves the buffer to the caller. The
  // result is not stored in buf, which still has to be freed below.
  EXPECT_EQ(bed->write_core_note(out64, buf, &size, NT_FPREGSET), nullptr);
  free(buf);

  ASSERT_NE(bed->action_discarded, nullptr);
  for (const char *name : {".opd", ".toc", ".toc1", ".text"}) {
    SCOPED_TRACE(name);
    kodo_section *s = kodo_make_section_anyway(out64, name);
    ASSERT_NE(s, nullptr);
    // The action is zero, meaning no complaint, for the descriptor and TOC sections, and nonzero
    // for .text.
    EXPECT_EQ(bed->action_discarded(s) == 0, strcmp(name, ".text") != 0);
  }
}

TEST_F(PpcTest, ApuinfoNoteFormat) {
  const uint32_t words[] = {0x01010001, 0x00400001};
  unsigned char buf[28];
  ASSERT_EQ(ppc_elf_build_apuinfo(out32, words, 2, buf), 28u);
  // Name length 8, descriptor length 8 for two words of 4 bytes, type 2, the name with its null,
  // then the words in the file's big-endian order: 0x00400001 becomes 0, 0x40, 0, 1. That makes 12
  // + 8 + 8 = 28 bytes.
  const unsigned char want[28] = {0,   0,   0,   8,   0,   0, 0, 8, 0, 0, 0, 2,    'A', 'P',
                                  'U', 'i', 'n', 'f', 'o', 0, 1, 1, 0, 1, 0, 0x40, 0,   1};
  EXPECT_EQ(memcmp(buf, want, 28), 0);
}

TEST_F(PpcTest, NoteWriterPadsNameAndDescriptor) {
  int size = 0;
  unsigned char desc[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  char *buf = elfcore_write_note(out32, nullptr, &size, "CORE", NT_PRSTATUS, desc, 10);
  ASSERT_NE(buf, nullptr);
  // The name takes 5 bytes padded to 8 and the descriptor 10 padded to 12, so 12 + 8 + 12 = 32.
  // Byte 30 is the first of the two padding bytes and must be zero.
  EXPECT_EQ(size, 32);
  EXPECT_EQ(memcmp(buf + 12, "CORE\0\0\0\0", 8), 0);
  EXPECT_EQ(buf[30], 0);
  free(buf);
}

bool ppc_elf_merge_private_kodo_data_for_test(kodo_file *in, kodo_file *out) {
  // Goes through the input's target table, the way a link reaches the merge routine of its back
  // end.
  return in->target->merge_private_kodo_data(in, out);
}

TEST_F(PpcTest, MergingAttributesAndFlagsOfLinkInputs) {
  std::string pa = p32 + "a", pb = p32 + "b";
  kodo_file *a = kodo_openw(pa.c_str(), "elf32-powerpc");
  kodo_file *b = kodo_openw(pb.c_str(), "elf32-powerpc");
  ASSERT_TRUE(a && kodo_set_format(a, kodo_object) && b && kodo_set_format(b, kodo_object));
  kodo_elf_add_obj_attr_int(a, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP, 1);
  kodo_elf_add_obj_attr_int(b, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP, 2);
  elf_tdata(a)->elf_header.e_flags = EF_PPC_RELOCATABLE_LIB;
  elf_tdata(b)->elf_header.e_flags = EF_PPC_RELOCATABLE;
  // The first input is copied, the second warns and keeps the output's
  // hard float, naming the output first.
  EXPECT_TRUE(ppc_elf_merge_private_kodo_data_for_test(a, out32));
  // Clears whatever the first merge reported, so that reports[0] below belongs to the second.
  reports.clear();
  EXPECT_TRUE(ppc_elf_merge_private_kodo_data_for_test(b, out32));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0], "Warning: %B uses hard float, %B uses soft float");
  EXPECT_EQ(kodo_elf_get_obj_attr_int(out32, OBJ_ATTR_GNU, Tag_GNU_Power_ABI_FP), 1u);
  // The output started from the first input's EF_PPC_RELOCATABLE_LIB; meeting an input with
  // EF_PPC_RELOCATABLE turns it into that weaker promise.
  EXPECT_EQ(elf_tdata(out32)->elf_header.e_flags, EF_PPC_RELOCATABLE);
  // A plain object after a -mrelocatable one is an error.
  elf_tdata(a)->elf_header.e_flags = 0;
  reports.clear();
  EXPECT_FALSE(ppc_elf_merge_private_kodo_data_for_test(a, out32));
  // Looks at the last report, so other messages may come before it.
  EXPECT_EQ(reports.back(), "%B: compiled normally and linked with modules compiled with -mrelocatable");
  // A 64-bit input of the other byte order.
  std::string pc = p64 + "c";
  kodo_file *c = kodo_openw(pc.c_str(), "elf64-powerpcle");
  ASSERT_TRUE(c && kodo_set_format(c, kodo_object));
  EXPECT_FALSE(c->target->merge_private_kodo_data(c, out64));
  // The refusal sets an error code as well as returning false, and the code is what a caller can
  // inspect.
  EXPECT_EQ(kodo_get_error(), kodo_error_wrong_format);
  kodo_close_all_done(a);
  kodo_close_all_done(b);
  kodo_close_all_done(c);
  remove(pa.c_str());
  remove(pb.c_str());
  remove(pc.c_str());
}

TEST_F(PpcTest, OsAbiComesFromTheOutputHeaderNotTheTable) {
  kodo_section *t = kodo_make_section_with_flags(out32, ".text", SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE);
  kodo_set_section_size(out32, t, 4);
  elf_tdata(out32)->elf_header.e_ident[EI_OSABI] = ELFOSABI_LINUX;
  // An empty symbol table: the list holds just its null end mark and the count is 0.
  kodo_symbol *none[] = {nullptr};
  kodo_set_symtab(out32, none, 0);
  ASSERT_TRUE(kodo_close(out32));
  // Keeps TearDown from closing the handle a second time. The close has to come before the read
  // below, since it is what writes the file.
  out32 = nullptr;
  FILE *f = fopen(p32.c_str(), "rb");
  unsigned char ident[16];
  ASSERT_EQ(fread(ident, 1, 16, f), 16u);
  fclose(f);
  EXPECT_EQ(ident[EI_OSABI], ELFOSABI_LINUX);
  // The table's own value is 0 for the 64-bit back end, so a nonzero byte in a header has to be
  // set on the file itself.
  EXPECT_EQ(get_elf_backend_data(out64)->elf_osabi, 0);
}

}  // namespace
