"""Times symtell and inspex on large objects: 100,000 symbols over 1 MB of
code, and a quarter of that to show how the times grow; then inspex -d -r on
objects with a section per function (every symbol at address 0), 5,000 and
20,000 sections, and inspex -d -l on such objects assembled with line
information.  Prints the best of three runs of each command, in
seconds."""

import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'tests', 'inspex'))
from elfgen import Obj, R_PPC_REL24  # noqa: E402


def big_object(symbols, code_bytes):
    words = code_bytes // 4
    step = max(words // symbols, 1)
    code = bytearray()
    for i in range(words):
        if i % step == step - 1:
            code += struct.pack('>I', 0x4e800020)          # blr
        elif i % 7 == 3:
            # bl to the start of the function it is in
            disp = -(i % step) * 4
            code += struct.pack('>I', 0x48000001 | (disp & 0x3fffffc))
        else:
            code += struct.pack('>I', 0x38600000 | (i & 0x7fff))  # li r3,i
    o = Obj()
    o.section('.text', flags='AX', data=bytes(code), align=4)
    for n in range(symbols):
        o.symbol('f%06d' % ((n * 7919) % symbols), 4 * step * n, 4 * step,
                 'GLOBAL' if n % 3 else 'LOCAL', 'FUNC', '.text')
    for n in range(0, symbols, 50):
        o.rela('.text', 4 * step * n + 12, R_PPC_REL24, 'f%06d' % n)
    return o.build()


def sectioned_object(functions):
    """A section per function, each with a call to the next function."""
    code = struct.pack('>4I', 0x7c0802a6, 0x48000001, 0x38600000, 0x4e800020)
    o = Obj()
    for n in range(functions):
        o.section('.text.f%d' % n, flags='AX', data=code, align=4)
    for n in range(functions):
        o.symbol('f%d' % n, 0, len(code), 'GLOBAL', 'FUNC', '.text.f%d' % n)
        o.rela('.text.f%d' % n, 4, R_PPC_REL24, 'f%d' % ((n + 1) % functions))
    return o.build()


def sectioned_source(functions):
    """Assembly text of a section per function, for anvil -g."""
    lines = []
    for n in range(functions):
        lines += ['\t.section .text.f%d,"ax",@progbits' % n, '\t.globl f%d' % n,
                  'f%d:' % n, '\tbl f%d' % ((n + 1) % functions), '\tli 3,%d' % (n & 0x7fff),
                  '\tblr']
    return '\n'.join(lines) + '\n'


def best_of(command, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def main():
    bin_dir = sys.argv[1]
    work = tempfile.mkdtemp(prefix='lathe-bench-')
    sizes = [(25000, 256 * 1024), (100000, 1024 * 1024)]
    commands = [
        ('symtell', ['symtell']),
        ('symtell -n', ['symtell', '-n']),
        ('symtell --size-sort', ['symtell', '--size-sort']),
        ('inspex -t', ['inspex', '-t']),
        ('inspex -d', ['inspex', '-d']),
        ('inspex -d -r', ['inspex', '-d', '-r']),
    ]
    results = {}
    for symbols, code in sizes:
        path = os.path.join(work, 'big%d.o' % symbols)
        with open(path, 'wb') as f:
            f.write(big_object(symbols, code))
        for label, cmd in commands:
            full = [os.path.join(bin_dir, cmd[0])] + cmd[1:] + [path]
            results[(label, symbols)] = best_of(full)
    print('%-22s %14s %14s %7s' % ('command', '25k syms/256K', '100k syms/1M',
                                    'ratio'))
    for label, _ in commands:
        small = results[(label, 25000)]
        big = results[(label, 100000)]
        print('%-22s %13.3fs %13.3fs %7.2f' % (label, small, big, big / small))
    times = []
    for functions in (5000, 20000):
        path = os.path.join(work, 'sections%d.o' % functions)
        with open(path, 'wb') as f:
            f.write(sectioned_object(functions))
        times.append(best_of([os.path.join(bin_dir, 'inspex'), '-d', '-r', path]))
    print('%-22s %13.3fs %13.3fs %7.2f' % ('inspex -d -r, sections', times[0],
                                           times[1], times[1] / times[0]))
    times = []
    for functions in (5000, 20000):
        source = os.path.join(work, 'lines%d.s' % functions)
        path = os.path.join(work, 'lines%d.o' % functions)
        with open(source, 'w') as f:
            f.write(sectioned_source(functions))
        subprocess.run([os.path.join(bin_dir, 'anvil'), '-g', '-o', path, source], check=True)
        times.append(best_of([os.path.join(bin_dir, 'inspex'), '-d', '-l', path]))
    print('%-22s %13.3fs %13.3fs %7.2f' % ('inspex -d -l, sections', times[0],
                                           times[1], times[1] / times[0]))


if __name__ == '__main__':
    main()
