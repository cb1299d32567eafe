"""XCOFF outputs of lnk and strip read back with inspex and byte by byte:
a link of an ELF caller with an XCOFF callee, read-only and non-loaded
sections converted from ELF and copied again, a read-only section with a
relocation, a relocation that has no XCOFF form, and an ELF program that
calls into an XCOFF object run under qemu-ppc."""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from elftools.elf.elffile import ELFFile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'lnk'))
sys.path.insert(0, HERE)
from lnkutil import BIN, QEMU, check, equal, finish  # noqa: E402


def run(d, program, *args):
    p = subprocess.run([program, *args], executable=os.path.join(BIN, program), cwd=d, capture_output=True,
                       env=dict(os.environ, TZ='UTC'))
    return p.returncode, p.stdout.decode('latin-1'), p.stderr.decode('latin-1')


def write(d, name, data):
    with open(os.path.join(d, name), 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


def read(d, name):
    with open(os.path.join(d, name), 'rb') as f:
        return f.read()


def asm(d, name, source):
    write(d, name[:-2] + '.s', source)
    status, _, err = run(d, 'anvil', '-o', name, name[:-2] + '.s')
    if status != 0 or err:
        raise RuntimeError('anvil %s: %s' % (name, err))


def scn(name, vaddr, size, scnptr, relptr, lnnoptr, nreloc, nlnno, flags, paddr=None):
    return struct.pack('>8sIIIIIIHHI', name, vaddr if paddr is None else paddr, vaddr, size, scnptr, relptr,
                       lnnoptr, nreloc, nlnno, flags)


def csect_sym(name, value, scnum, sclass, scnlen, smtyp, smclas):
    return (name.ljust(8, b'\0') + struct.pack('>IhHBB', value, scnum, 0, sclass, 1)
            + struct.pack('>IIHBBIH', scnlen, 0, 0, smtyp, smclas, 0, 0))


def xfunc_object(with_data):
    """x.o: xfunc (li r3,5; blr) in a PR csect of .text; WITH_DATA adds a
    .data csect holding an R_POS word against xfunc."""
    text = struct.pack('>II', 0x38600005, 0x4e800020)
    nscns = 2 if with_data else 1
    pos = 20 + 40 * nscns
    data = struct.pack('>I', 0)
    relptr = pos + len(text) + (len(data) if with_data else 0)
    symptr = relptr + (10 if with_data else 0)
    syms = csect_sym(b'xfunc', 0, 1, 2, 8, (2 << 3) | 1, 0)
    hdrs = scn(b'.text', 0, 8, pos, 0, 0, 0, 0, 0x20)
    body = text
    if with_data:
        syms += csect_sym(b'xptr', 8, 2, 2, 4, (2 << 3) | 1, 5)
        hdrs += scn(b'.data', 8, 4, pos + 8, relptr, 0, 1, 0, 0x40)
        body += data + struct.pack('>IIBB', 8, 0, 0x1f, 0)
    out = struct.pack('>HHIIIHH', 0x1df, nscns, 0, symptr, len(syms) // 18, 0, 0) + hdrs + body
    assert len(out) == symptr
    return out + syms + struct.pack('>I', 4)


def sections(b):
    """The section headers of an XCOFF image, overflow headers included."""
    nscns, opthdr = struct.unpack('>H', b[2:4])[0], struct.unpack('>H', b[16:18])[0]
    out = []
    for i in range(nscns):
        h = b[20 + opthdr + 40 * i:20 + opthdr + 40 * (i + 1)]
        name = h[:8].rstrip(b'\0').decode()
        paddr, vaddr, size, scnptr, relptr, lnnoptr, nreloc, nlnno, flags = struct.unpack('>IIIIIIHHI', h[8:])
        out.append(dict(name=name, paddr=paddr, vaddr=vaddr, size=size, scnptr=scnptr, relptr=relptr,
                        lnnoptr=lnnoptr, nreloc=nreloc, nlnno=nlnno, flags=flags))
    return out


def check_layout(b, what):
    """The relocations and line numbers of every section end where the
    symbol table starts (without them it follows the contents, rounded up
    to 8), and the string table ends the file."""
    symptr, nsyms = struct.unpack('>II', b[8:16])
    rel_end = 0
    contents_end = max(s['scnptr'] + s['size'] for s in sections(b))
    for s in sections(b):
        overflow = s['flags'] == 0x8000
        if not overflow and s['nreloc'] == 0xffff:
            continue
        n, lines = (s['paddr'], s['vaddr']) if overflow else (s['nreloc'], s['nlnno'])
        if n:
            rel_end = max(rel_end, s['relptr'] + 10 * n)
        if lines:
            rel_end = max(rel_end, s['lnnoptr'] + 6 * lines)
    check(symptr != 0, what + ': a symbol table')
    equal(symptr, rel_end or (contents_end + 7) // 8 * 8, what + ': symbol table right after the relocations')
    strtab = symptr + 18 * nsyms
    check(strtab + 4 <= len(b) and strtab + struct.unpack('>I', b[strtab:strtab + 4])[0] == len(b),
          what + ': string table ends the file')


def section_list(inspex_h):
    """The section names and sizes that inspex -h lists."""
    out = []
    for line in inspex_h.splitlines():
        f = line.split()
        if len(f) >= 7 and f[0].isdigit():
            out.append((f[1], int(f[2], 16)))
    return out


def link_elf_caller_with_xcoff_callee(d):
    write(d, 'x.o', xfunc_object(False))
    write(d, 'x2.o', xfunc_object(True))
    asm(d, 'c.o', '\t.text\n\t.globl _start\n_start:\tbl xfunc\n')
    asm(d, 'd.o', '\t.text\n\t.globl _start\n_start:\tbl xfunc\n\t.data\n\t.long xfunc\n')
    for out, inputs, relocs in (('outc', ['c.o', 'x.o'], 0), ('outd', ['d.o', 'x.o'], 0),
                                ('outr', ['d.o', 'x2.o'], 1)):
        status, _, err = run(d, 'lnk', '--oformat', 'aixcoff-rs6000', '-o', out, *inputs)
        equal((status, err), (0, ''), 'lnk %s' % out)
        b = read(d, out)
        check_layout(b, out)
        equal(sum(s['nreloc'] for s in sections(b)), relocs, out + ': relocation entries')
        status, text, err = run(d, 'inspex', '-t', out)
        equal((status, err), (0, ''), 'inspex -t ' + out)
        check(' xfunc\n' in text, out + ': xfunc in the symbol table:\n' + text)
    status, text, err = run(d, 'inspex', '-r', 'outr')
    equal((status, err), (0, ''), 'inspex -r outr')
    # The data csect is an output section of its own; the addend shows
    # the symbol's address taken away, as XCOFF relocations are read.
    equal(text.split('RELOCATION RECORDS FOR ')[1:], ['[.rw]:\nOFFSET   TYPE              VALUE \n'
                                                       '00000000 R_POS             xfunc+0xfe7fff00\n\n\n'],
          'outr relocations')


def read_only_sections(d):
    asm(d, 'a.o', '\t.text\n\t.globl f\nf:\tblr\n\t.data\nv:\t.long 0x11223344\n\t.section .bss\n\t.space 16\n'
                  '\t.section .comment\n\t.asciz "hello"\n\t.section .rodata\n\t.long 7\n'
                  '\t.section .note.GNU-stack,"",@progbits\n')
    with open(os.path.join(d, 'a.o'), 'rb') as f:
        elf = ELFFile(io.BytesIO(f.read()))
        contents = {s.name[:8]: s.data() for s in elf.iter_sections()
                    if s.name in ('.text', '.data', '.comment', '.rodata')}
    status, _, err = run(d, 'strip', '-O', 'aixcoff-rs6000', '-o', 'ax.o', 'a.o')
    equal((status, err), (0, ''), 'strip -O aixcoff-rs6000')
    b = read(d, 'ax.o')
    hdrs = sections(b)
    status, listing, err = run(d, 'inspex', '-h', 'ax.o')
    equal((status, err), (0, ''), 'inspex -h ax.o')
    listed = section_list(listing)
    equal([n for n, _ in listed], [h['name'] for h in hdrs], 'ax.o: inspex lists every section header')
    equal(listed, [('.text', 4), ('.data', 4), ('.bss', 16), ('.comment', 6), ('.rodata', 4), ('.note.GN', 0)],
          'ax.o sections and sizes')
    equal([h['flags'] for h in hdrs if h['name'] in ('.comment', '.note.GN')], [0x8020, 0x8020],
          'read-only section flags')
    for h in hdrs:
        if h['name'] in contents:
            want = contents[h['name']]
            equal(b[h['scnptr']:h['scnptr'] + len(want)], want, 'ax.o contents of ' + h['name'])
    # Copied again, as XCOFF: the same sections and contents; the sizes
    # are rounded up to the alignment a read section has (inspex shows it).
    align = {f[1]: 1 << int(f[6][3:]) for f in (line.split() for line in listing.splitlines())
             if len(f) >= 7 and f[0].isdigit()}
    status, _, err = run(d, 'strip', '-o', 'ax2.o', 'ax.o')
    equal((status, err), (0, ''), 'strip ax.o')
    b2 = read(d, 'ax2.o')
    hdrs2 = sections(b2)
    equal([(h['name'], h['flags']) for h in hdrs2], [(h['name'], h['flags']) for h in hdrs], 'ax2.o sections')
    for h, h2 in zip(hdrs, hdrs2):
        a = align.get(h['name'], 1)
        equal(h2['size'], (h['size'] + a - 1) // a * a, 'ax2.o size of ' + h['name'])
        if h['scnptr']:
            want = b[h['scnptr']:h['scnptr'] + h['size']].ljust(h2['size'], b'\0')
            equal(b2[h2['scnptr']:h2['scnptr'] + h2['size']], want, 'ax2.o contents of ' + h['name'])


def read_only_section_with_relocation(d):
    """An XCOFF object whose read-only section has a relocation; the count
    is in an overflow header so that the section's header names no other
    section.  strip copies it and every part reads back."""
    text, ro = struct.pack('>I', 0x4e800020), struct.pack('>II', 0, 0x726f2121)
    nscns = 3
    pos = 20 + 40 * nscns
    relptr = pos + len(text) + len(ro)
    symptr = relptr + 10
    hdrs = (scn(b'.text', 0, 4, pos, 0, 0, 0, 0, 0x20)
            + scn(b'.rodat', 0, 8, pos + 4, relptr, 0, 0xffff, 0xffff, 0x8020)
            + scn(b'.rodat', 0, 0, 0, relptr, 0, 2, 2, 0x8000, paddr=1))
    syms = csect_sym(b'f', 0, 1, 2, 4, (2 << 3) | 1, 0)
    body = text + ro + struct.pack('>IIBB', 0, 0, 0x1f, 0)
    out = struct.pack('>HHIIIHH', 0x1df, nscns, 0, symptr, len(syms) // 18, 0, 0) + hdrs + body
    write(d, 'ro.o', out + syms + struct.pack('>I', 4))
    status, _, err = run(d, 'strip', '-g', '-o', 'ro2.o', 'ro.o')
    equal((status, err), (0, ''), 'strip -g ro.o')
    b = read(d, 'ro2.o')
    check_layout(b, 'ro2.o')
    for name in ('ro.o', 'ro2.o'):
        status, text, err = run(d, 'inspex', '-h', '-r', '-s', '-j', '.rodat', name)
        equal((status, err), (0, ''), 'inspex ' + name)
        equal(section_list(text), [('.rodat', 8)], name + ': the read-only section')
        check('00000000 R_POS             f\n' in text, name + ': its relocation:\n' + text)
        check(' 0000 00000000 726f2121 ' in text, name + ': its contents:\n' + text)


def foreign_relocation_refused(d):
    asm(d, 'r.o', '\t.text\n\t.globl f\nf:\tblr\n\t.data\n\t.long f\n')
    status, _, err = run(d, 'strip', '-g', '-O', 'aixcoff-rs6000', '-o', 'rx.o', 'r.o')
    equal((status, err), (1, 'KODO: rx.o: .data: relocation R_PPC_ADDR32 has no XCOFF form\n'
                             'strip:rx.o: Invalid operation\n'), 'strip -g -O aixcoff-rs6000 with a relocation')
    check(not os.path.exists(os.path.join(d, 'rx.o')), 'no rx.o left behind')


def copies_with_auxiliary_entries(d):
    """strip copies an XCOFF object with file, function, block and csect
    auxiliary entries: the indices in them follow the symbols that stay,
    and the copy links again.  A strip that drops local symbols keeps the
    csect symbol of every label it keeps."""
    from e2e_cases import xcoff_object
    write(d, 'hello.o', xcoff_object())
    status, _, err = run(d, 'strip', '-g', '-o', 'hg.o', 'hello.o')
    equal((status, err), (0, ''), 'strip -g hello.o')
    status, text, err = run(d, 'inspex', '-t', 'hg.o')
    equal((status, err), (0, ''), 'inspex -t hg.o')
    lines = text.splitlines()
    at = lines.index('[  2](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 2) 0x00000000 .say_hello')
    equal(lines[at - 2:at], ['[  0](sec  1)(fl 0x00)(ty   0)(scl 107) (nx 1) 0x00000000 .text',
                             'AUX val    24 prmhsh 0 snhsh 0 typ 1 algn 2 clss 0 stb 0 snstb 0'], 'hg.o csect')
    equal(lines[at + 1:at + 3], ['AUX tagndx 0 ttlsiz 0x14 lnnos 238 next 9',
                                 'AUX indx    0 prmhsh 0 snhsh 0 typ 2 algn 0 clss 0 stb 0 snstb 0'],
          'hg.o function and label entries')
    check('[  9](sec  2)(fl 0x00)(ty   0)(scl 107) (nx 1) 0x00000018 .data' in lines, 'hg.o: .data at 9:\n' + text)
    check_layout(read(d, 'hg.o'), 'hg.o')
    status, _, err = run(d, 'lnk', '--oformat', 'aixcoff-rs6000', '-r', '-o', 'hr.o', 'hg.o')
    equal((status, err), (0, ''), 'lnk -r hg.o')
    for opt, csect in (('-x', 2), ('--strip-unneeded', 0)):
        status, _, err = run(d, 'strip', opt, '-o', 'hx.o', 'hello.o')
        equal((status, err), (0, ''), 'strip %s hello.o' % opt)
        status, text, err = run(d, 'inspex', '-t', 'hx.o')
        lines = text.splitlines()
        at = lines.index('[%3d](sec  1)(fl 0x00)(ty   0)(scl 107) (nx 1) 0x00000000 .text' % csect)
        equal(lines[at + 2], '[%3d](sec  1)(fl 0x00)(ty  20)(scl   2) (nx 2) 0x00000000 .say_hello' % (csect + 2),
              'strip %s: the label follows its csect' % opt)
        equal(lines[at + 4], 'AUX indx  %3d prmhsh 0 snhsh 0 typ 2 algn 0 clss 0 stb 0 snstb 0' % csect,
              'strip %s: the label names its csect' % opt)
        check_layout(read(d, 'hx.o'), 'hx.o')
        status, _, err = run(d, 'lnk', '--oformat', 'aixcoff-rs6000', '-r', '-o', 'hxr.o', 'hx.o')
        equal((status, err), (0, ''), 'lnk -r after strip %s' % opt)


def elf_program_calls_xcoff_code(d):
    asm(d, 'p.o', '\t.text\n\t.globl _start\n_start:\tbl xfunc\n\tli 0,1\n\tsc\n')
    status, _, err = run(d, 'lnk', '-o', 'p', 'p.o', 'x.o')
    equal((status, err), (0, ''), 'lnk p')
    with open(os.path.join(d, 'p'), 'rb') as f:
        elf = ELFFile(io.BytesIO(f.read()))
        pr = elf.get_section_by_name('.pr')
        equal(pr['sh_flags'] & 7, 6, '.pr flags: ALLOC and EXECINSTR, not WRITE')
        seg = [s for s in elf.iter_segments() if s['p_type'] == 'PT_LOAD'
               and s['p_vaddr'] <= pr['sh_addr'] < s['p_vaddr'] + s['p_memsz']]
        check(len(seg) == 1 and seg[0]['p_flags'] & 1 and not seg[0]['p_flags'] & 2,
              '.pr lies in a read-only executable segment')
    if check(QEMU is not None, 'qemu-ppc is installed'):
        r = subprocess.run([QEMU, os.path.join(d, 'p')], capture_output=True, timeout=60)
        equal(r.returncode, 5, 'the program returns what xfunc gives')


def main():
    d = tempfile.mkdtemp(prefix='xcoff-outputs-')
    try:
        link_elf_caller_with_xcoff_callee(d)
        read_only_sections(d)
        read_only_section_with_relocation(d)
        foreign_relocation_refused(d)
        copies_with_auxiliary_entries(d)
        elf_program_calls_xcoff_code(d)
    finally:
        shutil.rmtree(d, ignore_errors=True)
    finish()


if __name__ == '__main__':
    main()
