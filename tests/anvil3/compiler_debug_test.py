"""Compiler output with debugging information: a C file of the project,
turned into PowerPC assembly text by clang (-S only, DWARF 2 with whole file
names, the form of .file this assembler reads), assembles without a message;
its line table, read with pyelftools and through the library's line lookup
(inspex -dl), names the C lines, and its frame table has one description per
function starting at the canonical frame r1+0.  The assembler's own line
information for hand-written source (--gdwarf2) reads back the same way."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import ANVIL, Checks, assemble

HERE = os.path.dirname(os.path.abspath(__file__))
CLANG = shutil.which("clang")
INSPEX = os.path.join(os.path.dirname(ANVIL), "inspex")


def compile_c(path, options):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.s")
        p = subprocess.run([CLANG, "-target", "powerpc-unknown-linux-gnu", "-S", "-gdwarf-2",
                            "-fno-dwarf-directory-asm", "-fno-addrsig", *options, "-o", out, path],
                           capture_output=True, text=True)
        return p.returncode, p.stderr, open(out).read() if p.returncode == 0 else ""


def line_rows(r):
    dwarf = r.elf().get_dwarf_info(relocate_dwarf_sections=False)
    rows = []
    for cu in dwarf.iter_CUs():
        lp = dwarf.line_program_for_CU(cu)
        names = [f.name.decode() for f in lp["file_entry"]]
        for e in lp.get_entries():
            if e.state:
                rows.append((e.state.address, names[e.state.file - 1], e.state.line, e.state.end_sequence))
    return rows


def inspex_lines(r):
    """(file, line) pairs the library's line lookup gives the disassembly."""
    with tempfile.TemporaryDirectory() as tmp:
        obj = os.path.join(tmp, "t.o")
        open(obj, "wb").write(r.obj)
        p = subprocess.run([INSPEX, "-dl", obj], capture_output=True, text=True)
    return p.returncode, {(os.path.basename(m.group(1)), int(m.group(2)))
                          for m in re.finditer(r"^(\S+):(\d+)$", p.stdout, re.M)}


def check_compiled(checks):
    source = os.path.join(HERE, "c", "frames.c")
    c_lines = len(open(source).read().splitlines())
    for options in (["-O0"], ["-O2"], ["-O2", "-fPIC"]):
        label = "frames.c " + " ".join(options)
        rc, err, text = compile_c(source, options)
        if not checks.equal(label + ": clang", (rc, err), (0, "")):
            continue
        r = assemble(text)
        checks.equal(label + ": messages", (r.rc, r.stderr), (0, ""))
        if not r.obj:
            continue
        rows = line_rows(r)
        text_size = r.elf().get_section_by_name(".text")["sh_size"]
        checks.true(label + ": rows name frames.c lines",
                    all(f == "frames.c" and 1 <= line <= c_lines for _, f, line, _ in rows), str(rows[:5]))
        checks.true(label + ": rows within .text", all(0 <= a <= text_size for a, *_ in rows))
        addresses = [a for a, _, _, end in rows]
        checks.equal(label + ": addresses rise", addresses, sorted(addresses))
        rc, looked_up = inspex_lines(r)
        checks.equal(label + ": inspex status", rc, 0)
        table = {(f, line) for _, f, line, end in rows if not end}
        checks.true(label + ": line lookup agrees", looked_up and looked_up <= table,
                    f"{sorted(looked_up - table)}")
        # One frame description per function, each starting at r1+0.
        dwarf = r.elf().get_dwarf_info(relocate_dwarf_sections=False)
        fdes = [e for e in dwarf.EH_CFI_entries() if "initial_location" in e.header]
        functions = text.count(".cfi_startproc")
        checks.equal(label + ": frame descriptions", len(fdes), functions)
        for fde in fdes:
            first = fde.get_decoded().table[0]["cfa"]
            checks.equal(label + ": initial frame", (first.reg, first.offset), (1, 0))


def check_own_lines(checks):
    # --gdwarf2: one row per source line of instructions, in every section,
    # a unit named after the source, read back by the line lookup.
    source = ("\t.text\n\t.globl f\nf:\tli 3,1\n\taddi 3,3,1 ; addi 3,3,1\n\taddi 3,3,1\n\tblr\n"
              "\t.section .init,\"ax\"\n\tnop\n")
    r = assemble(source, ["--gdwarf2"])
    checks.equal("--gdwarf2: messages", r.stderr, "")
    checks.equal("--gdwarf2: rows", line_rows(r), [
        (0, "t.s", 3, False), (4, "t.s", 4, False), (12, "t.s", 5, False), (16, "t.s", 6, False),
        (20, "t.s", 6, True), (0, "t.s", 8, False), (4, "t.s", 8, True)])
    rc, looked_up = inspex_lines(r)
    checks.equal("--gdwarf2: line lookup", looked_up, {("t.s", 3), ("t.s", 4), ("t.s", 5), ("t.s", 6), ("t.s", 8)})
    dwarf = r.elf().get_dwarf_info(relocate_dwarf_sections=False)
    attrs = {k: v.value for k, v in next(dwarf.iter_CUs()).get_top_DIE().attributes.items()}
    checks.equal("--gdwarf2: unit name", attrs.get("DW_AT_name"), b"t.s")
    # A numbered .file hands the line information to the source.
    r = assemble('\t.file 1 "x.c"\n\tnop\n\t.loc 1 7\n\tnop\n', ["--gdwarf2"])
    checks.equal("--gdwarf2 with .file: rows", line_rows(r), [(4, "x.c", 7, False), (8, "x.c", 7, True)])
    # .loc_mark_labels: every code label gets a row.
    r = assemble('\t.file 1 "x.c"\n\t.loc_mark_labels 1\n\t.loc 1 4\nf:\tnop\n.Lb:\tnop\n\t.loc 1 7\n\tnop\n')
    checks.equal(".loc_mark_labels: rows", line_rows(r),
                 [(0, "x.c", 4, False), (4, "x.c", 4, False), (8, "x.c", 7, False), (12, "x.c", 7, True)])


def main():
    checks = Checks()
    if CLANG:
        check_compiled(checks)
    else:
        print("clang not found: compiler output not tested")
    check_own_lines(checks)
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
