/* Thread-local variables of both modules, read and changed in the first
   thread and in another, which starts from their first values. */
#include <pthread.h>
#include <stdio.h>

extern __thread int lib_tv;
extern __thread int lib_tarr[4];
extern __thread int lib_tzero;
int *lib_tv_address(void);
int lib_bump(void);

__thread int main_tv = 9;
static __thread int main_own;
static __thread char main_buf[32] = "main buffer";

static void *show(void *arg) {
  const char *who = arg;
  main_own += 2;
  lib_tv += 1;
  lib_tarr[3] *= 3;
  int bumped = lib_bump();
  printf("%s %d %d %d %d %d %d %s\n", who, lib_tv, lib_tarr[3], lib_tzero, main_tv, main_own, bumped, main_buf);
  printf("%s same %d\n", who, lib_tv_address() == &lib_tv);
  main_buf[0] = 'M';
  return 0;
}

int main(void) {
  show("first");
  pthread_t t;
  if (pthread_create(&t, 0, show, "second") != 0 || pthread_join(t, 0) != 0) return 2;
  show("first");
  return 0;
}
