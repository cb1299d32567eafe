"""Symbols and relocations of assembled objects: which symbols reach the
table with which value, binding and section, and which relocations the
fixups become."""
from anvil_run import Checker, assemble


def syms(obj):
    return {s["name"]: (s["value"], s["bind"], s["section"]) for s in obj["symbols"] if s["name"]}


def main():
    c = Checker()

    r = assemble(".file \"src.c\"\n.text\nf: .long 0\n.globl g\ng: .long 1\n.L5: .long .L5\n"
                 ".data\n.L1: .long .L1\n.long f, g, f+4\n.weak w\n.long w\n.weakref al, tgt\n.long al\n"
                 ".lsym ls, 3\nabsym = 42\n.globl absg\nabsg = 7\n.long undef + 8\nsym = undef + 8\n.long sym\n"
                 ".reloc 4, R_PPC_ADDR32, g+8\n.reloc 0, R_PPC_ADDR16, 2\n")
    c.equal((r.rc, r.stderr), (0, ""), "symbol table: clean run")
    o = r.obj
    c.equal(syms(o), {"src.c": (0, "STB_LOCAL", "SHN_ABS"), "f": (0, "STB_LOCAL", ".text"),
                      "ls": (3, "STB_LOCAL", "SHN_ABS"), "absym": (42, "STB_LOCAL", "SHN_ABS"),
                      "g": (4, "STB_GLOBAL", ".text"), "w": (0, "STB_WEAK", "SHN_UNDEF"),
                      "tgt": (0, "STB_WEAK", "SHN_UNDEF"), "absg": (7, "STB_GLOBAL", "SHN_ABS"),
                      "undef": (0, "STB_GLOBAL", "SHN_UNDEF")},
            "symbol table: names, values, bindings, sections")
    c.equal([s["type"] for s in o["symbols"] if s["name"] == "src.c"], ["STT_FILE"], "file symbol type")
    c.equal(o["symbols"][1]["name"], "src.c", "the file symbol comes first")
    # Local labels name their section with the offset as addend; global,
    # weak and undefined symbols stay; equates of undefined symbols follow them.
    c.equal(o["relocs"][".text"], [(8, 1, ".text", 8)], "relocations of .text")
    c.equal(o["relocs"][".data"], [(0, 1, ".data", 0), (4, 1, ".text", 0), (8, 1, "g", 0), (12, 1, ".text", 4),
                                   (16, 1, "w", 0), (20, 1, "tgt", 0), (24, 1, "undef", 8), (28, 1, "undef", 8),
                                   (4, 1, "g", 8), (0, 3, "", 2)],
            "relocations of .data (fixups, then .reloc entries in source order)")

    # Relocations are in the order of the subsections.
    r = assemble(".data 2\n.long a\n.data 1\n.long b\n.data 2\n.long c\n")
    c.equal([x[2] for x in r.obj["relocs"][".data"]], ["b", "a", "c"], "subsection order of relocations")
    c.equal([x[0] for x in r.obj["relocs"][".data"]], [0, 4, 8], "subsection offsets of relocations")

    # A label defined after a volatile equate replaces it; earlier uses keep the old value.
    r = assemble(".data\na = 1\n.long a\na:\n.long a\n.globl a\n")
    c.equal(r.obj["sections"][".data"]["data"].hex(), "00000001" + "00000000", "equate then label: bytes")
    c.equal(r.obj["relocs"][".data"], [(4, 1, "a", 0)], "equate then label: the global label is named")
    c.equal(syms(r.obj)["a"], (4, "STB_GLOBAL", ".data"), "equate then label: symbol")

    # Common symbols.
    r = assemble(".comm c, 4\n.comm c, 8\n.data\n.long c\n")
    c.equal([l for l in r.stderr.splitlines()[1:]],
            ["in.s:2: Warning: size of \"c\" is already 4; not changing to 8"], "common size kept")
    c.equal(syms(r.obj)["c"][1:], ("STB_GLOBAL", "SHN_COMMON"), "common symbol")

    # -L keeps local labels; --strip-local-absolute drops local absolute symbols.
    r = assemble(".data\n.L1: .long 0\nx = 3\n", args=["-L"])
    c.check(".L1" in syms(r.obj), "-L keeps .L1")
    r = assemble(".data\n.L1: .long 0\nx = 3\n.globl y\ny = 4\n", args=["--strip-local-absolute"])
    c.equal(sorted(syms(r.obj)), ["y"], "--strip-local-absolute")

    # --defsym symbols are absolute, the first of two wins, the source may redefine them.
    r = assemble(".data\n.long X\nX = 5\n.long X\n", args=["--defsym", "X=1", "--defsym", "X=2"])
    c.equal(r.obj["sections"][".data"]["data"].hex(), "0000000100000005", "--defsym values")
    r = assemble(".data\n.long Y\n", args=["--defsym", "Y=0x10"])
    c.equal(r.obj["sections"][".data"]["data"].hex(), "00000010", "--defsym with a hexadecimal value")

    # Sections made by .section keep their flags; .bss space has no contents.
    r = assemble(".section .rodata, \"a\"\n.long 1\n.section .bss\n.space 100\n.section .stuff\n.byte 1\n")
    sec = r.obj["sections"]
    c.equal((sec[".bss"]["type"], sec[".bss"]["size"]), ("SHT_NOBITS", 100), ".space in .bss")
    c.equal((sec[".rodata"]["flags"], sec[".rodata"]["data"].hex()), (2, "00000001"), ".rodata")
    c.equal(sec[".stuff"]["data"].hex(), "01", "a section without flags")

    # .linkonce sets the duplicate rule on the current section.
    r = assemble(".section .text.f, \"ax\"\n.linkonce same_size\n.long 1\n.linkonce bogus\n")
    # ELF cannot mark link-once sections (groups do that), so it warns.
    c.equal(r.stderr.splitlines()[1:], ["in.s:2: Warning: .linkonce is not supported for this object file format",
                                        "in.s:4: Warning: unrecognized .linkonce type `bogus'",
                                        "in.s:4: Warning: .linkonce is not supported for this object file format"],
            ".linkonce messages")

    # --execstack and --noexecstack mark the stack note.
    for option, flags in (("--execstack", 4), ("--noexecstack", 0)):
        r = assemble(".data\n", args=[option])
        c.equal(r.obj["sections"][".note.GNU-stack"]["flags"], flags, option)

    # Object attributes written to .gnu.attributes: the lengths of the
    # section, of the vendor's part and of the file's attributes count the
    # bytes of a value that needs two ULEB128 bytes.
    for line, want in ((".gnu_attribute 4, 1", "41000000 0f676e7500 0100000007 0401"),
                       (".gnu_attribute 4, 128", "41000000 10676e7500 0100000008 048001")):
        r = assemble(line + "\n")
        c.equal((r.rc, r.stderr), (0, ""), line + ": clean run")
        if r.obj:
            c.equal(r.obj["sections"][".gnu.attributes"]["data"].hex(), want.replace(" ", ""), line)
    c.finish()


if __name__ == "__main__":
    main()
