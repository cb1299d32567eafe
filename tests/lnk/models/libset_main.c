/*
 * Has the library walk its own set and prints the count, 4.
 */
#include <stdio.h>

int lib_walk(void);

int main(void) {
  printf("entries %d\n", lib_walk());
  return 0;
}
