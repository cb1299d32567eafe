"""Every output of every program, as a table: an output that is an input or
another output is refused before anything is written; a write that fails
(standard output or a file on /dev/full, a file-size limit) is an error
naming the file and the system's reason; an interrupted run leaves nothing
it was writing; a file replaced in place is the old one or the new one."""

import fcntl
import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile

from outpututil import (Folder, blocked_opening_fifo, build, check, differences, finish, held_at, run,
                        run_interrupted, snapshot, tool, wait_until, waiting_on_lock)

SMALL = "\t.globl _start\n_start: blr\n"
HARD = (("hl.s", "s.s"), ("hl.o", "s.o"))


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-outputs-fixture-")
    with open(os.path.join(root, "s.s"), "w") as f:
        f.write(SMALL)
    with open(os.path.join(root, "big.s"), "w") as f:
        f.write(SMALL)
        for i in range(20000):
            f.write("\t.globl s%d\ns%d: .long %d\n" % (i, i, i))
    # A long listing of a small object.
    with open(os.path.join(root, "long.s"), "w") as f:
        f.write(SMALL + "\t# a line the listing shows and the object does not hold\n" * 3000)
    with open(os.path.join(root, "s.ld"), "w") as f:
        f.write("SECTIONS { .text 0x10000 : { *(.text) } }\n")
    with open(os.path.join(root, "inc.s"), "w") as f:
        f.write('\t.include "s.s"\n')
    with open(os.path.join(root, "bin.s"), "w") as f:
        f.write('\t.incbin "s.o"\n')
    os.symlink("s.s", os.path.join(root, "sl.s"))
    # Files read only once outputs exist, or that lead to a name not made
    # yet; sources whose listing quotes a C file, by .file and .loc or by
    # .line, the second through a link.
    texts = {"in.ld": "INPUT(s.o)\n", "grp.ld": "GROUP(s.o)\n", "incl.ld": "INCLUDE in.ld\n",
             "lf.ld": "INPUT(-lf)\n", "L/libz.a": "INPUT(s.o)\n", "keep.lst": "_start\n", "args": "s.o\n",
             "aargs": "s.s\n", "mem/self.a": "AAAA", "mem/zz.bin": "BBBB", "src.c": "int a;\nint b;\n",
             "g.s": '\t.file 1 "src.c"\n\t.text\nf:\n\t.loc 1 1\n\tnop\n\t.loc 1 2\n\tblr\n',
             "h.s": '\t.file "slc.c"\n\t.text\nf:\n\t.line 1\n\tnop\n\t.line 2\n\tblr\n'}
    os.mkdir(os.path.join(root, "L"))
    os.mkdir(os.path.join(root, "mem"))
    for name, text in texts.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    for link, target in (("sl.o", "s.o"), ("dl.map", "dprog"), ("dl.lst", "dx.o"), ("dl.member", "new.a"),
                         ("slc.c", "src.c")):
        os.symlink(target, os.path.join(root, link))
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["anvil", "-o", "s.o", "s.s"])
    build(fixture, ["anvil", "-o", "big.o", "big.s"])
    build(fixture, ["bale", "rc", "a.a", "s.o"])
    build(fixture, ["bale", "rc", "bigar.a", "big.o"])
    build(fixture, ["bale", "rc", "libf.a", "s.o"])
    build(fixture, ["bale", "rcT", "thin.a", "s.o"])
    shutil.copy(fixture.p("s.o"), fixture.p("prog.exe"))
    # An archive holding a member named like itself.
    status, _, err = run(fixture, ["bale", "rc", "../self.a", "self.a", "zz.bin"], cwd="mem")
    if status != 0:
        raise SystemExit("fixture archive failed: " + err)
    shutil.rmtree(fixture.p("mem"))
    return fixture


def make_archive_fixture():
    """An archive of many members, which takes strip and the archiver a
    moment, and the members themselves."""
    root = tempfile.mkdtemp(prefix="vexa-outputs-archive-")
    os.mkdir(os.path.join(root, "many"))
    with open(FIXTURE.p("s.o"), "rb") as f:
        small_object = f.read()
    for i in range(3000):
        with open(os.path.join(root, "many/m%d.o" % i), "wb") as f:
            f.write(small_object)
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["bale", "rc", "many.a"] + ["many/m%d.o" % i for i in range(3000)])
    return fixture


FIXTURE = make_fixture()
ARCHIVES = make_archive_fixture()


def case(what, argv, status, message, stdout=None, fsize=None, allowed=(), stdin_text=None):
    """One run in a fresh folder: its status, a text its standard error must
    hold, and nothing in the folder changed but the allowed names."""
    d = Folder(FIXTURE.path, HARD)
    before = d.snapshot()
    got, out, err = run(d, argv, stdout=stdout, fsize=fsize, stdin_text=stdin_text)
    after = d.snapshot()
    check(got == status, "%s: status %r, want %r (%s)" % (what, got, status, err.strip()))
    check(message in err, "%s: standard error %r lacks %r" % (what, err, message))
    changed = differences(before, after, allowed)
    check(not changed, "%s: changed or left behind: %r" % (what, changed[:5]))
    scratch = sorted(n for n in after if os.path.basename(n).startswith("st"))
    check(not scratch, "%s: scratch file left: %r" % (what, scratch[:5]))
    return d


# --- An output that is an input or another output ------------------------

SAME_A = "input file `%s' is the same as output file"
SAME_L = "input file '%s' is the same as output file"
TWO_A = "output file `%s' is the same file as output file `%s'"
TWO_L = "output file '%s' is the same file as output file '%s'"

SAME_FILE = [
    ("anvil listing over its source", ["anvil", "-al=s.s", "-o", "x.o", "s.s"], SAME_A % "s.s"),
    ("anvil dependency file over its source", ["anvil", "--MD", "s.s", "-o", "x.o", "s.s"], SAME_A % "s.s"),
    ("anvil listing over a hard link of its source", ["anvil", "-al=hl.s", "-o", "x.o", "s.s"], SAME_A % "s.s"),
    ("anvil listing through a symbolic link to its source", ["anvil", "-al=sl.s", "-o", "x.o", "s.s"],
     SAME_A % "s.s"),
    ("anvil object over a hard link of its source", ["anvil", "-o", "hl.s", "s.s"], SAME_A % "s.s"),
    ("anvil object over a file it includes", ["anvil", "-o", "s.s", "inc.s"], SAME_A % "s.s"),
    ("anvil object over a file it takes in whole", ["anvil", "-o", "s.o", "bin.s"], SAME_A % "s.o"),
    ("anvil dependency file named like the object", ["anvil", "-o", "x.o", "--MD", "./x.o", "s.s"],
     TWO_A % ("./x.o", "x.o")),
    ("anvil listing named like the dependency file", ["anvil", "-al=x.d", "--MD", "x.d", "-o", "x.o", "s.s"],
     TWO_A % ("x.d", "x.d")),
    ("anvil listing named like the object", ["anvil", "-o", "x", "-al=x", "s.s"], TWO_A % ("x", "x")),
    ("lnk map over an input", ["lnk", "-o", "out", "-Map", "s.o", "s.o"], SAME_L % "s.o"),
    ("lnk map over an input, spelt otherwise", ["lnk", "-o", "out", "-Map=./s.o", "s.o"], SAME_L % "s.o"),
    ("lnk map and cross references over a hard link of an input",
     ["lnk", "-o", "out", "--cref", "-Map", "hl.o", "s.o"], SAME_L % "s.o"),
    ("lnk map named like the output", ["lnk", "-o", "out", "-Map", "out", "s.o"], TWO_L % ("out", "out")),
    ("lnk map named like the output, spelt otherwise", ["lnk", "-o", "out", "-Map", "./out", "s.o"],
     TWO_L % ("out", "./out")),
    ("lnk output over its script", ["lnk", "-o", "s.ld", "-T", "s.ld", "s.o"], SAME_L % "s.ld"),
    ("lnk output over a hard link of an input", ["lnk", "-o", "hl.o", "s.o"], SAME_L % "s.o"),
]

for what, argv, message in SAME_FILE:
    case(what, argv, 1, message)

# Inputs met only once the outputs were opened (named by scripts, found by
# a library search, included by a source), files read while the options
# are read, and outputs that meet through a link to a name not made yet:
# each run is refused with every file as it was.
BALE_READ = "%s: refusing to write over `%s', which this run reads"

MET_LATE = [
    ("lnk output over a file a script's INPUT names", ["lnk", "-o", "s.o", "in.ld"], SAME_L % "s.o"),
    ("lnk output over a file a script's GROUP names", ["lnk", "-o", "s.o", "grp.ld"], SAME_L % "s.o"),
    ("lnk output over a file its -T script's INPUT names", ["lnk", "-o", "s.o", "-T", "in.ld"], SAME_L % "s.o"),
    ("lnk output over a file a script INCLUDEd from -T names", ["lnk", "-o", "s.o", "-T", "incl.ld"],
     SAME_L % "s.o"),
    ("lnk output over a file a library found by -l names", ["lnk", "-o", "s.o", "-LL", "-lz"], SAME_L % "s.o"),
    ("lnk output over the library a script's INPUT(-l) finds", ["lnk", "-L.", "-o", "libf.a", "lf.ld"],
     SAME_L % "./libf.a"),
    ("lnk output over a file a thin archive names", ["lnk", "-o", "s.o", "thin.a"], SAME_L % "s.o"),
    ("lnk output over a hard link of a file a script names", ["lnk", "-o", "hl.o", "in.ld"], SAME_L % "s.o"),
    ("lnk map over a file a script names", ["lnk", "-o", "out", "-Map", "s.o", "in.ld"], SAME_L % "s.o"),
    ("lnk map through a symbolic link to a file a script names", ["lnk", "-o", "out", "-Map", "sl.o", "in.ld"],
     SAME_L % "s.o"),
    ("lnk map over a file its -T script names", ["lnk", "-o", "out", "-Map", "s.o", "-T", "in.ld"],
     SAME_L % "s.o"),
    ("lnk output over its retained-symbols list", ["lnk", "--retain-symbols-file", "keep.lst", "-o", "keep.lst",
                                                    "s.o"], SAME_L % "keep.lst"),
    ("lnk map over its retained-symbols list", ["lnk", "--retain-symbols-file", "keep.lst", "-o", "out", "-Map",
                                                 "keep.lst", "s.o"], SAME_L % "keep.lst"),
    ("lnk output over its option file", ["lnk", "-o", "args", "@args"], SAME_L % "args"),
    ("lnk map over its option file", ["lnk", "-o", "out", "-Map", "args", "@args"], SAME_L % "args"),
    ("lnk map through a link to the output not made yet", ["lnk", "-o", "dprog", "-Map", "dl.map", "s.o"],
     TWO_L % ("dprog", "dl.map")),
    ("lnk --force-exe-suffix copy over an input", ["lnk", "--force-exe-suffix", "-o", "prog", "prog.exe"],
     SAME_L % "prog.exe"),
    ("anvil object over its option file", ["anvil", "-o", "aargs", "@aargs"], SAME_A % "aargs"),
    ("anvil listing over its option file", ["anvil", "-al=aargs", "-o", "x.o", "@aargs"], SAME_A % "aargs"),
    ("anvil listing through a link to the object not made yet", ["anvil", "-al=dl.lst", "-o", "dx.o", "s.s"],
     TWO_A % ("dl.lst", "dx.o")),
    ("anvil listing over a file it includes", ["anvil", "-al=s.s", "-o", "x.o", "inc.s"], SAME_A % "s.s"),
    ("anvil dependency file over a file it includes", ["anvil", "--MD", "s.s", "-o", "x.o", "inc.s"],
     SAME_A % "s.s"),
    ("anvil listing over a file it takes in whole", ["anvil", "-al=s.o", "-o", "x.o", "bin.s"], SAME_A % "s.o"),
    ("anvil listing over the C source it quotes", ["anvil", "-ahl=src.c", "-o", "x.o", "g.s"], SAME_A % "src.c"),
    ("anvil object over the C source its listing quotes", ["anvil", "-ahl=x.lst", "-o", "src.c", "g.s"],
     SAME_A % "src.c"),
    ("anvil dependency file over the C source its listing quotes",
     ["anvil", "-ahl=x.lst", "--MD", "src.c", "-o", "x.o", "g.s"], SAME_A % "src.c"),
    ("anvil listing over the C source a .line quotes through a link", ["anvil", "-ahl=src.c", "-o", "x.o", "h.s"],
     SAME_A % "slc.c"),
    ("anvil object over a hard link of a file it includes", ["anvil", "-o", "hl.s", "inc.s"], SAME_A % "s.s"),
    ("strip -o over its option file", ["strip", "-o", "args", "@args"], SAME_A % "args"),
    ("bale storing the archive it is making", ["bale", "rc", "new.a", "new.a", "s.o"],
     "new.a: not added: it is the archive being made"),
    ("bale storing a link to the archive it is making", ["bale", "rc", "new.a", "dl.member"],
     "dl.member: not added: it is the archive being made"),
]

for what, argv, message in MET_LATE:
    case(what, argv, 1, message)

# A device named for two outputs cannot be overwritten: it is written.
for what, argv in (("anvil object and listing", ["anvil", "-o", "/dev/null", "-al=/dev/null", "s.s"]),
                   ("anvil listing and dependency file",
                    ["anvil", "-al=/dev/null", "--MD", "/dev/null", "-o", "x.o", "s.s"]),
                   ("lnk output and map", ["lnk", "-o", "/dev/null", "-Map", "/dev/null", "s.o"])):
    case(what + " on /dev/null", argv, 0, "", allowed=("x.o",))

# A member named like the archive is not extracted over it; the others are.
d = case("bale x of a member named like the archive", ["bale", "x", "self.a"], 1, BALE_READ % ("self.a", "self.a"),
         allowed=("zz.bin",))
with open(d.p("zz.bin"), "rb") as f:
    check(f.read() == b"BBBB", "bale x of a member named like the archive: the other member is not extracted")

# A map to /dev/stdout goes into the file standard output is: reopening
# reaches that file whatever its name, so it is not moved aside.
d = Folder(FIXTURE.path)
with open(d.p("log.txt"), "w") as f:
    f.write("earlier\n")
with open(d.p("log.txt"), "ab") as log:
    p = subprocess.run([tool("lnk"), "-o", "out", "-Map", "/dev/stdout", "s.o"], cwd=d.path, stdout=log,
                       stderr=subprocess.PIPE)
log_text = open(d.p("log.txt")).read() if os.path.exists(d.p("log.txt")) else None
check(p.returncode == 0 and log_text is not None and "Memory Configuration" in log_text,
      "lnk -Map /dev/stdout into a file: status %r, file %r" % (p.returncode, (log_text or "")[:40]))
check(not [n for n in os.listdir(d.path) if n.startswith("st")], "lnk -Map /dev/stdout into a file: scratch left")

# A librarian listing over the archive it lists.
case("bale -M listing over the archive it lists", ["bale", "-M"], 9, BALE_READ % ("a.a", "a.a"),
     stdin_text="DIRECTORY a.a (s.o) a.a\nEND\n")

# strip -o naming the input by another name replaces the input in place:
# both names then lead to one stripped file.
d = Folder(FIXTURE.path, HARD)
got, _, err = run(d, ["strip", "-o", "hl.o", "s.o"])
st_a, st_b = os.stat(d.p("s.o")), os.stat(d.p("hl.o"))
check(got == 0 and st_a.st_ino == st_b.st_ino and st_a.st_nlink == 2,
      "strip -o over a hard link of its input: status %r, links %r (%s)" % (got, st_a.st_nlink, err))
reference = Folder(FIXTURE.path)
run(reference, ["strip", "-o", "ref.o", "s.o"])
with open(d.p("hl.o"), "rb") as f, open(reference.p("ref.o"), "rb") as g:
    check(f.read() == g.read(), "strip -o over a hard link: contents differ from a stripped copy")

# --- A write that fails --------------------------------------------------

FULL = "No space left on device"
BIG = "File too large"

STDOUT_FULL = [
    ("inspex -d", ["inspex", "-d", "s.o"], "inspex: standard output: " + FULL),
    ("inspex -x", ["inspex", "-x", "s.o"], "inspex: standard output: " + FULL),
    ("symtell", ["symtell", "s.o"], "symtell: standard output: " + FULL),
    ("bale t", ["bale", "t", "a.a"], "bale: standard output: " + FULL),
    ("bale tv", ["bale", "tv", "a.a"], "bale: standard output: " + FULL),
    ("bale p", ["bale", "p", "a.a"], "bale: standard output: " + FULL),
    ("anvil -a", ["anvil", "-a", "-o", "x.o", "s.s"], "can't write standard output: " + FULL),
    ("anvil --version", ["anvil", "--version"], "anvil: standard output: " + FULL),
    ("lnk -M", ["lnk", "-M", "-o", "out", "s.o"], "cannot write standard output: " + FULL),
    ("lnk --cref", ["lnk", "--cref", "-o", "out", "s.o"], "cannot write standard output: " + FULL),
    ("lnk --help", ["lnk", "--help"], "lnk: standard output: " + FULL),
    ("strip --help", ["strip", "--help"], "strip: standard output: " + FULL),
]

for what, argv, message in STDOUT_FULL:
    case(what + " to /dev/full", argv, 1, message, stdout="/dev/full")

# strip -v replaces the file, then cannot say so.
case("strip -v to /dev/full", ["strip", "-v", "s.o"], 1, "strip: standard output: " + FULL,
     stdout="/dev/full", allowed=("s.o", "hl.o"))

FILE_FULL = [
    ("anvil object", ["anvil", "-o", "/dev/full", "s.s"], "/dev/full: " + FULL),
    ("anvil listing", ["anvil", "-al=/dev/full", "-o", "x.o", "s.s"], "can't write /dev/full: " + FULL),
    ("anvil dependency file", ["anvil", "--MD", "/dev/full", "-o", "x.o", "s.s"],
     "can't write /dev/full: " + FULL),
    ("lnk output", ["lnk", "-o", "/dev/full", "s.o"], FULL),
    ("lnk map", ["lnk", "-Map", "/dev/full", "-o", "out", "s.o"], "cannot write /dev/full: " + FULL),
]

for what, argv, message in FILE_FULL:
    case(what + " on /dev/full", argv, 1, message)

# The librarian's member listing: a failed write ends the script (whose
# open archive's temporary stays, as after every failed script command).
case("bale -M listing on /dev/full", ["bale", "-M"], 9, "/dev/full: " + FULL, allowed=("tmp-a.a",),
     stdin_text="OPEN a.a\nDIRECTORY a.a (s.o) /dev/full\nEND\n")

LIMIT = 32768
LIMITED = [
    ("anvil object", ["anvil", "-o", "x.o", "big.s"], "x.o: " + BIG),
    ("anvil listing", ["anvil", "-al=x.lst", "-o", "x.o", "long.s"], "x.lst: " + BIG),
    ("lnk output", ["lnk", "-o", "out", "big.o"], BIG),
    ("lnk map", ["lnk", "-Map", "map", "-o", "out", "big.o"], BIG),
    ("bale new archive", ["bale", "rc", "new.a", "big.o"], BIG),
    ("bale replacing in an archive", ["bale", "r", "a.a", "big.o"], BIG),
    ("bale x over an earlier file", ["bale", "x", "bigar.a"], "big.o: " + BIG),
    ("balemap", ["balemap", "bigar.a"], BIG),
    ("strip in place", ["strip", "big.o"], BIG),
    ("strip -o", ["strip", "-o", "x.o", "big.o"], BIG),
    ("strip of an archive", ["strip", "bigar.a"], BIG),
    ("symtell", ["symtell", "big.o"], "symtell: standard output: " + BIG),
]

for what, argv, message in LIMITED:
    stdout = None
    if argv[0] == "symtell":
        stdout = os.path.join(tempfile.gettempdir(), "vexa-outputs-symtell.txt")
    case(what + " past a file-size limit", argv, 1, message, stdout=stdout, fsize=LIMIT)
    if stdout is not None:
        os.unlink(stdout)

# A failing run leaves the earlier file of a map or listing it did not get
# to write as it was, through a symbolic link and with its other links; the
# earlier file of the object or program it did not finish goes, a symbolic
# link there itself and never the file it leads to.
EARLIER_OF_FAILED = [
    ("lnk map", ["lnk", "-o", "out", "-Map", "side", "big.o"], "side", True),
    ("anvil listing", ["anvil", "-al=side", "-o", "x.o", "long.s"], "side", True),
    ("lnk output", ["lnk", "-o", "side", "big.o"], "side", False),
    ("anvil object", ["anvil", "-o", "side", "big.s"], "side", False),
]

for what, argv, name, kept in EARLIER_OF_FAILED:
    d = Folder(FIXTURE.path)
    os.mkdir(d.p("keep"))
    with open(d.p("keep/real"), "w") as f:
        f.write("an earlier file\n")
    os.link(d.p("keep/real"), d.p("keep/second"))
    os.symlink("keep/real", d.p(name))
    before = d.snapshot()
    got, _, err = run(d, argv, fsize=LIMIT)
    after = d.snapshot()
    label = "%s past a file-size limit over a link to an earlier file" % what
    check(got == 1 and BIG in err, "%s: status %r (%s)" % (label, got, err.strip()))
    want = [] if kept else [name]
    check(differences(before, after) == want, "%s: changed %r, want %r" % (label, differences(before, after), want))

# A member is extracted under its own name: here into a folder that does
# not hold the file the archive was made from.
d = Folder(FIXTURE.path)
os.mkdir(d.p("ex"))
before = d.snapshot()
got, _, err = run(d, ["bale", "x", "../bigar.a"], fsize=LIMIT, cwd="ex")
check(got == 1 and BIG in err, "bale x past a file-size limit: status %r (%s)" % (got, err.strip()))
check(not differences(before, d.snapshot()), "bale x past a file-size limit: the member file is left")

# --- Interrupts -----------------------------------------------------------

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def interrupt_case(what, argv, sig, ready_name, fifo=None, outcomes=None, fixture=FIXTURE):
    """Interrupts a run once ready_name exists (None: once the run waits
    in the open of the FIFO): the run ends by the signal and the folder is
    as before.  With outcomes, the run may have finished first: the folder
    is then one of the outcomes (name -> bytes)."""
    d = Folder(fixture.path, HARD if fixture is FIXTURE else ())
    if fifo is not None:
        os.mkfifo(d.p(fifo))
    before = d.snapshot()

    def ready(pid):
        if ready_name is None:
            return blocked_opening_fifo(pid)
        if ready_name.endswith("*"):
            return any(n.startswith(ready_name[:-1]) for n in os.listdir(d.path))
        return os.path.lexists(d.p(ready_name))

    got, err, seen = run_interrupted(d, argv, sig, ready, timeout=60 if fifo is None else 5)
    after = d.snapshot()
    label = "%s, %s" % (what, signal.Signals(sig).name)
    check(seen, "%s: the output never appeared (%s)" % (label, err.strip()))
    scratch = [n for n in after if os.path.basename(n).startswith("st")]
    check(not scratch, "%s: scratch left: %r" % (label, scratch[:5]))
    if got == -sig:
        changed = differences(before, after)
        check(not changed, "%s: changed or left behind: %r" % (label, changed[:5]))
    elif outcomes is not None and got == 0:
        for name, data in outcomes.items():
            check(after.get(name, (None, None))[1] == data, "%s: %s is neither old nor new" % (label, name))
    else:
        check(False, "%s: status %r, want %r (%s)" % (label, got, -sig, err.strip()))
    return after


for sig in SIGNALS:
    # A source from a FIFO holds the assembler after it began its output.
    interrupt_case("anvil -o", ["anvil", "-o", "x.o", "ff"], sig, None, fifo="ff")
    # An input from a FIFO holds the linker after it began its output.
    interrupt_case("lnk -o -Map", ["lnk", "-o", "out", "-Map", "map", "s.o", "ff"], sig, None, fifo="ff")
    # A side output that is a FIFO no one reads: the run waits in its open
    # and a signal ends it there.
    for argv in (["lnk", "-o", "out", "-Map", "ff", "s.o"], ["anvil", "-al=ff", "-o", "x.o", "s.s"],
                 ["anvil", "--MD", "ff", "-o", "x.o", "s.s"]):
        interrupt_case(" ".join(argv[:2]) + " into a FIFO", argv, sig, None, fifo="ff")

# Every other signal whose default ends a run, and that a run may catch,
# does the same.
for sig in (signal.SIGPIPE, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU,
            signal.SIGVTALRM, signal.SIGPROF, signal.SIGPWR, signal.SIGIO, signal.SIGRTMIN, signal.SIGRTMAX):
    interrupt_case("anvil -o", ["anvil", "-o", "x.o", "ff"], sig, None, fifo="ff")
    interrupt_case("lnk -o -Map", ["lnk", "-o", "out", "-Map", "map", "s.o", "ff"], sig, None, fifo="ff")

# A map and cross references to a pipe closed before the link writes them:
# the link dies of SIGPIPE and leaves none of its files.
d = Folder(FIXTURE.path)
before = d.snapshot()
reader, writer = os.pipe()
os.close(reader)
p = subprocess.run([tool("lnk"), "-o", "out", "-Map", "map", "-M", "--cref", "big.o"], cwd=d.path, stdout=writer,
                   stderr=subprocess.PIPE)
os.close(writer)
check(p.returncode == -signal.SIGPIPE and not differences(before, d.snapshot()),
      "lnk -M into a closed pipe: status %r, changed %r" % (p.returncode, differences(before, d.snapshot())))

# A run whose directory is renamed while it runs (stopped by a tracer once
# it began its outputs) and that a signal then ends leaves no scratch file
# in the directory under its new name.
if shutil.which("strace"):
    for sig in SIGNALS + (signal.SIGPIPE,):
        d = Folder(FIXTURE.path)
        os.mkdir(d.p("d"))
        # The first write is the map's, once both outputs were begun.
        p, linker = held_at(d, ["lnk", "-o", "d/p", "-Map", "d/p.map", "s.o"], "write")
        label = "lnk -o d/p -Map d/p.map, d renamed, %s" % signal.Signals(sig).name
        made = os.listdir(d.p("d"))
        os.rename(d.p("d"), d.p("d.old"))
        if linker is not None:
            os.kill(linker, sig)
            os.kill(linker, signal.SIGCONT)
        p.communicate(timeout=60)
        left = os.listdir(d.p("d.old"))
        check(linker is not None and len(made) == 2 and not left,
              "%s: stopped %r, made %r, left %r" % (label, linker is not None, made, left))

# strip and balemap, stopped while the new archive is made beside the old:
# the archive is then the old one; a run that finished first left the new.
stripped = Folder(ARCHIVES.path)
build(stripped, ["strip", "many.a"])
mapped = Folder(ARCHIVES.path)
build(mapped, ["balemap", "many.a"])
for sig in SIGNALS:
    for argv, result in ((["strip", "many.a"], stripped), (["balemap", "many.a"], mapped)):
        with open(result.p("many.a"), "rb") as f:
            new = f.read()
        interrupt_case(" ".join(argv), argv, sig, "st*", outcomes={"many.a": new}, fixture=ARCHIVES)

# bale making a new archive, stopped while it writes: neither the archive
# it created nor its scratch file stays.
members = ["many/m%d.o" % i for i in range(3000)]
made = Folder(ARCHIVES.path)
build(made, ["bale", "rcD", "new.a"] + members)
with open(made.p("new.a"), "rb") as f:
    new = f.read()
for sig in SIGNALS:
    interrupt_case("bale rcD new.a", ["bale", "rcD", "new.a"] + members, sig, "st*", outcomes={"new.a": new},
                   fixture=ARCHIVES)

# A file of two names is put back in place by copying; stopped at any
# moment, both names lead to one file that is the old or the new one.
with open(stripped.p("many.a"), "rb") as f:
    new = f.read()
with open(ARCHIVES.p("many.a"), "rb") as f:
    old = f.read()
for sig in SIGNALS:
    d = Folder(ARCHIVES.path, (("many2.a", "many.a"),))
    got, err, seen = run_interrupted(d, ["strip", "many.a"], sig,
                                     lambda pid: any(n.startswith("st") for n in os.listdir(d.path)))
    after = d.snapshot()
    label = "strip of a hard-linked archive, %s" % signal.Signals(sig).name
    a, b = after.get("many.a"), after.get("many2.a")
    check(a is not None and b is not None and a[2] == b[2], "%s: the names part" % label)
    check(a is not None and a[1] in (old, new), "%s: the archive is neither old nor new" % label)
    check(got in (0, -sig), "%s: status %r (%s)" % (label, got, err.strip()))
    check(not [n for n in after if os.path.basename(n).startswith("st")], "%s: scratch left" % label)


# A map, listing or dependency file over a file of two names waits to
# copy itself in while another run copies into that file (here the test
# holds the file's lock): a signal ends the run there, and the other name
# keeps the earlier bytes.


for sig in SIGNALS:
    for what, argv in (("lnk -Map", ["lnk", "-o", "out", "-Map", "side", "s.o"]),
                       ("anvil -al", ["anvil", "-al=side", "-o", "x.o", "s.s"]),
                       ("anvil --MD", ["anvil", "--MD", "side", "-o", "x.o", "s.s"])):
        d = Folder(FIXTURE.path)
        with open(d.p("side"), "w") as f:
            f.write("an earlier file\n")
        os.link(d.p("side"), d.p("side2"))
        label = "%s over a file another run copies into, %s" % (what, signal.Signals(sig).name)
        with open(d.p("side2")) as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            got, err, seen = run_interrupted(d, argv, sig, waiting_on_lock, timeout=10)
        check(seen and got == -sig, "%s: status %r, waited for the lock: %r (%s)" % (label, got, seen, err.strip()))
        with open(d.p("side2"), "rb") as f:
            check(f.read() == b"an earlier file\n", "%s: the earlier file changed" % label)
        check(not [n for n in os.listdir(d.path) if n.startswith("st")], "%s: scratch left" % label)

# --- Replacing an earlier file ---------------------------------------------

# A map, listing or dependency file takes the place of an earlier file of
# its name with no wider access than it had, and with its owner and group;
# an earlier file with another name takes the new bytes in place, so that
# both names hold the new file.
SIDE_OUTPUTS = [
    ("lnk map", ["lnk", "-o", "out", "-Map", "side", "s.o"]),
    ("anvil listing", ["anvil", "-al=side", "-o", "x.o", "s.s"]),
    ("anvil dependency file", ["anvil", "--MD", "side", "-o", "x.o", "s.s"]),
]
for what, argv in SIDE_OUTPUTS:
    for mode in (0o600, 0o640, 0o664):
        d = Folder(FIXTURE.path)
        with open(d.p("side"), "w") as f:
            f.write("an earlier file\n")
        os.chmod(d.p("side"), mode)
        os.chown(d.p("side"), 65534, 65534)
        os.link(d.p("side"), d.p("side2"))
        got, _, err = run(d, argv)
        st = os.stat(d.p("side"))
        label = "%s over a file of mode %o" % (what, mode)
        check(got == 0, "%s: status %r (%s)" % (label, got, err.strip()))
        check((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid) == (mode, 65534, 65534),
              "%s: mode %o, owner %d:%d" % (label, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid))
        with open(d.p("side")) as f, open(d.p("side2")) as g:
            new = f.read()
            check(new != "an earlier file\n" and g.read() == new and os.path.samefile(d.p("side"), d.p("side2")),
                  "%s: the two names of the earlier file do not both hold the new file" % label)
        check(not [n for n in os.listdir(d.path) if re.fullmatch(r"st\w{6}", n)], "%s: a scratch file is left" % label)

# A map, listing or dependency file named by a link follows it only as far
# as opening the name would: here the system's lookup meets more links than
# it follows in one lookup (as it meets a link fs.protected_symlinks forbids
# it to follow), so the file the links lead to is not replaced.
FAR_LINK = [
    ("lnk map", ["lnk", "-o", "out", "-Map", "T", "s.o"], 1,
     "lnk: cannot open map file T: Too many levels of symbolic links"),
    ("anvil listing", ["anvil", "-al=T", "-o", "x.o", "s.s"], 0, "Warning: can't open T: Too many levels"),
    ("anvil dependency file", ["anvil", "--MD", "T", "-o", "x.o", "s.s"], 0, "Warning: can't open `T' for writing"),
    ("bale -M listing", ["bale", "-M"], 0, "Can't open file T"),
]
for what, argv, status, message in FAR_LINK:
    d = Folder(FIXTURE.path)
    os.mkdir(d.p("real"))
    with open(d.p("real/x"), "w") as f:
        f.write("an earlier file\n")
    os.symlink("real", d.p("s1"))
    for i in range(2, 31):
        os.symlink("s%d" % (i - 1), d.p("s%d" % i))
    os.symlink("s30/x", d.p("T12"))
    for i in range(11, -1, -1):
        os.symlink("T%d" % (i + 1), d.p("T%d" % i if i else "T"))
    got, _, err = run(d, argv, stdin_text="OPEN a.a\nDIRECTORY a.a (s.o) T\nEND\n" if argv[0] == "bale" else None)
    with open(d.p("real/x")) as f:
        check(got == status and message in err and f.read() == "an earlier file\n",
              "%s through links the system does not follow: status %r (%s)" % (what, got, err.strip()))

# --- Two runs writing one name ---------------------------------------------


def held_run(d, argv):
    """Starts a run that reads the FIFO ff, and waits until it waits in its
    open, having begun its outputs."""
    p = subprocess.Popen([tool(argv[0])] + argv[1:], cwd=d.path, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    check(wait_until(p, blocked_opening_fifo), "%s: never waited for the FIFO" % " ".join(argv))
    return p


def feed(d, p, data):
    """Gives the held run its FIFO's bytes and waits for its end: its status.
    A run that fails on the FIFO may close it before the bytes are written."""
    try:
        with open(d.p("ff"), "wb") as f:
            f.write(data)
    except BrokenPipeError:
        pass
    p.communicate(timeout=60)
    return p.returncode


def read(path):
    with open(path, "rb") as f:
        return f.read()


# The first run is held after it began writing NAME, the second writes it
# whole meanwhile, then the first is given FED and ends with STATUS: while
# it waits, the earlier file of NAME is whole, and at the end NAME holds the
# output of the run that ended last and succeeded, whole (the same bytes as
# REFERENCE, a run of its own in a fresh folder, gives).
OVERLAPPING = [
    ("anvil -o", ["anvil", "-o", "aout.o", "ff"], ["anvil", "-o", "aout.o", "big.s"], "aout.o", SMALL.encode(), 0,
     ["anvil", "-o", "aout.o", "s.s"]),
    ("lnk -o, the first failing", ["lnk", "-o", "out", "s.o", "ff"], ["lnk", "-o", "out", "big.o"], "out",
     b"not an object", 1, ["lnk", "-o", "out", "big.o"]),
    ("lnk -Map, the first failing", ["lnk", "-o", "o1", "-Map", "m.map", "s.o", "ff"],
     ["lnk", "-o", "o2", "-Map", "m.map", "big.o"], "m.map", b"not an object", 1,
     ["lnk", "-o", "o2", "-Map", "m.map", "big.o"]),
]
for what, first, second, name, fed, status, reference in OVERLAPPING:
    d = Folder(FIXTURE.path)
    os.mkfifo(d.p("ff"))
    with open(d.p(name), "w") as f:
        f.write("an earlier file\n")
    p = held_run(d, first)
    check(read(d.p(name)) == b"an earlier file\n", "%s: the earlier file is not whole while a run writes" % what)
    got, _, err = run(d, second)
    check(got == 0, "%s: the second run: status %r (%s)" % (what, got, err.strip()))
    check(feed(d, p, fed) == status, "%s: the first run: status %r" % (what, p.returncode))
    ref = Folder(FIXTURE.path)
    build(ref, reference)
    check(os.path.exists(d.p(name)) and read(d.p(name)) == read(ref.p(name)),
          "%s: %s is not one whole run's output" % (what, name))
    check(not [n for n in os.listdir(d.path) if n.startswith("st")], "%s: scratch left" % what)

# --- Names that lead elsewhere than a regular file -------------------------

# As root, in a mount namespace whose /dev holds only the link /dev/stdout
# to /proc/self/fd/1, an output named /dev/stdout, standard output being a
# file that is not empty, is written through the link into that file; the
# link stays.
THROUGH_STDOUT = [
    ("anvil -o", ["anvil", "-o", "/dev/stdout", "s.s"], ["anvil", "-o", "ref", "s.s"]),
    ("lnk -o", ["lnk", "-o", "/dev/stdout", "s.o"], ["lnk", "-o", "ref", "s.o"]),
    ("strip -o", ["strip", "-o", "/dev/stdout", "s.o"], ["strip", "-o", "ref", "s.o"]),
    ("lnk -Map", ["lnk", "-o", "out", "-Map", "/dev/stdout", "s.o"], ["lnk", "-o", "out", "-Map", "ref", "s.o"]),
    ("anvil listing", ["anvil", "-al=/dev/stdout", "-o", "x.o", "s.s"], ["anvil", "-al=ref", "-o", "x.o", "s.s"]),
]
PRIVATE_DEV = ('mount -t tmpfs none /dev || exit 99; ln -s /proc/self/fd/1 /dev/stdout; "$@" 1<>stdout.bin; s=$?; '
               '[ -L /dev/stdout ] || { echo "/dev/stdout was replaced" >&2; s=98; }; exit $s')
if os.geteuid() == 0 and subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0:
    for what, argv, reference in THROUGH_STDOUT:
        d = Folder(FIXTURE.path)
        with open(d.p("stdout.bin"), "w") as f:
            f.write("HEADER TEXT\n")
        p = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", PRIVATE_DEV, "sh",
                            tool(argv[0])] + argv[1:], cwd=d.path, stderr=subprocess.PIPE)
        build(d, reference)
        check(p.returncode == 0 and read(d.p("stdout.bin")) == read(d.p("ref")),
              "%s /dev/stdout: status %r, the output did not reach standard output (%s)" %
              (what, p.returncode, p.stderr.decode().strip()))

# inspex -i and strip --info, ended by a signal while their probe's scratch
# file exists (the signal comes with the removal of that file, which is
# refused): the scratch file goes all the same.
if shutil.which("strace"):
    for argv in (["inspex", "-i"], ["strip", "--info"]):
        tmp = tempfile.mkdtemp(prefix="vexa-outputs-tmp-")
        env = dict(os.environ, TMPDIR=tmp, ASAN_OPTIONS="detect_leaks=0")
        p = subprocess.run(["strace", "-o", "/dev/null", "-e", "trace=unlink,unlinkat", "-e",
                            "inject=unlink,unlinkat:error=EPERM:signal=SIGTERM:when=1", tool(argv[0])] + argv[1:], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        left = os.listdir(tmp)
        check(p.returncode == -signal.SIGTERM and not left,
              "%s interrupted: status %r, left in TMPDIR %r" % (" ".join(argv), p.returncode, left))
        shutil.rmtree(tmp)

finish()
