/* Constructors of the library by priority and without one, destructors
   likewise, and an exit function the library registers. */
#include <stdio.h>
#include <stdlib.h>

static int order;
static void lib_exit(void) { printf("lib atexit\n"); }
__attribute__((constructor(300))) static void lib_c300(void) { printf("lib ctor 300 %d\n", order++); }
__attribute__((constructor(101))) static void lib_c101(void) { printf("lib ctor 101 %d\n", order++); }
__attribute__((constructor)) static void lib_c(void) {
  printf("lib ctor %d\n", order++);
  atexit(lib_exit);
}
__attribute__((destructor(300))) static void lib_d300(void) { printf("lib dtor 300\n"); }
__attribute__((destructor(101))) static void lib_d101(void) { printf("lib dtor 101\n"); }
__attribute__((destructor)) static void lib_d(void) { printf("lib dtor\n"); }
int lib_order(void) { return order; }
