"""Links that used to succeed wrongly, fail without a word or crash: undefined
references next to a shared library, archives in links to the simple output
formats, relocations the generic path cannot apply, an indirect function
nothing calls, symbols of removed output sections, and the smaller texts
(bss-plt note, tekhex symbol records).  Results are read back with pyelftools
or by bytes, and programs are run under qemu-ppc."""


import subprocess

import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked programs")


def link_ok(what, *args):
    rc, out, err = d.lnk(*args)
    return u.equal((rc, err), (0, ""), what)


def undefined_text(obj, name, offset=0):
    return "%s: In function `_start':\n(.text+0x%x): undefined reference to `%s'\n" % (obj, offset, name)


# ---------------------------------------------------------------- undefined
# A shared library in the link must not hide undefined references of the
# objects: a call, a data reference and a secure-PLT call, for executables,
# position-independent executables and (where asked) shared objects.
d.asm("bf.o", "\t.text\n\t.globl bfun\nbfun: blr\n")
link_ok("shared library", "-shared", "bf.o", "-o", "libB.so")
d.asm("call.o", "\t.text\n\t.globl _start\n_start: bl nosuch\n")
d.asm("data.o", "\t.text\n\t.globl _start\n_start: lis 3, nosuch@ha\n\tlwz 3, nosuch@l(3)\n")
d.asm("spcall.o", "\t.text\n\t.globl _start\n_start:\n\tbcl 20,31,1f\n1:\tmflr 30\n"
      "\taddis 30,30,_GLOBAL_OFFSET_TABLE_-1b@ha\n\taddi 30,30,_GLOBAL_OFFSET_TABLE_-1b@l\n\tbl nosuch@plt\n")
for obj, offsets in (("call.o", [0]), ("data.o", [2, 6]), ("spcall.o", [16])):
    for opts in ([], ["--no-undefined"], ["-pie"], ["-shared", "--no-undefined"], ["-shared", "-z", "defs"],
                 ["--bss-plt"], ["--secure-plt"]):
        rc, out, err = d.lnk(*opts, obj, "libB.so", "-o", "a.out")
        u.equal((rc, err), (1, "".join(undefined_text(obj, "nosuch", o) for o in offsets)),
                "undefined reference with a shared library: %s %s" % (obj, " ".join(opts)))
        u.check(not d.exists("a.out"), "no output left: %s %s" % (obj, " ".join(opts)))
    # A shared object may leave it to the dynamic linker.
    link_ok("shared object with an undefined reference " + obj, "-shared", obj, "libB.so", "-o", "lib2.so")
    link_ok("undefined references ignored " + obj, "--unresolved-symbols=ignore-all", obj, "libB.so", "-o", "ok.out")

# A function of the shared library is still reached through the PLT and its
# symbol is the PLT entry (the executable's address of the function).
d.asm("usesb.o", "\t.text\n\t.globl _start\n_start: bl bfun\n")
if link_ok("call into the shared library", "usesb.o", "libB.so", "-o", "usesb"):
    e = d.elf("usesb")
    plt = e.get_section_by_name(".plt")
    dynsym = {s.name: s for s in e.get_section_by_name(".dynsym").iter_symbols()}
    u.equal(dynsym["bfun"]["st_shndx"], "SHN_UNDEF", "bfun stays undefined in the dynamic symbols")
    text = e.get_section_by_name(".text")
    insn = int.from_bytes(text.data()[:4], "big")
    target = text["sh_addr"] + ((insn & 0x3fffffc) ^ 0x2000000) - 0x2000000
    u.check(plt["sh_addr"] <= target < plt["sh_addr"] + plt["sh_size"], "the call goes into .plt")

# A weak function that nothing defines is called through its PLT entry too,
# so that a library loaded at run time may still provide it.
d.asm("weak.o", "\t.text\n\t.globl _start\n\t.weak wf\n_start: bl wf\n\tbl bfun\n")
if link_ok("call of an undefined weak function beside a shared library", "weak.o", "libB.so", "-o", "weak"):
    e = d.elf("weak")
    plt = e.get_section_by_name(".plt")
    text = e.get_section_by_name(".text")
    for i, name in enumerate(("wf", "bfun")):
        insn = int.from_bytes(text.data()[4 * i:4 * i + 4], "big")
        target = text["sh_addr"] + 4 * i + ((insn & 0x3fffffc) ^ 0x2000000) - 0x2000000
        u.check(plt["sh_addr"] <= target < plt["sh_addr"] + plt["sh_size"], "the call of %s goes into .plt" % name)

# ------------------------------------------------- archives, simple formats
d.asm("x1.o", "\t.text\n\t.globl f1\nf1:\tli 4, 0x1234\n\tblr\n")
d.asm("m.o", "\t.globl _start\n_start:\tbl f1\n\tblr\n")
d.asm("alone.o", "\t.globl _start\n_start:\tli 3, 0\n\tblr\n")
d.archive("one.a", "x1.o")
FORMATS = ("srec", "symbolsrec", "ihex", "tekhex", "binary")
for fmt in FORMATS:
    # The member that is needed is loaded: the same output as with the
    # object itself (both links write a file of the same name).
    if link_ok("%s with the object" % fmt, "--oformat", fmt, "-o", "prog", "m.o", "x1.o"):
        want = d.read("prog")
        if link_ok("%s with an archive" % fmt, "--oformat", fmt, "-o", "prog", "m.o", "one.a"):
            u.equal(d.read("prog"), want, "%s output with the member from the archive" % fmt)
    # No member needed.
    if link_ok("%s, archive not needed" % fmt, "--oformat", fmt, "-o", "prog", "alone.o", "one.a"):
        image = d.read("prog")
        u.check(b"38801234" not in image.upper() and b"\x38\x80\x12\x34" not in image, "%s: no member loaded" % fmt)
    link_ok("%s with --warn-alternate-em" % fmt, "--oformat", fmt, "--warn-alternate-em", "-o", "prog",
            "m.o", "one.a")
# A comdat group of two inputs is kept once whatever the output format.
GROUP = "\t.section .text.g,\"axG\",@progbits,grp,comdat\n\t.globl gg\ngg:\tli 5, 0x55\n\tblr\n"
d.asm("g1.o", "\t.text\n\t.globl _start\n_start:\tbl gg\n\tblr\n" + GROUP)
d.asm("g2.o", GROUP)
for fmt in FORMATS:
    if link_ok("%s with a comdat group twice" % fmt, "--oformat", fmt, "-o", "grp", "g1.o", "g2.o"):
        image = d.read("grp")
        count = image.count(b"\x38\xa0\x00\x55") if fmt == "binary" else image.upper().count(b"38A00055")
        u.equal(count, 1, "%s: the group's code once" % fmt)
if link_ok("binary with an archive", "--oformat", "binary", "-o", "prog.bin", "m.o", "one.a"):
    u.equal(d.read("prog.bin").hex(), "480000094e800020388012344e800020", "binary image: bl f1; blr; f1: li; blr")


# ------------------------------------------------ the generic relocation path
def patched_reloc(src, dst, index, offset):
    """Copies the object SRC to DST with the offset of relocation INDEX of
    .rela.text set to OFFSET."""
    data = bytearray(d.read(src))
    rela = d.elf(src).get_section_by_name(".rela.text")
    at = rela["sh_offset"] + 12 * index
    data[at:at + 4] = offset.to_bytes(4, "big")
    d.write(dst, bytes(data))


d.asm("m2.o", "\t.globl _start\n_start:\tbl f1\n\tlis 3,f1@ha\n\tblr\n")
patched_reloc("m2.o", "far24.o", 0, 0x100)
patched_reloc("m2.o", "farha.o", 1, 0x100)
d.asm("tp.o", "\t.globl _start\n_start:\taddi 3,2,tv@tprel\n\tblr\n\t.section .tdata,\"awT\",@progbits\ntv:\t.long 1\n")
d.write("far.ld", "SECTIONS { .text 0x1000 : { m.o(.text) } .far 0x10000000 : { x1.o(.text) } }")
GENERIC = [
    (["far24.o", "x1.o"], "far24.o: In function `_start':\n"
     "(.text+0x100): relocation R_PPC_REL24 against `f1' goes out of range\n"),
    (["farha.o", "x1.o"], "farha.o: In function `_start':\n"
     "(.text+0x100): relocation R_PPC_ADDR16_HA against `f1' goes out of range\n"),
    (["tp.o"], "tp.o: In function `_start':\n"
     "(.text+0x2): dangerous relocation: generic linker can't handle R_PPC_TPREL16\n"),
    (["-T", "far.ld", "m.o", "x1.o"], "m.o: In function `_start':\n"
     "(.text+0x0): relocation truncated to fit: R_PPC_REL24 against `f1'\n"),
]
for fmt in ("srec", "binary"):
    for args, want in GENERIC:
        rc, out, err = d.lnk("--oformat", fmt, "-o", "bad.out", *args)
        u.equal((rc, err), (1, want), "generic relocation failure reported: %s %s" % (fmt, " ".join(args)))
        u.check(not d.exists("bad.out"), "no output left: %s %s" % (fmt, " ".join(args)))

# ------------------------------------------------ an indirect function alone
# No relocation at all: nothing makes the dynamic-sections file.
IFUNC = """
	.text
	.globl _start
_start:	li 3, 42
	li 0, 1
	sc
	.globl f
	.type f,@gnu_indirect_function
f:	blr
"""
d.asm("ifunc.o", IFUNC)
for opts in ([], ["-static"], ["--gc-sections"], ["-pie"]):
    if link_ok("unreferenced indirect function %s" % " ".join(opts), *opts, "-o", "ifunc", "ifunc.o"):
        e = d.elf("ifunc")
        f = [s for s in e.get_section_by_name(".symtab").iter_symbols() if s.name == "f"]
        if u.check(len(f) == 1, "symbol f written"):
            # pyelftools names type 10 by its range start.
            u.check(f[0]["st_info"]["type"] in ("STT_GNU_IFUNC", "STT_LOOS"), "f keeps its type")
            text = e.get_section_by_name(".text")
            u.check(text["sh_addr"] <= f[0]["st_value"] < text["sh_addr"] + text["sh_size"], "f is in .text")
        if not opts and u.QEMU:
            u.equal(d.run("ifunc"), (42, b""), "program with an unreferenced indirect function runs")
link_ok("unreferenced indirect function, shared", "-shared", "-o", "ifunc.so", "ifunc.o")


# ---------------------------------------------- symbols of removed sections
def symbols_in_their_sections(name, want):
    """Every named symbol of NAME lies inside the section it names or at its
    end; WANT maps some symbols to the section they must name."""
    e = d.elf(name)
    secs = list(e.iter_sections())
    for s in e.get_section_by_name(".symtab").iter_symbols():
        ix = s["st_shndx"]
        if not s.name or isinstance(ix, str) or s["st_info"]["type"] == "STT_SECTION":
            continue
        sec = secs[ix]
        u.check(sec["sh_addr"] <= s["st_value"] <= sec["sh_addr"] + sec["sh_size"],
                "%s: %s at 0x%x outside %s" % (name, s.name, s["st_value"], sec.name))
        if s.name in want:
            u.equal(sec.name, want[s.name], "%s: section of %s" % (name, s.name))


d.asm("e.o", "\t.text\n\t.globl _start\n_start:\n\tlis 3, __init_array_start@ha\n"
      "\taddi 3, 3, __init_array_start@l\n\tli 0, 1\n\tsc\n\t.section .rodata\n\t.long 1\n\t.data\n\t.long 2\n")
if link_ok("empty .init_array", "-o", "e", "e.o"):
    symbols_in_their_sections("e", {"__init_array_start": ".data"})
    # The program exits with the low byte of the symbol's address.
    if u.QEMU:
        value = u.symbols(d.elf("e"))["__init_array_start"][0]
        u.equal(d.run("e"), (value & 0xff, b""), "program using the moved symbol")
d.asm("s1.o", "\t.text\n\t.globl _start\n_start: blr\n\t.section .rodata,\"a\"\n\t.long 1\n\t.data\n\t.long 2\n"
      "\t.section .bss,\"aw\",@nobits\n\t.space 8\n\t.section .comment,\"\",@progbits\n\t.string \"x\"\n"
      "\t.section .tdata,\"awT\",@progbits\n\t.long 5\n")
SCRIPTS = [
    ("{ .text 0x1000 : { *(.text) } .data : { *(.data) } .e1 : { foo_sym = .; } .bss : { *(.bss) } }", ".bss"),
    ("{ .text 0x1000 : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } .e1 : { foo_sym = .; } }", ".bss"),
    ("{ .text 0x1000 : { *(.text) } .data : { *(.data) } .bss : { *(.bss) } .e1 : { foo_sym = .; }"
     " .comment 0 : { *(.comment) } }", ".bss"),
    ("{ .text 0x1000 : { *(.text) } .e1 : { foo_sym = .; } .rodata : { *(.rodata) } .data 0x2000 : { *(.data) } }",
     ".rodata"),
    ("{ .text 0x1000 : { *(.text) } .rodata : { *(.rodata) } .e1 : { foo_sym = .; } .data 0x2000 : { *(.data) } }",
     ".rodata"),
    ("{ .text 0x1000 : { *(.text) } .tdata : { *(.tdata) } .e1 : { foo_sym = .; } .data : { *(.data) } }", ".data"),
    ("{ .text 0x1000 : { *(.text) } .data : { *(.data) } .e1 : { foo_sym = . + 4; } .bss : { *(.bss) } }", ".bss"),
    ("{ .text 0x1000 : { *(.text) } .tdata : { *(.tdata) } .data 0x2000 : { *(.data) } .e1 : { foo_sym = .; }"
     " .e2 : { bar_sym = .; } .bss 0x3000 : { *(.bss) } }", ".data"),
]
for i, (script, section) in enumerate(SCRIPTS):
    d.write("s%d.ld" % i, "SECTIONS " + script)
    if link_ok("script %d" % i, "-T", "s%d.ld" % i, "-o", "s1.x", "s1.o"):
        symbols_in_their_sections("s1.x", {"foo_sym": section, "bar_sym": section})

# -------------------------------------------------------------- small texts
d.asm("pc.o", "\t.text\n\t.globl _start\n_start: bl bfun@plt\n\tblr\n")
rc, out, err = d.lnk("--secure-plt", "-o", "pc", "pc.o", "libB.so")
u.equal((rc, out, err), (0, "Using bss-plt due to pc.o\n", ""), "bss-plt note ends its line")

# Tektronix hex symbol records name the output section and give the symbol's
# address, the same as in the ELF link of the same inputs.
d.asm("t.o", "\t.text\n\t.globl _start\n_start:\tbl f1\n\tblr\n\t.section .text.more,\"ax\",@progbits\n"
      "\t.globl more\nmore:\tblr\n\t.data\n\t.long 0\n\t.globl dv\ndv:\t.long 1\n")
d.write("t.ld", "SECTIONS { .text 0x10000 : { *(.text) *(.text.*) } .data 0x20000 : { *(.data) } }")
if link_ok("tekhex link", "--oformat", "tekhex", "-T", "t.ld", "-o", "t.hex", "t.o", "one.a") and \
        link_ok("ELF link", "-T", "t.ld", "-o", "t.elf", "t.o", "one.a"):
    want = {k: v[0] for k, v in u.symbols(d.elf("t.elf")).items() if k in ("_start", "f1", "more", "dv")}
    got = {}
    for line in d.read("t.hex").decode().splitlines():
        if line[3] != "3":
            continue
        p = line[6:]
        n = int(p[0], 16) or 16
        section, p = p[1:1 + n], p[1 + n:]
        while p and p[0] != "1":
            n = int(p[1], 16) or 16
            name, p = p[2:2 + n], p[2 + n:]
            n = int(p[0], 16) or 16
            got[name] = (section, int(p[1:1 + n], 16))
            p = p[1 + n:]
    for name, value in want.items():
        sec = ".data" if name == "dv" else ".text"
        u.equal(got.get(name), (sec, value), "tekhex record of " + name)

# Every text and hex output, written by the linker or copied by strip from
# the ELF output, reads back through the project's own reader: the loaded
# bytes of the ELF output at their addresses (binary from its first), and
# the symbols where the format keeps them (tekhex with their kinds, absolute
# ones such as _end included).  A comment is not part of the image; a
# section may end at the top of the 32-bit address space.
d.asm("rb.o", "\t.text\n\t.globl _start\n_start:\t.long 1, 2, 3, 4\n\t.data\n\t.globl dv\ndv:\t.long 5\n"
      "\t.section .bss,\"aw\",@nobits\n\t.space 4\n\t.section .comment,\"\",@progbits\n\t.asciz \"c\"\n")
d.asm("top.o", "\t.text\n\t.globl _start\n_start:\t.long 1, 2, 3, 4\n")
d.write("top.ld", "SECTIONS { .text 0xfffffff0 : { *(.text) end_of_mem = .; } }")
STRIP = u.BIN + "/strip"


def tool(name, *args):
    r = subprocess.run([u.BIN + "/" + name] + list(args), cwd=d.path, capture_output=True, text=True)
    u.equal((r.returncode, r.stderr), (0, ""), "%s %s" % (name, " ".join(args)))
    return r.stdout


def nonzero_image(dump, base=0):
    """address -> byte of the bytes other than 0 in an inspex -s listing."""
    img = {}
    for line in dump.splitlines():
        if not line.startswith(" "):
            continue
        addr = line.split()[0]
        # Four words of hex digits, then the characters.
        data = bytes.fromhex(line[len(addr) + 2:len(addr) + 2 + 35].replace(" ", ""))
        img.update({int(addr, 16) + base + i: b for i, b in enumerate(data) if b})
    return img


def listed(listing, kinds=True):
    """(address in 32 bits, kind, name) of every symbol but those of
    sections, which only the link's own table has."""
    rows = [l.split() for l in listing.splitlines()]
    return sorted((int(r[0], 16) & 0xffffffff, r[1] if kinds else "", r[2]) for r in rows if r[2][0] != ".")


for what, inputs in (("an ordinary link", ["-Ttext=0x1000", "rb.o"]), ("the top of the address space",
                                                                      ["-T", "top.ld", "top.o"])):
    if not link_ok("ELF link: " + what, "-o", "rb.elf", *inputs):
        continue
    e = d.elf("rb.elf")
    loads = [s for s in e.iter_sections() if s["sh_flags"] & 2 and s["sh_type"] != "SHT_NOBITS"]
    want = {s["sh_addr"] + i: b for s in loads for i, b in enumerate(s.data()) if b}
    first = min(s["sh_addr"] for s in loads)
    elf_symbols = tool("symtell", "rb.elf")
    for fmt in FORMATS:
        outs = []
        if link_ok("%s: %s" % (fmt, what), "--oformat", fmt, "-o", "rb.lnk", *inputs):
            outs.append("rb.lnk")
        if u.equal(tool("strip", "-g", "-O", fmt, "-o", "rb.strip", "rb.elf"), "", "strip -O %s: %s" % (fmt, what)):
            outs.append("rb.strip")
        for out in outs:
            where = "%s of %s read back as %s" % (out, what, fmt)
            image = nonzero_image(tool("inspex", "-b", fmt, "-s", out), first if fmt == "binary" else 0)
            u.equal(image, want, where + ": bytes")
            if fmt in ("tekhex", "symbolsrec"):
                kinds = fmt == "tekhex"
                u.equal(listed(tool("symtell", out), kinds), listed(elf_symbols, kinds), where + ": symbols")

# Names that agree in their first 16 characters, and overlays: two
# sections at one address, loaded from two places.  Tektronix hex keeps 16
# characters of a name and one byte at each address, so the linker and
# strip refuse to write it and leave no file; the other formats keep every
# byte at its load address, and symbolsrec every name whole.
d.asm("names.o", "\t.text\n\t.globl _start\n_start:\t.long 1\n\t.globl abcdefghijklmnop\nabcdefghijklmnop:\t.long 2\n"
      "\t.globl abcdefghijklmnopq\nabcdefghijklmnopq:\t.long 3\n")
d.asm("ov.o", "\t.section .ov1,\"ax\",@progbits\n\t.long 1, 2\n\t.section .ov2,\"ax\",@progbits\n\t.long 3, 4\n")
d.write("ov.ld", "SECTIONS { .ov1 0x1000 : AT(0x8000) { *(.ov1) } .ov2 0x1000 : AT(0x9000) { *(.ov2) } }")
TEK_NAMES = "symbols `abcdefghijklmnopq' and `abcdefghijklmnop' have the same name in Tektronix hex, which keeps 16 " \
    "characters of a name"
TEK_OVERLAYS = "sections `.ov1' and `.ov2' share addresses in Tektronix hex, which keeps one byte at each address"
LOSSY = [
    # (what, link inputs, the tekhex link's messages, strip -O tekhex's messages)
    ("names alike in 16 characters", ["-Ttext=0x1000", "names.o"],
     "lnk: x.tek: %s\nx.tek: final close failed: Bad value\n" % TEK_NAMES,
     "KODO: x.tek: %s\n%s:x.tek: Bad value\n" % (TEK_NAMES, STRIP)),
    ("overlays", ["-T", "ov.ld", "ov.o"], "lnk: x.tek: %s\nlnk: final link failed: Bad value\n" % TEK_OVERLAYS,
     "KODO: x.tek: %s\n%s:x.tek[.ov1]: Bad value\n" % (TEK_OVERLAYS, STRIP)),
]
for what, inputs, lnk_err, strip_err in LOSSY:
    if not link_ok("ELF link: " + what, "-e", "0", "-o", "lossy.elf", *inputs):
        continue
    rc, out, err = d.lnk("--oformat", "tekhex", "-e", "0", "-o", "x.tek", *inputs)
    u.equal((rc, err, d.exists("x.tek")), (1, lnk_err, False), "tekhex link refused: " + what)
    r = subprocess.run([STRIP, "-g", "-O", "tekhex", "-o", "x.tek", "lossy.elf"], cwd=d.path, capture_output=True,
                       text=True)
    u.equal((r.returncode, r.stderr, d.exists("x.tek")), (1, strip_err, False), "strip -O tekhex refused: " + what)
    e = d.elf("lossy.elf")
    loads = [s for s in e.iter_sections() if s["sh_flags"] & 2 and s["sh_type"] != "SHT_NOBITS"]
    # The image by load address, as the segments place it.
    lma = {s.name: s["sh_addr"] for s in loads}
    for seg in e.iter_segments():
        for s in loads:
            if seg.section_in_segment(s):
                lma[s.name] = seg["p_paddr"] + s["sh_addr"] - seg["p_vaddr"]
    want = {lma[s.name] + i: b for s in loads for i, b in enumerate(s.data()) if b}
    first = min(lma.values())
    for fmt in ("srec", "symbolsrec", "ihex", "binary"):
        link_ok("%s: %s" % (fmt, what), "--oformat", fmt, "-e", "0", "-o", "lossy.lnk", *inputs)
        tool("strip", "-g", "-O", fmt, "-o", "lossy.strip", "lossy.elf")
        for out in ("lossy.lnk", "lossy.strip"):
            where = "%s of %s read back as %s" % (out, what, fmt)
            image = nonzero_image(tool("inspex", "-b", fmt, "-s", out), first if fmt == "binary" else 0)
            u.equal(image, want, where + ": bytes")
            if fmt == "symbolsrec" and inputs[-1] == "names.o":
                u.equal(listed(tool("symtell", out), False), listed(tool("symtell", "lossy.elf"), False),
                        where + ": symbols")

u.finish()
