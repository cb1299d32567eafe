"""The programs do not depend on the folder they were built in: none of them
holds the absolute path of the source or the build folder, and the source
files their messages name are named relative to the tree.  (A sanitizer
build names its instrumented sources by their full paths, so there only the
messages are checked.)"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.realpath(os.path.join(HERE, "..", ".."))
BUILD = os.path.realpath(os.environ.get("BUILD_DIR", "build"))
BIN = os.environ.get("BUILD_BIN", os.path.join(BUILD, "bin"))
PROGRAMS = ["anvil", "lnk", "inspex", "symtell", "bale", "balemap", "strip"]


def main():
    failures = []
    for name in PROGRAMS:
        data = open(os.path.join(BIN, name), "rb").read()
        for folder in sorted({SOURCE, BUILD}) if os.environ.get("VEXA_SANITIZE") != "1" else []:
            if folder.encode() + b"/" in data:
                failures.append("%s holds the path %s" % (name, folder))
        if name == "lnk" and b"kodo/elf-segments.cc\0" not in data:
            failures.append("lnk does not name kodo/elf-segments.cc relative to the tree")
    for f in failures:
        print("FAIL", f)
    print("%d passed, %d failed" % (len(PROGRAMS) - len(set(f.split()[0] for f in failures)), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
