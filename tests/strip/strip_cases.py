"""strip on small objects and archives: which symbols, sections and
relocations survive each option (read back with pyelftools and with
symtell), what happens to the file replaced, and the messages and exit
statuses, including failures that must leave the input untouched."""

import io
import os
import re
import resource
import stat
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'bale'))
from arutil import (BIN, elfgen, expect, main, names, parse_archive,  # noqa: E402
                    read, run, write)
from elftools.elf.elffile import ELFFile  # noqa: E402


def strip(d, *args):
    return run('strip', args, d)


def p(d, name):
    return os.path.join(d, name)


def rich(path, group=False):
    """A relocatable object with a file symbol, a local label, a local
    function named by a relocation, an unused local, globals, an undefined
    symbol, a debugging section and, optionally, a section group."""
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\x48\x00\x00\x01' * 4, align=4)
    o.section('.data', 'PROGBITS', 'WA', b'\x11' * 8, align=4)
    o.section('.debug_info', 'PROGBITS', '', b'\1\2\3\4')
    if group:
        o.section('.text.grp', 'PROGBITS', 'AXG', b'\x60\0\0\0', align=4)
    o.symbol('t.c', 0, 0, 'LOCAL', 'FILE', None)
    o.symbol('.L1', 4, 0, 'LOCAL', 'NOTYPE', '.text')
    o.symbol('helper', 8, 4, 'LOCAL', 'FUNC', '.text')
    o.symbol('unused_local', 4, 0, 'LOCAL', 'OBJECT', '.data')
    o.symbol('main', 0, 8, 'GLOBAL', 'FUNC', '.text')
    o.symbol('keep_me', 0, 4, 'GLOBAL', 'OBJECT', '.data')
    o.symbol('ext', 0, 0, 'GLOBAL', 'NOTYPE', None)
    if group:
        o.symbol('grp_sig', 0, 4, 'GLOBAL', 'FUNC', '.text.grp')
    o.rela('.text', 0, elfgen.R_PPC_REL24, 'helper')
    o.rela('.text', 4, elfgen.R_PPC_REL24, 'ext')
    o.rela('.data', 0, elfgen.R_PPC_ADDR32, 'keep_me')
    if group:
        # Symbol numbers: null, the file symbol, one per section, the
        # locals, then the globals in order.
        nsec = len(o.sections) + 1
        sig = 1 + 1 + nsec + 3 + 3
        member = o.section_index('.text.grp')
        o.section('.group', 'GROUP', '',
                  struct.pack('>II', 1, member), align=4, entsize=4,
                  link='.symtab', info=sig)
    data = o.build()
    write(path, data)
    return data


def elf(path):
    return ELFFile(io.BytesIO(read(path)))


def symbols(path):
    """Named symbols of the ELF symbol table, in table order."""
    t = elf(path).get_section_by_name('.symtab')
    return [] if t is None else [s.name for s in t.iter_symbols() if s.name]


def sections(path):
    return [s.name for s in elf(path).iter_sections() if s.name]


def reloc_targets(path, section):
    e = elf(path)
    r = e.get_section_by_name('.rela' + section)
    if r is None:
        return []
    syms = e.get_section(r['sh_link'])
    return [(x['r_offset'], syms.get_symbol(x['r_info_sym']).name)
            for x in r.iter_relocations()]


def symtell(d, name):
    return run('symtell', ['-a', name], d)[0]


ALL = ['t.c', '.L1', 'helper', 'unused_local', 'main', 'keep_me', 'ext']


def symbol_levels(d):
    rich(p(d, 'in.o'))
    for args, want_syms, debug_kept in [
            (['-S'], ['.L1', 'helper', 'unused_local', 'main', 'keep_me', 'ext'],
             False),
            (['-g'], ['.L1', 'helper', 'unused_local', 'main', 'keep_me', 'ext'],
             False),
            (['--strip-unneeded'], ['helper', 'main', 'keep_me', 'ext'], False),
            # -x drops every local and the debugging sections; the file
            # symbol is debugging information, which -x keeps.
            (['-x'], ['t.c', 'helper', 'main', 'keep_me', 'ext'], False),
            (['-X'], ['t.c', 'helper', 'unused_local', 'main', 'keep_me', 'ext'],
             True),
            (['-K', 'keep_me'], ['keep_me'], False),
            (['-N', 'main'], ['t.c', '.L1', 'helper', 'unused_local',
                              'keep_me', 'ext'], True),
            (['--keep-file-symbols'], ['t.c'], False),
            # The last level named wins.
            (['-s', '-S'], ['.L1', 'helper', 'unused_local', 'main', 'keep_me',
                            'ext'], False),
            (['-S', '-s'], [], False)]:
        write(p(d, 't.o'), read(p(d, 'in.o')))
        out, err, status = strip(d, *args, 't.o')
        expect((out, status), ('', 0), (args, err))
        expect(symbols(p(d, 't.o')), want_syms, args)
        expect('.debug_info' in sections(p(d, 't.o')), debug_kept, args)


def wildcards(d):
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\0' * 8, align=4)
    for name in ('keep_a', 'drop_b', 'keeper', 'other'):
        o.symbol(name, 0, 0, 'GLOBAL', 'FUNC', '.text')
    write(p(d, 'w.o'), o.build())
    # "!" names every symbol that does not match.
    expect(strip(d, '-w', '-N', '!keep*', 'w.o'), ('', '', 0))
    expect(symbols(p(d, 'w.o')), ['keep_a', 'keeper'])
    write(p(d, 'w.o'), o.build())
    expect(strip(d, '--wildcard', '-K', '*o*', 'w.o'), ('', '', 0))
    expect(symbols(p(d, 'w.o')), ['drop_b', 'other'])
    # Without -w a pattern is a plain name.
    write(p(d, 'w.o'), o.build())
    expect(strip(d, '-K', '*o*', 'w.o'), ('', '', 0))
    expect(symbols(p(d, 'w.o')), [])


def symbol_named_by_relocation(d):
    rich(p(d, 'in.o'))
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '-N', 'helper', 't.o'),
           ('', "strip: not stripping symbol `helper' because it is named in "
            'a relocation\n', 1))
    # The file failed: it was not replaced.
    expect(read(p(d, 't.o')), read(p(d, 'in.o')))


def strip_all_keeps_relocations_of_kept(d):
    rich(p(d, 'in.o'))
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '-s', 't.o'), ('', '', 0))
    expect((symbols(p(d, 't.o')), reloc_targets(p(d, 't.o'), '.text')), ([], []))
    expect([s for s in sections(p(d, 't.o')) if s.startswith('.rela')], [])
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '-s', '-K', 'ext', 't.o'), ('', '', 0))
    expect(reloc_targets(p(d, 't.o'), '.text'), [(4, 'ext')])
    expect(reloc_targets(p(d, 't.o'), '.data'), [])
    # Contents travel unchanged.
    expect(elf(p(d, 't.o')).get_section_by_name('.data').data(), b'\x11' * 8)


def only_keep_debug(d):
    rich(p(d, 'in.o'), group=True)
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '--only-keep-debug', 't.o'), ('', '', 0))
    e = elf(p(d, 't.o'))
    kinds = {s.name: s['sh_type'] for s in e.iter_sections()}
    expect((kinds['.text'], kinds['.data'], kinds['.debug_info']),
           ('SHT_NOBITS', 'SHT_NOBITS', 'SHT_PROGBITS'))
    expect(e.get_section_by_name('.debug_info').data(), b'\1\2\3\4')
    expect('.group' in kinds, False)
    expect(symbols(p(d, 't.o')), ALL + ['grp_sig'])


def groups(d):
    rich(p(d, 'in.o'), group=True)
    write(p(d, 't.o'), read(p(d, 'in.o')))
    # The group survives a debug strip with its signature and member.
    expect(strip(d, '-S', 't.o'), ('', '', 0))
    e = elf(p(d, 't.o'))
    g = e.get_section_by_name('.group')
    sig = e.get_section(g['sh_link']).get_symbol(g['sh_info']).name
    member = struct.unpack('>II', g.data())[1]
    expect((sig, e.get_section(member).name), ('grp_sig', '.text.grp'))
    # Naming the signature with -N removes the group with its symbol.
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '-N', 'grp_sig', 't.o'), ('', '', 0))
    expect(('.group' in sections(p(d, 't.o')), 'grp_sig' in symbols(p(d, 't.o'))),
           (False, False))


def remove_section(d):
    rich(p(d, 'in.o'))
    write(p(d, 't.o'), read(p(d, 'in.o')))
    expect(strip(d, '-R', '.debug_info', '--remove-section=.nosuch', '-S',
                 't.o'), ('', '', 0))
    expect(sections(p(d, 't.o'))[:3], ['.text', '.rela.text', '.data'])
    expect('.debug_info' in sections(p(d, 't.o')), False)


def default_strips_everything_in_place(d):
    rich(p(d, 'a.o'))
    os.chmod(p(d, 'a.o'), 0o751)
    os.link(p(d, 'a.o'), p(d, 'link.o'))
    ino = os.stat(p(d, 'a.o')).st_ino
    expect(strip(d, 'a.o'), ('', '', 0))
    st = os.stat(p(d, 'a.o'))
    expect((stat.S_IMODE(st.st_mode), st.st_ino, st.st_nlink), (0o751, ino, 2))
    expect((symbols(p(d, 'link.o')), '.debug_info' in sections(p(d, 'a.o'))),
           ([], False))
    expect(symtell(d, 'a.o'), '')
    expect(sorted(os.listdir(d)), ['a.o', 'link.o'], 'no temporary left')


def output_file(d):
    rich(p(d, 'a.o'))
    rich(p(d, 'b.o'))
    before = read(p(d, 'a.o'))
    out, err, status = strip(d, '-o', 'out.o', 'a.o', 'b.o')
    expect((out, status, err.startswith('Usage: strip <option(s)> in-file(s)\n')),
           ('', 1, True))
    expect((read(p(d, 'a.o')), os.path.exists(p(d, 'out.o'))), (before, False))
    expect(strip(d, '-S', '-o', 'out.o', 'a.o'), ('', '', 0))
    expect((read(p(d, 'a.o')), '.debug_info' in sections(p(d, 'out.o'))),
           (before, False))
    # -o naming the input itself replaces it.
    expect(strip(d, '-S', '-o', 'a.o', 'a.o'), ('', '', 0))
    expect(read(p(d, 'a.o')), read(p(d, 'out.o')))


def preserve_dates(d):
    rich(p(d, 'a.o'))
    os.utime(p(d, 'a.o'), (1000000000, 1100000000))
    expect(strip(d, '-p', 'a.o'), ('', '', 0))
    st = os.stat(p(d, 'a.o'))
    expect((st.st_atime, st.st_mtime), (1000000000, 1100000000))


def failing_files(d):
    rich(p(d, 'a.o'))
    write(p(d, 'empty.o'), b'')
    write(p(d, 'text.o'), 'not an object\n')
    # An empty file fails silently; the others are still stripped.
    expect(strip(d, 'empty.o', 'a.o'), ('', '', 1))
    expect(symbols(p(d, 'a.o')), [])
    expect(strip(d, 'text.o', 'nosuch.o'),
           ('', 'strip:text.o: File format not recognized\n'
            "strip: 'nosuch.o': No such file\n", 1))
    expect(read(p(d, 'text.o')), b'not an object\n')
    expect(sorted(os.listdir(d)), ['a.o', 'empty.o', 'text.o'])
    # A file named twice is stripped twice.
    rich(p(d, 'a.o'))
    expect(strip(d, 'a.o', 'a.o'), ('', '', 0))


def patched_section(data, name, field_offset, value):
    """data with one 32-bit field of a 32-bit big-endian section header
    replaced."""
    e = ELFFile(io.BytesIO(data))
    for i, sec in enumerate(e.iter_sections()):
        if sec.name == name:
            at = e['e_shoff'] + i * e['e_shentsize'] + field_offset
            return data[:at] + struct.pack('>I', value) + data[at + 4:]
    raise KeyError(name)


def corrupt_inputs(d):
    """Damaged files fail alone: exit 1 with a message naming the file, the
    input left as it was, nothing else left in the directory, no more memory
    than the file needs (and, in the sanitizer build, no leak)."""
    # A section whose header claims nearly 4 GiB in a file of a few hundred
    # bytes; one that claims 2^56 in a 64-bit file.
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', b'\x60\0\0\0' * 4, align=4)
    o.section('.data', 'PROGBITS', 'WA', b'\x11' * 8, size=0xfffff000)
    o.symbol('main', 0, 4, 'GLOBAL', 'FUNC', '.text')
    huge = o.build()
    o = elfgen.Obj(bits=64, machine=elfgen.EM_PPC64)
    o.section('.data', 'PROGBITS', 'WA', b'\x11' * 8, size=1 << 56)
    huge64 = o.build()
    # Relocations placed beyond the end of the file, read while finding the
    # symbols they need.
    rel_outside = patched_section(rich(p(d, 'r.o')), '.rela.text', 16,
                                  0x7ffff000)
    os.unlink(p(d, 'r.o'))
    # An archive member whose header has an empty name.
    obj_data = rich(p(d, 'a.o'))
    os.unlink(p(d, 'a.o'))
    nameless = elfgen.archive([('a.o', obj_data, 0)]).replace(b'a.o/', b'\0   ',
                                                            1)
    for name, data, args, message in [
            ('huge.o', huge, [], 'strip:huge.o[.data]: File truncated\n'),
            ('huge64.o', huge64, [], 'strip:huge64.o[.data]: File truncated\n'),
            ('rel.o', rel_outside, ['--strip-unneeded'],
             'strip: rel.o: File truncated\n'),
            ('nameless.a', nameless, [], 'strip:nameless.a: Malformed archive\n')]:
        write(p(d, name), data)
        expect(strip(d, *args, name), ('', message, 1), name)
        expect(read(p(d, name)), data, name)
        expect(sorted(os.listdir(d)), [name], name)
        os.unlink(p(d, name))
    peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    expect(peak_kib < 1024 * 1024, True, peak_kib)

    # A thin archive whose member file is gone is not replaced by an empty
    # one: thin archives are refused.
    rich(p(d, 'a.o'))
    expect(run('bale', ['rcT', 'thin.a', 'a.o'], d), ('', '', 0))
    os.unlink(p(d, 'a.o'))
    before = read(p(d, 'thin.a'))
    expect(strip(d, 'thin.a'),
           ('', 'strip: thin.a: cannot strip a thin archive; strip the files '
            'it names instead\n', 1))
    expect((read(p(d, 'thin.a')), sorted(os.listdir(d))), (before, ['thin.a']))


COMMENTED = '\t.text\n\t.globl f\nf:\tnop\n\t.section .comment\n\t.string "hi"\n'
ENTRY64 = '\t.text\n\t.globl _start\n_start:\tnop\n'


def messages_name_the_users_files(d):
    """While strip works on scratch files, every message, the library's
    among them, names the file the user gave, or archive(member), and
    gives the cause; a section running past the end of its input is told as
    the input's; an S-record header names the user's file, not the scratch
    file it was written as."""
    asm(d, 'good.o', COMMENTED)
    sound = read(p(d, 'good.o'))
    # The .comment section's name lies outside the section name table.
    write(p(d, 'bad.o'), patched_section(sound, '.comment', 0, 0x7fff))
    expect(run('bale', ['rc', 'lib.a', 'bad.o', 'good.o'], d)[2], 0)
    expect(run('bale', ['rc', 'l.a', 'good.o'], d)[2], 0)
    # A .comment that claims nearly 4 GiB of a file of a few hundred bytes.
    write(p(d, 'long.o'), patched_section(sound, '.comment', 20, 0xfffffffe))
    # A 64-bit object whose entry needs more than 32 bits.
    asm(d, 'e64.o', ENTRY64, '-a64')
    wide = bytearray(read(p(d, 'e64.o')))
    wide[24:32] = struct.pack('>Q', 0x100000000)
    write(p(d, 'c.o'), bytes(wide))
    bad_name = "KODO: %s: invalid string offset 32767 >= 53 for section `'\n"
    unknown = ('strip:%s(bad.o): Unable to recognise the format of file: '
               'File format not recognized\n')
    for args, err, status, made in [
            (['-g', '-o', 'out.a', 'lib.a'],
             (bad_name % 'lib.a(bad.o)') * 2 + unknown % 'lib.a' +
             (bad_name % 'out.a(bad.o)') * 2, 0, ['out.a']),
            (['-g', 'lib.a'], (bad_name % 'lib.a(bad.o)') * 2 +
             unknown % 'lib.a' + (bad_name % 'lib.a(bad.o)') * 2, 0, []),
            (['-O', 'srec', 'c.o'],
             'KODO: c.o: start address 0x0000000100000000 does not fit in 32 '
             'bits\nstrip:c.o: Bad value\n', 1, []),
            (['-o', 'so.out', 'long.o'],
             'strip:long.o[.comment]: File truncated\n', 1, []),
            # Tektronix hex has no archives; a member alone leaves its
            # .comment out of the image.
            (['-O', 'tekhex', '-o', 't.a', 'l.a'],
             'strip:t.a: Invalid operation\n', 1, []),
            (['-O', 'tekhex', '-o', 't.o', 'good.o'], '', 0, ['t.o'])]:
        before = {n: read(p(d, n)) for n in os.listdir(d)}
        expect(strip(d, *args), ('', err, status), args)
        expect(sorted(os.listdir(d)), sorted(list(before) + made), args)
        for name in made:
            os.unlink(p(d, name))
        for name, data in before.items():
            write(p(d, name), data)
    # Two in-place copies to S-records are the same file, whose header
    # record holds the name the user gave.
    copies = []
    for _ in range(2):
        write(p(d, 'g.o'), sound)
        expect(strip(d, '-O', 'srec', 'g.o'), ('', '', 0))
        copies.append(read(p(d, 'g.o')))
    header = copies[0].split(b'\r\n')[0]
    expect((copies[0] == copies[1], bytes.fromhex(header[8:-2].decode())),
           (True, b'g.o'))


def byte_order_change(d):
    """Another byte order is refused file by file: no output is written or
    left, the inputs stay as they were, the other files are still done."""
    refused = 'strip: Unable to change endianness of input file(s)\n'
    rich(p(d, 'a.o'))
    rich(p(d, 'b.o'))
    expect(run('bale', ['rc', 'lib.a', 'a.o'], d), ('', '', 0))
    before = {n: read(p(d, n)) for n in ('a.o', 'b.o', 'lib.a')}
    for args, messages in ((['a.o', 'lib.a'], 2), (['-o', 'out.o', 'a.o'], 1)):
        expect(strip(d, '-O', 'elf32-powerpcle', *args),
               ('', refused * messages, 1), args)
        expect(sorted(os.listdir(d)), sorted(before), args)
        expect({n: read(p(d, n)) for n in before}, before, args)
    expect(strip(d, '-O', 'elf32-powerpcle', 'a.o', '-O', 'elf32-powerpc',
                 'b.o'), ('', '', 0))
    expect(symbols(p(d, 'b.o')), [])


def archives(d):
    rich(p(d, 'a.o'))
    write(p(d, 'notes.txt'), 'text member\n')
    expect(run('bale', ['rc', 'lib.a', 'a.o', 'notes.txt', 'a.o'], d),
           ('', '', 0))
    expect(strip(d, '-S', 'lib.a'),
           ('', 'strip:lib.a(notes.txt): Unable to recognise the format of '
            'file: File format not recognized\n', 0))
    _, armap, members = parse_archive(read(p(d, 'lib.a')))
    expect([m.name for m in members], ['a.o', 'notes.txt', 'a.o'])
    expect(members[1].data, b'text member\n')
    for m in (members[0], members[2]):
        e = ELFFile(io.BytesIO(m.data))
        expect(e.get_section_by_name('.debug_info'), None)
    expect(sorted(x[0] for x in armap), ['keep_me', 'keep_me', 'main', 'main'])
    # The verbose lines name the files the user named, never the scratch
    # files the copy writes first.
    out, err, status = strip(d, '-v', 'lib.a')
    copies = ["copy from `lib.a(%s)' [%s] to `lib.a(%s)' [%s]\n" % (m, t, m, t)
              for m, t in (('a.o', 'elf32-powerpc'), ('notes.txt', 'unknown'), ('a.o', 'elf32-powerpc'))]
    expect((status, out), (0, ''.join(copies)))
    expect(strip(d, '-v', '-o', 'out.a', 'lib.a')[0], ''.join(c.replace('to `lib.a', 'to `out.a') for c in copies))
    expect(strip(d, '-v', 'a.o')[0], "copy from `a.o' [elf32-powerpc] to `a.o' [elf32-powerpc]\n")
    os.unlink(p(d, 'out.a'))
    expect(sorted(os.listdir(d)), ['a.o', 'lib.a', 'notes.txt'])


def asm(d, name, source, *flags):
    write(p(d, name[:-2] + '.s'), source)
    expect(run('anvil', list(flags) + ['-o', name, name[:-2] + '.s'], d),
           ('', '', 0), name)


UNIQUE = """\t.section .rodata.u,"aG",@progbits,u,comdat
\t.globl u
\t.type u, @gnu_unique_object
u:\t.long 1
"""
IFUNC = "\t.text\n\t.globl g\n\t.type g, @gnu_indirect_function\ng:\tblr\n"
PLAIN = "\t.text\n\t.globl _start\n_start:\tbl g\n\tli 0,1\n\tsc\n"


def header_identity(d):
    """A strip keeps the identity bytes of its input's header, the OS ABI
    and its version among them, for every kind of file; an output with
    unique or indirect-function symbols is GNU/Linux's (OS ABI 3)."""
    asm(d, 'u.o', UNIQUE)
    asm(d, 'i.o', IFUNC)
    asm(d, 'plain.o', PLAIN)
    asm(d, 'le.o', PLAIN.replace('bl g', 'nop'), '-mlittle')
    asm(d, 'b64.o', PLAIN.replace('bl g', 'nop'), '-a64')
    expect(run('lnk', ['-o', 'iprog', 'plain.o', 'i.o'], d), ('', '', 0))
    expect(run('lnk', ['-shared', '-o', 'u.so', 'u.o'], d), ('', '', 0))
    # Another OS ABI and an ABI version: kept as they are.
    data = bytearray(read(p(d, 'plain.o')))
    data[7:9] = b'\x09\x01'
    write(p(d, 'abi.o'), bytes(data))
    expect(run('bale', ['rc', 'lib.a', 'u.o', 'plain.o', 'i.o'], d),
           ('', '', 0))
    ident = {n: read(p(d, n))[:16] for n in
             ('u.o', 'i.o', 'plain.o', 'le.o', 'b64.o', 'iprog', 'u.so',
              'abi.o')}
    expect([ident[n][7] for n in ('u.o', 'i.o', 'iprog', 'abi.o')],
           [3, 0, 3, 9])
    # The copies whose OS ABI is not the input's: an indirect function
    # kept, and the unique symbol of a shared object whose symbol table
    # stays.
    changed = {('i.o', '-g'): 3, ('i.o', '--strip-unneeded'): 3,
               ('u.so', '-g'): 3}
    for name in ident:
        for opts in ([], ['-g'], ['--strip-unneeded']):
            expect(strip(d, *opts, '-o', 'out', name), ('', '', 0),
                   (name, opts))
            want = bytearray(ident[name])
            want[7] = changed.get((name, ''.join(opts)), want[7])
            expect(read(p(d, 'out'))[:16], bytes(want), (name, opts))
    # Members of an archive.
    for opts in ([], ['-g']):
        expect(strip(d, *opts, '-o', 'out.a', 'lib.a'), ('', '', 0), opts)
        members = parse_archive(read(p(d, 'out.a')))[2]
        expect([m.data[7] for m in members], [3, 0, 0 if not opts else 3],
               opts)


def shared_object_values(d):
    """strip -g of a shared object keeps every value of its symbol table,
    an address as it was."""
    asm(d, 'sv.o', '.text\n.globl f\nf: blr\n.data\n.globl d\nd: .long 1\n')
    expect(run('lnk', ['-shared', '-o', 'sv.so', 'sv.o'], d), ('', '', 0))
    expect(strip(d, '-g', '-o', 'sv2.so', 'sv.so'), ('', '', 0))

    def values(name):
        t = elf(p(d, name)).get_section_by_name('.symtab')
        return sorted((s.name, s['st_value']) for s in t.iter_symbols())
    before = values('sv.so')
    expect([v for n, v in before if n == 'f'] + [v for n, v in before if n == 'd'], [0x164, 0x101c0])
    expect(values('sv2.so'), before)


def info_without_scratch_file(d):
    """The target matrix of strip --info and inspex -i when its probe's
    scratch file cannot be made (no descriptor left; as root, a TMPDIR
    without a free inode): a message, status 1, no signal."""
    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))
    full = p(d, 'full')
    os.mkdir(full)
    # A file system of one inode, its root: no file can be made in it.
    no_inodes = ['unshare', '-m', '--propagation', 'private', 'sh', '-c',
                 'mount -t tmpfs -o nr_inodes=1,size=64k none "$0" || exit 99; TMPDIR="$0" exec "$@"', full]
    runs = [([], few_descriptors, 'Too many open files')]
    if os.geteuid() == 0 and subprocess.run(['unshare', '-m', 'true'], stderr=subprocess.DEVNULL).returncode == 0:
        runs.append((no_inodes, None, 'No space left on device'))
    for prefix, limit, cause in runs:
        for argv in (['strip', '--info'], ['inspex', '-i']):
            r = subprocess.run(prefix + [os.path.join(BIN, argv[0])] + argv[1:], cwd=d, capture_output=True,
                               preexec_fn=limit, timeout=60)
            err = r.stderr.decode().replace(os.path.join(BIN, ''), '')
            expect((r.returncode, err.startswith(argv[0] + ': Cannot create temporary file in '),
                    err.endswith(': %s\n' % cause), err.count('\n')), (1, True, True, 1), (argv, cause, err))
            expect(r.stdout.decode(), 'KODO header file version (VEXA Lathe) 2.20.51.20100213\n', argv)


def command_line(d):
    out, err, status = strip(d, '--help')
    expect((out.startswith('Usage: strip <option(s)> in-file(s)\n'), err,
            status, 'Report bugs to' in out), (True, '', 0, True))
    for args in ([], ['--nosuch', 'a.o'], ['-K']):
        out, err, status = strip(d, *args)
        expect((out, status, 'Report bugs' in err), ('', 1, False), args)
        expect('Usage: strip <option(s)> in-file(s)\n' in err, True, args)
    out, err, status = strip(d, '--vers')
    expect((out.startswith('VEXA strip '), status), (True, 0))
    out, err, status = strip(d, '--info')
    expect((out.startswith('KODO header file version'), status), (True, 0))
    info_without_scratch_file(d)
    rich(p(d, 'a.o'))
    write(p(d, 'opts'), '--strip-debug')
    expect(strip(d, '@opts', 'a.o'), ('', '', 0))
    expect('main' in symbols(p(d, 'a.o')), True)


main([corrupt_inputs, messages_name_the_users_files, byte_order_change, symbol_levels, wildcards, symbol_named_by_relocation,
      strip_all_keeps_relocations_of_kept, only_keep_debug, groups,
      remove_section, default_strips_everything_in_place, output_file,
      preserve_dates, failing_files, archives, header_identity, shared_object_values, command_line])
