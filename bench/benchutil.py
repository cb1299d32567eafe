"""What the benchmark scripts share: one measured run of a program, the
command line that names the builds to compare and the counts to run, and
the note of a time's growth over the previous count."""

import os
import subprocess
import sys
import time

DEFAULT_BIN = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "build", "bin"))


def measured(cmd, cwd, stdout=subprocess.DEVNULL, stderr=None, preexec_fn=None):
    """Wall time, CPU time (user + system) and peak resident size in bytes of
    one run of CMD, which must succeed."""
    start = time.perf_counter()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=stdout, stderr=stderr, preexec_fn=preexec_fn)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed with status %d" % (" ".join(cmd[:4]), status))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024


def cpu_time(cmd, cwd, **options):
    """CPU time of one run of CMD, which must succeed."""
    return measured(cmd, cwd, **options)[1]


def bins_and_counts(args, counts):
    """The build directories (default: this tree's build/bin) and the counts
    (default COUNTS) that the arguments name: a number is a count, anything
    else a directory of programs."""
    bins = [os.path.abspath(a) for a in args if not a.isdigit()] or [DEFAULT_BIN]
    return bins, [int(a) for a in args if a.isdigit()] or list(counts)


def growth(previous, key, cpu):
    """The note of CPU's growth over the time PREVIOUS holds for KEY (none
    for the first count); CPU takes its place."""
    note = "" if key not in previous else ", %.2fx the time of the previous count" % (cpu / previous[key])
    previous[key] = cpu
    return note
