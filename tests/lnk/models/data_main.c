/* The program's side: the library's data read and written where the
   library sees it, the functions compared by address in both modules, and
   the program's own alias, weak function, switch table and variable
   arguments. */
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

extern int lib_counter;
extern int lib_table[8];
extern const char lib_text[];
/* Written out again instead of shared through a header, so it must keep the layout of the
   library's definition. */
extern struct pair {
  int n;
  const char *word;
} lib_pairs[3];
int lib_get_counter(void);
int lib_table_sum(void);
const char *lib_pair_word(int i);
int lib_fn(int x);
int (*lib_fn_address(void))(int);
int lib_is_fn(int (*p)(int));
int lib_real(int x);
int lib_alias(int x);
int (*lib_alias_address(void))(int);
int lib_has_nowhere(void);
const char *lib_word(int x);
int lib_sum(int n, ...);
int lib_jump(void);
void lib_jump_to(jmp_buf to, int depth);

/* Entry 1 and entry 2 hold the same address, as lib_alias is another name of lib_real. */
int (*const fn_table[])(int) = {lib_fn, lib_real, lib_alias};
int (*fn_var)(int) = lib_fn;

static int main_real(int x) { return x - 1; }
int main_alias(int x) __attribute__((alias("main_real")));
/* Without a definition its address is null, so it may be tested but not called. */
void main_nowhere(int) __attribute__((weak));

/* Dense cases from 0 to 6, which a compiler can turn into a jump table; 7 and above give -1. */
__attribute__((noinline)) static int pick(int x) {
  switch (x) {
    case 0: return 11;
    case 1: return 23;
    case 2: return 35;
    case 3: return 47;
    case 4: return 59;
    case 5: return 61;
    case 6: return 73;
    default: return -1;
  }
}

static void say(const char *fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  printf("say %s\n", buf);
}

int main(void) {
  printf("%d %d %s %s %zu\n", lib_counter, lib_get_counter(), lib_text, lib_pairs[2].word, strlen(lib_text));
  /* Both modules must see the change: the next line prints 42 twice. The table's sum goes from 87
     to 153, as 100 takes the place of 34. */
  lib_counter += 2;
  lib_table[7] = 100;
  lib_pairs[1].word = "deux";
  printf("%d %d %d %s\n", lib_counter, lib_get_counter(), lib_table_sum(), lib_pair_word(1));
  /* Expected are four ones and a zero, since fn_table[1] is lib_real and not lib_fn. */
  printf("fn %d %d %d %d %d\n", fn_var == lib_fn, lib_fn_address() == lib_fn, lib_is_fn(lib_fn), lib_is_fn(fn_var),
         lib_is_fn(fn_table[1]));
  printf("alias %d %d %d\n", lib_alias(1), fn_table[2](2), lib_alias_address()(3));
  printf("main alias %d %d\n", main_alias(5), main_alias == main_real);
  printf("weak %d %d\n", lib_has_nowhere(), main_nowhere != 0);
  /* Runs past both switches on purpose of their defaults: 7 gives "seven:-1" and 8 gives
     "many:-1". */
  for (int i = 0; i < 9; i++) printf("%s:%d ", lib_word(i), pick(i));
  printf("\n");
  /* The library prints its own line first, while the argument is evaluated; then the sum, 10, is
     printed. */
  printf("sum %d\n", lib_sum(4, 1, 2, 3, 4, 2.5, "end"));
  say("%d-%s-%.1f", 7, "x", 1.5);
  printf("jump %d\n", lib_jump());
  jmp_buf here;
  /* Volatile because it changes between setjmp and longjmp; otherwise its value after the jump
     would be indeterminate. */
  volatile int tries = 0;
  int r = setjmp(here);
  tries++;
  /* Taken on the first pass only. The jump comes back to setjmp with 42, so the last line is "back
     42 2". */
  if (r == 0) lib_jump_to(here, 3);
  printf("back %d %d\n", r, tries);
  return 0;
}
