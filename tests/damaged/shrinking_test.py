"""An archive that shrinks while a program reads it: the walk over its
members meets the end of the file before the end the archive had when it
was opened, and the program reports the archive truncated, exits with
status 1 and leaves no output, instead of listing or copying the members
it got to as if they were all.

The moment is made certain without any timing: the program's standard
output is a pipe of one page, read only up to the first member's name, so
the program has the archive open and stops in its next write, after the
few members whose lines fill the pipe and its own buffer; the archive is
cut at a member header well past them, and only then is the pipe
drained."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "outputs"))
from outpututil import check, finish, tool  # noqa: E402

MEMBERS = 60
CUT = 50
PAGE = 4096
# Long member names make every member's line in each listing long, so that
# two pages of output hold far fewer than CUT members.
NAME = "member_" + "x" * 200 + "_%02d.o"

root = tempfile.mkdtemp(prefix="vexa-shrinking-")


def build(argv):
    p = subprocess.run([tool(argv[0])] + argv[1:], cwd=root, capture_output=True)
    if p.returncode != 0:
        raise SystemExit("fixture step %r failed: %s" % (argv, p.stderr.decode()))


# Members of some 9 KB with symbols of their own: the archive is larger than
# the files the library reads whole when it opens them.
names = [NAME % i for i in range(MEMBERS)]
for i, name in enumerate(names):
    with open(os.path.join(root, "m.s"), "w") as f:
        f.write("\t.text\n" + "".join("\t.globl g%d_%d\ng%d_%d: nop\n" % (i, j, i, j) for j in range(10)))
        f.write("\t.data\n\t.space 8000\n")
    build(["anvil", "-o", name, "m.s"])
build(["bale", "rc", "lib.a"] + names)
with open(os.path.join(root, "ref.s"), "w") as f:
    f.write("\t.text\n\t.globl _start\n_start:\n" + "".join("\tbl g%d_0\n" % i for i in range(MEMBERS)))
build(["anvil", "-o", "ref.o", "ref.s"])
members = {}
for name in names:
    with open(os.path.join(root, name), "rb") as f:
        members[name] = f.read()
    os.unlink(os.path.join(root, name))


def member_headers(path):
    """Offsets of the headers of the archive's ordinary members."""
    with open(path, "rb") as f:
        data = f.read()
    offsets, pos = [], 8
    while pos + 60 <= len(data):
        if data[pos:pos + 16].rstrip() not in (b"/", b"//"):
            offsets.append(pos)
        pos += 60 + int(data[pos + 48:pos + 58])
        pos += pos % 2
    return offsets


CUT_AT = member_headers(os.path.join(root, "lib.a"))[CUT]
FIRST = (NAME % 0).encode()


def shrinking_run(argv):
    """Runs argv in a fresh folder on a copy of the archive, cut at member
    CUT once the program has started on it: (folder, status, standard
    output, standard error)."""
    folder = tempfile.mkdtemp(prefix="vexa-shrinking-run-")
    for name in ("lib.a", "ref.o"):
        shutil.copy(os.path.join(root, name), folder)
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, PAGE)
    with tempfile.TemporaryFile() as err:
        p = subprocess.Popen([tool(argv[0])] + argv[1:], cwd=folder, stdout=write_end, stderr=err)
        os.close(write_end)
        # Byte by byte up to the first member's name: the program has the
        # archive open, and its next page of output waits for this one.
        out = b""
        while FIRST not in out:
            byte = os.read(read_end, 1)
            if not byte:
                break
            out += byte
        os.truncate(os.path.join(folder, "lib.a"), CUT_AT)
        while True:
            chunk = os.read(read_end, 65536)
            if not chunk:
                break
            out += chunk
        os.close(read_end)
        status = p.wait(timeout=120)
        err.seek(0)
        message = err.read().decode("utf-8", "replace")
    return folder, status, out, message


# (program and arguments, the text that must end standard error, the files
# the run must not leave).
CASES = [
    (["symtell", "lib.a"], "symtell: lib.a: File truncated\n", []),
    (["inspex", "-a", "lib.a"], "inspex: lib.a: File truncated\n", []),
    (["strip", "-v", "-o", "s.a", "lib.a"], "strip:lib.a: File truncated\n", ["s.a"]),
    (["strip", "-v", "lib.a"], "strip:lib.a: File truncated\n", []),
    (["lnk", "-t", "-r", "-o", "w.o", "--whole-archive", "lib.a"], "lib.a: File truncated\n", ["w.o"]),
    (["lnk", "-t", "-o", "out", "ref.o", "lib.a"], "lib.a: could not read symbols: File truncated\n", ["out"]),
    (["bale", "xv", "lib.a"], "bale: lib.a is not a valid archive\n", []),
    (["bale", "pv", "lib.a"], "bale: lib.a is not a valid archive\n", []),
    (["symtell", "-s", "lib.a"], "symtell: lib.a: File truncated\n", []),
    (["inspex", "-d", "lib.a"], "inspex: lib.a: File truncated\n", []),
    (["strip", "-v", "-g", "-o", "s.a", "lib.a"], "strip:lib.a: File truncated\n", ["s.a"]),
    (["lnk", "-t", "-shared", "-o", "l.so", "--whole-archive", "lib.a"], "lib.a: File truncated\n", ["l.so"]),
]

for argv, message, outputs in CASES:
    what = " ".join(argv)
    folder, status, out, err = shrinking_run(argv)
    check(status == 1, "%s: status %d (%s)" % (what, status, err.strip()[-300:]))
    check(err.endswith(message), "%s: standard error %r, want it to end %r" % (what, err[-300:], message))
    # The run had got to the archive's first members before it was cut.
    check(FIRST in out, "%s: the run did not start on the members" % what)
    left = [n for n in outputs if os.path.exists(os.path.join(folder, n))]
    check(not left, "%s: left %r" % (what, left))
    scratch = [n for n in os.listdir(folder) if n.startswith("st")]
    check(not scratch, "%s: left scratch files %r" % (what, scratch))
    # Members written out are whole; the one being extracted when the read
    # failed is gone.
    for name in os.listdir(folder):
        if name in members:
            with open(os.path.join(folder, name), "rb") as f:
                check(f.read() == members[name], "%s: member %s extracted in part" % (what, name[-8:]))
    with open(os.path.join(folder, "lib.a"), "rb") as f:
        check(len(f.read()) == CUT_AT, "%s: the archive was replaced" % what)
    shutil.rmtree(folder)

shutil.rmtree(root)
finish()
