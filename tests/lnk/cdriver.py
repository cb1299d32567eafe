"""Programs built as a user builds them: clang as the compiler driver, with
anvil and lnk as its assembler and linker (through -B), against the PowerPC
C library, and run under qemu-ppc with that library's loader."""

import os
import shutil
import subprocess

import lnkutil as u

CLANG = shutil.which("clang")
# Where the PowerPC C library and its loader live (the cross packages).
PREFIX = "/usr/powerpc-linux-gnu"
FLAGS = ["--target=powerpc-linux-gnu", "--gcc-toolchain=/usr", "-fno-integrated-as"]


def missing():
    """What the programs of this module need and this machine lacks, or None."""
    if CLANG is None or u.QEMU is None:
        return "clang and qemu-ppc"
    if not os.path.exists(os.path.join(PREFIX, "lib", "libc.so.6")):
        return "the PowerPC C library"
    return None


class Driver:
    """Builds in the scratch directory D (a lnkutil.Dir)."""

    def __init__(self, d):
        self.d = d
        self.tools = d.p("driver-bin")
        os.makedirs(self.tools, exist_ok=True)
        for name, prog in (("as", u.ANVIL), ("ld", u.LNK)):
            link = os.path.join(self.tools, name)
            if not os.path.lexists(link):
                os.symlink(os.path.abspath(prog), link)

    def build(self, out, sources, *flags):
        """Compiles and links SOURCES (name -> text, written first, or file
        names already in the directory) into OUT; returns (status, the
        driver's messages).  The linker's notes of libraries it skipped
        for another machine, found on some hosts, are left out."""
        names = []
        for name in sources:
            if isinstance(sources, dict):
                self.d.write(name, sources[name])
            names.append(name)
        r = subprocess.run([CLANG, *FLAGS, "-B", self.tools, *flags, "-o", out, *names], cwd=self.d.path,
                           capture_output=True, text=True)
        err = "".join(l + "\n" for l in r.stderr.splitlines() if "skipping incompatible" not in l)
        return r.returncode, err

    def build_ok(self, what, out, sources, *flags):
        """Builds as build() does and checks that it succeeds silently."""
        return u.equal(self.build(out, sources, *flags), (0, ""), what + ": build")

    def run(self, prog, *args, libdir=""):
        """Runs PROG of the directory with the C library's loader, finding
        shared libraries in LIBDIR of the directory; returns (status,
        output)."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
        libs = "LD_LIBRARY_PATH=" + os.path.join(self.d.path, libdir)
        r = subprocess.run([u.QEMU, "-L", PREFIX, "-E", libs, self.d.p(prog), *args],
                           capture_output=True, timeout=60, env=env)
        return r.returncode, r.stdout
