"""Runs anvil on small sources and reads its objects back for the tests of
this folder: macros, conditionals, line and call-frame information,
listings and stabs."""

import os
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

ANVIL = os.path.join(os.environ.get("BUILD_BIN", "build/bin"), "anvil")


class Result:
    def __init__(self, rc, stdout, stderr, obj):
        self.rc = rc
        self.stdout = stdout
        self.stderr = stderr
        self.obj = obj  # bytes of the object, or None when none was left

    def elf(self):
        import io
        return ELFFile(io.BytesIO(self.obj))

    def section(self, name):
        sec = self.elf().get_section_by_name(name)
        return None if sec is None else sec.data()

    def relocations(self, name):
        sec = self.elf().get_section_by_name(".rela" + name)
        if sec is None:
            return []
        symtab = self.elf().get_section_by_name(".symtab")
        out = []
        for r in sec.iter_relocations():
            sym = symtab.get_symbol(r["r_info_sym"])
            target = sym.name
            if sym["st_info"]["type"] == "STT_SECTION":
                target = self.elf().get_section(sym["st_shndx"]).name
            out.append((r["r_offset"], r["r_info_type"], target, r["r_addend"]))
        return out

    def symbols(self):
        symtab = self.elf().get_section_by_name(".symtab")
        return {s.name: s for s in symtab.iter_symbols() if s.name}


def assemble(source, args=(), files=None, name="t.s", timeout=120):
    """Assembles `source` (text) as file `name` in a fresh directory, with
    `files` ({name: text}) beside it; returns a Result."""
    with tempfile.TemporaryDirectory() as tmp:
        for fname, text in (files or {}).items():
            with open(os.path.join(tmp, fname), "w") as f:
                f.write(text)
        with open(os.path.join(tmp, name), "w") as f:
            f.write(source)
        proc = subprocess.run([ANVIL, *args, "-o", "t.o", name], cwd=tmp,
                              capture_output=True, text=True, errors="replace", timeout=timeout)
        obj_path = os.path.join(tmp, "t.o")
        obj = open(obj_path, "rb").read() if os.path.exists(obj_path) else None
        extra = {}
        for fname in os.listdir(tmp):
            if fname.endswith(".lst"):
                extra[fname] = open(os.path.join(tmp, fname)).read()
        result = Result(proc.returncode, proc.stdout, proc.stderr, obj)
        result.files = extra
        result.dir = tmp
        return result


class Checks:
    """Collects failures so that one run reports every broken case."""

    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, label, got, want):
        self.count += 1
        if got != want:
            self.failures.append(f"{label}:\n  got  {got!r}\n  want {want!r}")
        return got == want

    def true(self, label, cond, detail=""):
        self.count += 1
        if not cond:
            self.failures.append(f"{label}: {detail}")
        return bool(cond)

    def finish(self):
        for f in self.failures:
            print("FAIL", f)
        print(f"{self.count - len(self.failures)} of {self.count} checks passed")
        sys.exit(1 if self.failures else 0)


def messages(lines, file="t.s"):
    """The expected standard error for error and warning lines given as
    (line, "Error: text") pairs."""
    return "".join([f"{file}: Assembler messages:\n"] +
                   [f"{file}:{n}: {text}\n" for n, text in lines])


def masked(result, name):
    """The section's bytes in hex with every relocated 4-byte field shown as
    "rrrrrrrr": what the field holds is up to the target's fixup code, the
    relocation is what counts (checked separately)."""
    data = bytearray(result.section(name))
    text = data.hex()
    for offset, _type, _target, _addend in result.relocations(name):
        text = text[:2 * offset] + "rrrrrrrr" + text[2 * offset + 8:]
    return text


def check_failing(checks, cases):
    """Sources that must fail: (label, source, [(line, message)]) with their
    exact messages, status 1 and no object left."""
    for label, source, lines in cases:
        r = assemble(source)
        checks.equal(label + ": messages", r.stderr, messages(lines))
        checks.equal(label + ": status and no object", (r.rc, r.obj), (1, None))
