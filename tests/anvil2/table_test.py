"""Every row of the opcode table that an option word makes the assembler's
choice assembles, in that dialect, to a word that matches the row; every
macro expands and assembles in a dialect that has it."""

import collections
import os
import subprocess

import harness

ROWS = os.path.join(os.environ.get("BUILD_DIR", os.path.join(harness.BIN, "..")), "tests", "anvil2-opcode-rows")

lines = subprocess.run([ROWS], capture_output=True, text=True, check=True).stdout.splitlines()
groups = collections.OrderedDict()
macros = collections.OrderedDict()
unreached = []
for line in lines:
    f = line.split("\t")
    if f[0] == "unreached":
        unreached.append(f[1])
    elif f[0] == "macro":
        macros.setdefault(f[1], []).append(f[2])
    else:
        groups.setdefault(f[0], []).append((f[1], int(f[2], 16), int(f[3], 16)))

rows = sum(len(g) for g in groups.values())
print("%d rows in %d dialects, %d rows unreached: %s" % (rows, len(groups), len(unreached), " ".join(unreached)))
# Every row is some dialect's choice for its name.
harness.equal(unreached, [], "rows no dialect reaches")

for word, group in groups.items():
    r = harness.assemble("".join("\t%s\n" % src for src, _, _ in group), ["-m" + word])
    if not harness.check(r.rc == 0 and r.obj, "-m%s: %s" % (word, r.stderr[:2000])):
        continue
    words = r.words()
    harness.equal(len(words), len(group), "-m%s: word count" % word)
    for (src, opcode, mask), got in zip(group, words):
        harness.check(got & mask == opcode, "-m%s: %s: %08x does not match %08x/%08x" % (word, src, got, opcode, mask))

for word, group in macros.items():
    r = harness.assemble("".join("\t%s\n" % src for src in group), ["-m" + word])
    harness.check(r.rc == 0 and r.obj and len(r.words()) == len(group), "macros -m%s: %s" % (word, r.stderr))
harness.finish()
