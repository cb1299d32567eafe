/* The chosen function called from both modules and by its address. */
#include <stdio.h>

int lib_pick(int x);
int lib_use(int x);
int (*lib_pick_address(void))(int);

int main(void) {
  printf("%d %d %d\n", lib_pick(3), lib_use(4), lib_pick_address()(5));
  return 0;
}
