/* The program's constructors and destructors, run after and before the
   library's, and exit functions registered in a constructor and in main. */
#include <stdio.h>
#include <stdlib.h>

int lib_order(void);
static int seen = -1;
static void early_exit(void) { printf("main atexit from ctor\n"); }
static void late_exit(void) { printf("main atexit from main\n"); }
__attribute__((constructor(200))) static void main_c200(void) {
  seen = lib_order();
  printf("main ctor 200\n");
}
__attribute__((constructor(150))) static void main_c150(void) { printf("main ctor 150\n"); }
__attribute__((constructor)) static void main_c(void) {
  printf("main ctor\n");
  atexit(early_exit);
}
__attribute__((destructor(150))) static void main_d150(void) { printf("main dtor 150\n"); }
__attribute__((destructor(200))) static void main_d200(void) { printf("main dtor 200\n"); }
__attribute__((destructor)) static void main_d(void) { printf("main dtor\n"); }

int main(void) {
  atexit(late_exit);
  printf("main %d\n", seen);
  return 0;
}
