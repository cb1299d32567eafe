// Relocating the contents of an XCOFF input csect during an XCOFF link:
// the value function of each relocation type and the overflow checks.

#include "kodo/coff/xcoff.h"

#include <cstring>

using namespace xcoff;

namespace {

// Shifting a 64-bit value by 64 is undefined in C++, so widths of 64 and up take the all-ones
// branch. n_ones(16) is 0xffff and n_ones(0) is 0.
kodo_vma n_ones(unsigned n) { return n >= 64 ? ~(kodo_vma)0 : ((kodo_vma)1 << n) - 1; }

// Carries one relocation from xcoff_ppc_relocate_section to its value function. The function
// writes its result through relocation, and may also edit howto, a copy built for this relocation
// alone, and the instruction words in contents. sym is null when the symbol index is -1.
struct reloc_args {
  kodo_file *input;
  kodo_section *section;
  kodo_file *output;
  const xcoff_reloc_entry *rel;
  const coff_syment *sym;
  kodo_reloc_howto *howto;
  kodo_vma val;
  kodo_vma addend;
  kodo_vma *relocation;
  uint8_t *contents;
  kodo_size_type contents_size;
};

typedef bool (*calculate_fn)(reloc_args &);

// Null means there is no link hash entry to consult: the index is negative or past the raw symbol
// count, the file has no hash array, or the slot is empty. Callers then work from the val they
// were given.
xcoff_link_hash_entry *link_symbol(kodo_file *input, int64_t symndx) {
  xcoff_file_data *xd = xcoff_data(input);
  if (symndx < 0 || xd->sym_hashes == nullptr || (uint64_t)symndx >= xd->raw_syment_count) return nullptr;
  return xd->sym_hashes[symndx];
}

bool reloc_noop(reloc_args &) { return true; }

bool reloc_fail(reloc_args &a) {
  kodo_error_handler(_("%s: unsupported relocation type 0x%02x"), a.input->filename, (int)a.rel->r_type);
  kodo_set_error(kodo_error_bad_value);
  return false;
}

// addend is minus the symbol's old address, so the sum is the distance the symbol moved, and the
// caller adds that to the address already in the field. A symbol going from 0x100 to 0x10000100
// gives 0x10000000, and a field of 0x104 becomes 0x10000104.
bool reloc_pos(reloc_args &a) {
  *a.relocation = a.val + a.addend;
  return true;
}

bool reloc_neg(reloc_args &a) {
  *a.relocation = a.addend - a.val;
  return true;
}

// Either end of the reference can move, so the result is the symbol's movement less the section's.
// If both move by 0x1000 the result is 0 and the field keeps its value.
bool reloc_rel(reloc_args &a) {
  a.howto->pc_relative = true;
  kodo_vma addend = a.addend + a.section->vma;
  *a.relocation = a.val + addend - (a.section->output_section->vma + a.section->output_offset);
  return true;
}

bool reloc_toc(reloc_args &a) {
  // Index -1 comes with a null sym, which the formula below dereferences.
  if (a.rel->r_symndx < 0) return false;
  kodo_vma val = a.val;
  xcoff_link_hash_entry *h = link_symbol(a.input, a.rel->r_symndx);
  // Unless its class is XMC_TD, a hashed symbol is reached through its TOC entry, so the address
  // of that entry replaces the symbol's own address.
  if (h != nullptr && h->storage_class != XMC_TD) {
    if (h->toc_section == nullptr) {
      kodo_error_handler(_("%s: TOC reloc at 0x%x to symbol `%s' with no TOC entry"), a.input->filename,
                         (unsigned)a.rel->r_vaddr, h->root.root.string);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    KODO_ASSERT((h->flags & XLINK_SET_TOC) == 0);
    val = h->toc_section->output_section->vma + h->toc_section->output_offset;
  }
  *a.relocation = (val - xcoff_data(a.output)->toc) - (a.sym->n_value - xcoff_data(a.input)->toc);
  return true;
}

bool reloc_ba(reloc_args &a) {
  a.howto->src_mask &= ~(kodo_vma)3;
  // Clearing the low two mask bits keeps those bits of the instruction out of both the addition
  // and the store. A 26-bit field's mask goes from 0x3ffffff to 0x3fffffc.
  a.howto->dst_mask = a.howto->src_mask;
  *a.relocation = a.val + a.addend;
  return true;
}

bool reloc_br(reloc_args &a) {
  if (a.rel->r_symndx < 0) return false;
  xcoff_link_hash_entry *h = link_symbol(a.input, a.rel->r_symndx);
  kodo_vma section_offset = a.rel->r_vaddr - a.section->vma;
  bool defined = h != nullptr && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak);
  // The word after the branch is examined only for a defined target and only when it lies inside
  // the contents. For an undefined target val is still 0, so the distance means nothing and the
  // overflow check is turned off instead.
  if (defined && section_offset + 8 <= a.contents_size) {
    uint8_t *pnext = a.contents + section_offset + 4;
    uint32_t next = (uint32_t)kodo_getb32(pnext);
    // A target of class XMC_GL, or the symbol ._ptrgl, needs 0x80410014 after the branch, and it
    // replaces one of three known filler words. For other defined targets the reverse edit puts
    // 0x60000000 where 0x80410014 stood. Other words are left alone.
    if (h->storage_class == XMC_GL || strcmp(h->root.root.string, "._ptrgl") == 0) {
      if (next == 0x4def7b82 || next == 0x4ffffb82 || next == 0x60000000) kodo_putb32(0x80410014, pnext);
    } else if (next == 0x80410014)
      kodo_putb32(0x60000000, pnext);
  } else if (h != nullptr && h->root.type == kodo_link_hash_undefined)
    a.howto->complain_on_overflow = kodo_overflow_dont;

  *a.relocation = a.val + a.addend + a.rel->r_vaddr;
  a.howto->src_mask &= ~(kodo_vma)3;
  a.howto->dst_mask = a.howto->src_mask;
  // The field held target minus r_vaddr, and r_vaddr is already part of the result, so the merge
  // yields the absolute address. Bit 2 marks the branch as absolute. It lies outside the masks
  // cleared above, and the caller reads the instruction only after this function returns, so it
  // survives.
  if (defined && kodo_is_abs_section(h->root.u.def.section) && section_offset + 4 <= a.contents_size) {
    uint8_t *ptr = a.contents + section_offset;
    kodo_putb32(kodo_getb32(ptr) | 2, ptr);
    a.howto->pc_relative = false;
    a.howto->complain_on_overflow = kodo_overflow_bitfield;
  } else {
    // Taking off the branch's new address leaves the same quantity reloc_rel computes: the
    // target's movement less the section's.
    a.howto->pc_relative = true;
    *a.relocation -= a.section->output_section->vma + a.section->output_offset + section_offset;
  }
  return true;
}

bool reloc_crel(reloc_args &a) {
  a.howto->pc_relative = true;
  a.howto->src_mask &= ~(kodo_vma)3;
  a.howto->dst_mask = a.howto->src_mask;
  kodo_vma addend = a.addend + a.section->vma;
  *a.relocation = a.val + addend - (a.section->output_section->vma + a.section->output_offset);
  return true;
}

// Indexed by r_type, in the same order as the first 28 entries of xcoff_howto_table. The caller
// checks the range before indexing, so a new type needs both a slot here and a new bound there.
const calculate_fn xcoff_calculate_relocation[28] = {
    reloc_pos,  reloc_neg,  reloc_rel,  reloc_toc,  reloc_fail, reloc_toc, reloc_toc,
    reloc_fail, reloc_ba,   reloc_fail, reloc_br,   reloc_fail, reloc_pos, reloc_pos,
    reloc_fail, reloc_noop, reloc_fail, reloc_fail, reloc_toc,  reloc_toc, reloc_fail,
    reloc_fail, reloc_ba,   reloc_crel, reloc_ba,   reloc_ba,   reloc_br,  reloc_ba,
};

}  // namespace

bool xcoff_complain_overflow_dont_func(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *) { return false; }

// Accepts a value that fits the field as either a signed or an unsigned number. For 16 bits,
// 0xffff passes and so does -0x8000 in its 64-bit form, while 0x10000 and -0x8001 overflow.
bool xcoff_complain_overflow_bitfield_func(kodo_file *input, kodo_vma val, kodo_vma relocation,
                                           const kodo_reloc_howto *howto) {
  kodo_vma fieldmask = n_ones(howto->bitsize);
  kodo_vma a = relocation;
  kodo_vma b = val & howto->src_mask;
  a >>= howto->rightshift;
  b >>= howto->bitpos;
  kodo_vma signmask = (fieldmask >> 1) + 1;
  if ((a & ~fieldmask) != 0) {
    // A sign-extended negative value fits when every bit above the sign is set.
    kodo_vma ss = (signmask << howto->rightshift) - 1;
    if ((ss | relocation) != ~(kodo_vma)0) return true;
    a &= fieldmask;
  }
  // A field that covers a whole address may wrap.
  if (howto->bitsize + howto->rightshift == kodo_arch_bits_per_address(input)) return false;
  kodo_vma sum = a + b;
  // A carry out of the field counts as overflow only when both operands have the same sign bit and
  // the sum's differs. In 16 bits, 0x8000 + 0x8000 overflows, but 0x7fff + 0x8001 wraps to 0 and
  // passes.
  if (sum < a || (sum & ~fieldmask) != 0)
    if (((~(a ^ b)) & (a ^ sum)) & signmask) return true;
  return false;
}

bool xcoff_complain_overflow_signed_func(kodo_file *input, kodo_vma val, kodo_vma relocation,
                                         const kodo_reloc_howto *howto) {
  kodo_vma fieldmask = n_ones(howto->bitsize);
  kodo_vma addrmask = n_ones(kodo_arch_bits_per_address(input)) | fieldmask;
  kodo_vma a = relocation;
  kodo_vma b = val & howto->src_mask;
  a = (a & addrmask) >> howto->rightshift;
  kodo_vma signmask = ~(fieldmask >> 1);
  kodo_vma ss = a & signmask;
  // The sign bit and the address bits above it must be all clear or all set. With 16 bits and
  // 32-bit addresses, 0xffff8000 passes and 0x8000 does not.
  if (ss != 0 && ss != ((addrmask >> howto->rightshift) & signmask)) return true;
  // Picks out the top bit of src_mask, 0x8000 for a mask of 0xffff, and uses it to sign-extend the
  // number already in the field before the two are added.
  signmask = ((~howto->src_mask) >> 1) & howto->src_mask;
  if ((b & signmask) != 0) b -= signmask << 1;
  b = (b & addrmask) >> howto->bitpos;
  kodo_vma sum = a + b;
  signmask = (fieldmask >> 1) + 1;
  return (((~(a ^ b)) & (a ^ sum)) & signmask) != 0;
}

bool xcoff_complain_overflow_unsigned_func(kodo_file *input, kodo_vma val, kodo_vma relocation,
                                           const kodo_reloc_howto *howto) {
  kodo_vma fieldmask = n_ones(howto->bitsize);
  kodo_vma addrmask = n_ones(kodo_arch_bits_per_address(input)) | fieldmask;
  kodo_vma a = relocation;
  kodo_vma b = val & howto->src_mask;
  a = (a & addrmask) >> howto->rightshift;
  b = (b & addrmask) >> howto->bitpos;
  kodo_vma sum = (a + b) & addrmask;
  // Testing the operands along with the sum catches a sum that wrapped round the address size back
  // into the field. For 16 bits, 0xffff + 1 gives 0x10000 and overflows.
  return ((a | b | sum) & ~fieldmask) != 0;
}

// Indexed by the complain_on_overflow value, so the order has to follow the kodo_overflow
// constants.
static bool (*const xcoff_complain_overflow[4])(kodo_file *, kodo_vma, kodo_vma, const kodo_reloc_howto *) = {
    xcoff_complain_overflow_dont_func,
    xcoff_complain_overflow_bitfield_func,
    xcoff_complain_overflow_signed_func,
    xcoff_complain_overflow_unsigned_func,
};

bool xcoff_ppc_relocate_section(kodo_file *output_bfd, kodo_link_info *info, kodo_file *input_bfd,
                                kodo_section *input_section, uint8_t *contents, xcoff_reloc_entry *relocs,
                                coff_syment *syms, kodo_section **sections) {
  xcoff_file_data *xd = xcoff_data(input_bfd);
  kodo_size_type contents_size = input_section->rawsize ? input_section->rawsize : input_section->size;
  xcoff_reloc_entry *relend = relocs + input_section->reloc_count;
  for (xcoff_reloc_entry *rel = relocs; rel < relend; rel++) {
    if (rel->r_type == R_REF) continue;
    // Built afresh for each relocation from r_size, because the value functions change it. The low
    // five bits hold the length less one and 0x80 asks for a signed check: 0x8f means 16 bits,
    // signed, in a two-byte field.
    kodo_reloc_howto howto;
    memset(&howto, 0, sizeof howto);
    howto.type = rel->r_type;
    howto.bitsize = (rel->r_size & 0x1f) + 1;
    howto.size = howto.bitsize > 16 ? 2 : 1;
    howto.complain_on_overflow = (rel->r_size & 0x80) ? kodo_overflow_signed : kodo_overflow_bitfield;
    howto.name = "internal";
    howto.partial_inplace = true;
    howto.src_mask = howto.dst_mask = n_ones(howto.bitsize);

    // The field must lie wholly inside the section.
    kodo_vma address = rel->r_vaddr - input_section->vma;
    unsigned field = howto.size == 1 ? 2 : 4;
    // An r_vaddr below the section's vma wraps to a huge address and fails the first test.
    // Comparing the room left avoids an overflowing addition: at address 0x1e of 0x20 bytes a
    // two-byte field fits and a four-byte one does not.
    if (address > contents_size || contents_size - address < field) {
      kodo_error_handler(_("%B: relocation at 0x%lx lies outside section %s"), input_bfd, (unsigned long)rel->r_vaddr,
                         input_section->name);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }

    kodo_vma val = 0, addend = 0;
    xcoff_link_hash_entry *h = nullptr;
    const coff_syment *sym = nullptr;
    int64_t symndx = rel->r_symndx;
    if (symndx != -1) {
      if (symndx < 0 || (uint64_t)symndx >= xd->raw_syment_count) {
        kodo_error_handler(_("%B: relocation at 0x%lx names symbol index %ld outside the symbol table"), input_bfd,
                           (unsigned long)rel->r_vaddr, (long)symndx);
        kodo_set_error(kodo_error_bad_value);
        return false;
      }
      h = xd->sym_hashes ? xd->sym_hashes[symndx] : nullptr;
      sym = syms + symndx;
      // The field already includes the symbol's input address, so this cancels it when val is
      // added.
      addend = -sym->n_value;
      if (h == nullptr) {
        kodo_section *sec = sections ? sections[symndx] : nullptr;
        if (sec == nullptr || (!kodo_is_const_section(sec) && sec->output_section == nullptr)) {
          kodo_error_handler(_("%B: relocation at 0x%lx names a symbol without a section"), input_bfd,
                             (unsigned long)rel->r_vaddr);
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        // A .tc0 symbol stands for the TOC anchor, so it takes the output file's TOC address
        // rather than its own moved address.
        if (strcmp(sec->name, ".tc0") == 0)
          val = xcoff_data(output_bfd)->toc;
        else
          val = sym->n_value + sec->output_section->vma + sec->output_offset - sec->vma;
      } else {
        if (info->unresolved_in_objects != RM_IGNORE && (h->flags & XLINK_WAS_UNDEFINED) &&
            !info->callbacks->undefined_symbol(info, h->root.root.string, input_bfd, input_section,
                                               rel->r_vaddr - input_section->vma,
                                               info->unresolved_in_objects == RM_GENERATE_ERROR))
          return false;
        // A defined symbol resolves to its output address and a common one to the section
        // allocated for it. The remaining kinds, such as imports, keep val at 0.
        if (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) {
          kodo_section *sec = h->root.u.def.section;
          val = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
        } else if (h->root.type == kodo_link_hash_common) {
          kodo_section *sec = h->root.u.c.info->section;
          val = sec->output_section->vma + sec->output_offset;
        } else
          KODO_ASSERT(info->relocatable || (info->static_link && (h->flags & XLINK_WAS_UNDEFINED)) ||
                      (h->flags & XLINK_DEFINED_DYNAMIC) || (h->flags & XLINK_IMPORT));
      }
    }

    kodo_vma relocation = 0;
    if (rel->r_type >= 28) return false;
    reloc_args args = {input_bfd, input_section, output_bfd,  rel,      sym,          &howto,
                       val,       addend,        &relocation, contents, contents_size};
    if (!xcoff_calculate_relocation[rel->r_type](args)) return false;

    uint8_t *location = contents + address;
    // Read only now because reloc_br may have changed this very word.
    kodo_vma value_to_relocate = howto.size == 1 ? kodo_getb16(location) : kodo_getb32(location);
    // A callback that returns true lets the link go on, and the truncated value is still stored
    // below.
    if (xcoff_complain_overflow[howto.complain_on_overflow](input_bfd, value_to_relocate, relocation, &howto)) {
      const char *name;
      char buf[SYMNMLEN + 1];
      char reloc_type_name[10];
      if (symndx == -1)
        name = "*ABS*";
      else if (h != nullptr)
        name = nullptr;
      else {
        name = _kodo_coff_internal_syment_name(input_bfd, sym, buf);
        if (name == nullptr) name = "UNKNOWN";
      }
      snprintf(reloc_type_name, sizeof reloc_type_name, "0x%02x", rel->r_type);
      if (!info->callbacks->reloc_overflow(info, h ? &h->root : nullptr, name, reloc_type_name, 0, input_bfd,
                                           input_section, rel->r_vaddr - input_section->vma))
        return false;
    }
    // Bits outside dst_mask keep their old value. With mask 0x3fffffc, the word 0x48000001 and a
    // relocation of 0x100 give 0x48000101.
    value_to_relocate =
        (value_to_relocate & ~howto.dst_mask) | (((value_to_relocate & howto.src_mask) + relocation) & howto.dst_mask);
    if (howto.size == 1)
      kodo_putb16(value_to_relocate, location);
    else
      kodo_putb32(value_to_relocate, location);
  }
  return true;
}
