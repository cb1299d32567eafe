"""The relocation scan at load time and the final link read the entries of
an input's global symbols, their PLT records and the sections defining them
ahead, for the whole input at once (or section by section for an input of
many symbols).  Each relocation must still take its own symbol's value:
through an indirect (versioned) or warning link, against a definition in a
discarded section, in inputs with few and with very many global symbols.
Branch targets are read back with pyelftools and the programs run under
qemu-ppc."""

import lnkutil as u

d = u.Dir()
u.check(u.QEMU is not None, "qemu-ppc is needed to run the linked programs")


def symbol_values(e):
    return {s.name: s["st_value"] for s in e.get_section_by_name(".symtab").iter_symbols() if s.name}


def branches(e, link=True):
    """(address, target) of every relative branch in .text: those with link
    (bl) or those without (b)."""
    text = e.get_section_by_name(".text")
    data, base, out = text.data(), text["sh_addr"], []
    for off in range(0, len(data), 4):
        insn = int.from_bytes(data[off:off + 4], "big")
        if insn >> 26 == 18 and insn & 3 == (1 if link else 0):
            out.append((base + off, (base + off + ((insn & 0x3fffffc) ^ 0x2000000) - 0x2000000) & 0xffffffff))
    return out


def link_run(what, out, *args):
    rc, _, err = d.lnk("-o", out, *args)
    if not u.equal((rc, err), (0, ""), what + ": link"):
        return None
    return d.elf(out)


# Several inputs whose functions, each in a section of its own, call one
# another across the inputs; one call goes through a versioned name (an
# indirect link to the definition), one to a function with a warning.
N = 6
for i in range(N):
    src = ["\t.text"]
    for k in range(4):
        src += ["\t.section .text.f%d_%d,\"ax\",@progbits" % (i, k), "\t.globl f%d_%d" % (i, k),
                "f%d_%d:" % (i, k), "\taddi 3, 3, %d" % (i * 4 + k + 1), "\tblr"]
    # The driver of the input calls a function of every other input.
    src += ["\t.section .text.run%d,\"ax\",@progbits" % i, "\t.globl run%d" % i, "run%d:" % i,
            "\tmflr 12"]
    src += ["\tbl f%d_%d" % ((i + j) % N, (i + j) % 4) for j in range(1, N)]
    src += ["\tmtlr 12", "\tblr"]
    d.asm("m%d.o" % i, "\n".join(src) + "\n")
d.asm("vers.o", "\t.text\n\t.globl impl\nimpl:\taddi 3, 3, 50\n\tblr\n\t.symver impl, vfun@@V1\n")
d.asm("warn.o", "\t.text\n\t.globl warned_fn\nwarned_fn:\taddi 3, 3, 60\n\tblr\n"
      "\t.section .gnu.warning.warned_fn\n\t.ascii \"warned_fn is old\"\n")
start = ["\t.text", "\t.globl _start", "_start:", "\tli 3, 0"]
start += ["\tbl run%d" % i for i in range(N)]
start += ["\tbl vfun", "\tbl warned_fn", "\tbl vfun", "\tli 0, 1", "\tsc"]
d.asm("start.o", "\n".join(start) + "\n")
want = sum(((i + j) % N) * 4 + (i + j) % 4 + 1 for i in range(N) for j in range(1, N)) + 50 + 60 + 50
WARN = "start.o: In function `_start':\n(.text+0x20): warning: warned_fn is old\n"
objs = ["start.o"] + ["m%d.o" % i for i in range(N)] + ["vers.o", "warn.o"]
for opts in ([], ["--gc-sections"], ["--emit-relocs"], ["-Map", "calls.map"]):
    what = "calls across inputs " + " ".join(opts)
    rc, _, err = d.lnk("-o", "calls", *opts, *objs)
    if not u.equal((rc, err), (0, WARN), what + ": link"):
        continue
    e = d.elf("calls")
    v = symbol_values(e)
    got = [t for _, t in branches(e)]
    calls = ["run%d" % i for i in range(N)] + ["impl", "warned_fn", "impl"]
    calls += ["f%d_%d" % ((i + j) % N, (i + j) % 4) for i in range(N) for j in range(1, N)]
    u.equal(sorted(got), sorted(v[c] for c in calls), what + ": every call reaches its function")
    u.equal(v["vfun@@V1"], v["impl"], what + ": the versioned name is the definition")
    u.equal(d.run("calls"), (want & 0xff, b""), what + ": the program runs")

# An input with more global symbols than are read ahead at once, calling
# and defining them, beside inputs with few.
M = 1100
big = ["\t.text", "\t.globl _start", "_start:", "\tli 3, 0"]
big += ["\tbl g%d" % k for k in range(0, M, 7)] + ["\tbl h0", "\tbl h%d" % (M - 1), "\tli 0, 1", "\tsc"]
for k in range(M):
    big += ["\t.section .text.h%d,\"ax\",@progbits" % k, "\t.globl h%d" % k, "h%d:" % k, "\taddi 3, 3, 2", "\tblr"]
d.asm("big.o", "\n".join(big) + "\n")
lib = ["\t.text"]
for k in range(M):
    lib += ["\t.section .text.g%d,\"ax\",@progbits" % k, "\t.globl g%d" % k, "g%d:" % k, "\taddi 3, 3, 1",
            "\tb h%d" % k]
d.asm("many.o", "\n".join(lib) + "\n")
e = link_run("many symbols", "many", "big.o", "many.o")
if e:
    v = symbol_values(e)
    calls = [t for _, t in branches(e)]
    u.equal(calls, [v["g%d" % k] for k in range(0, M, 7)] + [v["h0"], v["h%d" % (M - 1)]],
            "many symbols: the calls of _start")
    # g<k>: addi, then the jump to h<k> at its second word.
    want_jumps = {v["g%d" % k] + 4: v["h%d" % k] for k in range(M)}
    got = dict(branches(e, link=False))
    u.equal({a: got.get(a) for a in want_jumps}, want_jumps, "many symbols: every g goes on to its own h")
    rc, _ = d.run("many")
    u.equal(rc, (len(range(0, M, 7)) * 3 + 2 * 2) & 0xff, "many symbols: the program runs")

# A global defined in a section the script discards: a reference from a kept
# section is reported, from a discarded one it is not; a local reference to
# the discarded section is reported too.
d.asm("gone.o", "\t.section .data.gone,\"aw\",@progbits\n\t.globl gv\ngv:\t.long 1\nlv:\t.long 2\n"
      "\t.section .text.keep,\"ax\",@progbits\n\t.globl kf\nkf:\tlis 3, lv@ha\n\tlwz 3, lv@l(3)\n\tblr\n")
d.asm("use.o", "\t.text\n\t.globl _start\n_start:\tlis 3, gv@ha\n\tlwz 3, gv@l(3)\n\tbl kf\n"
      "\t.section .text.dropped,\"ax\",@progbits\n\tlis 4, gv@ha\n")
d.write("discard.ld", "SECTIONS {\n  . = 0x1800000;\n  .text : { *(.text) *(.text.keep) }\n"
        "  /DISCARD/ : { *(.data.gone) *(.text.dropped) }\n}\n")
rc, _, err = d.lnk("-o", "gone", "-T", "discard.ld", "use.o", "gone.o")
u.equal((rc, err),
        (1, "`gv' referenced in section `.text' of use.o: defined in discarded section `.data.gone' of gone.o\n"
            "`gv' referenced in section `.text' of use.o: defined in discarded section `.data.gone' of gone.o\n"
            "`.data.gone' referenced in section `.text.keep' of gone.o: defined in discarded section "
            "`.data.gone' of gone.o\n"
            "`.data.gone' referenced in section `.text.keep' of gone.o: defined in discarded section "
            "`.data.gone' of gone.o\n"),
        "references to a discarded section")
u.check(not d.exists("gone"), "references to a discarded section: no output left behind")

u.finish()
