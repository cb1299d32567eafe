/* The library's chosen function called and compared by address from both
   modules, and a chosen function of the program's own. */
#include <stdio.h>

int lib_pick(int x);
int (*lib_pick_address(void))(int);

static int twice(int x) { return 2 * x + 1; }
static int (*resolve_mine(void))(int) { return twice; }
int main_pick(int x) __attribute__((ifunc("resolve_mine")));
int (*mine)(int) = main_pick;

int main(void) {
  int (*p)(int) = lib_pick;
  printf("%d %d %d %d\n", lib_pick(21), p(5), lib_pick_address()(7), p == lib_pick_address());
  printf("%d %d\n", main_pick(4), mine(10));
  return 0;
}
