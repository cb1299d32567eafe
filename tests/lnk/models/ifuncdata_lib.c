/* A resolver that chooses by the library's data: a level and a table of
   the candidates, whose words are relocated when the library is loaded;
   for an exported function and for one of the library's own. */
int lib_level = 2;
static int pick_high(int x) { return x * 100; }
static int pick_low(int x) { return x; }
static int (*const candidates[])(int) = {pick_low, pick_high};
static int (*resolve_pick(void))(int) { return candidates[lib_level > 1]; }
int lib_pick(int x) __attribute__((ifunc("resolve_pick")));
static int lib_inner(int x) __attribute__((ifunc("resolve_pick")));
int lib_use(int x) { return lib_inner(x) + 1; }
int (*lib_pick_address(void))(int) { return lib_pick; }
