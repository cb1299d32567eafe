"""inspex -g and -e on objects that carry stabs: assembled from the
fixtures/*.s sources by the build's anvil, or written byte by byte (for the
reader driver's corner cases) with the dumper tests' ELF writer.  Standard
output, standard error and the exit status are compared exactly with
golden/<case>.out and .err; DEBUGLIB_REGEN=1 writes them instead (for
review)."""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'inspex'))
from elfgen import Obj  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

BIN = os.environ.get('BUILD_BIN', '')
REGEN = os.environ.get('DEBUGLIB_REGEN') == '1'
GOLDEN = os.path.join(HERE, 'golden')


def stab(strx, stype, desc=0, value=0):
    return struct.pack('>IBBHI', strx, stype, 0, desc, value)


class Strings:
    """A string section; offsets relative to the current unit's base."""

    def __init__(self):
        self.data = b'\0'
        self.base = 0

    def unit(self):
        self.base = len(self.data)
        self.data += b'\0'

    def add(self, text):
        offset = len(self.data) - self.base
        self.data += text.encode() + b'\0'
        return offset


def stabs_object(path, entries, strings, stabstr=True):
    o = Obj()
    o.section('.text', flags='AX', data=b'\0' * 16, align=4)
    o.section('.stab', data=entries, align=4, entsize=12)
    if stabstr:
        o.section('.stabstr', 'STRTAB', data=strings, align=1)
    o.symbol('t.c', stype='FILE')
    with open(path, 'wb') as f:
        f.write(o.build())


N_SO, N_LSYM, N_FUN, N_SLINE, N_GSYM = 0x64, 0x80, 0x24, 0x44, 0x20


def continued(path):
    """A string ending in a backslash goes on in the next entry's string;
    in the last entry it stays as it is."""
    s = Strings()
    e = stab(0, 0, 4, 0)
    e += stab(s.add('t.c'), N_SO)
    e += stab(s.add('int:t1=r1;-2147483648;\\'), N_LSYM)
    e += stab(s.add('2147483647;'), N_LSYM)
    e += stab(s.add('x:t2=1\\'), N_LSYM)
    stabs_object(path, e, s.data)


def two_units(path):
    """Each unit's header starts a new string base."""
    s = Strings()
    first = [stab(s.add('a.c'), N_SO),
             stab(s.add('a:t1=r1;0;255;'), N_LSYM)]
    size1 = len(s.data)
    s.unit()
    second = [stab(s.add('b.c'), N_SO),
              stab(s.add('b:t1=r1;-128;127;'), N_LSYM)]
    e = stab(0, 0, 2, size1) + b''.join(first)
    e += stab(0, 0, 2, len(s.data) - size1) + b''.join(second)
    stabs_object(path, e, s.data)


def corrupt(path):
    """A string offset equal to the string section's size is reported and
    the entry skipped; a trailing part shorter than an entry is ignored."""
    s = Strings()
    so, t, g = (s.add('t.c'), s.add('int:t1=r1;-2147483648;2147483647;'),
                s.add('g:G1'))
    e = stab(so, N_SO) + stab(t, N_LSYM)
    e += stab(len(s.data), N_GSYM, 0, 0x20)
    e += stab(g, N_GSYM, 0, 0x40)
    e += b'\1\2\3\4\5'
    stabs_object(path, e, s.data)


def rejected(path):
    """A rejected entry shows the last 16 entries, oldest first."""
    s = Strings()
    e = stab(s.add('t.c'), N_SO)
    for i in range(18):
        e += stab(s.add('v%d:t%d=r%d;0;%d;' % (i, i + 1, i + 1, 255)), N_LSYM,
                  i, 0x100 + i)
    e += stab(0, N_SLINE, 7, 0x20)
    e += stab(s.add('bad:q1'), N_LSYM, 3, 0x99)
    stabs_object(path, e, s.data)


def no_stabstr(path):
    """.stab without .stabstr holds no stabs."""
    s = Strings()
    stabs_object(path, stab(s.add('t.c'), N_SO), s.data, stabstr=False)


WRITTEN = [continued, two_units, corrupt, rejected, no_stabstr]
ASSEMBLED = ['cprog', 'classes']

CASES = [
    ('cprog', ['-g'], 'cprog.o', 0),
    ('cprog_tags', ['-e'], 'cprog.o', 0),
    ('classes', ['-g'], 'classes.o', 0),
    ('classes_tags', ['-e'], 'classes.o', 0),
    ('continued', ['-g'], 'continued.o', 0),
    ('two_units', ['-g'], 'two_units.o', 0),
    ('corrupt', ['-g'], 'corrupt.o', 0),
    ('rejected', ['-g'], 'rejected.o', 0),
    ('no_stabstr', ['-g'], 'no_stabstr.o', 0),
    ('two_files_tags', ['-e'], 'two_units.o cprog.o', 0),
]


def expected(name, actual):
    path = os.path.join(GOLDEN, name)
    if REGEN:
        with open(path, 'w', encoding='latin-1') as f:
            f.write(actual)
    if not os.path.exists(path):
        return ''
    with open(path, encoding='latin-1') as f:
        return f.read()


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as d:
        for make in WRITTEN:
            make(os.path.join(d, make.__name__ + '.o'))
        for name in ASSEMBLED:
            subprocess.run([os.path.join(BIN, 'anvil'), '-o', name + '.o',
                            os.path.join(HERE, 'fixtures', name + '.s')],
                           cwd=d, check=True)
        for name, args, files, status in CASES:
            p = subprocess.run([os.path.join(BIN, 'inspex')] + args
                               + files.split(), cwd=d, capture_output=True,
                               env=dict(os.environ, LC_ALL='C'))
            out = p.stdout.decode('latin-1')
            err = p.stderr.decode('latin-1')
            ok = (out == expected(name + '.out', out)
                  and err == expected(name + '.err', err)
                  and p.returncode == status)
            if not ok:
                failed += 1
                print('FAIL %s (status %d)\n--- stdout\n%s--- stderr\n%s'
                      % (name, p.returncode, out, err))
            else:
                print('ok   ' + name)
    if REGEN:
        for f in os.listdir(GOLDEN):
            path = os.path.join(GOLDEN, f)
            if os.path.getsize(path) == 0:
                os.remove(path)
    print('%d failed' % failed)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
