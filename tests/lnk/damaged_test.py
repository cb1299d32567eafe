"""Damaged inputs: each link ends with exit status 0, or with status 1, a
message naming the damaged file and no output left behind; never a crash
(run under the sanitizer build to see memory faults)."""

import struct

import lnkutil as u

d = u.Dir()
d.asm("main.o", """
	.text
	.globl _start
_start:
	.cfi_startproc
	bl helper
	lis 3, dval@ha
	lwz 3, dval@l(3)
	.cfi_endproc
	.data
	.globl dval
dval:	.long helper
""")
d.asm("helper.o", "\t.text\n\t.globl helper\nhelper:\tblr\n")


def patched(name, fix):
    """A copy of NAME with FIX(data, headers) applied; headers maps a
    section name to the file offset of its section header."""
    data = bytearray(d.read(name))
    e = d.elf(name)
    shoff = e.header.e_shoff
    headers = {s.name: shoff + i * 40 for i, s in enumerate(e.iter_sections())}
    index = {s.name: i for i, s in enumerate(e.iter_sections())}
    fix(data, headers, index)
    out = "bad-" + name
    d.write(out, bytes(data))
    return out


def put32(data, off, v):
    struct.pack_into(">I", data, off, v)


# (title, patch, link options, exit status, text expected in the messages)
CASES = [
    # Two relocation sections for .eh_frame: the second is written with the first.
    ("second relocation section for one section",
     lambda b, h, i: put32(b, h[".rela.text"] + 28, i[".eh_frame"]), ["--emit-relocs"], 0, ""),
    ("second relocation section, relocatable link",
     lambda b, h, i: put32(b, h[".rela.text"] + 28, i[".eh_frame"]), ["-r"], 0, ""),
]

for title, fix, opts, status, text in CASES:
    bad = patched("main.o", fix)
    rc, out, err = d.lnk("-o", "out", *opts, bad, "helper.o")
    u.equal(rc, status, title + ": " + err)
    u.check("Sanitizer" not in err and "runtime error" not in err, title + ": " + err)
    u.check(text in err, title + ": want %r in %r" % (text, err))
    if rc == 1:
        u.check(bad in err, title + ": the message names the file: " + err)
        u.check(not d.exists("out"), title + ": output left behind")

u.finish()
