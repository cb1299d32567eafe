"""The call stub of __tls_get_addr when a library defines
__tls_get_addr_opt: 48 bytes in .glink, the 8-word prefix first; calls
branch to its start and its stub symbol names its start.  Checked in a
shared object (one stub per .got2 key) and an executable, next to an
ordinary stub, and with the optimisation switched off."""

import lnkutil as u

d = u.Dir()

PREFIX = [0x81630000, 0x81830004, 0x7c601b78, 0x2c0b0000, 0x7c6c1214, 0x4d820020, 0x7c030378, 0x60000000]
BCTR = [0x7d6903a6, 0x4e800420]

d.asm("tls.o", """
	.text
	.globl __tls_get_addr, __tls_get_addr_opt, libf
	.type __tls_get_addr,@function
	.type __tls_get_addr_opt,@function
	.type libf,@function
__tls_get_addr: blr
__tls_get_addr_opt: blr
libf:	blr
""")
rc, out, err = d.lnk("--shared", "-o", "libtls.so", "tls.o")
u.equal((rc, err), (0, ""), "library link")

# The PC-relative GOT pointer load marks the input as ready for the new
# PLT layout, which has .glink stubs.
GOT_POINTER = """
	bcl 20,31,1f
1:	mflr 30
	addis 30,30,_GLOBAL_OFFSET_TABLE_-1b@ha
	addi 30,30,_GLOBAL_OFFSET_TABLE_-1b@l
"""
d.asm("so.o", """
	.text
	.globl f
f:	mflr 0
""" + GOT_POINTER + """
c1:	bl __tls_get_addr+32768@plt
c2:	bl libf+32768@plt
	.section .got2,"aw"
	.long 0
	.section .text.g,"ax",@progbits
c3:	bl __tls_get_addr@plt
	mtlr 0
	blr
""")
d.asm("exe.o", """
	.text
	.globl _start
_start:
""" + GOT_POINTER + """
c1:	bl __tls_get_addr
c2:	bl libf
c3:	bl __tls_get_addr
	blr
""")


def branch_target(elf, text, label_addr):
    """The target of the relative branch at LABEL_ADDR."""
    sec = elf.get_section_by_name(text)
    off = label_addr - sec["sh_addr"]
    insn = int.from_bytes(sec.data()[off:off + 4], "big")
    disp = insn & 0x03fffffc
    if disp & 0x02000000:
        disp -= 0x04000000
    return label_addr + disp


def glink_words(elf, addr, count):
    for s in elf.iter_sections():
        if s["sh_addr"] <= addr < s["sh_addr"] + s["sh_size"] and s["sh_type"] == "SHT_PROGBITS":
            off = addr - s["sh_addr"]
            return u.words(s.data()[off:off + 4 * count])
    return []


def local_symbols(elf):
    """name -> value of every symbol of .symtab, local ones included."""
    return {s.name: s["st_value"] for s in elf.get_section_by_name(".symtab").iter_symbols() if s.name}


def dyn_tags(elf):
    return [t.entry.d_tag for t in elf.get_section_by_name(".dynamic").iter_tags()]


def check_stubs(what, output, args, sizes, calls):
    """Links OUTPUT from ARGS and checks the stubs (symbol -> size in SIZES, in
    any order; the branch table "__glink" follows the last) and that each
    call (label, stub symbol) of CALLS reaches its stub's start."""
    rc, out, err = d.lnk("--emit-stub-syms", "-o", output, *args)
    if not u.equal((rc, err), (0, ""), what + ": link"):
        return
    e = d.elf(output)
    syms = local_symbols(e)
    # The stubs are laid out in the order of the symbol table's entries, so
    # the order is read from the output.
    stubs = sorted((syms[s], s) for s in sizes if s in syms)
    if not u.equal(sorted(s for a, s in stubs), sorted(sizes), what + ": stub symbols"):
        return
    for (addr, name), nxt in zip(stubs, stubs[1:] + [(syms["__glink"], "__glink")]):
        size = sizes[name]
        u.equal(nxt[0] - addr, size, "%s: size of %s" % (what, name))
        got = glink_words(e, addr, size // 4)
        u.equal(got[:8] == PREFIX, size == 48, "%s: %s starts with the prefix" % (what, name))
        u.check(BCTR in (got[-2:], got[-3:-1]), "%s: %s ends in mtctr, bctr: %s" % (what, name, got))
    for label, name in calls:
        u.equal(branch_target(e, ".text", syms[label]), syms[name], "%s: call at %s" % (what, label))
    u.equal(0x70000001 in dyn_tags(e), any(v == 48 for v in sizes.values()), what + ": DT_PPC_TLSOPT")


# A shared object: one stub per .got2 key, the optimised ones 48 bytes.
TLS_GOT2 = "00008000.got2.plt_pic32.__tls_get_addr_opt"
TLS_PIC = "00000000.plt_pic32.__tls_get_addr_opt"
LIBF_PIC = "00008000.got2.plt_pic32.libf"
check_stubs("shared object", "so.so", ["--shared", "so.o", "libtls.so"],
            {TLS_GOT2: 48, TLS_PIC: 48, LIBF_PIC: 16}, [("c1", TLS_GOT2), ("c2", LIBF_PIC), ("c3", TLS_PIC)])

# An executable: one stub per symbol; both calls of __tls_get_addr reach
# the start of its stub.
TLS_EXE = "00000000.plt_call32.__tls_get_addr_opt"
LIBF_EXE = "00000000.plt_call32.libf"
check_stubs("executable", "exe", ["exe.o", "libtls.so"], {TLS_EXE: 48, LIBF_EXE: 16},
            [("c1", TLS_EXE), ("c2", LIBF_EXE), ("c3", TLS_EXE)])

# Without the optimisation the stub is an ordinary one of 16 bytes.
PLAIN = "00000000.plt_call32.__tls_get_addr"
check_stubs("no optimisation", "plain", ["--no-tls-get-addr-optimize", "exe.o", "libtls.so"],
            {PLAIN: 16, LIBF_EXE: 16}, [("c1", PLAIN), ("c2", LIBF_EXE), ("c3", PLAIN)])

u.finish()
