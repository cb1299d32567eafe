"""Line numbers of code from two source files, linked into one object: a
"file:line" is printed again when only the file changes, so no code is
listed under another unit's file (inspex -l with -d and -S, symtell -l)."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import run  # noqa: E402

# Both units' code starts at line 3 of its own file; a's ends there too.
UNIT = """\t.file 1 "{f}.c"
\t.text
\t.globl {f}
\t.type {f}, @function
{f}:
\t.loc 1 3
\taddi 3,3,1
\t.loc 1 {last}
\tblr
\t.size {f}, .-{f}
"""

HEAD = '\nab.o:     file format elf32-powerpc\n\n\nDisassembly of section .text:\n\n'
A = '00000000 <a>:\na():\nD/a.c:3\n'
B = '\n00000008 <b>:\nb():\nD/b.c:3\n'
INSNS = ['   0:\t38 63 00 01 \taddi    r3,r3,1\n',
         '   4:\t4e 80 00 20 \tblr\n',
         '   8:\t38 63 00 01 \taddi    r3,r3,1\n',
         '   c:\t4e 80 00 20 \tblr\n']
SOURCE = 'int {f}(int x)\n{{\n  return x + 1;\n}}\n'

CASES = [
    ('inspex', ['-l', '-d'],
     HEAD + A + INSNS[0] + INSNS[1] + B + INSNS[2] + 'D/b.c:4\n' + INSNS[3]),
    ('inspex', ['-l', '-S', '-d'],
     HEAD + A + 'int a(int x)\n{\n  return x + 1;\n' + INSNS[0] + INSNS[1]
     + B + 'int b(int x)\n{\n  return x + 1;\n' + INSNS[2] + 'D/b.c:4\n}\n'
     + INSNS[3]),
    ('symtell', ['-l'], '00000000 T a\tD/a.c:3\n00000008 T b\tD/b.c:3\n'),
]


def main():
    failed = 0
    with tempfile.TemporaryDirectory(prefix='vexa-lines-') as d:
        for f, last in (('a', 3), ('b', 4)):
            with open(os.path.join(d, f + '.s'), 'w') as out:
                out.write(UNIT.format(f=f, last=last))
            with open(os.path.join(d, f + '.c'), 'w') as out:
                out.write(SOURCE.format(f=f))
            assert run('anvil', ['-o', f + '.o', f + '.s'], d) == ('', '', 0)
        assert run('lnk', ['-r', '-o', 'ab.o', 'a.o', 'b.o'], d) == ('', '', 0)
        for program, args, want in CASES:
            got = run(program, args + ['ab.o'], d)
            want = (want.replace('D/', d + '/'), '', 0)
            if got != want:
                failed += 1
                print('FAIL %s %s\n  expected %r\n  actual   %r'
                      % (program, args, want, got))
    print('%d passed, %d failed' % (len(CASES) - failed, failed))
    sys.exit(1 if failed else 0)


main()
