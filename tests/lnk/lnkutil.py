"""Helpers of the linker's end-to-end tests: assemble sources with anvil,
run lnk in a scratch directory, read the results back with pyelftools and
collect failures."""

import os
import shutil
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

BIN = os.environ.get("BUILD_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))
ANVIL = os.path.join(BIN, "anvil")
LNK = os.path.join(BIN, "lnk")
BALE = os.path.join(BIN, "bale")
QEMU = shutil.which("qemu-ppc")

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def equal(got, want, what):
    return check(got == want, "%s:\n  got  %r\n  want %r" % (what, got, want))


def finish():
    for f in failures:
        print("FAIL:", f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


def output_formats():
    """The names of the output formats lnk --help lists."""
    text = subprocess.run([LNK, "--help"], capture_output=True, text=True).stdout
    return [line.split(": supported targets: ")[1].split() for line in text.splitlines()
            if ": supported targets: " in line][0]


class Dir:
    """A scratch directory in which files are written, assembled and linked."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="lnk-test-")

    def __del__(self):
        if not os.environ.get("LNK_TEST_KEEP"):
            shutil.rmtree(self.path, ignore_errors=True)

    def p(self, name):
        return os.path.join(self.path, name)

    def write(self, name, text):
        mode = "wb" if isinstance(text, bytes) else "w"
        with open(self.p(name), mode) as f:
            f.write(text)
        return name

    def exists(self, name):
        return os.path.lexists(self.p(name))

    def asm(self, name, source, *flags):
        """Assembles SOURCE into NAME (an object file name ending in .o)."""
        src = self.write(name[:-2] + ".s", source)
        r = subprocess.run([ANVIL, *flags, "-o", name, src], cwd=self.path, capture_output=True, text=True)
        if r.returncode != 0 or r.stderr:
            raise RuntimeError("anvil %s: %s" % (name, r.stderr))
        return name

    def archive(self, name, *members):
        if os.path.exists(self.p(name)):
            os.unlink(self.p(name))
        r = subprocess.run([BALE, "rcs", name, *members], cwd=self.path, capture_output=True, text=True)
        if r.returncode != 0:
            raise RuntimeError("bale %s: %s" % (name, r.stderr))
        return name

    def lnk(self, *args, env=None, argv0="lnk"):
        """Runs the linker; returns (status, stdout, stderr).  The program
        is called ARGV0 (its messages start with that name)."""
        e = dict(os.environ)
        if env:
            e.update(env)
        r = subprocess.run([argv0, *args], executable=LNK, cwd=self.path, capture_output=True, text=True, env=e)
        return r.returncode, r.stdout, r.stderr

    def link_ok(self, what, *args):
        """Links with ARGS and checks that the link succeeds silently."""
        rc, out, err = self.lnk(*args)
        return equal((rc, err), (0, ""), what)

    def elf(self, name):
        with open(self.p(name), "rb") as f:
            data = f.read()
        import io
        return ELFFile(io.BytesIO(data))

    def read(self, name):
        with open(self.p(name), "rb") as f:
            return f.read()

    def run(self, name):
        r = subprocess.run([QEMU, self.p(name)], capture_output=True, timeout=60)
        return r.returncode, r.stdout


def sections(elf):
    """name -> (address, size, type, flags) of every named section."""
    return {s.name: (s["sh_addr"], s["sh_size"], s["sh_type"], s["sh_flags"]) for s in elf.iter_sections() if s.name}


def symbols(elf, table=".symtab"):
    """name -> (value, section index, binding) of the named symbols."""
    tab = elf.get_section_by_name(table)
    if tab is None:
        return {}
    return {s.name: (s["st_value"], s["st_shndx"], s["st_info"]["bind"]) for s in tab.iter_symbols() if s.name}


def placement(elf, prefix="s"):
    """output section -> the names of the symbols that start with PREFIX
    and are defined in it, in address order."""
    tab = elf.get_section_by_name(".symtab")
    out = {}
    for s in sorted((s for s in tab.iter_symbols() if s.name.startswith(prefix)), key=lambda s: s["st_value"]):
        shndx = s["st_shndx"]
        if isinstance(shndx, int) and shndx > 0:
            out.setdefault(elf.get_section(shndx).name, []).append(s.name)
    return out


def segments(elf):
    """(type, vaddr, paddr, filesz, memsz, flags) of every program header."""
    return [(p["p_type"], p["p_vaddr"], p["p_paddr"], p["p_filesz"], p["p_memsz"], p["p_flags"])
            for p in elf.iter_segments()]


def size_of(elf, name):
    """The size of section NAME, 0 when there is none."""
    s = elf.get_section_by_name(name)
    return 0 if s is None else s["sh_size"]


def words(data):
    return [int.from_bytes(data[i:i + 4], "big") for i in range(0, len(data) - 3, 4)]


# A program start that sets r13 and r2 to the two small-data bases.
SDA_START = """
	.text
	.globl _start
_start:
	lis 13, _SDA_BASE_@ha
	addi 13, 13, _SDA_BASE_@l
	lis 2, _SDA2_BASE_@ha
	addi 2, 2, _SDA2_BASE_@l
"""

# A program start for qemu-ppc: a stack in .bss, a call of main and the exit
# system call with main's result; write_out(text, length) writes to
# standard output.
START = """
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	bl main
	li 0, 1
	sc
	.globl write_out
write_out:
	li 0, 4
	mr 5, 4
	mr 4, 3
	li 3, 1
	sc
	blr
	.section .bss
	.balign 16
	.space 8192
stack_top:
	.space 16
"""

# The start of a static program that calls indirect functions: it applies
# the IRELATIVE relocations from __rela_iplt_start to __rela_iplt_end
# itself, in r27 to r29, and goes on after the local label 2.
APPLY_IRELATIVE = """	lis 28, __rela_iplt_start@ha
	addi 28, 28, __rela_iplt_start@l
	lis 29, __rela_iplt_end@ha
	addi 29, 29, __rela_iplt_end@l
1:	cmplw 28, 29
	bge 2f
	lwz 27, 0(28)
	lwz 3, 8(28)
	mtctr 3
	bctrl
	stw 3, 0(27)
	addi 28, 28, 12
	b 1b
2:
"""
