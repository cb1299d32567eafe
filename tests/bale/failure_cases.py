"""Runs of the archiver and the stripper that fail, or that could lose data:
every failure ends with status 1, leaves the archive and the member files
byte for byte as they were and no scratch file behind; what an operation
could not do safely is refused up front."""

import os
import resource
import shutil
import signal
import struct
import subprocess

from arutil import BIN, expect, main, names, obj, parse_archive, read, run, write

def path(d, name):
    return os.path.join(d, name)


def snapshot(d):
    """Every file under d with its bytes (links as their targets)."""
    out = {}
    for root, dirs, files in os.walk(d):
        for n in dirs + files:
            full = os.path.join(root, n)
            rel = os.path.relpath(full, d)
            if os.path.islink(full):
                out[rel] = ('link', os.readlink(full))
            elif os.path.isfile(full):
                out[rel] = read(full)
            else:
                out[rel] = 'dir'
    return out


def big_obj(p, sym):
    # Members larger than the file-size limits used below.
    return obj(p, [sym], text=b'\x60\x00\x00\x00' * 600)


def damaged(p):
    """An object whose symbol table lies beyond its end."""
    data = bytearray(big_obj(p, 'fbad'))
    shoff, = struct.unpack('>I', data[32:36])
    shnum, = struct.unpack('>H', data[48:50])
    at = next(shoff + 40 * i for i in range(shnum)
              if struct.unpack('>I', data[shoff + 40 * i + 4:][:4])[0] == 2)
    data[at + 16:at + 20] = struct.pack('>I', 0x7ffff000)
    write(p, bytes(data))


def nobody_available():
    try:
        return subprocess.run(['setpriv', '--reuid=nobody', '--regid=nogroup',
                               '--clear-groups', os.path.join(BIN, 'bale'), 'V'],
                              capture_output=True).returncode == 0
    except OSError:
        return False


NOBODY = None


def runas(d, program, args, kind, limit=None, stdin=None):
    """(stderr, status) of a run; kind 'nobody' drops root's privileges,
    a limit caps the size of files the run may write."""
    argv = [os.path.join(BIN, program)] + list(args)
    if kind == 'nobody':
        argv = ['setpriv', '--reuid=nobody', '--regid=nogroup',
                '--clear-groups'] + argv

    def prepare():
        if limit is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    p = subprocess.run(argv, cwd=d, capture_output=True, preexec_fn=prepare,
                       input=stdin.encode() if stdin is not None else None,
                       env=dict(os.environ, TZ='UTC'), timeout=60)
    # Messages name the program as invoked; setpriv gives its path.
    err = p.stderr.decode('latin-1').replace(argv[-1 - len(args)], program)
    return err, p.returncode


def fixture(d, thin, kind):
    """lib.a (thin or not) of a.o and b.o, and c.o to add."""
    big_obj(path(d, 'a.o'), 'fa')
    if kind == 'damaged':
        damaged(path(d, 'b.o'))
        # Written before the damage is noticed by the index: no index.
        expect(run('bale', ['rcS' + ('T' if thin else ''), 'lib.a', 'a.o',
                            'b.o'], d)[2], 0)
    else:
        big_obj(path(d, 'b.o'), 'fb')
        expect(run('bale', ['rc' + ('T' if thin else ''), 'lib.a', 'a.o',
                            'b.o'], d)[2], 0)
    big_obj(path(d, 'c.o'), 'fc')
    if kind == 'missing':
        if thin:
            os.remove(path(d, 'b.o'))   # a file the thin archive names
        else:
            os.remove(path(d, 'c.o'))   # a file to be added
    os.chmod(d, 0o777 if kind != 'nobody' else 0o555)


BALE_RUNS = [
    # letters, operands, status, the failure kinds that apply
    ('r', ['c.o'], 1, ('nobody', 'damaged', 'missing', 'limit')),
    ('q', ['c.o'], 1, ('nobody', 'damaged', 'missing', 'limit')),
    ('d', ['a.o'], 1, ('nobody', 'damaged', 'limit')),
    ('m', ['a.o'], 1, ('nobody', 'damaged', 'limit')),
    ('s', [], 1, ('nobody', 'damaged', 'limit')),
    ('ru', ['c.o'], 1, ('nobody', 'damaged', 'limit')),
    ('rD', ['c.o'], 1, ('nobody', 'damaged', 'missing', 'limit')),
]


def bale_operations_that_fail(d):
    global NOBODY
    if NOBODY is None:
        NOBODY = nobody_available()
        if not NOBODY:
            print('note: privileges cannot be dropped here; the '
                  'unwritable-directory cases are skipped')
    for thin in (False, True):
        for letters, operands, status, kinds in BALE_RUNS:
            for kind in kinds:
                if kind == 'nobody' and not NOBODY:
                    continue
                w = path(d, '%s-%s-%s' % ('thin' if thin else 'ord', letters,
                                          kind))
                os.mkdir(w)
                fixture(w, thin, kind)
                before = snapshot(w)
                limit = None
                if kind == 'limit':
                    limit = min(len(read(path(w, 'lib.a'))) // 2, 4096)
                err, got = runas(w, 'bale', [letters, 'lib.a'] + operands,
                                 kind, limit)
                os.chmod(w, 0o777)
                what = (thin, letters, kind, err)
                expect(got, status, what)
                expect(err != '', True, what)
                expect(snapshot(w), before, what)
    # A member that cannot be read from a thin archive fails every
    # operation that reads it, naming the file.
    for letters in ('r', 'q', 'd', 'm', 's', 't', 'p'):
        w = path(d, 'thin-gone-' + letters)
        os.mkdir(w)
        fixture(w, True, 'missing')
        before = snapshot(w)
        err, got = runas(w, 'bale', [letters, 'lib.a', 'a.o'], None)
        expect((err, got), ('bale: lib.a: Error reading b.o: No such file or '
                            'directory\n', 1), letters)
        expect(snapshot(w), before, letters)


def extraction_failures(d):
    """x never removes a file it did not open, reports each member it could
    not write, still extracts the others and ends with status 1."""
    write(path(d, 'f.txt'), 'member\n')
    write(path(d, 'g.txt'), 'second\n')
    expect(run('bale', ['rc', 'm.a', 'f.txt', 'g.txt'], d)[2], 0)
    os.remove(path(d, 'g.txt'))
    # A file that cannot be opened for writing: a directory (root opens
    # anything else), then a read-only file as an unprivileged user.
    os.remove(path(d, 'f.txt'))
    os.mkdir(path(d, 'f.txt'))
    err, status = runas(d, 'bale', ['x', 'm.a'], None)
    expect((err, status), ('bale: f.txt: Is a directory\n', 1))
    expect((os.path.isdir(path(d, 'f.txt')), read(path(d, 'g.txt'))),
           (True, b'second\n'))
    os.rmdir(path(d, 'f.txt'))
    os.remove(path(d, 'g.txt'))
    if nobody_available():
        os.chmod(d, 0o777)
        write(path(d, 'f.txt'), 'precious\n')
        os.chmod(path(d, 'f.txt'), 0o444)
        err, status = runas(d, 'bale', ['xv', 'm.a', 'f.txt', 'g.txt'],
                            'nobody')
        expect((err, status), ('bale: f.txt: Permission denied\n', 1))
        expect((read(path(d, 'f.txt')), read(path(d, 'g.txt'))),
               (b'precious\n', b'second\n'))
        os.chmod(path(d, 'f.txt'), 0o644)
        os.remove(path(d, 'g.txt'))
    else:
        print('note: privileges cannot be dropped here; the read-only file '
              'case is skipped')
    # A member larger than the file-size limit: the partial file goes, the
    # message names the system's reason, the other members still come out.
    big_obj(path(d, 'big.o'), 'fbig')
    big = read(path(d, 'big.o'))
    expect(run('bale', ['rc', 'b.a', 'big.o', 'm.a'], d)[2], 0)
    os.mkdir(path(d, 'out'))
    err, status = runas(path(d, 'out'), 'bale', ['x', '../b.a'], None,
                        limit=len(big) // 2)
    expect((err, status), ('bale: big.o: File too large\n', 1))
    expect(sorted(os.listdir(path(d, 'out'))), ['m.a'])
    # o sets both times to the member's date.
    os.utime(path(d, 'big.o'), (0, 978307200))
    expect(run('bale', ['rc', 'dated.a', 'big.o'], d)[2], 0)
    os.remove(path(d, 'big.o'))
    expect(run('bale', ['xo', 'dated.a', 'big.o'], d), ('', '', 0))
    st = os.stat(path(d, 'big.o'))
    expect((int(st.st_atime), int(st.st_mtime)), (978307200, 978307200))
    expect(read(path(d, 'big.o')), big)


def thin_over_ordinary_refused(d):
    """T never turns an ordinary archive whose members live inside it into
    a thin archive that would name itself."""
    big_obj(path(d, 'a.o'), 'fa')
    big_obj(path(d, 'b.o'), 'fb')
    expect(run('bale', ['rc', 'ord.a', 'a.o', 'b.o'], d)[2], 0)
    before = snapshot(d)
    for args in (['rT', 'ord.a', 'b.o'], ['qT', 'ord.a', 'b.o'],
                 ['dT', 'ord.a', 'zz.o', 'a.o'], ['sT', 'ord.a'],
                 ['mT', 'ord.a', 'a.o'], ['rcT', 'ord.a', 'b.o']):
        expect(run('bale', args, d),
               ('', 'bale: ord.a: cannot make an ordinary archive thin: its '
                'members are kept only inside it\n', 1), args)
        expect(snapshot(d), before, args)
    # A new archive, or one whose members all come from files, can be thin.
    expect(run('bale', ['rc', 'one.a', 'a.o'], d)[2], 0)
    expect(run('bale', ['rT', 'one.a', 'a.o'], d), ('', '', 0))
    expect(parse_archive(read(path(d, 'one.a')))[0], True)
    expect(run('bale', ['t', 'one.a'], d), ('a.o\n', '', 0))
    expect(run('bale', ['rcT', 'new.a', 'a.o', 'b.o'], d), ('', '', 0))
    expect(run('bale', ['t', 'new.a'], d), ('a.o\nb.o\n', '', 0))
    # Members of another ordinary archive are flattened into a thin one.
    expect(run('bale', ['rcT', 'flat.a', 'ord.a'], d), ('', '', 0))
    expect(run('bale', ['t', 'flat.a'], d), ('a.o\nb.o\n', '', 0))
    a = read(path(d, 'a.o'))
    os.remove(path(d, 'a.o'))
    expect(run('bale', ['p', 'flat.a', 'a.o'], d)[0].encode('latin-1'), a)


STRIP_OPTIONS = [[], ['-s'], ['-S'], ['-g'], ['-d'], ['--strip-unneeded'],
                 ['--only-keep-debug'], ['-x'], ['-X'], ['-K', 'fa'],
                 ['-N', 'fa'], ['-R', '.comment'], ['-p'], ['-v'],
                 ['-w', '-K', 'f*'], ['--keep-file-symbols'],
                 ['-o', 'out.a'], ['-F', 'elf32-powerpc']]


def strip_failures(d):
    nobody = nobody_available()
    for options in STRIP_OPTIONS:
        for kind in ('nobody', 'damaged', 'limit', 'thin', 'thin-gone'):
            if kind == 'nobody' and (not nobody or '-o' in options):
                continue
            w = path(d, 'strip%s-%s' % (''.join(options).replace('/', ''),
                                       kind))
            os.mkdir(w)
            fixture(w, kind.startswith('thin'),
                    'missing' if kind == 'thin-gone'
                    else 'damaged' if kind == 'damaged' else kind)
            before = snapshot(w)
            limit = None
            if kind == 'limit':
                limit = 300   # below any stripped copy of the archive
            err, status = runas(w, 'strip', options + ['lib.a'], kind, limit)
            os.chmod(w, 0o777)
            what = (options, kind, err)
            expect(status, 1, what)
            expect(snapshot(w), before, what)
            if kind.startswith('thin'):
                expect(err, 'strip: lib.a: cannot strip a thin archive; '
                       'strip the files it names instead\n', what)
    # A stripper that cannot make its temporary names the reason.
    if nobody:
        w = path(d, 'reason')
        os.mkdir(w)
        big_obj(path(w, 'a.o'), 'fa')
        os.chmod(w, 0o555)
        err, status = runas(w, 'strip', ['a.o'], 'nobody')
        expect((err, status), ('strip:a.o: could not create temporary file '
                               'to hold stripped copy: Permission denied\n', 1))
        err, status = runas(w, 'bale', ['rc', 'lib.a', 'a.o'], 'nobody')
        expect((err, status), ('bale: lib.a: Permission denied\n', 1))
        os.chmod(w, 0o777)
        expect(run('bale', ['rc', 'lib.a', 'a.o'], w)[2], 0)
        os.chmod(w, 0o555)
        err, status = runas(w, 'bale', ['s', 'lib.a'], 'nobody')
        expect((err, status), ('bale: could not create temporary file whilst '
                               'writing archive: Permission denied\n', 1))
        os.chmod(w, 0o777)


def file_size_limit_named(d):
    """A write refused by the file-size limit is reported once, as such
    (not as a full disk), under the name the user gave, never a scratch
    file's."""
    big_obj(path(d, 'a.o'), 'fa')
    err, status = runas(d, 'bale', ['rc', 'lib.a', 'a.o'], None, limit=1024)
    expect((err, status), ('bale: lib.a: File too large\n', 1))
    expect(run('bale', ['rc', 'lib.a', 'a.o'], d)[2], 0)
    before = snapshot(d)
    for args, name in [(['-o', 'out.o', 'a.o'], 'out.o'), (['a.o'], 'a.o'),
                       (['-g', 'lib.a'], 'lib.a(a.o)[.text]'),
                       (['-o', 'out.a', 'lib.a'], 'out.a(a.o)')]:
        err, status = runas(d, 'strip', args, None, limit=100)
        expect((err, status), ('strip:%s: File too large\n' % name, 1), args)
        expect(snapshot(d), before, args)
    # Printing a member to a full standard output.
    write(path(d, 'big.txt'), 'x' * 65536)
    expect(run('bale', ['rc', 'text.a', 'big.txt'], d)[2], 0)

    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
    with open(path(d, 'out.txt'), 'wb') as out:
        p = subprocess.run(['bale', 'p', 'text.a'], cwd=d, stdout=out,
                           executable=os.path.join(BIN, 'bale'),
                           stderr=subprocess.PIPE, preexec_fn=limited)
    expect((p.stderr, p.returncode), (b'bale: stdout: File too large\n', 1))


def named_output_kept_on_failure(d):
    """An existing file named by -o is left as it was when the run fails
    before writing it; one the run did create is removed."""
    big_obj(path(d, 'a.o'), 'fa')
    write(path(d, 'bad.o'), 'garbage')
    write(path(d, 'keep.o'), 'precious\n')
    err, status = run('strip', ['-o', 'keep.o', 'bad.o'], d)[1:]
    expect((status, read(path(d, 'keep.o'))), (1, b'precious\n'), err)
    err, status = runas(d, 'strip', ['-o', 'new.o', 'a.o'], None, limit=100)
    expect(('File too large' in err, status, os.path.exists(path(d, 'new.o'))),
           (True, 1, False), err)


def script_failures(d):
    """Librarian scripts: a user's file beside the archive is never taken for
    the temporary, a save that fails ends with status 1, unsaved work
    leaves nothing behind."""
    big_obj(path(d, 'a.o'), 'fa')
    write(path(d, 'tmp-lib.a'), 'precious\n')
    expect(run('bale', ['-M'], d, stdin='CREATE lib.a\nADDMOD a.o\nSAVE\nEND\n'),
           ('', '', 0))
    expect((names(path(d, 'lib.a')), read(path(d, 'tmp-lib.a'))),
           (['a.o'], b'precious\n'))
    before = snapshot(d)
    # Unsaved work is discarded however the script ends.
    for text in ('OPEN lib.a\nADDMOD a.o\n', 'OPEN lib.a\nOPEN lib.a\nEND\n',
                 'CREATE x.a\nADDMOD gone.o\n'):
        run('bale', ['-M'], d, stdin=text)
        expect(snapshot(d), before, text)
    # A save whose result cannot be put in place.
    os.mkdir(path(d, 'sub'))
    before = snapshot(d)
    expect(run('bale', ['-M'], d, stdin='CREATE sub\nSAVE\nEND\n'),
           ('', "bale: unable to copy file 'sub'; reason: Is a directory\n", 1))
    expect(snapshot(d), before)
    # A save that cannot be written: the index needs a damaged member.
    damaged(path(d, 'bad.o'))
    before = snapshot(d)
    expect(run('bale', ['-M'], d, stdin='OPEN lib.a\nADDMOD bad.o\nSAVE\n'),
           ('', 'bale: lib.a: File truncated\n', 1))
    expect(snapshot(d), before)


def aix_big_archives(d):
    """D gives the same bytes every time; a shared member is aligned as its
    text asks, up to 64 KiB, and a larger alignment is refused by name."""
    def xcoff_data_object():
        data = b'\0\0\0\x2a'
        sym = b'answer\0\0' + struct.pack('>IhHBB', 0, 1, 0, 2, 1) \
            + struct.pack('>IIHBBIH', 4, 0, 0, (2 << 3) | 1, 5, 0, 0)
        out = struct.pack('>HHIIIHH', 0x01df, 1, 0, 20 + 40 + 4, 2, 0, 5)
        out += b'.data'.ljust(8, b'\0') + struct.pack(
            '>IIIIIIHHI', 0, 0, 4, 60, 0, 0, 0, 0, 0x40)
        return out + data + sym + struct.pack('>I', 4)

    def shared(power):
        text = bytes.fromhex('4e800020')
        opt = struct.pack('>HHIIIIIII', 0x010b, 1, 0, 0, 0, 0, 0, 0, 0)
        opt += struct.pack('>9H', 0, 1, 2, 2, 0, 0, power, 3, 0x314c)
        opt += struct.pack('>HII', 4, 0, 0) + b'\0' * 12
        hdr = struct.pack('>HHIIIHH', 0x01df, 1, 0, 0, 0, 72, 0x2002)
        scn = b'.text'.ljust(8, b'\0') + struct.pack(
            '>IIIIIIHHI', 0, 0, 4, 20 + 72 + 40, 0, 0, 0, 0, 0x20)
        return hdr + opt + scn + text

    def big_archive(name, data):
        hdr = b''.join(s.encode().ljust(w) for s, w in [
            (str(len(data)), 20), ('0', 20), ('0', 20), ('1262304000', 12),
            ('0', 12), ('0', 12), ('644', 12), (str(len(name)), 4)])
        member = hdr + name.encode() + b'\0' * (len(name) & 1) + b'`\n' + data
        mt = 128 + len(member) + (len(data) & 1)
        table = str(1).encode().ljust(20) + b'128'.ljust(20) + name.encode() + b'\0'
        mth = b''.join(s.encode().ljust(w) for s, w in [
            (str(len(table) + (len(table) & 1)), 20), ('0', 20), ('128', 20),
            ('0', 12), ('0', 12), ('0', 12), ('0', 12), ('0', 4)]) + b'`\n'
        hdr = (b'<bigaf>\n' + str(mt).encode().ljust(20) + b'0'.ljust(20)
               + b'0'.ljust(20) + b'128'.ljust(20) + b'128'.ljust(20)
               + b'\0' * 20)
        return (hdr + member + b'\0' * (len(data) & 1) + mth + table
                + b'\0' * (len(table) & 1))

    write(path(d, 'x.o'), xcoff_data_object())
    write(path(d, 'lib.a'), big_archive('x.o', xcoff_data_object()))
    expect(run('bale', ['t', 'lib.a'], d), ('x.o\n', '', 0))
    # An AIX archive has no thin form.
    before = snapshot(d)
    for args in (['rcT', 'new.a', 'x.o'], ['rT', 'lib.a', 'x.o']):
        expect(run('bale', args, d),
               ('', 'bale: %s: cannot make a thin archive of XCOFF members: '
                'an AIX archive has no thin form\n' % args[1], 1), args)
        expect(snapshot(d), before, args)
    outs = []
    for i, when in enumerate((1000000000, 1100000000)):
        shutil.copy(path(d, 'lib.a'), path(d, 'l%d.a' % i))
        os.utime(path(d, 'x.o'), (when, when))
        expect(run('bale', ['rD', 'l%d.a' % i, 'x.o'], d), ('', '', 0))
        outs.append(read(path(d, 'l%d.a' % i)))
    expect(outs[0] == outs[1], True, 'D output differs')
    expect(run('bale', ['tv', 'l0.a'], d),
           ('rw-r--r-- 0/0    104 Jan  1 00:00 1970 x.o\n', '', 0))
    for power, status in ((12, 0), (13, 0), (16, 0), (17, 1)):
        write(path(d, 'shr.o'), shared(power))
        shutil.copy(path(d, 'lib.a'), path(d, 's.a'))
        before = read(path(d, 's.a'))
        out, err, got = run('bale', ['r', 's.a', 'shr.o'], d)
        expect(got, status, (power, err))
        data = read(path(d, 's.a'))
        if status:
            expect(err, 'KODO: shr.o: text alignment 2^17 is more than an '
                   'archive member can be given\nbale: s.a: Error reading '
                   'shr.o: Bad value\n')
            expect(data, before)
            continue
        expect(err, '', power)
        at = data.index(shared(power))
        expect(at % (1 << power), 0, power)
        expect(run('bale', ['t', 's.a'], d), ('x.o\nshr.o\n', '', 0))
        os.remove(path(d, 'shr.o'))
        expect(run('bale', ['x', 's.a', 'shr.o'], d), ('', '', 0))
        expect(read(path(d, 'shr.o')), shared(power))


main([bale_operations_that_fail, extraction_failures,
      thin_over_ordinary_refused, strip_failures, file_size_limit_named,
      named_output_kept_on_failure, script_failures, aix_big_archives])
