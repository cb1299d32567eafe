// Disassembling one million mixed words: words built from random table rows
// with random operand bits, one in eight a random word, in the default
// dialect.

#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "opcodes/dis-asm.h"
#include "opcodes/ppc.h"

namespace {

constexpr int WORDS = 1000000;

std::vector<unsigned char> mixed_words() {
  std::mt19937 random(42);
  std::vector<unsigned char> bytes(4 * WORDS);
  for (int i = 0; i < WORDS; ++i) {
    uint32_t word = random();
    if (i % 8 != 0) {
      const powerpc_opcode &op = powerpc_opcodes[random() % powerpc_num_opcodes];
      word = static_cast<uint32_t>(op.opcode | (word & ~op.mask));
    }
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(word >> (24 - 8 * b));
  }
  return bytes;
}

// Formats into a scratch buffer, as a caller that collects lines would.
int sink(void *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(static_cast<char *>(stream), 128, format, args);
  va_end(args);
  return n;
}

void BM_DisassembleMillionWords(benchmark::State &state) {
  std::vector<unsigned char> bytes = mixed_words();
  char scratch[128];
  for (auto _ : state) {
    disassemble_info info;
    init_disassemble_info(&info, scratch, sink);
    info.buffer = bytes.data();
    info.buffer_length = static_cast<unsigned int>(bytes.size());
    for (kodo_vma pc = 0; pc < bytes.size(); pc += 4) print_insn_big_powerpc(pc, &info);
    std::free(info.private_data);
    benchmark::DoNotOptimize(scratch[0]);
  }
  state.SetItemsProcessed(state.iterations() * WORDS);
}
BENCHMARK(BM_DisassembleMillionWords)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
