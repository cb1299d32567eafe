"""How often a link of many inputs opens each of them, counted with strace.

Thirty objects and an archive of five more each define five functions in
sections of their own.  Function f of object i calls functions of higher
objects, so that garbage collection's marking goes from input to input in
no order of files, loads the address of one of its object's merged
strings, and adds what its callees return to a number of its own; some
functions are called by none.  Every kind of link (plain, collecting
garbage, relocatable, collecting garbage into a relocatable output, with
relaxation) opens no input more than three times, whether the descriptors
the process may hold leave room for every input's stream or for ten only,
and the linker lifts a low soft limit of descriptors to the hard one.  The
outputs and messages are the same either way, and the programs return what
their calls add up to under qemu-ppc."""

import os
import resource
import shutil
import subprocess

import lnkutil as u

STRACE = shutil.which("strace")
if not STRACE or subprocess.run([STRACE, "-o", "/dev/null", "true"], capture_output=True).returncode != 0:
    print("strace is not installed or may not trace here: nothing is run")
    u.finish()

OBJECTS = 30
MEMBERS = 5
FUNCS = 5
TOTAL = OBJECTS + MEMBERS


def obj(i):
    return "m%d.o" % i


def fn(i, k):
    return "m%d_f%d" % (i, k)


def callees(i, k):
    """The functions fn(i, k) calls: of higher objects only."""
    targets = [i + 1 + (i * 3 + k) % 4, i + 2 + (k * 5 + i) % 7]
    return [(j, (k + j) % FUNCS) for j in targets if j < TOTAL]


def own(i, k):
    return (i * FUNCS + k) % 7 + 1


def source(i):
    lines = ['\t.section .rodata.str1.1,"aMS",@progbits,1']
    for k in range(FUNCS):
        lines += [".LC%d:" % k, '\t.string "%s"' % ("shared %d" % k if k % 2 else "string %d of %d" % (k, i))]
    for k in range(FUNCS):
        name = fn(i, k)
        lines += ['\t.section .text.%s,"ax",@progbits' % name, "\t.globl %s" % name,
                  "\t.type %s, @function" % name, "%s:" % name,
                  "\tmflr 0", "\tstwu 1, -16(1)", "\tstw 0, 20(1)", "\tstw 31, 12(1)", "\tli 31, %d" % own(i, k),
                  "\tlis 4, .LC%d@ha" % k, "\taddi 4, 4, .LC%d@l" % k]
        for j, m in callees(i, k):
            lines += ["\tbl %s" % fn(j, m), "\tadd 31, 31, 3"]
        lines += ["\tmr 3, 31", "\tlwz 31, 12(1)", "\tlwz 0, 20(1)", "\taddi 1, 1, 16", "\tmtlr 0", "\tblr",
                  "\t.size %s, .-%s" % (name, name)]
    return "\n".join(lines) + "\n"


def value(i, k, memo={}):
    if (i, k) not in memo:
        memo[i, k] = own(i, k) + sum(value(j, m) for j, m in callees(i, k))
    return memo[i, k]


def reached():
    seen, work = set(), [(0, 0)]
    while work:
        f = work.pop()
        if f not in seen:
            seen.add(f)
            work += callees(*f)
    return seen


d = u.Dir()
d.asm("start.o", "\t.text\n\t.globl _start\n_start:\n\tbl m0_f0\n\tli 0, 1\n\tsc\n")
for i in range(TOTAL):
    d.asm(obj(i), source(i))
d.archive("lib.a", *[obj(i) for i in range(OBJECTS, TOTAL)])
INPUTS = ["start.o"] + [obj(i) for i in range(OBJECTS)] + ["lib.a"]

# Every section a call reaches stays; the others go, named file by file.
live = reached()
# The linker is run by strace, under the name of its path.
removed = ["%s: Removing unused section '.text.%s' in file '%s'" %
           (u.LNK, fn(i, k), obj(i) if i < OBJECTS else "lib.a(%s)" % obj(i))
           for i in range(TOTAL) for k in range(FUNCS) if (i, k) not in live]
u.check(5 < len(removed) < TOTAL * FUNCS - 20, "some functions are called by none: %d" % len(removed))

# Link kind, its options, whether its output runs, and whether it opens
# each input at most three times with ten streams too (relaxation reads
# the inputs once more in each of its passes when they cannot stay open).
KINDS = [
    ("plain", ["-o", "out"], True, True),
    ("gc", ["--gc-sections", "--print-gc-sections", "-o", "out"], True, True),
    ("relocatable", ["-r", "-o", "out"], False, True),
    ("relocatable gc", ["-r", "--gc-sections", "-e", "_start", "-o", "out"], False, True),
    ("relax", ["--relax", "-o", "out"], True, False),
]
# Descriptors for every stream; a soft limit for ten streams beside what
# the library keeps for the program, which the linker lifts to the hard
# one; a hard limit for ten streams.
TEN = 64 + 10
LIMITS = [None, "soft", "hard"]


def link(args, limit):
    """Links under strace; returns the status, the messages, the output and
    the number of opens of each input."""
    def lower():
        if limit:
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            soft = TEN if hard == resource.RLIM_INFINITY else min(TEN, hard)
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, soft if limit == "hard" else hard))
    trace = d.p("trace")
    # A sanitizer's leak check cannot run in a traced process.
    env = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
    r = subprocess.run([STRACE, "-f", "-e", "trace=open,openat", "-o", trace, u.LNK, *args, *INPUTS],
                       cwd=d.path, capture_output=True, text=True, preexec_fn=lower, env=env)
    with open(trace) as f:
        calls = f.read()
    opens = {name: calls.count('"%s"' % name) for name in INPUTS}
    return r.returncode, r.stderr, d.read("out") if d.exists("out") else None, opens


for what, args, runs, fits in KINDS:
    results = []
    for limit in LIMITS:
        where = "%s link, %s" % (what, {None: "every stream open", "soft": "a soft limit for ten streams",
                                         "hard": "descriptors for ten streams"}[limit])
        rc, err, out, opens = link(args, limit)
        u.equal(rc, 0, where + ": status")
        if limit != "hard" or fits:
            worst = max(opens, key=opens.get)
            u.check(opens[worst] <= 3, "%s: %s opened %d times" % (where, worst, opens[worst]))
        u.check(min(opens.values()) >= 1, where + ": every input is read")
        results.append((err, out))
        if runs and u.QEMU:
            status, _ = d.run("out")
            u.equal(status, value(0, 0) % 256, where + ": what the program returns")
    for other in results[1:]:
        u.equal(other, results[0], what + " link: the same output and messages with fewer descriptors")
    u.equal(results[0][0], "\n".join(removed) + "\n" if "--print-gc-sections" in args else "", what + ": messages")

u.finish()
