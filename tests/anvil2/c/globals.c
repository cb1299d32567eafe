/* Globals, statics, commons, small data, arrays of pointers. */
int initialised = 42;
int zeroed;
static int file_local = 7;
static int file_local_bss;
__attribute__((section(".sdata"))) int small_datum = 3;
/* A strong definition of the same name in another object wins at link time. */
__attribute__((weak)) int weak_datum = 9;
extern int elsewhere;
/* The entries are addresses, settled by relocation; the one for elsewhere refers to a symbol this
   file only declares. */
int *const pointers[] = { &initialised, &zeroed, &elsewhere, &small_datum };
short halves[4] = { 1, -1, 0x7fff, -0x8000 };
long long wide = 0x123456789abcdefLL;

int sum(void)
{
  static int calls;
  calls++;
  return initialised + zeroed + file_local + file_local_bss + small_datum + elsewhere + calls + halves[3];
}

void set(int v)
{
  zeroed = v;
  file_local_bss = v * 2;
}
