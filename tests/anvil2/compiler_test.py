"""Compiler output assembles unchanged: small C files of the project are
turned into PowerPC assembly by clang (text only) with several options, and
each object must assemble without a message, read back consistently with
pyelftools and with the project's own dumper, and hold the data, strings,
jump tables and relocations the C source implies."""

import os
import shutil
import struct
import subprocess

import harness
from elftools.elf.relocation import RelocationSection

HERE = os.path.dirname(os.path.abspath(__file__))
CLANG = shutil.which("clang")
OPTIONS = [["-O0"], ["-O2"], ["-O2", "-fPIC"], ["-O2", "-fno-pic"], ["-Os", "-msoft-float"],
           ["-O1", "-gdwarf-2", "-fno-dwarf-directory-asm"]]


def compile_c(name, options):
    workdir = os.path.join(harness.tempfile.mkdtemp(prefix="anvil2-cc-"))
    out = os.path.join(workdir, name + ".s")
    p = subprocess.run([CLANG, "-target", "powerpc-unknown-linux-gnu", "-S", "-fno-addrsig"] + options +
                       ["-o", out, os.path.join(HERE, "c", name + ".c")], capture_output=True, text=True)
    if not harness.check(p.returncode == 0, "clang %s %s: %s" % (name, options, p.stderr)):
        return None
    with open(out) as f:
        return f.read()


def consistent(r, what):
    """Section, symbol and relocation tables agree with each other."""
    elf = r.elf
    secs = list(elf.iter_sections())
    symtab = r.section(".symtab")
    syms = list(symtab.iter_symbols())
    harness.check(symtab["sh_info"] <= len(syms), what + ": symtab sh_info")
    for i, s in enumerate(syms):
        if i < symtab["sh_info"]:
            harness.check(s["st_info"]["bind"] == "STB_LOCAL", what + ": local symbols come first")
        else:
            harness.check(s["st_info"]["bind"] != "STB_LOCAL", what + ": %s after the locals" % s.name)
        shndx = s["st_shndx"]
        if isinstance(shndx, int) and shndx != 0:
            if not harness.check(shndx < len(secs), what + ": %s section index" % s.name):
                continue
            sec = secs[shndx]
            if s["st_info"]["type"] in ("STT_FUNC", "STT_OBJECT") and sec["sh_type"] != "SHT_NOBITS":
                harness.check(s["st_value"] + s["st_size"] <= sec["sh_size"],
                              what + ": %s lies inside %s" % (s.name, sec.name))
            if s["st_info"]["type"] == "STT_FUNC":
                harness.check(sec["sh_flags"] & 4, what + ": function %s in code" % s.name)
                harness.check(s["st_size"] > 0 and s["st_value"] % 4 == 0, what + ": function %s shape" % s.name)
    for s in secs:
        if s["sh_type"] == "SHT_REL":
            harness.check(False, what + ": REL section " + s.name)
        if isinstance(s, RelocationSection):
            target = secs[s["sh_info"]]
            harness.equal(s.name, ".rela" + target.name, what + ": relocation section name")
            harness.equal(secs[s["sh_link"]].name, ".symtab", what + ": relocation symbols")
            for rel in s.iter_relocations():
                harness.check(rel["r_offset"] < target["sh_size"], what + ": relocation inside " + target.name)
                harness.check(rel["r_info_sym"] < len(syms), what + ": relocation symbol index")


def dumper_reads(r, what):
    for args in (["-h", "-t", "-r"], ["-d"]):
        p = subprocess.run([harness.INSPEX] + args + [r.obj], capture_output=True, text=True)
        harness.check(p.returncode == 0 and p.stderr == "", what + ": inspex %s: %s" % (args, p.stderr))


def symbol_bytes(r, name, size):
    s = r.symbols()[name]
    sec = r.elf.get_section(s["st_shndx"])
    return sec.data()[s["st_value"]:s["st_value"] + size], sec


def relocs_at(r, sec, start, end):
    return [x for x in r.relocs(sec.name) if start <= x[0] < end]


def string_at(r, section_name, offset):
    data = r.data(section_name)
    return data[offset:data.index(b"\0", offset)]


def check_globals(r, what):
    syms = r.symbols()
    harness.equal(symbol_bytes(r, "initialised", 4)[0], struct.pack(">i", 42), what + ": initialised")
    harness.equal(symbol_bytes(r, "halves", 8)[0], struct.pack(">4h", 1, -1, 0x7fff, -0x8000), what + ": halves")
    harness.equal(symbol_bytes(r, "wide", 8)[0], struct.pack(">q", 0x123456789abcdef), what + ": wide")
    data, sec = symbol_bytes(r, "small_datum", 4)
    harness.equal((sec.name, data), (".sdata", struct.pack(">i", 3)), what + ": small data")
    harness.equal(syms["weak_datum"]["st_info"]["bind"], "STB_WEAK", what + ": weak datum")
    harness.equal(syms["elsewhere"]["st_shndx"], "SHN_UNDEF", what + ": external")
    p = syms["pointers"]
    sec = r.elf.get_section(p["st_shndx"])
    targets = [x[2] for x in relocs_at(r, sec, p["st_value"], p["st_value"] + 16)]
    harness.equal(targets, ["initialised", "zeroed", "elsewhere", "small_datum"], what + ": pointer table")


def check_strings(r, what):
    syms = r.symbols()
    n = syms["names"]
    sec = r.elf.get_section(n["st_shndx"])
    words = []
    for off, type_, target, addend in relocs_at(r, sec, n["st_value"], n["st_value"] + 16):
        harness.equal(type_, 1, what + ": string pointer type")
        words.append(string_at(r, target, addend) if target.startswith(".") else target)
    harness.equal(words, [b"alpha", b"beta", b"gamma", b""], what + ": string table")
    everything = b"".join(s.data() for s in r.elf.iter_sections() if s["sh_type"] == "SHT_PROGBITS")
    harness.check(b"quote \" backslash \\ tab \t newline \n end\0" in everything, what + ": escaped string")
    harness.check(struct.pack(">2i", ord("x"), 0xe9) in everything, what + ": wide characters")


def check_switch(r, what):
    """Every code address taken in data lies on an instruction of the text."""
    text = r.section(".text")
    for s in r.elf.iter_sections():
        if isinstance(s, RelocationSection) and not s.name.startswith((".rela.eh_frame", ".rela.debug")):
            for off, type_, target, addend in r.relocs(s.name[5:]):
                if target == ".text" and type_ == 1:
                    harness.check(0 <= addend < text["sh_size"] and addend % 4 == 0,
                                  what + ": code address %#x in %s" % (addend, s.name))
    syms = r.symbols()
    harness.check(syms["dispatch"]["st_size"] > 40, what + ": dispatch body")
    harness.check("sparse" in syms, what + ": sparse")


def check_float(r, what):
    everything = b"".join(s.data() for s in r.elf.iter_sections() if s["sh_type"] == "SHT_PROGBITS")
    if "soft-float" in what:
        # -1e300 = 0xfe37e43c8800759c built in registers: lis rX,-457 then ori rY,rX,58428
        words = r.words()
        harness.check(any(w & 0xfc1fffff == 0x3c00fe37 for w in words) and
                      any(w & 0xfc00ffff == 0x6000e43c for w in words), what + ": constant in instructions")
        return
    # The compiler may keep 1e300 or fold the subtraction into -1e300.
    harness.check(struct.pack(">d", 1e300) in everything or struct.pack(">d", -1e300) in everything,
                  what + ": double constant")
    harness.check(struct.pack(">f", 1.5) in everything or struct.pack(">d", 1.5) in everything, what + ": 1.5")


def check_tls(r, what):
    syms = r.symbols()
    harness.equal(syms["counter"]["st_info"]["type"], "STT_TLS", what + ": counter is thread-local")
    types = {x[1] for x in r.relocs(".text")}
    harness.check(types & {69, 70, 71, 72, 79, 87, 95}, what + ": thread-local relocations %s" % sorted(types))


CHECKS = {"globals": check_globals, "strings": check_strings, "switch": check_switch, "float": check_float,
          "tls": check_tls}


def check_nobits(options):
    """Initialised variables that C puts in sections without contents are
    refused at their lines, naming the section; the zeroed ones assemble
    into those sections."""
    what = "nobits.c " + " ".join(options)
    source = compile_c("nobits", options)
    if source is None:
        return
    lines = source.splitlines()
    r = harness.assemble(source, name="nobits.s")
    found = []
    for m in harness.messages(r):
        parts = m.split(":", 2)
        found.append((lines[int(parts[1]) - 1].split()[:2], parts[2]))
    harness.equal((r.rc, found), (1, [([".long", "5"], " Error: attempt to store non-zero value in section `.bss.mine'"),
                                      ([".long", "7"], " Error: attempt to store non-zero value in section `.tbss.mine'")]),
                  what + ": the initialised variables")
    zeroed = "\n".join(".long 0" if l.split()[:2] in ([".long", "5"], [".long", "7"]) else l for l in lines) + "\n"
    r = harness.assemble(zeroed, name="nobits.s")
    if harness.check(r.rc == 0 and r.stderr == "", what + " with the values zeroed: " + r.stderr):
        for name in (".bss.mine", ".tbss.mine"):
            harness.equal((r.section(name)["sh_type"], r.section(name)["sh_size"]), ("SHT_NOBITS", 8),
                          what + ": " + name)


def main():
    if CLANG is None:
        print("clang not found: compiler output not tested")
        harness.finish()
    for name in sorted(CHECKS):
        for options in OPTIONS:
            what = "%s.c %s" % (name, " ".join(options))
            source = compile_c(name, options)
            if source is None:
                continue
            r = harness.assemble(source, name=name + ".s")
            if not harness.check(r.rc == 0 and r.obj and r.stderr == "", what + ": " + r.stderr):
                continue
            consistent(r, what)
            dumper_reads(r, what)
            if "-gdwarf-2" in options:
                harness.check(r.section(".debug_line") is not None and r.section(".debug_info") is not None,
                              what + ": debugging sections")
                p = subprocess.run([harness.INSPEX, "-dl", r.obj], capture_output=True, text=True)
                harness.check("%s.c:" % name in p.stdout, what + ": inspex -dl finds source lines")
            CHECKS[name](r, what)
    for options in OPTIONS:
        check_nobits(options)
    harness.finish()


main()
