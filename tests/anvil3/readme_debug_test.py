"""What the README says of compiler debugging output, checked against the
programs: its example commands run as written on a small C file and name the
C lines; the compiler's default (DWARF 5 file entries) is refused by the
assembler with the messages quoted there, and a DWARF 4 unit is reported by
the line lookup with the quoted message."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from harness import ANVIL, Checks

HERE = os.path.dirname(os.path.abspath(__file__))
README = os.path.join(HERE, "..", "..", "README.md")
BIN = os.path.dirname(ANVIL)
SOURCE = "int triple(int x)\n{\n  return 3 * x;\n}\n\nint main(void)\n{\n  return triple(2);\n}\n"


def example_commands(text):
    """The indented command lines of the README block that starts with the clang line."""
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.strip().startswith("clang --target=powerpc"))
    block = []
    for l in lines[start:]:
        if not l.startswith("      ") or not l.strip():
            break
        block.append(l.strip())
    return block


def run(command, cwd):
    env = dict(os.environ, PATH=BIN + os.pathsep + os.environ.get("PATH", ""))
    return subprocess.run(command, shell=True, cwd=cwd, env=env, capture_output=True, text=True)


def main():
    checks = Checks()
    readme = open(README).read()
    prose = " ".join(readme.split())
    for quoted in ["junk at end of line, first unrecognized character is `\"'", "file number less than one",
                   "found dwarf version '4', this reader only handles version 2 and 3 information"]:
        checks.equal("README quotes " + quoted, quoted in prose, True)
    commands = example_commands(readme)
    checks.equal("example: four commands", len(commands), 4)
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "prog.c"), "w") as f:
            f.write(SOURCE)
        outputs = []
        for command in commands:
            p = run(command, tmp)
            checks.equal("example: " + command, (p.returncode, p.stderr), (0, ""))
            outputs.append(p.stdout)
        if len(outputs) == 4:
            checks.equal("symtell -l names the C lines",
                         sorted(re.findall(r" T (\w+)\t.*prog\.c:(\d+)", outputs[2])), [("main", "6"), ("triple", "1")])
            checks.equal("inspex -d -l names prog.c", "prog.c:3" in outputs[3], True)

        # The compiler's default debugging output uses DWARF 5 file entries.
        p = run("clang --target=powerpc-unknown-linux-gnu -S -fno-integrated-as -g -O2 -o d5.s prog.c", tmp)
        checks.equal("DWARF 5 compile", p.returncode, 0)
        p = run("anvil -o d5.o d5.s", tmp)
        errors = sorted(set(re.sub(r"^d5\.s:\d+: Error: ", "", l) for l in p.stderr.splitlines()[1:]))
        checks.equal("DWARF 5 file entries refused", (p.returncode, errors),
                     (1, ["file number less than one", "junk at end of line, first unrecognized character is `\"'"]))

        # DWARF 4 assembles, and the line lookup says why it finds no lines.
        p = run("clang --target=powerpc-unknown-linux-gnu -S -fno-integrated-as -gdwarf-4 -fno-dwarf-directory-asm "
                "-O2 -o d4.s prog.c && anvil -o d4.o d4.s && symtell -l d4.o", tmp)
        checks.equal("DWARF 4: symtell -l status", p.returncode, 0)
        checks.equal("DWARF 4: symtell -l message",
                     "found dwarf version '4', this reader only handles version 2 and 3 information" in p.stderr, True)
    checks.finish()


if __name__ == "__main__":
    if shutil.which("clang") is None:
        sys.exit("clang is needed (scripts/deps.sh installs it)")
    sys.exit(main())
