// Adding symbols and the final link are linear in the input: objects of
// 1,000 functions each, every function calling one in another object and
// every object holding 1,000 pointers to functions of other objects (so
// 1,000 symbols and 2,000 relocations per object), linked into an
// executable; 25, 50 and 100 objects (100,000 symbols, 200,000
// relocations).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tests/elflink/link_driver.h"

namespace {

// Generates a ring of objects that refer to each other's functions by name, writes them to files,
// and times the linker on them. input_set builds a set when its count is first asked for, ahead of
// the timed loop, and keeps it until the process ends. Each iteration uses a new link: one
// benchmark stops after adding the objects, the other goes on to place and finish, so the
// difference between them is the cost of those two steps.
constexpr int kFunctions = 1000;

struct inputs {
  std::vector<std::string> paths;
  explicit inputs(int objects) {
    for (int o = 0; o < objects; o++) {
      tfix::tobj t;
      std::vector<uint32_t> code(kFunctions, 0x48000001), data(kFunctions, 0);
      std::vector<uint8_t> text, words;
      // Splits each word, a branch-and-link with a zero displacement, into big-endian bytes; the
      // REL24 relocation supplies the target.
      for (uint32_t w : code)
        for (int s = 24; s >= 0; s -= 8) text.push_back(static_cast<uint8_t>(w >> s));
      words.assign(4 * kFunctions, 0);
      t.text(text);
      t.data(words);
      for (int f = 0; f < kFunctions; f++)
        t.global("fn_" + std::to_string(o) + "_" + std::to_string(f), ".text", 4 * f, 4, STT_FUNC);
      if (o == 0) t.global("_start", ".text", 0);
      // The indexes wrap round: of 25 objects, number 24 calls into object 0 and points into
      // object 6.
      int other = (o + 1) % objects, third = (o + 7) % objects;
      for (int f = 0; f < kFunctions; f++) {
        // 7 and 13 share no factor with 1000, so each function of the target object is named once;
        // f = 200 calls number 400.
        std::string callee = "fn_" + std::to_string(other) + "_" + std::to_string((f * 7) % kFunctions);
        std::string pointee = "fn_" + std::to_string(third) + "_" + std::to_string((f * 13) % kFunctions);
        if (other != o) t.undef(callee);
        // The two names can match only when other and third are the same object, which does not
        // happen with 25, 50 or 100 objects.
        if (third != o && pointee != callee) t.undef(pointee);
        t.rel(".text", 4 * f, callee, R_PPC_REL24);
        t.rel(".data", 4 * f, pointee, R_PPC_ADDR32);
      }
      // Names must be unique in the object's symbol list.
      std::vector<tfix::tobj::tsym> unique;
      std::map<std::string, bool> seen;
      // The first entry of a name wins, and definitions were added before undefined references, so
      // a definition is never dropped for a reference.
      for (const auto &s : t.syms)
        if (!seen[s.name]) {
          seen[s.name] = true;
          unique.push_back(s);
        }
      t.syms = unique;
      paths.push_back(t.write("bench" + std::to_string(o)));
    }
  }
};

inputs &input_set(int objects) {
  static std::map<int, inputs *> sets;
  auto &p = sets[objects];
  if (!p) p = new inputs(objects);
  return *p;
}

void add_symbols(benchmark::State &state) {
  inputs &in = input_set(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tfix::tlink l;
    l.open_output("bench_add");
    for (const std::string &p : in.paths)
      if (!l.add(p)) state.SkipWithError("adding failed");
  }
  // Counts the defined functions, without _start and the undefined references.
  state.counters["symbols"] = static_cast<double>(state.range(0)) * kFunctions;
  state.counters["relocs"] = static_cast<double>(state.range(0)) * 2 * kFunctions;
}

void final_link(benchmark::State &state) {
  inputs &in = input_set(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tfix::tlink l;
    l.open_output("bench_exe");
    for (const std::string &p : in.paths) l.add(p);
    // The order matters: placing needs all inputs added, and finishing is tried only if placing
    // succeeded.
    if (!l.place() || !l.finish() || l.failed) state.SkipWithError("link failed");
  }
  state.counters["symbols"] = static_cast<double>(state.range(0)) * kFunctions;
  state.counters["relocs"] = static_cast<double>(state.range(0)) * 2 * kFunctions;
}

}  // namespace

BENCHMARK(add_symbols)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(final_link)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
