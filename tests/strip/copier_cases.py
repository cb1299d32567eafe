"""The object-copying engine's copier mode (built as the test program
remold): its section, symbol, address and contents transformations read
back with pyelftools, raw output bytes, and its option errors."""

import io
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'bale'))
from arutil import elfgen, expect, main, read, write  # noqa: E402
from elftools.elf.elffile import ELFFile  # noqa: E402

REMOLD = os.path.join(os.environ.get('BUILD_DIR', ''), 'tests', 'remold')


def remold(d, *args):
    e = dict(os.environ)
    p = subprocess.run(['remold'] + list(args), executable=REMOLD, cwd=d,
                       env=e, capture_output=True, timeout=60)
    return p.stdout.decode('latin-1'), p.stderr.decode('latin-1'), p.returncode


def p(d, name):
    return os.path.join(d, name)


def obj(d, name='in.o'):
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', bytes(range(8)), align=4)
    o.section('.data', 'PROGBITS', 'WA', b'\xaa\xbb', align=1)
    o.section('.comment', 'PROGBITS', '', b'note\0')
    o.symbol('loc', 0, 0, 'LOCAL', 'NOTYPE', '.text')
    o.symbol('hid', 4, 0, 'GLOBAL', 'FUNC', '.text', other=2)
    o.symbol('old', 0, 0, 'GLOBAL', 'FUNC', '.text')
    o.symbol('var', 0, 2, 'GLOBAL', 'OBJECT', '.data')
    o.symbol('ext', 0, 0, 'GLOBAL', 'NOTYPE', None)
    o.rela('.text', 0, elfgen.R_PPC_ADDR32, 'ext')
    write(p(d, name), o.build())


def image(d, name='img.o'):
    """An executable with two loaded sections apart: .text at 0x1000 and
    .data at 0x1010."""
    o = elfgen.Obj(etype=2)
    o.section('.text', 'PROGBITS', 'AX', b'\x01\x02\x03\x04', addr=0x1000,
              align=4)
    o.section('.data', 'PROGBITS', 'WA', b'\x05\x06', addr=0x1010, align=2)
    o.symbol('start', 0x1000, 0, 'GLOBAL', 'FUNC', '.text')
    write(p(d, name), o.build())


def elf(path):
    return ELFFile(io.BytesIO(read(path)))


def syms(path):
    t = elf(path).get_section_by_name('.symtab')
    return {s.name: (s['st_info']['bind'], s['st_value'])
            for s in t.iter_symbols() if s.name}


def sections(path):
    return [s.name for s in elf(path).iter_sections() if s.name]


def plain_copy_and_selection(d):
    obj(d)
    expect(remold(d, 'in.o', 'out.o'), ('', '', 0))
    expect(set(syms(p(d, 'out.o'))), {'loc', 'hid', 'old', 'var', 'ext'})
    expect(elf(p(d, 'out.o')).get_section_by_name('.text').data(), bytes(range(8)))
    expect(remold(d, '-R', '.comment', 'in.o', 'r.o'), ('', '', 0))
    expect('.comment' in sections(p(d, 'r.o')), False)
    expect(remold(d, '-j', '.data', 'in.o', 'j.o'), ('', '', 0))
    expect([s for s in sections(p(d, 'j.o')) if not s.startswith(('.sym', '.str', '.shstr'))],
           ['.data'])
    expect(remold(d, '-j', '.data', '-R', '.data', 'in.o', 'x.o'),
           ('', 'remold: .data both copied and removed\n', 1))
    # One operand: the input is replaced.
    expect(remold(d, '-g', '--strip-unneeded', 'in.o'), ('', '', 0))
    expect('loc' in syms(p(d, 'in.o')), False)


def symbol_edits(d):
    obj(d)
    cases = [
        (['--redefine-sym', 'old=new'], {'new': ('STB_GLOBAL', 0)}),
        (['-L', 'old'], {'old': ('STB_LOCAL', 0)}),
        (['-G', 'var'], {'var': ('STB_GLOBAL', 0), 'old': ('STB_LOCAL', 0)}),
        (['-W', 'old'], {'old': ('STB_WEAK', 0)}),
        (['--weaken'], {'old': ('STB_WEAK', 0), 'var': ('STB_WEAK', 0)}),
        (['--localize-hidden'], {'hid': ('STB_LOCAL', 4), 'old': ('STB_GLOBAL', 0)}),
        (['--globalize-symbol', 'loc'], {'loc': ('STB_GLOBAL', 0)}),
        (['--prefix-symbols', 'p_'], {'p_old': ('STB_GLOBAL', 0), 'p_ext': ('STB_GLOBAL', 0)}),
    ]
    for args, want in cases:
        expect(remold(d, *args, 'in.o', 'out.o'), ('', '', 0), args)
        got = syms(p(d, 'out.o'))
        for name, value in want.items():
            expect(got.get(name), value, (args, name))
    expect(remold(d, '--redefine-sym', 'a=b', '--redefine-sym', 'a=c', 'in.o', 'o.o'),
           ('', 'remold: --redefine-sym: Multiple redefinition of symbol "a"\n', 1))
    expect(remold(d, '--redefine-sym', 'a=c', '--redefine-sym', 'b=c', 'in.o', 'o.o'),
           ('', 'remold: --redefine-sym: Symbol "c" is target of more than one '
                'redefinition\n', 1))


def symbol_files(d):
    obj(d)
    write(p(d, 'names'), 'old # comment\n  var\trubbish\r\n\n')
    expect(remold(d, '--strip-symbols', 'names', 'in.o', 'out.o'),
           ('', 'remold: names:2: Ignoring rubbish found on this line\n', 0))
    expect(set(syms(p(d, 'out.o'))) & {'old', 'var'}, set())
    write(p(d, 'pairs'), 'old new  # renamed\n\nvar  v2\n')
    expect(remold(d, '--redefine-syms', 'pairs', 'in.o', 'out.o'), ('', '', 0))
    expect(set(syms(p(d, 'out.o'))) >= {'new', 'v2'}, True)
    for text, err in [('old new extra\n', 'pairs:1: garbage found at end of line'),
                      ('\nold # x\n', 'pairs:2: missing new symbol name'),
                      ('old new', 'pairs:1: premature end of file')]:
        write(p(d, 'pairs'), text)
        expect(remold(d, '--redefine-syms', 'pairs', 'in.o', 'out.o'),
               ('', 'remold: %s\n' % err, 1), text)
    write(p(d, 'empty'), '')
    expect(remold(d, '--keep-symbols', 'empty', 'in.o', 'out.o')[2], 1)


def sections_renamed_and_added(d):
    obj(d)
    write(p(d, 'blob'), b'BLOB')
    expect(remold(d, '--rename-section', '.comment=.note.x,readonly,data',
                  '--add-section', '.extra=blob', '--prefix-alloc-sections', 'a',
                  'in.o', 'out.o'), ('', '', 0))
    names = sections(p(d, 'out.o'))
    expect(('.note.x' in names, 'a.text' in names, '.extra' in names),
           (True, True, True))
    expect(elf(p(d, 'out.o')).get_section_by_name('.extra').data(), b'BLOB')
    out, err, status = remold(d, '--add-section', '.text=blob', 'in.o', 'o.o')
    expect((err.startswith("remold:o.o: can't add section '.text': "), status),
           (True, 1), err)
    expect(os.path.exists(p(d, 'o.o')), False)
    for args, err in [
            (['--rename-section', '=x'], 'bad format for --rename-section'),
            (['--rename-section', 'a=b', '--rename-section', 'a=c'],
             'Multiple renames of section a'),
            (['--add-section', 'x'], 'bad format for --add-section'),
            (['--set-section-flags', '.text'], 'bad format for --set-section-flags'),
            (['--change-section-vma', '.text'], 'bad format for --change-section-vma')]:
        expect(remold(d, *args, 'in.o', 'o.o'), ('', 'remold: %s\n' % err, 1), args)
    out, err, status = remold(d, '--set-section-flags', '.text=alloc,bogus', 'in.o', 'o.o')
    expect((err, status), ("remold: unrecognized section flag `bogus'\nremold: supported "
                           'flags: alloc, load, noload, readonly, debug, code, data, rom, '
                           'share, contents\n', 1))


def addresses(d):
    image(d)
    expect(remold(d, '--change-section-vma', '.data+0x100',
                  '--change-section-lma', '.nosuch=0x5', '--set-start', '0x1234',
                  'img.o', 'out.o'),
           ('', 'remold: --change-section-lma .nosuch=0x0000000000000005 never used\n', 0))
    e = elf(p(d, 'out.o'))
    expect((e.get_section_by_name('.data')['sh_addr'], e.header['e_entry']),
           (0x1110, 0x1234))
    expect(remold(d, '--no-change-warnings', '--change-section-vma', '.nosuch-1',
                  'img.o', 'out.o'), ('', '', 0))


def raw_output_transforms(d):
    image(d)
    for args, want in [
            ([], b'\x01\x02\x03\x04' + bytes(12) + b'\x05\x06'),
            (['--gap-fill', '0xee'], b'\x01\x02\x03\x04' + b'\xee' * 12 + b'\x05\x06'),
            (['--pad-to', '0x1014', '--gap-fill', '0x1ff'],
             b'\x01\x02\x03\x04' + b'\xff' * 12 + b'\x05\x06\xff\xff'),
            (['-j', '.text', '--reverse-bytes=2'], b'\x02\x01\x04\x03'),
            (['-j', '.text', '-i', '2', '-b', '1'], b'\x02\x04')]:
        out, err, status = remold(d, '-O', 'binary', *args, 'img.o', 'out.bin')
        expect(status, 0, (args, err))
        expect(read(p(d, 'out.bin')), want, args)
    expect(remold(d, '-O', 'binary', '--gap-fill', '0x1ff', 'img.o', 'o.bin')[1],
           'remold: Warning: truncating gap-fill from 0x00000000000001ff to 0xff\n')
    for args, err in [(['-b', '4'], 'byte number must be less than interleave'),
                      (['-b', '-1'], 'byte number must be non-negative'),
                      (['-i', '0'], 'interleave must be positive'),
                      (['--reverse-bytes=3'],
                       'number of bytes to reverse must be positive and even')]:
        expect(remold(d, *args, 'img.o', 'o.bin'), ('', 'remold: %s\n' % err, 1), args)
    expect(remold(d, '-O', 'binary', '--reverse-bytes=4', 'img.o', 'o.bin'),
           ('', 'remold: cannot reverse bytes: length of section .data must be '
                'evenly divisible by 4\n', 1))


def header_edits(d):
    obj(d)
    expect(remold(d, '--alt-machine-code', '99', 'in.o', 'out.o'),
           ('', 'remold: this target does not support 99 alternative machine codes\n'
                'remold: treating that number as an absolute e_machine value instead\n',
            0))
    expect(read(p(d, 'out.o'))[18:20], b'\0\x63')
    write(p(d, 'debug.bin'), b'DEBUG')
    expect(remold(d, '--add-gnu-debuglink=debug.bin', 'in.o', 'out.o'), ('', '', 0))
    link = elf(p(d, 'out.o')).get_section_by_name('.gnu_debuglink').data()
    expect(link[:10], b'debug.bin\0')


def options(d):
    obj(d)
    out, err, status = remold(d, '--help')
    expect((out.startswith('Usage: remold [option(s)] in-file [out-file]\n'),
            '  -j --only-section <name>         Only copy section <name> into the output\n' in out,
            status), (True, True, 0))
    out, err, status = remold(d, '-V')
    expect((out.startswith('VEXA remold '), status), (True, 0))
    for args in ([], ['a', 'b', 'c'], ['--nosuch', 'in.o']):
        out, err, status = remold(d, *args)
        expect((status, 'Usage: remold' in err), (1, True), args)
    for args, err in [
            (['-B', 'nosuch'], 'architecture nosuch unknown'),
            (['--long-section-names', 'maybe'], "unknown long section names option 'maybe'"),
            (['--alt-machine-code', 'x'], 'unable to parse alternative machine code'),
            (['--subsystem', 'nosuch'], 'unknown PE subsystem: nosuch'),
            (['-O', 'efi-foo-x'], 'unknown output EFI target: efi-foo-x')]:
        expect(remold(d, *args, 'in.o', 'o.o'), ('', 'remold: %s\n' % err, 1), args)
    expect(remold(d, '--heap', '1x', '--stack', '4.5y', 'in.o', 'o.o'),
           ('', 'remold: 1x: invalid reserve value for --heap\n'
                'remold: 4.5y: invalid commit value for --stack\n', 0))
    expect(remold(d, '-B', 'powerpc', 'in.o', 'o.o'),
           ('', "remold: Input file `in.o' ignores binary architecture parameter.\n", 0))
    write(p(d, 'empty.o'), b'')
    expect(remold(d, 'empty.o', 'o.o'),
           ('', "remold: error: the input file 'empty.o' is empty\n", 1))
    # Without readable stabs there is nothing to convert.
    expect(remold(d, '--debugging', 'in.o', 'o.o'),
           ('', 'remold: in.o: no recognized debugging information\n', 0))


def failed_copy_keeps_named_output(d):
    # An output the run never opened is not the run's to remove.
    write(p(d, 'keep.o'), b'precious\n')
    write(p(d, 'bad.o'), b'garbage')
    out, err, status = remold(d, 'bad.o', 'keep.o')
    expect((status, read(p(d, 'keep.o'))), (1, b'precious\n'), err)


def stab_records(recs):
    strs = b'\0'
    out = [b'']
    for text, typ in recs:
        strx = 0
        if text:
            strx = len(strs)
            strs += text.encode() + b'\0'
        out.append(struct.pack('>IBBhI', strx, typ, 0, 0, 0))
    out[0] = struct.pack('>IBBhI', 0, 0, 0, len(recs), len(strs))
    return b''.join(out), strs


def stab_object(path, types):
    """in.o with a data symbol x and stabs of one source t.c whose type
    records are TYPES, then x's record."""
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\0' * 8, align=4)
    o.section('.data', 'PROGBITS', 'WA', b'\0' * 4, align=4)
    stab, stabstr = stab_records(
        [('t.c', 0x64)] + [(t, 0x80) for t in types[:-1]]
        + [(types[-1], 0x20), ('', 0x64)])
    o.section('.stab', 'PROGBITS', '', stab, align=4, entsize=12, link='.stabstr')
    o.section('.stabstr', 'STRTAB', '', stabstr)
    o.symbol('x', 0, 4, 'GLOBAL', 'OBJECT', '.data')
    write(path, o.build())


def debugging_conversion(d):
    # Stabs read into the model are written again by the stabs writer; the
    # symbol table stays.
    stab_object(p(d, 'in.o'), ['int:t1=r1;-2147483648;2147483647;', 'x:G1'])
    expect(remold(d, '--debugging', 'in.o', 'out.o'), ('', '', 0))
    e = elf(p(d, 'out.o'))
    expect(e.get_section_by_name('.stabstr').data(),
           b'\0out.o\0t.c\0int:t1=r1;-2147483648;2147483647;\0x:G1\0')
    types = [e.get_section_by_name('.stab').data()[i + 4]
             for i in range(0, 72, 12)]
    expect(types, [0, 0x64, 0x84, 0x80, 0x20, 0x64])
    expect(list(syms(p(d, 'out.o'))), ['x'])


def ignored_struct_field(d):
    # A field at bit 0 of size 0 is read as one to ignore; it is written
    # back the way it was read, and the copy reads back the same again.
    stab_object(p(d, 'in.o'), ['int:t1=r1;-2147483648;2147483647;',
                               's:T2=s4a:1,0,0;b:1,0,32;;', 'x:G2'])
    expect(remold(d, '--debugging', 'in.o', 'out.o'), ('', '', 0))
    expect(remold(d, '--debugging', 'out.o', 'again.o'), ('', '', 0))
    for name in ('out.o', 'again.o'):
        strings = elf(p(d, name)).get_section_by_name('.stabstr').data()
        expect(b's:T2=s4a:1,0,0;b:1,0,32;;' in strings, True, (name, strings))


main([failed_copy_keeps_named_output, plain_copy_and_selection, symbol_edits, symbol_files,
      sections_renamed_and_added, addresses, raw_output_transforms,
      header_edits, options, debugging_conversion, ignored_struct_field])
