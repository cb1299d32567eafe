"""Thread-local layouts of static programs run under qemu-ppc: .tdata and
.tbss of every alignment, either alone, with and without data after them
(without data, .tbss ends the data segment, often after an alignment gap).
A start file of its own finds PT_TLS through the auxiliary vector, builds
the thread's block and sets the thread pointer; the compiled program checks
its variables' values and alignment.  A few layouts are also linked from
other access models and copied by strip."""

import os
import subprocess

import lnkutil as u

u.check(u.QEMU, "qemu-ppc is not installed")

d = u.Dir()
STRIP = os.path.join(u.BIN, "strip")

CSTART = r"""
/* Finds the PT_TLS header through the auxiliary vector, copies the
   initialised part of the template into a block aligned as the header says
   (first filled with a pattern, so that a missing zero shows), zeroes the
   rest, points r2 0x7000 past its start and runs main. */
struct phdr { unsigned type, offset, vaddr, paddr, filesz, memsz, flags, align; };
int main(void);
enum { BLOCK = 1024, MAXALIGN = 64 };
int cstart(unsigned *sp)
{
  unsigned *p = sp + 1 + sp[0] + 1;
  while (*p)
    p++;
  p++;
  const struct phdr *ph = 0;
  unsigned phnum = 0;
  for (; p[0]; p += 2) {
    if (p[0] == 3)
      ph = (const struct phdr *) p[1];
    else if (p[0] == 5)
      phnum = p[1];
  }
  const struct phdr *tls = 0;
  for (unsigned i = 0; i < phnum; i++)
    if (ph[i].type == 7)
      tls = &ph[i];
  if (!tls)
    return 101;
  unsigned align = tls->align ? tls->align : 1;
  if (align > MAXALIGN || tls->memsz > BLOCK || tls->filesz > tls->memsz)
    return 102;
  volatile unsigned char block[BLOCK + MAXALIGN];
  for (unsigned i = 0; i < sizeof block; i++)
    block[i] = 0xa5;
  volatile unsigned char *start =
      (volatile unsigned char *) (((unsigned long) block + align - 1) & ~(unsigned long) (align - 1));
  const unsigned char *image = (const unsigned char *) tls->vaddr;
  for (unsigned i = 0; i < tls->memsz; i++)
    start[i] = i < tls->filesz ? image[i] : 0;
  __asm__ volatile("addi 2, %0, 0x7000" : : "b"(start) : "memory");
  return main();
}
"""

# No .data or .bss: the stack is the one the program starts with.
START = """
	.text
	.globl _start
_start:
	mr 3, 1
	clrrwi 1, 1, 4
	stwu 1, -64(1)
	bl cstart
	li 0, 1
	sc
"""

MAIN = r"""
#ifdef TD
__thread TD ti __attribute__((aligned(TDA))) = 1;
#define TI ti
#else
#define TI 1
#endif
#ifdef TB
__thread TB tl __attribute__((aligned(TBA)));
#define TL tl
#else
#define TL 0
#endif
#ifdef DATA
int dat = 5;
#define DAT dat
#else
#define DAT 0
#endif
int main(void)
{
  if (TI != 1 || TL != 0)
    return 1;
#ifdef TD
  if ((unsigned long) &ti % TDA)
    return 2;
  ti = 2;
#endif
#ifdef TB
  if ((unsigned long) &tl % TBA)
    return 3;
  tl = 3;
#endif
  return 10 + TI + (int) TL + DAT;
}
"""

CLANG = ["clang", "-target", "powerpc-unknown-linux-gnu", "-S", "-O1", "-ffreestanding",
         "-fno-asynchronous-unwind-tables", "-fno-addrsig"]


def compile_c(name, source, *flags):
    """Compiles SOURCE to assembly and assembles it into NAME.o."""
    d.write(name + ".c", source)
    r = subprocess.run(CLANG + list(flags) + ["-o", d.p(name + ".s"), d.p(name + ".c")],
                       capture_output=True, text=True)
    if not u.check(r.returncode == 0, "clang %s: %s" % (name, r.stderr)):
        return None
    with open(d.p(name + ".s")) as f:
        return d.asm(name + ".o", f.read())


# A variable of each alignment: its type and size.
TYPES = {1: ("char", 1), 4: ("int", 4), 8: ("long long", 8), 16: ("int", 4)}

d.asm("start.o", START)
cstart = compile_c("cstart", CSTART, "-fno-pic")


def layout(td, tb, data, model=("-fno-pic",)):
    """Links and runs a program with a .tdata variable aligned to TD and a
    .tbss one aligned to TB (0: none), DATA after them or not; returns the
    program's name, or None."""
    defs = []
    if td:
        defs += ["-DTD=" + TYPES[td][0], "-DTDA=%d" % td]
    if tb:
        defs += ["-DTB=" + TYPES[tb][0], "-DTBA=%d" % tb]
    if data:
        defs.append("-DDATA")
    name = "p%d_%d_%d%s" % (td, tb, data, model[-1].replace("-ftls-model=", "_").replace("-", ""))
    what = "tdata %d, tbss %d, %s data after, %s" % (td, tb, "with" if data else "no", " ".join(model))
    obj = compile_c(name, MAIN, *model, *defs)
    if obj is None or cstart is None:
        return None
    rc, out, err = d.lnk("-o", name, "start.o", cstart, obj)
    if not u.equal((rc, err), (0, ""), what + ": link"):
        return None
    want = 10 + (2 if td else 1) + (3 if tb else 0) + (5 if data else 0)
    u.equal(d.run(name), (want, b""), what + ": program")
    segs = [s for s in u.segments(d.elf(name)) if s[0] == "PT_TLS"]
    if u.equal(len(segs), 1, what + ": one PT_TLS"):
        u.equal(segs[0][3], TYPES[td][1] if td else 0, what + ": PT_TLS file size")
    return name


for td in (0, 1, 4, 8, 16):
    for tb in (0, 1, 4, 8, 16):
        if td or tb:
            for data in (0, 1):
                layout(td, tb, data)

# The same layouts reached through the other access models, which the
# static link turns into local-exec ones or fills from the GOT.
for model in (("-fno-pic", "-ftls-model=initial-exec"), ("-fpic", "-ftls-model=global-dynamic"),
              ("-fpic", "-ftls-model=local-dynamic"), ("-fpic", "-ftls-model=initial-exec")):
    layout(4, 16, 0, model)
    layout(8, 4, 1, model)

# strip copies a program whose .tbss ends the segment after a gap.
prog = layout(4, 16, 0)
if prog:
    r = subprocess.run([STRIP, "-o", prog + ".stripped", prog], cwd=d.path, capture_output=True, text=True)
    if u.equal((r.returncode, r.stderr), (0, ""), "strip of the program"):
        u.equal(d.run(prog + ".stripped"), (15, b""), "stripped program")
        u.equal([s for s in u.segments(d.elf(prog + ".stripped")) if s[0] == "PT_TLS"],
                [s for s in u.segments(d.elf(prog)) if s[0] == "PT_TLS"], "PT_TLS after strip")

u.finish()
