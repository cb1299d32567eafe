"""Links that fail, as a table: each ends with status 1 and a message naming
the file at fault, and leaves every input and every unrelated file as it
was, with no output behind; in particular a name that an OUTPUT statement
gives after the output was opened is not removed."""

import os
import shutil
import tempfile

from outpututil import Folder, build, check, differences, finish, run

GOOD = "\t.text\n\t.globl _start\n_start: blr\n"
UNDEFINED = "\t.text\n\t.globl _start\n_start: bl missing\n"


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-links-fixture-")

    def write(name, text):
        with open(os.path.join(root, name), "w") as f:
            f.write(text)

    write("s.s", GOOD)
    write("m.s", UNDEFINED)
    write("precious.txt", "precious data\n")
    write("unrelated.txt", "left alone\n")
    os.mkdir(os.path.join(root, "L"))
    write("L/libfoo.a", "OUTPUT(precious.txt)\n")
    write("bad.ld", "SECTIONS { .text : { *(.text) }\n")
    write("in.ld", "OUTPUT(s.o)\n")
    write("map.ld", "OUTPUT(o.out)\n")
    write("o.out", "an older output\n")
    os.mkdir(os.path.join(root, "adir"))
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["anvil", "-o", "s.o", "s.s"])
    build(fixture, ["anvil", "-o", "m.o", "m.s"])
    with open(fixture.p("s.o"), "rb") as f:
        data = f.read()
    with open(fixture.p("damaged.o"), "wb") as f:
        f.write(data[:60])
    os.mkdir(fixture.p("Q"))
    build(fixture, ["bale", "rc", "Q/libq.a", "s.o"])
    return fixture


FIXTURE = make_fixture()

FAILING = [
    ("undefined symbol", ["-o", "out", "m.o"], "undefined reference to `missing'", "m.o"),
    ("undefined symbol, OUTPUT in a library script", ["m.o", "-LL", "-lfoo"], "undefined reference", "m.o"),
    ("undefined symbol, OUTPUT in a library script, -o", ["-o", "out", "m.o", "-LL", "-lfoo"],
     "undefined reference", "m.o"),
    ("bad script", ["-o", "out", "-T", "bad.ld", "s.o"], "syntax error", "bad.ld"),
    ("damaged object", ["-o", "out", "damaged.o"], "file not recognized", "damaged.o"),
    ("output in a missing folder", ["-o", "nodir/out", "s.o"], "No such file or directory", "nodir/out"),
    ("output is a folder", ["-o", "adir", "s.o"], "adir", "adir"),
    ("output named like an input", ["-o", "s.o", "s.o"], "is the same as output file", "s.o"),
    ("script's OUTPUT named like an input", ["-T", "in.ld", "s.o"], "is the same as output file", "s.o"),
    ("output named like a library the search finds", ["-o", "Q/libq.a", "s.o", "-LQ", "-lq"],
     "is the same as output file", "Q/libq.a"),
    ("map named like a library the search finds", ["-o", "out", "-Map", "Q/libq.a", "s.o", "-LQ", "-lq"],
     "is the same as output file", "Q/libq.a"),
    ("map named like the script's OUTPUT", ["-T", "map.ld", "-Map", "o.out", "s.o"],
     "output file 'o.out' is the same file as output file 'o.out'", "o.out"),
]

for what, args, message, named in FAILING:
    d = Folder(FIXTURE.path)
    before = d.snapshot()
    status, out, err = run(d, ["lnk"] + args)
    after = d.snapshot()
    check(status == 1, "%s: status %r, want 1 (%s)" % (what, status, err.strip()))
    check(message in err and named in err, "%s: message %r lacks %r or %r" % (what, err, message, named))
    changed = differences(before, after)
    check(not changed, "%s: changed or left behind: %r" % (what, changed))

# A map written through /dev/stdout into the caller's file: the failed link
# does not remove the caller's file.
d = Folder(FIXTURE.path)
status, out, err = run(d, ["lnk", "-o", "out", "-Map", "/dev/stdout", "damaged.o"], stdout=d.p("log.txt"))
check(status == 1 and os.path.exists(d.p("log.txt")) and not os.path.exists(d.p("out")),
      "map through /dev/stdout: status %r, log kept %r" % (status, os.path.exists(d.p("log.txt"))))

# The same library script in a link that succeeds: the output is the one
# opened, a.out, and the file OUTPUT names is left alone.
d = Folder(FIXTURE.path)
before = d.snapshot()
status, out, err = run(d, ["lnk", "s.o", "-LL", "-lfoo"])
after = d.snapshot()
check(status == 0, "OUTPUT in a library script, good link: status %r (%s)" % (status, err.strip()))
check(differences(before, after) == ["a.out"], "good link: %r" % differences(before, after))

finish()
