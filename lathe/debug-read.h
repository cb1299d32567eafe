// The readers of the debugging-information library other than stabs,
// called by the reader driver.
#ifndef LATHE_DEBUG_READ_H
#define LATHE_DEBUG_READ_H

#include <cstdint>
#include <vector>

#include "lathe/debug.h"

// A null-ended copy of ITEMS in the model's pool, as the model's arrays
// are; debug_null_ended_or_none gives none for no items.
template <typename T>
T **debug_null_ended(debug_handle *dhandle, const std::vector<T *> &items) {
  T **array = static_cast<T **>(debug_xzalloc(dhandle, (items.size() + 1) * sizeof(T *)));
  for (size_t i = 0; i < items.size(); i++) array[i] = items[i];
  return array;
}

template <typename T>
T **debug_null_ended_or_none(debug_handle *dhandle, const std::vector<T *> &items) {
  return items.empty() ? nullptr : debug_null_ended(dhandle, items);
}

// IEEE-695 debugging records (the contents of a ".debug" section).
bool parse_ieee(debug_handle *, kodo_file *, const uint8_t *bytes, uint64_t length);

// COFF symbolic debugging information in the symbol table.
bool parse_coff(kodo_file *, kodo_symbol **syms, long symcount, debug_handle *);

// The host form of the COFF symbol-table records the COFF reader uses.
struct coff_debug_syment {
  int16_t scnum;
  uint16_t type;
  uint8_t sclass;
  uint8_t numaux;
  uint64_t value;
};

struct coff_debug_auxent {
  int64_t tagndx;
  uint32_t fsize;     // function size
  uint16_t lnno;      // line number of ".bf"
  uint16_t size;      // structure, union or field size
  int64_t endndx;     // symbol number after the members
  uint16_t dimen[4];  // array dimensions
};

// How the COFF reader reaches a file's raw symbol entries, their first
// auxiliary entries and line numbers, and how type words are split.
// parse_coff reads them through the library's COFF entry points; tests
// hand parse_coff_with a table of their own.
struct coff_debug_access {
  bool (*get_syment)(kodo_file *, kodo_symbol *, coff_debug_syment *);
  bool (*get_auxent)(kodo_file *, kodo_symbol *, int, coff_debug_auxent *);
  kodo_lineno *(*get_lineno)(kodo_file *, kodo_symbol *);
  unsigned int n_btmask;
  unsigned int n_btshft;
  unsigned int n_tmask;
  unsigned int n_tshift;
};

bool parse_coff_with(kodo_file *, kodo_symbol **syms, long symcount, debug_handle *, const coff_debug_access *);

#endif
