"""Failed links: the exact messages, exit status 1, and no output file left
behind; and the few problems that only warn."""

import lnkutil as u

d = u.Dir()
d.asm("main.o", """
	.text
	.globl _start
_start:
	bl helper
	li 0, 1
	sc
""")
d.asm("helper.o", """
	.text
	.globl helper
helper:
	li 3, 42
	blr
""")
d.asm("undef.o", """
	.text
	.globl _start
_start:
	bl missing
	lis 3, other@ha
	lwz 3, other@l(3)
""")
d.asm("xref.o", """
	.text
	.globl _start
_start:
	bl helper
	.section .text.b,"ax",@progbits
	.globl in_b
in_b:
	blr
""")

d.asm("gotuse.o", """
	.text
	.globl f
f:	lwz 3, v@got(30)
	.data
	.globl v
v:	.long 0
	.section .tdata,"awT",@progbits
	.globl t
t:	.long 1
""")

d.asm("sda.o", """
	.text
	.globl _start
_start:
	lwz 3, x@sdarel(13)
	.section .sdata,"aw"
x:	.long 1
""")

# GOT relocations that name no symbol, the value in the addend, as .reloc
# writes them: no GOT entry holds an addend.
GOTNS = ["GOT16", "GOT16_HA", "GOT16_LO", "GOT_TLSGD16", "GOT_TLSLD16_HI", "GOT_TPREL16_HA", "GOT_DTPREL16_LO"]
d.asm("gotns.o", "\t.text\n\t.globl _start\n_start:\n" +
      "".join("\tlwz 3, 0(30)\n\t.reloc .-2, R_PPC_%s, 0x1234\n" % t for t in GOTNS) +
      "\t.section .tdata,\"awT\",@progbits\n\t.long 1\n")
GOTNS_ERR = "".join("lnk: " + "gotns.o(.text+0x%x): R_PPC_%s relocation without a symbol cannot have a GOT entry\n" %
                    (4 * i + 2, t) for i, t in enumerate(GOTNS)) + "lnk: " + "final link failed: Bad value\n"
# Small-data offsets of a number from a base the output section decides,
# which a number has none of.
d.asm("sdans.o", "\t.text\n\t.globl _start\n_start:\n\tlwz 3, 0(0)\n\t.reloc .-4, R_PPC_EMB_SDA21, 0x1234\n"
      "\tlwz 3, 0(13)\n\t.reloc .-2, R_PPC_EMB_RELSDA, 0x1234\n")

d.write("syntax.ld", "SECTIONS\n{\n  .text : { *(.text) }\n  = 3;\n}\n")
d.write("include-self.ld", "INCLUDE include-self.ld\n")
d.write("include-missing.ld", "SECTIONS { .text : { *(.text) } }\nINCLUDE nowhere.ld\n")
d.write("deep.ld", "x = " + "(" * 5000 + "1" + ")" * 5000 + ";\n")
d.write("full.ld", "MEMORY { rom : ORIGIN = 0, LENGTH = 8 }\n"
        "SECTIONS { .text : { *(.text) } > rom  /DISCARD/ : { *(*) } }\n")
d.write("discard.ld", "SECTIONS { .text : { *(.text) } /DISCARD/ : { *(*) } }\n")
d.write("overflow2.ld", "MEMORY { rom : ORIGIN = 0x100, LENGTH = 0x10 }\n"
        "SECTIONS { .a : { main.o(.text) } > rom  .b : { helper.o(.text) } > rom\n"
        "  /DISCARD/ : { *(*) } }\n")
d.write("overlap.ld", "SECTIONS { .a 0x1000 : { main.o(.text) } .b 0x1004 : { helper.o(.text) }\n"
        "  /DISCARD/ : { *(*) } }\n")
d.write("assert.ld", "SECTIONS { .text : { *(.text) } ASSERT (SIZEOF (.text) < 4, \"text too big\") }\n")
d.write("noregion.ld", "MEMORY { rom : ORIGIN = 0, LENGTH = 1K }\nSECTIONS { .text : { *(.text) } }\n")
d.write("nocross2.ld", "SECTIONS { .a : { xref.o(.text) } .b : { helper.o(.text) } }\n"
        "NOCROSSREFS (.a .b)\n")
d.write("dup.ver", "V1 { global: helper; };\nV1 { global: other; };\n")
d.write("anon.ver", "{ global: helper; };\nV1 { global: other; };\n")
d.write("dep.ver", "V1 { global: helper; } V2;\n")
d.write("badver.ver", "V1 { global: helper }\n")
d.write("nosda.ld", "SECTIONS { .text : { *(.text) } .sdata : { *(.sdata) } }\n")

P = "lnk: "
UNDEF = ("undef.o: In function `_start':\n(.text+0x0): undefined reference to `missing'\n"
         "undef.o: In function `_start':\n(.text+0x6): undefined reference to `other'\n"
         "undef.o: In function `_start':\n(.text+0xa): undefined reference to `other'\n")

# (arguments, standard error); every case fails with status 1 and leaves
# no file "out".
FATAL = [
    ([], P + "no input files\n"),
    (["-o"], P + "unrecognized option '-o'\n" + P + "use the --help option for usage information\n"),
    (["--no-such-option", "main.o"],
     P + "unrecognized option '--no-such-option'\n" + P + "use the --help option for usage information\n"),
    (["-m"], P + "missing argument to -m\n"),
    (["-m", "elf32nowhere", "main.o"],
     P + "unrecognised emulation mode: elf32nowhere\nSupported emulations: elf32ppc elf32ppclinux elf32ppcsim\n"),
    (["-r", "--shared", "main.o"], P + "-r and -shared may not be used together\n"),
    (["-F", "lib.so", "main.o"], P + "-F may not be used without -shared\n"),
    (["-f", "lib.so", "main.o"], P + "-f may not be used without -shared\n"),
    (["--sysroot=/opt/root", "main.o"], P + "this linker was not configured to use sysroots\n"),
    (["main.o", "absent.o"], P + "cannot find absent.o: No such file or directory\n"),
    (["main.o", "-lnothere"], P + "cannot find -lnothere\n"),
    (["-o", "no/such/dir/out", "main.o", "helper.o"],
     P + "cannot open output file no/such/dir/out: No such file or directory\n"),
    (["-o", "helper.o", "main.o", "helper.o"], P + "input file 'helper.o' is the same as output file\n"),
    (["-Map", "no/such/dir/map", "main.o", "helper.o"],
     P + "cannot open map file no/such/dir/map: No such file or directory\n"),
    (["-Ttext", "zz", "main.o"], P + "invalid hex number `zz'\n"),
    (["--section-start", ".text:0x100", "main.o"], P + "invalid argument to option \"--section-start\"\n"),
    (["--section-start", "=0x100", "main.o"], P + "missing argument(s) to option \"--section-start\"\n"),
    (["--section-start", ".text=0x1g", "main.o"], P + "invalid hex number `0x1g'\n"),
    (["undef.o"], UNDEF),
    (["main.o", "helper.o", "main.o"],
     "main.o: In function `_start':\n(.text+0x0): multiple definition of `_start'\n"
     "main.o:(.text+0x0): first defined here\n"),
    (["-T", "syntax.ld", "main.o"], "lnk:syntax.ld:4: syntax error\n"),
    (["--defsym", "a=1+", "main.o"], "lnk:--defsym a=1+: syntax error\n"),
    (["-T", "include-self.ld", "main.o"], ":includes nested too deeply\n"),
    (["-T", "include-missing.ld", "main.o"],
     P + "cannot open linker script file nowhere.ld: No such file or directory\n"),
    (["-T", "absent.ld", "main.o"], P + "cannot open linker script file absent.ld: No such file or directory\n"),
    # A script that does not define the small-data base: the relocation is
    # unresolvable, also when unused sections are collected.
    (["-T", "nosda.ld", "sda.o"], P + "sda.o(.text+0x2): unresolvable R_PPC_SDAREL16 relocation against symbol `x'\n"),
    (["-T", "nosda.ld", "--gc-sections", "-e", "_start", "sda.o"],
     P + "sda.o(.text+0x2): unresolvable R_PPC_SDAREL16 relocation against symbol `x'\n"),
    # Tried as a script, an endless device stops at its first zero byte.
    (["main.o", "/dev/zero"], "/dev/zero: file not recognized: File format not recognized\n"),
    (["-T", "deep.ld", "main.o"], "lnk:deep.ld:1: memory exhausted\n"),
    (["-T", "full.ld", "main.o", "helper.o"], P + "out section `.text' will not fit in region `rom'\n"),
    # The GOT and the TLS sections discarded too.
    (["-shared", "-T", "discard.ld", "gotuse.o"],
     "`v' referenced in section `.text' of gotuse.o: defined in discarded section `.data' of gotuse.o\n"),
    (["-T", "overflow2.ld", "main.o", "helper.o"],
     P + "out section `.b' will not fit in region `rom'\n" + P + "region `rom' overflowed by 4 bytes\n"),
    (["-T", "overlap.ld", "main.o", "helper.o"],
     P + "section .b loaded at [0000000000001004,000000000000100b] overlaps section .a loaded at "
     "[0000000000001000,000000000000100b]\n"
     + P + "out: section .b vma 0x1004 overlaps previous sections\n"),
    (["-T", "assert.ld", "main.o", "helper.o"], P + "text too big\n"),
    (["-T", "noregion.ld", "main.o"], P + "error: no memory region specified for loadable section `.text'\n"),
    (["-T", "nocross2.ld", "xref.o", "helper.o"],
     "xref.o: In function `_start':\n(.text+0x0): prohibited cross reference from .a to `helper' in .b\n"),
    (["--shared", "--version-script", "dup.ver", "helper.o"], P + "duplicate version tag `V1'\n"),
    (["--shared", "--version-script", "anon.ver", "helper.o"],
     P + "anonymous version tag cannot be combined with other version tags\n"),
    (["--shared", "--version-script", "dep.ver", "helper.o"], P + "unable to find version dependency `V2'\n"),
    (["--shared", "--version-script", "badver.ver", "helper.o"], "lnk:badver.ver:1: syntax error in VERSION script\n"),
    (["--fatal-warnings", "-e", "nosuch", "main.o", "helper.o"],
     P + "warning: cannot find entry symbol nosuch; defaulting to 0000000001800054\n"),
    # Whatever the output.
    (["gotns.o"], GOTNS_ERR),
    (["-pie", "gotns.o"], GOTNS_ERR),
    (["-shared", "gotns.o"], GOTNS_ERR),
    (["sdans.o"],
     P + "sdans.o: the target (*UND*) of a R_PPC_EMB_SDA21 relocation is in the wrong output section (*UND*)\n"
     + P + "sdans.o: the target (*UND*) of a R_PPC_EMB_RELSDA relocation is in the wrong output section (*UND*)\n"
     + P + "final link failed: Bad value\n"),
    (["-t", "undef.o"], P + "mode elf32ppc\nundef.o\n" + UNDEF
     + P + "link errors found, deleting executable `out'\n"),
]

for args, want in FATAL:
    rc, out, err = d.lnk(*(["-o", "out"] if "-o" not in args else []), *args)
    what = "lnk " + " ".join(args)
    if args and args[0] == "-t":
        err = out + err
    u.equal((rc, err), (1, want), what)
    u.check(not d.exists("out"), what + ": output left behind")

# A failed link removes a file that was there before it.
d.write("out", "old contents")
rc, out, err = d.lnk("-o", "out", "undef.o")
u.equal((rc, err, d.exists("out")), (1, UNDEF, False), "failed link removes the old output")

# The same error with --noinhibit-exec keeps the output and succeeds.
rc, out, err = d.lnk("--noinhibit-exec", "-o", "out", "undef.o")
u.equal((rc, err, d.exists("out")), (0, UNDEF, True), "--noinhibit-exec keeps the output")

# Warnings that do not change the result.
rc, out, err = d.lnk("-o", "warned", "-e", "nosuch", "main.o", "helper.o")
u.equal((rc, err, d.exists("warned")),
        (0, P + "warning: cannot find entry symbol nosuch; defaulting to 0000000001800054\n", True),
        "missing entry symbol warns")
rc, out, err = d.lnk("-o", "warned2", "--no-check-sections", "-T", "noregion.ld", "main.o", "helper.o")
u.equal((rc, err), (0, P + "warning: no memory region specified for loadable section `.text'\n"),
        "missing region only warns without section checking")

# With a script that defines no small-data base and no entry, collecting
# unused sections removes everything: the base symbol the relocation scan
# looked up is never defined and is left out of the output.
rc, out, err = d.lnk("-o", "empty", "-T", "nosda.ld", "--gc-sections", "sda.o")
u.equal((rc, err, d.exists("empty")), (0, "", True), "an undefined small-data base no longer aborts")

# Commons and warning sections.
d.asm("c1.o", ".comm cvar, 4, 4\n.text\n.globl _start\n_start: bl warned_fn\n")
d.asm("c2.o", ".comm cvar, 8, 8\n")
d.asm("c3.o", ".data\n.p2align 2\n.globl cvar\ncvar: .long 1\n")
d.asm("wf.o", ".text\n.globl warned_fn\nwarned_fn: blr\n"
      ".section .gnu.warning.warned_fn\n.ascii \"warned_fn is deprecated\"\n")
WARNED = "c1.o: In function `_start':\n(.text+0x0): warning: warned_fn is deprecated\n"
for files, want in ((["c1.o", "c2.o"], "c2.o: warning: common of `cvar' overriding smaller common\n"
                                       "c1.o: warning: smaller common is here\n"),
                    (["c1.o", "c3.o"], "c3.o: warning: definition of `cvar' overriding common\n"
                                       "c1.o: warning: common is here\n"),
                    (["c3.o", "c1.o"], "c1.o: warning: common of `cvar' overridden by definition\n"
                                       "c3.o: warning: defined here\n")):
    rc, out, err = d.lnk("--warn-common", "-o", "common", *files, "wf.o")
    u.equal((rc, err), (0, want + WARNED), "--warn-common " + " ".join(files))

# A version banner with no input is a success; the banner names the program.
rc, out, err = d.lnk("-v")
u.equal((rc, err), (0, ""), "-v without inputs")
u.check(out.startswith("VEXA lnk (VEXA Lathe) "), "-v banner: %r" % out)

u.finish()
