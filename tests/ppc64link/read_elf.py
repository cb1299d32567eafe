# Prints what the link tests check of a linked 64-bit file, read with an
# independent ELF reader: sections, symbols, dynamic entries, dynamic
# relocations, and words ("w:ADDR") or doublewords ("d:ADDR") at addresses.
import sys
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection

with open(sys.argv[1], "rb") as f:
    elf = ELFFile(f)
    print("type", elf.header.e_type)
    for sec in elf.iter_sections():
        h = sec.header
        print("sec", sec.name or "-", h.sh_type, hex(h.sh_addr), hex(h.sh_size))
    for name, tag in ((".symtab", "sym"), (".dynsym", "dynsym")):
        tab = elf.get_section_by_name(name)
        if tab:
            for s in tab.iter_symbols():
                if s.name:
                    print(tag, s.name, hex(s.entry.st_value), s.entry.st_info.bind, s.entry.st_info.type,
                          s.entry.st_shndx)
    dyn = elf.get_section_by_name(".dynamic")
    if dyn:
        for t in dyn.iter_tags():
            print("dyn", t.entry.d_tag, hex(t.entry.d_val))
    for sec in elf.iter_sections():
        if isinstance(sec, RelocationSection) and sec.header.sh_flags & 2:
            symtab = elf.get_section(sec.header.sh_link) if sec.header.sh_link else None
            for r in sec.iter_relocations():
                name = "-"
                if symtab is not None and r.entry.r_info_sym:
                    name = symtab.get_symbol(r.entry.r_info_sym).name
                print("rela", sec.name, hex(r.entry.r_offset), r.entry.r_info_type, name, hex(r.entry.r_addend))
    for arg in sys.argv[2:]:
        kind, addr = arg.split(":")
        a = int(addr, 16)
        n = 4 if kind == "w" else 8
        for sec in elf.iter_sections():
            h = sec.header
            if h.sh_type != "SHT_NOBITS" and h.sh_addr <= a < h.sh_addr + h.sh_size and h.sh_flags & 2:
                print(arg, sec.data()[a - h.sh_addr:a - h.sh_addr + n].hex())
                break
