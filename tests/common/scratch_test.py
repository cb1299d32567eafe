"""The scratch directory of a test script: made in the build's scratch area,
given to every tempfile call of the script, left out of the environment of
the programs it runs, and removed with everything in it however the script
ends, unless a keep switch asks for it."""

import os
import subprocess
import sys

import scratch

HERE = os.path.dirname(os.path.abspath(__file__))

# A script that reports its scratch directory, fills it and ends as its
# argument says.
CHILD = r'''
import os, stat, subprocess, sys, tempfile
sys.path.insert(0, %r)
import scratch
print(scratch.SESSION, flush=True)
d = tempfile.mkdtemp(prefix="made-")
fd, name = tempfile.mkstemp(dir=d)
os.close(fd)
os.makedirs(os.path.join(d, "deep", "er"))
open(os.path.join(d, "deep", "er", "f"), "w").close()
os.chmod(os.path.join(d, "deep", "er"), 0)
os.chmod(os.path.join(d, "deep"), stat.S_IRUSR | stat.S_IXUSR)
with tempfile.TemporaryDirectory() as t:
    print(t, flush=True)
print(subprocess.run(["sh", "-c", "echo ${TMPDIR-unset}"], capture_output=True, text=True).stdout.strip(),
      flush=True)
how = sys.argv[1]
if how == "fork":
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    os.waitpid(pid, 0)
    print(os.path.isdir(d), flush=True)
if how == "raise":
    raise RuntimeError("a failing check")
if how == "exit":
    sys.exit(3)
'''

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL", what)


def run(how, env=None):
    p = subprocess.run([sys.executable, "-c", CHILD % HERE, how], capture_output=True, text=True,
                       env=dict(os.environ, **(env or {})))
    return p.returncode, p.stdout.splitlines(), p.stderr


area = scratch.AREA
check(os.path.dirname(scratch.SESSION) == area, "the session lies in the scratch area")
if os.environ.get("BUILD_DIR"):
    check(area == os.path.join(os.environ["BUILD_DIR"], "scratch"), "the scratch area is build/scratch")
for how, status in (("end", 0), ("raise", 1), ("exit", 3), ("fork", 0)):
    got, lines, err = run(how, {"VEXA_TEST_KEEP": "", "LNK_TEST_KEEP": "", "KEEP_FILES": ""})
    check(got == status, "%s: status %d (%s)" % (how, got, err))
    if len(lines) < 3:
        check(False, "%s: output %r" % (how, lines))
        continue
    session, temporary, tmpdir = lines[:3]
    check(os.path.dirname(session) == area, "%s: session %s in %s" % (how, session, area))
    check(os.path.dirname(temporary) == session, "%s: tempfile uses the session" % how)
    check(tmpdir == "unset", "%s: programs see TMPDIR %s" % (how, tmpdir))
    check(not os.path.lexists(session), "%s: %s is removed" % (how, session))
    if how == "fork":
        check(lines[3:] == ["True"], "fork: a forked child leaves the directory alone")

got, lines, err = run("raise", {"VEXA_TEST_KEEP": "1"})
check(got == 1 and lines and os.path.isdir(lines[0]), "VEXA_TEST_KEEP keeps the directory")
check(lines and ("scratch files kept in %s\n" % lines[0]) in err, "the kept directory is named: %r" % err)
if lines and os.path.isdir(lines[0]):
    scratch.remove_tree(lines[0])
    check(not os.path.lexists(lines[0]), "remove_tree removes unreadable and unwritable folders")

print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
