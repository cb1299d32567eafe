// The RS/6000 XCOFF file format: record sizes, field offsets and the values
// of its flag, class and type fields.  All numbers in the file are
// big-endian.
#ifndef KODO_COFF_EXTERNAL_H
#define KODO_COFF_EXTERNAL_H

#include <cstdint>

namespace xcoff {

// Magic numbers.  0x01DF is written; the others are read too.
inline constexpr unsigned U802WRMAGIC = 0x01DA;
inline constexpr unsigned U802ROMAGIC = 0x01DF;
// Has the same value as U802ROMAGIC, so a switch that lists both as cases does not compile; one
// test covers both.
inline constexpr unsigned U802TOCMAGIC = 0x01DF;
inline constexpr unsigned U803XTOCMAGIC = 0x01EF;
inline constexpr unsigned U64_TOCMAGIC = 0x01F7;
inline constexpr unsigned U802TOCMAGIC_ALT1 = 0x01DD;
inline constexpr unsigned U802TOCMAGIC_ALT2 = 0x01D8;

// Record sizes.
inline constexpr unsigned FILHSZ = 20;
inline constexpr unsigned AOUTSZ = 72;
// The short optional header stops where O_TOC_OFF (28) begins, so none of the fields from the TOC
// address onward may be read from a header of this size.
inline constexpr unsigned SMALL_AOUTSZ = 28;
inline constexpr unsigned SCNHSZ = 40;
inline constexpr unsigned SYMESZ = 18;
// Equal to SYMESZ, which lets symbols and their auxiliary entries share one index: entry n starts
// at n * 18. As 18 is not a multiple of 4, the words in odd-numbered entries are not 4-byte
// aligned.
inline constexpr unsigned AUXESZ = 18;
inline constexpr unsigned RELSZ = 10;
inline constexpr unsigned LINESZ = 6;
// A name that fills all 8 bytes has no terminating NUL, so a copy used as a C string needs 9
// bytes.
inline constexpr unsigned SYMNMLEN = 8;
inline constexpr unsigned FILNMLEN = 14;
inline constexpr unsigned LDHDRSZ = 32;
inline constexpr unsigned LDSYMSZ = 24;
inline constexpr unsigned LDRELSZ = 12;

// File header field offsets.
enum : unsigned {
  F_MAGIC_OFF = 0,
  F_NSCNS_OFF = 2,
  F_TIMDAT_OFF = 4,
  F_SYMPTR_OFF = 8,
  F_NSYMS_OFF = 12,
  F_OPTHDR_OFF = 16,
  F_FLAGS_OFF = 18
};

// File header flags.
inline constexpr unsigned F_RELFLG = 0x0001;
inline constexpr unsigned F_EXEC = 0x0002;
inline constexpr unsigned F_LNNO = 0x0004;
inline constexpr unsigned F_LSYMS = 0x0008;
inline constexpr unsigned F_AR16WR = 0x0080;
inline constexpr unsigned F_AR32WR = 0x0100;
inline constexpr unsigned F_AR32W = 0x0200;
inline constexpr unsigned F_DYNLOAD = 0x1000;
inline constexpr unsigned F_SHROBJ = 0x2000;

// Optional header field offsets.
enum : unsigned {
  O_MFLAG_OFF = 0,
  O_VSTAMP_OFF = 2,
  O_TSIZE_OFF = 4,
  O_DSIZE_OFF = 8,
  O_BSIZE_OFF = 12,
  O_ENTRY_OFF = 16,
  O_TEXT_START_OFF = 20,
  O_DATA_START_OFF = 24,
  O_TOC_OFF = 28,
  // From here to O_SNBSS_OFF the fields are two bytes apart and hold section numbers, not
  // addresses.
  O_SNENTRY_OFF = 32,
  O_SNTEXT_OFF = 34,
  O_SNDATA_OFF = 36,
  O_SNTOC_OFF = 38,
  O_SNLOADER_OFF = 40,
  O_SNBSS_OFF = 42,
  O_ALGNTEXT_OFF = 44,
  O_ALGNDATA_OFF = 46,
  O_MODTYPE_OFF = 48,
  O_CPUTYPE_OFF = 50,
  O_MAXSTACK_OFF = 52,
  O_MAXDATA_OFF = 56
};

// Values of o_mflag.
inline constexpr unsigned ZMAGIC = 0x010B;
inline constexpr unsigned WPMAGIC = 0x0108;
inline constexpr unsigned RSMAGIC = 0x0107;

// Section header field offsets.
enum : unsigned {
  S_NAME_OFF = 0,
  S_PADDR_OFF = 8,
  S_VADDR_OFF = 12,
  S_SIZE_OFF = 16,
  S_SCNPTR_OFF = 20,
  S_RELPTR_OFF = 24,
  S_LNNOPTR_OFF = 28,
  // This count and the next are two bytes wide. When a section has an overflow header, both hold
  // 0xffff, which is then a marker and not a count.
  S_NRELOC_OFF = 32,
  S_NLNNO_OFF = 34,
  S_FLAGS_OFF = 36
};

// Section types (s_flags).
inline constexpr unsigned STYP_REG = 0x0000;
inline constexpr unsigned STYP_NOLOAD = 0x0002;
inline constexpr unsigned STYP_PAD = 0x0008;
inline constexpr unsigned STYP_TEXT = 0x0020;
inline constexpr unsigned STYP_DATA = 0x0040;
inline constexpr unsigned STYP_BSS = 0x0080;
inline constexpr unsigned STYP_EXCEPT = 0x0100;
inline constexpr unsigned STYP_INFO = 0x0200;
inline constexpr unsigned STYP_LOADER = 0x1000;
inline constexpr unsigned STYP_DEBUG = 0x2000;
inline constexpr unsigned STYP_TYPCHK = 0x4000;
// STYP_READONLY_TEXT (0x8020) contains this bit too, so a bit test matches both; comparing the
// whole value tells them apart.
inline constexpr unsigned STYP_OVRFLO = 0x8000;
// What the writer gives a read-only section that matches nothing else.
inline constexpr unsigned STYP_READONLY_TEXT = 0x8020;

// Section numbers of symbols.
inline constexpr int N_UNDEF = 0;
// The negative section numbers sit in a two-byte field, -1 as 0xffff and -2 as 0xfffe, so a reader
// must sign-extend it.
inline constexpr int N_ABS = -1;
inline constexpr int N_DEBUG = -2;

// Symbol type: the function bits.
inline constexpr unsigned N_TMASK = 0x30;
inline constexpr unsigned N_BTSHFT = 4;
inline constexpr unsigned N_BTMASK = 0x0F;
inline constexpr unsigned N_TSHIFT = 2;
inline constexpr unsigned DT_FCN = 2;
// Looks only at the two bits just above the base type. The target is 2 << 4 = 0x20, so 0x20 and
// 0x24 match while 0x30 does not.
inline constexpr bool ISFCN(unsigned type) { return (type & N_TMASK) == (DT_FCN << N_BTSHFT); }

// Storage classes.
enum : unsigned {
  C_EFCN = 0xff,
  C_NULL = 0,
  C_AUTO = 1,
  C_EXT = 2,
  C_STAT = 3,
  C_REG = 4,
  C_EXTDEF = 5,
  C_LABEL = 6,
  C_ULABEL = 7,
  C_MOS = 8,
  C_ARG = 9,
  C_STRTAG = 10,
  C_MOU = 11,
  C_UNTAG = 12,
  C_TPDEF = 13,
  C_USTATIC = 14,
  C_ENTAG = 15,
  C_MOE = 16,
  C_REGPARM = 17,
  C_FIELD = 18,
  C_AUTOARG = 19,
  C_STATLAB = 20,
  C_SYSTEM = 23,
  C_BLOCK = 100,
  C_FCN = 101,
  C_EOS = 102,
  C_FILE = 103,
  C_HIDDEN = 106,
  // Counts as a csect class but not as an external one: csect_class() accepts it and
  // extern_class() does not.
  C_HIDEXT = 107,
  C_BINCL = 108,
  C_EINCL = 109,
  C_AIX_WEAKEXT = 111,
  C_DWARF = 113,
  // extern_class() tests C_AIX_WEAKEXT (111), not this value.
  C_WEAKEXT = 127,
  // From here on the classes have bit 0x80 set, the bit SYMNAME_IN_DEBUG tests. C_EFCN (0xff) has
  // it as well.
  C_GSYM = 0x80,
  C_LSYM = 0x81,
  C_PSYM = 0x82,
  C_RSYM = 0x83,
  C_RPSYM = 0x84,
  C_STSYM = 0x85,
  C_TCSYM = 0x86,
  C_BCOMM = 0x87,
  C_ECOML = 0x88,
  C_ECOMM = 0x89,
  C_DECL = 0x8C,
  C_ENTRY = 0x8D,
  C_FUN = 0x8E,
  C_BSTAT = 0x8F,
  C_ESTAT = 0x90
};

// Classes whose long names live in ".debug".
inline constexpr bool SYMNAME_IN_DEBUG(unsigned sclass) { return (sclass & 0x80) != 0; }

// Symbol entry field offsets.
enum : unsigned {
  N_NAME_OFF = 0,
  // Overlaps the first half of the inline name. A zero word here means that the next word is a
  // string offset, not name text.
  N_ZEROES_OFF = 0,
  N_OFFSET_OFF = 4,
  N_VALUE_OFF = 8,
  N_SCNUM_OFF = 12,
  N_TYPE_OFF = 14,
  N_SCLASS_OFF = 16,
  N_NUMAUX_OFF = 17
};

// Csect symbol types (low 3 bits of x_smtyp).
enum : unsigned { XTY_ER = 0, XTY_SD = 1, XTY_LD = 2, XTY_CM = 3 };
// With x = 0x11 this gives 1 (XTY_SD) and SMTYP_ALIGN gives 2, the power of two for a 4-byte
// alignment.
inline constexpr unsigned SMTYP_SMTYP(unsigned x) { return x & 7; }
inline constexpr unsigned SMTYP_ALIGN(unsigned x) { return x >> 3; }

// Storage-mapping classes.
enum : unsigned {
  XMC_PR = 0,
  XMC_RO = 1,
  XMC_DB = 2,
  XMC_TC = 3,
  XMC_UA = 4,
  XMC_RW = 5,
  XMC_GL = 6,
  XMC_XO = 7,
  XMC_SV = 8,
  XMC_BS = 9,
  XMC_DS = 10,
  XMC_UC = 11,
  XMC_TI = 12,
  XMC_TB = 13,
  // Value 14 is unassigned, so a table indexed by class needs a filler there and 19 slots in all.
  XMC_TC0 = 15,
  XMC_TD = 16,
  XMC_SV64 = 17,
  XMC_SV3264 = 18
};

// Auxiliary entry field offsets.
enum : unsigned {
  X_TAGNDX_OFF = 0,
  // Offsets repeat because the forms of the entry overlay each other: this one word covers the
  // same bytes as X_LNNO_OFF and X_SIZE_OFF. The symbol's class and type and the entry's position
  // decide which form applies.
  X_FSIZE_OFF = 4,
  X_LNNO_OFF = 4,
  X_SIZE_OFF = 6,
  X_LNNOPTR_OFF = 8,
  X_ENDNDX_OFF = 12,
  X_DIMEN_OFF = 8,
  X_TVNDX_OFF = 16,
  X_FNAME_OFF = 0,
  X_ZEROES_OFF = 0,
  X_FOFFSET_OFF = 4,
  X_SCNLEN_OFF = 0,
  X_NRELOC_OFF = 4,
  X_NLINNO_OFF = 6,
  X_CSCNLEN_OFF = 0,
  X_PARMHASH_OFF = 4,
  X_SNHASH_OFF = 8,
  X_SMTYP_OFF = 10,
  X_SMCLAS_OFF = 11,
  X_STAB_OFF = 12,
  X_SNSTAB_OFF = 16
};

// Relocation entry field offsets and types.
enum : unsigned { R_VADDR_OFF = 0, R_SYMNDX_OFF = 4, R_SIZE_OFF = 8, R_TYPE_OFF = 9 };
enum : unsigned {
  R_POS = 0x00,
  R_NEG = 0x01,
  R_REL = 0x02,
  R_TOC = 0x03,
  R_RTB = 0x04,
  R_GL = 0x05,
  R_TCL = 0x06,
  // The type numbers have gaps, such as 0x07 and 0x09, so a table indexed by type must fill them.
  R_BA = 0x08,
  R_BR = 0x0a,
  R_RL = 0x0c,
  R_RLA = 0x0d,
  R_REF = 0x0f,
  R_TRL = 0x12,
  R_TRLA = 0x13,
  R_RRTBI = 0x14,
  R_RRTBA = 0x15,
  R_CAI = 0x16,
  R_CREL = 0x17,
  R_RBA = 0x18,
  R_RBAC = 0x19,
  R_RBR = 0x1a,
  R_RBRC = 0x1b
};
// A bit of the relocation's size byte, not another relocation type.
inline constexpr unsigned R_SIGNED = 0x80;

// Line-number entry.
enum : unsigned { L_SYMNDX_OFF = 0, L_LNNO_OFF = 4 };

// Loader symbol flags (l_smtype).
inline constexpr unsigned L_WEAK = 0x08;
// The loader flags lie above the low three bits, which hold an XTY_ value: an exported XTY_SD
// symbol has 0x11. SMTYP_ALIGN therefore makes no sense on l_smtype.
inline constexpr unsigned L_EXPORT = 0x10;
inline constexpr unsigned L_ENTRY = 0x20;
inline constexpr unsigned L_IMPORT = 0x40;

// AIX archives.
inline constexpr char XCOFFARMAG[] = "<aiaff>\012";
inline constexpr char XCOFFARMAGBIG[] = "<bigaf>\012";
// The bytes to read or compare, without the NUL that makes sizeof of either magic string 9.
inline constexpr unsigned SXCOFFARMAG = 8;
inline constexpr unsigned SIZEOF_AR_FILE_HDR = 68;
inline constexpr unsigned SIZEOF_AR_FILE_HDR_BIG = 128;
// Covers the fixed text fields only; the member's name follows them, and then XCOFFARFMAG.
inline constexpr unsigned SIZEOF_AR_HDR = 88;
inline constexpr unsigned SIZEOF_AR_HDR_BIG = 112;
inline constexpr char XCOFFARFMAG[] = "`\012";
inline constexpr unsigned SXCOFFARFMAG = 2;

}  // namespace xcoff

#endif
