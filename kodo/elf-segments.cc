// Segment map and program headers: the automatic mapping of allocated
// sections to segments, the program-header estimate, the section order used
// inside segments, and the file layout of executables, shared objects and
// core files with the writing of their program headers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodo/elf-kodo.h"

namespace {

const elf_backend_data *bed_of(kodo_file *f) { return get_elf_backend_data(f); }

elf_internal_shdr *hdr_of(kodo_section *s) { return &elf_sec_data(s)->this_hdr; }

elf_segment_map *new_map(kodo_file *abfd, unsigned count) { return elf_new_segment_map(abfd, count); }

// Counts an upper-level estimate made before any segment exists: two loadable segments to begin
// with, then an entry for each special segment the sections and link options call for. With a
// loaded .interp, a .dynamic, relro, an .eh_frame_hdr, stack flags, one note and a TLS section the
// result is 2+2+1+1+1+1+1+1 = 10, before whatever the backend adds.
unsigned get_program_header_count(kodo_file *abfd, kodo_link_info *info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  unsigned segs = 2;
  kodo_section *s = kodo_get_section_by_name(abfd, ".interp");
  // A loaded .interp costs two entries because the mapping makes both a PT_PHDR and a PT_INTERP
  // for it.
  if (s && (s->flags & SEC_LOAD)) segs += 2;
  if (kodo_get_section_by_name(abfd, ".dynamic")) segs++;
  if (info && info->relro) segs++;
  if (t->eh_frame_hdr) segs++;
  if (t->stack_flags) segs++;
  for (s = abfd->sections; s; s = s->next) {
    if ((s->flags & SEC_LOAD) && strncmp(s->name, ".note", 5) == 0) {
      segs++;
      // A run of loaded notes aligned to 4 bytes shares one PT_NOTE, so s is moved to the end of
      // the run and the loop goes on after it. Notes of other alignments count one by one.
      if (s->alignment_power == 2)
        while (s->next && s->next->alignment_power == 2 && (s->next->flags & SEC_LOAD) &&
               strncmp(s->next->name, ".note", 5) == 0)
          s = s->next;
    }
  }
  for (s = abfd->sections; s; s = s->next)
    if (s->flags & SEC_THREAD_LOCAL) {
      // One PT_TLS holds all thread-local sections, hence the break at the first one found.
      segs++;
      break;
    }
  if (bed->additional_program_headers) {
    // The backend reports how many extra entries it will need. A result of -1 means it could not
    // tell, and the link aborts, since no usable header size could be given.
    int a = bed->additional_program_headers(abfd, info);
    if (a == -1) _kodo_abort(__FILE__, __LINE__, "get_program_header_size");
    segs += static_cast<unsigned>(a);
  }
  return segs;
}

uint64_t get_program_header_size(kodo_file *abfd, kodo_link_info *info) {
  return static_cast<uint64_t>(get_program_header_count(abfd, info)) * bed_of(abfd)->size_info->sizeof_phdr;
}

// Makes a PT_LOAD from the half-open range [from, to) of the sorted array. The headers are
// attached only when the range starts at section 0, whatever phdr says, because they sit at the
// front of the file. Returns nullptr when memory runs out.
elf_segment_map *make_mapping(kodo_file *abfd, kodo_section **sections, unsigned from, unsigned to, bool phdr) {
  elf_segment_map *m = new_map(abfd, to - from);
  if (!m) return nullptr;
  m->p_type = PT_LOAD;
  for (unsigned i = from; i < to; i++) m->sections[i - from] = sections[i];
  m->count = to - from;
  if (from == 0 && phdr) {
    m->includes_filehdr = 1;
    m->includes_phdrs = 1;
  }
  return m;
}

// The mask works only for a power of two; 0 and 1 mean no alignment. If adding align - 1 wraps
// past the top of the address space, the result is smaller than v and the highest address is
// returned instead. For example 0x1234 with 0x1000 gives 0x2000.
kodo_vma round_up(kodo_vma v, kodo_vma align) {
  if (align <= 1) return v;
  kodo_vma r = (v + align - 1) & ~(align - 1);
  return r < v ? ~kodo_vma{0} : r;
}
kodo_vma round_down(kodo_vma v, kodo_vma align) { return align <= 1 ? v : v & ~(align - 1); }

// Gives the number of bytes to add to off so that it agrees with vma modulo the page size, which
// is what lets a loader map file pages directly. For vma 0x401234, off 0x40 and pages of 0x1000 it
// gives 0x1f4, and 0x40 + 0x1f4 = 0x234. The unsigned subtraction may wrap; with a power of two
// the remainder is still right.
kodo_vma vma_page_aligned_bias(kodo_vma vma, kodo_file_ptr off, kodo_vma maxpagesize) {
  if (maxpagesize == 0) return 0;
  return (vma - static_cast<kodo_vma>(off)) % maxpagesize;
}

/* Whether HEADERS bytes of file and program headers fit in front of the
   segment of the COUNT SECTIONS: layout puts its first section at the first
   file offset past them that agrees with the section's address modulo the
   segment's alignment, and starts the segment that far below the section,
   at its virtual and at its physical address; neither may fall below 0.
   *START is then the segment's virtual address.  */
bool headers_fit_below(kodo_section *const *sections, unsigned count, kodo_vma headers, kodo_vma maxpagesize,
                       kodo_vma *start) {
  // The alignment is the largest of the page size and those of the sections, as layout computes
  // it; the two must agree or the answer here would not match the final addresses.
  kodo_vma align = maxpagesize;
  for (unsigned i = 0; i < count; i++) align = std::max(align, kodo_vma{1} << sections[i]->alignment_power);
  const kodo_section *first = sections[0];
  // With headers of 0x238 bytes and a first section at 0x400238 the bias is 0, room is 0x238 and
  // the start is 0x400000. With the section at 0x100 the bias is 0xec8 and room 0x1100, more than
  // the address, so the headers do not fit. In that case *start has wrapped and must not be used.
  kodo_vma room = headers + vma_page_aligned_bias(first->vma, static_cast<kodo_file_ptr>(headers), align);
  *start = first->vma - room;
  return first->vma >= room && first->lma >= room;
}

}  // namespace

// The entry comes back zeroed: no flags are valid, next is null and count is still 0 even though
// the array has room for count sections. Callers fill the array and set count themselves. With a
// count of 0 there is no array at all.
elf_segment_map *elf_new_segment_map(kodo_file *abfd, unsigned count) {
  auto *m = static_cast<elf_segment_map *>(kodo_zalloc(abfd, sizeof(elf_segment_map)));
  if (!m) return nullptr;
  if (count) {
    m->sections = static_cast<kodo_section **>(kodo_zalloc2(abfd, count, sizeof(kodo_section *)));
    if (!m->sections) return nullptr;
  }
  return m;
}

// ptr points to the address looked for. The range is half-open, so the address just past the
// section does not match and an empty section covers nothing.
bool elf_section_covers_vma(kodo_file *, kodo_section *sec, void *ptr) {
  kodo_vma vma = *static_cast<kodo_vma *>(ptr);
  return (sec->flags & SEC_ALLOC) && sec->vma <= vma && vma < sec->vma + sec->size;
}

// A strict ordering for sorting, by load address first, since segments are cut from consecutive
// runs of the sorted list. The later keys settle sections that share an address.
bool elf_sort_sections_less(const kodo_section *sec1, const kodo_section *sec2) {
  if (sec1->lma != sec2->lma) return sec1->lma < sec2->lma;
  if (sec1->vma != sec2->vma) return sec1->vma < sec2->vma;
  bool s1 = (sec1->flags & (SEC_LOAD | SEC_THREAD_LOCAL)) != 0;
  bool s2 = (sec2->flags & (SEC_LOAD | SEC_THREAD_LOCAL)) != 0;
  // At equal addresses, loaded or thread-local sections come before those that only take memory,
  // so that file contents do not end up behind a memory-only section.
  if (s1 != s2) return s1;
  if (!s1 && sec1->target_index != sec2->target_index) return sec1->target_index < sec2->target_index;
  // Empty sections go before a larger one at the same address. If a 0x20-byte section at 0x1000
  // came before an empty one at 0x1000, the empty one would seem to start 0x20 bytes behind the
  // end of the segment, and layout would report an overlap. A .tbss counts as empty here because
  // it is not loaded.
  kodo_size_type z1 = (sec1->flags & SEC_LOAD) ? sec1->size : 0;
  kodo_size_type z2 = (sec2->flags & SEC_LOAD) ? sec2->size : 0;
  if (z1 != z2) return z1 < z2;
  return sec1->target_index < sec2->target_index;
}

// Returns nullptr for a type without a name here; print_segment_map then formats the number
// itself.
const char *get_segment_type(unsigned p_type) {
  switch (p_type) {
    case PT_NULL: return "NULL";
    case PT_LOAD: return "LOAD";
    case PT_DYNAMIC: return "DYNAMIC";
    case PT_INTERP: return "INTERP";
    case PT_NOTE: return "NOTE";
    case PT_SHLIB: return "SHLIB";
    case PT_PHDR: return "PHDR";
    case PT_TLS: return "TLS";
    case PT_GNU_EH_FRAME: return "EH_FRAME";
    case PT_GNU_STACK: return "STACK";
    case PT_GNU_RELRO: return "RELRO";
    default: return nullptr;
  }
}

// p_flags_valid stays 0, so layout derives the permissions from the section's own flags.
elf_segment_map *_kodo_elf_make_dynamic_segment(kodo_file *abfd, kodo_section *dynsec) {
  elf_segment_map *m = new_map(abfd, 1);
  if (!m) return nullptr;
  m->p_type = PT_DYNAMIC;
  m->count = 1;
  m->sections[0] = dynsec;
  return m;
}

// Appends a segment asked for explicitly, keeping the order of the calls as the order of the
// program headers. Once one is recorded the map is no longer empty, and
// _kodo_elf_map_sections_to_segments builds no automatic one. The section pointers are copied, so
// the caller keeps its secs array.
bool _kodo_elf_record_phdr(kodo_file *abfd, unsigned long type, bool flags_valid, unsigned long flags, bool at_valid,
                           kodo_vma at, bool includes_filehdr, bool includes_phdrs, unsigned count,
                           kodo_section **secs) {
  elf_segment_map *m = new_map(abfd, count);
  if (!m) return false;
  m->p_type = type;
  m->p_flags = flags;
  m->p_paddr = at;
  m->p_flags_valid = flags_valid;
  m->p_paddr_valid = at_valid;
  m->includes_filehdr = includes_filehdr;
  m->includes_phdrs = includes_phdrs;
  m->count = count;
  if (count) memcpy(m->sections, secs, count * sizeof(kodo_section *));
  elf_segment_map **pm = &elf_tdata(abfd)->segment_map;
  while (*pm) pm = &(*pm)->next;
  *pm = m;
  return true;
}

// Builds the map if there is none, then in every case removes sections that no longer belong, lets
// the backend change the result and records the exact program-header size. It may therefore be
// called on a map that already exists. While building, the new list hangs from mfirst only, so a
// failure leaves t->segment_map null.
bool _kodo_elf_map_sections_to_segments(kodo_file *abfd, kodo_link_info *info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  bool built = false;

  if (t->segment_map == nullptr && abfd->section_count != 0) {
    built = true;
    // A growable array: collecting never runs past its end.
    std::vector<kodo_section *> sections;
    sections.reserve(abfd->section_count);
    for (kodo_section *s = abfd->sections; s; s = s->next)
      if (s->flags & SEC_ALLOC) sections.push_back(s);
    KODO_ASSERT(sections.size() <= abfd->section_count);
    // Each loadable segment is a run of neighbours in this order, so the array must be sorted
    // before the splitting loop. The stable sort keeps the input order of equal sections.
    std::stable_sort(sections.begin(), sections.end(), elf_sort_sections_less);
    unsigned count = static_cast<unsigned>(sections.size());

    elf_segment_map *mfirst = nullptr;
    // pm addresses the link to be filled next, which makes appending the same for the first entry
    // and later ones. The order matters: ELF wants PT_PHDR and PT_INTERP ahead of the loadable
    // segments.
    elf_segment_map **pm = &mfirst;
    kodo_section *s = kodo_get_section_by_name(abfd, ".interp");
    bool phdr_segment = s && (s->flags & SEC_LOAD);
    if (phdr_segment) {
      elf_segment_map *m = new_map(abfd, 0);
      if (!m) return false;
      m->p_type = PT_PHDR;
      m->p_flags = PF_R | PF_X;
      m->p_flags_valid = 1;
      m->includes_phdrs = 1;
      *pm = m;
      pm = &m->next;
      m = new_map(abfd, 1);
      if (!m) return false;
      m->p_type = PT_INTERP;
      m->count = 1;
      m->sections[0] = s;
      *pm = m;
      pm = &m->next;
    }

    kodo_section *dynsec = kodo_get_section_by_name(abfd, ".dynamic");
    if (dynsec && !(dynsec->flags & SEC_LOAD)) dynsec = nullptr;

    kodo_vma maxpagesize = bed->maxpagesize;
    bool phdr_in_segment = true;
    uint64_t headers_size = 0;
    if (count > 0) {
      // All ones means that no size has been settled yet. A size already handed out by
      // _kodo_elf_sizeof_headers is reused, so the decision here rests on the same number as the
      // section addresses.
      uint64_t phdr_size = t->program_header_size;
      if (phdr_size == ~uint64_t{0}) phdr_size = get_program_header_size(abfd, info);
      // The headers go in without extra cost only if the first section leaves room for them on its
      // own page. With nine headers of 56 bytes (0x1f8), a section at 0x400238 has 0x238 bytes
      // below it on the page and passes; one at 0x400100 has 0x100 and does not.
      if (!(abfd->flags & D_PAGED) || sections[0]->lma < phdr_size ||
          (maxpagesize && sections[0]->lma % maxpagesize < phdr_size % maxpagesize))
        phdr_in_segment = false;
      headers_size = bed->size_info->sizeof_ehdr + phdr_size;
    }
    // The first segment takes the headers when they fit in front of it.
    // The loader of a program with a PT_PHDR reads the program headers
    // there: they are loaded even when that costs a page of the file, but
    // not at address 0, where a program loaded at its own addresses
    // cannot be mapped.  The segment being made starts at phdr_index.
    unsigned phdr_index = 0;
    // phdr_index is captured by reference, so a call answers for the segment being closed at that
    // moment and is false for all but the first. start is read only after headers_fit_below has
    // succeeded.
    auto first_headers = [&](unsigned end) {
      kodo_vma start;
      if (phdr_index != 0 || !(abfd->flags & D_PAGED) ||
          !headers_fit_below(sections.data(), end, headers_size, maxpagesize, &start))
        return false;
      return phdr_in_segment || (phdr_segment && (start != 0 || (abfd->flags & DYNAMIC)));
    };

    kodo_section *last_hdr = nullptr;
    kodo_size_type last_size = 0;
    // Tells whether the segment being collected already holds a section that is not read-only; it
    // is set anew when a segment starts.
    bool writable = false;
    unsigned i;
    for (i = 0; i < count; i++) {
      kodo_section *hdr = sections[i];
      bool new_segment;
      if (!last_hdr) {
        if (!(hdr->flags & SEC_READONLY)) writable = true;
        last_hdr = hdr;
        // A thread-local section without contents takes no room in a loadable segment, so the next
        // section may start at the same address. Counting its size would put the segment's end too
        // far and upset the gap tests below.
        last_size = ((hdr->flags & SEC_THREAD_LOCAL) && !(hdr->flags & SEC_LOAD)) ? 0 : hdr->size;
        continue;
      }
      // A segment has one virtual and one physical start, so the distance between the two
      // addresses must be the same for all its sections.
      if (last_hdr->lma - last_hdr->vma != hdr->lma - hdr->vma) {
        new_segment = true;
      } else {
        // The gap must leave at least one whole page unused to be worth a new segment: when the
        // last section ends at 0x401234 with 0x1000 pages, a is 0x403000, so a section at 0x403000
        // splits and one at 0x402ff0 does not.
        kodo_vma a = round_up(last_hdr->lma + last_size, maxpagesize) + maxpagesize;
        // The first comparison rejects an a that wrapped past the top of the address space. The
        // later cases split where contents follow memory-only sections, which would otherwise take
        // file space, and where the first writable section of a paged file lies on another page
        // than the last read-only byte. Read-only data ending at 0x401234 and writable data at
        // 0x401240 share a page, so they stay together.
        if (last_hdr->lma < a && a <= hdr->lma)
          new_segment = true;
        else if (!(last_hdr->flags & (SEC_LOAD | SEC_THREAD_LOCAL)) && (hdr->flags & (SEC_LOAD | SEC_THREAD_LOCAL)))
          new_segment = true;
        else if (!(abfd->flags & D_PAGED))
          new_segment = false;
        else if (!writable && !(hdr->flags & SEC_READONLY) &&
                 round_down(last_hdr->lma + last_size - 1, maxpagesize) != round_down(hdr->lma, maxpagesize))
          new_segment = true;
        else
          new_segment = false;
      }
      // The linker's callback has the last word and is given the choice made above as its default.
      if (info && info->callbacks && info->callbacks->override_segment_assignment)
        new_segment = info->callbacks->override_segment_assignment(info, abfd, hdr, last_hdr, new_segment);
      if (!new_segment) {
        if (!(hdr->flags & SEC_READONLY)) writable = true;
        last_hdr = hdr;
        last_size = ((hdr->flags & SEC_THREAD_LOCAL) && !(hdr->flags & SEC_LOAD)) ? 0 : hdr->size;
        continue;
      }
      // Closes the run [phdr_index, i); hdr itself opens the next one. phdr_index may move only
      // after this call, as both arguments and first_headers depend on it.
      elf_segment_map *m = make_mapping(abfd, sections.data(), phdr_index, i, first_headers(i));
      if (!m) return false;
      *pm = m;
      pm = &m->next;
      writable = !(hdr->flags & SEC_READONLY);
      last_hdr = hdr;
      last_size = ((hdr->flags & SEC_THREAD_LOCAL) && !(hdr->flags & SEC_LOAD)) ? 0 : hdr->size;
      phdr_index = i;
    }
    // The loop makes a segment only when the next one begins, so the last run is still open here.
    // With no allocated sections both values are 0 and nothing is made.
    if (i != phdr_index) {
      elf_segment_map *m = make_mapping(abfd, sections.data(), phdr_index, i, first_headers(i));
      if (!m) return false;
      *pm = m;
      pm = &m->next;
    }

    if (dynsec) {
      elf_segment_map *m = _kodo_elf_make_dynamic_segment(abfd, dynsec);
      if (!m) return false;
      *pm = m;
      pm = &m->next;
    }

    unsigned tls_count = 0;
    kodo_section *first_tls = nullptr;
    for (kodo_section *sec = abfd->sections; sec; sec = sec->next) {
      if ((sec->flags & SEC_LOAD) && strncmp(sec->name, ".note", 5) == 0) {
        unsigned cnt = 1;
        kodo_section *last = sec;
        // Notes are joined only when both are 4-byte aligned and the next starts right where the
        // previous ends, rounded up to 4: after a note at 0x200 of 0x1d bytes the next must be at
        // 0x220. A reader walks a PT_NOTE as one stream of records and would stumble over a larger
        // gap.
        if (sec->alignment_power == 2) {
          while (last->next && last->next->alignment_power == 2 && (last->next->flags & SEC_LOAD) &&
                 strncmp(last->next->name, ".note", 5) == 0 && last->next->vma == round_up(last->vma + last->size, 4)) {
            last = last->next;
            cnt++;
          }
        }
        elf_segment_map *m = new_map(abfd, cnt);
        if (!m) return false;
        m->p_type = PT_NOTE;
        m->count = cnt;
        kodo_section *x = sec;
        for (unsigned k = 0; k < cnt; k++, x = x->next) {
          KODO_ASSERT(!(x->flags & SEC_THREAD_LOCAL));
          m->sections[k] = x;
        }
        *pm = m;
        pm = &m->next;
        // Skips the notes just taken, so that none of them starts a second PT_NOTE.
        sec = last;
      }
      // The count is needed before the PT_TLS entry can be allocated. These sections keep their
      // place in a loadable segment as well.
      if (sec->flags & SEC_THREAD_LOCAL) {
        if (!tls_count) first_tls = sec;
        tls_count++;
      }
    }

    if (tls_count > 0) {
      elf_segment_map *m = new_map(abfd, tls_count);
      if (!m) return false;
      m->p_type = PT_TLS;
      m->p_flags = PF_R;
      m->p_flags_valid = 1;
      m->count = tls_count;
      kodo_section *x = first_tls;
      // Walks tls_count neighbours from the first one. For .tdata, .data, .tbss the count is 2,
      // and the second step meets .data, which shows that the TLS sections are split.
      for (unsigned k = 0; k < tls_count && x; k++, x = x->next) {
        // One segment holds them all: another section between two of them
        // (input flags, a script's placement) cannot be.
        if (!(x->flags & SEC_THREAD_LOCAL)) {
          kodo_error_handler(_("%B: TLS sections are not adjacent: `%A' is between them"), abfd, x);
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
        m->sections[k] = x;
      }
      *pm = m;
      pm = &m->next;
    }

    if (t->eh_frame_hdr) {
      kodo_section *eh = t->eh_frame_hdr->output_section;
      if (eh && (eh->flags & SEC_LOAD)) {
        elf_segment_map *m = new_map(abfd, 1);
        if (!m) return false;
        m->p_type = PT_GNU_EH_FRAME;
        m->count = 1;
        m->sections[0] = eh;
        *pm = m;
        pm = &m->next;
      }
    }

    if (t->stack_flags) {
      elf_segment_map *m = new_map(abfd, 0);
      if (!m) return false;
      // This entry has no sections and no address; only its flags carry meaning, so they are
      // marked valid to keep layout from deriving others.
      m->p_type = PT_GNU_STACK;
      m->p_flags = t->stack_flags;
      m->p_flags_valid = 1;
      *pm = m;
      pm = &m->next;
    }

    if (info && info->relro) {
      for (elf_segment_map *m = mfirst; m; m = m->next) {
        if (m->p_type != PT_LOAD || m->count == 0) continue;
        kodo_section *last = m->sections[m->count - 1];
        kodo_vma vaddr = m->sections[0]->vma;
        // Despite its name this is the extent in memory up to the end of the last section,
        // memory-only sections included.
        kodo_vma filesz = last->vma - vaddr + last->size;
        // Picks the loadable segment that starts inside the relro range and reaches its end. For a
        // range of 0x3df0 to 0x4000, a segment from 0x3df0 to 0x4010 qualifies. The new entry
        // stays without sections; its addresses and sizes are filled in once the loadable segments
        // are laid out.
        if (vaddr < info->relro_end && vaddr >= info->relro_start && vaddr + filesz >= info->relro_end) {
          elf_segment_map *r = new_map(abfd, 0);
          if (!r) return false;
          r->p_type = PT_GNU_RELRO;
          r->p_flags = PF_R;
          r->p_flags_valid = 1;
          *pm = r;
          pm = &r->next;
          break;
        }
      }
    }
    t->segment_map = mfirst;
  }

  // Compacts each section array in place; j never passes k, so no entry is overwritten before it
  // is read. Going through the address of the link lets an entry be unhooked without a pointer to
  // its predecessor.
  for (elf_segment_map **mp = &t->segment_map; *mp;) {
    elf_segment_map *m = *mp;
    unsigned j = 0;
    for (unsigned k = 0; k < m->count; k++) {
      kodo_section *sec = m->sections[k];
      if ((sec->flags & SEC_EXCLUDE) || (m->p_type == PT_LOAD && !(sec->flags & SEC_ALLOC))) continue;
      m->sections[j++] = sec;
    }
    m->count = j;
    // Only an automatically built map loses its empty loadable segments. In a map that was
    // supplied, an entry without sections may be intended and is kept.
    if (built && m->p_type == PT_LOAD && m->count == 0) {
      *mp = m->next;
      continue;
    }
    mp = &m->next;
  }

  // The hook can add or remove entries, so the headers are counted only after it has run.
  if (bed->modify_segment_map && !bed->modify_segment_map(abfd, info)) return false;

  unsigned count = 0;
  for (elf_segment_map *m = t->segment_map; m; m = m->next) count++;
  // Replaces the earlier estimate with the size of the real map, which layout later checks against
  // its own count.
  t->program_header_size = static_cast<uint64_t>(count) * bed->size_info->sizeof_phdr;
  return true;
}

// Gives the bytes to leave free at the start of the file. A relocatable link has no program
// headers, so only the ELF header counts. Otherwise the size comes from an earlier result, then
// from an existing map, and last from the estimate; it is stored so that later calls and the
// mapping agree with it. In a 64-bit file with ten headers that is 64 + 10 * 56 = 624.
int _kodo_elf_sizeof_headers(kodo_file *abfd, kodo_link_info *info) {
  const elf_backend_data *bed = bed_of(abfd);
  int ret = bed->size_info->sizeof_ehdr;
  if (!info || !info->relocatable) {
    elf_obj_tdata *t = elf_tdata(abfd);
    uint64_t phdr_size = t->program_header_size;
    if (phdr_size == ~uint64_t{0}) {
      unsigned count = 0;
      for (elf_segment_map *m = t->segment_map; m; m = m->next) count++;
      if (count)
        phdr_size = static_cast<uint64_t>(count) * bed->size_info->sizeof_phdr;
      else
        phdr_size = get_program_header_size(abfd, info);
    }
    t->program_header_size = phdr_size;
    ret += static_cast<int>(phdr_size);
  }
  return ret;
}

// ----------------------------------------------------- layout of segments

namespace {

void print_segment_map(const elf_segment_map *m) {
  const char *pt = get_segment_type(static_cast<unsigned>(m->p_type));
  char buf[32];
  if (!pt) {
    // Types without a name are shown relative to the start of their reserved range, so 0x60000005
    // prints as LOOS+0000005, and anything outside both ranges as plain hexadecimal.
    if (m->p_type >= PT_LOPROC && m->p_type <= PT_HIPROC)
      snprintf(buf, sizeof buf, "LOPROC+%7.7x", static_cast<unsigned>(m->p_type - PT_LOPROC));
    else if (m->p_type >= PT_LOOS && m->p_type < PT_LOPROC)
      snprintf(buf, sizeof buf, "LOOS+%7.7x", static_cast<unsigned>(m->p_type - PT_LOOS));
    else
      snprintf(buf, sizeof buf, "%8.8x", static_cast<unsigned>(m->p_type));
    pt = buf;
  }
  // Flushing stdout first keeps this output behind earlier messages when both streams go to the
  // same place.
  fflush(stdout);
  fprintf(stderr, "%s:", pt);
  for (unsigned j = 0; j < m->count; j++) fprintf(stderr, " %s", m->sections[j]->name);
  putc('\n', stderr);
  fflush(stderr);
}

// Whether header H lies in the loadable segment P.  A thread-local section
// without contents takes no room in P (only the PT_TLS segment holds it);
// after an alignment gap its address may lie past P's end, so only its start
// is checked against P's start.
bool section_in_segment(const elf_internal_shdr *h, const elf_internal_phdr *p) {
  // Only a section with contents has to lie within the segment's bytes in the file.
  if (h->sh_type != SHT_NOBITS &&
      !(h->sh_offset >= p->p_offset && h->sh_offset + h->sh_size <= p->p_offset + p->p_filesz))
    return false;
  if (!(h->sh_flags & SHF_ALLOC)) return true;
  if (h->sh_addr < p->p_vaddr) return false;
  if (h->sh_type == SHT_NOBITS && (h->sh_flags & SHF_TLS)) return true;
  // Subtracting the start first cannot wrap, as the line before last has ruled out a lower
  // address, whereas adding address and size could at the top of the address space.
  return h->sh_addr - p->p_vaddr + h->sh_size <= p->p_memsz;
}

// Reports that no segment can hold the headers where they must be; false.
bool no_room_for_headers(kodo_file *abfd) {
  kodo_error_handler(_("%B: Not enough room for program headers, try linking with -N"), abfd);
  kodo_set_error(kodo_error_bad_value);
  return false;
}

// Walks the segment map and the program-header array in step, with off as the running file offset,
// and gives each section of a loadable segment its file position. For each segment it sets the
// addresses and alignment, makes room for the headers, adds the sections and checks the result.
// The next free offset is left in next_file_pos for the second pass.
bool assign_file_positions_for_load_sections(kodo_file *abfd, kodo_link_info *link_info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  // Without a link the map is completed here; in a link it is used as it stands.
  if (!link_info && !_kodo_elf_map_sections_to_segments(abfd, link_info)) return false;

  unsigned alloc = 0;
  kodo_vma header_pad = 0;
  bool phdr = false, loaded = false;
  for (elf_segment_map *m = t->segment_map; m; m = m->next) {
    alloc++;
    if (m->header_size > header_pad) header_pad = m->header_size;
    phdr |= m->p_type == PT_PHDR;
    loaded |= m->p_type == PT_LOAD && m->includes_phdrs;
  }
  // The loader of a linked program reads the program headers where
  // PT_PHDR says, which only a loadable segment can give.
  if (link_info && phdr && !loaded) return no_room_for_headers(abfd);
  unsigned phsz = bed->size_info->sizeof_phdr;
  elf_internal_ehdr *h = &t->elf_header;
  h->e_phoff = bed->size_info->sizeof_ehdr;
  h->e_phentsize = phsz;
  // The header count is fixed from here on: a program header that later proves useless is turned
  // into PT_NULL, not removed.
  h->e_phnum = alloc;
  if (t->program_header_size == ~uint64_t{0}) {
    t->program_header_size = static_cast<uint64_t>(alloc) * phsz;
  } else {
    KODO_ASSERT(t->program_header_size >= static_cast<uint64_t>(alloc) * phsz);
    KODO_ASSERT(t->program_header_size % phsz == 0);
  }
  if (alloc == 0) {
    t->next_file_pos = bed->size_info->sizeof_ehdr;
    return true;
  }
  uint64_t nphdrs = t->program_header_size / phsz;
  if (nphdrs < alloc) nphdrs = alloc;
  // The array is zeroed, so entries beyond the mapped segments are PT_NULL. It needs at least
  // alloc entries, because the loop below fills one for each map entry.
  auto *phdrs = static_cast<elf_internal_phdr *>(kodo_zalloc2(abfd, nphdrs, sizeof(elf_internal_phdr)));
  if (!phdrs) return false;
  t->phdr = phdrs;

  // A file that is not demand paged gets a page size of 1, so only the alignment of its sections
  // affects the offsets.
  kodo_vma maxpagesize = (abfd->flags & D_PAGED) ? bed->maxpagesize : 1;
  if (maxpagesize == 0) maxpagesize = 1;
  kodo_file_ptr off = bed->size_info->sizeof_ehdr + static_cast<kodo_file_ptr>(alloc) * phsz;
  // header_pad becomes what is left of the largest header size asked for after the real headers.
  // With 64 + 4 * 56 = 288 bytes of headers and 0x300 asked for, the pad is 0x1e0 and off becomes
  // 0x300.
  if (header_pad < static_cast<kodo_vma>(off))
    header_pad = 0;
  else
    header_pad -= static_cast<kodo_vma>(off);
  off += static_cast<kodo_file_ptr>(header_pad);

  elf_internal_phdr *p = phdrs;
  unsigned j = 0;
  // p and m must advance together: the second pass pairs headers with map entries by position too.
  for (elf_segment_map *m = t->segment_map; m; m = m->next, p++, j++) {
    // Addresses may have changed since the map was made, so the sections are sorted again. The
    // notes of a core file keep their order, as the first one stands for the whole segment.
    if (m->count > 1 && !(h->e_type == ET_CORE && m->p_type == PT_NOTE))
      std::stable_sort(m->sections, m->sections + m->count, elf_sort_sections_less);

    // Sections follow the headers only in a loadable segment.
    if ((m->includes_filehdr || m->includes_phdrs) && m->count > 0 && m->p_type != PT_LOAD) {
      kodo_error_handler(_("%B: segment %u holds the headers and sections but is not loadable"), abfd, j);
      kodo_set_error(kodo_error_bad_value);
      return false;
    }
    p->p_type = m->p_type;
    p->p_flags = m->p_flags;
    if (m->count == 0)
      p->p_vaddr = 0;
    else
      p->p_vaddr = m->sections[0]->vma - m->p_vaddr_offset;
    if (m->p_paddr_valid)
      p->p_paddr = m->p_paddr;
    else if (m->count == 0)
      p->p_paddr = 0;
    else
      p->p_paddr = m->sections[0]->lma - m->p_vaddr_offset;

    if (p->p_type == PT_LOAD && (abfd->flags & D_PAGED)) {
      // An explicit alignment also replaces maxpagesize for the loadable segments that come after
      // this one.
      if (m->p_align_valid) maxpagesize = m->p_align;
      p->p_align = maxpagesize;
    } else if (m->p_align_valid) {
      p->p_align = m->p_align;
    } else if (m->count == 0) {
      p->p_align = uint64_t{1} << bed->size_info->log_file_align;
    } else {
      // Starts at 0 and is raised to the largest section alignment as the sections are added.
      p->p_align = 0;
    }

    bool no_contents = false;
    kodo_file_ptr off_adjust = 0;
    if (p->p_type == PT_LOAD && m->count > 0) {
      kodo_vma align;
      if (m->p_align_valid) {
        align = p->p_align;
      } else {
        unsigned align_power = 0;
        for (unsigned i = 0; i < m->count; i++) align_power = std::max(align_power, m->sections[i]->alignment_power);
        align = kodo_vma{1} << align_power;
      }
      if (align < maxpagesize) align = maxpagesize;
      // Must come before the test below, which looks at sh_type to find out whether the segment
      // has anything in the file.
      for (unsigned i = 0; i < m->count; i++)
        if (!(m->sections[i]->flags & (SEC_LOAD | SEC_HAS_CONTENTS))) hdr_of(m->sections[i])->sh_type = SHT_NOBITS;
      no_contents = true;
      for (unsigned i = 0; i < m->count; i++)
        if (hdr_of(m->sections[i])->sh_type != SHT_NOBITS) {
          no_contents = false;
          break;
        }
      // Moves off forward until it agrees with the first section's address. For off 0x1e10,
      // address 0x403000 and alignment 0x1000 the bias is 0x1f0 and the segment starts at offset
      // 0x2000.
      off_adjust = static_cast<kodo_file_ptr>(vma_page_aligned_bias(m->sections[0]->vma, off, align));
      off += off_adjust;
      // A segment without file contents moves only its own p_offset.
      if (!no_contents) off_adjust = 0;
    } else if (p->p_type == PT_DYNAMIC && m->count > 1 && strcmp(m->sections[0]->name, ".dynamic") != 0) {
      kodo_error_handler(_("%B: The first section in the PT_DYNAMIC segment is not the .dynamic section"), abfd);
      kodo_set_error(kodo_error_bad_value);
      return false;
    } else if (p->p_type == PT_NOTE) {
      for (unsigned i = 0; i < m->count; i++) hdr_of(m->sections[i])->sh_type = SHT_NOTE;
    }

    p->p_offset = 0;
    p->p_filesz = 0;
    p->p_memsz = 0;
    if (m->includes_filehdr) {
      if (!m->p_flags_valid) p->p_flags |= PF_R;
      p->p_filesz = bed->size_info->sizeof_ehdr;
      p->p_memsz = bed->size_info->sizeof_ehdr;
      if (m->count > 0) {
        // The headers lie directly below the first section, so the segment start moves down by
        // off: a section at 0x400238 with off 0x238 gives 0x400000. An address smaller than off
        // would wrap below 0.
        if (p->p_vaddr < static_cast<kodo_vma>(off)) return no_room_for_headers(abfd);
        p->p_vaddr -= static_cast<kodo_vma>(off);
        if (!m->p_paddr_valid) p->p_paddr -= static_cast<kodo_vma>(off);
      }
    }
    if (m->includes_phdrs) {
      if (!m->p_flags_valid) p->p_flags |= PF_R;
      if (!m->includes_filehdr) {
        // Without the file header the segment starts just behind it in the file, so the address
        // drops by that much less. With off 0x238 and an ELF header of 0x40 bytes it moves down by
        // 0x1f8.
        p->p_offset = bed->size_info->sizeof_ehdr;
        if (m->count > 0) {
          p->p_vaddr -= static_cast<kodo_vma>(off) - p->p_offset;
          if (!m->p_paddr_valid) p->p_paddr -= static_cast<kodo_vma>(off) - p->p_offset;
        }
      }
      p->p_filesz += static_cast<uint64_t>(alloc) * phsz;
      p->p_memsz += static_cast<uint64_t>(alloc) * phsz;
      if (m->count) {
        p->p_filesz += header_pad;
        p->p_memsz += header_pad;
      }
    }

    if (p->p_type == PT_LOAD || (p->p_type == PT_NOTE && abfd->format == kodo_core)) {
      if (!m->includes_filehdr && !m->includes_phdrs) {
        p->p_offset = static_cast<uint64_t>(off);
      } else {
        // The bytes between the end of the headers and the first section belong to the segment
        // too. Counting them makes the address at the segment's current end match the first
        // section's, so its gap below comes out as 0. Without contents only the memory size grows.
        kodo_file_ptr adjust = off - static_cast<kodo_file_ptr>(p->p_offset + p->p_filesz);
        if (!no_contents) p->p_filesz += static_cast<uint64_t>(adjust);
        p->p_memsz += static_cast<uint64_t>(adjust);
      }
    }

    for (unsigned i = 0; i < m->count; i++) {
      kodo_section *sec = m->sections[i];
      elf_internal_shdr *this_hdr = hdr_of(sec);
      kodo_vma align = kodo_vma{1} << sec->alignment_power;
      // Selects the sections that take up memory in this segment. A thread-local section without
      // contents does so in PT_TLS but not in PT_LOAD.
      if ((p->p_type == PT_LOAD || p->p_type == PT_TLS) &&
          (this_hdr->sh_type != SHT_NOBITS ||
           ((this_hdr->sh_flags & SHF_ALLOC) && (!(this_hdr->sh_flags & SHF_TLS) || p->p_type == PT_TLS)))) {
        // The gap from the segment's current end to this section. A negative gap is an overlap: it
        // is reported, counted as 0, and layout carries on.
        kodo_signed_vma adjust = static_cast<kodo_signed_vma>(sec->vma - (p->p_vaddr + p->p_memsz));
        if (adjust < 0) {
          kodo_error_handler(_("%B: section %A vma 0x%lx overlaps previous sections"), abfd, sec,
                             static_cast<unsigned long>(sec->vma));
          adjust = 0;
        }
        p->p_memsz += static_cast<uint64_t>(adjust);
        // The load address is derived from the segment's physical start, so it follows a p_paddr
        // that was set explicitly.
        sec->lma = p->p_paddr + p->p_memsz;
        if (this_hdr->sh_type != SHT_NOBITS) {
          // A segment maps one unbroken stretch of the file, so contents placed behind memory-only
          // sections need real bytes for those sections as well. With 0x100 bytes in the file,
          // 0x300 in memory and no further gap, 0x200 zeros are written at off before the section.
          if (p->p_filesz + static_cast<uint64_t>(adjust) < p->p_memsz) {
            // Contents after memory-only sections: the gap takes file space.
            adjust = static_cast<kodo_signed_vma>(p->p_memsz - p->p_filesz);
            std::vector<unsigned char> zeros(static_cast<size_t>(adjust), 0);
            if (kodo_seek(abfd, off, SEEK_SET) != 0 || kodo_bwrite(zeros.data(), zeros.size(), abfd) != zeros.size())
              return false;
          }
          off += adjust;
          p->p_filesz += static_cast<uint64_t>(adjust);
        }
      }
      if (p->p_type == PT_NOTE && abfd->format == kodo_core) {
        // In a core file only the first section of a PT_NOTE takes file space and sets the
        // segment's size; the others are emptied. The memory size is 0 because notes are not part
        // of the process image.
        if (i == 0) {
          this_hdr->sh_offset = static_cast<uint64_t>(off);
          sec->filepos = off;
          off += static_cast<kodo_file_ptr>(this_hdr->sh_size);
          p->p_filesz = this_hdr->sh_size;
          p->p_memsz = 0;
          p->p_align = 1;
        } else {
          sec->filepos = 0;
          sec->size = 0;
          sec->flags = 0;
          continue;
        }
      } else {
        // Only loadable segments hand out file positions. PT_DYNAMIC, PT_TLS and the like cover
        // sections placed by a PT_LOAD, which may come later in the map, so their offsets wait for
        // the second pass.
        if (p->p_type == PT_LOAD) {
          this_hdr->sh_offset = static_cast<uint64_t>(off);
          sec->filepos = off;
          if (this_hdr->sh_type != SHT_NOBITS) off += static_cast<kodo_file_ptr>(this_hdr->sh_size);
        }
        if (this_hdr->sh_type != SHT_NOBITS) {
          p->p_filesz += this_hdr->sh_size;
          if (this_hdr->sh_flags & SHF_ALLOC) p->p_memsz += this_hdr->sh_size;
        } else if (this_hdr->sh_flags & SHF_ALLOC) {
          // With .tdata of 0x10 bytes and .tbss of 0x20, the PT_TLS ends up with 0x10 bytes in the
          // file and 0x30 in memory, while the loadable segment grows by 0x10 only.
          if (p->p_type == PT_TLS || !(this_hdr->sh_flags & SHF_TLS)) p->p_memsz += this_hdr->sh_size;
        }
        if (align > p->p_align && !m->p_align_valid && !(p->p_type == PT_LOAD && (abfd->flags & D_PAGED)))
          p->p_align = align;
      }
      // Permissions are the union over the sections: readable in any case, executable or writable
      // as soon as one section is.
      if (!m->p_flags_valid) {
        p->p_flags |= PF_R;
        if (this_hdr->sh_flags & SHF_EXECINSTR) p->p_flags |= PF_X;
        if (this_hdr->sh_flags & SHF_WRITE) p->p_flags |= PF_W;
      }
    }
    // Takes back the alignment bytes of a segment without contents, so it leaves no hole in the
    // file; for others off_adjust is 0 by now.
    off -= off_adjust;

    if (p->p_type == PT_LOAD && abfd->format != kodo_core) {
      for (unsigned i = 0; i < m->count; i++) {
        kodo_section *sec = m->sections[i];
        elf_internal_shdr *this_hdr = hdr_of(sec);
        // Empty sections are exempt, since they occupy nothing that could lie outside the segment.
        if (this_hdr->sh_size != 0 && !section_in_segment(this_hdr, p)) {
          kodo_error_handler(_("%B: section `%A' can't be allocated in segment %d"), abfd, sec, j);
          print_segment_map(m);
          kodo_set_error(kodo_error_bad_value);
          return false;
        }
      }
    }
  }
  t->next_file_pos = off;
  return true;
}

// Places the sections that no loadable segment holds, completes the program headers that depend on
// final positions, and writes the headers. It needs the file positions, t->phdr and next_file_pos
// set by the first pass.
bool assign_file_positions_for_non_load_sections(kodo_file *abfd, kodo_link_info *link_info) {
  elf_obj_tdata *t = elf_tdata(abfd);
  const elf_backend_data *bed = bed_of(abfd);
  kodo_file_ptr off = t->next_file_pos;
  // Entry 0 of an ELF section table is the reserved null section, so the loop starts at 1.
  for (unsigned i = 1; i < t->num_elf_sections; i++) {
    elf_internal_shdr *hdr = t->elf_sect_ptr[i];
    // A non-zero file position shows that the first pass has placed the section; it must then
    // agree with the header.
    if (hdr->section && (hdr->section->filepos != 0 || (hdr->sh_type == SHT_NOBITS && !hdr->contents))) {
      KODO_ASSERT(hdr->sh_offset == static_cast<uint64_t>(hdr->section->filepos));
    } else if (hdr->sh_flags & SHF_ALLOC) {
      if (hdr->sh_size != 0)
        kodo_error_handler(_("%B: warning: allocated section `%s' not in segment"), abfd,
                           hdr->section ? hdr->section->name : "*unknown*");
      kodo_vma page = ((abfd->flags & D_PAGED) && hdr->sh_size) ? bed->maxpagesize : hdr->sh_addralign;
      // Even outside a segment, an allocated section keeps its offset in step with its address
      // modulo the page size.
      off += static_cast<kodo_file_ptr>(vma_page_aligned_bias(hdr->sh_addr, off, page));
      off = _kodo_elf_assign_file_position_for_section(hdr, off, false);
    } else if (((hdr->sh_type == SHT_REL || hdr->sh_type == SHT_RELA) && !hdr->section) || i == t->symtab_section ||
               i == t->symtab_shndx_section || i == t->strtab_section) {
      // All ones marks the position as not assigned; these sections take no space from off here.
      hdr->sh_offset = ~uint64_t{0};
    } else {
      off = _kodo_elf_assign_file_position_for_section(hdr, off, true);
    }
  }

  elf_internal_phdr *phdrs = t->phdr;
  unsigned phsz = bed->size_info->sizeof_phdr;
  kodo_vma filehdr_vaddr = 0, filehdr_paddr = 0;
  // These values serve when no loadable segment holds the program headers, for instance 0x1000 +
  // 0x40 = 0x1040.
  kodo_vma phdrs_vaddr = bed->maxpagesize + bed->size_info->sizeof_ehdr, phdrs_paddr = 0;
  bool have_phdrs = false;
  elf_internal_phdr *p = phdrs;
  // Finds where the headers are mapped in memory before the next loop needs it. The first loadable
  // segment with the program headers decides their address.
  for (elf_segment_map *m = t->segment_map; m; m = m->next, p++) {
    if (p->p_type != PT_LOAD) continue;
    if (m->includes_filehdr) {
      filehdr_vaddr = p->p_vaddr;
      filehdr_paddr = p->p_paddr;
      if (!have_phdrs && m->includes_phdrs) {
        have_phdrs = true;
        phdrs_vaddr = p->p_vaddr + bed->size_info->sizeof_ehdr;
        phdrs_paddr = p->p_paddr + bed->size_info->sizeof_ehdr;
      }
    } else if (!have_phdrs && m->includes_phdrs) {
      have_phdrs = true;
      phdrs_vaddr = p->p_vaddr;
      phdrs_paddr = p->p_paddr;
    }
  }

  p = phdrs;
  for (elf_segment_map *m = t->segment_map; m; m = m->next, p++) {
    if (p->p_type == PT_GNU_RELRO) {
      KODO_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
      elf_internal_phdr *lp = phdrs;
      unsigned n = t->elf_header.e_phnum;
      elf_internal_phdr *found = nullptr;
      for (unsigned k = 0; k < n; k++, lp++) {
        if (lp->p_type != PT_LOAD) continue;
        // In a link the segment is found by the relro range, this time measured by its bytes in
        // the file. Otherwise there is no range to go by, and the one with the same physical
        // address is taken.
        if (link_info) {
          if (lp->p_vaddr >= link_info->relro_start && lp->p_vaddr < link_info->relro_end &&
              lp->p_vaddr + lp->p_filesz >= link_info->relro_end) {
            found = lp;
            break;
          }
        } else if (lp->p_paddr == p->p_paddr) {
          found = lp;
          break;
        }
      }
      if (found) {
        p->p_vaddr = found->p_vaddr;
        p->p_paddr = found->p_paddr;
        p->p_offset = found->p_offset;
        if (link_info) {
          // The protected part runs from the start of the loadable segment to relro_end, not to
          // the end of the segment.
          p->p_filesz = link_info->relro_end - found->p_vaddr;
        } else {
          if (!m->p_size_valid) _kodo_abort(__FILE__, __LINE__, "assign_file_positions_for_non_load_sections");
          p->p_filesz = m->p_size;
        }
        p->p_memsz = p->p_filesz;
        p->p_align = 1;
        // The range is read-only once relocation is done, so the write permission of the
        // underlying segment is dropped.
        p->p_flags = found->p_flags & ~static_cast<uint64_t>(PF_W);
      } else {
        // No segment matches, so the entry becomes PT_NULL; taking it out would shift the headers
        // after it against e_phnum and the map.
        memset(p, 0, sizeof *p);
        p->p_type = PT_NULL;
      }
    } else if (m->count != 0) {
      if (p->p_type != PT_LOAD && (p->p_type != PT_NOTE || abfd->format != kodo_core)) {
        KODO_ASSERT(!m->includes_filehdr && !m->includes_phdrs);
        // The file image ends with the last section that has contents: a
        // section without contents (.tbss in PT_TLS) may have been given no
        // file position by any loadable segment.
        p->p_offset = static_cast<uint64_t>(m->sections[0]->filepos);
        uint64_t end = p->p_offset;
        for (unsigned i = 0; i < m->count; i++) {
          const elf_internal_shdr *sh = hdr_of(m->sections[i]);
          if (sh->sh_type != SHT_NOBITS)
            end = std::max(end, static_cast<uint64_t>(m->sections[i]->filepos) + sh->sh_size);
        }
        p->p_filesz = end - p->p_offset;
      }
    } else if (m->includes_filehdr) {
      // A segment without sections has no address of its own and takes that of the mapped headers.
      // This is how PT_PHDR gets its final address.
      p->p_vaddr = filehdr_vaddr;
      if (!m->p_paddr_valid) p->p_paddr = filehdr_paddr;
    } else if (m->includes_phdrs) {
      p->p_vaddr = phdrs_vaddr;
      if (!m->p_paddr_valid) p->p_paddr = phdrs_paddr;
    }
  }
  t->next_file_pos = off;

  // The backend sees the headers complete and can still alter them, as nothing has been written
  // yet.
  if (bed->modify_program_headers && !bed->modify_program_headers(abfd, link_info)) return false;
  uint64_t count = phdrs ? t->program_header_size / phsz : 0;
  // The headers go directly behind the ELF header, the place e_phoff names.
  if (kodo_seek(abfd, bed->size_info->sizeof_ehdr, SEEK_SET) != 0 ||
      bed->size_info->write_out_phdrs(abfd, phdrs, static_cast<unsigned>(count)) != 0)
    return false;
  return true;
}

}  // namespace

// The order is fixed: the second step reads the positions and the header array that the first one
// sets up. A failure in either stops the layout.
bool assign_file_positions_for_segments(kodo_file *abfd, kodo_link_info *link_info) {
  if (!assign_file_positions_for_load_sections(abfd, link_info)) return false;
  return assign_file_positions_for_non_load_sections(abfd, link_info);
}
