// 32-bit PowerPC ELF: the relocation types with their descriptors, code and
// name lookups and special functions; the target vectors and back-end table;
// special sections, section flags, e_flags and attribute merging, the APUinfo
// note, core notes and the synthetic "@plt" symbols.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "kodo/elf-target.h"
#include "kodo/elf/ppc.h"
#include "kodo/elf32-ppc-link.h"

// Supplies the tables and callbacks through which a generic ELF library reads, writes and links
// 32-bit PowerPC files; the target vectors at the end gather them, each with a back-end
// description. A relocation is looked up by code, name or ELF type to reach a descriptor row, and
// the row's special function adjusts the addend or instruction before the generic routine places
// the value. During a link, attributes and e_flags are merged input by input, the first input
// serving as the base. APUinfo words travel through one shared list: begin-write collects them and
// sizes the output section, write-section claims that section, and final-write fills it and frees
// the list, in that order.
kodo_reloc_status ppc_elf_addr16_ha_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *,
                                          char **);
kodo_reloc_status ppc_elf_unhandled_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *,
                                          char **);
kodo_reloc_status ppc_elf_branch_hint_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *,
                                            kodo_file *, char **);
kodo_reloc_status ppc_elf_pltrel24_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *,
                                         char **);
kodo_reloc_status ppc_elf_offset_reloc(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *,
                                       char **);

// A RELA row: the addend never comes from the contents (bitpos 0, not
// partial-in-place, source mask 0); pc-relative rows also subtract their
// own offset.
#define PPC_ROW(type, shift, size, bits, pcrel, overflow, special, name, dst) \
  KODO_HOWTO(type, shift, size, bits, pcrel, 0, overflow, special, name, false, 0, dst, pcrel)

// Rows are found by their type number and not by their position, because ppc_elf_howto_init
// spreads them into the indexed table. The _HI and _HA rows shift the value right by 16. The last
// column selects the bits that change: 0x3fffffc keeps a branch's opcode and its two lowest bits,
// and 0 leaves the contents as they are. The special function decides what a generic link can do
// with the type, so a new row needs the right one.
const kodo_reloc_howto ppc_elf_howto_raw[] = {
    PPC_ROW(R_PPC_NONE, 0, 2, 32, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_NONE", 0),
    PPC_ROW(R_PPC_ADDR32, 0, 2, 32, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_ADDR32", 0xffffffff),
    PPC_ROW(R_PPC_ADDR24, 0, 2, 26, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_ADDR24", 0x3fffffc),
    PPC_ROW(R_PPC_ADDR16, 0, 1, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_ADDR16", 0xffff),
    PPC_ROW(R_PPC_ADDR16_LO, 0, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_ADDR16_LO", 0xffff),
    PPC_ROW(R_PPC_ADDR16_HI, 16, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_ADDR16_HI", 0xffff),
    PPC_ROW(R_PPC_ADDR16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_addr16_ha_reloc, "R_PPC_ADDR16_HA", 0xffff),
    PPC_ROW(R_PPC_ADDR14, 0, 2, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_ADDR14", 0xfffc),
    PPC_ROW(R_PPC_ADDR14_BRTAKEN, 0, 2, 16, false, kodo_overflow_bitfield, ppc_elf_branch_hint_reloc,
            "R_PPC_ADDR14_BRTAKEN", 0xfffc),
    PPC_ROW(R_PPC_ADDR14_BRNTAKEN, 0, 2, 16, false, kodo_overflow_bitfield, ppc_elf_branch_hint_reloc,
            "R_PPC_ADDR14_BRNTAKEN", 0xfffc),
    PPC_ROW(R_PPC_REL24, 0, 2, 26, true, kodo_overflow_signed, kodo_elf_generic_reloc, "R_PPC_REL24", 0x3fffffc),
    PPC_ROW(R_PPC_REL14, 0, 2, 16, true, kodo_overflow_signed, kodo_elf_generic_reloc, "R_PPC_REL14", 0xfffc),
    PPC_ROW(R_PPC_REL14_BRTAKEN, 0, 2, 16, true, kodo_overflow_signed, ppc_elf_branch_hint_reloc, "R_PPC_REL14_BRTAKEN",
            0xfffc),
    PPC_ROW(R_PPC_REL14_BRNTAKEN, 0, 2, 16, true, kodo_overflow_signed, ppc_elf_branch_hint_reloc,
            "R_PPC_REL14_BRNTAKEN", 0xfffc),
    PPC_ROW(R_PPC_GOT16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_GOT16", 0xffff),
    PPC_ROW(R_PPC_GOT16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT16_LO", 0xffff),
    PPC_ROW(R_PPC_GOT16_HI, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_GOT16_HI",
            0xffff),
    PPC_ROW(R_PPC_GOT16_HA, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_GOT16_HA",
            0xffff),
    PPC_ROW(R_PPC_PLTREL24, 0, 2, 26, true, kodo_overflow_signed, ppc_elf_pltrel24_reloc, "R_PPC_PLTREL24", 0x3fffffc),
    PPC_ROW(R_PPC_COPY, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_COPY", 0),
    PPC_ROW(R_PPC_GLOB_DAT, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_GLOB_DAT",
            0xffffffff),
    PPC_ROW(R_PPC_JMP_SLOT, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_JMP_SLOT", 0),
    PPC_ROW(R_PPC_RELATIVE, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_RELATIVE",
            0xffffffff),
    PPC_ROW(R_PPC_LOCAL24PC, 0, 2, 26, true, kodo_overflow_signed, kodo_elf_generic_reloc, "R_PPC_LOCAL24PC",
            0x3fffffc),
    PPC_ROW(R_PPC_UADDR32, 0, 2, 32, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_UADDR32",
            0xffffffff),
    PPC_ROW(R_PPC_UADDR16, 0, 1, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_UADDR16", 0xffff),
    PPC_ROW(R_PPC_REL32, 0, 2, 32, true, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_REL32", 0xffffffff),
    PPC_ROW(R_PPC_PLT32, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_PLT32", 0),
    PPC_ROW(R_PPC_PLTREL32, 0, 2, 32, true, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_PLTREL32", 0),
    PPC_ROW(R_PPC_PLT16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_PLT16_LO", 0xffff),
    PPC_ROW(R_PPC_PLT16_HI, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_PLT16_HI",
            0xffff),
    PPC_ROW(R_PPC_PLT16_HA, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_PLT16_HA",
            0xffff),
    PPC_ROW(R_PPC_SDAREL16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_SDAREL16", 0xffff),
    PPC_ROW(R_PPC_SECTOFF, 0, 1, 16, false, kodo_overflow_bitfield, ppc_elf_offset_reloc, "R_PPC_SECTOFF", 0xffff),
    PPC_ROW(R_PPC_SECTOFF_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_offset_reloc, "R_PPC_SECTOFF_LO", 0xffff),
    PPC_ROW(R_PPC_SECTOFF_HI, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_offset_reloc, "R_PPC_SECTOFF_HI",
            0xffff),
    PPC_ROW(R_PPC_SECTOFF_HA, 16, 1, 16, false, kodo_overflow_bitfield, ppc_elf_offset_reloc, "R_PPC_SECTOFF_HA",
            0xffff),
    PPC_ROW(R_PPC_TLS, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_TLS", 0),
    PPC_ROW(R_PPC_TLSGD, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_TLSGD", 0),
    PPC_ROW(R_PPC_TLSLD, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_TLSLD", 0),
    PPC_ROW(R_PPC_DTPMOD32, 0, 2, 32, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_DTPMOD32", 0xffffffff),
    PPC_ROW(R_PPC_DTPREL32, 0, 2, 32, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_DTPREL32", 0xffffffff),
    PPC_ROW(R_PPC_DTPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_DTPREL16", 0xffff),
    PPC_ROW(R_PPC_DTPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_DTPREL16_LO",
            0xffff),
    PPC_ROW(R_PPC_DTPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_DTPREL16_HI",
            0xffff),
    PPC_ROW(R_PPC_DTPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_DTPREL16_HA",
            0xffff),
    PPC_ROW(R_PPC_TPREL32, 0, 2, 32, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_TPREL32", 0xffffffff),
    PPC_ROW(R_PPC_TPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_TPREL16", 0xffff),
    PPC_ROW(R_PPC_TPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_TPREL16_LO", 0xffff),
    PPC_ROW(R_PPC_TPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_TPREL16_HI",
            0xffff),
    PPC_ROW(R_PPC_TPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_TPREL16_HA",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSGD16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSGD16",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSGD16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSGD16_LO",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSGD16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSGD16_HI",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSGD16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSGD16_HA",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSLD16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSLD16",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSLD16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSLD16_LO",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSLD16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSLD16_HI",
            0xffff),
    PPC_ROW(R_PPC_GOT_TLSLD16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TLSLD16_HA",
            0xffff),
    PPC_ROW(R_PPC_GOT_DTPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_GOT_DTPREL16",
            0xffff),
    PPC_ROW(R_PPC_GOT_DTPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc,
            "R_PPC_GOT_DTPREL16_LO", 0xffff),
    PPC_ROW(R_PPC_GOT_DTPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc,
            "R_PPC_GOT_DTPREL16_HI", 0xffff),
    PPC_ROW(R_PPC_GOT_DTPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc,
            "R_PPC_GOT_DTPREL16_HA", 0xffff),
    PPC_ROW(R_PPC_GOT_TPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_GOT_TPREL16",
            0xffff),
    PPC_ROW(R_PPC_GOT_TPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TPREL16_LO",
            0xffff),
    PPC_ROW(R_PPC_GOT_TPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TPREL16_HI",
            0xffff),
    PPC_ROW(R_PPC_GOT_TPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_unhandled_reloc, "R_PPC_GOT_TPREL16_HA",
            0xffff),
    PPC_ROW(R_PPC_EMB_NADDR32, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_offset_reloc, "R_PPC_EMB_NADDR32",
            0xffffffff),
    PPC_ROW(R_PPC_EMB_NADDR16, 0, 1, 16, false, kodo_overflow_bitfield, ppc_elf_offset_reloc, "R_PPC_EMB_NADDR16",
            0xffff),
    PPC_ROW(R_PPC_EMB_NADDR16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc_elf_offset_reloc, "R_PPC_EMB_ADDR16_LO",
            0xffff),
    PPC_ROW(R_PPC_EMB_NADDR16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_offset_reloc, "R_PPC_EMB_NADDR16_HI",
            0xffff),
    PPC_ROW(R_PPC_EMB_NADDR16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc_elf_offset_reloc, "R_PPC_EMB_NADDR16_HA",
            0xffff),
    PPC_ROW(R_PPC_EMB_SDAI16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_EMB_SDAI16",
            0xffff),
    PPC_ROW(R_PPC_EMB_SDA2I16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_EMB_SDA2I16",
            0xffff),
    PPC_ROW(R_PPC_EMB_SDA2REL, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_EMB_SDA2REL",
            0xffff),
    PPC_ROW(R_PPC_EMB_SDA21, 0, 2, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_EMB_SDA21", 0xffff),
    PPC_ROW(R_PPC_EMB_RELSDA, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_EMB_RELSDA",
            0xffff),
    PPC_ROW(R_PPC_IRELATIVE, 0, 2, 32, false, kodo_overflow_bitfield, ppc_elf_unhandled_reloc, "R_PPC_IRELATIVE",
            0xffffffff),
    PPC_ROW(R_PPC_REL16, 0, 1, 16, true, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC_REL16", 0xffff),
    PPC_ROW(R_PPC_REL16_LO, 0, 1, 16, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_REL16_LO", 0xffff),
    PPC_ROW(R_PPC_REL16_HI, 16, 1, 16, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC_REL16_HI", 0xffff),
    PPC_ROW(R_PPC_REL16_HA, 16, 1, 16, true, kodo_overflow_dont, ppc_elf_addr16_ha_reloc, "R_PPC_REL16_HA", 0xffff),
    PPC_ROW(R_PPC_GNU_VTINHERIT, 0, 0, 0, false, kodo_overflow_dont, nullptr, "R_PPC_GNU_VTINHERIT", 0),
    PPC_ROW(R_PPC_GNU_VTENTRY, 0, 0, 0, false, kodo_overflow_dont, nullptr, "R_PPC_GNU_VTENTRY", 0),
    PPC_ROW(R_PPC_TOC16, 0, 1, 16, false, kodo_overflow_signed, ppc_elf_unhandled_reloc, "R_PPC_TOC16", 0xffff),
};

// The assertion below pins the row count, so adding or removing a row means changing the 85 as
// well.
constexpr size_t PPC_ELF_HOWTO_COUNT = sizeof ppc_elf_howto_raw / sizeof ppc_elf_howto_raw[0];
static_assert(PPC_ELF_HOWTO_COUNT == 85);

// Indexed by ELF relocation type. A slot stays null when no row has that type, which is how an
// invalid type is recognised.
const kodo_reloc_howto *ppc_elf_howto_table[256];

// Stores pointers into ppc_elf_howto_raw and copies nothing, so running it again gives the same
// table.
void ppc_elf_howto_init() {
  for (const kodo_reloc_howto &h : ppc_elf_howto_raw) {
    // The table has 256 slots, so a row with a larger type would be written outside it; stopping
    // here exposes a bad row at the first use.
    if (h.type >= 256) _kodo_abort("kodo/elf32-ppc", __LINE__, "ppc_elf_howto_init");
    ppc_elf_howto_table[h.type] = &h;
  }
}

namespace {

// Pairs a generic relocation code with the ELF type that carries it out.
struct code_map {
  kodo_reloc_code code;
  unsigned type;
};

// Several codes may share one type: KODO_RELOC_32 and KODO_RELOC_CTOR both give R_PPC_ADDR32. The
// entries for MRKREF, RELSEC16, the three RELST types and BIT_FLD name types that have no
// descriptor row, so looking them up yields null, just as an unlisted code does.
const code_map ppc_code_map[] = {
    {KODO_RELOC_NONE, R_PPC_NONE},
    {KODO_RELOC_32, R_PPC_ADDR32},
    {KODO_RELOC_CTOR, R_PPC_ADDR32},
    {KODO_RELOC_PPC_BA26, R_PPC_ADDR24},
    {KODO_RELOC_16, R_PPC_ADDR16},
    {KODO_RELOC_LO16, R_PPC_ADDR16_LO},
    {KODO_RELOC_HI16, R_PPC_ADDR16_HI},
    {KODO_RELOC_HI16_S, R_PPC_ADDR16_HA},
    {KODO_RELOC_PPC_BA16, R_PPC_ADDR14},
    {KODO_RELOC_PPC_BA16_BRTAKEN, R_PPC_ADDR14_BRTAKEN},
    {KODO_RELOC_PPC_BA16_BRNTAKEN, R_PPC_ADDR14_BRNTAKEN},
    {KODO_RELOC_PPC_B26, R_PPC_REL24},
    {KODO_RELOC_PPC_B16, R_PPC_REL14},
    {KODO_RELOC_PPC_B16_BRTAKEN, R_PPC_REL14_BRTAKEN},
    {KODO_RELOC_PPC_B16_BRNTAKEN, R_PPC_REL14_BRNTAKEN},
    {KODO_RELOC_16_GOTOFF, R_PPC_GOT16},
    {KODO_RELOC_LO16_GOTOFF, R_PPC_GOT16_LO},
    {KODO_RELOC_HI16_GOTOFF, R_PPC_GOT16_HI},
    {KODO_RELOC_HI16_S_GOTOFF, R_PPC_GOT16_HA},
    {KODO_RELOC_24_PLT_PCREL, R_PPC_PLTREL24},
    {KODO_RELOC_PPC_COPY, R_PPC_COPY},
    {KODO_RELOC_PPC_GLOB_DAT, R_PPC_GLOB_DAT},
    {KODO_RELOC_PPC_LOCAL24PC, R_PPC_LOCAL24PC},
    {KODO_RELOC_32_PCREL, R_PPC_REL32},
    {KODO_RELOC_32_PLTOFF, R_PPC_PLT32},
    {KODO_RELOC_32_PLT_PCREL, R_PPC_PLTREL32},
    {KODO_RELOC_LO16_PLTOFF, R_PPC_PLT16_LO},
    {KODO_RELOC_HI16_PLTOFF, R_PPC_PLT16_HI},
    {KODO_RELOC_HI16_S_PLTOFF, R_PPC_PLT16_HA},
    {KODO_RELOC_GPREL16, R_PPC_SDAREL16},
    {KODO_RELOC_16_BASEREL, R_PPC_SECTOFF},
    {KODO_RELOC_LO16_BASEREL, R_PPC_SECTOFF_LO},
    {KODO_RELOC_HI16_BASEREL, R_PPC_SECTOFF_HI},
    {KODO_RELOC_HI16_S_BASEREL, R_PPC_SECTOFF_HA},
    {KODO_RELOC_PPC_TLS, R_PPC_TLS},
    {KODO_RELOC_PPC_TLSGD, R_PPC_TLSGD},
    {KODO_RELOC_PPC_TLSLD, R_PPC_TLSLD},
    {KODO_RELOC_PPC_DTPMOD, R_PPC_DTPMOD32},
    {KODO_RELOC_PPC_TPREL16, R_PPC_TPREL16},
    {KODO_RELOC_PPC_TPREL16_LO, R_PPC_TPREL16_LO},
    {KODO_RELOC_PPC_TPREL16_HI, R_PPC_TPREL16_HI},
    {KODO_RELOC_PPC_TPREL16_HA, R_PPC_TPREL16_HA},
    {KODO_RELOC_PPC_TPREL, R_PPC_TPREL32},
    {KODO_RELOC_PPC_DTPREL16, R_PPC_DTPREL16},
    {KODO_RELOC_PPC_DTPREL16_LO, R_PPC_DTPREL16_LO},
    {KODO_RELOC_PPC_DTPREL16_HI, R_PPC_DTPREL16_HI},
    {KODO_RELOC_PPC_DTPREL16_HA, R_PPC_DTPREL16_HA},
    {KODO_RELOC_PPC_DTPREL, R_PPC_DTPREL32},
    {KODO_RELOC_PPC_GOT_TLSGD16, R_PPC_GOT_TLSGD16},
    {KODO_RELOC_PPC_GOT_TLSGD16_LO, R_PPC_GOT_TLSGD16_LO},
    {KODO_RELOC_PPC_GOT_TLSGD16_HI, R_PPC_GOT_TLSGD16_HI},
    {KODO_RELOC_PPC_GOT_TLSGD16_HA, R_PPC_GOT_TLSGD16_HA},
    {KODO_RELOC_PPC_GOT_TLSLD16, R_PPC_GOT_TLSLD16},
    {KODO_RELOC_PPC_GOT_TLSLD16_LO, R_PPC_GOT_TLSLD16_LO},
    {KODO_RELOC_PPC_GOT_TLSLD16_HI, R_PPC_GOT_TLSLD16_HI},
    {KODO_RELOC_PPC_GOT_TLSLD16_HA, R_PPC_GOT_TLSLD16_HA},
    {KODO_RELOC_PPC_GOT_TPREL16, R_PPC_GOT_TPREL16},
    {KODO_RELOC_PPC_GOT_TPREL16_LO, R_PPC_GOT_TPREL16_LO},
    {KODO_RELOC_PPC_GOT_TPREL16_HI, R_PPC_GOT_TPREL16_HI},
    {KODO_RELOC_PPC_GOT_TPREL16_HA, R_PPC_GOT_TPREL16_HA},
    {KODO_RELOC_PPC_GOT_DTPREL16, R_PPC_GOT_DTPREL16},
    {KODO_RELOC_PPC_GOT_DTPREL16_LO, R_PPC_GOT_DTPREL16_LO},
    {KODO_RELOC_PPC_GOT_DTPREL16_HI, R_PPC_GOT_DTPREL16_HI},
    {KODO_RELOC_PPC_GOT_DTPREL16_HA, R_PPC_GOT_DTPREL16_HA},
    {KODO_RELOC_PPC_EMB_NADDR32, R_PPC_EMB_NADDR32},
    {KODO_RELOC_PPC_EMB_NADDR16, R_PPC_EMB_NADDR16},
    {KODO_RELOC_PPC_EMB_NADDR16_LO, R_PPC_EMB_NADDR16_LO},
    {KODO_RELOC_PPC_EMB_NADDR16_HI, R_PPC_EMB_NADDR16_HI},
    {KODO_RELOC_PPC_EMB_NADDR16_HA, R_PPC_EMB_NADDR16_HA},
    {KODO_RELOC_PPC_EMB_SDAI16, R_PPC_EMB_SDAI16},
    {KODO_RELOC_PPC_EMB_SDA2I16, R_PPC_EMB_SDA2I16},
    {KODO_RELOC_PPC_EMB_SDA2REL, R_PPC_EMB_SDA2REL},
    {KODO_RELOC_PPC_EMB_SDA21, R_PPC_EMB_SDA21},
    {KODO_RELOC_PPC_EMB_MRKREF, R_PPC_EMB_MRKREF},
    {KODO_RELOC_PPC_EMB_RELSEC16, R_PPC_EMB_RELSEC16},
    {KODO_RELOC_PPC_EMB_RELST_LO, R_PPC_EMB_RELST_LO},
    {KODO_RELOC_PPC_EMB_RELST_HI, R_PPC_EMB_RELST_HI},
    {KODO_RELOC_PPC_EMB_RELST_HA, R_PPC_EMB_RELST_HA},
    {KODO_RELOC_PPC_EMB_BIT_FLD, R_PPC_EMB_BIT_FLD},
    {KODO_RELOC_PPC_EMB_RELSDA, R_PPC_EMB_RELSDA},
    {KODO_RELOC_16_PCREL, R_PPC_REL16},
    {KODO_RELOC_LO16_PCREL, R_PPC_REL16_LO},
    {KODO_RELOC_HI16_PCREL, R_PPC_REL16_HI},
    {KODO_RELOC_HI16_S_PCREL, R_PPC_REL16_HA},
    {KODO_RELOC_PPC_TOC16, R_PPC_TOC16},
    {KODO_RELOC_VTABLE_INHERIT, R_PPC_GNU_VTINHERIT},
    {KODO_RELOC_VTABLE_ENTRY, R_PPC_GNU_VTENTRY},
};

// The R_PPC_ADDR32 slot stands for the whole table: that row is always present, so a null there
// means the table has not been filled yet.
void ensure_howto_table() {
  if (!ppc_elf_howto_table[R_PPC_ADDR32]) ppc_elf_howto_init();
}

// The section's size limit for relocation addresses, in target bytes.
kodo_vma section_limit(kodo_file *abfd, const kodo_section *sec) {
  // A nonzero rawsize takes precedence over size, so the limit follows the raw contents when the
  // two differ.
  kodo_size_type sz = sec->rawsize ? sec->rawsize : sec->size;
  return sz / kodo_octets_per_byte(abfd);
}

}  // namespace

// Scans the map in order and takes the first match, then goes through the indexed table, which
// therefore has to be filled first. Null means that the code has no 32-bit PowerPC relocation.
const kodo_reloc_howto *ppc_elf_reloc_type_lookup(kodo_file *, kodo_reloc_code code) {
  ensure_howto_table();
  for (const code_map &m : ppc_code_map)
    if (m.code == code) return ppc_elf_howto_table[m.type];
  return nullptr;
}

// Searches the raw rows directly, so it works without the indexed table. Case is ignored:
// "r_ppc_addr32" finds the R_PPC_ADDR32 row. An unknown name gives null.
const kodo_reloc_howto *ppc_elf_reloc_name_lookup(kodo_file *, const char *r_name) {
  for (const kodo_reloc_howto &h : ppc_elf_howto_raw)
    if (h.name && strcasecmp(h.name, r_name) == 0) return &h;
  return nullptr;
}

// Attaches the descriptor to a relocation read from a file. An ELF32 type is the low 8 bits of
// r_info, so it cannot index past the 256 slots.
void ppc_elf_info_to_howto(kodo_file *abfd, kodo_reloc *cache_ptr, elf_internal_rela *dst) {
  ensure_howto_table();
  unsigned type = static_cast<unsigned>(elf32_r_type(dst->r_info));
  cache_ptr->howto = ppc_elf_howto_table[type];
  // An unknown type is reported and sets the error code, but the relocation still receives the
  // R_PPC_NONE row, whose zero mask changes nothing, so later code finds a descriptor instead of
  // null.
  if (!cache_ptr->howto) {
    kodo_error_handler(_("%B: invalid relocation type %d"), abfd, static_cast<int>(type));
    kodo_set_error(kodo_error_bad_value);
    cache_ptr->howto = ppc_elf_howto_table[R_PPC_NONE];
  }
}

namespace {

// The address a symbol stands for in the output.
kodo_vma symbol_address(const kodo_symbol *symbol) {
  // A common symbol's value field is not counted as an offset. Otherwise the address is value plus
  // the output section's vma plus the input section's offset in it: 0x10 + 0x10000000 + 0x200
  // gives 0x10000210. Without an output section the vma part is left out.
  kodo_vma value = kodo_is_com_section(symbol->section) ? 0 : symbol->value;
  if (symbol->section->output_section) value += symbol->section->output_section->vma;
  return value + symbol->section->output_offset;
}

// Whether a field of BYTES bytes at the relocation's address lies wholly
// inside the section.
bool field_fits(kodo_file *abfd, const kodo_reloc *reloc_entry, const kodo_section *input_section, kodo_vma bytes) {
  // The room left is compared with the field's size, instead of adding the size to the address, so
  // a huge address cannot wrap round and pass; the first test keeps the subtraction from going
  // below zero. With a limit of 0x20 and 4 bytes, address 0x1c fits and 0x1d, with 3 bytes left,
  // does not.
  kodo_vma limit = section_limit(abfd, input_section);
  return reloc_entry->address < limit && limit - reloc_entry->address >= bytes;
}

// The high-adjusted half: when bit 15 of the value the generic routine will
// place is set, the low half is read sign-extended, so the high half gains
// one.
kodo_reloc_status adjust_high_half(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol,
                                   kodo_section *input_section) {
  // The 16-bit field must lie wholly inside the section: an address at the
  // section's end is refused as one past it is.
  if (!field_fits(abfd, reloc_entry, input_section, 2)) return kodo_reloc_outofrange;
  // An undefined (weak) symbol keeps its high half unrounded, as in the
  // PowerPC back end's link.
  if (kodo_is_und_section(symbol->section)) return kodo_reloc_continue;
  // This has to be the same sum the generic routine will form, because bit 15 of the final value
  // decides the rounding. Callers that rewrite the addend must do so before calling.
  kodo_vma relocation = symbol_address(symbol) + reloc_entry->addend;
  // A pc-relative value is taken from the field's own output address, as
  // the generic routine takes it.
  if (reloc_entry->howto->pc_relative)
    relocation -= (input_section->output_section ? input_section->output_section->vma : 0) +
                  input_section->output_offset + reloc_entry->address;
  // Moves bit 15 up to bit 16, adding 0x10000 or nothing. For 0x12348000 the sum becomes
  // 0x12358000 and the high half 0x1235; the low half 0x8000 is later read as -0x8000, which
  // brings the total back to 0x12348000. For 0x12347fff nothing is added and the high half stays
  // 0x1234.
  reloc_entry->addend += (relocation & 0x8000) << 1;
  return kodo_reloc_continue;
}

}  // namespace

// Serves both the absolute and the pc-relative _HA rows. It only corrects the addend and leaves
// the shifting and storing to the generic routine, which the continue status asks for.
kodo_reloc_status ppc_elf_addr16_ha_reloc(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *,
                                          kodo_section *input_section, kodo_file *output_bfd, char **) {
  // With an output file given, the relocation is kept for a later link: only its address moves to
  // its place in the output section. Rounding the addend here as well would count the carry twice
  // once that later link rounds it.
  if (output_bfd) {
    reloc_entry->address += input_section->output_offset;
    return kodo_reloc_ok;
  }
  // The status is passed on unchanged, so a field outside the section is refused before the
  // generic routine touches it.
  return adjust_high_half(abfd, reloc_entry, symbol, input_section);
}

// The branch hint of a conditional branch: the "y" bit says the branch is
// taken (BRTAKEN) or not (BRNTAKEN) when it goes forward, and the opposite
// when it goes backward, as the PowerPC back end sets it in an ELF output.
kodo_reloc_status ppc_elf_branch_hint_reloc(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *data,
                                            kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  // A relocation that is kept needs no hint yet, since the direction of the branch is known only
  // when the final addresses are.
  if (output_bfd)
    return kodo_elf_generic_reloc(abfd, reloc_entry, symbol, data, input_section, output_bfd, error_message);
  // The instruction is read and rewritten below, so all 4 bytes have to be inside the section
  // before the pointer is formed.
  if (!field_fits(abfd, reloc_entry, input_section, 4)) return kodo_reloc_outofrange;
  constexpr uint32_t predict_bit = 0x00200000;
  // The row's type, and not the instruction, says which prediction was asked for; the absolute and
  // pc-relative forms are treated alike.
  unsigned type = reloc_entry->howto->type;
  // The relocation address counts target bytes while the data pointer counts octets, hence the
  // multiplication.
  uint8_t *field = static_cast<uint8_t *>(data) + reloc_entry->address * kodo_octets_per_byte(abfd);
  // The old hint is cleared first, so the result depends only on the relocation type and the
  // direction and not on what the assembler left in the bit.
  uint32_t insn = static_cast<uint32_t>(kodo_get_32(abfd, field)) & ~predict_bit;
  // This is the setting for a forward branch: BRTAKEN sets the bit and BRNTAKEN leaves it clear.
  if (type == R_PPC_ADDR14_BRTAKEN || type == R_PPC_REL14_BRTAKEN) insn |= predict_bit;
  // The address of the branch itself in the output. It is needed even for the absolute ADDR14
  // forms, because the direction depends on where the branch stands.
  kodo_vma from = (input_section->output_section ? input_section->output_section->vma : 0) +
                  input_section->output_offset + reloc_entry->address;
  // The difference is formed in unsigned arithmetic and read as signed, so a target below the
  // branch comes out negative. A target of 0x1000 from 0x1010 gives -0x10 and flips the bit: a
  // backward BRTAKEN ends with it clear and a backward BRNTAKEN with it set. A distance of zero
  // counts as forward.
  if (static_cast<kodo_signed_vma>(symbol_address(symbol) + reloc_entry->addend - from) < 0) insn ^= predict_bit;
  // Only the hint bit changes here. The continue status lets the generic routine fill in the
  // displacement, whose mask 0xfffc does not cover the hint.
  kodo_put_32(abfd, insn, field);
  return kodo_reloc_continue;
}

// A call through the procedure linkage table: a link without one calls the
// function itself, and the addend of a call to a global function (which
// only names the table's base) is dropped as the PowerPC back end drops it.
kodo_reloc_status ppc_elf_pltrel24_reloc(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *data,
                                         kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  // When the relocation is kept, its addend has to survive for the link that does build a linkage
  // table, so it is not cleared on this path.
  if (output_bfd)
    return kodo_elf_generic_reloc(abfd, reloc_entry, symbol, data, input_section, output_bfd, error_message);
  // The test on the section also catches an undefined symbol that carries neither flag. A defined
  // local symbol keeps its addend, which is then a real offset from that symbol.
  if ((symbol->flags & (SYM_GLOBAL | SYM_WEAK)) || kodo_is_und_section(symbol->section)) reloc_entry->addend = 0;
  return kodo_reloc_continue;
}

// Values that are not the symbol's address plus the addend: offsets from
// the start of the symbol's output section (SECTOFF) and negated addresses,
// the addend less the symbol's address (EMB_NADDR).
kodo_reloc_status ppc_elf_offset_reloc(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *data,
                                       kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  if (output_bfd)
    return kodo_elf_generic_reloc(abfd, reloc_entry, symbol, data, input_section, output_bfd, error_message);
  // Only the SECTOFF and EMB_NADDR rows name this function, so a type that fails the range test
  // below is one of the EMB_NADDR forms.
  unsigned type = reloc_entry->howto->type;
  // The range test relies on the four SECTOFF types having consecutive numbers, from R_PPC_SECTOFF
  // to R_PPC_SECTOFF_HA.
  if (type >= R_PPC_SECTOFF && type <= R_PPC_SECTOFF_HA) {
    // The generic routine will add the symbol's full address, so taking off the output section's
    // start leaves the offset. A symbol at 0x10020010 in a section that starts at 0x10020000 gives
    // 0x10 plus the addend.
    if (symbol->section->output_section) reloc_entry->addend -= symbol->section->output_section->vma;
  } else {
    // The address is taken off twice because the generic routine adds it once more: A - 2S + S is
    // A - S. With S = 0x1000 and A = 4, the addend becomes 4 - 0x2000 and the placed value 4 -
    // 0x1000.
    reloc_entry->addend -= 2 * symbol_address(symbol);
  }
  // The rounding has to follow the change of the addend, since it looks at bit 15 of the value
  // that will really be placed. Done earlier, it would test the plain address.
  if (type == R_PPC_SECTOFF_HA || type == R_PPC_EMB_NADDR16_HA)
    return adjust_high_half(abfd, reloc_entry, symbol, input_section);
  return kodo_reloc_continue;
}

// Relocations whose value needs what only the PowerPC back end's link
// provides (the GOT and PLT, the small-data and TOC bases, thread-local
// offsets, dynamic relocations): a link through the generic routine, as
// one to an output that is not ELF, cannot apply them.
kodo_reloc_status ppc_elf_unhandled_reloc(kodo_file *abfd, kodo_reloc *reloc_entry, kodo_symbol *symbol, void *data,
                                          kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  // Keeping a relocation for a later link needs none of the missing values, so this case is still
  // handled generically.
  if (output_bfd)
    return kodo_elf_generic_reloc(abfd, reloc_entry, symbol, data, input_section, output_bfd, error_message);
  if (error_message) {
    // The buffer is static, so the message outlives the call, but the next unhandled relocation
    // overwrites it. A caller has to use or copy the text before then.
    static char buf[60];
    // The descriptor's name goes into the message; snprintf cuts a text that would not fit in 60
    // bytes.
    snprintf(buf, sizeof buf, _("generic linker can't handle %s"), reloc_entry->howto->name);
    *error_message = buf;
  }
  // This status ends the work on the relocation, whose field has not been touched, and goes with
  // the message set above.
  return kodo_reloc_dangerous;
}

// ---------------------------------------------------------- file hooks

bool ppc_elf_mkobject(kodo_file *abfd) {
  // Allocates the larger PowerPC record and stamps it with PPC32_ELF_DATA. is_ppc32_elf tests that
  // stamp before the merge code treats a file as one of this back end's.
  return kodo_elf_allocate_object(abfd, sizeof(ppc_elf_obj_tdata), PPC32_ELF_DATA);
}

// Corrects an architecture that was only a default: a file of ELF class 32 must not keep a 64-bit
// default, so the next entry in the architecture list is taken. An architecture that is not the
// default is left alone, and no file is refused here.
bool ppc_elf_object_p(kodo_file *abfd) {
  const kodo_arch_info *a = abfd->arch_info;
  if (a->is_default && a->bits_per_word == 64 && elf_tdata(abfd)->elf_header.e_ident[EI_CLASS] == ELFCLASS32) {
    const kodo_arch_info *next = a->next;
    // The 32-bit entry is expected directly after the 64-bit default. The null test below leaves
    // the architecture unchanged when the list ends there.
    KODO_ASSERT(next && next->bits_per_word == 32);
    if (next) abfd->arch_info = next;
  }
  return true;
}

bool ppc_elf_set_private_flags(kodo_file *abfd, unsigned flags) {
  elf_obj_tdata *t = elf_tdata(abfd);
  // The flags may be set again only to the value they already have.
  KODO_ASSERT(!t->flags_init || t->elf_header.e_flags == flags);
  t->elf_header.e_flags = flags;
  // Marks the flags as chosen, so a later merge compares an input with them instead of taking over
  // the first input's flags.
  t->flags_init = true;
  return true;
}

namespace {

// The ".plt" row has to stay first, because ppc_elf_get_sec_type_attr recognises it by the table's
// start address. The number after each name is that name's length and must change along with it.
// The row with a null name ends the list.
const elf_special_section ppc_elf_special_sections[] = {{".plt", 4, 0, SHT_NOBITS, SHF_ALLOC + SHF_EXECINSTR},
                                                        {".sbss", 5, -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE},
                                                        {".sbss2", 6, -2, SHT_PROGBITS, SHF_ALLOC},
                                                        {".sdata", 6, -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                        {".sdata2", 7, -2, SHT_PROGBITS, SHF_ALLOC},
                                                        {".tags", 5, 0, SHT_ORDERED, SHF_ALLOC},
                                                        {".PPC.EMB.apuinfo", 16, 0, SHT_NOTE, 0},
                                                        {".PPC.EMB.sbss0", 14, 0, SHT_PROGBITS, SHF_ALLOC},
                                                        {".PPC.EMB.sdata0", 15, 0, SHT_PROGBITS, SHF_ALLOC},
                                                        {nullptr, 0, 0, 0, 0}};

// The secure linkage-table layout keeps a loaded ".plt".
const elf_special_section ppc_alt_plt = {".plt", 4, 0, SHT_PROGBITS, SHF_ALLOC};

}  // namespace

// Gives access to the table, which is private to this namespace.
const elf_special_section *ppc_elf_special_sections_table() { return ppc_elf_special_sections; }

// Runs the generic reader first, because that creates the section stored in hdr->section, and then
// adds the two flags derived from the header. ppc_elf_fake_sections is the reverse step, so both
// properties survive reading and writing a file.
bool ppc_elf_section_from_shdr(kodo_file *abfd, elf_internal_shdr *hdr, const char *name, int shindex) {
  if (!_kodo_elf_make_section_from_shdr(abfd, hdr, name, shindex)) return false;
  kodo_section *newsect = hdr->section;
  // Starts from the flags the generic reader has set, so the call below adds to them and does not
  // replace them.
  unsigned flags = newsect->flags;
  if (hdr->sh_flags & SHF_EXCLUDE) flags |= SEC_EXCLUDE;
  if (hdr->sh_type == SHT_ORDERED) flags |= SEC_SORT_ENTRIES;
  kodo_set_section_flags(abfd, newsect, flags);
  return true;
}

// Turns section flags back into header fields when a file is written, as the counterpart of
// ppc_elf_section_from_shdr.
bool ppc_elf_fake_sections(kodo_file *, elf_internal_shdr *shdr, kodo_section *asect) {
  // A section with SEC_GROUP set does not get SHF_EXCLUDE from here, even when it is excluded.
  if ((asect->flags & SEC_EXCLUDE) && !(asect->flags & SEC_GROUP)) shdr->sh_flags |= SHF_EXCLUDE;
  // Replaces whatever type was chosen before, since SHT_ORDERED is the only mark by which the
  // reader restores SEC_SORT_ENTRIES.
  if (asect->flags & SEC_SORT_ENTRIES) shdr->sh_type = SHT_ORDERED;
  return true;
}

// Looks in the PowerPC table first and falls back to the generic one, so the names listed here
// override the common defaults. A section without a name has no entry.
const elf_special_section *ppc_elf_get_sec_type_attr(kodo_file *abfd, kodo_section *sec) {
  if (!sec->name) return nullptr;
  const elf_special_section *ssect = _kodo_elf_get_special_section(sec->name, ppc_elf_special_sections, sec->use_rela);
  if (ssect) {
    // The pointer comparison is true only for the first row, ".plt". A ".plt" with loaded contents
    // cannot be SHT_NOBITS, so the loaded variant, which is also not executable, is used instead.
    if (ssect == ppc_elf_special_sections && (sec->flags & SEC_LOAD)) ssect = &ppc_alt_plt;
    return ssect;
  }
  return _kodo_elf_get_sec_type_attr(abfd, sec);
}

// Asks for one more program header for each of the two named sections that takes up memory, so the
// result is 0, 1 or 2. A section that exists without SEC_ALLOC does not count.
int ppc_elf_additional_program_headers(kodo_file *abfd, kodo_link_info *) {
  int ret = 0;
  kodo_section *s = kodo_get_section_by_name(abfd, ".sbss2");
  if (s && (s->flags & SEC_ALLOC)) ++ret;
  s = kodo_get_section_by_name(abfd, ".PPC.EMB.sbss0");
  if (s && (s->flags & SEC_ALLOC)) ++ret;
  return ret;
}

// Sorts dynamic relocations into classes by type alone. The 24-bit branch types count as
// linkage-table relocations together with R_PPC_JMP_SLOT, and a type not named here is a normal
// one.
elf_reloc_type_class ppc_elf_reloc_type_class(const elf_internal_rela *rela) {
  switch (elf32_r_type(rela->r_info)) {
    case R_PPC_RELATIVE: return reloc_class_relative;
    case R_PPC_REL24:
    case R_PPC_ADDR24:
    case R_PPC_JMP_SLOT: return reloc_class_plt;
    case R_PPC_COPY: return reloc_class_copy;
    case R_PPC_IRELATIVE: return reloc_class_ifunc;
    default: return reloc_class_normal;
  }
}

// The relocation's own address is that of the linkage-table entry it fills in, so neither the
// entry's index nor the section is needed to work it out.
kodo_vma ppc_elf_plt_sym_val(kodo_vma, const kodo_section *, const kodo_reloc *rel) { return rel->address; }

// ------------------------------------------------------ merging at link

namespace {

// The ELF test comes first because the private data has the expected form only in an ELF file.
bool is_ppc32_elf(kodo_file *f) { return is_elf_file(f) && elf_tdata(f)->object_id == PPC32_ELF_DATA; }

// Merges the floating-point tag, where 1 is double-precision hard float, 2 soft float, 3
// single-precision hard float and 0 not stated. The first stated value stays: after an input with
// 2, an input with 1 only causes a warning and the output remains 2. A conflict here never fails
// the link.
void merge_fp_attr(kodo_file *ibfd, kodo_file *obfd, const obj_attribute *in, obj_attribute *out) {
  if (in->i == out->i) return;
  out->type = ATTR_TYPE_FLAG_INT_VAL;
  if (out->i == 0) {
    out->i = in->i;
  } else if (in->i == 0) {
  } else if (out->i == 1 && in->i == 2) {
    kodo_error_handler(_("Warning: %B uses hard float, %B uses soft float"), obfd, ibfd);
  } else if (out->i == 1 && in->i == 3) {
    kodo_error_handler(_("Warning: %B uses double-precision hard float, %B uses single-precision hard float"), obfd,
                       ibfd);
  } else if (out->i == 3 && in->i == 1) {
    kodo_error_handler(_("Warning: %B uses double-precision hard float, %B uses single-precision hard float"), ibfd,
                       obfd);
  } else if (out->i == 3 && in->i == 2) {
    kodo_error_handler(_("Warning: %B uses soft float, %B uses single-precision hard float"), ibfd, obfd);
  } else if (out->i == 2 && (in->i == 1 || in->i == 3)) {
    kodo_error_handler(_("Warning: %B uses hard float, %B uses soft float"), ibfd, obfd);
  } else if (in->i > 3) {
    // The known pairs that disagree have all been handled above, so one side must hold an unknown
    // value. The input is blamed if its value is above 3, otherwise the output.
    kodo_error_handler(_("Warning: %B uses unknown floating point ABI %d"), ibfd, static_cast<int>(in->i));
  } else {
    kodo_error_handler(_("Warning: %B uses unknown floating point ABI %d"), obfd, static_cast<int>(out->i));
  }
}

// Expects 1, 2 or 3, since anything other than 1 and 2 reads as "SPE". merge_vec_attr sorts out
// larger values before it calls this.
const char *vector_abi_name(unsigned v) { return v == 1 ? "generic" : v == 2 ? "AltiVec" : "SPE"; }

// Differs from the floating-point merge in that the generic ABI, 1, gives way to a more specific
// one. Inputs with 1, 2 and 3 in turn make the output 1, then 2, and then cause a warning about
// AltiVec against SPE while the output stays 2.
void merge_vec_attr(kodo_file *ibfd, kodo_file *obfd, const obj_attribute *in, obj_attribute *out) {
  if (in->i == out->i) return;
  out->type = ATTR_TYPE_FLAG_INT_VAL;
  if (out->i == 0) {
    out->i = in->i;
  } else if (in->i == 0) {
  } else if (out->i == 1) {
    // The output was only generic, so the input's more specific value replaces it without a
    // warning.
    out->i = in->i;
  } else if (in->i == 1) {
  } else if (in->i > 3) {
    kodo_error_handler(_("Warning: %B uses unknown vector ABI %d"), ibfd, static_cast<int>(in->i));
  } else if (out->i > 3) {
    kodo_error_handler(_("Warning: %B uses unknown vector ABI %d"), obfd, static_cast<int>(out->i));
  } else {
    kodo_error_handler(_("Warning: %B uses vector ABI \"%s\", %B uses \"%s\""), ibfd, obfd, vector_abi_name(in->i),
                       vector_abi_name(out->i));
  }
}

// Merges the tag for returning small structures, where 1 is the register pair r3/r4, 2 is memory
// and 0 is not stated. The first stated value stays, and a disagreement is only reported.
void merge_struct_attr(kodo_file *ibfd, kodo_file *obfd, const obj_attribute *in, obj_attribute *out) {
  if (in->i == out->i) return;
  out->type = ATTR_TYPE_FLAG_INT_VAL;
  if (out->i == 0) {
    out->i = in->i;
  } else if (in->i == 0) {
  } else if (out->i == 1 && in->i == 2) {
    kodo_error_handler(_("Warning: %B uses r3/r4 for small structure returns, %B uses memory"), obfd, ibfd);
  } else if (out->i == 2 && in->i == 1) {
    kodo_error_handler(_("Warning: %B uses r3/r4 for small structure returns, %B uses memory"), ibfd, obfd);
  } else if (in->i > 2) {
    // Values 1 and 2 were paired off above, so an input above 2 is the unknown one; otherwise the
    // output's value is.
    kodo_error_handler(_("Warning: %B uses unknown small structure return convention %d"), ibfd,
                       static_cast<int>(in->i));
  } else {
    kodo_error_handler(_("Warning: %B uses unknown small structure return convention %d"), obfd,
                       static_cast<int>(out->i));
  }
}

// The first input's attributes are copied whole, and later inputs are merged into them tag by tag.
// The processor attribute at index 0 of the output serves as the mark that the copy has been done.
void ppc_elf_merge_obj_attributes(kodo_file *ibfd, kodo_file *obfd) {
  obj_attribute *out_proc = elf_known_obj_attributes_to_set(obfd, OBJ_ATTR_PROC);
  obj_attribute *out_attr = elf_known_obj_attributes_to_set(obfd, OBJ_ATTR_GNU);
  if (!out_proc || !out_attr) return;
  if (out_proc[0].i == 0) {
    _kodo_elf_copy_obj_attributes(ibfd, obfd);
    // Without this mark the next input would be copied over the output again, and no disagreement
    // would ever be noticed.
    out_proc[0].i = 1;
    return;
  }
  const obj_attribute *in_attr = elf_known_obj_attributes(ibfd, OBJ_ATTR_GNU);
  merge_fp_attr(ibfd, obfd, &in_attr[Tag_GNU_Power_ABI_FP], &out_attr[Tag_GNU_Power_ABI_FP]);
  merge_vec_attr(ibfd, obfd, &in_attr[Tag_GNU_Power_ABI_Vector], &out_attr[Tag_GNU_Power_ABI_Vector]);
  merge_struct_attr(ibfd, obfd, &in_attr[Tag_GNU_Power_ABI_Struct_Return], &out_attr[Tag_GNU_Power_ABI_Struct_Return]);
  // The three PowerPC tags are settled first; the generic merge then deals with the object
  // attributes in common.
  _kodo_elf_merge_object_attributes(ibfd, obfd);
}

}  // namespace

// Called for one input at a time, with the output holding what was gathered so far. False means
// that the files cannot be linked together, and a message has then been given unless the byte
// order check failed.
bool ppc_elf_merge_private_kodo_data(kodo_file *ibfd, kodo_file *obfd) {
  // A file of another kind has no PowerPC flags to compare, so it is passed over without an error.
  if (!is_ppc32_elf(ibfd) || !is_ppc32_elf(obfd)) return true;
  if (!_kodo_generic_verify_endian_match(ibfd, obfd)) return false;
  // Runs before the early returns below, so attributes are merged even for the first input and for
  // inputs with equal flags.
  ppc_elf_merge_obj_attributes(ibfd, obfd);

  elf_obj_tdata *ot = elf_tdata(obfd);
  uint64_t new_flags = elf_tdata(ibfd)->elf_header.e_flags;
  uint64_t old_flags = ot->elf_header.e_flags;
  // The first input sets the output's flags as they are; there is nothing to compare them with
  // yet.
  if (!ot->flags_init) {
    ot->flags_init = true;
    ot->elf_header.e_flags = new_flags;
    return true;
  }
  if (new_flags == old_flags) return true;
  bool error = false;
  // Code built with -mrelocatable may be joined only with modules that carry either relocatable
  // flag, and the next test covers the opposite order. Both read old_flags, the value before this
  // input, so the changes made further down do not affect them.
  if ((new_flags & EF_PPC_RELOCATABLE) && !(old_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB))) {
    error = true;
    kodo_error_handler(_("%B: compiled with -mrelocatable and linked with modules compiled normally"), ibfd);
  } else if (!(new_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB)) && (old_flags & EF_PPC_RELOCATABLE)) {
    error = true;
    kodo_error_handler(_("%B: compiled normally and linked with modules compiled with -mrelocatable"), ibfd);
  }
  // The library flag survives only while every input has it. If the output has the library flag
  // and the input only EF_PPC_RELOCATABLE, it is cleared here, and the next step sets
  // EF_PPC_RELOCATABLE, since both sides were relocatable. With a plain input neither flag
  // remains.
  if (!(new_flags & EF_PPC_RELOCATABLE_LIB)) ot->elf_header.e_flags &= ~EF_PPC_RELOCATABLE_LIB;
  if (!(ot->elf_header.e_flags & EF_PPC_RELOCATABLE_LIB) &&
      (new_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB)) &&
      (old_flags & (EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB)))
    ot->elf_header.e_flags |= EF_PPC_RELOCATABLE;
  // One input with the embedded flag is enough to mark the output.
  ot->elf_header.e_flags |= new_flags & EF_PPC_EMB;
  // The three flags settled above are left out of the comparison, and the result is confined to
  // the 32 bits e_flags has in the file. All the remaining bits have to be equal.
  uint64_t mask = ~(EF_PPC_EMB | EF_PPC_RELOCATABLE | EF_PPC_RELOCATABLE_LIB) & 0xffffffffu;
  if ((new_flags & mask) != (old_flags & mask)) {
    kodo_error_handler(_("%B: uses different e_flags (0x%lx) fields than previous modules (0x%lx)"), ibfd,
                       static_cast<unsigned long>(new_flags & mask), static_cast<unsigned long>(old_flags & mask));
    error = true;
  }
  // Failure is held back until here, so one call can report both a relocatable mismatch and other
  // differing flags.
  if (error) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  return true;
}

// ------------------------------------------------------------ APUinfo

namespace {

const char APUINFO_SECTION_NAME[] = ".PPC.EMB.apuinfo";
// Being an array, its sizeof is 8: seven letters and the closing NUL, which is the name size
// stored in the note.
const char APUINFO_LABEL[] = "APUinfo";
// Three 4-byte words (name size, data size, type) and the 8-byte label make 20.
constexpr unsigned APUINFO_HEADER_SIZE = 20;

// One distinct APUinfo word; the nodes come from malloc and belong to the list.
struct apuinfo_node {
  apuinfo_node *next;
  unsigned long value;
};

// One list for the whole program, filled by begin-write and read by write-section and final-write.
// The write of one output therefore has to finish before that of another starts.
apuinfo_node *head;

void apuinfo_list_finish();

// Empties the list first, because an earlier write may have left it filled: final-write returns
// early, without freeing, when there is no usable output section.
void apuinfo_list_init() { apuinfo_list_finish(); }

// Keeps each word once and puts new ones at the front, so adding 1, 2, 1 gives the list 2, 1.
void apuinfo_list_add(unsigned long value) {
  for (apuinfo_node *e = head; e; e = e->next)
    if (e->value == value) return;
  auto *e = static_cast<apuinfo_node *>(malloc(sizeof(apuinfo_node)));
  if (!e) return;
  e->value = value;
  e->next = head;
  head = e;
}

// Counts by walking the list. Zero means that no input supplied a word, and the other steps then
// leave the section alone.
unsigned apuinfo_list_length() {
  unsigned count = 0;
  for (apuinfo_node *e = head; e; e = e->next) ++count;
  return count;
}

void apuinfo_list_finish() {
  for (apuinfo_node *e = head; e;) {
    // The link has to be read before the node is freed.
    apuinfo_node *n = e->next;
    free(e);
    e = n;
  }
  // Leaves an empty list behind, so a second call does no harm.
  head = nullptr;
}

}  // namespace

// Builds the APUinfo note for the given words (the assembler writes the same
// format); returns the note's size, 20 + 4 per word.
size_t ppc_elf_build_apuinfo(kodo_file *abfd, const uint32_t *words, size_t count, unsigned char *buffer) {
  // The words are written in the target's byte order. For three words the header holds 8, 12 and
  // 2, followed by the label at offset 12 and the data at 20, and the result is 32. The caller's
  // buffer must have room for all of that.
  abfd->target->putx32(sizeof APUINFO_LABEL, buffer);
  abfd->target->putx32(count * 4, buffer + 4);
  abfd->target->putx32(2, buffer + 8);
  memcpy(buffer + 12, APUINFO_LABEL, sizeof APUINFO_LABEL);
  for (size_t i = 0; i < count; i++) abfd->target->putx32(words[i], buffer + APUINFO_HEADER_SIZE + 4 * i);
  return APUINFO_HEADER_SIZE + 4 * count;
}

void ppc_elf_begin_write_processing(kodo_file *abfd, kodo_link_info *link_info) {
  // Without link information there are no inputs to collect from, as when a file is written
  // outside a link.
  if (!link_info) return;
  apuinfo_list_init();
  std::vector<unsigned char> buffer;
  const char *error_message = nullptr;
  kodo_file *ibfd;
  for (ibfd = link_info->input_files; ibfd; ibfd = ibfd->next_input) {
    kodo_section *asec = kodo_get_section_by_name(ibfd, APUINFO_SECTION_NAME);
    if (!asec) continue;
    kodo_size_type length = asec->size;
    // The header fields read below are in the first 20 bytes, so a shorter section is refused
    // before they are looked at.
    if (length < APUINFO_HEADER_SIZE) {
      error_message = _("corrupt %s section in %B");
      break;
    }
    // Tested before the buffer is resized, so a size the file cannot back up does not lead to a
    // large allocation.
    if (length > known_bytes_limit(ibfd)) {
      error_message = _("corrupt %s section in %B");
      break;
    }
    // The buffer only grows and is reused, so it may still hold the end of an earlier, longer
    // section. That is why the checks use length and not the buffer's size.
    if (length > buffer.size()) buffer.resize(length);
    if (kodo_seek(ibfd, asec->filepos, SEEK_SET) != 0 || kodo_bread(buffer.data(), length, ibfd) != length) {
      error_message = _("unable to read in %s section from %B");
      break;
    }
    unsigned long datum = kodo_get_32(ibfd, buffer.data());
    if (datum != sizeof APUINFO_LABEL) {
      error_message = _("corrupt %s section in %B");
      break;
    }
    datum = kodo_get_32(ibfd, buffer.data() + 8);
    // The comparison stops at the label's NUL at the latest, so it stays within bytes 12 to 19,
    // which the length check has covered.
    if (datum != 0x2 || strcmp(reinterpret_cast<char *>(buffer.data()) + 12, APUINFO_LABEL) != 0) {
      error_message = _("corrupt %s section in %B");
      break;
    }
    datum = kodo_get_32(ibfd, buffer.data() + 4);
    // The stated data size has to account for the section exactly: 12 bytes of words need a length
    // of 32. A section that holds a second note is therefore refused.
    if (datum + APUINFO_HEADER_SIZE != length) {
      error_message = _("corrupt %s section in %B");
      break;
    }
    for (unsigned long i = 0; i < datum; i += 4)
      apuinfo_list_add(kodo_get_32(ibfd, buffer.data() + APUINFO_HEADER_SIZE + i));
  }
  if (error_message) {
    // The loop was left by break, so ibfd still points at the input that caused the error; this is
    // why it is declared outside the loop.
    kodo_error_handler(error_message, ibfd, APUINFO_SECTION_NAME);
    return;
  }
  unsigned num_entries = apuinfo_list_length();
  kodo_section *asec = kodo_get_section_by_name(abfd, APUINFO_SECTION_NAME);
  // The size has to be fixed now, before the output is laid out, while the contents follow in
  // ppc_elf_final_write_processing. Three distinct words from any number of inputs give 20 + 12 =
  // 32 bytes.
  if (num_entries && asec && !kodo_set_section_size(abfd, asec, APUINFO_HEADER_SIZE + num_entries * 4))
    kodo_error_handler(_("warning: unable to set size of %s section in %B"), abfd, APUINFO_SECTION_NAME);
}

// True claims the section, so the inputs' bytes are not written to it and final-write supplies the
// merged note. With an empty list the answer is false and the section is handled as usual.
bool ppc_elf_write_section(kodo_file *, kodo_link_info *, kodo_section *asec, unsigned char *) {
  return apuinfo_list_length() && strcmp(asec->name, APUINFO_SECTION_NAME) == 0;
}

// Needs the list and the section size left by ppc_elf_begin_write_processing. With no output
// section or no words collected, it does nothing.
void ppc_elf_final_write_processing(kodo_file *abfd, bool) {
  kodo_section *asec = kodo_get_section_by_name(abfd, APUINFO_SECTION_NAME);
  if (!asec) return;
  unsigned num_entries = apuinfo_list_length();
  if (num_entries == 0) return;
  if (asec->size < APUINFO_HEADER_SIZE) return;
  auto *buffer = static_cast<unsigned char *>(kodo_malloc(asec->size));
  if (!buffer) {
    kodo_error_handler(_("failed to allocate space for new APUinfo section."));
    return;
  }
  std::vector<uint32_t> words;
  // The words go out in list order, the last one added first: words met as 1, 2 are written as 2,
  // 1.
  for (apuinfo_node *e = head; e; e = e->next) words.push_back(static_cast<uint32_t>(e->value));
  size_t length = ppc_elf_build_apuinfo(abfd, words.data(), words.size(), buffer);
  if (length != asec->size) kodo_error_handler(_("failed to compute new APUinfo section."));
  if (!kodo_set_section_contents(abfd, asec, buffer, 0, length < asec->size ? length : asec->size))
    kodo_error_handler(_("failed to install new APUinfo section."));
  free(buffer);
  // Releases the words once they are written, so a later write does not pick them up.
  apuinfo_list_finish();
}

// ---------------------------------------------------------- core notes

bool ppc_elf_grok_prstatus(kodo_file *abfd, elf_internal_note *note) {
  // The layout is recognised by its size alone. False tells the caller that this is not a note of
  // the known form.
  if (note->descsz != 268) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->core_signal = static_cast<int>(kodo_get_16(abfd, note->descdata + 12));
  t->core_pid = static_cast<int>(kodo_get_32(abfd, note->descdata + 24));
  // The register block becomes a pseudosection that refers to its place in the file, hence descpos
  // here and descdata above. Bytes 72 to 263 lie inside the 268-byte note.
  return _kodo_elfcore_make_pseudosection(abfd, ".reg", 192, note->descpos + 72);
}

bool ppc_elf_grok_psinfo(kodo_file *abfd, elf_internal_note *note) {
  // As with the status note, the size identifies the layout. The two strings fill its end exactly:
  // 32 + 16 = 48 and 48 + 80 = 128.
  if (note->descsz != 128) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  // The fields have a fixed width and need not end in NUL, so the copy is bounded by 16 here and
  // by 80 for the command.
  t->core_program = _kodo_elfcore_strndup(abfd, note->descdata + 32, 16);
  t->core_command = _kodo_elfcore_strndup(abfd, note->descdata + 48, 80);
  if (t->core_command) {
    size_t n = strlen(t->core_command);
    // Drops one trailing space, so "ls -l " becomes "ls -l". The length test keeps an empty
    // command from being indexed at -1.
    if (n > 0 && t->core_command[n - 1] == ' ') t->core_command[n - 1] = '\0';
  }
  return true;
}

// ------------------------------------------------------ synthetic symbols

namespace {

// A 32-bit word of a section's contents at an address, when it is there.
bool read_word_at(kodo_file *abfd, kodo_section *sec, kodo_vma addr, uint32_t *out) {
  // The tests are ordered so that no subtraction goes below zero. In a section of 0x10 bytes, a
  // word at offset 0xc can be read, and one at 0xd cannot.
  if (addr < sec->vma || addr - sec->vma > sec->size || sec->size - (addr - sec->vma) < 4) return false;
  unsigned char buf[4];
  if (!kodo_get_section_contents(abfd, sec, buf, static_cast<kodo_file_ptr>(addr - sec->vma), 4)) return false;
  *out = static_cast<uint32_t>(kodo_get_32(abfd, buf));
  return true;
}

}  // namespace

// Names each linkage stub after the dynamic symbol it calls, plus markers for the linkage code. It
// returns the number of symbols, 0 when there is nothing to name or the layout is not recognised,
// and -1 on failure. The symbols and their names share one allocation, so freeing *ret releases
// everything.
long ppc_elf_get_synthetic_symtab(kodo_file *abfd, long symcount, kodo_symbol **syms, long dynsymcount,
                                  kodo_symbol **dynsyms, kodo_symbol **ret) {
  *ret = nullptr;
  // Only executables and shared objects have a finished linkage table, and without dynamic symbols
  // there are no names to use.
  if (!(abfd->flags & (DYNAMIC | EXEC_P)) || dynsymcount <= 0) return 0;
  kodo_section *relplt = kodo_get_section_by_name(abfd, ".rela.plt");
  kodo_section *plt = kodo_get_section_by_name(abfd, ".plt");
  if (!relplt || !plt) return 0;
  // An executable ".plt" holds the call code itself, which the generic version can name. Otherwise
  // ".plt" holds only addresses, and the stubs have to be found through the linkage code, as
  // below.
  if (elf_sec_data(plt)->this_hdr.sh_flags & SHF_EXECINSTR)
    return _kodo_elf_get_synthetic_symtab(abfd, symcount, syms, dynsymcount, dynsyms, ret);

  // The address of the linkage code just after the call stubs. Zero means not found, and two
  // sources are tried in turn.
  kodo_vma glink_vma = 0;
  kodo_section *dynamic = kodo_get_section_by_name(abfd, ".dynamic");
  kodo_section *got = kodo_get_section_by_name(abfd, ".got");
  if (dynamic && got) {
    unsigned char *dynbuf = nullptr;
    if (!kodo_malloc_and_get_section(abfd, dynamic, &dynbuf)) {
      // The buffer is freed even on failure; free accepts null if none was allocated.
      free(dynbuf);
      return -1;
    }
    const elf_backend_data *bed = get_elf_backend_data(abfd);
    size_t esz = bed->size_info->sizeof_dyn;
    // The condition leaves out an incomplete entry at the end of the section.
    for (kodo_size_type off = 0; off + esz <= dynamic->size; off += esz) {
      elf_internal_dyn dyn;
      bed->size_info->swap_dyn_in(abfd, dynbuf + off, &dyn);
      if (dyn.d_tag == DT_NULL) break;
      if (dyn.d_tag == DT_PPC_GOT) {
        uint32_t w;
        // DT_PPC_GOT gives an address in the GOT, and the word after it holds the address of the
        // linkage code. If that word cannot be read, the address stays zero and the fallback below
        // is tried.
        if (read_word_at(abfd, got, dyn.d_val + 4, &w)) glink_vma = w;
        break;
      }
    }
    free(dynbuf);
  }
  if (glink_vma == 0) {
    uint32_t w;
    // Fallback: the first word of ".plt" is taken as an address in the linkage code. Whatever it
    // gives is checked against the stub pattern further down before it is relied on.
    if (read_word_at(abfd, plt, plt->vma, &w)) glink_vma = w;
  }
  if (glink_vma == 0) return 0;
  // The linkage code may have been merged into another section, so its section is found by address
  // and not by name.
  kodo_section *glink = kodo_sections_find_if(abfd, elf_section_covers_vma, &glink_vma);
  if (!glink) return 0;

  kodo_vma resolv_vma = 0;
  uint32_t insn;
  // Looks for the resolver from the first instruction of the linkage code. If neither form below
  // matches, resolv_vma stays zero and only the resolver's marker is left out.
  if (read_word_at(abfd, glink, glink_vma, &insn)) {
    if ((insn & ~0x3fffffcu) == 0x48000000u) {
      // An unconditional branch leads to the resolver. The exclusive-or and subtraction extend the
      // sign of the 26-bit displacement: 0x4bfffff0 has 0x3fffff0, which becomes 0x1fffff0 and
      // then -0x10, a target 16 bytes back.
      resolv_vma = glink_vma + ((insn & 0x3fffffcu) ^ 0x2000000u) - 0x2000000u;
    } else if (insn == 0x60000000u) {
      // Otherwise the code may start with a run of nops that falls through into the resolver, so
      // the first word that is not a nop marks its start. The loop also ends when the section
      // does.
      kodo_vma a = glink_vma + 4;
      uint32_t w;
      while (read_word_at(abfd, glink, a, &w)) {
        if (w != 0x60000000u) {
          resolv_vma = a;
          break;
        }
        a += 4;
      }
    }
  }

  uint32_t stub[4];
  for (int i = 0; i < 4; i++)
    if (glink_vma < 16 || !read_word_at(abfd, glink, glink_vma - 16 + 4 * i, &stub[i])) return 0;
  // The stub must be lis r11, lwz r11 from r11, mtctr r11, bctr. The low halves of the first two
  // differ from stub to stub and are masked out. With any other sequence the 16-byte spacing used
  // below cannot be relied on, so no symbols are made.
  if ((stub[0] & 0xffff0000u) != 0x3d600000u || (stub[1] & 0xffff0000u) != 0x816b0000u || stub[2] != 0x7d6903a6u ||
      stub[3] != 0x4e800420u)
    return 0;

  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Reads the relocations of ".rela.plt" against the dynamic symbols, which supply the names.
  if (!bed->size_info->slurp_reloc_table(abfd, relplt, dynsyms, true)) return -1;
  const elf_internal_shdr *rh = &elf_sec_data(relplt)->this_hdr;
  // An entry size of zero counts as no entries and avoids a division by zero.
  uint64_t count = rh->sh_entsize ? relplt->size / rh->sh_entsize : 0;
  if (!relplt->relocation) count = 0;
  // There is one 16-byte stub for each relocation, all below glink_vma in the same section, so
  // three relocations need 48 bytes there.
  if (glink_vma - glink->vma < 16 * count) return 0;

  // Two more slots are reserved for "__glink" and "__glink_PLTresolve", the second even when no
  // resolver was found.
  uint64_t size = (count + 2) * sizeof(kodo_symbol);
  kodo_reloc *p = relplt->relocation;
  for (uint64_t i = 0; i < count; i++, p++) {
    // This pass has to reserve at least what the second one writes. sizeof "@plt" is 5 with its
    // NUL, so "puts" needs 9 bytes; an addend adds 3 for "+0x" and 8 digits.
    size += strlen((*p->sym_ptr_ptr)->name) + sizeof("@plt");
    if (p->addend != 0) size += sizeof("+0x") - 1 + 8;
  }
  size += sizeof("__glink") + sizeof("__glink_PLTresolve");
  auto *s = static_cast<kodo_symbol *>(kodo_malloc(size));
  if (!s) return -1;
  *ret = s;
  // The names start after all the reserved symbol slots.
  char *names = reinterpret_cast<char *>(s + count + 2);
  p = relplt->relocation;
  // The stubs are in relocation order and end at glink_vma. With glink_vma 0x10001030 and three
  // entries they are at 0x10001000, 0x10001010 and 0x10001020.
  kodo_vma code_vma = glink_vma - 16 * count;
  for (uint64_t i = 0; i < count; i++, p++) {
    *s = **p->sym_ptr_ptr;
    // The symbol starts as a copy of the dynamic one, which may have no binding flag if it is
    // undefined there. Here it stands for real code, so it becomes global unless it is local.
    if (!(s->flags & SYM_LOCAL)) s->flags |= SYM_GLOBAL;
    s->flags |= SYM_SYNTHETIC;
    s->section = glink;
    // Symbol values are relative to their section, so the section's address is taken off.
    s->value = code_vma - glink->vma + 16 * i;
    s->user_data.p = nullptr;
    s->name = names;
    size_t len = strlen((*p->sym_ptr_ptr)->name);
    memcpy(names, (*p->sym_ptr_ptr)->name, len);
    names += len;
    if (p->addend != 0) {
      // The mask keeps the number to 8 digits, within the 11 bytes reserved. The NUL that sprintf
      // writes is overwritten by "@plt".
      names += sprintf(names, "+0x%08lx", static_cast<unsigned long>(p->addend & 0xffffffffu));
    }
    memcpy(names, "@plt", sizeof "@plt");
    names += sizeof "@plt";
    s++;
  }
  // The markers have no dynamic symbol to copy from, so the slot is cleared and the owner and
  // flags are set by hand.
  memset(s, 0, sizeof *s);
  s->owner = abfd;
  s->flags = SYM_GLOBAL | SYM_SYNTHETIC;
  s->section = glink;
  s->value = glink_vma - glink->vma;
  s->name = names;
  memcpy(names, "__glink", sizeof "__glink");
  names += sizeof "__glink";
  s++;
  long n = static_cast<long>(count) + 1;
  // The last marker exists only if a resolver was found, so the result is count + 1 or count + 2,
  // and a reserved slot may remain unused.
  if (resolv_vma) {
    memset(s, 0, sizeof *s);
    s->owner = abfd;
    s->flags = SYM_GLOBAL | SYM_SYNTHETIC;
    s->section = glink;
    s->value = resolv_vma - glink->vma;
    s->name = names;
    memcpy(names, "__glink_PLTresolve", sizeof "__glink_PLTresolve");
    n++;
  }
  return n;
}

// --------------------------------------------------- vectors and tables

namespace {

// Starts from the generic 32-bit description and replaces only what differs, so a field not named
// here keeps the generic default. Being constexpr, it lets the tables below be built at compile
// time.
constexpr elf_backend_data make_ppc_backend() {
  elf_backend_data b = elf_generic_backend(32);
  b.arch = kodo_arch_powerpc;
  b.elf_machine_code = EM_PPC;
  // Files marked with either of these machine numbers are taken as PowerPC too.
  b.elf_machine_alt1 = EM_CYGNUS_POWERPC;
  b.elf_machine_alt2 = EM_PPC_OLD;
  b.elf_osabi = ELFOSABI_NONE;
  // Layout allows for pages of up to 64 KiB, while 4 KiB is both the smallest and the usual size.
  b.maxpagesize = 0x10000;
  b.minpagesize = 0x1000;
  b.commonpagesize = 0x1000;
  b.elf_info_to_howto = ppc_elf_info_to_howto;
  // There is no converter for relocations without an addend, in line with the descriptor rows,
  // which never take one from the contents.
  b.elf_info_to_howto_rel = nullptr;
  b.object_p = ppc_elf_object_p;
  b.section_from_shdr = ppc_elf_section_from_shdr;
  b.get_sec_type_attr = ppc_elf_get_sec_type_attr;
  b.fake_sections = ppc_elf_fake_sections;
  b.begin_write_processing = ppc_elf_begin_write_processing;
  b.final_write_processing = ppc_elf_final_write_processing;
  b.additional_program_headers = ppc_elf_additional_program_headers;
  b.grok_prstatus = ppc_elf_grok_prstatus;
  b.grok_psinfo = ppc_elf_grok_psinfo;
  b.reloc_type_class = ppc_elf_reloc_type_class;
  b.write_section = ppc_elf_write_section;
  b.plt_sym_val = ppc_elf_plt_sym_val;
  b.post_process_headers = _kodo_elf_set_osabi;
  b.add_symbol_hook = ppc_elf_add_symbol_hook;
  b.check_relocs = ppc_elf_check_relocs;
  b.create_dynamic_sections = ppc_elf_create_dynamic_sections;
  b.adjust_dynamic_symbol = ppc_elf_adjust_dynamic_symbol;
  b.size_dynamic_sections = ppc_elf_size_dynamic_sections;
  b.init_index_section = _kodo_elf_init_1_index_section;
  b.relocate_section = ppc_elf_relocate_section;
  b.finish_dynamic_symbol = ppc_elf_finish_dynamic_symbol;
  b.finish_dynamic_sections = ppc_elf_finish_dynamic_sections;
  b.copy_indirect_symbol = ppc_elf_copy_indirect_symbol;
  b.elf_hash_symbol = ppc_elf_hash_symbol;
  b.gc_mark_hook = ppc_elf_gc_mark_hook;
  b.gc_sweep_hook = ppc_elf_gc_sweep_hook;
  b.action_discarded = ppc_elf_action_discarded;
  b.got_header_size = 0;
  b.obj_attrs_section_type = SHT_GNU_ATTRIBUTES;
  // Relocations carry explicit addends by default. The flag for a linkage table that is not loaded
  // goes with the SHT_NOBITS type of ".plt" in the special-section table.
  b.flags = ELF_BED_MAY_USE_RELA_P | ELF_BED_DEFAULT_USE_RELA_P | ELF_BED_RELA_PLTS_AND_COPIES_P | ELF_BED_RELA_NORMAL |
            ELF_BED_PLT_NOT_LOADED | elf_bed_plt_alignment(2) | ELF_BED_CAN_GC_SECTIONS | ELF_BED_CAN_REFCOUNT |
            ELF_BED_WANT_GOT_SYM | ELF_BED_WANT_DYNBSS | ELF_BED_DEFAULT_EXECSTACK;
  return b;
}

// Builds a target from the generic ELF vector and puts in the PowerPC entry points. The alt
// argument is the target of the opposite byte order, or null if there is none.
constexpr kodo_target make_ppc_vector(const char *name, kodo_endian order, const kodo_target *alt,
                                      elf_backend_data *bed) {
  kodo_target v = elf_target_vector({name, order, 32, alt, bed});
  // Object files have to be created by ppc_elf_mkobject, because its stamp is what the merge code
  // checks.
  v.set_format[kodo_object] = ppc_elf_mkobject;
  v.merge_private_kodo_data = ppc_elf_merge_private_kodo_data;
  v.set_private_flags = ppc_elf_set_private_flags;
  v.reloc_type_lookup = ppc_elf_reloc_type_lookup;
  v.reloc_name_lookup = ppc_elf_reloc_name_lookup;
  v.get_synthetic_symtab = ppc_elf_get_synthetic_symtab;
  v.link_hash_table_create = ppc_elf_link_hash_table_create;
  v.link_hash_table_free = ppc_elf_link_hash_table_free;
  v.link_add_symbols = kodo_elf_link_add_symbols;
  v.final_link = kodo_elf_final_link;
  v.relax_section = ppc_elf_relax_section;
  return v;
}

}  // namespace

// constinit makes the compiler prove that these are set up before any code runs, so no start-up
// order matters. They are not const because the vectors take a pointer to a modifiable table.
constinit elf_backend_data elf32_ppc_bed = make_ppc_backend();
// Has the same contents as the table above but is a separate object, so a change to one does not
// show in the other.
constinit elf_backend_data elf32_ppc_vxworks_bed = make_ppc_backend();

// The big-endian and little-endian vectors name each other as alternates and share one back-end
// table, so a change to that table affects both.
constinit const kodo_target kodo_elf32_powerpc_vec =
    make_ppc_vector("elf32-powerpc", kodo_endian_big, &kodo_elf32_powerpcle_vec, &elf32_ppc_bed);
constinit const kodo_target kodo_elf32_powerpcle_vec =
    make_ppc_vector("elf32-powerpcle", kodo_endian_little, &kodo_elf32_powerpc_vec, &elf32_ppc_bed);
// Defined for completeness; no target list names it.
constinit const kodo_target kodo_elf32_powerpc_vxworks_vec =
    make_ppc_vector("elf32-powerpc-vxworks", kodo_endian_big, nullptr, &elf32_ppc_vxworks_bed);
