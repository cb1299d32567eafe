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
