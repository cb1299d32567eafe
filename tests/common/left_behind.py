"""Runs after every other test: the scratch area the tests make their files
in must be empty again.  What is found is named (with a few of the files in
it) and removed, so that the next run starts clean; the test fails.  When
VEXA_TEST_KEEP (or another keep switch) asks for files to be kept, they are
named and kept and the test passes."""

import os
import sys

import scratch


def sample(path, limit=5):
    """Up to LIMIT file names below PATH, relative to it."""
    names = []
    for root, dirs, files in os.walk(path):
        dirs.sort()
        for f in sorted(files):
            names.append(os.path.relpath(os.path.join(root, f), path))
            if len(names) == limit:
                return names
    return names


def main(area):
    try:
        entries = sorted(e for e in os.listdir(area) if e != os.path.basename(scratch.SESSION))
    except FileNotFoundError:
        entries = []
    for e in entries:
        path = os.path.join(area, e)
        print("left behind: %s" % path)
        if os.path.isdir(path) and not os.path.islink(path):
            for name in sample(path):
                print("    %s" % name)
        if not scratch.keeping():
            if os.path.isdir(path) and not os.path.islink(path):
                scratch.remove_tree(path)
            else:
                os.unlink(path)
    if entries and scratch.keeping():
        print("%d entries kept, as the environment asks" % len(entries))
        return 0
    print("%d entries left behind in %s" % (len(entries), area))
    return 1 if entries else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
