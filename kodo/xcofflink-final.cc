// The XCOFF final link: lays out the output, copies and relocates every
// XCOFF input csect, writes the symbol table with the indices relocations
// need, the TOC anchor, the linker-made glue, TOC entries and descriptors,
// the loader symbols and relocations, the relocation entries, the string
// table and the ".debug" strings.
//
// Without the sizing step (kodo_xcoff_size_dynamic_sections) the link
// still works: every input section is kept, the input symbols are chosen
// here, and no loader section is filled.

#include "kodo/coff/xcoff.h"
#include "kodo/cursor.h"

#include <algorithm>
#include <unordered_map>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace xcoff;

namespace {

// Runs the final link on one shared state. _kodo_xcoff_kodo_final_link counts relocations, fixes
// file positions and places the TOC anchor, then walks the link orders; the first order that names
// an XCOFF input links that whole input. The global symbols are written after the inputs, so a
// relocation whose symbol has no index yet is recorded in rel_entries or toc_fixups and patched at
// the end. Output sections' reloc_count and lineno_count serve first as layout totals, then
// restart from zero as write cursors, and must reach the same totals again.
struct toc_reloc_fixup {
  toc_reloc_fixup *next;
  xcoff_link_hash_entry *entry;
  xcoff_reloc_entry *reloc;
};

// Relocations of one output section, collected in host form until the symbol indices are known.
// The vectors get their full length before any input is linked and must not be resized later,
// because toc_fixups and callers of new_reloc hold pointers into them.
struct output_section_relocs {
  std::vector<xcoff_reloc_entry> relocs;
  // Runs parallel to relocs: a non-null entry is the global symbol whose output index must be
  // filled in once it has been written.
  std::vector<xcoff_link_hash_entry *> rel_entries;
  toc_reloc_fixup *toc_fixups = nullptr;
  // Room laid out in the file for the section's relocation and
  // line-number entries.
  uint64_t reloc_room = 0;
  uint64_t line_room = 0;
};

// State of one final link. The vectors from internal_symbols to external_relocs are scratch space
// reused from input to input.
struct xcoff_final_link_state {
  kodo_link_info *info;
  kodo_file *output;
  kodo_strtab *strings = nullptr;
  std::vector<output_section_relocs> section_relocs;
  // Output index of the latest C_FILE symbol, or -1. Its value field names the next C_FILE, so
  // last_file is kept in host form to be written again when that index is known.
  int64_t last_file_index = -1;
  coff_syment last_file;
  // Index of the output's single TOC anchor, or -1 when the link has no TOC. References to the
  // anchors of the inputs are turned to it.
  int64_t toc_anchor_index = -1;
  std::vector<coff_syment> internal_symbols;
  // Maps an input symbol index to its output index, with -1 for a dropped symbol. Slots of
  // auxiliary entries stay -1 too.
  std::vector<int64_t> symbol_indices;
  std::vector<uint8_t> output_symbols;
  std::vector<uint8_t> line_numbers;
  std::vector<uint8_t> contents;
  std::vector<uint8_t> external_relocs;
  // Start of the loader symbol records, addressed by index. loader_relocs, in contrast, moves
  // forward with each record written.
  uint8_t *loader_symbols = nullptr;
  uint8_t *loader_relocs = nullptr;
  uint8_t *loader_relocs_end = nullptr;
  // Start of the output's line numbers, the value given to an include marker whose lines were not
  // copied.
  kodo_file_ptr line_filepos = 0;
  bool failed = false;
};

// Whether the relocations of a section of an XCOFF input are copied into
// the output: those of the csects whose contents are relocated here.  The
// sections of other inputs go through the library's default link order,
// which applies their relocations and writes none.
bool relocs_copied(const kodo_section *sec) {
  // The counting pass and xcoff_link_input_kodo both use this test. If they differed, the space
  // laid out would not match the relocations written.
  return (sec->flags & SEC_HAS_CONTENTS) && sec->size != 0 && !(sec->flags & SEC_IN_MEMORY) &&
         (sec->flags & SEC_RELOC) && sec->reloc_count != 0;
}

// Types whose relocated field is an offset from the TOC anchor; against a global symbol they must
// name its TOC entry rather than the symbol.
bool toc_relative(unsigned type) {
  return type == R_TOC || type == R_GL || type == R_TCL || type == R_TRL || type == R_TRLA;
}
// A section that has no output section stands for itself, so callers can take vma, name and
// target_index without a null test.
kodo_section *out_of(kodo_section *s) { return s->output_section ? s->output_section : s; }

// Signed, to be compared and combined with symbol indices that use negative marks. The count
// includes auxiliary entries, so it is also the index of the next entry to be written.
int64_t raw_count(kodo_file *output) { return (int64_t)xcoff_data(output)->raw_syment_count; }

bool write_at(kodo_file *abfd, kodo_file_ptr pos, const void *data, kodo_size_type size) {
  return kodo_seek(abfd, pos, SEEK_SET) == 0 && kodo_bwrite(data, size, abfd) == size;
}

// A relocation slot of an output section; null (bad_value) when the
// counts of the layout have been passed.
xcoff_reloc_entry *new_reloc(xcoff_final_link_state *st, kodo_section *os, xcoff_link_hash_entry ***entry) {
  // reloc_count is the cursor here: it was reset after layout, while the vector kept the length
  // that was counted.
  output_section_relocs &r = st->section_relocs[os->target_index];
  if (os->reloc_count >= r.relocs.size()) {
    kodo_assert("xcofflink", __LINE__);
    kodo_set_error(kodo_error_bad_value);
    return nullptr;
  }
  xcoff_reloc_entry *rel = &r.relocs[os->reloc_count];
  memset(rel, 0, sizeof *rel);
  // Cleared so that the final patching leaves r_symndx alone unless the caller stores a symbol in
  // the returned entry.
  r.rel_entries[os->reloc_count] = nullptr;
  *entry = &r.rel_entries[os->reloc_count];
  os->reloc_count++;
  return rel;
}

bool xcoff_create_ldrel(kodo_file *output, xcoff_final_link_state *st, kodo_section *output_section,
                        kodo_file *reference, const xcoff_reloc_entry *irel, kodo_section *hsec,
                        xcoff_link_hash_entry *h) {
  // No loader section was laid out: nothing to fill.
  if (st->loader_relocs == nullptr) return true;
  // The target is taken from HSEC if there is one, else from H's loader symbol, else it is -1.
  // IREL must already hold its output address, since r_vaddr is copied as it is.
  xcoff_loader_reloc ldrel;
  ldrel.l_vaddr = irel->r_vaddr;
  if (hsec != nullptr) {
    const char *secname = out_of(hsec)->name;
    // Loader relocations can name just these three sections by index, so a target placed in
    // another output section cannot be expressed and stops the link.
    if (strcmp(secname, ".text") == 0)
      ldrel.l_symndx = 0;
    else if (strcmp(secname, ".data") == 0)
      ldrel.l_symndx = 1;
    else if (strcmp(secname, ".bss") == 0)
      ldrel.l_symndx = 2;
    else {
      kodo_error_handler(_("%B: loader reloc in unrecognized section `%s'"), reference, secname);
      kodo_set_error(kodo_error_nonrepresentable_section);
      return false;
    }
  } else if (h != nullptr) {
    // A negative index means that the symbol was given no loader symbol, so there is nothing for
    // the record to refer to.
    if (h->loader_index < 0) {
      kodo_error_handler(_("%B: `%s' in loader reloc but not loader sym"), reference, h->root.root.string);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // loader_index already counts the three section indices, so it is stored without adjustment.
    ldrel.l_symndx = (uint64_t)h->loader_index;
  } else
    ldrel.l_symndx = (uint64_t)-1;
  // The size byte goes above the type byte: r_size 31 with type 0 gives 0x1f00.
  ldrel.l_rtype = (irel->r_size << 8) | irel->r_type;
  ldrel.l_rsecnm = (unsigned)output_section->target_index;
  // The system loader would have to write into .text to apply this relocation, which a link that
  // asked for read-only text must refuse.
  if (xcoff_hash_table(st->info)->text_read_only && strcmp(output_section->name, ".text") == 0) {
    kodo_error_handler(_("%B: loader reloc in read-only section %A"), reference, output_section);
    kodo_set_error(kodo_error_invalid_operation);
    return false;
  }
  const kodo_xcoff_backend_data *bd = xcoff_backend(output);
  // The room ends at the import strings, so one record more than was counted would overwrite them.
  if (st->loader_relocs + bd->ldrelsz > st->loader_relocs_end) {
    kodo_assert("xcofflink", __LINE__);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  bd->swap_ldrel_out(output, &ldrel, st->loader_relocs);
  st->loader_relocs += bd->ldrelsz;
  return true;
}

// The import, export and entry flags of a loader symbol.
void set_loader_flags(xcoff_link_hash_entry *h, xcoff_loader_symbol *ldsym) {
  // A symbol defined just by a shared object is an import, and one defined by both a regular and a
  // shared object is an export. Explicit XLINK_IMPORT and XLINK_EXPORT give the same flags
  // whatever the definitions say.
  if ((!(h->flags & XLINK_DEFINED) && (h->flags & XLINK_DEFINED_DYNAMIC)) || (h->flags & XLINK_IMPORT))
    ldsym->l_smtype |= L_IMPORT;
  if (((h->flags & XLINK_DEFINED) && (h->flags & XLINK_DEFINED_DYNAMIC)) || (h->flags & XLINK_EXPORT))
    ldsym->l_smtype |= L_EXPORT;
  if (h->flags & XLINK_ENTRY) ldsym->l_smtype |= L_ENTRY;
}

// The import-file number of a loader symbol: none (-1) becomes 0, and an
// import without one takes that of the shared object IMPBFD.
void set_loader_ifile(xcoff_final_link_state *st, xcoff_loader_symbol *ldsym, kodo_file *impbfd) {
  // -1 and 0 differ on entry: -1 asks for no import file, whereas 0 means that none was chosen
  // yet, so an import can still take the shared object's number.
  if (ldsym->l_ifile == (uint64_t)-1)
    ldsym->l_ifile = 0;
  else if (ldsym->l_ifile == 0 && (ldsym->l_smtype & L_IMPORT) && impbfd != nullptr) {
    KODO_ASSERT(impbfd->target == st->output->target);
    // import_file_id exists just in XCOFF file data, so target, format and data pointer are tested
    // before it is read.
    if (impbfd->target == st->output->target && impbfd->format == kodo_object && xcoff_data(impbfd) != nullptr)
      ldsym->l_ifile = xcoff_data(impbfd)->import_file_id;
  }
  ldsym->l_parm = 0;
}

// Writes H's prepared loader symbol into its slot. The slot comes from loader_index and not from
// the order of calls, so inputs and the global pass can write in any order.
bool put_loader_symbol(xcoff_final_link_state *st, xcoff_link_hash_entry *h) {
  const kodo_xcoff_backend_data *bd = xcoff_backend(st->output);
  if (st->loader_symbols != nullptr) {
    KODO_ASSERT(h->loader_index >= 3);
    xcoff_loader_header *lh = &xcoff_hash_table(st->info)->loader_header;
    // Index 3 is the first record, so with l_nsyms 10 the valid indices are 3 to 12.
    if (h->loader_index < 3 || (uint64_t)(h->loader_index - 3) >= lh->l_nsyms) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    bd->swap_ldsym_out(st->output, h->loader_symbol, st->loader_symbols + (h->loader_index - 3) * bd->ldsymsz);
  }
  // Clearing the pointer marks the symbol as done. When the input that defines it has written it,
  // xcoff_write_global_symbol finds null and does not write it again with less exact data.
  h->loader_symbol = nullptr;
  return true;
}

// A symbol-relocation link order.
bool xcoff_reloc_link_order(kodo_file *output, xcoff_final_link_state *st, kodo_section *os, kodo_link_order *p) {
  kodo_link_info *info = st->info;
  const kodo_reloc_howto *howto = kodo_reloc_type_lookup(output, p->u.reloc.p->reloc);
  if (howto == nullptr) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  const char *name = p->u.reloc.p->u.name;
  xcoff_link_hash_entry *h = xentry(kodo_wrapped_link_hash_lookup(output, info, name, false, false, true));
  // A relocation against a symbol the link does not know still fills the
  // slot laid out for it, against symbol 0 as every relocation whose
  // symbol is never written.
  if (h == nullptr && !info->callbacks->unattached_reloc(info, name, nullptr, nullptr, 0)) return false;
  // Stays null for an undefined symbol; the value is then left to the relocation, and just the
  // explicit addend is stored.
  kodo_section *hsec = h ? xcoff_symbol_section(h) : nullptr;
  kodo_vma hval = h && defined_p(h) ? h->root.u.def.value : 0;
  kodo_vma addend = (kodo_vma)p->u.reloc.p->addend;
  if (hsec != nullptr) addend += out_of(hsec)->vma + hsec->output_offset + hval;
  // The field is filled by relocating a zeroed buffer, which lets the howto place and check the
  // value. With a zero addend there is nothing to store, and the section's bytes are left as they
  // are.
  if (addend != 0) {
    unsigned size = kodo_get_reloc_size(howto);
    std::vector<uint8_t> buf(size ? size : 1, 0);
    kodo_reloc_status rstat = _kodo_relocate_contents(howto, output, addend, buf.data());
    switch (rstat) {
      case kodo_reloc_ok: break;
      // Overflow is reported through the callback, which decides whether the link goes on with the
      // value as it was stored.
      case kodo_reloc_overflow:
        if (!info->callbacks->reloc_overflow(info, nullptr, name, howto->name, addend, nullptr, nullptr, 0))
          return false;
        break;
      default: KODO_ABORT("xcoff_reloc_link_order");
    }
    if (!kodo_set_section_contents(output, os, buf.data(), (kodo_file_ptr)p->offset, size)) return false;
  }
  xcoff_link_hash_entry **rel_entry;
  xcoff_reloc_entry *irel = new_reloc(st, os, &rel_entry);
  if (irel == nullptr) return false;
  irel->r_vaddr = os->vma + p->offset;
  if (h == nullptr)
    irel->r_symndx = 0;
  else if (h->output_index >= 0)
    irel->r_symndx = h->output_index;
  else {
    // The symbol has no index yet. Index 0 holds the place, rel_entry has the real one patched in
    // later, and -2 gets the symbol past the strip_some filter of xcoff_write_global_symbol.
    irel->r_symndx = 0;
    *rel_entry = h;
    h->output_index = -2;
  }
  irel->r_type = howto->type;
  // r_size holds the bit length less one, with 0x80 marking a signed field: a signed 16-bit howto
  // gives 0x8f, an unsigned 32-bit one 0x1f.
  irel->r_size = (howto->bitsize - 1) | (howto->complain_on_overflow == kodo_overflow_signed ? 0x80 : 0);
  // Without a symbol no loader relocation is made, as there is neither a section nor a loader
  // symbol to name.
  return h == nullptr || xcoff_create_ldrel(output, st, os, output, irel, hsec, h);
}

// A common symbol written as section 0 with its size as value, which the
// common allocation has since defined in its csect: it is written where it
// was allocated.
bool allocated_common(const coff_syment &isym, const xcoff_link_hash_entry *h, const kodo_section *csect) {
  // The definition must lie in this very csect; a common symbol that was overridden by another
  // input's definition keeps its undefined form here.
  return extern_class(isym.n_sclass) && isym.n_scnum == N_UNDEF && h != nullptr && csect != nullptr &&
         csect->output_section != nullptr && defined_p(h) && h->root.u.def.section == csect;
}

// One XCOFF input: its symbols, line numbers and relocated csects.
bool xcoff_link_input_kodo(xcoff_final_link_state *st, kodo_file *input) {
  kodo_link_info *info = st->info;
  kodo_file *output = st->output;
  // Shared objects contribute no csects or symbols unless the link is static, when they are linked
  // like ordinary objects.
  if ((input->flags & DYNAMIC) && !info->static_link) return true;
  const kodo_xcoff_backend_data *ibd = xcoff_backend(input), *obd = xcoff_backend(output);
  xcoff_file_data *xd = xcoff_data(input);
  KODO_ASSERT(ibd->linesz == obd->linesz);
  bool hash = !info->traditional_format && !(output->flags & TRADITIONAL_FORMAT);
  // Names may be used in place in the string table only if the input's memory outlives this
  // function; without keep_memory the symbols are freed at its end, so the names are copied.
  bool copy = !info->keep_memory;
  if (!_kodo_coff_get_external_symbols(input)) return false;
  uint64_t count = xd->raw_syment_count;
  // xcoff_keep_input_symbols or the sizing step must have chosen this input's symbols before it
  // can be linked.
  if (count != 0 && (xd->csects == nullptr || xd->debug_indices == nullptr)) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  xcoff_link_hash_entry **sym_hashes = xd->sym_hashes;
  const unsigned osymesz = obd->symesz;
  // Cleared to the input's own count. These entries keep the input's values throughout, because
  // relocate_section and the include-marker test below still need them unmodified.
  st->internal_symbols.assign(count, coff_syment());
  st->symbol_indices.assign(count, -1);
  int64_t syment_base = raw_count(output);
  int64_t output_index = syment_base;

  // The first pass: input symbols in host form and their output indices.
  for (uint64_t i = 0; i < count;) {
    coff_syment &isym = st->internal_symbols[i];
    coff_auxent aux;
    if (!xcoff_raw_symbol(input, i, &isym, &aux)) return false;
    unsigned numaux = isym.n_numaux;
    // The csect auxiliary entry carries the type and storage class read just below, so a csect
    // symbol without one cannot be used.
    if (csect_class(isym.n_sclass) && numaux == 0) {
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    unsigned smtyp = SMTYP_SMTYP(aux.x_csect.x_smtyp);
    xcoff_link_hash_entry *h = sym_hashes ? sym_hashes[i] : nullptr;
    kodo_section *csect = xd->csects[i];
    // Limited to the input and csect that supply the final definition; another input that merely
    // mentions the symbol would write the wrong section and value.
    if (extern_class(isym.n_sclass) && h != nullptr && h->loader_symbol != nullptr &&
        xcoff_final_definition_p(input, h, csect)) {
      xcoff_loader_symbol *ldsym = h->loader_symbol;
      if (allocated_common(isym, h, csect)) {
        ldsym->l_scnum = csect->output_section->target_index;
        ldsym->l_value = csect->output_section->vma + csect->output_offset + h->root.u.def.value;
      } else if (isym.n_scnum > 0 && csect != nullptr && csect->output_section != nullptr) {
        ldsym->l_scnum = csect->output_section->target_index;
        // Moves the value from the csect's input address to its output address. A value of 0x120
        // in a csect at 0x100, placed at offset 0x40 of a section at 0x10000000, becomes
        // 0x10000060.
        ldsym->l_value = isym.n_value + csect->output_section->vma + csect->output_offset - csect->vma;
      } else {
        ldsym->l_scnum = isym.n_scnum;
        ldsym->l_value = isym.n_value;
      }
      ldsym->l_smtype = smtyp;
      set_loader_flags(h, ldsym);
      if (isym.n_sclass == C_AIX_WEAKEXT) ldsym->l_smtype |= L_WEAK;
      ldsym->l_smclas = aux.x_csect.x_smclas;
      set_loader_ifile(st, ldsym,
                       defined_p(h)     ? h->root.u.def.section->owner
                       : undefined_p(h) ? h->root.u.undef.file
                                        : nullptr);
      if (!put_loader_symbol(st, h)) return false;
      // The section number of the entry point is taken here for the output's headers, since the
      // final definition is at hand.
      if ((h->flags & XLINK_ENTRY) && defined_p(h))
        xcoff_data(output)->snentry = out_of(h->root.u.def.section)->target_index;
    }
    uint64_t add = numaux + 1;
    // -2 marks a symbol that the selection dropped. Other negative values still mean a kept
    // symbol, one whose name goes to the ordinary string table.
    if (xd->debug_indices[i] == -2)
      st->symbol_indices[i] = -1;
    else {
      st->symbol_indices[i] = output_index;
      // Recorded before any csect of this input is relocated, so relocations from here and from
      // later inputs can use the index directly.
      if (extern_class(isym.n_sclass) && h != nullptr) h->output_index = output_index;
      if (isym.n_sclass == C_HIDEXT && aux.x_csect.x_smclas == XMC_TC && h != nullptr) {
        KODO_ASSERT((h->flags & XLINK_SET_TOC) == 0);
        KODO_ASSERT(h->toc_section != nullptr);
        // Makes this TC csect the target of TOC-relative relocations against h. The asserts matter
        // because toc_offset is the field in use when XLINK_SET_TOC is set, and toc_symbol_index
        // when it is not.
        h->u.toc_symbol_index = output_index;
      }
      // Auxiliary entries use up indices as well: a symbol with two of them at index 10 puts the
      // next kept one at 13.
      output_index += (int64_t)add;
    }
    i += add;
  }

  // The second pass writes the kept symbols into the buffer.
  size_t need = (size_t)(output_index - syment_base) * osymesz;
  // The buffer is only grown, and before outsym is taken from it: a later resize would leave that
  // pointer dangling.
  if (st->output_symbols.size() < need) st->output_symbols.resize(need);
  uint8_t *outsym = st->output_symbols.data();
  // The kept include markers and where their entries go in the buffer.
  std::vector<std::pair<uint64_t, size_t>> incl_symbols;
  // Buffer offsets are worked out ahead because line numbers can be copied before or after their
  // markers are written, and a marker already written has to be found again.
  for (uint64_t i = 0, at = 0; i < count; i += (uint64_t)st->internal_symbols[i].n_numaux + 1) {
    if (st->symbol_indices[i] < 0) continue;
    unsigned c = st->internal_symbols[i].n_sclass;
    if (c == C_BINCL || c == C_EINCL) incl_symbols.emplace_back(i, at);
    at += ((size_t)st->internal_symbols[i].n_numaux + 1) * osymesz;
  }
  const char *strings = nullptr;
  kodo_section *oline = nullptr;
  std::unordered_map<uint64_t, kodo_vma> incl_values;
  for (uint64_t i = 0; i < count;) {
    const coff_syment &raw = st->internal_symbols[i];
    uint64_t add = (uint64_t)raw.n_numaux + 1;
    if (st->symbol_indices[i] < 0) {
      i += add;
      continue;
    }
    coff_syment isym = raw;
    xcoff_link_hash_entry *h = sym_hashes ? sym_hashes[i] : nullptr;
    kodo_section *csect = xd->csects[i];
    if (isym.n.n_n.n_zeroes == 0 && isym.n.n_n.n_offset != 0) {
      // A non-negative debug index is an offset settled when the symbols were chosen, so it is
      // used as it stands and nothing is added to the string table.
      if (xd->debug_indices[i] >= 0)
        isym.n.n_n.n_offset = (uint32_t)xd->debug_indices[i];
      else {
        char buf[SYMNMLEN + 1];
        const char *name = _kodo_coff_internal_syment_name(input, &isym, buf);
        if (name == nullptr) return false;
        kodo_size_type indx = _kodo_stringtab_add(st->strings, name, hash, copy);
        if (indx == ~(kodo_size_type)0) return false;
        // Offsets count from the table's length word, so the first string, at index 0, has offset
        // 4.
        isym.n.n_n.n_offset = (uint32_t)(indx + 4);
      }
    }
    // The runtime-initialization symbol is hidden from the symbol table's external names, while
    // its hash entry still serves the loader section.
    if (isym.n_sclass == C_EXT && h != nullptr && (h->flags & XLINK_RTINIT)) isym.n_sclass = C_HIDEXT;
    if (isym.n_sclass == C_FILE) {
      // The previous C_FILE must hold the index of this one. If it belongs to the current input it
      // is still in the buffer and is changed there; otherwise it is already on disk and is
      // rewritten in the file.
      if (st->last_file_index != -1 && st->last_file.n_value != (kodo_vma)st->symbol_indices[i]) {
        st->last_file.n_value = (kodo_vma)st->symbol_indices[i];
        if (st->last_file_index >= syment_base)
          obd->swap_sym_out(output, &st->last_file,
                            st->output_symbols.data() + (st->last_file_index - syment_base) * osymesz);
        else {
          uint8_t buf[SYMESZ];
          obd->swap_sym_out(output, &st->last_file, buf);
          if (!write_at(output, xcoff_data(output)->sym_filepos + st->last_file_index * osymesz, buf, osymesz))
            return false;
        }
      }
      st->last_file_index = st->symbol_indices[i];
      // Saved after the name offset was converted, so writing it again later needs just a new
      // value.
      st->last_file = isym;
    }
    if (isym.n_sclass == C_BINCL || isym.n_sclass == C_EINCL) {
      // A marker's value is a file offset into the line numbers. If its lines were copied earlier
      // in this pass, the new offset is waiting in incl_values.
      auto it = incl_values.find(i);
      isym.n_value = it != incl_values.end() ? it->second : (kodo_vma)st->line_filepos;
    }
    if (isym.n_sclass == C_BSTAT) {
      // The value of C_BSTAT is the index of the csect symbol its statics belong to, so it is
      // mapped as an index and not moved as an address; a dropped csect gives 0.
      if (isym.n_value < count)
        isym.n_value = st->symbol_indices[isym.n_value] < 0 ? 0 : (kodo_vma)st->symbol_indices[isym.n_value];
    } else if (allocated_common(isym, h, csect)) {
      isym.n_scnum = csect->output_section->target_index;
      isym.n_value = csect->output_section->vma + csect->output_offset + h->root.u.def.value;
    } else if (isym.n_sclass != C_ESTAT && isym.n_sclass != C_DECL && isym.n_scnum > 0 && csect != nullptr &&
               csect->output_section != nullptr) {
      isym.n_scnum = csect->output_section->target_index;
      isym.n_value += csect->output_section->vma + csect->output_offset - csect->vma;
    }
    obd->swap_sym_out(output, &isym, outsym);
    outsym += osymesz;

    for (unsigned k = 0; k < raw.n_numaux; k++) {
      coff_auxent aux;
      ibd->swap_aux_in(input, xcoff_raw_entry(input, i + 1 + k), raw.n_type, raw.n_sclass, k, raw.n_numaux, &aux);
      if (raw.n_sclass == C_FILE) {
        if (aux.x_file.x_n.x_zeroes == 0 && aux.x_file.x_n.x_offset != 0) {
          // The input's string table is read on the first long file name and reused for the rest
          // of this input.
          if (strings == nullptr && (strings = _kodo_coff_read_string_table(input)) == nullptr) return false;
          const char *filename = kodo_string_at(strings, xd->strings_size, aux.x_file.x_n.x_offset);
          // An offset below 4 would point into the table's length word.
          if (filename == nullptr || aux.x_file.x_n.x_offset < 4) {
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
          kodo_size_type indx = _kodo_stringtab_add(st->strings, filename, hash, copy);
          if (indx == ~(kodo_size_type)0) return false;
          aux.x_file.x_n.x_offset = (uint32_t)(indx + 4);
        }
      } else if (csect_class(raw.n_sclass) && k + 1 == raw.n_numaux) {
        // The parameter hash and type-check fields refer to data of the input that is not carried
        // over, so they are cleared.
        aux.x_csect.x_parmhash = 0;
        aux.x_csect.x_snhash = 0;
        aux.x_csect.x_stab = 0;
        aux.x_csect.x_snstab = 0;
        if (SMTYP_SMTYP(aux.x_csect.x_smtyp) == XTY_LD) {
          // In a label's entry the length field holds the index of the containing csect's symbol,
          // which has to be mapped like other indices.
          uint64_t indx = (uint64_t)aux.x_csect.x_scnlen;
          if (indx < count) aux.x_csect.x_scnlen = st->symbol_indices[indx] < 0 ? 0 : st->symbol_indices[indx];
        }
      } else if (raw.n_sclass != C_STAT || raw.n_type != 0) {
        if (ISFCN(raw.n_type) || raw.n_sclass == C_STRTAG || raw.n_sclass == C_UNTAG || raw.n_sclass == C_ENTAG ||
            raw.n_sclass == C_BLOCK || raw.n_sclass == C_FCN) {
          uint64_t indx = (uint64_t)aux.x_sym.x_fcnary.x_fcn.x_endndx;
          // The end index names the symbol after the function or block. If that one was dropped,
          // the search goes on to the next kept symbol; past the last one it becomes output_index,
          // the first index after this input.
          if (indx > 0 && indx < count) {
            while (indx < count && st->symbol_indices[indx] < 0) indx++;
            aux.x_sym.x_fcnary.x_fcn.x_endndx = indx >= count ? output_index : st->symbol_indices[indx];
          }
        }
        uint64_t tag = (uint64_t)aux.x_sym.x_tagndx;
        if (tag > 0 && tag < count) aux.x_sym.x_tagndx = st->symbol_indices[tag] < 0 ? 0 : st->symbol_indices[tag];
      }

      // Line numbers go symbol by symbol.
      if (csect_class(raw.n_sclass) && k == 0 && raw.n_numaux > 1 && ISFCN(raw.n_type) &&
          aux.x_sym.x_fcnary.x_fcn.x_lnnoptr != 0) {
        uint32_t nlines = xd->lineno_counts ? xd->lineno_counts[i] : 0;
        xcoff_csect_data *csd = csect ? xcoff_section_data(csect) : nullptr;
        kodo_section *enclosing = csd ? csd->enclosing : nullptr;
        if (nlines == 0 || enclosing == nullptr || csect->output_section == nullptr)
          aux.x_sym.x_fcnary.x_fcn.x_lnnoptr = 0;
        else {
          unsigned linesz = ibd->linesz;
          uint64_t enc_count = csd->lineno_count;
          // Lines of the whole enclosing section are read once and kept while functions of the
          // same section follow one another.
          if (oline != enclosing) {
            st->line_numbers.resize(enc_count * linesz);
            if (!xcoff_read_at(input, coff_lines_of(enclosing).line_filepos, st->line_numbers.data(),
                               enc_count * linesz))
              return false;
            oline = enclosing;
          }
          uint64_t linoff = aux.x_sym.x_fcnary.x_fcn.x_lnnoptr - (uint64_t)coff_lines_of(enclosing).line_filepos;
          // The function's lines must lie wholly within the section's. The first comparison
          // catches a pointer before the table, for which linoff has already wrapped to a huge
          // value.
          if (aux.x_sym.x_fcnary.x_fcn.x_lnnoptr < (uint64_t)coff_lines_of(enclosing).line_filepos ||
              linoff > enc_count * linesz || (uint64_t)nlines * linesz > enc_count * linesz - linoff) {
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
          uint8_t *linp = st->line_numbers.data() + linoff;
          internal_lineno lin;
          ibd->swap_lineno_in(input, linp, &lin);
          // The first entry of a function's lines holds its symbol index instead of an address, so
          // it is handled apart from the loop.
          lin.l_addr.l_symndx = st->symbol_indices[i];
          obd->swap_lineno_out(output, &lin, linp);
          uint8_t *linpend = linp + (uint64_t)nlines * linesz;
          kodo_vma offset = csect->output_section->vma + csect->output_offset - csect->vma;
          for (linp += linesz; linp < linpend; linp += linesz) {
            ibd->swap_lineno_in(input, linp, &lin);
            lin.l_addr.l_paddr += offset;
            obd->swap_lineno_out(output, &lin, linp);
          }
          kodo_section *os = csect->output_section;
          // lineno_count is the write cursor, so each function's lines go right after those
          // already copied into the output section. With 10 written, the next start 10 * linesz
          // bytes past line_filepos.
          kodo_file_ptr pos = coff_lines_of(os).line_filepos + (kodo_file_ptr)coff_lines_of(os).lineno_count * linesz;
          if (!write_at(output, pos, st->line_numbers.data() + linoff, (kodo_size_type)nlines * linesz)) return false;
          coff_section_data_of(os)->lineno_count += nlines;
          aux.x_sym.x_fcnary.x_fcn.x_lnnoptr = (uint64_t)pos;
          // Include markers that name the lines just copied follow them:
          // those written already are changed in the buffer, later ones
          // get the value when they are written.
          kodo_vma range_start = (kodo_vma)coff_lines_of(enclosing).line_filepos + linoff;
          kodo_vma range_end = range_start + (kodo_vma)nlines * linesz;
          for (const auto &[j, at] : incl_symbols) {
            const coff_syment &is = st->internal_symbols[j];
            if (is.n_value < range_start || is.n_value >= range_end) continue;
            // Keeps the marker's distance from the start of the copied lines: a marker 24 bytes
            // into the input range lands 24 bytes past pos.
            kodo_vma value = is.n_value - range_start + (kodo_vma)pos;
            uint8_t *oos = st->output_symbols.data() + at;
            // outsym is the end of what has been written, so an offset below it holds a finished
            // entry that can be read back and changed.
            if (oos < outsym) {
              coff_syment iis;
              obd->swap_sym_in(output, oos, &iis);
              iis.n_value = value;
              obd->swap_sym_out(output, &iis, oos);
            } else
              incl_values[j] = value;
          }
        }
      }
      obd->swap_aux_out(output, &aux, raw.n_type, raw.n_sclass, k, raw.n_numaux, outsym);
      outsym += osymesz;
    }
    i += add;
  }

  if (st->last_file_index >= syment_base) {
    // Assumes that the next input begins with its C_FILE symbol. If that one comes at a later
    // index, the C_FILE step above sees the difference and rewrites the value in the file.
    st->last_file.n_value = (kodo_vma)output_index;
    obd->swap_sym_out(output, &st->last_file,
                      st->output_symbols.data() + (st->last_file_index - syment_base) * osymesz);
  }
  kodo_size_type written = (kodo_size_type)(outsym - st->output_symbols.data());
  if (written != 0 &&
      !write_at(output, xcoff_data(output)->sym_filepos + syment_base * osymesz, st->output_symbols.data(), written))
    return false;
  // The two passes must agree on the size of the output, or the indices given out in the first
  // would not match the positions written by the second.
  KODO_ASSERT(written == (kodo_size_type)(output_index - syment_base) * osymesz);
  // Updated only now, after the block was written at syment_base, so that the next input starts
  // behind it.
  xcoff_data(output)->raw_syment_count = (uint64_t)output_index;

  // Relocate the csects.
  bool keep_syms = xd->keep_syms;
  // The relocation loop still reads raw symbol entries, so they are held for its duration and the
  // former setting is put back afterwards.
  xd->keep_syms = true;
  bool ok = true;
  for (kodo_section *o = input->sections; ok && o; o = o->next) {
    // linker_mark is set by the counting pass for sections that a link order names; the others
    // have no place in the output.
    if (!o->linker_mark || !(o->flags & SEC_HAS_CONTENTS) || o->size == 0 || (o->flags & SEC_IN_MEMORY) ||
        o->output_section == nullptr)
      continue;
    kodo_size_type sz = o->rawsize ? o->rawsize : o->size;
    uint8_t *contents;
    coff_section_data *sd = coff_section_data_of(o);
    // Contents that are already in memory are used in place, because earlier steps may have
    // changed them. Otherwise one shared buffer is refilled for each csect.
    if (sd != nullptr && sd->contents != nullptr)
      contents = sd->contents;
    else {
      if (st->contents.size() < sz) st->contents.resize(sz);
      if (!kodo_get_section_contents(input, o, st->contents.data(), 0, sz)) {
        ok = false;
        break;
      }
      contents = st->contents.data();
    }
    if (relocs_copied(o)) {
      kodo_section *os = o->output_section;
      output_section_relocs &osr = st->section_relocs[os->target_index];
      // Checked for the whole csect at once, because its relocations are read straight into the
      // output section's slots.
      if (os->reloc_count + (uint64_t)o->reloc_count > osr.relocs.size()) {
        kodo_assert("xcofflink", __LINE__);
        kodo_set_error(kodo_error_bad_value);
        ok = false;
        break;
      }
      if (st->external_relocs.size() < (size_t)o->reloc_count * ibd->relsz)
        st->external_relocs.resize((size_t)o->reloc_count * ibd->relsz);
      xcoff_reloc_entry *internal_relocs =
          xcoff_read_internal_relocs(input, o, false, st->external_relocs.data(), true, &osr.relocs[os->reloc_count]);
      // Must come before the loop below: relocate_section needs the input's addresses and symbol
      // indices, and the loop overwrites both in the same entries.
      if (internal_relocs == nullptr || !ibd->relocate_section(output, info, input, o, contents, internal_relocs,
                                                               st->internal_symbols.data(), xd->csects)) {
        ok = false;
        break;
      }
      kodo_vma offset = os->vma + o->output_offset - o->vma;
      for (unsigned k = 0; ok && k < o->reloc_count; k++) {
        xcoff_reloc_entry *irel = internal_relocs + k;
        osr.rel_entries[os->reloc_count + k] = nullptr;
        irel->r_vaddr += offset;
        // The input index is saved because r_symndx is replaced below, while the loader relocation
        // still has to find the input's csect by it.
        int64_t r_symndx = irel->r_symndx;
        xcoff_link_hash_entry *h = nullptr;
        if (r_symndx != -1 && r_symndx >= 0 && (uint64_t)r_symndx < count && sym_hashes) h = sym_hashes[r_symndx];
        if (r_symndx != -1 && (r_symndx < 0 || (uint64_t)r_symndx >= count)) {
          kodo_set_error(kodo_error_bad_value);
          ok = false;
          break;
        }
        if (r_symndx != -1 && info->strip != strip_all) {
          // Such a field holds the offset of the symbol's TOC entry, so the relocation is aimed at
          // that entry's csect. XMC_TD symbols live in the TOC themselves and are referred to
          // directly.
          if (h != nullptr && h->storage_class != XMC_TD && toc_relative(irel->r_type)) {
            KODO_ASSERT(h->toc_section != nullptr);
            KODO_ASSERT((h->flags & XLINK_SET_TOC) == 0);
            if (h->u.toc_symbol_index != -1)
              irel->r_symndx = h->u.toc_symbol_index;
            else {
              toc_reloc_fixup *n = (toc_reloc_fixup *)kodo_alloc(output, sizeof(toc_reloc_fixup));
              if (n == nullptr) {
                ok = false;
                break;
              }
              // The TOC entry has not been written yet, so the relocation is queued. The node
              // lives on the output file, and its pointer stays good because relocs is not resized
              // until the final sort.
              n->next = osr.toc_fixups;
              n->entry = h;
              n->reloc = irel;
              osr.toc_fixups = n;
            }
          } else if (h != nullptr) {
            if (h->output_index >= 0)
              irel->r_symndx = h->output_index;
            else {
              osr.rel_entries[os->reloc_count + k] = h;
              // Asks xcoff_write_global_symbol to write the symbol, even under strip_some, because
              // this relocation needs its index.
              h->output_index = -2;
            }
          } else {
            int64_t indx = st->symbol_indices[r_symndx];
            if (indx == -1) {
              // The input's TOC anchor stands for the output's.
              const coff_syment &is = st->internal_symbols[r_symndx];
              if (is.n_sclass == C_HIDEXT && is.n_numaux > 0) {
                coff_auxent aux;
                ibd->swap_aux_in(input, xcoff_raw_entry(input, r_symndx + is.n_numaux), is.n_type, is.n_sclass,
                                 is.n_numaux - 1, is.n_numaux, &aux);
                // Anchors of the inputs are not written; the one at toc_anchor_index replaces
                // them, and the XMC_TC0 class of the csect entry identifies them.
                if (SMTYP_SMTYP(aux.x_csect.x_smtyp) == XTY_SD && aux.x_csect.x_smclas == XMC_TC0)
                  indx = st->toc_anchor_index;
              }
            }
            if (indx != -1)
              irel->r_symndx = indx;
            else {
              char buf[SYMNMLEN + 1];
              const char *name = _kodo_coff_internal_syment_name(input, &st->internal_symbols[r_symndx], buf);
              if (name == nullptr || !info->callbacks->unattached_reloc(info, name, input, o, irel->r_vaddr)) {
                ok = false;
                break;
              }
            }
          }
        }
        if (xcoff_need_ldrel_p(info, irel, h)) {
          // A local target is named by its csect, a global one by the section that defines it. An
          // undefined global gives null, and its loader symbol is used instead.
          kodo_section *sec = r_symndx == -1 ? nullptr : h == nullptr ? xd->csects[r_symndx] : xcoff_symbol_section(h);
          if (!xcoff_create_ldrel(output, st, os, input, irel, sec, h)) ok = false;
        }
      }
      // Advanced after the whole csect is done, because the loop addresses its slots relative to
      // the old count.
      if (ok) os->reloc_count += o->reloc_count;
    }
    if (ok && !kodo_set_section_contents(output, o->output_section, contents, (kodo_file_ptr)o->output_offset, o->size))
      ok = false;
  }
  // Restored on failure as well as on success, so an error does not leave the symbols held.
  xd->keep_syms = keep_syms;
  if (ok && !info->keep_memory) _kodo_coff_free_symbols(input);
  return ok;
}

bool xcoff_write_global_symbol(kodo_link_hash_entry *bh, void *data) {
  xcoff_final_link_state *st = (xcoff_final_link_state *)data;
  kodo_link_info *info = st->info;
  kodo_file *output = st->output;
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  const kodo_xcoff_backend_data *bd = xcoff_backend(output);
  xcoff_link_hash_entry *h = xentry(bh);
  // A warning entry merely wraps the real symbol, so the link is followed; a real symbol that was
  // never referenced or defined has nothing to write.
  if (h->root.type == kodo_link_hash_warning) {
    h = xentry(h->root.u.i.link);
    if (h->root.type == kodo_link_hash_new) return true;
  }
  if (htab->garbage_collected && !(h->flags & XLINK_MARK)) return true;

  auto fail = [&]() {
    // The traversal's caller does not look at a result, so the failure is kept in the state and
    // tested after the traversal.
    st->failed = true;
    return false;
  };

  // Reached by symbols that no input wrote: imports, undefined symbols and those made by the
  // linker. They have no input symbol to copy from, so type and class come from the hash entry.
  if (h->loader_symbol != nullptr) {
    xcoff_loader_symbol *ldsym = h->loader_symbol;
    kodo_file *impbfd;
    if (undefined_p(h)) {
      ldsym->l_value = 0;
      ldsym->l_scnum = N_UNDEF;
      ldsym->l_smtype = XTY_ER;
      impbfd = h->root.u.undef.file;
    } else if (defined_p(h)) {
      kodo_section *sec = h->root.u.def.section;
      ldsym->l_value = out_of(sec)->vma + sec->output_offset + h->root.u.def.value;
      ldsym->l_scnum = out_of(sec)->target_index;
      ldsym->l_smtype = XTY_SD;
      impbfd = sec->owner;
    } else
      KODO_ABORT("xcoff_write_global_symbol");
    set_loader_flags(h, ldsym);
    // Overwrites the flags just set, so the runtime-initialization symbol is neither imported nor
    // exported.
    if (h->flags & XLINK_RTINIT) ldsym->l_smtype = XTY_SD;
    ldsym->l_smclas = h->storage_class;
    if (ldsym->l_smtype & L_IMPORT) {
      // An import with a fixed address becomes XMC_XO; otherwise the system-call flags choose the
      // class, and having both of them is tested first because each single test would also match.
      if (defined_p(h) && h->root.u.def.value != 0)
        ldsym->l_smclas = XMC_XO;
      else if ((h->flags & (XLINK_SYSCALL32 | XLINK_SYSCALL64)) == (XLINK_SYSCALL32 | XLINK_SYSCALL64))
        ldsym->l_smclas = XMC_SV3264;
      else if (h->flags & XLINK_SYSCALL32)
        ldsym->l_smclas = XMC_SV;
      else if (h->flags & XLINK_SYSCALL64)
        ldsym->l_smclas = XMC_SV64;
    }
    set_loader_ifile(st, ldsym, impbfd);
    if (!put_loader_symbol(st, h)) return fail();
  }

  // Global-linkage glue.
  if (defined_p(h) && h->root.u.def.section == htab->linkage_section && htab->linkage_section->contents != nullptr &&
      h->root.u.def.value + bd->glink_size <= htab->linkage_section->size) {
    uint8_t *p = htab->linkage_section->contents + h->root.u.def.value;
    xcoff_link_hash_entry *hds = h->descriptor;
    kodo_vma tocoff = 0;
    if (hds != nullptr && hds->toc_section != nullptr) {
      tocoff = out_of(hds->toc_section)->vma + hds->toc_section->output_offset;
      if (hds->flags & XLINK_SET_TOC) tocoff += hds->u.toc_offset;
    }
    tocoff -= xcoff_data(output)->toc;
    for (unsigned k = 0; k < bd->glink_size / 4; k++) {
      uint32_t word = bd->glink_code[k];
      // The first instruction loads the descriptor's address from the TOC, and its low 16 bits are
      // the offset from the anchor. An entry at 0x20000010 with the anchor at 0x20004010 is
      // -0x4000, stored as 0xc000.
      if (k == 0) word |= (uint32_t)(tocoff & 0xffff);
      kodo_putb32(word, p + 4 * k);
    }
  }

  uint8_t *outsym = st->output_symbols.data();
  // The linker made this symbol's TOC entry, so it must supply the relocation that fills it and
  // the csect symbol that covers it.
  if (h->flags & XLINK_SET_TOC) {
    // A TOC entry holds one address, so the output's magic number decides between 4 and 8 bytes;
    // an output with another magic number fails.
    unsigned byte_size = bd->magic == U802TOCMAGIC                                   ? 4
                         : (bd->magic == U803XTOCMAGIC || bd->magic == U64_TOCMAGIC) ? 8
                                                                                     : 0;
    if (byte_size == 0) return fail();
    kodo_section *tocsec = h->toc_section;
    kodo_section *osec = out_of(tocsec);
    xcoff_link_hash_entry **rel_entry;
    xcoff_reloc_entry *irel = new_reloc(st, osec, &rel_entry);
    if (irel == nullptr) return fail();
    irel->r_vaddr = osec->vma + tocsec->output_offset + h->u.toc_offset;
    if (h->output_index >= 0)
      irel->r_symndx = h->output_index;
    else {
      h->output_index = -2;
      irel->r_symndx = raw_count(output);
    }
    irel->r_type = R_POS;
    irel->r_size = byte_size == 4 ? 31 : 63;
    // A null section makes the loader relocation refer to the symbol itself, so the system loader
    // can bind the entry to whatever defines it.
    if (!xcoff_create_ldrel(output, st, osec, output, irel, nullptr, h)) return fail();
    if (info->strip != strip_all) {
      coff_syment irsym;
      memset(&irsym, 0, sizeof irsym);
      if (!bd->put_symbol_name(output, st->strings, &irsym, h->root.root.string)) return fail();
      irsym.n_value = irel->r_vaddr;
      irsym.n_scnum = osec->target_index;
      irsym.n_sclass = C_HIDEXT;
      irsym.n_numaux = 1;
      bd->swap_sym_out(output, &irsym, outsym);
      outsym += bd->symesz;
      coff_auxent iraux;
      memset(&iraux, 0, sizeof iraux);
      iraux.x_csect.x_smtyp = XTY_SD;
      iraux.x_csect.x_smclas = XMC_TC;
      iraux.x_csect.x_scnlen = byte_size;
      bd->swap_aux_out(output, &iraux, 0, C_HIDEXT, 0, 1, outsym);
      outsym += bd->auxesz;
      // With an index already set, the function returns before the final write below, so the two
      // entries are written now. Otherwise they stay in the buffer and go out together with the
      // symbol's own entries.
      if (h->output_index >= 0) {
        kodo_size_type amt = (kodo_size_type)(outsym - st->output_symbols.data());
        if (!write_at(output, xcoff_data(output)->sym_filepos + raw_count(output) * bd->symesz,
                      st->output_symbols.data(), amt))
          return fail();
        xcoff_data(output)->raw_syment_count += amt / bd->symesz;
        outsym = st->output_symbols.data();
      }
    }
  }

  // A function descriptor made by the linker.
  if ((h->flags & XLINK_DESCRIPTOR) && h->root.type == kodo_link_hash_defined &&
      h->root.u.def.section == htab->descriptor_section && htab->descriptor_section->contents != nullptr &&
      h->root.u.def.value + 12 <= htab->descriptor_section->size) {
    if (bd->magic != U802TOCMAGIC) return fail();
    kodo_section *sec = h->root.u.def.section;
    kodo_section *osec = out_of(sec);
    uint8_t *p = sec->contents + h->root.u.def.value;
    xcoff_link_hash_entry *hentry = h->descriptor;
    // A descriptor is useless without defined code to point at, so this is treated as an internal
    // error.
    if (hentry == nullptr || !defined_p(hentry)) {
      kodo_assert("xcofflink", __LINE__);
      return fail();
    }
    kodo_section *esec = hentry->root.u.def.section;
    xcoff_link_hash_entry **rel_entry;
    xcoff_reloc_entry *irel = new_reloc(st, osec, &rel_entry);
    if (irel == nullptr) return fail();
    irel->r_vaddr = osec->vma + sec->output_offset + h->root.u.def.value;
    irel->r_symndx = out_of(esec)->target_index;
    irel->r_type = R_POS;
    irel->r_size = 31;
    if (!xcoff_create_ldrel(output, st, osec, output, irel, esec, nullptr)) return fail();
    kodo_putb32(out_of(esec)->vma + esec->output_offset + hentry->root.u.def.value, p);
    // The TOC address is relocated against the section that holds the anchor, whose number was
    // stored when the anchor was placed.
    kodo_section *tsec = coff_section_from_kodo_index(output, xcoff_data(output)->sntoc);
    irel = new_reloc(st, osec, &rel_entry);
    if (irel == nullptr) return fail();
    irel->r_vaddr = osec->vma + sec->output_offset + h->root.u.def.value + 4;
    irel->r_symndx = out_of(tsec)->target_index;
    irel->r_type = R_POS;
    irel->r_size = 31;
    // With no real TOC section the loader relocation is given no target and takes symbol index -1.
    if (!xcoff_create_ldrel(output, st, osec, output, irel, kodo_is_const_section(tsec) ? nullptr : tsec, nullptr))
      return fail();
    kodo_putb32(xcoff_data(output)->toc, p + 4);
    kodo_putb32(0, p + 8);
  }

  // The symbol-table entries.
  if (h->output_index >= 0 || info->strip == strip_all) return true;
  // -2 means that a relocation needs this symbol, which overrides both the keep list and the test
  // for symbols that no regular input mentions.
  if (h->output_index != -2 && ((info->strip == strip_some &&
                                 (info->keep_hash == nullptr ||
                                  kodo_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr)) ||
                                !(h->flags & (XLINK_REFERENCED | XLINK_DEFINED))))
    return true;
  coff_syment isym;
  memset(&isym, 0, sizeof isym);
  coff_auxent aux;
  memset(&aux, 0, sizeof aux);
  h->output_index = raw_count(output);
  if (!bd->put_symbol_name(output, st->strings, &isym, h->root.root.string)) return fail();
  if (undefined_p(h)) {
    isym.n_value = 0;
    isym.n_scnum = N_UNDEF;
    isym.n_sclass = C_EXT;
    aux.x_csect.x_smtyp = XTY_ER;
  } else if (defined_p(h) && h->storage_class == XMC_XO) {
    KODO_ASSERT(kodo_is_abs_section(h->root.u.def.section));
    // An XMC_XO symbol keeps its absolute address as value but is written as an undefined
    // external, since no section of the output holds it.
    isym.n_value = h->root.u.def.value;
    isym.n_scnum = N_UNDEF;
    isym.n_sclass = C_EXT;
    aux.x_csect.x_smtyp = XTY_ER;
  } else if (defined_p(h)) {
    kodo_section *sec = h->root.u.def.section;
    isym.n_value = out_of(sec)->vma + sec->output_offset + h->root.u.def.value;
    isym.n_scnum = kodo_is_abs_section(out_of(sec)) ? N_ABS : out_of(sec)->target_index;
    isym.n_sclass = C_HIDEXT;
    aux.x_csect.x_smtyp = XTY_SD;
    // Explicit sizes are kept in a list beside the hash table, so the entry is searched for by its
    // symbol; without one the csect length stays 0.
    if (h->flags & XLINK_HAS_SIZE)
      for (xcoff_symbol_size *l = htab->symbol_sizes; l; l = l->next)
        if (l->entry == h) {
          aux.x_csect.x_scnlen = (int64_t)l->size;
          break;
        }
  } else if (h->root.type == kodo_link_hash_common) {
    kodo_section *sec = h->root.u.c.info->section;
    isym.n_value = out_of(sec)->vma + sec->output_offset;
    isym.n_scnum = out_of(sec)->target_index;
    isym.n_sclass = C_EXT;
    aux.x_csect.x_smtyp = XTY_CM;
    aux.x_csect.x_scnlen = (int64_t)h->root.u.c.size;
  } else
    KODO_ABORT("xcoff_write_global_symbol");
  isym.n_type = 0;
  isym.n_numaux = 1;
  aux.x_csect.x_smclas = h->storage_class;
  bd->swap_sym_out(output, &isym, outsym);
  outsym += bd->symesz;
  bd->swap_aux_out(output, &aux, 0, isym.n_sclass, 0, 1, outsym);
  outsym += bd->auxesz;
  if (defined_p(h) && h->storage_class != XMC_XO) {
    // The csect entry, then a label for the symbol itself.
    h->output_index += 2;
    isym.n_sclass = C_EXT;
    bd->swap_sym_out(output, &isym, outsym);
    outsym += bd->symesz;
    aux.x_csect.x_smtyp = XTY_LD;
    aux.x_csect.x_scnlen = raw_count(output);
    bd->swap_aux_out(output, &aux, 0, isym.n_sclass, 0, 1, outsym);
    outsym += bd->auxesz;
  }
  kodo_size_type amt = (kodo_size_type)(outsym - st->output_symbols.data());
  if (!write_at(output, xcoff_data(output)->sym_filepos + raw_count(output) * bd->symesz, st->output_symbols.data(),
                amt))
    return fail();
  // The count goes up by entries and not by symbols: a csect with its label adds 4.
  xcoff_data(output)->raw_syment_count += amt / bd->symesz;
  return true;
}

// The sections that make up the TOC; their extent in the output decides where the anchor goes.
bool is_toc_section_name(const char *name) {
  return strcmp(name, ".tc") == 0 || strcmp(name, ".tc0") == 0 || strcmp(name, ".td") == 0;
}

}  // namespace

bool _kodo_xcoff_kodo_final_link(kodo_file *output, kodo_link_info *info) {
  xcoff_link_hash_table *htab = xcoff_hash_table(info);
  const kodo_xcoff_backend_data *bd = xcoff_backend(output);
  xcoff_file_data *oxd = xcoff_data(output);
  if (info->shared) output->flags |= DYNAMIC;

  // Without the sizing step every input section is kept and the input
  // symbols are chosen here.
  if (!htab->sized) {
    for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
      for (kodo_section *o = sub->sections; o; o = o->next)
        if (o != htab->toc_section) o->flags |= SEC_XCOFF_MARK;
    // An input that has debug_indices was chosen earlier and must not be processed twice.
    for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
      if (regular_xcoff_input(output, info, sub) && xcoff_data(sub)->debug_indices == nullptr &&
          !xcoff_keep_input_symbols(output, info, sub, false))
        return false;
    // Undefined symbols are imports (static links: just undefined) and
    // are reported where they are used, as the sizing step makes them.
    kodo_link_hash_traverse(
        info->hash,
        [](kodo_link_hash_entry *bh, void *data) {
          xcoff_link_hash_entry *h = xentry(bh);
          kodo_link_info *linfo = (kodo_link_info *)data;
          // A relocatable link leaves undefined symbols as they are, for a later link to resolve.
          if (!linfo->relocatable && undefined_p(h) &&
              !(h->flags & (XLINK_DEFINED_DYNAMIC | XLINK_IMPORT | XLINK_DEFINED)))
            h->flags |= XLINK_WAS_UNDEFINED | (linfo->static_link ? 0 : XLINK_IMPORT);
          return true;
        },
        info);
    // Records that the choice has been made, so the same table is not prepared a second time.
    htab->sized = true;
  }

  xcoff_final_link_state st;
  st.info = info;
  st.output = output;
  memset(&st.last_file, 0, sizeof st.last_file);
  kodo_section *lsec = htab->loader_section;
  if (lsec != nullptr && lsec->contents != nullptr) {
    xcoff_loader_header *lh = &htab->loader_header;
    st.loader_symbols = lsec->contents + bd->ldhdrsz;
    st.loader_relocs = lsec->contents + bd->ldhdrsz + lh->l_nsyms * bd->ldsymsz;
    // The limit for relocations is where the import strings start, cut to the section's size so
    // that a larger header value cannot allow writes past the buffer.
    st.loader_relocs_end = lsec->contents + (lh->l_impoff <= lsec->size ? lh->l_impoff : lsec->size);
  }
  st.strings = _kodo_stringtab_init();
  if (st.strings == nullptr) return false;
  // Returns false so that a failing step can release the string table and leave the link in one
  // statement.
  auto cleanup = [&]() {
    if (st.strings) _kodo_stringtab_free(st.strings);
    st.strings = nullptr;
    return false;
  };

  // Counts.
  for (kodo_section *o = output->sections; o; o = o->next) {
    // Counted before the layout, because the file positions of line numbers, symbols and strings
    // depend on the number of relocations.
    o->reloc_count = 0;
    for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
      if (p->type == kodo_indirect_link_order) {
        kodo_section *sec = p->u.indirect.section;
        // Sections outside the link orders stay unmarked, and xcoff_link_input_kodo passes over
        // them.
        sec->linker_mark = 1;
        // The linker-made sections count the relocations that their
        // TOC entries and descriptors get.
        bool made = sec == htab->toc_section || sec == htab->descriptor_section || sec == htab->linkage_section;
        if (made || (regular_xcoff_input(output, info, sec->owner) && relocs_copied(sec)))
          o->reloc_count += sec->reloc_count;
      } else if (p->type == kodo_section_reloc_link_order || p->type == kodo_symbol_reloc_link_order)
        o->reloc_count++;
    }
  }

  // File positions.
  if (!output->output_has_begun) {
    if (htab->file_alignment != 0) {
      bool saw_contents = true;
      for (kodo_section *o = output->sections; o; o = o->next) {
        if (strcmp(o->name, ".pad") == 0)
          saw_contents = false;
        else if ((o->flags & SEC_HAS_CONTENTS) && (o->flags & SEC_LOAD)) {
          if (!saw_contents)
            saw_contents = true;
          else {
            // A ".pad" section goes right before this one.
            kodo_section *n = kodo_make_section_anyway_with_flags(output, ".pad", SEC_HAS_CONTENTS);
            if (n == nullptr) return cleanup();
            n->alignment_power = 0;
            // Move it from the end of the list to before O.
            output->last_section = n->prev;
            // A new section is appended at the tail of the list, so it is cut off there and linked
            // in before O; the sections' order in the list is their order in the file.
            n->prev->next = nullptr;
            n->prev = o->prev;
            n->next = o;
            if (o->prev)
              o->prev->next = n;
            else
              output->sections = n;
            o->prev = n;
            saw_contents = false;
          }
        }
      }
      int indx = 1;
      // Inserting sections shifts the numbering, so target indices are given again from 1 before
      // anything uses them.
      for (kodo_section *o = output->sections; o; o = o->next) o->target_index = indx++;
      KODO_ASSERT((unsigned)indx == output->section_count + 1);
      kodo_file_ptr sofar = bd->filhsz + bd->aoutsz + (kodo_file_ptr)output->section_count * bd->scnhsz;
      // A section whose counts do not fit its header needs a second header, which pushes the
      // contents further back.
      for (kodo_section *o = output->sections; o; o = o->next)
        if (coff_overflow_header_room(output, o)) sofar += bd->scnhsz;
      for (kodo_section *o = output->sections; o; o = o->next) {
        if (strcmp(o->name, ".pad") == 0) {
          KODO_ASSERT(o->size == 0);
          kodo_vma pageoff = (kodo_vma)sofar % htab->file_alignment;
          // Fills up to the next multiple of the file alignment: at offset 0x2a4 with an alignment
          // of 0x1000 the pad is 0xd5c bytes, and on a boundary it is empty.
          o->size = pageoff == 0 ? 0 : htab->file_alignment - pageoff;
          o->flags |= SEC_HAS_CONTENTS;
          sofar += (kodo_file_ptr)o->size;
        } else if (o->flags & SEC_HAS_CONTENTS) {
          kodo_vma a = (kodo_vma)1 << o->alignment_power;
          // Rounds up to the section's alignment: size 0x2d with alignment_power 2 counts as 0x30.
          sofar += (kodo_file_ptr)((o->size + a - 1) & ~(a - 1));
        }
      }
    }
    if (!coff_compute_section_file_positions(output)) return cleanup();
  } else if (htab->file_alignment != 0)
    KODO_ABORT("_kodo_xcoff_kodo_final_link");

  // Relocation and line-number positions.
  st.section_relocs.resize(output->section_count + 2);
  kodo_file_ptr rel_filepos = oxd->relocbase;
  for (kodo_section *o = output->sections; o; o = o->next) {
    if ((size_t)o->target_index >= st.section_relocs.size()) st.section_relocs.resize((size_t)o->target_index + 1);
    if (o->reloc_count == 0) {
      o->rel_filepos = 0;
      continue;
    }
    o->flags |= SEC_RELOC;
    output_section_relocs &r = st.section_relocs[o->target_index];
    // A fully stripped output reserves no file space, yet the slots are still made below, because
    // relocating the csects and filling the loader section work on them.
    if (info->strip == strip_all)
      o->rel_filepos = 0;
    else {
      o->rel_filepos = rel_filepos;
      rel_filepos += (kodo_file_ptr)o->reloc_count * bd->relsz;
      r.reloc_room = o->reloc_count;
    }
    r.relocs.assign(o->reloc_count, xcoff_reloc_entry());
    r.rel_entries.assign(o->reloc_count, nullptr);
  }
  kodo_file_ptr line_filepos = rel_filepos;
  st.line_filepos = line_filepos;
  for (kodo_section *o = output->sections; o; o = o->next) {
    if (coff_lines_of(o).lineno_count == 0)
      coff_section_data_of(o)->line_filepos = 0;
    else {
      coff_section_data_of(o)->line_filepos = line_filepos;
      line_filepos += (kodo_file_ptr)coff_lines_of(o).lineno_count * bd->linesz;
      st.section_relocs[o->target_index].line_room = coff_lines_of(o).lineno_count;
    }
    // From here on the counts are cursors; their totals live on in reloc_room and line_room for
    // the comparison at the end.
    o->reloc_count = 0;
    coff_section_data_of(o)->lineno_count = 0;
  }
  // Symbols follow the relocations and line numbers, so the layout is complete before the first
  // symbol is written.
  oxd->sym_filepos = line_filepos;

  // Buffers.
  uint64_t max_sym_count = 6;
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input) {
    // Cleared so that the link-order loop can use it to link each XCOFF input just once.
    sub->output_has_begun = 0;
    if (sub->target == output->target && sub->format == kodo_object && xcoff_data(sub) != nullptr &&
        xcoff_data(sub)->raw_syment_count > max_sym_count)
      max_sym_count = xcoff_data(sub)->raw_syment_count;
  }
  // Large enough for the biggest input, and for at least 6 entries: a global symbol can need a TOC
  // entry, a csect and a label, each with an auxiliary entry, and its writer does not grow the
  // buffer.
  st.output_symbols.resize((max_sym_count + 1) * bd->symesz);
  oxd->raw_syment_count = 0;

  // The TOC anchor.
  kodo_vma toc_start = ~(kodo_vma)0, toc_end = 0;
  int section_index = 0;
  for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
    for (kodo_section *o = sub->sections; o; o = o->next)
      if ((o->flags & SEC_XCOFF_MARK) && o->output_section != nullptr && is_toc_section_name(o->name)) {
        kodo_vma start = o->output_section->vma + o->output_offset;
        if (start < toc_start) {
          toc_start = start;
          section_index = o->output_section->target_index;
        }
        if (start + o->size > toc_end) toc_end = start + o->size;
      }
  if (toc_start > toc_end)
    oxd->toc = ~(kodo_vma)0;
  else {
    kodo_vma best_address = toc_start;
    // TOC offsets are signed 16-bit, so an anchor at the start reaches just 0x7fff bytes. A larger
    // TOC needs its anchor inside, with entries on both sides.
    if (toc_end - toc_start >= 0x8000) {
      best_address = ~(kodo_vma)0;
      for (kodo_file *sub = info->input_files; sub; sub = sub->next_input)
        for (kodo_section *o = sub->sections; o; o = o->next)
          if ((o->flags & SEC_XCOFF_MARK) && o->output_section != nullptr && is_toc_section_name(o->name)) {
            kodo_vma start = o->output_section->vma + o->output_offset;
            // Looks for the lowest section start from which the end is still in reach. For a TOC
            // from 0x20000000 to 0x2000c000, starts from 0x20004000 up qualify.
            if (start < best_address && start + 0x8000 >= toc_end) {
              best_address = start;
              section_index = o->output_section->target_index;
            }
          }
      // The anchor must also reach back to the start: more than 0x8000 bytes before it cannot be
      // addressed.
      if (best_address > toc_start + 0x8000) {
        kodo_error_handler(_("TOC overflow: 0x%lx > 0x10000; try -mminimal-toc when compiling"),
                           (unsigned long)(toc_end - toc_start));
        kodo_set_error(kodo_error_file_too_big);
        return cleanup();
      }
    }
    // Written before any input, so the anchor has an index when the inputs' relocations ask for
    // it.
    st.toc_anchor_index = raw_count(output);
    oxd->toc = best_address;
    oxd->sntoc = section_index;
    coff_syment irsym;
    memset(&irsym, 0, sizeof irsym);
    if (!bd->put_symbol_name(output, st.strings, &irsym, "TOC")) return cleanup();
    irsym.n_value = best_address;
    irsym.n_scnum = section_index;
    irsym.n_sclass = C_HIDEXT;
    irsym.n_numaux = 1;
    uint8_t buf[SYMESZ + AUXESZ];
    bd->swap_sym_out(output, &irsym, buf);
    coff_auxent iraux;
    memset(&iraux, 0, sizeof iraux);
    iraux.x_csect.x_smtyp = XTY_SD;
    iraux.x_csect.x_smclas = XMC_TC0;
    bd->swap_aux_out(output, &iraux, 0, C_HIDEXT, 0, 1, buf + SYMESZ);
    if (!write_at(output, oxd->sym_filepos + raw_count(output) * bd->symesz, buf, sizeof buf)) return cleanup();
    // Two entries, the symbol and its csect auxiliary entry.
    oxd->raw_syment_count += 2;
  }

  // The link orders.
  for (kodo_section *o = output->sections; o; o = o->next)
    for (kodo_link_order *p = o->map_head.link_order; p; p = p->next) {
      // Orders for sections of another target fall through to the default link order, which copies
      // the contents.
      if (p->type == kodo_indirect_link_order && p->u.indirect.section->owner->target == output->target) {
        kodo_file *sub = p->u.indirect.section->owner;
        // The first order that names one of an input's sections links the whole input, including
        // csects bound for other output sections, so its later orders have nothing left to do.
        if (!sub->output_has_begun) {
          if (!xcoff_link_input_kodo(&st, sub)) return cleanup();
          sub->output_has_begun = 1;
        }
      } else if (p->type == kodo_section_reloc_link_order)
        KODO_ABORT("_kodo_xcoff_kodo_final_link");
      else if (p->type == kodo_symbol_reloc_link_order) {
        if (!xcoff_reloc_link_order(output, &st, o, p)) return cleanup();
      } else if (!_kodo_default_link_order(output, info, o, p))
        return cleanup();
    }

  // The scratch space of the inputs is released before the global pass; output_symbols and
  // section_relocs are still needed.
  st.internal_symbols = {};
  st.symbol_indices = {};
  st.line_numbers = {};
  st.contents = {};
  st.external_relocs = {};

  // The last C_FILE symbol names no next one.
  if (st.last_file_index >= 0) {
    // xcoff_link_input_kodo left the index following its input there, which is right only if
    // another C_FILE comes after it.
    st.last_file.n_value = (kodo_vma)-1;
    uint8_t buf[SYMESZ];
    bd->swap_sym_out(output, &st.last_file, buf);
    if (!write_at(output, oxd->sym_filepos + st.last_file_index * bd->symesz, buf, bd->symesz)) return cleanup();
  }

  // Runs after the inputs, so symbols they wrote already have an index, and before the relocations
  // are written, since it hands out the remaining indices and fills the linker-made sections.
  kodo_link_hash_traverse(info->hash, xcoff_write_global_symbol, &st);
  if (st.failed) return cleanup();

  // Relocation entries.
  for (kodo_section *o = output->sections; o; o = o->next) {
    if (info->strip == strip_all) {
      o->reloc_count = 0;
      continue;
    }
    if (o->reloc_count == 0) continue;
    output_section_relocs &r = st.section_relocs[o->target_index];
    for (unsigned k = 0; k < o->reloc_count; k++)
      if (xcoff_link_hash_entry *h = r.rel_entries[k]) {
        // The symbol was wanted by a relocation but not written, for example because it was
        // garbage collected. It is reported once: index 0 is then stored and serves its other
        // relocations too.
        if (h->output_index < 0) {
          if (!info->callbacks->unattached_reloc(info, h->root.root.string, nullptr, o, r.relocs[k].r_vaddr))
            return cleanup();
          h->output_index = 0;
        }
        r.relocs[k].r_symndx = h->output_index;
      }
    for (toc_reloc_fixup *t = r.toc_fixups; t; t = t->next) {
      xcoff_link_hash_entry *h = t->entry;
      // The same rule for TOC entries: no csect was written for this one, so the relocation falls
      // back to symbol 0 after the report.
      if (h->u.toc_symbol_index < 0) {
        if (!info->callbacks->unattached_reloc(info, h->root.root.string, nullptr, o, t->reloc->r_vaddr))
          return cleanup();
        h->u.toc_symbol_index = 0;
      }
      t->reloc->r_symndx = h->u.toc_symbol_index;
    }
    // Sorting must follow both patching steps, because rel_entries goes by position and toc_fixups
    // by address. Being stable, it keeps relocations at the same address in the order they were
    // made.
    std::stable_sort(r.relocs.begin(), r.relocs.begin() + o->reloc_count,
                     [](const xcoff_reloc_entry &a, const xcoff_reloc_entry &b) { return a.r_vaddr < b.r_vaddr; });
    std::vector<uint8_t> ext((size_t)o->reloc_count * bd->relsz);
    for (unsigned k = 0; k < o->reloc_count; k++)
      bd->swap_reloc_out(output, &r.relocs[k], ext.data() + (size_t)k * bd->relsz);
    if (!write_at(output, o->rel_filepos, ext.data(), ext.size())) return cleanup();
  }

  // The symbol table was placed after the room laid out for relocations
  // and line numbers, and the headers give the counts written: a count
  // that differs from its room would leave a file whose symbol table is
  // not where the header says.
  for (kodo_section *o = output->sections; o; o = o->next) {
    const output_section_relocs &r = st.section_relocs[o->target_index];
    if (o->reloc_count != r.reloc_room || coff_lines_of(o).lineno_count != r.line_room) {
      kodo_error_handler(_("%B: %A: %lu relocations and %lu line numbers written where %lu and %lu were laid out"),
                         output, o, (unsigned long)o->reloc_count, (unsigned long)coff_lines_of(o).lineno_count,
                         (unsigned long)r.reloc_room, (unsigned long)r.line_room);
      kodo_set_error(kodo_error_bad_value);
      return cleanup();
    }
  }

  // The loader section, the linker-made sections.
  if (lsec != nullptr && lsec->contents != nullptr && lsec->output_section != nullptr) {
    // Each loader relocation that was counted must have been written, which leaves the cursor
    // exactly at the import strings.
    KODO_ASSERT(st.loader_relocs == lsec->contents + htab->loader_header.l_impoff);
    if (!kodo_set_section_contents(output, lsec->output_section, lsec->contents, (kodo_file_ptr)lsec->output_offset,
                                   lsec->size))
      return cleanup();
  }
  // Their contents are written last, because the glue and descriptors were filled in by the global
  // symbol pass.
  for (kodo_section *s : {htab->linkage_section, htab->toc_section, htab->descriptor_section})
    if (s != nullptr && s->size != 0 && s->contents != nullptr && s->output_section != nullptr &&
        !kodo_set_section_contents(output, s->output_section, s->contents, (kodo_file_ptr)s->output_offset, s->size))
      return cleanup();

  // The string table after the last symbol.
  {
    uint8_t size[4];
    // The length word counts itself, which is why symbol name offsets start at 4. The strings are
    // then emitted from the file position that the write leaves behind.
    kodo_h_put_32(output, _kodo_stringtab_size(st.strings) + 4, size);
    if (!write_at(output, oxd->sym_filepos + raw_count(output) * bd->symesz, size, 4) ||
        !_kodo_stringtab_emit(output, st.strings))
      return cleanup();
  }

  // The ".debug" strings.
  if (kodo_section *dsec = htab->debug_section; dsec != nullptr && dsec->output_section != nullptr) {
    kodo_size_type n = _kodo_stringtab_size(htab->debug_strings);
    kodo_section *od = dsec->output_section;
    if (n != 0) {
      // The strings must fit in the room given to them, since they are emitted directly to the
      // file and not through the section.
      KODO_ASSERT(od->size >= dsec->output_offset && od->size - dsec->output_offset >= n);
      // A position of 0 means that the section was given no place in the file, so nothing is
      // emitted.
      if (od->filepos != 0 && (kodo_seek(output, od->filepos + (kodo_file_ptr)dsec->output_offset, SEEK_SET) != 0 ||
                               !_kodo_stringtab_emit(output, htab->debug_strings)))
        return cleanup();
    }
  }

  // The close writes no symbol table again.
  output->symbol_count = 0;
  _kodo_stringtab_free(st.strings);
  st.strings = nullptr;
  return true;
}
