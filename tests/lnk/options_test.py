"""The command line: --help and the other printing options, response
files, the argument rewrites, emulation choice, the script and trace
reports, and options whose effect shows in the output."""

import os

import lnkutil as u
from lnkutil import sections, symbols

d = u.Dir()
d.asm("main.o", """
	.text
	.globl _start
_start:
	bl helper
	.data
	.long 1
""")
d.asm("helper.o", ".text\n\t.globl helper\nhelper:\tblr\n")

# ---- --help --------------------------------------------------------------------
rc, out, err = d.lnk("--help")
u.equal((rc, err), (0, ""), "--help status")
lines = out.split("\n")
u.equal(lines[:11], [
    "Usage: lnk [options] file...",
    "Options:",
    "  -a KEYWORD                  Shared library control for HP/UX compatibility",
    "  -A ARCH, --architecture ARCH",
    "                              Set architecture",
    "  -b TARGET, --format TARGET  Specify target for following input files",
    "  -c FILE, --mri-script FILE  Read MRI format linker script",
    "  -d, -dc, -dp                Force common symbols to be defined",
    "  -e ADDRESS, --entry ADDRESS Set start address",
    "  -E, --export-dynamic        Export all dynamic symbols",
    "  --no-export-dynamic         Undo the effect of --export-dynamic",
], "--help head")
for want in (
        "  --default-script FILE, -dT  Read default linker script",
        "  -N, --omagic                Do not page align data, do not make text readonly",
        "  --unique[=SECTION]          Don't merge input [SECTION | orphan] sections",
        "  --sort-common[=ascending|descending]",
        "  --sysroot=<DIRECTORY>       Override the default sysroot location",
        "  -pie, --pic-executable      Create a position independent executable",
        "  --allow-shlib-undefined     Allow unresolved references in shared libaries",
        "  --unresolved-symbols=<method>\n                              How to handle unresolved symbols.  <method> is:\n"
        "                                ignore-all, report-all, ignore-in-object-files,\n"
        "                                ignore-in-shared-libs",
        "  --no-as-needed              Always set DT_NEEDED for dynamic libraries mentioned on\n"
        "                                the command line",
        "  @FILE                       Read options from FILE",
        "lnk: supported emulations: elf32ppc elf32ppclinux elf32ppcsim",
        "lnk: emulation specific options:\nelf32ppc elf32ppclinux elf32ppcsim: \n  --build-id[=STYLE]          Generate build ID note",
        "  -z max-page-size=SIZE       Set maximum page size to SIZE",
        "  --bss-plt                   Force old-style BSS PLT.",
):
    u.check(want in out, "--help shows %r" % want)
for hidden in ("--add-needed", "--noinhibit_exec", "--sort_common", "--dll-verbose"):
    u.check(hidden + " " not in out and hidden + "\n" not in out, "--help hides " + hidden)
u.check(out.split("\n")[-2].startswith("Report bugs to "), "--help ends with the report line")

rc, out, err = d.lnk("--version")
u.check(rc == 0 and out.startswith("VEXA lnk (VEXA Lathe) ") and "\n" in out and err == "", "--version")
rc, out, err = d.lnk("-V")
u.check(rc == 0 and "  Supported emulations:\n   elf32ppc\n   elf32ppclinux\n   elf32ppcsim\n" in out, "-V: %r" % out)
rc, out, err = d.lnk("--target-help")
u.check(rc == 0 and out.startswith("elf32ppc elf32ppclinux elf32ppcsim: \n  --build-id[=STYLE]"), "--target-help")

# ---- Argument handling ---------------------------------------------------------
# A response file; -omagic is -o with the value "magic"; -lNAME is never an
# abbreviation of a long option; "-G" alone means --shared.
d.write("args.rsp", "-o rsp-out\nmain.o helper.o\n")
rc, out, err = d.lnk("@args.rsp")
u.equal((rc, err, d.exists("rsp-out")), (0, "", True), "response file")
rc, out, err = d.lnk("-omagic", "main.o", "helper.o")
u.equal((rc, d.exists("magic")), (0, True), "-omagic names the output magic")
d.asm("libo.o", ".text\n\t.globl helper\nhelper:\tblr\n")
d.archive("libomagic.a", "libo.o")
rc, out, err = d.lnk("-o", "lo", "main.o", "-L.", "-lomagic")
u.equal((rc, err), (0, ""), "-lomagic is a library")
# The same from a response file (its texts rewritten are no leak).
d.write("lib.rsp", "-o lo2 main.o -L. -lomagic\n")
rc, out, err = d.lnk("@lib.rsp")
u.equal((rc, err), (0, ""), "-lomagic from a response file")
rc, out, err = d.lnk("-o", "g.so", "-G", "helper.o")
u.equal((rc, d.elf("g.so").header.e_type), (0, "ET_DYN"), "-G alone builds a shared object")
rc, out, err = d.lnk("-o", "g8", "-G", "8", "main.o", "helper.o")
u.equal((rc, d.elf("g8").header.e_type), (0, "ET_EXEC"), "-G with a size")
rc, out, err = d.lnk("--sysroot=", "-o", "sr", "main.o", "helper.o")
u.equal((rc, err), (0, ""), "an empty --sysroot= is accepted")
# Many spare dynamic tags are made at once (one copy each was quadratic).
sizes = []
for n in ("0", "200000"):
    rc, out, err = d.lnk("-o", "sp.so", "-shared", "--spare-dynamic-tags", n, "helper.o")
    sizes.append((rc, err, u.sections(d.elf("sp.so"))[".dynamic"][1]))
u.equal(sizes[1], (0, "", sizes[0][2] + 200000 * 8), "--spare-dynamic-tags 200000")

# ---- Emulations -------------------------------------------------------------
rc, out, err = d.lnk("-t", "-m", "elf32ppcsim", "-m", "elf32ppc", "-o", "m1", "main.o", "helper.o")
u.equal((rc, out), (0, "lnk: mode elf32ppc\nmain.o\nhelper.o\n"), "the last -m wins; -t lists inputs")
rc, out, err = d.lnk("-t", "-mips2", "-o", "m2", "main.o", "helper.o", env={"LNKEMULATION": "elf32ppcsim"},
                     argv0=u.LNK)
u.equal((rc, out.split("\n")[0]), (0, u.LNK + ": mode elf32ppcsim"), "LNKEMULATION, -mips2 left alone")
# The file-reading emulations read the same scripts next to the program
# (found through the program's own path).
rc, out, err = d.lnk("-m", "elf32ppclinux", "-o", "m3", "main.o", "helper.o", argv0=u.LNK)
rc2, out, err2 = d.lnk("-o", "m4", "main.o", "helper.o")
u.equal((rc, err, d.read("m3") == d.read("m4")), (0, "", True), "elf32ppclinux reads the same script")

# --verbose shows the version and the chosen script between separators.
rc, out, err = d.lnk("--verbose", "-o", "v", "main.o", "helper.o")
sep = "\n==================================================\n"
u.check(rc == 0 and "using internal linker script:" + sep + "OUTPUT_FORMAT(\"elf32-powerpc\"" in out, "--verbose")
u.check(out.count(sep) == 2 and "  .rela.dyn       :\n" in out, "--verbose prints the combreloc script")
rc, out, err = d.lnk("--verbose", "-r", "-o", "vr.o", "main.o")
u.check("  .rela.dyn       :\n" not in out and "  .text         0 :\n" in out, "-r chooses the relocatable script")
d.write("mine.ld", "SECTIONS { .text 0x2000 : { *(.text) } .data : { *(.data) } }\n")
rc, out, err = d.lnk("--verbose", "-T", "mine.ld", "-o", "v2", "main.o", "helper.o")
u.check("using external linker script:" + sep + "SECTIONS { .text 0x2000" in out, "--verbose with -T")
# --default-script replaces the built-in script; -T on top of it wins.
rc, out, err = d.lnk("--default-script", "mine.ld", "-o", "ds", "main.o", "helper.o")
u.equal((rc, sections(d.elf("ds"))[".text"][0]), (0, 0x2000), "--default-script")

# ---- Options seen in the output --------------------------------------------------
rc, out, err = d.lnk("--defsym", "abs_sym=0x1234", "--defsym", "rel_sym=helper+4", "-o", "ds2", "main.o", "helper.o")
sy = symbols(d.elf("ds2"))
u.equal((rc, sy["abs_sym"][0], sy["rel_sym"][0]), (0, 0x1234, sy["helper"][0] + 4), "--defsym")
rc, out, err = d.lnk("--unresolved-symbols=ignore-all", "-o", "unres", "main.o")
u.equal((rc, err), (0, ""), "--unresolved-symbols=ignore-all")
rc, out, err = d.lnk("--unresolved-symbols=ignore-in-shared-libs", "-o", "unres3", "main.o")
u.equal((rc, err, d.exists("unres3")),
        (1, "main.o: In function `_start':\n(.text+0x0): undefined reference to `helper'\n", False),
        "--unresolved-symbols=ignore-in-shared-libs reports an object's undefined symbol")
rc, out, err = d.lnk("--warn-unresolved-symbols", "-o", "unres2", "main.o")
u.equal((rc, err), (0, "main.o: In function `_start':\n(.text+0x0): warning: undefined reference to `helper'\n"),
        "--warn-unresolved-symbols")
# The last of -z now and -z lazy wins.
d.link_ok("the helper library", "-shared", "-o", "libhelper.so", "helper.o")
for zs, now in ((["now"], True), (["now", "lazy"], False), (["lazy", "now"], True)):
    what = " ".join("-z " + z for z in zs)
    args = [a for z in zs for a in ("-z", z)]
    if d.link_ok(what, *args, "-o", "binding", "main.o", "libhelper.so", "--dynamic-linker", "/lib/ld.so.1"):
        tags = {t.entry.d_tag: t.entry.d_val for t in d.elf("binding").get_section_by_name(".dynamic").iter_tags()}
        u.equal(("DT_BIND_NOW" in tags, tags.get("DT_FLAGS_1", 0) & 1), (now, 1 if now else 0),
                what + ": binding at load")
# --exclude-libs names a library with or without its ".a".
d.asm("callhelper.o", "\t.text\n\t.globl g\ng:\tbl helper\n")
d.archive("libx.a", "helper.o")
for libs, exported in (("libx", False), ("libx.a", False), ("liby,libx", False), ("ALL", False), ("liby", True),
                       ("lib", True)):
    what = "--exclude-libs " + libs
    if d.link_ok(what, "-shared", "--exclude-libs", libs, "-o", "excl.so", "callhelper.o", "-L.", "-lx"):
        u.equal("helper" in symbols(d.elf("excl.so"), ".dynsym"), exported, what)
rc, out, err = d.lnk("--force-exe-suffix", "-o", "prog", "main.o", "helper.o")
u.equal((rc, d.exists("prog"), d.exists("prog.exe")), (0, True, True), "--force-exe-suffix copies")
u.equal(d.read("prog"), d.read("prog.exe"), "--force-exe-suffix copy is exact")
# The copy is a program as the output is, under any umask; over an earlier
# file it is no wider than that file's access, execute where read.
for mask in (0o022, 0o077):
    old_mask = os.umask(mask)
    rc, out, err = d.lnk("--force-exe-suffix", "-o", "prog%o" % mask, "main.o", "helper.o")
    os.umask(old_mask)
    modes = [os.stat(d.p(n)).st_mode & 0o7777 for n in ("prog%o" % mask, "prog%o.exe" % mask)]
    u.equal((rc, modes), (0, [0o777 & ~mask] * 2), "--force-exe-suffix copy's mode under umask %03o" % mask)
d.write("earlier.exe", "earlier\n")
os.chmod(d.p("earlier.exe"), 0o640)
rc, out, err = d.lnk("--force-exe-suffix", "-o", "earlier", "main.o", "helper.o")
u.equal((rc, os.stat(d.p("earlier.exe")).st_mode & 0o7777), (0, 0o750), "--force-exe-suffix copy over a 0640 file")
rc, out, err = d.lnk("--force-exe-suffix", "-o", "PROG.EXE", "main.o", "helper.o")
u.equal((rc, d.exists("PROG.EXE.exe")), (0, False), "no copy for a name ending in .exe")
rc, out, err = d.lnk("--stats", "-o", "st", "main.o", "helper.o")
u.check(rc == 0 and err.startswith("lnk: total time in link: ") and "\nlnk: data size " in err, "--stats: " + err)
rc, out, err = d.lnk("--hash-size=0", "-o", "hs", "main.o", "helper.o")
u.check(rc == 1 and not d.exists("hs"), "--hash-size=0 fails the link: %r" % err)

# --split-by-reloc splits a relocatable .text between input sections once
# the count is reached: many.o's 6 relocations stay together, main.o
# starts a clone and helper.o (no relocations) joins it.
d.asm("many.o", "\t.text\n" + "".join("\t.long sym%d\n" % i for i in range(6)))
rc, out, err = d.lnk("-r", "--split-by-reloc=2", "-o", "split.o", "many.o", "main.o", "helper.o")
e = d.elf("split.o")
names = [(x.name, x["sh_size"]) for x in e.iter_sections() if x.name.startswith(".text")]
u.equal((rc, err, names), (0, "", [(".text", 24), (".text.0", 8)]), "--split-by-reloc")

# MRI script (-c): base address and section order.
# A LOAD after BASE cancels it, so BASE comes last.
d.write("mri.cmd", "* an MRI script\nORDER .data .text\nLOAD main.o\nLOAD helper.o ; the helper\nBASE 0x4000\n")
rc, out, err = d.lnk("-c", "mri.cmd", "-o", "mri")
s = sections(d.elf("mri")) if rc == 0 else {}
u.equal((rc, err, s.get(".data", (0,))[0], s.get(".text", (0,))[0]), (0, "", 0x4000, 0x4004), "MRI ORDER and BASE")
d.write("mri2.cmd", "LOAD main.o, helper.o\nSECT .text 0x1000\nSECT .data = 0x2000\nSECT .text 0x3000\n")
rc, out, err = d.lnk("-c", "mri2.cmd", "-o", "mri2")
s = sections(d.elf("mri2")) if rc == 0 else {}
u.equal((rc, err, s.get(".data", (0,))[0], s.get(".text", (0,))[0]), (0, "", 0x2000, 0x3000),
        "MRI SECT, the second address replaces the first")
# EXTERN names end at the line end: the next line is a command again.
d.asm("extra.o", ".text\n\t.globl extra_sym\nextra_sym:\tblr\n")
d.archive("libextra.a", "extra.o")
d.write("mri4.cmd", "EXTERN extra_sym, other\nLOAD main.o, helper.o\nLOAD libextra.a\n")
rc, out, err = d.lnk("-c", "mri4.cmd", "-o", "mri4")
u.equal((rc, err, "extra_sym" in symbols(d.elf("mri4")) if rc == 0 else None), (0, "", True), "MRI EXTERN")
d.write("mri3.cmd", "LOAD main.o\nLoad helper.o\n")
rc, out, err = d.lnk("-c", "mri3.cmd", "-o", "mri3")
u.equal((rc, err), (1, "lnk: unrecognised keyword in MRI style script 'Load'\n"), "MRI mixed-case keyword")

u.finish()
