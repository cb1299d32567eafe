/* Architecture and machine descriptors: the RS/6000 and PowerPC chains,
   name scanning, lookup and the compatibility rules.  */

#include "kodo/libkodo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Describes the RS/6000 and PowerPC machines as two constant chains linked through next, whose
// heads sit in kodo_archures_list. Lookup by number, scanning by name and listing walk the list
// and then each chain, so the first match in chain order wins. A file points at one of these
// descriptors, and the accessors read through that pointer unchecked, so it must be set before
// they are called. Compatibility is decided by the function pointer each descriptor carries, which
// leads through a small static wrapper to the rule for its architecture.
static const kodo_arch_info *rs6000_rule(const kodo_arch_info *a, const kodo_arch_info *b) {
  return rs6000_compatible(a, b);
}

static const kodo_arch_info *powerpc_rule(const kodo_arch_info *a, const kodo_arch_info *b) {
  return powerpc_compatible(a, b);
}

// The values are positional and must follow the field order of kodo_arch_info. The bits argument
// is used twice, so word and address sizes are equal in every entry built here.
#define ARCH(bits, mach, archnum, archname, printable, dflt, rule, next) \
  { bits, bits, 8, archnum, mach, archname, printable, 3, dflt, rule, kodo_default_scan, next }

/* RS/6000, in chain order.  */
static const kodo_arch_info rs6000_rs2 =
    ARCH(32, kodo_mach_rs6k_rs2, kodo_arch_rs6000, "rs6000", "rs6000:rs2", false, rs6000_rule, nullptr);
// Each entry takes the address of the one defined just before it, so the tail comes first in the
// source and a walk runs the other way. A new entry must be defined before the entry that points
// to it.
static const kodo_arch_info rs6000_rsc =
    ARCH(32, kodo_mach_rs6k_rsc, kodo_arch_rs6000, "rs6000", "rs6000:rsc", false, rs6000_rule, &rs6000_rs2);
static const kodo_arch_info rs6000_rs1 =
    ARCH(32, kodo_mach_rs6k_rs1, kodo_arch_rs6000, "rs6000", "rs6000:rs1", false, rs6000_rule, &rs6000_rsc);
static const kodo_arch_info rs6000_arch =
    ARCH(32, kodo_mach_rs6k, kodo_arch_rs6000, "rs6000", "rs6000:6000", true, rs6000_rule, &rs6000_rs1);

/* PowerPC, in chain order (built from the end).  */
#define PPC(bits, mach, printable, next) \
  ARCH(bits, mach, kodo_arch_powerpc, "powerpc", printable, false, powerpc_rule, next)
static const kodo_arch_info ppc_titan = PPC(32, kodo_mach_ppc_titan, "powerpc:titan", nullptr);
static const kodo_arch_info ppc_750 = PPC(32, kodo_mach_ppc_750, "powerpc:750", &ppc_titan);
static const kodo_arch_info ppc_860 = PPC(32, kodo_mach_ppc_860, "powerpc:MPC8XX", &ppc_750);
// Entries of 64 bits sit among those of 32 in one chain; the word size, not the position, keeps
// them from being merged with each other.
static const kodo_arch_info ppc_e500mc64 = PPC(64, kodo_mach_ppc_e500mc64, "powerpc:e500mc64", &ppc_860);
static const kodo_arch_info ppc_e500mc = PPC(32, kodo_mach_ppc_e500mc, "powerpc:e500mc", &ppc_e500mc64);
static const kodo_arch_info ppc_e500 = PPC(32, kodo_mach_ppc_e500, "powerpc:e500", &ppc_e500mc);
static const kodo_arch_info ppc_7400 = PPC(32, kodo_mach_ppc_7400, "powerpc:7400", &ppc_e500);
static const kodo_arch_info ppc_rs64iii = PPC(64, kodo_mach_ppc_rs64iii, "powerpc:rs64iii", &ppc_7400);
static const kodo_arch_info ppc_rs64ii = PPC(64, kodo_mach_ppc_rs64ii, "powerpc:rs64ii", &ppc_rs64iii);
static const kodo_arch_info ppc_a35 = PPC(64, kodo_mach_ppc_a35, "powerpc:a35", &ppc_rs64ii);
static const kodo_arch_info ppc_630 = PPC(64, kodo_mach_ppc_630, "powerpc:630", &ppc_a35);
static const kodo_arch_info ppc_620 = PPC(64, kodo_mach_ppc_620, "powerpc:620", &ppc_630);
static const kodo_arch_info ppc_601 = PPC(32, kodo_mach_ppc_601, "powerpc:601", &ppc_620);
static const kodo_arch_info ppc_403 = PPC(32, kodo_mach_ppc_403, "powerpc:403", &ppc_601);
static const kodo_arch_info ppc_604 = PPC(32, kodo_mach_ppc_604, "powerpc:604", &ppc_403);
static const kodo_arch_info ppc_ec603e = PPC(32, kodo_mach_ppc_ec603e, "powerpc:EC603e", &ppc_604);
static const kodo_arch_info ppc_603 = PPC(32, kodo_mach_ppc_603, "powerpc:603", &ppc_ec603e);
static const kodo_arch_info ppc_common64 = PPC(64, kodo_mach_ppc64, "powerpc:common64", &ppc_603);
// Spelled with ARCH because PPC passes false for the default flag, and each chain needs one
// default entry for lookups with machine 0 and for the bare architecture name.
static const kodo_arch_info powerpc_arch =
    ARCH(32, kodo_mach_ppc, kodo_arch_powerpc, "powerpc", "powerpc:common", true, powerpc_rule, &ppc_common64);

// The closing null ends every walk over the list. The unknown descriptor below is in neither
// chain, so no lookup or scan returns it.
const kodo_arch_info *const kodo_archures_list[] = {&rs6000_arch, &powerpc_arch, nullptr};

static const kodo_arch_info *default_rule(const kodo_arch_info *a, const kodo_arch_info *b) {
  return kodo_default_compatible(a, b);
}

const kodo_arch_info kodo_default_arch_struct = {
    32, 32, 8, kodo_arch_unknown, 0, "unknown", "unknown", 2, true, default_rule, kodo_default_scan, nullptr};

const kodo_arch_info *kodo_get_arch_info(const kodo_file *file) { return file->arch_info; }

void kodo_set_arch_info(kodo_file *file, const kodo_arch_info *info) { file->arch_info = info; }

kodo_architecture kodo_get_arch(const kodo_file *file) { return file->arch_info->arch; }

unsigned long kodo_get_mach(const kodo_file *file) { return file->arch_info->mach; }

unsigned int kodo_arch_bits_per_byte(const kodo_file *file) { return file->arch_info->bits_per_byte; }

unsigned int kodo_arch_bits_per_address(const kodo_file *file) { return file->arch_info->bits_per_address; }

const char *kodo_printable_name(const kodo_file *file) { return file->arch_info->printable_name; }

// Machine 0 stands for the default: kodo_arch_powerpc with 0 gives powerpc:common, the head of its
// chain. An unmatched pair gives null, which callers have to handle.
const kodo_arch_info *kodo_lookup_arch(kodo_architecture arch, unsigned long mach) {
  for (const kodo_arch_info *const *list = kodo_archures_list; *list; list++)
    for (const kodo_arch_info *ap = *list; ap; ap = ap->next)
      if (ap->arch == arch && (ap->mach == mach || (mach == 0 && ap->is_default))) return ap;
  return nullptr;
}

const char *kodo_printable_arch_mach(kodo_architecture arch, unsigned long mach) {
  const kodo_arch_info *ap = kodo_lookup_arch(arch, mach);
  return ap ? ap->printable_name : "UNKNOWN!";
}

unsigned int kodo_arch_mach_octets_per_byte(kodo_architecture arch, unsigned long mach) {
  const kodo_arch_info *ap = kodo_lookup_arch(arch, mach);
  // An unknown pair counts as one octet per byte, the same result as 8 / 8 for the entries in the
  // chains.
  return ap ? ap->bits_per_byte / 8 : 1;
}

unsigned int kodo_octets_per_byte(const kodo_file *file) {
  return kodo_arch_mach_octets_per_byte(kodo_get_arch(file), kodo_get_mach(file));
}

const kodo_arch_info *kodo_scan_arch(const char *string) {
  for (const kodo_arch_info *const *list = kodo_archures_list; *list; list++)
    for (const kodo_arch_info *ap = *list; ap; ap = ap->next)
      if (ap->scan(ap, string)) return ap;
  return nullptr;
}

// Walks the chains twice, first to size the array and then to fill it: 4 RS/6000 and 19 PowerPC
// entries need 24 slots with the closing null. Only the array is allocated; the names belong to
// the static descriptors. Null means the allocation failed.
const char **kodo_arch_list(void) {
  size_t n = 0;
  for (const kodo_arch_info *const *list = kodo_archures_list; *list; list++)
    for (const kodo_arch_info *ap = *list; ap; ap = ap->next) n++;
  const char **names = (const char **)kodo_malloc2(n + 1, sizeof *names);
  if (names == nullptr) return nullptr;
  size_t k = 0;
  for (const kodo_arch_info *const *list = kodo_archures_list; *list; list++)
    for (const kodo_arch_info *ap = *list; ap; ap = ap->next) names[k++] = ap->printable_name;
  names[k] = nullptr;
  return names;
}

bool kodo_default_set_arch_mach(kodo_file *file, kodo_architecture arch, unsigned long mach) {
  file->arch_info = kodo_lookup_arch(arch, mach);
  if (file->arch_info) return true;
  // A failed lookup has already overwritten the old descriptor with null, so the unknown one takes
  // its place and the accessors still have something to read. The earlier architecture is not
  // restored.
  file->arch_info = &kodo_default_arch_struct;
  kodo_set_error(kodo_error_bad_value);
  return false;
}

const kodo_arch_info *kodo_arch_get_compatible(const kodo_file *a, const kodo_file *b, bool accept_unknowns) {
  const kodo_file *unknown = nullptr;
  // The first file is tested first, so when both are unknown its descriptor is the one returned.
  if (a->arch_info->arch == kodo_arch_unknown)
    unknown = a;
  else if (b->arch_info->arch == kodo_arch_unknown)
    unknown = b;
  if (unknown) {
    // Raw binary input carries no architecture of its own, so it is accepted even when the caller
    // refuses unknowns. The result is then the unknown descriptor, not that of the other file.
    if (accept_unknowns || strcmp(unknown->target->name, "binary") == 0) return unknown->arch_info;
    return nullptr;
  }
  return a->arch_info->compatible(a->arch_info, b->arch_info);
}

const kodo_arch_info *kodo_default_compatible(const kodo_arch_info *a, const kodo_arch_info *b) {
  // Differing word sizes never merge: powerpc:603 with powerpc:common64 gives null. Otherwise the
  // higher machine number wins, and equal numbers give the first argument.
  if (a->arch != b->arch || a->bits_per_word != b->bits_per_word) return nullptr;
  if (a->mach > b->mach) return a;
  if (b->mach > a->mach) return b;
  return a;
}

const kodo_arch_info *rs6000_compatible(const kodo_arch_info *a, const kodo_arch_info *b) {
  KODO_ASSERT(a->arch == kodo_arch_rs6000);
  switch (b->arch) {
    // Only the generic rs6000:6000 entry mixes with PowerPC, and the PowerPC side is the result
    // whatever its word size. powerpc_compatible mirrors this, so the order of the two files does
    // not change the answer.
    case kodo_arch_powerpc: return a->mach == kodo_mach_rs6k ? b : nullptr;
    case kodo_arch_rs6000: return kodo_default_compatible(a, b);
    default: return nullptr;
  }
}

const kodo_arch_info *powerpc_compatible(const kodo_arch_info *a, const kodo_arch_info *b) {
  KODO_ASSERT(a->arch == kodo_arch_powerpc);
  switch (b->arch) {
    case kodo_arch_powerpc: return kodo_default_compatible(a, b);
    case kodo_arch_rs6000: return b->mach == kodo_mach_rs6k ? a : nullptr;
    default: return nullptr;
  }
}

bool kodo_default_scan(const kodo_arch_info *info, const char *string) {
  if (strcasecmp(string, info->arch_name) == 0 && info->is_default) return true;
  if (strcasecmp(string, info->printable_name) == 0) return true;

  const char *colon = strchr(info->printable_name, ':');
  if (colon == nullptr) {
    size_t n = strlen(info->arch_name);
    if (strncasecmp(string, info->arch_name, n) == 0) {
      const char *rest = string + n;
      if (*rest == ':') rest++;
      if (strcasecmp(rest, info->printable_name) == 0) return true;
    }
  } else {
    size_t k = (size_t)(colon - info->printable_name);
    // Accepts the printable name with its colon left out: for "powerpc:603" k is 7, so
    // "powerpc603" matches. A string shorter than k already fails the first comparison, which
    // keeps string + k within it.
    if (strncasecmp(string, info->printable_name, k) == 0 && strcasecmp(string + k, colon + 1) == 0) return true;
  }

  /* The legacy numeric form: architecture name, optional ':', number.  */
  const char *ptr_src = string;
  const char *ptr_tst = info->arch_name;
  // Unlike the comparisons above, this one respects case, and it stops at the first difference
  // without requiring the whole name. A plain "6000" therefore reaches the digits with nothing
  // skipped.
  while (*ptr_src && *ptr_src == *ptr_tst) {
    ptr_src++;
    ptr_tst++;
  }
  if (*ptr_src == ':') ptr_src++;
  if (*ptr_src == '\0') return info->is_default;
  if (!isdigit((unsigned char)*ptr_src)) return false;
  unsigned long number = 0;
  while (isdigit((unsigned char)*ptr_src)) {
    number = number * 10 + (unsigned long)(*ptr_src - '0');
    // Checking after each digit keeps the value at or below 1000000 before the next
    // multiplication, so a long run of digits cannot overflow.
    if (number > 1000000) return false;
    ptr_src++;
  }
  // 6000 is the one number with a meaning here; "603" alone is refused, while "powerpc:603" has
  // matched by name earlier.
  if (number == 6000) return info->arch == kodo_arch_rs6000 && info->mach == kodo_mach_rs6k;
  return false;
}
