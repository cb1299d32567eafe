"""inspex -W on damaged copies of the DWARF fixtures: every debugging
section cut short at several lengths and hit by byte changes.  The dumper
must return normally each time (exit status 0 or 1, no signal, no
sanitizer report, no hang); what it prints is not checked."""

import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fixtures  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

BIN = os.environ.get('BUILD_BIN', '')
FILES = ['prog.o', 'forms.o', 'expr.o', 'dw64.o', 'padding.o', 'types.o', 'lines.o',
         'aranges.o', 'names.o', 'ranges.o', 'loc.o', 'frames.o', 'eh.o',
         'zdebug.o', 'reloc.o', 'le.o', 'b64.o', 'cfi.o', 'sample.o']
ARGS = [['-W'], ['-WlLFi']]
SANITIZER_MARKS = ('AddressSanitizer', 'LeakSanitizer', 'runtime error:')


def debug_sections(path):
    """(header offset of sh_size, its width, byte order, contents offset,
    size) of each debugging section of the file."""
    with open(path, 'rb') as f:
        elf = ELFFile(f)
        order = 'little' if elf.little_endian else 'big'
        width = 8 if elf.elfclass == 64 else 4
        size_field = 20 if width == 4 else 32
        found = []
        for i, s in enumerate(elf.iter_sections()):
            name = s.name
            if (name.startswith(('.debug', '.zdebug', '.eh_frame',
                                 '.gnu.linkonce.wi.'))
                    or (name == '' and i != 0)):
                header = elf['e_shoff'] + i * elf['e_shentsize']
                found.append((header + size_field, width, order,
                              s['sh_offset'], s['sh_size']))
        return found


def mutations(path, rng):
    """(tag, file bytes) for each damaged copy of the file."""
    with open(path, 'rb') as f:
        original = f.read()
    for field, width, order, offset, size in debug_sections(path):
        cuts = sorted({0, 1, 3, 4, 7, 11, 13, size // 2, size - 1})
        for cut in cuts:
            if 0 <= cut < size:
                data = bytearray(original)
                data[field:field + width] = cut.to_bytes(width, order)
                yield 'cut %x to %d' % (offset, cut), bytes(data)
        for _ in range(16):
            if size == 0:
                break
            at = offset + rng.randrange(size)
            data = bytearray(original)
            data[at] = rng.choice((data[at] ^ 0xff, 0, 0x80, 0xff,
                                   rng.randrange(256)))
            yield 'byte %x = %02x' % (at, data[at]), bytes(data)


def run_one(job):
    path, tag, args = job
    try:
        p = subprocess.run([os.path.join(BIN, 'inspex')] + args + [path],
                           capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return '%s (%s) %s: no result after 60 s' % (path, tag, args)
    err = p.stderr.decode('latin-1')
    if p.returncode not in (0, 1) or any(m in err for m in SANITIZER_MARKS):
        return '%s (%s) %s: status %d\n%s' % (path, tag, args, p.returncode,
                                               err[-2000:])
    return None


def main():
    d = tempfile.mkdtemp(prefix='inspex-dwarf-robust-')
    fixtures.write_all(d)
    rng = random.Random(20100213)
    jobs = []
    for name in FILES:
        for n, (tag, data) in enumerate(mutations(os.path.join(d, name), rng)):
            path = os.path.join(d, '%s.%d' % (name, n))
            with open(path, 'wb') as f:
                f.write(data)
            for args in ARGS:
                jobs.append((path, tag, args))
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        failures = [r for r in pool.map(run_one, jobs) if r is not None]
    for f in failures:
        print('FAIL', f)
    print('%d runs, %d failed' % (len(jobs), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
