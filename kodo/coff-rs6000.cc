// The RS/6000 XCOFF target: its two vectors and back-end tables, the
// XCOFF record conversions, the relocation types and their lookups, csect
// sections by storage-mapping class, symbol-name placement and the
// run-time initialiser object.  The generic COFF object code is the
// template kodo/coffcode.h, compiled here.

#include "kodo/coffcode.h"

#include <string>
#include <strings.h>
#include <vector>

// ------------------------------------------------------------------
// Symbol and auxiliary entries.

void _kodo_xcoff_swap_sym_in(kodo_file *abfd, const void *src, coff_syment *in) {
  // The first name byte decides the form: nonzero means the name is stored inline, filling up to
  // SYMNMLEN bytes with no terminator promised, and zero means the entry holds a string-table
  // offset instead.
  const uint8_t *p = (const uint8_t *)src;
  memset(in, 0, sizeof *in);
  if (p[N_NAME_OFF] != 0)
    memcpy(in->n.n_name, p + N_NAME_OFF, SYMNMLEN);
  else {
    in->n.n_n.n_zeroes = 0;
    in->n.n_n.n_offset = (uint32_t)kodo_h_get_32(abfd, p + N_OFFSET_OFF);
  }
  in->n_value = kodo_h_get_32(abfd, p + N_VALUE_OFF);
  // Read as signed because COFF uses negative section numbers for special cases such as absolute
  // symbols.
  in->n_scnum = (int)abfd->target->h_getx_signed_16(p + N_SCNUM_OFF);
  in->n_type = (unsigned)kodo_h_get_16(abfd, p + N_TYPE_OFF);
  in->n_sclass = p[N_SCLASS_OFF];
  in->n_numaux = p[N_NUMAUX_OFF];
}

// Mirror of _kodo_xcoff_swap_sym_in, choosing between inline name and offset by the same
// first-byte test. The returned size is that of the external entry.
unsigned _kodo_xcoff_swap_sym_out(kodo_file *abfd, const coff_syment *in, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  if (in->n.n_name[0] != 0)
    memcpy(p + N_NAME_OFF, in->n.n_name, SYMNMLEN);
  else {
    kodo_h_put_32(abfd, 0, p + N_ZEROES_OFF);
    kodo_h_put_32(abfd, in->n.n_n.n_offset, p + N_OFFSET_OFF);
  }
  kodo_h_put_32(abfd, in->n_value, p + N_VALUE_OFF);
  kodo_h_put_16(abfd, (kodo_vma)in->n_scnum, p + N_SCNUM_OFF);
  kodo_h_put_16(abfd, in->n_type, p + N_TYPE_OFF);
  p[N_SCLASS_OFF] = (uint8_t)in->n_sclass;
  p[N_NUMAUX_OFF] = (uint8_t)in->n_numaux;
  return SYMESZ;
}

// These three predicates choose the auxiliary layout for both the reader and the writer. Changing
// one alters both directions together, which keeps a record readable after it is written.
static bool is_csect_class(unsigned c) { return c == C_EXT || c == C_HIDEXT || c == C_AIX_WEAKEXT; }
static bool is_section_class(unsigned c) { return c == C_STAT || c == C_HIDDEN || c == C_DWARF; }
static bool has_fcn_layout(unsigned c, unsigned type) {
  return c == C_BLOCK || c == C_FCN || ISFCN(type) || c == C_STRTAG || c == C_UNTAG || c == C_ENTAG;
}

// The record carries no tag of its own, so its layout follows from the owning symbol's class and
// type and from its position. The tests run in order, file name, csect, section, then the general
// symbol form, and the first match wins.
void _kodo_xcoff_swap_aux_in(kodo_file *abfd, const void *src, unsigned type, unsigned sclass, unsigned indx,
                             unsigned numaux, coff_auxent *in) {
  const uint8_t *p = (const uint8_t *)src;
  memset(in, 0, sizeof *in);
  if (sclass == C_FILE) {
    if (p[X_FNAME_OFF] == 0) {
      in->x_file.x_n.x_zeroes = 0;
      in->x_file.x_n.x_offset = (uint32_t)kodo_h_get_32(abfd, p + X_FOFFSET_OFF);
    } else
      memcpy(in->x_file.x_fname, p + X_FNAME_OFF, FILNMLEN);
    return;
  }
  // Only the last auxiliary entry of a csect symbol has the csect layout. For a C_EXT function
  // with two entries, index 0 falls through to the general form below and index 1 is read here.
  if (is_csect_class(sclass) && indx + 1 == numaux) {
    in->x_csect.x_scnlen = (int64_t)kodo_h_get_32(abfd, p + X_CSCNLEN_OFF);
    in->x_csect.x_parmhash = kodo_h_get_32(abfd, p + X_PARMHASH_OFF);
    in->x_csect.x_snhash = (unsigned)kodo_h_get_16(abfd, p + X_SNHASH_OFF);
    in->x_csect.x_smtyp = p[X_SMTYP_OFF];
    in->x_csect.x_smclas = p[X_SMCLAS_OFF];
    in->x_csect.x_stab = kodo_h_get_32(abfd, p + X_STAB_OFF);
    in->x_csect.x_snstab = (unsigned)kodo_h_get_16(abfd, p + X_SNSTAB_OFF);
    return;
  }
  if (is_section_class(sclass) && type == 0) {
    in->x_scn.x_scnlen = kodo_h_get_32(abfd, p + X_SCNLEN_OFF);
    in->x_scn.x_nreloc = (unsigned)kodo_h_get_16(abfd, p + X_NRELOC_OFF);
    in->x_scn.x_nlinno = (unsigned)kodo_h_get_16(abfd, p + X_NLINNO_OFF);
    return;
  }
  in->x_sym.x_tagndx = (int64_t)kodo_h_get_32(abfd, p + X_TAGNDX_OFF);
  // This choice and the ISFCN one below are separate. A C_BLOCK symbol whose type is not a
  // function has the line pointer and end index here, yet still takes the line number and size
  // pair rather than a function size.
  if (has_fcn_layout(sclass, type)) {
    in->x_sym.x_fcnary.x_fcn.x_lnnoptr = kodo_h_get_32(abfd, p + X_LNNOPTR_OFF);
    in->x_sym.x_fcnary.x_fcn.x_endndx = (int64_t)kodo_h_get_32(abfd, p + X_ENDNDX_OFF);
  } else
    for (unsigned i = 0; i < 4; i++)
      in->x_sym.x_fcnary.x_ary.x_dimen[i] = (unsigned)kodo_h_get_16(abfd, p + X_DIMEN_OFF + 2 * i);
  if (ISFCN(type))
    in->x_sym.x_misc.x_fsize = kodo_h_get_32(abfd, p + X_FSIZE_OFF);
  else {
    in->x_sym.x_misc.x_lnsz.x_lnno = (unsigned)kodo_h_get_16(abfd, p + X_LNNO_OFF);
    in->x_sym.x_misc.x_lnsz.x_size = (unsigned)kodo_h_get_16(abfd, p + X_SIZE_OFF);
  }
  in->x_sym.x_tvndx = (unsigned)kodo_h_get_16(abfd, p + X_TVNDX_OFF);
}

// Must be called with the same type, class, index and count that will be used to read the entry
// back, since they select the layout. Only the member of the union that matches that layout is
// read from in.
unsigned _kodo_xcoff_swap_aux_out(kodo_file *abfd, const coff_auxent *in, unsigned type, unsigned sclass, unsigned indx,
                                  unsigned numaux, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  // The layouts don't fill the whole record, so clearing it first keeps stale buffer bytes out of
  // the output.
  memset(p, 0, AUXESZ);
  if (sclass == C_FILE) {
    if (in->x_file.x_fname[0] == 0) {
      kodo_h_put_32(abfd, 0, p + X_ZEROES_OFF);
      kodo_h_put_32(abfd, in->x_file.x_n.x_offset, p + X_FOFFSET_OFF);
    } else
      memcpy(p + X_FNAME_OFF, in->x_file.x_fname, FILNMLEN);
    return AUXESZ;
  }
  if (is_csect_class(sclass) && indx + 1 == numaux) {
    kodo_h_put_32(abfd, (kodo_vma)in->x_csect.x_scnlen, p + X_CSCNLEN_OFF);
    kodo_h_put_32(abfd, in->x_csect.x_parmhash, p + X_PARMHASH_OFF);
    kodo_h_put_16(abfd, in->x_csect.x_snhash, p + X_SNHASH_OFF);
    p[X_SMTYP_OFF] = (uint8_t)in->x_csect.x_smtyp;
    p[X_SMCLAS_OFF] = (uint8_t)in->x_csect.x_smclas;
    kodo_h_put_32(abfd, in->x_csect.x_stab, p + X_STAB_OFF);
    kodo_h_put_16(abfd, in->x_csect.x_snstab, p + X_SNSTAB_OFF);
    return AUXESZ;
  }
  if (is_section_class(sclass) && type == 0) {
    kodo_h_put_32(abfd, in->x_scn.x_scnlen, p + X_SCNLEN_OFF);
    kodo_h_put_16(abfd, in->x_scn.x_nreloc, p + X_NRELOC_OFF);
    kodo_h_put_16(abfd, in->x_scn.x_nlinno, p + X_NLINNO_OFF);
    return AUXESZ;
  }
  kodo_h_put_32(abfd, (kodo_vma)in->x_sym.x_tagndx, p + X_TAGNDX_OFF);
  if (has_fcn_layout(sclass, type)) {
    kodo_h_put_32(abfd, in->x_sym.x_fcnary.x_fcn.x_lnnoptr, p + X_LNNOPTR_OFF);
    kodo_h_put_32(abfd, (kodo_vma)in->x_sym.x_fcnary.x_fcn.x_endndx, p + X_ENDNDX_OFF);
  } else
    for (unsigned i = 0; i < 4; i++) kodo_h_put_16(abfd, in->x_sym.x_fcnary.x_ary.x_dimen[i], p + X_DIMEN_OFF + 2 * i);
  if (ISFCN(type))
    kodo_h_put_32(abfd, in->x_sym.x_misc.x_fsize, p + X_FSIZE_OFF);
  else {
    kodo_h_put_16(abfd, in->x_sym.x_misc.x_lnsz.x_lnno, p + X_LNNO_OFF);
    kodo_h_put_16(abfd, in->x_sym.x_misc.x_lnsz.x_size, p + X_SIZE_OFF);
  }
  kodo_h_put_16(abfd, in->x_sym.x_tvndx, p + X_TVNDX_OFF);
  return AUXESZ;
}

// The last auxiliary entry of a csect symbol: a label's length is the
// index of its csect symbol.
static bool xcoff_pointerize_aux_hook(kodo_file *, coff_combined_entry *table, uint64_t count,
                                      coff_combined_entry *symbol, unsigned indaux, coff_combined_entry *aux) {
  // A true result means the entry was a csect entry and has been dealt with here, even when no
  // pointer was made. False leaves other entries to the generic handling.
  unsigned sclass = symbol->u.syment.n_sclass;
  if (!is_csect_class(sclass) || indaux + 1 != symbol->u.syment.n_numaux) return false;
  auto &c = aux->u.auxent.x_csect;
  // An index outside the table stays a plain number with fix_scnlen unset, so the flag tells later
  // readers which form the field holds. With 10 entries, index 4 becomes table + 4, while 10 is
  // left as it is.
  if (SMTYP_SMTYP(c.x_smtyp) == XTY_LD && c.x_scnlen >= 0 && (uint64_t)c.x_scnlen < count) {
    c.x_scnlen_p = table + c.x_scnlen;
    aux->fix_scnlen = 1;
  }
  return true;
}

// Prints only what xcoff_pointerize_aux_hook recognises, using the same test, and returns false
// for other entries.
static bool coff_print_aux(kodo_file *, FILE *file, coff_combined_entry *table, coff_combined_entry *symbol,
                           coff_combined_entry *aux, unsigned indaux) {
  if (!is_csect_class(symbol->u.syment.n_sclass) || indaux + 1 != symbol->u.syment.n_numaux) return false;
  const auto &c = aux->u.auxent.x_csect;
  fprintf(file, "AUX ");
  if (SMTYP_SMTYP(c.x_smtyp) != XTY_LD) {
    // Only labels have their length turned into a pointer, so a set flag on another csect type
    // would mean x_scnlen no longer holds a length.
    KODO_ASSERT(!aux->fix_scnlen);
    fprintf(file, "val %5ld", (long)c.x_scnlen);
  } else {
    fprintf(file, "indx ");
    // Once the field is a pointer, the index is recovered by subtracting the table's start, which
    // undoes the hook's conversion.
    if (!aux->fix_scnlen || table == nullptr)
      fprintf(file, "%4ld", (long)c.x_scnlen);
    else
      fprintf(file, "%4ld", (long)(c.x_scnlen_p - table));
  }
  fprintf(file, " prmhsh %ld snhsh %u typ %d algn %d clss %u stb %ld snstb %u", (long)c.x_parmhash, c.x_snhash,
          (int)SMTYP_SMTYP(c.x_smtyp), (int)SMTYP_ALIGN(c.x_smtyp), c.x_smclas, (long)c.x_stab, c.x_snstab);
  return true;
}

static bool symname_in_debug_hook(kodo_file *, const coff_syment *sym) { return SYMNAME_IN_DEBUG(sym->n_sclass); }

// Refuses any request to change the setting, in keeping with long_section_names being false in the
// back-end table.
static bool kodo_coff_set_long_section_names_disallowed(kodo_file *, int) { return false; }

// Section headers hold these counts in 16 bits, and XCOFF reserves 0xffff to mark an overflow, so
// 65534 is the largest count that passes.
static bool xcoff_is_lineno_count_overflow(kodo_file *, kodo_vma value) { return value >= 0xffff; }
static bool xcoff_is_reloc_count_overflow(kodo_file *, kodo_vma value) { return value >= 0xffff; }

// No name is treated as a local label in this format, whatever its spelling.
bool _kodo_xcoff_is_local_label_name(kodo_file *, const char *) { return false; }

// ------------------------------------------------------------------
// Relocation entries.

void xcoff_swap_reloc_in(kodo_file *abfd, const void *src, xcoff_reloc_entry *dst) {
  const uint8_t *p = (const uint8_t *)src;
  memset(dst, 0, sizeof *dst);
  dst->r_vaddr = kodo_h_get_32(abfd, p + R_VADDR_OFF);
  // The signed read turns a stored 0xffffffff into -1, the value xcoff_ppc_relocate_section takes
  // to mean that no symbol is involved.
  dst->r_symndx = abfd->target->h_getx_signed_32(p + R_SYMNDX_OFF);
  dst->r_size = p[R_SIZE_OFF];
  dst->r_type = p[R_TYPE_OFF];
}

// Writes the fields back at the offsets xcoff_swap_reloc_in reads them from. The cast lets a
// symbol index of -1 go out as 0xffffffff.
unsigned xcoff_swap_reloc_out(kodo_file *abfd, const xcoff_reloc_entry *src, void *dst) {
  uint8_t *p = (uint8_t *)dst;
  kodo_h_put_32(abfd, src->r_vaddr, p + R_VADDR_OFF);
  kodo_h_put_32(abfd, (kodo_vma)src->r_symndx, p + R_SYMNDX_OFF);
  p[R_SIZE_OFF] = (uint8_t)src->r_size;
  p[R_TYPE_OFF] = (uint8_t)src->r_type;
  return RELSZ;
}

// One mask serves as both source and destination mask, because these relocations keep their addend
// in the field they patch.
#define XHOWTO(type, right, size, bits, pcrel, overflow, name, inplace, mask) \
  KODO_HOWTO(type, right, size, bits, pcrel, 0, kodo_overflow_##overflow, nullptr, name, inplace, mask, mask, false)
// Fills a slot for a type number with no relocation. The null name hides it from the lookup by
// name, and the zero mask exempts it from the width check in xcoff_rtype2howto.
#define XUNUSED(type) XHOWTO(type, 0, 0, 0, false, dont, nullptr, false, 0)

// The first 28 entries are indexed directly by r_type, so their order is fixed and gaps need
// XUNUSED fillers. Entries 28 to 30 repeat type numbers already present and are reached only by
// explicit index or by name, which is why their names carry a width. The branch masks ending in c
// leave the low two instruction bits untouched.
const kodo_reloc_howto xcoff_howto_table[31] = {
    XHOWTO(R_POS, 0, 2, 32, false, bitfield, "R_POS", true, 0xffffffff),
    XHOWTO(R_NEG, 0, -2, 32, false, bitfield, "R_NEG", true, 0xffffffff),
    XHOWTO(R_REL, 0, 2, 32, true, signed, "R_REL", true, 0xffffffff),
    XHOWTO(R_TOC, 0, 1, 16, false, bitfield, "R_TOC", true, 0xffff),
    XHOWTO(R_RTB, 1, 2, 32, false, bitfield, "R_RTB", true, 0xffffffff),
    XHOWTO(R_GL, 0, 1, 16, false, bitfield, "R_GL", true, 0xffff),
    XHOWTO(R_TCL, 0, 1, 16, false, bitfield, "R_TCL", true, 0xffff),
    XUNUSED(7),
    XHOWTO(R_BA, 0, 2, 26, false, bitfield, "R_BA_26", true, 0x3fffffc),
    XUNUSED(9),
    XHOWTO(R_BR, 0, 2, 26, true, signed, "R_BR", true, 0x3fffffc),
    XUNUSED(11),
    XHOWTO(R_RL, 0, 1, 16, false, bitfield, "R_RL", true, 0xffff),
    XHOWTO(R_RLA, 0, 1, 16, false, bitfield, "R_RLA", true, 0xffff),
    XUNUSED(14),
    XHOWTO(R_REF, 0, 0, 1, false, dont, "R_REF", false, 0),
    XUNUSED(16),
    XUNUSED(17),
    XHOWTO(R_TRL, 0, 1, 16, false, bitfield, "R_TRL", true, 0xffff),
    XHOWTO(R_TRLA, 0, 1, 16, false, bitfield, "R_TRLA", true, 0xffff),
    XHOWTO(R_RRTBI, 1, 2, 32, false, bitfield, "R_RRTBI", true, 0xffffffff),
    XHOWTO(R_RRTBA, 1, 2, 32, false, bitfield, "R_RRTBA", true, 0xffffffff),
    XHOWTO(R_CAI, 0, 1, 16, false, bitfield, "R_CAI", true, 0xffff),
    XHOWTO(R_CREL, 0, 1, 16, false, bitfield, "R_CREL", true, 0xffff),
    XHOWTO(R_RBA, 0, 2, 26, false, bitfield, "R_RBA", true, 0x3fffffc),
    XHOWTO(R_RBAC, 0, 2, 32, false, bitfield, "R_RBAC", true, 0xffffffff),
    XHOWTO(R_RBR, 0, 2, 26, false, signed, "R_RBR_26", true, 0x3fffffc),
    XHOWTO(R_RBRC, 0, 1, 16, false, bitfield, "R_RBRC", true, 0xffff),
    // 16-bit forms of three branch-address types.
    XHOWTO(R_BA, 0, 1, 16, false, bitfield, "R_BA_16", true, 0xfffc),
    XHOWTO(R_RBR, 0, 1, 16, false, signed, "R_RBR_16", true, 0xffff),
    XHOWTO(R_RBA, 0, 1, 16, false, signed, "R_RBA_16", true, 0xffff),
};

// Holds the same values as entry 0 of the table, as a separate object that the back-end tables can
// point to.
const kodo_reloc_howto xcoff_dynamic_reloc = XHOWTO(R_POS, 0, 2, 32, false, bitfield, "R_POS", true, 0xffffffff);

bool xcoff_rtype2howto(kodo_reloc *relent, const xcoff_reloc_entry *internal) {
  // Cleared first so that a failure leaves null behind. coff_rtype_to_howto ignores the boolean
  // result and depends on this.
  relent->howto = nullptr;
  if (internal->r_type > 27) return false;
  const kodo_reloc_howto *howto = &xcoff_howto_table[internal->r_type];
  // The low five bits hold the field length less one, so 15 means a 16-bit field. For three branch
  // types that selects the narrow entry in place of the 26-bit one.
  unsigned bits = internal->r_size & 0x1f;
  if (bits == 15) {
    if (internal->r_type == R_BA)
      howto = &xcoff_howto_table[28];
    else if (internal->r_type == R_RBR)
      howto = &xcoff_howto_table[29];
    else if (internal->r_type == R_RBA)
      howto = &xcoff_howto_table[30];
  }
  // The recorded length must agree with the chosen entry. R_POS with length bits 31 matches its
  // 32-bit entry, while R_POS with 15 is refused. Entries with a zero mask patch nothing and skip
  // the test.
  if (howto->dst_mask != 0 && howto->bitsize != bits + 1) return false;
  relent->howto = howto;
  return true;
}

// Adapts xcoff_rtype2howto to the back-end hook by way of a temporary kodo_reloc. Null is returned
// for an unknown type or a mismatched width.
const kodo_reloc_howto *coff_rtype_to_howto(kodo_file *, kodo_section *, const xcoff_reloc_entry *rel) {
  kodo_reloc relent;
  memset(&relent, 0, sizeof relent);
  xcoff_rtype2howto(&relent, rel);
  return relent.howto;
}

// The numbers index xcoff_howto_table, so moving an entry there means changing them here: 10 is
// R_BR, 8 and 28 are the 26-bit and 16-bit forms of R_BA, and 15 is R_REF, which stands in for no
// relocation. An unlisted code gives null.
const kodo_reloc_howto *_kodo_xcoff_reloc_type_lookup(kodo_file *, kodo_reloc_code code) {
  switch (code) {
    case KODO_RELOC_PPC_B26: return &xcoff_howto_table[10];
    case KODO_RELOC_PPC_BA16: return &xcoff_howto_table[28];
    case KODO_RELOC_PPC_BA26: return &xcoff_howto_table[8];
    case KODO_RELOC_PPC_TOC16: return &xcoff_howto_table[3];
    case KODO_RELOC_32:
    case KODO_RELOC_CTOR: return &xcoff_howto_table[0];
    case KODO_RELOC_NONE: return &xcoff_howto_table[15];
    default: return nullptr;
  }
}

// Matches without regard to case and tests for null first, since the filler entries have no name
// to compare. The width is part of some names, so "r_ba_16" finds entry 28 but plain "R_BA" finds
// nothing.
const kodo_reloc_howto *_kodo_xcoff_reloc_name_lookup(kodo_file *, const char *name) {
  for (const kodo_reloc_howto &h : xcoff_howto_table)
    if (h.name != nullptr && strcasecmp(h.name, name) == 0) return &h;
  return nullptr;
}

// Returns the section's relocations in internal form, from the cache if it can and otherwise by
// reading and converting them. external_relocs and internal_relocs are optional caller buffers,
// and whichever is null is allocated here when a read is needed. With require_internal set, the
// caller must supply internal_relocs, because a cache hit copies into it.
xcoff_reloc_entry *_kodo_coff_read_internal_relocs(kodo_file *abfd, kodo_section *sec, bool cache,
                                                   uint8_t *external_relocs, bool require_internal,
                                                   xcoff_reloc_entry *internal_relocs) {
  // With no relocations the caller's own pointer comes back, and it may be null. A null result is
  // therefore a failure only when reloc_count is nonzero.
  if (sec->reloc_count == 0) return internal_relocs;
  coff_section_data *sd = coff_section_data_of(sec);
  // A cache shorter than the section's count (the count changed after it was
  // read) is read again rather than overrun.
  if (sd != nullptr && sd->relocs != nullptr && sec->reloc_count <= sd->relocs_count) {
    // This is the cached array itself and not a copy, so changes made through it are seen by later
    // callers.
    if (!require_internal) return sd->relocs;
    memcpy(internal_relocs, sd->relocs, sec->reloc_count * sizeof(xcoff_reloc_entry));
    return internal_relocs;
  }
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  kodo_size_type amt = (kodo_size_type)sec->reloc_count * bd->relsz;
  kodo_ufile_ptr fsize = xcoff_file_size(abfd);
  // Checked before allocating, so a damaged count can't ask for more memory than the file could
  // fill. The subtraction form avoids overflow: in a 1000-byte file with relocations at 900, an
  // amount of 100 passes and 110 is truncated. A size of 0 skips the check.
  if (fsize != 0 && ((kodo_ufile_ptr)sec->rel_filepos > fsize || amt > fsize - (kodo_ufile_ptr)sec->rel_filepos)) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }
  // Stays null when the caller supplied the buffer, so the free calls below release only memory
  // allocated here.
  uint8_t *free_external = nullptr;
  if (external_relocs == nullptr) {
    free_external = (uint8_t *)kodo_malloc(amt);
    if (free_external == nullptr) return nullptr;
    external_relocs = free_external;
  }
  if (!xcoff_read_at(abfd, sec->rel_filepos, external_relocs, amt)) {
    free(free_external);
    return nullptr;
  }
  // Records that the array came from the file's pool. A buffer supplied by the caller is never
  // cached, as its lifetime is not under this function's control.
  bool made = false;
  if (internal_relocs == nullptr) {
    // Made from the file's pool: cached arrays live as long as the file.
    internal_relocs = (xcoff_reloc_entry *)kodo_alloc2(abfd, sec->reloc_count, sizeof(xcoff_reloc_entry));
    if (internal_relocs == nullptr) {
      free(free_external);
      return nullptr;
    }
    made = true;
  }
  for (unsigned i = 0; i < sec->reloc_count; i++)
    bd->swap_reloc_in(abfd, external_relocs + (kodo_size_type)i * bd->relsz, internal_relocs + i);
  free(free_external);
  if (cache && made) {
    if (sd == nullptr) {
      // Sections that have no private data yet get a zeroed record here, so its other members
      // start out empty.
      sd = (coff_section_data *)kodo_zalloc(abfd, sizeof(coff_section_data));
      if (sd == nullptr) return nullptr;
      sec->format_data = sd;
    }
    sd->relocs = internal_relocs;
    // Kept beside the array for the length comparison made at the next cache lookup.
    sd->relocs_count = sec->reloc_count;
  }
  return internal_relocs;
}

// ------------------------------------------------------------------
// Csects, names and the run-time initialiser.

kodo_section *xcoff_create_csect_from_smclas(kodo_file *abfd, const coff_auxent *aux, const char *symbol_name) {
  // Indexed by storage-mapping class, so class 5 gives .rw and class 15 gives .tc0, the name
  // xcoff_ppc_relocate_section later compares against. Classes 14, 17 and 19 have no name and are
  // reported as errors, as is any class of 20 or more.
  static const char *const names[20] = {".pr",   ".ro",  ".db", ".tc",   ".ua",     ".rw",  ".gl",
                                        ".xo",   ".sv",  ".bs", ".ds",   ".uc",     ".ti",  ".tb",
                                        nullptr, ".tc0", ".td", nullptr, ".sv3264", nullptr};
  unsigned smclas = aux->x_csect.x_smclas;
  if (smclas < 20 && names[smclas] != nullptr) return kodo_make_section_anyway(abfd, names[smclas]);
  kodo_error_handler(_("%B: symbol `%s' has unrecognized smclas %d"), abfd, symbol_name, (int)smclas);
  kodo_set_error(kodo_error_bad_value);
  return nullptr;
}

bool _kodo_xcoff_put_symbol_name(kodo_file *abfd, kodo_strtab *strtab, coff_syment *sym, const char *name) {
  size_t len = strlen(name);
  // A name of exactly SYMNMLEN characters still fits inline, where it has no terminator. Shorter
  // ones are padded with zeros.
  if (len <= SYMNMLEN) {
    memset(sym->n.n_name, 0, SYMNMLEN);
    memcpy(sym->n.n_name, name, len);
    return true;
  }
  // Hashing lets equal names share one string, and it is turned off for files marked
  // TRADITIONAL_FORMAT.
  bool hash = !(abfd->flags & TRADITIONAL_FORMAT);
  kodo_size_type indx = _kodo_stringtab_add(strtab, name, hash, false);
  if (indx == ~(kodo_size_type)0) return false;
  sym->n.n_n.n_zeroes = 0;
  // String-table offsets count from the table's four-byte length word, which the index does not
  // include, so the string at index 0 gets offset 4. The zero in n_zeroes is what marks the name
  // as an offset.
  sym->n.n_n.n_offset = (uint32_t)(indx + 4);
  return true;
}

// Short names go inline as in _kodo_xcoff_put_symbol_name. Longer ones are appended to the loader
// string buffer in ldinfo, each as a two-byte length, the characters and a terminating zero, with
// no merging of equal names.
bool _kodo_xcoff_put_ldsymbol_name(kodo_file *, loader_build_state *ldinfo, xcoff_loader_symbol *ldsym,
                                   const char *name) {
  size_t len = strlen(name);
  if (len <= SYMNMLEN) {
    memset(ldsym->_l.l_name, 0, SYMNMLEN);
    memcpy(ldsym->_l.l_name, name, len);
    return true;
  }
  // len + 3 covers the two length bytes and the terminator. Capacity starts at 32 and doubles
  // until the string fits, so repeated additions cause few reallocations.
  if (ldinfo->string_size + len + 3 > ldinfo->string_capacity) {
    uint64_t newalc = ldinfo->string_capacity ? ldinfo->string_capacity * 2 : 32;
    while (ldinfo->string_size + len + 3 > newalc) newalc *= 2;
    char *newstrings = (char *)kodo_realloc(ldinfo->strings, newalc);
    // The old buffer is still held by ldinfo, because strings is assigned only after success. The
    // failed flag leaves a record of the error in the shared state.
    if (newstrings == nullptr) {
      ldinfo->failed = true;
      return false;
    }
    ldinfo->string_capacity = newalc;
    ldinfo->strings = newstrings;
  }
  // The stored length counts the terminator, and the symbol's offset points past the length bytes.
  // In an empty buffer a nine-character name stores 10 at offset 0, gets l_offset 2 and leaves
  // string_size at 12.
  kodo_putb16(len + 1, ldinfo->strings + ldinfo->string_size);
  memcpy(ldinfo->strings + ldinfo->string_size + 2, name, len + 1);
  ldsym->_l.l_l.l_zeroes = 0;
  ldsym->_l.l_l.l_offset = ldinfo->string_size + 2;
  ldinfo->string_size += len + 3;
  return true;
}

// Builds a complete one-section object in memory and writes it to abfd: headers, data,
// relocations, symbols and strings. init, fini and rtld are each optional, and leaving one out
// drops its symbol and relocation and leaves its words zero.
bool xcoff_generate_rtinit(kodo_file *abfd, const char *init, const char *fini, bool rtld) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(abfd);
  // A zero rtinit_size marks a back end without this facility, as in the powermac table.
  if (bd->rtinit_size == 0) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  size_t initsz = init ? strlen(init) + 1 : 0;
  size_t finisz = fini ? strlen(fini) + 1 : 0;
  // The two names follow the fixed part, and the total is rounded up to a multiple of 8. With a
  // nine-byte init string, terminator included, and no fini, 64 + 9 = 73 becomes 80.
  size_t data_size = (bd->rtinit_size + initsz + finisz + 7) & ~(size_t)7;
  std::vector<uint8_t> data(data_size, 0);
  kodo_putb32(12, &data[0x0c]);
  // The word at 0x04 points to the init record at 0x10. That record's first word is filled by a
  // relocation, and the word at 0x14 gives the offset of the name. The literal 0x40 is the end of
  // the fixed part, so it must agree with an rtinit_size of 64.
  if (init) {
    kodo_putb32(0x10, &data[0x04]);
    kodo_putb32(0x40, &data[0x14]);
    memcpy(&data[0x40], init, initsz);
  }
  // The same arrangement for fini, with its record at 0x28. Its name follows the init string, or
  // sits at 0x40 when there is none because initsz is then 0.
  if (fini) {
    kodo_putb32(0x28, &data[0x08]);
    kodo_putb32(0x40 + initsz, &data[0x2c]);
    memcpy(&data[0x40 + initsz], fini, finisz);
  }

  // Symbols, each with one csect entry, and the string table.
  std::string strtab(4, '\0');
  std::vector<uint8_t> syms;
  // Appends one symbol with its csect entry and returns the symbol's index. Auxiliary entries
  // count as table entries too, so successive calls return 0, 2, 4 and so on, and the relocations
  // below need those numbers.
  auto add_symbol = [&](const char *name, int scnum, unsigned sclass, unsigned smtyp, unsigned smclas,
                        kodo_vma scnlen) {
    coff_syment s;
    memset(&s, 0, sizeof s);
    size_t len = strlen(name);
    if (len <= SYMNMLEN)
      memcpy(s.n.n_name, name, len);
    else {
      // The string table already holds its four length bytes, so its current size is the offset of
      // the next name. n_zeroes is still 0 from the memset, which marks the name as an offset.
      s.n.n_n.n_offset = (uint32_t)strtab.size();
      strtab.append(name, len + 1);
    }
    s.n_scnum = scnum;
    s.n_sclass = sclass;
    s.n_numaux = 1;
    coff_auxent a;
    memset(&a, 0, sizeof a);
    a.x_csect.x_scnlen = (int64_t)scnlen;
    a.x_csect.x_smtyp = smtyp;
    a.x_csect.x_smclas = smclas;
    uint8_t buf[SYMESZ + AUXESZ];
    bd->swap_sym_out(abfd, &s, buf);
    bd->swap_aux_out(abfd, &a, 0, sclass, 0, 1, buf + SYMESZ);
    syms.insert(syms.end(), buf, buf + sizeof buf);
    return (int64_t)(syms.size() / SYMESZ - 2);
  };
  // Has to come first. __rtinit is a label, so its length field is the index of the csect symbol
  // containing it, and the 0 passed on the next line means this one. The 3 << 3 records an
  // alignment of 2 to the power 3, matching the rounding of data_size.
  add_symbol(".data", 1, C_HIDEXT, (3 << 3) | XTY_SD, XMC_RW, data_size);
  add_symbol("__rtinit", 1, C_EXT, XTY_LD, XMC_RW, 0);
  // These are undefined external references in section 0, left for the linker to resolve. The -1
  // is never used as an index, as the matching add_reloc calls have the same conditions.
  int64_t init_index = init ? add_symbol(init, 0, C_EXT, XTY_ER, XMC_PR, 0) : -1;
  int64_t fini_index = fini ? add_symbol(fini, 0, C_EXT, XTY_ER, XMC_PR, 0) : -1;
  int64_t rtld_index = rtld ? add_symbol("__rtld", 0, C_EXT, XTY_ER, XMC_PR, 0) : -1;
  // The length word counts itself, so a size of 4 means no long names were added. The table is
  // then left out of the file altogether.
  if (strtab.size() > 4) kodo_putb32(strtab.size(), &strtab[0]);

  std::vector<uint8_t> relocs;
  // Appends one R_POS relocation in external form. The length bits of 31 mean a 32-bit field,
  // which is what xcoff_rtype2howto demands for this type.
  auto add_reloc = [&](kodo_vma vaddr, int64_t symndx) {
    xcoff_reloc_entry r;
    memset(&r, 0, sizeof r);
    r.r_vaddr = vaddr;
    r.r_symndx = symndx;
    r.r_type = R_POS;
    r.r_size = 31;
    uint8_t buf[RELSZ];
    bd->swap_reloc_out(abfd, &r, buf);
    relocs.insert(relocs.end(), buf, buf + RELSZ);
  };
  // The section starts at address 0, so these addresses are also offsets in data: the first words
  // of the two records, and the word at 0 for __rtld.
  if (init) add_reloc(0x10, init_index);
  if (fini) add_reloc(0x28, fini_index);
  if (rtld) add_reloc(0, rtld_index);

  internal_scnhdr scn;
  memset(&scn, 0, sizeof scn);
  memcpy(scn.s_name, ".data", 5);
  scn.s_size = data_size;
  // There is no optional header, so the data starts straight after the file header and the single
  // section header. Each later position is the previous one plus its size, and these must agree
  // with the order of the writes at the end.
  scn.s_scnptr = FILHSZ + SCNHSZ;
  scn.s_relptr = scn.s_scnptr + data_size;
  scn.s_nreloc = (unsigned)(relocs.size() / RELSZ);
  scn.s_flags = STYP_DATA;
  internal_filehdr fh;
  memset(&fh, 0, sizeof fh);
  fh.f_magic = bd->magic;
  fh.f_nscns = 1;
  fh.f_symptr = scn.s_relptr + relocs.size();
  // Counts auxiliary entries as well as symbols, as COFF requires. With only init given that is
  // three symbols and six entries.
  fh.f_nsyms = syms.size() / SYMESZ;

  uint8_t fbuf[FILHSZ], sbuf[SCNHSZ];
  bd->swap_filehdr_out(abfd, &fh, fbuf);
  bd->swap_scnhdr_out(abfd, &scn, sbuf);
  // The writes run in the order the header offsets assume, and the chain stops at the first short
  // one. A false result can therefore leave part of the object already written.
  return kodo_bwrite(fbuf, FILHSZ, abfd) == FILHSZ && kodo_bwrite(sbuf, SCNHSZ, abfd) == SCNHSZ &&
         kodo_bwrite(data.data(), data.size(), abfd) == data.size() &&
         kodo_bwrite(relocs.data(), relocs.size(), abfd) == relocs.size() &&
         kodo_bwrite(syms.data(), syms.size(), abfd) == syms.size() &&
         (strtab.size() == 4 || kodo_bwrite(strtab.data(), strtab.size(), abfd) == strtab.size());
}

// ------------------------------------------------------------------
// Loader-section offsets.

kodo_vma xcoff_loader_symbol_offset(kodo_file *, const xcoff_loader_header *) { return LDHDRSZ; }

// Relocations come right after the loader symbols. With three symbols the offset is LDHDRSZ + 3 *
// LDSYMSZ.
kodo_vma xcoff_loader_reloc_offset(kodo_file *, const xcoff_loader_header *h) { return LDHDRSZ + h->l_nsyms * LDSYMSZ; }

// ------------------------------------------------------------------
// The back-end tables and the vectors.

static const uint32_t xcoff_glink_code[9] = {0x81820000, 0x90410014, 0x800c0000, 0x804c0004, 0x7c0903a6,
                                             0x4e800420, 0x00000000, 0x000c8000, 0x00000000};

// Supplies what the two back ends share, leaving architecture, machine and rtinit_size as the only
// differences. The generic COFF code and the linker reach the functions above through these
// pointers, so a changed signature has to match the member's type. Designated initialisers must
// stay in the order the structure declares its members.
static constexpr kodo_xcoff_backend_data make_backend(kodo_architecture arch, unsigned long mach,
                                                      unsigned rtinit_size) {
  return kodo_xcoff_backend_data{
      .swap_aux_in = _kodo_xcoff_swap_aux_in,
      .swap_sym_in = _kodo_xcoff_swap_sym_in,
      .swap_lineno_in = coff_swap_lineno_in,
      .swap_aux_out = _kodo_xcoff_swap_aux_out,
      .swap_sym_out = _kodo_xcoff_swap_sym_out,
      .swap_lineno_out = coff_swap_lineno_out,
      .swap_reloc_out = xcoff_swap_reloc_out,
      .swap_filehdr_out = coff_swap_filehdr_out,
      .swap_aouthdr_out = coff_swap_aouthdr_out,
      .swap_scnhdr_out = coff_swap_scnhdr_out,
      .filhsz = FILHSZ,
      .aoutsz = AOUTSZ,
      .scnhsz = SCNHSZ,
      .symesz = SYMESZ,
      .auxesz = AUXESZ,
      .relsz = RELSZ,
      .linesz = LINESZ,
      .filnmlen = FILNMLEN,
      .long_filenames = true,
      .long_section_names = false,
      .set_long_section_names = kodo_coff_set_long_section_names_disallowed,
      .default_section_alignment_power = 3,
      .force_symnames_in_strings = false,
      .debug_string_prefix_length = 2,
      .swap_filehdr_in = coff_swap_filehdr_in,
      .swap_aouthdr_in = coff_swap_aouthdr_in,
      .swap_scnhdr_in = coff_swap_scnhdr_in,
      .swap_reloc_in = xcoff_swap_reloc_in,
      .bad_format_hook = coff_bad_format_hook,
      .set_arch_mach_hook = coff_set_arch_mach_hook,
      .mkobject_hook = coff_mkobject_hook,
      .styp_to_sec_flags = styp_to_sec_flags,
      .set_alignment_hook = coff_set_alignment_hook,
      .slurp_symbol_table = coff_slurp_symbol_table,
      .symname_in_debug = symname_in_debug_hook,
      .pointerize_aux_hook = xcoff_pointerize_aux_hook,
      .print_aux = coff_print_aux,
      .reloc16_extra_cases = dummy_reloc16_extra_cases,
      .reloc16_estimate = dummy_reloc16_estimate,
      .classify_symbol = nullptr,
      .compute_section_file_positions = coff_compute_section_file_positions,
      .start_final_link = nullptr,
      .relocate_section = xcoff_ppc_relocate_section,
      .rtype_to_howto = coff_rtype_to_howto,
      .adjust_symndx = nullptr,
      .link_add_one_symbol = _kodo_generic_link_add_one_symbol,
      .link_output_has_begun = coff_link_output_has_begun,
      .final_link_postscript = coff_final_link_postscript,
      .print_pdata = nullptr,
      .magic = U802TOCMAGIC,
      .arch = arch,
      .mach = mach,
      .swap_ldhdr_in = xcoff_swap_ldhdr_in,
      .swap_ldhdr_out = xcoff_swap_ldhdr_out,
      .swap_ldsym_in = xcoff_swap_ldsym_in,
      .swap_ldsym_out = xcoff_swap_ldsym_out,
      .swap_ldrel_in = xcoff_swap_ldrel_in,
      .swap_ldrel_out = xcoff_swap_ldrel_out,
      .ldhdrsz = LDHDRSZ,
      .ldsymsz = LDSYMSZ,
      .ldrelsz = LDRELSZ,
      .function_descriptor_size = 12,
      .small_aouthdr_size = SMALL_AOUTSZ,
      .ldhdr_version = 1,
      .put_symbol_name = _kodo_xcoff_put_symbol_name,
      .put_ldsymbol_name = _kodo_xcoff_put_ldsymbol_name,
      .dynamic_reloc = &xcoff_dynamic_reloc,
      .create_csect_from_smclas = xcoff_create_csect_from_smclas,
      .is_lineno_count_overflow = xcoff_is_lineno_count_overflow,
      .is_reloc_count_overflow = xcoff_is_reloc_count_overflow,
      .loader_symbol_offset = xcoff_loader_symbol_offset,
      .loader_reloc_offset = xcoff_loader_reloc_offset,
      .glink_code = xcoff_glink_code,
      .glink_size = sizeof xcoff_glink_code,
      .rtinit_size = rtinit_size,
      .generate_rtinit = xcoff_generate_rtinit,
  };
}

// 64 is the fixed data size that the offsets in xcoff_generate_rtinit are written for. The 0 in
// the next table makes that function refuse with kodo_error_invalid_operation.
const kodo_xcoff_backend_data kodo_xcoff_backend_data_rs6000 = make_backend(kodo_arch_rs6000, kodo_mach_rs6k, 64);
const kodo_xcoff_backend_data kodo_pmac_xcoff_backend_data = make_backend(kodo_arch_powerpc, kodo_mach_ppc, 0);

// Both targets get identical entry points and big-endian accessors for data and headers, so they
// differ only in name and back-end table. In the four-element format arrays the second slot
// handles objects and the third archives. backend is stored as a void pointer, which drops its
// const, so code that reads it back should treat the table as read-only.
static constexpr kodo_target make_vector(const char *name, const kodo_xcoff_backend_data *backend) {
  return kodo_target{
      .name = name,
      .family = kodo_family_xcoff,
      .data_order = kodo_endian_big,
      .header_order = kodo_endian_big,
      .file_flag_mask = HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG | HAS_SYMS | HAS_LOCALS | DYNAMIC | WP_TEXT,
      .section_flag_mask = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_DATA | SEC_CODE | SEC_RELOC | SEC_LOAD,
      .leading_char = 0,
      .archive_pad_char = '/',
      .archive_max_namelen = 15,
      .getx64 = kodo_getb64,
      .getx_signed_64 = kodo_getb_signed_64,
      .putx64 = kodo_putb64,
      .getx32 = kodo_getb32,
      .getx_signed_32 = kodo_getb_signed_32,
      .putx32 = kodo_putb32,
      .getx16 = kodo_getb16,
      .getx_signed_16 = kodo_getb_signed_16,
      .putx16 = kodo_putb16,
      .h_getx64 = kodo_getb64,
      .h_getx_signed_64 = kodo_getb_signed_64,
      .h_putx64 = kodo_putb64,
      .h_getx32 = kodo_getb32,
      .h_getx_signed_32 = kodo_getb_signed_32,
      .h_putx32 = kodo_putb32,
      .h_getx16 = kodo_getb16,
      .h_getx_signed_16 = kodo_getb_signed_16,
      .h_putx16 = kodo_putb16,
      .check_format = {_kodo_dummy_target, coff_object_p, _kodo_xcoff_archive_p, _kodo_dummy_target},
      .set_format = {kodo_false, _kodo_xcoff_mkobject, _kodo_generic_mkarchive, kodo_false},
      .write_contents = {kodo_false, coff_write_object_contents, _kodo_xcoff_write_archive_contents, kodo_false},
      .close_and_cleanup = _kodo_coff_close_and_cleanup,
      .free_cached_info = kodo_true,
      .new_section_hook = coff_new_section_hook,
      .get_section_contents = _kodo_generic_get_section_contents,
      .get_section_contents_in_window = _kodo_generic_get_section_contents_in_window,
      .copy_private_kodo_data = _kodo_xcoff_copy_private_kodo_data,
      .merge_private_kodo_data = kodo_true,
      .init_private_section_data = _kodo_generic_init_private_section_data,
      .copy_private_section_data = kodo_true,
      .copy_private_symbol_data = kodo_true,
      .copy_private_header_data = kodo_true,
      .set_private_flags = kodo_true,
      .print_private_kodo_data = kodo_true,
      .core_file_failing_command = _kodo_nocore_core_file_failing_command,
      .core_file_failing_signal = _kodo_nocore_core_file_failing_signal,
      .core_file_matches_executable_p = _kodo_nocore_core_file_matches_executable_p,
      .slurp_armap = _kodo_xcoff_slurp_armap,
      .slurp_extended_name_table = kodo_false,
      .construct_extended_name_table = kodo_false,
      .truncate_arname = kodo_dont_truncate_arname,
      .write_armap = _kodo_xcoff_write_armap,
      .read_ar_hdr = _kodo_xcoff_read_ar_hdr,
      .write_ar_hdr = _kodo_generic_write_ar_hdr,
      .openr_next_archived_file = _kodo_xcoff_openr_next_archived_file,
      .get_elt_at_index = _kodo_generic_get_elt_at_index,
      .stat_arch_elt = _kodo_xcoff_stat_arch_elt,
      .update_armap_timestamp = kodo_true,
      .get_symtab_upper_bound = coff_get_symtab_upper_bound,
      .canonicalize_symtab = coff_canonicalize_symtab,
      .make_empty_symbol = coff_make_empty_symbol,
      .print_symbol = coff_print_symbol,
      .get_symbol_info = coff_get_symbol_info,
      .is_local_label_name = _kodo_xcoff_is_local_label_name,
      .is_special_symbol = kodo_false,
      .get_lineno = coff_get_lineno,
      .find_nearest_line = coff_find_nearest_line,
      .find_line = _kodo_generic_find_line,
      .find_inliner_info = coff_find_inliner_info,
      .make_debug_symbol = coff_kodo_make_debug_symbol,
      .read_minisymbols = _kodo_generic_read_minisymbols,
      .minisymbol_to_symbol = _kodo_generic_minisymbol_to_symbol,
      .get_reloc_upper_bound = coff_get_reloc_upper_bound,
      .canonicalize_reloc = coff_canonicalize_reloc,
      .reloc_type_lookup = _kodo_xcoff_reloc_type_lookup,
      .reloc_name_lookup = _kodo_xcoff_reloc_name_lookup,
      .set_arch_mach = coff_set_arch_mach,
      .set_section_contents = coff_set_section_contents,
      .sizeof_headers = _kodo_xcoff_sizeof_headers,
      .get_relocated_section_contents = kodo_generic_get_relocated_section_contents,
      .relax_section = kodo_generic_relax_section,
      .link_hash_table_create = _kodo_xcoff_kodo_link_hash_table_create,
      .link_hash_table_free = _kodo_xcoff_kodo_link_hash_table_free,
      .link_add_symbols = _kodo_xcoff_kodo_link_add_symbols,
      .link_just_syms = _kodo_generic_link_just_syms,
      .copy_link_hash_symbol_type = _kodo_generic_copy_link_hash_symbol_type,
      .final_link = _kodo_xcoff_kodo_final_link,
      .link_split_section = _kodo_generic_link_split_section,
      .gc_sections = kodo_generic_gc_sections,
      .merge_sections = kodo_generic_merge_sections,
      .is_group_section = kodo_generic_is_group_section,
      .discard_group = kodo_generic_discard_group,
      .section_already_linked = _kodo_generic_section_already_linked,
      .define_common_symbol = _kodo_xcoff_define_common_symbol,
      .get_dynamic_symtab_upper_bound = _kodo_xcoff_get_dynamic_symtab_upper_bound,
      .canonicalize_dynamic_symtab = _kodo_xcoff_canonicalize_dynamic_symtab,
      .get_synthetic_symtab = _kodo_n1,
      .get_dynamic_reloc_upper_bound = _kodo_xcoff_get_dynamic_reloc_upper_bound,
      .canonicalize_dynamic_reloc = _kodo_xcoff_canonicalize_dynamic_reloc,
      .alternative_target = nullptr,
      .backend_data = (void *)backend,
  };
}

// The vector keeps the address of its back-end table rather than a copy, so that table must exist
// for as long as the vector is in use.
const kodo_target rs6000coff_vec = make_vector("aixcoff-rs6000", &kodo_xcoff_backend_data_rs6000);
const kodo_target pmac_xcoff_vec = make_vector("xcoff-powermac", &kodo_pmac_xcoff_backend_data);
