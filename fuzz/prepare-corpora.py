#!/usr/bin/python3
"""Turns the seeds of make-seeds.sh into one starting corpus per fuzz target:
each target's input begins with bytes that choose its switches, and the
debugging-section target takes the sections' contents as length-prefixed
chunks (read from the seed objects with elftools).

  fuzz/prepare-corpora.py SEED_DIR CORPUS_DIR
"""
import os
import re
import struct
import sys

from elftools.elf.elffile import ELFFile

seeds, out = sys.argv[1], sys.argv[2]


def files(*dirs):
    for d in dirs:
        p = os.path.join(seeds, d)
        if os.path.isdir(p):
            for name in sorted(os.listdir(p)):
                yield os.path.join(p, name)


def write(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


inputs = list(files("objects", "archives", "other", "linked", "xcoff"))
for i, path in enumerate(inputs):
    data = read(path)
    base = "%03d-%s" % (i, os.path.basename(path))
    write("kodo-walk", base, b"\0" + data)
    for sw in (b"\x01\x80", b"\x02\x01", b"\x08\x00", b"\x10\x04", b"\x20\x20", b"\x40\x00",
               b"\x83\x08"):
        write("inspex", base + "-" + sw.hex(), sw + data)
    for sw in (b"\x00\x00", b"\xa1\x10", b"\x40\x01", b"\x82\x06", b"\x20\x02"):
        write("symtell", base + "-" + sw.hex(), sw + data)
    if path.endswith(".a"):
        for op in range(4):
            write("bale", "%s-%d" % (base, op), bytes([op | 4]) + data)
    elif "/objects/" in path or "/linked/" in path or "/xcoff/" in path:
        for mode in (0, 1, 2, 3, 4, 13):
            write("strip", "%s-%d" % (base, mode), bytes([mode]) + data)

# The text target: mangled names of the demangler's test table under a few
# styles, and response-file texts.
src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
with open(os.path.join(src, "tests", "demangle", "cases.h")) as f:
    mangled = sorted(set(re.findall(r'"((?:_Z|_J|__|_GLOBAL_|_ada|[a-z]+__)[^"]*)"', f.read())))
for i, name in enumerate(mangled):
    for sel in (0x10, 0x16, 0x33, 0x97):
        write("text", "%03d-%02x" % (i, sel), bytes([sel]) + name.encode())
for i, t in enumerate([b"-a 'b c' \"d\\\"e\" f\\ g\n", b"@nosuch --x=1\n\n\t'unterminated"]):
    write("text", "argv-%d" % i, b"\0" + t)

debug_names = [".debug_info", ".debug_abbrev", ".debug_line", ".debug_str",
               ".debug_ranges", ".debug_aranges", ".debug_loc", ".debug_frame",
               ".eh_frame", ".debug_pubnames", ".debug_macinfo", ".stab", ".stabstr"]
for path in files("objects"):
    with open(path, "rb") as f:
        try:
            elf = ELFFile(f)
            chunks = []
            for name in debug_names:
                sec = elf.get_section_by_name(name)
                data = sec.data()[:65535] if sec is not None and sec["sh_type"] != "SHT_NOBITS" else b""
                chunks.append(struct.pack(">H", len(data)) + data)
            for name in (".rela.debug_info", ".rela.debug_line"):
                sec = elf.get_section_by_name(name)
                data = bytearray(sec.data()[:65532] if sec is not None else b"")
                # Against the target's own section symbol (value 0), so that
                # offsets stay what the addends say.
                for at in range(0, len(data) - 11, 12):
                    info = struct.unpack_from(">I", data, at + 4)[0]
                    struct.pack_into(">I", data, at + 4, 1 << 8 | (info & 0xff))
                data = bytes(data)
                chunks.append(struct.pack(">H", len(data)) + data)
        except Exception:
            continue
    if any(len(c) > 2 for c in chunks):
        write("dwarf", os.path.basename(path), b"".join(chunks))
