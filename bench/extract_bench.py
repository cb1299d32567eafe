"""Times `bale x` of archives of 1,000, 4,000 and 16,000 small members,
into an empty directory (every member a new file) and over the files of an
earlier extraction, so that the growth with the number of members shows.
Given a second build's bin directory, runs both side by side, in turn, and
prints the ratio.  Each figure is the median CPU time (user + system) of
five runs, in seconds.

    extract_bench.py BIN [REFERENCE_BIN]"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'tests', 'inspex'))
from elfgen import Obj  # noqa: E402
from benchutil import cpu_time  # noqa: E402

SIZES = (1000, 4000, 16000)
RUNS = 5


def member(i):
    o = Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\x4e\x80\x00\x20', align=4)
    o.section('.data', 'PROGBITS', 'WA', bytes(range(16)), align=4)
    o.symbol('f%d' % i, 0, 4, 'GLOBAL', 'FUNC', '.text')
    return o.build()


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    bins = [os.path.abspath(b) for b in sys.argv[1:3]]
    if not bins:
        sys.exit(__doc__)
    d = tempfile.mkdtemp(prefix='extract-bench-')
    try:
        src = os.path.join(d, 'src')
        os.makedirs(src)
        for i in range(max(SIZES)):
            with open(os.path.join(src, 'm%05d.o' % i), 'wb') as f:
                f.write(member(i))
        results = {}
        for n in SIZES:
            lib = os.path.join(d, 'lib%d.a' % n)
            names = ['m%05d.o' % i for i in range(n)]
            with open(os.path.join(src, 'files'), 'w') as f:
                f.write('\n'.join(names))
            subprocess.run([os.path.join(bins[0], 'bale'), 'qc', lib, '@files'],
                           cwd=src, check=True)
            out = os.path.join(d, 'x')
            for kind in ('new files', 'over earlier'):
                times = [[] for _ in bins]
                for _ in range(RUNS):
                    for k, b in enumerate(bins):
                        if kind == 'new files':
                            shutil.rmtree(out, ignore_errors=True)
                            os.makedirs(out)
                        elif not os.path.isdir(out):
                            os.makedirs(out)
                            subprocess.run([os.path.join(b, 'bale'), 'x', lib], cwd=out, check=True)
                        times[k].append(cpu_time([os.path.join(b, 'bale'), 'x', lib], out))
                results[(kind, n)] = [median(t) for t in times]
            shutil.rmtree(out, ignore_errors=True)
        for kind in ('new files', 'over earlier'):
            print('bale x, %s:' % kind)
            for n in SIZES:
                line = '  %6d members  %.3f' % (n, results[(kind, n)][0])
                if len(bins) > 1:
                    ref = results[(kind, n)][1]
                    line += '   reference %.3f   ratio %.2f' % (ref, results[(kind, n)][0] / ref)
                if n != SIZES[0]:
                    prev = results[(kind, SIZES[SIZES.index(n) - 1])][0]
                    line += '   growth x%.2f' % (results[(kind, n)][0] / prev)
                print(line)
    finally:
        shutil.rmtree(d)


main()
