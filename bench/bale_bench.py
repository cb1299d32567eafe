"""Times the archiver, the indexer and the stripper on large inputs, each at
two sizes a factor of four apart so that the growth shows: archives of many
small members (create with index, list, re-index, replace every member,
delete every member, extract all) and objects with many symbols and
relocations (strip, strip --strip-unneeded).  Prints the best of three runs
of each command, in seconds."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'tests', 'inspex'))
from elfgen import Obj, R_PPC_REL24  # noqa: E402


def member(i):
    o = Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\x60\0\0\0' * 8, align=4)
    for k in range(3):
        o.symbol('f%d_%d' % (i, k), 4 * k, 4, 'GLOBAL', 'FUNC', '.text')
    return o.build()


def big_object(symbols):
    o = Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\x48\0\0\1' * symbols, align=4)
    for i in range(symbols):
        bind = 'GLOBAL' if i % 4 == 0 else 'LOCAL'
        o.symbol('s%d' % i, 4 * i, 4, bind, 'FUNC', '.text')
    for i in range(0, symbols, 2):
        o.rela('.text', 4 * i, R_PPC_REL24, 's%d' % ((i * 7) % symbols))
    o.section('.debug_info', 'PROGBITS', '', b'\0' * 1024)
    return o.build()


def best(cmd, cwd, setup=None, runs=3):
    times = []
    for _ in range(runs):
        if setup:
            setup()
        t = time.perf_counter()
        subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    bale = os.path.join(bin_dir, 'bale')
    balemap = os.path.join(bin_dir, 'balemap')
    strip = os.path.join(bin_dir, 'strip')
    d = tempfile.mkdtemp(prefix='bale-bench-')
    try:
        for n in (2000, 8000):
            w = os.path.join(d, 'a%d' % n)
            os.makedirs(w)
            names = []
            for i in range(n):
                name = 'm%05d.o' % i
                with open(os.path.join(w, name), 'wb') as f:
                    f.write(member(i))
                names.append(name)
            with open(os.path.join(w, 'files'), 'w') as f:
                f.write('\n'.join(names))
            lib = os.path.join(w, 'lib.a')

            def fresh():
                if os.path.exists(lib):
                    os.remove(lib)

            def built():
                shutil.copy(os.path.join(w, 'saved.a'), lib)

            print('archive of %d members:' % n)
            print('  bale rcs (create + index)  %.3f' %
                  best([bale, 'rcs', 'lib.a', '@files'], w, fresh))
            shutil.copy(lib, os.path.join(w, 'saved.a'))
            print('  bale t                     %.3f' % best([bale, 't', 'lib.a'], w))
            print('  balemap                    %.3f' % best([balemap, 'lib.a'], w, built))
            print('  bale r (every member)      %.3f' %
                  best([bale, 'r', 'lib.a', '@files'], w, built))
            print('  bale d (every member)      %.3f' %
                  best([bale, 'd', 'lib.a', '@files'], w, built))
            x = os.path.join(w, 'x')
            os.makedirs(x)
            print('  bale x                     %.3f' % best([bale, 'x', '../lib.a'], x, built))
        for n in (25000, 100000):
            w = os.path.join(d, 's%d' % n)
            os.makedirs(w)
            src = os.path.join(w, 'big.o')
            with open(src, 'wb') as f:
                f.write(big_object(n))
            target = os.path.join(w, 't.o')

            def copy():
                shutil.copy(src, target)

            print('object of %d symbols, %d relocations (%d bytes):'
                  % (n, n // 2, os.path.getsize(src)))
            print('  strip                      %.3f' % best([strip, 't.o'], w, copy))
            print('  strip --strip-unneeded     %.3f' %
                  best([strip, '--strip-unneeded', 't.o'], w, copy))
    finally:
        shutil.rmtree(d)


main()
