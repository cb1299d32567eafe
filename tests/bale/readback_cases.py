"""Archives the archiver writes are read back whole: each case is written,
listed, extracted and given to symtell, or refused before anything is
written."""

import os

from arutil import expect, main, names, obj, parse_archive, read, run, write


def path(d, name):
    return os.path.join(d, name)


def bale(d, *args):
    return run('bale', args, d)


def extract_all(d, archive, members):
    """Removes each member's file, extracts the archive and compares."""
    saved = {m: read(path(d, m)) for m in members}
    for m in members:
        os.remove(path(d, m))
    expect(bale(d, 'x', archive), ('', '', 0), archive)
    for m in members:
        expect(read(path(d, m)), saved[m], m)


def names_with_spaces(d):
    """A name the reader would misread in the name field (it would end at a
    space, or a leading space would read as a long-name offset) goes into
    the long-name table; other short names stay in the field."""
    cases = [
        ('longnamemember_one.o', ' abcdefghijkl.o'),
        (' abcdefghijkl.o',),
        ('abc defghijkl.o', 'x.o'),
        (' b.o', 'a b.o', 'longnamemember_one.o'),
    ]
    for i, members in enumerate(cases):
        for m in members:
            obj(path(d, m), ['f%d' % members.index(m)])
        archive = 'sp%d.a' % i
        expect(bale(d, 'rc', archive, *members), ('', '', 0), members)
        listing = ''.join(m + '\n' for m in members)
        expect(bale(d, 't', archive), (listing, '', 0), members)
        expect(names(path(d, archive)), list(members), members)
        out, err, status = run('symtell', [archive], d)
        expect((err, status), ('', 0), members)
        for m in members:
            expect('\n%s:\n' % m in out, True, (m, out))
        extract_all(d, archive, members)
    # Short names with spaces that the field holds safely are not moved.
    raw = read(path(d, 'sp3.a'))
    expect((b' b.o/           ' in raw, b'a b.o/          ' in raw),
           (True, True))


def dates_before_1970(d):
    """A date before 1970 is stored with its sign and read back as such."""
    write(path(d, 'old.txt'), 'old\n')
    os.utime(path(d, 'old.txt'), (-315619200, -315619200))
    expect(bale(d, 'rc', 'neg.a', 'old.txt'), ('', '', 0))
    expect(parse_archive(read(path(d, 'neg.a')))[2][0].date, -315619200)
    expect(bale(d, 'tv', 'neg.a'),
           ('rw-r--r-- 0/0      4 Jan  1 00:00 1960 old.txt\n'.replace(
               '0/0', '%d/%d' % (os.getuid(), os.getgid())), '', 0))
    expect(bale(d, 'p', 'neg.a', 'old.txt'), ('old\n', '', 0))
    os.remove(path(d, 'old.txt'))
    expect(bale(d, 'xo', 'neg.a', 'old.txt'), ('', '', 0))
    st = os.stat(path(d, 'old.txt'))
    expect((int(st.st_atime), int(st.st_mtime), read(path(d, 'old.txt'))),
           (-315619200, -315619200, b'old\n'))
    # u compares such dates too: a newer file replaces the member.
    write(path(d, 'old.txt'), 'new\n')
    os.utime(path(d, 'old.txt'), (-315619100, -315619100))
    expect(bale(d, 'ru', 'neg.a', 'old.txt'), ('', '', 0))
    expect(bale(d, 'p', 'neg.a'), ('new\n', '', 0))


def thin_archives_elsewhere(d):
    """A thin archive stores names its reader finds, however the archive
    was named; a file it names that is gone is reported by that name."""
    os.mkdir(path(d, 'rel'))
    os.mkdir(path(d, 'other'))
    os.mkdir(path(d, 'work'))
    obj(path(d, 'rel/a.o'), ['fa'])
    obj(path(d, 'b.o'), ['fb'])
    archives = [path(d, 'other/t.a'), 'other/t2.a', './t3.a',
                'other/./t4.a', 'other//t6.a', '../other/t5.a']
    for archive in archives:
        where = path(d, 'work') if archive.startswith('..') else d
        members = ['../rel/a.o', '../b.o'] if where != d else ['rel/a.o', 'b.o']
        expect(run('bale', ['rcT', archive] + members, where), ('', '', 0),
               archive)
        out, err, status = run('bale', ['t', archive], where)
        expect((err, status, len(out.splitlines())), ('', 0, 2), archive)
        # Read from another directory too.
        out, err, status = run('symtell', [os.path.normpath(
            os.path.join(where, archive))], '/')
        expect((err, status), ('', 0), archive)
        expect(('fa' in out, 'fb' in out), (True, True), archive)
    # Relative names stay relative where the archive's path has no dots.
    thin, _, members = parse_archive(read(path(d, 'other/t2.a')))
    expect([m.name for m in members], ['../rel/a.o', '../b.o'])
    os.remove(path(d, 'b.o'))
    expect(run('bale', ['t', path(d, 'other/t.a')], d),
           ('', 'bale: %s: Error reading %s: No such file or directory\n'
            % (path(d, 'other/t.a'), path(d, 'b.o')), 1))
    expect(run('bale', ['t', 'other/t2.a'], d),
           ('', 'bale: other/t2.a: Error reading other/../b.o: No such file '
            'or directory\n', 1))


def index_name_refused(d):
    """A file named __.SYMDEF would read back as an index: it is refused up
    front, and the archive stays as it was."""
    obj(path(d, 'a.o'), ['fa'])
    obj(path(d, '__.SYMDEF'), ['fs'])
    message = ('bale: __.SYMDEF: not added: a member of this name would be '
               'taken for an archive index\n')
    for letters in ('rcS', 'rc', 'qc', 'rcs'):
        expect(bale(d, letters, 'sd.a', '__.SYMDEF', 'a.o'), ('', message, 1),
               letters)
        expect(os.path.exists(path(d, 'sd.a')), False, letters)
    expect(bale(d, 'rc', 'lib.a', 'a.o'), ('', '', 0))
    before = read(path(d, 'lib.a'))
    expect(bale(d, 'r', 'lib.a', 'sub/../__.SYMDEF'),
           ('', message.replace(' __', ' sub/../__', 1), 1))
    expect(read(path(d, 'lib.a')), before)
    out, err, status = run('bale', ['-M'], d,
                           stdin='OPEN lib.a\nADDMOD __.SYMDEF\nSAVE\n')
    expect((err, status), ('bale: __.SYMDEF: not added: a member of this '
                           'name would be taken for an archive index\n', 9))
    expect(read(path(d, 'lib.a')), before)


def names_that_do_not_read_back(d):
    """The reader ends a long-name table entry at its newline and takes a
    backslash in it for "/": a name that would go there with either is
    refused before anything is written.  Short names of an ordinary
    archive stay in the name field and read back."""
    long_nl, long_bs = 'very_long_name\nwith_newline', 'very_long_name\\wbs'
    short = ['a\\b', 'nl\nx']
    for name in [long_nl, long_bs, 'a.o'] + short:
        write(path(d, name), name + ' data\n')
    message = ("bale: %s: not added: an archive's name table cannot hold a "
               "name with a newline or a backslash\n")
    for letters, name in [('rc', long_nl), ('rc', long_bs), ('qc', long_nl),
                          ('rcT', short[0]), ('rcT', short[1])]:
        expect(bale(d, letters, 'n.a', 'a.o', name), ('', message % name, 1),
               (letters, name))
        expect(os.path.exists(path(d, 'n.a')), False, (letters, name))
    expect(bale(d, 'rc', 'lib.a', 'a.o'), ('', '', 0))
    before = read(path(d, 'lib.a'))
    expect(bale(d, 'r', 'lib.a', long_bs), ('', message % long_bs, 1))
    expect(run('bale', ['-M'], d, stdin='OPEN lib.a\nADDMOD %s\nSAVE\n'
               % long_bs), ('', message % long_bs, 1))
    expect(read(path(d, 'lib.a')), before)
    expect(sorted(os.listdir(d)),
           sorted([long_nl, long_bs, 'a.o', 'lib.a'] + short))
    expect(bale(d, 'rc', 'short.a', *short), ('', '', 0))
    expect(bale(d, 't', 'short.a'), (''.join(n + '\n' for n in short), '', 0))
    extract_all(d, 'short.a', short)


def ids_that_do_not_fit(d):
    """An owner or group id too long for its six digits is stored as 0,
    with a warning naming the member, not cut to another user's id."""
    if os.geteuid() != 0:
        print('note: not root; ids cannot be given away here')
        return
    for name, uid, gid in [('big.o', 1000000, 4294967294), ('fit.o', 999999, 0),
                           ('gid.o', 7, 1234567)]:
        obj(path(d, name), ['f'])
        os.chown(path(d, name), uid, gid)
    warnings = ('KODO: warning: big.o: user id 1000000 does not fit the member '
                'header: stored as 0\nKODO: warning: big.o: group id '
                '4294967294 does not fit the member header: stored as 0\n'
                'KODO: warning: gid.o: group id 1234567 does not fit the member '
                'header: stored as 0\n')
    expect(bale(d, 'rc', 'ids.a', 'big.o', 'fit.o', 'gid.o'),
           ('', warnings, 0))
    expect([(m.uid, m.gid) for m in parse_archive(read(path(d, 'ids.a')))[2]],
           [(0, 0), (999999, 0), (7, 0)])
    # Deterministic archives hold 0 anyway, without a word.
    expect(bale(d, 'rcD', 'det.a', 'big.o'), ('', '', 0))


main([names_with_spaces, dates_before_1970, thin_archives_elsewhere,
      index_name_refused, names_that_do_not_read_back, ids_that_do_not_fit])
