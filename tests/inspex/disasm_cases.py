"""inspex disassembly: regions at symbols, raw bytes, zero runs, inline
relocations, symbolic branch targets, address limits, -M words, line
numbers and source text."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Case, main  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden')


def cases():
    c = []
    for name, args, files in [
            ('disasm', ['-d'], ['rich.o']),
            ('disasm_relocs', ['-d', '-r'], ['rich.o']),
            ('disasm_relocs_wide', ['-d', '-r', '-w'], ['rich.o']),
            ('disasm_all', ['-D', '-j', '.data', '-j', '.rodata'], ['rich.o']),
            ('disasm_prefix', ['-d', '--prefix-addresses'], ['rich.o']),
            ('disasm_prefix_raw', ['-d', '--prefix-addresses',
                                   '--show-raw-insn'], ['rich.o']),
            ('disasm_no_raw', ['-d', '--no-show-raw-insn'], ['rich.o']),
            ('disasm_insn_width', ['-d', '--insn-width=8'], ['rich.o']),
            ('disasm_zeroes', ['-d', '-z'], ['rich.o']),
            ('disasm_offsets', ['-d', '-F'], ['rich.o']),
            ('disasm_demangle', ['-d', '-C'], ['rich.o']),
            ('disasm_range', ['-d', '--start-address=0x8',
                              '--stop-address=0x20'], ['rich.o']),
            ('disasm_small', ['-d'], ['small.o']),
            ('disasm_zero_runs', ['-d'], ['zeros.o']),
            ('disasm_zero_runs_offsets', ['-d', '-F', '-j', '.text'], ['zeros.o']),
            ('disasm_source', ['-S'], ['rich.o']),
            ('disasm_source_include', ['-S', '-l', '-I', 'incl'], ['src.o']),
            ('disasm_source_prefix', ['-S', '--prefix=.', '--prefix-strip=2'],
             ['src.o']),
            ('disasm_source_context', ['-S', '--file-start-context', '-I',
                                       'nowhere', '-I', 'incl'], ['src.o']),
            ('disasm_source_missing', ['-S', '-l'], ['src.o']),
            ('disasm_dwarf_lines', ['-d', '-l'], ['dw.o']),
            ('disasm_machine', ['-d', '-m', 'powerpc:603'], ['rich.o']),
            ('disasm_little', ['-d', '-EL'], ['small.o']),
            ('disasm_lines', ['-d', '-l'], ['rich.o']),
            ('disasm_64', ['-d'], ['wide.o']),
            ('disasm_archive', ['-d', '-r'], ['lib.a']),
            ('disasm_dynamic_relocs', ['-D', '-R', '-j', '.text', '-j',
                                       '.data'], ['libdyn.so']),
            ('disasm_library_object', ['-d', '-r', '-t'], ['greet.o'])]:
        c.append(Case(name, args + files))
    c += [
        Case('disasm_options', ['-d', '-M', 'power4', '-M', 'foo', 'small.o'],
             err='warning: ignoring unknown -Mfoo option\n'),
        Case('disasm_bad_machine', ['-d', '-m', 'vax', 'rich.o'],
             err='inspex: Can\'t use supplied machine vax\n', status=1),
        Case('disasm_no_printer', ['-d', 'data.srec'],
             err="inspex: Can't disassemble for architecture UNKNOWN!\n\n",
             status=1),
        # A section without contents is zeros, however large: one "..." per
        # region, as for a small array.
        Case('disasm_large_bss', ['-D', '-j', '.bss', 'bigbss.o'],
             out='\nbigbss.o:     file format elf32-powerpc\n\n\n'
                 'Disassembly of section .bss:\n\n'
                 '00000000 <big>:\n\t...\n\n'
                 'c0000000 <after>:\n\t...\n'),
        # A function and an object at one address: the block is the
        # function's, and is disassembled.
        Case('disasm_function_over_object', ['-d', 'fnobj.o'],
             out='\nfnobj.o:     file format elf32-powerpc\n\n\n'
                 'Disassembly of section .text:\n\n'
                 '00000000 <fn>:\n'
                 '   0:\t38 60 00 01 \tli      r3,1\n'
                 '   4:\t4e 80 00 20 \tblr\n'),
        Case('disasm_oversized', ['-D', 'oversized.o'],
             err='inspex: oversized.o: File truncated\n', status=1),
        Case('disasm_unreadable', ['-d', '-D', 'trunc.o'], err=None, status=1),
    ]
    return c


if __name__ == '__main__':
    main('inspex', cases(), GOLDEN)
