"""PowerPC relocations in links to the simple output formats (srec,
symbolsrec, ihex, tekhex, binary), which go through the generic
relocation routine: the forms it can compute give the same loaded bytes as
the ELF output of the same link (the ELF program itself is run under
qemu-ppc to check its values); the forms that need the PowerPC link (GOT,
PLT, small-data, TOC, thread-local and dynamic relocations, indirect
functions) are refused with a message naming the file, section, offset and
relocation, exit status 1 and no output left."""

import lnkutil as u

u.check(u.QEMU, "qemu-ppc is not installed")

d = u.Dir()

FORMATS = ["srec", "symbolsrec", "ihex", "tekhex", "binary"]

# Fixed addresses, so that the ELF output and the images have the same
# layout.  .text starts at 0x18000 so that a pc-relative value and the value
# taken from the field's section offset alone differ in bit 15.
SCRIPT = """
ENTRY(_start)
lowsym = 0x1000;
SECTIONS {
  .text 0x18000 : { *(.text) }
  .data 0x20000 : { *(.data) }
}
"""
d.write("fixed.ld", SCRIPT)

# Every form the generic routine can compute.  The program sums what it
# loads and exits with the sum: 5 + 5 + 32 + 1 + 1 + 5 + 5 = 54, or 1 on a
# failed check.
PROGRAM = """
	.text
	.globl _start
_start:
	lis 3, d@ha
	lwz 31, d@l(3)
	bcl 20, 31, 1f
1:	mflr 4
	addis 4, 4, (d - 1b)@ha
	addi 4, 4, (d - 1b)@l
	lwz 3, 0(4)
	add 31, 31, 3
	addi 31, 31, d@sectoff
	lis 3, d@sectoff@ha
	addi 3, 3, d@sectoff@l
	cmpwi 3, 32
	bc 4, 2, fail@brntaken
	lis 3, d@naddr@ha
	addi 3, 3, d@naddr@l
	lis 4, d@ha
	addi 4, 4, d@l
	add. 3, 3, 4
	bc 4, 2, fail@brntaken
	lis 3, nv@ha
	lwz 3, nv@l(3)
	add. 3, 3, 4
	bc 4, 2, fail@brntaken
	bl f@plt
	bl f
	lis 5, p@ha
	lwz 5, p@l(5)
	lwz 3, 0(5)
	add 31, 31, 3
	lis 5, pv@ha
	addi 5, 5, pv@l
	lwz 6, 0(5)
	add 5, 5, 6
	lwz 3, 0(5)
	add 31, 31, 3
	cmpwi 31, 54
back:	bc 12, 2, done@brtaken
	bc 12, 2, back@brtaken
	bc 4, 2, back@brntaken
fail:	li 31, 1
done:	mr 3, 31
	li 0, 1
	sc
	bca 12, 2, lowsym@brtaken
	bca 4, 2, lowsym@brntaken
	lis 3, d@h
	li 3, d@sectoff@h
	li 3, (d - 1b)@h
	li 3, d@naddr@h
	.long d@naddr
	.globl f
f:	addi 31, 31, 1
	blr
	.data
	.space 0x20
	.globl d
d:	.long 5
p:	.long d
pv:	.long d - .
nv:	.long d@naddr
"""

# One program per computable form, for the table: (name, lines at the
# start of _start).  d lies at 0x28020: bit 15 of its address is set, that
# of d minus the field's address is clear.
FORMS = [
    ("@ha @l", "lis 3, d@ha\n\taddi 3, 3, d@l"),
    ("@h", "lis 3, d@h"),
    ("@ha of an undefined weak symbol", ".weak w\n\tlis 3, (w + 0x8000)@ha"),
    (".long", ".long d"),
    (".long d - .", ".long d - ."),
    ("bl", "bl f"),
    ("bc", "bc 12, 2, f"),
    ("@plt", "bl f@plt"),
    ("@plt with the table's offset", "bl f@plt+32768"),
    ("@local", "bl f@local"),
    ("@brtaken forward", "bc 12, 2, f@brtaken"),
    ("@brntaken forward", "bc 4, 2, f@brntaken"),
    ("@brtaken backward", "nop\n\tbc 12, 2, _start@brtaken"),
    ("@brntaken backward", "nop\n\tbc 4, 2, _start@brntaken"),
    ("bca @brtaken", "bca 12, 2, lowsym@brtaken"),
    ("bca @brntaken", "bca 4, 2, lowsym@brntaken"),
    ("pc-relative @ha @l", "1: addis 4, 4, (d - 1b)@ha\n\taddi 4, 4, (d - 1b)@l"),
    ("pc-relative @h", "1: addis 4, 4, (d - 1b)@h"),
    ("@sectoff", "li 3, d@sectoff"),
    ("@sectoff@ha @l", "lis 3, d@sectoff@ha\n\taddi 3, 3, d@sectoff@l"),
    ("@sectoff@h", "lis 3, d@sectoff@h"),
    ("@naddr", ".long d@naddr"),
    ("@naddr@ha @l", "lis 3, d@naddr@ha\n\taddi 3, 3, d@naddr@l"),
    ("@naddr@h", "lis 3, d@naddr@h"),
]

FORM_TAIL = """
	blr
	.globl f
f:	blr
	.data
	.space 0x8020
	.globl d
d:	.long 5
"""

REFUSED = "generic linker can't handle %s"

# (name, instruction or data line, offset of the field, relocation, message)
# for the forms that need the PowerPC link; each is the second word of
# _start, so the field lies at 4 (data) or 6 (16-bit instruction field).
REFUSE = [
    ("@got", "lwz 3, g@got(30)", 6, "R_PPC_GOT16", REFUSED),
    ("@got@l", "addi 3, 3, g@got@l", 6, "R_PPC_GOT16_LO", REFUSED),
    ("@got@h", "lis 3, g@got@h", 6, "R_PPC_GOT16_HI", REFUSED),
    ("@got@ha", "lis 3, g@got@ha", 6, "R_PPC_GOT16_HA", REFUSED),
    ("@plt@l", "addi 3, 3, f@plt@l", 6, "R_PPC_PLT16_LO", REFUSED),
    ("@plt@h", "lis 3, f@plt@h", 6, "R_PPC_PLT16_HI", REFUSED),
    ("@plt@ha", "lis 3, f@plt@ha", 6, "R_PPC_PLT16_HA", REFUSED),
    ("@pltrel", ".long f@pltrel", 4, "R_PPC_PLTREL32", REFUSED),
    ("@sdarel", "lwz 3, s@sdarel(13)", 6, "R_PPC_SDAREL16", REFUSED),
    ("@sda21", "lwz 3, s@sda21(0)", 4, "R_PPC_EMB_SDA21", REFUSED),
    ("@xgot", "lwz 3, g@xgot(2)", 6, "R_PPC_TOC16", REFUSED),
    ("@tprel", "addi 3, 2, t@tprel", 6, "R_PPC_TPREL16", REFUSED),
    ("@tprel@ha", "addis 3, 2, t@tprel@ha", 6, "R_PPC_TPREL16_HA", REFUSED),
    ("@dtprel", "addi 3, 3, t@dtprel", 6, "R_PPC_DTPREL16", REFUSED),
    ("@dtprel@l", "addi 3, 3, t@dtprel@l", 6, "R_PPC_DTPREL16_LO", REFUSED),
    ("@got@tprel", "lwz 3, t@got@tprel(30)", 6, "R_PPC_GOT_TPREL16", REFUSED),
    ("@got@tlsgd", "addi 3, 30, t@got@tlsgd", 6, "R_PPC_GOT_TLSGD16", REFUSED),
    ("@got@tlsld", "addi 3, 30, t@got@tlsld", 6, "R_PPC_GOT_TLSLD16", REFUSED),
    (".long @tprel", ".long t@tprel", 4, "R_PPC_TPREL32", REFUSED),
    (".long @dtprel", ".long t@dtprel", 4, "R_PPC_DTPREL32", REFUSED),
    (".long @dtpmod", ".long t@dtpmod", 4, "R_PPC_DTPMOD32", REFUSED),
    ("@globdat", ".long g@globdat", 4, "R_PPC_GLOB_DAT", REFUSED),
]

DATA = """
	.globl f
f:	blr
	.section .sdata,"aw"
	.long 0
s:	.long 42
	.section .sdata2,"a"
	.long 0
s2:	.long 43
	.data
g:	.long 7
	.section .tdata,"awT",@progbits
t:	.long 5
"""


def loaded_elf(name):
    """address -> bytes of every allocated section with contents."""
    e = d.elf(name)
    out = {}
    for s in e.iter_sections():
        if s["sh_flags"] & 2 and s["sh_type"] != "SHT_NOBITS" and s["sh_size"]:
            out[s["sh_addr"]] = s.data()
    return out


def decode_srec(text):
    img = {}
    for line in text.splitlines():
        if not line.startswith("S") or line[1] not in "123":
            continue
        alen = {"1": 2, "2": 3, "3": 4}[line[1]]
        rec = bytes.fromhex(line[2:])
        u.check(sum(rec) & 0xff == 0xff, "srec checksum of %s" % line)
        addr = int.from_bytes(rec[1:1 + alen], "big")
        for i, b in enumerate(rec[1 + alen:-1]):
            img[addr + i] = b
    return img


def decode_ihex(text):
    img = {}
    base = 0
    for line in text.splitlines():
        if not line.startswith(":"):
            continue
        rec = bytes.fromhex(line[1:])
        u.check(sum(rec) & 0xff == 0, "ihex checksum of %s" % line)
        n, addr, kind = rec[0], int.from_bytes(rec[1:3], "big"), rec[3]
        data = rec[4:4 + n]
        if kind == 0:
            for i, b in enumerate(data):
                img[base + addr + i] = b
        elif kind == 2:
            base = int.from_bytes(data, "big") << 4
        elif kind == 4:
            base = int.from_bytes(data, "big") << 16
    return img


def decode_tekhex(text):
    img = {}
    for line in text.splitlines():
        if not line.startswith("%") or line[3] != "6":
            continue
        payload = line[6:]
        n = int(payload[0], 16) or 16
        addr = int(payload[1:1 + n], 16)
        data = bytes.fromhex(payload[1 + n:])
        for i, b in enumerate(data):
            # Zero bytes are not marked present; a block is written whole.
            if b:
                img[addr + i] = b
    return img


def image(fmt, name, base):
    """address -> byte of the image NAME in format FMT."""
    data = d.read(name)
    if fmt == "binary":
        return {base + i: b for i, b in enumerate(data)}
    text = data.decode("ascii")
    if fmt in ("srec", "symbolsrec"):
        return decode_srec(text)
    if fmt == "ihex":
        return decode_ihex(text)
    return decode_tekhex(text)


def same_bytes(what, fmt, name, elf_bytes):
    base = min(elf_bytes)
    img = image(fmt, name, base)
    want = {}
    for addr, data in elf_bytes.items():
        for i, b in enumerate(data):
            want[addr + i] = b
    if fmt == "tekhex":
        want = {a: b for a, b in want.items() if b}
    if fmt == "binary":
        # The gap between the sections is filled with zeros.
        for a in range(base, max(want) + 1):
            want.setdefault(a, 0)
    diff = sorted(a for a in set(want) | set(img) if want.get(a) != img.get(a))
    u.check(not diff, "%s, %s: %d bytes differ from the ELF output, first at 0x%x (ELF %r, image %r)"
            % (what, fmt, len(diff), diff[0] if diff else 0, want.get(diff[0]) if diff else None,
               img.get(diff[0]) if diff else None))


# The program of every computable form: its ELF output runs and gives the
# expected sum, and each image holds the bytes of the ELF output.
d.asm("prog.o", PROGRAM)
st, out, err = d.lnk("-T", "fixed.ld", "-o", "prog", "prog.o")
if u.equal((st, err), (0, ""), "ELF link of the computable forms"):
    u.equal(d.run("prog"), (54, b""), "the ELF program under qemu-ppc")
    elf_bytes = loaded_elf("prog")
    # Branch hints: forward taken and backward taken set the y bit,
    # backward not taken sets it too, forward not taken clears it.
    text = elf_bytes[0x18000]
    e = d.elf("prog")
    syms = u.symbols(e)
    back = syms["back"][0] - 0x18000
    hints = [int.from_bytes(text[back + 4 * i:back + 4 * i + 4], "big") & 0x00200000 for i in range(3)]
    u.equal(hints, [0x00200000, 0, 0x00200000], "branch hints forward taken, backward taken, backward not taken")
    for fmt in FORMATS:
        name = "prog." + fmt
        st, out, err = d.lnk("--oformat", fmt, "-T", "fixed.ld", "-o", name, "prog.o")
        if u.equal((st, err), (0, ""), "%s link of the computable forms" % fmt):
            same_bytes("computable forms", fmt, name, elf_bytes)

# Each computable form alone.
for what, lines in FORMS:
    d.asm("form.o", "\t.text\n\t.globl _start\n_start:\n\t%s\n%s" % (lines, FORM_TAIL))
    st, out, err = d.lnk("-T", "fixed.ld", "-o", "form", "form.o")
    if not u.equal((st, err), (0, ""), "%s: ELF link" % what):
        continue
    elf_bytes = loaded_elf("form")
    for fmt in FORMATS:
        if fmt == "tekhex" and ".weak" in lines:
            # tekhex holds no undefined symbols: its writer refuses them.
            continue
        name = "form." + fmt
        st, out, err = d.lnk("--oformat", fmt, "-T", "fixed.ld", "-o", name, "form.o")
        if u.equal((st, err), (0, ""), "%s: %s link" % (what, fmt)):
            same_bytes(what, fmt, name, elf_bytes)

# The forms that need the PowerPC link: refused in every simple format, the
# file, section, offset and relocation named.
d.write("keep.txt", "unrelated\n")
for what, line, off, rtype, msg in REFUSE:
    src = "\t.text\n\t.globl _start\n_start:\tnop\n\t%s\n%s" % (line, DATA)
    obj = "r.o"
    d.asm(obj, src)
    want = "r.o: In function `_start':\n(.text+0x%x): dangerous relocation: %s\n" % (off, msg % rtype)
    for fmt in FORMATS:
        name = "r." + fmt
        st, out, err = d.lnk("--oformat", fmt, "-T", "fixed.ld", "-o", name, obj)
        u.equal((st, err), (1, want), "%s, %s" % (what, fmt))
        u.check(not d.exists(name), "%s, %s: no output left" % (what, fmt))
u.equal(d.read("keep.txt"), b"unrelated\n", "an unrelated file is untouched")

# An indirect function is reached through a stub only the ELF link makes.
IFUNC = """
	.text
	.globl _start
_start:	nop
	bl f
	.globl f
	.type f, @gnu_indirect_function
f:	blr
"""
d.asm("i.o", IFUNC)
want = "i.o: In function `_start':\n(.text+0x4): relocation R_PPC_REL24 against `f' is not supported\n"
for fmt in FORMATS:
    st, out, err = d.lnk("--oformat", fmt, "-T", "fixed.ld", "-o", "i." + fmt, "i.o")
    u.equal((st, err), (1, want), "indirect function, %s" % fmt)
    u.check(not d.exists("i." + fmt), "indirect function, %s: no output left" % fmt)

u.finish()
