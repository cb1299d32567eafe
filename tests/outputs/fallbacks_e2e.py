"""Where a scratch file cannot take the place of an earlier file, the output
is written into that file, as opening its name for writing would write it:
as another user in a sticky directory over a file of root's that everyone
may write, and for an in-place update through a symbolic link into a
directory the user may not write.  A scratch file that cannot be made for
another cause (no inode left) is that output's failure, never a reason to
write over the earlier file."""

import os
import shutil
import subprocess
import tempfile

from outpututil import Folder, build, check, finish, scratch, tool

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
SOURCE = "\t.text\n\t.globl _start\n_start:\tli 0,1\n\tli 3,7\n\tsc\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def as_nobody(d, argv):
    p = subprocess.run(NOBODY + [tool(argv[0])] + argv[1:], cwd=d.path, capture_output=True)
    return p.returncode, p.stderr.decode("utf-8", "replace").replace(tool(argv[0]), argv[0])


def make_fixture():
    root = tempfile.mkdtemp(prefix="vexa-fallbacks-fixture-")
    with open(os.path.join(root, "m.s"), "w") as f:
        f.write(SOURCE)
    fixture = Folder(root)
    shutil.rmtree(root)
    build(fixture, ["anvil", "-o", "m.o", "m.s"])
    build(fixture, ["lnk", "-o", "prog", "-Map", "prog.map", "m.o"])
    build(fixture, ["strip", "-o", "stripped.o", "m.o"])
    return fixture


def folder():
    d = Folder(FIXTURE.path)
    os.chmod(d.path, 0o755)
    for name in os.listdir(d.path):
        os.chmod(d.p(name), 0o644)
    return d


if os.geteuid() == 0 and shutil.which("setpriv"):
    # The other user finds the folders by their whole names.
    os.chmod(scratch.SESSION, 0o755)
    FIXTURE = make_fixture()

    # Root's files in a sticky directory everyone may write: the rename over
    # them is refused to the other user, writing into them is not.
    STICKY = [
        ("anvil -o", ["anvil", "-o", "sticky/out", "m.s"], "m.o"),
        ("lnk -o", ["lnk", "-o", "sticky/out", "m.o"], "prog"),
        ("lnk -Map", ["lnk", "-o", "sticky/p", "-Map", "sticky/out", "m.o"], "prog.map"),
    ]
    for what, argv, reference in STICKY:
        for mode in (0o666, 0o644):
            d = folder()
            os.mkdir(d.p("sticky"))
            os.chmod(d.p("sticky"), 0o1777)
            with open(d.p("sticky/out"), "w") as f:
                f.write("root's earlier file\n")
            os.chmod(d.p("sticky/out"), mode)
            inode = os.stat(d.p("sticky/out")).st_ino
            status, err = as_nobody(d, argv)
            st = os.stat(d.p("sticky/out"))
            label = "%s over root's %o file in a sticky directory" % (what, mode)
            check(st.st_ino == inode and st.st_uid == 0, "%s: the file was replaced" % label)
            left = sorted(n for n in os.listdir(d.p("sticky")) if n.startswith("st"))
            check(not left, "%s: scratch left: %r" % (label, left))
            if mode == 0o666:
                body = read(d.p("sticky/out"))
                want = read(d.p(reference))
                if what == "lnk -Map":
                    # The map names the program it describes.
                    want = want.replace(b"prog", b"sticky/p")
                check(status == 0 and body == want, "%s: status %r, bytes %s (%s)" %
                      (label, status, "right" if body == want else "wrong", err.strip()))
            else:
                # Refused as opening the map for writing would be; the
                # object's scratch file is written and then cannot go in.
                cause = ("open map file sticky/out: Permission denied" if what == "lnk -Map" else
                         "rename sticky/out into place: Operation not permitted")
                check(status == 1 and cause in err and read(d.p("sticky/out")) == b"root's earlier file\n",
                      "%s: status %r (%s)" % (label, status, err))

    # The other user's file in place, through a link in the user's own
    # directory into a directory of root's.
    IN_PLACE = [
        ("strip", ["strip", "link"], "stripped.o"),
        ("bale r", ["bale", "rD", "link", "m.o"], None),
    ]
    for what, argv, reference in IN_PLACE:
        d = folder()
        os.mkdir(d.p("closed"))
        os.mkdir(d.p("mine"))
        os.chown(d.p("mine"), 65534, 65534)
        if reference is None:
            build(d, ["bale", "rcD", "closed/target", "m.s"])
            build(d, ["bale", "rcD", "want.a", "m.s", "m.o"])
            reference = "want.a"
        else:
            shutil.copy(d.p("m.o"), d.p("closed/target"))
        os.chown(d.p("closed/target"), 65534, 65534)
        os.symlink("../closed/target", d.p("mine/link"))
        inode = os.stat(d.p("closed/target")).st_ino
        p = subprocess.run(NOBODY + [tool(argv[0])] + ["../" + a if a == "m.o" else a for a in argv[1:]],
                           cwd=d.p("mine"), capture_output=True)
        label = "%s through a link into a directory the user may not write" % what
        check(p.returncode == 0 and read(d.p("closed/target")) == read(d.p(reference)) and
              os.stat(d.p("closed/target")).st_ino == inode and os.path.islink(d.p("mine/link")),
              "%s: status %r (%s)" % (label, p.returncode, p.stderr.decode().strip()))
        check(sorted(os.listdir(d.p("mine"))) == ["link"], "%s: left %r" % (label, os.listdir(d.p("mine"))))

# On a file system with no inode left, no scratch file can be made beside an
# earlier file: the run fails with that cause and the earlier file stays.
NO_INODES = ('mount -t tmpfs -o size=4m,nr_inodes=8 none full || exit 99; cp m.s m.o full/; i=0; '
             'while touch full/f$i 2>/dev/null; do i=$((i+1)); done; "$@"; s=$?; cmp -s m.o full/m.o || s=98; '
             'umount full; exit $s')
if os.geteuid() == 0 and subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0:
    FULL = make_fixture()
    for what, argv in (("anvil -o", ["anvil", "-o", "full/m.o", "m.s"]),
                       ("lnk -Map", ["lnk", "-o", "prog", "-Map", "full/m.o", "m.o"]),
                       ("strip -o", ["strip", "-o", "full/m.o", "m.o"])):
        d = Folder(FULL.path)
        os.mkdir(d.p("full"))
        p = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", NO_INODES, "sh",
                            tool(argv[0])] + argv[1:], cwd=d.path, capture_output=True)
        err = p.stderr.decode()
        check(p.returncode == 1 and "No space left on device" in err,
              "%s with no inode left: status %r (%s)" % (what, p.returncode, err.strip()))

finish()
