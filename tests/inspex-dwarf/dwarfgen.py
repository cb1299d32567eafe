"""Hand assembly of DWARF debugging sections for the dumper's tests, and
objects carrying them, written through the object-file library by the
build's test tool inspex-dwarf-object."""

import os
import struct
import subprocess

BUILD_DIR = os.environ.get('BUILD_DIR', '')


class B:
    """A growing byte string with the usual DWARF encodings."""

    def __init__(self, big=True):
        self.data = bytearray()
        self.big = big

    def __len__(self):
        return len(self.data)

    def _int(self, value, size):
        value &= (1 << (8 * size)) - 1
        self.data += value.to_bytes(size, 'big' if self.big else 'little')
        return self

    def u8(self, *values):
        for v in values:
            self._int(v, 1)
        return self

    def u16(self, v):
        return self._int(v, 2)

    def u32(self, v):
        return self._int(v, 4)

    def u64(self, v):
        return self._int(v, 8)

    def addr(self, v, size=4):
        return self._int(v, size)

    def uleb(self, v):
        while True:
            byte = v & 0x7f
            v >>= 7
            if v:
                self.data.append(byte | 0x80)
            else:
                self.data.append(byte)
                return self

    def sleb(self, v):
        while True:
            byte = v & 0x7f
            v >>= 7
            done = (v == 0 and not byte & 0x40) or (v == -1 and byte & 0x40)
            self.data.append(byte if done else byte | 0x80)
            if done:
                return self

    def str(self, s):
        self.data += s.encode('latin-1') + b'\0'
        return self

    def raw(self, data):
        self.data += bytes(data)
        return self

    def bytes(self):
        return bytes(self.data)


def unit(body, big=True, dwarf64=False):
    """BODY (bytes) preceded by its initial length."""
    b = B(big)
    if dwarf64:
        b.u32(0xffffffff).u64(len(body))
    else:
        b.u32(len(body))
    return b.raw(body).bytes()


def abbrevs(entries, big=True):
    """One abbreviation set: (number, tag, children, [(attribute, form)])."""
    b = B(big)
    for number, tag, children, attrs in entries:
        b.uleb(number).uleb(tag).u8(1 if children else 0)
        for attribute, form in attrs:
            b.uleb(attribute).uleb(form)
        b.u8(0, 0)
    return b.u8(0).bytes()


def info_unit(body, abbrev_offset=0, addr_size=4, version=2, big=True,
              dwarf64=False):
    """A compilation unit: its header after the length, then BODY."""
    b = B(big).u16(version)
    b._int(abbrev_offset, 8 if dwarf64 else 4)
    b.u8(addr_size)
    return unit(b.bytes() + body, big, dwarf64)


def line_unit(program, dirs=(), files=(), version=2, min_insn=4,
              default_is_stmt=1, line_base=-5, line_range=14, opcode_base=13,
              opcode_lengths=(0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1), big=True,
              dwarf64=False):
    """A line-number program: FILES are (name, dir, time, size)."""
    h = B(big)
    h.u8(min_insn, default_is_stmt).u8(line_base & 0xff).u8(line_range,
                                                            opcode_base)
    h.raw(bytes(opcode_lengths[:max(opcode_base - 1, 0)]))
    for d in dirs:
        h.str(d)
    h.u8(0)
    for name, d, time, size in files:
        h.str(name).uleb(d).uleb(time).uleb(size)
    h.u8(0)
    b = B(big).u16(version)
    b._int(len(h), 8 if dwarf64 else 4)
    return unit(b.bytes() + h.bytes() + program, big, dwarf64)


class Section:
    def __init__(self, name, data, flags='-', address=0):
        self.name, self.data, self.flags = name, bytes(data), flags
        self.address = address


def write_object(path, sections, target='elf32-powerpc', exec_file=False,
                 symbols=(), relocs=()):
    """Writes PATH through the library.  SECTIONS: Section records or
    (name, bytes) pairs; SYMBOLS: (name, section, value); RELOCS: (section,
    offset, bits, symbol or @section, addend)."""
    lines = ['target ' + target]
    if exec_file:
        lines.append('exec')
    for s in sections:
        if not isinstance(s, Section):
            s = Section(*s)
        lines.append('section %s %s %s %#x' % (s.name, s.flags,
                                               s.data.hex() or '-', s.address))
    for name, section, value in symbols:
        lines.append('symbol %s %s %d' % (name, section, value))
    for section, offset, bits, symbol, addend in relocs:
        lines.append('reloc %s %d %d %s %d' % (section, offset, bits, symbol,
                                              addend))
    desc = path + '.desc'
    with open(desc, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    tool = os.path.join(BUILD_DIR, 'tests', 'inspex-dwarf-object')
    subprocess.run([tool, desc, path], check=True)
    os.unlink(desc)


# Codes used by the fixtures.
TAG_compile_unit, TAG_subprogram, TAG_base_type, TAG_variable = 0x11, 0x2e, 0x24, 0x34
TAG_formal_parameter, TAG_imported_module, TAG_lexical_block = 0x05, 0x3a, 0x0b
AT_sibling, AT_location, AT_name, AT_ordering, AT_byte_size = 0x01, 0x02, 0x03, 0x09, 0x0b
AT_stmt_list, AT_low_pc, AT_high_pc, AT_language = 0x10, 0x11, 0x12, 0x13
AT_visibility, AT_import, AT_comp_dir, AT_inline, AT_producer = 0x17, 0x18, 0x1b, 0x20, 0x25
AT_upper_bound, AT_accessibility, AT_calling_convention = 0x2f, 0x32, 0x36
AT_decl_file, AT_decl_line, AT_encoding, AT_external = 0x3a, 0x3b, 0x3e, 0x3f
AT_frame_base, AT_identifier_case, AT_type, AT_virtuality, AT_ranges = 0x40, 0x42, 0x49, 0x4c, 0x55
FORM_addr, FORM_block2, FORM_block4, FORM_data2, FORM_data4 = 0x01, 0x03, 0x04, 0x05, 0x06
FORM_data8, FORM_string, FORM_block, FORM_block1, FORM_data1 = 0x07, 0x08, 0x09, 0x0a, 0x0b
FORM_flag, FORM_sdata, FORM_strp, FORM_udata, FORM_ref_addr = 0x0c, 0x0d, 0x0e, 0x0f, 0x10
FORM_ref1, FORM_ref2, FORM_ref4, FORM_ref8, FORM_ref_udata = 0x11, 0x12, 0x13, 0x14, 0x15
FORM_indirect, FORM_sec_offset, FORM_ref_sig8 = 0x16, 0x17, 0x20
