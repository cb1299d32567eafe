// 32-bit PowerPC ELF: relocation type numbers, e_flags bits, the ordered
// section type, dynamic tags and object-attribute tags.
#ifndef KODO_ELF_PPC_H
#define KODO_ELF_PPC_H

#include <cstdint>

// Numbers for 32-bit PowerPC relocations, header flags, dynamic tags and attributes, as they stand
// in object files; they are fixed by the file format and must not be renumbered. Relocation types
// stay within 0 to 255, because the 32-bit r_info leaves eight bits for the type. The
// linkage-table code combines them with a symbol's dynamic index shifted left by 8. The numbering
// has gaps, so a table indexed by type needs to allow for empty slots.
enum elf_ppc_reloc_type : unsigned {
  R_PPC_NONE = 0,
  R_PPC_ADDR32 = 1,
  R_PPC_ADDR24 = 2,
  R_PPC_ADDR16 = 3,
  R_PPC_ADDR16_LO = 4,
  R_PPC_ADDR16_HI = 5,
  R_PPC_ADDR16_HA = 6,
  R_PPC_ADDR14 = 7,
  R_PPC_ADDR14_BRTAKEN = 8,
  R_PPC_ADDR14_BRNTAKEN = 9,
  R_PPC_REL24 = 10,
  R_PPC_REL14 = 11,
  R_PPC_REL14_BRTAKEN = 12,
  R_PPC_REL14_BRNTAKEN = 13,
  R_PPC_GOT16 = 14,
  R_PPC_GOT16_LO = 15,
  R_PPC_GOT16_HI = 16,
  R_PPC_GOT16_HA = 17,
  R_PPC_PLTREL24 = 18,
  R_PPC_COPY = 19,
  R_PPC_GLOB_DAT = 20,
  R_PPC_JMP_SLOT = 21,
  R_PPC_RELATIVE = 22,
  R_PPC_LOCAL24PC = 23,
  R_PPC_UADDR32 = 24,
  R_PPC_UADDR16 = 25,
  R_PPC_REL32 = 26,
  R_PPC_PLT32 = 27,
  R_PPC_PLTREL32 = 28,
  R_PPC_PLT16_LO = 29,
  R_PPC_PLT16_HI = 30,
  R_PPC_PLT16_HA = 31,
  R_PPC_SDAREL16 = 32,
  R_PPC_SECTOFF = 33,
  R_PPC_SECTOFF_LO = 34,
  R_PPC_SECTOFF_HI = 35,
  R_PPC_SECTOFF_HA = 36,
  R_PPC_TLS = 67,
  R_PPC_DTPMOD32 = 68,
  R_PPC_TPREL16 = 69,
  R_PPC_TPREL16_LO = 70,
  R_PPC_TPREL16_HI = 71,
  R_PPC_TPREL16_HA = 72,
  R_PPC_TPREL32 = 73,
  R_PPC_DTPREL16 = 74,
  R_PPC_DTPREL16_LO = 75,
  R_PPC_DTPREL16_HI = 76,
  R_PPC_DTPREL16_HA = 77,
  R_PPC_DTPREL32 = 78,
  R_PPC_GOT_TLSGD16 = 79,
  R_PPC_GOT_TLSGD16_LO = 80,
  R_PPC_GOT_TLSGD16_HI = 81,
  R_PPC_GOT_TLSGD16_HA = 82,
  R_PPC_GOT_TLSLD16 = 83,
  R_PPC_GOT_TLSLD16_LO = 84,
  R_PPC_GOT_TLSLD16_HI = 85,
  R_PPC_GOT_TLSLD16_HA = 86,
  R_PPC_GOT_TPREL16 = 87,
  R_PPC_GOT_TPREL16_LO = 88,
  R_PPC_GOT_TPREL16_HI = 89,
  R_PPC_GOT_TPREL16_HA = 90,
  R_PPC_GOT_DTPREL16 = 91,
  R_PPC_GOT_DTPREL16_LO = 92,
  R_PPC_GOT_DTPREL16_HI = 93,
  R_PPC_GOT_DTPREL16_HA = 94,
  R_PPC_TLSGD = 95,
  R_PPC_TLSLD = 96,
  R_PPC_EMB_NADDR32 = 101,
  R_PPC_EMB_NADDR16 = 102,
  R_PPC_EMB_NADDR16_LO = 103,
  R_PPC_EMB_NADDR16_HI = 104,
  R_PPC_EMB_NADDR16_HA = 105,
  R_PPC_EMB_SDAI16 = 106,
  R_PPC_EMB_SDA2I16 = 107,
  R_PPC_EMB_SDA2REL = 108,
  R_PPC_EMB_SDA21 = 109,
  R_PPC_EMB_MRKREF = 110,
  R_PPC_EMB_RELSEC16 = 111,
  R_PPC_EMB_RELST_LO = 112,
  R_PPC_EMB_RELST_HI = 113,
  R_PPC_EMB_RELST_HA = 114,
  R_PPC_EMB_BIT_FLD = 115,
  R_PPC_EMB_RELSDA = 116,
  R_PPC_IRELATIVE = 248,
  R_PPC_REL16 = 249,
  R_PPC_REL16_LO = 250,
  R_PPC_REL16_HI = 251,
  R_PPC_REL16_HA = 252,
  R_PPC_GNU_VTINHERIT = 253,
  R_PPC_GNU_VTENTRY = 254,
  R_PPC_TOC16 = 255,
};

// These are separate bits of e_flags and may be set together, so test each with a mask and not by
// comparing the whole word.
constexpr uint64_t EF_PPC_EMB = 0x80000000u;
constexpr uint64_t EF_PPC_RELOCATABLE = 0x00010000u;
constexpr uint64_t EF_PPC_RELOCATABLE_LIB = 0x00008000u;

// The same value as SHT_HIPROC, the last processor-specific type. It means this only for PowerPC
// files, so the machine must be known first.
constexpr unsigned SHT_ORDERED = 0x7fffffffu;

// Both lie at the start of the processor range and have this meaning only in PowerPC files.
// DT_PPC_GOT receives the address of the GOT header symbol when the new PLT layout is in use.
constexpr uint64_t DT_PPC_GOT = 0x70000000u, DT_PPC_TLSOPT = 0x70000001u;

// These tag numbers count within the GNU vendor's attributes, so the same number under the
// processor vendor is a different attribute.
constexpr unsigned Tag_GNU_Power_ABI_FP = 4;
constexpr unsigned Tag_GNU_Power_ABI_Vector = 8;
constexpr unsigned Tag_GNU_Power_ABI_Struct_Return = 12;

// The D-form of an X-form add or indexed load/store whose index register
// (RB, or RA when it equals REG) is the thread pointer; REG 0 accepts any
// index. 0 when the instruction has no such form.
uint32_t _kodo_elf_ppc_at_tls_transform(uint32_t insn, unsigned reg);

#endif
