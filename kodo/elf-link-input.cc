// Processing one input in an ELF final link: its local symbols are
// written, the back end relocates each kept section, relocations that stay
// in the output are rewritten, and contents go out through the section
// editors. Also the relocation reader used all over the ELF linker and the
// writer of kept relocations.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-link.h"

namespace {

// An entry size of zero gives zero entries rather than a division by zero. A partial entry at the
// end is dropped from the count, 50 bytes of 24-byte entries giving 2, so a caller that cares has
// to test the remainder itself.
unsigned header_entries(const elf_internal_shdr *hdr) { return hdr->sh_entsize ? hdr->sh_size / hdr->sh_entsize : 0; }

// Converts the entries of one relocation header into internal form. The caller provides room for
// int_rels_per_ext_rel internal records per entry. external_relocs may be null when the header has
// its contents in memory, and otherwise must hold sh_size bytes. On failure internal_relocs may be
// partly filled.
bool elf_link_read_relocs_from_section(kodo_file *abfd, kodo_section *sec, elf_internal_shdr *shdr,
                                       void *external_relocs, elf_internal_rela *internal_relocs) {
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  // Bytes held in memory (for garbage collection's marking) are read there.
  if (shdr->contents)
    external_relocs = shdr->contents;
  else if (kodo_seek(abfd, static_cast<kodo_file_ptr>(shdr->sh_offset), SEEK_SET) != 0 ||
           kodo_bread(external_relocs, shdr->sh_size, abfd) != shdr->sh_size)
    return false;

  void (*swap_in)(kodo_file *, const unsigned char *, elf_internal_rela *);
  // The entry size, not the section type, decides between the forms without and with an addend. A
  // size that matches neither cannot be decoded and is refused as a wrong format.
  if (shdr->sh_entsize == bed->size_info->sizeof_rel)
    swap_in = bed->size_info->swap_reloc_in;
  else if (shdr->sh_entsize == bed->size_info->sizeof_rela)
    swap_in = bed->size_info->swap_reloca_in;
  else {
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }

  elf_internal_shdr *symtab_hdr = &elf_tdata(abfd)->symtab_hdr;
  // Zero here stands for a file without a symbol table, which the loop below treats apart from an
  // index that is too large.
  size_t nsyms = symtab_hdr->sh_entsize ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  unsigned r_sym_shift = elf_r_sym_shift(abfd);
  // One external entry may expand to several internal records, so the two cursors advance at
  // different rates: irela by this many records, erela by one entry size.
  unsigned per = bed->size_info->int_rels_per_ext_rel;
  auto *erela = static_cast<const unsigned char *>(external_relocs);
  const unsigned char *erelaend = erela + shdr->sh_size;
  elf_internal_rela *irela = internal_relocs;
  // The test is on the end of the entry, so a tail shorter than one entry is not decoded.
  while (erela + shdr->sh_entsize <= erelaend) {
    swap_in(abfd, erela, irela);
    uint64_t r_symndx = irela->r_info >> r_sym_shift;
    // The linker later uses these indexes on its symbol arrays, so an index past the table is
    // stopped here. With 10 symbols, index 9 passes and index 10 is an error.
    if (nsyms > 0 && r_symndx >= nsyms) {
      kodo_error_handler(_("%B: bad reloc symbol index (0x%lx >= 0x%lx) for offset 0x%lx in section `%A'"), abfd, sec,
                         static_cast<unsigned long>(r_symndx), static_cast<unsigned long>(nsyms),
                         static_cast<unsigned long>(irela->r_offset));
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    // Index 0 means no symbol and is valid without a symbol table; with no table there is nothing
    // another index could name.
    if (nsyms == 0 && r_symndx != 0) {
      kodo_error_handler(_("%B: non-zero symbol index (0x%lx) for offset 0x%lx in section `%A' when the object file "
                           "has no symbol table"),
                         abfd, sec, static_cast<unsigned long>(r_symndx), static_cast<unsigned long>(irela->r_offset));
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    irela += per;
    erela += shdr->sh_entsize;
  }
  return true;
}

// The relocations of an input's sections, read in a sweep as its sections
// are linked: the relocation headers of sections linked one after the
// other that follow each other in the file are read in windows of up to
// window_bytes, one read for each, instead of a seek and a read for each
// section between the reads of the sections' contents.  While a header is
// in the window its contents point into the block; what cannot be read here
// is read and reported where it is needed.
struct reloc_sweep {
  // window_bytes bounds the length of one read. gap_bytes is the most unrelated data between two
  // headers that is read along and ignored in order to keep them in one read.
  static constexpr uint64_t window_bytes = 512 * 1024, gap_bytes = 4096;
  kodo_file *abfd;
  // Headers that reach past this size are left out of a window, so a corrupt size cannot cause a
  // large read or allocation here.
  uint64_t limit;
  // The headers whose contents currently point into block. They are borrowed from the sections;
  // the block belongs to this object and is reused from one window to the next.
  std::vector<elf_internal_shdr *> window;
  unsigned char *block = nullptr;
  size_t capacity = 0;

  explicit reloc_sweep(kodo_file *file) : abfd(file), limit(known_bytes_limit(file)) {}
  // The headers outlive this object, so their pointers into the block are cleared before it is
  // freed.
  ~reloc_sweep() {
    close_window();
    free(block);
  }
  // Readers take a non-null contents as bytes in memory, so the pointers must go before the block
  // is overwritten, moved or freed.
  void close_window() {
    for (elf_internal_shdr *h : window) h->contents = nullptr;
    window.clear();
  }
  // Whether the link reads the relocations of section o.
  static bool linked_with_relocs(const kodo_section *o) {
    // A section whose relocations are already converted and cached in relocs is left out, since
    // the reader returns that array without looking at the file.
    const elf_section_data *esd = elf_sec_data(o);
    return o->linker_mark && (o->flags & (SEC_RELOC | SEC_HAS_CONTENTS)) == (SEC_RELOC | SEC_HAS_CONTENTS) &&
           !(o->flags & SEC_LINKER_CREATED) && o->reloc_count != 0 && esd && !esd->relocs;
  }
  bool sweepable(const elf_internal_shdr *h) const {
    // The offset is compared first so that limit - sh_offset cannot wrap. With a limit of 1000,
    // offset 900 and size 100 fit, while size 101 does not. A header that already has contents is
    // refused, which also covers one in the current window.
    return h && !h->contents && h->sh_size != 0 && h->sh_offset <= limit && h->sh_size <= limit - h->sh_offset;
  }
  // When realloc fails the old block and its capacity stay valid. When it succeeds the block may
  // move, so no header may point into it at that time; cover closes the old window first.
  bool grow(size_t bytes) {
    auto *grown = static_cast<unsigned char *>(realloc(block, bytes));
    if (!grown) return false;
    block = grown;
    capacity = bytes;
    return true;
  }
  void cover(kodo_section *o);
};

// Reads the window that starts at the relocations of section o, unless
// they are in memory already.
void reloc_sweep::cover(kodo_section *o) {
  // While the header of o is still inside the current window its contents are set, so this returns
  // and the window goes on serving the sections it was read for.
  if (!linked_with_relocs(o) || !sweepable(&elf_sec_data(o)->rel_hdr)) return;
  close_window();
  uint64_t start = elf_sec_data(o)->rel_hdr.sh_offset, end = start;
  bool follows = true;
  // The walk follows the section list, the order in which the sections are linked. Sections whose
  // relocations are not read are passed over without ending the window.
  for (kodo_section *s = o; s && follows; s = s->next) {
    if (!linked_with_relocs(s)) continue;
    elf_section_data *esd = elf_sec_data(s);
    for (elf_internal_shdr *h : {&esd->rel_hdr, elf_rel_hdr2(esd)}) {
      // A missing, empty or already loaded header is skipped and does not break the run.
      if (!follows || !sweepable(h)) continue;
      uint64_t h_end = h->sh_offset + h->sh_size;
      // Order matters: once the offset is known to be at or after end, h_end - start cannot wrap.
      // With start 1000 and end 1240, a header at 1248 of 480 bytes joins, leaving a gap of 8 and
      // moving end to 1728. One lying before end, or more than gap_bytes after it, closes the run.
      follows = h->sh_offset >= end && h->sh_offset <= end + gap_bytes && h_end - start <= window_bytes;
      if (follows) {
        window.push_back(h);
        end = h_end;
      }
    }
  }
  // A header alone is read where it is needed.
  size_t bytes = static_cast<size_t>(end - start);
  // No contents pointer has been set yet at this point, so clearing the list is enough to abandon
  // the window. The same holds when the read below fails.
  if (window.size() < 2 || (capacity < bytes && !grow(bytes))) {
    window.clear();
    return;
  }
  // A failed read here is not a failure of the link, because the reader will try again by itself.
  // The earlier error code is put back so that this attempt leaves no trace.
  kodo_error error = kodo_get_error();
  if (kodo_seek(abfd, static_cast<kodo_file_ptr>(start), SEEK_SET) != 0 || kodo_bread(block, bytes, abfd) != bytes) {
    window.clear();
    kodo_set_error(error);
    return;
  }
  // The pointers are set once the whole window has arrived. Each header lies in the block as far
  // from its beginning as it lies from start in the file, so gaps need no special handling.
  for (elf_internal_shdr *h : window) h->contents = block + (h->sh_offset - start);
}

}  // namespace

void _kodo_elf_report_reloc_status(kodo_file *ibfd, kodo_section *isec, kodo_vma offset, const char *reloc_name,
                                   const char *sym_name, kodo_reloc_status status) {
  kodo_error_handler(_("%B(%A+0x%lx): %s reloc against `%s': error %d"), ibfd, isec, static_cast<long>(offset),
                     reloc_name, sym_name ? sym_name : "(null)", static_cast<int>(status));
}

// Returns the section's relocations in internal form, from the cache if they are there. Null means
// either no relocations or a failure, so callers compare with reloc_count. With keep_memory the
// array is cached on the section, and one allocated here comes from the file's memory. Without it,
// an array allocated here is the caller's to free, and a buffer passed in is returned filled.
elf_internal_rela *_kodo_elf_link_read_relocs(kodo_file *abfd, kodo_section *o, void *external_relocs,
                                              elf_internal_rela *internal_relocs, bool keep_memory) {
  elf_section_data *esdo = elf_sec_data(o);
  if (esdo->relocs) return esdo->relocs;
  if (o->reloc_count == 0) return nullptr;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  unsigned per = bed->size_info->int_rels_per_ext_rel;

  // The counts come from the headers: they must agree and fit the file.
  uint64_t n1 = header_entries(&esdo->rel_hdr);
  const elf_internal_shdr *hdr2 = elf_rel_hdr2(esdo);
  uint64_t n2 = hdr2 ? header_entries(hdr2) : 0;
  uint64_t ext_size = esdo->rel_hdr.sh_size + (hdr2 ? hdr2->sh_size : 0);
  uint64_t limit = known_bytes_limit(abfd);
  // The remainders are tested because header_entries rounds down. Two headers of 48 bytes with
  // 24-byte entries and 32 bytes with 16-byte entries give 2 + 2, so reloc_count must be 4. An
  // entry size of zero is replaced by 1 to keep the remainder defined.
  if (n1 + n2 != o->reloc_count || ext_size > limit ||
      esdo->rel_hdr.sh_size % (esdo->rel_hdr.sh_entsize ? esdo->rel_hdr.sh_entsize : 1) ||
      (hdr2 && hdr2->sh_size % (hdr2->sh_entsize ? hdr2->sh_entsize : 1))) {
    kodo_set_error(kodo_error_file_truncated);
    return nullptr;
  }

  elf_internal_rela *alloc2 = nullptr;
  void *alloc1 = nullptr;
  if (!internal_relocs) {
    uint64_t count = static_cast<uint64_t>(o->reloc_count) * per;
    if (keep_memory)
      internal_relocs = alloc2 = static_cast<elf_internal_rela *>(kodo_alloc2(abfd, count, sizeof(elf_internal_rela)));
    else
      internal_relocs = alloc2 = static_cast<elf_internal_rela *>(kodo_malloc2(count, sizeof(elf_internal_rela)));
    if (!internal_relocs) return nullptr;
  }
  // A scratch buffer is needed only if some header is not in memory yet. When the sweep or an
  // earlier pass has loaded them, external_relocs may stay null.
  if (!external_relocs && (!esdo->rel_hdr.contents || (hdr2 && !hdr2->contents))) {
    alloc1 = kodo_malloc(ext_size ? ext_size : 1);
    if (!alloc1) goto error_return;
    external_relocs = alloc1;
  }
  if (!elf_link_read_relocs_from_section(abfd, o, &esdo->rel_hdr, external_relocs, internal_relocs)) goto error_return;
  // The second header's records follow those of the first in both buffers: after its sh_size bytes
  // in the external one and after n1 * per records in the internal one. Writing kept relocations
  // relies on this layout. The null test avoids arithmetic on a null pointer.
  if (hdr2 && !elf_link_read_relocs_from_section(
                  abfd, o, elf_rel_hdr2(esdo),
                  external_relocs ? static_cast<unsigned char *>(external_relocs) + esdo->rel_hdr.sh_size : nullptr,
                  internal_relocs + n1 * per))
    goto error_return;
  free(alloc1);
  // The cache is filled after both headers converted, so a later call cannot find a half-read
  // array.
  if (keep_memory) esdo->relocs = internal_relocs;
  return internal_relocs;

error_return:
  free(alloc1);
  // alloc2 is set only for an array allocated here, so a buffer passed in by the caller is left
  // alone.
  if (alloc2) {
    if (keep_memory)
      kodo_release(abfd, alloc2);
    else
      free(alloc2);
  }
  return nullptr;
}

// Appends one input header's relocations to the output section's relocation contents. The running
// count of the chosen output header gives the next free entry, so calls append in the order they
// are made. The internal records must already carry output offsets; the count moves on only after
// all entries are written.
bool _kodo_elf_link_output_relocs(kodo_file *output_bfd, kodo_section *input_section, elf_internal_shdr *input_rel_hdr,
                                  elf_internal_rela *internal_relocs) {
  kodo_section *output_section = input_section->output_section;
  elf_section_data *esdo = elf_sec_data(output_section);
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  elf_section_extra *x = elf_sec_extra(output_bfd, esdo);
  if (!x) return false;
  elf_internal_shdr *output_rel_hdr;
  unsigned *rel_countp;
  // An output section may have two relocation headers with different entry sizes. The input goes
  // to the one with its own entry size, since entries are placed by multiplying with that size.
  if (esdo->rel_hdr.sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = &esdo->rel_hdr;
    rel_countp = &x->rel_count;
  } else if (x->rel_hdr2 && x->rel_hdr2->sh_entsize == input_rel_hdr->sh_entsize) {
    output_rel_hdr = x->rel_hdr2;
    rel_countp = &x->rel_count2;
  } else {
    kodo_error_handler(_("%B: relocation size mismatch in %B section %A"), output_bfd, input_section->owner,
                       input_section);
    kodo_set_error(kodo_error_wrong_format);
    return false;
  }

  void (*swap_out)(kodo_file *, const elf_internal_rela *, unsigned char *);
  if (input_rel_hdr->sh_entsize == bed->size_info->sizeof_rel)
    swap_out = bed->size_info->swap_reloc_out;
  else if (input_rel_hdr->sh_entsize == bed->size_info->sizeof_rela)
    swap_out = bed->size_info->swap_reloca_out;
  else {
    KODO_ABORT("_kodo_elf_link_output_relocs");
    return false;
  }

  unsigned per = bed->size_info->int_rels_per_ext_rel;
  uint64_t count = header_entries(input_rel_hdr);
  uint64_t off = static_cast<uint64_t>(*rel_countp) * input_rel_hdr->sh_entsize;
  // The space was fixed beforehand and is not extended here. With 10 entries of 24 bytes written,
  // off is 240; 3 more need 72 bytes, so sh_size must be at least 312.
  if (!output_rel_hdr->contents || off + count * input_rel_hdr->sh_entsize > output_rel_hdr->sh_size) {
    KODO_ASSERT(output_rel_hdr->contents);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  unsigned char *erel = output_rel_hdr->contents + off;
  elf_internal_rela *irela = internal_relocs;
  for (uint64_t i = 0; i < count; i++) {
    swap_out(output_bfd, irela, erel);
    // Steps over all internal records that make up one external entry, the reverse of the reader's
    // advance.
    irela += per;
    erel += input_rel_hdr->sh_entsize;
  }
  *rel_countp += static_cast<unsigned>(count);
  return true;
}

namespace {

// Whether an input section is gone from the output: not the absolute section
// itself, sent to it, and neither merged nor just symbols.
bool discarded(const kodo_section *s) { return s && elf_discarded_section(s); }

// Asks for the global symbols of a section's relocations, and then for
// their sections, to be fetched at once: the checks and the relocation
// that follow wait on memory once instead of per relocation.
void prefetch_reloc_targets(const elf_internal_rela *rel, const elf_internal_rela *relend, unsigned r_sym_shift,
                            size_t extsymoff, size_t locsymcount, size_t nsyms, elf_link_hash_entry **sym_hashes) {
  if (!sym_hashes) return;
  // Gives the hash entry for a relocation against a global symbol, and null for a local symbol, an
  // index out of range or an empty slot. Nothing is reported here; the checking loop that follows
  // does that.
  auto global = [&](const elf_internal_rela *r) -> elf_link_hash_entry * {
    uint64_t r_symndx = r->r_info >> r_sym_shift;
    return r_symndx >= locsymcount && r_symndx >= extsymoff && r_symndx < nsyms ? sym_hashes[r_symndx - extsymoff]
                                                                                : nullptr;
  };
  // Two passes, because the second has to read the entry to find its section. By then the entries
  // asked for in the first pass have had time to arrive, whereas a single pass would stall on
  // each.
  for (const elf_internal_rela *r = rel; r < relend; r++)
    if (elf_link_hash_entry *h = global(r)) kodo_prefetch(h);
  for (const elf_internal_rela *r = rel; r < relend; r++)
    if (elf_link_hash_entry *h = global(r)) elf_prefetch_definition(h);
}

// The entries of a file's global symbols, the whole of each, are asked for
// before its local symbols are written: with thousands of inputs the
// entries lie anywhere in memory, and the relocations of the sections that
// follow read them in no order.
void prefetch_file_entries(elf_link_hash_entry **sym_hashes, size_t count, unsigned entry_size) {
  for (size_t i = 0; i < count; i++)
    if (sym_hashes[i]) kodo_prefetch_bytes(sym_hashes[i], entry_size);
}

// Writes a local symbol that the first pass over the symbols left out but a kept relocation refers
// to, and stores its output index in index_slot. The slot is changed only on success, so -1 there
// keeps meaning that the symbol is not in the output.
bool output_local_symbol(elf_final_link_state *flinfo, kodo_file *input_bfd, elf_internal_sym *isym, kodo_section *isec,
                         const char *name, int64_t *index_slot, kodo_vma extra_offset) {
  kodo_file *output_bfd = flinfo->output;
  elf_internal_sym osym = *isym;
  kodo_section *os = isec->output_section;
  if (!os) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  unsigned idx = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(output_bfd, os));
  if (idx == SHN_BAD) return false;
  osym.st_shndx = idx;
  // The value goes from an offset in the input section to one in the output section, and in a
  // final link to an address. A value of 0x10 in a section at output offset 0x200 becomes 0x210,
  // or 0x401210 when the output section is at 0x401000.
  osym.st_value += isec->output_offset + extra_offset;
  if (!flinfo->link_info->relocatable) {
    osym.st_value += os->vma;
    // Without a TLS segment only an absolute TLS symbol is left (the
    // others were checked against their sections): its value stays.
    if (elf_st_type(osym.st_info) == STT_TLS) {
      kodo_section *tls = elf_hash_table(flinfo->link_info)->tls_sec;
      // In a final link a TLS symbol's value is an offset from the start of the TLS segment, so
      // the address of its first section is taken off again.
      if (tls) osym.st_value -= tls->vma;
    }
  }
  // The count before the write is the index the new symbol will get, so it has to be read before
  // elf_link_output_sym.
  int64_t indx = output_bfd->symbol_count;
  int ret = elf_link_output_sym(flinfo, name, &osym, isec, nullptr);
  // Zero is a failure. Any result other than 1 means that the symbol was not written, and the
  // relocation would then have no index to refer to.
  if (ret != 1) {
    if (ret == 0) return false;
    KODO_ABORT("elf_link_input_kodo");
  }
  *index_slot = indx;
  (void)input_bfd;
  return true;
}

}  // namespace

// Links one input file. The scratch buffers and per-symbol arrays in flinfo are shared between
// inputs, so the caller must have sized them for the largest. The symbol pass fills local_sections
// and local_indexes, which the section pass uses to resolve, relocate and rewrite relocations;
// that is why it comes first.
bool elf_link_input_kodo(elf_final_link_state *flinfo, kodo_file *input_bfd) {
  kodo_file *output_bfd = flinfo->output;
  kodo_link_info *info = flinfo->link_info;
  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  const elf_backend_data *ibed = get_elf_backend_data(input_bfd);
  elf_link_hash_table *htab = elf_hash_table(info);

  // A shared library contributes no sections or local symbols to the output, so there is nothing
  // to do.
  if (input_bfd->flags & DYNAMIC) return true;

  elf_obj_tdata *t = elf_tdata(input_bfd);
  elf_internal_shdr *symtab_hdr = &t->symtab_hdr;
  size_t locsymcount, extsymoff;
  // In such a table local and global symbols are mixed and sh_info cannot separate them. The whole
  // table is then read as if local and sym_hashes is indexed from 0. A null local_sections entry
  // afterwards sends an index to the hash entries.
  if (t->bad_symtab) {
    locsymcount = elf_symbol_count(input_bfd);
    extsymoff = 0;
  } else {
    locsymcount = symtab_hdr->sh_info;
    extsymoff = symtab_hdr->sh_info;
  }
  size_t nsyms = elf_symbol_count(input_bfd);
  // sh_info comes from the file and may exceed the real number of symbols; without the clamp the
  // symbol loop would run past the table.
  if (locsymcount > nsyms) locsymcount = nsyms;

  elf_internal_sym *isymbuf = reinterpret_cast<elf_internal_sym *>(symtab_hdr->contents);
  // Symbols already in memory are used in place; otherwise they are read into the buffers of
  // flinfo. Either way the array is modified below.
  if (!isymbuf && locsymcount != 0) {
    isymbuf = kodo_elf_get_elf_syms(input_bfd, symtab_hdr, locsymcount, 0, flinfo->internal_syms_buffer,
                                    flinfo->external_syms_buffer, flinfo->local_shndx_buffer);
    if (!isymbuf) return false;
  }

  size_t nglobals = t->sym_hashes && !t->bad_symtab && nsyms > extsymoff ? nsyms - extsymoff : 0;
  // For a file with few globals all entries are fetched in advance. Above the limit the fetching
  // is done for each section from its own relocations instead.
  bool file_prefetch = nglobals <= elf_file_prefetch_limit;
  if (file_prefetch) prefetch_file_entries(t->sym_hashes, nglobals, htab->root.table.entry_size);

  // The local symbols.
  elf_internal_sym *isymend = isymbuf + locsymcount;
  int64_t *pindex = flinfo->local_indexes;
  kodo_section **ppsection = flinfo->local_sections;
  for (elf_internal_sym *isym = isymbuf; isym < isymend; isym++, pindex++, ppsection++) {
    *pindex = -1;
    // A global found among the locals gets a null section, the mark the relocation loops test to
    // send its index to sym_hashes.
    if (t->bad_symtab && elf_st_bind(isym->st_info) != STB_LOCAL) {
      *ppsection = nullptr;
      continue;
    }
    kodo_section *isec = elf_symbol_section(input_bfd, isym);
    if (!isec) {
      *ppsection = nullptr;
      continue;
    }
    if (!_kodo_elf_tls_symbol_placed(input_bfd, symtab_hdr->sh_link, isym, isec)) return false;
    // Merging moves strings and constants, so the value is mapped to its place in the merged data.
    // The call takes the address of isec and may change it, hence local_sections is set
    // afterwards. The new value is stored in isymbuf, where the back end will see it. Section
    // symbols keep theirs.
    if (isec->info_type == sec_info_type_merge && elf_st_type(isym->st_info) != STT_SECTION)
      isym->st_value = _kodo_merged_section_offset(output_bfd, &isec, elf_sec_data(isec)->sec_info, isym->st_value);
    *ppsection = isec;

    // The first entry of an ELF symbol table is the null symbol. It gets its array entries but is
    // not copied.
    if (isym == isymbuf) continue;
    // Input section symbols are not copied either; a kept relocation against one is redirected to
    // the output section's symbol further down.
    if (elf_st_type(isym->st_info) == STT_SECTION) continue;
    if (info->strip == strip_all || info->discard == discard_all) continue;
    // Indexes from SHN_LORESERVE up, such as those for absolute and common symbols, name no real
    // section, so a removed or missing output section does not apply to them.
    if (isym->st_shndx != SHN_UNDEF && isym->st_shndx < SHN_LORESERVE &&
        elf_output_section_removed(output_bfd, isec->output_section))
      continue;
    if (isym->st_shndx != SHN_UNDEF && isym->st_shndx < SHN_LORESERVE && !isec->output_section) continue;

    const char *name =
        kodo_elf_string_from_elf_section(input_bfd, symtab_hdr->sh_link, static_cast<unsigned>(isym->st_name));
    if (!name) return false;
    // With strip_some a name must be in keep_hash to survive. Local labels go under discard_l in
    // any section, but under discard_sec_merge only from mergeable sections of a final link.
    if ((info->strip == strip_some && !kodo_hash_lookup(info->keep_hash, name, false, false)) ||
        (((info->discard == discard_sec_merge && (isec->flags & SEC_MERGE) && !info->relocatable) ||
          info->discard == discard_l) &&
         input_bfd->target->is_local_label_name(input_bfd, name)))
      continue;

    elf_internal_sym osym = *isym;
    kodo_section *os = isec->output_section;
    if (!os) return false;
    unsigned idx = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(output_bfd, os));
    if (idx == SHN_BAD) return false;
    osym.st_shndx = idx;
    osym.st_value += isec->output_offset;
    if (!info->relocatable) {
      osym.st_value += os->vma;
      // As above: an absolute TLS symbol keeps its value.
      if (elf_st_type(osym.st_info) == STT_TLS && htab->tls_sec) osym.st_value -= htab->tls_sec->vma;
    }
    int64_t indx = output_bfd->symbol_count;
    int ret = elf_link_output_sym(flinfo, name, &osym, isec, nullptr);
    if (ret == 0) return false;
    // A result other than 0 or 1 is no error: the symbol was left out, and its index stays -1.
    if (ret == 1) *pindex = indx;
  }

  // Then, the local symbols written, the defining sections of those entries.
  if (file_prefetch) elf_prefetch_definitions(t->sym_hashes, nglobals);

  // The sections.
  reloc_sweep sweep(input_bfd);
  // The section list is walked in the order the sweep scans ahead, so a window serves the sections
  // that come next.
  for (kodo_section *o = input_bfd->sections; o; o = o->next) {
    if (!o->linker_mark) continue;
    elf_section_data *esdi = elf_sec_data(o);

    // In relocatable output a group section's sh_info must hold the output index of its signature
    // symbol, so the input index is translated here. The three cases are a global symbol, a
    // section symbol and an ordinary local symbol.
    if (info->relocatable && (o->flags & (SEC_LINKER_CREATED | SEC_GROUP)) == SEC_GROUP) {
      // The signature symbol of a group the output keeps.
      uint64_t symndx = esdi->this_hdr.sh_info;
      kodo_section *osec = o->output_section;
      if (symndx >= locsymcount || (t->bad_symtab && flinfo->local_sections[symndx] == nullptr)) {
        if (symndx >= extsymoff && symndx < nsyms && t->sym_hashes) {
          elf_link_hash_entry *h = t->sym_hashes[symndx - extsymoff];
          if (h) {
            h = elf_follow_link(h);
            // No output index is assigned to the global here. The -2 in the entry and in sh_info
            // marks that one is wanted.
            h->indx = -2;
            elf_sec_data(osec)->this_hdr.sh_info = static_cast<uint32_t>(-2);
          }
        }
      } else if (elf_st_type(isymbuf[symndx].st_info) == STT_SECTION) {
        kodo_section *sec = flinfo->local_sections[symndx];
        if (sec && sec->output_section)
          elf_sec_data(osec)->this_hdr.sh_info = static_cast<uint32_t>(sec->output_section->target_index);
      } else {
        // The signature may have been dropped in the symbol pass, but the group needs it, so it is
        // written now. Storing its index keeps a later relocation against it from writing it a
        // second time.
        if (flinfo->local_indexes[symndx] == -1) {
          elf_internal_sym *sym = &isymbuf[symndx];
          kodo_section *sec = flinfo->local_sections[symndx];
          const char *name =
              kodo_elf_string_from_elf_section(input_bfd, symtab_hdr->sh_link, static_cast<unsigned>(sym->st_name));
          if (!name || !sec) return false;
          elf_internal_sym osym = *sym;
          kodo_section *sos = sec->output_section;
          if (!sos) return false;
          unsigned idx = static_cast<unsigned>(_kodo_elf_section_from_kodo_section(output_bfd, sos));
          if (idx == SHN_BAD) return false;
          osym.st_shndx = idx;
          osym.st_value += o->output_offset;
          int64_t indx = output_bfd->symbol_count;
          int ret = elf_link_output_sym(flinfo, name, &osym, o, nullptr);
          if (ret != 1) {
            if (ret == 0) return false;
            KODO_ABORT("elf_link_input_kodo");
          }
          flinfo->local_indexes[symndx] = indx;
        }
        elf_sec_data(osec)->this_hdr.sh_info = static_cast<uint32_t>(flinfo->local_indexes[symndx]);
      }
    }

    // An empty section with relocations still goes on, because those relocations may have to be
    // checked or kept.
    if ((o->flags & SEC_HAS_CONTENTS) == 0 || (o->size == 0 && (o->flags & SEC_RELOC) == 0)) continue;
    if (o->flags & SEC_LINKER_CREATED) continue;

    unsigned char *contents;
    // Contents already in memory are relocated in place, without a copy. Group sections are
    // fetched through kodo_get_section_contents even when they have contents.
    if (esdi->this_hdr.contents && esdi->this_hdr.sh_type != SHT_GROUP) {
      contents = esdi->this_hdr.contents;
    } else {
      // When rawsize is set it is the number of bytes to read, while size is the number written at
      // the end. If rawsize is 0x100 and size 0xf0, 0x100 bytes are read and the default case
      // writes 0xf0.
      kodo_size_type amt = o->rawsize ? o->rawsize : o->size;
      contents = flinfo->contents_buffer;
      if (amt && !kodo_get_section_contents(input_bfd, o, contents, 0, amt)) {
        kodo_error_handler(_("%B: could not read contents of section `%A'"), input_bfd, o);
        return false;
      }
    }

    if (o->flags & SEC_RELOC) {
      // Has to come before the reader, which picks up the header's contents if the sweep has
      // loaded them.
      sweep.cover(o);
      // The array lives in the buffer of flinfo and is not cached, so it is valid only until the
      // next section's relocations are read.
      elf_internal_rela *internal_relocs = _kodo_elf_link_read_relocs(input_bfd, o, flinfo->external_relocs_buffer,
                                                                      flinfo->internal_relocs_buffer, false);
      if (!internal_relocs && o->reloc_count > 0) return false;

      // -1 turns off the check for discarded targets. It stays so for stabs and eh_frame sections
      // and for those the back end exempts.
      int action_discarded = -1;
      if (o->info_type != sec_info_type_stabs && o->info_type != sec_info_type_eh_frame &&
          !(ibed->ignore_discarded_relocs && ibed->ignore_discarded_relocs(o)))
        action_discarded =
            static_cast<int>(bed->action_discarded ? bed->action_discarded(o) : _kodo_elf_default_action_discarded(o));

      unsigned per = bed->size_info->int_rels_per_ext_rel;
      elf_internal_rela *rel = internal_relocs;
      elf_internal_rela *relend = internal_relocs + static_cast<uint64_t>(o->reloc_count) * per;
      unsigned r_sym_shift = elf_r_sym_shift(input_bfd);
      // Files under the limit had their entries fetched before the symbol pass, and a table with
      // mixed symbols has no global range to tell by index.
      if (rel && !t->bad_symtab && !file_prefetch)
        prefetch_reloc_targets(rel, relend, r_sym_shift, extsymoff, locsymcount, nsyms, t->sym_hashes);
      // Before the back end runs, each target is resolved once to catch missing symbols, evaluate
      // expression symbols and deal with discarded sections. The step is one internal record, not
      // per, so all records of an entry are looked at.
      for (; rel && rel < relend; rel++) {
        uint64_t r_symndx = rel->r_info >> r_sym_shift;
        if (r_symndx == 0) continue;
        kodo_section **ps = nullptr;
        kodo_section *dummy = nullptr;
        const char *sym_name;
        unsigned sym_type;
        elf_internal_sym *lsym = nullptr;
        elf_link_hash_entry *h = nullptr;
        if (r_symndx >= locsymcount || (t->bad_symtab && flinfo->local_sections[r_symndx] == nullptr)) {
          if (!t->sym_hashes || r_symndx < extsymoff || r_symndx >= nsyms ||
              !(h = t->sym_hashes[r_symndx - extsymoff])) {
            char buffer[32];
            snprintf(buffer, sizeof buffer, "%016lx", static_cast<unsigned long>(rel->r_info));
            kodo_error_handler(
                _("error: %B contains a reloc (0x%s) for section %A that references a non-existent global symbol"),
                input_bfd, o, buffer);
            kodo_set_error(kodo_error_bad_value);
            return false;
          }
          h = elf_follow_link(h);
          sym_type = h->type;
          // An undefined or common symbol has no defining section to test. Pointing ps at the null
          // dummy makes the discarded test below come out false.
          if (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak)
            ps = &h->root.u.def.section;
          else
            ps = &dummy;
          sym_name = h->root.root.string;
        } else {
          lsym = isymbuf + r_symndx;
          sym_type = elf_st_type(lsym->st_info);
          ps = &flinfo->local_sections[r_symndx];
          sym_name = kodo_elf_sym_name(input_bfd, symtab_hdr, lsym, *ps);
        }

        // The name of such a symbol is an expression, and its value is computed here at link time.
        // The result replaces the symbol's definition as an absolute value, so that the back end
        // relocates against a plain number. A relocatable link leaves it as it is.
        if ((sym_type == STT_RELC || sym_type == STT_SRELC) && !info->relocatable) {
          kodo_vma val;
          // The address of the place being relocated: offset 8 in a section at output offset 0x40
          // of an output section at 0x1000 gives 0x1048.
          kodo_vma dot = rel->r_offset + o->output_offset + o->output_section->vma;
          const char *expr = sym_name;
          if (!eval_symbol(&val, &expr, input_bfd, flinfo, dot, isymbuf, locsymcount, sym_type == STT_SRELC))
            return false;
          if (lsym && elf_st_bind(lsym->st_info) == STB_LOCAL) {
            lsym->st_shndx = SHN_ABS;
            lsym->st_value = val;
            flinfo->local_sections[r_symndx] = &kodo_abs_section;
          } else if (h) {
            h->root.type = kodo_link_hash_defined;
            h->root.u.def.value = val;
            h->root.u.def.section = &kodo_abs_section;
          }
          continue;
        }

        if (action_discarded != -1 && ps && discarded(*ps)) {
          if (action_discarded & COMPLAIN)
            info->callbacks->einfo(
                _("%X`%s' referenced in section `%A' of %B: defined in discarded section `%A' of %B\n"), sym_name, o,
                input_bfd, *ps, (*ps)->owner);
          if (action_discarded & PRETEND) {
            // ps points at the real slot, either in local_sections or in the hash entry, so
            // storing the kept section there changes what the back end sees for this symbol. If no
            // kept section is found, the discarded one stays.
            kodo_section *kept = _kodo_elf_check_kept_section(*ps, info);
            if (kept) *ps = kept;
          }
        }
      }

      // The back end patches contents and may alter the relocations. Zero is a failure, and 2 asks
      // for the relocations to be written even when the link options do not.
      int ret = bed->relocate_section ? bed->relocate_section(output_bfd, info, input_bfd, o, contents, internal_relocs,
                                                              isymbuf, flinfo->local_sections)
                                      : 1;
      if (!ret) return false;

      if (ret == 2 || info->relocatable || info->emit_relocs) {
        bool rela_normal =
            elf_bed_flag(bed, ELF_BED_RELA_NORMAL) && esdi->rel_hdr.sh_entsize == ibed->size_info->sizeof_rela;
        elf_section_data *esdo = elf_sec_data(o->output_section);
        // rel_hashes runs parallel to the output relocations, so the next free slot is the number
        // written so far under both headers. With 5 already there this section starts at slot 5,
        // and after it emits 3 the next one starts at 8.
        elf_link_hash_entry **rel_hash = elf_rel_hashes(esdo) + elf_rel_count(esdo) + elf_rel_count2(esdo);
        elf_link_hash_entry **rel_hash_list = rel_hash;
        kodo_vma last_offset = o->output_offset;
        if (!info->relocatable) last_offset += o->output_section->vma;
        unsigned per = bed->size_info->int_rels_per_ext_rel;
        elf_internal_rela *irela = internal_relocs;
        elf_internal_rela *irelaend = irela + static_cast<uint64_t>(o->reloc_count) * per;
        for (; irela < irelaend; irela += per, rel_hash++) {
          for (unsigned i = 0; i < per; i++) {
            // Sections edited by the linker, such as eh_frame, may have lost or moved entries, so
            // the offset is mapped before the section's own position is added.
            irela[i].r_offset = _kodo_elf_section_offset(output_bfd, info, o, irela[i].r_offset);
            // ~1 is the second highest value, so this catches both -1 and -2, which are marks and
            // not offsets. The zeroed r_info makes the symbol index 0, and the rewriting below is
            // skipped while the relocation keeps its slot.
            if (irela[i].r_offset >= ~kodo_vma{1}) {
              // Dropped or rewritten: a null relocation keeps offsets ascending.
              irela[i].r_offset = last_offset;
              irela[i].r_info = 0;
              irela[i].r_addend = 0;
              continue;
            }
            irela[i].r_offset += o->output_offset;
            // Relocations in a final link hold addresses, those in relocatable output hold offsets
            // within the section.
            if (!info->relocatable) irela[i].r_offset += o->output_section->vma;
            last_offset = irela[i].r_offset;
          }

          // The symbol is taken from, and rewritten in, the first record of each group of per.
          uint64_t r_symndx = irela->r_info >> r_sym_shift;
          if (r_symndx == 0) continue;
          uint64_t r_type = elf_r_type(input_bfd, irela->r_info);

          if (r_symndx >= locsymcount || (t->bad_symtab && flinfo->local_sections[r_symndx] == nullptr)) {
            if (!t->sym_hashes || r_symndx < extsymoff || r_symndx >= nsyms) {
              kodo_set_error(kodo_error_bad_value);
              return false;
            }
            elf_link_hash_entry *rh = t->sym_hashes[r_symndx - extsymoff];
            if (!rh) {
              kodo_set_error(kodo_error_bad_value);
              return false;
            }
            rh = elf_follow_link(rh);
            // A negative index means that the global has not been given its place in the output
            // symbol table yet. r_info therefore keeps the input index, and the entry is
            // remembered in the slot beside the relocation.
            KODO_ASSERT(rh->indx < 0);
            rh->indx = -2;
            *rel_hash = rh;
            continue;
          }

          elf_internal_sym sym = isymbuf[r_symndx];
          kodo_section *sec = flinfo->local_sections[r_symndx];
          if (elf_st_type(sym.st_info) == STT_SECTION) {
            uint64_t new_symndx;
            *rel_hash = nullptr;
            // An absolute target needs no symbol: index 0 with the addend says the same.
            if (sec && kodo_is_abs_section(sec)) {
              new_symndx = 0;
            } else if (!sec || !sec->owner) {
              kodo_set_error(kodo_error_bad_value);
              return false;
            } else {
              kodo_section *osec = sec->output_section;
              // The target section was dropped in favour of a kept copy, so the relocation is
              // moved to the output section of that copy.
              if (osec && kodo_is_abs_section(osec) && sec->kept_section && sec->kept_section->output_section) {
                osec = sec->kept_section->output_section;
                irela->r_addend -= static_cast<int64_t>(osec->vma);
              }
              if (!osec || kodo_is_abs_section(osec)) {
                new_symndx = 0;
              } else {
                new_symndx = static_cast<uint64_t>(osec->target_index);
                if (new_symndx == 0) {
                  // The output section has no symbol of its own, so the chosen text or data
                  // section's symbol stands in and the addend makes up the distance. With osec at
                  // 0x5000 and isec at 0x4000 the addend grows by 0x1000.
                  kodo_section *isec = htab->text_index_section;
                  if (!(osec->flags & SEC_READONLY) && htab->data_index_section) isec = htab->data_index_section;
                  if (isec) {
                    irela->r_addend += static_cast<int64_t>(osec->vma - isec->vma);
                    new_symndx = static_cast<uint64_t>(isec->target_index);
                  }
                  KODO_ASSERT(new_symndx != 0);
                }
              }
              // The symbol now means the start of the output section instead of the input one. An
              // addend of 4 for a section at output offset 0x20 becomes 0x24. This is done only
              // where the flag and the entry size say that the addend is held in the relocation.
              if (rela_normal) irela->r_addend += static_cast<int64_t>(sec->output_offset);
            }
            irela->r_info = elf_r_info(output_bfd, new_symndx, r_type);
            continue;
          }

          *rel_hash = nullptr;
          if (flinfo->local_indexes[r_symndx] == -1) {
            // A relocation to a local symbol cannot be kept when all symbols are stripped, so the
            // request fails instead of leaving a wrong index.
            if (info->strip == strip_all) {
              kodo_set_error(kodo_error_invalid_operation);
              return false;
            }
            const char *name =
                kodo_elf_string_from_elf_section(input_bfd, symtab_hdr->sh_link, static_cast<unsigned>(sym.st_name));
            if (!name || !sec) return false;
            // The index is stored in local_indexes, so further relocations against this symbol
            // reuse it.
            if (!output_local_symbol(flinfo, input_bfd, &sym, sec, name, &flinfo->local_indexes[r_symndx], 0))
              return false;
          }
          irela->r_info = elf_r_info(output_bfd, static_cast<uint64_t>(flinfo->local_indexes[r_symndx]), r_type);
        }

        auto emit = bed->emit_relocs ? bed->emit_relocs : _kodo_elf_link_output_relocs;
        elf_internal_shdr *input_rel_hdr = &esdi->rel_hdr;
        // The internal array holds the first header's records and then the second's, as the reader
        // laid them out. With n1 = 4 and per = 1 the second part begins at record 4.
        unsigned n1 = header_entries(input_rel_hdr);
        if (input_rel_hdr->sh_size != 0 && !emit(output_bfd, o, input_rel_hdr, internal_relocs)) return false;
        elf_internal_shdr *input_rel_hdr2 = elf_rel_hdr2(esdi);
        if (input_rel_hdr2 && input_rel_hdr2->sh_size != 0 &&
            !emit(output_bfd, o, input_rel_hdr2, internal_relocs + static_cast<uint64_t>(n1) * per))
          return false;
        (void)rel_hash_list;
      }
    }

    // Write the contents.
    if (bed->write_section && bed->write_section(output_bfd, info, o, contents)) continue;
    switch (o->info_type) {
      case sec_info_type_stabs:
        if (!_kodo_write_section_stabs(output_bfd, &htab->stab_info, o, &esdi->sec_info, contents)) return false;
        break;
      // The merged data is held in sec_info, so the contents read above are not passed on.
      case sec_info_type_merge:
        if (!_kodo_write_merged_section(output_bfd, o, esdi->sec_info)) return false;
        break;
      case sec_info_type_eh_frame:
        if (!_kodo_elf_write_section_eh_frame(output_bfd, info, o, contents)) return false;
        break;
      default:
        // Excluded sections and those in an output section that is not loaded leave no bytes in
        // the output. Nothing is reported for them.
        if (!(o->flags & SEC_EXCLUDE) && !(o->output_section->flags & SEC_NEVER_LOAD)) {
          if (!kodo_set_section_contents(output_bfd, o->output_section, contents,
                                         static_cast<kodo_file_ptr>(o->output_offset), o->size))
            return false;
        }
        break;
    }
  }
  return true;
}

// Writes one relocation that the link itself asks for, against a section or a named symbol,
// instead of one copied from an input. It appends to the same output header and slots as the
// inputs' relocations, so it depends on the same running counts.
bool elf_reloc_link_order(kodo_file *output_bfd, kodo_link_info *info, kodo_section *output_section,
                          kodo_link_order *link_order) {
  const kodo_reloc_howto *howto = kodo_reloc_type_lookup(output_bfd, link_order->u.reloc.p->reloc);
  if (!howto) {
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  kodo_signed_vma addend = link_order->u.reloc.p->addend;
  elf_section_data *esdo = elf_sec_data(output_section);
  elf_section_extra *x = elf_sec_extra(output_bfd, esdo);
  if (!x) return false;
  elf_link_hash_entry **rel_hash_ptr = x->rel_hashes + x->rel_count + x->rel_count2;
  uint64_t indx;

  if (link_order->type == kodo_section_reloc_link_order) {
    indx = static_cast<uint64_t>(link_order->u.reloc.p->u.section->target_index);
    // The slot stays null when the index is already final; a hash entry goes there when the index
    // is still to come.
    KODO_ASSERT(indx != 0);
    *rel_hash_ptr = nullptr;
  } else {
    // The lookup honours symbol wrapping, does not create a missing entry and follows indirect
    // ones.
    elf_link_hash_entry *h = reinterpret_cast<elf_link_hash_entry *>(
        kodo_wrapped_link_hash_lookup(output_bfd, info, link_order->u.reloc.p->u.name, false, false, true));
    // A defined symbol is replaced by the symbol of its output section, and the addend takes up
    // the section's position: an output section at 0x1000 with output offset 0x20 adds 0x1020.
    if (h && (h->root.type == kodo_link_hash_defined || h->root.type == kodo_link_hash_defweak)) {
      kodo_section *section = h->root.u.def.section;
      indx = static_cast<uint64_t>(section->output_section->target_index);
      *rel_hash_ptr = nullptr;
      addend += static_cast<kodo_signed_vma>(section->output_section->vma + section->output_offset);
    } else if (h) {
      h->indx = -2;
      *rel_hash_ptr = h;
      indx = 0;
    } else {
      // The name is unknown to the link. The callback decides: false stops here, otherwise the
      // relocation is written without a symbol.
      if (!info->callbacks->unattached_reloc(info, link_order->u.reloc.p->u.name, nullptr, nullptr, 0)) return false;
      indx = 0;
    }
  }

  // This kind of relocation keeps its addend in the section's own bytes, so it has to be written
  // there. A zero addend needs no write.
  if (howto->partial_inplace && addend != 0) {
    kodo_size_type size = kodo_get_reloc_size(howto);
    // The buffer starts zeroed because the addend is combined with what is already in the field.
    auto *buf = static_cast<uint8_t *>(kodo_zmalloc(size ? size : 1));
    if (!buf) return false;
    kodo_reloc_status rstat = _kodo_relocate_contents(howto, output_bfd, static_cast<kodo_vma>(addend), buf);
    switch (rstat) {
      case kodo_reloc_ok: break;
      case kodo_reloc_overflow: {
        const char *sym_name = link_order->type == kodo_section_reloc_link_order
                                   ? link_order->u.reloc.p->u.section->name
                                   : link_order->u.reloc.p->u.name;
        // If the callback accepts the overflow, the bytes are still written as
        // _kodo_relocate_contents left them.
        if (!info->callbacks->reloc_overflow(info, nullptr, sym_name, howto->name, static_cast<kodo_vma>(addend),
                                             nullptr, nullptr, 0)) {
          free(buf);
          return false;
        }
        break;
      }
      default:
        free(buf);
        KODO_ABORT("elf_reloc_link_order");
        return false;
    }
    bool ok = kodo_set_section_contents(output_bfd, output_section, buf, static_cast<kodo_file_ptr>(link_order->offset),
                                        size);
    free(buf);
    if (!ok) return false;
  }

  const elf_backend_data *bed = get_elf_backend_data(output_bfd);
  kodo_vma offset = link_order->offset;
  if (!info->relocatable) offset += output_section->vma;
  elf_internal_rela irel[3]{};
  unsigned per = bed->size_info->int_rels_per_ext_rel;
  // irel has room for three records, so a back end with more per entry must be stopped before the
  // loop below writes past it.
  if (per > 3) {
    KODO_ABORT("elf_reloc_link_order");
    return false;
  }
  for (unsigned i = 0; i < per; i++) irel[i].r_offset = offset;
  // The other records keep a zero r_info and carry only the offset.
  irel[0].r_info = elf_r_info(output_bfd, indx, howto->type);

  elf_internal_shdr *rel_hdr = &esdo->rel_hdr;
  unsigned entsize = rel_hdr->sh_type == SHT_REL ? bed->size_info->sizeof_rel : bed->size_info->sizeof_rela;
  uint64_t pos = static_cast<uint64_t>(x->rel_count) * entsize;
  // The entry must fit the space laid out before: with 4 entries of 24 bytes written, pos is 96
  // and sh_size must be at least 120.
  if (!rel_hdr->contents || pos + entsize > rel_hdr->sh_size) {
    KODO_ASSERT(rel_hdr->contents);
    kodo_set_error(kodo_error_bad_value);
    return false;
  }
  // A REL entry has no addend field; for a partial_inplace type the addend went into the contents
  // above.
  if (rel_hdr->sh_type == SHT_REL) {
    bed->size_info->swap_reloc_out(output_bfd, irel, rel_hdr->contents + pos);
  } else {
    irel[0].r_addend = addend;
    bed->size_info->swap_reloca_out(output_bfd, irel, rel_hdr->contents + pos);
  }
  // Counted last, so a failure above leaves the entry and its rel_hashes slot free for the next
  // relocation.
  ++x->rel_count;
  return true;
}
