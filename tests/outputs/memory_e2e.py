"""Every program run short of memory, over a sweep of address-space limits
just above the least each program needs to start: a run either does what an
unlimited run does, or ends with status 1 on a report that memory ran out
(the programs' one out-of-memory message, or the library's) and leaves no
file behind.  Never an abort, and never a sound file called unrecognised,
damaged or empty because memory ran out while it was read."""

import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

from outpututil import check, finish, tool

if os.environ.get("VEXA_SANITIZE") == "1":
    # The sanitizers reserve more address space than any limit here allows.
    print("skipped: the sanitizer build cannot run under an address-space limit")
    sys.exit(0)

PROGRAM = "\t.text\n\t.globl _start\n_start:\n\tli 3,0\n\tli 0,1\n\tsc\n\t.data\nx:\t.long 1\n"
MEMBERS = 40

# What a run that ran out of memory says, and what it must never say.
OUT_OF_MEMORY = re.compile(r"out of memory allocating \d+ bytes after a total of \d+ bytes\n|"
                           r": Memory exhausted\n|: Cannot allocate memory\n")
FALSE_CAUSES = ("not recognized", "No symbols", "not an archive", "terminate called", "Aborted", "linker script",
                "Internal error", "(null)")
# The dynamic loader itself may not find the room to start a program.
LOADER = re.compile(r"error while loading shared libraries|cannot allocate TLS")

# Offsets in KiB above a program's least limit: the first allocations of a
# run, its first large ones and the reading of the larger inputs.
OFFSETS = (0, 100, 200, 400, 800, 1600, 3200)


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-memory-fixture-")

    def build(argv):
        p = subprocess.run([tool(argv[0])] + argv[1:], cwd=root, capture_output=True)
        if p.returncode != 0:
            raise SystemExit("fixture step %r failed: %s" % (argv, p.stderr.decode()))

    with open(os.path.join(root, "p.s"), "w") as f:
        f.write(PROGRAM)
    # A member of some 90 KB with a few hundred symbols, forty times over:
    # a sound archive of 3.5 MB.
    with open(os.path.join(root, "m.s"), "w") as f:
        f.write("\t.text\n" + "".join("\t.globl f%d\nf%d: nop\n" % (i, i) for i in range(200)))
        f.write("\t.data\n\t.space 85000\n")
    with open(os.path.join(root, "big.s"), "w") as f:
        f.write("\t.text\n" + "".join("\t.globl s%d\ns%d: nop\n" % (i, i) for i in range(60000)))
    # Line information for 30,000 instructions: its tables take the
    # lookups of symtell -l and inspex -l a good part of a megabyte.
    with open(os.path.join(root, "lines.s"), "w") as f:
        f.write("\t.text\n" + "".join("\t.globl f%d\nf%d:\n" % (i, i) + "\tnop\n" * 150 for i in range(200)))
    build(["anvil", "-g", "-o", "lines.o", "lines.s"])
    # A listing that quotes the C source its line directives name.
    with open(os.path.join(root, "src.c"), "w") as f:
        f.write("int a;\nint b;\n" * 50)
    with open(os.path.join(root, "hl.s"), "w") as f:
        f.write('\t.file 1 "src.c"\n\t.text\nf:\n' + "".join("\t.loc 1 %d\n\tnop\n" % (i + 1) for i in range(100)))
    # A library with dynamic and thread-local relocations.
    with open(os.path.join(root, "sh.s"), "w") as f:
        f.write("\t.text\n\t.globl g\ng:\tlis 3, msg@ha\n\taddi 3, 3, msg@l\n\tblr\n\t.data\nmsg:\t.long msg\n"
                '\t.section .tdata, "awT", @progbits\n\t.globl tv\ntv:\t.long 1\n')
    build(["anvil", "-o", "sh.o", "sh.s"])
    build(["lnk", "-shared", "-o", "libsh.so", "sh.o"])
    build(["anvil", "-o", "p.o", "p.s"])
    build(["lnk", "-o", "p", "p.o"])
    build(["lnk", "--oformat", "tekhex", "-o", "p.tek", "p.o"])
    build(["anvil", "-o", "x.o", "m.s"])
    build(["anvil", "-o", "big.o", "big.s"])
    names = ["m%d.o" % i for i in range(MEMBERS)]
    for name in names:
        shutil.copy(os.path.join(root, "x.o"), os.path.join(root, name))
    build(["bale", "rc", "lib.a"] + names)
    for name in names:
        os.unlink(os.path.join(root, name))
    # Earlier files of outputs and of an extracted member.
    shutil.copy(os.path.join(root, "p"), os.path.join(root, "out"))
    shutil.copy(os.path.join(root, "p.o"), os.path.join(root, "m1.o"))
    with open(os.path.join(root, "m.map"), "w") as f:
        f.write("an earlier map\n")
    return root


FIXTURE = make_fixture()
MRI = "OPEN lib.a\nADDMOD x.o\nSAVE\n"

# (program and arguments, the inputs it needs, whether its outputs are
# compared byte for byte with an unlimited run's; archives carry the time
# they were written), standard input.
CASES = [
    (["anvil", "-o", "q.o", "p.s"], ["p.s"], True, None),
    (["anvil", "-al=q.lst", "-o", "q.o", "p.s"], ["p.s"], True, None),
    (["lnk", "-o", "out", "p.o"], ["p.o"], True, None),
    (["lnk", "-o", "out", "-Map", "m.map", "p.o", "lib.a"], ["p.o", "lib.a"], True, None),
    (["lnk", "-r", "-o", "r.o", "p.o", "x.o"], ["p.o", "x.o"], True, None),
    (["inspex", "-d", "p"], ["p"], True, None),
    (["inspex", "-x", "p.o"], ["p.o"], True, None),
    (["inspex", "-a", "lib.a"], ["lib.a"], True, None),
    (["inspex", "-t", "big.o"], ["big.o"], True, None),
    (["symtell", "p.o"], ["p.o"], True, None),
    (["symtell", "lib.a"], ["lib.a"], True, None),
    (["symtell", "big.o"], ["big.o"], True, None),
    (["symtell", "-l", "lines.o"], ["lines.o"], True, None),
    (["inspex", "-d", "-l", "lines.o"], ["lines.o"], True, None),
    (["bale", "t", "lib.a"], ["lib.a"], True, None),
    (["bale", "x", "lib.a", "m1.o"], ["lib.a"], True, None),
    (["bale", "rc", "new.a", "p.o"], ["p.o"], False, None),
    (["bale", "r", "lib.a", "x.o"], ["lib.a", "x.o"], False, None),
    (["bale", "-M"], ["lib.a", "x.o"], False, MRI),
    (["balemap", "lib.a"], ["lib.a"], False, None),
    (["strip", "-o", "s.o", "p.o"], ["p.o"], True, None),
    (["strip", "-O", "srec", "-o", "s.srec", "p.o"], ["p.o"], True, None),
    (["strip", "-o", "s.a", "lib.a"], ["lib.a"], False, None),
    (["strip", "lib.a"], ["lib.a"], False, None),
]
# (as above, then the inputs a second link is made to first, and the
# outputs whose earlier files a failing run removes, as it removes the
# output itself): the outputs and extractions written by renaming a scratch
# file or copied over a file with other links, the in-place replacements,
# and the reading of quoted sources, dynamic sections and Tektronix hex.
REPLACING = [
    (["strip", "p.o"], ["p.o"], False, None, [], []),
    (["strip", "-O", "srec", "p.o"], ["p.o"], False, None, ["p.o"], []),
    (["bale", "x", "lib.a", "m1.o"], ["lib.a", "m1.o"], False, None, [], []),
    (["bale", "x", "lib.a", "m1.o"], ["lib.a", "m1.o"], False, None, ["m1.o"], []),
    (["bale", "d", "lib.a", "m1.o"], ["lib.a"], False, None, [], []),
    (["bale", "q", "lib.a", "x.o"], ["lib.a", "x.o"], False, None, ["lib.a"], []),
    (["lnk", "-o", "out", "p.o"], ["p.o", "out"], True, None, [], ["out"]),
    (["lnk", "-o", "out", "-Map", "m.map", "p.o"], ["p.o", "out", "m.map"], True, None, ["m.map"], ["out", "m.map"]),
    (["lnk", "-shared", "-o", "l.so", "sh.o"], ["sh.o"], True, None, [], []),
    (["lnk", "-pie", "-o", "pie", "p.o", "libsh.so"], ["p.o", "libsh.so"], True, None, [], []),
    (["anvil", "-ahl=hl.lst", "-o", "hl.o", "hl.s"], ["hl.s", "src.c"], False, None, [], []),
    (["anvil", "--MD", "dep.d", "-o", "q.o", "p.s"], ["p.s"], True, None, [], []),
    (["inspex", "-b", "tekhex", "-s", "-t", "p.tek"], ["p.tek"], True, None, [], []),
]


def listing(folder):
    """Each name of the folder with its inode, size and time of change."""
    out = {}
    for name in os.listdir(folder):
        st = os.lstat(os.path.join(folder, name))
        out[name] = (st.st_ino, st.st_size, st.st_mtime_ns)
    return out


def contents(folder, names):
    result = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def run(argv, inputs, stdin_text, kib=None, linked=()):
    """Runs argv in a fresh folder holding copies of the inputs, the linked
    ones with a second name NAME.link, under an address-space limit of kib
    KiB when given: (folder, status, standard output, standard error, the
    folder's listing before the run)."""
    folder = tempfile.mkdtemp(prefix="vexa-memory-")
    for name in inputs:
        shutil.copy2(os.path.join(FIXTURE, name), os.path.join(folder, name))
    for name in linked:
        os.link(os.path.join(folder, name), os.path.join(folder, name + ".link"))
    before = listing(folder)

    def limit():
        if kib is not None:
            resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

    p = subprocess.run([tool(argv[0])] + argv[1:], cwd=folder, capture_output=True, preexec_fn=limit, timeout=120,
                       input=stdin_text.encode() if stdin_text is not None else None)
    return folder, p.returncode, p.stdout, p.stderr.decode("utf-8", "replace"), before


def least_limit(program):
    """The least limit, to 50 KiB, under which the program starts at all."""
    low, high = 1000, 200000
    while high - low > 50:
        middle = (low + high) // 2
        folder, status, _, _, _ = run([program, "--version"], [], None, middle)
        shutil.rmtree(folder)
        if status == 0:
            high = middle
        else:
            low = middle
    return high


least = {}
for argv, inputs, exact, stdin_text, linked, replaced in [case + ([], []) for case in CASES] + REPLACING:
    what = " ".join(argv) + (" (%s with another link)" % ", ".join(linked) if linked else "")
    if argv[0] not in least:
        least[argv[0]] = least_limit(argv[0])
    folder, status, want_out, err, before = run(argv, inputs, stdin_text, linked=linked)
    if not check(status == 0, "%s: unlimited run failed: %s" % (what, err.strip())):
        continue
    made = sorted(set(listing(folder)) - set(inputs) - {name + ".link" for name in linked})
    want_files = contents(folder, made) if exact else None
    shutil.rmtree(folder)
    for offset in OFFSETS:
        kib = least[argv[0]] + offset
        label = "%s under %d KiB" % (what, kib)
        folder, status, out, err, before = run(argv, inputs, stdin_text, kib, linked)
        after = listing(folder)
        for name in replaced:
            if name not in after:
                before.pop(name)
        if status == 127 and LOADER.search(err):
            check(after == before, "%s: the loader's failure changed the folder" % label)
        elif status == 0:
            check(out == want_out, "%s: succeeded with another output" % label)
            if exact:
                check(contents(folder, made) == want_files, "%s: succeeded with other files" % label)
        else:
            check(status == 1, "%s: status %d: %s" % (label, status, err.strip()[-300:]))
            check(OUT_OF_MEMORY.search(err), "%s: no report that memory ran out: %r" % (label, err[-300:]))
            false = [text for text in FALSE_CAUSES if text in err]
            check(not false, "%s: told %r: %r" % (label, false, err[-300:]))
            check(after == before, "%s: left or changed %r" % (
                label, sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))))
        shutil.rmtree(folder)

shutil.rmtree(FIXTURE)
finish()
