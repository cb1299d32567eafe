// Nearest-line lookups over one DWARF 2 unit whose line program has N rows
// in one sequence: the first lookup decodes the unit, every later one is a
// binary search.  "Lookups" runs 100,000 queries per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unistd.h>
#include <vector>

#include "kodo/dwarf.h"
#include "kodo/kodo.h"

namespace {

// Builds DWARF sections byte by byte in big-endian order and gives them to the line lookup as
// in-memory sections of a file opened for writing. A big_unit owns the bytes, the file and the
// lookup's cache, so all three share one lifetime. One benchmark makes a new unit for each
// iteration to start from an empty cache; the other fills the cache before its timed loop and then
// only queries it.
struct out {
  std::vector<uint8_t> v;
  out &u8(unsigned x) {
    v.push_back((uint8_t)x);
    return *this;
  }
  out &u16(unsigned x) { return u8(x >> 8).u8(x); }
  out &u32(uint32_t x) { return u16(x >> 16).u16(x & 0xffff); }
  out &str(const char *s) {
    v.insert(v.end(), s, s + strlen(s) + 1);
    return *this;
  }
  // Overwrites bytes already in v, so a length put down as 0 can be filled in once the end is
  // known; at + 4 must not pass the end of v.
  void put32(size_t at, uint32_t x) {
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (24 - 8 * i));
  }
};

constexpr uint32_t base = 0x10000;

// A file with .debug_abbrev, .debug_info and .debug_line for one unit of
// ROWS rows, 4 bytes apart, and one function over all of them.
struct big_unit {
  std::string path;
  kodo_file *file = nullptr;
  // Holds the bytes the sections' contents point to, so it must outlive their use by the file.
  std::deque<std::vector<uint8_t>> store;
  kodo_section *text = nullptr;
  void *cache = nullptr;

  void add(const char *name, std::vector<uint8_t> bytes, unsigned flags) {
    store.push_back(std::move(bytes));
    kodo_section *s = kodo_make_section_anyway_with_flags(file, name, flags | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    s->size = store.back().size();
    s->contents = store.back().data();
    if (flags & SEC_CODE) {
      s->vma = s->lma = base;
      text = s;
    }
  }

  explicit big_unit(uint32_t rows) {
    char name[] = "/tmp/kodo-bench-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    file = kodo_openw(path.c_str(), "srec");
    kodo_set_format(file, kodo_object);
    file->flags |= EXEC_P;
    uint32_t end = base + 4 * rows;

    out abbrev;
    abbrev.u8(1).u8(0x11).u8(1).u8(0x10).u8(0x06).u8(0x11).u8(0x01).u8(0x12).u8(0x01).u8(0).u8(0);
    abbrev.u8(2).u8(0x2e).u8(0).u8(0x03).u8(0x08).u8(0x11).u8(0x01).u8(0x12).u8(0x01).u8(0).u8(0);
    abbrev.u8(0);
    out info;
    info.u32(0).u16(2).u32(0).u8(4);
    info.u8(1).u32(0).u32(base).u32(end);
    info.u8(2).str("big").u32(base).u32(end).u8(0);
    info.put32(0, (uint32_t)info.v.size() - 4);
    out line;
    line.u32(0).u16(2).u32(0).u8(4).u8(1).u8(0xfb).u8(14).u8(13);
    for (unsigned n : {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1}) line.u8(n);
    line.u8(0).str("big.c").u8(0).u8(0).u8(0).u8(0);
    line.u8(0).u8(5).u8(2).u32(base).u8(1);
    // Less the opcode base 13 the byte is 20: 20 / 14 = 1 instruction of 4 bytes, and 20 % 14 = 6
    // on top of the line base -5 gives 1 line.
    for (uint32_t i = 1; i < rows; i++) line.u8(13 + 14 + 6);  // next instruction, next line
    // Steps over the last instruction before ending the sequence, so the sequence stops exactly at
    // end.
    line.u8(2).u8(1).u8(0).u8(1).u8(1);
    line.put32(0, (uint32_t)line.v.size() - 4);

    add(".text", std::vector<uint8_t>(0), SEC_ALLOC | SEC_LOAD | SEC_CODE);
    // Gives the section its address range with no bytes behind it, so its contents must not be
    // read.
    text->size = 4 * rows;
    add(".debug_abbrev", abbrev.v, SEC_DEBUGGING);
    add(".debug_info", info.v, SEC_DEBUGGING);
    add(".debug_line", line.v, SEC_DEBUGGING);
  }
  ~big_unit() {
    _kodo_dwarf2_cleanup_debug_info(file, &cache);
    kodo_close_all_done(file);
    unlink(path.c_str());
  }
  unsigned lookup(kodo_vma offset) {
    const char *f, *fn;
    unsigned line = 0;
    _kodo_dwarf2_find_nearest_line(file, text, nullptr, offset, &f, &fn, &line, 0, &cache);
    return line;
  }
};

void first_lookup(benchmark::State &state) {
  uint32_t rows = (uint32_t)state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    big_unit *u = new big_unit(rows);
    state.ResumeTiming();
    benchmark::DoNotOptimize(u->lookup(0));
    state.PauseTiming();
    delete u;
    state.ResumeTiming();
  }
  state.counters["rows"] = rows;
}

void lookups(benchmark::State &state) {
  uint32_t rows = (uint32_t)state.range(0);
  big_unit u(rows);
  if (u.lookup(4 * (rows / 2)) != rows / 2 + 1) state.SkipWithError("wrong line");
  constexpr int queries = 100000;
  std::vector<kodo_vma> offsets(queries);
  uint64_t x = 88172645463325252ull;
  for (auto &o : offsets) {
    // The fixed seed makes each run ask for the same offsets, which may fall inside an
    // instruction.
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    o = x % (4ull * rows);
  }
  for (auto _ : state)
    for (kodo_vma o : offsets) benchmark::DoNotOptimize(u.lookup(o));
  state.counters["rows"] = rows;
  state.counters["lookups/s"] = benchmark::Counter((double)queries * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(first_lookup)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK(lookups)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
