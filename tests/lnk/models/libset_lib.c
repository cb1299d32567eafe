/* The library's own linker set, walked by the library. */
#include "linkset_lib.c"

ENTRY(lib_set, alpha, 2, x * 2 + 1);
ENTRY(lib_set, beta, 3, x * 3 + 1);
ENTRY(lib_set, gamma, 5, x * 5 + 1);
ENTRY(lib_set, delta, 7, x * 7 + 1);

extern const struct entry *const __start_lib_set[], *const __stop_lib_set[];

int lib_walk(void) { return show_set("lib", __start_lib_set, __stop_lib_set); }
