"""The shipped demo program examples/hello.s assembles to the expected
words and relocations; when the linker exists it is linked and run under
qemu-ppc."""

import os
import shutil
import subprocess

import harness
from forms import D, SC

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "..", "..", "examples", "hello.s")) as f:
    SOURCE = f.read()
GREETING = b"Hello from the vexa toolchain\n"

r = harness.assemble(SOURCE, name="hello.s")
if harness.check(r.rc == 0 and r.obj and r.stderr == "", "hello.s: " + r.stderr):
    harness.equal(r.words(), [D(14, 0, 0, 4), D(14, 3, 0, 1), D(15, 4, 0, 0), D(14, 4, 4, 0), D(14, 5, 0, len(GREETING)),
                              SC(), D(14, 0, 0, 1), D(14, 3, 0, 0), SC()], "hello words")
    harness.equal(r.relocs(".text"), [(10, 6, ".rodata", 0), (14, 4, ".rodata", 0)], "hello relocations")
    harness.equal(r.data(".rodata"), GREETING, "greeting")
    start = r.symbols()["_start"]
    harness.equal((start["st_info"]["type"], start["st_info"]["bind"], start["st_size"]),
                  ("STT_FUNC", "STB_GLOBAL", 36), "_start")

    lnk = os.path.join(harness.BIN, "lnk")
    qemu = shutil.which("qemu-ppc")
    if os.path.exists(lnk) and qemu:
        exe = os.path.join(r.workdir, "hello")
        p = subprocess.run([lnk, "-o", exe, r.obj], capture_output=True, text=True)
        if harness.check(p.returncode == 0, "lnk: " + p.stderr):
            p = subprocess.run([qemu, exe], capture_output=True, timeout=60)
            harness.equal((p.returncode, p.stdout), (0, GREETING), "hello under qemu-ppc")
    else:
        print("no linker yet: hello is not run")
harness.finish()
