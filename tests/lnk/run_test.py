"""Programs assembled by anvil, linked by lnk with its built-in script and
run under qemu-ppc: their output and exit status show that the sections,
symbols and relocations were put together right."""

import os
import subprocess

import lnkutil as u

if not u.QEMU:
    print("qemu-ppc is not installed: nothing is run")
    u.finish()

d = u.Dir()
d.asm("start.o", u.START)

# 1. Compiled code with data, read-only data and zeroed data.
C_SOURCE = r"""
void write_out(const char *s, int n);
int counter = 3;
int zeroed[16];
static const char msg[] = "count x\n";
char buf[16];
int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int main(void) {
  for (int i = 0; i < 9; i++) buf[i] = msg[i];
  for (int k = 0; k < 16; k++) if (zeroed[k]) return 7;
  while (counter-- > 0) { buf[6] = '0' + fib(counter + 3) % 10; write_out(buf, 8); }
  return 0;
}
"""
d.write("main.c", C_SOURCE)
r = subprocess.run(["clang", "-target", "powerpc-unknown-linux-gnu", "-S", "-O1", "-ffreestanding", "-fno-pic",
                    "-fno-asynchronous-unwind-tables", "-fno-addrsig", "-o", d.p("main.s"), d.p("main.c")],
                   capture_output=True, text=True)
if u.check(r.returncode == 0, "clang: " + r.stderr):
    with open(d.p("main.s")) as f:
        d.asm("main.o", f.read())
    rc, out, err = d.lnk("-o", "prog", "start.o", "main.o")
    if u.equal((rc, err), (0, ""), "link of the compiled program"):
        u.equal(d.run("prog"), (0, b"count 5\ncount 3\ncount 2\n"), "compiled program")

    # The same objects merged by a relocatable link first.
    rc, out, err = d.lnk("-r", "-o", "merged.o", "start.o", "main.o")
    u.equal((rc, err), (0, ""), "relocatable link")
    rc, out, err = d.lnk("-o", "prog2", "merged.o")
    if u.equal((rc, err), (0, ""), "link of the relocatable output"):
        u.equal(d.run("prog2"), (0, b"count 5\ncount 3\ncount 2\n"), "program from the relocatable output")

# 2. Initialisation functions (sorted by priority, then in input order),
# small data reached through _SDA_BASE_ in r13, and a library member.
d.asm("init.o", """
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	lis 13, _SDA_BASE_@ha
	addi 13, 13, _SDA_BASE_@l
	lis 30, __init_array_start@ha
	addi 30, 30, __init_array_start@l
	lis 31, __init_array_end@ha
	addi 31, 31, __init_array_end@l
1:	cmplw 30, 31
	bge 2f
	lwz 0, 0(30)
	mtctr 0
	bctrl
	addi 30, 30, 4
	b 1b
2:	lwz 3, result@sdarel(13)
	li 0, 1
	sc
	.section .bss
	.space 4096
stack_top:
	.space 16
""")


def init_object(name, digit, section):
    d.asm(name, """
	.text
f_%(d)s:
	lwz 3, result@sdarel(13)
	mulli 3, 3, 10
	addi 3, 3, %(d)s
	stw 3, result@sdarel(13)
	blr
	.section %(s)s,"aw",@init_array
	.long f_%(d)s
""" % {"d": digit, "s": section})


init_object("i1.o", "1", ".init_array")
init_object("i2.o", "2", ".init_array.00200")
init_object("i3.o", "3", ".init_array")
init_object("i4.o", "4", ".init_array.00100")
d.asm("res.o", """
	.section .sbss,"aw",@nobits
	.globl result
result:
	.space 4
""")
d.archive("libres.a", "res.o")
rc, out, err = d.lnk("-o", "init", "init.o", "i1.o", "i2.o", "i3.o", "i4.o", "-L.", "-lres")
if u.equal((rc, err), (0, ""), "link of the init program"):
    # 4213: .init_array.00100, .init_array.00200, then i1 and i3 in order.
    u.equal(d.run("init"), (4213 & 0xff, b""), "init functions run in order")

# 3. A call too far for a branch: --relax adds a long-branch stub.
d.asm("near.o", """
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	bl far_away
	li 0, 1
	sc
	.section .bss
	.space 1024
stack_top:
	.space 16
""")
d.asm("far.o", """
	.section .far,"ax",@progbits
	.globl far_away
far_away:
	li 3, 77
	blr
""")
rc, out, err = d.lnk("--relax", "-o", "far", "--section-start", ".far=0x9000000", "near.o", "far.o")
if u.equal((rc, err), (0, ""), "link with a far call"):
    u.equal(d.run("far"), (77, b""), "far call through a stub")
rc, out, err = d.lnk("--no-relax", "-o", "far2", "--section-start", ".far=0x9000000", "near.o", "far.o")
u.check(rc == 1 and "relocation truncated to fit" in err, "far call without relaxation: %d %r" % (rc, err))
u.check(not d.exists("far2"), "far call without relaxation leaves no output")

# 4. --wrap sends calls to __wrap_ and __real_ to the original; --defsym
# gives a value the program returns.
d.asm("wrapmain.o", """
	.text
	.globl _start
_start:
	lis 1, stack_top@ha
	addi 1, 1, stack_top@l
	bl get
	addi 3, 3, exit_bias@l
	li 0, 1
	sc
	.section .bss
	.space 1024
stack_top:
	.space 16
""")
d.asm("get.o", """
	.text
	.globl get
get:
	li 3, 5
	blr
	.globl __wrap_get
__wrap_get:
	mflr 0
	stw 0, 4(1)
	stwu 1, -16(1)
	bl __real_get
	mulli 3, 3, 3
	lwz 0, 20(1)
	addi 1, 1, 16
	mtlr 0
	blr
""")
rc, out, err = d.lnk("--wrap", "get", "--defsym", "exit_bias=2", "-o", "wrapped", "wrapmain.o", "get.o")
if u.equal((rc, err), (0, ""), "link with --wrap"):
    u.equal(d.run("wrapped"), (17, b""), "wrapped call")

# 5. An output section of read-only and writable inputs is writable and
# lies in a writable segment, whichever input comes first: the program
# stores to it and reads the value back.
d.asm("store.o", """
	.text
	.globl _start
_start:
	lis 9, var@ha
	li 3, 7
	stw 3, var@l(9)
	lwz 3, var@l(9)
	li 0, 1
	sc
	.section .rodata
	.long 0x11111111
	.data
var:	.long 0
""")
for inputs in ("*(.rodata) *(.data)", "*(.data) *(.rodata)"):
    d.write("store.ld", "SECTIONS { .text 0x10000 : { *(.text) } .data 0x20000 : { %s } }\n" % inputs)
    rc, out, err = d.lnk("-T", "store.ld", "-o", "store", "store.o")
    if u.equal((rc, err), (0, ""), "link of " + inputs):
        u.equal(d.run("store"), (7, b""), "a store to " + inputs)

u.finish()
