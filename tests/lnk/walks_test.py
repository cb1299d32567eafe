"""What the walks over the global symbol table do, on small links whose
results are known exactly: common symbols allocated in the table's order
(and by alignment when sorted), a symbol of an output section that was
left out moved to the section before it, symbols in merged string sections
following their strings, and a symbol made local by the script (or a
hidden one of a shared object) written among the local symbols.  A program
run under qemu-ppc prints a string through a symbol of a merged
section."""

import subprocess

import lnkutil as u

A = """
	.text
	.globl _start
_start:
	blr
	.comm c_alpha, 12, 4
	.comm c_beta, 100, 16
	.comm c_gamma, 3, 1
	.comm c_delta, 40, 8
	.section .rodata.str1.1,"aMS",@progbits,1
	.globl s_a
s_a:	.string "hello"
	.globl s_a2
s_a2:	.string "world"
"""

B = """
	.comm c_eps, 8, 8
	.comm c_zeta, 20, 4
	.comm c_eta, 1, 1
	.section .rodata.str1.1,"aMS",@progbits,1
	.globl s_b
s_b:	.string "other"
	.globl s_b2
s_b2:	.string "hello"
	.data
	.long hid_sym
	.long end_marker
"""

# .gone holds nothing and is left out of the output: the symbol it
# defines goes to the section before it.
SCRIPT = """
SECTIONS {
  . = 0x10000;
  .text : { *(.text) }
  .rodata : { *(.rodata*) }
  .gone : { gone_start = .; }
  .data : { *(.data) }
  .bss : { *(.bss) *(COMMON) }
  PROVIDE_HIDDEN(hid_sym = .);
  end_marker = .;
}
"""

d = u.Dir()
d.asm("a.o", A)
d.asm("b.o", B)
d.write("t.ld", SCRIPT)


def symtell(name):
    r = subprocess.run([u.BIN + "/symtell", name], cwd=d.path, capture_output=True, text=True)
    u.check(r.returncode == 0 and not r.stderr, "symtell %s: %s" % (name, r.stderr))
    return r.stdout


# Strings merged: s_b2 is s_a's "hello"; "world" and "other" follow it.
FIXED = """\
00010000 T _start
000100d8 A end_marker
00010016 D gone_start
000100d8 a hid_sym
00010004 R s_a
0001000a R s_a2
00010010 R s_b
00010004 R s_b2
"""

# The commons' places, unsorted and sorted either way by alignment.
COMMONS = {
    (): ["00010048 B c_alpha", "00010060 B c_beta", "00010020 B c_delta", "000100e8 S c_eps", "000100e0 S c_eta",
         "000100d8 S c_gamma", "000100c4 B c_zeta"],
    ("--sort-common",): ["000100b0 B c_alpha", "00010020 B c_beta", "00010088 B c_delta", "000100d8 S c_eps",
                         "000100e0 S c_eta", "000100d0 S c_gamma", "000100bc B c_zeta"],
    ("--sort-common=ascending",): ["00010020 B c_alpha", "00010060 B c_beta", "00010030 B c_delta",
                                   "000100e8 S c_eps", "000100e0 S c_eta", "000100d8 S c_gamma",
                                   "000100c4 B c_zeta"],
}

for opts, commons in COMMONS.items():
    rc, out, err = d.lnk("-o", "out", "-T", "t.ld", "a.o", "b.o", "-Map", "m.map", *opts)
    if not u.check(rc == 0 and not err, "lnk %s: %s" % (opts, err)):
        continue
    lines = symtell("out").splitlines()
    u.equal([l for l in lines if " c_" in l], commons, "commons %s" % (opts,))
    if not opts:
        u.equal("".join(l + "\n" for l in lines if " c_" not in l), FIXED, "symbols")
        # The map lists the commons in the order they were given places.
        m = d.read("m.map").decode()
        block = m[m.index("Allocating common symbols"):m.index("Memory Configuration")]
        u.equal([l.split()[0] for l in block.splitlines() if l.startswith("c_")],
                ["c_eta", "c_delta", "c_gamma", "c_zeta", "c_alpha", "c_eps", "c_beta"], "map commons")
        # The hidden symbol is a local one, before the first global.
        tab = d.elf("out").get_section_by_name(".symtab")
        syms = list(tab.iter_symbols())
        first_global = tab["sh_info"]
        where = [i for i, s in enumerate(syms) if s.name == "hid_sym"]
        u.check(len(where) == 1 and where[0] < first_global and syms[where[0]]["st_info"]["bind"] == "STB_LOCAL",
                "hid_sym among the locals: %r, first global %d" % (where, first_global))
        u.check(all(s["st_info"]["bind"] != "STB_LOCAL" for s in syms[first_global:]), "locals after sh_info")
        # The data words hold what the symbols say.
        u.equal(u.words(d.elf("out").get_section_by_name(".data").data()), [0x100d8, 0x100d8], "data words")

# A hidden symbol of a shared object is made local when it would have gone
# into the dynamic symbols: it is written among the locals too.
d.asm("h.o", """
	.text
	.globl vis_fn
	.hidden vis_fn
vis_fn:	blr
	.globl pub_fn
pub_fn:	bl vis_fn
	blr
""")
rc, out, err = d.lnk("-shared", "-o", "h.so", "h.o")
if u.check(rc == 0 and not err, "lnk -shared: %s" % err):
    u.equal([l for l in symtell("h.so").splitlines() if l.endswith("_fn")], ["0000015c T pub_fn", "00000158 t vis_fn"],
            "shared object's symbols")
    tab = d.elf("h.so").get_section_by_name(".symtab")
    binds = {s.name: (i < tab["sh_info"], s["st_info"]["bind"]) for i, s in enumerate(tab.iter_symbols())}
    u.equal((binds.get("vis_fn"), binds.get("pub_fn")), ((True, "STB_LOCAL"), (False, "STB_GLOBAL")),
            "hidden symbol among the locals")

# A program reaches its string through a symbol of a merged section.
if u.QEMU:
    d.asm("start.o", u.START)
    d.asm("main.o", """
	.text
	.globl main
main:
	mflr 0
	stwu 1, -16(1)
	stw 0, 20(1)
	lis 3, s_b2@ha
	addi 3, 3, s_b2@l
	li 4, 6
	bl write_out
	lis 3, s_b@ha
	addi 3, 3, s_b@l
	li 4, 6
	bl write_out
	lwz 0, 20(1)
	addi 1, 1, 16
	mtlr 0
	li 3, 0
	blr
	.section .rodata.str1.1,"aMS",@progbits,1
	.string "x\\n"
	.globl s_b2
s_b2:	.string "hello\\n"
	.globl s_b
s_b:	.string "other\\n"
""")
    d.asm("more.o", """
	.section .rodata.str1.1,"aMS",@progbits,1
	.globl s_more
s_more:	.string "other\\n"
	.string "hello\\n"
""")
    rc, out, err = d.lnk("-o", "prog", "start.o", "more.o", "main.o")
    if u.check(rc == 0 and not err, "lnk prog: %s" % err):
        u.equal(d.run("prog"), (0, b"hello\nother\n"), "program output")
else:
    u.check(False, "qemu-ppc is not installed")

u.finish()
