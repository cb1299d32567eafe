"""The archiver's command letters on archives it builds from small objects:
member order and bytes, the symbol index, listings, messages and exit
statuses, and what stays on disk when a run fails."""

import os
import stat
import struct

from arutil import (expect, main, names, obj, parse_archive, read, run,
                    write)

USAGE_HEAD = ('Usage: bale [emulation options] [-]{dmpqrstx}[abcfilNoPsSuvV] '
              '[member-name] [count] archive-file file...\n')


def bale(d, *args, **kw):
    return run('bale', args, d, **kw)


def objects(d, *specs):
    """Objects named by specs: 'a.o' defines fa, 'b.o' fb, ..."""
    out = {}
    for name in specs:
        out[name] = obj(os.path.join(d, name), ['f' + name.split('.')[0]])
    return out


def lib(d, *members, args='rc'):
    objects(d, *[m for m in members if m.endswith('.o')])
    expect(bale(d, args, 'lib.a', *members), ('', '', 0), 'build lib.a')


def path(d, name):
    return os.path.join(d, name)


def create_and_index(d):
    o = objects(d, 'a.o', 'b.o')
    write(path(d, 'notes.txt'), 'plain text\n')
    expect(bale(d, 'r', 'lib.a', 'a.o', 'notes.txt', 'b.o'),
           ('', 'bale: creating lib.a\n', 0))
    thin, armap, members = parse_archive(read(path(d, 'lib.a')))
    expect(thin, False)
    expect([m.name for m in members], ['a.o', 'notes.txt', 'b.o'])
    expect([m.data for m in members], [o['a.o'], b'plain text\n', o['b.o']])
    expect(armap, [('fa', 'a.o'), ('fb', 'b.o')], 'index')
    expect(bale(d, 't', 'lib.a'), ('a.o\nnotes.txt\nb.o\n', '', 0))


def empty_archive_silently(d):
    # rcs with no files makes an empty archive and says nothing.
    expect(bale(d, 'rcs', 'lib.a'), ('', '', 0))
    expect(read(path(d, 'lib.a')), b'!<arch>\n')


def missing_archive_status_9(d):
    for letters in ('t', 'p', 'x'):
        expect(bale(d, letters, 'nosuch.a'),
               ('', 'bale: nosuch.a: No such file or directory\n', 9), letters)


def quick_append_and_replace(d):
    lib(d, 'a.o', 'b.o')
    objects(d, 'b.o')
    # q appends a second b.o; qs acts as rs and replaces instead.
    expect(bale(d, 'q', 'lib.a', 'b.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'b.o', 'b.o'])
    os.remove(path(d, 'lib.a'))
    lib(d, 'a.o', 'b.o')
    expect(bale(d, 'qs', 'lib.a', 'b.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'b.o'])
    # Verbose replace and append name the files as written.
    os.mkdir(path(d, 'sub'))
    obj(path(d, 'sub/c.o'), ['fc'])
    expect(bale(d, 'rv', 'lib.a', 'b.o', 'sub/c.o'),
           ('r - b.o\na - sub/c.o\n', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'b.o', 'c.o'])
    # A name given twice in one run is added twice.
    expect(bale(d, 'r', 'lib.a', 'sub/c.o', 'sub/c.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'b.o', 'c.o', 'c.o'])
    # More files than stay open at once, new and replacing.
    many = ['m%d.o' % i for i in range(12)]
    objects(d, *many)
    for letters in ('rc', 'r', 'q'):
        expect(bale(d, letters, 'many.a', *many), ('', '', 0), letters)
    expect(names(path(d, 'many.a')), many * 2)


def index_only(d):
    lib(d, 'a.o', 'b.o', args='rcS')
    expect(parse_archive(read(path(d, 'lib.a')))[1], None, 'no index')
    # ts rebuilds the index and lists nothing; the other operands are ignored.
    expect(bale(d, 'ts', 'lib.a', 'b.o'), ('', '', 0))
    expect(parse_archive(read(path(d, 'lib.a')))[1],
           [('fa', 'a.o'), ('fb', 'b.o')])
    expect(bale(d, 's', 'missing.a'),
           ('', "bale: 'missing.a': No such file\n", 1))


def delete_members(d):
    lib(d, 'a.o', 'b.o', 'c.o')
    before = read(path(d, 'lib.a'))
    # __.SYMDEF alone writes nothing.
    expect(bale(d, 'd', 'lib.a', '__.SYMDEF'), ('', '', 0))
    expect(read(path(d, 'lib.a')), before)
    expect(bale(d, 'dv', 'lib.a', 'zz.o', 'b.o'),
           ("No member named `zz.o'\nd - b.o\n", '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'c.o'])
    expect(bale(d, 'd', 'lib.a', '__.SYMDEF', 'dir/c.o'), ('', '', 0))
    _, armap, members = parse_archive(read(path(d, 'lib.a')))
    expect((armap, [m.name for m in members]), (None, ['a.o']))


def counted_names(d):
    a1 = obj(path(d, 'a.o'), ['first'])
    expect(bale(d, 'rc', 'lib.a', 'a.o'), ('', '', 0))
    a2 = obj(path(d, 'a.o'), ['second'])
    expect(bale(d, 'q', 'lib.a', 'a.o'), ('', '', 0))
    os.remove(path(d, 'a.o'))
    expect(bale(d, 'xN', '2', 'lib.a', 'a.o'), ('', '', 0))
    expect(read(path(d, 'a.o')), a2)
    expect(bale(d, 'xN', '1', 'lib.a', 'a.o'), ('', '', 0))
    expect(read(path(d, 'a.o')), a1)
    # Without N every member of the name is extracted: the last one stays.
    expect(bale(d, 'x', 'lib.a', 'a.o'), ('', '', 0))
    expect(read(path(d, 'a.o')), a2)
    expect(bale(d, 'dN', '2', 'lib.a', 'a.o'), ('', '', 0))
    expect([m.data for m in parse_archive(read(path(d, 'lib.a')))[2]], [a1])
    # Without N only the first member of the name is deleted.
    expect(bale(d, 'q', 'lib.a', 'a.o'), ('', '', 0))
    expect(bale(d, 'd', 'lib.a', 'a.o'), ('', '', 0))
    expect([m.data for m in parse_archive(read(path(d, 'lib.a')))[2]], [a2])
    for args, err in [
            (['tN', '1', 'lib.a', 'a.o'],
             "bale: `N' is only meaningful with the `x' and `d' options.\n"),
            (['xN', '0', 'lib.a', 'a.o'],
             "bale: Value for `N' must be positive.\n")]:
        expect(bale(d, *args), ('', err, 1), args)


def newer_only(d):
    lib(d, 'a.o', 'b.o')
    before = read(path(d, 'lib.a'))
    os.remove(path(d, 'b.o'))
    # A member whose file is gone is skipped, not even appended.
    expect(bale(d, 'ru', 'lib.a', 'b.o'), ('', '', 0))
    expect(read(path(d, 'lib.a')), before)
    # An older file does not replace; a newer one does.
    obj(path(d, 'a.o'), ['changed'])
    os.utime(path(d, 'a.o'), (1, 1))
    expect(bale(d, 'ru', 'lib.a', 'a.o'), ('', '', 0))
    expect(read(path(d, 'lib.a')), before)
    os.utime(path(d, 'a.o'), (4000000000, 4000000000))
    expect(bale(d, 'ruv', 'lib.a', 'a.o'), ('r - a.o\n', '', 0))
    expect(parse_archive(read(path(d, 'lib.a')))[1][0], ('changed', 'a.o'))
    # A file as old as its member does not replace it.
    before = read(path(d, 'lib.a'))
    obj(path(d, 'a.o'), ['changed_again'])
    os.utime(path(d, 'a.o'), (4000000000, 4000000000))
    expect(bale(d, 'ruv', 'lib.a', 'a.o'), ('', '', 0), 'same date')
    expect(read(path(d, 'lib.a')), before, 'same date')


def positions(d):
    lib(d, 'a.o', 'y.o', 'z.o')
    objects(d, 'x.o')
    expect(bale(d, 'rb', 'y.o', 'lib.a', 'x.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o', 'x.o', 'y.o', 'z.o'])
    expect(bale(d, 'mb', 'a.o', 'lib.a', 'z.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['z.o', 'a.o', 'x.o', 'y.o'])
    expect(bale(d, 'mav', 'y.o', 'lib.a', 'z.o', 'a.o'),
           ('m - z.o\nm - a.o\n', '', 0))
    expect(names(path(d, 'lib.a')), ['x.o', 'y.o', 'a.o', 'z.o'])
    # A position that names no member means the end.
    expect(bale(d, 'mi', 'nosuch.o', 'lib.a', 'x.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['y.o', 'a.o', 'z.o', 'x.o'])
    expect(bale(d, 'm', 'lib.a', 'q.o'),
           ('', 'bale: no entry q.o in archive lib.a!\n', 1))
    # Files put before one member stay in command-line order.
    objects(d, 'p.o', 'q.o')
    expect(bale(d, 'ri', 'a.o', 'lib.a', 'p.o', 'q.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['y.o', 'p.o', 'q.o', 'a.o', 'z.o', 'x.o'])
    objects(d, 'n.o')
    expect(bale(d, 'ra', 'y.o', 'lib.a', 'n.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['y.o', 'n.o', 'p.o', 'q.o', 'a.o', 'z.o', 'x.o'])
    # Hundreds of files put at one place, before a member and after it,
    # where each goes right after the member.
    many = ['f%d.o' % i for i in range(300)]
    objects(d, *many)
    expect(bale(d, 'ri', 'a.o', 'lib.a', *many[:150]), ('', '', 0))
    expect(bale(d, 'ra', 'a.o', 'lib.a', *many[150:]), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['y.o', 'n.o', 'p.o', 'q.o'] + many[:150] + ['a.o'] + many[:149:-1] + ['z.o', 'x.o'])


def moved_order(members, letters, posname, moved):
    """The order the moves give MEMBERS ((name, copy) pairs): each name
    takes the first member of that name to the end, or before or after the
    first member named POSNAME when there is one."""
    order = list(members)
    for name in moved:
        member = next(m for m in order if m[0] == name)
        order.remove(member)
        at = next((i for i, m in enumerate(order) if m[0] == posname), None)
        if at is None or letters == 'm':
            order.append(member)
        else:
            order.insert(at + (1 if letters == 'ma' else 0), member)
    return order


def moves(d):
    # Three copies of each of five names, told apart by their symbols.
    members, bodies = [], {}
    for copy in range(3):
        for name in 'abcde':
            bodies[obj(path(d, name + '.o'), ['f%s%d' % (name, copy)])] = (name + '.o', copy)
            expect(bale(d, 'qc', 'lib.a', name + '.o'), ('', '', 0))
            members.append((name + '.o', copy))
    before = read(path(d, 'lib.a'))
    many = ['abcde'[i % 5] + '.o' for i in range(300)]
    rows = [('m', None, ['a.o', 'c.o', 'a.o', 'a.o', 'a.o', 'e.o']),
            ('mb', 'c.o', ['a.o', 'e.o', 'c.o', 'c.o', 'b.o']),
            ('ma', 'c.o', ['a.o', 'e.o', 'c.o', 'c.o', 'b.o']),
            ('mb', 'a.o', ['a.o', 'a.o', 'a.o', 'a.o']),
            ('ma', 'nosuch.o', ['d.o', 'b.o']),
            # Hundreds of moves to one place.
            ('mb', 'e.o', many), ('ma', 'b.o', many), ('m', None, many)]
    for letters, posname, moved in rows:
        write(path(d, 'lib.a'), before)
        args = [letters + 'v'] + ([posname] if posname else []) + ['lib.a'] + moved
        what = ' '.join(args[:2]) + ' ... (%d)' % len(moved)
        expect(bale(d, *args), (''.join('m - %s\n' % m for m in moved), '', 0), what)
        got = [bodies.get(m.data, m.name) for m in parse_archive(read(path(d, 'lib.a')))[2]]
        expect(got, moved_order(members, letters, posname, moved), what)


def letter_groups(d):
    objects(d, 'x.o')
    expect(bale(d, '-r', '-c', 'lib.a', 'x.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['x.o'])
    # Without a leading "-" only the first argument holds letters.
    expect(bale(d, 'r', '-c', 'lib.a', 'x.o'), ('', 'bale: creating -c\n', 0))
    expect(names(path(d, '-c')), ['lib.a', 'x.o'])


def command_line_errors(d):
    out, err, status = bale(d, '--help')
    expect((out.startswith(USAGE_HEAD), err, status), (True, '', 0))
    expect('Report bugs to' in out, True)
    for args, first_err in [
            (['rz', 'lib.a'], 'bale: illegal option -- z\n'),
            (['--verbose', 'lib.a'], 'bale: illegal option -- -\n'),
            ([], ''), (['r'], ''), (['ra', 'lib.a'], '')]:
        out, err, status = bale(d, *args)
        expect((out, status), ('', 1), args)
        expect(err.startswith(first_err + USAGE_HEAD), True, (args, err))
        expect('Report bugs' in err, False)
    for args, err in [
            (['--plugin', 'x'],
             'sorry - this program has been built without plugin support\n'),
            (['rt', 'lib.a'], 'bale: two different operation options specified\n'),
            (['v', 'lib.a'], 'bale: no operation specified\n'),
            (['tu', 'lib.a'], "bale: `u' is only meaningful with the `r' option.\n"),
            (['ruD', 'lib.a'], "bale: `u' is not meaningful with the `D' option.\n")]:
        expect(bale(d, *args), ('', err, 1), args)
    out, err, status = bale(d, 'V')
    expect((out.startswith('VEXA bale '), err, status), (True, '', 0))
    out, _, status = bale(d, '--version')
    expect((out.startswith('VEXA bale '), status), (True, 0))
    write(path(d, 'opts'), 'rc lib.a')
    objects(d, 'a.o')
    expect(bale(d, '@opts', 'a.o'), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['a.o'])


def listings(d):
    objects(d, 'a.o', 'b.o')
    os.chmod(path(d, 'b.o'), 0o640)
    expect(bale(d, 'rcD', 'lib.a', 'a.o', 'b.o'), ('', '', 0))
    # Deterministic headers: date 0, owner 0/0, mode 644.
    ms = parse_archive(read(path(d, 'lib.a')))[2]
    expect([(m.date, m.uid, m.gid, m.mode) for m in ms], [(0, 0, 0, 0o644)] * 2)
    size_a = len(read(path(d, 'a.o')))
    expect(bale(d, 'tv', 'lib.a', 'a.o', 'nosuch.o'),
           ('rw-r--r-- 0/0    %d Jan  1 00:00 1970 a.o\n' % size_a,
            'no entry nosuch.o in archive\n', 0))
    expect(bale(d, 'p', 'lib.a', 'b.o')[0].encode('latin-1'),
           read(path(d, 'b.o')))
    out = bale(d, 'pv', 'lib.a', 'a.o')[0].encode('latin-1')
    expect(out, b'\n<a.o>\n\n' + read(path(d, 'a.o')))


def extract_modes_and_dates(d):
    objects(d, 'a.o')
    os.chmod(path(d, 'a.o'), 0o751)
    os.utime(path(d, 'a.o'), (1000000000, 1000000000))
    expect(bale(d, 'rc', 'lib.a', 'a.o'), ('', '', 0))
    os.remove(path(d, 'a.o'))
    expect(bale(d, 'xv', 'lib.a'), ('x - a.o\n', '', 0))
    st = os.stat(path(d, 'a.o'))
    expect(stat.S_IMODE(st.st_mode), 0o751)
    expect(st.st_mtime != 1000000000, True, 'date not kept without o')
    expect(bale(d, 'xo', 'lib.a', 'a.o'), ('', '', 0))
    expect(os.stat(path(d, 'a.o')).st_mtime, 1000000000)
    # An earlier file of the member's name takes the member's bytes and
    # mode; one of two names goes on sharing its file with the other.
    member = read(path(d, 'a.o'))
    for links in (1, 2):
        write(path(d, 'a.o'), 'earlier\n')
        os.chmod(path(d, 'a.o'), 0o600)
        if links == 2:
            os.link(path(d, 'a.o'), path(d, 'a2.o'))
        expect(bale(d, 'x', 'lib.a'), ('', '', 0), links)
        st = os.stat(path(d, 'a.o'))
        expect((read(path(d, 'a.o')), stat.S_IMODE(st.st_mode), st.st_nlink), (member, 0o751, links), links)
    expect(read(path(d, 'a2.o')), member)


def truncated_names(d):
    long_name = 'averyveryverylongname.o'
    os.mkdir(path(d, 'dir'))
    obj(path(d, 'dir/' + long_name), ['old'])
    expect(bale(d, 'rcf', 'lib.a', 'dir/' + long_name), ('', '', 0))
    expect(names(path(d, 'lib.a')), ['averyveryverylo'])
    # With f the file is compared by its base name cut to the limit, so
    # it replaces the member instead of being added.
    obj(path(d, 'dir/' + long_name), ['new'])
    expect(bale(d, 'rf', 'lib.a', 'dir/' + long_name), ('', '', 0))
    _, armap, members = parse_archive(read(path(d, 'lib.a')))
    expect((len(members), armap), (1, [('new', 'averyveryverylo')]))
    # Without f the long name goes to the name table.
    expect(bale(d, 'rc', 'long.a', 'dir/' + long_name), ('', '', 0))
    expect(names(path(d, 'long.a')), [long_name])


def unsafe_member_names(d):
    from elfgen import archive
    write(path(d, 'evil.a'), archive([
        ('../escaped-member.o', b'outside\n', 0),
        ('/tmp/vexa-absolute-member', b'absolute\n', 0),
        ('fine.o', b'inside\n', 0)]))
    os.mkdir(path(d, 'work'))
    work = path(d, 'work')
    out, err, status = bale(work, 'x', '../evil.a')
    expect(status, 1)
    expect(err, 'bale: ../escaped-member.o: refusing to extract a member whose name '
           'is not a plain file name\n'
           'bale: /tmp/vexa-absolute-member: refusing to extract a member '
           'whose name is not a plain file name\n')
    expect(os.path.exists(path(d, 'escaped-member.o')), False)
    expect(read(path(work, 'fine.o')), b'inside\n')
    # A symbolic link planted under a member's name is not followed: the
    # member takes the link's place, and nothing is made where it points.
    os.remove(path(work, 'fine.o'))
    os.symlink('../target', path(work, 'fine.o'))
    expect(bale(work, 'x', '../evil.a', 'fine.o'), ('', '', 0))
    expect((os.path.islink(path(work, 'fine.o')), read(path(work, 'fine.o'))), (False, b'inside\n'))
    expect(os.path.exists(path(d, 'target')), False)


def failed_runs_leave_no_trace(d):
    lib(d, 'a.o', 'b.o')
    before = read(path(d, 'lib.a'))
    expect(bale(d, 'r', 'lib.a', 'a.o', 'missing.o'),
           ('', 'bale: missing.o: No such file or directory\n', 1))
    expect(read(path(d, 'lib.a')), before)
    # A new archive that could not be filled is removed.
    expect(bale(d, 'rc', 'new.a', 'missing.o'),
           ('', 'bale: missing.o: No such file or directory\n', 1))
    expect(sorted(os.listdir(d)), ['a.o', 'b.o', 'lib.a'])
    # Nor one whose writing failed: the symbols of this object lie beyond
    # its end.
    data = read(path(d, 'a.o'))
    shoff, = struct.unpack('>I', data[32:36])
    shnum, = struct.unpack('>H', data[48:50])
    at = next(shoff + 40 * i for i in range(shnum)
              if struct.unpack('>I', data[shoff + 40 * i + 4:][:4])[0] == 2)
    write(path(d, 'bad.o'), data[:at + 16] + struct.pack('>I', 0x7ffff000)
          + data[at + 20:])
    expect(bale(d, 'rc', 'new.a', 'bad.o'),
           ('', 'bale: new.a: File truncated\n', 1))
    expect(sorted(os.listdir(d)), ['a.o', 'b.o', 'bad.o', 'lib.a'])


def replacement_keeps_links(d):
    lib(d, 'a.o')
    objects(d, 'b.o')
    os.symlink('lib.a', path(d, 'link.a'))
    os.link(path(d, 'lib.a'), path(d, 'hard.a'))
    expect(bale(d, 'r', 'link.a', 'b.o'), ('', '', 0))
    expect(os.path.islink(path(d, 'link.a')), True)
    expect(names(path(d, 'lib.a')), ['a.o', 'b.o'])
    expect(names(path(d, 'hard.a')), ['a.o', 'b.o'], 'hard link sees it')
    os.remove(path(d, 'hard.a'))
    os.chmod(path(d, 'lib.a'), 0o640)
    expect(bale(d, 'd', 'lib.a', 'b.o'), ('', '', 0))
    expect(stat.S_IMODE(os.stat(path(d, 'lib.a')).st_mode), 0o640)
    expect(sorted(os.listdir(d)), ['a.o', 'b.o', 'lib.a', 'link.a'])


def thin_archives(d):
    lib(d, 'a.o', 'b.o')
    objects(d, 'c.o')
    expect(bale(d, 'rcT', 'thin.a', 'c.o', 'lib.a'), ('', '', 0))
    thin, armap, members = parse_archive(read(path(d, 'thin.a')))
    # The archive added is flattened into its members, which the thin
    # archive finds through it.
    expect((thin, [m.name for m in members]), (True, ['c.o', 'lib.a', 'lib.a']))
    expect(armap, [('fc', 'c.o'), ('fa', 'lib.a'), ('fb', 'lib.a')])
    expect(bale(d, 't', 'thin.a'), ('c.o\na.o\nb.o\n', '', 0))
    expect(bale(d, 'x', 'thin.a'),
           ('', "bale: `x' cannot be used on thin archives.\n", 1))
    # Appending an empty archive to a thin one adds nothing.
    expect(bale(d, 'rcs', 'empty.a'), ('', '', 0))
    before = read(path(d, 'thin.a'))
    expect(bale(d, 'qT', 'thin.a', 'empty.a'), ('', '', 0))
    expect(read(path(d, 'thin.a')), before)
    # A thin archive of more files than stay open at once, added to itself.
    many = ['m%d.o' % i for i in range(12)]
    objects(d, *many)
    expect(bale(d, 'rcT', 'many.a', *many), ('', '', 0))
    expect(bale(d, 'qT', 'many.a', 'many.a'), ('', '', 0))
    expect(bale(d, 't', 'many.a'), (''.join(m + '\n' for m in many * 2), '', 0))
    # A member file that has shrunk below the size the archive records is
    # reported against the thin archive.
    write(path(d, 'c.o'), b'short')
    expect(bale(d, 'p', 'thin.a', 'c.o'),
           ('', 'bale: thin.a is not a valid archive\n', 1))


def indexer(d):
    def balemap(*args):
        return run('balemap', args, d)
    lib(d, 'a.o', args='rcS')
    os.rename(path(d, 'lib.a'), path(d, 'a.a'))
    lib(d, 'b.o', args='rcS')
    os.rename(path(d, 'lib.a'), path(d, 'b.a'))
    expect(balemap('a.a', 'missing.a', 'b.a'),
           ('', "balemap: 'missing.a': No such file\n", 1))
    expect(parse_archive(read(path(d, 'a.a')))[1], [('fa', 'a.o')])
    expect(parse_archive(read(path(d, 'b.a')))[1], [('fb', 'b.o')])
    before = read(path(d, 'a.a'))
    # -t only checks the index is there; the archive stays as it was.
    expect(balemap('-t', 'a.a', 'b.a'), ('', '', 0))
    expect(read(path(d, 'a.a')), before)
    expect(bale(d, 'rcS', 'plain.a', 'a.o'), ('', '', 0))
    expect(balemap('-t', 'plain.a'),
           ('', 'balemap: plain.a: no archive map to update\n', 1))
    expect(balemap('a.a', '-t'), ('', "balemap: '-t': No such file\n", 1))
    expect(balemap('-t'), ('', '', 0))
    out, err, status = balemap('--verbose', 'plain.a')
    expect((out.startswith('VEXA balemap '), status), (True, 0))
    expect(parse_archive(read(path(d, 'plain.a')))[1], None)
    for args, stream, status in [([], 'err', 1), (['-h'], 'err', 1),
                                 (['--help'], 'out', 0)]:
        out, err, got = balemap(*args)
        text = out if stream == 'out' else err
        expect((text.startswith('Usage: balemap [options] archive\n'), got),
               (True, status), args)
    write(path(d, 'empty.a'), b'')
    expect(balemap('empty.a'), ('', '', 1))


main([create_and_index, empty_archive_silently, missing_archive_status_9,
      quick_append_and_replace, index_only, delete_members, counted_names,
      newer_only, positions, moves, letter_groups, command_line_errors, listings,
      extract_modes_and_dates, truncated_names, unsafe_member_names,
      failed_runs_leave_no_trace, replacement_keeps_links, thin_archives,
      indexer])
