"""Dynamic relocations of position-independent executables and shared
objects, checked entry by entry and run under qemu-ppc with the C library's
loader: code that is not position-independent (@ha, @h and @l halves,
words, branches) against local and exported symbols, thread-local accesses
of every model to variables of other modules and of the module itself, and
absolute symbols, which have one value wherever the module is loaded and
take no dynamic relocation however they bind locally."""

import struct

import cdriver
import lnkutil as u

d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)
run = cdriver.Driver(d).run if MISSING is None else None
DYN = ["--dynamic-linker", "/lib/ld.so.1"]
# __tls_get_addr is the loader's, which needs the C library's allocator.
TLS_LIBS = [cdriver.PREFIX + "/lib/ld.so.1", cdriver.PREFIX + "/lib/libc.so.6"]

TYPES = {1: "ADDR32", 2: "ADDR24", 3: "ADDR16", 4: "ADDR16_LO", 5: "ADDR16_HI", 6: "ADDR16_HA", 7: "ADDR14",
         10: "REL24", 20: "GLOB_DAT", 22: "RELATIVE", 26: "REL32", 68: "DTPMOD32", 69: "TPREL16",
         70: "TPREL16_LO", 71: "TPREL16_HI", 72: "TPREL16_HA", 73: "TPREL32", 78: "DTPREL32"}


def dynrelocs(name):
    """The dynamic relocations of NAME but those of the PLT, sorted: (place,
    type, target, addend), the target being the symbol's name, "section"
    for a section symbol, or "" for none."""
    e = d.elf(name)
    dynsym = e.get_section_by_name(".dynsym")
    out = []
    for s in e.iter_sections():
        if s["sh_type"] != "SHT_RELA" or s.name == ".rela.plt" or not s["sh_flags"] & 2:
            continue
        for r in s.iter_relocations():
            sym = dynsym.get_symbol(r["r_info_sym"])
            target = "" if r["r_info_sym"] == 0 else "section" if sym["st_info"]["type"] == "STT_SECTION" else sym.name
            out.append((r["r_offset"], TYPES.get(r["r_info_type"], r["r_info_type"]), target, r["r_addend"]))
    return sorted(out)


def at(name):
    """name -> value of the symbols of NAME's .symtab."""
    return {k: v[0] for k, v in u.symbols(d.elf(name)).items()}


def word_at(e, addr):
    for s in e.iter_sections():
        if s["sh_type"] != "SHT_NOBITS" and s["sh_addr"] <= addr < s["sh_addr"] + s["sh_size"]:
            return struct.unpack_from(">I", s.data(), addr - s["sh_addr"])[0]
    return None


def expected(name, rows):
    """ROWS of (label, offset, type, target, addend or (symbol, offset)) as
    dynrelocs() gives them, with the values of NAME's symbols (offsets in
    the thread-local segment for its variables); an offset "got" stands for
    the GOT word that the instruction at the label reads."""
    e = d.elf(name)
    a = at(name)

    def place(label, off):
        if off != "got":
            return a[label] + off
        disp = word_at(e, a[label]) & 0xffff
        return a["_GLOBAL_OFFSET_TABLE_"] + disp - (0x10000 if disp & 0x8000 else 0)

    return sorted((place(label, off), kind, target, a[v[0]] + v[1] if isinstance(v, tuple) else v)
                  for label, off, kind, target, v in rows)


def symtab_index(name, section):
    return [s.name for s in d.elf(name).iter_sections()].index(section)


def linked(what, out, *args):
    return d.link_ok("%s: link" % what, "-o", out, *args)


def runs(what, prog, want=(0, b"")):
    if run:
        u.equal(run(prog), want, what + ": run")


# ---- code that is not position-independent

OUT = "\tli 3, 1\n\tli 0, 4\n\tsc\n"
EXIT = "\tli 3, 0\n\tli 0, 1\n\tsc\n"
# Text of .rodata through @ha/@l and @h/@l (with an addend), a word of
# .data, and bytes stored into .bss through the halves.
d.asm("np.o", """	.text
	.globl _start
_start:
ha1:	lis 4, msg@ha
lo1:	addi 4, 4, msg@l
	li 5, 3
""" + OUT + """hi2:	lis 4, (msg+3)@h
lo2:	ori 4, 4, (msg+3)@l
	li 5, 3
""" + OUT + """ha3:	lis 9, ptr@ha
lo3:	lwz 4, ptr@l(9)
	li 5, 3
""" + OUT + """	li 10, 33
	li 11, 10
ha4:	lis 9, buf@ha
lo4:	stb 10, buf@l(9)
lo5:	stb 11, (buf+1)@l(9)
ha6:	lis 4, buf@ha
lo6:	addi 4, 4, buf@l
	li 5, 2
""" + OUT + EXIT + """	.section .rodata, "a", @progbits
msg:	.ascii "abcdef"
	.data
ptr:	.long msg+1
	.section .bss, "aw", @nobits
buf:	.space 4
""")
NP_RELOCS = [("ha1", 2, "ADDR16_HA", "section", ("msg", 0)), ("lo1", 2, "ADDR16_LO", "section", ("msg", 0)),
             ("hi2", 2, "ADDR16_HI", "section", ("msg", 3)), ("lo2", 2, "ADDR16_LO", "section", ("msg", 3)),
             ("ha3", 2, "ADDR16_HA", "section", ("ptr", 0)), ("lo3", 2, "ADDR16_LO", "section", ("ptr", 0)),
             ("ha4", 2, "ADDR16_HA", "section", ("buf", 0)), ("lo4", 2, "ADDR16_LO", "section", ("buf", 0)),
             ("lo5", 2, "ADDR16_LO", "section", ("buf", 1)), ("ha6", 2, "ADDR16_HA", "section", ("buf", 0)),
             ("lo6", 2, "ADDR16_LO", "section", ("buf", 0)), ("ptr", 0, "RELATIVE", "", ("msg", 1))]
for what, args, rows in (("non-PIC program", [], []), ("non-PIC code in a PIE", ["-pie"], NP_RELOCS)):
    if linked(what, "np", *args, *DYN, "np.o"):
        u.equal(dynrelocs("np"), expected("np", rows), what + ": dynamic relocations")
        runs(what, "np", (0, b"abcdefbcd!\n"))

# A library of such code: its own text and pointer, an exported string
# (preemptible unless -Bsymbolic), a call of an exported function and a
# pc-relative word to the string; the program prints what each function
# returns.
d.asm("npl.o", """	.text
	.globl get1, get2, get3, get4, get5, gfun
get1:
ha1:	lis 3, lmsg@ha
lo1:	addi 3, 3, lmsg@l
	blr
get2:
ha2:	lis 3, (gmsg+1)@ha
lo2:	addi 3, 3, (gmsg+1)@l
	blr
get3:
ha3:	lis 9, lptr@ha
lo3:	lwz 3, lptr@l(9)
	blr
get4:	mflr 0
	stwu 1, -16(1)
	stw 0, 20(1)
call4:	bl gfun
	lwz 0, 20(1)
	addi 1, 1, 16
	mtlr 0
	blr
gfun:
ha5:	lis 3, (lmsg+1)@ha
lo5:	addi 3, 3, (lmsg+1)@l
	blr
get5:
ha6:	lis 3, rel@ha
lo6:	addi 3, 3, rel@l
	lwz 4, 0(3)
	add 3, 3, 4
	blr
	.section .rodata, "a", @progbits
lmsg:	.ascii "lib"
	.globl gmsg
gmsg:	.ascii "Xglb"
	.data
lptr:	.long lmsg+2
rel:	.long gmsg-.
""")
d.asm("npm.o", "\t.text\n\t.globl _start\n_start:\n" + "".join(
    "\tbl get%d\n\tmr 4, 3\n\tli 5, 3\n%s" % (i, OUT) for i in range(1, 6)) + EXIT)
LIB_LOCAL = [("ha1", 2, "ADDR16_HA", "section", ("lmsg", 0)), ("lo1", 2, "ADDR16_LO", "section", ("lmsg", 0)),
             ("ha3", 2, "ADDR16_HA", "section", ("lptr", 0)), ("lo3", 2, "ADDR16_LO", "section", ("lptr", 0)),
             ("ha5", 2, "ADDR16_HA", "section", ("lmsg", 1)), ("lo5", 2, "ADDR16_LO", "section", ("lmsg", 1)),
             ("ha6", 2, "ADDR16_HA", "section", ("rel", 0)), ("lo6", 2, "ADDR16_LO", "section", ("rel", 0)),
             ("lptr", 0, "RELATIVE", "", ("lmsg", 2))]
LIB_CASES = [
    ("non-PIC library", [], LIB_LOCAL + [
        ("ha2", 2, "ADDR16_HA", "gmsg", 1), ("lo2", 2, "ADDR16_LO", "gmsg", 1), ("rel", 0, "REL32", "gmsg", 0)]),
    ("non-PIC library -Bsymbolic", ["-Bsymbolic"], LIB_LOCAL + [
        ("ha2", 2, "ADDR16_HA", "section", ("gmsg", 1)), ("lo2", 2, "ADDR16_LO", "section", ("gmsg", 1))]),
]
for what, args, rows in LIB_CASES:
    if linked(what, "libnp.so", "-shared", *args, "npl.o") and linked(what, "npm", *DYN, "npm.o", "libnp.so"):
        u.equal(dynrelocs("libnp.so"), expected("libnp.so", rows), what + ": dynamic relocations")
        # The call of the exported gfun goes through its PLT entry, whose
        # stub needs no GOT pointer; bound locally, straight to gfun.
        rela_plt = d.elf("libnp.so").get_section_by_name(".rela.plt")
        dynsym = d.elf("libnp.so").get_section_by_name(".dynsym")
        slots = [dynsym.get_symbol(r["r_info_sym"]).name for r in rela_plt.iter_relocations()] if rela_plt else []
        u.equal(slots, [] if args else ["gfun"], what + ": PLT entries")
        runs(what, "npm", (0, b"libglbbXgibXXgl"))

# Branches to absolute addresses and narrow words of local addresses,
# which the loader fills within their fields (a library placed low enough
# would run): checked in .rela.dyn only.
d.asm("npb.o", """	.text
b24:	ba lfun
b14:	beqa 0, lfun
lfun:	blr
	.data
	.byte 0
w32:	.long lfun+4
w16:	.short lfun
""")
if linked("narrow fields of a library", "libnpb.so", "-shared", "npb.o"):
    u.equal(dynrelocs("libnpb.so"), expected("libnpb.so", [
        ("b24", 0, "ADDR24", "section", ("lfun", 0)), ("b14", 0, "ADDR14", "section", ("lfun", 0)),
        ("w32", 0, "RELATIVE", "", ("lfun", 4)), ("w16", 0, "ADDR16", "section", ("lfun", 0))]),
        "narrow fields of a library: dynamic relocations")

# ---- thread-local variables of other modules and of the module itself

# GOT pointer in r30 (the PLT call stubs of a position-independent module
# use it too), the link register kept in r0.
GOT30 = """	mflr 0
	bcl 20, 31, 1f
1:	mflr 30
	mtlr 0
	addis 30, 30, (_GLOBAL_OFFSET_TABLE_-1b)@ha
	addi 30, 30, (_GLOBAL_OFFSET_TABLE_-1b)@l
"""
# The library's exported tv and tva and its own own and ownb; le_get reads
# tva[2] + own + (ownb += 3) by local-exec (83), ie_get tv + own through
# GOT words (1311), dtp_get tva[1] + own through module and offset words
# given to __tls_get_addr (79).
d.asm("tl.o", """	.section .tdata, "awT", @progbits
	.globl tv, tva
tv:	.long 1234
tva:	.long 1, 2, 3, 4
own:	.long 77
	.section .tbss, "awT", @nobits
ownb:	.space 4
	.text
	.globl le_get, ie_get, dtp_get
le_get:
ha1:	addis 3, 2, (tva+8)@tprel@ha
lo1:	lwz 3, (tva+8)@tprel@l(3)
ha2:	addis 4, 2, own@tprel@ha
lo2:	lwz 4, own@tprel@l(4)
	add 3, 3, 4
ha3:	addis 4, 2, ownb@tprel@ha
lo3:	lwz 5, ownb@tprel@l(4)
	addi 5, 5, 3
lo4:	stw 5, ownb@tprel@l(4)
	add 3, 3, 5
	blr
ie_get:	mr 12, 30
""" + GOT30 + """ie1:	lwz 3, tv@got@tprel(30)
	lwzx 3, 3, 2
ie2:	lwz 4, own@got@tprel(30)
	lwzx 4, 4, 2
	add 3, 3, 4
	mr 30, 12
	blr
dtp_get:
	stwu 1, -32(1)
	stw 29, 20(1)
	stw 30, 24(1)
	stw 31, 28(1)
""" + GOT30 + """	stw 0, 36(1)
	bcl 20, 31, 2f
2:	mflr 31
	addis 31, 31, (pair-2b)@ha
	addi 31, 31, (pair-2b)@l
	mr 3, 31
	bl __tls_get_addr@plt
	lwz 29, 0(3)
	addi 3, 31, 8
	bl __tls_get_addr@plt
	lwz 3, 0(3)
	add 3, 3, 29
	lwz 0, 36(1)
	mtlr 0
	lwz 29, 20(1)
	lwz 30, 24(1)
	lwz 31, 28(1)
	addi 1, 1, 32
	blr
	.data
pair:	.long tv@dtpmod
	.long (tva+4)@dtprel
lpair:	.long own@dtpmod
	.long own@dtprel
""")
TL_RELOCS = [
    ("ha1", 2, "TPREL16_HA", "tva", 8), ("lo1", 2, "TPREL16_LO", "tva", 8),
    ("ha2", 2, "TPREL16_HA", "", ("own", 0)), ("lo2", 2, "TPREL16_LO", "", ("own", 0)),
    ("ha3", 2, "TPREL16_HA", "", ("ownb", 0)), ("lo3", 2, "TPREL16_LO", "", ("ownb", 0)),
    ("lo4", 2, "TPREL16_LO", "", ("ownb", 0)),
    ("ie1", "got", "TPREL32", "tv", 0), ("ie2", "got", "TPREL32", "", ("own", 0)),
    ("pair", 0, "DTPMOD32", "tv", 0), ("pair", 4, "DTPREL32", "tva", 4),
    ("lpair", 0, "DTPMOD32", "", 0), ("lpair", 4, "DTPREL32", "", ("own", 0))]
# The program reads the library's tv and tva[3] by local-exec, tva[2] by
# initial-exec and tv by general-dynamic (which the link makes initial-exec)
# and its own mine by local-exec, then checks the library's three results;
# it exits with the number of the first check that fails.
CHECKS = [("lwz 3, tv@tprel@l(9)", "addis 9, 2, tv@tprel@ha", 1234),
          ("lwz 3, (tva+12)@tprel@l(9)", "addis 9, 2, (tva+12)@tprel@ha", 4),
          ("lwz 3, 8(9)", "lwz 9, tva@got@tprel(30)\n\tadd 9, 9, 2", 3),
          ("lwz 3, 0(3)", "addi 3, 30, tv@got@tlsgd\n\tbl __tls_get_addr(tv@tlsgd)@plt", 1234),
          ("lwz 3, mine@tprel@l(9)", "addis 9, 2, mine@tprel@ha", 9),
          ("bl le_get@plt", "", 83), ("bl ie_get@plt", "", 1311), ("bl dtp_get@plt", "", 79)]
d.asm("tm.o", "\t.text\n\t.globl _start\n_start:\n" + GOT30 + "".join(
    "\tli 31, %d\nc%d:\t%s\n\t%s\n\tcmpwi 3, %d\n\tbne 9f\n" % (i + 1, i + 1, first, second, want)
    for i, (second, first, want) in enumerate(CHECKS)) +
    "\tli 31, 0\n9:\tmr 3, 31\n\tli 0, 1\n\tsc\n\t.section .tdata, \"awT\", @progbits\nmine:\t.long 9\n")
# The local-exec reads of the library's variables are relocated by its
# dynamic symbols with their own addends, in a PIE as in an executable.
TM_RELOCS = [("c1", 2, "TPREL16_HA", "tv", 0), ("c1", 6, "TPREL16_LO", "tv", 0),
             ("c2", 2, "TPREL16_HA", "tva", 12), ("c2", 6, "TPREL16_LO", "tva", 12),
             ("c3", "got", "TPREL32", "tva", 0), ("c4", "got", "TPREL32", "tv", 0)]
if linked("TLS library", "libtl.so", "-shared", "tl.o", *TLS_LIBS):
    u.equal(dynrelocs("libtl.so"), expected("libtl.so", TL_RELOCS), "TLS library: dynamic relocations")
    for what, args in (("TLS program", []), ("TLS PIE", ["-pie"])):
        if linked(what, "tm", *args, *DYN, "tm.o", "libtl.so", *TLS_LIBS):
            u.equal(dynrelocs("tm"), expected("tm", TM_RELOCS), what + ": dynamic relocations")
            runs(what, "tm")

# A local-dynamic offset is one in this module's block: a library whose
# code takes it for a variable it does not define (another module's, or
# none) is refused, as nothing at run time could give it; its own
# variable's is written.
d.asm("dtpl.o", """	.text
	.globl dtp
	.weak wtv
dtp:	addis 3, 3, xtv@dtprel@ha
	addi 3, 3, xtv@dtprel@l
	addis 3, 3, wtv@dtprel@h
	addi 3, 3, wtv@dtprel
	addis 3, 3, otv@dtprel@ha
	addi 3, 3, otv@dtprel@l
	.section .tbss, "awT", @nobits
	.space 8
otv:	.space 4
""")
rc, out, err = d.lnk("-shared", "-o", "libdtp.so", "dtpl.o")
u.equal((rc, err), (1, "".join("lnk: dtpl.o(.text+0x%x): unresolvable R_PPC_DTPREL16%s relocation against symbol `%s'\n"
                               % (off, kind, name) for off, kind, name in
                               ((2, "_HA", "xtv"), (6, "_LO", "xtv"), (10, "_HI", "wtv"), (14, "", "wtv")))),
        "local-dynamic offsets of variables a library does not define")
u.check(not d.exists("libdtp.so"), "local-dynamic offsets of variables a library does not define: no output")
d.asm("dtpown.o", "\t.text\n\t.globl dtp\ndtp:\taddis 3, 3, otv@dtprel@ha\n\taddi 3, 3, otv@dtprel@l\n"
      "\t.section .tbss, \"awT\", @nobits\n\t.space 8\notv:\t.space 4\n")
if linked("local-dynamic offset of the library's own variable", "libdtp.so", "-shared", "dtpown.o"):
    text = d.elf("libdtp.so").get_section_by_name(".text").data()
    # 8 from the block's start, less 0x8000.
    u.equal(struct.unpack(">2I", text[:8]), (0x3c630000, 0x38638008), "local-dynamic offset of the own variable")

# ---- absolute symbols

# check returns 0 when every way of reading K (0x1234) gives it, else the
# number of the first that does not: its GOT word, the @ha/@l and @h/@l
# halves, a low half alone, words with and without an addend (one
# unaligned) and a halfword; branches to K, never taken, are checked in
# .rela.dyn only.  The data is reached from the code's own address.
d.asm("ku.o", """	.text
	.globl check
check:	mr 12, 30
""" + GOT30 + """	bcl 20, 31, 2f
2:	mflr 11
	mtlr 0
	addis 11, 11, (kw-2b)@ha
	addi 11, 11, (kw-2b)@l
	li 3, 1
got:	lwz 4, K@got(30)
	cmpwi 4, 0x1234
	bne 9f
	li 3, 2
ha:	lis 4, K@ha
lo:	addi 4, 4, K@l
	cmpwi 4, 0x1234
	bne 9f
	li 3, 3
hi:	lis 4, K@h
lo2:	ori 4, 4, K@l
	cmpwi 4, 0x1234
	bne 9f
	li 3, 4
lo3:	li 4, K@l
	cmpwi 4, 0x1234
	bne 9f
	li 3, 5
	lwz 4, 0(11)
	cmpwi 4, 0x1234
	bne 9f
	li 3, 6
	lwz 4, 4(11)
	cmpwi 4, 0x1238
	bne 9f
	li 3, 7
	lwz 4, 9(11)
	cmpwi 4, 0x1234
	bne 9f
	li 3, 8
	lhz 4, 14(11)
	cmpwi 4, 0x1234
	bne 9f
	li 3, 0
9:	mr 30, 12
	blr
br:	ba K
br14:	beqa 0, K
	.data
kw:	.long K
	.long K+4
	.byte 0
	.long K
	.byte 0
	.short K
""")
d.asm("kabs.o", "\t.globl K\n\t.set K, 0x1234\n")
d.asm("kabsh.o", "\t.globl K\n\t.hidden K\n\t.set K, 0x1234\n")
d.asm("kstart.o", "\t.text\n\t.globl _start\n_start:\tbl check@plt\n\tli 0, 1\n\tsc\n")
d.write("k.t", "K = 0x1234;\n")
d.write("kprov.t", "PROVIDE_HIDDEN(K = 0x1234);\n")
d.write("kabsolute.t", "K = ABSOLUTE(0x1234);\n")
d.write("kdiff.t", "K = ADDR(.data) - ADDR(.text) + 0x1234 - (ADDR(.data) - ADDR(.text));\n")
d.write("klocal.ver", "{ global: check; local: *; };\n")
d.asm("kjust.o", "\t.text\n\t.globl K\nK:\tblr\n")
d.link_ok("a file of K at 0x1234", "-Ttext=0x1234", "-e", "K", "-o", "kjust", "kjust.o")

# K local to the object that refers to it: declared first, it is the first
# global symbol, which becomes the last local one.
with open(d.p("ku.s")) as f:
    d.asm("kuloc.o", "\t.globl K\n" + f.read() + "\t.set K, 0x1234\n")
symtab = d.elf("kuloc.o").get_section_by_name(".symtab")
first_global = symtab["sh_info"]
if u.equal(symtab.get_symbol(first_global).name, "K", "K is the first global symbol"):
    data = bytearray(d.read("kuloc.o"))
    sym = symtab["sh_offset"] + 16 * first_global
    data[sym + 12] = data[sym + 12] & 0xf
    shdr = d.elf("kuloc.o")["e_shoff"] + 40 * symtab_index("kuloc.o", ".symtab")
    struct.pack_into(">I", data, shdr + 28, first_global + 1)
    d.write("kuloc.o", bytes(data))
    u.equal(u.symbols(d.elf("kuloc.o"))["K"], (0x1234, "SHN_ABS", "STB_LOCAL"), "K is local")
# A word relocated by no symbol: against the absolute section, the value
# its addend.
d.asm("kr0.o", """	.text
	.globl check
check:	mflr 0
	bcl 20, 31, 1f
1:	mflr 11
	mtlr 0
	addis 11, 11, (w0-1b)@ha
	lwz 4, (w0-1b)@l(11)
	li 3, 1
	cmpwi 4, 0x1234
	bne 9f
	li 3, 0
9:	blr
	.data
w0:	.long 0
	.reloc w0, R_PPC_ADDR32, 0x1234
""")
# Symbols of the script and of the built-in script that hold addresses move
# with the module; a number does not.
d.asm("kaddr.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.data\nw:\t.long S\n\t.long _end\n"
      "\t.long __stack\n")
d.write("kaddr.t", "S = ADDR(.data) + 4;\n")

SHARED_K = [("got", "got", "GLOB_DAT", "K", 0), ("ha", 2, "ADDR16_HA", "K", 0), ("lo", 2, "ADDR16_LO", "K", 0),
            ("hi", 2, "ADDR16_HI", "K", 0), ("lo2", 2, "ADDR16_LO", "K", 0), ("lo3", 2, "ADDR16_LO", "K", 0),
            ("kw", 0, "ADDR32", "K", 0), ("kw", 4, "ADDR32", "K", 4), ("kw", 9, "ADDR32", "K", 0),
            ("kw", 14, "ADDR16", "K", 0), ("br", 0, "ADDR24", "K", 0), ("br14", 0, "ADDR14", "K", 0)]
ABS_CASES = [
    # (what, link arguments after the output, the relocations expected)
    ("PIE, absolute symbol of an object", ["-pie", "kstart.o", "ku.o", "kabs.o"], []),
    ("PIE, --defsym", ["-pie", "kstart.o", "ku.o", "--defsym", "K=0x1234"], []),
    ("PIE, script assignment", ["-pie", "kstart.o", "ku.o", "k.t"], []),
    ("PIE, PROVIDE_HIDDEN", ["-pie", "kstart.o", "ku.o", "kprov.t"], []),
    ("PIE, ABSOLUTE()", ["-pie", "kstart.o", "ku.o", "kabsolute.t"], []),
    ("PIE, difference of addresses", ["-pie", "kstart.o", "ku.o", "kdiff.t"], []),
    ("PIE, local absolute symbol", ["-pie", "kstart.o", "kuloc.o"], []),
    ("PIE, symbol of a just-symbols file", ["-pie", "kstart.o", "ku.o", "-R", "kjust"], []),
    ("PIE, addresses of scripts", ["-pie", "kaddr.o", "kaddr.t"],
     [("w", 0, "RELATIVE", "", ("w", 4)), ("w", 4, "RELATIVE", "", ("_end", 0))]),
    ("library, -Bsymbolic", ["-shared", "-Bsymbolic", "ku.o", "kabs.o"], []),
    ("library, hidden symbol", ["-shared", "ku.o", "kabsh.o"], []),
    ("library, local by version script", ["-shared", "--version-script", "klocal.ver", "ku.o", "kabs.o"], []),
    ("library, PROVIDE_HIDDEN", ["-shared", "ku.o", "kprov.t"], []),
    ("library, --defsym -Bsymbolic", ["-shared", "-Bsymbolic", "ku.o", "--defsym", "K=0x1234"], []),
    ("library, local absolute symbol", ["-shared", "kuloc.o"], []),
    ("PIE, word of no symbol", ["-pie", "kstart.o", "kr0.o"], []),
    ("library, word of no symbol", ["-shared", "kr0.o"], []),
    # K is exported and may be preempted: relocations by its dynamic symbol.
    ("library, exported symbol", ["-shared", "ku.o", "kabs.o"], SHARED_K),
    ("library, exported script symbol", ["-shared", "ku.o", "k.t"], SHARED_K),
]
for what, args, rows in ABS_CASES:
    out = "libk.so" if "-shared" in args else "kpie"
    if not linked(what, out, *DYN, *args):
        continue
    u.equal(dynrelocs(out), expected(out, rows), what + ": dynamic relocations")
    if "kaddr.o" in args:
        continue
    if out == "kpie":
        runs(what, "kpie")
    elif linked(what, "kprog", *DYN, "kstart.o", "libk.so"):
        runs(what, "kprog")
# A pc-relative field of an absolute symbol holds a distance that changes
# with the address the module is loaded at: relocated by K's dynamic symbol
# in a library that exports it, refused where K binds locally, since the
# loader adds the load address to a relocation that names no dynamic
# symbol.  pcget returns the address of its word plus the word (K).
d.asm("kpc.o", """	.text
	.globl pcget
pcget:	mflr 0
	bcl 20, 31, 1f
1:	mflr 3
	mtlr 0
	addis 3, 3, (pw-1b)@ha
	addi 3, 3, (pw-1b)@l
	lwz 4, 0(3)
	add 3, 3, 4
	blr
	.data
pw:	.long K-.
""")
d.asm("kpcstart.o", "\t.text\n\t.globl _start\n_start:\tbl pcget@plt\n\txori 3, 3, 0x1234\n\tli 0, 1\n\tsc\n")
if linked("pc-relative word of K in an executable", "kpcexe", "kpcstart.o", "kpc.o", "kabs.o"):
    runs("pc-relative word of K in an executable", "kpcexe")
if (linked("pc-relative word of an exported K", "libkpc.so", "-shared", "kpc.o", "kabs.o") and
        linked("pc-relative word of an exported K: program", "kpcprog", *DYN, "kpcstart.o", "libkpc.so")):
    u.equal(dynrelocs("libkpc.so"), expected("libkpc.so", [("pw", 0, "REL32", "K", 0)]),
            "pc-relative word of an exported K: dynamic relocations")
    runs("pc-relative word of an exported K", "kpcprog")
REFUSED = "lnk: %s(%s): R_PPC_%s relocation against absolute symbol `%s' cannot be used in a position-independent output\n"
d.asm("kpcb.o", "\t.text\n\t.globl f\nf:\tbl K\n\tbeq 0, K\n1:\taddis 3, 3, (K-1b)@ha\n\taddi 3, 3, (K-1b)@l\n")
# A local absolute symbol leaves relocations that name no symbol: against
# the absolute section, with the value as the addend.
d.asm("kpcl.o", "\t.text\n\t.globl f\nf:\tbl L\n1:\taddis 3, 3, (L-1b)@ha\n\t.set L, 0x1234\n")
d.asm("kpcw.o", "\t.text\n\t.globl f\nf:\tblr\n\t.data\n\t.long L-.\n\t.set L, 0x1234\n")
PCREL_CASES = [
    ("PIE", ["-pie", "kpcstart.o", "kpc.o", "kabs.o"], "kpc.o", "K", [(".data+0x0", "REL32")]),
    ("PIE, --defsym", ["-pie", "kpcstart.o", "kpc.o", "--defsym", "K=0x1234"], "kpc.o", "K", [(".data+0x0", "REL32")]),
    ("library, -Bsymbolic", ["-shared", "-Bsymbolic", "kpc.o", "kabs.o"], "kpc.o", "K", [(".data+0x0", "REL32")]),
    ("library, hidden symbol", ["-shared", "kpc.o", "kabsh.o"], "kpc.o", "K", [(".data+0x0", "REL32")]),
    ("PIE, branches and halves", ["-pie", "-e", "f", "kpcb.o", "kabs.o"], "kpcb.o", "K",
     [(".text+0x0", "REL24"), (".text+0x4", "REL14"), (".text+0xa", "REL16_HA"), (".text+0xe", "REL16_LO")]),
    ("PIE, local symbol", ["-pie", "-e", "f", "kpcl.o"], "kpcl.o", "*ABS*",
     [(".text+0x0", "REL24"), (".text+0x6", "REL16_HA")]),
    ("library, local symbol", ["-shared", "kpcl.o"], "kpcl.o", "*ABS*",
     [(".text+0x0", "REL24"), (".text+0x6", "REL16_HA")]),
    ("library, word of a local symbol", ["-shared", "kpcw.o"], "kpcw.o", "*ABS*", [(".data+0x0", "REL32")]),
]
# An offset from the small-data base, which the program start sets where
# the module is loaded, is no better.
SDA = "\t.text\n\t.globl f\nf:\taddi 3, 13, %s\n\tlwz 3, %s(13)\n\t.section .sdata,\"aw\"\n\t.long 1\n"
d.asm("ksda.o", SDA % ("K@sdarel", "K@sdarel"))
# The assembler takes the offset of a local absolute symbol itself: the
# relocations name no symbol, the value in their addends.
d.asm("ksdal.o", SDA % ("0", "0") + "\t.reloc f+2, R_PPC_SDAREL16, 0x1234\n\t.reloc f+6, R_PPC_SDAREL16, 0x1234\n")
SDA_PLACES = [(".text+0x2", "SDAREL16"), (".text+0x6", "SDAREL16")]
SDA_CASES = [
    ("PIE", ["-pie", "-e", "f", "ksda.o", "kabs.o"], "ksda.o", "K", SDA_PLACES),
    ("PIE, --defsym", ["-pie", "-e", "f", "ksda.o", "--defsym", "K=0x1234"], "ksda.o", "K", SDA_PLACES),
    ("PIE, script assignment", ["-pie", "-e", "f", "ksda.o", "k.t"], "ksda.o", "K", SDA_PLACES),
    ("PIE, local symbol", ["-pie", "-e", "f", "ksdal.o"], "ksdal.o", "*ABS*", SDA_PLACES),
    ("library, -Bsymbolic", ["-shared", "-Bsymbolic", "ksda.o", "kabs.o"], "ksda.o", "K", SDA_PLACES),
    ("library, hidden symbol", ["-shared", "ksda.o", "kabsh.o"], "ksda.o", "K", SDA_PLACES),
    ("library, exported symbol", ["-shared", "ksda.o", "kabs.o"], "ksda.o", "K", SDA_PLACES),
    ("library, local symbol", ["-shared", "ksdal.o"], "ksdal.o", "*ABS*", SDA_PLACES),
]
for kind, (what, args, obj, sym, places) in ([("pc-relative", c) for c in PCREL_CASES] +
                                             [("small-data", c) for c in SDA_CASES]):
    what = "%s reference to an absolute symbol, %s" % (kind, what)
    rc, out, err = d.lnk("-o", "kpcbad", *DYN, *args)
    u.equal((rc, err), (1, "".join(REFUSED % (obj, place, kind, sym) for place, kind in places) +
                        "lnk: final link failed: Bad value\n"), what)
    u.check(not d.exists("kpcbad"), what + ": no output")
# The other small-data forms are refused in a position-independent output
# whatever their target.
for name, line in (("sda21", "lwz 3, K@sda21(0)"), ("sda2rel", "addi 3, 2, K@sda2rel"),
                   ("relsda", "nop\n\t.reloc f, R_PPC_EMB_RELSDA, K")):
    d.asm("k%s.o" % name, "\t.text\n\t.globl f\nf:\t%s\n\t.section .sdata,\"aw\"\n\t.long 1\n" % line)
    kind = {"sda21": "EMB_SDA21", "sda2rel": "EMB_SDA2REL", "relsda": "EMB_RELSDA"}[name]
    for out, args in (("PIE", ["-pie", "-e", "f"]), ("library", ["-shared"])):
        what = "@%s of an absolute symbol, %s" % (name, out)
        rc, _, err = d.lnk("-o", "kpcbad", *DYN, *args, "k%s.o" % name, "kabs.o")
        u.equal((rc, err), (1, "lnk: k%s.o: relocation R_PPC_%s cannot be used when making a shared object\n"
                               "k%s.o: could not read symbols: Bad value\n" % (name, kind, name)), what)
        u.check(not d.exists("kpcbad"), what + ": no output")
u.finish()
