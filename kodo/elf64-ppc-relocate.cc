// Relocation of 64-bit PowerPC input sections in a final link: symbol
// values (with edited descriptors), the thread-local access rewrites the
// TLS optimisation chose, calls sent through linker stubs with the TOC
// restored after them, GOT entries filled on first use, dynamic
// relocations, and the reports of what cannot be resolved. Also the naming
// and lookup of stubs, which stub sizing shares.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodo/elf64-ppc-link.h"
#include "kodo/elf/ppc.h"

// Turns the relocations of one input section into final bytes, working through them in order. Each
// one first gets its symbol's value, then may be rewritten to a cheaper thread-local form, which
// can send it back to the start with another symbol. Branches, GOT and PLT references and plain
// data then get their values by type, a dynamic relocation is added where the value is not final,
// and the result is stored. Stub sizing and GOT, PLT and dynamic-relocation sizing have to come
// first, because this code looks their results up and aborts on a missing GOT slot. The low bit of
// a GOT offset is shared between calls and marks a slot already filled.
uint32_t _kodo_elf_ppc_at_tprel_transform(uint32_t insn, unsigned reg);

using namespace ppc64;

// ------------------------------------------------------------- stubs

namespace ppc64 {

// Builds the hash key of a stub from the group's section id, the target and the addend. A global
// foo in group 0x12 with addend 0 gives "00000012.foo"; local symbol 5 in section 0x1f with addend
// 8 gives "00000012.1f:5+8". Sizing and relocation must form the same key, or the stub is not
// found. The caller frees the string; null means that memory ran out.
char *ppc_stub_name(const kodo_section *link_sec, const kodo_section *sym_sec, const ppc64_link_hash_entry *h,
                    const elf_internal_rela *rel) {
  // The name carries just the low 32 bits of the addend, so two addends differing above them would
  // share one stub.
  KODO_ASSERT(static_cast<uint64_t>(rel->r_addend) <= 0xffffffffu);
  unsigned addend = static_cast<unsigned>(rel->r_addend & 0xffffffff);
  std::string name;
  char buf[64];
  if (h) {
    snprintf(buf, sizeof buf, "%08x.", static_cast<unsigned>(link_sec->id));
    name = buf;
    name += h->elf.root.root.string;
    snprintf(buf, sizeof buf, "+%x", addend);
    name += buf;
  } else {
    snprintf(buf, sizeof buf, "%08x.%x:%x+%x", static_cast<unsigned>(link_sec->id),
             static_cast<unsigned>(sym_sec ? sym_sec->id : 0), static_cast<unsigned>(r_sym(rel)), addend);
    name = buf;
  }
  // A zero addend is dropped from the key. An addend such as 0x10 ends in "10", not "+0", and
  // stays whole.
  if (name.size() > 2 && name.compare(name.size() - 2, 2, "+0") == 0) name.resize(name.size() - 2);
  auto *out = static_cast<char *>(kodo_malloc(name.size() + 1));
  if (out) memcpy(out, name.c_str(), name.size() + 1);
  return out;
}

// Finds the stub that calls from this input section use for a target. The key takes the group's
// link section rather than the input section, so the sections of a group share stubs. Null covers
// a section without a group, an allocation failure and a target for which no stub exists.
ppc64_stub_entry *ppc_get_stub_entry(const kodo_section *input_section, const kodo_section *sym_sec,
                                     ppc64_link_hash_entry *h, const elf_internal_rela *rel,
                                     ppc64_link_hash_table *htab) {
  if (!htab->stub_group || static_cast<size_t>(input_section->id) >= htab->stub_group_count) return nullptr;
  kodo_section *id_sec = htab->stub_group[input_section->id].link_sec;
  if (!id_sec) return nullptr;
  // Each symbol remembers the last stub found for it. The group and addend must match too, as one
  // symbol can have different stubs in different groups; a mismatch goes to the hash table. A
  // failed lookup stores null, so the next call searches by name again.
  ppc64_stub_entry *cached = h ? h->chain_link.stub_cache : nullptr;
  if (cached && cached->h == h && cached->id_sec == id_sec && cached->addend == static_cast<kodo_vma>(rel->r_addend))
    return cached;
  char *name = ppc_stub_name(id_sec, sym_sec, h, rel);
  if (!name) return nullptr;
  auto *stub = reinterpret_cast<ppc64_stub_entry *>(kodo_hash_lookup(&htab->stub_hash_table, name, false, false));
  if (h) h->chain_link.stub_cache = stub;
  free(name);
  return stub;
}

}  // namespace ppc64

// ------------------------------------------------------- relocation

namespace {

// The low bit of a conditional branch's BO field. Its meaning depends on the direction of the
// branch, so it can be settled only when the displacement is known.
constexpr uint32_t BRANCH_PREDICT_BIT = 0x00200000;

// Says whether a type goes through a GOT slot and gives the slot's kind, which is part of the key
// the GOT lookup uses. Thread-local kinds carry TLS_TLS as well, so an address slot, kind 0,
// cannot be confused with them. On false, tls_type is left untouched.
bool is_got_form(unsigned type, unsigned *tls_type) {
  switch (type) {
    case R_PPC64_GOT16:
    case R_PPC64_GOT16_LO:
    case R_PPC64_GOT16_HI:
    case R_PPC64_GOT16_HA:
    case R_PPC64_GOT16_DS:
    case R_PPC64_GOT16_LO_DS: *tls_type = 0; return true;
    case R_PPC64_GOT_TLSGD16:
    case R_PPC64_GOT_TLSGD16_LO:
    case R_PPC64_GOT_TLSGD16_HI:
    case R_PPC64_GOT_TLSGD16_HA: *tls_type = TLS_TLS | TLS_GD; return true;
    case R_PPC64_GOT_TLSLD16:
    case R_PPC64_GOT_TLSLD16_LO:
    case R_PPC64_GOT_TLSLD16_HI:
    case R_PPC64_GOT_TLSLD16_HA: *tls_type = TLS_TLS | TLS_LD; return true;
    case R_PPC64_GOT_TPREL16_DS:
    case R_PPC64_GOT_TPREL16_LO_DS:
    case R_PPC64_GOT_TPREL16_HI:
    case R_PPC64_GOT_TPREL16_HA: *tls_type = TLS_TLS | TLS_TPREL; return true;
    case R_PPC64_GOT_DTPREL16_DS:
    case R_PPC64_GOT_DTPREL16_LO_DS:
    case R_PPC64_GOT_DTPREL16_HI:
    case R_PPC64_GOT_DTPREL16_HA: *tls_type = TLS_TLS | TLS_DTPREL; return true;
    default: return false;
  }
}

// HA forms whose rounding is always added, and those that add it only
// with a target section.
bool always_ha(unsigned type) {
  // The value of these forms is the place of a slot the linker made, so the rounding applies even
  // when the symbol itself has no section.
  switch (type) {
    case R_PPC64_GOT16_HA:
    case R_PPC64_PLTGOT16_HA:
    case R_PPC64_PLT16_HA:
    case R_PPC64_GOT_TLSGD16_HA:
    case R_PPC64_GOT_TLSLD16_HA:
    case R_PPC64_GOT_TPREL16_HA:
    case R_PPC64_GOT_DTPREL16_HA: return true;
    default: return false;
  }
}

// These forms depend on the symbol's own address. A symbol without a section, such as an undefined
// weak one, keeps its value without rounding.
bool section_ha(unsigned type) {
  switch (type) {
    case R_PPC64_ADDR16_HA:
    case R_PPC64_REL16_HA:
    case R_PPC64_ADDR16_HIGHERA:
    case R_PPC64_ADDR16_HIGHESTA:
    case R_PPC64_TOC16_HA:
    case R_PPC64_SECTOFF_HA:
    case R_PPC64_TPREL16_HA:
    case R_PPC64_DTPREL16_HA:
    case R_PPC64_TPREL16_HIGHER:
    case R_PPC64_TPREL16_HIGHERA:
    case R_PPC64_TPREL16_HIGHEST:
    case R_PPC64_TPREL16_HIGHESTA:
    case R_PPC64_DTPREL16_HIGHER:
    case R_PPC64_DTPREL16_HIGHERA:
    case R_PPC64_DTPREL16_HIGHEST:
    case R_PPC64_DTPREL16_HIGHESTA: return true;
    default: return false;
  }
}

// DS-form instructions keep opcode bits in the low two bits of the displacement field. The value
// has to be a multiple of 4, or those bits would be lost.
bool is_ds_form(unsigned type) {
  switch (type) {
    case R_PPC64_ADDR16_DS:
    case R_PPC64_ADDR16_LO_DS:
    case R_PPC64_GOT16_DS:
    case R_PPC64_GOT16_LO_DS:
    case R_PPC64_PLT16_LO_DS:
    case R_PPC64_SECTOFF_DS:
    case R_PPC64_SECTOFF_LO_DS:
    case R_PPC64_TOC16_DS:
    case R_PPC64_TOC16_LO_DS:
    case R_PPC64_PLTGOT16_DS:
    case R_PPC64_PLTGOT16_LO_DS:
    case R_PPC64_GOT_TPREL16_DS:
    case R_PPC64_GOT_TPREL16_LO_DS:
    case R_PPC64_GOT_DTPREL16_DS:
    case R_PPC64_GOT_DTPREL16_LO_DS:
    case R_PPC64_TPREL16_DS:
    case R_PPC64_TPREL16_LO_DS:
    case R_PPC64_DTPREL16_DS:
    case R_PPC64_DTPREL16_LO_DS: return true;
    default: return false;
  }
}

bool is_dtprel16_form(unsigned type) {
  switch (type) {
    case R_PPC64_DTPREL16:
    case R_PPC64_DTPREL16_LO:
    case R_PPC64_DTPREL16_HI:
    case R_PPC64_DTPREL16_HA:
    case R_PPC64_DTPREL16_DS:
    case R_PPC64_DTPREL16_LO_DS:
    case R_PPC64_DTPREL16_HIGHER:
    case R_PPC64_DTPREL16_HIGHERA:
    case R_PPC64_DTPREL16_HIGHEST:
    case R_PPC64_DTPREL16_HIGHESTA: return true;
    default: return false;
  }
}

// Types that the link itself may produce for the dynamic linker, and PLT-relative forms with no
// value rule here. Listing them gives them a message of their own instead of the one for unknown
// types.
bool is_unsupported(unsigned type) {
  switch (type) {
    case R_PPC64_COPY:
    case R_PPC64_GLOB_DAT:
    case R_PPC64_JMP_SLOT:
    case R_PPC64_JMP_IREL:
    case R_PPC64_RELATIVE:
    case R_PPC64_PLTREL32:
    case R_PPC64_PLTREL64:
    case R_PPC64_PLTGOT16:
    case R_PPC64_PLTGOT16_LO:
    case R_PPC64_PLTGOT16_HI:
    case R_PPC64_PLTGOT16_HA:
    case R_PPC64_PLTGOT16_DS:
    case R_PPC64_PLTGOT16_LO_DS: return true;
    default: return false;
  }
}

}  // namespace

// Changes both contents and relocs in place; later readers of relocs see the rewritten types,
// symbols and offsets. A fault in a single relocation usually clears ret and goes on, so that one
// link reports as many faults as it can, while failures that leave nothing to work with return 0
// at once. A relocatable link stops early for each relocation, after symbol lookup and the
// handling of discarded sections.
int ppc64_elf_relocate_section(kodo_file *obfd, kodo_link_info *info, kodo_file *ibfd, kodo_section *isec,
                               unsigned char *contents, elf_internal_rela *relocs, elf_internal_sym *local_syms,
                               kodo_section **local_sections) {
  ensure_howtos();
  ppc64_link_hash_table *htab = ppc64_hash_table(info);
  if (!htab) return 0;
  if (htab->stub_bfd && isec->owner == htab->stub_bfd) return 1;
  KODO_ASSERT(is_ppc64_elf(ibfd));
  if (!is_ppc64_elf(ibfd)) return 0;

  // Without an emulation's TOC set-up, one TOC for the whole output.
  if (!info->relocatable && elf_tdata(obfd)->gp == 0) elf_tdata(obfd)->gp = ppc64_elf_toc(obfd);
  kodo_vma toc_start = elf_tdata(obfd)->gp;
  // Offsets 0 and 1 are states of the group table, not distances, so they fall back to the
  // default. With a TOC start of 0x10020000 the default pointer is 0x10028000, which lets a signed
  // 16-bit displacement reach 0x10020000 to 0x1002ffff.
  auto toc_off = [&](const kodo_section *s) -> kodo_vma {
    if (s && htab->stub_group && static_cast<size_t>(s->id) < htab->stub_group_count) {
      kodo_vma off = htab->stub_group[s->id].toc_off;
      if (off > 1) return off;
    }
    return TOC_BASE_OFF;
  };
  // The r2 value that code in this section runs with. TOC and GOT displacements below are measured
  // from it, so it must agree with the group's toc_off.
  const kodo_vma toc_ptr = toc_start + toc_off(isec);

  elf_internal_shdr *symtab_hdr = &elf_tdata(ibfd)->symtab_hdr;
  size_t nlocals = symtab_hdr->sh_info;
  bool is_opd = sec_kind(isec) == sec_opd;
  bool have_local_got = elf_tdata(ibfd)->local_got != nullptr;
  // A 16-bit relocation points at the immediate field, not at the instruction. On big-endian
  // output the field is the second half of the word, so the instruction starts 2 bytes earlier; on
  // little-endian both start together.
  const uint64_t d_offset = obfd->target->data_order == kodo_endian_big ? 2 : 0;
  kodo_vma tls_base = htab->elf.tls_sec ? htab->elf.tls_sec->vma : 0;
  // When a size from before editing is recorded, it bounds the accesses, since editing may have
  // made the current size smaller.
  kodo_size_type limit = isec->rawsize ? isec->rawsize : isec->size;
  bool dyn = htab->elf.dynamic_sections_created;
  bool ret = true;

  // Reads outside the section give 0. Comparing limit - off rather than off + 4 avoids wrapping:
  // offset 0 less a d_offset of 2 becomes a huge number and is rejected by the first test.
  auto get_insn = [&](kodo_vma off) -> uint32_t {
    return off <= limit && limit - off >= 4 ? static_cast<uint32_t>(kodo_get_32(obfd, contents + off)) : 0;
  };
  auto put_insn = [&](uint32_t insn, kodo_vma off) {
    if (off <= limit && limit - off >= 4) kodo_put_32(obfd, insn, contents + off);
  };
  // A local symbol needs both the symbol type and the PLT_IFUNC usage bit. The bounds tests come
  // first because the usage bytes exist only with a local GOT block and only for local indexes.
  auto is_ifunc = [&](elf_link_hash_entry *h, elf_internal_sym *sym, unsigned long r_symndx) {
    if (h) return h->type == STT_GNU_IFUNC;
    return sym && elf_st_type(sym->st_info) == STT_GNU_IFUNC && have_local_got && r_symndx < nlocals &&
           (local_usage(ibfd)[r_symndx] & PLT_IFUNC);
  };
  // The first local symbol of the input defined in a section, or 0: the
  // base of a local-dynamic block turned into local-exec.
  kodo_section *ld_sec_cache = nullptr;
  unsigned long ld_idx_cache = 0;
  // Remembers the last answer, as one input tends to ask for the same thread-local section
  // repeatedly. Index 0 is the null symbol, so it can stand for "none found".
  auto first_local_in = [&](kodo_section *s) -> unsigned long {
    if (s == ld_sec_cache) return ld_idx_cache;
    unsigned long idx = 0;
    if (local_sections && s)
      for (unsigned long i = 1; i < nlocals; i++)
        if (local_sections[i] == s) {
          idx = i;
          break;
        }
    ld_sec_cache = s;
    ld_idx_cache = idx;
    return idx;
  };
  // Chooses the addend so that symbol plus addend is tls_base + 0x8000, the base from which DTPREL
  // offsets count. The thread-pointer relocation then subtracts tls_base + 0x7000, so r3 becomes
  // r13 + 0x1000. With index 0 the addend holds the whole address by itself.
  auto ld_addend = [&](unsigned long idx, kodo_section *s) -> int64_t {
    kodo_vma a = tls_base + DTP_OFFSET;
    if (idx != 0 && local_syms && s) a -= local_syms[idx].st_value + out_addr(s);
    return static_cast<int64_t>(a);
  };

  elf_internal_rela *relend = relocs + isec->reloc_count;
  for (elf_internal_rela *rel = relocs; rel < relend; rel++) {
    int restarts = 0;
  again:
    // A restart comes back here after a rewrite changed the relocation's symbol, so everything
    // derived from the symbol is worked out afresh.
    unsigned type = r_type(rel);
    unsigned long r_symndx = r_sym(rel);
    // Taken before descriptor moves can alter the addend. GOT and PLT entries are keyed by the
    // addend as it came in, so lookups further down must use this copy.
    kodo_vma orig_addend = static_cast<kodo_vma>(rel->r_addend);
    elf_internal_sym *sym = nullptr;
    kodo_section *sec = nullptr;
    elf_link_hash_entry *h = nullptr;
    const char *sym_name = nullptr;
    kodo_vma relocation = 0;
    bool unresolved = false, warned = false;

    // The TOC word of a descriptor names no symbol. Borrowing the symbol of the code address just
    // before it tells which section the function is in, and so which TOC pointer it needs when the
    // output has more than one.
    if (is_opd && type == R_PPC64_TOC && r_symndx == 0 && rel > relocs && r_type(rel - 1) == R_PPC64_ADDR64)
      r_symndx = r_sym(rel - 1);

    if (r_symndx < nlocals) {
      if (!local_syms) return 0;
      sym = local_syms + r_symndx;
      sec = local_sections ? local_sections[r_symndx] : nullptr;
      sym_name = kodo_elf_sym_name(ibfd, symtab_hdr, sym, sec);
      if (sec && sec->output_section) relocation = _kodo_elf_rela_local_sym(obfd, sym, &sec, rel);
      ppc64_section_data *opd = get_opd_info(sec);
      if (opd && opd->u2.opd_entry_moves) {
        // Finds where an edited descriptor went. If a 24-byte descriptor in front was removed, a
        // reference to offset 48 uses slot 6, whose move is -24, and ends at 24. For a section
        // symbol the move goes into the relocation's addend, which holds the offset; for another
        // symbol it goes into the value. A removed descriptor gives 0.
        kodo_vma slot = (sym->st_value + static_cast<kodo_vma>(rel->r_addend)) / 8;
        if (slot < opd->slot_count) {
          int64_t adjust = opd->u2.opd_entry_moves[slot];
          if (adjust == -1)
            relocation = 0;
          else if (elf_st_type(sym->st_info) == STT_SECTION)
            rel->r_addend += adjust;
          else
            relocation += static_cast<kodo_vma>(adjust);
        }
      }
    } else {
      if (!elf_tdata(ibfd)->sym_hashes) return 0;
      h = global_sym(ibfd, r_symndx);
      if (!h) {
        kodo_error_handler(_("%B: bad symbol index: %lu"), ibfd, r_symndx);
        kodo_set_error(kodo_error_bad_value);
        return 0;
      }
      sym_name = h->root.root.string;
      // A definition whose section is not in the output is marked unresolved for now; a GOT slot,
      // PLT stub or dynamic relocation may still settle it. Undefined weak symbols, and undefined
      // ones the options tell the link to ignore, go on with the value 0.
      if (is_defined(h)) {
        sec = h->root.u.def.section;
        if (sec->output_section)
          relocation = h->root.u.def.value + out_addr(sec);
        else
          unresolved = true;
      } else if (h->root.type == kodo_link_hash_undefweak) {
      } else if (info->unresolved_in_objects == RM_IGNORE && elf_st_visibility(h->other) == STV_DEFAULT) {
      } else if (!info->relocatable) {
        // A symbol with other than default visibility must be defined within the output, so its
        // absence is an error whatever the option says.
        bool err = info->unresolved_in_objects == RM_GENERATE_ERROR || elf_st_visibility(h->other) != STV_DEFAULT;
        if (!info->callbacks->undefined_symbol(info, h->root.root.string, ibfd, isec, rel->r_offset, err)) return 0;
        // Remembered so that an overflow caused by the missing value is not reported a second
        // time.
        warned = true;
      }
    }
    ppc64_link_hash_entry *eh = h ? ppc64_entry(h) : nullptr;

    // The table has 255 entries, so type 255 and above have no howto and reach the report of
    // unknown types.
    const kodo_reloc_howto *howto = type < 255 ? ppc64_elf_howto_table[type] : nullptr;
    // The relocated field must lie inside the section.
    if (howto && type != R_PPC64_NONE && howto->size > 0 &&
        (rel->r_offset > limit || limit - rel->r_offset < kodo_get_reloc_size(howto))) {
      _kodo_elf_report_reloc_status(ibfd, isec, rel->r_offset, howto->name, sym_name, kodo_reloc_outofrange);
      ret = false;
      continue;
    }

    if (sec && elf_discarded_section(sec)) {
      // The field is cleared and the relocation turned into R_PPC64_NONE, so neither refers to the
      // dropped section. This stands before the relocatable exit because such a link needs it too.
      if (howto && howto->size > 0) _kodo_clear_contents(howto, ibfd, contents + rel->r_offset);
      rel->r_info = 0;
      rel->r_addend = 0;
      continue;
    }
    // A relocatable link keeps its relocations for a later link, so no values are stored and no
    // accesses rewritten.
    if (info->relocatable) continue;

    // The TLS usage of the symbol, or of the symbol of the TOC slot the
    // relocation loads.
    unsigned char tls_mask = 0;
    unsigned long toc_symndx = 0;
    kodo_vma toc_addend = 0;
    if (is_tls_type(type) || type == R_PPC64_TLSGD || type == R_PPC64_TLSLD) {
      if (eh)
        tls_mask = eh->tls_usage;
      else if (have_local_got && r_symndx < nlocals)
        tls_mask = local_usage(ibfd)[r_symndx];
      // The markers may name a TOC slot rather than the variable. When their own symbol has no
      // usage, the mask and the real symbol come from what that slot refers to, and toc_symndx and
      // toc_addend are then used for the rewrite.
      if (tls_mask == 0 && (type == R_PPC64_TLS || type == R_PPC64_TLSGD || type == R_PPC64_TLSLD)) {
        unsigned char *usage = nullptr;
        if (!get_tls_mask(&usage, &toc_symndx, &toc_addend, rel, ibfd)) return 0;
        tls_mask = usage ? *usage : 0;
      }
    }

    // Markers with a known usage are let through, since the TOC slot they name need not be a
    // thread-local symbol. A mismatch is reported but does not clear ret.
    if (r_symndx != 0 && type != R_PPC64_NONE && (!h || is_defined(h))) {
      bool sym_tls = h ? h->type == STT_TLS
                       : (elf_st_type(sym->st_info) == STT_TLS ||
                          (elf_st_type(sym->st_info) == STT_SECTION && sec && (sec->flags & SEC_THREAD_LOCAL)));
      bool rel_tls = is_tls_type(type);
      if (rel_tls != sym_tls &&
          !((type == R_PPC64_TLS || type == R_PPC64_TLSGD || type == R_PPC64_TLSLD) && tls_mask != 0))
        kodo_error_handler(
            rel_tls ? _("%B(%A+0x%lx): %s used with non-TLS symbol %s") : _("%B(%A+0x%lx): %s used with TLS symbol %s"),
            ibfd, isec, static_cast<long>(rel->r_offset), howto_name(type), sym_name ? sym_name : "(null)");
    }

    // Thread-local access rewrites.
    auto restart_with = [&](unsigned long new_sym, kodo_vma new_addend, unsigned new_type) {
      rel->r_info = r_info(new_sym, new_type);
      rel->r_addend = static_cast<int64_t>(new_addend);
    };
    // The instruction of a high part no longer needed becomes a no-op.
    auto drop_high_part = [&]() {
      // The offset moves back to the start of the instruction, because the relocation now stands
      // for the whole no-op and not for an immediate field.
      put_insn(NOP, rel->r_offset - d_offset);
      rel->r_offset -= d_offset;
      type = R_PPC64_NONE;
      rel->r_info = r_info(r_symndx, type);
    };
    bool start_over = false;
    unsigned tls_gd = 0;
    bool ldgd_opt = false, toctprel = false;
    // A nonzero mask lists the access kinds still in use for the symbol. If the kind a relocation
    // asks for is absent, the access was relaxed and its instruction must change to match; a zero
    // mask means there is nothing to rewrite. Every instruction of one sequence tests the same
    // mask, so they change together.
    switch (type) {
      case R_PPC64_TOC16:
      case R_PPC64_TOC16_LO:
      case R_PPC64_TOC16_DS:
      case R_PPC64_TOC16_LO_DS: {
        unsigned char *usage = nullptr;
        int retval = get_tls_mask(&usage, &toc_symndx, &toc_addend, rel, ibfd);
        if (retval == 0) return 0;
        tls_mask = usage ? *usage : 0;
        if (tls_mask == 0) break;
        // A DS form here loads an offset from a TOC word. When no offset kind is left in the mask,
        // the load itself becomes part of the computation. The other forms build the argument of a
        // __tls_get_addr call, where results 2 and 3 are tested against general and local dynamic.
        if (type == R_PPC64_TOC16_DS || type == R_PPC64_TOC16_LO_DS) {
          if (!(tls_mask & (TLS_DTPREL | TLS_TPREL))) toctprel = true;
        } else if (retval == 2 && !(tls_mask & TLS_GD)) {
          tls_gd = TLS_TPRELGD;
          ldgd_opt = true;
        } else if (retval == 3 && !(tls_mask & TLS_LD)) {
          ldgd_opt = true;
        }
        break;
      }
      case R_PPC64_GOT_TPREL16_DS:
      case R_PPC64_GOT_TPREL16_LO_DS:
        if (tls_mask != 0 && !(tls_mask & TLS_TPREL)) toctprel = true;
        break;
      case R_PPC64_GOT_TPREL16_HI:
      case R_PPC64_GOT_TPREL16_HA:
        // The high part of a GOT load that became local-exec: the load
        // itself turns into the addis of the thread pointer.
        if (tls_mask != 0 && !(tls_mask & TLS_TPREL)) drop_high_part();
        break;
      case R_PPC64_GOT_TLSGD16_HI:
      case R_PPC64_GOT_TLSGD16_HA:
        if (tls_mask != 0 && !(tls_mask & TLS_GD)) {
          // Initial-exec still loads from a GOT slot, so the high part remains and is pointed at
          // the thread-pointer slot. Local-exec reads no slot and does not need the instruction.
          if (tls_mask & TLS_TPRELGD) {
            type = type == R_PPC64_GOT_TLSGD16_HI ? R_PPC64_GOT_TPREL16_HI : R_PPC64_GOT_TPREL16_HA;
            rel->r_info = r_info(r_symndx, type);
          } else {
            drop_high_part();
          }
        }
        break;
      case R_PPC64_GOT_TLSLD16_HI:
      case R_PPC64_GOT_TLSLD16_HA:
        if (tls_mask != 0 && !(tls_mask & TLS_LD)) drop_high_part();
        break;
      case R_PPC64_GOT_TLSGD16:
      case R_PPC64_GOT_TLSGD16_LO:
        if (tls_mask != 0 && !(tls_mask & TLS_GD)) {
          // The bit that selects initial-exec if the mask has it. Local-dynamic leaves tls_gd at
          // 0, so the test below fails and that sequence always becomes local-exec.
          tls_gd = TLS_TPRELGD;
          ldgd_opt = true;
        }
        break;
      case R_PPC64_GOT_TLSLD16:
      case R_PPC64_GOT_TLSLD16_LO:
        if (tls_mask != 0 && !(tls_mask & TLS_LD)) ldgd_opt = true;
        break;
      case R_PPC64_TLS:
        if (tls_mask != 0 && !(tls_mask & TLS_TPREL)) {
          // The marked add of r13 becomes an immediate form: an add of r9 and r13 into r3 turns
          // into an addi that adds the low part of the offset to r9. The high part was put into r9
          // by the rewritten GOT or TOC load.
          uint32_t insn = _kodo_elf_ppc_at_tls_transform(get_insn(rel->r_offset), 13);
          // The marker names an instruction no thread-pointer form replaces:
          // damaged input, not a fault of the link.
          if (insn == 0) {
            _kodo_elf_report_reloc_status(ibfd, isec, rel->r_offset, howto->name, sym_name, kodo_reloc_dangerous);
            kodo_set_error(kodo_error_bad_value);
            ret = false;
            continue;
          }
          put_insn(insn, rel->r_offset);
          // The marker pointed at the instruction, while the relocation replacing it works on the
          // 16-bit field inside it.
          rel->r_offset += d_offset;
          type = R_PPC64_TPREL16_LO;
          if (toc_symndx != 0) {
            restart_with(toc_symndx, toc_addend, type);
            start_over = true;
          } else {
            rel->r_info = r_info(r_symndx, type);
          }
        }
        break;
      case R_PPC64_DTPMOD64:
        // A module word directly followed by the offset word of the same symbol is a
        // general-dynamic pair; a module word alone belongs to local-dynamic. For initial-exec the
        // first word becomes the thread-pointer offset that the rewritten load reads, so the
        // second one needs no relocation. Otherwise the first word takes 1, the module number of
        // the executable.
        if (rel + 1 < relend && r_type(rel + 1) == R_PPC64_DTPREL64 && r_sym(rel + 1) == r_symndx &&
            rel[1].r_offset == rel->r_offset + 8) {
          if (tls_mask != 0 && !(tls_mask & TLS_GD)) {
            rel[1].r_info = r_info(r_sym(rel + 1), R_PPC64_NONE);
            if (tls_mask & TLS_TPRELGD) {
              type = R_PPC64_TPREL64;
            } else {
              kodo_put_64(obfd, 1, contents + rel->r_offset);
              type = R_PPC64_NONE;
            }
            rel->r_info = r_info(r_symndx, type);
          }
        } else if (tls_mask != 0 && !(tls_mask & TLS_LD)) {
          kodo_put_64(obfd, 1, contents + rel->r_offset);
          type = R_PPC64_NONE;
          rel->r_info = r_info(r_symndx, type);
        }
        break;
      case R_PPC64_TPREL64:
        if (tls_mask != 0 && !(tls_mask & TLS_TPREL)) {
          type = R_PPC64_NONE;
          rel->r_info = r_info(r_symndx, type);
        }
        break;
      case R_PPC64_TLSGD:
      case R_PPC64_TLSLD: {
        // The marker shares its offset with the relocation of the call that follows it. Both must
        // be handled here, since the call instruction is overwritten and a branch relocation left
        // on it would damage the new instruction.
        unsigned want = type == R_PPC64_TLSGD ? TLS_GD : TLS_LD;
        if (tls_mask == 0 || (tls_mask & want)) break;
        kodo_vma offset = rel->r_offset;
        KODO_ASSERT(rel + 1 < relend && rel[1].r_offset == offset);
        if (!(rel + 1 < relend && rel[1].r_offset == offset)) break;
        // The call is gone, and with it the reference to __tls_get_addr.
        rel[1].r_info = r_info(0, R_PPC64_NONE);
        uint32_t insn2;
        // For initial-exec, r3 already holds the offset loaded from the GOT or TOC, so adding r13
        // finishes the address. For local-exec, r3 holds the thread pointer plus the high part and
        // still needs the low part, which takes a relocation.
        if (type == R_PPC64_TLSGD && (tls_mask & TLS_TPRELGD)) {
          insn2 = 0x7c636a14;  // add r3,r3,r13
          type = R_PPC64_NONE;
          rel->r_info = r_info(r_symndx, type);
        } else {
          insn2 = 0x38630000;  // addi r3,r3,0
          rel->r_offset = offset + d_offset;
          if (type == R_PPC64_TLSGD) {
            if (toc_symndx != 0) {
              restart_with(toc_symndx, toc_addend, R_PPC64_TPREL16_LO);
              start_over = true;
            } else {
              rel->r_info = r_info(r_symndx, R_PPC64_TPREL16_LO);
            }
          } else {
            kodo_section *tsec = sec;
            if (toc_symndx != 0) {
              kodo_section *s = nullptr;
              if (get_sym_h(nullptr, nullptr, &s, nullptr, toc_symndx, ibfd)) tsec = s;
            }
            unsigned long idx = first_local_in(tsec);
            restart_with(idx, static_cast<kodo_vma>(ld_addend(idx, tsec)), R_PPC64_TPREL16_LO);
            start_over = true;
          }
          type = R_PPC64_TPREL16_LO;
        }
        // When a no-op follows the call, the new instruction goes into its place and the call
        // becomes the no-op. The relocation has to move by 4 with it, or it would patch the wrong
        // word.
        if (is_nop(get_insn(offset + 4))) {
          put_insn(insn2, offset + 4);
          put_insn(NOP, offset);
          rel->r_offset += 4;
        } else {
          put_insn(insn2, offset);
        }
        break;
      }
      default: break;
    }

    if (toctprel) {
      // Keeps just the target register of the load: a load into r9 becomes an addis of r9 from
      // r13. The low part is added by the instruction that the R_PPC64_TLS marker names.
      uint32_t insn = get_insn(rel->r_offset - d_offset);
      insn &= 0x03e00000;
      insn |= 0x3c0d0000;  // addis rt,r13,0
      put_insn(insn, rel->r_offset - d_offset);
      type = R_PPC64_TPREL16_HA;
      if (toc_symndx != 0) {
        restart_with(toc_symndx, toc_addend, type);
        start_over = true;
      } else {
        rel->r_info = r_info(r_symndx, type);
      }
    }

    if (ldgd_opt) {
      // The __tls_get_addr call of the older form follows its argument.
      elf_internal_rela *call = nullptr;
      // Without a marker, the call is recognised by the next relocation naming __tls_get_addr. If
      // it does not match, call stays null and only the argument instruction changes here; a
      // marked call is rewritten when the loop reaches its marker.
      if (isec->has_tls_get_addr_call && rel + 1 < relend &&
          branch_reloc_hash_match(ibfd, rel + 1, htab->tls_get_addr, htab->tls_get_addr_fd))
        call = rel + 1;
      kodo_vma offset = call ? call->r_offset : 0;
      uint32_t insn1, insn2;
      if (tls_mask & tls_gd) {
        // Initial-exec: load the thread-pointer offset from the GOT.
        insn1 = get_insn(rel->r_offset - d_offset);
        // Keeps the registers and the displacement but clears the opcode and the low two bits, so
        // an addi of r3 from r2 becomes a ld of r3 through r2.
        insn1 &= 0x03fffffc;
        insn1 |= 0xe8000000;  // ld
        insn2 = 0x7c636a14;   // add r3,r3,r13
        if (call) call->r_info = r_info(0, R_PPC64_NONE);
        if (tls_mask & TLS_IN_TOC) {
          // The DS types are numbered 16 above their plain forms: TOC16 is 47 and TOC16_DS 63, and
          // the LO forms are 48 and 64. The load needs the DS type because its low two
          // displacement bits belong to the opcode.
          type = type == R_PPC64_TOC16 || type == R_PPC64_TOC16_LO ? type + 16 : type;
        } else {
          switch (type) {
            case R_PPC64_GOT_TLSGD16:
            case R_PPC64_GOT_TLSLD16:
            case R_PPC64_TOC16: type = R_PPC64_GOT_TPREL16_DS; break;
            default: type = R_PPC64_GOT_TPREL16_LO_DS; break;
          }
        }
        rel->r_info = r_info(r_symndx, type);
      } else {
        // Local-exec: the offset from the thread pointer.
        insn1 = 0x3c6d0000;  // addis r3,r13,0
        insn2 = 0x38630000;  // addi r3,r3,0
        unsigned long new_sym = r_symndx;
        kodo_vma new_addend = static_cast<kodo_vma>(rel->r_addend);
        // Local-dynamic wants the base of the thread-local block, not the variable, so the symbol
        // is replaced by one in that section. General-dynamic keeps its variable, directly or from
        // the TOC slot; the direct case needs no restart because symbol and value are unchanged.
        if (tls_gd == 0) {
          kodo_section *tsec = sec;
          if (toc_symndx != 0) {
            kodo_section *s = nullptr;
            if (get_sym_h(nullptr, nullptr, &s, nullptr, toc_symndx, ibfd)) tsec = s;
          }
          new_sym = first_local_in(tsec);
          new_addend = static_cast<kodo_vma>(ld_addend(new_sym, tsec));
          start_over = true;
        } else if (toc_symndx != 0) {
          new_sym = toc_symndx;
          new_addend = toc_addend;
          start_over = true;
        }
        type = R_PPC64_TPREL16_HA;
        restart_with(new_sym, new_addend, type);
        // The call's relocation is reused for the low half. It is the next one in the array, so
        // the loop gives it its value on the following turn, with the same symbol and addend as
        // the high half.
        if (call) {
          call->r_info = r_info(new_sym, R_PPC64_TPREL16_LO);
          call->r_offset = offset + d_offset;
          call->r_addend = static_cast<int64_t>(new_addend);
        }
      }
      put_insn(insn1, rel->r_offset - d_offset);
      if (call) {
        if (is_nop(get_insn(offset + 4))) {
          put_insn(insn2, offset + 4);
          put_insn(NOP, offset);
          call->r_offset += 4;
        } else {
          put_insn(insn2, offset);
        }
      }
    }

    if (start_over) {
      // A rewritten relocation has a thread-pointer type, which the rewrites above do not touch
      // again. The limit stops the link rather than letting it loop if that ever ceases to hold.
      if (++restarts > 4) KODO_ABORT("ppc64_elf_relocate_section");
      goto again;
    }

    // Branches: hints, stubs, and the TOC restore after calls.
    kodo_vma addend = static_cast<kodo_vma>(rel->r_addend);
    switch (type) {
      case R_PPC64_ADDR14_BRTAKEN:
      case R_PPC64_ADDR14_BRNTAKEN:
      case R_PPC64_REL14_BRTAKEN:
      case R_PPC64_REL14_BRNTAKEN:
      case R_PPC64_REL14:
      case R_PPC64_REL24: {
        bool hint = type == R_PPC64_ADDR14_BRTAKEN || type == R_PPC64_ADDR14_BRNTAKEN ||
                    type == R_PPC64_REL14_BRTAKEN || type == R_PPC64_REL14_BRNTAKEN;
        uint32_t insn = get_insn(rel->r_offset);
        if (hint) {
          insn &= ~BRANCH_PREDICT_BIT;
          if (type == R_PPC64_ADDR14_BRTAKEN || type == R_PPC64_REL14_BRTAKEN) insn |= BRANCH_PREDICT_BIT;
        }
        // PLT entries belong to the descriptor symbol, while the branch may name the code entry.
        // The descriptor's list therefore decides whether the call goes through the PLT.
        ppc64_link_hash_entry *fdh = eh;
        if (eh && eh->other_half && eh->other_half->is_descriptor) fdh = ppc64_follow(eh->other_half);
        // Sizing names a stub after the descriptor when the call goes
        // through its PLT entry, else after the symbol itself.
        auto find_stub = [&]() {
          ppc64_stub_entry *s = ppc_get_stub_entry(isec, sec, fdh, rel, htab);
          if (!s && fdh != eh) s = ppc_get_stub_entry(isec, sec, eh, rel, htab);
          return s;
        };
        ppc64_stub_entry *stub = nullptr;
        // These calls need a stub however near the target is: it may be in another module, use
        // another TOC pointer, or be a local indirect function. Calls that are merely too far are
        // found by the range test further down.
        if ((fdh && fdh->elf.plt.list) || (sec && sec->output_section && toc_off(sec) != toc_off(isec)) ||
            (!h && is_ifunc(h, sym, r_symndx)))
          stub = find_stub();
        // These three stub kinds leave r2 changed, so the caller needs it back when the call
        // returns. The no-op after the call becomes a load from 40(r1); without that, later TOC
        // accesses would use the wrong base.
        if (stub && (stub->stub_type == ppc_stub_plt_call || stub->stub_type == ppc_stub_plt_branch_r2off ||
                     stub->stub_type == ppc_stub_long_branch_r2off)) {
          bool can_plt_call = false;
          uint32_t next = get_insn(rel->r_offset + 4);
          if (rel->r_offset + 8 <= limit && is_nop(next)) {
            can_plt_call = true;
            // Unless the option is off, the no-op after a call to __tls_get_addr stays as it is.
            bool tls_opt_call =
                !htab->no_tls_get_addr_opt && h && (eh == htab->tls_get_addr || eh == htab->tls_get_addr_fd);
            if (!tls_opt_call) put_insn(LD_R2_40R1, rel->r_offset + 4);
          }
          if (!can_plt_call) {
            if (stub->stub_type == ppc_stub_plt_call) {
              // A sibling call through the PLT needs no TOC restore in an
              // executable; otherwise go without the stub.
              if (!(insn & 1) && info->executable)
                can_plt_call = true;
              else
                stub = nullptr;
            } else if (h && strcmp(h->root.root.string, ".__libc_start_main") == 0) {
              can_plt_call = true;
            } else {
              const char *osname = isec->output_section ? isec->output_section->name : "";
              if (strcmp(osname, ".init") == 0 || strcmp(osname, ".fini") == 0)
                kodo_error_handler(_("%B(%A+0x%lx): automatic multiple TOCs not supported using your crt files; "
                                     "recompile with -mminimal-toc or upgrade corvo"),
                                   ibfd, isec, static_cast<long>(rel->r_offset));
              else
                kodo_error_handler(_("%B(%A+0x%lx): sibling call optimization to `%s' does not allow automatic "
                                     "multiple TOCs; recompile with -mminimal-toc or -fno-optimize-sibling-calls, "
                                     "or make `%s' extern"),
                                   ibfd, isec, static_cast<long>(rel->r_offset), sym_name, sym_name);
              kodo_set_error(kodo_error_bad_value);
              ret = false;
              can_plt_call = true;
            }
          }
          // The stub takes the address from the PLT at run time, so it no longer matters that the
          // symbol has no place in this output.
          if (stub && can_plt_call && stub->stub_type == ppc_stub_plt_call) unresolved = false;
        }
        // A call that names a descriptor must branch to the code address stored in it, not to the
        // descriptor. If no address can be read, the value remains that of the symbol.
        if (!stub && sec && get_opd_info(sec) && sec->output_section) {
          kodo_vma off = relocation + addend - out_addr(sec);
          kodo_vma dest = opd_entry_value(sec, off, nullptr, nullptr);
          if (dest != ONES) {
            relocation = dest;
            addend = 0;
          }
        }
        kodo_vma from = rel->r_offset + out_addr(isec);
        // The reach is 0x2000000 bytes each way for a 24-bit field and 0x8000 for a 14-bit one.
        // Adding the reach makes both directions one unsigned test: a distance of -4 gives
        // 0x1fffffc, below 0x4000000, while anything outside gives a number at or above it. The
        // absolute 14-bit forms are exempt, as their distance does not matter.
        kodo_vma max_br = type == R_PPC64_REL24 ? kodo_vma{1} << 25 : kodo_vma{1} << 15;
        if (!stub && relocation + addend - from + max_br >= 2 * max_br && type != R_PPC64_ADDR14_BRTAKEN &&
            type != R_PPC64_ADDR14_BRNTAKEN)
          stub = find_stub();
        if (stub) {
          // The addend is already part of the stub's key and target, so the branch goes to the
          // stub's first instruction.
          relocation = stub->stub_offset + out_addr(stub->stub_sec);
          addend = 0;
        }
        if (hint) {
          // By default a backward branch is predicted taken and a forward one not, and the bit
          // reverses that. A branch marked taken starts with the bit set: going forward it stays
          // 1, going backward it flips to 0. This has to follow the stub choice, which can change
          // the direction.
          if (static_cast<kodo_signed_vma>(relocation + addend - from) < 0) insn ^= BRANCH_PREDICT_BIT;
          put_insn(insn, rel->r_offset);
        }
        // Nothing can define this function at run time, so the call is removed instead of being
        // sent to address 0.
        if (type == R_PPC64_REL24 && h && h->root.type == kodo_link_hash_undefweak && h->dynindx == -1 &&
            relocation == 0 && addend == 0) {
          put_insn(NOP, rel->r_offset);
          continue;
        }
        break;
      }
      default: break;
    }

    // The rewrites may have changed the type.
    howto = type < 255 ? ppc64_elf_howto_table[type] : nullptr;

    // The value of the relocation by type.
    bool dodyn = false;
    unsigned got_tls = 0;
    if (is_got_form(type, &got_tls)) {
      ppc64_got_entry *ent = nullptr;
      unsigned long indx = 0;
      // The module's slot is the same for each variable the output defines, so the file keeps a
      // single one for them. A symbol defined by a shared library needs an entry of its own.
      if (got_tls == (TLS_TLS | TLS_LD) && (!h || !h->def_dynamic)) {
        ent = &ppc64_tdata(ibfd)->tlsld_got;
      } else {
        if (h) {
          // A nonzero index means the dynamic linker looks the symbol up and fills the slot; 0
          // means that the value is worked out here.
          if (dyn && h->dynindx != -1 &&
              (info->shared ? !_kodo_elf_symbol_refs_local_p(h, info, false) : !h->forced_local)) {
            indx = static_cast<unsigned long>(h->dynindx);
            unresolved = false;
          }
          ent = find_global_got(htab, h, orig_addend, ibfd, got_tls);
        } else if (have_local_got && r_symndx < nlocals) {
          ent = find_got(local_got_ents(ibfd)[r_symndx], orig_addend, ibfd, got_tls);
        }
      }
      if (!ent) {
        // The scan reads allocated sections only: elsewhere the input is
        // at fault.
        if (isec->flags & SEC_ALLOC) KODO_ABORT("ppc64_elf_relocate_section");
        _kodo_elf_report_reloc_status(ibfd, isec, rel->r_offset, howto_name(type), sym_name, kodo_reloc_notsupported);
        kodo_set_error(kodo_error_bad_value);
        ret = false;
        continue;
      }
      // Merged entries point to the one that owns the slot, possibly in another input file, so the
      // GOT section is taken from the final entry's owner. More than three links stop the link as
      // an internal error.
      for (int depth = 0; ent->is_indirect; depth++) {
        if (depth > 2 || !ent->got.ent) KODO_ABORT("ppc64_elf_relocate_section");
        ent = ent->got.ent;
      }
      bool is_tlsld = got_tls == (TLS_TLS | TLS_LD) && (!h || !h->def_dynamic);
      kodo_section *got = ent->owner && is_ppc64_elf(ent->owner) ? ppc64_tdata(ent->owner)->got : nullptr;
      kodo_vma off = ent->got.offset;
      kodo_size_type need = (got_tls & (TLS_GD | TLS_LD)) ? 16 : 8;
      if (!got || off == ONES || !got->contents || (off & ~kodo_vma{1}) + need > got->size)
        KODO_ABORT("ppc64_elf_relocate_section");
      // Slot offsets are multiples of 8, so the low bit is free to record that the slot and its
      // relocations are done: 0x18 becomes 0x19. Later references, from this section or others,
      // only compute the address. Without the flag they would append relocations beyond the number
      // sized.
      if (!(off & 1)) {
        kodo_section *relgot = nullptr;
        if (got_word_is_value(h, ent, info, true)) {
        } else if ((info->shared || indx != 0) && (!undefweak_nondefault(h) || is_tlsld))
          relgot = ppc64_tdata(ent->owner)->relgot;
        else if (is_ifunc(h, sym, r_symndx))
          relgot = htab->reliplt;
        bool store = true;
        if (relgot) {
          elf_internal_rela outrel{};
          outrel.r_offset = out_addr(got) + off;
          outrel.r_addend = 0;
          if (got_tls & (TLS_LD | TLS_GD)) {
            outrel.r_info = r_info(indx, R_PPC64_DTPMOD64);
            // A general-dynamic slot is two words, module and offset, and takes two relocations.
            // The first is written here and the second at the common append below.
            if (got_tls == (TLS_TLS | TLS_GD)) {
              append_rela(obfd, relgot, &outrel, "ppc64_elf_relocate_section");
              outrel.r_offset += 8;
              outrel.r_addend = static_cast<int64_t>(orig_addend);
              outrel.r_info = r_info(indx, R_PPC64_DTPREL64);
            }
          } else if (got_tls == (TLS_TLS | TLS_DTPREL)) {
            outrel.r_addend = static_cast<int64_t>(orig_addend);
            outrel.r_info = r_info(indx, R_PPC64_DTPREL64);
          } else if (got_tls == (TLS_TLS | TLS_TPREL)) {
            outrel.r_addend = static_cast<int64_t>(orig_addend);
            outrel.r_info = r_info(indx, R_PPC64_TPREL64);
          } else if (indx != 0) {
            outrel.r_addend = static_cast<int64_t>(orig_addend);
            outrel.r_info = r_info(indx, R_PPC64_GLOB_DAT);
          } else {
            outrel.r_addend = static_cast<int64_t>(orig_addend);
            outrel.r_info = r_info(0, is_ifunc(h, sym, r_symndx) ? R_PPC64_IRELATIVE : R_PPC64_RELATIVE);
          }
          // With no symbol for the dynamic linker to look up, the addend must carry the whole
          // value: the address, or for thread-local kinds the offset from the start of the
          // thread-local segment.
          if (indx == 0 && !is_tlsld) {
            outrel.r_addend += static_cast<int64_t>(relocation);
            if (got_tls & (TLS_GD | TLS_DTPREL | TLS_TPREL)) outrel.r_addend -= static_cast<int64_t>(tls_base);
          }
          append_rela(obfd, relgot, &outrel, "ppc64_elf_relocate_section");
          // The relative kinds also get their value in the slot; for the others the dynamic linker
          // provides the contents.
          store = r_type(&outrel) == R_PPC64_RELATIVE || r_type(&outrel) == R_PPC64_IRELATIVE;
        }
        if (store) {
          unsigned char *p = got->contents + off;
          if (is_tlsld) {
            kodo_put_64(obfd, 1, p);
          } else {
            kodo_vma v = relocation + orig_addend;
            // A variable 0x10 bytes into the segment has the module offset 0x10 - 0x8000 =
            // -0x7ff0. The thread-pointer offset counts from 0x7000 instead, so 0x1000 is added
            // back to give -0x6ff0.
            if (got_tls & TLS_TLS) {
              v -= tls_base + DTP_OFFSET;
              if (got_tls & TLS_TPREL) v += DTP_OFFSET - TP_OFFSET;
            }
            if (got_tls & TLS_GD) {
              kodo_put_64(obfd, 1, p);
              p += 8;
            }
            kodo_put_64(obfd, v, p);
          }
        }
        ent->got.offset |= 1;
      }
      // The instruction needs the slot's distance from r2, not its contents. A slot 0x18 bytes
      // past the TOC start, with the default pointer 0x8000 past it, gives -0x7fe8. The flag bit
      // must be masked off first.
      relocation = out_addr(got) + (off & ~kodo_vma{1});
      addend = static_cast<kodo_vma>(0) - toc_ptr;
    } else if (type == R_PPC64_PLT16_LO || type == R_PPC64_PLT16_HI || type == R_PPC64_PLT16_HA ||
               type == R_PPC64_PLT32 || type == R_PPC64_PLT64) {
      if (h && htab->plt) {
        // If no entry has this addend and an assigned offset, the symbol's own value stands.
        for (ppc64_plt_entry *ent = *plt_list(h); ent; ent = ent->next)
          if (ent->addend == orig_addend && ent->plt.offset != ONES) {
            relocation = out_addr(htab->plt) + (ent->plt.offset & ~kodo_vma{1});
            addend = 0;
            unresolved = false;
            break;
          }
      }
    } else {
      switch (type) {
        case R_PPC64_NONE:
        case R_PPC64_TLS:
        case R_PPC64_TLSGD:
        case R_PPC64_TLSLD:
        case R_PPC64_GNU_VTINHERIT:
        case R_PPC64_GNU_VTENTRY: continue;
        case R_PPC64_TOC:
          // With symbol 0 this is the current section's TOC pointer; otherwise it is that of the
          // section holding the symbol. It is an address, so a position-independent output may
          // need a relocation for it.
          if (r_symndx == 0)
            relocation = toc_ptr;
          else if (!sec || (htab->stub_group && static_cast<size_t>(sec->id) >= htab->stub_group_count))
            unresolved = true;
          else
            relocation = toc_start + toc_off(sec);
          dodyn = true;
          break;
        case R_PPC64_TOC16:
        case R_PPC64_TOC16_LO:
        case R_PPC64_TOC16_HI:
        case R_PPC64_TOC16_DS:
        case R_PPC64_TOC16_LO_DS:
        case R_PPC64_TOC16_HA: addend -= toc_ptr; break;
        case R_PPC64_SECTOFF:
        case R_PPC64_SECTOFF_LO:
        case R_PPC64_SECTOFF_HI:
        case R_PPC64_SECTOFF_DS:
        case R_PPC64_SECTOFF_LO_DS:
        case R_PPC64_SECTOFF_HA:
          if (sec && sec->output_section) addend -= sec->output_section->vma;
          break;
        case R_PPC64_REL24:
        case R_PPC64_REL14:
        case R_PPC64_REL14_BRTAKEN:
        case R_PPC64_REL14_BRNTAKEN:
        case R_PPC64_REL16:
        case R_PPC64_REL16_LO:
        case R_PPC64_REL16_HI:
        case R_PPC64_REL16_HA: break;
        case R_PPC64_TPREL64:
          addend -= tls_base + TP_OFFSET;
          dodyn = true;
          break;
        case R_PPC64_DTPREL64:
          addend -= tls_base + DTP_OFFSET;
          dodyn = true;
          break;
        case R_PPC64_DTPMOD64:
          // An executable is module 1. If the value is known only at load time, the dynamic
          // relocation below replaces it.
          relocation = 1;
          addend = 0;
          dodyn = true;
          break;
        default:
          if (is_tprel16_form(type)) {
            if (h && h->root.type == kodo_link_hash_undefweak && h->dynindx == -1) {
              // A reference to nothing: use the thread pointer itself.
              uint32_t insn = _kodo_elf_ppc_at_tprel_transform(get_insn(rel->r_offset - d_offset), 13);
              if (insn != 0) put_insn(insn, rel->r_offset - d_offset);
              continue;
            }
            addend -= tls_base + TP_OFFSET;
            dodyn = info->shared;
          } else if (is_dtprel16_form(type)) {
            // An offset in this module's block: no dynamic relocation gives
            // one for a variable the link does not define.
            if (_kodo_elf_dtprel_unresolved_p(h, warned))
              unresolved = true;
            else
              addend -= tls_base + DTP_OFFSET;
          } else if (is_data_reloc(type)) {
            dodyn = true;
          } else if (is_unsupported(type)) {
            kodo_error_handler(_("%B: relocation %s is not supported for symbol %s."), ibfd, howto_name(type),
                               sym_name ? sym_name : "(null)");
            kodo_set_error(kodo_error_bad_value);
            ret = false;
            continue;
          } else {
            kodo_error_handler(_("%B: unknown relocation type %d for symbol %s"), ibfd, static_cast<int>(type),
                               sym_name ? sym_name : "(null)");
            kodo_set_error(kodo_error_bad_value);
            ret = false;
            continue;
          }
          break;
      }
    }

    // Dynamic relocations of data.
    if (dodyn && (isec->flags & SEC_ALLOC)) {
      bool ifunc = is_ifunc(h, sym, r_symndx);
      // A shared output needs a relocation when the value depends on the load address or the
      // symbol may be overridden. An executable needs one for a library's symbol that was not
      // given a copy, and for an indirect function, whose address comes from running its resolver.
      bool need = false;
      if (info->shared && !undefweak_nondefault(h) &&
          (must_be_dyn_reloc(info, type) || (h && !_kodo_elf_symbol_refs_local_p(h, info, true))))
        need = true;
      else if (!info->shared && h && h->dynindx != -1 && !h->non_got_ref && !h->def_regular)
        need = true;
      else if (!info->shared && ifunc)
        need = true;
      // Descriptor words and TOC pointers are excluded: they go out as relative relocations
      // against values worked out here.
      bool by_symbol =
          h && h->dynindx != -1 && !_kodo_elf_symbol_refs_local_p(h, info, true) && !is_opd && type != R_PPC64_TOC;
      // An absolute symbol that binds locally has its value wherever the
      // output is loaded: the field takes it now.  Its distance from a place
      // of the output changes with the load address, and no dynamic
      // relocation without a dynamic symbol gives it.
      bool absolute = _kodo_elf_reloc_target_absolute_p(h, r_symndx, sec);
      if (!by_symbol && absolute && info->shared && howto && howto->pc_relative) {
        _kodo_elf_report_absolute_pc_relative(ibfd, isec, rel->r_offset, howto_name(type), h, r_symndx, sym_name);
        ret = false;
        continue;
      }
      if (!by_symbol && absolute) need = false;
      if (need) {
        bool skip = false, relocate = false;
        // Two results are not offsets. The highest value means that the field has no place in the
        // output; the one below it means the same but still has the contents relocated.
        kodo_vma out_off = _kodo_elf_section_offset(obfd, info, isec, rel->r_offset);
        if (out_off == ONES)
          skip = true;
        else if (out_off == ONES - 1)
          skip = true, relocate = true;
        out_off += out_addr(isec);
        // The type follows the alignment of the final address, which can differ from that in the
        // input: a 64-bit field at 0x1004 becomes R_PPC64_UADDR64.
        unsigned out_type = type;
        if (type == R_PPC64_ADDR64 || type == R_PPC64_UADDR64)
          out_type = (out_off & 7) ? R_PPC64_UADDR64 : R_PPC64_ADDR64;
        else if (type == R_PPC64_ADDR32 || type == R_PPC64_UADDR32)
          out_type = (out_off & 3) ? R_PPC64_UADDR32 : R_PPC64_ADDR32;
        else if (type == R_PPC64_ADDR16 || type == R_PPC64_UADDR16)
          out_type = (out_off & 1) ? R_PPC64_UADDR16 : R_PPC64_ADDR16;
        elf_internal_rela outrel{};
        outrel.r_offset = out_off;
        outrel.r_addend = rel->r_addend;
        bool fail = false;
        // An all-zero record, which is R_PPC64_NONE, is still appended, taking up one of the slots
        // sizing reserved.
        if (skip) {
          outrel = elf_internal_rela{};
        } else if (by_symbol) {
          outrel.r_info = r_info(static_cast<unsigned long>(h->dynindx), out_type);
        } else {
          outrel.r_addend = static_cast<int64_t>(relocation + addend);
          // A relative relocation needs only the load address added to the full value. The value
          // is also stored in the section, so relocate keeps it from being replaced below.
          if (type == R_PPC64_ADDR64 || type == R_PPC64_TOC) {
            outrel.r_info =
                r_info(0, (!is_opd && type == R_PPC64_ADDR64 && ifunc) ? R_PPC64_IRELATIVE : R_PPC64_RELATIVE);
            relocate = true;
            if (is_opd && h) unresolved = false;
          } else {
            if (ifunc) {
              kodo_error_handler(_("%B(%A+0x%lx): relocation %s for indirect function %s unsupported"), ibfd, isec,
                                 static_cast<long>(rel->r_offset), howto_name(type), sym_name ? sym_name : "(null)");
              kodo_set_error(kodo_error_bad_value);
              ret = false;
              fail = true;
            }
            unsigned long indx = 0;
            if (r_symndx == 0 || (sec && kodo_is_abs_section(sec))) {
            } else if (!sec || !sec->owner || !sec->output_section) {
              kodo_set_error(kodo_error_bad_value);
              return 0;
            } else {
              kodo_section *osec = sec->output_section;
              indx = static_cast<unsigned long>(elf_sec_data(osec)->dynindx);
              // An output section without a dynamic symbol borrows that of the text or data index
              // section. The addend is then reduced by the borrowed section's address, so symbol
              // plus addend still gives the same target.
              if (indx == 0) {
                osec = (osec->flags & SEC_READONLY) ? htab->elf.text_index_section : htab->elf.data_index_section;
                if (osec) indx = static_cast<unsigned long>(elf_sec_data(osec)->dynindx);
              }
              KODO_ASSERT(indx != 0);
              if (osec) outrel.r_addend -= static_cast<int64_t>(osec->vma);
            }
            outrel.r_info = r_info(indx, out_type);
          }
        }
        if (!fail) {
          // Without dynamic sections there is no per-section relocation output, so what remains
          // goes to .rela.iplt.
          kodo_section *sreloc = dyn ? elf_sreloc(elf_sec_data(isec)) : htab->reliplt;
          if (!sreloc) KODO_ABORT("ppc64_elf_relocate_section");
          append_rela(obfd, sreloc, &outrel, "ppc64_elf_relocate_section");
        }
        if (!relocate) {
          unresolved = false;
          // The dynamic relocation supplies the value, so the field gets a fixed filler. A 64-bit
          // field takes the addend. A PC-relative field is given its own address as target, which
          // comes out as 0 once the place is subtracted.
          if (type == R_PPC64_ADDR64) {
            relocation = static_cast<kodo_vma>(outrel.r_addend);
          } else if (howto && howto->pc_relative) {
            relocation = rel->r_offset + out_addr(isec);
          } else {
            relocation = 0;
          }
          addend = 0;
        }
      }
    }

    // The low half is sign-extended when added, so the high half must make up for it. For 0x18000
    // the low half counts as -0x8000; adding 0x8000 first makes the high half 2, and 0x20000 -
    // 0x8000 is 0x18000 again.
    if (always_ha(type) || (section_ha(type) && sec)) addend += 0x8000;

    if (is_ds_form(type)) {
      // The quadword load, opcode 0xe0000000, uses two more low bits, so it needs a multiple of
      // 16. A displacement of 0x18 passes for ld but not for it. Rounding the offset down to 4
      // finds the instruction in either byte order.
      kodo_vma mask = 3;
      if ((get_insn(rel->r_offset & ~kodo_vma{3}) & 0xfc000000u) == 0xe0000000u) mask = 15;
      if (((relocation + addend) & mask) != 0) {
        kodo_error_handler(_("%B: error: relocation %s not a multiple of %d"), ibfd, howto_name(type),
                           static_cast<int>(mask + 1));
        kodo_set_error(kodo_error_bad_value);
        ret = false;
        continue;
      }
    }

    // Debug sections may name a symbol that a shared library defines; nothing loads them, so the
    // reference is tolerated. Elsewhere the failure is reported, and the field is still written.
    if (unresolved && !((isec->flags & SEC_DEBUGGING) && h && h->def_dynamic)) {
      kodo_error_handler(_("%B(%A+0x%lx): unresolvable %s relocation against symbol `%s'"), ibfd, isec,
                         static_cast<long>(rel->r_offset), howto_name(type), sym_name ? sym_name : "(null)");
      ret = false;
    }

    if (!howto) continue;
    kodo_reloc_status r = _kodo_final_link_relocate(howto, ibfd, isec, contents, rel->r_offset, relocation, addend);
    if (r == kodo_reloc_ok) continue;
    if (r == kodo_reloc_overflow) {
      // The undefined symbol has already been reported, and the overflow only follows from its
      // value of 0.
      if (warned) continue;
      // An undefined weak target sits at address 0, which may be out of reach of a PC-relative
      // field; that is no error.
      if (h && h->root.type == kodo_link_hash_undefweak && howto->pc_relative) continue;
      if (!info->callbacks->reloc_overflow(info, h ? &h->root : nullptr, sym_name ? sym_name : "(null)", howto->name,
                                           orig_addend, ibfd, isec, rel->r_offset))
        return 0;
    } else {
      _kodo_elf_report_reloc_status(ibfd, isec, rel->r_offset, howto->name, sym_name, r);
      ret = false;
    }
  }

  // Kept for descriptor reads after the relocations were rewritten.
  if (is_opd && (info->relocatable || info->emit_relocs)) {
    ppc64_file_data *pt = ppc64_tdata(ibfd);
    // One descriptor section per input is expected, as the file data has room for a single copy.
    KODO_ASSERT(!pt->opd_relocs);
    size_t n = isec->reloc_count;
    // The copy is allocated on the input file and belongs to it. Asking for at least one element
    // keeps an empty section from looking like an allocation failure.
    auto *copy = static_cast<elf_internal_rela *>(kodo_alloc2(ibfd, n ? n : 1, sizeof(elf_internal_rela)));
    if (!copy) return 0;
    memcpy(copy, relocs, n * sizeof(elf_internal_rela));
    pt->opd_relocs = copy;
    pt->opd_reloc_count = n;
  }
  // Faults noted on the way fail the section only here, after the remaining relocations have been
  // tried.
  return ret ? 1 : 0;
}
