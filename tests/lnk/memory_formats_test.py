"""The linker and the copier writing every output format lnk knows from an
object of many symbols, short of memory: limits a little under the least
each run needs, where memory runs out in the late steps (the output's
symbols, its contents).  A run succeeds as an unlimited one does, or ends
with status 1 on a report that memory ran out and leaves no output; never
an internal error."""

import os
import resource
import subprocess
import sys

from lnkutil import BIN, Dir, check, equal, finish, output_formats

if os.environ.get("VEXA_SANITIZE") == "1":
    # The sanitizers reserve more address space than any limit here allows.
    print("skipped: the sanitizer build cannot run under an address-space limit")
    sys.exit(0)

OUT_OF_MEMORY = ("Memory exhausted\n", "out of memory allocating", "Cannot allocate memory\n")
NEVER = ("internal error", "Please report", "Aborted", "terminate called", "(null)")
# KiB under the least limit of a run: the band where its last large
# allocations fail.
UNDER = range(100, 2500, 150)

d = Dir()
d.asm("big.o", "\t.text\n" + "".join("\t.globl f%d\nf%d:\tli 3,%d\n\tblr\n" % (i, i, i) for i in range(20000)) +
      "\t.data\n" + "".join("\t.long f%d\n" % i for i in range(5000)))
FORMATS = output_formats()


def run(argv, kib=None):
    """(status, standard error, the output's bytes or None) of ARGV, whose
    output is "out", under a limit of KIB KiB."""
    if d.exists("out"):
        os.unlink(d.p("out"))

    def limit():
        if kib is not None:
            resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))
    p = subprocess.run([os.path.join(BIN, argv[0])] + argv[1:], cwd=d.path, capture_output=True, preexec_fn=limit,
                       timeout=60)
    return p.returncode, p.stderr.decode("latin-1"), d.read("out") if d.exists("out") else None


def least_limit(argv):
    """The least limit, to 50 KiB, under which ARGV succeeds."""
    low, high = 1000, 120000
    while high - low > 50:
        middle = (low + high) // 2
        if run(argv, middle)[0] == 0:
            high = middle
        else:
            low = middle
    return high


CASES = [["lnk", "--oformat", f, "-e", "f0", "-o", "out", "big.o"] for f in FORMATS]
CASES += [["strip", "-O", f, "-o", "out", "big.o"] for f in FORMATS if not f.startswith("elf")]
for argv in CASES:
    what = " ".join(argv[:3])
    status, err, want = run(argv)
    if status != 0:
        # Formats that cannot take this object (the other byte order, no
        # writer): the refusal is a message and status 1.
        equal(status, 1, "%s: unlimited: %s" % (what, err))
        continue
    least = least_limit(argv)
    for under in UNDER:
        kib = least - under
        status, err, got = run(argv, kib)
        label = "%s under %d KiB" % (what, kib)
        check(not [t for t in NEVER if t in err], "%s: %r" % (label, err[-300:]))
        if status == 0:
            check(got == want, "%s: succeeded with another output" % label)
        elif status == 127 and "error while loading shared libraries" in err:
            continue
        else:
            check(status == 1, "%s: status %d: %r" % (label, status, err[-300:]))
            check(any(t in err for t in OUT_OF_MEMORY), "%s: no report that memory ran out: %r" % (label, err[-300:]))
            check(got is None, "%s: output left behind" % label)

finish()
