/* What a library gives a program: data the program reads and writes in
   place (a copy in a program built without position-independent code),
   with pointers in it, function pointers, an alias, a weak function that
   no module defines, a switch table, variable arguments and a long jump
   out of nested calls, also into the program's buffer. */
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>

int lib_counter = 40;
int lib_table[8] = {1, 2, 3, 5, 8, 13, 21, 34};
const char lib_text[] = "library text";
struct pair {
  int n;
  const char *word;
} lib_pairs[3] = {{1, "one"}, {2, "two"}, {3, "three"}};

int lib_get_counter(void) { return lib_counter; }
int lib_table_sum(void) {
  int s = 0;
  for (int i = 0; i < 8; i++) s += lib_table[i];
  return s;
}
const char *lib_pair_word(int i) { return lib_pairs[i].word; }

int lib_fn(int x) { return x * 3 + 1; }
int (*lib_fn_address(void))(int) { return lib_fn; }
int lib_is_fn(int (*p)(int)) { return p == lib_fn; }

int lib_real(int x) { return x + 1000; }
int lib_alias(int x) __attribute__((alias("lib_real")));
int (*lib_alias_address(void))(int) { return lib_alias; }

void lib_nowhere(void) __attribute__((weak));
int lib_has_nowhere(void) { return lib_nowhere != 0; }

__attribute__((noinline)) const char *lib_word(int x) {
  switch (x) {
    case 0: return "zero";
    case 1: return "one";
    case 2: return "two";
    case 3: return "three";
    case 4: return "four";
    case 5: return "five";
    case 6: return "six";
    case 7: return "seven";
    default: return "many";
  }
}

int lib_sum(int n, ...) {
  va_list ap;
  va_start(ap, n);
  int s = 0;
  for (int i = 0; i < n; i++) s += va_arg(ap, int);
  double d = va_arg(ap, double);
  const char *tail = va_arg(ap, const char *);
  va_end(ap);
  printf("lib_sum %d %.2f %s\n", s, d, tail);
  return s;
}

static jmp_buf lib_buf;
__attribute__((noinline)) static void lib_deep(int n, jmp_buf to) {
  if (n > 0) {
    lib_deep(n - 1, to);
    printf("never\n");
  }
  longjmp(to, 42);
}
int lib_jump(void) {
  int r = setjmp(lib_buf);
  if (r) return r;
  lib_deep(5, lib_buf);
  return 0;
}
void lib_jump_to(jmp_buf to, int depth) { lib_deep(depth, to); }
