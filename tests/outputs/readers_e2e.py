"""Readers of a file that another run updates in place: an archive with a
second name is copied into, under the copier's lock, and every program that
reads it meanwhile waits for the copy and reads the whole earlier file or the
whole new one, never a mix.  The writer is held in the middle of its copy by
a tracer, and the reader is let go once it waits for the lock."""

import os
import shutil
import signal
import subprocess
import tempfile

from outpututil import Folder, build, check, finish, held_at, tool, wait_until, waiting_on_lock


def member(name, symbol):
    # Big enough that the copy takes hundreds of writes.
    return "\t.text\n\t.globl %s\n%s:\tblr\n\t.fill 200000,4,0x60000000\n" % (symbol, symbol)


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-readers-fixture-")
    for name, symbol in (("a", "fa"), ("b", "fb"), ("z", "fz")):
        with open(os.path.join(root, name + ".s"), "w") as f:
            f.write(member(name, symbol))
    fixture = Folder(root)
    shutil.rmtree(root)
    for name in "abz":
        build(fixture, ["anvil", "-o", name + ".o", name + ".s"])
    build(fixture, ["bale", "rcD", "lib.a", "a.o", "b.o"])
    build(fixture, ["bale", "rcD", "new.a", "z.o", "a.o", "b.o"])
    return fixture


def output(d, argv, cwd=None):
    p = subprocess.run([tool(argv[0])] + argv[1:], cwd=cwd or d.path, capture_output=True)
    return p.returncode, p.stdout, p.stderr


def read(path):
    with open(path, "rb") as f:
        return f.read()


def made_bytes(path):
    """The bytes of a file a reader made; of an archive, its members'."""
    if path.endswith(".a"):
        return subprocess.run([tool("bale"), "p", path], capture_output=True).stdout
    return read(path)


# Each reader of lib2.a, a second name of the archive updated, and the
# file it makes (None: its standard output) that must be what it makes
# from the earlier archive or from the new one (an archive by the bytes of
# its members: strip dates the members it writes).
READERS = [
    ("bale x", ["bale", "x", "../lib2.a", "b.o"], "x/b.o"),
    ("bale p", ["bale", "p", "lib2.a", "b.o"], None),
    ("bale t", ["bale", "t", "lib2.a"], None),
    ("symtell", ["symtell", "lib2.a"], None),
    ("inspex -h", ["inspex", "-h", "lib2.a"], None),
    ("strip -o", ["strip", "-o", "s.a", "lib2.a"], "s.a"),
    ("lnk", ["lnk", "-o", "prog", "-e", "fb", "-u", "fb", "lib2.a"], "prog"),
]

if shutil.which("strace"):
    FIXTURE = make_fixture()
    for what, argv, made in READERS:
        results = []
        for archive in ("lib.a", "new.a"):
            d = Folder(FIXTURE.path)
            os.mkdir(d.p("x"))
            os.link(d.p(archive), d.p("lib2.a"))
            status, out, err = output(d, argv, d.p("x") if "../lib2.a" in argv else None)
            results.append((status, made_bytes(d.p(made)) if made else out.replace(b"new.a", b"lib.a")))
        d = Folder(FIXTURE.path)
        os.mkdir(d.p("x"))
        os.link(d.p("lib.a"), d.p("lib2.a"))
        # The archive has two names: the new one is copied into it, in
        # writes of its own, the hundredth of which stops the writer.
        writer, bale = held_at(d, ["bale", "rbD", "a.o", "lib.a", "z.o"], "write", 100)
        stopped = bale is not None
        reader = subprocess.Popen([tool(argv[0])] + argv[1:], cwd=d.p("x") if "../lib2.a" in argv else d.path,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        waited = wait_until(reader, waiting_on_lock)
        if stopped:
            os.kill(bale, signal.SIGCONT)
        out, err = reader.communicate(timeout=60)
        writer.communicate(timeout=60)
        got = (reader.returncode, made_bytes(d.p(made)) if made and os.path.exists(d.p(made)) else out)
        check(stopped and waited and got[0] == 0 and got in results,
              "%s during an update in place: stopped %r, waited %r, status %r, %s (%s)" %
              (what, stopped, waited, got[0], "whole" if got in results else "a mix", err.decode().strip()))
        check(read(d.p("lib.a")) == read(d.p("new.a")), "%s: the update did not finish" % what)


# Two runs making one new archive, the first held once the name holds the
# empty archive it made, while it writes the new one: the second waits for
# it and then adds its member; a reader of the name waits too and finds a
# whole archive, never a file that is not one yet.
if shutil.which("strace"):
    SECOND = [
        ("bale qc", ["bale", "qc", "new.a", "b.o"], 0, b"", ["a.o", "b.o"]),
        ("bale rc", ["bale", "rc", "new.a", "b.o"], 0, b"", ["a.o", "b.o"]),
        # The reader waits for the empty archive the first run made, which
        # it then reads whole.
        ("bale t", ["bale", "t", "new.a"], 0, b"", ["a.o"]),
        ("symtell", ["symtell", "new.a"], 0, b"", ["a.o"]),
    ]
    for first in ("qc", "rc"):
        for what, argv, status, out, members in SECOND:
            d = Folder(FIXTURE.path)
            os.unlink(d.p("new.a"))
            label = "bale %s new.a a.o, then %s" % (first, what)
            tracer, held = held_at(d, ["bale", first, "new.a", "a.o"], "pwrite64", 2)
            second = subprocess.Popen([tool(argv[0])] + argv[1:], cwd=d.path, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            waited = wait_until(second, waiting_on_lock)
            if held is not None:
                os.kill(held, signal.SIGCONT)
            got_out, err = second.communicate(timeout=60)
            tracer.communicate(timeout=60)
            listed = subprocess.run([tool("bale"), "t", "new.a"], cwd=d.path, capture_output=True).stdout
            check(held is not None and waited and second.returncode == status and got_out == out and
                  listed.decode().split() == members,
                  "%s: held %r, waited %r, status %r, output %r, members %r (%s)" %
                  (label, held is not None, waited, second.returncode, got_out, listed, err.decode().strip()))

    # The first run held as it takes the lock of the archive it makes (its
    # first lock is that of the member it reads): the name holds nothing
    # yet, or a whole archive, never a file that is not one.
    for first in ("qc", "rc"):
        for second_op in ("qc", "rc"):
            d = Folder(FIXTURE.path)
            os.unlink(d.p("new.a"))
            label = "bale %s new.a a.o held at its lock, then bale %s" % (first, second_op)
            tracer, held = held_at(d, ["bale", first, "new.a", "a.o"], "flock", 2)
            try:
                second = subprocess.run([tool("bale"), second_op, "new.a", "b.o"], cwd=d.path, capture_output=True,
                                        timeout=60)
            except subprocess.TimeoutExpired as e:
                second = subprocess.CompletedProcess(e.cmd, "waited for the held run", b"", b"")
            if held is not None:
                os.kill(held, signal.SIGCONT)
            _, first_err = tracer.communicate(timeout=60)
            listed = subprocess.run([tool("bale"), "t", "new.a"], cwd=d.path, capture_output=True).stdout
            check(held is not None and second.returncode == 0 and tracer.returncode == 0 and
                  sorted(listed.decode().split()) == ["a.o", "b.o"],
                  "%s: held %r, status %r and %r, members %r (%s)" %
                  (label, held is not None, second.returncode, tracer.returncode, listed,
                   (second.stderr + first_err).decode().strip()))

    # A run that made a new archive and put the whole one in place drops
    # the name from the files its exit removes before it lets the lock go:
    # once another run may have put a file under the name, whose number
    # can be the one the empty archive had, the run looks at the name no
    # more.
    for first in ("qc", "rc"):
        d = Folder(FIXTURE.path)
        os.unlink(d.p("new.a"))
        trace = d.p("calls")
        subprocess.run(["strace", "-o", trace, "-e", "trace=%file", tool("bale"), first, "new.a", "a.o"], cwd=d.path,
                       capture_output=True, timeout=60, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        with open(trace) as f:
            calls = f.read().splitlines()
        placed = [i for i, c in enumerate(calls) if c.startswith("rename") and '"new.a"' in c]
        check(len(placed) == 1 and not [c for c in calls[placed[0] + 1:] if '"new.a"' in c],
              "bale %s new.a a.o: the name is looked at after the archive is in place: %r" %
              (first, calls[placed[0] + 1:] if placed else calls))

finish()
