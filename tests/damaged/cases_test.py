"""Damaged inputs that once ended in an internal assertion or error, or in
a broken copy reported as success, and the other members of their classes:
each run takes the program's ordinary path for a damaged file.  The line
lookup reports its "Dwarf Error" and the listing goes on; strip and lnk give
a message naming the file, exit with status 1 and leave no output; strip
leaves its input as it was."""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damageutil as u  # noqa: E402
from lnkutil import check, equal, finish  # noqa: E402

d = u.Dir()
for name in os.listdir(u.INPUTS):
    shutil.copy(os.path.join(u.INPUTS, name), d.p(name))
d.inputs()


def refused(title, prog, args, status_text, out="out", keep=None, once=False):
    """Runs PROG ARGS, which must fail with status 1 and the text
    STATUS_TEXT (or each of a list of texts) in its messages (with ONCE,
    each exactly once), leave OUT absent and the file KEEP as it was."""
    d.remove(out)
    before = d.read(keep) if keep else None
    rc, _, err = d.tool(prog, *args)
    equal(rc, 1, title + ": status (" + err + ")")
    for text in [status_text] if isinstance(status_text, str) else status_text:
        check(err.count(text) == 1 if once else text in err, "%s: want %r in %r" % (title, text, err))
    check(not u.forbidden(err), title + ": " + err)
    check(not d.exists(out), title + ": output left behind")
    if keep:
        check(d.read(keep) == before, title + ": input changed")


def patched(name, out, *changes):
    """Writes OUT, a copy of NAME with CHANGES (function of the ELF reader,
    giving (offset, width, value)) applied."""
    data = bytearray(d.read(name))
    e = u.elf(bytes(data))
    for change in changes:
        at, width, value = change(e)
        u.put(data, at, width, value)
    d.write(out, bytes(data))
    return out


# --- The reported inputs.

# The line lookup of an object whose .debug_info claims an alignment: the
# info sections are joined without it.
rc, out, err = d.tool("symtell", "-a", "-l", "-C", "symtell-dwarf-assert.o")
equal(rc, 0, "symtell -l of damaged DWARF: status")
equal(err, "KODO: symtell-dwarf-assert.o(.debug_info): relocation 15 has invalid symbol index 32767\n"
      "KODO: Dwarf Error: mangled line number section.\n", "symtell -l of damaged DWARF: messages")
equal(out.splitlines()[-5:], ["00000000 b crc_table", "00000000 T main", "         U printf\tcrc32.c:0",
                              "         U strlen\tcrc32.c:0", "00000000 d tests"],
      "symtell -l of damaged DWARF: the listing goes on")
refused("lnk of damaged DWARF", "lnk", ["-o", "out", "lnk-dwarf-assert.o"],
        "lnk-dwarf-assert.o:././linkage.c:77: more undefined references to `printf' follow")

for name, text in [("strip-segments-assert.exe", "KODO: x: allocated section `.text' is in no loadable segment\n"
                    "strip:x: error in private header data: Bad value\n"),
                   ("strip-segments-assert.so", "KODO: x: program header 1 lies past the end of the file\n"
                    "strip:x: error in private header data: File truncated\n")]:
    shutil.copy(d.p(name), d.p("x"))
    refused("strip -o y " + name, "strip", ["-o", "y", "x"], text.replace("strip:", u.BIN + "/strip:"),
            out="y", keep="x")
    refused("strip " + name + " in place", "strip", ["x"], "in no loadable segment" if "exe" in name
            else "past the end of the file", out="y", keep="x")

# Its .comment also runs past the end of the file, which is told before any
# relocation: a copy with that size mended shows the relocation.
patched("lnk-merge-assert.o", "merge-assert.o", lambda e: (u.shdr_field(e, ".comment", 5), 4, 0x1d))
refused("lnk of an object with a damaged mergeable section", "lnk", ["-o", "out", "merge-assert.o"],
        "merge-assert.o(.text+0x7f013e): R_PPC_ADDR16_HA reloc against `.rodata.cst4'")
refused("lnk of that object as it is", "lnk", ["-o", "out", "lnk-merge-assert.o"],
        "lnk-merge-assert.o: could not read contents of section `.comment'\n")
refused("lnk of an executable with a TLS symbol in .text", "lnk", ["-o", "out", "lnk-syms-assert.exe"],
        "lnk-syms-assert.exe: TLS symbol `__fixunsdfdi' is defined in section `.text', which is not thread-local\n"
        "lnk-syms-assert.exe: could not read symbols: Bad value\n")
refused("DATA_SEGMENT_ALIGN twice", "lnk", ["-T", "lnk-script-internal.ld", "-o", "out", "program.o"],
        "lnk-script-internal.ld:78: DATA_SEGMENT_ALIGN used more than once\n")

# --- Program headers of an executable or shared object being copied.

PHDR, EHDR = "phdr", "ehdr"
COPY_CASES = [
    # (title, input, field: (PHDR, header, word) or (EHDR, offset, width), value, text)
    ("first segment not loadable", "program", (PHDR, 0, 0), 0x510001,
     "x: allocated section `.text' is in no loadable segment"),
    ("shared object's segment not loadable", "libshared.so", (PHDR, 0, 0), 0x30000,
     "x: allocated section `.hash' is in no loadable segment"),
    ("segment past the end of the file", "program", (PHDR, 1, 1), 0x7fffffff,
     "x: program header 1 lies past the end of the file"),
    ("segment's file size past the end", "libshared.so", (PHDR, 0, 4), 0xffffffff,
     "x: program header 0 lies past the end of the file"),
    ("file part larger than memory part", "program", (PHDR, 0, 5), 0, "x: program header 0 has bad addresses or sizes"),
    ("segment past the address space", "program", (PHDR, 0, 5), 0xffffffff,
     "x: program header 0 has bad addresses or sizes"),
    ("program header size", "program", (EHDR, 42, 2), 0x7fff,
     "x: bad size of the file header (52) or a program header (32767)"),
    ("file header size", "libshared.so", (EHDR, 40, 2), 0, "x: bad size of the file header (0) or a program header (32)"),
]
for title, name, (kind, a, b), value, text in COPY_CASES:
    patched(name, "x", lambda e: (u.phdr_field(e, a, b), 4, value) if kind == PHDR else (a, b, value))
    refused("strip: " + title, "strip", ["-o", "y", "x"], text, out="y", keep="x")
    refused("strip -g in place: " + title, "strip", ["-g", "x"], text, out="y", keep="x")

# A segment other than PT_LOAD over the file header and the code (the stack
# header moved there): only a loadable segment takes the headers, and the
# stripped program still runs.
e = u.elf(d.read("program"))
load = e.get_segment(0)
stack = [i for i, s in enumerate(e.iter_segments()) if s["p_type"] == "PT_GNU_STACK"][0]
patched("program", "x", *[lambda e, w=w, v=v: (u.phdr_field(e, stack, w), 4, v) for w, v in
                          [(0, 4), (1, 0), (2, load["p_vaddr"]), (3, load["p_paddr"]), (4, load["p_filesz"]),
                           (5, load["p_memsz"])]])
d.remove("y")
rc, _, err = d.tool("strip", "-o", "y", "x")
equal((rc, err), (0, ""), "strip of a note segment over the headers")
if check(d.exists("y"), "strip of a note segment over the headers: output"):
    os.chmod(d.p("y"), 0o755)
    equal(d.run("y"), (0, b"ok\n"), "the stripped program runs")
    types = [s["p_type"] for s in u.elf(d.read("y")).iter_segments()]
    equal(types, [s["p_type"] for s in u.elf(d.read("x")).iter_segments()], "the stripped program's segments")

# --- Scripts: the headers in a segment that is not loadable; the markers of
# the relro part in more than one statement.
d.write("note-headers.ld", "PHDRS { hd PT_NOTE FILEHDR PHDRS; }\n"
        "SECTIONS { . = 0x10000 + SIZEOF_HEADERS; .text : { *(.text) } :hd }\n")
refused("script: headers in a note segment", "lnk", ["-T", "note-headers.ld", "-o", "out", "program.o"],
        "lnk: out: segment 0 holds the headers and sections but is not loadable")
script = d.read("lnk-script-internal.ld").decode()
first = script.index(". = DATA_SEGMENT_ALIGN")
d.write("once.ld", script[:first] + script[script.index("\n", first):])
relro_end = [n for n, line in enumerate(script.splitlines()) if "DATA_SEGMENT_RELRO_END" in line][0]
lines = d.read("once.ld").decode().splitlines(True)
lines.insert(relro_end, lines[relro_end])
d.write("relro-twice.ld", "".join(lines))
rc, _, err = d.tool("lnk", "-T", "once.ld", "-z", "relro", "-o", "out", "program.o")
equal((rc, err), (0, ""), "the fixture's script with one DATA_SEGMENT_ALIGN")
for opts in ([], ["-z", "relro"]):
    refused("DATA_SEGMENT_RELRO_END twice %s" % opts, "lnk", ["-T", "relro-twice.ld", *opts, "-o", "out", "program.o"],
            "relro-twice.ld:%d: DATA_SEGMENT_RELRO_END used more than once\n" % (relro_end + 2))
refused("DATA_SEGMENT_ALIGN twice, -z relro", "lnk", ["-T", "lnk-script-internal.ld", "-z", "relro", "-o", "out",
                                                    "program.o"], "DATA_SEGMENT_ALIGN used more than once")

# --- Thread-local symbols of a link's inputs outside thread-local sections.
d.asm("tls-data.o", """
	.data
	.type loc_tls, @tls_object
loc_tls: .long 1
	.text
	.globl _start
_start:	blr
""")
d.asm("tls-global.o", "\t.data\n\t.globl glob_tls\n\t.type glob_tls, @tls_object\nglob_tls: .long 2\n")
patched("libshared.so", "libtls.so", lambda e: (u.symbol_at(e, ".dynsym", "get_var") + 12, 1, 0x16))
patched("program", "program-tls", lambda e: (u.symbol_at(e, ".symtab", "len") + 12, 1, 0x16))
for title, inputs, text in [
        ("local TLS symbol in .data", ["tls-data.o"], "tls-data.o: TLS symbol `loc_tls' is defined in section `.data'"),
        ("global TLS symbol in .data", ["program.o", "tls-global.o"],
         "tls-global.o: TLS symbol `glob_tls' is defined in section `.data', which is not thread-local"),
        ("dynamic TLS symbol in .text", ["program.o", "libtls.so"],
         "libtls.so: TLS symbol `get_var' is defined in section `.text', which is not thread-local"),
        ("executable's TLS symbol in .data", ["program-tls"],
         "program-tls: TLS symbol `len' is defined in section `.data', which is not thread-local")]:
    refused("lnk: " + title, "lnk", ["-o", "out", *inputs], text)
# An absolute TLS symbol in a link without a TLS segment keeps its value.
d.asm("tls-abs.o", "\t.text\n\t.globl _start\n_start:\tblr\nabs_tls = 12\n")
patched("tls-abs.o", "tls-abs-6.o", lambda e: (u.symbol_at(e, ".symtab", "abs_tls") + 12, 1, 0x06))
d.remove("out")
rc, _, err = d.tool("lnk", "-o", "out", "tls-abs-6.o")
equal((rc, err), (0, ""), "lnk: local absolute TLS symbol")

# An indirect function that nothing calls (as written, or the type of a
# damaged symbol): a static link has no PLT entry to write for it.
d.asm("ifunc.o", "\t.text\n\t.globl _start\n_start:\tblr\n\t.globl f\n\t.type f, @gnu_indirect_function\nf:\tblr\n")
patched("program", "program-ifunc", lambda e: (u.symbol_at(e, ".symtab", "_end") + 12, 1, 0x1a))
for name in ("ifunc.o", "program-ifunc"):
    d.remove("out")
    rc, _, err = d.tool("lnk", "-o", "out", name)
    equal((rc, err), (0, ""), "lnk: unused indirect function in " + name)

# --- Mergeable sections: contents past the end of the file; a reference to
# the zero padding between strings.
d.asm("merge.o", """
	.text
	.globl _start
_start:	lis 3, .LC0@ha
	la 3, .LC0@l(3)
	lis 4, .LC1@ha
	lwz 4, .LC1@l(4)
	.section .rodata.str1.1,"aMS",@progbits,1
.LC0:	.string "hello"
	.section .rodata.cst4,"aM",@progbits,4
.LC1:	.long 42
	.section .merged,"MS",@progbits,1
	.string "made here"
""")
patched("merge.o", "merge-cut.o", lambda e: (u.shdr_field(e, ".merged", 5), 4, 0xff00001d))
for flags in ([], ["-r"]):
    # Told as the input's fault before the output is laid out, where its
    # offsets would not fit.
    refused("merged section past the end of the file %s" % flags, "lnk", flags + ["-o", "out", "merge-cut.o"],
            "lnk: merge-cut.o: could not read contents of section `.merged'\n"
            "lnk: final link failed: File truncated\n".replace("lnk: ", u.BIN + "/lnk: "))
d.asm("padding.o", """
	.text
	.globl _start
_start:	blr
	.section .rodata.str1.4,"aMS",@progbits,1
	.p2align 2
	.string "a long string here"
	.section .rodata.pad,"aMS",@progbits,1
	.p2align 2
	.string "x"
	.byte 0
in_pad:	.byte 0
	.data
	.globl ref
ref:	.long in_pad
""")
d.remove("out")
rc, _, err = d.tool("lnk", "-o", "out", "padding.o")
if equal((rc, err), (0, ""), "lnk: reference into the padding between strings"):
    e = u.elf(d.read("out"))
    rodata = e.get_section_by_name(".rodata")
    ref = int.from_bytes(e.get_section_by_name(".data").data()[:4], "big")
    equal(rodata.data()[:24], b"a long string here\0\0x\0\0\0", "merged strings")
    equal(ref - rodata["sh_addr"], 18, "the padding reads as the empty string ending the first string")

# --- DWARF info sections with an alignment: the lookup does not pad them.
patched("program.o", "aligned.o", lambda e: (u.shdr_field(e, ".debug_info", 8), 4, 0xffffffff))
rc, out, err = d.tool("symtell", "-l", "aligned.o")
equal((rc, err), (0, ""), "symtell -l, aligned .debug_info")
equal(out.splitlines()[0], "00000000 T _start\t%s:6" % d.p("program.s"), "symtell -l, aligned .debug_info: line")
d.asm("calls.o", "\t.text\n\t.globl _start\n_start:\tbl nowhere\n", "-g")
patched("calls.o", "calls-aligned.o", lambda e: (u.shdr_field(e, ".debug_info", 8), 4, 12582913))
refused("lnk, aligned .debug_info", "lnk", ["-o", "out", "calls-aligned.o"],
        "calls.s:3: undefined reference to `nowhere'")

# --- XCOFF headers: the alignment powers of the optional header become
# shifts (at most 31, as a csect's); relocations that the file header says
# are not there.
u.xcoff_inputs(d)
XCOFF_HEADER_CASES = [
    # (title, offset in the executable, 16-bit value, text)
    (".text alignment", 64, 0xffff, "x: alignment power 65535 of .text in the optional header is out of range"),
    (".data alignment", 66, 32, "x: alignment power 32 of .data in the optional header is out of range"),
]
for title, at, value, text in XCOFF_HEADER_CASES:
    data = bytearray(d.read("xhello"))
    u.put(data, at, 2, value)
    d.write("x", bytes(data))
    refused("strip: " + title, "strip", ["-o", "y", "x"], text, out="y", keep="x")
    refused("lnk: " + title, "lnk", ["-o", "out", "x"], text)
    refused("lnk, XCOFF output: " + title, "lnk", ["--oformat", "aixcoff-rs6000", "-T", "aix.ld", "-o", "out", "x"],
            text)
    for prog, args in (("symtell", ["x"]), ("inspex", ["-h", "x"])):
        refused("%s: %s" % (prog, title), prog, args, text)
data = bytearray(d.read("xhello"))
u.put(data, 64, 2, 31)
d.write("x", bytes(data))
rc, out, err = d.tool("inspex", "-h", "x")
equal((rc, err), (0, ""), "inspex -h: .text alignment 31")
check(" 2**31\n" in out.split(".text", 1)[-1].split("\n", 1)[0] + "\n", "inspex -h: .text alignment 31: " + out)
data = bytearray(d.read("hello.o"))
u.put(data, 18, 2, 1)  # F_RELFLG
d.write("xrel.o", bytes(data))
warning = "xrel.o: warning: section .text has 2 relocations in a file flagged as having none"
for opt in ("-r", "-q"):
    refused("lnk %s of relocations flagged as none" % opt, "lnk", [opt, "-e", "0", "-o", "out", "xrel.o"],
            "Relocatable linking with relocations from format aixcoff-rs6000 (xrel.o) to format elf32-powerpc (out) "
            "is not supported")
rc, out, err = d.tool("inspex", "-r", "xrel.o")
equal((rc, err.count(warning)), (0, 1), "inspex -r of relocations flagged as none: " + err)
check("R_BR" in out and "R_TOC" in out, "inspex -r of relocations flagged as none: " + out)

# --- Line numbers at the limits of their type: every walk over source lines
# ends, and only the file's own lines are shown.
d.write("src.c", "int a;\nint b;\n")
for line in (0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff):
    d.asm("big.o", '\t.file 1 "src.c"\n\t.text\n\t.globl f\nf:\n\t.loc 1 1\n\tnop\n\t.loc 1 %d\n\tblr\n' % line)
    for args in (["-S", "-d"], ["-S", "--file-start-context", "-d"], ["-l", "-S", "-d"]):
        rc, out, err = d.tool("inspex", *args, "big.o", timeout=20)
        what = "inspex %s, line %#x" % (" ".join(args), line)
        equal((rc, err), (0, ""), what)
        equal((out.count("int a;\n"), out.count("int b;")), (1, 0), what + ": source lines")
        if "-l" in args:
            check("src.c:%d\n" % line in out, what + ": " + out)
    rc, out, err = d.tool("symtell", "-l", "big.o", timeout=20)
    equal((rc, err, out.endswith("src.c:1\n")), (0, "", True), "symtell -l, line %#x: %s" % (line, out))

# --- Thread-local accesses of every model to a symbol nothing defines, in a
# position-independent executable (whose rewrite makes them local-exec) and
# a shared object: the undefined reference is the one message, and a link
# told to ignore it writes no dynamic relocation without a symbol.  An
# offset in the module's own block, which nothing at run time gives for
# such a symbol, is unresolvable even then.
d.asm("tls-other.o", '\t.section .tbss,"awT",@nobits\n\t.globl other\nother:\t.space 4\n')
TLS_MODELS = [
    ("general dynamic", "addi 3,30,tv@got@tlsgd\n\tbl __tls_get_addr(tv@tlsgd)"),
    ("general dynamic, old call", "addi 3,30,tv@got@tlsgd\n\tbl __tls_get_addr"),
    ("local dynamic", "addi 3,30,tv@got@tlsld\n\tbl __tls_get_addr(tv@tlsld)\n\taddi 3,3,tv@dtprel@l"),
    ("initial exec", "lwz 9,tv@got@tprel(30)\n\tadd 3,9,tv@tls"),
    ("local exec", "addis 9,2,tv@tprel@ha\n\taddi 3,9,tv@tprel@l"),
]
for title, code in TLS_MODELS:
    d.asm("tls-undef.o", "\t.text\n\t.globl g\ng:\t%s\n\tblr\n" % code)
    refused("lnk -pie, %s access to an undefined symbol" % title, "lnk", ["-pie", "-e", "g", "-o", "out",
                                                                          "tls-undef.o", "tls-other.o"],
            "undefined reference to `tv'")
    for opts in (["-pie", "--unresolved-symbols=ignore-all"], ["-shared"]):
        what = "lnk %s, %s access to an undefined symbol" % (" ".join(opts), title)
        d.remove("out")
        rc, _, err = d.tool("lnk", *opts, "-e", "g", "-o", "out", "tls-undef.o", "tls-other.o")
        if title == "local dynamic":
            equal((rc, err, d.exists("out")), (1, u.BIN + "/lnk: tls-undef.o(.text+0xa): unresolvable "
                                               "R_PPC_DTPREL16_LO relocation against symbol `tv'\n", False), what)
            continue
        equal((rc, err), (0, ""), what)
        if d.exists("out"):
            e = u.elf(d.read("out"))
            dynsym = e.get_section_by_name(".dynsym")
            count = dynsym.num_symbols() if dynsym else 0
            for sec in e.iter_sections():
                if sec["sh_type"] == "SHT_RELA":
                    bad = [r["r_info_sym"] for r in sec.iter_relocations() if r["r_info_sym"] >= count]
                    equal(bad, [], what + ": symbols of " + sec.name)

# --- A thread-local marker on an instruction that no thread-pointer form
# replaces: the link reports the place and fails.
d.asm("tlsmark.o", "\t.section .tbss,\"awT\",@nobits\n\t.globl x\nx:\t.space 4\n\t.text\n\t.globl _start\n"
      "_start:\tlwz 9, x@got@tprel(30)\n\t.reloc ., R_PPC_TLS, x\n\tnop\n\tblr\n")
refused("lnk: thread-local marker on a nop", "lnk", ["-o", "out", "tlsmark.o"],
        "tlsmark.o(.text+0x4): R_PPC_TLS reloc against `x': error 7\n")

# --- Groups whose entries a copy could not write back: a section the group
# names that is not marked as a member, and a group that no section claims
# (the hash table of a shared object made one).
d.asm("comdat.o", "\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.globl f\nf:\tblr\n"
      "\t.section .data.f,\"awG\",@progbits,f,comdat\n\t.long 1\n")
e = u.elf(d.read("comdat.o"))
unflag = [lambda e, s=s: (u.shdr_field(e, s.name, 2), 4, s["sh_flags"] & ~0x200)
          for s in e.iter_sections() if s["sh_flags"] & 0x200]
patched("comdat.o", "unmarked.o", *unflag)
patched("libshared.so", "hashgroup.so", lambda e: (u.shdr_field(e, ".hash", 1), 4, 17))
GROUP_CASES = [
    # (title, file, messages about "@", the file)
    ("group member not marked as one", "unmarked.o",
     ["@: section `.text.f' in group [.group] is not marked as a member of a group"]),
    ("hash table made a group", "hashgroup.so", ["@: section `.text' in group [.hash] is not marked as a member of a group"]),
]

# The other half, and every other damaged group table: each section marked
# as a member must be named by exactly one group, once, and a group names
# only sections that can be members.  Two groups, grp1 of .text.g and
# .data.g and grp2 of .text.h, are damaged one way at a time.
d.asm("groups.o", "\t.section .text.g,\"axG\",@progbits,grp1,comdat\n\t.globl gf\ngf:\tblr\n"
      "\t.section .data.g,\"awG\",@progbits,grp1,comdat\n\t.long 1\n"
      "\t.section .text.h,\"axG\",@progbits,grp2,comdat\n\t.globl hf\nhf:\tblr\n\t.long hf\n")
e = u.elf(d.read("groups.o"))
index = {s.name: i for i, s in enumerate(e.iter_sections())}
GRP1 = e.get_section_by_name("grp1")


def entry(k, value):
    """Entry K of grp1 (0 the flag word) set to VALUE."""
    return lambda e: (GRP1["sh_offset"] + 4 * k, 4, value)


def grp1_field(word, value):
    return lambda e: (u.shdr_field(e, "grp1", word), 4, value)


UNCLAIMED = "no group info for section .text.g"
for title, change, texts in [
        ("entry naming section 0", entry(1, 0), ["unknown [0] section `' in group [grp1]", UNCLAIMED]),
        ("entry out of range", entry(1, 999), ["invalid SHT_GROUP entry", UNCLAIMED]),
        ("group naming itself", entry(1, index["grp1"]), ["section `grp1' in group [grp1] is a group section",
                                                          UNCLAIMED]),
        ("group naming the other group", entry(1, index["grp2"]),
         ["section `grp2' in group [grp1] is a group section", UNCLAIMED]),
        ("group naming a member of the other group", entry(1, index[".text.h"]),
         ["section `.text.h' in group [grp2] is also in group [grp1]", UNCLAIMED]),
        ("group naming a member twice", entry(2, index[".text.g"]),
         ["section `.text.g' is named more than once in group [grp1]", "no group info for section .data.g"]),
        ("group naming the symbol table", entry(1, index[".symtab"]),
         ["unknown [2] section `.symtab' in group [grp1]", UNCLAIMED]),
        ("group size not a multiple of 4", grp1_field(5, 10), ["group section `grp1' has size 0xa and entry size 0x4"]),
        ("group of a flag word only", grp1_field(5, 4), ["group section `grp1' has size 0x4 and entry size 0x4"]),
        ("group entry size 8", grp1_field(9, 8), ["group section `grp1' has size 0xc and entry size 0x8"]),
        ("group signature outside a symbol table", grp1_field(6, index[".text.g"]),
         ["sh_link [%d] in section `grp1' is incorrect" % index[".text.g"]]),
        ("group signature past the symbol table", grp1_field(7, 999), ["sh_info [999] in section `grp1' is incorrect"]),
        ("members of a group that is not one", grp1_field(1, 1), [UNCLAIMED, "no group info for section .data.g"]),
]:
    name = patched("groups.o", "groups-%s.o" % title.replace(" ", "-"), change)
    GROUP_CASES.append((title, name, ["@: %s\n" % t for t in texts]))
# Each fault is reported once, though the linker looks at an input both
# when it opens it and when it loads it.
for title, name, texts in GROUP_CASES:
    d.write("x", d.read(name))
    in_x = [t.replace("@", "x") for t in texts]
    in_name = [t.replace("@", name) for t in texts]
    once = len(texts) == len(set(texts))
    refused("strip: " + title, "strip", ["-o", "y", "x"], in_x, out="y", keep="x", once=once)
    refused("strip -g in place: " + title, "strip", ["-g", "x"], in_x, out="y", keep="x", once=once)
    refused("lnk -r: " + title, "lnk", ["-r", "-o", "out", name], in_name, once=once)
    refused("lnk: " + title, "lnk", ["-o", "out", name], in_name, once=once)
    refused("symtell: " + title, "symtell", [name], in_name, once=once)
    refused("inspex: " + title, "inspex", ["-h", name], in_name, once=once)
# The undamaged groups copy and read back.
rc, _, err = d.tool("lnk", "-r", "-o", "out", "groups.o")
equal((rc, err), (0, ""), "lnk -r of two groups")
equal(d.tool("symtell", "out")[0::2], (0, ""), "symtell of the copy of two groups")

# --- Section headers no ELF file has: a second symbol table (of either
# kind, or of extended section indexes), a third relocation section for one
# section.  The file is not read as ELF.
d.asm("tables.o", "\t.text\n\t.globl f\nf:\tbl g\n\tblr\n\t.data\n\t.long f\n"
      "\t.section .sdata,\"aw\"\n\t.long g\n")


def header_copy(source, target):
    """The section header of SOURCE written over TARGET's."""
    def change(e):
        e.stream.seek(u.shdr_field(e, source, 0))
        header = e.stream.read(40)
        return u.shdr_field(e, target, 0), 40, int.from_bytes(header, "big")
    return change


def shndx_of_symtab(name):
    """Section NAME made a table of extended indexes for .symtab."""
    return [lambda e: (u.shdr_field(e, name, 1), 4, 18),
            lambda e: (u.shdr_field(e, name, 6), 4, [s.name for s in e.iter_sections()].index(".symtab"))]


for title, name, changes in [
        ("second symbol table", "tables.o", [header_copy(".symtab", ".rela.text")]),
        ("second dynamic symbol table", "libshared.so", [header_copy(".dynsym", ".hash")]),
        ("second table of extended indexes", "tables.o", shndx_of_symtab(".sdata") + shndx_of_symtab(".bss")),
        ("third relocation section of a section", "tables.o",
         [header_copy(".rela.text", ".rela.data"), header_copy(".rela.text", ".rela.sdata")])]:
    patched(name, "x", *changes)
    what = "x: File format not recognized"
    for prog, args in [("symtell", ["x"]), ("symtell", ["-D", "x"]), ("inspex", ["-h", "x"]), ("inspex", ["-t", "x"])]:
        refused("%s %s: %s" % (prog, args[0], title), prog, args, what)
    refused("strip: " + title, "strip", ["-o", "y", "x"], what, out="y", keep="x")
    refused("strip -g in place: " + title, "strip", ["-g", "x"], what, out="y", keep="x")
    for opts in (["-r"], []):
        refused("lnk %s: %s" % (opts, title), "lnk", opts + ["-o", "out", "x"], "x: file not recognized: " + what[3:])


# --- Sections the headers promise and the file does not hold: an object
# cut short in its string table, and sections moved past the end of the
# file.  Every reader of the section (symbols, their names, relocations,
# debugging sections) tells the file truncated and the run fails; nothing
# is listed with names lost or lines dropped in silence.
d.asm("two.o", "\t.text\n\t.globl alpha\nalpha: blr\n\t.globl beta\nbeta: blr\n")
whole = d.read("two.o")
d.write("cut-strings.o", whole[:u.elf(whole).get_section_by_name(".strtab")["sh_offset"] + 9])
d.remove("cut.a")
equal(d.tool("bale", "rcS", "cut.a", "cut-strings.o")[0::2], (0, ""), "bale rcS of the cut object")
SYMBOL_READERS = [("symtell", []), ("symtell", ["-a"]), ("inspex", ["-t"]), ("inspex", ["-d"]), ("inspex", ["-r"])]
LINE_READERS = [("symtell", ["-l"]), ("inspex", ["-S"]), ("inspex", ["-l", "-d"])]
for title, name, section, readers in [
        ("string table cut short", "two.o", None, SYMBOL_READERS),
        ("string table", "program.o", ".strtab", SYMBOL_READERS),
        ("symbol table", "program.o", ".symtab", SYMBOL_READERS),
        ("dynamic string table", "libshared.so", ".dynstr", [("symtell", ["-D"]), ("inspex", ["-T"]),
                                                             ("inspex", ["-R"])]),
        ("dynamic symbol table", "libshared.so", ".dynsym", [("symtell", ["-D"]), ("inspex", ["-T"]),
                                                             ("inspex", ["-R"])]),
        ("debugging line relocations", "program.o", ".rela.debug_line", LINE_READERS + [("inspex", ["-W"])]),
        ("debugging information relocations", "program.o", ".rela.debug_info", LINE_READERS),
        ("debugging lines", "program.o", ".debug_line", LINE_READERS + [("inspex", ["-W"])]),
        ("debugging information", "program.o", ".debug_info", LINE_READERS + [("inspex", ["-W"])]),
        ("debugging abbreviations", "program.o", ".debug_abbrev", LINE_READERS + [("inspex", ["-W"])])]:
    if section is None:
        d.write("x", d.read("cut-strings.o"))
    else:
        patched(name, "x", lambda e: (u.shdr_field(e, section, 4), 4, 0x7fff0000))
    for prog, opts in readers:
        refused("%s %s: %s" % (prog, " ".join(opts), title), prog, opts + ["x"], "%s: x: File truncated\n" % prog,
                once=True)
    if readers is SYMBOL_READERS:
        refused("strip: " + title, "strip", ["-o", "y", "x"], "strip:x: File truncated\n", out="y", keep="x")
        refused("strip -g in place: " + title, "strip", ["-g", "x"], "strip:x: File truncated\n", out="y", keep="x")
        refused("lnk -r: " + title, "lnk", ["-r", "-o", "out", "x"], "x: could not read symbols: File truncated\n")
refused("balemap of an archive of a cut object", "balemap", ["cut.a"], "balemap: cut.a: File truncated\n",
        keep="cut.a")


# --- A version definition without auxiliary entries has no name: the
# listing says so, and a link against the library refuses its symbols.
d.asm("ver.o", "\t.text\n\t.globl f\n\t.type f, @function\nf:\tblr\n\t.globl g\ng:\tblr\n")
d.write("ver.map", "V1 { global: f; local: *; };\nV2 { global: g; } V1;\n")
d.link("libver.so", "-shared", "-soname", "libver.so", "--version-script", "ver.map", "ver.o")
d.asm("usever.o", "\t.text\n\t.globl _start\n_start:\tbl f\n\tbl g\n")


def second_verdef_count(e):
    verdef = e.get_section_by_name(".gnu.version_d")
    first = verdef["sh_offset"]
    return first + int.from_bytes(d.read("libver.so")[first + 16:first + 20], "big") + 6, 2, 0


patched("libver.so", "libver0.so", second_verdef_count)
rc, out, err = d.tool("inspex", "-p", "libver0.so")
equal((rc, err, ("Version definitions:" + out.partition("Version definitions:")[2]).splitlines()[:4]),
      (0, "", ["Version definitions:", "1 0x01 0x09cc476f libver.so", "2 0x00 0x00000591 <corrupt>",
               "3 0x00 0x00000592 V2"]), "inspex -p of a version definition without a name")
refused("lnk against a version definition without a name", "lnk", ["-o", "out", "usever.o", "libver0.so"],
        "libver0.so: f: invalid version 2 (max 3)\n")

# --- Damaged assembler sources: a thread-local operand whose expression
# leaves no symbol; a local label's number past a long.
SOURCE_CASES = [
    # (title, source, status, text)
    ("thread-local operand without a symbol", "\t.text\n\tlwz 3,-shared@got@tprel(3)\n", 1,
     "in.s:2: Error: can't resolve `0' {*ABS* section} - `shared' {*UND* section}\n"
     "in.s:2: Error: expression too complex\n"),
    ("local label number past a long", "\t.text\n\tbl .L99999999999999999999999$pb\n", 0, ""),
]
for title, source, status, text in SOURCE_CASES:
    d.write("in.s", source)
    d.remove("out")
    rc, _, err = d.tool("anvil", "-o", "out", "in.s")
    equal((rc, err), (status, "in.s: Assembler messages:\n" + text if text else ""), "anvil: " + title)
    check(d.exists("out") == (status == 0), "anvil: %s: output" % title)

finish()
