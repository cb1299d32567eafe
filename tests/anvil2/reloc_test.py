"""Relocation suffixes and operand fixups: each case lists the relocations
of its section as (offset, ELF type, symbol or section, addend).  A 16-bit
field's relocation points 2 bytes into its big-endian word (0 in
little-endian output)."""

import os
import shutil
import subprocess

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

import harness

# 32-bit PowerPC relocation types.
R = dict(ADDR32=1, ADDR24=2, ADDR16=3, ADDR16_LO=4, ADDR16_HI=5, ADDR16_HA=6, ADDR14=7, ADDR14_BRTAKEN=8,
         ADDR14_BRNTAKEN=9, REL24=10, REL14=11, REL14_BRTAKEN=12, REL14_BRNTAKEN=13, GOT16=14, GOT16_LO=15,
         GOT16_HI=16, GOT16_HA=17, PLTREL24=18, COPY=19, GLOB_DAT=20, LOCAL24PC=23, REL32=26, PLTREL32=28,
         PLT16_LO=29, PLT16_HI=30, PLT16_HA=31, SDAREL16=32, SECTOFF=33, SECTOFF_LO=34, SECTOFF_HI=35,
         SECTOFF_HA=36, TLS=67, DTPMOD32=68, TPREL16=69, TPREL16_LO=70, TPREL16_HI=71, TPREL16_HA=72,
         TPREL32=73, DTPREL16=74, DTPREL16_LO=75, DTPREL16_HI=76, DTPREL16_HA=77, DTPREL32=78,
         GOT_TLSGD16=79, GOT_TLSGD16_LO=80, GOT_TLSGD16_HI=81, GOT_TLSGD16_HA=82, GOT_TLSLD16=83,
         GOT_TLSLD16_LO=84, GOT_TLSLD16_HI=85, GOT_TLSLD16_HA=86, GOT_TPREL16=87, GOT_TPREL16_LO=88,
         GOT_TPREL16_HI=89, GOT_TPREL16_HA=90, GOT_DTPREL16=91, GOT_DTPREL16_LO=92, GOT_DTPREL16_HI=93,
         GOT_DTPREL16_HA=94, TLSGD=95, TLSLD=96, EMB_NADDR32=101, EMB_NADDR16=102, EMB_NADDR16_LO=103,
         EMB_NADDR16_HI=104, EMB_NADDR16_HA=105, EMB_SDAI16=106, EMB_SDA2I16=107, EMB_SDA2REL=108,
         EMB_SDA21=109, EMB_RELSDA=116, REL16_LO=250, REL16_HI=251, REL16_HA=252, GNU_VTINHERIT=253, GNU_VTENTRY=254, TOC16=255)

# 64-bit PowerPC relocation types.
R64 = dict(ADDR64=38, ADDR16_LO=4, ADDR16_HA=6, REL24=10, ADDR16_HIGHER=39, ADDR16_HIGHERA=40, ADDR16_HIGHEST=41,
           ADDR16_HIGHESTA=42, TOC16_HA=50, TOC=51, ADDR16_DS=56, ADDR16_LO_DS=57, GOT16_DS=58, TOC16_DS=63,
           TOC16_LO_DS=64, GOT_TPREL16_DS=87, TPREL16_DS=95)

# (options, source, section, relocations)
CASES = [
    # half-word pieces of an address, in instructions and in data
    ([], "\taddi 3,3,x@l\n", ".text", [(2, R["ADDR16_LO"], "x", 0)]),
    ([], "\tlis 3,x@h\n", ".text", [(2, R["ADDR16_HI"], "x", 0)]),
    ([], "\tlis 3,x@ha\n", ".text", [(2, R["ADDR16_HA"], "x", 0)]),
    ([], "\tlis 3,x+8@ha\n", ".text", [(2, R["ADDR16_HA"], "x", 8)]),
    ([], "\tlis 3,x@ha+8\n", ".text", [(2, R["ADDR16_HA"], "x", 8)]),
    ([], "\tlis 3,x@ha-4\n", ".text", [(2, R["ADDR16_HA"], "x", -4)]),
    (["-mlittle"], "\taddi 3,3,x@l\n", ".text", [(0, R["ADDR16_LO"], "x", 0)]),
    ([], "\t.long x@ha\n\t.short x@got\n\t.long x@l\n", ".text",
     [(2, R["ADDR16_HA"], "x", 0), (4, R["GOT16"], "x", 0), (8, R["ADDR16_LO"], "x", 0)]),
    (["-mlittle"], "\t.long x@ha\n", ".text", [(0, R["ADDR16_HA"], "x", 0)]),
    # GOT, PLT, small data, section offsets
    ([], "\tlwz 3,x@got(30)\n", ".text", [(2, R["GOT16"], "x", 0)]),
    ([], "\taddi 3,30,x@got@l\n\taddis 3,30,x@got@h\n\taddis 3,30,x@got@ha\n", ".text",
     [(2, R["GOT16_LO"], "x", 0), (6, R["GOT16_HI"], "x", 0), (10, R["GOT16_HA"], "x", 0)]),
    ([], "\tbl x@plt\n", ".text", [(0, R["PLTREL24"], "x", 0)]),
    ([], "\tbl x@plt+4\n", ".text", [(0, R["PLTREL24"], "x", 4)]),
    ([], "\tbl x@local\n", ".text", [(0, R["LOCAL24PC"], "x", 0)]),
    ([], "\taddi 3,3,x@plt@l\n\taddis 3,3,x@plt@ha\n", ".text",
     [(2, R["PLT16_LO"], "x", 0), (6, R["PLT16_HA"], "x", 0)]),
    ([], "\tlwz 3,x@sdarel(13)\n", ".text", [(2, R["SDAREL16"], "x", 0)]),
    ([], "\t.section .sdata,\"aw\"\nv:\t.long 0\n\t.text\n\tlwz 3,v@sdarel(13)\n", ".text",
     [(2, R["SDAREL16"], "v", 0)]),
    # An offset from a small-data base is the linker's to compute even when
    # the assembler knows the value (a local absolute symbol set after its
    # use, an equate of one, a difference of labels): the relocation names no
    # symbol and holds the value.  Global and weak absolute symbols stay.
    ([], "\taddi 3,13,L@sdarel\n\taddi 3,2,L@sda2rel\n\tlwz 3,L@sdai16(13)\n\tlwz 3,L@sda2i16(2)\n"
         "\tlwz 3,L@sda21(0)\n\tlwz 3,L@relsda(13)\n\t.set L, 0x1234\n", ".text",
     [(2, R["SDAREL16"], "", 0x1234), (6, R["EMB_SDA2REL"], "", 0x1234), (10, R["EMB_SDAI16"], "", 0x1234),
      (14, R["EMB_SDA2I16"], "", 0x1234), (16, R["EMB_SDA21"], "", 0x1234), (22, R["EMB_RELSDA"], "", 0x1234)]),
    ([], "\taddi 3,13,E@sdarel\n\taddi 3,13,(e-s)@sdarel\n\taddi 3,2,(e-s+4)@sda2rel\nE = L + 4\nL = 0x1230\n"
         "\t.data\ns:\t.long 0\ne:\n", ".text",
     [(2, R["SDAREL16"], "", 0x1234), (6, R["SDAREL16"], "", 4), (10, R["EMB_SDA2REL"], "", 8)]),
    ([], "\t.data\n\t.short L@sdarel\n\t.long L@sda21\n\t.short L@sda2rel\nL = 0x1234\n", ".data",
     [(0, R["SDAREL16"], "", 0x1234), (2, R["EMB_SDA21"], "", 0x1234), (6, R["EMB_SDA2REL"], "", 0x1234)]),
    ([], "\t.weak W\n\t.globl G\n\taddi 3,13,W@sdarel\n\tlwz 3,G@sda21(0)\nW = 0x10\nG = 0x20\n", ".text",
     [(2, R["SDAREL16"], "W", 0), (4, R["EMB_SDA21"], "G", 0)]),
    # The offset of a GOT or PLT entry, or from the TOC base, is the linker's
    # even for a symbol whose value the assembler knows in full (a local
    # absolute symbol set after its use, an equate of one, a global one): the
    # relocation keeps the symbol, which gets its own entry.
    ([], "\tlwz 3,L@got(30)\n\taddi 3,30,L@got@l\n\taddis 3,30,L@got@h\n\taddis 3,30,L@got@ha\n"
         "\taddi 3,30,L@plt@l\n\taddis 3,30,L@plt@h\n\taddis 3,30,L@plt@ha\n\tlwz 3,L@xgot(30)\n"
         "\t.set L, 0x1234\n", ".text",
     [(2, R["GOT16"], "L", 0), (6, R["GOT16_LO"], "L", 0), (10, R["GOT16_HI"], "L", 0), (14, R["GOT16_HA"], "L", 0),
      (18, R["PLT16_LO"], "L", 0), (22, R["PLT16_HI"], "L", 0), (26, R["PLT16_HA"], "L", 0),
      (30, R["TOC16"], "L", 0)]),
    ([], "\tlwz 3,E@got(30)\n\tlwz 3,.LX@got(30)\n\tlwz 3,G@got(30)\nE = L + 4\nL = 0x1230\n.LX = 0x10\n"
         "\t.globl G\nG = 0x20\n", ".text",
     [(2, R["GOT16"], "E", 0), (6, R["GOT16"], ".LX", 0), (10, R["GOT16"], "G", 0)]),
    ([], "\t.data\n\t.short L@got\n\t.long L@got@ha\n\t.short L@plt@l\nL = 0x1234\n", ".data",
     [(0, R["GOT16"], "L", 0), (4, R["GOT16_HA"], "L", 0), (6, R["PLT16_LO"], "L", 0)]),
    (["-a64"], "\tld 3,L@got(2)\n\taddis 3,2,L@toc@ha\n\tld 3,L@toc@l(3)\n\tld 3,L@toc(2)\nL = 0x1234\n",
     ".text", [(2, R64["GOT16_DS"], "L", 0), (6, R64["TOC16_HA"], "L", 0), (10, R64["TOC16_LO_DS"], "L", 0),
               (14, R64["TOC16_DS"], "L", 0)]),
    ([], "\taddi 3,3,x@sectoff\n\taddi 3,3,x@sectoff@l\n\taddis 3,3,x@sectoff@h\n\taddis 3,3,x@sectoff@ha\n",
     ".text", [(2, R["SECTOFF"], "x", 0), (6, R["SECTOFF_LO"], "x", 0), (10, R["SECTOFF_HI"], "x", 0),
               (14, R["SECTOFF_HA"], "x", 0)]),
    ([], "\tlwz 3,x@xgot(30)\n", ".text", [(2, R["TOC16"], "x", 0)]),
    # thread-local storage
    ([], "\taddi 3,31,x@got@tlsgd\n\tbl __tls_get_addr(x@tlsgd)\n", ".text",
     [(2, R["GOT_TLSGD16"], "x", 0), (4, R["TLSGD"], "x", 0), (4, R["REL24"], "__tls_get_addr", 0)]),
    ([], "\taddi 3,31,x@got@tlsld\n\tbl __tls_get_addr(x@tlsld)\n", ".text",
     [(2, R["GOT_TLSLD16"], "x", 0), (4, R["TLSLD"], "x", 0), (4, R["REL24"], "__tls_get_addr", 0)]),
    ([], "\tlwz 9,x@got@tprel(30)\n\tadd 9,9,x@tls\n", ".text",
     [(2, R["GOT_TPREL16"], "x", 0), (4, R["TLS"], "x", 0)]),
    ([], "\taddis 3,2,x@tprel@ha\n\taddi 3,3,x@tprel@l\n\taddi 3,2,x@tprel\n\taddis 3,2,x@tprel@h\n", ".text",
     [(2, R["TPREL16_HA"], "x", 0), (6, R["TPREL16_LO"], "x", 0), (10, R["TPREL16"], "x", 0),
      (14, R["TPREL16_HI"], "x", 0)]),
    ([], "\taddis 3,3,x@dtprel@ha\n\taddi 3,3,x@dtprel@l\n\taddi 3,3,x@dtprel\n", ".text",
     [(2, R["DTPREL16_HA"], "x", 0), (6, R["DTPREL16_LO"], "x", 0), (10, R["DTPREL16"], "x", 0)]),
    ([], "\taddis 3,31,x@got@tlsgd@ha\n\taddi 3,31,x@got@dtprel\n\taddis 3,31,x@got@dtprel@ha\n", ".text",
     [(2, R["GOT_TLSGD16_HA"], "x", 0), (6, R["GOT_DTPREL16"], "x", 0), (10, R["GOT_DTPREL16_HA"], "x", 0)]),
    ([], "\t.long x@dtpmod\n\t.long x@dtprel\n\t.long x@tprel\n", ".text",
     [(0, R["DTPMOD32"], "x", 0), (4, R["DTPREL32"], "x", 0), (8, R["TPREL32"], "x", 0)]),
    # embedded ABI
    ([], "\t.long x@naddr\n\t.short x@naddr16\n", ".text",
     [(0, R["EMB_NADDR32"], "x", 0), (4, R["EMB_NADDR16"], "x", 0)]),
    ([], "\tlwz 3,x@sda21(0)\n", ".text", [(0, R["EMB_SDA21"], "x", 0)]),
    ([], "\t.long x@fixup\n\t.long x@pltrel\n\t.long x@copy\n\t.long x@globdat\n", ".text",
     [(0, R["ADDR32"], "x", 0), (4, R["PLTREL32"], "x", 0), (8, R["COPY"], "x", 0), (12, R["GLOB_DAT"], "x", 0)]),
    # branch hints and absolute forms
    ([], "\tbne x@brtaken\n\tbnea x@brntaken\n", ".text",
     [(0, R["REL14_BRTAKEN"], "x", 0), (4, R["ADDR14_BRNTAKEN"], "x", 0)]),
    # operand fixups that become relocations
    ([], "\tb x\n\tbl x+4\n\tba x\n\tbne x\n\tbnea x\n\tlwz 3,x(0)\n", ".text",
     [(0, R["REL24"], "x", 0), (4, R["REL24"], "x", 4), (8, R["ADDR24"], "x", 0), (12, R["REL14"], "x", 0),
      (16, R["ADDR14"], "x", 0), (22, R["ADDR16"], "x", 0)]),
    ([], "\t.section .got,\"aw\"\ng:\t.long 0\n\t.text\n\tlwz 3,g(2)\n", ".text", [(2, R["TOC16"], ".got", 0)]),
    # a branch within its section is resolved; into another section it is relocated
    ([], "\tb 1f\n\tnop\n1:\tbl fn\nfn:\tblr\n", ".text", []),
    ([], "\t.section .foo,\"ax\"\n\tnop\nx:\tnop\n\t.text\n\tbl x\n", ".text", [(0, R["REL24"], ".foo", 4)]),
    # local labels become section symbol + offset; global ones stay
    ([], "\t.data\n\t.long 0\nv:\t.long 0\n\t.text\n\tlis 3,v@ha\n\taddi 3,3,v@l\n", ".text",
     [(2, R["ADDR16_HA"], ".data", 4), (6, R["ADDR16_LO"], ".data", 4)]),
    ([], "\t.data\n\t.long 0\n\t.globl v\nv:\t.long 0\n\t.text\n\tlis 3,v@ha\n", ".text",
     [(2, R["ADDR16_HA"], "v", 0)]),
    ([], "\t.data\n\t.long 0\n.L1:\t.long .L1\n", ".data", [(4, R["ADDR32"], ".data", 4)]),
    ([], "\t.data\n\t.long x-.\n", ".data", [(0, R["REL32"], "x", 0)]),
    # pc-relative halves of an address
    ([], "\tlis 3,(x-.)@ha\n\taddi 3,3,(x-.+4)@l\n\tlis 3,(x-.)@h\n", ".text",
     [(2, R["REL16_HA"], "x", 2), (6, R["REL16_LO"], "x", 6), (10, R["REL16_HI"], "x", 2)]),
    # 64-bit output
    (["-a64"], "\tld 3,x@l(9)\n\tld 3,x(9)\n\tstd 3,x@toc(2)\n\tld 3,x@toc@l(3)\n", ".text",
     [(2, R64["ADDR16_LO_DS"], "x", 0), (6, R64["ADDR16_DS"], "x", 0), (10, R64["TOC16_DS"], "x", 0),
      (14, R64["TOC16_LO_DS"], "x", 0)]),
    (["-a64"], "\taddis 3,2,x@toc@ha\n\tld 3,x@got(2)\n\tld 3,x@got@tprel(2)\n\tld 3,x@tprel(13)\n", ".text",
     [(2, R64["TOC16_HA"], "x", 0), (6, R64["GOT16_DS"], "x", 0), (10, R64["GOT_TPREL16_DS"], "x", 0),
      (14, R64["TPREL16_DS"], "x", 0)]),
    (["-a64"], "\tlis 3,x@highest\n\tori 3,3,x@higher\n\tlis 3,x@highesta\n\taddi 3,3,x@highera\n", ".text",
     [(2, R64["ADDR16_HIGHEST"], "x", 0), (6, R64["ADDR16_HIGHER"], "x", 0), (10, R64["ADDR16_HIGHESTA"], "x", 0),
      (14, R64["ADDR16_HIGHERA"], "x", 0)]),
    (["-a64"], "\t.quad x\n\t.quad x@tocbase\n", ".text", [(0, R64["ADDR64"], "x", 0), (8, R64["TOC"], "x", 0)]),
]

# Constants with suffixes are reduced in place; the word is checked.
CONSTANTS = [
    ([], "\taddi 3,3,0x12345678@l\n", 0x38635678),
    ([], "\tlis 3,0x12348000@ha\n", 0x3c601235),
    # a symbol set to a constant after its use: the fixup carries the low half's sign
    ([], "\tlis 3,x@ha\nx = 0x12348000\n", 0x3c601235),
    ([], "\taddi 3,3,x@l\nx = 0x12348000\n", 0x38638000),
    ([], "\tori 3,3,0xffff8000@l\n", 0x60638000),
    ([], "\taddi 3,3,0x8000@l\n", 0x38638000),
    ([], "\tadd 9,9,x@tls\n", 0x7d291214),
    (["-a64"], "\tlis 3,0x123456789abcdef0@highest\n", 0x3c601234),
    (["-a64"], "\tori 3,3,0x123456789abcdef0@higher\n", 0x60635678),
    (["-a64"], "\tlis 3,0x00001234ffff8000@highera\n", 0x3c601235),
    (["-a64"], "\tlis 3,x@highera\nx = 0x123456789abcdef0\n", 0x3c605678),
    (["-a64"], "\tlis 3,x@highesta\nx = 0x123456789abcdef0\n", 0x3c601234),
]

# A program whose small-data offsets of local absolute symbols, set after
# their use, take it back to the symbols' values through r13 and r2; the
# exit status has a bit for each form that does not.  The small-data areas
# are placed so that both values are in reach of their bases.
SMALL_DATA_RUN = """\t.text
\t.globl _start
_start:
\tlis 13,_SDA_BASE_@ha
\taddi 13,13,_SDA_BASE_@l
\tlis 2,_SDA2_BASE_@ha
\taddi 2,2,_SDA2_BASE_@l
\tli 31,0
\tlis 4,L@ha
\taddi 4,4,L@l
\tlis 5,M@ha
\taddi 5,5,M@l
\taddi 3,13,L@sdarel
\tcmpw 3,4
\tbeq 1f
\tori 31,31,1
1:\taddi 3,2,M@sda2rel
\tcmpw 3,5
\tbeq 1f
\tori 31,31,2
1:\tlwz 3,L@sdai16(13)
\tcmpw 3,4
\tbeq 1f
\tori 31,31,4
1:\tlwz 3,M@sda2i16(2)
\tcmpw 3,5
\tbeq 1f
\tori 31,31,8
1:\tlis 6,h@ha
\tlha 3,h@l(6)
\tadd 3,3,13
\tcmpw 3,4
\tbeq 1f
\tori 31,31,16
1:\tmr 3,31
\tli 0,1
\tsc
\t.data
h:\t.short L@sdarel
\t.section .sdata,"aw"
\t.long 0
\t.section .sdata2,"a"
\t.long 0
\t.set L, 0x10011234
M = 0x10020ff0
"""
SMALL_DATA_AREAS = ["--section-start", ".sdata=0x10010000", "--section-start", ".sdata2=0x10020000"]


# A program that loads through its GOT pointer the GOT words of local
# absolute symbols set after their use, of an equate of one and of a global
# one; the exit status has a bit for each word that is not the value.
GOT_RUN = """\t.text
\t.globl _start
_start:
\tbcl 20,31,1f
1:\tmflr 30
\taddis 30,30,_GLOBAL_OFFSET_TABLE_-1b@ha
\taddi 30,30,_GLOBAL_OFFSET_TABLE_-1b@l
\tli 31,0
\tlwz 3,L@got(30)
\tcmpwi 3,0x1234
\tbeq 1f
\tori 31,31,1
1:\taddis 4,30,E@got@ha
\tlwz 3,E@got@l(4)
\tcmpwi 3,0x1238
\tbeq 1f
\tori 31,31,2
1:\tlwz 3,M@got(30)
\tcmpwi 3,4
\tbeq 1f
\tori 31,31,4
1:\tlwz 3,G@got(30)
\tcmpwi 3,0x20
\tbeq 1f
\tori 31,31,8
1:\tmr 3,31
\tli 0,1
\tsc
\t.set L, 0x1234
E = L + 4
M = e - s
\t.globl G
G = 0x20
\t.data
s:\t.long 0
e:
"""


def run_program(title, source, options, qemu_options=(), quiet=False):
    """Assembles SOURCE, links it with OPTIONS and runs it under qemu-ppc,
    which must exit with status 0; returns the linked file or None.  With
    QUIET the link must print nothing."""
    lnk = os.path.join(harness.BIN, "lnk")
    qemu = shutil.which("qemu-ppc")
    if not qemu:
        print("no qemu-ppc: the %s is not run" % title)
        return None
    r = harness.assemble(source)
    if not harness.check(r.rc == 0 and r.obj, title + ": " + r.stderr):
        return None
    exe = os.path.join(r.workdir, "prog")
    p = subprocess.run([lnk, "-o", exe] + options + [r.obj], capture_output=True, text=True)
    if not harness.check(p.returncode == 0 and not (quiet and p.stderr), title + ": lnk: " + p.stderr):
        return None
    p = subprocess.run([qemu] + list(qemu_options) + [exe], capture_output=True, timeout=60)
    harness.equal((p.returncode, p.stdout), (0, b""), title + " under qemu-ppc")
    return exe


def check_got(path, title, dynamic):
    """The GOT of PATH holds the numbers of GOT_RUN's local symbols, and its
    dynamic relocations are DYNAMIC, as (type, symbol name)."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        got = elf.get_section_by_name(".got").data()
        words = {int.from_bytes(got[i:i + 4], "big") for i in range(0, len(got) - 3, 4)}
        harness.check({0x1234, 0x1238, 4} <= words, "%s: GOT words: %r" % (title, sorted(words)))
        relocs = []
        for s in elf.iter_sections():
            if isinstance(s, RelocationSection):
                tab = elf.get_section(s["sh_link"])
                relocs += [(r["r_info_type"], tab.get_symbol(r["r_info_sym"]).name) for r in s.iter_relocations()]
        harness.equal(relocs, dynamic, title + ": dynamic relocations")


def run_got():
    run_program("GOT program", GOT_RUN, [], quiet=True)
    # In a position-independent program or a shared library the words of the
    # numbers take no load-time relocation: they hold the numbers themselves.
    # Only the global symbol, which a library's user may define again, is
    # looked up when a library is loaded.
    exe = run_program("GOT program (PIE)", GOT_RUN, ["-pie", "--dynamic-linker", "/lib/ld.so.1"],
                      ["-L", "/usr/powerpc-linux-gnu"], quiet=True)
    if exe:
        check_got(exe, "GOT program (PIE)", [])
    r = harness.assemble(GOT_RUN)
    if harness.check(r.rc == 0 and r.obj, "GOT library: " + r.stderr):
        lib = os.path.join(r.workdir, "libgot.so")
        p = subprocess.run([os.path.join(harness.BIN, "lnk"), "-shared", "-o", lib, r.obj], capture_output=True,
                           text=True)
        if harness.check((p.returncode, p.stderr) == (0, ""), "GOT library: lnk: " + p.stderr):
            check_got(lib, "GOT library", [(R["GLOB_DAT"], "G")])
    # A PLT entry or a TOC offset of a number is refused by the linker rather
    # than linked to read the number's own offset.
    r = harness.assemble("\t.globl _start\n_start:\taddi 3,30,L@plt@l\n\tlwz 3,L@xgot(30)\nL = 5\n")
    if harness.check(r.rc == 0 and r.obj, "PLT program: " + r.stderr):
        p = subprocess.run([os.path.join(harness.BIN, "lnk"), "-o", os.path.join(r.workdir, "prog"), r.obj],
                           capture_output=True, text=True)
        first = p.stderr.splitlines()[:1]
        harness.check(p.returncode == 1 and first and
                      first[0].endswith(": %s(.text+0x2): R_PPC_PLT16_LO reloc against local symbol" % r.obj),
                      "PLT program: lnk: %d %r" % (p.returncode, p.stderr))


def main():
    for args, source, section, want in CASES:
        r = harness.assemble(source, args)
        what = "%s %r" % (" ".join(args), source)
        if not harness.check(r.rc == 0 and r.obj, what + ": failed: " + r.stderr):
            continue
        if want is None:
            continue
        harness.equal(r.relocs(section), want, what + ": relocations of " + section)
        for s in r.elf.iter_sections():
            harness.check(s["sh_type"] != "SHT_REL", what + ": REL section " + s.name)

    for args, source, word in CONSTANTS:
        r = harness.assemble(source, args)
        what = "%s %r" % (" ".join(args), source)
        if harness.check(r.rc == 0 and r.obj, what + ": failed: " + r.stderr):
            harness.equal(r.words()[0], word, what + ": word")

    # .vtable_inherit against the absolute section, .vtable_entry with its addend
    r = harness.assemble("\t.data\nc:\t.long 0\n\t.vtable_inherit c, 0\n\t.vtable_entry c, 8\n\t.long 0\n")
    if harness.check(r.rc == 0 and r.obj, "vtable: " + r.stderr):
        relocs = r.relocs(".data")
        harness.equal([(o, t, a) for o, t, _, a in relocs], [(0, R["GNU_VTINHERIT"], 0), (4, R["GNU_VTENTRY"], 8)],
                      "vtable relocations")
        harness.equal(relocs[1][2], "c", "vtable_entry symbol")
    run_program("small-data program", SMALL_DATA_RUN, SMALL_DATA_AREAS)
    run_got()
    harness.finish()


main()
