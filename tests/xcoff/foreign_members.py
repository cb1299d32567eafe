"""ELF objects as members of AIX archives (small and big, with and without
an index) and of thin archives, linked into every output format lnk
writes: the member that defines a symbol the link needs is linked as it is
from an ordinary archive, and the one that defines nothing needed is left
out.  Each link gives the status, messages and output bytes of the same
link from an ordinary archive; the program it makes runs."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lnk"))
from lnkutil import BALE, QEMU, Dir, check, equal, finish, output_formats  # noqa: E402
from e2e_cases import aix_archive  # noqa: E402

d = Dir()
d.asm("abc.o", "\t.data\n\t.globl xyz\nxyz:\t.long 7\n")
d.asm("other.o", "\t.data\n\t.globl unused\nunused:\t.long 9\n")
d.asm("m.o", "\t.globl _start\n_start:\tlis 3,xyz@ha\n\tlwz 3,xyz@l(3)\n\tli 0,1\n\tsc\n")
d.archive("elf.a", "other.o", "abc.o")
members = [("other.o", d.read("other.o")), ("abc.o", d.read("abc.o"))]
index = [("unused", 0), ("xyz", 1)]
ARCHIVES = ["elf.a"]
for big in (False, True):
    for indexed in (False, True):
        name = "%s%s.a" % ("big" if big else "small", "-index" if indexed else "")
        d.write(name, aix_archive(members, big=big, index=index if indexed else None))
        ARCHIVES.append(name)
for flags, name in (("rcT", "thin.a"), ("rcTS", "thin-noindex.a")):
    r = subprocess.run([BALE, flags, name, "other.o", "abc.o"], cwd=d.path, capture_output=True, text=True)
    equal((r.returncode, r.stderr), (0, ""), "bale " + flags)
    ARCHIVES.append(name)

FORMATS = output_formats()
check(len(FORMATS) > 10, "output formats: %r" % FORMATS)


def link(fmt, archive):
    if d.exists("out"):
        os.unlink(d.p("out"))
    rc, _, err = d.lnk("--oformat", fmt, "-o", "out", "m.o", archive)
    return rc, err.replace(archive, "ARCHIVE"), d.read("out") if d.exists("out") else None


for fmt in FORMATS:
    want = link(fmt, "elf.a")
    if fmt == "elf32-powerpc":
        equal(want[:2], (0, ""), "the link from an ordinary archive")
        if QEMU and want[2] is not None:
            os.chmod(d.p("out"), 0o755)
            equal(d.run("out")[0], 7, "the program reads the member's word")
    for archive in ARCHIVES[1:]:
        got = link(fmt, archive)
        if archive == "thin-noindex.a":
            # A thin archive is read as an ordinary one: without an index
            # it is refused.
            check(got[0] == 1 and "Archive has no index" in got[1] or fmt == "verilog",
                  "%s, %s: %r" % (archive, fmt, got[:2]))
            continue
        # A thin archive's member is named by its own file.
        messages = want[1].replace("ARCHIVE(abc.o)", "abc.o") if archive.startswith("thin") else want[1]
        check(got[0] in (0, 1) and got[:2] == (want[0], messages), "%s, %s: status and messages %r, want %r" %
              (archive, fmt, got[:2], (want[0], messages)))
        check(got[2] == want[2], "%s, %s: output differs from the link from an ordinary archive" % (archive, fmt))

finish()
