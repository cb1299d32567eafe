"""Runs started with standard input, output or error closed, as daemons and
some build systems start them: no file the run opens takes the closed
descriptor, so no message lands in an output and no output is read as
standard input; a closed standard output that nothing is written to is no
error, and a write to it fails the run, which then keeps no output."""

import os
import shutil
import tempfile

from outpututil import Folder, build, check, finish, run

SOURCE = "\t.text\n\t.globl _start\n_start:\tli 0,1\n\tli 3,7\n\tsc\n"
# Enough warnings to fill a buffer of standard error several times.
WARNINGS = "\t.text\n\t.globl _start\n_start:\tnop\n" + "".join("\t.warning \"warning %d\"\n" % i for i in range(300))


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-descriptors-fixture-")
    for name, text in (("m.s", SOURCE), ("ww.s", WARNINGS), ("u.s", "\t.text\n\t.globl _start\n_start: bl gone\n")):
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["anvil", "-o", "m.o", "m.s"])
    build(fixture, ["anvil", "-o", "u.o", "u.s"])
    build(fixture, ["bale", "rc", "lib.a", "m.o"])
    return fixture


FIXTURE = make_fixture()

# Each run with one descriptor closed: its status, and the files it makes,
# which must be those a run with every descriptor open makes.  A run that
# writes to the closed standard output, or reads the closed standard input,
# fails as on the closed descriptor and makes nothing but the listing or map
# a failing run keeps (the last name in its row).
OUT, ERR, IN = (1,), (2,), (0,)
CASES = [
    # Nothing is written to standard output.
    ("anvil", ["anvil", "-o", "x.o", "m.s"], OUT, 0),
    ("lnk", ["lnk", "-o", "x", "m.o"], OUT, 0),
    ("lnk with a map", ["lnk", "-o", "x", "-Map", "x.map", "m.o"], OUT, 0),
    ("strip -o", ["strip", "-o", "x.o", "m.o"], OUT, 0),
    ("strip in place", ["strip", "m.o"], OUT, 0),
    ("bale rc", ["bale", "rcD", "x.a", "m.o"], OUT, 0),
    ("bale x", ["bale", "x", "lib.a"], OUT, 0),
    ("bale s", ["bale", "sD", "lib.a"], OUT, 0),
    # A write to standard output fails the run, which keeps no output.
    ("lnk -M", ["lnk", "-o", "x", "-M", "m.o"], OUT, 1),
    ("anvil -a", ["anvil", "-a", "-o", "x.o", "m.s"], OUT, 1),
    ("symtell", ["symtell", "m.o"], OUT, 1),
    ("inspex -h", ["inspex", "-h", "m.o"], OUT, 1),
    ("bale t", ["bale", "t", "lib.a"], OUT, 1),
    ("bale tv", ["bale", "tv", "lib.a"], OUT, 1),
    # Messages to the closed standard error are lost, never written into
    # an output.
    ("anvil with warnings", ["anvil", "-o", "x.o", "ww.s"], ERR, 0),
    ("lnk with an undefined symbol", ["lnk", "-o", "x", "u.o"], ERR, 1),
    ("lnk with a map and an undefined symbol", ["lnk", "-o", "x", "-Map", "x.map", "u.o"], ERR, 1, "x.map"),
    ("strip of a missing file", ["strip", "-o", "x.o", "none.o"], ERR, 1),
    # Standard input is not some file the run opened.
    ("anvil reading standard input", ["anvil", "-o", "x.o"], IN, 1),
    ("anvil reading standard input, listing", ["anvil", "-al=x.lst", "-o", "x.o"], IN, 1, "x.lst"),
    ("bale -M reading its script", ["bale", "-M"], IN, 1),
]


def contents(folder):
    """The kind and bytes of every entry (inodes differ between folders)."""
    return {n: v[:2] for n, v in folder.snapshot().items()}


def made_by(argv, closed=()):
    """The entries a run in a fresh folder adds or changes, and its status
    and standard error."""
    d = Folder(FIXTURE.path)
    before = contents(d)
    status, _, err = run(d, argv, closed=closed)
    after = contents(d)
    return {n: v for n, v in after.items() if before.get(n) != v}, status, err


for what, argv, closed, status, *kept in CASES:
    want, _, _ = made_by(argv)
    got, got_status, err = made_by(argv, closed)
    if status == 1:
        want = {n: v for n, v in want.items() if n in kept}
    label = "%s with descriptor %d closed" % (what, closed[0])
    check(got_status == status, "%s: status %r, want %r (%s)" % (label, got_status, status, err.strip()))
    check(got.keys() == want.keys(), "%s: made %r, want %r" % (label, sorted(got), sorted(want)))
    # A listing of the closed standard input differs from one of an empty
    # file in its errors only.
    check(all(got[n] == want[n] for n in want if n in got and not n.endswith(".lst")),
          "%s: the bytes of %r differ from a run with every descriptor open" % (label, sorted(want)))
    if closed == OUT and status == 1:
        check("Bad file descriptor" in err, "%s: standard error %r names no write error" % (label, err))

# Under a limit of open files that each run meets somewhere, it ends with
# status 1 and the system's cause, never a descriptor that was not opened;
# below four the loader cannot start the programs.  The sanitizers' own
# files do not fit in such limits.
AT_LIMIT = [] if os.environ.get("VEXA_SANITIZE") == "1" else [
    ["bale", "r", "lib.a", "m.o"], ["bale", "d", "lib.a", "m.o"], ["bale", "x", "lib.a"], ["bale", "t", "lib.a"],
    ["bale", "rc", "x.a", "m.o"], ["balemap", "lib.a"], ["strip", "m.o"], ["strip", "-o", "x.o", "m.o"],
    ["symtell", "m.o"], ["inspex", "-d", "m.o"], ["lnk", "-o", "x", "-Map", "x.map", "m.o"],
    ["anvil", "-o", "x.o", "-al=x.lst", "m.s"],
]
for argv in AT_LIMIT:
    for limit in range(4, 10):
        status, _, err = run(Folder(FIXTURE.path), argv, descriptors=limit)
        label = "%s with %d descriptors" % (" ".join(argv), limit)
        check(status in (0, 1) and "Bad file descriptor" not in err, "%s: status %r (%s)" % (label, status, err))
        check(status == 0 or "Too many open files" in err, "%s: the cause is not named (%s)" % (label, err))

finish()
