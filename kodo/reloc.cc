/* Relocation: the generic engines that apply a howto to section bytes, the
   overflow checks, and section contents read with relocations applied.  */

#include "kodo/libkodo.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Applies relocations to section bytes in two ways. A linker back end that already knows the final
// value calls _kodo_final_link_relocate, which bounds-checks the field and hands it to
// _kodo_relocate_contents. The generic path starts in kodo_get_relocated_section_contents, which
// goes through the target's table; the generic implementation reads the section, walks its
// relocations, runs kodo_perform_relocation on them and sends failures to the link callbacks.
// kodo_install_relocation does the matching work for a relocation being written out. Masks, shifts
// and a size code in the howto drive every patch. Debug readers enter through
// kodo_simple_get_relocated_section_contents, which builds a throwaway link with silent callbacks.
const kodo_reloc_howto kodo_ctor_howto =
    KODO_HOWTO(0, 0, 2, 32, false, 0, kodo_overflow_dont, nullptr, "VRT32", false, 0xffffffff, 0xffffffff, true);

// Both masks are zero, so applying it writes back the byte it read. The section reader swaps it in
// for relocations whose symbol's section was dropped.
const kodo_reloc_howto kodo_none_howto =
    KODO_HOWTO(0, 0, 0, 0, false, 0, kodo_overflow_dont, nullptr, "unused", false, 0, 0, false);

/* The low N bits set.  */
static inline kodo_vma n_ones(unsigned int n) {
  // Counts of 64 and above are handled apart because shifting a 64-bit value by its full width is
  // undefined in C++. For example, 8 gives 0xff and 64 gives all ones.
  if (n == 0) return 0;
  return n >= 64 ? ~(kodo_vma)0 : ((kodo_vma)1 << n) - 1;
}

// Size codes are not byte counts: 2 means four bytes, 3 means no field at all, and -2 is a
// four-byte field whose value is subtracted. A code outside the list aborts.
unsigned int kodo_get_reloc_size(const kodo_reloc_howto *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 0;
    case 4: return 8;
    case 8: return 16;
    case -2: return 4;
    default: KODO_ABORT("kodo_get_reloc_size");
  }
}

/* Bytes of the field a size code patches for the in-place engines; 0 for
   codes they do not apply.  */
static unsigned int field_bytes(int size) {
  switch (size) {
    case 0: return 1;
    case 1:
    case -1: return 2;
    case 2:
    case -2: return 4;
    case 4: return 8;
    default: return 0;
  }
}

/* Whether a field of SIZE bytes at OCTETS lies wholly inside the section.  */
static bool field_in_section(kodo_section *section, kodo_vma octets, unsigned int size) {
  // A nonzero rawsize wins over size, matching the limit kodo_get_section_contents reads by, so
  // the test covers the bytes really loaded.
  kodo_size_type limit = section->rawsize ? section->rawsize : section->size;
  // Comparing against the remaining room avoids a sum that could wrap for a huge offset. With a
  // limit of 0x10, a four-byte field at 0xe fails because only 2 bytes remain, while one at 0xc
  // fits exactly.
  return octets <= limit && size <= limit - octets;
}

/* The offset of a relocation's field in octets.  */
static kodo_vma field_octets(kodo_file *file, kodo_vma address) { return address * kodo_octets_per_byte(file); }

// Judges a value before it is shifted into place, ignoring any addend stored in the field.
// RELOCATION is the full value; only its low ADDRSIZE bits, widened to the field if that is
// larger, take part.
kodo_reloc_status kodo_check_overflow(kodo_overflow_check how, unsigned int bitsize, unsigned int rightshift,
                                      unsigned int addrsize, kodo_vma relocation) {
  kodo_vma fieldmask = n_ones(bitsize);
  kodo_vma signmask = ~fieldmask;
  kodo_vma addrmask = n_ones(addrsize) | fieldmask;
  // Dropping bits above the address width makes a negative value on a 32-bit target look like
  // 0xffffff80 rather than a 64-bit pattern, which the comparison below depends on.
  kodo_vma a = (relocation & addrmask) >> rightshift;
  switch (how) {
    case kodo_overflow_dont: return kodo_reloc_ok;
    case kodo_overflow_unsigned: return (a & signmask) != 0 ? kodo_reloc_overflow : kodo_reloc_ok;
    // A signed field gives its top bit to the sign, so that bit joins the bits that must agree.
    // The fall-through then shares the bitfield test.
    case kodo_overflow_signed: signmask = ~(fieldmask >> 1); [[fallthrough]];
    case kodo_overflow_bitfield: {
      kodo_vma b = a & signmask;
      // The bits above the field must be all clear or all set within the address width. With 8
      // bits, no shift and 32-bit addresses, signed 0x80 leaves 0x80, which is neither 0 nor
      // 0xffffff80, and overflows; 0xffffff80 (-128) passes. As a bitfield 0x80 passes too, and
      // the accepted range runs from -256 to 255.
      if (b != 0 && b != (signmask & (addrmask >> rightshift))) return kodo_reloc_overflow;
      return kodo_reloc_ok;
    }
    default: KODO_ABORT("kodo_check_overflow");
  }
}

static kodo_vma read_field(kodo_file *file, const uint8_t *location, unsigned int size) {
  switch (size) {
    case 1: return *location;
    case 2: return kodo_get_16(file, location);
    case 4: return kodo_get_32(file, location);
    case 8: return kodo_get_64(file, location);
    default: return 0;
  }
}

static void write_field(kodo_file *file, uint8_t *location, unsigned int size, kodo_vma x) {
  switch (size) {
    case 1: *location = (uint8_t)x; break;
    case 2: kodo_put_16(file, x, location); break;
    case 4: kodo_put_32(file, x, location); break;
    case 8: kodo_put_64(file, x, location); break;
    default: break;
  }
}

// Adds RELOCATION to the addend held in the field and writes the result back, even when it reports
// overflow. Unlike kodo_check_overflow, its test covers the sum with the stored addend. The caller
// must have checked that the field lies inside its buffer, since no section is known here.
kodo_reloc_status _kodo_relocate_contents(const kodo_reloc_howto *howto, kodo_file *file, kodo_vma relocation,
                                          uint8_t *location) {
  // Negating before the overflow test means the range check sees the value that is really added.
  if (howto->size < 0) relocation = -relocation;
  unsigned int size = kodo_get_reloc_size(howto);
  if (size != 1 && size != 2 && size != 4 && size != 8) KODO_ABORT("_kodo_relocate_contents");
  kodo_vma x = read_field(file, location, size);

  kodo_reloc_status flag = kodo_reloc_ok;
  if (howto->complain_on_overflow != kodo_overflow_dont) {
    kodo_vma fieldmask = n_ones(howto->bitsize);
    kodo_vma signmask = ~fieldmask;
    kodo_vma addrmask = n_ones(kodo_arch_bits_per_address(file)) | fieldmask;
    kodo_vma a = (relocation & addrmask) >> howto->rightshift;
    // The stored addend is brought down to bit 0, so it has the same scale as the shifted value in
    // a and the two can be added.
    kodo_vma b = (x & howto->src_mask & addrmask) >> howto->bitpos;
    switch (howto->complain_on_overflow) {
      case kodo_overflow_signed: signmask = ~(fieldmask >> 1); [[fallthrough]];
      case kodo_overflow_bitfield: {
        kodo_vma ss = a & signmask;
        // First the value alone must fit; the sum is tested separately below.
        if (ss != 0 && ss != ((addrmask >> howto->rightshift) & signmask)) flag = kodo_reloc_overflow;
        /* Sign-extend the addend already in the field.  */
        ss = ((~howto->src_mask) >> 1) & howto->src_mask;
        // The expression isolates the top bit of src_mask; flipping and then subtracting it
        // extends the sign. With src_mask 0xffff and bitpos 0, ss is 0x8000, and a stored 0xfffe
        // becomes 0x7ffe - 0x8000, which is -2. A zero src_mask leaves b at 0.
        ss >>= howto->bitpos;
        b = (b ^ ss) - ss;
        kodo_vma sum = a + b;
        // Addition overflows when both operands have the same sign and the sum has the other. In a
        // signed 16-bit field, 0x7fff + 1 gives 0x8000: the operands agree in bit 15 and the sum
        // differs there, so the flag is set.
        if (((~(a ^ b)) & (a ^ sum)) & signmask & addrmask) flag = kodo_reloc_overflow;
        break;
      }
      case kodo_overflow_unsigned: {
        kodo_vma sum = (a + b) & addrmask;
        // Including a and b catches an operand that was already too large even if the truncated
        // sum happens to fit.
        if ((a | b | sum) & signmask) flag = kodo_reloc_overflow;
        break;
      }
      default: KODO_ABORT("_kodo_relocate_contents");
    }
  }

  // The right shift drops low bits the field does not store, and the left shift moves the value to
  // the field's place in the word. The order matters because the left shift alone would keep those
  // low bits.
  relocation >>= howto->rightshift;
  relocation <<= howto->bitpos;
  // Only dst_mask bits change, so opcode bits around the field survive and a carry out of the
  // field is cut off. With both masks 0x00ffffff, a word 0xeb000002 and a shifted value 0x10 give
  // 0xeb000012.
  x = (((x & howto->src_mask) + relocation) & howto->dst_mask) | (x & ~howto->dst_mask);
  write_field(file, location, size, x);
  return flag;
}

// VALUE is the symbol's final address and ADDRESS the field's place within the section. CONTENTS
// must point to the start of the section's bytes, because the octet offset is added to it. The
// howto must describe a field of 1, 2, 4 or 8 bytes, as _kodo_relocate_contents aborts on others.
kodo_reloc_status _kodo_final_link_relocate(const kodo_reloc_howto *howto, kodo_file *input, kodo_section *section,
                                            uint8_t *contents, kodo_vma address, kodo_vma value, kodo_vma addend) {
  kodo_vma octets = field_octets(input, address);
  if (!field_in_section(section, octets, field_bytes(howto->size))) return kodo_reloc_outofrange;
  kodo_vma relocation = value + addend;
  if (howto->pc_relative) {
    // The section must already have an output section when the howto is pc-relative; there is no
    // fallback for null here. The field's own address is taken off only when pcrel_offset is set.
    relocation -= section->output_section->vma + section->output_offset;
    if (howto->pcrel_offset) relocation -= address;
  }
  return _kodo_relocate_contents(howto, input, relocation, contents + octets);
}

// Zeroes the destination bits and leaves the rest of the word alone. Negative size codes and codes
// without a field abort, so the section reader filters them out first.
void _kodo_clear_contents(const kodo_reloc_howto *howto, kodo_file *file, uint8_t *location) {
  unsigned int size = field_bytes(howto->size);
  if (size == 0 || howto->size < 0) KODO_ABORT("_kodo_clear_contents");
  kodo_vma x = read_field(file, location, size);
  x &= ~howto->dst_mask;
  write_field(file, location, size, x);
}

/* Patches the field of size code SIZE at DATA: the value RELOCATION (already
   shifted into place) is added to the addend bits and the destination bits
   replaced.  Negative codes negate the value.  */
static kodo_reloc_status apply_field(const kodo_reloc_howto *howto, kodo_file *file, uint8_t *data,
                                     kodo_vma relocation) {
  int code = howto->size;
  // A relocation without a field counts as applied, which differs from an unknown code, reported
  // as kodo_reloc_other.
  if (code == 3) return kodo_reloc_ok;
  unsigned int size = field_bytes(code);
  if (size == 0) return kodo_reloc_other;
  // The negation comes after the caller's overflow test and shifts, unlike in
  // _kodo_relocate_contents.
  if (code < 0) relocation = -relocation;
  kodo_vma x = read_field(file, data, size);
  x = (x & ~howto->dst_mask) | (((x & howto->src_mask) + relocation) & howto->dst_mask);
  write_field(file, data, size, x);
  return kodo_reloc_ok;
}

// Tells which targets need the entry's addend taken out of the value stored in the section. It is
// true for the COFF family except the two targets named here.
static bool vector_keeps_coff_addend(kodo_file *file) {
  return file->target->family == kodo_family_coff && strcmp(file->target->name, "coff-Intel-little") != 0 &&
         strcmp(file->target->name, "coff-Intel-big") != 0;
}

// A null OUTPUT_BFD asks for a final value patched into DATA; a non-null one means relocatable
// output, where the entry itself is also rewritten to suit the output section. DATA must point to
// the section's first byte. The entry is changed in place, so running the same one twice does not
// give the same result.
kodo_reloc_status kodo_perform_relocation(kodo_file *abfd, kodo_reloc *reloc_entry, void *data,
                                          kodo_section *input_section, kodo_file *output_bfd, char **error_message) {
  kodo_symbol *symbol = *reloc_entry->sym_ptr_ptr;
  // For relocatable output an absolute symbol does not move with any section, so only the place of
  // the field needs adjusting.
  if (kodo_is_abs_section(symbol->section) && output_bfd != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return kodo_reloc_ok;
  }

  kodo_reloc_status flag = kodo_reloc_ok;
  // An undefined symbol does not stop the work: the status is remembered, the field is still
  // patched, and the caller decides what the status means. Weak symbols are exempt.
  if (kodo_is_und_section(symbol->section) && !(symbol->flags & SYM_WEAK) && output_bfd == nullptr)
    flag = kodo_reloc_undefined;

  const kodo_reloc_howto *howto = reloc_entry->howto;
  if (howto == nullptr) return kodo_reloc_notsupported;
  // A target's own function may finish the job and return any status, or return
  // kodo_reloc_continue to have the generic steps below run. It is called before the range check,
  // so it has to check the field itself if it touches it.
  if (howto->special_function) {
    kodo_reloc_status cont =
        howto->special_function(abfd, reloc_entry, symbol, data, input_section, output_bfd, error_message);
    if (cont != kodo_reloc_continue) return cont;
  }

  kodo_vma octets = field_octets(abfd, reloc_entry->address);
  if (!field_in_section(input_section, octets, field_bytes(howto->size))) return kodo_reloc_outofrange;

  // A common symbol contributes 0 instead of its value field.
  kodo_vma relocation = kodo_is_com_section(symbol->section) ? 0 : symbol->value;
  kodo_section *target_os = symbol->section->output_section;
  kodo_vma output_base = 0;
  // The output section's address is left out when the relocation stays a separate entry in
  // relocatable output, and when the symbol's section has no output section. In a final link, vma
  // 0x8000, offset 0x100, value 0x10 and addend 4 add up to 0x8114.
  if (!((output_bfd && !howto->partial_inplace) || target_os == nullptr)) output_base = target_os->vma;
  relocation += output_base + symbol->section->output_offset;
  relocation += reloc_entry->addend;

  if (howto->pc_relative) {
    kodo_section *os = input_section->output_section;
    // Turns the target address into a distance from the place being patched. Continuing the
    // figures above, a section at 0x8000 + 0x40 gives 0xd4, and with pcrel_offset a field at
    // address 8 gives 0xcc.
    relocation -= (os ? os->vma : 0) + input_section->output_offset;
    if (howto->pcrel_offset) relocation -= reloc_entry->address;
  }

  if (output_bfd != nullptr) {
    // When the addend lives in the entry, the whole value goes there and the section bytes stay
    // untouched.
    if (!howto->partial_inplace) {
      reloc_entry->addend = relocation;
      reloc_entry->address += input_section->output_offset;
      return flag;
    }
    reloc_entry->address += input_section->output_offset;
    if (vector_keeps_coff_addend(abfd)) {
      // For these targets the entry's addend is removed from the value and then zeroed, so the
      // field receives only the rest. The subtraction has to come before the zeroing.
      relocation -= reloc_entry->addend;
      reloc_entry->addend = 0;
    } else
      reloc_entry->addend = relocation;
  } else
    reloc_entry->addend = 0;

  // An undefined status is kept rather than replaced by an overflow, since a value built on an
  // undefined symbol says little about range.
  if (howto->complain_on_overflow != kodo_overflow_dont && flag == kodo_reloc_ok)
    flag = kodo_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                               kodo_arch_bits_per_address(abfd), relocation);

  relocation >>= howto->rightshift;
  relocation <<= howto->bitpos;
  kodo_reloc_status applied = apply_field(howto, abfd, (uint8_t *)data + octets, relocation);
  // A failure to write the field outranks an earlier undefined or overflow status.
  if (applied != kodo_reloc_ok) return applied;
  return flag;
}

// Works like the relocatable branch of kodo_perform_relocation, but DATA_START may hold just a
// part of the section, beginning DATA_START_OFFSET octets in. The range check below is made
// against the section, so the caller must make sure the field also lies inside that part.
kodo_reloc_status kodo_install_relocation(kodo_file *abfd, kodo_reloc *reloc_entry, void *data_start,
                                          kodo_vma data_start_offset, kodo_section *input_section,
                                          char **error_message) {
  kodo_symbol *symbol = *reloc_entry->sym_ptr_ptr;
  if (kodo_is_abs_section(symbol->section)) {
    reloc_entry->address += input_section->output_offset;
    return kodo_reloc_ok;
  }

  const kodo_reloc_howto *howto = reloc_entry->howto;
  if (howto == nullptr) return kodo_reloc_notsupported;
  if (howto->special_function) {
    // Special functions expect a pointer to the section's start, so the offset is taken off first.
    kodo_reloc_status cont = howto->special_function(
        abfd, reloc_entry, symbol, (uint8_t *)data_start - data_start_offset, input_section, abfd, error_message);
    if (cont != kodo_reloc_continue) return cont;
  }

  kodo_vma octets = field_octets(abfd, reloc_entry->address);
  if (!field_in_section(input_section, octets, field_bytes(howto->size))) return kodo_reloc_outofrange;

  kodo_vma relocation = kodo_is_com_section(symbol->section) ? 0 : symbol->value;
  kodo_section *target_os = symbol->section->output_section;
  // Only an in-place relocation includes the output section's address; otherwise the entry's
  // addend stays relative to it.
  kodo_vma output_base = (howto->partial_inplace && target_os) ? target_os->vma : 0;
  relocation += output_base + symbol->section->output_offset;
  relocation += reloc_entry->addend;

  if (howto->pc_relative) {
    kodo_section *os = input_section->output_section;
    relocation -= (os ? os->vma : 0) + input_section->output_offset;
    // For an entry that keeps its addend outside the section, the field's address is not
    // subtracted here, unlike in kodo_perform_relocation.
    if (howto->pcrel_offset && howto->partial_inplace) relocation -= reloc_entry->address;
  }

  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    reloc_entry->address += input_section->output_offset;
    return kodo_reloc_ok;
  }
  reloc_entry->address += input_section->output_offset;
  if (vector_keeps_coff_addend(abfd)) {
    relocation -= reloc_entry->addend;
    // The coff-z8k target keeps the addend in the entry as well, although it was taken out of the
    // value above.
    if (strcmp(abfd->target->name, "coff-z8k") != 0) reloc_entry->addend = 0;
  } else
    reloc_entry->addend = relocation;

  kodo_reloc_status flag = kodo_reloc_ok;
  if (howto->complain_on_overflow != kodo_overflow_dont)
    flag = kodo_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                               kodo_arch_bits_per_address(abfd), relocation);

  relocation >>= howto->rightshift;
  relocation <<= howto->bitpos;
  if (howto->size == -1) return kodo_reloc_other;
  // With a part starting at 0x100, a field at octet 0x108 is patched 8 bytes into DATA_START.
  kodo_reloc_status applied = apply_field(howto, abfd, (uint8_t *)data_start + octets - data_start_offset, relocation);
  if (applied != kodo_reloc_ok) return applied;
  return flag;
}

// The result is used as a byte count for the pointer vector passed to kodo_canonicalize_reloc, not
// as a number of relocations. Negative means failure.
long kodo_get_reloc_upper_bound(kodo_file *file, kodo_section *section) {
  if (file->format != kodo_object) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  return file->target->get_reloc_upper_bound(file, section);
}

long kodo_canonicalize_reloc(kodo_file *file, kodo_section *section, kodo_reloc **location, kodo_symbol **symbols) {
  if (file->format != kodo_object) {
    kodo_set_error(kodo_error_invalid_operation);
    return -1;
  }
  return file->target->canonicalize_reloc(file, section, location, symbols);
}

const kodo_reloc_howto *kodo_reloc_type_lookup(kodo_file *file, kodo_reloc_code code) {
  return file->target->reloc_type_lookup(file, code);
}

const kodo_reloc_howto *kodo_reloc_name_lookup(kodo_file *file, const char *name) {
  return file->target->reloc_name_lookup(file, name);
}

const kodo_reloc_howto *kodo_default_reloc_type_lookup(kodo_file *file, kodo_reloc_code code) {
  // The constructor code on a 32-bit target is the one request answered without an assertion;
  // targets with other relocations need their own lookup.
  if (code == KODO_RELOC_CTOR) switch (kodo_arch_bits_per_address(file)) {
      case 32: return &kodo_ctor_howto;
      case 64: KODO_ASSERT(false); return &kodo_ctor_howto;
      default: KODO_ASSERT(false); return nullptr;
    }
  KODO_ASSERT(false);
  return nullptr;
}

bool kodo_generic_relax_section(kodo_file *, kodo_section *, kodo_link_info *link_info, bool *again) {
  // The conflict is only reported through the callback; control then continues and the function
  // still returns true.
  if (link_info->relocatable) link_info->callbacks->einfo(_("%P%F: --relax and -r may not be used together\n"));
  *again = false;
  return true;
}

bool kodo_generic_gc_sections(kodo_file *, kodo_link_info *) { return true; }

bool kodo_generic_merge_sections(kodo_file *, kodo_link_info *) { return true; }

uint8_t *kodo_get_relocated_section_contents(kodo_file *abfd, kodo_link_info *link_info, kodo_link_order *link_order,
                                             uint8_t *data, bool relocatable, kodo_symbol **symbols) {
  // The input section's owner picks the back end, because ABFD can be an output file of another
  // format. Without an owner, or for another kind of link order, ABFD decides.
  kodo_file *owner = abfd;
  if (link_order->type == kodo_indirect_link_order && link_order->u.indirect.section->owner)
    owner = link_order->u.indirect.section->owner;
  return owner->target->get_relocated_section_contents(abfd, link_info, link_order, data, relocatable, symbols);
}

/* Whether a section was dropped from the link (its relocations are then
   turned into no-ops).  */
static bool discarded_section(const kodo_section *section) {
  // A dropped section is one mapped to the absolute section. The absolute section itself is its
  // own output section and must be excluded, and the merge and justsyms kinds are not treated as
  // dropped.
  return !kodo_is_abs_section(section) && section->output_section && kodo_is_abs_section(section->output_section) &&
         section->info_type != sec_info_type_merge && section->info_type != sec_info_type_justsyms;
}

/* Hands a failed relocation to the link callbacks.  Undefined symbols,
   overflows and dangerous relocations go to their own callbacks (false when
   one asks to stop); a field outside its section, a relocation the target
   cannot apply and any other failure are reported through einfo as errors
   and always end the call.  */
static bool report_reloc_status(kodo_link_info *link_info, kodo_reloc_status r, kodo_reloc *rel,
                                const char *error_message, kodo_file *input_bfd, kodo_section *input_section) {
  const char *name = (*rel->sym_ptr_ptr)->name;
  // The howto can be null, as for kodo_reloc_notsupported, so the message needs a substitute type
  // name.
  const char *type = rel->howto && rel->howto->name ? rel->howto->name : "?";
  switch (r) {
    case kodo_reloc_undefined:
      return link_info->callbacks->undefined_symbol(link_info, name, input_bfd, input_section, rel->address, true);
    case kodo_reloc_dangerous:
      KODO_ASSERT(error_message != nullptr);
      return link_info->callbacks->reloc_dangerous(link_info, error_message ? error_message : type, input_bfd,
                                                   input_section, rel->address);
    case kodo_reloc_overflow:
      return link_info->callbacks->reloc_overflow(link_info, nullptr, name, type, rel->addend, input_bfd, input_section,
                                                  rel->address);
    case kodo_reloc_outofrange:
      link_info->callbacks->einfo(_("%X%C: relocation %s against `%T' goes out of range\n"), input_bfd, input_section,
                                  rel->address, type, name);
      return false;
    case kodo_reloc_notsupported:
      link_info->callbacks->einfo(_("%X%C: relocation %s against `%T' is not supported\n"), input_bfd, input_section,
                                  rel->address, type, name);
      return false;
    default:
      link_info->callbacks->einfo(_("%X%C: relocation %s against `%T' cannot be applied\n"), input_bfd, input_section,
                                  rel->address, type, name);
      return false;
  }
}

// DATA must have room for the unrelocated section and stays owned by the caller, also when null is
// returned. After a failure it may be partly relocated.
uint8_t *kodo_generic_get_relocated_section_contents(kodo_file *abfd, kodo_link_info *link_info,
                                                     kodo_link_order *link_order, uint8_t *data, bool relocatable,
                                                     kodo_symbol **symbols) {
  kodo_section *input_section = link_order->u.indirect.section;
  kodo_file *input_bfd = input_section->owner;
  long reloc_size = kodo_get_reloc_upper_bound(input_bfd, input_section);
  if (reloc_size < 0) return nullptr;
  // The original size is read when there is one, because relocation addresses are checked against
  // the same limit.
  kodo_size_type sz = input_section->rawsize ? input_section->rawsize : input_section->size;
  if (!kodo_get_section_contents(input_bfd, input_section, data, 0, sz)) return nullptr;
  if (reloc_size == 0) return data;

  kodo_reloc **reloc_vector = (kodo_reloc **)kodo_malloc((kodo_size_type)reloc_size);
  if (reloc_vector == nullptr) return nullptr;
  long reloc_count = kodo_canonicalize_reloc(input_bfd, input_section, reloc_vector, symbols);
  if (reloc_count < 0) goto error_return;

  // The count is never decremented: it only guards the empty case, and a null pointer ends the
  // walk. The back end must therefore terminate the vector.
  for (kodo_reloc **parent = reloc_vector; reloc_count > 0 && *parent; parent++) {
    char *error_message = nullptr;
    kodo_reloc *rel = *parent;
    kodo_symbol *symbol = *rel->sym_ptr_ptr;
    kodo_reloc_status r;
    if (symbol->section && discarded_section(symbol->section)) {
      kodo_vma octets = field_octets(input_bfd, rel->address);
      unsigned int size = rel->howto ? field_bytes(rel->howto->size) : 0;
      kodo_reloc_status cleared = kodo_reloc_ok;
      if (rel->howto == nullptr)
        cleared = kodo_reloc_notsupported;
      else if (rel->howto->size == 3)
        ; /* A field of no bytes has nothing to clear.  */
      else if (size == 0 || rel->howto->size < 0)
        cleared = kodo_reloc_other;
      else if (!field_in_section(input_section, octets, size))
        cleared = kodo_reloc_outofrange;
      else
        _kodo_clear_contents(rel->howto, input_bfd, data + octets);
      // The callback's answer can be ignored because report_reloc_status returns false for the
      // three statuses that can arise here.
      if (cleared != kodo_reloc_ok) {
        report_reloc_status(link_info, cleared, rel, nullptr, input_bfd, input_section);
        goto error_return;
      }
      // The swap must follow the clearing, which still needs the original howto's masks. The entry
      // then refers to the absolute section, so relocatable output carries a harmless no-op.
      rel->sym_ptr_ptr = kodo_section_symbol_ptr_ptr(&kodo_abs_section);
      rel->addend = 0;
      rel->howto = &kodo_none_howto;
      r = kodo_reloc_ok;
    } else if (!relocatable && (symbol->flags & SYM_INDIRECT_FUNCTION) && (input_section->flags & SEC_ALLOC))
      /* Loaded code and data reach an indirect function through the stub
         and table entry that only its object format's own link makes;
         the resolver's address would be a wrong value.  */
      r = kodo_reloc_notsupported;
    else
      r = kodo_perform_relocation(input_bfd, rel, data, input_section, relocatable ? abfd : nullptr, &error_message);

    if (relocatable) {
      kodo_section *os = input_section->output_section;
      // The output section's orelocation array must already have room; nothing here grows it.
      // Cleared relocations are recorded too.
      os->orelocation[os->reloc_count] = rel;
      os->reloc_count++;
    }

    if (r != kodo_reloc_ok && !report_reloc_status(link_info, r, rel, error_message, input_bfd, input_section))
      goto error_return;
  }
  free(reloc_vector);
  return data;

error_return:
  free(reloc_vector);
  return nullptr;
}

/* Silent link callbacks for reading debugging sections: problems with
   their relocations are read past, not reported.  */
static bool quiet_multiple_definition(kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma,
                                      kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

static bool quiet_warning(kodo_link_info *, const char *, const char *, kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

// Answering true lets the relocation loop go on, leaving in the field whatever
// kodo_perform_relocation wrote.
static bool quiet_undefined_symbol(kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma, bool) {
  return true;
}

static bool quiet_reloc_overflow(kodo_link_info *, kodo_link_hash_entry *, const char *, const char *, kodo_vma,
                                 kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

static bool quiet_reloc_dangerous(kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

static bool quiet_unattached_reloc(kodo_link_info *, const char *, kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

// Silence is not success: report_reloc_status still returns false after calling einfo, so an
// out-of-range or unsupported relocation ends the read.
static void quiet_einfo(const char *, ...) {}

/* Adding the file's own symbols can meet a common and a definition of one
   name, a set element or a constructor name in a damaged file; those are
   answered as quietly as the rest.  */
static bool quiet_multiple_common(kodo_link_info *, const char *, kodo_file *, kodo_link_hash_type, kodo_vma,
                                  kodo_file *, kodo_link_hash_type, kodo_vma) {
  return true;
}

static bool quiet_add_to_set(kodo_link_info *, kodo_link_hash_entry *, kodo_reloc_code, kodo_file *, kodo_section *,
                             kodo_vma) {
  return true;
}

static bool quiet_constructor(kodo_link_info *, bool, const char *, kodo_file *, kodo_section *, kodo_vma) {
  return true;
}

// The entries are matched by position, so their order must follow the structure's declaration.
static const kodo_link_callbacks quiet_callbacks = {nullptr,
                                                    quiet_multiple_definition,
                                                    quiet_multiple_common,
                                                    quiet_add_to_set,
                                                    quiet_constructor,
                                                    quiet_warning,
                                                    quiet_undefined_symbol,
                                                    quiet_reloc_overflow,
                                                    quiet_reloc_dangerous,
                                                    quiet_unattached_reloc,
                                                    nullptr,
                                                    quiet_einfo,
                                                    nullptr,
                                                    nullptr,
                                                    nullptr};

/* Symbol tables read for debug readers stay for the whole run: relocations
   the back end cached point into them.  The list itself is never
   destroyed, so they stay reachable to the end.  */
static std::vector<kodo_symbol **> &kept_symbol_tables = *new std::vector<kodo_symbol **>;

// With a null OUTBUF the result is allocated here and the caller must free it; a supplied buffer
// is returned on success and never freed. A null SYMBOL_TABLE makes the call read the file's own
// symbols. The output mapping of the file's sections is changed during the call and put back
// afterwards.
uint8_t *kodo_simple_get_relocated_section_contents(kodo_file *abfd, kodo_section *sec, uint8_t *outbuf,
                                                    kodo_symbol **symbol_table) {
  kodo_size_type read_size = sec->rawsize ? sec->rawsize : sec->size;
  // The buffer covers the larger size though only read_size bytes are loaded: rawsize 0x30 and
  // size 0x40 read 0x30 bytes into 0x40.
  kodo_size_type alloc_size = sec->rawsize > sec->size ? sec->rawsize : sec->size;
  if (alloc_size == 0) alloc_size = 1;
  // Checking before allocation keeps a size larger than the file from asking for that much memory.
  if (outbuf == nullptr && !kodo_section_contents_in_file(abfd, sec)) return nullptr;

  // Relocations are applied only in an object that has them and is neither executable nor dynamic.
  // Anything else is read as it stands.
  if ((abfd->flags & (HAS_RELOC | EXEC_P | DYNAMIC)) != HAS_RELOC || !(sec->flags & SEC_RELOC)) {
    uint8_t *data = outbuf;
    if (data == nullptr) {
      data = (uint8_t *)kodo_malloc(alloc_size);
      if (data == nullptr) return nullptr;
    }
    if (!kodo_get_section_contents(abfd, sec, data, 0, read_size)) {
      if (data != outbuf) free(data);
      return nullptr;
    }
    return data;
  }

  kodo_link_info link_info = {};
  link_info.output_file = abfd;
  link_info.input_files = abfd;
  link_info.callbacks = &quiet_callbacks;
  link_info.hash = _kodo_generic_link_hash_table_create(abfd);
  if (link_info.hash == nullptr) return nullptr;

  kodo_link_order link_order = {};
  link_order.next = nullptr;
  link_order.type = kodo_indirect_link_order;
  link_order.offset = 0;
  link_order.size = sec->size;
  link_order.u.indirect.section = sec;

  uint8_t *data = outbuf;
  if (data == nullptr) {
    data = (uint8_t *)kodo_malloc(alloc_size);
    if (data == nullptr) {
      _kodo_generic_link_hash_table_free(link_info.hash);
      return nullptr;
    }
  }

  /* Debugging sections relocate against their own addresses.  */
  struct saved_output {
    kodo_section *section;
    kodo_vma offset;
  };
  // Slots are sized by the highest index rather than by a count, since the array is addressed by
  // section index.
  unsigned int slots = 0;
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if ((unsigned int)s->index + 1 > slots) slots = (unsigned int)s->index + 1;
  saved_output *saved = (saved_output *)kodo_malloc2(slots ? slots : 1, sizeof *saved);
  if (saved == nullptr) {
    if (data != outbuf) free(data);
    _kodo_generic_link_hash_table_free(link_info.hash);
    return nullptr;
  }
  for (kodo_section *s = abfd->sections; s; s = s->next) {
    saved[s->index].section = s->output_section;
    saved[s->index].offset = s->output_offset;
    // A section that is its own output at offset 0 makes a symbol resolve to the section's own vma
    // plus its value: vma 0 and value 0x20 give 0x20. Sections without an output get the same, so
    // relocations against them have a base address.
    if ((s->flags & SEC_DEBUGGING) || s->output_section == nullptr) {
      s->output_offset = 0;
      s->output_section = s;
    }
  }

  uint8_t *contents = nullptr;
  if (symbol_table == nullptr) {
    /* The private table knows the file's own definitions; the symbol
       table read next decides whether the call can go on.  */
    _kodo_generic_link_add_symbols(abfd, &link_info);
    // Any failure to size, allocate or read the table leaves it null, which skips the relocation
    // step and makes the call return null after the cleanup.
    long storage = abfd->target->get_symtab_upper_bound(abfd);
    if (storage >= 0) {
      symbol_table = (kodo_symbol **)kodo_malloc(storage ? storage : 1);
      if (symbol_table && abfd->target->canonicalize_symtab(abfd, symbol_table) < 0) {
        free(symbol_table);
        symbol_table = nullptr;
      }
      if (symbol_table) kept_symbol_tables.push_back(symbol_table);
    }
  }
  // Passing false asks for final values, so the generic reader leaves the orelocation arrays
  // alone.
  if (symbol_table)
    contents = kodo_get_relocated_section_contents(abfd, &link_info, &link_order, data, false, symbol_table);
  if (contents == nullptr && data != outbuf) free(data);

  /* Adding the symbols may have made a section for common symbols; it
     was not saved and keeps what it has.  */
  for (kodo_section *s = abfd->sections; s; s = s->next)
    if ((unsigned int)s->index < slots) {
      s->output_section = saved[s->index].section;
      s->output_offset = saved[s->index].offset;
    }
  free(saved);
  _kodo_generic_link_hash_table_free(link_info.hash);
  return contents;
}
