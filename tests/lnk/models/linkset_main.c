/* The program's own linker set, walked from __start_ to __stop_. */
#include <stdio.h>

#include "linkset.h"

ENTRY(main_set, one, 10, x + 1);
ENTRY(main_set, two, 20, x + 2);
ENTRY(main_set, three, 30, x + 3);

extern const struct entry *const __start_main_set[], *const __stop_main_set[];

int main(void) {
  printf("entries %d\n", show_set("main", __start_main_set, __stop_main_set));
  return 0;
}
