#!/usr/bin/python3
"""Damaged copies of linked files, objects and archives run through the
programs that read them: each copy has one or two header fields or words of
a debugging, symbol, relocation, line-number, loader or dynamic section set
to 0, 1, 0x7fffffff, 0xffffffff, a value of the field's own or a flipped
bit, or is cut short.  ELF and XCOFF linked files go to strip and lnk (an
ELF one also as the shared library of a link), objects to symtell -l, lnk
and bale, every file to inspex (headers, disassembly with source lines,
DWARF and debugging displays) and archives to bale, balemap, symtell and
lnk.  A run fails when it prints an internal assertion or error or a
sanitizer report, ends by a signal or a status other than 0 and 1, runs
past its time, or fails and leaves its output behind (strip, bale and
balemap: or changes its input).  Assembler sources (*.s, to anvil, also
with a listing), linker scripts (*.ld, *.x*, to lnk as -T and as an input)
and hex records (to inspex, symtell, strip and lnk) are damaged as text:
numbers at the limits, lines removed, repeated or swapped, bytes changed,
the text cut short.

  fuzz/damage.py [-n COPIES] [-s SEED] [-j JOBS] [-r RUNS] BIN FILE...

BIN is the programs' directory (build-san/bin finds the memory faults);
FILEs are ELF or XCOFF files (relocatable ones count as objects, the
others as linked files), archives and text inputs (fuzz/make-seeds.sh
makes them all, in objects/, linked/, xcoff/, archives/, sources/,
scripts/ and other/).  -r RUNS makes each copy go through RUNS of its
runs, chosen at random, to cover more copies in the same time.  The runs
take place beside a two-line src.c, which objects made from
`.file 1 "src.c"' name as their source.  The damaged-input tests of make
check run it on a few copies."""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

FORBIDDEN = ("assertion fail", "internal error", "Sanitizer", "runtime error:")
VALUES = (0, 1, 0x7fffffff, 0xffffffff)
# Values of a 16-bit count or alignment power that were once trusted.
SHORT = (0x7fff, 0x8000, 31, 32)
XCOFF_MAGIC = 0x01df
ARCHIVE_MAGICS = (b"!<arch>\n", b"!<thin>\n", b"<bigaf>\n")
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


def xcoff_places(data):
    """The fields worth damaging in the XCOFF file DATA, as places() gives
    them: the file and optional headers, the section headers, their
    relocations and line numbers (64 of each at most), the symbols and
    their auxiliary entries (128), the string table's size and the words of
    the loader section's headers; and whether the file is relocatable."""
    nscns, symptr, nsyms = u16(data, 2, True), u32(data, 8, True), u32(data, 12, True)
    opthdr, flags = u16(data, 16, True), u16(data, 18, True)
    kinds = {"file header": [("fhdr+%d" % at, at, w, ()) for at, w in ((2, 2), (8, 4), (12, 4), (16, 2), (18, 2))]}
    # Words up to o_toc, then the section numbers, alignments, module and
    # CPU types (16 bits each), then o_maxstack and o_maxdata.
    opt = [(at, 4) for at in range(4, 52, 4)] + [(at, 2) for at in range(52, 72, 2)] + [(72, 4), (76, 4)]
    kinds["optional header"] = [("ohdr+%d" % at, 20 + at, w, SHORT if w == 2 else ()) for at, w in opt
                                if at + w <= opthdr]
    headers, relocs, lines, contents = [], [], [], []
    for i in range(nscns):
        h = 20 + opthdr + 40 * i
        if h + 40 > len(data):
            break
        name = data[h:h + 8].rstrip(b"\0").decode("latin-1")
        headers += [("%s.hdr+%d" % (name, at), h + at, w, SHORT if w == 2 else ())
                    for at, w in ((8, 4), (12, 4), (16, 4), (20, 4), (24, 4), (28, 4), (32, 2), (34, 2), (36, 4))]
        ptr, size, relptr, lnnoptr = u32(data, h + 20, True), u32(data, h + 16, True), u32(data, h + 24, True), \
            u32(data, h + 28, True)
        nreloc, nlnno = u16(data, h + 32, True), u16(data, h + 34, True)
        relocs += [("%s.rel[%d]+%d" % (name, j, at), relptr + 10 * j + at, w, ())
                   for j in range(min(nreloc, 64)) for at, w in ((0, 4), (4, 4), (8, 1), (9, 1))
                   if relptr + 10 * j + 10 <= len(data)]
        lines += [("%s.line[%d]+%d" % (name, j, at), lnnoptr + 6 * j + at, w, (0xfffe,) if w == 2 else ())
                  for j in range(min(nlnno, 64)) for at, w in ((0, 4), (4, 2)) if lnnoptr + 6 * j + 6 <= len(data)]
        if name == ".loader":
            contents += [("%s+%d" % (name, j), ptr + j, 4, ()) for j in range(0, min(size, 256) - 3, 4)
                         if ptr + j + 4 <= len(data)]
    symbols = [("sym[%d]+%d" % (j, at), symptr + 18 * j + at, w, ())
               for j in range(min(nsyms, 128)) for at, w in ((0, 4), (4, 4), (8, 4), (12, 2), (14, 2), (16, 1), (17, 1))
               if symptr + 18 * j + 18 <= len(data)]
    strtab = symptr + 18 * nsyms
    if symptr and strtab + 4 <= len(data):
        symbols.append(("string table size", strtab, 4, ()))
    kinds.update({"section headers": headers, "relocations": relocs, "line numbers": lines, "symbols": symbols,
                  "contents": contents})
    return {k: v for k, v in kinds.items() if v}, not flags & 0x0002


def archive_places(data):
    """The member headers of the archive DATA as places of one byte each,
    in the first 4 KiB: their digits become other digits, spaces, NULs or
    bytes with the top bit set; an archive counts as no object."""
    digits = [("byte %d" % at, at, 1, tuple(b"09 \0\xff-")) for at in range(8, min(len(data), 4096))
              if data[at:at + 1].isdigit()]
    return {"headers": digits} if digits else {"headers": [("magic+7", 7, 1, ())]}, False


def kind(data):
    """"elf", "xcoff" or "archive"; None for anything else."""
    if data[:4] == b"\x7fELF" and len(data) > 52:
        return "elf"
    if len(data) >= 20 and u16(data, 0, True) == XCOFF_MAGIC:
        return "xcoff"
    if data[:8] in ARCHIVE_MAGICS:
        return "archive"
    return None


def copies(data, n, rng):
    """(what, bytes) of N damaged copies of DATA."""
    k = kind(data)
    if k == "elf":
        kinds, _ = places(data)
        order = "big" if data[5] == 2 else "little"
    else:
        kinds, _ = xcoff_places(data) if k == "xcoff" else archive_places(data)
        order = "big"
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


INSPEX = ["inspex", "-x", "-d", "-l", "-S", "-g", "-W", "in"]
XCOFF_LINK = ["lnk", "--oformat", "aixcoff-rs6000", "-e", "0", "--unresolved-symbols=ignore-all", "-o", "out"]


# Numbers that a damaged source, script or hex record takes.
LIMITS = (b"0", b"-1", b"2147483647", b"2147483648", b"4294967295", b"4294967296", b"0xffffffff", b"0x7fffffff",
          b"0x80000000", b"-2147483648", b"18446744073709551615", b"99999999999999999999999")
PUNCTUATION = b".,;:(){}[]\"'\\$@%#-+*/<>=&|!~ \t\n\0\xff"
NUMBER = re.compile(rb"-?(0[xX][0-9a-fA-F]+|[0-9]+)")


def text_kind(path, data):
    """"source", "script" or "hex" for a text input (by its name, or a
    record format by its first character); None for anything else."""
    if path.endswith(".s"):
        return "source"
    if re.search(r"\.(ld|x[a-z]*)$", path):
        return "script"
    if data[:1] in (b"S", b":", b"%", b"$") and b"\0" not in data:
        return "hex"
    return None


def text_copies(data, n, rng):
    """(what, bytes) of N damaged copies of the text DATA: a number becomes
    one at a limit, a line goes, comes twice or swaps with another, a
    character becomes punctuation or a byte that no text has, or the text is
    cut short; one to three of these at a time."""
    for _ in range(n):
        d = data
        what = []
        for _ in range(rng.choice((1, 1, 2, 3))):
            lines = d.split(b"\n")
            op = rng.randrange(6)
            numbers = list(NUMBER.finditer(d))
            if op == 0 and numbers:
                m = rng.choice(numbers)
                v = rng.choice(LIMITS)
                d = d[:m.start()] + v + d[m.end():]
                what.append("number@%d=%s" % (m.start(), v.decode()))
            elif op == 1 and len(lines) > 1:
                i = rng.randrange(len(lines))
                d = b"\n".join(lines[:i] + lines[i + 1:])
                what.append("line %d removed" % (i + 1))
            elif op == 2:
                i = rng.randrange(len(lines))
                d = b"\n".join(lines[:i + 1] + lines[i:])
                what.append("line %d twice" % (i + 1))
            elif op == 3 and len(lines) > 1:
                i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
                lines[i], lines[j] = lines[j], lines[i]
                d = b"\n".join(lines)
                what.append("lines %d and %d swapped" % (i + 1, j + 1))
            elif op == 4 and d:
                at = rng.randrange(len(d))
                c = PUNCTUATION[rng.randrange(len(PUNCTUATION))]
                d = d[:at] + bytes([c]) + d[at + 1:]
                what.append("byte %d=%#x" % (at, c))
            elif d:
                cut = rng.randrange(len(d))
                d = d[:cut]
                what.append("cut to %d" % cut)
        yield " ".join(what), d


def text_commands(k, other):
    """The runs of one damaged text input `in' of kind K."""
    if k == "source":
        return [["anvil", "-o", "out", "in"], ["anvil", "-alhnds=list", "-g", "-o", "out", "in"],
                ["anvil", "--gdwarf2", "-mregnames", "-o", "out", "in"]]
    if k == "script":
        return [["lnk", "-T", "in", "-o", "out", "--unresolved-symbols=ignore-all", other],
                ["lnk", "-r", "-T", "in", "-o", "out", other], ["lnk", "-o", "out", "-M", other, "in"]]
    return [["inspex", "-x", "-s", "-d", "-t", "in"], ["symtell", "-l", "in"], ["strip", "-o", "out", "in"],
            ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", "in"]]


def commands(k, rel, other):
    """The runs of one damaged file, `in', of kind K (program and
    arguments); OTHER is an undamaged object to link with it."""
    if k == "archive":
        return [["symtell", "-s", "-l", "in"], ["bale", "tv", "in"], ["bale", "x", "in"], ["balemap", "in"],
                ["strip", "-o", "out", "in"], ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", other, "in"]]
    if rel:
        runs = [["symtell", "-a", "-l", "-C", "in"], ["symtell", "-l", "-u", "in"],
                ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", "in"], INSPEX, ["bale", "rcs", "out", "in"]]
        return runs + ([XCOFF_LINK + ["in"], ["strip", "-o", "out", "in"]] if k == "xcoff" else
                       [["lnk", "-r", "-o", "out", "in"]])
    runs = [["strip", "-o", "out", "in"], ["strip", "-g", "in"],
            ["lnk", "-o", "out", "--unresolved-symbols=ignore-all", "in"], ["symtell", "-D", "-l", "in"], INSPEX]
    return runs + ([XCOFF_LINK + ["in"]] if k == "xcoff" else
                   [["lnk", "-o", "out", "--unresolved-symbols=ignore-all", other, "in"]])


def run_copy(job):
    """Failures of the runs of one damaged copy."""
    bin_dir, base, what, data, k, rel, other, timeout, runs, pick = job
    work = tempfile.mkdtemp(prefix="vexa-damage-")
    with open(os.path.join(work, "src.c"), "w") as f:
        f.write("int a;\nint b;\n")
    found = []
    try:
        cmds = text_commands(k, other) if k in ("source", "script", "hex") else commands(k, rel, other)
        for cmd in pick.sample(cmds, min(runs, len(cmds))) if runs else cmds:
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
            if p.returncode == 1 and cmd[0] in ("lnk", "strip", "bale", "anvil") and "out" in cmd and \
                    os.path.lexists(out):
                why.append("output left behind")
            if p.returncode == 1 and cmd[0] in ("strip", "balemap"):
                with open(os.path.join(work, "in"), "rb") as f:
                    if f.read() != data:
                        why.append("input changed")
            if why:
                found.append("%s (%s) %s: %s\n%s" % (base, what, " ".join(cmd), ", ".join(why), err[-1500:]))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return found


def run(bin_dir, files, n, seed, jobs, other, timeout=60, runs=0):
    """Runs N damaged copies of each file, each through all of its runs or
    RUNS of them chosen at random; returns (copies, failures)."""
    rng = random.Random(seed)
    work = []
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        k = kind(data)
        if k is None:
            k = text_kind(path, data)
            if k is None:
                continue
            rel, made = False, text_copies(data, n, rng)
        else:
            rel = {"elf": places, "xcoff": xcoff_places, "archive": archive_places}[k](data)[1]
            made = copies(data, n, rng)
        for what, copy in made:
            work.append((bin_dir, os.path.basename(path), what, copy, k, rel, other, timeout, runs,
                         random.Random(rng.random())))
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        failures = [f for found in pool.map(run_copy, work) for f in found]
    return len(work), failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-n", type=int, default=200, help="damaged copies of each file")
    ap.add_argument("-s", type=int, default=1, help="seed of the damage")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 4, help="parallel runs")
    ap.add_argument("-r", type=int, default=0, help="runs of each copy, chosen at random (default: all)")
    ap.add_argument("bin")
    ap.add_argument("files", nargs="+")
    a = ap.parse_args()
    # The object linked with each damaged linked file.
    other = tempfile.mkdtemp(prefix="vexa-damage-other-")
    src = os.path.join(other, "start.s")
    with open(src, "w") as f:
        f.write("\t.text\n\t.globl _start\n_start:\tblr\n")
    subprocess.run([os.path.join(a.bin, "anvil"), "-o", os.path.join(other, "start.o"), src], check=True)
    copies_run, failures = run(os.path.abspath(a.bin), a.files, a.n, a.s, a.j, os.path.join(other, "start.o"),
                               runs=a.r)
    shutil.rmtree(other, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    print("%d damaged copies, %d failed runs" % (copies_run, len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
