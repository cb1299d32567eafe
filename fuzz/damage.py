#!/usr/bin/python3
"""Damaged copies of linked files and objects run through the programs that
read them: each copy has one or two header fields or words of a debugging,
symbol or dynamic section set to 0, 1, 0x7fffffff, 0xffffffff or a flipped
bit, or is cut short.  Linked executables and shared objects go to strip and
lnk (as an input, and as the shared library of a link), objects to
symtell -l and lnk.  A run fails when it prints an internal assertion or
error or a sanitizer report, ends by a signal or a status other than 0 and
1, runs past its time, or fails and leaves its output behind (strip: or
changes its input).

  fuzz/damage.py [-n COPIES] [-s SEED] [-j JOBS] BIN FILE...

BIN is the programs' directory (build-san/bin finds the memory faults);
FILEs are ELF files: relocatable ones count as objects, the others as
linked files (fuzz/make-seeds.sh makes both, in objects/ and linked/).
The damaged-input tests of make check run it on a few copies."""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

FORBIDDEN = ("assertion fail", "internal error", "Sanitizer", "runtime error:")
VALUES = (0, 1, 0x7fffffff, 0xffffffff)
# Sections whose words are damaged besides the headers.
CONTENTS = (".debug", ".zdebug", ".eh_frame", ".dynsym", ".dynamic", ".hash", ".gnu.hash", ".gnu.version",
            ".rodata.str", ".rodata.cst", ".symtab", ".rela")


def u16(data, at, big):
    return int.from_bytes(data[at:at + 2], "big" if big else "little")


def u32(data, at, big):
    return int.from_bytes(data[at:at + 4], "big" if big else "little")


def places(data):
    """The fields worth damaging in the ELF file DATA, by kind: lists of
    (what, offset, width, values of their own) for the file header, the
    program headers, the section headers, the symbols and the contents of
    debugging, dynamic and mergeable sections (32-bit files; of 64-bit ones
    only the file header); and whether the file is relocatable."""
    big = data[5] == 2
    kinds = {"file header": [("ehdr+%d" % at, at, w, ()) for at, w in ((16, 2), (24, 4), (28, 4), (32, 4), (40, 2),
                                                                       (42, 2), (44, 2), (46, 2), (48, 2), (50, 2))]}
    rel = u16(data, 16, big) == 1
    if data[4] != 1:
        return kinds, rel
    phoff, shoff = u32(data, 28, big), u32(data, 32, big)
    phnum, shnum, shstrndx = u16(data, 44, big), u16(data, 48, big), u16(data, 50, big)
    # A segment's type also becomes one no reader knows.
    kinds["program headers"] = [("phdr%d+%d" % (i, 4 * k), phoff + 32 * i + 4 * k, 4, (0x510001,) if k == 0 else ())
                                for i in range(phnum) for k in range(8)]
    if shoff + 40 * shnum > len(data) or shstrndx >= shnum:
        return kinds, rel
    names = u32(data, shoff + 40 * shstrndx + 16, big)
    headers, symbols, contents = [], [], []
    for i in range(1, shnum):
        h = shoff + 40 * i
        at = names + u32(data, h, big)
        name = data[at:data.find(b"\0", at)].decode("latin-1") if at < len(data) else ""
        headers += [("%s.hdr+%d" % (name, 4 * k), h + 4 * k, 4, ()) for k in range(1, 10)]
        kind, start, size = u32(data, h + 4, big), u32(data, h + 16, big), u32(data, h + 20, big)
        if kind in (2, 11):  # the symbol tables
            for j in range(min(size // 16, 64)):
                b = start + 16 * j
                if b + 16 <= len(data):
                    # The type of a symbol also becomes thread-local or an
                    # indirect function.
                    info = data[b + 12]
                    symbols += [("%s[%d]+%d" % (name, j, k), b + k, w, (info & 0xf0 | 6, info & 0xf0 | 10)
                                 if k == 12 else ()) for k, w in ((0, 4), (4, 4), (8, 4), (12, 1), (14, 2))]
        if name.startswith(CONTENTS) and kind != 8:
            contents += [("%s+%d" % (name, j), start + j, 4, ()) for j in range(0, min(size, 256) - 3, 4)
                         if start + j + 4 <= len(data)]
    kinds.update({"section headers": headers, "symbols": symbols, "contents": contents})
    return {k: v for k, v in kinds.items() if v}, rel


def copies(data, n, rng):
    """(what, bytes) of N damaged copies of DATA."""
    kinds, _ = places(data)
    order = "big" if data[5] == 2 else "little"
    names = sorted(kinds)
    for _ in range(n):
        if rng.random() < 0.1:
            cut = rng.randrange(len(data))
            yield "cut to %d" % cut, data[:cut]
            continue
        d = bytearray(data)
        what = []
        for _ in range(1 if rng.random() < 0.75 else 2):
            name, at, w, own = rng.choice(kinds[rng.choice(names)])
            old = int.from_bytes(d[at:at + w], order)
            v = rng.choice(VALUES + own + (old ^ (1 << rng.randrange(8 * w)),)) & ((1 << (8 * w)) - 1)
            d[at:at + w] = v.to_bytes(w, order)
            what.append("%s=%#x" % (name, v))
        yield " ".join(what), bytes(d)


def commands(rel, other):
    """The runs of one damaged file, `in', (program and arguments); OTHER is
    an undamaged object to link with it."""
    if rel:
        return [["symtell", "-a", "-l", "-C", "in"], ["symtell", "-l", "-u", "in"],
                ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", "in"], ["lnk", "-r", "-o", "out", "in"]]
    return [["strip", "-o", "out", "in"], ["strip", "-g", "in"],
            ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", "in"],
            ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", other, "in"],
            ["symtell", "-D", "-l", "in"]]


def run_copy(job):
    """Failures of the runs of one damaged copy."""
    bin_dir, base, what, data, rel, other, timeout = job
    work = tempfile.mkdtemp(prefix="vexa-damage-")
    found = []
    try:
        for cmd in commands(rel, other):
            with open(os.path.join(work, "in"), "wb") as f:
                f.write(data)
            out = os.path.join(work, "out")
            if os.path.lexists(out):
                os.unlink(out)
            try:
                p = subprocess.run([os.path.join(bin_dir, cmd[0])] + cmd[1:], cwd=work, capture_output=True,
                                   timeout=timeout)
            except subprocess.TimeoutExpired:
                found.append("%s (%s) %s: no result after %d s" % (base, what, " ".join(cmd), timeout))
                continue
            err = p.stderr.decode("latin-1")
            why = ["status %d" % p.returncode] if p.returncode not in (0, 1) else []
            why += [m for m in FORBIDDEN if m in err]
            if p.returncode == 0 and cmd[0] == "strip" and "not in segment" in err:
                why.append("a copy that nothing loads reported as success")
            if p.returncode == 1 and cmd[0] in ("lnk", "strip") and os.path.lexists(out):
                why.append("output left behind")
            if p.returncode == 1 and cmd[0] == "strip":
                with open(os.path.join(work, "in"), "rb") as f:
                    if f.read() != data:
                        why.append("input changed")
            if why:
                found.append("%s (%s) %s: %s\n%s" % (base, what, " ".join(cmd), ", ".join(why), err[-1500:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return found


def run(bin_dir, files, n, seed, jobs, other, timeout=60):
    """Runs N damaged copies of each file; returns (runs, failures)."""
    rng = random.Random(seed)
    work = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"\x7fELF":
            continue
        _, rel = places(data)
        for what, copy in copies(data, n, rng):
            work.append((bin_dir, os.path.basename(path), what, copy, rel, other, timeout))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failures = [f for found in pool.map(run_copy, work) for f in found]
    return len(work), failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", type=int, default=200, help="damaged copies of each file")
    ap.add_argument("-s", type=int, default=1, help="seed of the damage")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 4, help="parallel runs")
    ap.add_argument("bin")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    # The object linked with each damaged linked file.
    other = tempfile.mkdtemp(prefix="vexa-damage-other-")
    src = os.path.join(other, "start.s")
    with open(src, "w") as f:
        f.write("\t.text\n\t.globl _start\n_start:\tblr\n")
    subprocess.run([os.path.join(a.bin, "anvil"), "-o", os.path.join(other, "start.o"), src], check=True)
    copies_run, failures = run(os.path.abspath(a.bin), a.files, a.n, a.s, a.j, os.path.join(other, "start.o"))
    shutil.rmtree(other, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d damaged copies, %d failed runs" % (copies_run, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
