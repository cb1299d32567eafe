// PowerPC instruction assembly: mnemonic lookup, operand parsing and
// placement with range checks, "@" relocation suffixes, assembler macros,
// and the fixups of operands whose values are not yet known.
#include <cstring>
#include <string>
#include <vector>
#include <strings.h>

#include "kodo/elf/ppc.h"
#include "quill/safe-ctype.h"
#include "smithy/as.h"

namespace {

// A value of one instruction that becomes a fixup once the word is emitted.
struct ppc_fixup {
  // A copy of the parsed operand, since the parser's own variable is gone by the time the word is
  // emitted and the fixup is made.
  asm_expression exp;
  // Index into powerpc_operands. For an operand without suffix it is also added to
  // KODO_RELOC_UNUSED to form the code of the fixup.
  int opindex;
  // KODO_RELOC_UNUSED when no suffix was written, which leaves the choice of relocation to
  // md_apply_fix.
  kodo_reloc_code reloc;
};

// The size of the array in md_assemble; add_fixup stops the assembly rather than write beyond it.
constexpr int MAX_INSN_FIXUPS = 5;

// One "@" suffix: its text, its use in 32-bit and 64-bit output, its code.
struct suffix_map {
  const char *string;
  // Length without the closing NUL. The zero in the last row ends the search in ppc_elf_suffix.
  unsigned length;
  bool valid32;
  bool valid64;
  kodo_reloc_code reloc;
};

// sizeof of a literal counts its NUL, hence the subtraction: "got@l" gives 5.
#define MAP(text, v32, v64, code) \
  { text, sizeof(text) - 1, v32, v64, code }
#define MAP32(text, code) MAP(text, true, false, code)
#define MAP64(text, code) MAP(text, false, true, code)
#define MAPBOTH(text, code) MAP(text, true, true, code)

// The order of the rows does not matter, because the lookup compares lengths as well as text:
// "got" never matches the start of "got@l". A suffix of several parts needs a row of its own, as
// nothing combines the parts.
const suffix_map mapping[] = {
    MAPBOTH("l", KODO_RELOC_LO16),
    MAPBOTH("h", KODO_RELOC_HI16),
    MAPBOTH("ha", KODO_RELOC_HI16_S),
    MAPBOTH("brtaken", KODO_RELOC_PPC_B16_BRTAKEN),
    MAPBOTH("brntaken", KODO_RELOC_PPC_B16_BRNTAKEN),
    MAPBOTH("got", KODO_RELOC_16_GOTOFF),
    MAPBOTH("got@l", KODO_RELOC_LO16_GOTOFF),
    MAPBOTH("got@h", KODO_RELOC_HI16_GOTOFF),
    MAPBOTH("got@ha", KODO_RELOC_HI16_S_GOTOFF),
    MAPBOTH("plt@l", KODO_RELOC_LO16_PLTOFF),
    MAPBOTH("plt@h", KODO_RELOC_HI16_PLTOFF),
    MAPBOTH("plt@ha", KODO_RELOC_HI16_S_PLTOFF),
    MAPBOTH("copy", KODO_RELOC_PPC_COPY),
    MAPBOTH("globdat", KODO_RELOC_PPC_GLOB_DAT),
    MAPBOTH("sectoff", KODO_RELOC_16_BASEREL),
    MAPBOTH("sectoff@l", KODO_RELOC_LO16_BASEREL),
    MAPBOTH("sectoff@h", KODO_RELOC_HI16_BASEREL),
    MAPBOTH("sectoff@ha", KODO_RELOC_HI16_S_BASEREL),
    MAPBOTH("tls", KODO_RELOC_PPC_TLS),
    MAPBOTH("dtpmod", KODO_RELOC_PPC_DTPMOD),
    MAPBOTH("dtprel", KODO_RELOC_PPC_DTPREL),
    MAPBOTH("dtprel@l", KODO_RELOC_PPC_DTPREL16_LO),
    MAPBOTH("dtprel@h", KODO_RELOC_PPC_DTPREL16_HI),
    MAPBOTH("dtprel@ha", KODO_RELOC_PPC_DTPREL16_HA),
    MAPBOTH("tprel", KODO_RELOC_PPC_TPREL),
    MAPBOTH("tprel@l", KODO_RELOC_PPC_TPREL16_LO),
    MAPBOTH("tprel@h", KODO_RELOC_PPC_TPREL16_HI),
    MAPBOTH("tprel@ha", KODO_RELOC_PPC_TPREL16_HA),
    MAPBOTH("got@tlsgd", KODO_RELOC_PPC_GOT_TLSGD16),
    MAPBOTH("got@tlsgd@l", KODO_RELOC_PPC_GOT_TLSGD16_LO),
    MAPBOTH("got@tlsgd@h", KODO_RELOC_PPC_GOT_TLSGD16_HI),
    MAPBOTH("got@tlsgd@ha", KODO_RELOC_PPC_GOT_TLSGD16_HA),
    MAPBOTH("got@tlsld", KODO_RELOC_PPC_GOT_TLSLD16),
    MAPBOTH("got@tlsld@l", KODO_RELOC_PPC_GOT_TLSLD16_LO),
    MAPBOTH("got@tlsld@h", KODO_RELOC_PPC_GOT_TLSLD16_HI),
    MAPBOTH("got@tlsld@ha", KODO_RELOC_PPC_GOT_TLSLD16_HA),
    MAPBOTH("got@dtprel", KODO_RELOC_PPC_GOT_DTPREL16),
    MAPBOTH("got@dtprel@l", KODO_RELOC_PPC_GOT_DTPREL16_LO),
    MAPBOTH("got@dtprel@h", KODO_RELOC_PPC_GOT_DTPREL16_HI),
    MAPBOTH("got@dtprel@ha", KODO_RELOC_PPC_GOT_DTPREL16_HA),
    MAPBOTH("got@tprel", KODO_RELOC_PPC_GOT_TPREL16),
    MAPBOTH("got@tprel@l", KODO_RELOC_PPC_GOT_TPREL16_LO),
    MAPBOTH("got@tprel@h", KODO_RELOC_PPC_GOT_TPREL16_HI),
    MAPBOTH("got@tprel@ha", KODO_RELOC_PPC_GOT_TPREL16_HA),
    MAP32("fixup", KODO_RELOC_CTOR),
    MAP32("plt", KODO_RELOC_24_PLT_PCREL),
    MAP32("pltrel24", KODO_RELOC_24_PLT_PCREL),
    MAP32("local24pc", KODO_RELOC_PPC_LOCAL24PC),
    MAP32("local", KODO_RELOC_PPC_LOCAL24PC),
    MAP32("pltrel", KODO_RELOC_32_PLT_PCREL),
    MAP32("sdarel", KODO_RELOC_GPREL16),
    MAP32("naddr", KODO_RELOC_PPC_EMB_NADDR32),
    MAP32("naddr16", KODO_RELOC_PPC_EMB_NADDR16),
    MAP32("naddr@l", KODO_RELOC_PPC_EMB_NADDR16_LO),
    MAP32("naddr@h", KODO_RELOC_PPC_EMB_NADDR16_HI),
    MAP32("naddr@ha", KODO_RELOC_PPC_EMB_NADDR16_HA),
    MAP32("sdai16", KODO_RELOC_PPC_EMB_SDAI16),
    MAP32("sda2rel", KODO_RELOC_PPC_EMB_SDA2REL),
    MAP32("sda2i16", KODO_RELOC_PPC_EMB_SDA2I16),
    MAP32("sda21", KODO_RELOC_PPC_EMB_SDA21),
    MAP32("mrkref", KODO_RELOC_PPC_EMB_MRKREF),
    MAP32("relsect", KODO_RELOC_PPC_EMB_RELSEC16),
    MAP32("relsect@l", KODO_RELOC_PPC_EMB_RELST_LO),
    MAP32("relsect@h", KODO_RELOC_PPC_EMB_RELST_HI),
    MAP32("relsect@ha", KODO_RELOC_PPC_EMB_RELST_HA),
    MAP32("bitfld", KODO_RELOC_PPC_EMB_BIT_FLD),
    MAP32("relsda", KODO_RELOC_PPC_EMB_RELSDA),
    MAP32("xgot", KODO_RELOC_PPC_TOC16),
    MAP64("higher", KODO_RELOC_PPC64_HIGHER),
    MAP64("highera", KODO_RELOC_PPC64_HIGHER_S),
    MAP64("highest", KODO_RELOC_PPC64_HIGHEST),
    MAP64("highesta", KODO_RELOC_PPC64_HIGHEST_S),
    MAP64("tocbase", KODO_RELOC_PPC64_TOC),
    MAP64("toc", KODO_RELOC_PPC_TOC16),
    MAP64("toc@l", KODO_RELOC_PPC64_TOC16_LO),
    MAP64("toc@h", KODO_RELOC_PPC64_TOC16_HI),
    MAP64("toc@ha", KODO_RELOC_PPC64_TOC16_HA),
    MAP64("dtprel@higher", KODO_RELOC_PPC64_DTPREL16_HIGHER),
    MAP64("dtprel@highera", KODO_RELOC_PPC64_DTPREL16_HIGHERA),
    MAP64("dtprel@highest", KODO_RELOC_PPC64_DTPREL16_HIGHEST),
    MAP64("dtprel@highesta", KODO_RELOC_PPC64_DTPREL16_HIGHESTA),
    MAP64("tprel@higher", KODO_RELOC_PPC64_TPREL16_HIGHER),
    MAP64("tprel@highera", KODO_RELOC_PPC64_TPREL16_HIGHERA),
    MAP64("tprel@highest", KODO_RELOC_PPC64_TPREL16_HIGHEST),
    MAP64("tprel@highesta", KODO_RELOC_PPC64_TPREL16_HIGHESTA),
    {nullptr, 0, false, false, KODO_RELOC_UNUSED},
};

#undef MAP
#undef MAP32
#undef MAP64
#undef MAPBOTH

// The 16-bit pieces of a constant that the suffixes select.
constexpr int64_t ppc_lo(int64_t v) { return v & 0xffff; }
constexpr int64_t ppc_hi(int64_t v) { return (v >> 16) & 0xffff; }
// The high half to pair with a low half that the processor sign-extends. For 0x18000 the low half
// 0x8000 counts as -0x8000, so the high half must be 2 and not 1: 0x20000 - 0x8000 = 0x18000.
constexpr int64_t ppc_ha(int64_t v) { return ppc_hi(v + 0x8000); }
constexpr int64_t ppc_higher(int64_t v) { return (v >> 32) & 0xffff; }
// Adding 0x8000 changes this piece only when the carry runs through all of bits 16 to 31:
// 0xffff8000 becomes 0x100000000 and yields 1, while 0x8000 still yields 0.
constexpr int64_t ppc_highera(int64_t v) { return ppc_higher(v + 0x8000); }
constexpr int64_t ppc_highest(int64_t v) { return (v >> 48) & 0xffff; }
constexpr int64_t ppc_highesta(int64_t v) { return ppc_highest(v + 0x8000); }
// Sign-extends the low 16 bits without relying on shifts of negative numbers: 0xffff becomes
// 0x7fff - 0x8000 = -1, and 0x7fff becomes 0xffff - 0x8000 = 0x7fff.
constexpr int64_t sex16(int64_t v) { return ((v & 0xffff) ^ 0x8000) - 0x8000; }

// Both ends are included. The test relies on the order of the enumerators, so a code inserted
// between two ends joins that range.
bool in_range(kodo_reloc_code code, kodo_reloc_code first, kodo_reloc_code last) {
  return code >= first && code <= last;
}

}  // namespace

// Reads a suffix at *str_p. On a match it moves *str_p past the suffix and a constant that
// follows, and may change the addend or symbol of exp. Without a match it returns
// KODO_RELOC_UNUSED and leaves both as they were, so the caller still sees the "@".
kodo_reloc_code ppc_elf_suffix(char **str_p, asm_expression *exp) {
  char *str = *str_p;
  if (*str++ != '@') return KODO_RELOC_UNUSED;

  // Room for 19 characters and a NUL. The longest suffix of the table has 15, so a name cut short
  // here cannot match by accident.
  char ident[20];
  unsigned len = 0;
  // "@" is taken as part of the name, so "got@tlsgd@ha" is read in one piece. Reading stops at
  // characters such as "(", "+" or ",".
  for (char ch = *str; len < sizeof ident - 1 && (ISALNUM(ch) || ch == '@'); ch = *++str) ident[len++] = TOLOWER(ch);
  ident[len] = '\0';

  for (const suffix_map *ptr = mapping; ptr->length > 0; ptr++) {
    if (len != ptr->length || memcmp(ident, ptr->string, len) != 0 || !(ppc_obj64 ? ptr->valid64 : ptr->valid32))
      continue;

    kodo_reloc_code reloc = ptr->reloc;
    // At this point add_number holds only what was written before the suffix, as in foo+4@got; a
    // constant after it is added further down.
    if (!ppc_obj64 && exp->add_number != 0) {
      if (in_range(reloc, KODO_RELOC_16_GOTOFF, KODO_RELOC_HI16_S_GOTOFF))
        anvil_warn(_("identifier+constant@got means identifier@got+constant"));
      else if (in_range(reloc, KODO_RELOC_PPC_GOT_TLSGD16, KODO_RELOC_PPC_GOT_DTPREL16_HA))
        anvil_bad(_("symbol+offset not supported for got tls"));
    }

    // identifier@suffix+constant
    if (*str == '-' || *str == '+') {
      char *orig_line = input_line_pointer;
      asm_expression new_exp;
      // expression() reads from input_line_pointer, so the pointer is moved to the sign for the
      // call.
      input_line_pointer = str;
      expression(&new_exp);
      // Only a plain constant is folded in: foo+8@l+4 ends with an addend of 12. For anything else
      // str stays at the sign, and the caller meets that text as unexpected input.
      if (new_exp.op == EX_constant) {
        exp->add_number = wrap_add(exp->add_number, new_exp.add_number);
        str = input_line_pointer;
      }
      // A caller may pass the address of input_line_pointer itself; the store below then sets its
      // new position. For other callers the reader must return to where it was.
      if (&input_line_pointer != str_p) input_line_pointer = orig_line;
    }
    *str_p = str;

    // The dummy .TOC. symbol is left out of the object.
    if (reloc == KODO_RELOC_PPC64_TOC && exp->op == EX_symbol && strcmp(S_GET_NAME(exp->add_symbol), ".TOC.") == 0)
      exp->add_symbol = &abs_symbol;

    return reloc;
  }
  return KODO_RELOC_UNUSED;
}

// Checks val against the range that the operand's mask and flags allow, then merges it into insn.
// md_assemble uses it for values known at once and apply_operand_fix for those resolved later. A
// value out of range is reported, yet its bits are still inserted.
uint64_t ppc_insert_operand(uint64_t insn, const powerpc_operand *operand, int64_t val, ppc_cpu_t cpu, const char *file,
                            unsigned line) {
  int64_t max = operand->bitm;
  // The lowest set bit of the mask is the step between valid values: 0xffff gives 1, 0xfffc gives
  // 4, so the latter field takes multiples of 4 only.
  int64_t right = max & -max;
  int64_t min = 0;

  if ((operand->flags & PPC_OPERAND_SIGNED) != 0) {
    // A signed field gives half its range to negative values: mask 0xffff becomes -0x8000 to
    // 0x7fff, and mask 0x3fffffc becomes -0x2000000 to 0x1fffffc. With PPC_OPERAND_SIGNOPT the
    // upper limit stays at the full mask, so 0xffff allows -0x10000 to 0xffff.
    if ((operand->flags & PPC_OPERAND_SIGNOPT) == 0) max = (max >> 1) & -right;
    min = ~max & -right;
  }
  // One more than the mask holds is allowed, so 0x1f accepts 32. This must come before the limits
  // are swapped below, or the extra value would land on the wrong side.
  if ((operand->flags & PPC_OPERAND_PLUS1) != 0) max++;
  // Mirrors the range around zero: -0x8000 to 0x7fff becomes -0x7fff to 0x8000.
  if ((operand->flags & PPC_OPERAND_NEGATIVE) != 0) {
    int64_t tmp = min;
    min = -max;
    max = -tmp;
  }

  if (min <= max) {
    // Constants written with a hand-made 32-bit sign extension, and
    // ~(1 << 15) style masks meant as 32-bit unsigned values, are accepted.
    constexpr int64_t wrap = int64_t{1} << 32;
    // For a signed 16-bit field 0xffff8000 is above the maximum, but less 2^32 it is -0x8000 and
    // fits. The wrapped value must still be a multiple of the field's step.
    if (val > max && val - wrap >= min && val - wrap <= max && ((val - wrap) & (right - 1)) == 0)
      val -= wrap;
    else if (val < min && val + wrap >= min && val + wrap <= max && ((val + wrap) & (right - 1)) == 0)
      val += wrap;
    else if (val < min || val > max || (val & (right - 1)) != 0)
      anvil_bad_value_out_of_range(_("operand"), val, min, max, file, line);
  }

  // Operands whose bits are not one contiguous copy of the value, or that need extra checks, bring
  // their own function, which reports a problem through errmsg.
  if (operand->insert) {
    const char *errmsg = nullptr;
    insn = operand->insert(insn, val, cpu, &errmsg);
    if (errmsg != nullptr) anvil_bad_where(file, line, "%s", errmsg);
  } else {
    // The mask cuts a negative value down to its field, so -4 under 0xfffc is stored as 0xfffc.
    // The bits are ORed in, so the field must still be zero in insn.
    insn |= (static_cast<uint64_t>(val) & operand->bitm) << operand->shift;
  }
  return insn;
}

namespace {

// A register operand written as %NAME, or as NAME with -mregnames.
bool register_name(asm_expression *exp) {
  // The position before any "%". When no register matches, the reader goes back here so that
  // md_assemble can parse the same text as an expression.
  char *start = input_line_pointer;
  char *name = start;
  if (name[0] == '%' && ISALPHA(name[1]))
    name = ++input_line_pointer;
  else if (!reg_names_p || !ISALPHA(name[0]))
    return false;

  // The name is cut off in place for the lookup, and the character returned here has to be put
  // back at once because the rest of the line is still to be parsed.
  char c = get_symbol_end();
  int reg_number = reg_name_search(pre_defined_registers, pre_defined_register_count, name);
  *input_line_pointer = c;

  if (reg_number >= 0) {
    exp->op = EX_register;
    exp->add_number = reg_number;
    exp->add_symbol = nullptr;
    exp->op_symbol = nullptr;
    return true;
  }
  input_line_pointer = start;
  return false;
}

// Expands an assembler macro with the written operands and assembles it.
void ppc_macro(char *str, const powerpc_macro *macro) {
  char *operands[10];
  unsigned count = 0;
  char *s = str;
  // Splits the text in place by overwriting commas with NULs. Empty text still counts as one
  // operand, an empty one.
  for (;;) {
    if (count >= sizeof operands / sizeof operands[0]) break;
    operands[count++] = s;
    s = strchr(s, ',');
    if (s == nullptr) break;
    *s++ = '\0';
  }

  if (count != macro->operands) {
    anvil_bad(_("wrong number of operands"));
    return;
  }

  // Each %N in the format stands for operand N, counted from zero: with operands "r3" and "r4", a
  // format "mr %0,%1" would give "mr r3,r4".
  std::string complete;
  for (const char *f = macro->format; *f != '\0';) {
    if (*f != '%') {
      complete += *f++;
      continue;
    }
    ++f;
    unsigned arg = 0;
    while (*f >= '0' && *f <= '9') arg = arg * 10 + static_cast<unsigned>(*f++ - '0');
    // The user's operand count was checked above, so a number too large can only come from the
    // macro table itself.
    if (arg >= count) anvil_abort(__FILE__, __LINE__, "ppc_macro");
    complete += operands[arg];
  }

  // md_assemble writes a NUL after the mnemonic, so it needs a writable copy that ends in a NUL.
  // The expansion goes through the full lookup again.
  std::vector<char> text(complete.begin(), complete.end());
  text.push_back('\0');
  md_assemble(text.data());
}

// APU numbers of the instruction families recorded in the APUinfo note.
struct apu_of_flag {
  ppc_cpu_t flag;
  unsigned apu;
};
// md_assemble walks the whole table, so an instruction whose flags match several rows is recorded
// for each of them.
const apu_of_flag apuinfo_apus[] = {
    {PPC_OPCODE_SPE, 0x100}, {PPC_OPCODE_ISEL, 0x40},     {PPC_OPCODE_EFS, 0x101},  {PPC_OPCODE_BRLOCK, 0x102},
    {PPC_OPCODE_PMR, 0x41},  {PPC_OPCODE_CACHELCK, 0x43}, {PPC_OPCODE_RFMCI, 0x42},
};

// Codes whose addend may legitimately exceed the field, as in foo+100@ha.
bool no_overflow_code(kodo_reloc_code code) {
  // md_assemble sets no_overflow on these when it makes the fixup. That matters where the value
  // becomes fully known, since md_apply_fix sets the flag itself on fixups that stay relocations.
  // With 0x12345 and KODO_RELOC_LO16, the two bytes written hold 0x2345.
  switch (code) {
    case KODO_RELOC_16_GOTOFF:
    case KODO_RELOC_HI16:
    case KODO_RELOC_HI16_S:
    case KODO_RELOC_LO16:
    case KODO_RELOC_PPC_TOC16:
    case KODO_RELOC_PPC64_HIGHER:
    case KODO_RELOC_PPC64_HIGHER_S:
    case KODO_RELOC_PPC64_HIGHEST:
    case KODO_RELOC_PPC64_HIGHEST_S: return true;
    default: return false;
  }
}

// The relocation of a 16-bit code for a DS or DQ field, or 0 when there is
// none.
kodo_reloc_code ds_form(kodo_reloc_code reloc) {
  // High-half codes have no case here, so md_assemble refuses them for such a field.
  switch (reloc) {
    case KODO_RELOC_16: return KODO_RELOC_PPC64_ADDR16_DS;
    case KODO_RELOC_LO16: return KODO_RELOC_PPC64_ADDR16_LO_DS;
    case KODO_RELOC_16_GOTOFF: return KODO_RELOC_PPC64_GOT16_DS;
    case KODO_RELOC_LO16_GOTOFF: return KODO_RELOC_PPC64_GOT16_LO_DS;
    case KODO_RELOC_LO16_PLTOFF: return KODO_RELOC_PPC64_PLT16_LO_DS;
    case KODO_RELOC_16_BASEREL: return KODO_RELOC_PPC64_SECTOFF_DS;
    case KODO_RELOC_LO16_BASEREL: return KODO_RELOC_PPC64_SECTOFF_LO_DS;
    case KODO_RELOC_PPC_TOC16: return KODO_RELOC_PPC64_TOC16_DS;
    case KODO_RELOC_PPC64_TOC16_LO: return KODO_RELOC_PPC64_TOC16_LO_DS;
    case KODO_RELOC_PPC64_PLTGOT16: return KODO_RELOC_PPC64_PLTGOT16_DS;
    case KODO_RELOC_PPC64_PLTGOT16_LO: return KODO_RELOC_PPC64_PLTGOT16_LO_DS;
    case KODO_RELOC_PPC_TPREL16: return KODO_RELOC_PPC64_TPREL16_DS;
    case KODO_RELOC_PPC_TPREL16_LO: return KODO_RELOC_PPC64_TPREL16_LO_DS;
    case KODO_RELOC_PPC_DTPREL16: return KODO_RELOC_PPC64_DTPREL16_DS;
    case KODO_RELOC_PPC_DTPREL16_LO: return KODO_RELOC_PPC64_DTPREL16_LO_DS;
    // These codes are used unchanged for DS fields too, so returning them marks them as accepted.
    case KODO_RELOC_PPC_GOT_TPREL16:
    case KODO_RELOC_PPC_GOT_TPREL16_LO:
    case KODO_RELOC_PPC_GOT_DTPREL16:
    case KODO_RELOC_PPC_GOT_DTPREL16_LO: return reloc;
    default: return _KODO_RELOC_uninitialized;
  }
}

void add_fixup(ppc_fixup *fixups, int *fc, const asm_expression &exp, int opindex, kodo_reloc_code reloc) {
  // The marker of a __tls_get_addr argument takes a slot in addition to that of its operand.
  if (*fc >= MAX_INSN_FIXUPS) anvil_fatal(_("too many fixups"));
  fixups[*fc].exp = exp;
  fixups[*fc].opindex = opindex;
  fixups[*fc].reloc = reloc;
  ++*fc;
}

}  // namespace

// Operands are handled in the order of the opcode's list: known values go straight into the word,
// the others wait in a local array. Their fixups are made last, because the place of the word in
// its frag is known only after frag_more. The text is modified on the way. Most errors are
// reported without stopping, so a word is usually emitted even then.
void md_assemble(char *str) {
  // The mnemonic ends at the first white space.
  char *s = str;
  while (*s != '\0' && !ISSPACE(*s)) s++;
  if (*s != '\0') *s++ = '\0';

  const powerpc_opcode *opcode = static_cast<const powerpc_opcode *>(hash_find(ppc_hash, str));
  if (opcode == nullptr) {
    // Macros are tried only after opcodes, so an opcode hides a macro of the same name.
    const powerpc_macro *macro = static_cast<const powerpc_macro *>(hash_find(ppc_macro_hash, str));
    if (macro == nullptr)
      anvil_bad(_("Unrecognized opcode: `%s'"), str);
    else
      ppc_macro(s, macro);
    return;
  }

  uint64_t insn = opcode->opcode;
  str = s;
  while (ISSPACE(*str)) ++str;

  // Optional operands are either all written or all left out: when fewer
  // operands are written than the row has (not counting fake ones), the
  // optional ones are skipped.
  bool skip_optional = false;
  // The first optional operand settles the question for the whole row, hence the break at the end.
  // With three real operands, one of them optional, two written operands give 2 < 3 and the
  // optional one is skipped.
  for (const unsigned char *p = opcode->operands; *p != 0; p++) {
    if ((powerpc_operands[*p].flags & PPC_OPERAND_OPTIONAL) == 0) continue;
    unsigned opcount = 0;
    // Empty text means no operands; otherwise there is one more operand than there are commas.
    if (*str != '\0') {
      opcount = 1;
      for (const char *c = strchr(str, ','); c != nullptr; c = strchr(c + 1, ',')) ++opcount;
    }
    unsigned expected = 0;
    for (const unsigned char *q = opcode->operands; *q != 0; q++)
      if ((powerpc_operands[*q].flags & PPC_OPERAND_FAKE) == 0) ++expected;
    skip_optional = opcount < expected;
    break;
  }

  ppc_fixup fixups[MAX_INSN_FIXUPS];
  int fc = 0;
  // Set after the "(" of a d(ra) operand, so that the operand that follows is closed by ")".
  bool need_paren = false;
  // When not zero, the row of powerpc_operands to use in place of the next list entry. Zero can
  // mean "none" because it also ends the operand lists.
  int next_opindex = 0;
  for (const unsigned char *opindex_ptr = opcode->operands; *opindex_ptr != 0; opindex_ptr++) {
    const powerpc_operand *operand;
    if (next_opindex == 0)
      operand = &powerpc_operands[*opindex_ptr];
    else {
      operand = &powerpc_operands[next_opindex];
      next_opindex = 0;
    }
    const char *errmsg = nullptr;

    if ((operand->flags & PPC_OPERAND_FAKE) != 0) {
      // A fake operand has no text of its own. Its function works from the bits already in insn,
      // and the continue also passes over the punctuation check, so no comma is consumed.
      insn = operand->insert(insn, 0, ppc_cpu, &errmsg);
      if (errmsg != nullptr) anvil_bad("%s", errmsg);
      continue;
    }

    if ((operand->flags & PPC_OPERAND_OPTIONAL) != 0 && skip_optional) {
      if (operand->insert) {
        // The function still runs, with 0, so that it can set or check its default. Without a
        // function the field keeps the bits of the opcode.
        insn = operand->insert(insn, 0, ppc_cpu, &errmsg);
        if (errmsg != nullptr) anvil_bad("%s", errmsg);
      }
      if ((operand->flags & PPC_OPERAND_NEXT) != 0) next_opindex = *opindex_ptr + 1;
      continue;
    }

    // Parse the operand at the statement's position.
    char *hold = input_line_pointer;
    // The expression parser works on input_line_pointer, so it is lent to the operand text and
    // given back afterwards.
    input_line_pointer = str;
    asm_expression ex;
    // With register names enabled, a condition register operand goes directly to the expression
    // parser, since register_name reads one name only and could stop short in cr1*4+eq.
    if ((reg_names_p && (operand->flags & PPC_OPERAND_CR) != 0) || !register_name(&ex)) {
      // "%" may begin a name only while a condition register operand is parsed. The saved entry
      // must be restored, as the table is shared with all other parsing.
      char save_lex = lex_type[static_cast<unsigned char>('%')];
      if ((operand->flags & PPC_OPERAND_CR) != 0) {
        cr_operand = 1;
        lex_type[static_cast<unsigned char>('%')] |= LEX_BEGIN_NAME;
      }
      expression(&ex);
      cr_operand = 0;
      lex_type[static_cast<unsigned char>('%')] = save_lex;
    }
    str = input_line_pointer;
    input_line_pointer = hold;

    if (ex.op == EX_illegal)
      anvil_bad(_("illegal operand"));
    else if (ex.op == EX_absent)
      anvil_bad(_("missing operand"));
    else if (ex.op == EX_register)
      insn = ppc_insert_operand(insn, operand, ex.add_number, ppc_cpu, nullptr, 0);
    else if (ex.op == EX_constant) {
      // @l, @h, @ha ... on a constant select its pieces.
      char *orig_str = str;
      kodo_reloc_code reloc = ppc_elf_suffix(&str, &ex);
      if (reloc != KODO_RELOC_UNUSED) {
        // Stays null for a suffix that has no meaning on a plain number. The text then goes back
        // to the "@", which the punctuation check below reports.
        int64_t (*piece)(int64_t) = nullptr;
        switch (reloc) {
          case KODO_RELOC_LO16: piece = ppc_lo; break;
          case KODO_RELOC_HI16: piece = ppc_hi; break;
          case KODO_RELOC_HI16_S: piece = ppc_ha; break;
          case KODO_RELOC_PPC64_HIGHER: piece = ppc_higher; break;
          case KODO_RELOC_PPC64_HIGHER_S: piece = ppc_highera; break;
          case KODO_RELOC_PPC64_HIGHEST: piece = ppc_highest; break;
          case KODO_RELOC_PPC64_HIGHEST_S: piece = ppc_highesta; break;
          default: str = orig_str; break;
        }
        if (piece) {
          // For 0x1ffff@l the piece is 0xffff. An unsigned expression in an unsigned operand keeps
          // 65535; otherwise it becomes -1, which a signed 16-bit field accepts where 65535 would
          // be out of range.
          int64_t v = piece(ex.add_number);
          // An unsigned expression keeps the zero-extended piece unless the
          // operand is signed.
          ex.add_number = (ex.is_unsigned && (operand->flags & PPC_OPERAND_SIGNED) == 0) ? v : sex16(v);
        }
      }
      insn = ppc_insert_operand(insn, operand, ex.add_number, ppc_cpu, nullptr, 0);
    } else {
      // bl __tls_get_addr(sym@tlsgd): a marker relocation on the argument.
      if (ex.op == EX_symbol && str[0] == '(') {
        const char *sym_name = S_GET_NAME(ex.add_symbol);
        // A leading dot marks the code entry of a 64-bit function, so both spellings are
        // recognised.
        if (sym_name[0] == '.') ++sym_name;
        if (strcasecmp(sym_name, "__tls_get_addr") == 0) {
          char *hold2 = input_line_pointer;
          input_line_pointer = str + 1;
          asm_expression tls_exp;
          expression(&tls_exp);
          if (tls_exp.op == EX_symbol) {
            kodo_reloc_code reloc = KODO_RELOC_UNUSED;
            // The seven characters include the closing parenthesis, so the argument is consumed
            // whole. If neither marker matches, str stays at "(" and the punctuation check reports
            // it.
            if (strncasecmp(input_line_pointer, "@tlsgd)", 7) == 0) {
              reloc = KODO_RELOC_PPC_TLSGD;
              input_line_pointer += 7;
            } else if (strncasecmp(input_line_pointer, "@tlsld)", 7) == 0) {
              reloc = KODO_RELOC_PPC_TLSLD;
              input_line_pointer += 7;
            }
            if (reloc != KODO_RELOC_UNUSED) {
              if (*input_line_pointer == ' ') ++input_line_pointer;
              str = input_line_pointer;
              // Queued before the fixup of the call itself, so the marker is also created first
              // for this word.
              add_fixup(fixups, &fc, tls_exp, *opindex_ptr, reloc);
            }
          }
          input_line_pointer = hold2;
        }
      }

      kodo_reloc_code reloc = ppc_elf_suffix(&str, &ex);
      if (reloc != KODO_RELOC_UNUSED) {
        // This must precede the conversion for DS fields, which knows only the 16-bit codes: in
        // 64-bit output x@tprel on a DS operand becomes KODO_RELOC_PPC_TPREL16 first and then
        // KODO_RELOC_PPC64_TPREL16_DS.
        switch (reloc) {
          case KODO_RELOC_PPC_TLS:
            // The operand x@tls stands for the thread pointer, register 13 in 64-bit and 2 in
            // 32-bit output. The register goes into the word now; the fixup queued below only
            // marks the instruction for the linker. A shift of 11 identifies the last register
            // field.
            if (!_kodo_elf_ppc_at_tls_transform(static_cast<uint32_t>(opcode->opcode), 0))
              anvil_bad(_("@tls may not be used with \"%s\" operands"), opcode->name);
            else if (operand->shift != 11)
              anvil_bad(_("@tls may only be used in last operand"));
            else
              insn = ppc_insert_operand(insn, operand, ppc_obj64 ? 13 : 2, ppc_cpu, nullptr, 0);
            break;
          // Instructions take the 16-bit forms of these.
          case KODO_RELOC_PPC_DTPREL: reloc = KODO_RELOC_PPC_DTPREL16; break;
          case KODO_RELOC_PPC_TPREL: reloc = KODO_RELOC_PPC_TPREL16; break;
          default: break;
        }

        // The suffix table knows only the relative branch forms, so an operand with an absolute
        // target, as in bca, switches to the matching absolute code.
        if ((operand->flags & PPC_OPERAND_ABSOLUTE) != 0) {
          switch (reloc) {
            case KODO_RELOC_PPC_B26: reloc = KODO_RELOC_PPC_BA26; break;
            case KODO_RELOC_PPC_B16: reloc = KODO_RELOC_PPC_BA16; break;
            case KODO_RELOC_PPC_B16_BRTAKEN: reloc = KODO_RELOC_PPC_BA16_BRTAKEN; break;
            case KODO_RELOC_PPC_B16_BRNTAKEN: reloc = KODO_RELOC_PPC_BA16_BRNTAKEN; break;
            default: break;
          }
        }

        // The lowest bits of these fields belong to the opcode, so a plain 16-bit relocation would
        // overwrite them.
        if (ppc_obj64 && (operand->flags & (PPC_OPERAND_DS | PPC_OPERAND_DQ)) != 0) {
          kodo_reloc_code ds = ds_form(reloc);
          if (ds != _KODO_RELOC_uninitialized)
            reloc = ds;
          else
            anvil_bad(_("unsupported relocation for DS offset field"));
        }
      }

      // The field stays zero in the word for now, which the later OR in ppc_insert_operand depends
      // on.
      add_fixup(fixups, &fc, ex, *opindex_ptr, reloc);
    }

    // Punctuation: "(" after a PARENS operand, ")" after the one inside,
    // "," otherwise (a missing one at the end of the text is no error).
    char endc;
    if (need_paren) {
      endc = ')';
      need_paren = false;
      // For "4(r3),5" the ")" is not the end: it and any blanks are passed over here, and the
      // check below then looks for the comma. When no operand follows, the ")" itself is what gets
      // checked.
      if (*str == endc && opindex_ptr[1] != 0) {
        do ++str;
        while (ISSPACE(*str));
        endc = ',';
      }
    } else if ((operand->flags & PPC_OPERAND_PARENS) != 0) {
      endc = '(';
      need_paren = true;
    } else {
      endc = ',';
    }

    if (*str != endc && (endc != ',' || *str != '\0')) {
      // The end of the text is shown as nothing rather than as a NUL that
      // would cut the message.
      char found[2] = {*str, '\0'};
      anvil_bad(_("syntax error; found `%s' but expected `%c'"), found, endc);
      break;
    }
    // At the end of the text str stays on the NUL, so further turns of the loop do not read past
    // it.
    if (*str != '\0') ++str;
  }

  while (ISSPACE(*str)) ++str;
  if (*str != '\0') anvil_bad(_("junk at end of line: `%s'"), str);

  if ((ppc_cpu & PPC_OPCODE_E500MC) != 0)
    for (const apu_of_flag &a : apuinfo_apus)
      if ((opcode->flags & a.flag) != 0) ppc_apuinfo_section_add(a.apu, 1);

  // Instructions are 4-byte words: a section that holds one must keep them
  // on word boundaries wherever the linker places it.
  record_alignment(now_seg, 2);
  char *f = frag_more(4);
  // Taken after the four bytes were added, which leaves the remainder unchanged. The first
  // instruction of a frag fixes the remainder and later ones must agree: words ending at offsets 4
  // and 9 give 0 and 1, which is an error.
  unsigned addr_mod = frag_now_fix() & 3;
  if (frag_now->has_code && frag_now->insn_addr != addr_mod) anvil_bad(_("instruction address is not a multiple of 4"));
  frag_now->insn_addr = addr_mod;
  frag_now->has_code = 1;
  md_number_to_chars(f, insn, 4);
  dwarf2_emit_insn(4);

  // Operand fixups carry KODO_RELOC_UNUSED plus the operand index; the
  // relocation is chosen once the value is known (md_apply_fix).
  for (int i = 0; i < fc; i++) {
    const powerpc_operand *operand = &powerpc_operands[fixups[i].opindex];
    long where = f - frag_now->literal;
    if (fixups[i].reloc != KODO_RELOC_UNUSED) {
      const kodo_reloc_howto *howto = kodo_reloc_type_lookup(stdoutput, fixups[i].reloc);
      if (howto == nullptr) {
        // A suffix of the table whose relocation the output cannot hold.
        anvil_bad(_("reloc %d not supported by object file format"), static_cast<int>(fixups[i].reloc));
        continue;
      }
      int size = static_cast<int>(kodo_get_reloc_size(howto));
      if (size < 1 || size > 4) anvil_abort(__FILE__, __LINE__, "md_assemble");
      // A field narrower than the word lies in its low-order bytes: on big-endian targets a 2-byte
      // field starts at byte 2, on little-endian ones at byte 0.
      int offset = target_big_endian ? 4 - size : 0;
      asm_fixup *fix = fix_new_exp(frag_now, where + offset, size, &fixups[i].exp, howto->pc_relative, fixups[i].reloc);
      if (no_overflow_code(fixups[i].reloc)) fix->no_overflow = 1;
    } else {
      // Covers the whole word because apply_operand_fix reads it back, inserts the value and
      // writes it again. Only when a symbol remains in a d(ra) operand does it narrow the fixup to
      // the 2-byte field.
      fix_new_exp(frag_now, where, 4, &fixups[i].exp, (operand->flags & PPC_OPERAND_RELATIVE) != 0,
                  static_cast<kodo_reloc_code>(KODO_RELOC_UNUSED + fixups[i].opindex));
    }
  }
}
