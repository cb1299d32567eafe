// Hostile names: truncations, byte flips and random texts must only ever
// return; names built to nest without bound, to repeat output without bound
// or to make the legacy split search quadratic must fail (or demangle) in
// time roughly linear in their length.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases.h"
#include "quill/demangle.h"

namespace {

const demangling_style all_styles[] = {auto_demangling,    vexa_demangling, lucid_demangling,
                                       arm_demangling,     hp_demangling,   edg_demangling,
                                       vexa_v3_demangling, java_demangling, ravel_demangling};
const int all_options[] = {0, PA, PA | DEMANGLE_TYPES | DEMANGLE_VERBOSE,
                           DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RETURN_LAST};

void demangle_everywhere(const std::string &name) {
  for (demangling_style style : all_styles)
    for (int options : all_options) demangle_with(style, options, name.c_str());
  void *mem = nullptr;
  demangle_component *dc = cplus_demangle_v3_components(name.c_str(), PA | DEMANGLE_TYPES, &mem);
  if (dc != nullptr) {
    size_t size;
    free(cplus_demangle_print(PA, dc, 0, &size));
    free(mem);
  }
  is_vexa_v3_mangled_ctor(name.c_str());
  char buf[16];
  cplus_demangle_opname(name.c_str(), buf, sizeof buf, PA);
}

std::vector<std::string> seed_names() {
  std::vector<std::string> names;
  for (const auto &c : itanium_cases) names.emplace_back(c.mangled);
  for (const auto &c : legacy_cases) names.emplace_back(c.mangled);
  for (const auto &c : ada_cases) names.emplace_back(c.mangled);
  return names;
}

TEST(DemangleRobustness, TruncationsAndByteFlips) {
  const char flips[] = {'\x01', '_', 'Z', 'S', 'T', 'I', 'E', 'N', 'L', 'P', 'F', '0', '9', '$', '\xff'};
  for (const std::string &name : seed_names()) {
    for (size_t len = 0; len < name.size(); ++len) demangle_everywhere(name.substr(0, len));
    for (size_t i = 0; i < name.size(); ++i) {
      for (char c : flips) {
        std::string m = name;
        m[i] = c;
        demangle_everywhere(m);
      }
    }
  }
}

TEST(DemangleRobustness, RandomNames) {
  const char alphabet[] = "_ZNSTIELXKVrRPFAMCDGHJOUQYabcdefhijlmnopstuvwxyz0123456789$.t__";
  uint64_t state = 0x9e3779b97f4a7c15u;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int n = 0; n < 3000; ++n) {
    size_t len = next() % 48;
    std::string m = next() % 2 ? "_Z" : "";
    for (size_t i = 0; i < len; ++i) m += alphabet[next() % (sizeof alphabet - 1)];
    demangle_everywhere(m);
  }
}

// A sequence number of the substitution table: S_, S0_, S1_, ... SA_, ...
std::string substitution(int index) {
  if (index == 0) return "S_";
  std::string digits;
  for (int id = index - 1;; id /= 36) {
    int d = id % 36;
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10));
    if (id < 36) break;
  }
  return "S" + digits + "_";
}

TEST(DemangleRobustness, DeepNestingFails) {
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, ("_Z1f" + std::string(100000, 'P') + "i").c_str()), "<null>");
  std::string templates = "_Z1f";
  for (int i = 0; i < 20000; ++i) templates += "1AI";
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, templates.c_str()), "<null>");
  // Shallow to parse but deep to print: each parameter points to the last.
  std::string chain = "_Z1fPi";
  for (int i = 0; i < 5000; ++i) chain += "P" + substitution(i);
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, chain.c_str()), "<null>");
  // The legacy engine nests through function types and templates.
  std::string legacy = "foo__F";
  for (int i = 0; i < 100000; ++i) legacy += "PF";
  EXPECT_EQ(demangle_with(vexa_demangling, PA, legacy.c_str()), "<null>");
  std::string legacy_templates = "foo__F";
  for (int i = 0; i < 50000; ++i) legacy_templates += "t3Bar1Z";
  EXPECT_EQ(demangle_with(vexa_demangling, PA, legacy_templates.c_str()), "<null>");
}

TEST(DemangleRobustness, RepeatedSubstitutionsFail) {
  // Each template doubles the printed text of the one before.
  std::string name = "_Z1f1A";
  int last = 0;
  for (int i = 0; i < 60; ++i) {
    name += "1BI" + substitution(last) + substitution(last) + "E";
    last += 2;
  }
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, name.c_str()), "<null>");
  // A template parameter that refers to its own argument.
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, "_Z1fIT_EvT_"), "<null>");
}

TEST(DemangleRobustness, MegabyteNames) {
  const size_t mb = 1 << 20;
  std::string ident(mb, 'x');
  std::string name = "_Z" + std::to_string(mb) + ident + "v";
  EXPECT_EQ(demangle_with(vexa_v3_demangling, PA, name.c_str()), ident + "()");
  void *mem = nullptr;
  demangle_component *dc = cplus_demangle_v3_components(name.c_str(), PA, &mem);
  ASSERT_NE(dc, nullptr);
  free(mem);

  std::string params = "_Z1f";
  while (params.size() < mb) params += "PKc";
  std::string result = demangle_with(vexa_v3_demangling, PA, params.c_str());
  EXPECT_EQ(result.compare(0, 15, "f(char const*, "), 0);

  std::string legacy = "foo__F";
  while (legacy.size() < mb) legacy += "i";
  EXPECT_EQ(demangle_with(vexa_demangling, PA, legacy.c_str()).size(), 5 * (mb - 6) + 3);
}

TEST(DemangleRobustness, ManySplitCandidates) {
  // Thousands of "__": only the last one splits the name from a signature.
  std::string name = "f";
  for (int i = 0; i < 5000; ++i) name += "__x";
  std::string expected = name + "(int)";
  name += "__Fi";
  EXPECT_EQ(demangle_with(vexa_demangling, PA, name.c_str()), expected);

  // Every candidate reads a long signature before it fails.
  std::string hostile = "x__F";
  for (int i = 0; i < 50000; ++i) hostile += "3a__";
  hostile += "z";
  demangle_with(vexa_demangling, PA, hostile.c_str());
}

}  // namespace
