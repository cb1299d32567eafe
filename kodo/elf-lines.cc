// Source-line lookup of ELF files through the DWARF readers, and the release
// of their caches when a file is closed.
#include "kodo/elf-kodo.h"

#if __has_include("kodo/dwarf.h")
#include "kodo/dwarf.h"
// Passes source-line queries to the DWARF readers when their header is found at build time;
// without it the three lookups return false and leave their output pointers untouched. The queries
// share a DWARF 2 cache slot in the file's ELF data, passed by address so that the readers can
// fill it, and elf_release_line_info hands that same slot back for cleanup.
#define ELF_HAVE_DWARF 1
#endif

bool elf_dwarf_find_nearest_line(kodo_file *abfd, kodo_section *section, kodo_symbol **symbols, kodo_vma offset,
                                 const char **filename_ptr, const char **functionname_ptr, unsigned *line_ptr) {
#ifdef ELF_HAVE_DWARF
  elf_obj_tdata *t = elf_tdata(abfd);
  // DWARF 1 is asked first, with a cache slot of its own; the DWARF 2 reader runs only when this
  // finds nothing.
  if (_kodo_dwarf1_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr,
                                     &t->dwarf1_find_line_info))
    return true;
  return _kodo_dwarf2_find_nearest_line(abfd, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                        &t->dwarf2_find_line_info);
#else
  (void)abfd, (void)section, (void)symbols, (void)offset;
  (void)filename_ptr, (void)functionname_ptr, (void)line_ptr;
  return false;
#endif
}

bool _kodo_elf_find_line(kodo_file *abfd, kodo_symbol **symbols, kodo_symbol *symbol, const char **filename_ptr,
                         unsigned *line_ptr) {
#ifdef ELF_HAVE_DWARF
  return _kodo_dwarf2_find_line(abfd, symbols, symbol, filename_ptr, line_ptr, 0,
                                &elf_tdata(abfd)->dwarf2_find_line_info);
#else
  (void)abfd, (void)symbols, (void)symbol, (void)filename_ptr, (void)line_ptr;
  return false;
#endif
}

bool _kodo_elf_find_inliner_info(kodo_file *abfd, const char **filename_ptr, const char **functionname_ptr,
                                 unsigned *line_ptr) {
#ifdef ELF_HAVE_DWARF
  return _kodo_dwarf2_find_inliner_info(abfd, filename_ptr, functionname_ptr, line_ptr,
                                        &elf_tdata(abfd)->dwarf2_find_line_info);
#else
  (void)abfd, (void)filename_ptr, (void)functionname_ptr, (void)line_ptr;
  return false;
#endif
}

void elf_release_line_info(kodo_file *abfd) {
  // Stands outside the conditional because the function index is released in builds without DWARF
  // too.
  elf_release_function_index(abfd);
#ifdef ELF_HAVE_DWARF
  _kodo_dwarf2_cleanup_debug_info(abfd, &elf_tdata(abfd)->dwarf2_find_line_info);
#else
  (void)abfd;
#endif
}
