// The object-file library on arbitrary bytes: recognition under every
// target vector, then everything a reader walks — sections and their
// contents, symbols, relocations, dynamic tables, synthetic symbols, line
// lookups, private headers and archive members (nested archives too).
//
// Input: one byte choosing the vector (0: recognise among all), the file.
#include <cstdint>
#include <cstdlib>

#include "fuzz/harness.h"
#include "kodo/kodo.h"

namespace {

// Reads arbitrary bytes through the object-file library and mostly throws the results away.
// LLVMFuzzerTestOneInput picks a target from the first byte, opens the rest as an in-memory file
// and hands it to walk, which tries archive, then object, then core. walk_archive calls walk again
// for the members it opens, one level deeper. walk_object reads the symbol table into one array
// and passes that array on to the relocation and line walks.
void walk(kodo_file *file, int depth);

void walk_lines(kodo_file *file, kodo_symbol **syms, long symcount) {
  for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_CODE) == 0 && (s->flags & SEC_ALLOC) == 0) continue;
    // The first, middle and last byte of the section: a size of 9 gives 0, 4 and 8. An empty
    // section gives 0 three times, since size - 1 would wrap to the largest address.
    kodo_vma probes[] = {0, s->size / 2, s->size ? s->size - 1 : 0};
    for (kodo_vma off : probes) {
      const char *fname = nullptr;
      const char *func = nullptr;
      unsigned int line = 0;
      if (kodo_find_nearest_line(file, s, syms, off, &fname, &func, &line)) {
        const char *ifile, *ifunc;
        unsigned int iline;
        int inlined = 0;
        // At most 16 inliner levels are asked for, so a file whose inline records never end cannot
        // hold the walk here.
        while (inlined++ < 16 && file->target->find_inliner_info(file, &ifile, &ifunc, &iline))
          ;
      }
    }
  }
  for (long i = 0; i < symcount && i < 64; i++) {
    const char *fname = nullptr;
    unsigned int line = 0;
    file->target->find_line(file, syms, syms[i], &fname, &line);
  }
}

void walk_relocs(kodo_file *file, kodo_symbol **syms) {
  for (kodo_section *s = file->sections; s != nullptr; s = s->next) {
    long size = kodo_get_reloc_upper_bound(file, s);
    if (size <= 0) continue;
    kodo_reloc **relocs = (kodo_reloc **)malloc((size_t)size);
    long n = kodo_canonicalize_reloc(file, s, relocs, syms);
    // A negative count runs this loop no times, and the array is still freed below.
    for (long i = 0; i < n; i++)
      if (relocs[i]->sym_ptr_ptr != nullptr && *relocs[i]->sym_ptr_ptr) (void)(*relocs[i]->sym_ptr_ptr)->name;
    free(relocs);
  }
}

void walk_object(kodo_file *file) {
  FILE *out = fuzz::null_stream();
  file->target->print_private_kodo_data(file, out);

  for (kodo_section *s = file->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_HAS_CONTENTS) != 0) {
      uint8_t *buf = nullptr;
      // A failed read may leave a buffer behind for the caller to free.
      kodo_malloc_and_get_section(file, s, &buf);
      free(buf);
    }

  kodo_symbol **syms = nullptr;
  long symcount = 0;
  long bound = kodo_get_symtab_upper_bound(file);
  if (bound > 0) {
    syms = (kodo_symbol **)malloc((size_t)bound);
    symcount = kodo_canonicalize_symtab(file, syms);
    if (symcount < 0) {
      // A failed read leaves the array unfilled: none to pass on.
      free(syms);
      syms = nullptr;
      symcount = 0;
    }
    for (long i = 0; i < symcount; i++) {
      kodo_symbol_summary info;
      kodo_get_symbol_info(file, syms[i], &info);
      kodo_print_symbol(file, out, syms[i], kodo_print_symbol_all);
      file->target->is_special_symbol(file, syms[i]);
    }
  }

  kodo_symbol **dynsyms = nullptr;
  long dyncount = 0;
  bound = kodo_get_dynamic_symtab_upper_bound(file);
  if (bound > 0) {
    dynsyms = (kodo_symbol **)malloc((size_t)bound);
    dyncount = kodo_canonicalize_dynamic_symtab(file, dynsyms);
    if (dyncount < 0) {
      free(dynsyms);
      dynsyms = nullptr;
      dyncount = 0;
    }
  }

  kodo_symbol *synth = nullptr;
  long synthcount = file->target->get_synthetic_symtab(file, symcount, syms, dyncount, dynsyms, &synth);
  if (synthcount > 0) free(synth);

  // syms and dynsyms are handed to the readers from here on, so both are freed only at the end of
  // the function.
  walk_relocs(file, syms);
  bound = file->target->get_dynamic_reloc_upper_bound(file);
  if (bound > 0) {
    kodo_reloc **relocs = (kodo_reloc **)malloc((size_t)bound);
    file->target->canonicalize_dynamic_reloc(file, relocs, dynsyms);
    free(relocs);
  }

  walk_lines(file, syms, symcount);

  void *minisyms = nullptr;
  unsigned int minisize = 0;
  long mini = kodo_read_minisymbols(file, false, &minisyms, &minisize);
  if (mini > 0) {
    // One scratch symbol serves every conversion. Entries are minisize bytes each, a size known
    // only at run time, so the address is worked out on a byte pointer.
    kodo_symbol *scratch = kodo_make_empty_symbol(file);
    for (long i = 0; i < mini && i < 256; i++)
      kodo_minisymbol_to_symbol(file, false, (const uint8_t *)minisyms + i * minisize, scratch);
  }
  free(minisyms);

  free(dynsyms);
  free(syms);
}

void walk_archive(kodo_file *archive, int depth) {
  kodo_file *member = nullptr;
  kodo_file *last = nullptr;
  for (int n = 0; n < 64; n++) {
    // The previous member is passed in to find the next, so it must still be open here. That is
    // why last trails by one: with members A and B, A is closed only after B has been opened and
    // walked.
    member = kodo_openr_next_archived_file(archive, member);
    if (member == nullptr) break;
    struct stat st;
    kodo_stat_arch_elt(member, &st);
    walk(member, depth + 1);
    if (last != nullptr) kodo_close(last);
    last = member;
  }
  if (last != nullptr) kodo_close(last);
  if (archive->has_armap)
    for (int i = 0; i < 8; i++) {
      kodo_file *elt = archive->target->get_elt_at_index(archive, i);
      if (elt == nullptr) break;
    }
}

void walk(kodo_file *file, int depth) {
  char **matching = nullptr;
  // Archives are entered at depths 0 to 2; at depth 3 a file is tried only as an object or core,
  // which ends the recursion.
  if (depth < 3 && kodo_check_format(file, kodo_archive))
    walk_archive(file, depth);
  else if (kodo_check_format_matches(file, kodo_object, &matching))
    walk_object(file);
  else {
    // The error is read before the core check, which could replace it.
    if (kodo_get_error() == kodo_error_file_ambiguously_recognized) free(matching);
    if (kodo_check_format(file, kodo_core)) walk_object(file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  kodo_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const char *target = nullptr;
  const char **names = kodo_target_list();
  int count = 0;
  while (names[count] != nullptr) count++;
  // Byte 0 leaves target null. Other values wrap round the list: with 10 names, bytes 1 and 11
  // both pick names[0].
  if (data[0] != 0 && count > 0) target = names[(data[0] - 1) % count];
  free(names);

  fuzz::memory_input in = {data + 1, size - 1};
  kodo_file *file = fuzz::open_memory("fuzz-input", target, &in);
  if (file == nullptr) return 0;
  walk(file, 0);
  kodo_close(file);
  return 0;
}
