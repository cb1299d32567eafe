"""Scratch space of one test script.

Importing this module gives the process one directory of its own, under the
build's scratch area when BUILD_DIR names the build (else the system's
temporary directory), and makes it the default directory of the tempfile
module: every tempfile.mkdtemp, mkstemp or TemporaryDirectory of the script
lands there.  The directory and everything in it is removed when the
process ends, however the script ends (a failed check, an exception, a
sys.exit).  The environment is left as it is, so the programs the script
runs see no TMPDIR of the tests' choosing.

Set VEXA_TEST_KEEP (or call keep()) to keep the directory for a look at what
a failing run made; its name is printed on standard error at exit."""

import atexit
import os
import shutil
import stat
import sys
import tempfile

KEEP_VARIABLES = ("VEXA_TEST_KEEP", "LNK_TEST_KEEP", "KEEP_FILES")


def keeping():
    """True when the environment asks for scratch files to be kept."""
    return any(os.environ.get(v) for v in KEEP_VARIABLES)


def _area():
    build = os.environ.get("BUILD_DIR")
    if not build:
        return tempfile.gettempdir()
    path = os.path.join(build, "scratch")
    os.makedirs(path, exist_ok=True)
    return path


AREA = _area()


def remove_tree(path):
    """Removes path and everything below it, also entries a test made
    unreadable or unwritable."""

    def retry(func, name, _exc):
        try:
            os.chmod(os.path.dirname(name), stat.S_IRWXU)
            if os.path.isdir(name) and not os.path.islink(name):
                os.chmod(name, stat.S_IRWXU)
            func(name)
        except OSError:
            pass

    for root, dirs, _files in os.walk(path):
        for d in dirs:
            p = os.path.join(root, d)
            if not os.path.islink(p):
                try:
                    os.chmod(p, stat.S_IRWXU)
                except OSError:
                    pass
    if sys.version_info >= (3, 12):
        shutil.rmtree(path, onexc=retry)
    else:
        shutil.rmtree(path, onerror=retry)


_kept = [keeping()]
_owner = os.getpid()
_name = os.path.splitext(os.path.basename(sys.argv[0]))[0].lstrip("-") or "python"
SESSION = tempfile.mkdtemp(prefix="%s-" % _name, dir=AREA)
tempfile.tempdir = SESSION


def discard(path):
    """Removes a directory the script is done with, unless the files are
    kept."""
    if not _kept[0]:
        remove_tree(path)


def keep():
    """Keeps this run's scratch directory."""
    _kept[0] = True


@atexit.register
def _finish():
    # A child made by fork (os.fork, multiprocessing) leaves the directory
    # to the process that made it.
    if os.getpid() != _owner:
        return
    if _kept[0]:
        sys.stderr.write("scratch files kept in %s\n" % SESSION)
    elif os.path.lexists(SESSION):
        remove_tree(SESSION)
