"""The input files of the symtell and inspex tests, written into a
directory: one rich 32-bit PowerPC object (sections of each kind, symbols of
each binding and type, relocations, stabs), a second small object, an
archive of the two, and a few odd or damaged files."""

import os
import struct

from elfgen import (Obj, archive, R_PPC_ADDR32, R_PPC_ADDR16_LO,
                    R_PPC_ADDR16_HA, R_PPC_REL24, EM_PPC64)


def words(*values):
    return b''.join(struct.pack('>I', v) for v in values)


TEXT = words(
    0x9421fff0,  # 0x00 main: stwu r1,-16(r1)
    0x7c0802a6,  # 0x04 mflr r0
    0x48000015,  # 0x08 bl helper (0x1c)
    0x48000001,  # 0x0c bl ext_func (relocated)
    0x3c600000,  # 0x10 lis r3,data_obj@ha
    0x38630000,  # 0x14 addi r3,r3,data_obj@l
    0x4e800020,  # 0x18 blr
    0x38600005,  # 0x1c helper: li r3,5
    0x4e800020,  # 0x20 blr
    0, 0, 0,     # 0x24 twelve zero bytes
    0x60000000,  # 0x30 weak_fn, foo::bar(int): nop
    0x4e800020)  # 0x34 blr


def stab(strx, stype, other, desc, value):
    return struct.pack('>IBBHI', strx, stype, other, desc, value)


def stabs():
    strings = b'\0rich.c\0main:F1\0'
    entries = (stab(0, 0, 0, 3, len(strings))        # unit header
               + stab(1, 0x64, 0, 0, 0)              # SO rich.c
               + stab(8, 0x24, 0, 2, 0)              # FUN main:F1
               + stab(0, 0x44, 0, 3, 8)              # SLINE 3 at +8
               + stab(40, 0x44, 0, 4, 0x10))         # bad string offset
    return entries, strings


def rich_object():
    o = Obj()
    o.section('.text', flags='AX', data=TEXT, align=4)
    o.section('.data', flags='WA', data=words(42, 0), align=4)
    o.section('.rodata', flags='A', data=b'hello\0', align=1)
    o.section('.bss', 'NOBITS', flags='WA', size=16, align=4)
    o.section('.sdata', flags='WA', data=words(7), align=4)
    o.section('.tbss', 'NOBITS', flags='WAT', size=4, align=4)
    o.section('.comment', data=b'\0VEXA test\0', align=1)
    o.section('.note.GNU-stack', align=1)
    entries, strings = stabs()
    o.section('.stab', data=entries, align=4, entsize=12)
    o.section('.stabstr', 'STRTAB', data=strings, align=1)

    o.symbol('rich.c', stype='FILE')
    o.symbol('helper', 0x1c, 8, 'LOCAL', 'FUNC', '.text')
    o.symbol('local_obj', 4, 4, 'LOCAL', 'OBJECT', '.data')
    o.symbol('msg', 0, 6, 'LOCAL', 'OBJECT', '.rodata')
    o.symbol('bss_buf', 0, 16, 'LOCAL', 'OBJECT', '.bss')
    o.symbol('main', 0, 0x1c, 'GLOBAL', 'FUNC', '.text')
    o.symbol('data_obj', 0, 4, 'GLOBAL', 'OBJECT', '.data')
    o.symbol('weak_fn', 0x30, 8, 'WEAK', 'FUNC', '.text')
    o.symbol('_ZN3foo3barEi', 0x30, 8, 'GLOBAL', 'FUNC', '.text')
    o.symbol('weak_ref', 0, 0, 'WEAK', 'NOTYPE', 'UND')
    o.symbol('ext_func', 0, 0, 'GLOBAL', 'NOTYPE', 'UND')
    o.symbol('common_buf', 4, 16, 'GLOBAL', 'OBJECT', 'COMMON')
    o.symbol('abs_sym', 0x1234, 0, 'GLOBAL', 'NOTYPE', 'ABS')
    o.symbol('sdata_var', 0, 4, 'GLOBAL', 'OBJECT', '.sdata')
    o.symbol('tls_var', 0, 4, 'GLOBAL', 'TLS', '.tbss')

    o.rela('.text', 0x0c, R_PPC_REL24, 'ext_func')
    o.rela('.text', 0x12, R_PPC_ADDR16_HA, 'data_obj')
    o.rela('.text', 0x16, R_PPC_ADDR16_LO, 'data_obj')
    o.rela('.data', 0x04, R_PPC_ADDR32, '[.text]', 0x1c)
    return o.build()


def small_object():
    o = Obj()
    o.section('.text', flags='AX',
              data=words(0x48000001,   # bl main (relocated)
                         0x41820008,   # beq 0xc
                         0x4e800020, 0x4e800020), align=4)
    o.symbol('small_fn', 0, 16, 'GLOBAL', 'FUNC', '.text')
    o.symbol('main', 0, 0, 'GLOBAL', 'NOTYPE', 'UND')
    o.rela('.text', 0, R_PPC_REL24, 'main')
    return o.build()


def source_object():
    """Code whose stabs name the absolute source /a/b/c/x.c, lines 8, 20, 22
    and 25 at offsets 0, 4, 8 and 12."""
    strings = b'\0/a/b/c/x.c\0f:F1\0'
    entries = (stab(0, 0, 0, 6, len(strings))
               + stab(1, 0x64, 0, 0, 0)
               + stab(12, 0x24, 0, 1, 0)
               + stab(0, 0x44, 0, 8, 0)
               + stab(0, 0x44, 0, 20, 4)
               + stab(0, 0x44, 0, 22, 8)
               + stab(0, 0x44, 0, 25, 12))
    o = Obj()
    o.section('.text', flags='AX',
              data=words(0x60000000, 0x60000000, 0x60000000, 0x4e800020),
              align=4)
    o.section('.stab', data=entries, align=4, entsize=12)
    o.section('.stabstr', 'STRTAB', data=strings, align=1)
    o.symbol('f', 0, 16, 'GLOBAL', 'FUNC', '.text')
    return o.build()


def uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7f
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def dwarf_object():
    """Code with a DWARF 2 line table: dw.c line 5 at offset 0, line 9 at
    offset 8, the sequence ending at 0x10."""
    abbrev = (uleb(1) + uleb(0x11) + b'\0'            # compile unit, no children
              + uleb(0x03) + uleb(0x08)                # name, string
              + uleb(0x10) + uleb(0x06)                # stmt_list, data4
              + uleb(0x11) + uleb(0x01)                # low_pc, addr
              + uleb(0x12) + uleb(0x01)                # high_pc, addr
              + b'\0\0' + b'\0')
    die = uleb(1) + b'dw.c\0' + struct.pack('>III', 0, 0, 0x10)
    info_body = struct.pack('>HIB', 2, 0, 4) + die
    info = struct.pack('>I', len(info_body)) + info_body
    header_rest = (bytes([1, 1, 0xfb, 14, 13])           # min insn, is_stmt, base, range, opcode base
                   + bytes([0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1])
                   + b'\0'                                 # no directories
                   + b'dw.c\0' + uleb(0) + uleb(0) + uleb(0) + b'\0')
    program = (b'\0' + uleb(5) + b'\x02' + struct.pack('>I', 0)   # set_address 0
               + b'\x03' + bytes([4]) + b'\x01'                   # line 5, copy
               + b'\x02' + uleb(8) + b'\x03' + bytes([4]) + b'\x01'  # +8, line 9, copy
               + b'\x02' + uleb(8) + b'\0' + uleb(1) + b'\x01')   # +8, end_sequence
    line_body = (struct.pack('>HI', 2, len(header_rest)) + header_rest
                 + program)
    line = struct.pack('>I', len(line_body)) + line_body
    o = Obj()
    o.section('.text', flags='AX',
              data=words(0x60000000, 0x60000000, 0x38600001, 0x4e800020),
              align=4)
    o.section('.debug_abbrev', data=abbrev)
    o.section('.debug_info', data=info)
    o.section('.debug_line', data=line)
    o.symbol('dw_fn', 0, 16, 'GLOBAL', 'FUNC', '.text')
    o.symbol('dw_undef', 0, 0, 'GLOBAL', 'NOTYPE', 'UND')
    o.rela('.text', 8, R_PPC_ADDR16_LO, 'dw_undef')
    return o.build()


def source_lines(tag, count):
    return ''.join('%s line %d\n' % (tag, n) for n in range(1, count)) \
        + '%s line %d' % (tag, count)


def shared_object():
    """A shared object loaded at 0x10000: dynamic symbols, two dynamic
    relocations against .data and a dynamic section."""
    o = Obj(etype=3, base=0x10000)
    dynstr = b'\0dyn_fn\0dyn_var\0ext_dyn\0libc.so.1\0libdyn.so\0'
    R_PPC_RELATIVE = 22

    def dynsym(addrs):
        text, data = o.section_index('.text'), o.section_index('.data')
        return (o.sym_entry(0, 0, 0, 'LOCAL', 'NOTYPE', 0)
                + o.sym_entry(1, addrs['.text'], 8, 'GLOBAL', 'FUNC', text)
                + o.sym_entry(8, addrs['.data'], 8, 'GLOBAL', 'OBJECT', data)
                + o.sym_entry(16, 0, 0, 'GLOBAL', 'NOTYPE', 0))

    def rela_dyn(addrs):
        d = addrs['.data']
        return (struct.pack('>IIi', d + 4, (0 << 8) | R_PPC_RELATIVE,
                            addrs['.text'])
                + struct.pack('>IIi', d, (3 << 8) | R_PPC_ADDR32, 0))

    def dynamic(addrs):
        entries = [(1, 24), (14, 34), (5, addrs['.dynstr']),
                   (6, addrs['.dynsym']), (10, len(dynstr)), (11, 16),
                   (7, addrs['.rela.dyn']), (8, 24), (9, 12), (0, 0)]
        return b''.join(struct.pack('>iI', t, v) for t, v in entries)

    o.section('.dynsym', 'DYNSYM', flags='A', data=dynsym, size=64, align=4,
              entsize=16, link='.dynstr', info=1)
    o.section('.dynstr', 'STRTAB', flags='A', data=dynstr, align=1)
    o.section('.rela.dyn', 'RELA', flags='A', data=rela_dyn, size=24, align=4,
              entsize=12, link='.dynsym')
    o.section('.text', flags='AX', data=words(0x38600000, 0x4e800020), align=4)
    o.section('.data', flags='WA', data=bytes(8), align=4)
    o.section('.dynamic', 'DYNAMIC', flags='WA', data=dynamic, size=80,
              align=4, entsize=8, link='.dynstr')
    o.symbol('dyn_fn', 0, 8, 'GLOBAL', 'FUNC', '.text')
    o.symbol('dyn_var', 0, 8, 'GLOBAL', 'OBJECT', '.data')
    o.symbol('ext_dyn', 0, 0, 'GLOBAL', 'NOTYPE', 'UND')
    return o.build()


def wide_object():
    o = Obj(bits=64, machine=EM_PPC64)
    o.section('.text', flags='AX', data=words(0x60000000, 0x4e800020), align=4)
    o.section('.data', flags='WA', data=bytes(8), align=8)
    o.symbol('entry64', 0, 8, 'GLOBAL', 'FUNC', '.text')
    o.symbol('var64', 0, 8, 'GLOBAL', 'OBJECT', '.data')
    o.symbol('undef64', 0, 0, 'GLOBAL', 'NOTYPE', 'UND')
    return o.build()


def nosyms_object(symtab):
    """Without a symbol table, or with one that holds only the null entry."""
    o = Obj()
    o.section('.text', flags='AX', data=words(0x4e800020), align=4)
    o.section_symbols = False
    o.symtab = symtab
    return o.build()


def truncated_object():
    """A valid object whose .data section lies past the end of the file."""
    o = Obj()
    o.section('.text', flags='AX', data=words(0x60000000, 0x4e800020), align=4)
    o.section('.data', flags='WA', data=bytes(64), align=4)
    o.symbol('f', 0, 8, 'GLOBAL', 'FUNC', '.text')
    data = bytearray(o.build())
    # Section header of .data: index 2; point its contents far away.
    shoff = struct.unpack_from('>I', data, 32)[0]
    struct.pack_into('>I', data, shoff + 2 * 40 + 16, 0x100000)
    return bytes(data)


def dups_object():
    """Three local symbols of one name at one address, in three sections:
    sorting must keep them in table order."""
    o = Obj()
    o.section('.text', flags='AX', data=words(0x4e800020), align=4)
    o.section('.data', flags='WA', data=words(1), align=4)
    o.section('.rodata', flags='A', data=words(2), align=4)
    o.symbol('dup', 0, 4, 'LOCAL', 'OBJECT', '.rodata')
    o.symbol('dup', 0, 4, 'LOCAL', 'OBJECT', '.data')
    o.symbol('dup', 0, 4, 'LOCAL', 'FUNC', '.text')
    return o.build()


def fnobj_object():
    """A function and an object at one address of .text; the object's name
    sorts first."""
    o = Obj()
    o.section('.text', flags='AX', data=words(0x38600001, 0x4e800020), align=4)
    o.symbol('buf', 0, 8, 'GLOBAL', 'OBJECT', '.text')
    o.symbol('fn', 0, 8, 'GLOBAL', 'FUNC', '.text')
    return o.build()


def srecord(kind, address, data):
    body = bytes([len(data) + 3]) + struct.pack('>H', address) + data
    checksum = (~sum(body)) & 0xff
    return ('S%d' % kind + body.hex().upper() + '%02X' % checksum + '\n')


def srec_file():
    """Sixteen bytes at 0x100 in S-records, with a header and an end record."""
    return (srecord(0, 0, b'HDR') + srecord(1, 0x100, bytes(range(0x41, 0x51)))
            + srecord(9, 0x100, b'')).encode()


def oversized_object():
    """A 64-bit object whose .data claims almost 2**63 bytes."""
    data = bytearray(wide_object())
    shoff = struct.unpack_from('>Q', data, 40)[0]
    struct.pack_into('>Q', data, shoff + 2 * 64 + 32, 0x7fffffffffff0000)
    return bytes(data)


def zeros_object():
    """Zero runs the disassembly skips or shows, and bytes under an object
    symbol in code."""
    o = Obj()
    # nop, eleven zeros, one non-zero byte, blr, two zeros at the end.
    o.section('.text', flags='AX',
              data=words(0x60000000) + bytes(11) + b'\x01' + words(0x4e800020)
              + bytes(2), align=4)
    # blr, then five zeros at the end.
    o.section('.text.b', flags='AX', data=words(0x4e800020) + bytes(5), align=4)
    o.section('.text.c', flags='AX', data=b'ABCDEFGHIJKLMNOP\x00\x01\x7f~',
              align=4)
    o.symbol('runs', 0, 22, 'GLOBAL', 'FUNC', '.text')
    o.symbol('tail', 0, 9, 'GLOBAL', 'FUNC', '.text.b')
    o.symbol('table', 0, 20, 'GLOBAL', 'OBJECT', '.text.c')
    return o.build()


def big_bss_object():
    """A .bss far larger than the file: 100000 words, then 3 GiB and one
    more symbol after that."""
    o = Obj()
    o.section('.text', flags='AX', data=words(0x4e800020), align=4)
    o.section('.bss', 'NOBITS', flags='WA', size=0xc0000010, align=4)
    o.symbol('big', 0, 400000, 'GLOBAL', 'OBJECT', '.bss')
    o.symbol('after', 0xc0000000, 16, 'GLOBAL', 'OBJECT', '.bss')
    return o.build()


def write_all(directory):
    """Writes every fixture into the directory; returns their paths by name."""
    files = {
        'rich.o': rich_object(),
        'small.o': small_object(),
        'wide.o': wide_object(),
        'oversized.o': oversized_object(),
        'nosyms.o': nosyms_object(False),
        'nullsyms.o': nosyms_object(True),
        'trunc.o': truncated_object(),
        'src.o': source_object(),
        'libdyn.so': shared_object(),
        'dw.o': dwarf_object(),
        'dups.o': dups_object(),
        'fnobj.o': fnobj_object(),
        'zeros.o': zeros_object(),
        'bigbss.o': big_bss_object(),
        'data.srec': srec_file(),
        'empty.o': b'',
        'text.txt': b'this is not an object file\n',
    }
    files['cut.o'] = files['rich.o'][:0x100]
    files['lib.a'] = archive(
        [('rich.o', files['rich.o'], 1700000000),
         ('small.o', files['small.o'], 1700000000)],
        [('main', 0), ('data_obj', 0), ('_ZN3foo3barEi', 0), ('small_fn', 1)])
    files['bad.a'] = archive(
        [('rich.o', files['rich.o'], 1700000000),
         ('junk.txt', b'junk\n', 1700000000)], None)
    # Sources for -S: rich.o names rich.c; src.o names /a/b/c/x.c, found as
    # c/x.c with --prefix and as incl/x.c with -I.  The last line of each has
    # no line end.
    files['rich.c'] = source_lines('rich', 5).encode()
    os.makedirs(os.path.join(directory, 'c'), exist_ok=True)
    os.makedirs(os.path.join(directory, 'incl'), exist_ok=True)
    files['c/x.c'] = source_lines('prefixed', 25).encode()
    files['incl/x.c'] = source_lines('included', 25).encode()
    files['damaged.a'] = archive([('trunc.o', files['trunc.o'], 1700000000)],
                                 None)
    paths = {}
    for name, data in files.items():
        path = os.path.join(directory, name)
        with open(path, 'wb') as f:
            f.write(data)
        paths[name] = path
    return paths


if __name__ == '__main__':
    import sys
    write_all(sys.argv[1] if len(sys.argv) > 1 else '.')
