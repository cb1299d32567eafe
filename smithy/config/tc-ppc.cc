// The PowerPC target layer, in the least form the generic assembler needs:
// output format, byte order, number and float conversion, the fixup and
// relocation hooks for data, and code-alignment padding.  The options, CPU
// dialects, registers, the target's directives and the instruction
// assembler come with the PowerPC layer itself; until then every mnemonic is
// unrecognized.
#include "smithy/as.h"
#include "quill/getopt.h"

const char ppc_symbol_chars[] = "%[";
const char *ppc_comment_chars = "#";
const char ppc_line_comment_chars[] = "#";
const char ppc_line_separator_chars[] = ";";

const pseudo_op_entry md_pseudo_table[] = {{nullptr, nullptr, 0}};
const char md_shortopts[] = "b:l:usm:K:VQ:";
const long_option md_longopts[] = {{nullptr, no_argument, nullptr, 0}};
const size_t md_longopts_size = 0;

int md_parse_option(int, const char *) { return 0; }
void md_show_usage(FILE *) {}

const char *ppc_target_format() { return "elf32-powerpc"; }
kodo_architecture ppc_arch() { return kodo_arch_powerpc; }
unsigned long ppc_mach() { return kodo_mach_ppc; }

int ppc_cie_data_alignment;

void md_begin() {
  target_big_endian = 1;
  ppc_cie_data_alignment = kodo_arch_bits_per_address(stdoutput) == 64 ? -8 : -4;
}

int tc_ppc_regname_to_dw2regnum(const char *name) {
  static const struct {
    const char *name;
    int dw2regnum;
  } regnames[] = {{"sp", 1},   {"r.sp", 1},  {"rtoc", 2},    {"r.toc", 2},  {"mq", 64},
                  {"lr", 65},  {"ctr", 66},  {"ap", 67},     {"cr", 70},    {"xer", 76},
                  {"vrsave", 109}, {"vscr", 110}, {"spe_acc", 111}, {"spefscr", 112}};
  for (const auto &row : regnames)
    if (strcmp(row.name, name) == 0) return row.dw2regnum;

  const char *p = name + 1;
  if (name[0] == 'c' && name[1] == 'r') {
    p = name + 2;
    if (*p == '.') ++p;
    if (*p >= '0' && *p <= '7' && p[1] == '\0') return 68 + (*p - '0');
    return -1;
  }
  int base;
  switch (name[0]) {
    case 'r': base = 0; break;
    case 'f': base = 32; break;
    case 'v': base = 77; break;
    default: return -1;
  }
  if (*p == '.') ++p;
  if (*p < '0' || *p > '9') return -1;
  int number = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    number = number * 10 + (*p - '0');
    if (number >= 32) return -1;
  }
  return *p == '\0' ? base + number : -1;
}

void ppc_cfi_frame_initial_instructions() { cfi_add_CFA_def_cfa(1, 0); }

void md_assemble(char *str) {
  char *end = str;
  while (*end && *end != ' ' && *end != '\t') ++end;
  *end = '\0';
  anvil_bad(_("Unrecognized opcode: `%s'"), str);
}

void md_number_to_chars(char *buf, kodo_vma value, int n) {
  if (target_big_endian)
    number_to_chars_bigendian(buf, value, n);
  else
    number_to_chars_littleendian(buf, value, n);
}

const char *md_atof(int type, char *lit, int *size) { return ieee_md_atof(type, lit, size, target_big_endian); }

asm_symbol *md_undefined_symbol(const char *) { return nullptr; }
kodo_vma md_section_align(kodo_section *, kodo_vma size) { return size; }
void md_convert_frag(kodo_file *, kodo_section *, asm_frag *) { anvil_abort(__FILE__, __LINE__, "md_convert_frag"); }
int md_estimate_size_before_relax(asm_frag *, kodo_section *) {
  anvil_abort(__FILE__, __LINE__, "md_estimate_size_before_relax");
}

// Condition-register names exist only inside instruction operands.
int ppc_parse_name(const char *, asm_expression *) { return 0; }

uint64_t ppc_fix_dialect() { return 0; }

kodo_vma md_pcrel_from_section(asm_fixup *fix, kodo_section *) {
  return fix->frag->address + static_cast<kodo_vma>(fix->where);
}

static bool tls_code(kodo_reloc_code code) {
  return code >= KODO_RELOC_PPC_TLS && code <= KODO_RELOC_PPC64_DTPREL16_HIGHESTA;
}

int ppc_force_relocation(asm_fixup *fix) {
  switch (fix->code) {
    case KODO_RELOC_24_PLT_PCREL:
    case KODO_RELOC_PPC_B16_BRTAKEN:
    case KODO_RELOC_PPC_B16_BRNTAKEN:
    case KODO_RELOC_PPC_BA16_BRTAKEN:
    case KODO_RELOC_PPC_BA16_BRNTAKEN:
    case KODO_RELOC_PPC64_TOC:
      return 1;
    default:
      if (tls_code(fix->code)) return 1;
      return generic_force_reloc(fix);
  }
}

int ppc_fix_adjustable(asm_fixup *fix) {
  switch (fix->code) {
    case KODO_RELOC_16_GOTOFF:
    case KODO_RELOC_LO16_GOTOFF:
    case KODO_RELOC_HI16_GOTOFF:
    case KODO_RELOC_HI16_S_GOTOFF:
    case KODO_RELOC_GPREL16:
    case KODO_RELOC_VTABLE_INHERIT:
    case KODO_RELOC_VTABLE_ENTRY:
      return 0;
    default:
      return !tls_code(fix->code);
  }
}

void md_apply_fix(asm_fixup *fix, kodo_vma *valP, kodo_section *) {
  kodo_vma value = *valP;
  if (!fix->add_symbol)
    fix->done = 1;
  else if (fix->pcrel)
    value += fix->frag->address + static_cast<kodo_vma>(fix->where);
  if (fix->sub_symbol) anvil_bad_where(fix->file, fix->line, _("expression too complex"));

  char *where = fix->frag->literal + fix->where;
  switch (fix->code) {
    case KODO_RELOC_64:
      if (fix->pcrel) fix->code = KODO_RELOC_64_PCREL;
      md_number_to_chars(where, value, 8);
      break;
    case KODO_RELOC_32:
      if (fix->pcrel) fix->code = KODO_RELOC_32_PCREL;
      md_number_to_chars(where, value, 4);
      break;
    case KODO_RELOC_16:
      if (fix->pcrel) fix->code = KODO_RELOC_16_PCREL;
      md_number_to_chars(where, value, 2);
      break;
    case KODO_RELOC_8:
      if (fix->pcrel) {
        if (fix->add_symbol)
          anvil_bad_where(fix->file, fix->line, _("Unable to handle reference to symbol %s"),
                          S_GET_NAME(fix->add_symbol));
        else
          anvil_bad_where(fix->file, fix->line, _("Unable to resolve expression"));
        fix->done = 1;
      } else {
        md_number_to_chars(where, value, 1);
      }
      break;
    case KODO_RELOC_64_PCREL:
      md_number_to_chars(where, value, 8);
      break;
    case KODO_RELOC_32_PCREL:
    case KODO_RELOC_RVA:
      md_number_to_chars(where, value, 4);
      break;
    case KODO_RELOC_16_PCREL:
      md_number_to_chars(where, value, 2);
      break;
    default:
      fprintf(stderr, _("Smithy failure, reloc value %d\n"), static_cast<int>(fix->code));
      anvil_abort(__FILE__, __LINE__, "md_apply_fix");
  }
  fix->addnumber = static_cast<int64_t>(value);
  if (!fix->done) fix->no_overflow = 1;
}

kodo_reloc *tc_gen_reloc(kodo_section *, asm_fixup *fix) {
  const kodo_reloc_howto *howto = kodo_reloc_type_lookup(stdoutput, fix->code);
  if (!howto) {
    anvil_bad_where(fix->file, fix->line, _("reloc %d not supported by object file format"),
                    static_cast<int>(fix->code));
    return nullptr;
  }
  auto *reloc = static_cast<kodo_reloc *>(obstack_alloc(&notes, sizeof(kodo_reloc)));
  reloc->sym_ptr_ptr = static_cast<kodo_symbol **>(obstack_alloc(&notes, sizeof(kodo_symbol *)));
  *reloc->sym_ptr_ptr = symbol_get_kodosym(fix->add_symbol);
  reloc->address = fix->frag->address + static_cast<kodo_vma>(fix->where);
  reloc->howto = howto;
  reloc->addend = static_cast<kodo_vma>(fix->addnumber);
  return reloc;
}

// Code alignment is padded with no-op instructions.
void ppc_handle_align(asm_frag *frag) {
  kodo_vma count = frag->next->address - frag->address - static_cast<kodo_vma>(frag->fix);
  if (count != 0 && (count & 3) == 0) {
    char *dest = frag->literal + frag->fix;
    frag->var = 4;
    md_number_to_chars(dest, 0x60000000, 4);
  }
}

void ppc_frob_file_before_adjust() {}
void ppc_cleanup() {}
