"""Damaged inputs: each link ends with exit status 0, or with status 1, a
message naming the damaged file and no output left behind; never a crash
(run under the sanitizer build to see memory faults)."""

import struct

import lnkutil as u

d = u.Dir()
d.asm("main.o", """
	.text
	.globl _start
	.type _start, @function
_start:
	.cfi_startproc
	bl helper
	lis 3, dval@ha
	lwz 3, dval@l(3)
	.cfi_endproc
	.data
	.globl dval
dval:	.long _start
	.section .tbss,"awT",@nobits
	.space 4
""")
d.asm("helper.o", "\t.text\n\t.globl helper\nhelper:\tblr\n")


class Layout:
    """Where the parts of an object are: hdr[name] is the file offset of a
    section's header, at[name] of its contents, index[name] its index."""

    def __init__(self, e):
        secs = list(e.iter_sections())
        self.hdr = {s.name: e.header.e_shoff + i * 40 for i, s in enumerate(secs)}
        self.at = {s.name: s["sh_offset"] for s in secs}
        self.index = {s.name: i for i, s in enumerate(secs)}


def patched(name, fix, n):
    """Copy N of NAME, with FIX(data, layout) applied."""
    data = bytearray(d.read(name))
    fix(data, Layout(d.elf(name)))
    out = "bad%d-%s" % (n, name)
    d.write(out, bytes(data))
    return out


def put32(data, off, v):
    struct.pack_into(">I", data, off, v)


def reloc(sec, n, offset, rtype):
    """Sets offset and type of relocation N of SEC, keeping its symbol."""
    def fix(b, o):
        at = o.at[sec] + 12 * n
        put32(b, at, offset)
        b[at + 7] = rtype
    return fix


# (title, patch, link options, exit status, text expected in the messages)
CASES = [
    # Two relocation sections for .eh_frame: the second is written with the first.
    ("second relocation section for one section",
     lambda b, o: put32(b, o.hdr[".rela.text"] + 28, o.index[".eh_frame"]), ["--emit-relocs"], 0, ""),
    ("second relocation section, relocatable link",
     lambda b, o: put32(b, o.hdr[".rela.text"] + 28, o.index[".eh_frame"]), ["-r"], 0, ""),
    # The high half of a GOT access that becomes local-exec is a nop at
    # its instruction, two bytes before the field: here before the section.
    ("TLS GOT access at the section's start", reloc(".rela.data", 0, 0, 83), [], 0, ""),
    ("IE GOT high half at the section's start", reloc(".rela.data", 0, 0, 90), [], 0, ""),
]

for n, (title, fix, opts, status, text) in enumerate(CASES):
    bad = patched("main.o", fix, n)
    rc, out, err = d.lnk("-o", "out", *opts, bad, "helper.o")
    u.equal(rc, status, title + ": " + err)
    u.check("Sanitizer" not in err and "runtime error" not in err, title + ": " + err)
    u.check(text in err, title + ": want %r in %r" % (text, err))
    if rc == 1:
        u.check(bad in err, title + ": the message names the file: " + err)
        u.check(not d.exists("out"), title + ": output left behind")

u.finish()
