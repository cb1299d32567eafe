"""Shared helpers of the assembler's PowerPC and ELF tests: run anvil on a
source text, read the object back with pyelftools, collect failures."""

import os
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

BIN = os.environ.get("BUILD_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
ANVIL = os.path.join(BIN, "anvil")
INSPEX = os.path.join(BIN, "inspex")

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def equal(got, want, what):
    return check(got == want, "%s: got %r, want %r" % (what, got, want))


def finish():
    for f in failures:
        print("FAIL:", f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


class Result:
    def __init__(self, rc, stdout, stderr, obj, workdir):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.obj = obj          # path of the object, or None when absent
        self.workdir = workdir
        self._elf = None

    @property
    def elf(self):
        if self._elf is None:
            self._elf = ELFFile(open(self.obj, "rb"))
        return self._elf

    def section(self, name):
        return self.elf.get_section_by_name(name)

    def data(self, name):
        return self.section(name).data()

    def words(self, name=".text"):
        d = self.data(name)
        big = self.elf.little_endian is False
        return [int.from_bytes(d[i:i + 4], "big" if big else "little") for i in range(0, len(d) - 3, 4)]

    def symbols(self):
        """name -> symbol, for the named symbols of .symtab."""
        tab = self.section(".symtab")
        return {s.name: s for s in tab.iter_symbols() if s.name} if tab else {}

    def symbol_list(self):
        tab = self.section(".symtab")
        return list(tab.iter_symbols()) if tab else []

    def relocs(self, name):
        """(offset, type, symbol name or section name, addend) of the RELA section of NAME."""
        out = []
        for s in self.elf.iter_sections():
            if isinstance(s, RelocationSection) and s.name == ".rela" + name:
                tab = self.elf.get_section(s["sh_link"])
                for r in s.iter_relocations():
                    sym = tab.get_symbol(r["r_info_sym"])
                    label = sym.name
                    if not label and sym["st_info"]["type"] == "STT_SECTION":
                        label = self.elf.get_section(sym["st_shndx"]).name
                    out.append((r["r_offset"], r["r_info_type"], label, r["r_addend"]))
        return out


def assemble(source, args=(), name="t.s", keep_obj=True):
    """Assembles SOURCE in a fresh directory; the object is t.o there."""
    workdir = tempfile.mkdtemp(prefix="anvil2-")
    src = os.path.join(workdir, name)
    with open(src, "w") as f:
        f.write(source)
    obj = os.path.join(workdir, "t.o")
    p = subprocess.run([ANVIL, "-o", "t.o"] + list(args) + [name], cwd=workdir,
                       capture_output=True, text=True, errors="replace")
    return Result(p.returncode, p.stdout, p.stderr, obj if os.path.exists(obj) else None, workdir)


def messages(result):
    """The message lines of a run without the "Assembler messages:" header."""
    return [l for l in result.stderr.splitlines() if not l.endswith("Assembler messages:")]


def disassemble(obj, args=()):
    """inspex -d output lines of the instructions: (offset, text)."""
    if not os.path.exists(INSPEX):
        return None
    p = subprocess.run([INSPEX, "-d"] + list(args) + [obj], capture_output=True, text=True)
    out = []
    for line in p.stdout.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].strip().endswith(":"):
            out.append((int(parts[0].strip()[:-1], 16), " ".join("\t".join(parts[2:]).split())))
    return out
