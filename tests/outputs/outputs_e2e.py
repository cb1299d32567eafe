"""Every output of every program, as a table: an output that is an input or
another output is refused before anything is written; a write that fails
(standard output or a file on /dev/full, a file-size limit) is an error
naming the file and the system's reason; an interrupted run leaves nothing
it was writing; a file replaced in place is the old one or the new one."""

import os
import shutil
import signal
import tempfile

from outpututil import Folder, build, check, differences, finish, run, run_interrupted, snapshot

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
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["anvil", "-o", "s.o", "s.s"])
    build(fixture, ["anvil", "-o", "big.o", "big.s"])
    build(fixture, ["bale", "rc", "a.a", "s.o"])
    build(fixture, ["bale", "rc", "bigar.a", "big.o"])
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


# --- An output that is an input or another output ------------------------

SAME_A = "input file `%s' is the same as output file"
SAME_L = "input file '%s' is the same as output file"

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
     SAME_A % "x.o"),
    ("anvil listing named like the dependency file", ["anvil", "-al=x.d", "--MD", "x.d", "-o", "x.o", "s.s"],
     SAME_A % "x.d"),
    ("lnk map over an input", ["lnk", "-o", "out", "-Map", "s.o", "s.o"], SAME_L % "s.o"),
    ("lnk map over an input, spelt otherwise", ["lnk", "-o", "out", "-Map=./s.o", "s.o"], SAME_L % "s.o"),
    ("lnk map and cross references over a hard link of an input",
     ["lnk", "-o", "out", "--cref", "-Map", "hl.o", "s.o"], SAME_L % "s.o"),
    ("lnk map named like the output", ["lnk", "-o", "out", "-Map", "out", "s.o"], SAME_L % "out"),
    ("lnk output over its script", ["lnk", "-o", "s.ld", "-T", "s.ld", "s.o"], SAME_L % "s.ld"),
    ("lnk output over a hard link of an input", ["lnk", "-o", "hl.o", "s.o"], SAME_L % "s.o"),
]

for what, argv, message in SAME_FILE:
    case(what, argv, 1, message)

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
    """Interrupts a run once ready_name exists: the run ends by the signal
    and the folder is as before.  With outcomes, the run may have finished
    first: the folder is then one of the outcomes (name -> bytes)."""
    d = Folder(fixture.path, HARD if fixture is FIXTURE else ())
    if fifo is not None:
        os.mkfifo(d.p(fifo))
    before = d.snapshot()

    def ready():
        if ready_name.endswith("*"):
            return any(n.startswith(ready_name[:-1]) for n in os.listdir(d.path))
        return os.path.lexists(d.p(ready_name))

    got, err, seen = run_interrupted(d, argv, sig, ready)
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
    # A source from a FIFO holds the assembler after it opened its output.
    interrupt_case("anvil -o", ["anvil", "-o", "x.o", "ff"], sig, "x.o", fifo="ff")
    # An input from a FIFO holds the linker after it opened its output.
    interrupt_case("lnk -o -Map", ["lnk", "-o", "out", "-Map", "map", "s.o", "ff"], sig, "out", fifo="ff")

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
                                     lambda: any(n.startswith("st") for n in os.listdir(d.path)))
    after = d.snapshot()
    label = "strip of a hard-linked archive, %s" % signal.Signals(sig).name
    a, b = after.get("many.a"), after.get("many2.a")
    check(a is not None and b is not None and a[2] == b[2], "%s: the names part" % label)
    check(a is not None and a[1] in (old, new), "%s: the archive is neither old nor new" % label)
    check(got in (0, -sig), "%s: status %r (%s)" % (label, got, err.strip()))
    check(not [n for n in after if os.path.basename(n).startswith("st")], "%s: scratch left" % label)

finish()
