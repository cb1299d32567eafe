"""The frame display against the C library's unwinder: a program and a
shared library built with unwind tables walk their own stack under qemu-ppc
and print, for each frame, the start of the function its FDE covers as the
unwinder decodes it (from the start of the file for the library).  Each of
those must be the start of an FDE's pc range that inspex --dwarf=frames
shows for the same file, and the frames must be the functions of the
call chain."""

import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lnk"))
import cdriver  # noqa: E402
import lnkutil as u  # noqa: E402

LIB = """typedef void (*fn)(int);
__attribute__((noinline)) void lib_inner(fn f, int n) {
  f(n + 1);
  __asm__ volatile("" ::: "memory");
}
__attribute__((noinline)) void lib_outer(fn f, int n) {
  lib_inner(f, n + 1);
  __asm__ volatile("" ::: "memory");
}
"""

PROG = """#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unwind.h>

void lib_outer(void (*)(int), int);

static _Unwind_Reason_Code frame(struct _Unwind_Context *context, void *arg) {
  void *start = _Unwind_FindEnclosingFunction((void *)_Unwind_GetIP(context));
  Dl_info info;
  (void)arg;
  if (start == NULL || !dladdr(start, &info)) return _URC_END_OF_STACK;
  const char *base = strrchr(info.dli_fname, '/');
  base = base ? base + 1 : info.dli_fname;
  if (strcmp(base, "libfr.so") == 0)
    printf("libfr.so %08lx\\n", (unsigned long)((char *)start - (char *)info.dli_fbase));
  else if (strcmp(base, "prog") == 0)
    printf("prog %08lx\\n", (unsigned long)start);
  else
    return _URC_END_OF_STACK;
  return _URC_NO_REASON;
}

__attribute__((noinline)) static void callback(int n) {
  _Unwind_Backtrace(frame, NULL);
  __asm__ volatile("" ::: "memory");
  (void)n;
}

int main(void) {
  lib_outer(callback, 0);
  return 0;
}
"""


def inspex(*args):
    r = subprocess.run([os.path.join(u.BIN, "inspex"), *args], cwd=d.path, capture_output=True, text=True)
    u.equal((r.returncode, r.stderr), (0, ""), "inspex %s" % " ".join(args))
    return r.stdout


def fde_starts(name):
    """The start of every FDE's pc range that the display shows."""
    return set(re.findall(r" FDE cie=[0-9a-f]{8} pc=([0-9a-f]+)\.\.", inspex("--dwarf=frames", name)))


def functions(name):
    """Address (as the display prints it) -> name of the file's symbols."""
    r = subprocess.run([os.path.join(u.BIN, "symtell"), name], cwd=d.path, capture_output=True, text=True)
    return {f[0]: f[2] for f in (line.split() for line in r.stdout.splitlines()) if len(f) == 3}


d = u.Dir()
MISSING = cdriver.missing()
if u.check(MISSING is None, "the program needs %s (scripts/deps.sh)" % MISSING):
    cc = cdriver.Driver(d)
    if cc.build_ok("libfr.so", "libfr.so", {"lib.c": LIB}, "-O1", "-fPIC", "-funwind-tables", "-shared") and \
            cc.build_ok("prog", "prog", {"main.c": PROG}, "-O1", "-funwind-tables", "-no-pie", "-L.", "-lfr"):
        status, out = cc.run("prog", libdir=".")
        frames = [line.split() for line in out.decode().splitlines()]
        u.equal(status, 0, "prog's status")
        starts = {name: fde_starts(name) for name in ("prog", "libfr.so")}
        names = {name: functions(name) for name in ("prog", "libfr.so")}
        for name, start in frames:
            u.check(start in starts[name], "%s: the unwinder's FDE at %s is not among the display's %s"
                    % (name, start, sorted(starts[name])))
        u.equal([names[name].get(start) for name, start in frames], ["callback", "lib_inner", "lib_outer", "main"],
                "the functions of the frames")
u.finish()
