"""C programs compiled without position-independent code and linked as
position-independent executables by the compiler driver, with the PowerPC
C library: each runs as its executable build does.  The same for programs
with a library of their own, compiled with and without -fPIC, that reach
each other's data, functions and thread-local variables of every access
model, and for a symbol the link defines as a number."""

import os

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)
if MISSING is not None:
    u.finish()
c = cdriver.Driver(d)

# Function pointers in constant tables, a jump table, strings, a large
# zeroed array, floating-point constants, a constructor and an exit
# function, a callback from the C library, its stdout and errno.
PROG = r"""#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
struct op { const char *name; int (*fn)(int, int); };
static int add(int a, int b) { return a + b; }
static int mul(int a, int b) { return a * b; }
static int sub(int a, int b) { return a - b; }
static const struct op ops[] = {{"add", add}, {"mul", mul}, {"sub", sub}};
static const char *const words[] = {"zero", "one", "two", "three", "four", "five", "six"};
const char *exported = "exported";
static char big[40000];
int counter = 7;
double scale = 2.5;
static int cmp(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
__attribute__((noinline)) static int pick(int x) {
  switch (x) {
    case 0: return 11; case 1: return 23; case 2: return 35; case 3: return 47;
    case 4: return 59; case 5: return 61; case 6: return 73; default: return -1;
  }
}
static void bye(void) { printf("bye %d\n", counter); }
__attribute__((constructor)) static void early(void) { counter += 100; }
int main(int argc, char **argv) {
  (void)argv;
  atexit(bye);
  for (unsigned i = 0; i < sizeof ops / sizeof ops[0]; i++) printf("%s=%d ", ops[i].name, ops[i].fn(6, 3));
  printf("\n");
  for (int i = 0; i < 7; i++) printf("%s:%d ", words[i], pick(i + argc - 1));
  printf("\n");
  int v[] = {5, 3, 9, 1, 7};
  qsort(v, 5, sizeof v[0], cmp);
  for (int i = 0; i < 5; i++) printf("%d", v[i]);
  memset(big, 'x', sizeof big - 1);
  printf(" %zu %s %.2f\n", strlen(big), exported, scale * counter);
  errno = 0;
  strtol("99999999999999999999", 0, 10);
  fprintf(stdout, "errno %s\n", errno == ERANGE ? "ERANGE" : "other");
  counter = 3;
  return 0;
}
"""
PROG_OUT = (b"add=9 mul=18 sub=3 \nzero:11 one:23 two:35 three:47 four:59 five:61 six:73 \n"
            b"13579 39999 exported 267.50\nerrno ERANGE\nbye 3\n")
for opt in ("-O0", "-O2"):
    for link in ("-no-pie", "-pie"):
        what = "program %s -fno-pic %s" % (opt, link)
        if c.build_ok(what, "prog", {"prog.c": PROG}, opt, "-fno-pic", link):
            u.equal(c.run("prog"), (0, PROG_OUT), what + ": run")

# The library's thread-local variables, one of each access model: tv
# general-dynamic, tva initial-exec, tle local-exec though exported, own
# local-exec and ownb local-dynamic (without -fPIC all are local-exec).
LIB = r"""int lib_counter = 40;
static int lib_hidden[4] = {1, 2, 3, 4};
static const char *const lib_names[] = {"alpha", "beta"};
const char *lib_msg = "lib message";
__thread int tv = 1234;
__thread int tva[4] __attribute__((tls_model("initial-exec"))) = {1, 2, 3, 4};
__thread int tle __attribute__((tls_model("local-exec"))) = 5;
static __thread int own __attribute__((tls_model("local-exec"))) = 77;
static __thread int ownb;
__attribute__((noinline)) void lib_touch(void) { __asm__ volatile(""); }
int lib_fn(int x) { return x + lib_hidden[x & 3]; }
const char *lib_name(int i) { return lib_names[i & 1]; }
int lib_tls(void) { lib_touch(); ownb += 3; return own + tva[2] + ownb + tv + tle; }
int *lib_tva(void) { lib_touch(); return &tva[1]; }
"""
# The program reads the library's variables by the default model, by
# local-exec and by general-dynamic, and its own.
MAIN = r"""#include <stdio.h>
extern __thread int tv;
extern __thread int tva[4] __attribute__((tls_model("local-exec")));
extern __thread int tle __attribute__((tls_model("global-dynamic")));
__thread int mine = 9;
static __thread int mineb;
extern int lib_counter;
extern const char *lib_msg;
int lib_fn(int);
const char *lib_name(int);
int lib_tls(void);
int *lib_tva(void);
int (*fp)(int) = lib_fn;
int main(void) {
  mineb += 2;
  printf("tv=%d tva3=%d tle=%d mine=%d mineb=%d\n", tv, tva[3], tle, mine, mineb);
  printf("lib_tls=%d same=%d\n", lib_tls(), lib_tva() == &tva[1]);
  lib_counter++;
  printf("%d %s %s %d %d %d\n", lib_counter, lib_msg, lib_name(1), fp(5), lib_fn(6), fp == lib_fn);
  return 0;
}
"""
MAIN_OUT = b"tv=1234 tva3=4 tle=5 mine=9 mineb=2\nlib_tls=1322 same=1\n41 lib message beta 7 9 1\n"
for lib_code in ("-fPIC", "-fno-pic"):
    what = "library %s" % lib_code
    if not c.build_ok(what, "libcorp.so", {"lib.c": LIB}, "-O2", lib_code, "-shared"):
        continue
    for code, link in (("-fno-pic", "-no-pie"), ("-fno-pic", "-pie"), ("-fPIE", "-pie")):
        what = "program %s %s with the library %s" % (code, link, lib_code)
        if c.build_ok(what, "main", {"main.c": MAIN}, "-O2", code, link, "-L.", "-lcorp"):
            u.equal(c.run("main"), (0, MAIN_OUT), what + ": run")

# A symbol defined as a number has that value wherever the module is
# loaded: in a program of either kind and in a library that binds it
# locally.
ABS = '#include <stdio.h>\nextern char K[];\nunsigned long k(void) { return (unsigned long)K; }\n'
ABS_MAIN = '#include <stdio.h>\nunsigned long k(void);\nint main(void) { printf("%lx\\n", k()); return 0; }\n'
for code, link in (("-fno-pic", "-no-pie"), ("-fno-pic", "-pie"), ("-fPIE", "-pie")):
    what = "absolute symbol in a program %s %s" % (code, link)
    if c.build_ok(what, "kprog", {"k.c": ABS, "kmain.c": ABS_MAIN}, "-O2", code, link, "-Wl,--defsym,K=0x1234"):
        u.equal(c.run("kprog"), (0, b"1234\n"), what + ": run")
for code in ("-fPIC", "-fno-pic"):
    what = "absolute symbol in a library %s" % code
    if (c.build_ok(what, "libk.so", {"k.c": ABS}, "-O2", code, "-shared", "-Wl,-Bsymbolic,--defsym,K=0x1234") and
            c.build_ok(what + ": program", "kmain", {"kmain.c": ABS_MAIN}, "-O2", "-L.", "-lk")):
        u.equal(c.run("kmain"), (0, b"1234\n"), what + ": run")

# A library's protected variable binds the library's own references: a
# program that would need a copy of it is refused, naming the library
# the remedy; position-independent code reaches the one variable.
PROT = """__attribute__((visibility("protected"))) int pv = 5;
int *lib_addr_pv(void) { return &pv; }
int lib_get_pv(void) { return pv; }
"""
PROT_MAIN = r"""#include <stdio.h>
extern int pv;
int *lib_addr_pv(void);
int lib_get_pv(void);
int main(void) { pv = 9; printf("%d %d %d\n", pv, lib_get_pv(), &pv == lib_addr_pv()); return 0; }
"""
if c.build_ok("library with a protected variable", "libprot.so", {"prot.c": PROT}, "-O2", "-fPIC", "-shared"):
    for code, link in (("-fno-pic", "-no-pie"), ("-fno-pic", "-pie"), ("-fPIE", "-pie")):
        what = "protected variable of a library used by a program %s %s" % (code, link)
        if d.exists("pmain"):
            os.remove(d.p("pmain"))
        rc, err = c.build("pmain", {"pmain.c": PROT_MAIN}, "-O2", code, link, "-L.", "-lprot")
        if link == "-no-pie":
            u.equal((rc != 0, [l.split(": ", 1)[1] for l in err.splitlines() if "/ld: " in l]),
                    (True, ["./libprot.so: protected variable `pv' cannot be copied into the program; "
                            "build the program position-independent (-fPIE)",
                            "failed to set dynamic section sizes: Bad value"]), what + ": refused")
            u.check(not d.exists("pmain"), what + ": no program")
        elif u.equal((rc, err), (0, ""), what + ": build"):
            u.equal(c.run("pmain"), (0, b"9 9 1\n"), what + ": run")
u.finish()
