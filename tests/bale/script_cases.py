"""Librarian scripts read by `bale -M`: the commands on archives built by the
archiver, the scanner's and the parser's handling of odd input, error
recovery, exit statuses and the prompt on a terminal."""

import os
import pty
import select
import subprocess

from arutil import BIN, expect, main, names, obj, parse_archive, read, run

SYNTAX = 'Syntax error in archive script, line %d\n'


def script(d, text, *letters):
    return run('bale', list(letters) or ['-M'], d, stdin=text)


def setup(d, *members):
    for m in members:
        obj(os.path.join(d, m), ['f' + m.split('.')[0]])


def lib(d, archive, *members):
    setup(d, *members)
    expect(run('bale', ['rc', archive] + list(members), d), ('', '', 0))


def p(d, name):
    return os.path.join(d, name)


def open_addmod_save(d):
    lib(d, 'lib.a', 'old.o')
    setup(d, 'a.o', 'b.o')
    expect(script(d, 'OPEN lib.a\nADDMOD a.o b.o\nSAVE\nEND\n'), ('', '', 0))
    _, armap, members = parse_archive(read(p(d, 'lib.a')))
    expect([m.name for m in members], ['a.o', 'b.o', 'old.o'])
    expect(armap, [('fa', 'a.o'), ('fb', 'b.o'), ('fold', 'old.o')])
    expect(os.path.exists(p(d, 'tmp-lib.a')), False)
    # Lower-case keywords, commas or blanks between names.
    expect(script(d, 'create new.a\naddmod a.o, b.o\nsave\n'), ('', '', 0))
    expect(names(p(d, 'new.a')), ['a.o', 'b.o'])
    # More modules than stay open at once.
    many = ['m%d.o' % i for i in range(12)]
    setup(d, *many)
    expect(script(d, 'CREATE many.a\nADDMOD %s\nSAVE\n' % ' '.join(many)),
           ('', '', 0))
    expect(names(p(d, 'many.a')), many)


def addlib(d):
    lib(d, 'other.a', 'x.o', 'y.o', 'z.o')
    setup(d, 'x.o')
    expect(run('bale', ['q', 'other.a', 'x.o'], d), ('', '', 0))
    expect(script(d, 'CREATE all.a\nADDLIB other.a\nSAVE\n'), ('', '', 0))
    expect(names(p(d, 'all.a')), ['x.o', 'z.o', 'y.o', 'x.o'])
    # With a list only those move, every member of a name, x.o in front.
    expect(script(d, 'CREATE some.a\nADDLIB other.a (x.o y.o)\nSAVE\n'),
           ('', '', 0))
    expect(names(p(d, 'some.a')), ['x.o', 'x.o', 'y.o'])
    expect(script(d, 'CREATE none.a\nADDLIB other.a (q.o)\nSAVE\n'),
           ('', 'No entry q.o in archive.\n', 0))
    # Thin libraries with more members than stay open at once.
    many = ['m%d.o' % i for i in range(12)]
    setup(d, *many)
    expect(run('bale', ['rcT', 'many.a'] + many, d), ('', '', 0))
    expect(script(d, 'OPEN many.a\nADDLIB many.a\nSAVE\n'), ('', '', 0))
    expect(names(p(d, 'many.a')), many[::-1] + many)


def edit_commands(d):
    lib(d, 'lib.a', 'a.o', 'b.o', 'c.o')
    setup(d, 'b.o', 'n.o')
    os.mkdir(p(d, 'out'))
    expect(script(d, 'OPEN lib.a\nDELETE c.o\nREPLACE b.o n.o\nSAVE\n'),
           ('', 'bale: can\'t find module file n.o\n', 0))
    expect(names(p(d, 'lib.a')), ['a.o', 'b.o', 'n.o'])
    expect(script(p(d, 'out'), 'VERBOSE\nOPEN ../lib.a\nEXTRACT b.o q.o\n'),
           ('x - b.o\n', "bale: can't find module file q.o\n", 0))
    expect(read(p(d, 'out/b.o')), read(p(d, 'b.o')))
    expect(script(d, 'OPEN lib.a\nCLEAR\nSAVE\n'), ('', '', 0))
    expect(read(p(d, 'lib.a')), b'!<arch>\n')


def listings(d):
    lib(d, 'lib.a', 'a.o', 'b.o')
    expect(script(d, 'DIRECTORY lib.a out.txt\nDIRECTORY lib.a (b.o) one.txt\n'),
           ('', '', 0))
    expect(read(p(d, 'out.txt')), b'a.o\nb.o\n')
    expect(read(p(d, 'one.txt')), b'b.o\n')
    out, err, status = script(d, 'OPEN lib.a\nLIST\n')
    lines = out.splitlines()
    # The archive named is the script's, not the scratch name its
    # output is written under until SAVE.
    expect((lines[0], len(lines), err, status),
           ('Current open archive is lib.a', 3, '', 0))
    expect(lines[1].endswith(' a.o') and lines[1].startswith('rw-'), True, out)
    out, err, status = script(d, 'CREATE m.a\nADDMOD a.o\nLIST\nSAVE\nEND\n')
    expect((out.splitlines()[0], err, status), ('Current open archive is m.a', '', 0))


def names_given_again(d):
    """A name given twice in one command: what the first took or removed
    is not there the second time; a listing lists it again."""
    lib(d, 'lib.a', 'a.o', 'b.o', 'c.o')
    expect(run('bale', ['q', 'lib.a', 'a.o', 'b.o'], d), ('', '', 0))
    # The names of a list are taken from its end.
    rows = [('CREATE x.a\nADDLIB lib.a (b.o a.o b.o c.o)\nSAVE\n', 'x.a',
             ('', 'No entry b.o in archive.\n', 0), ['a.o', 'a.o', 'b.o', 'b.o', 'c.o']),
            ('OPEN lib.a\nDELETE b.o c.o\nSAVE\n', 'lib.a', ('', '', 0), ['a.o', 'a.o']),
            ('OPEN lib.a\nDELETE a.o a.o\nSAVE\n', 'lib.a',
             ('', "bale: can't find module file a.o\n", 9), ['a.o', 'a.o']),
            ('DIRECTORY x.a (b.o c.o b.o) list.txt\n', 'list.txt', ('', '', 0), 'b.o\nb.o\nc.o\nb.o\nb.o\n')]
    for text, result, said, want in rows:
        expect(script(d, text), said, text)
        expect(read(p(d, result)).decode() if isinstance(want, str) else names(p(d, result)), want, text)


def syntax_errors(d):
    setup(d, 'a.o')
    for text, out in [
            ('HELP\n', SYNTAX % 1),
            ('QUIT\n', SYNTAX % 1),
            # A lone name, then a name after it.
            ('CREATE x.a\nAddMod a.o\n', SYNTAX % 2 * 2),
            ('CREATE x.a\nADDMOD a.o,,a.o\n', SYNTAX % 2),
            # A bad line right after a bad line is skipped without a
            # message; after three tokens accepted errors show again.
            ('HELP\nHELP\nCREATE x.a\nHELP\n', SYNTAX % 1 + SYNTAX % 4),
            ('HELP\nHELP\nHELP\n', SYNTAX % 1),
            # A tab is echoed; other odd characters too.
            ('CREATE\tx.a\n#\n', '\t#'),
            # A continued line counts its lines.
            ('CREATE x.a +\n\nHELP\n', SYNTAX % 3),
            ('* comment\n; another\n\n', '')]:
        expect(script(d, text), (out, '', 0), text)


def last_line_without_newline(d):
    lib(d, 'lib.a', 'a.o')
    setup(d, 'b.o')
    expect(script(d, 'OPEN lib.a\nADDMOD b.o\nSAVE'), (SYNTAX % 3, '', 0))
    expect(names(p(d, 'lib.a')), ['b.o', 'a.o'])


def command_errors_end_with_9(d):
    lib(d, 'lib.a', 'a.o')
    before = read(p(d, 'lib.a'))
    expect(script(d, 'LIST\nOPEN lib.a\n'),
           ('', 'bale: no open output archive\n', 9))
    expect(script(d, 'OPEN lib.a\nADDMOD gone.o\nSAVE\n'),
           ('', "bale: can't open file gone.o\n", 9))
    # The archive is untouched and the unsaved temporary is gone.
    expect((read(p(d, 'lib.a')), sorted(os.listdir(d))),
           (before, ['a.o', 'lib.a']))
    expect(script(d, 'DIRECTORY nosuch.a\n'),
           ('', 'bale: nosuch.a: No such file or directory\n', 9))
    # END discards the work.
    setup(d, 'b.o')
    expect(script(d, 'OPEN lib.a\nADDMOD b.o\nEND\nSAVE\n'), ('', '', 0))
    expect((read(p(d, 'lib.a')), os.path.exists(p(d, 'tmp-lib.a'))),
           (before, False))


def letter_m(d):
    lib(d, 'lib.a', 'a.o')
    setup(d, 'b.o')
    # M in a letter group runs the script; v stays in force.
    expect(script(d, 'OPEN lib.a\nADDMOD b.o\nSAVE\n', 'vM', 'ignored'),
           ('', '', 0))
    expect(names(p(d, 'lib.a')), ['b.o', 'a.o'])


def planted_link_not_followed(d):
    lib(d, 'lib.a', 'a.o')
    os.symlink('victim', p(d, 'tmp-lib.a'))
    expect(script(d, 'OPEN lib.a\nSAVE\n'), ('', '', 0))
    expect(os.path.exists(p(d, 'victim')), False)
    expect(names(p(d, 'lib.a')), ['a.o'])


def prompt_on_terminal(d):
    lib(d, 'lib.a', 'a.o')
    master, slave = pty.openpty()
    proc = subprocess.Popen(['bale', '-M'], executable=os.path.join(BIN, 'bale'),
                            cwd=d, stdin=slave, stdout=slave, stderr=slave)
    os.close(slave)
    os.write(master, b'LIST\nOPEN lib.a\nEND\n')
    seen = b''
    while True:
        ready, _, _ = select.select([master], [], [], 20)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    status = proc.wait(timeout=20)
    os.close(master)
    text = seen.decode().replace('\r\n', '\n')
    # Each line is echoed by the terminal; every line gets a prompt, and
    # the failing LIST does not end an interactive run.
    expect(text.count('BALE >'), 3, text)
    expect('bale: no open output archive\n' in text, True, text)
    expect(status, 0)


main([open_addmod_save, addlib, edit_commands, listings, names_given_again, syntax_errors,
      last_line_without_newline, command_errors_end_with_9, letter_m,
      planted_link_not_followed, prompt_on_terminal])
