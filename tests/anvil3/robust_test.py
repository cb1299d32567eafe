"""Bad input never breaks the assembler: random sequences of macro,
conditional, line, call-frame, listing and stabs statements (a fixed seed,
so every run sees the same sources) end with status 0 or 1, never with an
internal error, a failed check, a signal or, in the sanitizer build, a
memory error."""

import random
import sys

from harness import Checks, assemble

PIECES = [
    ".macro m a b=1\n", ".endm\n", "m 1,2\n", "m b=\n", "m \\\n", ".irp x,1,2\n", ".irpc c,\"ab\n", ".endr\n",
    ".rept 3\n", ".rept -1\n", ".exitm\n", ".purgem m\n", ".if 1\n", ".if x\n", ".else\n", ".elseif 0\n",
    ".endif\n", ".ifc a,\n", ".ifeqs \"a\"\n", ".ifdef\n", ".ifb\n", ".cfi_startproc\n", ".cfi_endproc\n",
    ".cfi_offset 31,-4\n", ".cfi_escape\n", ".cfi_remember_state\n", ".cfi_restore_state\n",
    ".cfi_personality 0x9b,\n", ".cfi_sections\n", ".cfi_sections .debug_frame\n", ".file 1 \"a.c\"\n",
    ".file 2\n", ".loc 1 5\n", ".loc 1\n", ".loc 1 2 is_stmt\n", ".loc_mark_labels 1\n", "nop\n", ".long 0\n",
    ".p2align 3\n", ".section .init,\"ax\"\n", ".text\n", "lab:\n", ".title \"t\n", ".title\n", ".psize 5,\n",
    ".eject\n", ".list\n", ".nolist\n", ".stabs \"a\",1,2,3,4\n", ".stabn 1,2,3\n", ".stabd 1,2,\n",
    ".xstabs \".x\",\"y\",1,2,3,lab\n", ".altmacro\n", ".noaltmacro\n", ".macro l\nLOCAL q\nq: nop\n.endm\nl\n",
    "\\@\n", ".macro r\nr\n.endm\n", ".section .eh_frame,\"a\"\n.long 8\n.long 0\n.byte 1\n.string \"zR\"\n.byte 4\n",
    ".byte 4\n.long 3\n", ".uleb128 5\n", ".func f\n", ".endfunc\n",
]
ARGS = [[], ["-aldmsh"], ["--gdwarf2"], ["--gstabs+"], ["-M"], ["-alc=t.lst"]]
BAD = ("Internal error", "Assertion", "Sanitizer", "runtime error")


def main():
    checks = Checks()
    rng = random.Random(20261221)
    for n in range(120):
        source = "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 25)))
        args = rng.choice(ARGS)
        r = assemble(source, args)
        checks.true(f"source {n} {args}", r.rc in (0, 1) and not any(b in r.stderr for b in BAD),
                    f"status {r.rc}\n{source}\n{r.stderr[-800:]}")
    checks.finish()


if __name__ == "__main__":
    sys.exit(main())
