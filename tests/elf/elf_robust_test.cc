// Damaged objects: every truncation and a set of byte changes of small valid
// objects are opened and walked; the library must return, never crash or
// read out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "tests/elf/elf_builder.h"

namespace {

// Builds four small images in memory, then saves each shortened or altered copy to one scratch
// path and drives the library's reading calls over it. Results of those calls serve only to size
// buffers and pick the next call, so any answer is accepted and a pass means the run reached its
// end. Error reports are discarded meanwhile, and the default handler is put back afterwards. The
// executable is written to that same path, so its bytes are copied out before the first walk
// overwrites it.
void quiet(const char *, ...) {}

void walk(const std::vector<unsigned char> &bytes, const std::string &path) {
  FILE *fp = fopen(path.c_str(), "wb");
  // For length 0 the write is skipped and the file stays empty, as an empty vector's data() may be
  // null.
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), fp);
  fclose(fp);
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  if (!f) return;
  if (kodo_check_format(f, kodo_object)) {
    long bound = kodo_get_symtab_upper_bound(f);
    std::vector<kodo_symbol *> syms;
    // A damaged header can claim a huge table; a claim of 16 MiB or more is ignored, not
    // allocated.
    if (bound > 0 && bound < (1L << 24)) {
      syms.resize(bound / sizeof(kodo_symbol *) + 1);
      // Relocations refer to these symbols, so a failed read empties the vector and the loop below
      // then skips relocations.
      if (kodo_canonicalize_symtab(f, syms.data()) < 0) syms.clear();
    }
    for (kodo_section *s = f->sections; s; s = s->next) {
      if ((s->flags & SEC_HAS_CONTENTS) && s->size < (1u << 20)) {
        // The extra byte gives even a section of size 0 a real buffer.
        std::vector<unsigned char> buf(s->size + 1);
        kodo_get_section_contents(f, s, buf.data(), 0, s->size);
      }
      long rb = kodo_get_reloc_upper_bound(f, s);
      if (rb > 0 && rb < (1L << 24) && !syms.empty()) {
        std::vector<kodo_reloc *> rels(rb / sizeof(kodo_reloc *) + 1);
        kodo_canonicalize_reloc(f, s, rels.data(), syms.data());
      }
    }
    FILE *devnull = fopen("/dev/null", "w");
    f->target->print_private_kodo_data(f, devnull);
    fclose(devnull);
    if (f->flags & (EXEC_P | DYNAMIC)) {
      kodo_symbol *synth = nullptr;
      long n = f->target->get_synthetic_symtab(f, 0, nullptr, 0, nullptr, &synth);
      if (n > 0) free(synth);
    }
  } else if (kodo_check_format(f, kodo_core)) {
    for (kodo_section *s = f->sections; s; s = s->next)
      if ((s->flags & SEC_HAS_CONTENTS) && s->size < (1u << 20)) {
        std::vector<unsigned char> buf(s->size + 1);
        kodo_get_section_contents(f, s, buf.data(), 0, s->size);
      }
  }
  kodo_close(f);
}

// A small executable written by the library: program headers, a note
// segment and paged sections.
std::vector<unsigned char> small_executable(const std::string &path) {
  kodo_file *o = kodo_openw(path.c_str(), "elf32-powerpc");
  kodo_set_format(o, kodo_object);
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  kodo_section *text =
      kodo_make_section_with_flags(o, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS);
  kodo_section *note =
      kodo_make_section_with_flags(o, ".note.x", SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_HAS_CONTENTS);
  kodo_section *data = kodo_make_section_with_flags(o, ".data", SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
  text->vma = text->lma = 0x01800100;
  note->vma = note->lma = 0x01800110;
  note->alignment_power = 2;
  data->vma = data->lma = 0x01810200;
  kodo_set_section_size(o, text, 16);
  kodo_set_section_size(o, note, 24);
  kodo_set_section_size(o, data, 8);
  kodo_symbol *s = kodo_make_empty_symbol(o);
  s->name = "_start";
  s->section = text;
  s->flags = SYM_GLOBAL | SYM_FUNCTION;
  kodo_symbol *syms[] = {s, nullptr};
  kodo_set_symtab(o, syms, 1);
  kodo_set_file_flags(o, EXEC_P | D_PAGED | HAS_SYMS);
  // One buffer serves three sections: .text takes its first 16 bytes, the note all 24 and .data
  // the first 8. The last four, not listed, are zero.
  unsigned char zero[24] = {0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 3, 'G', 'N', 'U', 0, 1, 2, 3, 4};
  kodo_set_section_contents(o, text, zero, 0, 16);
  kodo_set_section_contents(o, note, zero, 0, 24);
  kodo_set_section_contents(o, data, zero, 0, 8);
  kodo_close(o);
  FILE *fp = fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes;
  int c;
  while (fp && (c = getc(fp)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  if (fp) fclose(fp);
  return bytes;
}

TEST(ElfRobust, TruncationsAndByteChangesAreSurvived) {
  kodo_init();
  kodo_set_error_handler(quiet);
  std::string path = scratch_program_path() + "/elf_robust_" + std::to_string(getpid());
  std::vector<std::vector<unsigned char>> corpus = {
      sample_object(true, false).bytes(), sample_object(false, true).bytes(), small_executable(path), sample_core()};
  // A 32-bit ELF header takes 52 bytes. This also stops the test if small_executable could not
  // reopen its file and returned nothing.
  ASSERT_GT(corpus[2].size(), 52u);
  for (const std::vector<unsigned char> &good : corpus) {
    for (size_t len = 0; len < good.size(); len++)
      walk(std::vector<unsigned char>(good.begin(), good.begin() + len), path);
    // Each of the first 64 positions is altered, then every third: 63, 64, 67, 70 and so on.
    for (size_t pos = 0; pos < good.size(); pos += (pos < 64 ? 1 : 3)) {
      for (unsigned char v : {0x00, 0xff, 0x7f, 0x80}) {
        std::vector<unsigned char> bad = good;
        if (bad[pos] == v) continue;
        bad[pos] = v;
        walk(bad, path);
      }
    }
  }
  remove(path.c_str());
  kodo_set_error_handler(_kodo_default_error_handler);
}

}  // namespace
