/* The walk of a linker set, for the program's set. */
#include <stdio.h>

#include "linkset.h"

int show_set(const char *who, const struct entry *const *first, const struct entry *const *last) {
  const struct entry *sorted[16];
  int n = 0;
  /* The bound on n keeps the walk within the array; entries past the sixteenth are neither shown
     nor counted. */
  for (const struct entry *const *p = first; p < last && n < 16; p++) {
    const struct entry *e = *p;
    int i = n++;
    /* Insertion sort: larger numbers move up one place, and equal ones keep their order. */
    for (; i > 0 && sorted[i - 1]->value > e->value; i--) sorted[i] = sorted[i - 1];
    sorted[i] = e;
  }
  for (int i = 0; i < n; i++) printf("%s %s %d\n", who, sorted[i]->name, sorted[i]->fn(sorted[i]->value));
  return n;
}
