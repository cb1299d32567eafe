"""Helpers of the output tests: a fixture folder copied for each case, runs
of the real programs with standard output, a file-size limit or a signal
chosen, and snapshots of a folder (names, bytes, inodes) to compare before
and after."""

import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)
from waits import blocked_opening_fifo, waiting_on_lock  # noqa: E402,F401

BIN = os.environ.get("BUILD_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "bin"))

failures = []


def tool(name):
    return os.path.join(BIN, name)


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def finish():
    for f in failures:
        print("FAIL:", f)
    print("%d failure(s)" % len(failures))
    sys.exit(1 if failures else 0)


def snapshot(root):
    """Every entry under root: its kind, bytes (or link text) and inode."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if os.path.islink(full):
                entries[rel] = ("link", os.readlink(full), st.st_ino)
            elif os.path.isdir(full):
                entries[rel] = ("dir", None, None)
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    entries[rel] = ("file", f.read(), st.st_ino)
            else:
                entries[rel] = ("other", None, st.st_ino)
    return entries


def differences(before, after, allowed=()):
    """Names added, removed or changed, leaving out the allowed ones."""
    names = set(before) | set(after)
    return sorted(n for n in names if before.get(n) != after.get(n) and n not in allowed)


class Folder:
    """A fresh copy of a fixture folder; hard links are made again."""

    def __init__(self, fixture, hard_links=()):
        self.path = tempfile.mkdtemp(prefix="vexa-outputs-")
        shutil.rmtree(self.path)
        shutil.copytree(fixture, self.path, symlinks=True)
        for name, target in hard_links:
            os.link(self.p(target), self.p(name))

    def __del__(self):
        shutil.rmtree(self.path, ignore_errors=True)

    def p(self, name):
        return os.path.join(self.path, name)

    def snapshot(self):
        return snapshot(self.path)


def run(folder, argv, stdout=None, fsize=None, cwd=None, stdin_text=None, closed=(), descriptors=None):
    """Runs a program in the folder: (status, standard output, standard
    error).  stdout may name a file to write to (such as /dev/full); fsize
    limits the size of every file the program writes, as `ulimit -f` does in
    a child shell.  cwd names a folder inside the folder to run in;
    stdin_text is given as standard input.  The descriptors in closed (0, 1,
    2) are closed when the program starts, as `>&-` does; descriptors limits
    the number of open files, as `ulimit -n` does."""

    def limit():
        if fsize is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
        if descriptors is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
        for fd in closed:
            os.close(fd)

    out = open(stdout, "wb") if stdout is not None else subprocess.PIPE
    try:
        p = subprocess.run([tool(argv[0])] + argv[1:], cwd=folder.p(cwd) if cwd else folder.path, stdout=out,
                           stderr=subprocess.PIPE, preexec_fn=limit, timeout=120,
                           input=stdin_text.encode() if stdin_text is not None else None)
    finally:
        if stdout is not None:
            out.close()
    text = p.stdout.decode("utf-8", "replace") if p.stdout is not None else ""
    return p.returncode, text, p.stderr.decode("utf-8", "replace")


def wait_until(p, ready, seconds=20):
    """Waits until ready(pid) holds while the process runs: whether it did."""
    deadline = time.time() + seconds
    while time.time() < deadline and p.poll() is None:
        if ready(p.pid):
            return True
        time.sleep(0.002)
    return False


def run_interrupted(folder, argv, sig, ready, timeout=60):
    """Starts a program, waits until ready(pid) holds (the output was
    opened), sends sig and returns (status, standard error, whether ready
    held).  A run the signal has not ended within the timeout is killed."""
    # A signal that dumps core leaves no core file in the folder.
    p = subprocess.Popen([tool(argv[0])] + argv[1:], cwd=folder.path, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
    seen = wait_until(p, ready)
    if p.poll() is None:
        p.send_signal(sig)
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
        err += b"(the signal did not end the run)"
    return p.returncode, err.decode("utf-8", "replace"), seen


def held_at(folder, argv, syscall, when=1):
    """Starts a program in the folder under a tracer that stops it at its
    WHENth SYSCALL: the tracer, and the pid of the program once it stopped
    (None if it never did).  SIGCONT lets it go on."""
    trace = folder.p("trace")
    tracer = subprocess.Popen(["strace", "-o", trace, "-e", "trace=" + syscall, "-e",
                               "inject=%s:signal=SIGSTOP:when=%d" % (syscall, when), tool(argv[0])] + argv[1:],
                              cwd=folder.path, stderr=subprocess.PIPE,
                              # the leak check cannot run under a tracer
                              env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))

    def stopped(pid):
        if not os.path.exists(trace):
            return False
        with open(trace, "rb") as f:
            return b"stopped by SIGSTOP" in f.read()

    if not wait_until(tracer, stopped):
        return tracer, None
    with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as f:
        return tracer, int(f.read().split()[0])


def build(folder, argv):
    status, out, err = run(folder, argv)
    if status != 0:
        raise SystemExit("fixture step %r failed: %s%s" % (argv, out, err))
