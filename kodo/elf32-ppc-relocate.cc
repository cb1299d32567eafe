// Relocation of 32-bit PowerPC input sections in a final link: values of
// symbols, calls redirected to PLT entries and stubs, GOT entries and
// small-data pointer slots filled on first use, dynamic relocations
// emitted, the thread-local access rewrites, trampoline pairs, and the
// reports of what cannot be resolved.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf32-ppc-link.h"

namespace {

// Distances from the start of the thread-local block to the two points that offsets are counted
// from. A variable 0x10 bytes into the block is stored as 0x10 - 0x7000 = -0x6ff0 against the
// thread pointer and as 0x10 - 0x8000 = -0x7ff0 against the module's block.
constexpr kodo_vma TP_OFFSET = 0x7000, DTP_OFFSET = 0x8000;
// The lowest bit of a conditional branch's BO field. Setting it reverses the processor's default
// guess, which goes by the direction of the branch.
constexpr uint32_t BRANCH_PREDICT_BIT = 0x00200000;

// The caller must know that the symbol is defined, since u.def is read without a test. A section
// with no output section adds no vma, so the result is then just value plus output_offset.
kodo_vma sym_val(elf_link_hash_entry *h) {
  kodo_section *s = h->root.u.def.section;
  return h->root.u.def.value + (s->output_section ? s->output_section->vma : 0) + s->output_offset;
}

// The type is tested before the section because u.def holds a section for the two defined kinds
// alone. It accepts null, so a base symbol that was not created counts as not defined.
bool defined_with_output(elf_link_hash_entry *h) {
  return h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) &&
         h->root.u.def.section->output_section;
}

// Gives the error reports a name to print for every number: the index is masked to the table's 256
// entries, and an empty or nameless entry yields "?".
const char *howto_name(unsigned r_type) {
  const kodo_reloc_howto *howto = ppc_elf_howto_table[r_type & 0xff];
  return howto && howto->name ? howto->name : "?";
}

// The dynamic relocations of thread-local values: a module's index and
// offsets in its block or from the thread pointer.
bool is_tls_dynamic(unsigned r_type) {
  // These types get symbol index 0 and an offset within the thread-local block when the target
  // binds locally, where an ordinary address would get a whole value.
  switch (r_type) {
    case R_PPC_DTPMOD32:
    case R_PPC_DTPREL32:
    case R_PPC_TPREL32:
    case R_PPC_TPREL16:
    case R_PPC_TPREL16_LO:
    case R_PPC_TPREL16_HI:
    case R_PPC_TPREL16_HA: return true;
    default: return false;
  }
}

// The relocations that hold the offset of their symbol's GOT entry, plain
// or thread-local.
bool is_got_reloc(unsigned r_type) {
  // The two range tests rely on the LO, HI and HA variants being numbered between the first and
  // last type named here.
  return (r_type >= R_PPC_GOT16 && r_type <= R_PPC_GOT16_HA) ||
         (r_type >= R_PPC_GOT_TLSGD16 && r_type <= R_PPC_GOT_DTPREL16_HA);
}

// Packs the symbol index above an 8-bit type, so info(5, 10) is 0x50a. Widening before the shift
// keeps the top bits of a large index.
uint64_t info(unsigned long sym, unsigned type) { return (static_cast<uint64_t>(sym) << 8) | (type & 0xff); }

// Uses reloc_count as the write cursor over 12-byte records: with two already written, the next
// goes to byte 24. The section must have been sized beforehand; a record that does not fit asserts
// and is dropped with the count unchanged.
void append_rela(kodo_file *abfd, kodo_section *s, const elf_internal_rela *rela) {
  kodo_vma pos = static_cast<kodo_vma>(s->reloc_count) * 12;
  if (!s->contents || pos + 12 > s->size) {
    KODO_ASSERT(false);
    return;
  }
  s->reloc_count++;
  kodo_elf32_swap_reloca_out(abfd, rela, s->contents + pos);
}

// A TLS marker goes with the call relocation at its offset, which the
// rewrite of the call makes nothing; a marker without one is damaged input.
bool drop_marked_call(elf_internal_rela *rel, const elf_internal_rela *relend, kodo_vma offset, kodo_file *ibfd,
                      kodo_section *isec, unsigned marker, const char *sym_name) {
  // The relocation must be the very next one in the array and have the same offset, so the caller
  // has to pass the offset from before it moved rel.
  if (rel + 1 < relend && rel[1].r_offset == offset) {
    // With type R_PPC_NONE and symbol 0, the main loop will pass over this relocation when it
    // reaches it, without looking up the call's symbol.
    rel[1].r_info = info(0, R_PPC_NONE);
    return true;
  }
  _kodo_elf_report_reloc_status(ibfd, isec, offset, howto_name(marker), sym_name, kodo_reloc_dangerous);
  kodo_set_error(kodo_error_bad_value);
  return false;
}

// Returns the distance from the area's base symbol to a 4-byte slot holding the target's address,
// and fills the slot on its first use. Bit 0 of p->offset records that: a slot at 8 is written
// once, becomes 9, and later users mask it back to 8.
kodo_vma elf_finish_pointer_linker_section(kodo_file *input_bfd, elf_linker_section *lsect, elf_link_hash_entry *h,
                                           kodo_vma relocation, const elf_internal_rela *rel) {
  KODO_ASSERT(lsect);
  elf_linker_section_pointers *list;
  if (h) {
    KODO_ASSERT(h->def_regular);
    list = elf_global_linker_section_pointers(lsect, h);
  } else {
    KODO_ASSERT(is_ppc_elf(input_bfd) && ppc_elf_tdata(input_bfd)->linker_section_pointers);
    if (!ppc_elf_tdata(input_bfd)->linker_section_pointers) return 0;
    // A local symbol's slots are listed per input file under its symbol index; a global symbol
    // carries its own list.
    list = ppc_elf_tdata(input_bfd)->linker_section_pointers[rel->r_info >> 8];
  }
  // Slots are told apart by addend, so references to x+4 and x+8 use two slots, each with its
  // addend already in the stored pointer.
  elf_linker_section_pointers *p = elf_find_pointer_linker_section(list, static_cast<kodo_vma>(rel->r_addend), lsect);
  KODO_ASSERT(p);
  if (!p) return 0;
  if (!(p->offset & 1)) {
    if (lsect->section->contents && p->offset + 4 <= lsect->section->size)
      kodo_put_32(lsect->section->owner, relocation + p->addend, lsect->section->contents + p->offset);
    p->offset |= 1;
  }
  // Without a base symbol the result is the slot's full address.
  kodo_vma base = lsect->sym ? sym_val(lsect->sym) : 0;
  return lsect->section->output_section->vma + lsect->section->output_offset + (p->offset & ~kodo_vma{1}) - base;
}

}  // namespace

// Distance from the start of an instruction to its 16-bit immediate. In big-endian order the low
// half is at byte 2, so a relocation at 0x102 belongs to the instruction at 0x100; in
// little-endian order both offsets are the same.
uint64_t ppc_d_offset(kodo_file *output_bfd) { return output_bfd->target->data_order == kodo_endian_big ? 2 : 0; }

// Tells whether a relocation is a branch to the given global symbol. Local indexes, other
// relocation types and a null hash all give false.
bool branch_reloc_hash_match(kodo_file *ibfd, const elf_internal_rela *rel, elf_link_hash_entry *hash) {
  elf_internal_shdr *symtab_hdr = &elf_tdata(ibfd)->symtab_hdr;
  unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> 8);
  if (hash && r_symndx >= symtab_hdr->sh_info && is_branch_reloc(static_cast<unsigned>(rel->r_info & 0xff))) {
    elf_link_hash_entry **sym_hashes = elf_tdata(ibfd)->sym_hashes;
    // The index comes from the input file, so it is checked before it selects a table entry.
    if (!sym_hashes || r_symndx >= elf_symbol_count(ibfd)) return false;
    elf_link_hash_entry *h = sym_hashes[r_symndx - symtab_hdr->sh_info];
    // Links are followed because the file's entry may be an alias that leads to the symbol sought.
    if (h && elf_follow_link(h) == hash) return true;
  }
  return false;
}

// Each relocation passes in a fixed order through symbol lookup, range check, thread-local
// rewrite, stub redirection, the value for its type, its GOT entry, its dynamic relocation and the
// write to contents. The relocs array itself is edited on the way. Most input errors clear ret and
// let the loop go on, so that one link reports many; a return of 0 inside the loop stops at once.
int ppc_elf_relocate_section(kodo_file *output_bfd, kodo_link_info *link, kodo_file *input_bfd,
                             kodo_section *input_section, unsigned char *contents, elf_internal_rela *relocs,
                             elf_internal_sym *local_syms, kodo_section **local_sections) {
  ppc_elf_link_hash_table *htab = ppc_elf_hash_table(link);
  if (!htab) return 0;
  // The ADDR32 slot serves as the sign that the table has been filled.
  if (!ppc_elf_howto_table[R_PPC_ADDR32]) ppc_elf_howto_init();

  elf_internal_shdr *symtab_hdr = &elf_tdata(input_bfd)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(input_bfd)->sym_hashes;
  // By this stage the array holds GOT offsets, not counts. When it is null the file's local
  // thread-local masks and PLT lists must not be read either, which is why later code tests it
  // first.
  int64_t *local_got_offsets = local_got_refcounts(input_bfd);
  kodo_section *got2 = kodo_get_section_by_name(input_bfd, ".got2");
  kodo_section *sreloc = nullptr;
  size_t nlocals = symtab_hdr->sh_info;
  size_t nsyms = elf_symbol_count(input_bfd);
  uint64_t d_offset = ppc_d_offset(output_bfd);
  // Start of the output's thread-local block, or 0 when the output has none.
  kodo_vma tls_base = htab->elf.tls_sec ? htab->elf.tls_sec->vma : 0;
  // A section that grew trampolines is larger than it was read.
  kodo_size_type limit = std::max(input_section->rawsize, input_section->size);
  bool ret = true;

  // The trampoline relocations made address pairs (ppc_expand_tramp_reloc).
  std::vector<elf_internal_rela *> pairs;
  // The end is not fixed: expanding a trampoline relocation is given the address of relend and may
  // move it.
  elf_internal_rela *relend = relocs + input_section->reloc_count;
  for (elf_internal_rela *rel = relocs; rel < relend; rel++) {
    unsigned r_type;
    unsigned long r_symndx;
    elf_internal_sym *sym;
    kodo_section *sec;
    elf_link_hash_entry *h;
    const char *sym_name;
    kodo_vma relocation;
    bool unresolved_reloc, warned;
    unsigned char tls_mask;

  // Target for the local-dynamic rewrites, which change the relocation's symbol and addend, so
  // everything found from the symbol has to be found again. It cannot loop for ever: the new type
  // is TPREL16_HA or TPREL16_LO, which the rewrite switch leaves alone.
  again:
    r_type = static_cast<unsigned>(rel->r_info & 0xff);
    r_symndx = static_cast<unsigned long>(rel->r_info >> 8);
    sym = nullptr;
    sec = nullptr;
    h = nullptr;
    unresolved_reloc = false;
    warned = false;
    relocation = 0;

    // Symbols below sh_info are local and are described by local_syms; the rest are looked up in
    // the hash table under their index less nlocals.
    if (r_symndx < nlocals) {
      sym = local_syms ? local_syms + r_symndx : nullptr;
      sec = local_sections ? local_sections[r_symndx] : nullptr;
      sym_name = sym ? kodo_elf_sym_name(input_bfd, symtab_hdr, sym, sec) : "";
      if (sym && sec && sec->output_section)
        relocation = _kodo_elf_rela_local_sym(output_bfd, sym, &sec, rel);
      else if (sym && sec && !sec->output_section)
        unresolved_reloc = true;
    } else {
      // An index past the symbol table counts as no symbol and ends the link of this section, as
      // there is nothing to relocate against.
      h = sym_hashes && r_symndx < nsyms ? sym_hashes[r_symndx - nlocals] : nullptr;
      if (!h) {
        kodo_error_handler(_("%B: bad symbol index: %lu"), input_bfd, r_symndx);
        kodo_set_error(kodo_error_bad_value);
        return 0;
      }
      h = elf_follow_link(h);
      sym_name = h->root.root.string;
      if (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak) {
        // A definition whose section is not in the output has no address. It is noted now and
        // reported near the end, unless a stub, a GOT entry or a dynamic relocation settles the
        // reference first.
        sec = h->root.u.def.section;
        if (!sec->output_section)
          unresolved_reloc = true;
        else
          relocation = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
      } else if (h->root.type == kodo_link_hash_undefweak) {
      } else if (link->unresolved_in_objects == RM_IGNORE && elf_st_visibility(h->other) == STV_DEFAULT) {
      } else if (!link->relocatable) {
        // A symbol of non-default visibility cannot be supplied by another module, so leaving it
        // undefined is an error even where the options ask for a warning.
        bool err = link->unresolved_in_objects == RM_GENERATE_ERROR || elf_st_visibility(h->other) != STV_DEFAULT;
        if (!link->callbacks->undefined_symbol(link, h->root.root.string, input_bfd, input_section, rel->r_offset, err))
          return 0;
        // Kept so that an overflow that follows from the missing symbol is not reported as a
        // second problem.
        warned = true;
      }
    }

    // Bounds of the field come from the input.
    const kodo_reloc_howto *howto = ppc_elf_howto_table[r_type];
    // Testing the offset alone first keeps the sum from wrapping. With a limit of 0x100, a 4-byte
    // field may start at 0xfc but not at 0xfe.
    if (rel->r_offset > limit || (howto && rel->r_offset + kodo_get_reloc_size(howto) > limit)) {
      if (r_type != R_PPC_NONE && howto && howto->size > 0) {
        _kodo_elf_report_reloc_status(input_bfd, input_section, rel->r_offset, howto_name(r_type), sym_name,
                                      kodo_reloc_outofrange);
        ret = false;
        continue;
      }
    }

    // References into a section dropped from the link, such as debug data about a discarded
    // duplicate, have their field cleared. The relocation is emptied too, so that later users of
    // the array see type 0 against symbol 0.
    if (sec && elf_discarded_section(sec)) {
      if (howto && howto->size >= 0 && rel->r_offset + kodo_get_reloc_size(howto) <= limit)
        _kodo_clear_contents(howto, input_bfd, contents + rel->r_offset);
      rel->r_info = 0;
      rel->r_addend = 0;
      continue;
    }

    // In a relocatable link the fields stay as they are for the final link. A PLTREL24 addend of
    // 32768 or more is an offset into this file's .got2, which has moved within the merged
    // section: 0x8000 with an output offset of 0x120 becomes 0x8120.
    if (link->relocatable) {
      if (got2 && r_type == R_PPC_PLTREL24 && static_cast<kodo_vma>(rel->r_addend) >= 32768)
        rel->r_addend += static_cast<int64_t>(got2->output_offset);
      continue;
    }

    // GOT entries are found by their symbols: a relocation that names none
    // (index 0 or the absolute section's symbol, the value in its addend)
    // would read a word that holds no value of its own, the addend lost.
    if (is_got_reloc(r_type) && !h &&
        (r_symndx == 0 || (sym && elf_st_type(sym->st_info) == STT_SECTION && sec && kodo_is_abs_section(sec)))) {
      kodo_error_handler(_("%B(%A+0x%lx): %s relocation without a symbol cannot have a GOT entry"), input_bfd,
                         input_section, static_cast<long>(rel->r_offset), howto_name(r_type));
      kodo_set_error(kodo_error_bad_value);
      ret = false;
      continue;
    }

    // Thread-local access rewrites.
    if (h)
      tls_mask = ppc_elf_hash_entry(h)->tls_mask;
    else if (local_got_offsets)
      tls_mask = local_tls_masks(input_bfd)[r_symndx];
    else
      tls_mask = 0;

    auto ifunc_unsupported = [&] {
      kodo_error_handler(_("%B(%A+0x%lx): relocation %s for indirect function %s unsupported"), input_bfd,
                         input_section, static_cast<long>(rel->r_offset), howto_name(r_type), sym_name);
      ret = false;
    };
    auto unknown_type = [&] {
      kodo_error_handler(_("%B: unknown relocation type %d for symbol %s"), input_bfd, static_cast<int>(r_type),
                         sym_name);
      kodo_set_error(kodo_error_bad_value);
      ret = false;
    };
    // An offset less d_offset may wrap below the section: no word there.
    auto get_insn = [&](kodo_vma off) -> uint32_t {
      return off < limit && limit - off >= 4 ? static_cast<uint32_t>(kodo_get_32(output_bfd, contents + off)) : 0;
    };
    auto put_insn = [&](uint32_t insn, kodo_vma off) {
      if (off < limit && limit - off >= 4) kodo_put_32(output_bfd, insn, contents + off);
    };
    // The next relocation, when it is the section's __tls_get_addr call.
    auto tls_call = [&](elf_internal_rela *r) -> elf_internal_rela * {
      // The argument setup and the call must be neighbours in the relocation array to be rewritten
      // together. Null means that no such call follows, or that the section was not marked as
      // having one.
      if (r + 1 < relend && input_section->has_tls_get_addr_call &&
          branch_reloc_hash_match(input_bfd, r + 1, htab->tls_get_addr))
        return r + 1;
      return nullptr;
    };
    // Points r at the module's block plus 0x8000, the address that __tls_get_addr would have
    // returned for a local-dynamic access. With symbol 0 the addend is tls_base + 0x8000, and the
    // TPREL step takes off tls_base + 0x7000, leaving 0x1000 from the thread pointer.
    auto ld_target = [&](elf_internal_rela *r) {
      // The module's own block: a local symbol of the section, or index 0.
      unsigned long idx;
      for (idx = 0; idx < nlocals; idx++)
        if (local_sections && local_sections[idx] == sec) break;
      if (idx >= nlocals) idx = 0;
      r->r_addend = static_cast<int64_t>(tls_base + DTP_OFFSET);
      // With a real symbol its address is subtracted here because the relocation adds it back, so
      // the sum is the same as with index 0.
      if (idx != 0 && local_syms && sec && sec->output_section)
        r->r_addend -= static_cast<int64_t>(local_syms[idx].st_value + sec->output_offset + sec->output_section->vma);
      return idx;
    };

    // The high half of a GOT access that no longer uses the GOT.
    auto nop_high_half = [&]() {
      // The relocation points at the immediate, so d_offset is taken off to overwrite the whole
      // instruction with a no-op. The offset moves along with it.
      put_insn(0x60000000, rel->r_offset - d_offset);
      rel->r_offset -= d_offset;
      r_type = R_PPC_NONE;
      rel->r_info = info(r_symndx, r_type);
    };

    // A kind's bit that is clear while TLS_TLS is set means that accesses of this kind were
    // relaxed, and the code must be rewritten because no GOT words exist for them. A mask without
    // TLS_TLS leaves the code unchanged.
    switch (r_type) {
      default: break;
      case R_PPC_GOT_TPREL16:
      case R_PPC_GOT_TPREL16_LO:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_TPREL)) {
          uint32_t insn = get_insn(rel->r_offset - d_offset);
          // Keeps just the destination register and turns the GOT load into addis
          // rT,r2,x@tprel@ha. For r9 the kept bits are 0x01200000 and the new word is 0x3d220000.
          insn &= 31u << 21;
          insn |= 0x3c020000;
          put_insn(insn, rel->r_offset - d_offset);
          r_type = R_PPC_TPREL16_HA;
          rel->r_info = info(r_symndx, r_type);
        }
        break;
      case R_PPC_TLS:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_TPREL)) {
          // Turns the instruction that added the thread pointer into its immediate form, which
          // supplies the low half to match the addis made from the GOT load.
          uint32_t insn = _kodo_elf_ppc_at_tls_transform(get_insn(rel->r_offset), 2);
          // The marker names an instruction no thread-pointer form replaces:
          // damaged input, not a fault of the link.
          if (insn == 0) {
            _kodo_elf_report_reloc_status(input_bfd, input_section, rel->r_offset, howto_name(r_type), sym_name,
                                          kodo_reloc_dangerous);
            kodo_set_error(kodo_error_bad_value);
            ret = false;
            continue;
          }
          put_insn(insn, rel->r_offset);
          r_type = R_PPC_TPREL16_LO;
          // The marker's offset is that of the instruction, but the new type relocates the 16-bit
          // immediate inside it.
          rel->r_offset += d_offset;
          rel->r_info = info(r_symndx, r_type);
        }
        break;
      case R_PPC_GOT_TLSGD16_HI:
      case R_PPC_GOT_TLSGD16_HA:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_GD)) {
          // General-dynamic access has two cheaper forms. With TLS_TPRELGD the offset is still
          // loaded from a GOT word, so the high half of that word's address is needed; otherwise
          // the offset is a link-time constant and the instruction goes.
          if (tls_mask & TLS_TPRELGD) {
            r_type = r_type == R_PPC_GOT_TLSGD16_HI ? R_PPC_GOT_TPREL16_HI : R_PPC_GOT_TPREL16_HA;
            rel->r_info = info(r_symndx, r_type);
          } else {
            nop_high_half();
          }
        }
        break;
      case R_PPC_GOT_TLSLD16_HI:
      case R_PPC_GOT_TLSLD16_HA:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_LD)) nop_high_half();
        break;
      case R_PPC_GOT_TPREL16_HI:
      case R_PPC_GOT_TPREL16_HA:
        // The low half becomes addis rT,r2,x@tprel@ha; the GOT word's high
        // half is not needed (nor allocated) any more.
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_TPREL)) nop_high_half();
        break;
      case R_PPC_GOT_TLSGD16:
      case R_PPC_GOT_TLSGD16_LO:
      case R_PPC_GOT_TLSLD16:
      case R_PPC_GOT_TLSLD16_LO: {
        bool gd = r_type == R_PPC_GOT_TLSGD16 || r_type == R_PPC_GOT_TLSGD16_LO;
        unsigned char want = gd ? TLS_GD : TLS_LD;
        if (!((tls_mask & TLS_TLS) && !(tls_mask & want))) break;
        // Null when the call is tied to the access by a marker relocation instead; the TLSGD and
        // TLSLD cases then rewrite it.
        elf_internal_rela *call = tls_call(rel);
        kodo_vma offset = rel->r_offset - d_offset;
        if (gd && (tls_mask & TLS_TPRELGD)) {
          uint32_t insn = get_insn(offset);
          // Changes the opcode from addi to lwz and keeps the registers and displacement:
          // 0x387e0008 becomes 0x807e0008. The code now loads the thread-pointer offset where it
          // used to form the address of a GOT pair.
          insn = (insn & 0x03ffffff) | (32u << 26);
          put_insn(insn, offset);
          r_type = r_type == R_PPC_GOT_TLSGD16 ? R_PPC_GOT_TPREL16 : R_PPC_GOT_TPREL16_LO;
          rel->r_info = info(r_symndx, r_type);
          if (call) {
            // The call becomes add r3,r3,r2, which adds the thread pointer to the offset just
            // loaded and leaves the address in r3, where the call would have returned it.
            put_insn(0x7c631214, call->r_offset);
            // The call is gone: no symbol either, so nothing reports the
            // undefined __tls_get_addr of a static link.
            call->r_info = info(0, R_PPC_NONE);
          }
        } else {
          // The access becomes addis r3,r2,x@tprel@ha, and the call that follows becomes addi
          // r3,r3,x@tprel@l. No GOT word is read.
          put_insn(0x3c620000, offset);
          unsigned long idx = r_symndx;
          if (!gd) idx = ld_target(rel);
          r_type = R_PPC_TPREL16_HA;
          rel->r_info = info(idx, r_type);
          if (call) {
            put_insn(0x38630000, call->r_offset);
            call->r_info = info(idx, R_PPC_TPREL16_LO);
            call->r_offset += d_offset;
            // Both halves must be computed from the same symbol and addend, or the carry in the
            // high half would not fit the low one.
            call->r_addend = rel->r_addend;
          }
          // ld_target replaced the symbol and addend, so relocation and sec are stale. The
          // general-dynamic rewrite keeps its symbol and goes straight on.
          if (!gd) goto again;
        }
        break;
      }
      case R_PPC_TLSGD:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_GD)) {
          // The marker shares its offset with the call. It is saved because rel moves to the
          // immediate below, while the call's relocation has to be found at the old offset.
          kodo_vma offset = rel->r_offset;
          if (tls_mask & TLS_TPRELGD) {
            put_insn(0x7c631214, offset);
            r_type = R_PPC_NONE;
          } else {
            put_insn(0x38630000, offset);
            r_type = R_PPC_TPREL16_LO;
            rel->r_offset += d_offset;
          }
          rel->r_info = info(r_symndx, r_type);
          if (!drop_marked_call(rel, relend, offset, input_bfd, input_section, R_PPC_TLSGD, sym_name)) ret = false;
          // The add instruction has no field to fill, so nothing is left to do for this
          // relocation.
          if (r_type == R_PPC_NONE) continue;
        }
        break;
      case R_PPC_TLSLD:
        if ((tls_mask & TLS_TLS) && !(tls_mask & TLS_LD)) {
          kodo_vma offset = rel->r_offset;
          // Same replacement for the call as in the marker-less form, with the module's block as
          // the target.
          put_insn(0x38630000, offset);
          unsigned long idx = ld_target(rel);
          rel->r_info = info(idx, R_PPC_TPREL16_LO);
          rel->r_offset += d_offset;
          if (!drop_marked_call(rel, relend, offset, input_bfd, input_section, R_PPC_TLSLD, sym_name)) ret = false;
          goto again;
        }
        break;
    }

    // The rewrites may have changed the type.
    howto = ppc_elf_howto_table[r_type];

    // Branch hints.
    switch (r_type) {
      // The bit means "opposite of the default", and the default is taken for backward branches
      // and not taken for forward ones. It is first set as if the branch went forward, then
      // flipped if it goes back: a BRTAKEN branch from 0x1040 to 0x1000 ends with the bit clear.
      case R_PPC_ADDR14_BRTAKEN:
      case R_PPC_REL14_BRTAKEN:
      case R_PPC_ADDR14_BRNTAKEN:
      case R_PPC_REL14_BRNTAKEN: {
        uint32_t insn = get_insn(rel->r_offset);
        insn &= ~BRANCH_PREDICT_BIT;
        if (r_type == R_PPC_ADDR14_BRTAKEN || r_type == R_PPC_REL14_BRTAKEN) insn |= BRANCH_PREDICT_BIT;
        kodo_vma from = rel->r_offset + input_section->output_offset + input_section->output_section->vma;
        if (static_cast<kodo_signed_vma>(relocation + static_cast<kodo_vma>(rel->r_addend) - from) < 0)
          insn ^= BRANCH_PREDICT_BIT;
        put_insn(insn, rel->r_offset);
        break;
      }
      default: break;
    }

    // Read after the rewrites, which may have replaced it. From here on this copy is adjusted,
    // while rel->r_addend keeps the original for dynamic relocations and reports.
    kodo_vma addend = static_cast<kodo_vma>(rel->r_addend);

    // Indirect functions go through their stubs.
    plt_entry **ifunc = nullptr;
    if (h && h->type == STT_GNU_IFUNC)
      ifunc = reinterpret_cast<plt_entry **>(&h->plt.list);
    else if (!h && sym && local_got_offsets && elf_st_type(sym->st_info) == STT_GNU_IFUNC)
      ifunc = &local_plt_heads(input_bfd)[r_symndx];
    bool ifunc_done = false;
    // Whether the field takes a stub's address instead of the symbol's.
    bool to_stub = false;
    // In an executable every reference that has an entry takes the stub's address, so calls and
    // function pointers agree. In a shared output just the branches do; data references are left
    // to dynamic relocations.
    if (ifunc && (!link->shared || is_branch_reloc(r_type))) {
      kodo_vma key = ppc_branch_plt_key(link, r_type, addend);
      plt_entry *ent = find_plt_ent(ifunc, got2, key);
      if (ent) {
        // A local indirect function has no hash entry to be finished through, so its IRELATIVE
        // relocation and stub are written at the first reference. Bit 0 of plt.offset marks that
        // as done for later references.
        if (!h && !(ent->plt.offset & 1)) {
          elf_internal_rela rela{};
          rela.r_offset = htab->iplt->output_section->vma + htab->iplt->output_offset + ent->plt.offset;
          rela.r_info = info(0, R_PPC_IRELATIVE);
          // At this point relocation is still the resolver's own address, which the loader calls
          // to get the value. This must come before relocation is replaced by the stub's address.
          rela.r_addend = static_cast<int64_t>(relocation);
          append_rela(output_bfd, htab->reliplt, &rela);
          if (htab->glink->contents &&
              ent->glink_offset + ppc_glink_stub_size(htab, nullptr, ent, link) <= htab->glink->size)
            ppc_write_glink_stub(ent, htab->iplt, htab->glink->contents + ent->glink_offset, link);
          ent->plt.offset |= 1;
        }
        relocation = ppc_plt_call_address(htab, link, h, ent);
        // The addend of this type selected the PLT entry through the key and is not part of the
        // address.
        if (r_type == R_PPC_PLTREL24) addend = 0;
        unresolved_reloc = false;
        ifunc_done = to_stub = true;
      }
    }
    // A relative branch to an indirect function that binds locally and has
    // no PLT entry would run its resolver.
    if (ifunc && !ifunc_done && link->shared && is_pc_branch_reloc(r_type) &&
        (!h || _kodo_elf_symbol_refs_local_p(h, link, true))) {
      ifunc_unsupported();
      kodo_set_error(kodo_error_bad_value);
      continue;
    }
    // Ordinary functions that are called through a PLT entry. PLTREL24 is left for its own case
    // below, where the addend takes part in choosing the entry.
    if (!ifunc_done && is_branch_reloc(r_type) && r_type != R_PPC_PLTREL24)
      if (plt_entry *ent = ppc_branch_call_entry(link, h, r_type)) {
        relocation = ppc_plt_call_address(htab, link, h, ent);
        unresolved_reloc = false;
        to_stub = true;
      }

    bool skip_apply = false;
    // Set by types whose value may have to be supplied by the loader; the block after the GOT
    // handling decides whether it is.
    bool dodyn = false;
    // The thread-local kind that this relocation reads, used to find its word within an entry that
    // may hold several. It stays 0 for a plain GOT access.
    unsigned got_kind = 0;
    bool gotent = false;

    switch (r_type) {
      // These types have no field to write: they are markers, garbage-collection records, or calls
      // that a rewrite has removed.
      case R_PPC_NONE:
      case R_PPC_TLS:
      case R_PPC_TLSGD:
      case R_PPC_TLSLD:
      case R_PPC_EMB_MRKREF:
      case R_PPC_GNU_VTINHERIT:
      case R_PPC_GNU_VTENTRY: continue;

      case R_PPC_GOT16:
      case R_PPC_GOT16_LO:
      case R_PPC_GOT16_HI:
      case R_PPC_GOT16_HA: gotent = true; break;
      case R_PPC_GOT_TLSGD16:
      case R_PPC_GOT_TLSGD16_LO:
      case R_PPC_GOT_TLSGD16_HI:
      case R_PPC_GOT_TLSGD16_HA:
        got_kind = TLS_TLS | TLS_GD;
        gotent = true;
        break;
      case R_PPC_GOT_TLSLD16:
      case R_PPC_GOT_TLSLD16_LO:
      case R_PPC_GOT_TLSLD16_HI:
      case R_PPC_GOT_TLSLD16_HA:
        got_kind = TLS_TLS | TLS_LD;
        gotent = true;
        break;
      case R_PPC_GOT_TPREL16:
      case R_PPC_GOT_TPREL16_LO:
      case R_PPC_GOT_TPREL16_HI:
      case R_PPC_GOT_TPREL16_HA:
        got_kind = TLS_TLS | TLS_TPREL;
        gotent = true;
        break;
      case R_PPC_GOT_DTPREL16:
      case R_PPC_GOT_DTPREL16_LO:
      case R_PPC_GOT_DTPREL16_HI:
      case R_PPC_GOT_DTPREL16_HA:
        got_kind = TLS_TLS | TLS_DTPREL;
        gotent = true;
        break;

      case R_PPC_DTPREL16:
      case R_PPC_DTPREL16_LO:
      case R_PPC_DTPREL16_HI:
      case R_PPC_DTPREL16_HA:
        // An offset in this module's block: no dynamic relocation gives one
        // for a variable the link does not define.
        if (_kodo_elf_dtprel_unresolved_p(h, warned))
          unresolved_reloc = true;
        else
          addend -= tls_base + DTP_OFFSET;
        break;

      case R_PPC_TPREL16:
      case R_PPC_TPREL16_LO:
      case R_PPC_TPREL16_HI:
      case R_PPC_TPREL16_HA:
        // With no dynamic entry the weak symbol stays undefined at run time. The instruction is
        // changed not to use r2, and the block's bias is left out of the addend, so the field
        // comes to zero.
        if (h && h->root.type == kodo_link_hash_undefweak && h->dynindx == -1) {
          // Thread-pointer-relative to nothing: an absolute zero.
          uint32_t insn = _kodo_elf_ppc_at_tprel_transform(get_insn(rel->r_offset - d_offset), 2);
          if (insn != 0) put_insn(insn, rel->r_offset - d_offset);
          break;
        }
        // The field gets the distance from the thread pointer: with tls_base 0x10010000, a
        // variable at 0x10010010 gives 0x10 - 0x7000 = -0x6ff0.
        addend -= tls_base + TP_OFFSET;
        dodyn = true;
        break;

      case R_PPC_TPREL32:
        addend -= tls_base + TP_OFFSET;
        dodyn = true;
        break;
      case R_PPC_DTPREL32:
        addend -= tls_base + DTP_OFFSET;
        dodyn = true;
        break;
      case R_PPC_DTPMOD32:
        // The executable is module 1 by the thread-local storage convention, so this value is
        // right when no dynamic relocation replaces it.
        relocation = 1;
        addend = 0;
        dodyn = true;
        break;

      case R_PPC_REL16:
      case R_PPC_REL16_LO:
      case R_PPC_REL16_HI:
      case R_PPC_REL16_HA: break;

      case R_PPC_REL32:
        // The distance to a local symbol or to the GOT symbol stays the same wherever the output
        // is loaded.
        if (!h || h == htab->elf.hgot) break;
        dodyn = true;
        break;

      case R_PPC_REL24:
      case R_PPC_REL14:
      case R_PPC_REL14_BRTAKEN:
      case R_PPC_REL14_BRNTAKEN:
        // A branch to a stub, or to a symbol that binds within the output, is settled now. Others
        // are treated like absolute branches, which in a shared output may need a dynamic
        // relocation.
        if (to_stub || _kodo_elf_symbol_refs_local_p(h, link, true) || h == htab->elf.hgot) break;
        [[fallthrough]];
      case R_PPC_ADDR24:
      case R_PPC_ADDR14:
      case R_PPC_ADDR14_BRTAKEN:
      case R_PPC_ADDR14_BRNTAKEN:
        if (h && !link->shared) break;
        dodyn = true;
        break;

      case R_PPC_ADDR32:
      case R_PPC_ADDR16:
      case R_PPC_ADDR16_LO:
      case R_PPC_ADDR16_HI:
      case R_PPC_ADDR16_HA:
      case R_PPC_UADDR32:
      case R_PPC_UADDR16: dodyn = true; break;

      case R_PPC_PLTREL24: {
        if (!h || ifunc_done) break;
        // The key is derived from the addend, so it must be computed before the addend is cleared.
        // Without an entry the call goes straight to the symbol.
        kodo_vma key = ppc_branch_plt_key(link, r_type, addend);
        plt_entry *ent = find_plt_ent(reinterpret_cast<plt_entry **>(&h->plt.list), got2, key);
        addend = 0;
        if (!ent || !htab->plt) break;
        unresolved_reloc = false;
        relocation = ppc_plt_call_address(htab, link, h, ent);
        to_stub = true;
        break;
      }

      // Types that belong to the dynamic loader's side, or whose PLT forms are not handled here,
      // are refused when they turn up in an input section.
      case R_PPC_COPY:
      case R_PPC_GLOB_DAT:
      case R_PPC_JMP_SLOT:
      case R_PPC_RELATIVE:
      case R_PPC_PLT32:
      case R_PPC_PLTREL32:
      case R_PPC_PLT16_LO:
      case R_PPC_PLT16_HI:
      case R_PPC_PLT16_HA:
      case R_PPC_IRELATIVE:
        kodo_error_handler(_("%B: relocation %s is not yet supported for symbol %s."), input_bfd, howto_name(r_type),
                           sym_name);
        kodo_set_error(kodo_error_invalid_operation);
        ret = false;
        continue;

      case R_PPC_LOCAL24PC:
        if (unresolved_reloc) {
          if (!link->callbacks->undefined_symbol(link, sym_name, input_bfd, input_section, rel->r_offset, true))
            return 0;
          continue;
        }
        break;

      case R_PPC_SDAREL16:
      case R_PPC_EMB_SDA2REL: {
        // The base register holds the base where the output is loaded: the
        // distance from it to an absolute symbol changes with that address.
        bool absolute = _kodo_elf_reloc_target_absolute_p(h, r_symndx, sec);
        if (link->shared && absolute) {
          _kodo_elf_report_absolute_pc_relative(input_bfd, input_section, rel->r_offset, howto_name(r_type), h,
                                                r_symndx, sym_name);
          ret = false;
          continue;
        }
        bool sda2 = r_type == R_PPC_EMB_SDA2REL;
        elf_link_hash_entry *base = htab->sdata[sda2 ? 1 : 0].sym;
        if (!sec || !sec->output_section || !defined_with_output(base)) {
          unresolved_reloc = true;
          break;
        }
        // The field is a signed offset from the base register: a symbol at 0x10020010 with the
        // base at 0x10028000 gives -0x7ff0.
        addend -= sym_val(base);
        // A number's offset from the base is just as good as an address's
        // where the output is not moved when it is loaded.
        if (absolute) break;
        const char *name = sec->output_section->name;
        bool ok;
        // The character after the prefix is checked so that .sdata and .sdata.x match while
        // .sdata2, which has another base register, does not.
        if (!sda2)
          ok = ((strncmp(name, ".sdata", 6) == 0 && (name[6] == 0 || name[6] == '.')) ||
                (strncmp(name, ".sbss", 5) == 0 && (name[5] == 0 || name[5] == '.')));
        else
          ok = strncmp(name, ".sdata2", 7) == 0 || strncmp(name, ".sbss2", 6) == 0;
        if (!ok)
          kodo_error_handler(_("%B: the target (%s) of a %s relocation is in the wrong output section (%s)"), input_bfd,
                             sym_name, howto_name(r_type), name);
        break;
      }

      // The output section of the target decides the base register. The first test rejects .sdata2
      // and .sbss2 by the character after the prefix, which leaves them for the second.
      case R_PPC_EMB_SDA21:
      case R_PPC_EMB_RELSDA: {
        if (!sec || !sec->output_section) {
          unresolved_reloc = true;
          break;
        }
        const char *name = sec->output_section->name;
        unsigned reg;
        elf_link_hash_entry *base = nullptr;
        bool has_base = true;
        if ((strncmp(name, ".sdata", 6) == 0 && (name[6] == 0 || name[6] == '.')) ||
            (strncmp(name, ".sbss", 5) == 0 && (name[5] == 0 || name[5] == '.'))) {
          reg = 13;
          base = htab->sdata[0].sym;
        } else if (strncmp(name, ".sdata2", 7) == 0 || strncmp(name, ".sbss2", 6) == 0) {
          reg = 2;
          base = htab->sdata[1].sym;
        } else if (strcmp(name, ".PPC.EMB.sdata0") == 0 || strcmp(name, ".PPC.EMB.sbss0") == 0) {
          // Register 0 in the base field of a load or store means the number zero, so the
          // displacement is the address itself and no base is subtracted.
          reg = 0;
          has_base = false;
        } else {
          kodo_error_handler(_("%B: the target (%s) of a %s relocation is in the wrong output section (%s)"), input_bfd,
                             sym_name, howto_name(r_type), name);
          kodo_set_error(kodo_error_bad_value);
          ret = false;
          continue;
        }
        if (has_base) {
          if (!defined_with_output(base)) {
            unresolved_reloc = true;
            break;
          }
          addend -= sym_val(base);
        }
        // The relocation covers the whole instruction word: its offset is
        // the instruction's, not its displacement's.
        if (r_type == R_PPC_EMB_SDA21) {
          uint32_t insn = get_insn(rel->r_offset);
          // Replaces the base register field whatever the assembler put there; register 13 gives
          // 0x000d0000. EMB_RELSDA computes the same displacement but leaves the instruction as it
          // is.
          insn = (insn & ~0x001f0000u) | (reg << 16);
          put_insn(insn, rel->r_offset);
        }
        break;
      }

      case R_PPC_EMB_SDAI16:
      case R_PPC_EMB_SDA2I16: {
        elf_linker_section *lsect = &htab->sdata[r_type == R_PPC_EMB_SDAI16 ? 0 : 1];
        if (!lsect->section || !defined_with_output(lsect->sym)) {
          unresolved_reloc = true;
          break;
        }
        relocation = elf_finish_pointer_linker_section(input_bfd, lsect, h, relocation, rel);
        // The addend is already inside the pointer stored in the slot. Adding it again would
        // address a neighbouring slot.
        addend = 0;
        break;
      }

      case R_PPC_EMB_NADDR32:
      case R_PPC_EMB_NADDR16:
      case R_PPC_EMB_NADDR16_LO:
      case R_PPC_EMB_NADDR16_HI:
      // Since relocation is added once more when the field is written, the result is the addend
      // minus the symbol. For a symbol at 0x100 and addend 4 that is 4 - 0x200 + 0x100 = -0xfc.
      case R_PPC_EMB_NADDR16_HA: addend -= 2 * relocation; break;

      case R_PPC_SECTOFF:
      case R_PPC_SECTOFF_LO:
      case R_PPC_SECTOFF_HI:
      case R_PPC_SECTOFF_HA:
        if (!sec || !sec->output_section) {
          unresolved_reloc = true;
          break;
        }
        // Leaves the target's offset from the start of its output section.
        addend -= sec->output_section->vma;
        break;

      case R_PPC_TOC16:
        if (!sec || !sec->output_section) {
          unresolved_reloc = true;
          break;
        }
        if (strcmp(sec->name, ".got") != 0 && strcmp(sec->name, ".cgot") != 0) {
          kodo_error_handler(_("%B: the target (%s) of a %s relocation is in the wrong output section (%s)"), input_bfd,
                             sym_name, howto_name(r_type), sec->name);
          kodo_set_error(kodo_error_bad_value);
          ret = false;
          continue;
        }
        // Offsets are counted from 0x8000 past the start of the section, so that a signed 16-bit
        // field reaches 64K of it. An entry at 0x10 gives -0x7ff0.
        addend -= sec->output_section->vma + sec->output_offset + 0x8000;
        break;

      case R_PPC_TRAMP:
      case R_PPC_TRAMP_PLT:
      case R_PPC_TRAMP_PLTREL24: {
        // The trampoline pass leaves a spare relocation at the end for each of
        // these; one read from the input has none.
        if (!ppc_expand_tramp_room(rel, relend)) {
          unknown_type();
          continue;
        }
        if (r_type != R_PPC_TRAMP && h) {
          kodo_vma key = 0;
          if (r_type == R_PPC_TRAMP_PLTREL24) {
            // In a shared output the addend selects the entry, as it does for PLTREL24; in an
            // executable the key is 0.
            key = link->shared ? addend : 0;
            addend = 0;
          }
          plt_entry *ent = find_plt_ent(reinterpret_cast<plt_entry **>(&h->plt.list), got2, key);
          if (ent) {
            relocation = ppc_plt_call_address(htab, link, h, ent);
            unresolved_reloc = false;
          }
        }
        if (link->shared)
          relocation -= rel->r_offset + input_section->output_offset + input_section->output_section->vma - 4;
        kodo_vma v = relocation + addend;
        uint32_t insn = get_insn(rel->r_offset);
        // Adding 0x8000 makes up for the sign extension of the low half. For 0x12348000 the halves
        // are 0x1235 and 0x8000, and 0x12350000 - 0x8000 is the value again.
        put_insn((insn & 0xffff0000) | static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff), rel->r_offset);
        insn = get_insn(rel->r_offset + 4);
        put_insn((insn & 0xffff0000) | static_cast<uint32_t>(v & 0xffff), rel->r_offset + 4);
        // The pair becomes two ordinary relocations.
        ppc_expand_tramp_reloc(rel, &relend, &pairs);
        continue;
      }

      default: unknown_type(); continue;
    }

    if (gotent) {
      // The scan gives entries to allocated sections only: elsewhere a GOT
      // relocation without one is the input's fault.
      auto no_entry = [&] {
        if (input_section->flags & SEC_ALLOC) KODO_ABORT("ppc_elf_relocate_section");
        _kodo_elf_report_reloc_status(input_bfd, input_section, rel->r_offset, howto_name(r_type), sym_name,
                                      kodo_reloc_notsupported);
        kodo_set_error(kodo_error_bad_value);
        ret = false;
      };
      // A missing GOT section and a symbol without an offset are treated alike: neither has a word
      // whose address could be used.
      if (!htab->got) {
        no_entry();
        continue;
      }
      // Dynamic symbol index for the entry's relocations. 0 means that the value is known to this
      // link, and at most the load address has to be added to it.
      unsigned long indx = 0;
      kodo_vma *offp;
      // All local-dynamic accesses to variables not defined by a shared library use one entry,
      // because what it describes is this module and not a symbol.
      if (got_kind == (TLS_TLS | TLS_LD) && (!h || !h->def_dynamic)) {
        offp = &htab->tlsld_got.offset;
      } else if (h) {
        bool dyn = htab->elf.dynamic_sections_created;
        bool will_finish = dyn && (link->shared || !h->forced_local) && (h->dynindx != -1 || h->forced_local);
        // A symbol that will not be finished as dynamic, or that binds locally in a shared output,
        // is resolved here. For the rest the loader looks the symbol up, so having no address now
        // is no error.
        if (!will_finish || (link->shared && _kodo_elf_symbol_refs_local_p(h, link, false))) {
          indx = 0;
        } else {
          indx = static_cast<unsigned long>(h->dynindx);
          unresolved_reloc = false;
        }
        offp = &h->got.offset;
      } else {
        if (!local_got_offsets) {
          no_entry();
          continue;
        }
        offp = reinterpret_cast<kodo_vma *>(&local_got_offsets[r_symndx]);
      }

      kodo_vma off = *offp;
      // The two highest values mean that no offset was assigned. This must be tested before bit 0,
      // since the all-ones value is odd and would pass for an entry already filled.
      if (off >= ~kodo_vma{1}) {
        no_entry();
        continue;
      }
      // Bit 0 records that the entry has been written. An entry at 0x10 is stored as 0x11 after
      // its first use, and later relocations just clear the bit to get the address.
      if (off & 1) {
        off &= ~kodo_vma{1};
      } else {
        // The first relocation to reach an entry fills the words of every kind that the symbol
        // uses, not just its own, so the mask is taken from the symbol and not from got_kind.
        unsigned tls_m_all =
            h ? ppc_elf_hash_entry(h)->tls_mask : (local_got_offsets ? local_tls_masks(input_bfd)[r_symndx] : 0);
        // Only the kinds that own words; TLS_TLS itself is no entry.
        unsigned tls_m = tls_m_all & (TLS_GD | TLS_LD | TLS_DTPREL | TLS_TPREL | TLS_TPRELGD);
        if (offp == &htab->tlsld_got.offset)
          tls_m = TLS_LD;
        else if (!h || !h->def_dynamic)
          tls_m &= ~TLS_LD;
        // One pass for each kind, in the order LD, GD, DTPREL, TPREL. That order is the layout of
        // the entry, and the offset computed after the loop depends on it. With no thread-local
        // kind the loop runs once for a plain word.
        do {
          unsigned tls_ty = 0;
          if (tls_m & TLS_LD) {
            tls_ty = TLS_TLS | TLS_LD;
            tls_m &= ~TLS_LD;
          } else if (tls_m & TLS_GD) {
            tls_ty = TLS_TLS | TLS_GD;
            tls_m &= ~TLS_GD;
          } else if (tls_m & TLS_DTPREL) {
            tls_ty = TLS_TLS | TLS_DTPREL;
            tls_m &= ~TLS_DTPREL;
          } else if (tls_m & (TLS_TPREL | TLS_TPRELGD)) {
            tls_ty = TLS_TLS | TLS_TPREL;
            // TLS_TPREL and TLS_TPRELGD share one word, so both are done in this pass.
            tls_m = 0;
          } else {
            tls_m = 0;
          }
          // Such a symbol is zero for good, so its word must not get a relocation that would add
          // the load address to it.
          bool weak_hidden = h && offp != &htab->tlsld_got.offset && elf_st_visibility(h->other) != STV_DEFAULT &&
                             h->root.type == kodo_link_hash_undefweak;
          // The word of an absolute symbol that binds locally holds its value.
          bool abs_word = offp != &htab->tlsld_got.offset &&
                          _kodo_elf_got_word_is_value(link, h, tls_m_all & LOCAL_ABS, tls_ty != 0, true);
          if ((link->shared || indx != 0) && !weak_hidden && !abs_word) {
            elf_internal_rela outrel{};
            outrel.r_offset = htab->got->output_section->vma + htab->got->output_offset + off;
            outrel.r_addend = 0;
            if (tls_ty & (TLS_LD | TLS_GD)) {
              outrel.r_info = info(indx, R_PPC_DTPMOD32);
              if (tls_ty == (TLS_TLS | TLS_GD)) {
                // A general-dynamic entry is a pair. The module index is appended here and the
                // offset, 4 bytes further on, by the common call below; a local-dynamic entry
                // needs the module index alone.
                append_rela(output_bfd, htab->relgot, &outrel);
                outrel.r_offset += 4;
                outrel.r_info = info(indx, R_PPC_DTPREL32);
              }
            } else if (tls_ty == (TLS_TLS | TLS_DTPREL)) {
              outrel.r_info = info(indx, R_PPC_DTPREL32);
            } else if (tls_ty == (TLS_TLS | TLS_TPREL)) {
              outrel.r_info = info(indx, R_PPC_TPREL32);
            } else if (indx != 0) {
              outrel.r_info = info(indx, R_PPC_GLOB_DAT);
            } else if (ifunc) {
              outrel.r_info = info(0, R_PPC_IRELATIVE);
            } else {
              outrel.r_info = info(0, R_PPC_RELATIVE);
            }
            // With no symbol for the loader to look up, the addend carries the value. Thread-local
            // kinds store the offset within the block, and this is added after the pair's DTPMOD32
            // went out with addend 0.
            if (indx == 0 && tls_ty != (TLS_TLS | TLS_LD)) {
              outrel.r_addend += static_cast<int64_t>(relocation);
              if (tls_ty & (TLS_GD | TLS_DTPREL | TLS_TPREL)) outrel.r_addend -= static_cast<int64_t>(tls_base);
            }
            append_rela(output_bfd, htab->relgot, &outrel);
          } else if (htab->got->contents && off + 4 <= htab->got->size) {
            kodo_vma value = relocation;
            if (tls_ty == (TLS_TLS | TLS_LD)) {
              value = 1;
            } else if (tls_ty != 0) {
              // Starts from the module-relative form and converts it for TPREL. A variable 0x10
              // into the block gives -0x7ff0, and adding 0x1000 makes that -0x6ff0 from the thread
              // pointer.
              value -= tls_base + DTP_OFFSET;
              if (tls_ty == (TLS_TLS | TLS_TPREL)) value += DTP_OFFSET - TP_OFFSET;
              if (tls_ty == (TLS_TLS | TLS_GD)) {
                // The second word of the pair takes the offset first, because value is then reused
                // for the module index that goes into the first word.
                if (off + 8 <= htab->got->size) kodo_put_32(output_bfd, value, htab->got->contents + off + 4);
                value = 1;
              }
            }
            kodo_put_32(output_bfd, value, htab->got->contents + off);
          }
          // Moves on by one word, or by two for the kinds that take a pair.
          off += 4;
          if (tls_ty & (TLS_LD | TLS_GD)) off += 4;
        } while (tls_m != 0);
        // The loop moved off past the words it filled. It is set back to the start of the entry
        // before the mark is stored.
        off = *offp;
        *offp = off | 1;
      }

      // Steps over the words of the kinds laid out before the wanted one. For a mask with GD,
      // DTPREL and TPREL, the pair is at 0, DTPREL at 8 and TPREL at 12. The LD pair counts just
      // for symbols defined by a shared library, as the others use the common entry.
      if (got_kind & TLS_TLS) {
        if (got_kind != (TLS_TLS | TLS_LD)) {
          if ((tls_mask & TLS_LD) && h && h->def_dynamic) off += 8;
          if (got_kind != (TLS_TLS | TLS_GD)) {
            if (tls_mask & TLS_GD) off += 8;
            if (got_kind != (TLS_TLS | TLS_DTPREL) && (tls_mask & TLS_DTPREL)) off += 4;
          }
        }
      }
      // The instruction's base register holds the GOT symbol's address, so the field takes the
      // word's distance from it.
      relocation = htab->got->output_section->vma + htab->got->output_offset + off -
                   (htab->elf.hgot ? sym_val(htab->elf.hgot) : 0);
      if (addend != 0)
        kodo_error_handler(_("%B(%A+0x%lx): non-zero addend on %s reloc against `%s'"), input_bfd, input_section,
                           static_cast<long>(rel->r_offset), howto_name(r_type), sym_name);
    }

    bool loader_fills = false;
    // Sections that are not loaded get their values from the link alone, because the loader does
    // not process them.
    if (dodyn && (input_section->flags & SEC_ALLOC)) {
      bool emit;
      if (link->shared) {
        unsigned vis = h ? elf_st_visibility(h->other) : STV_DEFAULT;
        // No other module can supply a symbol with this visibility, so a dynamic relocation for it
        // could not be resolved.
        bool hidden_undef =
            h && ((h->root.type == kodo_link_hash_undefined && (vis == STV_HIDDEN || vis == STV_INTERNAL)) ||
                  (h->root.type == kodo_link_hash_undefweak && vis != STV_DEFAULT));
        emit = !hidden_undef && (must_be_dyn_reloc(link, r_type) || !_kodo_elf_symbol_refs_local_p(h, link, true));
      } else {
        // In an executable this leaves symbols that a shared library has to supply and that are
        // not marked as handled by other means through non_got_ref.
        emit = h && h->dynindx != -1 && !h->non_got_ref && !h->def_regular;
      }
      // A relocation by symbol needs the symbol's dynamic entry.  An
      // executable's undefined symbol can have none, as when the
      // thread-local rewrite made an access to it local-exec, and no
      // dynamic relocation was sized for it: the undefined-symbol report
      // covers it.
      bool by_symbol = emit && h &&
                       (h->root.type == kodo_link_hash_undefined || h->root.type == kodo_link_hash_undefweak ||
                        !_kodo_elf_symbol_refs_local_p(h, link, false));
      if (by_symbol && h->dynindx == -1) emit = false;
      // An absolute symbol that binds locally, or no symbol, has its value
      // wherever the output is loaded: the field takes it now.
      if (emit && !by_symbol && _kodo_elf_reloc_target_absolute_p(h, r_symndx, sec)) emit = false;
      if (emit) {
        if (!sreloc) {
          // Found once and kept for the rest of the section. Without dynamic sections, the
          // relocations go to the table that also receives those of local indirect functions.
          sreloc = htab->elf.dynamic_sections_created ? elf_sreloc(elf_sec_data(input_section)) : htab->reliplt;
          if (!sreloc) return 0;
        }
        elf_internal_rela outrel{};
        // The section may have been edited while it was copied, so the field's output offset has
        // to be asked for. All ones means that the field is gone; one less means that it stays but
        // takes no dynamic relocation.
        kodo_vma off = _kodo_elf_section_offset(output_bfd, link, input_section, rel->r_offset);
        bool skip = off == ~kodo_vma{0}, relocate = off == ~kodo_vma{1};
        if (skip || relocate) {
          // Space was reserved for this relocation, so an empty record takes its place. In the
          // second case the code then goes on and writes the value into the field.
          append_rela(output_bfd, sreloc, &outrel);
          if (skip) continue;
        } else {
          outrel.r_offset = off + input_section->output_section->vma + input_section->output_offset;
          if (!by_symbol) {
            // The loader takes the addend of a relocation against a local
            // symbol for the whole value, and adds a thread-local one's
            // offset in the module's block to the block's place.
            outrel.r_addend = static_cast<int64_t>(relocation + addend);
            if (is_tls_dynamic(r_type)) {
              // Uses the original rel->r_addend because addend has already had the bias taken off.
              // With tls_base 0x10010000, a variable at 0x10010010 and addend 4, the loader gets
              // 0x14.
              outrel.r_addend =
                  r_type == R_PPC_DTPMOD32 ? 0 : static_cast<int64_t>(relocation - tls_base) + rel->r_addend;
              outrel.r_info = info(0, r_type);
            } else if (r_type == R_PPC_ADDR32) {
              // A full word needs just the load address added, which takes no symbol. For an
              // indirect function the addend is the resolver, which the loader calls.
              outrel.r_info = info(0, ifunc ? R_PPC_IRELATIVE : R_PPC_RELATIVE);
            } else if (ifunc) {
              ifunc_unsupported();
              outrel.r_info = info(0, r_type);
            } else {
              // The remaining types have no form without a symbol, so they are expressed against
              // the dynamic symbol of the output section that holds the target.
              unsigned long indx = 0;
              if (r_symndx == 0) {
                indx = 0;
              } else if (!sec || !sec->owner) {
                kodo_set_error(kodo_error_bad_value);
                ret = false;
              } else {
                kodo_section *osec = sec->output_section;
                int dindx = osec ? elf_sec_data(osec)->dynindx : 0;
                // An output section without a dynamic symbol of its own borrows the one of the
                // chosen text section.
                if (dindx == 0 && htab->elf.text_index_section) {
                  osec = htab->elf.text_index_section;
                  dindx = elf_sec_data(osec)->dynindx;
                }
                KODO_ASSERT(dindx != 0);
                indx = static_cast<unsigned long>(dindx);
              }
              outrel.r_info = info(indx, r_type);
            }
          } else {
            outrel.r_info = info(static_cast<unsigned long>(h->dynindx), r_type);
            // The loader adds the symbol's value itself, so it gets the addend as it was in the
            // input, without the adjustments made above.
            outrel.r_addend = rel->r_addend;
            unresolved_reloc = false;
          }
          append_rela(output_bfd, sreloc, &outrel);
          // The loader fills the field.
          relocation = howto && howto->pc_relative
                           ? rel->r_offset + input_section->output_offset + input_section->output_section->vma
                           : 0;
          // With the addend gone the field is written as zero. For a pc-relative type, relocation
          // was set to the field's own address, which cancels when that address is subtracted.
          addend = 0;
          unresolved_reloc = false;
          loader_fills = true;
        }
      }
    }
    (void)skip_apply;

    // The distance from a place of a position-independent output to an
    // absolute symbol changes with the address the output is loaded at.
    if (link->shared && (input_section->flags & SEC_ALLOC) && howto && howto->pc_relative && !to_stub &&
        !loader_fills && _kodo_elf_reloc_target_absolute_p(h, r_symndx, sec)) {
      _kodo_elf_report_absolute_pc_relative(input_bfd, input_section, rel->r_offset, howto_name(r_type), h, r_symndx,
                                            sym_name);
      ret = false;
      continue;
    }

    // High-adjusted halves.
    switch (r_type) {
      // The low half is sign-extended when it is added, so the high half is rounded up by 0x8000:
      // for 0x12349000 it becomes 0x1235. A GOT word always has an address, so no condition is
      // needed here.
      case R_PPC_PLT16_HA:
      case R_PPC_GOT16_HA:
      case R_PPC_GOT_TLSGD16_HA:
      case R_PPC_GOT_TLSLD16_HA:
      case R_PPC_GOT_TPREL16_HA:
      case R_PPC_GOT_DTPREL16_HA: addend += 0x8000; break;
      case R_PPC_ADDR16_HA:
      case R_PPC_REL16_HA:
      case R_PPC_SECTOFF_HA:
      case R_PPC_TPREL16_HA:
      case R_PPC_DTPREL16_HA:
      case R_PPC_EMB_NADDR16_HA:
        // A target without a section, such as an undefined weak symbol, is left unrounded.
        if (sec) addend += 0x8000;
        break;
      default: break;
    }

    // Debug sections may refer to a variable that a shared library defines. Its address is not
    // known to the link, and this is tolerated there.
    if (unresolved_reloc && !((input_section->flags & SEC_DEBUGGING) && h && h->def_dynamic)) {
      kodo_error_handler(_("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'"), input_bfd, input_section,
                         static_cast<long>(rel->r_offset), howto_name(r_type), sym_name);
      ret = false;
    }

    if (!howto) continue;
    kodo_reloc_status r =
        _kodo_final_link_relocate(howto, input_bfd, input_section, contents, rel->r_offset, relocation, addend);
    if (r == kodo_reloc_ok) continue;
    if (r == kodo_reloc_overflow) {
      // The symbol has already been reported as undefined, and the overflow is a result of the
      // zero used for it.
      if (warned) continue;
      // An undefined weak symbol counts as address 0, which is easily out of a relative branch's
      // reach; code is expected to test such a symbol before calling it.
      if (h && h->root.type == kodo_link_hash_undefweak && howto->pc_relative) continue;
      if (!link->callbacks->reloc_overflow(link, h ? &h->root : nullptr, sym_name, howto->name,
                                           static_cast<kodo_vma>(rel->r_addend), input_bfd, input_section,
                                           rel->r_offset))
        return 0;
    } else {
      _kodo_elf_report_reloc_status(input_bfd, input_section, rel->r_offset, howto->name, sym_name, r);
      ret = false;
    }
  }
  // Done after the loop, once each trampoline relocation has been noted in pairs. The count passed
  // is the section's full one, which includes the spare relocations at the end.
  ppc_expand_tramp_pairs(relocs, input_section->reloc_count, pairs);
  return ret ? 1 : 0;
}
