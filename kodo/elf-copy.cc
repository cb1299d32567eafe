// Copying private ELF data for the object copier: file-level values and the
// program headers, copied one to one when nothing they cover has changed and
// rewritten otherwise, then the removal of stale group marks.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-kodo.h"

namespace {

// The file test reads this header; the address tests further down read the fields of kodo_section
// instead.
elf_internal_shdr *hdr_of(kodo_section *s) { return &elf_sec_data(s)->this_hdr; }

// The file test: does section header H lie in program header G.
bool section_in_segment_by_file(const elf_internal_shdr *h, const elf_internal_phdr *g) {
  // An empty section belongs to no segment by this test, so a straight copy leaves it out of the
  // maps.
  if (h->sh_size == 0) return false;
  bool tls = (h->sh_flags & SHF_TLS) != 0;
  if (tls) {
    if (g->p_type != PT_TLS && g->p_type != PT_LOAD && g->p_type != PT_GNU_RELRO) return false;
  } else if (g->p_type == PT_TLS) {
    return false;
  }
  // Zero-fill has no bytes in the file, so its offset says nothing about membership.
  if (h->sh_type != SHT_NOBITS &&
      !(h->sh_offset >= g->p_offset && h->sh_offset + h->sh_size <= g->p_offset + g->p_filesz))
    return false;
  if (h->sh_flags & SHF_ALLOC) {
    // Outside PT_TLS, thread-local zero-fill counts as size 0, because the addresses it spans may
    // also belong to the sections after it.
    uint64_t size = (tls && h->sh_type == SHT_NOBITS && g->p_type != PT_TLS) ? 0 : h->sh_size;
    if (!(h->sh_addr >= g->p_vaddr && h->sh_addr + size <= g->p_vaddr + g->p_memsz)) return false;
  }
  return true;
}

// COUNT is the room for section pointers; callers fill them in and set the map's own count.
elf_segment_map *new_map(kodo_file *abfd, unsigned count) { return elf_new_segment_map(abfd, count); }

// Only a loadable segment places sections after the headers it holds; any
// other segment keeps the program headers only while it holds no section
// (PT_PHDR), and never the file header.
void set_header_flags(elf_segment_map *m, const elf_internal_phdr *g, const elf_internal_ehdr *ih, unsigned count,
                      bool &phdr_included) {
  bool load = g->p_type == PT_LOAD;
  m->includes_filehdr = load && g->p_offset == 0 && g->p_filesz >= ih->e_ehsize;
  m->includes_phdrs = 0;
  // PHDR_INCLUDED lives across the caller's loop, so only the first loadable segment that covers
  // the table is credited with it. With e_phoff 64 and ten 56-byte entries, the file range must
  // reach 64 + 560 = 624.
  if ((load && !phdr_included) || (!load && count == 0)) {
    m->includes_phdrs = g->p_offset <= ih->e_phoff &&
                        g->p_offset + g->p_filesz >= ih->e_phoff + static_cast<uint64_t>(ih->e_phnum) * ih->e_phentsize;
    if (load && m->includes_phdrs) phdr_included = true;
  }
}

bool failed(kodo_error error) {
  kodo_set_error(error);
  return false;
}

// The input's file and program headers are values read from the file; the
// copy builds the output's layout from them, so they must agree with the
// file first: each segment's bytes inside it, its addresses inside the
// address space, a loadable segment's file part within its memory part, and
// every allocated section inside a loadable segment (else the copy would
// come out with code that nothing loads).
bool input_segments_fit(kodo_file *ibfd) {
  elf_obj_tdata *it = elf_tdata(ibfd);
  const elf_internal_ehdr *ih = &it->elf_header;
  const elf_size_info *si = get_elf_backend_data(ibfd)->size_info;
  // Later sums multiply e_phnum by e_phentsize, so both sizes must be the ones the back end works
  // with.
  if (ih->e_phentsize != si->sizeof_phdr || ih->e_ehsize != si->sizeof_ehdr) {
    kodo_error_handler(_("%B: bad size of the file header (%u) or a program header (%u)"), ibfd,
                       static_cast<unsigned>(ih->e_ehsize), static_cast<unsigned>(ih->e_phentsize));
    return failed(kodo_error_bad_value);
  }
  uint64_t file_size = kodo_get_size(ibfd);
  // The first address past the address space (less one for 64 bits).
  uint64_t limit = si->arch_size == 32 ? uint64_t{1} << 32 : ~uint64_t{0};
  for (unsigned i = 0; i < ih->e_phnum; i++) {
    const elf_internal_phdr *g = &it->phdr[i];
    // A file size of 0 is taken as unknown and skips the test. The length is compared with what is
    // left after the offset, since adding the two could wrap.
    if (file_size != 0 && g->p_filesz != 0 && (g->p_offset > file_size || g->p_filesz > file_size - g->p_offset)) {
      kodo_error_handler(_("%B: program header %u lies past the end of the file"), ibfd, i);
      return failed(kodo_error_file_truncated);
    }
    // Again compared by subtraction. With 32 bits, address 0xffff0000 and size 0x10000 just fit,
    // as 2^32 - 0xffff0000 is 0x10000. Only PT_LOAD needs its file size within its memory size; a
    // note in a core file can have bytes but no memory size.
    if (g->p_vaddr > limit || g->p_paddr > limit || g->p_memsz > limit - g->p_vaddr ||
        g->p_memsz > limit - g->p_paddr || (g->p_type == PT_LOAD && g->p_filesz > g->p_memsz)) {
      kodo_error_handler(_("%B: program header %u has bad addresses or sizes"), ibfd, i);
      return failed(kodo_error_bad_value);
    }
  }
  for (kodo_section *s = ibfd->sections; s; s = s->next) {
    const elf_internal_shdr *h = hdr_of(s);
    // Thread-local zero-fill takes no room in a loadable segment.
    if (!(h->sh_flags & SHF_ALLOC) || h->sh_size == 0 || ((h->sh_flags & SHF_TLS) && h->sh_type == SHT_NOBITS))
      continue;
    bool loaded = false;
    for (unsigned i = 0; i < ih->e_phnum && !loaded; i++)
      loaded = it->phdr[i].p_type == PT_LOAD && section_in_segment_by_file(h, &it->phdr[i]);
    if (!loaded) {
      kodo_error_handler(_("%B: allocated section `%A' is in no loadable segment"), ibfd, s);
      return failed(kodo_error_bad_value);
    }
  }
  return true;
}

// The larger size is used because a segment can have more file bytes than memory. BASE is the
// virtual or the physical start.
kodo_vma seg_end(const elf_internal_phdr *g, kodo_vma base) { return base + std::max(g->p_memsz, g->p_filesz); }

kodo_size_type ssize(const kodo_section *s, const elf_internal_phdr *g) {
  return ((s->flags & SEC_THREAD_LOCAL) && !(s->flags & SEC_HAS_CONTENTS) && g->p_type != PT_TLS) ? 0 : s->size;
}

// BASE is separate from G because the rewrite also tests against a map's physical address, which
// may have moved away from the segment's.
bool contained_by_lma(const kodo_section *s, const elf_internal_phdr *g, kodo_vma base) {
  return s->lma >= base && s->lma + ssize(s, g) <= seg_end(g, base);
}

bool contained_by_vma(const kodo_section *s, const elf_internal_phdr *g) {
  return s->vma >= g->p_vaddr && s->vma + ssize(s, g) <= seg_end(g, g->p_vaddr);
}

// Goes by file position, so a note is found even if it has no address.
bool is_note(kodo_section *s, const elf_internal_phdr *g) {
  return g->p_type == PT_NOTE && hdr_of(s)->sh_type == SHT_NOTE && static_cast<uint64_t>(s->filepos) >= g->p_offset &&
         static_cast<uint64_t>(s->filepos) + s->size <= g->p_offset + g->p_filesz;
}

bool is_coredump_note(kodo_file *ibfd, kodo_section *s, const elf_internal_phdr *g) {
  return ibfd->format == kodo_core && s->vma == 0 && s->lma == 0 && is_note(s, g);
}

// Membership for the rewrite. A p_paddr of 0 is read as unset, and virtual addresses are compared
// instead.
bool in_input_segment(kodo_section *s, const elf_internal_phdr *g) {
  bool placed = (((g->p_paddr ? contained_by_lma(s, g, g->p_paddr) : contained_by_vma(s, g)) &&
                  (s->flags & SEC_ALLOC) && g->p_type != PT_GNU_STACK) ||
                 is_note(s, g));
  if (!placed) return false;
  if (g->p_type == PT_TLS && !(s->flags & SEC_THREAD_LOCAL)) return false;
  // Narrower than the file test, which also lets thread-local sections into PT_GNU_RELRO; the
  // rewrite drops that kind of header beforehand.
  if (g->p_type != PT_LOAD && g->p_type != PT_TLS && (s->flags & SEC_THREAD_LOCAL)) return false;
  if (g->p_type == PT_DYNAMIC) {
    bool at_start = g->p_paddr ? s->lma == g->p_paddr : s->vma == g->p_vaddr;
    // An empty section that merely touches the start of PT_DYNAMIC is kept out, unless it is
    // .dynamic itself.
    if (!(ssize(s, g) > 0 || !at_start || strcmp(s->name, ".dynamic") == 0)) return false;
  }
  // The mark is set once a split segment has placed the section, so it is not taken again.
  return !s->segment_mark;
}

// Has to select the same sections as the counting loop in the rewrite, which asserts that the two
// numbers agree.
bool included(kodo_section *s, const elf_internal_phdr *g) { return in_input_segment(s, g) && s->output_section; }

// Makes one map per input header, in the same order. It relies on copy_private_segments having
// found each section inside a segment unchanged in the output, so that the input's addresses still
// hold.
bool copy_elf_program_header(kodo_file *ibfd, kodo_file *obfd) {
  elf_obj_tdata *it = elf_tdata(ibfd);
  elf_internal_ehdr *ih = &it->elf_header;
  // Files may leave all physical addresses at 0. One nonzero address makes the whole set count,
  // zeros included.
  bool paddr_valid = false;
  for (unsigned i = 0; i < ih->e_phnum; i++)
    if (it->phdr[i].p_paddr != 0) paddr_valid = true;
  elf_segment_map *first = nullptr, **pm = &first;
  bool phdr_included = false;
  for (unsigned i = 0; i < ih->e_phnum; i++) {
    elf_internal_phdr *segment = &it->phdr[i];
    unsigned count = 0;
    kodo_section *first_section = nullptr, *lowest = nullptr;
    for (kodo_section *s = ibfd->sections; s; s = s->next)
      if (section_in_segment_by_file(hdr_of(s), segment)) {
        if (!first_section) first_section = s;
        if (s->output_section && (!lowest || s->lma < lowest->lma)) lowest = s;
        count++;
      }
    elf_segment_map *m = new_map(obfd, count);
    if (!m) return false;
    m->p_type = segment->p_type;
    m->p_flags = segment->p_flags;
    m->p_flags_valid = 1;
    m->p_paddr = segment->p_paddr;
    m->p_paddr_valid = paddr_valid;
    m->p_align = segment->p_align;
    m->p_align_valid = 1;
    m->p_vaddr_offset = 0;
    if (m->p_type == PT_GNU_RELRO) {
      m->p_size = segment->p_memsz;
      m->p_size_valid = 1;
    }
    set_header_flags(m, segment, ih, count, phdr_included);
    unsigned k = 0;
    for (kodo_section *s = ibfd->sections; s; s = s->next)
      if (section_in_segment_by_file(hdr_of(s), segment)) m->sections[k++] = s->output_section;
    m->count = k;
    // The room before the first section belongs to the headers: p_vaddr 0x400000 and a first
    // section at 0x4002a8 give 0x2a8.
    if (m->includes_filehdr && first_section && first_section->output_section)
      m->header_size = first_section->output_section->vma - segment->p_vaddr;
    // Without headers, a gap before the lowest section has to be recorded or it would be lost:
    // p_paddr 0x1000 and a lowest section at 0x1100 give 0x100.
    if (!m->includes_filehdr && !m->includes_phdrs && m->p_paddr_valid)
      m->p_vaddr_offset = (lowest ? lowest->output_section->lma : 0) - m->p_paddr;
    // Sections without an output section would leave holes: drop them.
    unsigned j = 0;
    for (unsigned q = 0; q < m->count; q++)
      if (m->sections[q]) m->sections[j++] = m->sections[q];
    m->count = j;
    *pm = m;
    pm = &m->next;
  }
  // Set last, so a failed allocation leaves the output's map as it was.
  elf_tdata(obfd)->segment_map = first;
  return true;
}

// Works in two passes. The first repairs and merges the input's headers in place, so the input's
// own table is changed; the second builds maps from what is left and splits a segment whose
// sections no longer fit it.
bool rewrite_elf_program_header(kodo_file *ibfd, kodo_file *obfd) {
  elf_obj_tdata *it = elf_tdata(ibfd);
  elf_internal_ehdr *ih = &it->elf_header;
  const elf_backend_data *obed = get_elf_backend_data(obfd);
  bool want_zero = elf_bed_flag(obed, ELF_BED_WANT_P_PADDR_SET_TO_ZERO);
  // The value serves as a rounding mask below, where 0 would turn each address into 0; 1 makes the
  // rounding do nothing.
  kodo_vma maxpagesize = obed->maxpagesize ? obed->maxpagesize : 1;
  unsigned num_segments = ih->e_phnum;

  // in_input_segment refuses marked sections, so old marks must go first.
  for (kodo_section *s = ibfd->sections; s; s = s->next) s->segment_mark = 0;
  bool paddr_valid = false;
  for (unsigned i = 0; i < num_segments; i++)
    if (it->phdr[i].p_paddr != 0) paddr_valid = true;

  for (unsigned i = 0; i < num_segments; i++) {
    elf_internal_phdr *segment = &it->phdr[i];
    // A PT_INTERP with file bytes but no addresses takes its virtual address from the first
    // section whose contents lie in those bytes, since the tests below go by address.
    if (segment->p_type == PT_INTERP && segment->p_vaddr == 0 && segment->p_paddr == 0 && segment->p_memsz == 0 &&
        segment->p_filesz > 0) {
      for (kodo_section *s = ibfd->sections; s; s = s->next)
        if ((s->flags & SEC_HAS_CONTENTS) && s->size > 0 && static_cast<uint64_t>(s->filepos) >= segment->p_offset &&
            static_cast<uint64_t>(s->filepos) + s->size <= segment->p_offset + segment->p_filesz) {
          segment->p_vaddr = s->vma;
          break;
        }
    }
    // Nulled headers are passed over by the second pass, so a rewritten map has no PT_GNU_RELRO.
    if (segment->p_type == PT_GNU_RELRO) {
      segment->p_type = PT_NULL;
      continue;
    }
    if (segment->p_type != PT_LOAD) continue;
    for (unsigned k = 0; k < i; k++) {
      elf_internal_phdr *s2 = &it->phdr[k];
      if (s2->p_type != PT_LOAD) continue;
      bool vma_overlap =
          s2->p_vaddr < seg_end(segment, segment->p_vaddr) && segment->p_vaddr < seg_end(s2, s2->p_vaddr);
      bool lma_overlap =
          s2->p_paddr < seg_end(segment, segment->p_paddr) && segment->p_paddr < seg_end(s2, s2->p_paddr);
      // Two loadable segments are merged only if they overlap in both virtual and physical
      // addresses.
      if (!vma_overlap || !lma_overlap) continue;
      // The header that starts lower survives and grows to the farther end: 0x1000-0x1800 and
      // 0x1400-0x2000 become 0x1000-0x2000, with 0x800 added. The signed test leaves the sizes
      // alone when the other range ends no later.
      if (s2->p_vaddr < segment->p_vaddr) {
        kodo_vma extra = seg_end(segment, segment->p_vaddr) - seg_end(s2, s2->p_vaddr);
        if (static_cast<kodo_signed_vma>(extra) > 0) {
          s2->p_memsz += extra;
          s2->p_filesz += extra;
        }
        segment->p_type = PT_NULL;
        // The survivor has grown and may now overlap headers already compared. Each restart has
        // removed one header, so the restarts run out.
        i = 0;  // start again at the second header
        break;
      }
      kodo_vma extra = seg_end(s2, s2->p_vaddr) - seg_end(segment, segment->p_vaddr);
      if (static_cast<kodo_signed_vma>(extra) > 0) {
        segment->p_memsz += extra;
        segment->p_filesz += extra;
      }
      s2->p_type = PT_NULL;
    }
  }

  elf_segment_map *map_first = nullptr, **pointer_to_map = &map_first;
  elf_segment_map *phdr_adjust_seg = nullptr;
  unsigned phdr_adjust_num = 0;
  bool phdr_included = false;
  std::vector<kodo_section *> sections;

  for (unsigned i = 0; i < num_segments; i++) {
    elf_internal_phdr *segment = &it->phdr[i];
    if (segment->p_type == PT_NULL) continue;
    kodo_section *first_section = nullptr;
    unsigned section_count = 0;
    for (kodo_section *s = ibfd->sections; s; s = s->next) {
      if (in_input_segment(s, segment)) {
        // This may be a section that is left out of the output, while section_count takes in only
        // those that are kept.
        if (!first_section) first_section = s;
        if (s->output_section) section_count++;
      }
    }
    elf_segment_map *map = new_map(obfd, section_count);
    if (!map) return false;
    map->p_type = segment->p_type;
    map->p_flags = segment->p_flags;
    map->p_flags_valid = 1;
    // Once the section that began the segment is gone, the old physical address no longer tells
    // where the rest starts.
    if (first_section && !first_section->output_section) {
      map->p_paddr_valid = 0;
    } else {
      map->p_paddr = segment->p_paddr;
      map->p_paddr_valid = paddr_valid;
    }
    set_header_flags(map, segment, ih, section_count, phdr_included);
    // A segment without sections still gets its map, which keeps kinds such as PT_GNU_STACK. For
    // PT_LOAD this is only worth a warning.
    if (section_count == 0) {
      if (segment->p_type == PT_LOAD)
        kodo_error_handler(_("%B: warning: Empty loadable segment detected, is this intentional ?\n"), ibfd);
      map->count = 0;
      *pointer_to_map = map;
      pointer_to_map = &map->next;
      continue;
    }

    sections.assign(section_count, nullptr);
    kodo_vma matching_lma = 0, suggested_lma = 0;
    bool have_matching = false, have_suggested = false;
    unsigned j = 0, isec = 0;
    // A trial against the map's present physical address: output sections that fit are gathered
    // and their lowest load address noted, while the first that does not fit suggests another
    // base.
    for (kodo_section *s = first_section; s; s = s->next) {
      if (!included(s, segment)) continue;
      isec++;
      sections[j++] = s;
      kodo_section *os = s->output_section;
      // With the physical address given up, a first kept section exactly at p_vaddr plus the
      // headers shows that the start has not moved, so p_vaddr stands in for it.
      if (!map->p_paddr_valid && segment->p_vaddr != 0 && !want_zero && isec == 1 && os->lma != 0 &&
          os->vma == segment->p_vaddr + (map->includes_filehdr ? ih->e_ehsize : 0) +
                         (map->includes_phdrs ? static_cast<kodo_vma>(ih->e_phnum) * ih->e_phentsize : 0))
        map->p_paddr = segment->p_vaddr;
      if (contained_by_lma(os, segment, map->p_paddr) || is_coredump_note(ibfd, s, segment) ||
          (want_zero && contained_by_vma(os, segment))) {
        if (!have_matching || os->lma < matching_lma) {
          matching_lma = os->lma;
          have_matching = true;
        }
        map->sections[map->count++] = os;
      } else if (!have_suggested) {
        suggested_lma = os->lma;
        have_suggested = true;
      }
      if (isec == section_count) break;
    }
    KODO_ASSERT(isec == section_count);

    if (map->count == section_count) {
      *pointer_to_map = map;
      pointer_to_map = &map->next;
      if (paddr_valid && !want_zero && matching_lma != map->p_paddr && !map->includes_filehdr && !map->includes_phdrs)
        map->p_vaddr_offset = matching_lma - map->p_paddr;
      continue;
    }

    // Not everything fitted, so the map moves to the lowest address that did or, failing that, to
    // the first that did not, and is filled afresh below.
    map->p_paddr = have_matching ? matching_lma : suggested_lma;
    // Headers come before the first section, so the base moves down by their size: 0x2000 less 64
    // and 560 is 0x1d90. An address too low to subtract from would wrap, so the headers are then
    // left out of the segment.
    if (map->includes_filehdr) {
      if (map->p_paddr >= ih->e_ehsize)
        map->p_paddr -= ih->e_ehsize;
      else
        map->includes_filehdr = map->includes_phdrs = 0;
    }
    if (map->includes_phdrs) {
      kodo_vma phsize = static_cast<kodo_vma>(ih->e_phnum) * ih->e_phentsize;
      if (map->p_paddr >= phsize) {
        map->p_paddr -= phsize;
        // Room was made for as many entries as the input has; the end of the function corrects
        // this if splitting yields more.
        phdr_adjust_num = ih->e_phnum;
        phdr_adjust_seg = map;
      } else {
        map->includes_phdrs = 0;
      }
    }

    bool progress = true;
    // Each round fills one map from the sections still listed, then opens another at the first
    // address that was put off, until no section is left.
    while (progress) {
      progress = false;
      // Discards what the trial gathered against the old base.
      map->count = 0;
      have_suggested = false;
      for (unsigned k = 0; k < section_count; k++) {
        kodo_section *s = sections[k];
        if (!s) continue;
        kodo_section *os = s->output_section;
        if (contained_by_lma(os, segment, map->p_paddr) || is_coredump_note(ibfd, s, segment)) {
          if (map->count == 0) {
            // The first section is expected at the entry's address after the
            // headers; the rest of the rewrite relies on it.
          } else {
            kodo_section *prev = map->sections[map->count - 1];
            // A section is put off if it overlaps the previous one or its rounded-up start lies on
            // a later page. With 0x1000 pages and a previous end of 0x1234, a start of 0x1f00 also
            // rounds to 0x2000 and stays, while 0x2100 rounds to 0x3000 and waits.
            if (prev->lma + prev->size > os->lma || ((prev->lma + prev->size + maxpagesize - 1) & ~(maxpagesize - 1)) <
                                                        ((os->lma + maxpagesize - 1) & ~(maxpagesize - 1))) {
              if (!have_suggested) {
                suggested_lma = os->lma;
                have_suggested = true;
              }
              continue;
            }
          }
          map->sections[map->count++] = os;
          // The mark keeps later segments from taking the section; the cleared slot keeps it out
          // of the next round.
          s->segment_mark = 1;
          sections[k] = nullptr;
          progress = true;
        } else if (!have_suggested) {
          suggested_lma = os->lma;
          have_suggested = true;
        }
      }
      // Placing at least one section per round is also what makes the loop end.
      if (map->count == 0) {
        // Left out, they would be in no segment of the copy.
        kodo_error_handler(_("%B: the sections of program header %u do not fit in it"), ibfd, i);
        return failed(kodo_error_bad_value);
      }
      *pointer_to_map = map;
      pointer_to_map = &map->next;
      bool remaining = false;
      for (kodo_section *s : sections)
        if (s) remaining = true;
      if (!remaining) break;
      elf_segment_map *next = new_map(obfd, section_count);
      if (!next) return false;
      next->p_type = segment->p_type;
      next->p_flags = segment->p_flags;
      next->p_flags_valid = 1;
      // Starting at the first section put off gives the next round one that fits, unless that
      // section is larger than the segment.
      next->p_paddr = suggested_lma;
      next->p_paddr_valid = paddr_valid;
      map = next;
      progress = true;
    }
  }
  elf_tdata(obfd)->segment_map = map_first;
  if (phdr_adjust_seg) {
    unsigned count = 0;
    for (elf_segment_map *m = map_first; m; m = m->next) count++;
    // Splitting can leave more maps than the input had headers, and the table in front grows with
    // them: 12 maps for 10 headers lower the base by 2 * 56 = 112 bytes.
    if (count > phdr_adjust_num)
      phdr_adjust_seg->p_paddr -= static_cast<kodo_vma>(count - phdr_adjust_num) * ih->e_phentsize;
  }
  return true;
}

// Chooses between the straight copy and the rewrite. The copy needs the same target on both sides,
// a back end that does not want physical addresses zeroed, and a layout that has not changed. An
// input without program headers succeeds with nothing done.
bool copy_private_segments(kodo_file *ibfd, kodo_file *obfd) {
  elf_obj_tdata *it = elf_tdata(ibfd);
  if (it->phdr == nullptr || it->elf_header.e_phnum == 0) return true;
  if (!input_segments_fit(ibfd)) return false;
  bool copy =
      ibfd->target == obfd->target && !elf_bed_flag(get_elf_backend_data(obfd), ELF_BED_WANT_P_PADDR_SET_TO_ZERO);
  for (unsigned i = 0; copy && i < it->elf_header.e_phnum; i++) {
    const elf_internal_phdr *g = &it->phdr[i];
    if ((g->p_type == PT_DYNAMIC || g->p_type == PT_INTERP) && g->p_paddr == 0 && g->p_memsz == 0) copy = false;
  }
  for (kodo_section *s = obfd->sections; s; s = s->next) s->segment_mark = 0;
  for (unsigned i = 0; copy && i < it->elf_header.e_phnum; i++) {
    const elf_internal_phdr *g = &it->phdr[i];
    for (kodo_section *s = ibfd->sections; s; s = s->next) {
      kodo_section *os = s->output_section;
      // The mark records that some input section leads to this output section. One left unmarked
      // was added to the output and has no place in the input's segments.
      if (os) os->segment_mark = 1;
      if (section_in_segment_by_file(hdr_of(s), g)) {
        // Only sections inside a segment are compared. One that was removed, moved or resized
        // there sends the whole file to the rewrite.
        if (!os || os->flags != s->flags || os->lma != s->lma || os->vma != s->vma || os->size != s->size ||
            os->rawsize != s->rawsize || os->alignment_power != s->alignment_power) {
          copy = false;
          break;
        }
      }
    }
  }
  // An early stop above can leave marks missing, but then COPY is already false. The marks are
  // cleared either way for later users.
  for (kodo_section *s = obfd->sections; s; s = s->next) {
    if (!s->segment_mark) copy = false;
    s->segment_mark = 0;
  }
  return copy ? copy_elf_program_header(ibfd, obfd) : rewrite_elf_program_header(ibfd, obfd);
}

// Whether OBFD writes a symbol of a kind that only the GNU/Linux ABI defines.
bool writes_gnu_symbols(const kodo_file *obfd) {
  for (unsigned i = 0; i < obfd->symbol_count; i++)
    if (obfd->output_symbols[i]->flags & (SYM_UNIQUE_GLOBAL | SYM_INDIRECT_FUNCTION)) return true;
  return false;
}

}  // namespace

// A pair that is not ELF on both sides counts as success with nothing copied. The output's symbols
// must be in place before the call, because the choice of ABI reads them.
bool _kodo_elf_copy_private_kodo_data(kodo_file *ibfd, kodo_file *obfd) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return true;
  elf_obj_tdata *ot = elf_tdata(obfd);
  elf_obj_tdata *it = elf_tdata(ibfd);
  KODO_ASSERT(!ot->flags_init || ot->elf_header.e_flags == it->elf_header.e_flags);
  ot->gp = it->gp;
  ot->elf_header.e_flags = it->elf_header.e_flags;
  ot->flags_init = true;
  // A copy keeps the ABI its input names, which the header writer leaves
  // as set here when the back end names none.
  unsigned char osabi = it->elf_header.e_ident[EI_OSABI];
  // An input that names no ABI is given the Linux one only when the output's symbols call for it;
  // an ABI already named is kept.
  if (osabi == ELFOSABI_NONE && writes_gnu_symbols(obfd)) osabi = ELFOSABI_LINUX;
  ot->elf_header.e_ident[EI_OSABI] = osabi;
  ot->elf_header.e_ident[EI_ABIVERSION] = it->elf_header.e_ident[EI_ABIVERSION];
  _kodo_elf_copy_obj_attributes(ibfd, obfd);
  return true;
}

bool _kodo_elf_copy_private_header_data(kodo_file *ibfd, kodo_file *obfd) {
  if (!is_elf_file(ibfd) || !is_elf_file(obfd)) return true;
  // A map already set on the output wins over the input's segments.
  if (elf_tdata(obfd)->segment_map == nullptr && elf_tdata(ibfd)->phdr != nullptr && !copy_private_segments(ibfd, obfd))
    return false;
  for (kodo_section *isec = ibfd->sections; isec; isec = isec->next) {
    // When a group section is not copied, members that are copied must no longer claim to belong
    // to it.
    if (hdr_of(isec)->sh_type != SHT_GROUP || isec->output_section) continue;
    kodo_section *first = elf_next_in_group(elf_sec_data(isec));
    // The members form a ring, so the walk ends on coming back to the first one, or at a null
    // link.
    for (kodo_section *s = first; s;) {
      if (s->output_section) {
        hdr_of(s->output_section)->sh_flags &= ~SHF_GROUP;
        if (elf_section_links *l = elf_sec_data(s->output_section)->links) l->group.name = nullptr;
      }
      s = elf_next_in_group(elf_sec_data(s));
      if (s == first) break;
    }
  }
  return true;
}
