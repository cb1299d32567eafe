"""What the link table keeps of a global symbol beside its definition: the
linker-made small-data pointers to it (one per addend, shared by every use,
in a program run under qemu-ppc and after a relocatable link), in a
dynamic link its dynamic symbol index and name (read back from the dynamic
symbol table, the PLT relocations and the symbol hash table) and its PLT
call stubs (one per .got2 and addend), and nothing of a library given
--as-needed that is dropped."""

from elftools.elf.relocation import RelocationSection

import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked programs")


# Pointers to globals of another object through both bases: g1 twice with
# the same addend (one slot), g1+4 (a slot of its own), g2 from a second
# object (a slot of its own) and c1 in the read-only small data.
d.asm("use.o", u.SDA_START + """
	li 3, 0
	lwz 5, g1@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	lwz 5, g1@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	lwz 5, g1+4@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	lwz 5, c1@sda2i16(2)
	lwz 4, 0(5)
	add 3, 3, 4
	bl more
	li 0, 1
	sc
""")
d.asm("more.o", """
	.text
	.globl more
more:	lwz 5, g2@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	lwz 5, g1+4@sdai16(13)
	lwz 4, 0(5)
	add 3, 3, 4
	blr
""")
d.asm("defs.o", """
	.section .sdata,"aw"
	.globl g1, g2
g1:	.long 40
	.long 5
g2:	.long 100
	.section .sdata2,"a"
	.globl c1
c1:	.long 3
""")
STATUS = 40 + 40 + 5 + 3 + 100 + 5
for what, objs in (("plain link", ["use.o", "more.o", "defs.o"]), ("link of a -r output", ["all.o"])):
    if objs == ["all.o"] and not d.link_ok("-r of the three", "-r", "-o", "all.o", "use.o", "more.o", "defs.o"):
        continue
    if not d.link_ok(what, "-o", "sda", *objs):
        continue
    e = d.elf("sda")
    # Three slots in .sdata (g1, g1+4, g2) after its 12 bytes; one in
    # .sdata2 (c1) after its 4.
    u.equal((u.size_of(e, ".sdata"), u.size_of(e, ".sdata2")), (12 + 3 * 4, 4 + 4), what + ": one slot per addend")
    u.equal(d.run("sda"), (STATUS, b""), what + ": the program runs")

# A dynamic link against a shared library: every imported function and
# object gets a dynamic symbol whose name is its own, and the relocations
# that bind them name those symbols.
d.asm("lib.o", """
	.text
	.globl f1, f2, f3
	.type f1, @function
	.type f2, @function
	.type f3, @function
f1:	blr
f2:	blr
f3:	blr
	.data
	.globl v1, v2
	.type v1, @object
	.type v2, @object
	.size v1, 4
	.size v2, 4
v1:	.long 1
v2:	.long 2
""")
d.asm("main.o", """
	.text
	.globl _start
_start:	bl f1@plt
	bl f3@plt
	bl f2@plt
	bl f3@plt
	lis 3, v2@ha
	lwz 3, v2@l(3)
	li 0, 1
	sc
	.data
	.long v1
""")
if d.link_ok("shared library", "-shared", "-o", "lib.so", "lib.o") and \
        d.link_ok("dynamic link", "-o", "dyn", "main.o", "lib.so"):
    for name, want in (("lib.so", {"f1", "f2", "f3", "v1", "v2"}), ("dyn", {"f1", "f2", "f3", "v1", "v2"})):
        e = d.elf(name)
        dynsym = e.get_section_by_name(".dynsym")
        names = [s.name for s in dynsym.iter_symbols()]
        u.check(want <= set(names), "%s: the dynamic symbols name the globals: %r" % (name, names))
        named = [n for n in names if n]
        u.equal(len(named), len(set(named)), name + ": each dynamic symbol once")
        # The hash table finds every symbol by its name.
        hash_sec = e.get_section_by_name(".hash")
        if u.check(hash_sec is not None, name + ": a symbol hash table"):
            for n in named:
                u.equal(hash_sec.get_symbol(n).name if hash_sec.get_symbol(n) else None, n,
                        "%s: the hash table finds %s" % (name, n))
        bound = set()
        for s in e.iter_sections():
            if isinstance(s, RelocationSection) and s["sh_link"] == e.get_section_index(".dynsym"):
                bound |= {dynsym.get_symbol(r["r_info_sym"]).name for r in s.iter_relocations() if r["r_info_sym"]}
        if name == "dyn":
            u.equal(sorted(bound), ["f1", "f2", "f3", "v1", "v2"], "dyn: the dynamic relocations name the imports")

# A library given --as-needed that nothing needs is dropped and the table
# is as it was before it: f1 and v1, which it defined first, come from the
# object after it (which the first object calls), and the program runs
# without it.
d.asm("late.o", """
	.text
	.globl late, f1, v1
late:	b f1
f1:	lis 4, v1@ha
	lwz 3, v1@l(4)
	blr
	.data
v1:	.long 42
""")
d.asm("calls.o", """
	.text
	.globl _start
_start:	bl late
	li 0, 1
	sc
""")
if d.link_ok("--as-needed link", "-o", "dropped", "calls.o", "--as-needed", "lib.so", "--no-as-needed", "late.o"):
    e = d.elf("dropped")
    dyn = e.get_section_by_name(".dynamic")
    u.equal([t.needed for t in dyn.iter_tags() if t.entry.d_tag == "DT_NEEDED"] if dyn else [], [],
            "--as-needed: the unneeded library is dropped")
    syms = u.symbols(e)
    u.equal([syms.get(n, (0, 0, ""))[2] for n in ("f1", "v1")], ["STB_GLOBAL", "STB_GLOBAL"],
            "--as-needed: the later definitions stand")
    u.equal(d.run("dropped"), (42, b""), "--as-needed: the program runs")

# PLT calls of a shared library through a .got2 pointer (addend 32768) get
# a stub per calling object's .got2 and one per addend; calls with the same
# key share it.
GOT2 = """
	bcl 20,31,1f
1:	mflr 30
	addis 30,30,_GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30,30,_GLOBAL_OFFSET_TABLE_-1b@l
"""
for name, calls in (("pa.o", ["bl ext+32768@plt", "bl ext+32768@plt", "bl ext@plt"]), ("pb.o", ["bl ext+32768@plt"])):
    d.asm(name, "\t.text\n\t.globl %s\n%s:\tmflr 0\n" % (name[:2], name[:2]) + GOT2 +
          "".join("%s_c%d:\t%s\n" % (name[:2], i, c) for i, c in enumerate(calls)) +
          "\tmtlr 0\n\tblr\n\t.section .got2,\"aw\"\n\t.long 0\n")
if d.link_ok("shared library with PLT calls", "-shared", "-o", "calls.so", "pa.o", "pb.o", "lib.so"):
    e = d.elf("calls.so")
    text = e.get_section_by_name(".text")
    syms = u.symbols(e)
    targets = []
    for label in ("pa_c0", "pa_c1", "pa_c2", "pb_c0"):
        at = syms[label][0]
        insn = int.from_bytes(text.data()[at - text["sh_addr"]:at - text["sh_addr"] + 4], "big")
        targets.append((at + ((insn & 0x3fffffc) ^ 0x2000000) - 0x2000000) & 0xffffffff)
    # The call stubs lie after the code and before the lazy-binding entries.
    u.check(all(syms["pb_c0"][0] < t < syms["__glink"][0] for t in targets), "PLT calls go to stubs: %r" % targets)
    u.equal([targets.index(t) for t in targets], [0, 0, 2, 3], "PLT calls: one stub per .got2 and addend")
    # Each stub loads the PLT word from its GOT pointer: the .got2 of its
    # object plus 0x8000 (the PLT word lies below it) or the GOT symbol
    # (the word above it); a word within 16 bits of the pointer takes the
    # short form of one load.
    plt_word = next(e.get_section_by_name(".rela.plt").iter_relocations())["r_offset"]
    got2 = e.get_section_by_name(".got2")["sh_addr"]
    stubs, want = [], []
    for t, pointer in ((targets[0], got2 + 0x8000), (targets[2], syms["_GLOBAL_OFFSET_TABLE_"][0]),
                       (targets[3], got2 + 4 + 0x8000)):
        stubs.append(u.words(text.data()[t - text["sh_addr"]:t - text["sh_addr"] + 16]))
        off = plt_word - pointer
        if -0x8000 <= off < 0x8000:
            want.append([0x817e0000 | off & 0xffff, 0x7d6903a6, 0x4e800420, 0x60000000])
        else:
            want.append([0x3d7e0000 | (off + 0x8000) >> 16 & 0xffff, 0x816b0000 | off & 0xffff, 0x7d6903a6,
                         0x4e800420])
    u.equal([["%08x" % w for w in s] for s in stubs], [["%08x" % w for w in s] for s in want],
            "PLT call stubs of a shared library")
    u.equal([w[0] >> 16 for w in want], [0x817e] * 3, "PLT call stubs of a shared library: all in reach")

u.finish()
