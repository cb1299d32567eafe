// 64-bit PowerPC ELF: the relocation types with their descriptors, lookups
// and special functions, the TOC start of a file, function descriptors of
// ".opd", the target vectors and back-end table, special sections, core
// notes and the synthetic code-entry and "@plt" symbols.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kodo/elf-link.h"
#include "kodo/elf-target.h"
#include "kodo/elf64-ppc-link.h"

// The special functions share one signature and are declared ahead because the descriptor table
// below takes their addresses before their bodies appear.
#define PPC64_DECLARE_SPECIAL(name) \
  kodo_reloc_status name(kodo_file *, kodo_reloc *, kodo_symbol *, void *, kodo_section *, kodo_file *, char **)
PPC64_DECLARE_SPECIAL(ppc64_elf_ha_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_branch_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_brtaken_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_sectoff_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_sectoff_ha_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_toc_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_toc_ha_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_toc64_reloc);
PPC64_DECLARE_SPECIAL(ppc64_elf_unhandled_reloc);

using ppc64::ONES;

// A RELA row: bitpos 0, not partial-in-place, source mask 0, and the
// pc-relative offset flag equal to the pc-relative flag.
#define PPC64_ROW(type, shift, size, bits, pcrel, overflow, special, name, dst) \
  KODO_HOWTO(type, shift, size, bits, pcrel, 0, overflow, special, name, false, 0, dst, pcrel)

// A row's position carries no meaning, since lookups by number go through the table indexed by
// type. The shift picks the 16-bit piece of the value: 16 for HI and HA, 32 for HIGHER, 48 for
// HIGHEST. HA and the forms ending in A need rounding, which for address forms the special
// function supplies. A mask of 0xfffc keeps the low two instruction bits, as in DS loads and
// 14-bit branches.
const kodo_reloc_howto ppc64_elf_howto_raw[] = {
    PPC64_ROW(R_PPC64_NONE, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_NONE", 0),
    PPC64_ROW(R_PPC64_ADDR32, 0, 2, 32, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_ADDR32",
              0xffffffff),
    PPC64_ROW(R_PPC64_ADDR24, 0, 2, 26, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_ADDR24",
              0x3fffffc),
    PPC64_ROW(R_PPC64_ADDR16, 0, 1, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_ADDR16",
              0xffff),
    PPC64_ROW(R_PPC64_ADDR16_LO, 0, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_ADDR16_LO",
              0xffff),
    PPC64_ROW(R_PPC64_ADDR16_HI, 16, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_ADDR16_HI",
              0xffff),
    PPC64_ROW(R_PPC64_ADDR16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_ha_reloc, "R_PPC64_ADDR16_HA", 0xffff),
    PPC64_ROW(R_PPC64_ADDR14, 0, 2, 16, false, kodo_overflow_bitfield, ppc64_elf_branch_reloc, "R_PPC64_ADDR14",
              0xfffc),
    PPC64_ROW(R_PPC64_ADDR14_BRTAKEN, 0, 2, 16, false, kodo_overflow_bitfield, ppc64_elf_brtaken_reloc,
              "R_PPC64_ADDR14_BRTAKEN", 0xfffc),
    PPC64_ROW(R_PPC64_ADDR14_BRNTAKEN, 0, 2, 16, false, kodo_overflow_bitfield, ppc64_elf_brtaken_reloc,
              "R_PPC64_ADDR14_BRNTAKEN", 0xfffc),
    PPC64_ROW(R_PPC64_REL24, 0, 2, 26, true, kodo_overflow_signed, ppc64_elf_branch_reloc, "R_PPC64_REL24", 0x3fffffc),
    PPC64_ROW(R_PPC64_REL14, 0, 2, 16, true, kodo_overflow_signed, ppc64_elf_branch_reloc, "R_PPC64_REL14", 0xfffc),
    PPC64_ROW(R_PPC64_REL14_BRTAKEN, 0, 2, 16, true, kodo_overflow_signed, ppc64_elf_brtaken_reloc,
              "R_PPC64_REL14_BRTAKEN", 0xfffc),
    PPC64_ROW(R_PPC64_REL14_BRNTAKEN, 0, 2, 16, true, kodo_overflow_signed, ppc64_elf_brtaken_reloc,
              "R_PPC64_REL14_BRNTAKEN", 0xfffc),
    PPC64_ROW(R_PPC64_GOT16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc, "R_PPC64_GOT16", 0xffff),
    PPC64_ROW(R_PPC64_GOT16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_GOT16_LO",
              0xffff),
    PPC64_ROW(R_PPC64_GOT16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_GOT16_HI",
              0xffff),
    PPC64_ROW(R_PPC64_GOT16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_GOT16_HA",
              0xffff),
    PPC64_ROW(R_PPC64_COPY, 0, 0, 0, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_COPY", 0),
    PPC64_ROW(R_PPC64_GLOB_DAT, 0, 4, 64, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_GLOB_DAT",
              ONES),
    PPC64_ROW(R_PPC64_JMP_SLOT, 0, 0, 0, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_JMP_SLOT", 0),
    PPC64_ROW(R_PPC64_RELATIVE, 0, 4, 64, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_RELATIVE", ONES),
    PPC64_ROW(R_PPC64_UADDR32, 0, 2, 32, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_UADDR32",
              0xffffffff),
    PPC64_ROW(R_PPC64_UADDR16, 0, 1, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_UADDR16",
              0xffff),
    PPC64_ROW(R_PPC64_REL32, 0, 2, 32, true, kodo_overflow_signed, kodo_elf_generic_reloc, "R_PPC64_REL32", 0xffffffff),
    PPC64_ROW(R_PPC64_PLT32, 0, 2, 32, false, kodo_overflow_bitfield, ppc64_elf_unhandled_reloc, "R_PPC64_PLT32",
              0xffffffff),
    PPC64_ROW(R_PPC64_PLTREL32, 0, 2, 32, true, kodo_overflow_signed, kodo_elf_generic_reloc, "R_PPC64_PLTREL32",
              0xffffffff),
    PPC64_ROW(R_PPC64_PLT16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_PLT16_LO",
              0xffff),
    PPC64_ROW(R_PPC64_PLT16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_PLT16_HI",
              0xffff),
    PPC64_ROW(R_PPC64_PLT16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_PLT16_HA",
              0xffff),
    PPC64_ROW(R_PPC64_SECTOFF, 0, 1, 16, false, kodo_overflow_bitfield, ppc64_elf_sectoff_reloc, "R_PPC64_SECTOFF",
              0xffff),
    PPC64_ROW(R_PPC64_SECTOFF_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_sectoff_reloc, "R_PPC64_SECTOFF_LO",
              0xffff),
    PPC64_ROW(R_PPC64_SECTOFF_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_sectoff_reloc, "R_PPC64_SECTOFF_HI",
              0xffff),
    PPC64_ROW(R_PPC64_SECTOFF_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_sectoff_ha_reloc,
              "R_PPC64_SECTOFF_HA", 0xffff),
    PPC64_ROW(R_PPC64_REL30, 2, 2, 30, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_REL30", 0xfffffffc),
    PPC64_ROW(R_PPC64_ADDR64, 0, 4, 64, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_ADDR64", ONES),
    PPC64_ROW(R_PPC64_ADDR16_HIGHER, 32, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc,
              "R_PPC64_ADDR16_HIGHER", 0xffff),
    PPC64_ROW(R_PPC64_ADDR16_HIGHERA, 32, 1, 16, false, kodo_overflow_dont, ppc64_elf_ha_reloc,
              "R_PPC64_ADDR16_HIGHERA", 0xffff),
    PPC64_ROW(R_PPC64_ADDR16_HIGHEST, 48, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc,
              "R_PPC64_ADDR16_HIGHEST", 0xffff),
    PPC64_ROW(R_PPC64_ADDR16_HIGHESTA, 48, 1, 16, false, kodo_overflow_dont, ppc64_elf_ha_reloc,
              "R_PPC64_ADDR16_HIGHESTA", 0xffff),
    PPC64_ROW(R_PPC64_UADDR64, 0, 4, 64, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_UADDR64", ONES),
    PPC64_ROW(R_PPC64_REL64, 0, 4, 64, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_REL64", ONES),
    PPC64_ROW(R_PPC64_PLT64, 0, 4, 64, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_PLT64", ONES),
    PPC64_ROW(R_PPC64_PLTREL64, 0, 4, 64, true, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_PLTREL64",
              ONES),
    PPC64_ROW(R_PPC64_TOC16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_toc_reloc, "R_PPC64_TOC16", 0xffff),
    PPC64_ROW(R_PPC64_TOC16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_toc_reloc, "R_PPC64_TOC16_LO", 0xffff),
    PPC64_ROW(R_PPC64_TOC16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_toc_reloc, "R_PPC64_TOC16_HI", 0xffff),
    PPC64_ROW(R_PPC64_TOC16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_toc_ha_reloc, "R_PPC64_TOC16_HA",
              0xffff),
    PPC64_ROW(R_PPC64_TOC, 0, 4, 64, false, kodo_overflow_bitfield, ppc64_elf_toc64_reloc, "R_PPC64_TOC", ONES),
    PPC64_ROW(R_PPC64_PLTGOT16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc, "R_PPC64_PLTGOT16",
              0xffff),
    PPC64_ROW(R_PPC64_PLTGOT16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLTGOT16_LO", 0xffff),
    PPC64_ROW(R_PPC64_PLTGOT16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLTGOT16_HI", 0xffff),
    PPC64_ROW(R_PPC64_PLTGOT16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLTGOT16_HA", 0xffff),
    PPC64_ROW(R_PPC64_ADDR16_DS, 0, 1, 16, false, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_ADDR16_DS",
              0xfffc),
    PPC64_ROW(R_PPC64_ADDR16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_ADDR16_LO_DS",
              0xfffc),
    PPC64_ROW(R_PPC64_GOT16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc, "R_PPC64_GOT16_DS",
              0xfffc),
    PPC64_ROW(R_PPC64_GOT16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_PLT16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLT16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_SECTOFF_DS, 0, 1, 16, false, kodo_overflow_bitfield, ppc64_elf_sectoff_reloc,
              "R_PPC64_SECTOFF_DS", 0xfffc),
    PPC64_ROW(R_PPC64_SECTOFF_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_sectoff_reloc,
              "R_PPC64_SECTOFF_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_TOC16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_toc_reloc, "R_PPC64_TOC16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_TOC16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_toc_reloc, "R_PPC64_TOC16_LO_DS",
              0xfffc),
    PPC64_ROW(R_PPC64_PLTGOT16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLTGOT16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_PLTGOT16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_PLTGOT16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_TLS, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_TLS", 0),
    PPC64_ROW(R_PPC64_DTPMOD64, 0, 4, 64, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_DTPMOD64",
              ONES),
    PPC64_ROW(R_PPC64_TPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc, "R_PPC64_TPREL16",
              0xffff),
    PPC64_ROW(R_PPC64_TPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_TPREL16_LO",
              0xffff),
    PPC64_ROW(R_PPC64_TPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_TPREL16_HI",
              0xffff),
    PPC64_ROW(R_PPC64_TPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_TPREL16_HA",
              0xffff),
    PPC64_ROW(R_PPC64_TPREL64, 0, 4, 64, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_TPREL64", ONES),
    PPC64_ROW(R_PPC64_DTPREL16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc, "R_PPC64_DTPREL16",
              0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_LO", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HI", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HA", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL64, 0, 4, 64, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_DTPREL64",
              ONES),
    PPC64_ROW(R_PPC64_GOT_TLSGD16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSGD16", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSGD16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSGD16_LO", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSGD16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSGD16_HI", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSGD16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSGD16_HA", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSLD16, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSLD16", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSLD16_LO, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSLD16_LO", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSLD16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSLD16_HI", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TLSLD16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TLSLD16_HA", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TPREL16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TPREL16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_GOT_TPREL16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TPREL16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_GOT_TPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TPREL16_HI", 0xffff),
    PPC64_ROW(R_PPC64_GOT_TPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_TPREL16_HA", 0xffff),
    PPC64_ROW(R_PPC64_GOT_DTPREL16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_DTPREL16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_GOT_DTPREL16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_DTPREL16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_GOT_DTPREL16_HI, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_DTPREL16_HI", 0xffff),
    PPC64_ROW(R_PPC64_GOT_DTPREL16_HA, 16, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_GOT_DTPREL16_HA", 0xffff),
    PPC64_ROW(R_PPC64_TPREL16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_TPREL16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_TPREL16_HIGHER, 32, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_HIGHER", 0xffff),
    PPC64_ROW(R_PPC64_TPREL16_HIGHERA, 32, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_HIGHERA", 0xffff),
    PPC64_ROW(R_PPC64_TPREL16_HIGHEST, 48, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_HIGHEST", 0xffff),
    PPC64_ROW(R_PPC64_TPREL16_HIGHESTA, 48, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_TPREL16_HIGHESTA", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_DS, 0, 1, 16, false, kodo_overflow_signed, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_DS", 0xfffc),
    PPC64_ROW(R_PPC64_DTPREL16_LO_DS, 0, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_LO_DS", 0xfffc),
    PPC64_ROW(R_PPC64_DTPREL16_HIGHER, 32, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HIGHER", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_HIGHERA, 32, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HIGHERA", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_HIGHEST, 48, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HIGHEST", 0xffff),
    PPC64_ROW(R_PPC64_DTPREL16_HIGHESTA, 48, 1, 16, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc,
              "R_PPC64_DTPREL16_HIGHESTA", 0xffff),
    PPC64_ROW(R_PPC64_TLSGD, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_TLSGD", 0),
    PPC64_ROW(R_PPC64_TLSLD, 0, 2, 32, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_TLSLD", 0),
    PPC64_ROW(R_PPC64_JMP_IREL, 0, 0, 0, false, kodo_overflow_dont, ppc64_elf_unhandled_reloc, "R_PPC64_JMP_IREL", 0),
    PPC64_ROW(R_PPC64_IRELATIVE, 0, 4, 64, false, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_IRELATIVE",
              ONES),
    PPC64_ROW(R_PPC64_REL16, 0, 1, 16, true, kodo_overflow_bitfield, kodo_elf_generic_reloc, "R_PPC64_REL16", 0xffff),
    PPC64_ROW(R_PPC64_REL16_LO, 0, 1, 16, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_REL16_LO", 0xffff),
    PPC64_ROW(R_PPC64_REL16_HI, 16, 1, 16, true, kodo_overflow_dont, kodo_elf_generic_reloc, "R_PPC64_REL16_HI",
              0xffff),
    PPC64_ROW(R_PPC64_REL16_HA, 16, 1, 16, true, kodo_overflow_dont, ppc64_elf_ha_reloc, "R_PPC64_REL16_HA", 0xffff),
    PPC64_ROW(R_PPC64_GNU_VTINHERIT, 0, 0, 0, false, kodo_overflow_dont, nullptr, "R_PPC64_GNU_VTINHERIT", 0),
    PPC64_ROW(R_PPC64_GNU_VTENTRY, 0, 0, 0, false, kodo_overflow_dont, nullptr, "R_PPC64_GNU_VTENTRY", 0),
};

// Stops the build when a row is added or lost without this count being changed with it.
static_assert(sizeof ppc64_elf_howto_raw / sizeof ppc64_elf_howto_raw[0] == 114);

// Indexed by relocation type, 0 to 254. Types without a row stay null, so whoever indexes by a
// type taken from a file must test the entry first.
const kodo_reloc_howto *ppc64_elf_howto_table[255];

// Spreads the raw rows over the type-indexed table. A type that does not fit is reported and
// skipped instead of being written past the end. Running it again stores the same pointers.
void ppc_howto_init() {
  for (const kodo_reloc_howto &h : ppc64_elf_howto_raw) {
    if (h.type >= 255) {
      kodo_assert(__FILE__, __LINE__);
      continue;
    }
    ppc64_elf_howto_table[h.type] = &h;
  }
}

namespace {

// The R_PPC64_ADDR32 entry doubles as the sign that the table has been filled, so that row has to
// stay in the raw table.
void ensure_howto_table() {
  if (!ppc64_elf_howto_table[R_PPC64_ADDR32]) ppc_howto_init();
}

// One pair of the translation from generic relocation codes to ELF types.
struct code_map {
  kodo_reloc_code code;
  unsigned type;
};

// Searched from the top, so the first row for a code wins. Several codes may share one type:
// KODO_RELOC_CTOR and KODO_RELOC_64 both give R_PPC64_ADDR64. The GOT_TPREL16 and GOT_DTPREL16
// codes map to DS types in their plain and low forms.
const code_map ppc64_code_map[] = {
    {KODO_RELOC_NONE, R_PPC64_NONE},
    {KODO_RELOC_32, R_PPC64_ADDR32},
    {KODO_RELOC_PPC_BA26, R_PPC64_ADDR24},
    {KODO_RELOC_16, R_PPC64_ADDR16},
    {KODO_RELOC_LO16, R_PPC64_ADDR16_LO},
    {KODO_RELOC_HI16, R_PPC64_ADDR16_HI},
    {KODO_RELOC_HI16_S, R_PPC64_ADDR16_HA},
    {KODO_RELOC_PPC_BA16, R_PPC64_ADDR14},
    {KODO_RELOC_PPC_BA16_BRTAKEN, R_PPC64_ADDR14_BRTAKEN},
    {KODO_RELOC_PPC_BA16_BRNTAKEN, R_PPC64_ADDR14_BRNTAKEN},
    {KODO_RELOC_PPC_B26, R_PPC64_REL24},
    {KODO_RELOC_PPC_B16, R_PPC64_REL14},
    {KODO_RELOC_PPC_B16_BRTAKEN, R_PPC64_REL14_BRTAKEN},
    {KODO_RELOC_PPC_B16_BRNTAKEN, R_PPC64_REL14_BRNTAKEN},
    {KODO_RELOC_16_GOTOFF, R_PPC64_GOT16},
    {KODO_RELOC_LO16_GOTOFF, R_PPC64_GOT16_LO},
    {KODO_RELOC_HI16_GOTOFF, R_PPC64_GOT16_HI},
    {KODO_RELOC_HI16_S_GOTOFF, R_PPC64_GOT16_HA},
    {KODO_RELOC_PPC_COPY, R_PPC64_COPY},
    {KODO_RELOC_PPC_GLOB_DAT, R_PPC64_GLOB_DAT},
    {KODO_RELOC_32_PCREL, R_PPC64_REL32},
    {KODO_RELOC_32_PLTOFF, R_PPC64_PLT32},
    {KODO_RELOC_32_PLT_PCREL, R_PPC64_PLTREL32},
    {KODO_RELOC_LO16_PLTOFF, R_PPC64_PLT16_LO},
    {KODO_RELOC_HI16_PLTOFF, R_PPC64_PLT16_HI},
    {KODO_RELOC_HI16_S_PLTOFF, R_PPC64_PLT16_HA},
    {KODO_RELOC_16_BASEREL, R_PPC64_SECTOFF},
    {KODO_RELOC_LO16_BASEREL, R_PPC64_SECTOFF_LO},
    {KODO_RELOC_HI16_BASEREL, R_PPC64_SECTOFF_HI},
    {KODO_RELOC_HI16_S_BASEREL, R_PPC64_SECTOFF_HA},
    {KODO_RELOC_CTOR, R_PPC64_ADDR64},
    {KODO_RELOC_64, R_PPC64_ADDR64},
    {KODO_RELOC_PPC64_HIGHER, R_PPC64_ADDR16_HIGHER},
    {KODO_RELOC_PPC64_HIGHER_S, R_PPC64_ADDR16_HIGHERA},
    {KODO_RELOC_PPC64_HIGHEST, R_PPC64_ADDR16_HIGHEST},
    {KODO_RELOC_PPC64_HIGHEST_S, R_PPC64_ADDR16_HIGHESTA},
    {KODO_RELOC_64_PCREL, R_PPC64_REL64},
    {KODO_RELOC_64_PLTOFF, R_PPC64_PLT64},
    {KODO_RELOC_64_PLT_PCREL, R_PPC64_PLTREL64},
    {KODO_RELOC_PPC_TOC16, R_PPC64_TOC16},
    {KODO_RELOC_PPC64_TOC16_LO, R_PPC64_TOC16_LO},
    {KODO_RELOC_PPC64_TOC16_HI, R_PPC64_TOC16_HI},
    {KODO_RELOC_PPC64_TOC16_HA, R_PPC64_TOC16_HA},
    {KODO_RELOC_PPC64_TOC, R_PPC64_TOC},
    {KODO_RELOC_PPC64_PLTGOT16, R_PPC64_PLTGOT16},
    {KODO_RELOC_PPC64_PLTGOT16_LO, R_PPC64_PLTGOT16_LO},
    {KODO_RELOC_PPC64_PLTGOT16_HI, R_PPC64_PLTGOT16_HI},
    {KODO_RELOC_PPC64_PLTGOT16_HA, R_PPC64_PLTGOT16_HA},
    {KODO_RELOC_PPC64_ADDR16_DS, R_PPC64_ADDR16_DS},
    {KODO_RELOC_PPC64_ADDR16_LO_DS, R_PPC64_ADDR16_LO_DS},
    {KODO_RELOC_PPC64_GOT16_DS, R_PPC64_GOT16_DS},
    {KODO_RELOC_PPC64_GOT16_LO_DS, R_PPC64_GOT16_LO_DS},
    {KODO_RELOC_PPC64_PLT16_LO_DS, R_PPC64_PLT16_LO_DS},
    {KODO_RELOC_PPC64_SECTOFF_DS, R_PPC64_SECTOFF_DS},
    {KODO_RELOC_PPC64_SECTOFF_LO_DS, R_PPC64_SECTOFF_LO_DS},
    {KODO_RELOC_PPC64_TOC16_DS, R_PPC64_TOC16_DS},
    {KODO_RELOC_PPC64_TOC16_LO_DS, R_PPC64_TOC16_LO_DS},
    {KODO_RELOC_PPC64_PLTGOT16_DS, R_PPC64_PLTGOT16_DS},
    {KODO_RELOC_PPC64_PLTGOT16_LO_DS, R_PPC64_PLTGOT16_LO_DS},
    {KODO_RELOC_PPC_TLS, R_PPC64_TLS},
    {KODO_RELOC_PPC_TLSGD, R_PPC64_TLSGD},
    {KODO_RELOC_PPC_TLSLD, R_PPC64_TLSLD},
    {KODO_RELOC_PPC_DTPMOD, R_PPC64_DTPMOD64},
    {KODO_RELOC_PPC_TPREL16, R_PPC64_TPREL16},
    {KODO_RELOC_PPC_TPREL16_LO, R_PPC64_TPREL16_LO},
    {KODO_RELOC_PPC_TPREL16_HI, R_PPC64_TPREL16_HI},
    {KODO_RELOC_PPC_TPREL16_HA, R_PPC64_TPREL16_HA},
    {KODO_RELOC_PPC_TPREL, R_PPC64_TPREL64},
    {KODO_RELOC_PPC_DTPREL16, R_PPC64_DTPREL16},
    {KODO_RELOC_PPC_DTPREL16_LO, R_PPC64_DTPREL16_LO},
    {KODO_RELOC_PPC_DTPREL16_HI, R_PPC64_DTPREL16_HI},
    {KODO_RELOC_PPC_DTPREL16_HA, R_PPC64_DTPREL16_HA},
    {KODO_RELOC_PPC_DTPREL, R_PPC64_DTPREL64},
    {KODO_RELOC_PPC_GOT_TLSGD16, R_PPC64_GOT_TLSGD16},
    {KODO_RELOC_PPC_GOT_TLSGD16_LO, R_PPC64_GOT_TLSGD16_LO},
    {KODO_RELOC_PPC_GOT_TLSGD16_HI, R_PPC64_GOT_TLSGD16_HI},
    {KODO_RELOC_PPC_GOT_TLSGD16_HA, R_PPC64_GOT_TLSGD16_HA},
    {KODO_RELOC_PPC_GOT_TLSLD16, R_PPC64_GOT_TLSLD16},
    {KODO_RELOC_PPC_GOT_TLSLD16_LO, R_PPC64_GOT_TLSLD16_LO},
    {KODO_RELOC_PPC_GOT_TLSLD16_HI, R_PPC64_GOT_TLSLD16_HI},
    {KODO_RELOC_PPC_GOT_TLSLD16_HA, R_PPC64_GOT_TLSLD16_HA},
    {KODO_RELOC_PPC_GOT_TPREL16, R_PPC64_GOT_TPREL16_DS},
    {KODO_RELOC_PPC_GOT_TPREL16_LO, R_PPC64_GOT_TPREL16_LO_DS},
    {KODO_RELOC_PPC_GOT_TPREL16_HI, R_PPC64_GOT_TPREL16_HI},
    {KODO_RELOC_PPC_GOT_TPREL16_HA, R_PPC64_GOT_TPREL16_HA},
    {KODO_RELOC_PPC_GOT_DTPREL16, R_PPC64_GOT_DTPREL16_DS},
    {KODO_RELOC_PPC_GOT_DTPREL16_LO, R_PPC64_GOT_DTPREL16_LO_DS},
    {KODO_RELOC_PPC_GOT_DTPREL16_HI, R_PPC64_GOT_DTPREL16_HI},
    {KODO_RELOC_PPC_GOT_DTPREL16_HA, R_PPC64_GOT_DTPREL16_HA},
    {KODO_RELOC_PPC64_TPREL16_DS, R_PPC64_TPREL16_DS},
    {KODO_RELOC_PPC64_TPREL16_LO_DS, R_PPC64_TPREL16_LO_DS},
    {KODO_RELOC_PPC64_TPREL16_HIGHER, R_PPC64_TPREL16_HIGHER},
    {KODO_RELOC_PPC64_TPREL16_HIGHERA, R_PPC64_TPREL16_HIGHERA},
    {KODO_RELOC_PPC64_TPREL16_HIGHEST, R_PPC64_TPREL16_HIGHEST},
    {KODO_RELOC_PPC64_TPREL16_HIGHESTA, R_PPC64_TPREL16_HIGHESTA},
    {KODO_RELOC_PPC64_DTPREL16_DS, R_PPC64_DTPREL16_DS},
    {KODO_RELOC_PPC64_DTPREL16_LO_DS, R_PPC64_DTPREL16_LO_DS},
    {KODO_RELOC_PPC64_DTPREL16_HIGHER, R_PPC64_DTPREL16_HIGHER},
    {KODO_RELOC_PPC64_DTPREL16_HIGHERA, R_PPC64_DTPREL16_HIGHERA},
    {KODO_RELOC_PPC64_DTPREL16_HIGHEST, R_PPC64_DTPREL16_HIGHEST},
    {KODO_RELOC_PPC64_DTPREL16_HIGHESTA, R_PPC64_DTPREL16_HIGHESTA},
    {KODO_RELOC_16_PCREL, R_PPC64_REL16},
    {KODO_RELOC_LO16_PCREL, R_PPC64_REL16_LO},
    {KODO_RELOC_HI16_PCREL, R_PPC64_REL16_HI},
    {KODO_RELOC_HI16_S_PCREL, R_PPC64_REL16_HA},
    {KODO_RELOC_VTABLE_INHERIT, R_PPC64_GNU_VTINHERIT},
    {KODO_RELOC_VTABLE_ENTRY, R_PPC64_GNU_VTENTRY},
};

// A section not yet placed in an output stands on its own address. With an output section at
// 0x10000000 and an offset of 0x200 the result is 0x10000200.
kodo_vma output_address(const kodo_section *s) {
  return (s->output_section ? s->output_section->vma : s->vma) + s->output_offset;
}

// The relocated field must lie inside the section.
bool field_in_section(kodo_file *abfd, const kodo_section *sec, kodo_vma address, unsigned bytes) {
  // The size before any editing is preferred when it is recorded.
  kodo_size_type sz = sec->rawsize ? sec->rawsize : sec->size;
  kodo_vma octets = address * kodo_octets_per_byte(abfd);
  // Testing octets <= sz first keeps the subtraction from wrapping. With 0x10 bytes in the
  // section, a 4-byte field at 0x0c fits (4 left), while one at 0x0e does not (2 left).
  return octets <= sz && sz - octets >= bytes;
}

}  // namespace

// The table must be filled before the search, as the result comes from the type-indexed array. An
// unknown code gives null.
const kodo_reloc_howto *ppc64_elf_reloc_type_lookup(kodo_file *, kodo_reloc_code code) {
  ensure_howto_table();
  for (const code_map &m : ppc64_code_map)
    if (m.code == code) return ppc64_elf_howto_table[m.type];
  return nullptr;
}

// Works on the raw rows, so it does not depend on the type-indexed table being filled. Case is
// ignored, and an unknown name gives null.
const kodo_reloc_howto *ppc64_elf_reloc_name_lookup(kodo_file *, const char *r_name) {
  for (const kodo_reloc_howto &h : ppc64_elf_howto_raw)
    if (h.name && strcasecmp(h.name, r_name) == 0) return &h;
  return nullptr;
}

void ppc64_elf_info_to_howto(kodo_file *abfd, kodo_reloc *cache_ptr, elf_internal_rela *dst) {
  ensure_howto_table();
  uint64_t type = elf64_r_type(dst->r_info);
  // A type above the table, or one of the gaps without a descriptor, is an
  // invalid type: it reads as R_PPC64_NONE, never as a null descriptor.
  if (type >= sizeof ppc64_elf_howto_table / sizeof ppc64_elf_howto_table[0] || !ppc64_elf_howto_table[type]) {
    kodo_error_handler(_("%B: invalid relocation type %d"), abfd, static_cast<int>(type));
    type = R_PPC64_NONE;
  }
  cache_ptr->howto = ppc64_elf_howto_table[type];
}

// Finds where the TOC of a file starts, without the 0x8000 bias that the callers add. The named
// sections are tried in order; if none qualifies, the choice falls to section flags, and 0 means
// no allocated section was found.
kodo_vma ppc64_elf_toc(kodo_file *obfd) {
  static const char *const names[] = {".got", ".toc", ".tocbss", ".plt"};
  for (const char *n : names) {
    kodo_section *s = kodo_get_section_by_name(obfd, n);
    if (s && !(s->flags & SEC_EXCLUDE)) return output_address(s);
  }
  // A section matches when its flags, cut down to mask, equal want. A bit in mask but not in want
  // must therefore be clear.
  struct test {
    unsigned want, mask;
  };
  // The rows run from strict to loose: writable small data, any small data, writable allocated,
  // any allocated. SEC_READONLY stands in the mask of the first and third rows only, which is what
  // makes those ask for writable sections.
  static const test tests[] = {
      {SEC_ALLOC | SEC_SMALL_DATA, SEC_ALLOC | SEC_SMALL_DATA | SEC_READONLY | SEC_EXCLUDE},
      {SEC_ALLOC | SEC_SMALL_DATA, SEC_ALLOC | SEC_SMALL_DATA | SEC_EXCLUDE},
      {SEC_ALLOC, SEC_ALLOC | SEC_READONLY | SEC_EXCLUDE},
      {SEC_ALLOC, SEC_ALLOC | SEC_EXCLUDE},
  };
  // All sections are tried against one row before the next, looser row gets its turn, so a better
  // match late in the file beats a weaker one near the front.
  for (const test &t : tests)
    for (kodo_section *s = obfd->sections; s; s = s->next)
      if ((s->flags & t.mask) == t.want) return output_address(s);
  return 0;
}

namespace {

// The TOC belongs to the output file, so the section is first followed to its output section;
// without one it stands for itself. A section without an owner gives 0.
kodo_vma toc_start_for(kodo_section *input_section) {
  kodo_section *os = input_section->output_section ? input_section->output_section : input_section;
  kodo_file *obfd = os->owner;
  if (!obfd) return 0;
  // A stored gp of 0 counts as not set, and the start is then worked out from the sections on this
  // call without being stored.
  kodo_vma toc = is_elf_file(obfd) ? elf_tdata(obfd)->gp : 0;
  return toc ? toc : ppc64_elf_toc(obfd);
}

// Address of the symbol's section only; the caller adds the symbol's value. Without an output
// section the input address is used.
kodo_vma symbol_output_address(const kodo_symbol *symbol) {
  return symbol->section->output_section ? symbol->section->output_section->vma + symbol->section->output_offset
                                         : symbol->section->vma;
}

}  // namespace

// Declared early for the branch handler, which has to turn a descriptor address into a code
// address.
kodo_vma opd_entry_value(kodo_section *opd_sec, kodo_vma offset, kodo_section **code_sec, kodo_vma *code_off);

// With an output file given, the relocation is only being carried into relocatable output and goes
// to the generic handler unchanged. The other special functions open with the same test.
kodo_reloc_status ppc64_elf_ha_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                     kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  // The low half is sign-extended when the processor adds it, so the high half must be one larger
  // whenever bit 15 is set. For 0x12348765 the sum is 0x12350765 and the high half 0x1235;
  // 0x12350000 plus the sign-extended 0x8765 gives 0x12348765 again. The spoiled low bits are not
  // stored.
  r->addend += 0x8000;
  return kodo_reloc_continue;
}

// A branch must land on code, but a function symbol may name its descriptor in ".opd". This
// handler swaps the descriptor for the code address and leaves the rest to the generic code by
// returning kodo_reloc_continue.
kodo_reloc_status ppc64_elf_branch_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                         kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  // Descriptors in shared libraries are not looked through, nor are sections without an owning
  // file.
  if (strcmp(symbol->section->name, ".opd") == 0 && symbol->section->owner &&
      !(symbol->section->owner->flags & DYNAMIC)) {
    kodo_vma dest = opd_entry_value(symbol->section, symbol->value + r->addend, nullptr, nullptr);
    // The generic code will add the symbol's value and section address again, so they are
    // subtracted here. With the descriptor at 0x10020000 and the code at 0x10001000 the addend
    // becomes -0x1f000, and the sum is the code address. If the descriptor cannot be read, the
    // addend stays as it was.
    if (dest != ONES)
      r->addend = dest - (symbol->value + symbol->section->output_section->vma + symbol->section->output_offset);
  }
  return kodo_reloc_continue;
}

// Sets the static prediction bit of a conditional branch, then passes the relocation to the branch
// handler for the displacement itself.
kodo_reloc_status ppc64_elf_brtaken_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                          kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  // The instruction is read and written here directly, so its 4 bytes must be checked before the
  // data is touched.
  if (!field_in_section(abfd, input_section, r->address, 4)) return kodo_reloc_outofrange;
  auto *where = static_cast<uint8_t *>(data) + r->address * kodo_octets_per_byte(abfd);
  uint32_t insn = static_cast<uint32_t>(kodo_get_32(abfd, where));
  // The hint bit is cleared first, so whatever the assembler left in it has no influence on the
  // result.
  insn &= ~(0x01u << 21);
  unsigned type = r->howto->type;
  if (type == R_PPC64_ADDR14_BRTAKEN || type == R_PPC64_REL14_BRTAKEN) insn |= 0x01u << 21;
  // The value of a common symbol is its size and not an address, so it is left out of the target.
  kodo_vma target = kodo_is_com_section(symbol->section) ? 0 : symbol->value;
  target += symbol_output_address(symbol) + r->addend;
  kodo_vma from = r->address + input_section->output_offset +
                  (input_section->output_section ? input_section->output_section->vma : input_section->vma);
  // The processor predicts backward branches as taken by default and the bit reverses the default.
  // A "taken" branch going backward is thus set and then flipped to 0, while a "not taken" one
  // going backward ends with 1.
  if (static_cast<kodo_signed_vma>(target - from) < 0) insn ^= 0x01u << 21;
  kodo_put_32(abfd, insn, where);
  // Runs after the instruction has been stored. The direction above was judged from the symbol's
  // own address, before any descriptor is resolved.
  return ppc64_elf_branch_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
}

// Makes the value relative to the start of the output section that holds the symbol. The section
// address is taken out of the addend because the generic step will add it back.
kodo_reloc_status ppc64_elf_sectoff_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                          kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  r->addend -= symbol->section->output_section->vma;
  return kodo_reloc_continue;
}

// The same base as ppc64_elf_sectoff_reloc, with 0x8000 added so that the high half makes up for
// the sign-extended low half.
kodo_reloc_status ppc64_elf_sectoff_ha_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                             kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  r->addend -= symbol->section->output_section->vma;
  r->addend += 0x8000;
  return kodo_reloc_continue;
}

// The TOC pointer lies 0x8000 past the TOC start, which lets signed 16-bit offsets reach 64 KB.
// With the start at 0x10010000 the pointer is 0x10018000, so data at 0x10010010 gets the offset
// -0x7ff0.
kodo_reloc_status ppc64_elf_toc_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                      kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  r->addend -= toc_start_for(input_section) + 0x8000;
  return kodo_reloc_continue;
}

// Two adjustments cancel here: the pointer bias would subtract 0x8000 and the rounding for the
// high half would add 0x8000. Only the TOC start remains to be taken off.
kodo_reloc_status ppc64_elf_toc_ha_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                         kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  r->addend -= toc_start_for(input_section);
  return kodo_reloc_continue;
}

// Stores the TOC pointer itself, the second word of a function descriptor; symbol and addend play
// no part. Since the field is written here, the result is kodo_reloc_ok and the generic step has
// nothing left to do.
kodo_reloc_status ppc64_elf_toc64_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                        kodo_section *input_section, kodo_file *output_bfd, char **msg) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, msg);
  // Eight bytes are written below, so the whole field must lie within the section.
  if (!field_in_section(abfd, input_section, r->address, 8)) return kodo_reloc_outofrange;
  kodo_vma toc = toc_start_for(input_section) + 0x8000;
  kodo_put_64(abfd, toc, static_cast<uint8_t *>(data) + r->address * kodo_octets_per_byte(abfd));
  return kodo_reloc_ok;
}

// For types that need GOT, PLT or TLS work which this path does not do. Plain copying into
// relocatable output still succeeds; applying the relocation returns kodo_reloc_dangerous.
kodo_reloc_status ppc64_elf_unhandled_reloc(kodo_file *abfd, kodo_reloc *r, kodo_symbol *symbol, void *data,
                                            kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  if (output_bfd) return kodo_elf_generic_reloc(abfd, r, symbol, data, input_section, output_bfd, error_message);
  if (error_message) {
    // The buffer is static so that the text outlives the call. The next unhandled relocation
    // overwrites it, so a caller that wants to keep the message must copy it.
    static char buf[60];
    snprintf(buf, sizeof buf, _("generic linker can't handle %s"), r->howto->name);
    *error_message = buf;
  }
  return kodo_reloc_dangerous;
}

// ----------------------------------------------------- per-file data

bool ppc64_elf_mkobject(kodo_file *abfd) {
  // The larger PowerPC record is allocated in place of the plain ELF one; the TOC, GOT and
  // descriptor code relies on finding it on the file.
  return kodo_elf_allocate_object(abfd, sizeof(ppc64_file_data), PPC64_ELF_DATA);
}

// The PowerPC record has to be attached before the generic hook runs, so that the hook meets one
// of the right size. A record that is already there is kept, and a failed allocation fails the
// section.
bool ppc64_elf_new_section_hook(kodo_file *abfd, kodo_section *sec) {
  if (!sec->format_data) {
    sec->format_data = kodo_zalloc_section_record(abfd, sizeof(ppc64_section_data));
    if (!sec->format_data) return false;
  }
  return _kodo_elf_new_section_hook(abfd, sec);
}

// The descriptor arrays of an ".opd" section (the section data, which
// begins with them after the ELF part), or null.
ppc64_section_data *get_opd_info(kodo_section *sec) {
  ppc64_section_data *d = ppc64_section(sec);
  if (d && d->sec_type == sec_opd) return d;
  return nullptr;
}

// Moves a 64-bit ELF file from the default 32-bit architecture to the next one in the list. This
// relies on the 64-bit entry standing directly behind the 32-bit default, which the assertion
// checks. An architecture that was chosen explicitly is kept.
bool ppc64_elf_object_p(kodo_file *abfd) {
  const kodo_arch_info *a = abfd->arch_info;
  if (a->is_default && a->bits_per_word == 32 && elf_tdata(abfd)->elf_header.e_ident[EI_CLASS] == ELFCLASS64) {
    const kodo_arch_info *next = a->next;
    KODO_ASSERT(next && next->bits_per_word == 64);
    if (next) abfd->arch_info = next;
  }
  return true;
}

// Two files clash only when both byte orders are known and differ. An unknown order on either side
// is accepted.
bool ppc64_elf_merge_private_kodo_data(kodo_file *ibfd, kodo_file *obfd) {
  kodo_endian in = ibfd->target->data_order, out = obfd->target->data_order;
  if (in == out || in == kodo_endian_unknown || out == kodo_endian_unknown) return true;
  if (in == kodo_endian_little)
    kodo_error_handler(_("%B: compiled for a little endian system and target is big endian"), ibfd);
  else
    kodo_error_handler(_("%B: compiled for a big endian system and target is little endian"), ibfd);
  kodo_set_error(kodo_error_wrong_format);
  return false;
}

// The length identifies the layout: a note of another size is refused with false. The offsets have
// to match those in ppc64_elf_write_core_note.
bool ppc64_elf_grok_prstatus(kodo_file *abfd, elf_internal_note *note) {
  if (note->descsz != 504) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->core_signal = static_cast<int>(kodo_get_16(abfd, note->descdata + 12));
  t->core_pid = static_cast<int>(kodo_get_32(abfd, note->descdata + 32));
  // The registers begin 112 bytes into the descriptor and take 384, ending at 496 of the 504
  // bytes. They become a pseudo-section at their place in the file, so nothing is copied.
  return _kodo_elfcore_make_pseudosection(abfd, ".reg", 384, note->descpos + 112);
}

bool ppc64_elf_grok_psinfo(kodo_file *abfd, elf_internal_note *note) {
  if (note->descsz != 136) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  t->core_program = _kodo_elfcore_strndup(abfd, note->descdata + 40, 16);
  t->core_command = _kodo_elfcore_strndup(abfd, note->descdata + 56, 80);
  return true;
}

// Writes a "CORE" process-status note (pid, signal, 384 bytes of registers)
// or process-information note (program name, command line).
char *ppc64_elf_write_core_note(kodo_file *abfd, char *buf, int *bufsiz, int note_type, ...) {
  // The variable arguments depend on the note type: two strings for process information; a long
  // pid, an int signal and a register pointer for status. Passing other types or another order
  // breaks va_arg. Any other note type returns null.
  va_list ap;
  va_start(ap, note_type);
  char *result = nullptr;
  if (note_type == static_cast<int>(NT_PRPSINFO)) {
    char data[136] = {};
    const char *fname = va_arg(ap, const char *);
    const char *psargs = va_arg(ap, const char *);
    // A null string is written as an empty one. The copy pads short strings with zeros, and a name
    // of 16 characters or more fills its field with no terminator, which the reader allows for.
    strncpy(data + 40, fname ? fname : "", 16);
    strncpy(data + 56, psargs ? psargs : "", 80);
    result = elfcore_write_note(abfd, buf, bufsiz, "CORE", note_type, data, sizeof data);
  } else if (note_type == static_cast<int>(NT_PRSTATUS)) {
    char data[504] = {};
    long pid = va_arg(ap, long);
    int cursig = va_arg(ap, int);
    const void *gregs = va_arg(ap, const void *);
    kodo_put_16(abfd, static_cast<unsigned>(cursig), data + 12);
    kodo_put_32(abfd, static_cast<unsigned long>(pid), data + 32);
    // Without a register block the 384 bytes stay zero. A caller that passes one must supply the
    // whole of it.
    if (gregs) memcpy(data + 112, gregs, 384);
    result = elfcore_write_note(abfd, buf, bufsiz, "CORE", note_type, data, sizeof data);
  }
  va_end(ap);
  return result;
}

// Tells the generic linker which dynamic relocations belong together; a type without a case is
// treated as normal.
elf_reloc_type_class ppc64_elf_reloc_type_class(const elf_internal_rela *rela) {
  switch (elf64_r_type(rela->r_info)) {
    case R_PPC64_RELATIVE: return reloc_class_relative;
    case R_PPC64_JMP_SLOT: return reloc_class_plt;
    case R_PPC64_COPY: return reloc_class_copy;
    case R_PPC64_IRELATIVE: return reloc_class_ifunc;
    default: return reloc_class_normal;
  }
}

// ----------------------------------------------------------- descriptors

namespace {

// The host relocations of a file's ".opd" read from the file, once, sorted
// by offset: the descriptor reader outside a link.
elf_internal_rela *read_opd_relocs(kodo_file *abfd, kodo_section *opd_sec, size_t *count) {
  ppc64_file_data *pt = ppc64_tdata(abfd);
  if (pt->opd_relocs_read) {
    *count = pt->opd_relocs_read_count;
    return pt->opd_relocs_read;
  }
  elf_internal_shdr *rh = &elf_sec_data(opd_sec)->rel_hdr;
  // Each record on disk is three 8-byte words, 24 bytes. Another entry size would make the count
  // and the steps below meaningless, so it is refused.
  if (rh->sh_entsize != 24) return nullptr;
  size_t n = rh->sh_size / 24;
  // The size is checked against the limit before it is subtracted from it, so the offset test
  // cannot wrap. This comes before the allocation, which keeps a corrupt header from asking for
  // memory the file could not fill.
  if (n == 0 || rh->sh_size > known_bytes_limit(abfd) || rh->sh_offset > known_bytes_limit(abfd) - rh->sh_size)
    return nullptr;
  std::vector<unsigned char> raw(rh->sh_size);
  if (kodo_seek(abfd, static_cast<kodo_file_ptr>(rh->sh_offset), SEEK_SET) != 0 ||
      kodo_bread(raw.data(), raw.size(), abfd) != raw.size())
    return nullptr;
  // The converted records are allocated on the file and not on the heap, since they are cached
  // there and handed out on later calls. The raw bytes go away with the vector.
  auto *rels = static_cast<elf_internal_rela *>(kodo_alloc2(abfd, n, sizeof(elf_internal_rela)));
  if (!rels) return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  for (size_t i = 0; i < n; i++) bed->size_info->swap_reloca_in(abfd, raw.data() + 24 * i, &rels[i]);
  // opd_entry_value searches by halving and looks at the record after a match, so ascending
  // offsets are required. A stable sort keeps records that share an offset in file order.
  std::stable_sort(rels, rels + n,
                   [](const elf_internal_rela &a, const elf_internal_rela &b) { return a.r_offset < b.r_offset; });
  // Stored only after everything has succeeded. After a failure nothing is cached, and the next
  // call reads the file again.
  pt->opd_relocs_read = rels;
  pt->opd_relocs_read_count = n;
  *count = n;
  return rels;
}

// The relocations of ".opd" a descriptor read uses: those a relocatable
// link kept, those the ELF linker read and kept, else the file's own.
elf_internal_rela *opd_relocs(kodo_file *abfd, kodo_section *opd_sec, size_t *count) {
  ppc64_file_data *pt = ppc64_tdata(abfd);
  // The order matters: the kept arrays are preferred so that the descriptor reader sees what the
  // link works with, and the file is read only when neither is there.
  if (pt->opd_relocs) {
    *count = pt->opd_reloc_count;
    return pt->opd_relocs;
  }
  if (elf_sec_data(opd_sec)->relocs) {
    *count = opd_sec->reloc_count;
    return elf_sec_data(opd_sec)->relocs;
  }
  return read_opd_relocs(abfd, opd_sec, count);
}

}  // namespace

// Maps the offset of a descriptor in ".opd" to the address of its code, or ONES if that cannot be
// found. The section and the offset within it go to code_sec and code_off; either pointer may be
// null, and on failure both stay unset.
kodo_vma opd_entry_value(kodo_section *opd_sec, kodo_vma offset, kodo_section **code_sec, kodo_vma *code_off) {
  kodo_file *opd_bfd = opd_sec->owner;
  // Without relocations the descriptor already holds its final address, as in a linked program,
  // and its first 8 bytes are simply read.
  if (!(opd_sec->flags & SEC_RELOC) || opd_sec->reloc_count == 0) {
    unsigned char buf[8];
    if (!kodo_get_section_contents(opd_bfd, opd_sec, buf, static_cast<kodo_file_ptr>(offset), 8)) return ONES;
    kodo_vma val = kodo_get_64(opd_bfd, buf);
    if (code_sec) {
      kodo_section *likely = nullptr;
      // The loop does not stop at the first hit, so the last loaded section in file order starting
      // at or below the address is taken. That is the enclosing one when sections come in address
      // order. If none qualifies, the outputs are left alone.
      for (kodo_section *sec = opd_bfd->sections; sec; sec = sec->next)
        if (sec->vma <= val && (sec->flags & (SEC_LOAD | SEC_ALLOC)) == (SEC_LOAD | SEC_ALLOC)) likely = sec;
      if (likely) {
        *code_sec = likely;
        if (code_off) *code_off = val - likely->vma;
      }
    }
    return val;
  }
  KODO_ASSERT(is_ppc64_elf(opd_bfd));
  if (!is_ppc64_elf(opd_bfd)) return ONES;
  size_t n = 0;
  elf_internal_rela *relocs = opd_relocs(opd_bfd, opd_sec, &n);
  KODO_ASSERT(relocs != nullptr);
  // A descriptor needs both an address and a TOC relocation, so fewer than two records cannot
  // describe one.
  if (!relocs || n < 2) return ONES;
  // The relocation at exactly the offset, among all but the last.
  size_t lo = 0, hi = n - 1;
  // The last record is outside the search because a match also reads its successor. With offsets
  // 0, 8, 24, 32 and a request for 24, the first middle is 1 (offset 8), so lo becomes 2 and the
  // next middle matches.
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (relocs[mid].r_offset < offset)
      lo = mid + 1;
    else if (relocs[mid].r_offset > offset)
      hi = mid;
    else {
      lo = mid;
      break;
    }
  }
  // The loop can also end without a match, so the position and the offset are both tested again
  // before the record is used.
  if (lo >= n - 1 || relocs[lo].r_offset != offset) return ONES;
  const elf_internal_rela *look = &relocs[lo];
  // An address word followed by a TOC word is what marks a descriptor; other data in ".opd" is not
  // interpreted.
  if (elf64_r_type(look->r_info) != R_PPC64_ADDR64 || elf64_r_type(look[1].r_info) != R_PPC64_TOC) return ONES;
  unsigned long symndx = static_cast<unsigned long>(elf64_r_sym(look->r_info));
  elf_obj_tdata *t = elf_tdata(opd_bfd);
  kodo_section *sec;
  kodo_vma val;
  // Indexes below sh_info are local symbols, read from the file's own table; the others go through
  // the link's hash entries. In both cases val ends up as an offset within sec.
  if (symndx < t->symtab_hdr.sh_info) {
    elf_internal_sym *syms = ppc64::local_syms(opd_bfd);
    if (!syms || symndx >= elf_local_count(opd_bfd)) return ONES;
    elf_internal_sym *sym = &syms[symndx];
    sec = kodo_section_from_elf_index(opd_bfd, sym->st_shndx);
    if (!sec) return ONES;
    KODO_ASSERT(!(sec->flags & SEC_MERGE));
    val = sym->st_value;
  } else {
    elf_link_hash_entry *h = ppc64::global_sym(opd_bfd, symndx);
    if (!h) return ONES;  // read outside a link: no link entries
    KODO_ASSERT(ppc64::is_defined(h));
    if (!ppc64::is_defined(h)) return ONES;
    val = h->root.u.def.value;
    sec = h->root.u.def.section;
  }
  val += static_cast<kodo_vma>(look->r_addend);
  // The offset is handed out before the output address is added, so it stays relative to code_sec.
  // The return value becomes an output address only when the section has been placed; otherwise it
  // equals the offset.
  if (code_off) *code_off = val;
  if (code_sec) *code_sec = sec;
  if (sec->output_section) val += sec->output_section->vma + sec->output_offset;
  return val;
}

// The symbols of removed descriptors of an edited ".opd" are not output.
int ppc64_elf_output_symbol_hook(kodo_link_info *info, const char *, elf_internal_sym *elfsym, kodo_section *input_sec,
                                 elf_link_hash_entry *h) {
  // Global symbols, and those without an input section, pass through unchanged. The returns mean 1
  // for output and 2 for leaving the symbol out.
  if (h || !input_sec) return 1;
  ppc64_section_data *opd = get_opd_info(input_sec);
  if (!opd || !opd->u2.opd_entry_moves) return 1;
  // Undoes the placement to get back the offset in the input section, which is what the move table
  // is indexed by. With the section at 0x10020000 and offset 0x30, a symbol at 0x10020048 comes
  // back as 0x18, slot 3. In relocatable output the value holds no section address to subtract.
  kodo_vma value = elfsym->st_value - input_sec->output_offset;
  if (!info->relocatable && input_sec->output_section) value -= input_sec->output_section->vma;
  if (value / 8 >= opd->slot_count) return 1;
  // Each 8-byte slot has its own displacement. The value -1 cannot be a real one, as descriptors
  // move by whole words, so it is free to mark a removed descriptor.
  int64_t adjust = opd->u2.opd_entry_moves[value / 8];
  if (adjust == -1) return 2;
  elfsym->st_value += static_cast<kodo_vma>(adjust);
  return 1;
}

// These tables may hold entries for discarded code, since the linker edits them itself, so 0 asks
// for no special action. Other sections follow the ELF default.
unsigned ppc64_elf_action_discarded(kodo_section *sec) {
  if (strcmp(".opd", sec->name) == 0 || strcmp(".toc", sec->name) == 0 || strcmp(".toc1", sec->name) == 0) return 0;
  return _kodo_elf_default_action_discarded(sec);
}

// ----------------------------------------------------- synthetic symbols

namespace {

// Read by compare_symbols, which has no parameter for it. It must be set before the sort begins
// and stay fixed until the sort ends.
bool compare_relocatable;

// Allocated code that is not thread-local. The ranges in ppc64_elf_get_synthetic_symtab test the
// same flags, so the two must stay in step.
bool is_code_section(const kodo_section *s) {
  return (s->flags & (SEC_ALLOC | SEC_CODE | SEC_THREAD_LOCAL)) == (SEC_ALLOC | SEC_CODE);
}

kodo_vma sym_address(const kodo_symbol *s) { return s->value + s->section->vma; }

// Three-way order of symbols for the descriptor scan.
int compare_symbols(const kodo_symbol *a, const kodo_symbol *b) {
  // The order groups the symbols so that the caller can cut them into ranges: section symbols,
  // then those of ".opd", then other code, then the rest. Within a group they ascend by address.
  bool as = (a->flags & SYM_SECTION_SYM) != 0, bs = (b->flags & SYM_SECTION_SYM) != 0;
  if (as != bs) return as ? -1 : 1;
  bool ao = strcmp(a->section->name, ".opd") == 0, bo = strcmp(b->section->name, ".opd") == 0;
  if (ao != bo) return ao ? -1 : 1;
  bool ac = is_code_section(a->section), bc = is_code_section(b->section);
  if (ac != bc) return ac ? -1 : 1;
  // In a relocatable file sections usually all start at 0, so addresses from different sections
  // cannot be compared. The section id comes first there, the same key that sym_exists_at searches
  // by.
  if (compare_relocatable && a->section->id != b->section->id) return a->section->id < b->section->id ? -1 : 1;
  kodo_vma va = sym_address(a), vb = sym_address(b);
  if (va != vb) return va < vb ? -1 : 1;
  // Ranks symbols at one address: global, function, strong and dynamic ones come first. This
  // decides which of them survives when the caller drops duplicates. The second argument says
  // whether having the bit or lacking it goes first.
  auto flag_order = [&](unsigned bit, bool first_has) -> int {
    bool x = (a->flags & bit) != 0, y = (b->flags & bit) != 0;
    if (x == y) return 0;
    return (x == first_has) ? -1 : 1;
  };
  if (int r = flag_order(SYM_GLOBAL, true)) return r;
  if (int r = flag_order(SYM_FUNCTION, true)) return r;
  if (int r = flag_order(SYM_WEAK, false)) return r;
  if (int r = flag_order(SYM_DYNAMIC, true)) return r;
  return 0;
}

// Halving search over syms from lo up to but not including hi; null if no symbol is there. The
// range must be sorted by the key in use: the address for an id of -1, otherwise section id and
// then value.
kodo_symbol *sym_exists_at(kodo_symbol **syms, long lo, long hi, int id, kodo_vma value) {
  while (lo < hi) {
    long mid = (lo + hi) >> 1;
    kodo_symbol *s = syms[mid];
    if (id == -1) {
      kodo_vma a = sym_address(s);
      if (a < value)
        lo = mid + 1;
      else if (a > value)
        hi = mid;
      else
        return s;
    } else {
      if (s->section->id < id)
        lo = mid + 1;
      else if (s->section->id > id)
        hi = mid;
      else if (s->value < value)
        lo = mid + 1;
      else if (s->value > value)
        hi = mid;
      else
        return s;
    }
  }
  return nullptr;
}

// A symbol to be made, held until the total size is known. model is the symbol whose fields are
// copied, or null to start from zeros; back ends up in user_data, pointing to the descriptor
// symbol where there is one.
struct synth {
  const kodo_symbol *model;
  kodo_section *section;
  kodo_vma value;
  unsigned extra_flags;
  std::string name;
  void *back;
};

}  // namespace

// Makes a dotted code-entry symbol for each descriptor whose code has no symbol of its own, and in
// linked files also "@plt" symbols for the call stubs. It returns the number made, 0 if there is
// nothing to add, or -1 on failure. The array in ret is a single block holding the names too.
long ppc64_elf_get_synthetic_symtab(kodo_file *abfd, long static_count, kodo_symbol **static_syms, long dyn_count,
                                    kodo_symbol **dyn_syms, kodo_symbol **ret) {
  *ret = nullptr;
  kodo_section *opd = kodo_get_section_by_name(abfd, ".opd");
  if (!opd) return 0;
  // Neither executable nor dynamic means an object file, where descriptors have to be read through
  // relocations instead of their contents.
  bool relocatable = !(abfd->flags & (EXEC_P | DYNAMIC));
  std::vector<kodo_symbol *> syms;
  for (long i = 0; i < static_count && static_syms; i++) syms.push_back(static_syms[i]);
  if (!relocatable)
    for (long i = 0; i < dyn_count && dyn_syms; i++) syms.push_back(dyn_syms[i]);
  if (syms.empty()) return 0;
  compare_relocatable = relocatable;
  // The sort is stable, so symbols that compare equal stay in input order, static before dynamic.
  std::stable_sort(syms.begin(), syms.end(), [](kodo_symbol *a, kodo_symbol *b) { return compare_symbols(a, b) < 0; });
  // Keeps the first symbol of each run at one address, which by the sort order is the preferred
  // one: addresses 0x10, 0x10, 0x20 leave two symbols. Object files are left out, since equal
  // numbers in different sections are different places.
  if (!relocatable && syms.size() > 1) {
    size_t j = 1;
    for (size_t i = 1; i < syms.size(); i++)
      if (sym_address(syms[i]) != sym_address(syms[j - 1])) syms[j++] = syms[i];
    syms.resize(j);
  }
  long symcount = static_cast<long>(syms.size());
  long i = 0;
  // From here one index walks the sorted array and records where each group ends. The section
  // symbol of ".opd", if present, sorts before all others and is stepped over.
  if (i < symcount && syms[i]->section == opd) ++i;
  // The section symbols of code, from codesecsym to codesecsymend, ascend by address and serve
  // below to find the section around a code address.
  long codesecsym = i;
  for (; i < symcount; ++i)
    if (((syms[i]->section->flags & (SEC_CODE | SEC_ALLOC | SEC_THREAD_LOCAL)) != (SEC_CODE | SEC_ALLOC)) ||
        !(syms[i]->flags & SYM_SECTION_SYM))
      break;
  long codesecsymend = i;
  for (; i < symcount; ++i)
    if (!(syms[i]->flags & SYM_SECTION_SYM)) break;
  long secsymend = i;
  for (; i < symcount; ++i)
    if (strcmp(syms[i]->section->name, ".opd") != 0) break;
  // The descriptor symbols end here and the code symbols begin. The range from opdsymend to
  // symcount2 is the one searched for existing code entries.
  long opdsymend = i;
  for (; i < symcount; ++i)
    if ((syms[i]->section->flags & (SEC_CODE | SEC_ALLOC | SEC_THREAD_LOCAL)) != (SEC_CODE | SEC_ALLOC)) break;
  long symcount2 = i;
  (void)codesecsymend;

  std::vector<synth> made;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  if (relocatable) {
    // No descriptor symbols, or no relocations to resolve them with, means there is nothing to
    // make.
    if (opdsymend == secsymend || !(opd->flags & SEC_RELOC) || opd->reloc_count == 0) return 0;
    if (!bed->size_info->slurp_reloc_table(abfd, opd, static_syms, false)) return -1;
    kodo_reloc *r = opd->relocation, *rend = r ? r + opd->reloc_count : nullptr;
    // Symbols and relocations are walked side by side. The relocation pointer only moves forward,
    // which works because both ascend by offset within ".opd".
    for (i = secsymend; r && i < opdsymend; ++i) {
      kodo_vma ent = syms[i]->value;
      while (r < rend && r->address < ent) ++r;
      if (r == rend) break;
      // The descriptor must start with an address relocation at exactly the symbol's offset;
      // otherwise the symbol is passed over and the walk goes on.
      if (r->address != ent || r->howto->type != R_PPC64_ADDR64) continue;
      kodo_symbol *target = *r->sym_ptr_ptr;
      kodo_section *sec = target->section;
      kodo_vma val = target->value + r->addend;
      // A code symbol already at the target makes a synthetic one needless. The search is by
      // section id and value here, matching the sort for object files.
      if (!sym_exists_at(syms.data(), opdsymend, symcount2, sec->id, val))
        made.push_back({syms[i], sec, val, SYM_SYNTHETIC, std::string(".") + syms[i]->name, syms[i]});
    }
  } else {
    unsigned char *contents = nullptr;
    if (!kodo_malloc_and_get_section(abfd, opd, &contents)) {
      free(contents);
      return -1;
    }
    for (i = secsymend; i < opdsymend; ++i) {
      kodo_vma ent = syms[i]->value;
      // A symbol too close to the end for an 8-byte address to follow is skipped, so the read
      // stays inside the buffer.
      if (ent + 8 > opd->size) continue;
      kodo_vma ent_addr = kodo_get_64(abfd, contents + ent);
      // In a linked file addresses are unique across sections, so an id of -1 selects the search
      // by address.
      if (sym_exists_at(syms.data(), opdsymend, symcount2, -1, ent_addr)) continue;
      kodo_section *sec = abfd->sections;
      long lo = codesecsym, hi = codesecsymend;
      // Finds a code section symbol at the address, or else the place where one would stand. In
      // the second case the section just before that place is the starting point; if there is
      // none, the scan starts at the file's first section.
      while (lo < hi) {
        long mid = (lo + hi) >> 1;
        if (syms[mid]->section->vma < ent_addr)
          lo = mid + 1;
        else if (syms[mid]->section->vma > ent_addr)
          hi = mid;
        else {
          sec = syms[mid]->section;
          break;
        }
      }
      if (lo >= hi && lo > codesecsym) sec = syms[lo - 1]->section;
      kodo_section *code = nullptr;
      // Moves on from the starting point through sections at or below the address and remembers
      // the last one that holds code. This also finds code sections that have no section symbol.
      for (; sec; sec = sec->next) {
        if (sec->vma > ent_addr) break;
        if ((sec->flags & (SEC_ALLOC | SEC_LOAD)) != (SEC_ALLOC | SEC_LOAD)) break;
        if (sec->flags & SEC_CODE) code = sec;
      }
      kodo_section *s = code ? code : opd;
      made.push_back(
          {syms[i], s, ent_addr - (code ? code->vma : 0), SYM_SYNTHETIC, std::string(".") + syms[i]->name, syms[i]});
      // Without a code section the symbol stays in ".opd" at its descriptor's offset, since the
      // address just stored would not be relative to that section.
      if (!code) made.back().value = syms[i]->value;
    }
    free(contents);

    kodo_section *dynamic = kodo_get_section_by_name(abfd, ".dynamic");
    // The stubs are found through the dynamic section, so a file without one, or without dynamic
    // symbols, gets no "@plt" names.
    if (dyn_count > 0 && dynamic) {
      unsigned char *dynbuf = nullptr;
      if (!kodo_malloc_and_get_section(abfd, dynamic, &dynbuf)) {
        free(dynbuf);
        return -1;
      }
      kodo_vma glink_vma = 0;
      bool have_glink = false;
      size_t esz = bed->size_info->sizeof_dyn;
      // The bound requires a whole entry to fit, so a trailing fragment is ignored. The scan ends
      // at DT_NULL or at the first glink tag.
      for (kodo_size_type off = 0; off + esz <= dynamic->size; off += esz) {
        elf_internal_dyn dyn;
        bed->size_info->swap_dyn_in(abfd, dynbuf + off, &dyn);
        if (dyn.d_tag == DT_NULL) break;
        if (dyn.d_tag == DT_PPC64_GLINK) {
          // The first call stub lies 32 bytes past the address in the tag, and the PLT entries are
          // counted from there.
          glink_vma = dyn.d_val + 32;
          have_glink = true;
          break;
        }
      }
      free(dynbuf);
      kodo_section *glink = have_glink ? kodo_sections_find_if(abfd, elf_section_covers_vma, &glink_vma) : nullptr;
      kodo_section *relplt = kodo_get_section_by_name(abfd, ".rela.plt");
      if (glink) {
        kodo_vma resolv_vma = 0;
        unsigned char buf[4];
        // The second instruction of the first stub is examined, converted to an offset in the
        // section. If it cannot be read or is not a plain relative branch, resolv_vma stays 0 and
        // no resolver symbol is made.
        kodo_vma at = glink_vma + 4 - glink->vma;
        if (at + 4 <= glink->size && kodo_get_section_contents(abfd, glink, buf, static_cast<kodo_file_ptr>(at), 4)) {
          uint32_t insn = static_cast<uint32_t>(kodo_get_32(abfd, buf));
          if ((insn & 0xfc000003u) == 0x48000000u)
            resolv_vma = glink_vma + 4 + ((insn & 0x3fffffcu) ^ 0x2000000u) - 0x2000000u;
        }
        if (relplt) {
          // The relocations of the PLT refer to dynamic symbols, so these are passed here in place
          // of the static ones.
          if (!bed->size_info->slurp_reloc_table(abfd, relplt, dyn_syms, true)) return -1;
          if (resolv_vma)
            made.push_back(
                {nullptr, glink, resolv_vma - glink->vma, SYM_GLOBAL | SYM_SYNTHETIC, "__glink_PLTresolve", nullptr});
          // One 24-byte record stands for one stub, and records and stubs come in the same order.
          size_t plt_count = relplt->size / 24;
          kodo_reloc *p = relplt->relocation;
          kodo_vma stub = glink_vma;
          for (size_t k = 0; p && k < plt_count; k++, p++) {
            const kodo_symbol *model = *p->sym_ptr_ptr;
            std::string name = model->name;
            // An addend is written into the name as hexadecimal, which keeps stubs for one symbol
            // with different addends apart.
            if (p->addend != 0) {
              char hex[40];
              kodo_sprintf_vma(abfd, hex, p->addend);
              name += "+0x";
              name += hex;
            }
            name += "@plt";
            // An undefined symbol may be neither local nor global, yet the new one is a definition
            // and needs a binding. It becomes global unless the model is local.
            unsigned extra = SYM_SYNTHETIC | ((model->flags & SYM_LOCAL) ? 0u : static_cast<unsigned>(SYM_GLOBAL));
            made.push_back({model, glink, stub - glink->vma, extra, name, nullptr});
            // Stubs are 8 bytes up to index 0x7fff and 12 from 0x8000 on. Counted from the first
            // stub, index 0x8000 therefore starts at 0x40000 and index 0x8001 at 0x4000c.
            stub += 8;
            if (k >= 0x8000) stub += 4;
          }
        }
      }
    }
  }
  if (made.empty()) return 0;
  // The symbols and their names, each with its terminating zero, share one allocation, so the
  // caller releases everything through the one pointer in ret.
  size_t size = made.size() * sizeof(kodo_symbol);
  for (const synth &m : made) size += m.name.size() + 1;
  auto *s = static_cast<kodo_symbol *>(kodo_malloc(size));
  if (!s) return -1;
  *ret = s;
  // The names start right behind the last symbol. The size above was summed from the same list, so
  // both cursors stay within the block.
  char *names = reinterpret_cast<char *>(s + made.size());
  for (const synth &m : made) {
    // A copied model brings along its owner and flags; name, section, value and user data are then
    // replaced. With no model the record is cleared first, so no field is left unset.
    if (m.model) {
      *s = *m.model;
    } else {
      memset(s, 0, sizeof *s);
      s->owner = abfd;
    }
    // The flags are added to the model's own, so a function symbol remains one.
    s->flags |= m.extra_flags;
    s->section = m.section;
    s->value = m.value;
    s->user_data.p = m.back;
    memcpy(names, m.name.c_str(), m.name.size() + 1);
    s->name = names;
    names += m.name.size() + 1;
    s++;
  }
  return static_cast<long>(made.size());
}

// --------------------------------------------------- vectors and tables

namespace {

// Default type and flags for sections known by name. ".plt" and the two bss sections take no space
// in the file, and ".plt" starts with no flags at all. The row with a null name ends the table.
const elf_special_section ppc64_elf_special_sections[] = {{".plt", 4, 0, SHT_NOBITS, 0},
                                                          {".sbss", 5, -2, SHT_NOBITS, SHF_ALLOC + SHF_WRITE},
                                                          {".sdata", 6, -2, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                          {".toc", 4, 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                          {".toc1", 5, 0, SHT_PROGBITS, SHF_ALLOC + SHF_WRITE},
                                                          {".tocbss", 7, 0, SHT_NOBITS, SHF_ALLOC + SHF_WRITE},
                                                          {nullptr, 0, 0, 0, 0}};

// Starts from the generic 64-bit ELF table and replaces only what PowerPC needs, so a hook not
// named here keeps its generic behaviour. It is constexpr because elf64_ppc_bed must be built at
// compile time.
constexpr elf_backend_data make_ppc64_backend() {
  elf_backend_data b = elf_generic_backend(64);
  b.arch = kodo_arch_powerpc;
  b.elf_machine_code = EM_PPC64;
  b.elf_osabi = ELFOSABI_NONE;
  // The largest page size is 64 KB while the common one is 4 KB.
  b.maxpagesize = 0x10000;
  b.minpagesize = 0x1000;
  b.commonpagesize = 0x1000;
  b.elf_info_to_howto = ppc64_elf_info_to_howto;
  b.object_p = ppc64_elf_object_p;
  b.archive_symbol_lookup = ppc64_elf_archive_symbol_lookup;
  b.add_symbol_hook = ppc64_elf_add_symbol_hook;
  b.check_relocs = ppc64_elf_check_relocs;
  b.check_directives = ppc64_elf_process_dot_syms;
  b.as_needed_cleanup = ppc64_elf_as_needed_cleanup;
  b.gc_keep = ppc64_elf_gc_keep;
  b.gc_mark_dynamic_ref = ppc64_elf_gc_mark_dynamic_ref;
  b.gc_mark_hook = ppc64_elf_gc_mark_hook;
  b.gc_sweep_hook = ppc64_elf_gc_sweep_hook;
  b.copy_indirect_symbol = ppc64_elf_copy_indirect_symbol;
  b.hide_symbol = ppc64_elf_hide_symbol;
  b.create_dynamic_sections = ppc64_elf_create_dynamic_sections;
  b.link_output_symbol_hook = ppc64_elf_output_symbol_hook;
  b.adjust_dynamic_symbol = ppc64_elf_adjust_dynamic_symbol;
  b.always_size_sections = ppc64_elf_func_desc_adjust;
  b.size_dynamic_sections = ppc64_elf_size_dynamic_sections;
  b.finish_dynamic_symbol = ppc64_elf_finish_dynamic_symbol;
  b.finish_dynamic_sections = ppc64_elf_finish_dynamic_sections;
  b.relocate_section = ppc64_elf_relocate_section;
  b.grok_prstatus = ppc64_elf_grok_prstatus;
  b.grok_psinfo = ppc64_elf_grok_psinfo;
  b.reloc_type_class = ppc64_elf_reloc_type_class;
  b.action_discarded = ppc64_elf_action_discarded;
  b.init_index_section = _kodo_elf_init_2_index_sections;
  b.write_core_note = ppc64_elf_write_core_note;
  b.post_process_headers = _kodo_elf_set_osabi;
  b.special_sections = ppc64_elf_special_sections;
  // The GOT header is a single 8-byte word, set aside before the ordinary entries.
  b.got_header_size = 8;
  // The PLT alignment is given as a power of two: 3 means 8 bytes. Reference counting and garbage
  // collection are both enabled, which is why hooks that mark, sweep and take back counts are
  // installed above.
  b.flags = ELF_BED_MAY_USE_RELA_P | ELF_BED_DEFAULT_USE_RELA_P | ELF_BED_RELA_PLTS_AND_COPIES_P | ELF_BED_RELA_NORMAL |
            ELF_BED_PLT_NOT_LOADED | elf_bed_plt_alignment(3) | ELF_BED_CAN_GC_SECTIONS | ELF_BED_CAN_REFCOUNT |
            ELF_BED_WANT_DYNBSS;
  return b;
}

// Builds the target vector for one byte order. Both orders use the same functions; only the name,
// the order and the partner in alt differ.
constexpr kodo_target make_ppc64_vector(const char *name, kodo_endian order, const kodo_target *alt,
                                        elf_backend_data *bed) {
  kodo_target v = elf_target_vector({name, order, 64, alt, bed});
  // Object files get the PowerPC file record. The section hook beneath belongs with it, since the
  // rest of the code expects both the file and the section data in their PowerPC form.
  v.set_format[kodo_object] = ppc64_elf_mkobject;
  v.new_section_hook = ppc64_elf_new_section_hook;
  v.merge_private_kodo_data = ppc64_elf_merge_private_kodo_data;
  v.reloc_type_lookup = ppc64_elf_reloc_type_lookup;
  v.reloc_name_lookup = ppc64_elf_reloc_name_lookup;
  v.get_synthetic_symtab = ppc64_elf_get_synthetic_symtab;
  v.link_hash_table_create = ppc64_elf_link_hash_table_create;
  v.link_hash_table_free = ppc64_elf_link_hash_table_free;
  v.link_add_symbols = kodo_elf_link_add_symbols;
  v.final_link = kodo_elf_final_link;
  return v;
}

}  // namespace

// A single backend table serves both vectors, so a change to it affects both byte orders.
// constinit makes the build fail if it could not be filled before any code runs.
constinit elf_backend_data elf64_ppc_bed = make_ppc64_backend();

// The two vectors name each other as alternatives. That is possible in constant initialisation
// because only the address of the partner is needed, not its contents.
constinit const kodo_target kodo_elf64_powerpc_vec =
    make_ppc64_vector("elf64-powerpc", kodo_endian_big, &kodo_elf64_powerpcle_vec, &elf64_ppc_bed);
constinit const kodo_target kodo_elf64_powerpcle_vec =
    make_ppc64_vector("elf64-powerpcle", kodo_endian_little, &kodo_elf64_powerpc_vec, &elf64_ppc_bed);
