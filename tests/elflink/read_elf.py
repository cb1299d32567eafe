# Prints what the tests check of a linked file, read with an independent
# ELF reader: the header, program headers, sections, symbols and words.
import sys
from elftools.elf.elffile import ELFFile

with open(sys.argv[1], "rb") as f:
    elf = ELFFile(f)
    print("type", elf.header.e_type)
    print("entry", hex(elf.header.e_entry))
    for seg in elf.iter_segments():
        h = seg.header
        print("phdr", h.p_type, hex(h.p_vaddr), hex(h.p_offset), hex(h.p_filesz), hex(h.p_memsz), h.p_flags)
    for sec in elf.iter_sections():
        h = sec.header
        print("sec", sec.name or "-", h.sh_type, hex(h.sh_addr), hex(h.sh_size))
    symtab = elf.get_section_by_name(".symtab")
    if symtab:
        for s in symtab.iter_symbols():
            if s.name:
                print("sym", s.name, hex(s.entry.st_value), s.entry.st_info.bind, s.entry.st_info.type,
                      s.entry.st_shndx)
    for addr in sys.argv[2:]:
        a = int(addr, 16)
        for sec in elf.iter_sections():
            h = sec.header
            if h.sh_type != "SHT_NOBITS" and h.sh_addr <= a < h.sh_addr + h.sh_size:
                d = sec.data()[a - h.sh_addr:a - h.sh_addr + 4]
                print("word", addr, d.hex())
                break
    if elf.get_section_by_name(".eh_frame") is not None:
        from elftools.dwarf.callframe import CIE, FDE
        for e in elf.get_dwarf_info().EH_CFI_entries():
            if isinstance(e, FDE):
                print("fde", hex(e.header.initial_location), hex(e.header.address_range), e.cie.offset)
            elif isinstance(e, CIE):
                print("cie", e.offset, e.header.augmentation.decode())
    from elftools.elf.relocation import RelocationSection
    for sec in elf.iter_sections():
        if isinstance(sec, RelocationSection):
            st = elf.get_section(sec.header.sh_link)
            for r in sec.iter_relocations():
                s = st.get_symbol(r.entry.r_info_sym)
                name = s.name or (elf.get_section(s.entry.st_shndx).name if s.entry.st_info.type == "STT_SECTION" else "")
                print("rel", sec.name, hex(r.entry.r_offset), r.entry.r_info_type, name, r.entry.r_addend)
    from elftools.elf.dynamic import DynamicSection
    for sec in elf.iter_sections():
        if isinstance(sec, DynamicSection):
            for t in sec.iter_tags():
                extra = ""
                if t.entry.d_tag == "DT_NEEDED":
                    extra = " " + t.needed
                elif t.entry.d_tag == "DT_SONAME":
                    extra = " " + t.soname
                print("dyn", t.entry.d_tag, hex(t.entry.d_val) + extra)
    dynsym = elf.get_section_by_name(".dynsym")
    if dynsym:
        for s in dynsym.iter_symbols():
            if s.name:
                print("dsym", s.name, hex(s.entry.st_value), s.entry.st_info.bind, s.entry.st_info.type,
                      s.entry.st_shndx)
    interp = elf.get_section_by_name(".interp")
    if interp:
        print("interp", interp.data().rstrip(b"\0").decode())
    h = elf.get_section_by_name(".hash")
    if h:
        d = h.data()
        import struct
        nb, nc = struct.unpack(">II" if elf.little_endian is False else "<II", d[:8])
        print("hash", nb, nc, len(d))
    from elftools.elf.gnuversions import GNUVerDefSection, GNUVerNeedSection, GNUVerSymSection
    for sec in elf.iter_sections():
        if isinstance(sec, GNUVerDefSection):
            for vd, auxs in sec.iter_versions():
                print("verdef", vd.entry.vd_ndx, vd.entry.vd_flags, " ".join(a.name for a in auxs))
        elif isinstance(sec, GNUVerNeedSection):
            for vn, auxs in sec.iter_versions():
                for a in auxs:
                    print("verneed", vn.name, a.name, a.entry.vna_other)
        elif isinstance(sec, GNUVerSymSection):
            ds = elf.get_section(sec.header.sh_link)
            for i, s in enumerate(ds.iter_symbols()):
                if s.name:
                    print("versym", s.name, sec.get_symbol(i).entry.ndx)
