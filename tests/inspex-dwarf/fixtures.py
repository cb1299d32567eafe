"""The objects of the DWARF display tests: most built from hand-assembled
debugging sections (one small program whose sections all agree with each
other, and objects with the odd and damaged cases of each display), two
assembled from sources."""

import os
import subprocess
import zlib

from dwarfgen import *  # noqa: F401,F403


def cu_abbrevs():
    """The abbreviation set of prog.o."""
    return abbrevs([
        (1, TAG_compile_unit, True, [
            (AT_producer, FORM_strp), (AT_language, FORM_data1),
            (AT_name, FORM_string), (AT_comp_dir, FORM_string),
            (AT_low_pc, FORM_addr), (AT_high_pc, FORM_addr),
            (AT_stmt_list, FORM_data4)]),
        (2, TAG_base_type, False, [
            (AT_byte_size, FORM_data1), (AT_encoding, FORM_data1),
            (AT_name, FORM_string)]),
        (3, TAG_subprogram, True, [
            (AT_external, FORM_flag), (AT_name, FORM_string),
            (AT_decl_file, FORM_data1), (AT_decl_line, FORM_data1),
            (AT_type, FORM_ref4), (AT_low_pc, FORM_addr),
            (AT_high_pc, FORM_addr), (AT_frame_base, FORM_data4)]),
        (4, TAG_variable, False, [
            (AT_name, FORM_string), (AT_type, FORM_ref4),
            (AT_location, FORM_block1)]),
        (5, TAG_formal_parameter, False, [
            (AT_name, FORM_string), (AT_type, FORM_ref4),
            (AT_location, FORM_data4)]),
        (6, TAG_subprogram, True, [
            (AT_name, FORM_string), (AT_low_pc, FORM_addr),
            (AT_high_pc, FORM_addr), (AT_ranges, FORM_data4)]),
    ])


def prog_info():
    """One unit: int; main (frame base from a location list, a parameter
    with a location list, a local on the frame base); helper (no frame
    base, a local on the frame base, its code in a range list)."""
    b = B()
    b.uleb(1).u32(0).u8(1).str('prog.c').str('/src').addr(0x100)
    b.addr(0x140).u32(0)
    int_die = 11 + len(b)
    b.uleb(2).u8(4, 5).str('int')
    b.uleb(3).u8(1).str('main').u8(1, 3).u32(int_die).addr(0x100)
    b.addr(0x120).u32(0)
    b.uleb(5).str('argc').u32(int_die).u32(0x1f)
    b.uleb(4).str('n').u32(int_die).u8(2, 0x91, 0x68)
    b.u8(0)
    b.uleb(6).str('helper').addr(0x120).addr(0x140).u32(0)
    b.uleb(4).str('t').u32(int_die).u8(2, 0x91, 0x6c)
    b.u8(0, 0)
    return info_unit(b.bytes())


def prog_line():
    p = B()
    p.u8(0).uleb(5).u8(2).u32(0x100)       # set_address 0x100
    p.u8(0x15)                             # special: line 3
    p.u8(0x21)                             # special: +4, line 4
    p.u8(4).uleb(2)                        # set_file 2
    p.u8(0x4b)                             # special: +16, line 5
    p.u8(3).sleb(-2).u8(1)                 # advance_line -2, copy
    p.u8(2).uleb(8)                        # advance_pc 32
    p.u8(0).uleb(1).u8(1)                  # end_sequence
    return line_unit(p.bytes(), dirs=('/usr/include',),
                     files=(('prog.c', 0, 0, 0), ('stdio.h', 1, 0, 0)))


def prog_loc():
    b = B()
    # 0x00: main's frame base, relative to the unit's base 0x100.
    b.addr(0).addr(4).u16(1).u8(0x51)
    b.addr(4).addr(0x20).u16(2).u8(0x71, 0x10)
    b.addr(0).addr(0)
    # 0x1f: argc, first in r3 then on the frame.
    b.addr(0xffffffff).addr(0x108)         # base address 0x108
    b.addr(0).addr(8).u16(1).u8(0x53)
    b.addr(8).addr(0x18).u16(2).u8(0x91, 0x70)
    b.addr(0).addr(0)
    return b.bytes()


def prog_ranges():
    b = B()
    b.addr(0x20).addr(0x30).addr(0x34).addr(0x40)
    b.addr(0).addr(0)
    return b.bytes()


def prog_aranges():
    b = B().u16(2).u32(0).u8(4, 0).u32(0)   # header, padded to 16
    b.addr(0x100).addr(0x40).addr(0).addr(0)
    return unit(b.bytes())


def name_table(entries, info_offset=0, info_size=0x60, version=2):
    b = B().u16(version).u32(info_offset).u32(info_size)
    for offset, name in entries:
        b.u32(offset).str(name)
    return unit(b.u32(0).bytes())


def prog_macinfo():
    b = B()
    b.u8(3).uleb(0).uleb(1)                 # start_file prog.c
    b.u8(1).uleb(1).str('DEBUG 1')
    b.u8(3).uleb(2).uleb(2)                 # start_file stdio.h
    b.u8(1).uleb(5).str('EOF (-1)')
    b.u8(4)
    b.u8(2).uleb(9).str('DEBUG')
    b.u8(0xff).uleb(7).str('vendor note')
    b.u8(4).u8(0)
    return b.bytes()


def debug_frame_cie(big=True, addr_size=4):
    """A version 1 CIE: code factor 4, data factor -4, return column 65,
    CFA r1+0."""
    body = B(big).u32(0xffffffff).u8(1).str('').uleb(4).sleb(-4).u8(65)
    body.u8(0x0c).uleb(1).uleb(0)
    while (len(body) + 4) % addr_size:
        body.u8(0)
    return unit(body.bytes(), big)


def prog_frame():
    cie = debug_frame_cie()
    fde = B().u32(0).addr(0x100).addr(0x20)
    fde.u8(0x44)                            # advance_loc 4 (16)
    fde.u8(0x0e).uleb(16)                   # def_cfa_offset 16
    fde.u8(0x9f, 0x02)                      # offset r31 at cfa-8
    fde.u8(0x11).uleb(65).sleb(-1)          # offset_extended_sf r65
    fde.u8(0x02, 0x02)                      # advance_loc1 8
    fde.u8(0x0a)                            # remember_state
    fde.u8(0xdf)                            # restore r31
    fde.u8(0x0d).uleb(31)                   # def_cfa_register r31
    fde.u8(0x41)                            # advance_loc 4
    fde.u8(0x0b)                            # restore_state
    fde.u8(0, 0)
    return cie + unit(fde.bytes())


def prog_sections(big=True):
    return [
        Section('.text', bytes(0x40), 'code'),
        ('.debug_info', prog_info()),
        ('.debug_abbrev', cu_abbrevs()),
        ('.debug_line', prog_line()),
        ('.debug_str', B().str('vexa cc 1.0').bytes()),
        ('.debug_loc', prog_loc()),
        ('.debug_ranges', prog_ranges()),
        ('.debug_aranges', prog_aranges()),
        ('.debug_pubnames', name_table([(0x3d, 'main'), (0x6c, 'helper')])),
        ('.debug_pubtypes', name_table([(0x17, 'int')])),
        ('.debug_macinfo', prog_macinfo()),
        ('.debug_frame', prog_frame()),
    ]


def write_prog(d):
    write_object(os.path.join(d, 'prog.o'), prog_sections())


def write_selection(d):
    """Sections for the selection rules: a linkonce info section, compressed
    sections, and files without any debugging section."""
    info = info_unit(B().uleb(1).str('one.c').bytes())
    ab = abbrevs([(1, TAG_compile_unit, False, [(AT_name, FORM_string)])])
    write_object(os.path.join(d, 'linkonce.o'), [
        ('.gnu.linkonce.wi.one', info), ('.debug_abbrev', ab)])

    def compressed(data):
        return b'ZLIB' + len(data).to_bytes(8, 'big') + zlib.compress(data)
    write_object(os.path.join(d, 'zdebug.o'), [
        ('.zdebug_info', compressed(info)), ('.zdebug_abbrev', compressed(ab))])
    write_object(os.path.join(d, 'badz.o'), [
        ('.zdebug_info', compressed(info)), ('.zdebug_abbrev', b'ZLIB1234')])
    write_object(os.path.join(d, 'nodebug.o'),
                 [Section('.text', bytes(8), 'code')])
    write_object(os.path.join(d, 'noabbrev.o'), [('.debug_info', info)])


def write_reloc(d):
    """low_pc and the line program's address are 0 in the bytes and come
    from relocations against .text symbols."""
    ab = abbrevs([(1, TAG_compile_unit, False, [
        (AT_name, FORM_string), (AT_low_pc, FORM_addr),
        (AT_stmt_list, FORM_data4)])])
    info = info_unit(B().uleb(1).str('r.c').addr(0).u32(0).bytes())
    sections = [Section('.text', bytes(0x40), 'code'), ('.debug_info', info),
                ('.debug_abbrev', ab)]
    symbols = [('start', '.text', 0x20)]
    relocs = [('.debug_info', 16, 32, 'start', 8)]
    for name, exec_file in (('reloc.o', False), ('reloc.x', True)):
        write_object(os.path.join(d, name), sections, exec_file=exec_file,
                     symbols=symbols, relocs=relocs)


def write_targets(d):
    """prog.o's info and frames in little-endian and 64-bit objects."""
    ab = cu_abbrevs()
    le = B(False)
    le.uleb(2).u8(4, 7).str('unsigned int').u8(0)
    info_le = info_unit(le.bytes(), big=False)
    cie_le = debug_frame_cie(big=False)
    fde_le = B(False).u32(0).addr(0x1000).addr(0x10).u8(0x9f, 0x02, 0x41)
    fde_le.u8(0, 0)
    write_object(os.path.join(d, 'le.o'), [
        ('.debug_info', info_le), ('.debug_abbrev', ab),
        ('.debug_frame', cie_le + unit(fde_le.bytes(), big=False))],
        target='elf32-powerpcle')

    b64 = B().uleb(4).str('p').u32(11 + 1 + 2 + 4 + 10).u8(9, 0x03)
    b64.addr(0x10000000, 8).uleb(2).u8(8, 5).str('long').u8(0)
    info64 = info_unit(b64.bytes(), addr_size=8)
    ar = B().u16(2).u32(0).u8(8, 0).u32(0)
    ar.addr(0x10000000, 8).addr(0x80, 8).addr(0, 8).addr(0, 8)
    cie64 = debug_frame_cie(addr_size=8)
    fde64 = B().u32(0).addr(0x10000000, 8).addr(0x80, 8).u8(0x48)
    fde64.u8(0x0e).uleb(112).u8(0x90 | 0x1f).uleb(1)
    while (len(fde64) + 4) % 8:
        fde64.u8(0)
    write_object(os.path.join(d, 'b64.o'), [
        ('.debug_info', info64), ('.debug_abbrev', ab),
        ('.debug_aranges', unit(ar.bytes())),
        ('.debug_frame', cie64 + unit(fde64.bytes()))],
        target='elf64-powerpc')




# --- .debug_info and .debug_abbrev ---------------------------------------------

TAG_imported_unit, TAG_type_unit = 0x3d, 0x41
AT_const_value, AT_data_member_location, AT_signature = 0x1c, 0x38, 0x69


def forms_info():
    """Every form the display reads, and the attributes whose values it
    explains, several values each."""
    ab = abbrevs([
        (1, TAG_compile_unit, True, [
            (AT_name, FORM_string), (AT_language, FORM_data2),
            (AT_identifier_case, FORM_data1), (AT_low_pc, FORM_addr)]),
        (2, TAG_base_type, False, [
            (AT_encoding, FORM_data1), (AT_name, FORM_strp),
            (AT_byte_size, FORM_udata)]),
        (3, TAG_variable, False, [
            (AT_name, FORM_indirect), (AT_location, FORM_indirect),
            (AT_type, FORM_ref1), (AT_sibling, FORM_ref2),
            (AT_decl_line, FORM_ref_udata), (AT_const_value, FORM_sdata)]),
        (4, TAG_subprogram, False, [
            (AT_inline, FORM_data1), (AT_accessibility, FORM_data1),
            (AT_visibility, FORM_data1), (AT_virtuality, FORM_data1),
            (AT_calling_convention, FORM_udata), (AT_ordering, FORM_sdata),
            (AT_identifier_case, FORM_data1)]),
        (5, TAG_variable, False, [
            (AT_const_value, FORM_data8), (AT_location, FORM_data8),
            (AT_upper_bound, FORM_block2), (AT_data_member_location,
                                            FORM_block4),
            (AT_location, FORM_block)]),
        (6, TAG_imported_module, False, [(AT_import, FORM_ref4)]),
        (7, TAG_imported_module, False, [(AT_import, FORM_ref_udata)]),
        (8, TAG_variable, False, [
            (AT_signature, FORM_ref_sig8), (AT_byte_size, FORM_sec_offset),
            (AT_name, FORM_string), (0x3fff, FORM_data1)]),
        (9, 0x5001, False, [(AT_language, FORM_udata),
                            (AT_encoding, FORM_udata)]),
        (10, TAG_variable, False, [(AT_name, FORM_ref_addr),
                                   (AT_external, FORM_flag)]),
    ])
    b = B()
    b.uleb(1).str('forms.c').u16(0x8765).u8(3).addr(0x2000)
    base = 11 + len(b)
    b.uleb(2).u8(0x86).u32(0).uleb(300)
    b.uleb(2).u8(0x90).u32(0x100).uleb(1)
    var = 11 + len(b)
    b.uleb(3).uleb(FORM_string).str('v').uleb(FORM_block1).u8(3, 0x50, 0x93)
    b.u8(4).u8(base - 0).u16(var).uleb(0x1234).sleb(-5)
    for inline, acc, vis, virt, cc, order, case in [
            (0, 1, 1, 0, 1, 0, 0), (1, 2, 2, 1, 2, 1, 1),
            (2, 3, 3, 2, 3, -1, 2), (3, 9, 0, 5, 0x40, 2, 3),
            (7, 0, 4, 9, 0x100, 7, 4)]:
        b.uleb(4).u8(inline, acc, vis, virt).uleb(cc).sleb(order).u8(case)
    b.uleb(5).u64(0x0102030405060708).u64(0x20)
    b.u16(3).u8(0x30, 0x31, 0x22)
    b.u32(2).u8(0x23, 0x08)
    b.uleb(2).u8(0x70, 0x04)
    b.uleb(6).u32(var)
    b.uleb(7).uleb(0x4000)
    b.uleb(8).raw(bytes(range(0xa0, 0xa8))).str('sig').u8(9)
    for lang, enc in [(0x8001, 0), (0x9000, 0x100), (0x10000, 15), (20, 3)]:
        b.uleb(9).uleb(lang).uleb(enc)
    b.uleb(10).u32(var).u8(1)
    b.u8(0)
    return info_unit(b.bytes()), ab


def every_operation():
    """One expression with every operation the decoder knows, then one it
    does not know, after which nothing more is shown."""
    e = B()
    e.u8(0x03).u32(0x10000)                    # addr
    e.u8(0x06)                                 # deref
    e.u8(0x08, 200).u8(0x09, 0xff)             # const1u, const1s
    e.u8(0x0a).u16(60000).u8(0x0b).u16(0x8000)
    e.u8(0x0c).u32(4000000000).u8(0x0d).u32(0xfffffffe)
    e.u8(0x0e).u64(0x100000002).u8(0x0f).u64(0xffffffff00000001)
    e.u8(0x10).uleb(1000).u8(0x11).sleb(-1000)
    e.u8(0x12, 0x13, 0x14).u8(0x15, 2)         # dup drop over pick
    e.raw(range(0x16, 0x23)).u8(0x23).uleb(16)
    e.raw(range(0x24, 0x28)).u8(0x28).u16(0xfffd)
    e.raw(range(0x29, 0x2f)).u8(0x2f).u16(4)
    e.u8(0x30, 0x4f, 0x50, 0x6f, 0x70).sleb(-1).u8(0x8f).sleb(5)
    e.u8(0x90).uleb(100).u8(0x91).sleb(8).u8(0x92).uleb(70).sleb(-2)
    e.u8(0x93).uleb(4).u8(0x94, 4, 0x95, 2, 0x96, 0x97)
    e.u8(0x98).u16(0x10).u8(0x99).u32(0x20).u8(0x9a).u32(0x30)
    e.u8(0x9b, 0x9c, 0x9d).uleb(3).uleb(5)
    e.u8(0x9e).uleb(2).u8(0xaa, 0xbb).u8(0x9f)
    e.raw(range(0xe0, 0xe7)).u8(0xf0)
    e.u8(0xf1, 0x03).u32(0x1234)               # encoded udata4
    e.u8(0xf1, 0x1b).u32(0x100)                # encoded pcrel sdata4
    e.u8(0xf8)
    e.u8(0x01, 0x30, 0x31)                     # unknown: the end
    return e.bytes()


def write_expressions(d):
    ab = abbrevs([(1, TAG_variable, False, [(AT_location, FORM_block2)])])
    expr = every_operation()
    b = B().uleb(1).u16(len(expr)).raw(expr)
    b.uleb(1).u16(2).u8(0xff, 0x30)
    write_object(os.path.join(d, 'expr.o'), [
        ('.debug_info', info_unit(b.bytes(), abbrev_offset=0)),
        ('.debug_abbrev', ab)])


def write_info(d):
    info, ab = forms_info()
    strs = B().str('long double').bytes()
    write_object(os.path.join(d, 'forms.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab), ('.debug_str', strs)])

    # 64-bit units: 8-byte abbreviation offsets, strp offsets and, in
    # version 3, ref_addr values.
    ab64 = abbrevs([(1, TAG_compile_unit, False, [
        (AT_name, FORM_strp), (AT_sibling, FORM_ref_addr),
        (AT_const_value, FORM_data8)])])
    u3 = info_unit(B().uleb(1).u64(4).u64(0x123456789).u64(7).bytes(),
                   version=3, dwarf64=True)
    u2 = info_unit(B().uleb(1).u64(0).u32(0x10).u64(1).bytes(), version=2,
                   dwarf64=True)
    write_object(os.path.join(d, 'dw64.o'), [
        ('.debug_info', u3 + u2), ('.debug_abbrev', ab64),
        ('.debug_str', B().str('abc').str('unit64').bytes())])
    write_object(os.path.join(d, 'nostr.o'), [
        ('.debug_info', u3), ('.debug_abbrev', ab64)])

    # Zero entries: three warnings, then the notice, for the first unit;
    # the padding after the last unit is quiet.
    ab1 = abbrevs([(1, TAG_compile_unit, False, [(AT_name, FORM_string)])])
    first = info_unit(B().uleb(1).str('a.c').u8(0, 0, 0, 0, 0).uleb(1)
                      .str('b.c').bytes())
    last = info_unit(B().uleb(1).str('c.c').u8(0, 0, 0, 0).bytes())
    write_object(os.path.join(d, 'padding.o'), [
        ('.debug_info', first + last), ('.debug_abbrev', ab1)])

    # A version 4 unit is skipped; DW_FORM_sec_offset in a version 3 unit
    # reads nothing; a bad abbreviation offset leaves an empty set, so the
    # next entry names no abbreviation and the display stops.
    ab2 = abbrevs([(1, TAG_compile_unit, False, [
        (AT_stmt_list, FORM_sec_offset), (AT_name, FORM_string)])])
    v4 = info_unit(B().uleb(1).u32(0).str('v4.c').bytes(), version=4)
    v3 = info_unit(B().uleb(1).str('v3.c').bytes(), version=3)
    bad = info_unit(B().uleb(1).str('x.c').bytes(), abbrev_offset=0x1000)
    never = info_unit(B().uleb(1).str('y.c').bytes())
    write_object(os.path.join(d, 'badunits.o'), [
        ('.debug_info', v4 + v3 + bad + never), ('.debug_abbrev', ab2)])

    # A unit whose length runs past the section; one that names a missing
    # abbreviation.
    long_unit = info_unit(B().uleb(1).str('a.c').bytes())
    long_unit = long_unit[:4] + long_unit[4:] + b'\0\0'
    long_unit = (len(long_unit) + 6).to_bytes(4, 'big') + long_unit[4:]
    write_object(os.path.join(d, 'longunit.o'), [
        ('.debug_info', info_unit(B().uleb(1).str('ok.c').bytes())
         + long_unit), ('.debug_abbrev', ab1)])
    write_object(os.path.join(d, 'noabbrevnum.o'), [
        ('.debug_info', info_unit(B().uleb(1).str('a.c').uleb(1)
                                  .str('b.c').uleb(7).u8(0).bytes())),
        ('.debug_abbrev', abbrevs([(1, TAG_compile_unit, True,
                                    [(AT_name, FORM_string)])]))])

    # A type unit: signature and type offset follow the header.
    tu = B().u16(3).u32(0).u8(4).raw(bytes.fromhex('0123456789abcdef'))
    tu.u32(0x19).uleb(1).str('T')
    write_object(os.path.join(d, 'types.o'), [
        ('.debug_types', unit(tu.bytes())),
        ('.debug_abbrev', abbrevs([(1, TAG_type_unit, False,
                                    [(AT_name, FORM_string)])]))])


# --- .debug_line ------------------------------------------------------------------

def one_unit_info():
    """A unit for the displays that need the unit table."""
    ab = abbrevs([(1, TAG_compile_unit, False, [(AT_name, FORM_string)])])
    return info_unit(B().uleb(1).str('u.c').bytes()), ab


def ext(p, sub, payload=b''):
    """An extended line opcode with its length."""
    return p.u8(0).uleb(1 + len(payload)).u8(sub).raw(payload)


def line_programs():
    # Unit 1: no directories, two files, every standard and extended opcode.
    p = B()
    p.u8(0).uleb(5).u8(2).u32(0x1000)       # set_address
    p.u8(3).sleb(10)                        # advance_line 10
    p.u8(13)                                # special 0: line -5
    p.u8(0x4b)                              # special 62: +16, line +1
    p.u8(14)                                # special 1: line -4, a row
    p.u8(1)                                 # copy
    p.u8(2).uleb(3)                         # advance_pc 12
    p.u8(3).sleb(20)                        # advance_line 20
    p.u8(4).uleb(2)                         # set_file 2
    p.u8(5).uleb(7)                         # set_column 7
    p.u8(6, 7, 8)                           # negate_stmt, basic_block,
    p.u8(9).u16(0x100)                      # const_add_pc, fixed_advance_pc
    p.u8(10, 11)                            # prologue_end, epilogue_begin
    p.u8(12).uleb(5)                        # set_isa
    p.u8(1)
    ext(p, 3, B().str('gen.c').uleb(0).uleb(9).uleb(80).bytes())
    ext(p, 4, B().uleb(6).bytes())          # set_discriminator
    ext(p, 0x11)                            # DW_LNE_HP_negate_is_UV_update
    ext(p, 0x20)                            # DW_LNE_HP_define_proc
    ext(p, 0x80, b'\1\2')                   # user defined
    ext(p, 0x7f, b'\0')                     # unknown
    ext(p, 1)                               # end_sequence
    u1 = line_unit(p.bytes(), files=(('main.c', 0, 0, 0),
                                     ('util.c', 0, 1234, 56)))

    # Unit 2, 64-bit format: opcode base 10 makes opcode 10 special; an
    # 8-byte address; a 40-character file name; opcode 9 with its operand
    # count from the header.
    name40 = 'a_very_long_directory_name/' + 'file_name.c'
    name40 = name40[-40:].rjust(40, 'x')
    p = B()
    p.u8(0).uleb(9).u8(2).u64(0x123456789)
    p.u8(10)                                # special 0
    p.u8(9).u16(4)                          # fixed_advance_pc
    p.u8(1)
    p.u8(0).uleb(1).u8(1)
    u2 = line_unit(p.bytes(), dirs=('/usr/src/project',),
                   files=((name40, 1, 0, 0),), opcode_base=10,
                   opcode_lengths=(0, 1, 1, 1, 1, 0, 0, 0, 1), dwarf64=True)

    # Unit 3: an opcode the header gives two operands; a zero-length
    # extended opcode.
    p = B()
    p.u8(13).uleb(1).uleb(0x81)             # unknown standard opcode 13
    p.u8(0, 0)                              # extended, length 0
    p.u8(0).uleb(1).u8(1)
    u3 = line_unit(p.bytes(), dirs=('inc',), files=(('x.h', 1, 0, 0),),
                   opcode_base=14,
                   opcode_lengths=(0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2))
    return u1 + u2 + u3


def write_lines(d):
    info, ab = one_unit_info()
    write_object(os.path.join(d, 'lines.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_line', line_programs())])
    good = line_unit(B().u8(0, 5, 2).u32(0x10).u8(0x14, 0, 1, 1).bytes(),
                     files=(('g.c', 0, 0, 0),))
    v4 = line_unit(B().u8(1).bytes(), version=4)
    write_object(os.path.join(d, 'linever.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_line', good + v4)])
    write_object(os.path.join(d, 'linelong.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_line', good + (1000).to_bytes(4, 'big') + b'\0\2')])
    write_object(os.path.join(d, 'lineonly.o'), [('.debug_line', good)])
    # An extended opcode whose length wraps the offset back to the opcode
    # itself.
    wrap = line_unit(B().u8(0, 5, 2).u32(0x10).u8(1).u8(0).uleb((1 << 64) - 11).u8(0x80).bytes(),
                     files=(('g.c', 0, 0, 0),))
    write_object(os.path.join(d, 'linewrap.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab), ('.debug_line', wrap)])


# --- Tables: aranges, name tables, range and location lists, strings, macros

def two_units(lists):
    """Two units (base addresses 0x1000 and 0x2000) whose subprograms name
    the given lists: LISTS is [(unit, attribute, form, value, has_frame_base)]."""
    ab = abbrevs([
        (1, TAG_compile_unit, True, [(AT_name, FORM_string),
                                     (AT_low_pc, FORM_addr)]),
        (2, TAG_subprogram, True, [(AT_frame_base, FORM_block1)]),
        (3, TAG_subprogram, True, []),
        (4, TAG_variable, False, [(AT_location, FORM_data4)]),
        (5, TAG_lexical_block, False, [(AT_ranges, FORM_data4)]),
    ])
    units = b''
    for u, base in ((0, 0x1000), (1, 0x2000)):
        b = B().uleb(1).str('u%d.c' % u).addr(base)
        for unit_no, attribute, value, frame_base in lists:
            if unit_no != u:
                continue
            if frame_base:
                b.uleb(2).u8(1, 0x51)
            else:
                b.uleb(3)
            b.uleb(4 if attribute == AT_location else 5).u32(value)
            b.u8(0)
        units += info_unit(b.u8(0).bytes())
    return units, ab


def write_tables(d):
    info, ab = one_unit_info()
    # aranges: a good set; one naming no unit; one whose sizes are no
    # power of two, which ends the display.
    good = B().u16(2).u32(0).u8(4, 0).u32(0)
    good.addr(0x1000).addr(0x20).addr(0x1100).addr(8).addr(0).addr(0)
    stray = B().u16(3).u32(0x40).u8(2, 0).u16(0).u16(0x10).u16(4)
    stray.u16(0).u16(0)
    odd = B().u16(2).u32(0).u8(3, 0).u32(0)
    write_object(os.path.join(d, 'aranges.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_aranges', unit(good.bytes()) + unit(stray.bytes())
         + unit(odd.bytes()) + unit(good.bytes()))])
    write_object(os.path.join(d, 'arangesv4.o'), [
        ('.debug_aranges', unit(B().u16(4).u32(0).u8(4, 0).u32(0).bytes()))])

    # Name tables: versions 4 and 5 are skipped with one warning; a set
    # naming no unit.
    write_object(os.path.join(d, 'names.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_pubnames', name_table([(0xb, 'u')], info_size=0x11)
         + name_table([(0xb, 'x')], version=4)
         + name_table([(0xb, 'y')], version=5)
         + name_table([(0x20, 'far'), (0x28, 'farther')], info_offset=0x30))])

    # Range lists named at 0x30 by the first unit and at 0 by the second:
    # shown in the order 0, 0x30, with the hole between them.
    r = B()
    r.addr(0xffffffff).addr(0x3000)          # base address
    r.addr(0x10).addr(0x20).addr(0x30).addr(0x30).addr(0x48).addr(0x40)
    r.addr(0).addr(0)
    r2 = B().addr(0x100).addr(0x180).addr(0).addr(0)
    units, ab2 = two_units([(0, AT_ranges, len(r) + 8, False),
                            (1, AT_ranges, 0, False)])
    write_object(os.path.join(d, 'ranges.o'), [
        ('.debug_info', units), ('.debug_abbrev', ab2),
        ('.debug_ranges', r.bytes() + bytes(8) + r2.bytes())])
    # Lists that start late, one past the end; no lists at all.
    units, ab2 = two_units([(0, AT_ranges, 8, False),
                            (1, AT_ranges, 0x400, False)])
    write_object(os.path.join(d, 'ranges2.o'), [
        ('.debug_info', units), ('.debug_abbrev', ab2),
        ('.debug_ranges', bytes(8) + r2.bytes())])
    write_object(os.path.join(d, 'nolists.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_ranges', bytes(8)), ('.debug_loc', bytes(8))])

    # Location lists: the first unit's two (one without a frame base), the
    # second unit's last one running past the end of the section.
    lo = B()
    lo.addr(0).addr(4).u16(2).u8(0x91, 0x78)         # fbreg -8
    lo.addr(8).addr(8).u16(1).u8(0x51)
    lo.addr(0x10).addr(0xc).u16(1).u8(0x52)
    lo.addr(0).addr(0)
    first_end = len(lo)
    lo.u16(0)                                        # two unused bytes
    second = len(lo)
    lo.addr(0xffffffff).addr(0x5000).addr(0).addr(4).u16(1).u8(0x53)
    lo.addr(0).addr(0)
    third = len(lo)
    lo.addr(0).addr(4).u16(0x30).u8(0x30, 0x31, 0x32, 0x33, 0x34)
    units, ab2 = two_units([(0, AT_location, 0, False),
                            (0, AT_location, second, True),
                            (1, AT_location, third, True)])
    assert first_end == 0x2a
    write_object(os.path.join(d, 'loc.o'), [
        ('.debug_info', units), ('.debug_abbrev', ab2),
        ('.debug_loc', lo.bytes())])
    # Out of order, starting late, one past the end.
    units, ab2 = two_units([(0, AT_location, 0x10, True),
                            (0, AT_location, 0x400, True),
                            (1, AT_location, 0, True)])
    lo2 = B().addr(0).addr(0).u32(0).u32(0).addr(0).addr(4).u16(1).u8(0x50)
    lo2.addr(0).addr(0)
    write_object(os.path.join(d, 'loc2.o'), [
        ('.debug_info', units), ('.debug_abbrev', ab2),
        ('.debug_loc', lo2.bytes())])

    # Strings and macros.
    write_object(os.path.join(d, 'str.o'), [
        ('.debug_str', B().str('main').str('counter\x7f').str('\x01\x80z')
         .bytes())])
    write_object(os.path.join(d, 'empty.o'), [
        ('.debug_info', info), ('.debug_abbrev', ab),
        ('.debug_str', b''), ('.debug_ranges', b''), ('.debug_loc', b''),
        ('.debug_macinfo', b'\0')])


# --- Call-frame information ------------------------------------------------------

def frame_instructions():
    """An FDE program with every instruction the display knows."""
    p = B()
    p.u8(0x41)                              # advance_loc 1 (4)
    p.u8(0x0e).uleb(32)                     # def_cfa_offset 32
    p.u8(0x9f).uleb(2)                      # offset r31, cfa-8
    p.u8(0x05).uleb(30).uleb(3)             # offset_extended r30
    p.u8(0x14).uleb(29).uleb(1)             # val_offset r29
    p.u8(0x07).uleb(3)                      # undefined r3
    p.u8(0x08).uleb(4)                      # same_value r4
    p.u8(0x09).uleb(5).uleb(6)              # register r5 in r6
    p.u8(0x10).uleb(7).uleb(2).u8(0x71, 8)  # expression r7
    p.u8(0x16).uleb(8).uleb(1).u8(0x31)     # val_expression r8
    p.u8(0x02, 2)                           # advance_loc1 2 (8)
    p.u8(0x0a)                              # remember_state
    p.u8(0xdf)                              # restore r31
    p.u8(0x06).uleb(70)                     # restore_extended r70: bad
    p.u8(0x0c).uleb(1).uleb(16)             # def_cfa r1 16
    p.u8(0x12).uleb(1).sleb(-2)             # def_cfa_sf r1 8
    p.u8(0x0d).uleb(31)                     # def_cfa_register r31
    p.u8(0x13).sleb(-4)                     # def_cfa_offset_sf 16
    p.u8(0x03).u16(3)                       # advance_loc2 3 (12)
    p.u8(0x0b)                              # restore_state
    p.u8(0x0b)                              # restore_state: mismatched
    p.u8(0x0f).uleb(3).u8(0x71, 0, 0x06)    # def_cfa_expression
    p.u8(0x01).u32(0x140)                   # set_loc 0x140
    p.u8(0x04).u32(1)                       # advance_loc4 1 (4)
    p.u8(0x1d).u64(1)                       # MIPS_advance_loc8 1 (4)
    p.u8(0x2d)                              # GNU_window_save
    p.u8(0x2e).uleb(16)                     # GNU_args_size 16
    p.u8(0x2f).uleb(9).uleb(2)              # GNU_negative_offset_extended
    p.u8(0x15).uleb(10).sleb(-3)            # val_offset_sf r10
    p.u8(0x11).uleb(5000).sleb(1)           # offset_extended_sf: bad
    p.u8(0x00)                              # nop
    p.u8(0x1c, 0x41)                        # user defined: the rest unshown
    return p.bytes()


def fde(body_after_pointer, pointer, big=True):
    return unit(B(big).u32(pointer).bytes() + body_after_pointer, big)


def write_frames(d):
    cie = debug_frame_cie()
    f1 = fde(B().addr(0x100).addr(0x60).bytes() + frame_instructions(), 0)
    f2 = fde(B().addr(0x200).addr(0x10).u8(0x42, 0x82, 1).bytes(), 0x500)
    f3 = fde(B().addr(0x300).addr(0x10).u8(0x41, 0x17, 0x41).bytes(), 0)
    frame = cie + f1 + f2 + f3 + bytes(4)
    write_object(os.path.join(d, 'frames.o'), [('.debug_frame', frame)])

    # .eh_frame: "zR" with pc-relative 4-byte signed pointers; "zPLR" with
    # a personality pointer and LSDA data; a ZERO terminator.
    cie1 = unit(B().u32(0).u8(1).str('zR').uleb(4).sleb(-4).u8(65)
                .uleb(1).u8(0x1b).u8(0x0c).uleb(1).uleb(0).u8(0).bytes())
    start = len(cie1)
    field = start + 8
    e1 = unit(B().u32(start + 4).u32((0x100 - field) & 0xffffffff).u32(0x20)
              .uleb(0).u8(0x44, 0x0e).uleb(16).u8(0x9f, 1, 0).bytes())
    cie2_at = len(cie1) + len(e1)
    cie2 = unit(B().u32(0).u8(3).str('zPLR').uleb(4).sleb(-4).uleb(65)
                .uleb(7).u8(0x00).u32(0x12345678).u8(0x00).u8(0x00)
                .u8(0x0c).uleb(1).uleb(0).bytes())
    e2_at = cie2_at + len(cie2)
    e2 = unit(B().u32(e2_at + 4 - cie2_at).u32(0x400).u32(0x8).uleb(4)
              .u32(0xcafe).u8(0x48, 0).bytes())
    eh = cie1 + e1 + cie2 + e2 + bytes(4)
    write_object(os.path.join(d, 'eh.o'), [('.eh_frame', eh),
                                           ('""', cie + f3)])

    # A length past the section, augmentation data past its entry,
    # and a CIE pointer outside the section.
    bad_aug = unit(B().u32(0xffffffff).u8(1).str('zR').uleb(4).sleb(-4)
                   .u8(65).uleb(40).u8(0x1b).bytes())
    stray = fde(B().addr(0).addr(4).bytes(), 0x7fffff00)
    long_entry = (0x100).to_bytes(4, 'big') + B().u32(0xffffffff).u8(1)\
        .str('').uleb(1).sleb(1).u8(0).u8(0x0c).uleb(1).uleb(0).bytes()
    write_object(os.path.join(d, 'framebad.o'), [
        ('.debug_frame', bad_aug + stray + long_entry)])


def encoding_frames(base):
    """An .eh_frame to be placed at BASE, with a CIE and an FDE for each
    pointer encoding: pc-relative signed 4 bytes (with a DW_CFA_set_loc and
    an encoded address in an expression), unsigned 4 bytes (wrapping past
    the top of the address space on the way), signed and unsigned 2 bytes;
    data- and text-relative, which have no base here; an absolute pointer
    whose range and advance wrap past the top."""
    rows = [
        # encoding, pointer width, stored value for the field's address,
        # range
        (0x1b, 4, lambda at: 0x1800 - at, 0x20),
        (0x13, 4, lambda at: 0x1840 - at, 0x10),
        (0x1a, 2, lambda at: 0xff00 - at, 0x8),
        (0x12, 2, lambda at: 0x100, 0xc),
        (0x3b, 4, lambda at: -0x10, 0x8),
        (0x22, 2, lambda at: 0x40, 0x8),
        (0x03, 4, lambda at: 0xfffffffc, 0x20),
    ]
    data = b''
    for encoding, width, stored, size in rows:
        cie_at = len(data)
        data += unit(B().u32(0).u8(1).str('zR').uleb(4).sleb(-4).u8(65)
                     .uleb(1).u8(encoding).u8(0x0c).uleb(1).uleb(0).bytes())
        fde_at = len(data)
        b = B().u32(fde_at + 4 - cie_at)
        b._int(stored(base + fde_at + 8), width)._int(size, width).uleb(0)
        if encoding == 0x1b:
            b.u8(0x41, 0x01).u32(0x1810 - (base + fde_at + 4 + len(b)))
            b.u8(0x10, 31, 6, 0xf1, 0x1b)          # expression r31
            b.u32(0x1900 - (base + fde_at + 4 + len(b)))
        data += unit(b.u8(0x42).bytes())
    return data + bytes(4)


def write_encodings(d):
    """The same frames as loaded at their address in an executable, and
    at 0 in an object."""
    data = encoding_frames(0x10000)
    write_object(os.path.join(d, 'ehenc.x'),
                 [Section('.eh_frame', data, 'alloc', 0x10000)],
                 exec_file=True)
    write_object(os.path.join(d, 'ehenc.o'),
                 [Section('.eh_frame', data, 'alloc')])


def assemble(d):
    """cfi.o and sample.o from the sources beside this file; cfi.o linked
    into a program and into a shared object."""
    here = os.path.dirname(os.path.abspath(__file__))
    for name in ('cfi', 'sample'):
        subprocess.run([os.path.join(BUILD_DIR, 'bin', 'anvil'), '-o',
                        os.path.join(d, name + '.o'),
                        os.path.join(here, name + '.s')], check=True)
    lnk = os.path.join(BUILD_DIR, 'bin', 'lnk')
    cfi = os.path.join(d, 'cfi.o')
    subprocess.run([lnk, '--eh-frame-hdr', '-e', 'f', '-o',
                    os.path.join(d, 'cfi'), cfi], check=True)
    subprocess.run([lnk, '-shared', '-o', os.path.join(d, 'cfi.so'), cfi],
                   check=True)


def write_all(d):
    for writer in (write_prog, write_selection, write_reloc, write_targets,
                   write_info, write_expressions, write_lines, write_tables,
                   write_frames, write_encodings, assemble):
        writer(d)
