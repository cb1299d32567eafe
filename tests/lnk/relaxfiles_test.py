"""Branch trampolines in a link of many files, run under qemu-ppc.

Each file c<k> has a caller call_<k> and two leaf functions, far_<k> and
near_<k>; the script puts every far_ section some 33 MB past the callers,
out of a branch's reach, and the near_ ones beside the callers.  Caller k
calls a far function of another file when k is even and a near one when k
is odd.  Among the objects, in the order of the inputs, are a file with
data only, a file with no symbols and an archive member, and the callers
are met file by file, so that the relaxation looks through every kind of
file that stands between two callers.  Every far call must go through a
trampoline in its caller's section (whose address pair holds the far
function), every near call must stay direct (its caller keeps its size),
and the program returns the sum of what the called functions add."""

import lnkutil as u

if not u.QEMU:
    print("qemu-ppc is not installed: nothing is run")
    u.finish()

FILES = 8
CALLER = 16  # mflr, bl, mtlr, blr
STUB = 4 + 16  # the branch over the trampoline, then lis, addi, mtctr, bctr


def far_value(k):
    return k + 1


def near_value(k):
    return 20 + k


def callee(k):
    """The function caller k calls and what it adds."""
    if k % 2 == 0:
        j = (k + 3) % FILES
        return "far_%d" % j, far_value(j)
    j = (k + 2) % FILES
    return "near_%d" % j, near_value(j)


d = u.Dir()
start = ["\t.text", "\t.globl _start", "_start:", "\tli 31, 0"]
start += ["\tbl call_%d" % k for k in range(FILES)]
start += ["\tlis 4, datum@ha", "\tlwz 4, datum@l(4)", "\tadd 31, 31, 4", "\tmr 3, 31", "\tli 0, 1", "\tsc"]
d.asm("start.o", "\n".join(start) + "\n")
for k in range(FILES):
    target, _ = callee(k)
    d.asm("c%d.o" % k, """
	.section .text.call_%(k)d,"ax",@progbits
	.globl call_%(k)d
call_%(k)d:
	mflr 29
	bl %(target)s
	mtlr 29
	blr
	.section .text.far_%(k)d,"ax",@progbits
	.globl far_%(k)d
far_%(k)d:
	addi 31, 31, %(far)d
	blr
	.section .text.near_%(k)d,"ax",@progbits
	.globl near_%(k)d
near_%(k)d:
	addi 31, 31, %(near)d
	blr
""" % {"k": k, "target": target, "far": far_value(k), "near": near_value(k)})
d.asm("data.o", "\t.data\n\t.globl datum\ndatum:\n\t.long 3\n")
d.asm("nosyms.o", "\t.data\n\t.long 1, 2\n")
d.archive("lib.a", "c3.o")

d.write("files.ld", """ENTRY(_start)
SECTIONS {
  .text1 0x01000000 : { *(.text) *(.text.call_*) *(.text.near_*) }
  . = . + 0x2100000;
  .text2 : { *(.text.far_*) }
  .data : { *(.data) }
}
""")
inputs = ["start.o", "c0.o", "data.o", "c1.o", "nosyms.o", "c2.o", "lib.a"] + ["c%d.o" % k for k in range(4, FILES)]


def branch_target(data, addr, base):
    word = int.from_bytes(data[addr - base:addr - base + 4], "big")
    disp = word & 0x03fffffc
    if disp & 0x02000000:
        disp -= 0x04000000
    return word & 0xfc000003, addr + disp


for relax in [["--relax"], []]:
    what = "relaxed" if relax else "relaxed of itself"
    rc, _, err = d.lnk(*relax, "-o", "prog", "-T", "files.ld", *inputs)
    if not u.equal((rc, err), (0, ""), what + ": link"):
        continue
    elf = d.elf("prog")
    syms = u.symbols(elf)
    text1 = elf.get_section_by_name(".text1")
    data, base = text1.data(), text1["sh_addr"]
    callers = sorted((syms["call_%d" % k][0], k) for k in range(FILES))
    ends = [a for a, _ in callers[1:]] + [min(syms["near_%d" % k][0] for k in range(FILES))]
    for (addr, k), end in zip(callers, ends):
        target, _ = callee(k)
        opcode, to = branch_target(data, addr + 4, base)
        u.equal(opcode, 0x48000001, "%s: bl of call_%d" % (what, k))
        if target.startswith("far_"):
            u.equal(to, addr + CALLER + 4, "%s: call_%d calls %s through a trampoline" % (what, k, target))
            ha, lo = u.words(data[to - base:to - base + 8])
            dest = ((ha & 0xffff) << 16) + ((lo & 0xffff) ^ 0x8000) - 0x8000
            u.equal((ha >> 16, lo >> 16, dest), (0x3d80, 0x398c, syms[target][0]),
                    "%s: the trampoline of call_%d loads %s" % (what, k, target))
            u.equal(end - addr, CALLER + STUB, "%s: call_%d grew by its trampoline" % (what, k))
        else:
            u.equal(to, syms[target][0], "%s: call_%d calls %s directly" % (what, k, target))
            u.equal(end - addr, CALLER, "%s: call_%d keeps its size" % (what, k))
    u.equal(d.run("prog"), (sum(callee(k)[1] for k in range(FILES)) + 3, b""), what + ": program")

u.finish()
