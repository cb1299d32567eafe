// Complex relocations: symbols of type STT_RELC or STT_SRELC whose name is
// an expression over symbols, sections, constants and the relocation's own
// address; the expression is evaluated in a final link. Also the generic
// routine that patches a bit field described by a relocation's addend.
#include <cstdlib>
#include <cstring>

#include "kodo/elf-link.h"

namespace {

// Bounds both the expression text and the buffer for a name cut out of it, so a name has at most
// 4095 characters and its NUL.
constexpr size_t MAX_EXPR = 4096;

// Locals of the input file are tried before globals, so a local hides a global of the same name.
// Without ISYMBUF only globals are searched.
bool resolve_symbol(const char *name, kodo_file *input_bfd, elf_final_link_state *flinfo, kodo_vma *result,
                    elf_internal_sym *isymbuf, size_t locsymcount) {
  elf_internal_shdr *symtab_hdr = &elf_tdata(input_bfd)->symtab_hdr;
  for (size_t i = 0; isymbuf && i < locsymcount; ++i) {
    elf_internal_sym *sym = isymbuf + i;
    if (elf_st_bind(sym->st_info) != STB_LOCAL) continue;
    const char *candidate =
        kodo_elf_string_from_elf_section(input_bfd, symtab_hdr->sh_link, static_cast<unsigned>(sym->st_name));
    if (candidate && strcmp(candidate, name) == 0) {
      kodo_section *sec = flinfo->local_sections ? flinfo->local_sections[i] : nullptr;
      // A matching local with no place in the output ends the search; no global is tried in its
      // stead.
      if (!sec || !sec->output_section) return false;
      *result = _kodo_elf_rel_local_sym(input_bfd, sym, &sec, 0);
      *result += sec->output_offset + sec->output_section->vma;
      return true;
    }
  }
  elf_link_hash_entry *h = elf_link_hash_lookup(elf_hash_table(flinfo->link_info), name, false, false, true);
  // Other kinds of entry have no address of their own to offer and count as not found.
  if (h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak)) {
    kodo_section *sec = h->root.u.def.section;
    *result = h->root.u.def.value + (sec->output_section ? sec->output_section->vma : 0) + sec->output_offset;
    return true;
  }
  return false;
}

// An exact name gives the section's start. Otherwise a section name followed by ".end" gives the
// address just past it: with .text at 0x1000 and size 0x200, ".text.end" is 0x1200. The exact pass
// runs first so that a section really named ".text.end" wins.
bool resolve_section(const char *name, kodo_section *sections, kodo_vma *result) {
  for (kodo_section *curr = sections; curr; curr = curr->next)
    if (strcmp(curr->name, name) == 0) {
      *result = curr->vma;
      return true;
    }
  size_t len = strlen(name);
  for (kodo_section *curr = sections; curr; curr = curr->next) {
    size_t l = strlen(curr->name);
    if (l > len) continue;
    if (strncmp(curr->name, name, l) == 0 && strncmp(".end", name + l, 4) == 0) {
      *result = curr->vma + curr->size;
      return true;
    }
  }
  return false;
}

void undefined_reference(const char *reftype, const char *name) {
  kodo_error_handler(_("undefined %s reference in complex symbol: %s"), reftype, name);
}

struct binop {
  const char *text;
  bool unary;
};

// Two-character operators before their one-character prefixes.
const binop operators[] = {
    {"0-", true},  {"<<", false}, {">>", false}, {"==", false}, {"!=", false}, {"<=", false}, {">=", false},
    {"&&", false}, {"||", false}, {"~", true},   {"!", true},   {"*", false},  {"/", false},  {"%", false},
    {"^", false},  {"|", false},  {"&", false},  {"+", false},  {"-", false},  {"<", false},  {">", false},
};

// Both operands arrive evaluated, so && and || do not short-circuit. SIGNED_P matters only to
// right shift, ordering, division and remainder; the rest works on unsigned values and wraps.
kodo_vma apply(const char *op, kodo_vma a, kodo_vma b, bool signed_p) {
  auto sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
  // C++ leaves a shift by the full width or more undefined, so such counts are answered apart. A
  // negative count is a huge unsigned one and goes the same way.
  if (!strcmp(op, "<<")) return b >= 64 ? 0 : a << b;
  if (!strcmp(op, ">>")) {
    if (signed_p) return static_cast<kodo_vma>(b >= 64 ? (sa < 0 ? -1 : 0) : sa >> b);
    return b >= 64 ? 0 : a >> b;
  }
  if (!strcmp(op, "==")) return a == b;
  if (!strcmp(op, "!=")) return a != b;
  if (!strcmp(op, "<=")) return signed_p ? sa <= sb : a <= b;
  if (!strcmp(op, ">=")) return signed_p ? sa >= sb : a >= b;
  if (!strcmp(op, "&&")) return a && b;
  if (!strcmp(op, "||")) return a || b;
  if (!strcmp(op, "*")) return a * b;
  // Division by zero gives 0.
  if (!strcmp(op, "/")) {
    if (b == 0) return 0;
    // The smallest signed value divided by -1 overflows, so that divisor is handled by unsigned
    // negation. The remainder below has the same special case.
    if (signed_p) return sb == -1 ? static_cast<kodo_vma>(0) - a : static_cast<kodo_vma>(sa / sb);
    return a / b;
  }
  if (!strcmp(op, "%")) {
    if (b == 0) return 0;
    if (signed_p) return sb == -1 ? 0 : static_cast<kodo_vma>(sa % sb);
    return a % b;
  }
  if (!strcmp(op, "^")) return a ^ b;
  if (!strcmp(op, "|")) return a | b;
  if (!strcmp(op, "&")) return a & b;
  if (!strcmp(op, "+")) return a + b;
  if (!strcmp(op, "-")) return a - b;
  if (!strcmp(op, "<")) return signed_p ? sa < sb : a < b;
  if (!strcmp(op, ">")) return signed_p ? sa > sb : a > b;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_xdigit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Evaluates one expression in prefix notation and moves *SYMP past it, so that operands can be
// read one after another. In "+:s3:foo:#4" the operator reads foo, steps over the colon, reads 4
// and yields foo + 4. After a failure *SYMP may have moved part of the way, and *RESULT is not to
// be used.
bool eval_symbol(kodo_vma *result, const char **symp, kodo_file *input_bfd, elf_final_link_state *flinfo, kodo_vma dot,
                 elf_internal_sym *isymbuf, size_t locsymcount, bool signed_p) {
  const char *sym = *symp;
  size_t len = strnlen(sym, MAX_EXPR + 1);
  if (len < 1 || len > MAX_EXPR) {
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }

  switch (*sym) {
    case '.':
      *result = dot;
      *symp = sym + 1;
      return true;

    case '#': {
      ++sym;
      kodo_vma v = 0;
      // "#1f" gives 1 * 16 + 15 = 31. No digits at all give 0, and surplus digits push the first
      // ones out at the top.
      while (is_xdigit(*sym)) {
        char c = *sym++;
        v = (v << 4) | static_cast<kodo_vma>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      *result = v;
      *symp = sym;
      return true;
    }

    case 'S':
    case 's': {
      bool symbol_is_section = *sym == 'S';
      ++sym;
      size_t n = 0;
      bool overflow = false;
      while (is_digit(*sym)) {
        n = n * 10 + static_cast<size_t>(*sym - '0');
        // The flag is kept apart from N because N goes on growing and could wrap round to a small
        // number.
        if (n > MAX_EXPR) overflow = true;
        ++sym;
      }
      // One character (the ":") after the length.
      if (*sym == 0 || overflow || n + 1 > MAX_EXPR) {
        kodo_set_error(kodo_error_invalid_operation);
        return false;
      }
      ++sym;
      // The name must be there in full: "s5:foo" is refused.
      if (strnlen(sym, n) < n) {
        kodo_set_error(kodo_error_invalid_operation);
        return false;
      }
      // N is at most MAX_EXPR - 1 here, so the NUL at symbuf[n] still fits.
      char symbuf[MAX_EXPR];
      memcpy(symbuf, sym, n);
      symbuf[n] = 0;
      *symp = sym + n;
      // The letter only picks the order of lookup: 'S' tries sections first, 's' symbols first,
      // and each falls back on the other.
      if (symbol_is_section) {
        if (!resolve_section(symbuf, flinfo->output->sections, result) &&
            !resolve_symbol(symbuf, input_bfd, flinfo, result, isymbuf, locsymcount)) {
          undefined_reference("section", symbuf);
          return false;
        }
      } else {
        if (!resolve_symbol(symbuf, input_bfd, flinfo, result, isymbuf, locsymcount) &&
            !resolve_section(symbuf, flinfo->output->sections, result)) {
          undefined_reference("symbol", symbuf);
          return false;
        }
      }
      return true;
    }

    default:
      for (const binop &op : operators) {
        size_t l = strlen(op.text);
        if (strncmp(sym, op.text, l) != 0) continue;
        sym += l;
        if (*sym == ':') ++sym;
        *symp = sym;
        kodo_vma a;
        if (!eval_symbol(&a, symp, input_bfd, flinfo, dot, isymbuf, locsymcount, signed_p)) return false;
        if (op.unary) {
          if (!strcmp(op.text, "0-"))
            *result = static_cast<kodo_vma>(0) - a;
          else if (!strcmp(op.text, "~"))
            *result = ~a;
          else
            *result = !a;
          return true;
        }
        // One separator character between the operands.
        if (**symp == 0) {
          kodo_set_error(kodo_error_invalid_operation);
          return false;
        }
        ++*symp;
        kodo_vma b;
        if (!eval_symbol(&b, symp, input_bfd, flinfo, dot, isymbuf, locsymcount, signed_p)) return false;
        *result = apply(op.text, a, b, signed_p);
        return true;
      }
      kodo_error_handler(_("unknown operator '%c' in complex symbol"), *sym);
      kodo_set_error(kodo_error_invalid_operation);
      return false;
  }
}

// Unpacks the place and shape of a bit field from the addend, which is not added to the value,
// then reads the word, puts RELOCATION into the field and writes the word back with its other bits
// kept.
kodo_reloc_status kodo_elf_perform_complex_relocation(kodo_file *input_bfd, kodo_section *, unsigned char *contents,
                                                      elf_internal_rela *rel, kodo_vma relocation) {
  auto addend = static_cast<kodo_vma>(rel->r_addend);
  unsigned start = addend & 0x3f;
  unsigned len = (addend >> 6) & 0x3f;
  unsigned wordsz = (addend >> 18) & 0xf;
  unsigned chunksz = (addend >> 22) & 0xf;
  bool lsb0 = (addend >> 27) & 1;
  bool is_signed = (addend >> 28) & 1;
  bool trunc = (addend >> 29) & 1;

  if (wordsz == 0) return kodo_reloc_ok;
  if ((chunksz != 1 && chunksz != 2 && chunksz != 4 && chunksz != 8) || wordsz % chunksz != 0 || wordsz > 8) {
    kodo_set_error(kodo_error_bad_value);
    return kodo_reloc_dangerous;
  }
  int shift;
  // SHIFT is how far the field's low bit lies above the low end of the word. With lsb0, START is
  // the field's top bit counted from the low end: start 15 and len 8 give 8. Otherwise START
  // counts from the high end: a 4-byte word with start 0 and len 8 gives 32 - 8 = 24.
  if (lsb0)
    shift = static_cast<int>(start + 1) - static_cast<int>(len);
  else
    shift = static_cast<int>(8 * wordsz) - static_cast<int>(start + len);
  if (shift < 0 || len == 0 || static_cast<unsigned>(shift) + len > 64) {
    kodo_set_error(kodo_error_bad_value);
    return kodo_reloc_dangerous;
  }
  kodo_vma mask = len >= 64 ? ~kodo_vma{0} : (kodo_vma{1} << len) - 1;

  unsigned char *location = contents + rel->r_offset;
  kodo_vma x = 0;
  // The chunk at the lowest address is the most significant: two 2-byte chunks 0x1234 and 0x5678
  // give 0x12345678.
  for (unsigned off = 0; off < wordsz; off += chunksz) {
    kodo_vma piece;
    switch (chunksz) {
      case 1: piece = location[off]; break;
      case 2: piece = kodo_get_16(input_bfd, location + off); break;
      case 4: piece = kodo_get_32(input_bfd, location + off); break;
      default: piece = kodo_get_64(input_bfd, location + off); break;
    }
    // An 8-byte chunk is the whole word, and shifting by 64 bits would be undefined.
    x = chunksz == 8 ? piece : (x << (8 * chunksz)) | piece;
  }

  kodo_reloc_status r = kodo_reloc_ok;
  // An overflow only changes the returned status; the field is still patched, with the value cut
  // to LEN bits.
  if (!trunc)
    r = kodo_check_overflow(is_signed ? kodo_overflow_signed : kodo_overflow_unsigned, len, 0, 8 * wordsz, relocation);
  x = (x & ~(mask << shift)) | ((relocation & mask) << shift);

  // Goes back from the last chunk, which takes the low bits, so that the order matches the read
  // above.
  for (unsigned off = wordsz; off >= chunksz; off -= chunksz) {
    switch (chunksz) {
      case 1: location[off - 1] = static_cast<unsigned char>(x); break;
      case 2: kodo_put_16(input_bfd, x, location + off - 2); break;
      case 4: kodo_put_32(input_bfd, x, location + off - 4); break;
      default: kodo_put_64(input_bfd, x, location + off - 8); break;
    }
    x = chunksz == 8 ? 0 : x >> (8 * chunksz);
    if (off == chunksz) break;
  }
  return r;
}
