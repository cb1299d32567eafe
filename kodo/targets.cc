/* The target list, the default vector and selection of a target by name or
   configuration triplet.

   A format joins the list with one line in kodo_target_table (its vector is
   declared in kodo.h), in the order
   recognition tries the vectors:
     elf32-powerpc (the default), aixcoff-rs6000, elf32-powerpcle, ppcboot,
     elf64-powerpc, elf64-powerpcle, elf64-little, elf64-big, elf32-little,
     elf32-big, srec, symbolsrec, verilog, tekhex, binary, ihex.  */

#include "kodo/libkodo.h"
#include "quill/fnmatch.h"
#include "config.h"

#include <cstdlib>
#include <cstring>

// Holds the list of known target vectors and picks one by exact name, by configuration triplet or
// by default. Lookups by name go through find_target, which tries the list first and the triplet
// patterns second. The default is cached in kodo_default_vector, filled on first use or by
// kodo_set_default_target. kodo_find_target joins these paths and records its choice in the file,
// and kodo_get_target_info builds on it to describe the target. Loops over the list stop at its
// null entry, which must stay last.
static const kodo_target *const kodo_target_table[] = {&kodo_elf32_powerpc_vec,
                                                       &rs6000coff_vec,
                                                       &kodo_elf32_powerpcle_vec,
                                                       &ppcboot_vec,
                                                       &kodo_elf64_powerpc_vec,
                                                       &kodo_elf64_powerpcle_vec,
                                                       &kodo_elf64_little_generic_vec,
                                                       &kodo_elf64_big_generic_vec,
                                                       &kodo_elf32_little_generic_vec,
                                                       &kodo_elf32_big_generic_vec,
                                                       &srec_vec,
                                                       &symbolsrec_vec,
                                                       &verilog_vec,
                                                       &tekhex_vec,
                                                       &binary_vec,
                                                       &ihex_vec,
                                                       nullptr};

const kodo_target *const *kodo_target_vector = kodo_target_table;

/* The default vector, replaced by kodo_set_default_target; until then the
   one the configured triplet names, found on first use.  */
const kodo_target *kodo_default_vector[] = {nullptr, nullptr};

// Holds only the terminator, so a walk over this list ends at once.
static const kodo_target *const kodo_associated_table[] = {nullptr};
const kodo_target *const *kodo_associated_vector = kodo_associated_table;

/* Configuration triplets and the vectors they select; a null name means
   the vector of the next row that has one.  */
static const struct {
  // Rows are tried from the top and the first match wins, so narrow patterns must precede broad
  // ones: "powerpc-*-elf64*" has to stay above "powerpc-*-elf*", which would also match. Inserting
  // or moving a row with a vector can change what the null rows above it select.
  const char *pattern;
  const char *vector;
} kodo_target_match[] = {
    {"powerpc-*-aix5.[01]", "aixcoff-rs6000"},
    {"powerpc-*-aix[5-9]*", "aixcoff-rs6000"},
    {"powerpc-*-aix*", nullptr},
    {"powerpc-*-beos*", nullptr},
    {"rs6000-*-*", "aixcoff-rs6000"},
    {"powerpc64-*-elf*", nullptr},
    {"powerpc-*-elf64*", nullptr},
    {"powerpc64-*-linux*", nullptr},
    {"powerpc64-*-*bsd*", "elf64-powerpc"},
    {"powerpc64le-*-elf*", nullptr},
    {"powerpcle-*-elf64*", "elf64-powerpcle"},
    {"powerpc-*-*bsd*", nullptr},
    {"powerpc-*-elf*", nullptr},
    {"powerpc-*-sysv4*", nullptr},
    {"powerpc-*-eabi*", nullptr},
    {"powerpc-*-solaris2*", nullptr},
    {"powerpc-*-linux-*", nullptr},
    {"powerpc-*-rtems*", nullptr},
    {"powerpc-*-chorus*", "elf32-powerpc"},
    {"powerpc-*-kaos*", "elf32-powerpc"},
    {"powerpc-*-lynxos*", "elf32-powerpc"},
    {"powerpc-*-netware*", "elf32-powerpc"},
    {"powerpc-*-nto*", "elf32-powerpc"},
    {"powerpcle-*-nto*", "elf32-powerpcle"},
    {"powerpcle-*-elf*", nullptr},
    {"powerpcle-*-sysv4*", nullptr},
    {"powerpcle-*-eabi*", nullptr},
    {"powerpcle-*-solaris2*", nullptr},
    {"powerpcle-*-linux-*", nullptr},
    {"powerpcle-*-vxworks*", "elf32-powerpcle"},
};

// Nothing needs preparing here: the tables are constant and the default vector is resolved when
// first asked for.
void kodo_init(void) {}

static const kodo_target *find_in_list(const char *name) {
  for (const kodo_target *const *t = kodo_target_vector; *t; t++)
    if (strcmp(name, (*t)->name) == 0) return *t;
  return nullptr;
}

/* A vector by exact name, then by triplet pattern; null, with the error
   set when REPORT, when there is none.  */
static const kodo_target *find_target(const char *name, bool report = true) {
  const kodo_target *target = find_in_list(name);
  if (target) return target;
  const size_t rows = sizeof kodo_target_match / sizeof kodo_target_match[0];
  // The table holds the patterns and name is the text matched. "powerpc-unknown-linux-gnu" first
  // matches "powerpc-*-linux-*", whose vector is null, so the inner loop moves down past the rtems
  // row to the chorus row and selects elf32-powerpc.
  for (size_t i = 0; i < rows; i++)
    if (fnmatch(kodo_target_match[i].pattern, name, 0) == 0) {
      while (kodo_target_match[i].vector == nullptr && i + 1 < rows) i++;
      // The row gives a name, not a pointer, so the vector must also be in the target list;
      // otherwise the result stays null.
      if (kodo_target_match[i].vector) target = find_in_list(kodo_target_match[i].vector);
      // Only the first matching row counts, even if its vector was not found.
      break;
    }
  // Callers with a fallback of their own pass false for report, so that a miss leaves no stale
  // error behind.
  if (target == nullptr && report) kodo_set_error(kodo_error_invalid_target);
  return target;
}

/* The vector a file gets when no target is named.  */
const kodo_target *_kodo_default_target(void) {
  // A successful lookup is kept for later calls. If the configured triplet selects nothing, the
  // slot stays null and the first vector of the list is used, so the result is not null.
  if (kodo_default_vector[0] == nullptr) kodo_default_vector[0] = find_target(TARGET_TRIPLET, false);
  if (kodo_default_vector[0]) return kodo_default_vector[0];
  return kodo_target_vector[0];
}

// A null name is replaced by the VEXATARGET environment variable; if that is unset too, or the
// name is "default", the default vector is chosen. The file may be null when only the lookup is
// wanted.
const kodo_target *kodo_find_target(const char *name, kodo_file *file) {
  if (name == nullptr) name = getenv("VEXATARGET");
  if (name == nullptr || strcmp(name, "default") == 0) {
    const kodo_target *target = _kodo_default_target();
    if (file) {
      file->target = target;
      file->target_defaulted = 1;
    }
    return target;
  }
  // Cleared before the lookup, so a failed search still marks the target as explicitly requested,
  // while file->target keeps its previous value.
  if (file) file->target_defaulted = 0;
  const kodo_target *target = find_target(name);
  if (target && file) file->target = target;
  return target;
}

// The name may be a vector name or a triplet, as find_target accepts both. If it selects nothing,
// the current default stays in force and the error is set.
bool kodo_set_default_target(const char *name) {
  const kodo_target *current = _kodo_default_target();
  if (current && strcmp(name, current->name) == 0) return true;
  const kodo_target *target = find_target(name);
  if (target == nullptr) return false;
  kodo_default_vector[0] = target;
  return true;
}

// The caller frees the returned array but not the names, which belong to the vectors. Null means
// that memory ran out.
const char **kodo_target_list(void) {
  size_t n = 0;
  while (kodo_target_vector[n]) n++;
  const char **names = (const char **)kodo_malloc2(n + 1, sizeof *names);
  if (names == nullptr) return nullptr;
  size_t k = 0;
  // The first vector is named once even if the list repeats it further down, so fewer than n slots
  // may be used; the terminator therefore goes at k.
  for (size_t i = 0; i < n; i++)
    if (i == 0 || kodo_target_vector[i] != kodo_target_vector[0]) names[k++] = kodo_target_vector[i]->name;
  names[k] = nullptr;
  return names;
}

// Returns the first vector, in list order, that the predicate accepts, or null if it accepts none.
// The data pointer is handed through untouched.
const kodo_target *kodo_search_for_target(bool (*predicate)(const kodo_target *, void *), void *data) {
  for (const kodo_target *const *t = kodo_target_vector; *t; t++)
    if (predicate(*t, data)) return *t;
  return nullptr;
}

const kodo_target *kodo_get_target_info(const char *name, kodo_file *file, bool *is_bigendian, int *underscoring,
                                        const char **def_target_arch) {
  // The outputs get their fallback values before the lookup, so they are defined even when it
  // fails. Each output pointer may be null if the caller does not want it.
  if (is_bigendian) *is_bigendian = false;
  if (underscoring) *underscoring = -1;
  if (def_target_arch) *def_target_arch = nullptr;
  const kodo_target *target = kodo_find_target(name, file);
  if (target == nullptr) return nullptr;
  if (is_bigendian) *is_bigendian = target->data_order == kodo_endian_big;
  if (underscoring) *underscoring = target->leading_char;
  if (def_target_arch == nullptr) return target;

  const char **arches = kodo_arch_list();
  if (arches == nullptr) return target;
  // The architecture is sought from the part of the target name after its first dash:
  // "aixcoff-rs6000" gives "rs6000". A name without a dash, such as "srec", is tried whole.
  const char *dash = strchr(target->name, '-');
  const char *tail = dash ? dash + 1 : target->name;
  char buffer[50];
  snprintf(buffer, sizeof buffer, "%s", tail);
  for (;;) {
    size_t n = strlen(buffer);
    for (const char **a = arches; *a; a++) {
      size_t m = strlen(*a);
      // Looks for an architecture name that ends in the buffer's text. The next test then requires
      // the whole name to match or a colon just before the tail, so "rs6000" fits "x:rs6000" but
      // not "xrs6000".
      if (m < n || strcmp(*a + m - n, buffer) != 0) continue;
      if (m == n || (*a)[m - n - 1] == ':') {
        *def_target_arch = *a;
        // Only the array is released; the name just handed out must outlive it.
        free(arches);
        return target;
      }
    }
    // With no match, the last dashed part is dropped and the search repeated, so a tail of "a-b"
    // is followed by "a". Once no dash is left, the search ends and the architecture stays null,
    // though the target is still returned.
    char *cut = dash ? strrchr(buffer, '-') : nullptr;
    if (cut == nullptr) break;
    *cut = '\0';
  }
  free(arches);
  return target;
}
