// Relaxation: assigns every frag an address and every variable part a size
// by repeated passes over a section's chain until nothing moves.
#include "smithy/as.h"

kodo_vma relax_align(kodo_vma address, int alignment) {
  // The alignment is a power of two: for address 5 and alignment 2 the sum 5 + 3 is masked to 8,
  // so 3 is returned. From 64 on the mask is plain 0, since shifting a 64-bit value that far is
  // undefined.
  kodo_vma mask = alignment < 64 ? ~kodo_vma{0} << alignment : 0;
  kodo_vma aligned = (address + ~mask) & mask;
  return aligned - address;
}

[[noreturn]] static void unexpected_kind(const asm_frag *f, int line) {
  anvil_fatal(_("Case value %ld unexpected at line %d of file \"%s\"\n"), static_cast<long>(f->kind), line, __FILE__);
}

// Returns 1 when another pass is needed, either because a frag ended at a different address than
// in the last pass or because an .org or .space could not be settled yet.
int relax_segment(asm_frag *segment_frag_root, kodo_section *segment, int pass) {
  int ret = 0;
  subseg_change(segment, 0);

  // First guesses: variable parts at their smallest.
  kodo_vma address = 0;
  unsigned long frag_count = 0;
  for (asm_frag *f = segment_frag_root; f; f = f->next) {
    f->relax_marker = 0;
    f->address = address;
    address += static_cast<kodo_vma>(f->fix);
    ++frag_count;
    switch (f->kind) {
      case frag_kind::fill: address += static_cast<kodo_vma>(f->offset * f->var); break;
      case frag_kind::align:
      case frag_kind::align_code:
      case frag_kind::align_test: {
        kodo_vma offset = relax_align(address, static_cast<int>(f->offset));
        // A nonzero subtype is the most padding allowed; if more would be needed, the frag pads
        // nothing at all.
        if (f->subtype != 0 && offset > f->subtype) offset = 0;
        // var is the length of the fill pattern and must not be zero here. With 3 bytes of padding
        // and a 2-byte pattern the padding is cut to 2.
        if (offset % static_cast<kodo_vma>(f->var) != 0) {
          // Every sweep starts from the first guesses: report it once.
          if (!f->padding_reported)
            anvil_bad_where(f->file, f->line, _("alignment padding (%lu bytes) not a multiple of %ld"),
                            static_cast<unsigned long>(offset), static_cast<long>(f->var));
          f->padding_reported = 1;
          offset -= offset % static_cast<kodo_vma>(f->var);
        }
        address += offset;
        break;
      }
      case frag_kind::org:
      case frag_kind::space: break;
      case frag_kind::leb128:
        // offset holds the current encoded size from here on; the sweeps compare against it.
        f->offset = 1;
        address += 1;
        break;
      case frag_kind::cfa: address += static_cast<kodo_vma>(eh_frame_estimate_size_before_relax(f)); break;
      case frag_kind::dwarf2dbg: address += static_cast<kodo_vma>(dwarf2dbg_estimate_size_before_relax(f)); break;
      case frag_kind::machine_dependent:
        if (f->symbol) resolve_symbol_value(f->symbol);
        address += static_cast<kodo_vma>(md_estimate_size_before_relax(f, segment));
        break;
      default: unexpected_kind(f, __LINE__);
    }
  }

  unsigned long max_iterations = frag_count;
  // The bound is the square of the frag count, so 3 frags get at most 9 sweeps. Larger counts are
  // not squared because the product could overflow.
  if (frag_count != 0 && frag_count <= 0xffffffffUL) max_iterations = frag_count * frag_count;

  int stretched;
  unsigned long fudge = 0;
  do {
    int64_t stretch = 0;
    stretched = 0;
    for (asm_frag *f = segment_frag_root; f; f = f->next) {
      // Frags already visited in this sweep now differ in their marker from those still ahead,
      // whose addresses do not include stretch yet.
      f->relax_marker ^= 1;
      kodo_vma was_address = f->address;
      address = f->address = was_address + static_cast<kodo_vma>(stretch);
      int64_t growth = 0;

      switch (f->kind) {
        case frag_kind::fill:
        case frag_kind::machine_dependent: break;

        case frag_kind::align:
        case frag_kind::align_code:
        case frag_kind::align_test: {
          kodo_vma oldoff = relax_align(was_address + static_cast<kodo_vma>(f->fix), static_cast<int>(f->offset));
          kodo_vma newoff = relax_align(address + static_cast<kodo_vma>(f->fix), static_cast<int>(f->offset));
          if (f->subtype != 0) {
            if (oldoff > f->subtype) oldoff = 0;
            if (newoff > f->subtype) newoff = 0;
          }
          // Only the change in padding counts. If the frag's end moves from 5 to 6 at alignment 2,
          // the padding goes from 3 to 2, and the growth of -1 cancels a stretch of 1.
          growth = static_cast<int64_t>(newoff - oldoff);
          if (growth < 0 && (fudge & 16) && (fudge & 15) >= 2) {
            // A LEB128 in front keeps changing size: pad with a whole
            // alignment's worth after this frag to break the oscillation.
            auto *extra =
                static_cast<asm_frag *>(obstack_alloc(&notes, sizeof(asm_frag) + static_cast<size_t>(f->var)));
            *extra = *f;
            // The copy has no fixed part, so the fill pattern must move to the very start of its
            // literal.
            memcpy(extra->literal, f->literal + f->fix, static_cast<size_t>(f->var));
            extra->kind = frag_kind::fill;
            extra->fix = 0;
            int64_t span = static_cast<int64_t>(1) << f->offset;
            // The padding is a repeat count times a pattern length: 4 bytes with a 2-byte pattern
            // become 2 repeats, while a 3-byte pattern does not divide 4 and falls back to 4
            // single bytes.
            if (span % f->var == 0) {
              extra->offset = span / f->var;
            } else {
              extra->var = 1;
              extra->offset = span;
            }
            growth += extra->offset * extra->var;
            // Once the pass reaches it, it sits right after this frag's new padding.
            extra->address = address + static_cast<kodo_vma>(f->fix) + newoff - static_cast<kodo_vma>(stretch + growth);
            // Undoes the flip copied from f, because this same sweep visits the new frag next and
            // flips it again.
            extra->relax_marker ^= 1;
            extra->next = f->next;
            f->next = extra;
          }
          break;
        }

        case frag_kind::org: {
          int64_t target = f->offset;
          if (f->symbol) {
            anvil_check(S_GET_SEGMENT(f->symbol)->vma == 0);
            target += static_cast<int64_t>(S_GET_VALUE(f->symbol));
          }
          anvil_check(f->next != nullptr);
          // Where the next frag would land if this one kept its size. With that at 10 and a target
          // of 16, growth is 6.
          kodo_vma after = f->next->address + static_cast<kodo_vma>(stretch);
          growth = target - static_cast<int64_t>(after);
          if (growth < 0) {
            if (pass < 2) {
              // Another section may not be placed yet: try again next sweep.
              ret = 1;
              growth = 0;
            } else {
              anvil_bad_where(f->file, f->line, _("attempt to move .org backwards"));
              // Turned into an alignment of 0 with its present size as fixed part, the frag stays
              // put and the error is not raised again.
              f->kind = frag_kind::align;
              f->subtype = 0;
              f->offset = 0;
              f->fix = static_cast<int64_t>(after - f->address);
              growth = 0;
            }
          }
          break;
        }

        case frag_kind::space:
          if (f->symbol) {
            kodo_vma value = S_GET_VALUE(f->symbol);
            kodo_section *sec = S_GET_SEGMENT(f->symbol);
            if (sec != absolute_section() || S_IS_COMMON(f->symbol) || !S_IS_DEFINED(f->symbol)) {
              anvil_bad_where(f->file, f->line, _(".space specifies non-absolute value"));
              f->symbol = nullptr;
            } else if (static_cast<int64_t>(value) < 0) {
              if (pass < 2) {
                ret = 1;
              } else {
                anvil_warn_where(f->file, f->line, _(".space or .fill with negative value, ignored"));
                // Without a symbol the frag is passed over from now on, so the warning comes once.
                f->symbol = nullptr;
              }
            } else {
              // Both addresses are from before this sweep's shift, so their difference is the
              // present size. A value of 10 over a present size of 4 gives a growth of 6.
              growth = static_cast<int64_t>(was_address + static_cast<kodo_vma>(f->fix) + value - f->next->address);
            }
          }
          break;

        case frag_kind::leb128: {
          kodo_vma value = resolve_symbol_value(f->symbol);
          int64_t size = sizeof_leb128(value, static_cast<int>(f->subtype));
          growth = size - f->offset;
          f->offset = size;
          break;
        }

        case frag_kind::cfa: growth = eh_frame_relax_frag(f); break;

        case frag_kind::dwarf2dbg: growth = dwarf2dbg_relax_frag(f); break;

        default: unexpected_kind(f, __LINE__);
      }

      if (growth) {
        stretch += growth;
        stretched = 1;
        // fudge counts size changes in steps of 16 and sweeps in its low four bits. A LEB128
        // change followed by an alignment that cancels it adds 32, which leaves bit 16 clear;
        // other growth resets the count.
        if (f->kind == frag_kind::leb128 || (f->kind == frag_kind::align && (fudge & 16) && stretch == 0))
          fudge += 16;
        else
          fudge = 0;
      }
    }
    // Repeated sweeps of that pattern give 33, then 66. In the next one the LEB128 makes it 82,
    // whose low bits are 2, and a shrinking alignment then gets the extra padding.
    if (stretch == 0 && (fudge & 16) == 0 && (fudge & ~15UL) != 0)
      fudge += 1;
    else
      fudge = 0;
  } while (stretched && --max_iterations);

  if (stretched)
    anvil_fatal(_("Infinite loop encountered whilst attempting to compute the addresses of symbols in section %s"),
                segment->name);

  for (asm_frag *f = segment_frag_root; f; f = f->next)
    if (f->last_address != f->address) {
      f->last_address = f->address;
      ret = 1;
    }
  return ret;
}

struct relax_seg_info {
  int pass;
  int changed;
};

// Follows only the first chain's frags, so chain_frchains_together must have joined the
// subsections before. changed is set but not cleared here, so one moving section is enough for
// another pass.
static void relax_seg(kodo_file *, kodo_section *sec, void *xxx) {
  auto *info = static_cast<relax_seg_info *>(xxx);
  segment_info *seginfo = seg_info(sec);
  if (seginfo && seginfo->frchain_root && relax_segment(seginfo->frchain_root->root, sec, info->pass))
    info->changed = 1;
}

void relax_all_sections() {
  relax_seg_info info;
  info.pass = 0;
  do {
    info.changed = 0;
    kodo_map_over_sections(stdoutput, relax_seg, &info);
    ++info.pass;
  } while (info.changed);
}
