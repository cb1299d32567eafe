// The demangler's common entry point: the style table, the current style and
// the dispatch between the Itanium-ABI engine, the Java and Ada decoders and
// the legacy engine.
#include <cstring>

#include "quill/cp-demangle.h"
#include "quill/cplus-dem.h"
#include "quill/demangle.h"
#include "quill/quill.h"

// Picks a decoder for each name from the style bits in its options and tries the candidates in a
// fixed order until one yields text. Requests without a style bit take it from
// current_demangling_style, a plain global that cplus_demangle_set_style changes for later calls.
// The table serves both lookups, by value and by name, and its null-name row ends each scan.
const demangler_engine quill_demanglers[] = {
    {"none", no_demangling, "Demangling disabled"},
    {"auto", auto_demangling, "Automatic selection based on executable"},
    {"vexa", vexa_demangling, "VEXA (corvo++) style demangling"},
    {"lucid", lucid_demangling, "Lucid (lcc) style demangling"},
    {"arm", arm_demangling, "ARM style demangling"},
    {"hp", hp_demangling, "HP (aCC) style demangling"},
    {"edg", edg_demangling, "EDG style demangling"},
    {"vexa-v3", vexa_v3_demangling, "VEXA (corvo++) V3 ABI-style demangling"},
    {"java", java_demangling, "Java style demangling"},
    {"ravel", ravel_demangling, "RAVEL style demangling"},
    {nullptr, unknown_demangling, nullptr},
};

demangling_style current_demangling_style = auto_demangling;

// A style absent from the table leaves the current one unchanged and gives unknown_demangling.
demangling_style cplus_demangle_set_style(demangling_style style) {
  for (const demangler_engine *e = quill_demanglers; e->demangling_style_name != nullptr; ++e) {
    if (e->style == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return unknown_demangling;
}

demangling_style cplus_demangle_name_to_style(const char *name) {
  for (const demangler_engine *e = quill_demanglers; e->demangling_style_name != nullptr; ++e)
    if (strcmp(name, e->demangling_style_name) == 0) return e->style;
  return unknown_demangling;
}

char *cplus_demangle(const char *mangled, int options) {
  // Tested before the style mask is applied: no_demangling is -1, so masking it would set every
  // style bit. Style bits in options do not override it.
  if (current_demangling_style == no_demangling) return xstrdup(mangled);
  return cplus_demangle_with_limits(mangled, options, nullptr);
}

// The Itanium engine's plain form, printing within the budget of the
// enclosing demangling when there is one.
static char *itanium_demangle(const char *mangled, int options, legacy_limits *limits) {
  if (limits == nullptr) return d_demangle(mangled, options, nullptr, nullptr);
  uint64_t budget = d_print_budget_for(strlen(mangled));
  if (budget > limits->budget) budget = limits->budget;
  uint64_t start = budget;
  char *ret = d_demangle(mangled, options, nullptr, &budget);
  // Charges the enclosing demangling with what this name used: with 1000 left and a budget of 400
  // that comes back as 150, 250 is deducted and 750 remains.
  limits->budget -= start - budget;
  return ret;
}

char *cplus_demangle_with_limits(const char *mangled, int options, legacy_limits *limits) {
  if ((options & DEMANGLE_STYLE_MASK) == 0) options |= static_cast<int>(current_demangling_style) & DEMANGLE_STYLE_MASK;

  if ((options & (vexa_v3_demangling | auto_demangling)) != 0) {
    char *ret = itanium_demangle(mangled, options, limits);
    // A null result is final for vexa-v3, while auto goes on to the decoders below.
    if (ret != nullptr || (options & vexa_v3_demangling) != 0) return ret;
  }
  if ((options & DEMANGLE_JAVA) != 0) {
    char *ret = itanium_demangle(mangled, demangle_java_options, limits);
    if (ret != nullptr) return ret;
  }
  if ((options & ravel_demangling) != 0) return ada_demangle(mangled, options);
  return legacy_demangle(mangled, options, limits);
}
