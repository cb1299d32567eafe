"""symtell and inspex on an XCOFF object and an AIX big archive, written
here byte by byte, compared with reviewed text in golden/."""

import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'inspex'))
from harness import Case, check  # noqa: E402

GOLDEN = os.path.join(HERE, 'golden')

C_EXT, C_STAT, C_FILE, C_HIDEXT, C_FCN = 2, 3, 103, 107, 101
XTY_ER, XTY_SD, XTY_LD, XTY_CM = 0, 1, 2, 3
XMC_PR, XMC_RW, XMC_TC, XMC_TC0, XMC_BS = 0, 5, 3, 15, 9


def sym(name, value, scnum, typ, sclass, numaux, strings):
    if len(name) <= 8:
        n = name.encode().ljust(8, b'\0')
    else:
        n = struct.pack('>II', 0, 4 + len(strings[0]))
        strings[0] += name.encode() + b'\0'
    return n + struct.pack('>IhHBB', value, scnum, typ, sclass, numaux)


def csect(scnlen, smtyp, smclas):
    return struct.pack('>IIHBBIH', scnlen, 0, 0, smtyp, smclas, 0, 0)


def fcn(fsize, lnnoptr, endndx):
    return struct.pack('>IIIIH', 0, fsize, lnnoptr, endndx, 0)


def xcoff_object():
    text = bytes.fromhex('7c0802a6 4bfffffd 60000000 80620020 4e800020 00000000'.replace(' ', ''))
    data = bytes.fromhex('00000000 00000010 00000018'.replace(' ', ''))  # .data csect, then T.data
    nscns = 3
    pos = 20 + 28 + 40 * nscns
    text_ptr, data_ptr = pos, pos + len(text)
    rel_ptr = data_ptr + len(data)
    relocs = [(0x04, 15, 0x99, 0x0a),  # bl .ext: R_BR, signed 26 bits
              (0x0e, 13, 0x0f, 0x03),  # lwz r3,T.data(r2): R_TOC
              (0x20, 11, 0x1f, 0x00)]  # the TOC entry: R_POS .data
    data_rel_ptr = rel_ptr + 10 * 2
    lnno_ptr = rel_ptr + 10 * 3
    lines = [(4, 0), (0x04, 2), (0x0c, 3), (0x10, 4)]  # function entry: symbol 4
    sym_ptr = lnno_ptr + 6 * len(lines)
    strings = [b'']
    syms = b''
    syms += sym('.file', 0, -2, 0, C_FILE, 1, strings) + b'hello.c'.ljust(18, b'\0')     # 0
    syms += sym('.text', 0, 1, 0, C_HIDEXT, 1, strings) + csect(len(text), (2 << 3) | XTY_SD, XMC_PR)  # 2
    syms += sym('.say_hello', 0, 1, 0x20, C_EXT, 2, strings) + fcn(0x14, lnno_ptr, 11) + csect(2, XTY_LD, XMC_PR)  # 4
    syms += sym('.bf', 0, 1, 0, C_FCN, 1, strings) + struct.pack('>IHH10x', 0, 10, 0)  # 7
    syms += sym('.ef', 0x14, 1, 0, C_FCN, 1, strings) + struct.pack('>IHH10x', 0, 4, 0)  # 9
    syms += sym('.data', 0x18, 2, 0, C_HIDEXT, 1, strings) + csect(8, (3 << 3) | XTY_SD, XMC_RW)  # 11
    syms += sym('T.data', 0x20, 2, 0, C_HIDEXT, 1, strings) + csect(4, (2 << 3) | XTY_SD, XMC_TC)  # 13
    syms += sym('.ext', 0, 0, 0, C_EXT, 1, strings) + csect(0, XTY_ER, XMC_PR)  # 15
    syms += sym('counter', 0x24, 3, 0, C_EXT, 1, strings) + csect(4, (2 << 3) | XTY_CM, XMC_BS)  # 17
    syms += sym('a_local_helper', 0x10, 1, 0, C_STAT, 0, strings)  # 19
    nsyms = len(syms) // 18
    strtab = struct.pack('>I', 4 + len(strings[0])) + strings[0]

    out = struct.pack('>HHIIIHH', 0x01df, nscns, 0, sym_ptr, nsyms, 28, 0)
    out += struct.pack('>HHIIIIII', 0x010b, 0, len(text), len(data), 4, 0, 0, 0x18)
    def scn(name, vaddr, size, ptr, relptr, lnptr, nrel, nln, flags):
        return name.ljust(8, b'\0') + struct.pack('>IIIIIIHHI', vaddr, vaddr, size, ptr, relptr, lnptr,
                                                   nrel, nln, flags)
    out += scn(b'.text', 0, len(text), text_ptr, rel_ptr, lnno_ptr, 2, len(lines), 0x20)
    out += scn(b'.data', 0x18, len(data), data_ptr, data_rel_ptr, 0, 1, 0, 0x40)
    out += scn(b'.bss', 0x24, 4, 0, 0, 0, 0, 0, 0x80)
    out += text + data
    for vaddr, symndx, size, typ in relocs:
        out += struct.pack('>IIBB', vaddr, symndx, size, typ)
    for a, l in lines:
        out += struct.pack('>IH', a, l)
    assert len(out) == sym_ptr
    return out + syms + strtab


def small_object():
    """An object with one section and one global symbol."""
    data = b'\0\0\0\x2a'
    syms = sym('answer', 0, 1, 0, C_EXT, 1, [b'']) + csect(4, (2 << 3) | XTY_SD, XMC_RW)
    out = struct.pack('>HHIIIHH', 0x01df, 1, 0, 20 + 40 + 4, 2, 0, 0x0005)
    out += b'.data'.ljust(8, b'\0') + struct.pack('>IIIIIIHHI', 0, 0, 4, 60, 0, 0, 0, 0, 0x40)
    return out + data + syms + struct.pack('>I', 4)


def ext_object():
    """The object that defines .ext: one code csect holding a return."""
    syms = sym('.ext', 0, 1, 0, C_EXT, 1, [b'']) + csect(4, (2 << 3) | XTY_SD, XMC_PR)
    out = struct.pack('>HHIIIHH', 0x01df, 1, 0, 20 + 40 + 4, 2, 0, 0)
    out += b'.text'.ljust(8, b'\0') + struct.pack('>IIIIIIHHI', 0, 0, 4, 60, 0, 0, 0, 0, 0x20)
    return out + bytes.fromhex('4e800020') + syms + struct.pack('>I', 4)


# Places the csects of the inputs by storage-mapping class.
LINK_SCRIPT = """SECTIONS
{
  . = 0x10000000;
  .text : { *(.pr) *(.gl) }
  . = 0x20000000;
  .data : { *(.rw) *(.tc0) *(.tc) *(.ds) }
  .bss : { *(.bss) *(.bs) }
}
"""


def aix_archive(members, big=True, index=None):
    """An AIX archive, big or small: members are (name, bytes); INDEX, a
    list of (symbol, member number), makes its 32-bit symbol index."""
    # The widths of an offset (and of a size) and the size of the fixed
    # header, by form.
    off, fixed_len = (20, 128) if big else (12, 68)
    pos = fixed_len
    layout = []
    for name, data in members:
        hdr_len = 3 * off + 52 + len(name) + (len(name) & 1) + 2
        layout.append(pos)
        pos += hdr_len + len(data) + (len(data) & 1)
    mt = pos
    body = b''
    for i, (name, data) in enumerate(members):
        nxt = layout[i + 1] if i + 1 < len(members) else mt
        prv = layout[i - 1] if i else 0
        h = b''.join(s.encode().ljust(w, b' ') for s, w in
                     [(str(len(data)), off), (str(nxt), off), (str(prv), off), ('1262304000', 12),
                      ('0', 12), ('0', 12), ('644', 12), (str(len(name)), 4)])
        body += h + name.encode() + (b'\0' if len(name) & 1 else b'') + b'`\n' + data
        if len(data) & 1:
            body += b'\0'
    names = b''.join(n.encode() + b'\0' for n, _ in members)
    table = (str(len(members)).encode().ljust(off, b' ')
             + b''.join(str(p).encode().ljust(off, b' ') for p in layout) + names)
    mth = b''.join(s.encode().ljust(w, b' ') for s, w in
                   [(str(len(table) + (len(names) & 1)), off), ('0', off), (str(layout[-1]), off),
                    ('0', 12), ('0', 12), ('0', 12), ('0', 12), ('0', 4)]) + b'`\n'
    tail = mth + table + (b'\0' if len(names) & 1 else b'')
    gst = 0
    if index is not None:
        gst = mt + len(tail)
        width = 8 if big else 4
        strings = b''.join(name.encode() + b'\0' for name, _ in index)
        syms = (len(index).to_bytes(width, 'big') + b''.join(layout[m].to_bytes(width, 'big') for _, m in index)
                + strings)
        tail += b''.join(s.encode().ljust(w, b' ') for s, w in
                         [(str(len(syms)), off), ('0', off), (str(mt), off), ('0', 12), ('0', 12), ('0', 12),
                          ('0', 12), ('0', 4)]) + b'`\n' + syms + (b'\0' if len(syms) & 1 else b'')
    # Member table, index, 64-bit index (big only), first and last member;
    # the free list is left zero.
    heads = [str(mt), str(gst)] + (['0'] if big else []) + [str(fixed_len), str(layout[-1])]
    fixed = (b'<bigaf>\n' if big else b'<aiaff>\n') + b''.join(h.encode().ljust(off, b' ') for h in heads)
    return fixed + b'\0' * (fixed_len - len(fixed)) + body + tail


def big_archive(members):
    """A big archive without an index: members are (name, bytes)."""
    return aix_archive(members, big=True)


def main():
    d = tempfile.mkdtemp(prefix='xcoff-')
    obj = xcoff_object()
    with open(os.path.join(d, 'hello.o'), 'wb') as f:
        f.write(obj)
    with open(os.path.join(d, 'libhello.a'), 'wb') as f:
        f.write(big_archive([('hello.o', obj), ('answer.o', small_object())]))
    with open(os.path.join(d, 'ext.o'), 'wb') as f:
        f.write(ext_object())
    with open(os.path.join(d, 'aix.ld'), 'w') as f:
        f.write(LINK_SCRIPT)
    failed = check('symtell', [
        Case('symtell', ['hello.o']),
        Case('symtell_archive', ['-A', 'libhello.a']),
        Case('symtell_sysv_lines', ['-f', 'sysv', '-l', 'hello.o']),
    ], d, GOLDEN)
    failed += check('inspex', [
        Case('inspex_htr', ['-h', '-t', '-r', 'hello.o']),
        Case('inspex_archive', ['-a', '-f', 'libhello.a']),
    ], d, GOLDEN)
    # A link of hello.o and ext.o to an XCOFF executable, then the result.
    failed += check('lnk', [
        Case('lnk', ['--oformat', 'aixcoff-rs6000', '-T', 'aix.ld', '-e', '.say_hello', '-o', 'hello',
                     'hello.o', 'ext.o'], out=''),
    ], d, GOLDEN)
    failed += check('inspex', [
        Case('inspex_linked', ['-h', '-t', '-r', '-s', 'hello']),
    ], d, GOLDEN)
    failed += check('symtell', [
        Case('symtell_linked', ['hello']),
    ], d, GOLDEN)
    print('%d failed' % failed)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
