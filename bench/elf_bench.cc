// Writing and reading back an ELF object with 200,000 symbols and 400,000
// relocations through the library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "kodo/kodo.h"

namespace {

// Builds a PowerPC object in memory through the library's writing calls, closes it to a temporary
// file, and reads its symbols and relocations back. Both benchmarks share write_object: one times
// it, the other calls it once before its timed loop and times read_object. The symbol names are
// made outside the timing, and the file name holds the process id, so two runs at once do not
// write the same file.
constexpr unsigned NSYMS = 200000, NRELOCS = 400000;

std::string bench_path() { return "/tmp/elf_bench_" + std::to_string(getpid()) + ".o"; }

void write_object(const std::string &path, std::vector<std::string> &names) {
  kodo_file *o = kodo_openw(path.c_str(), "elf32-powerpc");
  kodo_set_format(o, kodo_object);
  kodo_set_arch_mach(o, kodo_arch_powerpc, 0);
  kodo_section *text = kodo_make_section_with_flags(
      o, ".text", SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_HAS_CONTENTS | SEC_RELOC);
  text->alignment_power = 2;
  kodo_set_section_size(o, text, 4 * NRELOCS);
  std::vector<kodo_symbol *> syms(NSYMS + 1);
  for (unsigned i = 0; i < NSYMS; i++) {
    kodo_symbol *s = kodo_make_empty_symbol(o);
    // The symbol points into names, so the strings must stay unchanged until the file is closed.
    s->name = names[i].c_str();
    s->section = (i % 4 == 0) ? kodo_und_section_ptr : text;
    s->value = (i % 4 == 0) ? 0 : 4 * (i % NRELOCS);
    // Together with the next line this gives 50,000 undefined symbols, 50,000 local ones and
    // 100,000 global functions, all interleaved. ELF puts locals first in a symbol table, so the
    // input is not in its final order.
    s->flags = (i % 3 == 0) ? SYM_LOCAL : SYM_GLOBAL | SYM_FUNCTION;
    if (i % 4 == 0) s->flags = 0;
    syms[i] = s;
  }
  syms[NSYMS] = nullptr;
  const kodo_reloc_howto *b26 = kodo_reloc_type_lookup(o, KODO_RELOC_PPC_B26);
  std::vector<kodo_reloc> relocs(NRELOCS);
  std::vector<kodo_reloc *> relptrs(NRELOCS + 1);
  for (unsigned i = 0; i < NRELOCS; i++) {
    // A relocation holds the address of a slot in syms, so that vector must not be resized before
    // the close. 7919 shares no factor with 200,000, so the 400,000 relocations hit each symbol
    // exactly twice, in scattered order: 0, 7919, 15838. The largest product, 3,167,592,081, still
    // fits in 32 bits.
    relocs[i] = {&syms[(i * 7919u) % NSYMS], 4 * static_cast<kodo_vma>(i), 0, b26};
    relptrs[i] = &relocs[i];
  }
  relptrs[NRELOCS] = nullptr;
  kodo_set_reloc(o, text, relptrs.data(), NRELOCS);
  kodo_set_symtab(o, syms.data(), NSYMS);
  kodo_set_file_flags(o, HAS_RELOC | HAS_SYMS);
  std::vector<unsigned char> code(4 * NRELOCS, 0x48);
  kodo_set_section_contents(o, text, code.data(), 0, code.size());
  if (!kodo_close(o)) fprintf(stderr, "write failed: %s\n", kodo_errmsg(kodo_get_error()));
}

void read_object(const std::string &path, benchmark::State &state) {
  kodo_file *f = kodo_openr(path.c_str(), nullptr);
  if (!f || !kodo_check_format(f, kodo_object)) {
    state.SkipWithError("read failed");
    return;
  }
  // The bound is in bytes, hence the division to get a number of slots.
  std::vector<kodo_symbol *> syms(kodo_get_symtab_upper_bound(f) / sizeof(kodo_symbol *));
  long n = kodo_canonicalize_symtab(f, syms.data());
  long total = 0;
  for (kodo_section *s = f->sections; s; s = s->next) {
    std::vector<kodo_reloc *> rels(kodo_get_reloc_upper_bound(f, s) / sizeof(kodo_reloc *));
    // Takes the symbol table filled above, so the symbols have to be read before any relocations.
    total += kodo_canonicalize_reloc(f, s, rels.data(), syms.data());
  }
  benchmark::DoNotOptimize(n + total);
  kodo_close(f);
}

std::vector<std::string> make_names() {
  std::vector<std::string> names(NSYMS);
  for (unsigned i = 0; i < NSYMS; i++) names[i] = "symbol_" + std::to_string(i);
  return names;
}

void BM_WriteObject(benchmark::State &state) {
  kodo_init();
  std::vector<std::string> names = make_names();
  std::string path = bench_path();
  for (auto _ : state) write_object(path, names);
  remove(path.c_str());
}
BENCHMARK(BM_WriteObject)->Unit(benchmark::kMillisecond);

void BM_ReadObject(benchmark::State &state) {
  kodo_init();
  std::vector<std::string> names = make_names();
  std::string path = bench_path();
  write_object(path, names);
  for (auto _ : state) read_object(path, state);
  remove(path.c_str());
}
BENCHMARK(BM_ReadObject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
