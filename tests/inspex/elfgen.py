"""Small writer of ELF objects and `!<arch>` archives for the dumper and
lister tests: every byte comes from here, so a test shows the input it
reads."""

import struct

SHT = {'NULL': 0, 'PROGBITS': 1, 'SYMTAB': 2, 'STRTAB': 3, 'RELA': 4,
       'HASH': 5, 'DYNAMIC': 6, 'NOTE': 7, 'NOBITS': 8, 'REL': 9,
       'DYNSYM': 11, 'GROUP': 17}
STB = {'LOCAL': 0, 'GLOBAL': 1, 'WEAK': 2, 'UNIQUE': 10}
STT = {'NOTYPE': 0, 'OBJECT': 1, 'FUNC': 2, 'SECTION': 3, 'FILE': 4,
       'COMMON': 5, 'TLS': 6}
SHN_UNDEF, SHN_ABS, SHN_COMMON = 0, 0xfff1, 0xfff2

# Section flag letters as assemblers write them.
SHF = {'W': 0x1, 'A': 0x2, 'X': 0x4, 'M': 0x10, 'S': 0x20, 'G': 0x200,
       'T': 0x400}

# 32-bit PowerPC relocation numbers used by the tests.
R_PPC_ADDR32, R_PPC_ADDR16_LO, R_PPC_ADDR16_HA, R_PPC_REL24 = 1, 4, 6, 10

EM_PPC, EM_PPC64 = 20, 21


class Section:
    def __init__(self, name, stype, flags, data, addr, align, entsize, size,
                 link, info):
        self.name, self.type, self.flags = name, stype, flags
        self.data, self.addr, self.align = data, addr, align
        self.entsize, self.size = entsize, size
        self.link, self.info = link, info
        self.relocs = []


class Obj:
    """One ELF file: sections in the order given, each followed by its
    relocation section, then .symtab, .strtab and .shstrtab."""

    def __init__(self, bits=32, big=True, machine=EM_PPC, etype=1, flags=0,
                 entry=0, base=None):
        """base: lay the file out as one loaded image at that address (every
        allocated section's address is base plus its file offset) with a
        PT_LOAD program header and, when there is a .dynamic, a PT_DYNAMIC."""
        self.bits, self.big, self.machine = bits, big, machine
        self.etype, self.flags, self.entry = etype, flags, entry
        self.base = base
        self.sections = []
        self.symbols = []
        self.section_symbols = True
        self.symtab = True

    def section(self, name, stype='PROGBITS', flags='', data=b'', addr=0,
                align=1, entsize=0, size=None, link=None, info=0):
        """data may be a function of the section addresses (by name), called
        once the layout is known; then size must be given."""
        f = 0
        for letter in flags:
            f |= SHF[letter]
        s = Section(name, SHT[stype], f, data, addr, align, entsize,
                    len(data) if size is None else size, link, info)
        self.sections.append(s)
        return s

    def symbol(self, name, value=0, size=0, bind='LOCAL', stype='NOTYPE',
               section=None, other=0):
        self.symbols.append((name, value, size, bind, stype, section, other))

    def rela(self, section, offset, rtype, symbol, addend=0):
        self.find(section).relocs.append((offset, rtype, symbol, addend))

    def find(self, name):
        for s in self.sections:
            if s.name == name:
                return s
        raise KeyError(name)

    # --- writing ---------------------------------------------------------

    def _phdr(self, ptype, offset, vaddr, filesz, memsz, flags, align):
        if self.bits == 64:
            return self._p('IIQQQQQQ', ptype, flags, offset, vaddr, vaddr,
                           filesz, memsz, align)
        return self._p('IIIIIIII', ptype, offset, vaddr, vaddr, filesz, memsz,
                       flags, align)

    def sym_entry(self, name_offset, value, size, bind, stype, shndx):
        """One file-form symbol, for tables the caller builds itself."""
        info = (STB[bind] << 4) | STT[stype]
        if self.bits == 64:
            return self._p('IBBHQQ', name_offset, info, 0, shndx, value, size)
        return self._p('IIIBBH', name_offset, value, size, info, 0, shndx)

    def section_index(self, name):
        """ELF index of a section as build() numbers them."""
        n = 1
        for s in self.sections:
            if s.name == name:
                return n
            n += 2 if s.relocs else 1
        raise KeyError(name)

    def _p(self, fmt, *values):
        return struct.pack(('>' if self.big else '<') + fmt, *values)

    def build(self):
        wide = self.bits == 64
        names = [''] + [s.name for s in self.sections]
        all_sections = []
        for s in self.sections:
            all_sections.append(s)
            if s.relocs:
                r = Section('.rela' + s.name, SHT['RELA'], 0, b'', 0,
                            8 if wide else 4, 24 if wide else 12, 0,
                            '.symtab', s.name)
                r.target = s
                all_sections.append(r)
        symtab = Section('.symtab', SHT['SYMTAB'], 0, b'', 0, 8 if wide else 4,
                         24 if wide else 16, 0, '.strtab', 0)
        strtab = Section('.strtab', SHT['STRTAB'], 0, b'', 0, 1, 0, 0, None, 0)
        shstrtab = Section('.shstrtab', SHT['STRTAB'], 0, b'', 0, 1, 0, 0,
                           None, 0)
        all_sections += [symtab, strtab, shstrtab] if self.symtab else [shstrtab]
        index = {s.name: i + 1 for i, s in enumerate(all_sections)}

        # Symbols: the null one, a section symbol per section with contents
        # or allocation, then the caller's, locals before globals.
        syms = [('', 0, 0, 'LOCAL', 'NOTYPE', None, 0)]
        given = list(self.symbols)
        files = [s for s in given if s[4] == 'FILE']
        others = [s for s in given if s[4] != 'FILE']
        syms += files
        if self.section_symbols:
            for s in self.sections:
                syms.append(('', 0, 0, 'LOCAL', 'SECTION', s.name, 0))
        syms += [s for s in others if s[3] == 'LOCAL']
        first_global = len(syms)
        syms += [s for s in others if s[3] != 'LOCAL']

        strdata = bytearray(b'\0')
        sym_index = {}
        name_offsets = []
        for i, (name, value, size, bind, stype, sec, other) in enumerate(syms):
            if name:
                name_offsets.append(len(strdata))
                strdata += name.encode() + b'\0'
                sym_index.setdefault(name, i)
            else:
                name_offsets.append(0)
                if stype == 'SECTION':
                    sym_index.setdefault('[' + sec + ']', i)

        def symbol_table(addrs):
            data = bytearray()
            for i, (name, value, size, bind, stype, sec, other) in enumerate(syms):
                if i == 0:
                    shndx = 0
                elif sec is None:
                    shndx = SHN_ABS if stype == 'FILE' else SHN_UNDEF
                elif sec == 'UND':
                    shndx = SHN_UNDEF
                elif sec == 'ABS':
                    shndx = SHN_ABS
                elif sec == 'COMMON':
                    shndx = SHN_COMMON
                else:
                    shndx = index[sec]
                    # A loaded image holds addresses, not section offsets.
                    if self.base is not None:
                        value += addrs[sec]
                info = (STB[bind] << 4) | STT[stype]
                if wide:
                    data += self._p('IBBHQQ', name_offsets[i], info, other,
                                    shndx, value, size)
                else:
                    data += self._p('IIIBBH', name_offsets[i], value, size, info,
                                    other, shndx)
            return bytes(data)

        symdata = symbol_table({}) if self.base is None else None
        if symdata is not None:
            symtab.data, symtab.size = symdata, len(symdata)
        else:
            symtab.data = symbol_table
            symtab.size = len(syms) * (24 if wide else 16)
        symtab.info = first_global
        strtab.data, strtab.size = bytes(strdata), len(strdata)

        for r in all_sections:
            if r.type == SHT['RELA'] and hasattr(r, 'target'):
                data = bytearray()
                for offset, rtype, symbol, addend in r.target.relocs:
                    n = sym_index[symbol] if symbol else 0
                    if wide:
                        data += self._p('QQq', offset, (n << 32) | rtype, addend)
                    else:
                        data += self._p('IIi', offset, (n << 8) | rtype, addend)
                r.data, r.size = bytes(data), len(data)

        shstr = bytearray(b'\0')
        name_off = {}
        for s in all_sections:
            name_off[s.name] = len(shstr)
            shstr += s.name.encode() + b'\0'
        shstrtab.data, shstrtab.size = bytes(shstr), len(shstr)

        ehsize = 64 if wide else 52
        dynamic = any(s.name == '.dynamic' for s in all_sections)
        phnum = 0 if self.base is None else (2 if dynamic else 1)
        phentsize = 56 if wide else 32
        out = bytearray(ehsize + phnum * phentsize)
        offsets = {}
        for s in all_sections:
            align = max(s.align, 1)
            while len(out) % align:
                out += b'\0'
            offsets[s.name] = len(out)
            if self.base is not None and s.flags & SHF['A']:
                s.addr = self.base + len(out)
            if s.type != SHT['NOBITS']:
                out += bytes(s.size) if callable(s.data) else s.data
        addrs = {s.name: s.addr for s in all_sections}
        for s in all_sections:
            if callable(s.data):
                data = s.data(addrs)
                assert len(data) == s.size, s.name
                out[offsets[s.name]:offsets[s.name] + s.size] = data
        if phnum:
            end = max(offsets[s.name] + s.size for s in all_sections
                      if s.flags & SHF['A'])
            phdrs = bytearray(self._phdr(1, 0, self.base, end, end, 7, 0x10000))
            if dynamic:
                d = self.find('.dynamic')
                phdrs += self._phdr(2, offsets['.dynamic'], d.addr, d.size,
                                    d.size, 6, 4)
            out[ehsize:ehsize + len(phdrs)] = phdrs
        while len(out) % (8 if wide else 4):
            out += b'\0'
        shoff = len(out)
        shdrs = bytearray(64 if wide else 40)
        for s in all_sections:
            link = index[s.link] if isinstance(s.link, str) else (s.link or 0)
            info = index[s.info] if isinstance(s.info, str) else s.info
            if wide:
                shdrs += self._p('IIQQQQIIQQ', name_off[s.name], s.type, s.flags,
                                 s.addr, offsets[s.name], s.size, link, info,
                                 s.align, s.entsize)
            else:
                shdrs += self._p('IIIIIIIIII', name_off[s.name], s.type, s.flags,
                                 s.addr, offsets[s.name], s.size, link, info,
                                 s.align, s.entsize)
        out += shdrs

        ident = b'\x7fELF' + bytes([2 if wide else 1, 2 if self.big else 1, 1,
                                    0]) + bytes(8)
        shnum = len(all_sections) + 1
        if wide:
            header = ident + self._p('HHIQQQIHHHHHH', self.etype, self.machine, 1,
                                     self.entry, ehsize if phnum else 0, shoff,
                                     self.flags, ehsize, phentsize, phnum, 64,
                                     shnum, index['.shstrtab'])
        else:
            header = ident + self._p('HHIIIIIHHHHHH', self.etype, self.machine, 1,
                                     self.entry, ehsize if phnum else 0, shoff,
                                     self.flags, ehsize, phentsize, phnum, 40,
                                     shnum, index['.shstrtab'])
        out[0:ehsize] = header
        return bytes(out)


def archive(members, index=None):
    """An `!<arch>` archive.  members: list of (name, bytes, date); index:
    list of (symbol, member number) for the symbol map, or None for no map.
    Members get uid 0, gid 0 and mode 644."""
    def header(name, size, date=0, owner='0', mode='644'):
        h = (name.ljust(16) + str(date).ljust(12) + owner.ljust(6)
             + owner.ljust(6) + mode.ljust(8) + str(size).ljust(10) + '`\n')
        assert len(h) == 60
        return h.encode()

    def padded(data):
        return data + (b'\n' if len(data) % 2 else b'')

    long_names = bytearray()
    member_names = []
    for name, _, _ in members:
        if len(name) > 15:
            member_names.append('/%d' % len(long_names))
            long_names += name.encode() + b'/\n'
        else:
            member_names.append(name + '/')

    head = bytearray(b'!<arch>\n')
    map_size = 0
    if index is not None:
        names = b''.join(s.encode() + b'\0' for s, _ in index)
        map_size = 4 + 4 * len(index) + len(names)
    pos = 8
    if index is not None:
        pos += 60 + map_size + map_size % 2
    if long_names:
        pos += 60 + len(long_names) + len(long_names) % 2
    member_pos = []
    for (name, data, date) in members:
        member_pos.append(pos)
        pos += 60 + len(data) + len(data) % 2
    if index is not None:
        body = struct.pack('>I', len(index))
        body += b''.join(struct.pack('>I', member_pos[m]) for _, m in index)
        body += names
        head += header('/', len(body), mode='0') + padded(body)
    if long_names:
        head += header('//', len(long_names), date='', owner='', mode='') \
            + padded(bytes(long_names))
    for (name, data, date), mname in zip(members, member_names):
        head += header(mname, len(data), date) + padded(data)
    return bytes(head)
