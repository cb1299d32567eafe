"""Runs build/bin/anvil on small sources and reads the objects back with
pyelftools, for the end-to-end tests of the assembler."""
import os
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

ANVIL = os.path.join(os.environ.get("BUILD_BIN", "build/bin"), "anvil")


class Result:
    def __init__(self, rc, stdout, stderr, obj, workdir):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.obj = obj  # parsed object (dict) or None when no output file remained
        self.workdir = workdir


def read_object(path):
    """Sections (name -> dict), symbols (list of dicts) and relocations
    (section name -> list of (offset, type, symbol name, addend))."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        sections = {}
        names = {}
        for index, s in enumerate(elf.iter_sections()):
            names[index] = s.name
            data = b"" if s["sh_type"] == "SHT_NOBITS" else s.data()
            sections[s.name] = {"type": s["sh_type"], "flags": s["sh_flags"], "size": s["sh_size"],
                                "align": s["sh_addralign"], "data": data}
        symbols = []
        symtab = elf.get_section_by_name(".symtab")
        if symtab:
            for sym in symtab.iter_symbols():
                shndx = sym["st_shndx"]
                symbols.append({"name": sym.name, "value": sym["st_value"], "size": sym["st_size"],
                                "bind": sym["st_info"]["bind"], "type": sym["st_info"]["type"],
                                "section": names.get(shndx, shndx) if isinstance(shndx, int) else shndx})
        relocs = {}
        for s in elf.iter_sections():
            if isinstance(s, RelocationSection):
                target = names[s["sh_info"]]
                table = elf.get_section(s["sh_link"])
                rows = []
                for r in s.iter_relocations():
                    sym = table.get_symbol(r["r_info_sym"])
                    if r["r_info_sym"] == 0:
                        name = ""
                    elif sym.name:
                        name = sym.name
                    else:
                        name = names.get(sym["st_shndx"], "?")
                    rows.append((r["r_offset"], r["r_info_type"], name, r["r_addend"]))
                relocs[target] = rows
        return {"sections": sections, "symbols": symbols, "relocs": relocs,
                "machine": elf["e_machine"], "class": elf.elfclass, "little": elf.little_endian}


def assemble(source, args=(), files=None, name="in.s", stdin=None, output="out.o"):
    """Assembles `source` (text) as file `name` in a fresh directory holding
    `files` (name -> text or bytes); returns a Result."""
    workdir = tempfile.mkdtemp(prefix="anvil-test-")
    for fname, content in (files or {}).items():
        fpath = os.path.join(workdir, fname)
        os.makedirs(os.path.dirname(fpath), exist_ok=True)
        with open(fpath, "wb") as f:
            f.write(content.encode("latin-1") if isinstance(content, str) else content)
    cmd = [ANVIL] + list(args)
    if source is not None:
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(source.encode("latin-1") if isinstance(source, str) else source)
        cmd += [name]
    if output is not None:
        cmd += ["-o", output]
    proc = subprocess.run(cmd, cwd=workdir, input=stdin, capture_output=True, timeout=60)
    obj_path = os.path.join(workdir, output) if output else None
    obj = read_object(obj_path) if obj_path and os.path.exists(obj_path) else None
    return Result(proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), obj, workdir)


class Checker:
    """Collects failures so that one run reports every broken case."""

    def __init__(self):
        self.failures = 0

    def check(self, ok, what):
        if not ok:
            self.failures += 1
            print("FAIL:", what)

    def equal(self, got, want, what):
        if got != want:
            self.failures += 1
            print("FAIL: %s\n  want: %.600r\n  got:  %.600r" % (what, want, got))

    def finish(self):
        if self.failures:
            print("%d failure(s)" % self.failures)
            sys.exit(1)
        print("ok")
