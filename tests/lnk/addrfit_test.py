"""Addresses, sizes and file offsets beyond what a 32-bit output holds: the
linker refuses such a layout before writing anything, whatever the output
format, and the library's writers refuse such values from any program (here
strip, copying a 64-bit file into 32-bit formats).  Layouts that reach the
top of the address space exactly link as before, and a 64-bit output keeps
its full range."""

import os
import subprocess

import lnkutil as u

d = u.Dir()
STRIP = os.path.join(u.BIN, "strip")

d.asm("two.o", "\t.text\n\t.globl _start\n_start: .long 1,2,3,4\n\t.data\n\t.long 0x22222222\n")
d.asm("one.o", "\t.text\n\t.globl _start\n_start: .long 1,2,3,4\n")


def fits(what, start, last):
    return "lnk: section %s at [%016x,%016x] does not fit in 32 bits\n" % (what, start, last)


# ------------------------------------------------------------ refused links
# (what, script, extra options, standard error).  The output names a file
# that exists before the link: a failed link removes it, and no map is left.
HIGH = "SECTIONS { .text 0x100000000 : { *(.text) } }"
WRAP = "SECTIONS { .text 0xfffffff8 : { *(.text) } .data : { *(.data) } }"
REFUSED = [
    ("address above 4 GiB", HIGH, [],
     fits(".text", 0x100000000, 0x10000000f) + fits(".data", 0x100000010, 0x100000013)),
    ("range across 4 GiB", WRAP, [],
     fits(".text", 0xfffffff8, 0x100000007) + fits(".data", 0x100000008, 0x10000000b)),
    ("size of 4 GiB", "SECTIONS { .text 0x1000 : { *(.text) . = . + 0xfffffff0; } .data : { *(.data) } }",
     ["--no-check-sections"],
     "lnk: section .text size 0000000100000000 does not fit in 32 bits\n" +
     fits(".data", 0x100001000, 0x100001003)),
    ("dot set to -16", "SECTIONS { . = -16; .text : { *(.text) } }", [],
     fits(".text", 0xfffffffffffffff0, 0xffffffffffffffff)),
    ("dot set to all ones", "SECTIONS { . = 0xffffffffffffffff; .text : { *(.text) } }", [],
     fits(".text", 0xffffffffffffffff, 0xe)),
    ("load address across 4 GiB", "SECTIONS { .text 0x1000 : AT(0xfffffffc) { *(.text) } }", ["one.o"],
     "lnk: section .text loaded at [00000000fffffffc,000000010000000b] does not fit in 32 bits\n"),
    # The overlap check sees where a wrapped section lands.
    ("wrapped overlap", "SECTIONS { .vec 0 : { LONG(1) LONG(2) } " + WRAP[11:], [],
     fits(".text", 0xfffffff8, 0x100000007) + fits(".data", 0x100000008, 0x10000000b) +
     "lnk: section .text loaded at [0000000000000000,0000000000000007] overlaps section .vec loaded at "
     "[0000000000000000,0000000000000007]\n"),
    ("wrapped overlap unchecked", "SECTIONS { .vec 0 : { LONG(1) LONG(2) } " + WRAP[11:], ["--no-check-sections"],
     fits(".text", 0xfffffff8, 0x100000007) + fits(".data", 0x100000008, 0x10000000b)),
    # Values only the writer knows: a file offset, the start address.
    ("file offset past 4 GiB",
     "PHDRS { all PT_LOAD; } SECTIONS { .text 0x1000 : { *(.text) } :all .data 0xfffffff0 : { *(.data) } :all }",
     [], "lnk: out: section `.shstrtab' at file offsets [0x00000000fffffff4,0x000000010000001a] does not fit in 32 "
     "bits\nlnk: final link failed: File too big\n"),
    ("start address above 4 GiB", "SECTIONS { .text 0x1000 : { *(.text) } }", ["one.o", "-e", "0x100000000"],
     "lnk: out: start address 0x0000000100000000 does not fit in 32 bits\nlnk: final link failed: Bad value\n"),
]
for fmt in ("elf32-powerpc", "srec", "ihex", "tekhex", "binary"):
    for what, script, extra, err in REFUSED:
        if fmt != "elf32-powerpc" and "final link failed" in err:
            continue
        d.write("s.ld", script + "\n")
        d.write("out", "before\n")
        inputs = [] if "one.o" in extra else ["two.o"]
        rc, _, got = d.lnk("-T", "s.ld", "--oformat", fmt, "-o", "out", "-Map", "out.map", *inputs, *extra)
        u.equal((rc, got), (1, err), "%s (%s)" % (what, fmt))
        u.check(not d.exists("out") and not d.exists("out.map"), "no output left: %s (%s)" % (what, fmt))

# The start address in a text format is refused when it is written.
for fmt in ("srec", "ihex"):
    d.write("s.ld", "SECTIONS { .text 0x1000 : { *(.text) } }\n")
    rc, _, got = d.lnk("-T", "s.ld", "--oformat", fmt, "-o", "out", "one.o", "-e", "0x100000000")
    u.equal((rc, got), (1, "lnk: out: start address 0x0000000100000000 does not fit in 32 bits\n"
                           "out: final close failed: Bad value\n"), "start address above 4 GiB (%s)" % fmt)
    u.check(not d.exists("out"), "no output left: start address above 4 GiB (%s)" % fmt)

# ------------------------------------------------------------- fitting links
# Boot code at the very top: the range ends at 4 GiB exactly, and a symbol
# at its end keeps the 32-bit value 0.
d.write("top.ld", "SECTIONS { .text 0xfffffff0 : { *(.text) end_of_mem = .; } }\n")
if d.link_ok("top of the address space", "-T", "top.ld", "-o", "top", "one.o"):
    e = d.elf("top")
    u.equal(u.sections(e)[".text"][:2], (0xfffffff0, 16), "top: .text")
    u.equal(u.symbols(e)["end_of_mem"][0], 0, "top: end_of_mem")
    u.equal([s[1:5] for s in u.segments(e)], [(0xffff0000, 0xffff0000, 0x10000, 0x10000)], "top: segment")
TOP = {
    "srec": b"S00600006F7574A1\r\nS315FFFFFFF000000001000000020000000300000004F3\r\nS705FFFFFFF00D\r\n",
    "ihex": b":02000004FFFFFC\r\n:10FFF00000000001000000020000000300000004F7\r\n:04000005FFFFFFF00A\r\n"
            b":00000001FF\r\n",
    "binary": bytes.fromhex("00000001000000020000000300000004"),
}
for fmt, want in TOP.items():
    if d.link_ok("top of the address space (%s)" % fmt, "-T", "top.ld", "--oformat", fmt, "-o", "out", "one.o"):
        u.equal(d.read("out"), want, "top of the address space: %s image" % fmt)

# An end record holds the start address in as many bytes as the data
# records: a start above 16 bits widens them all; data that ends at 0xffff
# exactly still fits in 16-bit records.
d.write("low.ld", "SECTIONS { .text 0x100 : { *(.text) } }\n")
d.asm("word.o", "\t.text\n\t.globl _start\n_start: .long 0x11223344\n")
for what, args, want in (
        ("srec start above the data", ["-T", "low.ld", "one.o", "-e", "0x12345"],
         b"S00600006F7574A1\r\nS21400010000000001000000020000000300000004E0\r\nS80401234592\r\n"),
        ("srec data ending at 0xffff", ["-Ttext", "0xfffc", "word.o"],
         b"S00600006F7574A1\r\nS107FFFC1122334453\r\nS903FFFC01\r\n")):
    if d.link_ok(what, "--oformat", "srec", "-o", "out", *args):
        u.equal(d.read("out"), want, what)

# A 64-bit output keeps addresses above 4 GiB.
d.write("high.ld", HIGH + "\n")
if d.link_ok("64-bit output", "-T", "high.ld", "--oformat", "elf64-powerpc", "-o", "high64", "two.o"):
    e = d.elf("high64")
    u.equal(u.sections(e)[".text"][:2], (0x100000000, 16), "64-bit output: .text")
    u.equal(e.header["e_entry"], 0x100000000, "64-bit output: entry")
d.link_ok("64-bit output, entry 0", "-T", "high.ld", "--oformat", "elf64-powerpc", "-o", "high64e0", "two.o", "-e",
          "0")

# --------------------------------------------------- the library's writers
# strip copies the 64-bit files into 32-bit formats; the value refused is
# the first met, the start address before the sections.
SECTION_AT = "KODO: %s: section `.text' at [0x0000000100000000,0x000000010000000f] does not fit in 32 bits\n"
LOADED_AT = "KODO: %s: section `.text' loaded at [0x0000000100000000,0x000000010000000f] does not fit in 32 bits\n"
START = "KODO: %s: start address 0x0000000100000000 does not fit in 32 bits\n"
WRITERS = [
    ("elf32-powerpc", "high64", START),
    ("elf32-powerpc", "high64e0", SECTION_AT),
    ("aixcoff-rs6000", "high64", START),
    ("aixcoff-rs6000", "high64e0", SECTION_AT),
    ("srec", "high64e0", LOADED_AT),
    ("verilog", "high64e0", LOADED_AT),
    ("tekhex", "high64e0", SECTION_AT),
    ("ihex", "high64e0", "KODO: %s: address 0x0000000100000000 out of range for Intel Hex file\n"),
]
for fmt, src, msg in WRITERS:
    for inplace in (False, True):
        with open(d.p(src), "rb") as f:
            d.write("in", f.read())
        args = [STRIP, "-O", fmt, "in"] + ([] if inplace else ["-o", "out"])
        r = subprocess.run(args, cwd=d.path, capture_output=True, text=True)
        name = "in" if inplace else "out"
        # The message names the temporary file of an in-place strip.
        first, _, rest = r.stderr.partition("\n")
        if inplace and first.startswith("KODO: "):
            first = "KODO: in" + first[first.index(":", 6):]
        u.equal((r.returncode, first + "\n"), (1, msg % name), "strip -O %s %s%s" % (fmt, src, " in place" * inplace))
        u.check(rest.endswith(": Bad value\n"), "strip -O %s %s: the error: %r" % (fmt, src, rest))
        u.check(d.read("in") == d.read(src), "strip -O %s %s: the input is kept" % (fmt, src))
        if not inplace:
            u.check(not d.exists("out"), "strip -O %s %s: no output left" % (fmt, src))
# Raw images of a 64-bit machine keep its addresses.
for fmt in ("binary", "ppcboot"):
    r = subprocess.run([STRIP, "-O", fmt, "-o", "out", "high64"], cwd=d.path, capture_output=True, text=True)
    u.equal((r.returncode, r.stderr), (0, ""), "strip -O %s of a 64-bit file" % fmt)

u.finish()
