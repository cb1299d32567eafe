// The ELF part of the dumper's private-header report: program headers, the
// dynamic section and the symbol-version tables.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "kodo/elf-kodo.h"

namespace {

// A null return is a normal answer: print_dynamic_section then asks the back end for a name and at
// last prints the number. Names are the DT_ constants without their prefix.
const char *dynamic_tag_name(uint64_t tag) {
  switch (tag) {
    case DT_NEEDED: return "NEEDED";
    case DT_PLTRELSZ: return "PLTRELSZ";
    case DT_PLTGOT: return "PLTGOT";
    case DT_HASH: return "HASH";
    case DT_STRTAB: return "STRTAB";
    case DT_SYMTAB: return "SYMTAB";
    case DT_RELA: return "RELA";
    case DT_RELASZ: return "RELASZ";
    case DT_RELAENT: return "RELAENT";
    case DT_STRSZ: return "STRSZ";
    case DT_SYMENT: return "SYMENT";
    case DT_INIT: return "INIT";
    case DT_FINI: return "FINI";
    case DT_SONAME: return "SONAME";
    case DT_RPATH: return "RPATH";
    case DT_SYMBOLIC: return "SYMBOLIC";
    case DT_REL: return "REL";
    case DT_RELSZ: return "RELSZ";
    case DT_RELENT: return "RELENT";
    case DT_PLTREL: return "PLTREL";
    case DT_DEBUG: return "DEBUG";
    case DT_TEXTREL: return "TEXTREL";
    case DT_JMPREL: return "JMPREL";
    case DT_BIND_NOW: return "BIND_NOW";
    case DT_INIT_ARRAY: return "INIT_ARRAY";
    case DT_FINI_ARRAY: return "FINI_ARRAY";
    case DT_INIT_ARRAYSZ: return "INIT_ARRAYSZ";
    case DT_FINI_ARRAYSZ: return "FINI_ARRAYSZ";
    case DT_RUNPATH: return "RUNPATH";
    case DT_FLAGS: return "FLAGS";
    case DT_PREINIT_ARRAY: return "PREINIT_ARRAY";
    case DT_PREINIT_ARRAYSZ: return "PREINIT_ARRAYSZ";
    case DT_CHECKSUM: return "CHECKSUM";
    case DT_PLTPADSZ: return "PLTPADSZ";
    case DT_MOVEENT: return "MOVEENT";
    case DT_MOVESZ: return "MOVESZ";
    case DT_FEATURE: return "FEATURE";
    case DT_POSFLAG_1: return "POSFLAG_1";
    case DT_SYMINSZ: return "SYMINSZ";
    case DT_SYMINENT: return "SYMINENT";
    case DT_GNU_HASH: return "GNU_HASH";
    case DT_CONFIG: return "CONFIG";
    case DT_DEPAUDIT: return "DEPAUDIT";
    case DT_AUDIT: return "AUDIT";
    case DT_PLTPAD: return "PLTPAD";
    case DT_MOVETAB: return "MOVETAB";
    case DT_SYMINFO: return "SYMINFO";
    case DT_VERSYM: return "VERSYM";
    case DT_RELACOUNT: return "RELACOUNT";
    case DT_RELCOUNT: return "RELCOUNT";
    case DT_FLAGS_1: return "FLAGS_1";
    case DT_VERDEF: return "VERDEF";
    case DT_VERDEFNUM: return "VERDEFNUM";
    case DT_VERNEED: return "VERNEED";
    case DT_VERNEEDNUM: return "VERNEEDNUM";
    case DT_AUXILIARY: return "AUXILIARY";
    case DT_USED: return "USED";
    case DT_FILTER: return "FILTER";
    default: return nullptr;
  }
}

// Only for these tags is d_val an offset into the linked string table; the values of the others
// are printed in hex. A tag added here must hold such an offset, because print_dynamic_section
// gives up with false when the lookup of its string fails.
bool string_valued(uint64_t tag) {
  switch (tag) {
    case DT_NEEDED:
    case DT_SONAME:
    case DT_RPATH:
    case DT_RUNPATH:
    case DT_CONFIG:
    case DT_DEPAUDIT:
    case DT_AUDIT:
    case DT_AUXILIARY:
    case DT_FILTER: return true;
    default: return false;
  }
}

void print_program_headers(kodo_file *abfd, FILE *f) {
  elf_obj_tdata *t = elf_tdata(abfd);
  if (!t->phdr) return;
  fprintf(f, _("\nProgram Header:\n"));
  for (unsigned i = 0; i < t->elf_header.e_phnum; i++) {
    const elf_internal_phdr *p = &t->phdr[i];
    const char *pt = get_segment_type(static_cast<unsigned>(p->p_type));
    // "0x", 16 hex digits and the final null take 19 bytes, so a 64-bit type fits. The buffer is
    // declared outside the test because pt may still point to it in the fprintf below.
    char buf[20];
    if (!pt) {
      snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(p->p_type));
      pt = buf;
    }
    fprintf(f, "%8s off    0x", pt);
    kodo_fprintf_vma(abfd, f, p->p_offset);
    fprintf(f, " vaddr 0x");
    kodo_fprintf_vma(abfd, f, p->p_vaddr);
    fprintf(f, " paddr 0x");
    kodo_fprintf_vma(abfd, f, p->p_paddr);
    // The alignment is shown as a power of two: 0x1000 prints as 2**12.
    fprintf(f, " align 2**%u\n", kodo_log2(p->p_align));
    fprintf(f, "         filesz 0x");
    kodo_fprintf_vma(abfd, f, p->p_filesz);
    fprintf(f, " memsz 0x");
    kodo_fprintf_vma(abfd, f, p->p_memsz);
    fprintf(f, " flags %c%c%c", (p->p_flags & PF_R) ? 'r' : '-', (p->p_flags & PF_W) ? 'w' : '-',
            (p->p_flags & PF_X) ? 'x' : '-');
    // Bits 1, 2 and 4 have been shown as x, w and r, and whatever is left follows in hex. Flags of
    // 0x100005 print as "r-x 100000".
    if (p->p_flags & ~static_cast<uint64_t>(7))
      fprintf(f, " %lx", static_cast<unsigned long>(p->p_flags & ~static_cast<uint64_t>(7)));
    fprintf(f, "\n");
  }
}

// A file with no .dynamic section is a success with no output. A false return can come after part
// of the section has been printed, and each exit past the read has to free dynbuf.
bool print_dynamic_section(kodo_file *abfd, FILE *f) {
  kodo_section *s = kodo_get_section_by_name(abfd, ".dynamic");
  if (!s) return true;
  fprintf(f, _("\nDynamic Section:\n"));
  unsigned char *dynbuf = nullptr;
  if (!kodo_malloc_and_get_section(abfd, s, &dynbuf)) {
    free(dynbuf);
    return false;
  }
  int elfsec = _kodo_elf_section_from_kodo_section(abfd, s);
  if (elfsec == static_cast<int>(SHN_BAD)) {
    free(dynbuf);
    return false;
  }
  // The sh_link of the dynamic section is the index of the string table that its string-valued
  // entries point into.
  unsigned shlink = elf_tdata(abfd)->elf_sect_ptr[elfsec]->sh_link;
  const elf_backend_data *bed = get_elf_backend_data(abfd);
  size_t extdynsize = bed->size_info->sizeof_dyn;
  // Testing the end of the entry, not its start, keeps a cut-off last entry from being read. With
  // 16-byte entries and a size of 40, offsets 0 and 16 are read, and 32 is not because 48 is past
  // the end.
  for (kodo_size_type off = 0; off + extdynsize <= s->size; off += extdynsize) {
    elf_internal_dyn dyn;
    bed->size_info->swap_dyn_in(abfd, dynbuf + off, &dyn);
    // DT_NULL ends the array, so padding entries after it are not shown.
    if (dyn.d_tag == DT_NULL) break;
    const char *name = dynamic_tag_name(dyn.d_tag);
    char ab[20];
    if (!name && bed->get_target_dtag) name = bed->get_target_dtag(dyn.d_tag);
    // An empty name from the back end counts as no name, so the tag still shows up as a number.
    if (!name || !*name) {
      snprintf(ab, sizeof ab, "0x%lx", static_cast<unsigned long>(dyn.d_tag));
      name = ab;
    }
    fprintf(f, "  %-20s ", name);
    if (string_valued(dyn.d_tag)) {
      // The lookup takes a 32-bit offset. Without this test a value of 0x100000001 would be cut to
      // 1 and print a wrong string.
      const char *string = dyn.d_val > 0xffffffffu
                               ? nullptr
                               : kodo_elf_string_from_elf_section(abfd, shlink, static_cast<unsigned>(dyn.d_val));
      if (!string) {
        free(dynbuf);
        return false;
      }
      fprintf(f, "%s", string);
    } else {
      fprintf(f, "0x");
      kodo_fprintf_vma(abfd, f, dyn.d_val);
    }
    fprintf(f, "\n");
  }
  free(dynbuf);
  return true;
}

}  // namespace

// The parts come in a fixed order, and the first failure ends the report with what has been
// printed so far. A file that is not ELF has nothing to print and counts as a success.
bool _kodo_elf_print_private_kodo_data(kodo_file *abfd, FILE *f) {
  if (!is_elf_file(abfd)) return true;
  print_program_headers(abfd, f);
  if (!print_dynamic_section(abfd, f)) return false;
  elf_obj_tdata *t = elf_tdata(abfd);
  // A nonzero section index with no table in memory means that the versions have not been read
  // yet. One call reads them, so it is made when either table is missing, and tables already read
  // are used again.
  if ((t->dynverdef_section != 0 && !t->verdef) || (t->dynverref_section != 0 && !t->verref)) {
    if (!_kodo_elf_slurp_version_tables(abfd, false)) return false;
  }
  if (t->dynverdef_section != 0) {
    fprintf(f, _("\nVersion definitions:\n"));
    for (elf_internal_verdef *d = t->verdef; d; d = d->vd_nextdef) {
      fprintf(f, "%d 0x%2.2x 0x%8.8lx %s\n", d->vd_ndx, d->vd_flags, static_cast<unsigned long>(d->vd_hash),
              d->vd_nodename ? d->vd_nodename : "<corrupt>");
      // The first auxiliary entry holds the name of the definition itself, printed above as
      // vd_nodename. The list therefore starts at the second one, which names a parent version,
      // and a definition without parents gets no extra line.
      if (d->vd_auxptr && d->vd_auxptr->vda_nextptr) {
        fprintf(f, "\t");
        for (elf_internal_verdaux *a = d->vd_auxptr->vda_nextptr; a; a = a->vda_nextptr)
          fprintf(f, "%s ", a->vda_nodename ? a->vda_nodename : "<corrupt>");
        fprintf(f, "\n");
      }
    }
  }
  if (t->dynverref_section != 0) {
    fprintf(f, _("\nVersion References:\n"));
    for (elf_internal_verneed *n = t->verref; n; n = n->vn_nextref) {
      fprintf(f, _("  required from %s:\n"), n->vn_filename ? n->vn_filename : "<corrupt>");
      for (elf_internal_vernaux *a = n->vn_auxptr; a; a = a->vna_nextptr)
        fprintf(f, "    0x%8.8lx 0x%2.2x %2.2d %s\n", static_cast<unsigned long>(a->vna_hash), a->vna_flags,
                a->vna_other, a->vna_nodename ? a->vna_nodename : "<corrupt>");
    }
  }
  return true;
}
