// Names per second for a mixed list of typical C++ symbols, through the
// entry point the tools use (cplus_demangle with params and ansi, style
// auto), and through the Itanium engine's callback form alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "quill/demangle.h"

namespace {

const char *const names[] = {
    "_ZN3foo3barEv",
    "_ZNSt6vectorIiSaIiEE9push_backERKi",
    "_ZNKSt8_Rb_treeISsSt4pairIKSsiESt10_Select1stIS2_ESt4lessISsESaIS2_EE4findERS1_",
    "_ZNSt3mapISsSt6vectorIiSaIiEESt4lessISsESaISt4pairIKSsS2_EEEixERS6_",
    "_ZN9__gnu_cxx13new_allocatorIcE8allocateEmPKv",
    "_ZNSolsEi",
    "_ZSt4endlIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_",
    "_ZTV7Derived",
    "_ZThn8_N7Derived3runEv",
    "_ZN5boost6detail17sp_counted_impl_pINS_10filesystem6detail11dir_itr_impEE7disposeEv",
    "_ZZ4mainENKUlvE_clEv",
    "_ZN12_GLOBAL__N_16helperEPKcm",
    "_Z1fPFviEPA10_iM1AKFvvE",
    "main",
    "printf",
    "foo__3Bari",
    "__ct__3BarFi",
    "_GLOBAL__I_main",
};

void BM_cplus_demangle(benchmark::State &state) {
  size_t i = 0;
  for (auto _ : state) {
    char *text = cplus_demangle(names[i], DEMANGLE_PARAMS | DEMANGLE_ANSI);
    benchmark::DoNotOptimize(text);
    free(text);
    if (++i == std::size(names)) i = 0;
  }
  state.counters["names/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_cplus_demangle);

void count_chars(const char *, size_t len, void *opaque) { *static_cast<size_t *>(opaque) += len; }

void BM_itanium_callback(benchmark::State &state) {
  size_t i = 0, chars = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cplus_demangle_v3_callback(names[i], DEMANGLE_PARAMS, count_chars, &chars));
    if (++i == 13)  // the Itanium names at the front of the list
      i = 0;
  }
  benchmark::DoNotOptimize(chars);
  state.counters["names/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_itanium_callback);

}  // namespace

BENCHMARK_MAIN();
