/* Thread-local variables of the library: exported ones the program reads,
   an initialised array and zeroed ones, and one of its own. */
__thread int lib_tv = 1234;
__thread int lib_tarr[4] = {1, 2, 3, 4};
__thread int lib_tzero;
static __thread int lib_own = 77;

int *lib_tv_address(void) { return &lib_tv; }
int lib_bump(void) {
  lib_own += 1;
  lib_tzero += 10;
  return lib_own + lib_tv + lib_tarr[2] + lib_tzero;
}
