// PowerPC fixups: placing resolved values into the section bytes, choosing
// the relocation of an operand fixup, the relocation records handed to the
// library, code alignment with no-ops and the 64-bit symbol adjustments.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quill/safe-ctype.h"
#include "smithy/as.h"

namespace {

bool in_range(kodo_reloc_code code, kodo_reloc_code first, kodo_reloc_code last) {
  return code >= first && code <= last;
}

// A displacement symbol in the GOT (32-bit) or TOC (64-bit) section.
bool ppc_is_toc_sym(asm_symbol *sym) {
  const char *name = S_GET_SEGMENT(sym)->name;
  return strcmp(name, ppc_obj64 ? ".toc" : ".got") == 0;
}

uint64_t get_word(const char *where) { return target_big_endian ? kodo_getb32(where) : kodo_getl32(where); }

void put_word(uint64_t insn, char *where) {
  if (target_big_endian)
    kodo_putb32(insn, where);
  else
    kodo_putl32(insn, where);
}

// Under -mrelocatable every absolute address must be fixed up at load time,
// which only the sections the start-up code walks allow.
void ppc_elf_validate_fix(asm_fixup *fix, kodo_section *seg) {
  if (fix->done || fix->pcrel || shlib != SHLIB_MRELOCATABLE) return;
  // GOT and section offsets need no load-time fix-up.
  if (in_range(fix->code, KODO_RELOC_16_GOTOFF, KODO_RELOC_HI16_S_GOTOFF) ||
      in_range(fix->code, KODO_RELOC_16_BASEREL, KODO_RELOC_HI16_S_BASEREL))
    return;
  if ((seg->flags & SEC_LOAD) == 0) return;
  static const char *const exempt[] = {".got2",     ".dtors",    ".ctors", ".fixup", ".gcc_except_table",
                                       ".eh_frame", ".ex_shared"};
  for (const char *name : exempt)
    if (strcmp(seg->name, name) == 0) return;
  if ((seg->flags & (SEC_READONLY | SEC_CODE)) != 0 || fix->code != KODO_RELOC_CTOR)
    anvil_bad_where(fix->file, fix->line, _("Relocation cannot be done when using -mrelocatable"));
}

void write_field(asm_fixup *fix, uint64_t value, int n) {
  md_number_to_chars(fix->frag->literal + fix->where, value, n);
}

void cannot_emit_pcrel(asm_fixup *fix) {
  if (fix->add_symbol != nullptr)
    anvil_bad_where(fix->file, fix->line, _("cannot emit PC relative %s relocation against %s"),
                    kodo_get_reloc_code_name(fix->code), S_GET_NAME(fix->add_symbol));
  else
    anvil_bad_where(fix->file, fix->line, _("cannot emit PC relative %s relocation"),
                    kodo_get_reloc_code_name(fix->code));
}

void not_pcrel(asm_fixup *fix) {
  if (fix->pcrel) anvil_abort(__FILE__, __LINE__, "md_apply_fix");
}

// The fields that hold an offset from a small-data base (or from the
// pointer the linker makes in a small-data area): only the linker knows the
// base, so even a value the assembler knows in full stays a relocation.
bool ppc_base_relative(kodo_reloc_code code) {
  switch (code) {
    case KODO_RELOC_GPREL16:
    case KODO_RELOC_PPC_EMB_SDAI16:
    case KODO_RELOC_PPC_EMB_SDA2I16:
    case KODO_RELOC_PPC_EMB_SDA2REL:
    case KODO_RELOC_PPC_EMB_SDA21:
    case KODO_RELOC_PPC_EMB_RELSDA: return true;
    default: return false;
  }
}

// The fields that hold the offset of the GOT or PLT entry of their symbol,
// or the symbol's offset from the TOC base: the linker places the entry or
// the base, so even a symbol of known value stays in the relocation.
bool ppc_entry_relative(kodo_reloc_code code) {
  switch (code) {
    case KODO_RELOC_PPC_TOC16:
    case KODO_RELOC_PPC64_TOC16_LO:
    case KODO_RELOC_PPC64_TOC16_HI:
    case KODO_RELOC_PPC64_TOC16_HA:
    case KODO_RELOC_PPC64_GOT16_DS:
    case KODO_RELOC_PPC64_GOT16_LO_DS:
    case KODO_RELOC_PPC64_PLT16_LO_DS:
    case KODO_RELOC_PPC64_TOC16_DS:
    case KODO_RELOC_PPC64_TOC16_LO_DS:
    case KODO_RELOC_PPC64_PLTGOT16_DS:
    case KODO_RELOC_PPC64_PLTGOT16_LO_DS: return true;
    default:
      return in_range(code, KODO_RELOC_16_GOTOFF, KODO_RELOC_HI16_S_GOTOFF) ||
             in_range(code, KODO_RELOC_LO16_PLTOFF, KODO_RELOC_HI16_S_PLTOFF) ||
             in_range(code, KODO_RELOC_PPC64_PLTGOT16, KODO_RELOC_PPC64_PLTGOT16_HA);
  }
}

// Thread-local fields, which name a thread-local symbol.
bool ppc_thread_local(kodo_reloc_code code) {
  return in_range(code, KODO_RELOC_PPC_TLS, KODO_RELOC_PPC64_DTPREL16_HIGHESTA);
}

uint64_t ppc_hi(uint64_t v) { return (v >> 16) & 0xffff; }

// The pc-relative code of an address field's code (the code itself when
// there is none).
kodo_reloc_code pcrel_code(kodo_reloc_code code) {
  switch (code) {
    case KODO_RELOC_64: return KODO_RELOC_64_PCREL;
    case KODO_RELOC_32: return KODO_RELOC_32_PCREL;
    case KODO_RELOC_16: return KODO_RELOC_16_PCREL;
    case KODO_RELOC_HI16: return KODO_RELOC_HI16_PCREL;
    case KODO_RELOC_HI16_S: return KODO_RELOC_HI16_S_PCREL;
    case KODO_RELOC_LO16: return KODO_RELOC_LO16_PCREL;
    default: return code;
  }
}
uint64_t ppc_ha(uint64_t v) { return ppc_hi(v + 0x8000); }

// Places the resolved value of an operand fixup and, when a symbol remains,
// chooses the relocation of the operand's field.  False when the fixup is
// finished.
bool apply_operand_fix(asm_fixup *fix, uint64_t value) {
  unsigned opindex = fix->code - KODO_RELOC_UNUSED;
  const powerpc_operand *operand = &powerpc_operands[opindex];

  char *where = fix->frag->literal + fix->where;
  uint64_t insn = get_word(where);
  insn = ppc_insert_operand(insn, operand, static_cast<int64_t>(value), fix->target_data, fix->file, fix->line);
  put_word(insn, where);

  if (fix->done) return false;
  if (fix->add_symbol == nullptr) anvil_abort(__FILE__, __LINE__, "md_apply_fix");

  if ((operand->flags & PPC_OPERAND_RELATIVE) != 0 && operand->bitm == 0x3fffffc && operand->shift == 0)
    fix->code = KODO_RELOC_PPC_B26;
  else if ((operand->flags & PPC_OPERAND_RELATIVE) != 0 && operand->bitm == 0xfffc && operand->shift == 0)
    fix->code = KODO_RELOC_PPC_B16;
  else if ((operand->flags & PPC_OPERAND_ABSOLUTE) != 0 && operand->bitm == 0x3fffffc && operand->shift == 0)
    fix->code = KODO_RELOC_PPC_BA26;
  else if ((operand->flags & PPC_OPERAND_ABSOLUTE) != 0 && operand->bitm == 0xfffc && operand->shift == 0)
    fix->code = KODO_RELOC_PPC_BA16;
  else if ((operand->flags & PPC_OPERAND_PARENS) != 0 && (operand->bitm & 0xfff0) == 0xfff0 &&
           (operand->bitm & ~uint32_t{0xffff}) == 0 && operand->shift == 0) {
    bool ds = ppc_obj64 && (operand->flags & PPC_OPERAND_DS) != 0;
    if (ppc_is_toc_sym(fix->add_symbol))
      fix->code = ds ? KODO_RELOC_PPC64_TOC16_DS : KODO_RELOC_PPC_TOC16;
    else
      fix->code = ds ? KODO_RELOC_PPC64_ADDR16_DS : KODO_RELOC_16;
    fix->size = 2;
    if (target_big_endian) fix->where += 2;
  } else {
    const char *sfile;
    unsigned sline;
    if (expr_symbol_where(fix->add_symbol, &sfile, &sline))
      anvil_bad_where(fix->file, fix->line, _("unresolved expression that must be resolved"));
    else
      anvil_bad_where(fix->file, fix->line, _("unsupported relocation against %s"), S_GET_NAME(fix->add_symbol));
    fix->done = 1;
    return false;
  }
  return true;
}

}  // namespace

void md_apply_fix(asm_fixup *fix, uint64_t *valp, kodo_section *seg) {
  uint64_t value = *valp;

  // RELA output: a pc-relative relocation carries the whole addend.  An
  // offset from a small-data base of a value without symbol (an absolute
  // symbol's, a difference's) is relocated against the absolute section.
  // A GOT, PLT, TOC or thread-local field of a value without symbol (a
  // difference of labels) has no entry the linker could find: refused.
  if (fix->add_symbol != nullptr) {
    if (fix->pcrel) value += fix->frag->address + fix->where;
  } else if (fix->sub_symbol == nullptr && (ppc_entry_relative(fix->code) || ppc_thread_local(fix->code))) {
    const kodo_reloc_howto *howto = kodo_reloc_type_lookup(stdoutput, fix->code);
    anvil_bad_where(fix->file, fix->line, _("cannot emit %s relocation without a symbol"),
                    howto != nullptr ? howto->name : kodo_get_reloc_code_name(fix->code));
    fix->done = 1;
    return;
  } else if (!ppc_base_relative(fix->code)) {
    fix->done = 1;
  }

  if (fix->sub_symbol != nullptr) anvil_bad_where(fix->file, fix->line, _("expression too complex"));

  if (fix->code >= KODO_RELOC_UNUSED) {
    if (!apply_operand_fix(fix, value)) return;
  } else {
    ppc_elf_validate_fix(fix, seg);
    kodo_reloc_code code = fix->code;
    if (code == KODO_RELOC_CTOR) code = ppc_obj64 ? KODO_RELOC_64 : KODO_RELOC_32;
    // A pc-relative value of an address field becomes the pc-relative code.
    if (fix->pcrel && pcrel_code(code) != code) fix->code = pcrel_code(code);

    switch (code) {
      case KODO_RELOC_64:
      case KODO_RELOC_64_PCREL: write_field(fix, value, 8); break;

      case KODO_RELOC_32:
      case KODO_RELOC_32_PCREL:
      case KODO_RELOC_RVA:
      case KODO_RELOC_PPC_EMB_NADDR32:
      // The other 4-byte fields of the suffixes: the linker computes them.
      case KODO_RELOC_32_PLT_PCREL:
      case KODO_RELOC_PPC_COPY:
      case KODO_RELOC_PPC_GLOB_DAT: write_field(fix, value, 4); break;

      case KODO_RELOC_16:
      case KODO_RELOC_16_PCREL:
      case KODO_RELOC_LO16:
      case KODO_RELOC_LO16_PCREL: write_field(fix, value, 2); break;

      case KODO_RELOC_8:
        if (fix->pcrel) {
          if (fix->add_symbol)
            anvil_bad_where(fix->file, fix->line, _("Unable to handle reference to symbol %s"),
                            S_GET_NAME(fix->add_symbol));
          else
            anvil_bad_where(fix->file, fix->line, _("Unable to resolve expression"));
          fix->done = 1;
        } else {
          write_field(fix, value, 1);
        }
        break;

      case KODO_RELOC_16_GOT_PCREL:
      case KODO_RELOC_16_GOTOFF:
      case KODO_RELOC_LO16_GOTOFF:
      case KODO_RELOC_HI16_GOTOFF:
      case KODO_RELOC_HI16_S_GOTOFF:
      case KODO_RELOC_16_BASEREL:
      case KODO_RELOC_LO16_BASEREL:
      case KODO_RELOC_HI16_BASEREL:
      case KODO_RELOC_HI16_S_BASEREL:
      case KODO_RELOC_GPREL16:
      case KODO_RELOC_PPC_TOC16:
      case KODO_RELOC_PPC_EMB_NADDR16:
      case KODO_RELOC_PPC_EMB_NADDR16_LO:
      case KODO_RELOC_PPC_EMB_NADDR16_HI:
      case KODO_RELOC_PPC_EMB_NADDR16_HA:
      case KODO_RELOC_PPC_EMB_SDAI16:
      case KODO_RELOC_PPC_EMB_SDA2I16:
      case KODO_RELOC_PPC_EMB_SDA2REL:
      case KODO_RELOC_PPC_EMB_RELSEC16:
      case KODO_RELOC_PPC_EMB_RELST_LO:
      case KODO_RELOC_PPC_EMB_RELST_HI:
      case KODO_RELOC_PPC_EMB_RELST_HA:
      case KODO_RELOC_PPC_EMB_RELSDA:
      case KODO_RELOC_PPC64_TOC16_LO:
      case KODO_RELOC_PPC64_TOC16_HI:
      case KODO_RELOC_PPC64_TOC16_HA:
      case KODO_RELOC_LO16_PLTOFF:
      case KODO_RELOC_HI16_PLTOFF:
      case KODO_RELOC_HI16_S_PLTOFF:
        if (fix->pcrel) cannot_emit_pcrel(fix);
        write_field(fix, value, 2);
        break;

      case KODO_RELOC_24_PLT_PCREL:
      case KODO_RELOC_PPC_LOCAL24PC:
        // These patch a branch displacement; data (.long x@plt) has none.
        if (!fix->pcrel && !fix->done) {
          anvil_bad_where(fix->file, fix->line, _("unsupported relocation against %s"), S_GET_NAME(fix->add_symbol));
          fix->done = 1;
          break;
        }
        if (fix->done) {
          char *where = fix->frag->literal + fix->where;
          uint64_t insn = get_word(where);
          int64_t v = static_cast<int64_t>(value);
          if ((value & 3) != 0) anvil_bad_where(fix->file, fix->line, _("must branch to an address a multiple of 4"));
          if (v < -0x2000000 || v > 0x1fffffc)
            anvil_bad_where(fix->file, fix->line, _("@local or @plt branch destination is too far away, %ld bytes"),
                            static_cast<long>(v));
          put_word(insn | (value & 0x3fffffc), where);
        }
        break;

      case KODO_RELOC_HI16:
      case KODO_RELOC_HI16_PCREL: write_field(fix, ppc_hi(value), 2); break;

      case KODO_RELOC_HI16_S:
      case KODO_RELOC_HI16_S_PCREL: write_field(fix, ppc_ha(value), 2); break;

      case KODO_RELOC_PPC_B16_BRTAKEN:
      case KODO_RELOC_PPC_B16_BRNTAKEN:
      case KODO_RELOC_PPC_BA16_BRTAKEN:
      case KODO_RELOC_PPC_BA16_BRNTAKEN:
      case KODO_RELOC_PPC_TLS:
      case KODO_RELOC_PPC_TLSGD:
      case KODO_RELOC_PPC_TLSLD: break;

      case KODO_RELOC_PPC_EMB_SDA21:
        // The relocation covers the whole word; the value is its low half.
        not_pcrel(fix);
        md_number_to_chars(fix->frag->literal + fix->where + (target_big_endian ? 2 : 0), value, 2);
        break;

      case KODO_RELOC_PPC64_HIGHER:
      case KODO_RELOC_PPC64_HIGHER_S:
      case KODO_RELOC_PPC64_HIGHEST:
      case KODO_RELOC_PPC64_HIGHEST_S: {
        // Bits 32-47 or 48-63, of the value or of the value rounded for a
        // sign-extended lower half.
        not_pcrel(fix);
        bool adjusted = code == KODO_RELOC_PPC64_HIGHER_S || code == KODO_RELOC_PPC64_HIGHEST_S;
        int shift = (code == KODO_RELOC_PPC64_HIGHER || code == KODO_RELOC_PPC64_HIGHER_S) ? 32 : 48;
        write_field(fix, ((value + (adjusted ? 0x8000 : 0)) >> shift) & 0xffff, 2);
        break;
      }

      case KODO_RELOC_PPC64_TOC:
      case KODO_RELOC_VTABLE_ENTRY: fix->done = 0; break;

      case KODO_RELOC_VTABLE_INHERIT:
        fix->done = 0;
        if (fix->add_symbol && !S_IS_DEFINED(fix->add_symbol) && !S_IS_WEAK(fix->add_symbol))
          S_SET_WEAK(fix->add_symbol);
        break;

      default:
        if (in_range(code, KODO_RELOC_PPC64_ADDR16_DS, KODO_RELOC_PPC64_PLTGOT16_LO_DS)) {
          // The low two (lq: four) bits of the field belong to the opcode.
          not_pcrel(fix);
          char *where = fix->frag->literal + fix->where;
          uint64_t val = target_big_endian ? kodo_getb32(where - 2) : kodo_getl32(where);
          uint64_t mask = 0xfffc;
          if ((ppc_cpu & PPC_OPCODE_POWER4) != 0 && (val & (0x3fu << 26)) == (56u << 26)) mask = 0xfff0;
          val |= value & mask;
          if (target_big_endian)
            kodo_putb16(val, where);
          else
            kodo_putl16(val, where);
        } else if (in_range(code, KODO_RELOC_PPC_DTPMOD, KODO_RELOC_PPC64_DTPREL16_HIGHESTA)) {
          // Thread-local offsets are computed by the linker.  A fixup left
          // without a symbol (an expression already reported as one that
          // cannot be resolved) has none to mark.
          if (fix->add_symbol) S_SET_THREAD_LOCAL(fix->add_symbol);
        } else {
          fprintf(stderr, _("Smithy failure, reloc value %d\n"), static_cast<int>(fix->code));
          fflush(stderr);
          anvil_abort(__FILE__, __LINE__, "md_apply_fix");
        }
        break;
    }
  }

  // The section contents matter only for resolved fixups; the linker
  // checks the fields of relocations.
  fix->addnumber = value;
  if (!fix->done) fix->no_overflow = 1;
}

kodo_reloc *tc_gen_reloc(kodo_section *, asm_fixup *fix) {
  const kodo_reloc_howto *howto = kodo_reloc_type_lookup(stdoutput, fix->code);
  if (howto == nullptr) {
    anvil_bad_where(fix->file, fix->line, _("reloc %d not supported by object file format"),
                    static_cast<int>(fix->code));
    return nullptr;
  }
  kodo_reloc *reloc = static_cast<kodo_reloc *>(obstack_alloc(&notes, sizeof *reloc));
  reloc->sym_ptr_ptr = static_cast<kodo_symbol **>(obstack_alloc(&notes, sizeof(kodo_symbol *)));
  *reloc->sym_ptr_ptr = symbol_get_kodosym(fix->add_symbol);
  reloc->address = fix->frag->address + fix->where;
  reloc->howto = howto;
  reloc->addend = fix->addnumber;
  return reloc;
}

int ppc_force_relocation(asm_fixup *fix) {
  switch (fix->code) {
    case KODO_RELOC_PPC_B16_BRTAKEN:
    case KODO_RELOC_PPC_B16_BRNTAKEN:
    case KODO_RELOC_PPC_BA16_BRTAKEN:
    case KODO_RELOC_PPC_BA16_BRNTAKEN:
    case KODO_RELOC_24_PLT_PCREL:
    case KODO_RELOC_PPC64_TOC: return 1;
    default: break;
  }
  if (ppc_entry_relative(fix->code) || ppc_thread_local(fix->code)) return 1;
  return generic_force_reloc(fix);
}

int ppc_fix_adjustable(asm_fixup *fix) {
  switch (fix->code) {
    case KODO_RELOC_16_GOTOFF:
    case KODO_RELOC_LO16_GOTOFF:
    case KODO_RELOC_HI16_GOTOFF:
    case KODO_RELOC_HI16_S_GOTOFF:
    case KODO_RELOC_GPREL16:
    case KODO_RELOC_VTABLE_INHERIT:
    case KODO_RELOC_VTABLE_ENTRY: return 0;
    default: return !ppc_thread_local(fix->code);
  }
}

kodo_vma md_pcrel_from_section(asm_fixup *fix, kodo_section *) {
  return fix->frag->address + static_cast<kodo_vma>(fix->where);
}

void ppc_handle_align(asm_frag *frag) {
  uint64_t count = frag->next->address - (frag->address + frag->fix);
  if (count == 0 || (count & 3) != 0) return;

  char *dest = frag->literal + frag->fix;
  frag->var = 4;
  md_number_to_chars(dest, 0x60000000, 4);

  // POWER6 and POWER7 end the padding with a group-ending no-op: a fill frag
  // of one such word takes the place of the last one.
  if ((ppc_cpu & (PPC_OPCODE_POWER6 | PPC_OPCODE_POWER7)) != 0 && count > 4) {
    asm_frag *group_nop = static_cast<asm_frag *>(xmalloc(sizeof(asm_frag) + 4));
    memcpy(group_nop, frag, sizeof(asm_frag));
    group_nop->address = frag->next->address - 4;
    group_nop->fix = 0;
    group_nop->var = 4;
    group_nop->offset = 1;
    group_nop->kind = frag_kind::fill;
    group_nop->next = frag->next;
    frag->next = group_nop;
    md_number_to_chars(group_nop->literal, (ppc_cpu & PPC_OPCODE_POWER7) ? 0x60420000 : 0x60210000, 4);
  }
}

void ppc_frob_file_before_adjust() {
  if (!ppc_obj64) return;

  // A weak undefined function whose code entry ".name" is referenced stays.
  for (asm_symbol *sym = symbol_rootP; sym; sym = symbol_next(sym)) {
    const char *name = S_GET_NAME(sym);
    if (name[0] == '.' || !S_IS_WEAK(sym) || S_IS_DEFINED(sym)) continue;
    size_t len = strlen(name) + 1;
    char *dotname = static_cast<char *>(xmalloc(len + 1));
    dotname[0] = '.';
    memcpy(dotname + 1, name, len);
    asm_symbol *dotsym = symbol_find_noref(dotname, 1);
    free(dotname);
    if (dotsym != nullptr && (symbol_used_p(dotsym) || symbol_used_in_reloc_p(dotsym))) symbol_mark_used(sym);
  }

  kodo_section *toc = kodo_get_section_by_name(stdoutput, ".toc");
  if (toc != nullptr && toc->size > 0x10000) anvil_warn(_("TOC section size exceeds 64k"));

  asm_symbol *toc_sym = symbol_find(".TOC.");
  if (toc_sym != nullptr) symbol_remove(toc_sym, &symbol_rootP, &symbol_lastP);
}
