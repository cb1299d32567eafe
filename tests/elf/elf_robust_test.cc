// Damaged objects: every truncation and a set of byte changes of small valid
// objects are opened and walked; the library must return, never crash or
// read out of bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kodo/elf-kodo.h"
#include "tests/elf/elf_builder.h"

namespace {

void quiet(const char *, ...) {}

void walk(const std::vector<unsigned char> &bytes, const std::string &path)
{
  FILE *fp = fopen(path.c_str(), "wb");
  if (!bytes.empty())
    fwrite(bytes.data(), 1, bytes.size(), fp);
  fclose(fp);
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  if (!f)
    return;
  if (kodo_check_format(f, kodo_object)) {
    long bound = kodo_get_symtab_upper_bound(f);
    std::vector<kodo_symbol *> syms;
    if (bound > 0 && bound < (1L << 24)) {
      syms.resize(bound / sizeof(kodo_symbol *) + 1);
      if (kodo_canonicalize_symtab(f, syms.data()) < 0)
        syms.clear();
    }
    for (kodo_section *s = f->sections; s; s = s->next) {
      if ((s->flags & SEC_HAS_CONTENTS) && s->size < (1u << 20)) {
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
  }
  kodo_close(f);
}

TEST(ElfRobust, TruncationsAndByteChangesAreSurvived)
{
  kodo_init();
  kodo_set_error_handler(quiet);
  std::string path = "/tmp/elf_robust_" + std::to_string(getpid());
  for (bool is64 : {false, true}) {
    std::vector<unsigned char> good = sample_object(!is64, is64).bytes();
    for (size_t len = 0; len < good.size(); len++)
      walk(std::vector<unsigned char>(good.begin(), good.begin() + len), path);
    for (size_t pos = 0; pos < good.size(); pos += (pos < 64 ? 1 : 3)) {
      for (unsigned char v : {0x00, 0xff, 0x7f, 0x80}) {
        std::vector<unsigned char> bad = good;
        if (bad[pos] == v)
          continue;
        bad[pos] = v;
        walk(bad, path);
      }
    }
  }
  remove(path.c_str());
  kodo_set_error_handler(_kodo_default_error_handler);
}

} // namespace
