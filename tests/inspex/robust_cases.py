"""Both programs on damaged copies of the fixtures (truncations and changed
bytes): every run must end normally, with status 0 or a failure status,
never by a signal, a sanitizer report or a hang."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elfgen  # noqa: E402
from harness import run, workdir  # noqa: E402

RUNS = [('inspex', ['-x', '-s', '-G', '-d', '-l', '-R', '-T']),
        ('inspex', ['-D', '-r', '-C']),
        ('symtell', ['-a', '-S', '-l', '-s']),
        ('symtell', ['--size-sort', '-D', '--synthetic'])]


def damaged(data, rng):
    data = bytearray(data)
    if rng.random() < 0.3:
        return bytes(data[:rng.randrange(len(data))])
    for _ in range(rng.randrange(1, 8)):
        at = rng.randrange(len(data))
        data[at] = rng.choice([0, 0xff, 0x7f, 0x80, rng.randrange(256)])
    return bytes(data)


def regressions():
    """Small inputs that once broke a program, with the switches that did."""
    cases = []
    # An unnamed section (shown with the frame rules) without contents that
    # claims far more than the file: nothing that size may be allocated.
    o = elfgen.Obj(bits=64)
    o.section('', 'NOBITS', 'A', size=0x0600000000000000)
    cases.append(('huge-nobits.o', o.build(), [['-W'], ['-g']]))
    return cases


def broken(status, err):
    return (status not in (0, 1) or 'Sanitizer' in err or 'runtime error' in err
            or 'memory exhausted' in err)


def main():
    d = workdir()
    bad = 0
    for name, data, runs in regressions():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)
        for args in runs:
            out, err, status = run('inspex', args + [name], d)
            if broken(status, err):
                bad += 1
                print('FAIL inspex %s %s: status %d\n%s'
                      % (' '.join(args), name, status, err[-2000:]))
    rng = random.Random(int(os.environ.get("LATHE_ROBUST_SEED", "7")))
    sources = ['rich.o', 'lib.a', 'libdyn.so', 'wide.o', 'dw.o', 'src.o']
    for n in range(int(os.environ.get('LATHE_ROBUST_RUNS', '60'))):
        name = sources[n % len(sources)]
        with open(os.path.join(d, name), 'rb') as f:
            data = f.read()
        path = 'damaged%d' % n
        with open(os.path.join(d, path), 'wb') as f:
            f.write(damaged(data, rng))
        for program, args in RUNS:
            out, err, status = run(program, args + [path], d)
            if broken(status, err):
                bad += 1
                print('FAIL %s %s %s (from %s): status %d\n%s'
                      % (program, ' '.join(args), path, name, status, err[-2000:]))
    print('%d failed' % bad)
    sys.exit(1 if bad else 0)


if __name__ == '__main__':
    main()
