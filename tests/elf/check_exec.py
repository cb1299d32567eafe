# Checks an executable written by the library with an independent ELF reader.
import sys
from elftools.elf.elffile import ELFFile

with open(sys.argv[1], "rb") as f:
    elf = ELFFile(f)
    assert elf.header.e_type == "ET_EXEC", elf.header.e_type
    assert elf.header.e_machine == "EM_PPC", elf.header.e_machine
    assert elf.header.e_entry == 0x01800100, hex(elf.header.e_entry)
    loads = [s for s in elf.iter_segments() if s.header.p_type == "PT_LOAD"]
    assert len(loads) == 2, len(loads)
    for seg in loads:
        h = seg.header
        assert h.p_align == 0x10000, h.p_align
        assert h.p_offset % h.p_align == h.p_vaddr % h.p_align, (h.p_offset, h.p_vaddr)
    assert loads[0].header.p_offset == 0 and loads[0].header.p_flags == 5
    assert loads[1].header.p_flags == 6 and loads[1].header.p_memsz > loads[1].header.p_filesz
    names = {s.name: s for s in elf.iter_sections()}
    for n, addr in ((".text", 0x01800100), (".data", 0x01810200), (".bss", 0x01810208)):
        assert n in names, n
        assert names[n].header.sh_addr == addr, (n, hex(names[n].header.sh_addr))
    assert names[".bss"].header.sh_type == "SHT_NOBITS"
    assert loads[0].section_in_segment(names[".text"])
    assert loads[1].section_in_segment(names[".data"])
    text = names[".text"].data()
    assert text[:4] == b"\x38\x60\x00\x01", text
    symtab = elf.get_section_by_name(".symtab")
    syms = {s.name: s for s in symtab.iter_symbols()}
    assert syms["_start"].entry.st_value == 0x01800100
    assert syms["_start"].entry.st_info.type == "STT_FUNC"
    assert syms["_start"].entry.st_info.bind == "STB_GLOBAL"
    assert syms["counter"].entry.st_value == 0x01810204
print("ok")
