"""Calls to global functions record PLT uses while relocations are scanned;
a static link drops them all once sizing has decided that no symbol needs an
entry, while a called indirect function or a function of a shared library
keeps its entry.  Branch targets are read back with pyelftools and the static
program runs under qemu-ppc."""


import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked programs")


def link_ok(what, *args):
    rc, out, err = d.lnk(*args)
    return u.equal((rc, err), (0, ""), what)


def branch_targets(e, name=".text"):
    """The targets of the relative branches (opcode 18) of section NAME, by
    offset."""
    text = e.get_section_by_name(name)
    data, base, out = text.data(), text["sh_addr"], {}
    for off in range(0, len(data), 4):
        insn = int.from_bytes(data[off:off + 4], "big")
        if insn >> 26 == 18 and not insn & 2:
            out[off] = (base + off + ((insn & 0x3fffffc) ^ 0x2000000) - 0x2000000) & 0xffffffff
    return out


def symbol(e, name, table=".symtab"):
    return [s for s in e.get_section_by_name(table).iter_symbols() if s.name == name][0]


def size_of(e, name):
    s = e.get_section_by_name(name)
    return 0 if s is None else s["sh_size"]


# g1 and g2 are called from two objects (each call a PLT use of its own
# object), h through @plt, with several addends of the same symbol.
d.asm("main.o", """
	.text
	.globl _start
_start:	li 3, 0
	bl g1
	bl g2
	bl g1
	bl h@plt
	li 0, 1
	sc
""")
d.asm("lib.o", """
	.text
	.globl g1, g2, h
g1:	addi 3, 3, 1
	blr
g2:	mflr 12
	bl g1
	mtlr 12
	addi 3, 3, 10
	blr
h:	addi 3, 3, 100
	blr
""")
for opts in ([], ["-static"], ["--gc-sections"], ["--emit-relocs"]):
    what = " ".join(["static link"] + opts)
    if not link_ok(what, *opts, "-o", "calls", "main.o", "lib.o"):
        continue
    e = d.elf("calls")
    t = branch_targets(e)
    g1, g2, h = (symbol(e, n)["st_value"] for n in ("g1", "g2", "h"))
    u.equal([t[4], t[8], t[12], t[16]], [g1, g2, g1, h], what + ": calls go straight to the functions")
    u.equal((size_of(e, ".glink"), size_of(e, ".iplt"), size_of(e, ".plt")), (0, 0, 0), what + ": no PLT")
    u.equal(d.run("calls"), (1 + 11 + 1 + 100, b""), what + ": the program runs")

# A global indirect function that is called keeps its entry (an .iplt word
# and a stub that its calls go to), beside calls that need none.
d.asm("ifunc.o", """
	.text
	.globl f
	.type f,@gnu_indirect_function
f:	lis 3, g1@ha
	addi 3, 3, g1@l
	blr
""")
d.asm("callf.o", """
	.text
	.globl _start
_start:	bl f
	bl g2
	bl f
	li 0, 1
	sc
""")
for opts in ([], ["-static"]):
    what = " ".join(["called indirect function"] + opts)
    if not link_ok(what, *opts, "-o", "callf", "callf.o", "ifunc.o", "lib.o"):
        continue
    e = d.elf("callf")
    t = branch_targets(e)
    # f itself names the stub, which follows the code of the objects.
    f, g2 = symbol(e, "f")["st_value"], symbol(e, "g2")["st_value"]
    u.check(t[0] == t[8] == f and f > g2, what + ": both calls of f go to its stub")
    u.equal(t[4], symbol(e, "g2")["st_value"], what + ": the call of g2 goes straight to it")
    u.equal(size_of(e, ".iplt"), 4, what + ": one .iplt word")
    u.equal(size_of(e, ".rela.dyn"), 12, what + ": one IRELATIVE relocation")

# With a shared library the library's function keeps its entry and the
# object's own function is still called directly.
d.asm("bf.o", "\t.text\n\t.globl bfun\nbfun: blr\n")
link_ok("shared library", "-shared", "bf.o", "-o", "libB.so")
d.asm("usesb.o", "\t.text\n\t.globl _start\n_start: bl bfun\n\tbl g1\n\tbl bfun\n")
for opts in ([], ["--secure-plt"], ["--bss-plt"]):
    what = " ".join(["dynamic link"] + opts)
    if not link_ok(what, *opts, "-o", "usesb", "usesb.o", "lib.o", "libB.so"):
        continue
    e = d.elf("usesb")
    t = branch_targets(e)
    bfun = symbol(e, "bfun", ".dynsym")
    u.equal(bfun["st_shndx"], "SHN_UNDEF", what + ": bfun stays undefined in the dynamic symbols")
    u.check(t[0] == t[8] and t[0] != symbol(e, "g1")["st_value"], what + ": both calls of bfun go to one entry")
    u.equal(t[4], symbol(e, "g1")["st_value"], what + ": the call of g1 goes straight to it")
    u.equal(size_of(e, ".rela.plt"), 12, what + ": one PLT relocation")

u.finish()
