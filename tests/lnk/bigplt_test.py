"""A PLT of more entries than the old layout's first 8192 single-slot ones:
an executable and a shared library each call 10000 functions of another
library through theirs, in both layouts.  Entry k of the old layout sits at
72 + 8k, from k = 8192 on at 72 + 8 * 8192 + 16 (k - 8192), with relocation
k of .rela.plt naming it; the new layout's word k at 4k.  The programs sum
what the functions return, resolving every entry lazily, and exit 0 when
the sum is right."""

import struct

import cdriver
import lnkutil as u

N = 10000
SINGLE = 8192
R_PPC_JMP_SLOT = 21

d = u.Dir()


def old_offset(k):
    return 72 + 8 * k if k < SINGLE else 72 + 8 * SINGLE + 16 * (k - SINGLE)


def calls(call):
    """Code that adds the results of f0 .. f(N-1), called as CALL, in r31."""
    return "\tli 31, 0\n" + "".join("\tbl f%d%s\n\tadd 31, 31, 3\n" % (i, call) for i in range(N))


d.asm("lib.o", "\t.text\n" + "".join("\t.globl f%d\n\t.type f%d, @function\nf%d:\tli 3, %d\n\tblr\n" % (i, i, i, i)
                                       for i in range(N)))
SUM = N * (N - 1) // 2
CHECK = ("\tlis 4, %d@ha\n\taddi 4, 4, %d@l\n\tcmpw 3, 4\n\tli 3, 0\n\tbeq 1f\n\tli 3, 1\n1:\tli 0, 1\n\tsc\n"
         % (SUM, SUM))
d.asm("main.o", "\t.text\n\t.globl _start\n_start:\n" + calls("") + "\tmr 3, 31\n" + CHECK)
# The library's calls are position-independent ones, with the GOT pointer
# in r30 as the new layout's stubs want it.
d.asm("callall.o", """	.text
	.globl callall
	.type callall, @function
callall:
	mflr 0
	stwu 1, -32(1)
	stw 0, 36(1)
	stw 30, 24(1)
	stw 31, 28(1)
	bcl 20, 31, 1f
1:	mflr 30
	addis 30, 30, _GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30, 30, _GLOBAL_OFFSET_TABLE_-1b@l
""" + calls("@plt") + """	mr 3, 31
	lwz 0, 36(1)
	lwz 30, 24(1)
	lwz 31, 28(1)
	addi 1, 1, 32
	mtlr 0
	blr
""")
d.asm("startcall.o", "\t.text\n\t.globl _start\n_start:\n\tbl callall\n" + CHECK)
d.link_ok("the library of 10000 functions", "-shared", "-o", "libf.so", "lib.o")


def records(e, name, fmt):
    """The records of section NAME of E, unpacked by FMT (pyelftools reads
    tens of thousands too slowly)."""
    data = e.get_section_by_name(name).data()
    size = struct.calcsize(fmt)
    return [struct.unpack_from(fmt, data, at) for at in range(0, len(data) - size + 1, size)]


def plt_records(what, name, layout):
    """Checks that .rela.plt holds one JMP_SLOT for each function, record k
    for the entry at its place in LAYOUT, and the size of .plt; returns
    the name of the function of each entry's address."""
    e = d.elf(name)
    plt = e.get_section_by_name(".plt")
    if not u.check(plt is not None and e.get_section_by_name(".rela.plt") is not None, what + ": .plt and .rela.plt"):
        return {}
    strings = e.get_section_by_name(".dynstr").data()
    names = [strings[sym[0]:strings.index(b"\0", sym[0])].decode() for sym in records(e, ".dynsym", ">IIIBBH")]
    relocs = records(e, ".rela.plt", ">IIi")
    missing = sorted({"f%d" % i for i in range(N)} - {names[info >> 8] for _, info, _ in relocs})
    u.equal((len(relocs), missing[:4]), (N, []), what + ": one relocation for each function")
    place = old_offset if layout == "--bss-plt" else lambda k: 4 * k
    wrong = [k for k, (offset, info, _) in enumerate(relocs)
             if (info & 0xff, offset - plt["sh_addr"]) != (R_PPC_JMP_SLOT, place(k))]
    u.equal(wrong[:4], [], what + ": relocation k for entry k")
    size = 72 + 12 * SINGLE + 24 * (N - SINGLE) if layout == "--bss-plt" else 4 * N
    u.equal(plt["sh_size"], size, what + ": size of .plt")
    return {offset: names[info >> 8] for offset, info, _ in relocs}


def signed(value, bits):
    return value - (1 << bits) if value & (1 << (bits - 1)) else value


def called(name, entries, layout):
    """The function whose entry each call of main.o reaches, directly in
    the old layout, through the stub's load of its word in the new one."""
    e = d.elf(name)
    text = e.get_section_by_name(".text")
    data = text.data()
    words = {}
    for i in range(N):
        at = 4 * (1 + 2 * i)
        target = text["sh_addr"] + at + signed(int.from_bytes(data[at:at + 4], "big") & 0x3fffffc, 26)
        if layout == "--secure-plt":
            stub = u.words(data[target - text["sh_addr"]:target - text["sh_addr"] + 8])
            target = ((stub[0] & 0xffff) << 16) + signed(stub[1] & 0xffff, 16) if len(stub) == 2 else None
        words[i] = entries.get(target)
    return [i for i in range(N) if words[i] != "f%d" % i]


CASES = [
    # (what, output, link arguments)
    ("executable", "prog", ["main.o", "libf.so", "--dynamic-linker", "/lib/ld.so.1"]),
    ("shared library", "libcall.so", ["-shared", "callall.o", "libf.so"]),
]
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)
for layout in ("--bss-plt", "--secure-plt"):
    for what, out, args in CASES:
        what = "%s %s" % (what, layout)
        if not d.link_ok(what, layout, "-o", out, *args):
            continue
        entries = plt_records(what, out, layout)
        prog = out
        if out.endswith(".so"):
            prog = "viacall"
            if not d.link_ok(what + ": its program", "-o", prog, "startcall.o", out, "libf.so", "--dynamic-linker",
                             "/lib/ld.so.1"):
                continue
        else:
            u.equal(called(out, entries, layout)[:4], [], what + ": each call reaches its function's entry")
        if MISSING is None:
            u.equal(cdriver.Driver(d).run(prog), (0, b""), what + ": the program sums every function's result")
u.finish()
