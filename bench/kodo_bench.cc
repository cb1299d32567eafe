// Archive writing and reading are linear in the members and symbols: an
// archive of 10,000 members defining 100,000 symbols is written with its
// symbol map, then read back member by member and looked up symbol by
// symbol through a hash table built from the map.
#include "tests/kodo/tobj.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Creates small text files that serve as object files, packs them into an archive, and walks that
// archive by member, by symbol name and by map index. The files belong to one static Fixture, made
// on first use and removed at process exit. The write benchmark asks for it before its loop, so
// creating the files is not timed; the read benchmark writes the archive once and then reopens it
// in each iteration.
constexpr int kMembers = 10000;
constexpr int kSymbolsPerMember = 10;

struct Fixture {
  std::string dir;
  std::vector<std::string> members;
  std::string archive;
  Fixture() {
    char templ[] = "/tmp/kodo-bench-XXXXXX";
    dir = mkdtemp(templ);
    for (int m = 0; m < kMembers; m++) {
      // Every third name is too long for the 16-byte name field of an archive header, as
      // member_0_with_a_long_name.o is, so both short and long names are covered.
      std::string path = dir + "/member_" + std::to_string(m) + (m % 3 ? ".o" : "_with_a_long_name.o");
      std::string text = "TOBJ\n";
      for (int s = 0; s < kSymbolsPerMember; s++)
        text += "symbol_" + std::to_string(m) + "_" + std::to_string(s) + "\n";
      FILE *f = fopen(path.c_str(), "w");
      fwrite(text.data(), 1, text.size(), f);
      fclose(f);
      members.push_back(path);
    }
    archive = dir + "/lib.a";
  }
  // A failed removal is ignored; the empty branch only uses the result.
  ~Fixture() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }
};

Fixture &fixture() {
  static Fixture f;
  return f;
}

bool write_archive() {
  Fixture &fx = fixture();
  kodo_file *arch = kodo_openw(fx.archive.c_str(), nullptr);
  // Opened without a target name, so the test format is set by hand, here and on each member.
  arch->target = &tobj_vec;
  kodo_set_format(arch, kodo_archive);
  arch->flags |= DETERMINISTIC;
  arch->has_armap = 1;
  std::vector<kodo_file *> files;
  for (const std::string &p : fx.members) {
    kodo_file *f = kodo_openr(p.c_str(), nullptr);
    f->target = &tobj_vec;
    f->target_defaulted = 0;
    // The members form a linked list in file order, and the archive is given only its head.
    if (!files.empty()) files.back()->next_member = f;
    files.push_back(f);
  }
  kodo_set_archive_head(arch, files[0]);
  // Closing the archive is what writes it, so the members have to stay open until this returns.
  bool ok = kodo_close(arch);
  for (kodo_file *f : files) kodo_close(f);
  return ok;
}

void BM_WriteArchive(benchmark::State &state) {
  fixture();
  for (auto _ : state)
    if (!write_archive()) state.SkipWithError("write failed");
  state.counters["members"] = kMembers;
  state.counters["symbols"] = kMembers * kSymbolsPerMember;
}

void BM_ReadArchive(benchmark::State &state) {
  if (!write_archive()) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    kodo_file *arch = kodo_openr(fixture().archive.c_str(), nullptr);
    arch->target = &tobj_vec;
    arch->target_defaulted = 0;
    // The format check has to come first, since the loops below rely on the map it finds.
    if (!kodo_check_format(arch, kodo_archive) || !arch->has_armap) {
      state.SkipWithError("not recognised");
      return;
    }
    // Every member, recognised as an object.
    int members = 0;
    for (kodo_file *m = kodo_openr_next_archived_file(arch, nullptr); m; m = kodo_openr_next_archived_file(arch, m))
      members += kodo_check_format(m, kodo_object);
    // Every symbol of the map, found by name and its member fetched.
    kodo_hash_table names;
    kodo_hash_table_init(&names, kodo_hash_newfunc, sizeof(kodo_hash_entry));
    kodo_armap_entry *e;
    // The same marker value asks for the first entry and reports the end.
    for (kodo_symindex i = kodo_get_next_mapent(arch, KODO_NO_MORE_SYMBOLS, &e); i != KODO_NO_MORE_SYMBOLS;
         i = kodo_get_next_mapent(arch, i, &e))
      kodo_hash_lookup(&names, e->name, true, false);
    long found = 0;
    for (int m = 0; m < kMembers; m += 1)
      for (int s = 0; s < kSymbolsPerMember; s++) {
        std::string name = "symbol_" + std::to_string(m) + "_" + std::to_string(s);
        // Looks up without creating, so a name absent from the map gives null and is not counted.
        found += kodo_hash_lookup(&names, name.c_str(), false, false) != nullptr;
      }
    // Ten map entries lead to each member, so this asks for the same member repeatedly.
    for (kodo_symindex i = 0; i < kodo_ardata(arch)->symdef_count; i++)
      benchmark::DoNotOptimize(_kodo_generic_get_elt_at_index(arch, i));
    // The table was filled with names from the archive's map, so it goes before the archive.
    kodo_hash_table_free(&names);
    kodo_close(arch);
    // A pass must recognise 10,000 members and find 100,000 names; anything less is reported as an
    // error.
    if (members != kMembers || found != kMembers * kSymbolsPerMember) state.SkipWithError("wrong contents");
  }
}

BENCHMARK(BM_WriteArchive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
