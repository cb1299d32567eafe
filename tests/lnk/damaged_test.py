"""Damaged inputs: each link ends with exit status 0, or with status 1, a
message naming the damaged file and no output left behind; never a crash or
an assertion (run under the sanitizer build to see memory faults)."""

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
	.stabs "main.c",100,0,0,_start
	.stabs "_start:F1",36,0,0,_start
""")
d.asm("helper.o", "\t.text\n\t.globl helper\nhelper:\tblr\n\t.data\n\t.long helper\n")
d.asm("pic.o", """
	.text
	.globl get_var
get_var:
	bl _GLOBAL_OFFSET_TABLE_@local-4
	mflr 30
	lwz 3, shared_var@got(30)
	bl ext_fn@plt
	addi 3, 31, tls_v@got@tlsgd
	bl __tls_get_addr(tls_v@tlsgd)@plt
	blr
	.data
	.globl shared_var
shared_var: .long get_var
	.section .tdata,"awT",@progbits
	.globl tls_v
tls_v:	.long 3
	.text
	.globl ext_fn
ext_fn:	blr
	.globl __tls_get_addr
__tls_get_addr: blr
""")
# The other inputs of a link of each patched object; a patched helper.o is
# linked as the member of an archive after main.o.
WITH = {"main.o": ["helper.o"], "pic.o": [], "helper.o": []}


class Layout:
    """Where the parts of an object are: hdr[name] is the file offset of a
    section's header, at[name] of its contents, index[name] its index, sym[name]
    the file offset of a symbol."""

    def __init__(self, e):
        secs = list(e.iter_sections())
        self.hdr = {s.name: e.header.e_shoff + i * 40 for i, s in enumerate(secs)}
        self.at = {s.name: s["sh_offset"] for s in secs}
        self.index = {s.name: i for i, s in enumerate(secs)}
        syms = e.get_section_by_name(".symtab").iter_symbols()
        self.sym = {s.name: self.at[".symtab"] + 16 * i for i, s in enumerate(syms) if s.name}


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
    """Sets offset (None: kept) and type of relocation N of SEC, keeping its
    symbol."""
    def fix(b, o):
        at = o.at[sec] + 12 * n
        if offset is not None:
            put32(b, at, offset)
        b[at + 7] = rtype
    return fix


def local_binding(name):
    """Makes the symbol NAME local where it stands."""
    def fix(b, o):
        b[o.sym[name] + 12] &= 0x0f
    return fix


def field(sec, off, v):
    """Sets the word at OFF in the header of SEC."""
    return lambda b, o: put32(b, o.hdr[sec] + off, v)


# (title, patched object, patch, link options, exit status, text expected
# in the messages)
CASES = [
    # Two relocation sections for .eh_frame: the second is written with the first.
    ("second relocation section for one section",
     "main.o", lambda b, o: put32(b, o.hdr[".rela.text"] + 28, o.index[".eh_frame"]), ["--emit-relocs"], 0, ""),
    ("second relocation section, relocatable link",
     "main.o", lambda b, o: put32(b, o.hdr[".rela.text"] + 28, o.index[".eh_frame"]), ["-r"], 0, ""),
    # The high half of a GOT access that becomes local-exec is a nop at
    # its instruction, two bytes before the field: here before the section.
    ("TLS GOT access at the section's start", "main.o", reloc(".rela.data", 0, 0, 83), [], 0, ""),
    ("IE GOT high half at the section's start", "main.o", reloc(".rela.data", 0, 0, 90), [], 0, ""),
    # Only allocated sections get GOT entries.
    ("GOT access in a section not loaded", "pic.o", field(".text", 8, 4), ["-shared"], 1,
     "R_PPC_GOT16 reloc against `shared_var': error"),
    # A local among the globals has no symbol of the link.
    ("GOT access to a local symbol among the globals", "pic.o", local_binding("shared_var"), ["-shared"], 1,
     "bad symbol index"),
    ("TOC-relative access to a symbol outside the GOT", "main.o", reloc(".rela.data", 0, 0, 255), [], 1,
     "the target (_start) of a R_PPC_TOC16 relocation is in the wrong output section (.text)"),
    # A general-dynamic call that becomes local-exec, its marker moved off the call.
    ("TLS marker without its call", "pic.o", reloc(".rela.text", 5, 24, 18), ["-e", "get_var"], 1,
     "R_PPC_TLSGD reloc against `tls_v': error 7"),
    # The last stab's value, relocated over its type, clears the type (the
    # third byte of _start's address is zero).
    ("relocation over a stab's type", "main.o", reloc(".rela.stab", 1, 26, 1), [], 0, ""),
    # A thread-local .text: .data and more lie between it and .tbss.
    ("thread-local sections apart", "main.o", field(".text", 8, 0x406), [], 1,
     "lnk: out: TLS sections are not adjacent: `.eh_frame' is between them"),
    # A vtable entry of a local symbol (here .text's) has no symbol to record.
    ("vtable entry of a local symbol", "main.o", reloc(".rela.eh_frame", 0, None, 254), [], 0, ""),
    # Types that only the linker's trampolines use.
    ("trampoline relocation in the input", "main.o", reloc(".rela.text", 0, 0, 49), [], 1,
     "unknown relocation type 49 for symbol helper"),
    # An input section of the first file named like the dynamic relocations
    # of helper.o's .data.
    ("input section named like a relocation section", "main.o", field(".rela.data", 4, 42), ["-shared"], 1,
     "-main.o: bad relocation section name `.rela.data'"),
    # Contents past the end of an archive member.
    ("member's contents past its end", "helper.o", field(".text", 16, 0x7c0000), ["-Map", "m.map"], 1,
     "-helper.o): could not read contents of section `.text'\nlnk: final link failed: File truncated"),
]

for n, (title, obj, fix, opts, status, text) in enumerate(CASES):
    bad = patched(obj, fix, n)
    inputs = [bad, *WITH[obj]]
    if obj == "helper.o":
        bad = d.archive("bad%d.a" % n, bad)
        inputs = ["main.o", bad]
    rc, out, err = d.lnk("-o", "out", *opts, *inputs)
    u.equal(rc, status, title + ": " + err)
    u.check(not any(w in err for w in ("Sanitizer", "runtime error", "assertion fail")), title + ": " + err)
    u.check(text in err, title + ": want %r in %r" % (text, err))
    if rc == 1:
        # A fault of the output's layout names the output.
        u.check(bad in err or "lnk: out: " in text, title + ": the message names the file: " + err)
        u.check(not d.exists("out"), title + ": output left behind")

u.finish()
