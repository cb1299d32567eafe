"""inspex -g and -e on damaged stabs: the sections of the test objects cut
short, their sizes made larger than the file, their bytes changed at random
and their strings filled with the characters of the type grammar.  Each run
must end by itself with status 0 or 1 and without a crash or a sanitizer
report; what it prints is not checked."""

import os
import random
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import inspex_cases  # noqa: E402

from elftools.elf.elffile import ELFFile  # noqa: E402

BIN = os.environ.get('BUILD_BIN', '')
GRAMMAR = b'0123456789()=;,:-*&@#!~%xsuerabfkBSRt$.'


def sections(data):
    """name -> (index, file offset, size) and the section header layout."""
    with tempfile.TemporaryFile() as f:
        f.write(data)
        f.seek(0)
        elf = ELFFile(f)
        shoff = elf.header['e_shoff']
        shentsize = elf.header['e_shentsize']
        found = {}
        for i, s in enumerate(elf.iter_sections()):
            found[s.name] = (i, s['sh_offset'], s['sh_size'])
    return found, shoff, shentsize


def with_size(data, layout, name, size):
    found, shoff, shentsize = layout
    index = found[name][0]
    at = shoff + index * shentsize + 20  # sh_size of a 32-bit header
    return data[:at] + struct.pack('>I', size) + data[at + 4:]


def mutants(data, rnd):
    layout = sections(data)
    found = layout[0]
    for name in ('.stab', '.stabstr'):
        if name not in found:
            continue
        _, offset, size = found[name]
        for cut in sorted(set([0, 1, 11, 12, 13, size // 2, size - 1])):
            if 0 <= cut < size:
                yield with_size(data, layout, name, cut)
        yield with_size(data, layout, name, 0xfffffff0)
        for _ in range(20):
            b = bytearray(data)
            for _ in range(rnd.randint(1, 8)):
                b[offset + rnd.randrange(size)] = rnd.randrange(256)
            yield bytes(b)
        if name == '.stabstr':
            for _ in range(30):
                b = bytearray(data)
                for _ in range(rnd.randint(1, 12)):
                    at = offset + rnd.randrange(size)
                    if b[at] != 0:
                        b[at] = rnd.choice(GRAMMAR)
                yield bytes(b)
            # No terminating NUL at the end of the section.
            b = bytearray(data)
            b[offset + size - 1] = ord('x')
            yield bytes(b)


def main():
    rnd = random.Random(1695)
    failed = runs = 0
    with tempfile.TemporaryDirectory() as d:
        objects = []
        for make in inspex_cases.WRITTEN:
            path = os.path.join(d, make.__name__ + '.o')
            make(path)
            objects.append(path)
        for name in inspex_cases.ASSEMBLED:
            path = os.path.join(d, name + '.o')
            subprocess.run([os.path.join(BIN, 'anvil'), '-o', path,
                            os.path.join(HERE, 'fixtures', name + '.s')],
                           check=True)
            objects.append(path)
        for path in objects:
            with open(path, 'rb') as f:
                data = f.read()
            for n, m in enumerate(mutants(data, rnd)):
                bad = os.path.join(d, 'bad.o')
                with open(bad, 'wb') as f:
                    f.write(m)
                for opt in ('-g', '-e'):
                    runs += 1
                    try:
                        p = subprocess.run([os.path.join(BIN, 'inspex'), opt,
                                            bad], capture_output=True,
                                           timeout=60)
                    except subprocess.TimeoutExpired:
                        failed += 1
                        print('HANG %s mutant %d %s' % (path, n, opt))
                        continue
                    err = p.stderr.decode('latin-1')
                    if (p.returncode not in (0, 1) or 'Sanitizer' in err
                            or 'runtime error' in err):
                        failed += 1
                        keep = os.path.join(HERE, 'failed-%d.o' % failed)
                        with open(keep, 'wb') as f:
                            f.write(m)
                        print('FAIL %s mutant %d %s: status %d, kept in %s\n%s'
                              % (os.path.basename(path), n, opt, p.returncode,
                                 keep, err[-2000:]))
    print('%d runs, %d failed' % (runs, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
