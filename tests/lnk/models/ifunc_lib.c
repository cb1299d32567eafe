/* A function of the library chosen at load time by its resolver. */
static int pick_fast(int x) { return x * 2; }
static int pick_slow(int x) { return x + x + 0; }
static int (*resolve_pick(void))(int) { return sizeof(int) == 4 ? pick_fast : pick_slow; }
int lib_pick(int x) __attribute__((ifunc("resolve_pick")));
int (*lib_pick_address(void))(int) { return lib_pick; }
