// ELF constants shared by both classes and every machine: identification,
// file types, section and program header types and flags, symbol bindings
// and types, dynamic tags, note types, version and attribute constants.
#ifndef KODO_ELF_COMMON_H
#define KODO_ELF_COMMON_H

#include <cstdint>

// e_ident indices and values.
constexpr unsigned EI_MAG0 = 0, EI_MAG1 = 1, EI_MAG2 = 2, EI_MAG3 = 3;
// These are byte positions inside e_ident. The class and data bytes come ahead of any multi-byte
// field, so a reader can pick the record layout and byte order before it decodes the rest.
constexpr unsigned EI_CLASS = 4, EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7;
// EI_NIDENT is the length of the whole array, not an index: valid positions run from 0 to 15, and
// those above EI_ABIVERSION have no name here.
constexpr unsigned EI_ABIVERSION = 8, EI_NIDENT = 16;
constexpr unsigned char ELFMAG0 = 0x7f, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F';
// The class decides which set of external records applies, since the 32-bit and 64-bit forms
// differ in field widths and, for symbols and program headers, in field order.
constexpr unsigned char ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2;
constexpr unsigned char ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2;
constexpr unsigned EV_NONE = 0, EV_CURRENT = 1;
constexpr unsigned char ELFOSABI_NONE = 0, ELFOSABI_LINUX = 3;

// e_type.
constexpr unsigned ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4;

// e_machine values this system knows.
constexpr unsigned EM_NONE = 0, EM_PPC_OLD = 17, EM_PPC = 20, EM_PPC64 = 21;
constexpr unsigned EM_CYGNUS_POWERPC = 0x9025;

// Section indices. The file form reserves 0xff00..0xffff; host records keep
// reserved indices with 0xffff0000 added, so these are host values.
constexpr unsigned SHN_UNDEF = 0;
// The file value 0xff00 becomes 0xff00 + 0xffff0000 = 0xffffff00. The shift leaves host indices
// from 0xff00 to 0xfffffeff free for real sections of files with very many of them.
constexpr unsigned SHN_LORESERVE = 0xffffff00u;
constexpr unsigned SHN_ABS = 0xfffffff1u;
constexpr unsigned SHN_COMMON = 0xfffffff2u;
// In the file this value (0xffff) means that the real index did not fit in 16 bits and stands
// elsewhere, for a symbol in the extended index table.
constexpr unsigned SHN_XINDEX = 0xffffffffu;
// One below SHN_LORESERVE, so it lies outside the reserved range and differs from each reserved
// index above.
constexpr unsigned SHN_BAD = 0xfffffeffu;
// Host markers for a symbol in one of the input's own tables (object copier).
constexpr unsigned SHN_MARK_SYMTAB = 0xffffff40u, SHN_MARK_DYNSYM = 0xffffff41u;
constexpr unsigned SHN_MARK_STRTAB = 0xffffff42u, SHN_MARK_SHSTRTAB = 0xffffff43u;
constexpr unsigned SHN_MARK_SYMTAB_SHNDX = 0xffffff44u;
// The same limits as they stand in a 16-bit file field.
constexpr unsigned SHN_FILE_LORESERVE = 0xff00, SHN_FILE_XINDEX = 0xffff;

// Section types.
constexpr unsigned SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3;
constexpr unsigned SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6, SHT_NOTE = 7;
constexpr unsigned SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11;
constexpr unsigned SHT_INIT_ARRAY = 14, SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16;
constexpr unsigned SHT_GROUP = 17, SHT_SYMTAB_SHNDX = 18;
constexpr unsigned SHT_LOOS = 0x60000000u;
constexpr unsigned SHT_GNU_ATTRIBUTES = 0x6ffffff5u, SHT_GNU_HASH = 0x6ffffff6u;
// SHT_GNU_versym has the same value as SHT_HIOS, the end of the OS range. Code that tests for the
// range must handle the specific type first.
constexpr unsigned SHT_GNU_LIBLIST = 0x6ffffff7u, SHT_GNU_verdef = 0x6ffffffdu;
constexpr unsigned SHT_GNU_verneed = 0x6ffffffeu, SHT_GNU_versym = 0x6fffffffu;
constexpr unsigned SHT_HIOS = 0x6fffffffu, SHT_LOPROC = 0x70000000u;
constexpr unsigned SHT_HIPROC = 0x7fffffffu, SHT_LOUSER = 0x80000000u;

// Section flags.
constexpr uint64_t SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4;
// Bit 0x8 is unused between SHF_EXECINSTR and SHF_MERGE. These bits do not line up with the PF_
// ones: execute is 0x4 here but 1 there, so segment flags must be translated, not copied.
constexpr uint64_t SHF_MERGE = 0x10, SHF_STRINGS = 0x20, SHF_INFO_LINK = 0x40;
constexpr uint64_t SHF_LINK_ORDER = 0x80, SHF_OS_NONCONFORMING = 0x100;
constexpr uint64_t SHF_GROUP = 0x200, SHF_TLS = 0x400;
// Covers the OS bits and the processor bits together, 0x0ff00000 | 0xf0000000. SHF_EXCLUDE lies
// inside it, so clearing this mask clears that flag too.
constexpr uint64_t SHF_MASKOS_PROC = 0xfff00000u;
constexpr uint64_t SHF_EXCLUDE = 0x80000000u;

constexpr unsigned GRP_COMDAT = 1;

// Program header types and flags.
constexpr unsigned PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3;
constexpr unsigned PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6, PT_TLS = 7;
// The GNU types lie between PT_LOOS and PT_LOPROC, so a test for the OS range matches them as
// well.
constexpr unsigned PT_LOOS = 0x60000000u, PT_GNU_EH_FRAME = 0x6474e550u;
constexpr unsigned PT_GNU_STACK = 0x6474e551u, PT_GNU_RELRO = 0x6474e552u;
constexpr unsigned PT_LOPROC = 0x70000000u, PT_HIPROC = 0x7fffffffu;
// Separate bits to be combined: a read-only code segment has PF_R | PF_X = 5.
constexpr unsigned PF_X = 1, PF_W = 2, PF_R = 4;

// Symbol bindings, types and visibility.
constexpr unsigned STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2, STB_GNU_UNIQUE = 10;
constexpr unsigned STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3;
constexpr unsigned STT_FILE = 4, STT_COMMON = 5, STT_TLS = 6, STT_RELC = 8;
constexpr unsigned STT_SRELC = 9, STT_GNU_IFUNC = 10;
constexpr unsigned STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3;

// Binding is the high half of st_info and type the low half: 0x12 gives binding 1 (global) and
// type 2 (function).
constexpr unsigned elf_st_bind(unsigned info) { return info >> 4; }
constexpr unsigned elf_st_type(unsigned info) { return info & 0xf; }
// The type is cut to four bits but the binding is not, so a binding above 15 gives a result that
// no longer fits the one-byte field. STB_WEAK with STT_FUNC gives 0x22.
constexpr unsigned elf_st_info(unsigned bind, unsigned type) { return (bind << 4) + (type & 0xf); }
// Visibility takes the low two bits of st_other; the remaining bits must be kept when visibility
// alone is changed.
constexpr unsigned elf_st_visibility(unsigned other) { return other & 3; }

// Relocation info packing of the two classes.
constexpr uint64_t elf32_r_sym(uint64_t info) { return info >> 8; }
constexpr uint64_t elf32_r_type(uint64_t info) { return info & 0xff; }
// Symbol 5 with type 21 packs to 0x515. The type is masked to 8 bits, but a symbol index above
// 0xffffff would run past the 32-bit file field.
constexpr uint64_t elf32_r_info(uint64_t sym, uint64_t type) { return (sym << 8) + (type & 0xff); }
constexpr uint64_t elf64_r_sym(uint64_t info) { return info >> 32; }
constexpr uint64_t elf64_r_type(uint64_t info) { return info & 0xffffffffu; }
// The 64-bit class gives symbol and type 32 bits each, so the packed value must be taken apart by
// the functions of the class that built it.
constexpr uint64_t elf64_r_info(uint64_t sym, uint64_t type) { return (sym << 32) + (type & 0xffffffffu); }

// Dynamic tags.
constexpr uint64_t DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_PLTGOT = 3;
constexpr uint64_t DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7;
constexpr uint64_t DT_RELASZ = 8, DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11;
constexpr uint64_t DT_INIT = 12, DT_FINI = 13, DT_SONAME = 14, DT_RPATH = 15;
constexpr uint64_t DT_SYMBOLIC = 16, DT_REL = 17, DT_RELSZ = 18, DT_RELENT = 19;
constexpr uint64_t DT_PLTREL = 20, DT_DEBUG = 21, DT_TEXTREL = 22, DT_JMPREL = 23;
constexpr uint64_t DT_BIND_NOW = 24, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26;
constexpr uint64_t DT_INIT_ARRAYSZ = 27, DT_FINI_ARRAYSZ = 28, DT_RUNPATH = 29;
// There is no tag 31 in this list: the numbers go from DT_FLAGS at 30 to DT_PREINIT_ARRAY at 32.
constexpr uint64_t DT_FLAGS = 30, DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33;
constexpr uint64_t DT_CHECKSUM = 0x6ffffdf8, DT_PLTPADSZ = 0x6ffffdf9;
constexpr uint64_t DT_MOVEENT = 0x6ffffdfa, DT_MOVESZ = 0x6ffffdfb;
constexpr uint64_t DT_FEATURE = 0x6ffffdfc, DT_POSFLAG_1 = 0x6ffffdfd;
constexpr uint64_t DT_SYMINSZ = 0x6ffffdfe, DT_SYMINENT = 0x6ffffdff;
constexpr uint64_t DT_GNU_HASH = 0x6ffffef5, DT_CONFIG = 0x6ffffefa;
constexpr uint64_t DT_DEPAUDIT = 0x6ffffefb, DT_AUDIT = 0x6ffffefc;
constexpr uint64_t DT_PLTPAD = 0x6ffffefd, DT_MOVETAB = 0x6ffffefe;
constexpr uint64_t DT_SYMINFO = 0x6ffffeff, DT_VERSYM = 0x6ffffff0;
constexpr uint64_t DT_RELACOUNT = 0x6ffffff9, DT_RELCOUNT = 0x6ffffffa;
constexpr uint64_t DT_FLAGS_1 = 0x6ffffffb, DT_VERDEF = 0x6ffffffc;
constexpr uint64_t DT_VERDEFNUM = 0x6ffffffd, DT_VERNEED = 0x6ffffffe;
constexpr uint64_t DT_VERNEEDNUM = 0x6fffffff, DT_AUXILIARY = 0x7ffffffd;
constexpr uint64_t DT_USED = 0x7ffffffe, DT_FILTER = 0x7fffffff;

// Note types.
constexpr unsigned NT_PRSTATUS = 1, NT_FPREGSET = 2, NT_PRPSINFO = 3, NT_AUXV = 6;
constexpr unsigned NT_PSINFO = 13, NT_WIN32PSTATUS = 18;
constexpr unsigned NT_PPC_VMX = 0x100, NT_PPC_VSX = 0x102, NT_X86_XSTATE = 0x202;
constexpr unsigned NT_S390_HIGH_GPRS = 0x300, NT_S390_TIMER = 0x301;
constexpr unsigned NT_S390_TODCMP = 0x302, NT_S390_TODPREG = 0x303;
constexpr unsigned NT_S390_CTRS = 0x304, NT_S390_PREFIX = 0x305;
constexpr unsigned NT_PRXFPREG = 0x46e62b7f;
// Equal to NT_PRPSINFO. A note type has meaning only together with the note's owner name, so the
// name must be checked before the type.
constexpr unsigned NT_GNU_BUILD_ID = 3;

// Symbol versions.
constexpr unsigned VERSYM_HIDDEN = 0x8000, VERSYM_VERSION = 0x7fff;
constexpr unsigned VER_NDX_LOCAL = 0, VER_NDX_GLOBAL = 1;

// Object attributes.
constexpr int OBJ_ATTR_PROC = 0, OBJ_ATTR_GNU = 1;
// Both bounds are inclusive, so a loop over the vendors runs while the index is <= OBJ_ATTR_LAST.
constexpr int OBJ_ATTR_FIRST = OBJ_ATTR_PROC, OBJ_ATTR_LAST = OBJ_ATTR_GNU;
constexpr int NUM_KNOWN_OBJ_ATTRIBUTES = 71;
constexpr unsigned Tag_File = 1, Tag_Section = 2, Tag_Symbol = 3;
constexpr unsigned Tag_compatibility = 32;
// Separate bits: an attribute that carries both a number and a string has 1 | 2 = 3.
constexpr int ATTR_TYPE_FLAG_INT_VAL = 1, ATTR_TYPE_FLAG_STR_VAL = 2;
constexpr int ATTR_TYPE_FLAG_NO_DEFAULT = 4;

#endif
