"""The symbol index of every archive that bale, balemap and strip write is
the one computed, with pyelftools, from the members' own symbol tables:
each defined global, weak, unique, indirect or common symbol, in member
and symbol-table order.  A program linked through a rebuilt index runs."""

import io
import os
import shutil
import subprocess

from arutil import expect, main, parse_archive, read, run, write
from elftools.elf.elffile import ELFFile

# One symbol of each kind: global, weak, local and hidden functions, an
# indirect function, an object, a unique object in its group, a
# thread-local, a common and a local common, an absolute symbol, and
# undefined strong and weak references.
KINDS = """\
\t.file\t"kinds.c"
\t.text
\t.globl\tgfunc
\t.type\tgfunc, @function
gfunc:\tblr
\t.weak\twfunc
wfunc:\tblr
lfunc:\tblr
\t.globl\thfunc
\t.hidden\thfunc
hfunc:\tblr
\t.globl\tifn
\t.type\tifn, @gnu_indirect_function
ifn:\tblr
\t.data
\t.globl\tgobj
\t.type\tgobj, @object
gobj:\t.long\tundef
\t.weak\twundef
\t.long\twundef
\t.section .rodata.u,"aG",@progbits,u,comdat
\t.globl\tu
\t.type\tu, @gnu_unique_object
u:\t.long\t1
\t.section .tbss,"awT",@nobits
\t.globl\ttls
\t.type\ttls, @object
tls:\t.space\t4
\t.comm\tcvar, 8, 4
\t.lcomm\tlvar, 4
\t.globl\tabs
\t.set\tabs, 0x1234
"""

# A member defining nothing but a unique object, which a program reads.
ANSWER = """\
\t.section .rodata.answer,"aG",@progbits,answer,comdat
\t.globl\tanswer
\t.type\tanswer, @gnu_unique_object
answer:\t.long\t42
\t.size\tanswer, 4
"""

START = """\
\t.text
\t.globl\t_start
_start:\tlis 3,answer@ha
\tlwz 3,answer@l(3)
\tli 0,1
\tsc
"""

INDEXED_BINDS = ('STB_GLOBAL', 'STB_WEAK', 'STB_LOOS')  # LOOS: GNU unique


def path(d, name):
    return os.path.join(d, name)


def assemble(d, name, source):
    write(path(d, name[:-2] + '.s'), source)
    expect(run('anvil', ['-o', name, name[:-2] + '.s'], d), ('', '', 0), name)


def expected_index(d, archive):
    """(symbol, member) pairs computed from the members' symbol tables; a
    thin archive's members are read from the files it names."""
    thin, _, members = parse_archive(read(path(d, archive)))
    out = []
    for m in members:
        data = read(path(d, m.name)) if thin else m.data
        if not data.startswith(b'\x7fELF'):
            continue
        table = ELFFile(io.BytesIO(data)).get_section_by_name('.symtab')
        for s in table.iter_symbols():
            if s['st_info']['bind'] in INDEXED_BINDS and \
                    s['st_shndx'] != 'SHN_UNDEF':
                out.append((s.name, m.name))
    return out


def check_index(d, archive, what):
    armap = parse_archive(read(path(d, archive)))[1]
    want = expected_index(d, archive)
    expect(armap, want, what)
    return want


def every_writer(d):
    assemble(d, 'kinds.o', KINDS)
    assemble(d, 'answer.o', ANSWER)
    write(path(d, 'notes.txt'), 'not an object\n')
    # Each writer, one after the other, over lib.a: (program, arguments).
    runs = [
        ('bale', ['rc', 'lib.a', 'kinds.o', 'notes.txt', 'answer.o']),
        ('bale', ['rS', 'lib.a', 'kinds.o']),
        ('bale', ['s', 'lib.a']),
        ('bale', ['q', 'lib.a', 'answer.o']),
        ('bale', ['d', 'lib.a', 'notes.txt']),
        ('bale', ['r', 'lib.a', 'kinds.o']),
        ('bale', ['m', 'lib.a', 'kinds.o']),
        ('balemap', ['lib.a']),
        ('strip', ['-g', 'lib.a']),
        ('strip', ['--strip-unneeded', 'lib.a']),
    ]
    for program, args in runs:
        expect(run(program, args, d), ('', '', 0), (program, args))
        if args[0] == 'rS':
            expect(parse_archive(read(path(d, 'lib.a')))[1], None)
            continue
        check_index(d, 'lib.a', (program, args))
    names = [n for _, n in check_index(d, 'lib.a', 'final')]
    expect(names.count('answer.o'), 2)
    expect(sorted(s for s, n in check_index(d, 'lib.a', 'kinds')
                  if n == 'kinds.o'),
           ['abs', 'cvar', 'gfunc', 'gobj', 'hfunc', 'ifn', 'tls', 'u',
            'wfunc'])
    # A librarian script's save and a thin archive.
    expect(run('bale', ['-M'], d, stdin='CREATE s.a\nADDMOD kinds.o answer.o'
               '\nSAVE\nEND\n'), ('', '', 0))
    check_index(d, 's.a', 'script')
    expect(run('bale', ['rcT', 'thin.a', 'answer.o', 'kinds.o'], d),
           ('', '', 0))
    check_index(d, 'thin.a', 'thin')


def relink_through_index(d):
    """A program that reads a unique object links against the archive as
    it does against the object, after every rewrite of the index."""
    qemu = shutil.which('qemu-ppc')
    expect(qemu is not None, True, 'qemu-ppc is needed (scripts/deps.sh)')
    assemble(d, 'answer.o', ANSWER)
    assemble(d, 'start.o', START)
    expect(run('bale', ['rc', 'lib.a', 'answer.o'], d), ('', '', 0))
    for program, args in [(None, []), ('balemap', ['lib.a']),
                          ('strip', ['-g', 'lib.a']),
                          ('bale', ['s', 'lib.a'])]:
        if program is not None:
            expect(run(program, args, d), ('', '', 0), program)
        expect(parse_archive(read(path(d, 'lib.a')))[1],
               [('answer', 'answer.o')], program)
        expect(run('lnk', ['-o', 'prog', 'start.o', 'lib.a'], d),
               ('', '', 0), program)
        status = subprocess.run([qemu, path(d, 'prog')], timeout=60).returncode
        expect(status, 42, program)


main([every_writer, relink_through_index])
