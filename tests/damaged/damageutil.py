"""Helpers of the damaged-input tests, on those of the linker's tests: the
programs run in a scratch directory, the inputs they damage (objects with
DWARF, a linked executable, a shared object) built by this project's own
assembler and linker, and the places of the ELF fields to damage."""

import io
import os
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lnk"))
import lnkutil  # noqa: E402

BIN = lnkutil.BIN
INPUTS = os.path.join(HERE, "inputs")

# Texts that no run on any input may print: an internal assertion or
# error, a sanitizer's report.
FORBIDDEN = ("assertion fail", "internal error", "Sanitizer", "runtime error:")

# A program for qemu-ppc: writes "ok\n" (its .rodata string) and exits
# with status 0; DWARF line information from the assembler.
PROGRAM = """
	.text
	.globl _start
	.type _start, @function
_start:
	li 0, 4
	li 3, 1
	lis 4, msg@ha
	la 4, msg@l(4)
	lis 5, len@ha
	lwz 5, len@l(5)
	sc
	li 0, 1
	li 3, 0
	sc
	.size _start, .-_start
	.section .rodata
msg:	.ascii "ok\\n"
	.data
	.globl len
len:	.long 3
	.section .tdata,"awT",@progbits
	.globl tv
tv:	.long 1
	.section .note.GNU-stack,"",@progbits
"""

# Position-independent code for a shared object.
SHARED = """
	.text
	.globl get_var
	.type get_var, @function
get_var:
	mflr 0
	bl _GLOBAL_OFFSET_TABLE_@local-4
	mflr 30
	lwz 3, shared_var@got(30)
	bl ext_fn@plt
	blr
	.size get_var, .-get_var
	.globl ext_fn
ext_fn:	blr
	.data
	.globl shared_var
	.type shared_var, @object
shared_var: .long get_var
	.size shared_var, 4
	.section .rodata.str1.1,"aMS",@progbits,1
	.string "abc"
"""


class Dir(lnkutil.Dir):
    """A scratch directory where the programs run."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="vexa-damaged-")

    def remove(self, name):
        if self.exists(name):
            os.unlink(self.p(name))

    def tool(self, prog, *args, timeout=60):
        """(status, stdout, stderr) of build/bin/PROG with ARGS; status
        None after TIMEOUT seconds."""
        try:
            r = subprocess.run([os.path.join(BIN, prog), *args], cwd=self.path, capture_output=True,
                               timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, "", ""
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")

    def link(self, name, *args):
        rc, _, err = self.lnk("-o", name, *args)
        if rc != 0:
            raise RuntimeError("lnk %s: %s" % (name, err))
        return name

    def inputs(self):
        """Builds the undamaged inputs: program.o (DWARF line information),
        sample.o (compiler DWARF), program (executable), libshared.so,
        program-pie; returns their names by kind."""
        self.asm("program.o", PROGRAM, "-g")
        self.asm("shared.o", SHARED)
        with open(os.path.join(HERE, "..", "inspex-dwarf", "sample.s")) as f:
            self.asm("sample.o", f.read())
        self.link("program", "program.o")
        self.link("libshared.so", "-shared", "--hash-style=both", "-soname", "libshared.so", "shared.o")
        self.link("program-pie", "-pie", "program.o", "sample.o")
        return {"objects": ["program.o", "sample.o"], "linked": ["program", "program-pie", "libshared.so"]}


def xcoff_inputs(d):
    """Writes the XCOFF tests' objects (hello.o with relocations and line
    numbers, ext.o) into D and links them into the XCOFF executable
    xhello, which has a full optional header; returns the names."""
    sys.path.insert(0, os.path.join(HERE, "..", "xcoff"))
    import e2e_cases as x
    d.write("hello.o", x.xcoff_object())
    d.write("ext.o", x.ext_object())
    d.write("aix.ld", x.LINK_SCRIPT)
    d.link("xhello", "--oformat", "aixcoff-rs6000", "-T", "aix.ld", "-e", ".say_hello", "hello.o", "ext.o")
    return {"objects": ["hello.o", "ext.o"], "linked": ["xhello"]}


def elf(data):
    return ELFFile(io.BytesIO(data))


def put(data, at, width, value):
    data[at:at + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")


def phdr_field(e, index, word):
    """File offset of 4-byte word WORD (0 type ... 7 align) of program
    header INDEX."""
    return e.header.e_phoff + index * e.header.e_phentsize + 4 * word


def shdr_field(e, name, word):
    """File offset of 4-byte word WORD (0 name, 1 type, 2 flags, 3 addr,
    4 offset, 5 size, 6 link, 7 info, 8 align, 9 entsize) of the header of
    section NAME."""
    for i, s in enumerate(e.iter_sections()):
        if s.name == name:
            return e.header.e_shoff + i * e.header.e_shentsize + 4 * word
    raise KeyError(name)


def symbol_at(e, table, name):
    """File offset of the symbol NAME in TABLE."""
    tab = e.get_section_by_name(table)
    for i, s in enumerate(tab.iter_symbols()):
        if s.name == name:
            return tab["sh_offset"] + 16 * i
    raise KeyError(name)


def forbidden(text):
    return [m for m in FORBIDDEN if m in text]
