// Host forms of the XCOFF records: headers, symbol-table entries,
// relocations, line numbers and the loader section's records.
#ifndef KODO_COFF_INTERNAL_H
#define KODO_COFF_INTERNAL_H

#include "kodo/kodo.h"

struct internal_filehdr {
  unsigned f_magic;
  unsigned f_nscns;
  int64_t f_timdat;
  kodo_vma f_symptr;
  uint64_t f_nsyms;
  unsigned f_opthdr;
  unsigned f_flags;
};

struct internal_aouthdr {
  unsigned magic;  // o_mflag
  unsigned vstamp;
  kodo_vma tsize, dsize, bsize, entry, text_start, data_start;
  kodo_vma o_toc;
  int o_snentry, o_sntext, o_sndata, o_sntoc, o_snloader, o_snbss;
  int o_algntext, o_algndata;
  unsigned o_modtype;  // two characters
  unsigned o_cputype;  // the value byte
  kodo_vma o_maxstack, o_maxdata;
};

struct internal_scnhdr {
  char s_name[8];
  kodo_vma s_paddr, s_vaddr, s_size;
  kodo_vma s_scnptr, s_relptr, s_lnnoptr;
  unsigned s_nreloc, s_nlnno;
  unsigned s_flags;
};

struct internal_lineno {
  union {
    int64_t l_symndx;
    kodo_vma l_paddr;
  } l_addr;
  unsigned l_lnno;
};

struct coff_combined_entry;
struct coff_symbol;

// A symbol entry.  Before the table is normalised the name is the raw
// form (8 inline bytes, or a zero word and a string offset); afterwards
// n_ptr is the NUL-terminated name and n_sym the library symbol of the
// entry (set when the symbol table is read).
struct coff_syment {
  union {
    char n_name[8];
    struct {
      uint32_t n_zeroes;
      uint32_t n_offset;
    } n_n;
  } n;
  const char *n_ptr;
  coff_symbol *n_sym;
  kodo_vma n_value;
  coff_combined_entry *n_value_ref;  // the entry the value names (fix_value)
  int n_scnum;
  unsigned n_flags;
  unsigned n_type;
  unsigned n_sclass;
  unsigned n_numaux;
};

// An auxiliary entry: one of four forms chosen by the symbol's class and
// type and the entry's position.  The tag index, end index and csect
// length hold either a number or (when the entry's fix bit is set) a
// pointer to another entry of the table.
struct coff_auxent {
  struct {
    int64_t x_tagndx;
    coff_combined_entry *x_tagndx_p;
    union {
      struct {
        unsigned x_lnno;
        unsigned x_size;
      } x_lnsz;
      uint64_t x_fsize;
    } x_misc;
    union {
      struct {
        uint64_t x_lnnoptr;
        int64_t x_endndx;
        coff_combined_entry *x_endndx_p;
      } x_fcn;
      struct {
        unsigned x_dimen[4];
      } x_ary;
    } x_fcnary;
    unsigned x_tvndx;
  } x_sym;
  union {
    char x_fname[14];
    struct {
      uint32_t x_zeroes;
      uint32_t x_offset;
    } x_n;
  } x_file;
  struct {
    uint64_t x_scnlen;
    unsigned x_nreloc;
    unsigned x_nlinno;
    uint64_t x_checksum;
    unsigned x_associated;
    unsigned x_comdat;
  } x_scn;
  struct {
    int64_t x_scnlen;
    coff_combined_entry *x_scnlen_p;
    uint64_t x_parmhash;
    unsigned x_snhash;
    unsigned x_smtyp;
    unsigned x_smclas;
    uint64_t x_stab;
    unsigned x_snstab;
  } x_csect;
};

// One element of a file's normalised symbol table: symbols and their
// auxiliary entries follow each other exactly as in the file.
struct coff_combined_entry {
  uint32_t offset;
  unsigned fix_value : 1;
  unsigned fix_tag : 1;
  unsigned fix_end : 1;
  unsigned fix_scnlen : 1;
  unsigned fix_line : 1;
  // Which of the two the entry is.
  unsigned is_sym : 1;
  union {
    coff_syment syment;
    coff_auxent auxent;
  } u;
};

struct xcoff_reloc_entry {
  kodo_vma r_vaddr;
  int64_t r_symndx;
  unsigned r_type;
  unsigned r_size;
  unsigned r_extern;
  kodo_vma r_offset;
};

struct xcoff_loader_header {
  uint64_t l_version, l_nsyms, l_nreloc, l_istlen, l_nimpid, l_impoff;
  uint64_t l_stlen, l_stoff;
  uint64_t l_symoff, l_rldoff;
};

struct xcoff_loader_symbol {
  union {
    char l_name[8];
    struct {
      uint32_t l_zeroes;
      uint64_t l_offset;
    } l_l;
  } _l;
  kodo_vma l_value;
  int l_scnum;
  unsigned l_smtype;
  unsigned l_smclas;
  uint64_t l_ifile;
  uint64_t l_parm;
};

struct xcoff_loader_reloc {
  kodo_vma l_vaddr;
  uint64_t l_symndx;
  unsigned l_rtype;
  unsigned l_rsecnm;
};

#endif
