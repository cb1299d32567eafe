"""inspex reports on the shared fixtures: file and private headers, section
table, symbol tables, relocations, contents and raw stabs, with the -j
filter and address limits."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Case, main  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden')


def cases():
    c = []
    for name, args, files in [
            ('file_header', ['-f'], ['rich.o']),
            ('private_header', ['-p'], ['rich.o']),
            ('section_headers', ['-h'], ['rich.o']),
            ('section_headers_wide', ['-w', '--section-headers'], ['rich.o']),
            ('section_headers_64', ['-h'], ['wide.o']),
            ('syms', ['-t'], ['rich.o']),
            ('syms_demangled', ['-C', '--syms'], ['rich.o']),
            ('syms_special', ['-t', '--special-syms'], ['rich.o']),
            ('syms_none', ['-t'], ['nosyms.o']),
            ('syms_only_null', ['-t'], ['nullsyms.o']),
            ('relocs', ['-r'], ['rich.o']),
            ('relocs_demangled_lines', ['-r', '-C', '-l'], ['rich.o']),
            ('relocs_dwarf_lines', ['-r', '-l'], ['dw.o']),
            ('relocs_start', ['-r', '--start-address=0x10'], ['rich.o']),
            ('contents', ['-s'], ['rich.o']),
            ('contents_offsets', ['-s', '-F', '-j', '.data'], ['rich.o']),
            ('contents_range', ['-s', '--start-address=0x5',
                                '--stop-address=0x1a', '-j', '.text'], ['rich.o']),
            ('contents_64', ['-s'], ['wide.o']),
            ('stabs', ['-G'], ['rich.o']),
            ('stabs_missing', ['--stabs'], ['small.o']),
            ('all_headers', ['-x'], ['rich.o']),
            ('archive_headers', ['-a'], ['lib.a']),
            ('archive_headers_object', ['-a'], ['rich.o']),
            ('archive_syms', ['-t'], ['lib.a']),
            ('only_text', ['-h', '-j', '.text', '-j', '.nosuch'], ['rich.o']),
            ('adjust_vma', ['-h', '--adjust-vma=0x1000'], ['rich.o']),
            ('dwarf', ['-W'], ['rich.o']),
            ('two_files', ['-f'], ['rich.o', 'small.o']),
            ('shared_headers', ['-f', '-p', '-h'], ['libdyn.so']),
            ('shared_dynamic', ['-T', '-R'], ['libdyn.so']),
            ('srec_reports', ['-f', '-h', '-s', '-t'], ['data.srec']),
            ('binary_named', ['-h', '-b', 'binary'], ['rich.o'])]:
        c.append(Case(name, args + files))
    # The last stab of rich.o has a string offset past its string section.
    corrupt = 'rich.o: .stab: stab entry 4 is corrupt, strx = 0x28, type = 68\n'
    c += [
        # The stop address bounds the relocations listed inclusively: the
        # entry at 0x12 is shown.
        Case('relocs_stop', ['-r', '--stop-address=0x12', 'rich.o'],
             out='\nrich.o:     file format elf32-powerpc\n\n'
                 'RELOCATION RECORDS FOR [.text]:\n'
                 'OFFSET   TYPE              VALUE \n'
                 '0000000c R_PPC_REL24       ext_func\n'
                 '00000012 R_PPC_ADDR16_HA   data_obj\n\n\n'
                 'RELOCATION RECORDS FOR [.data]:\n'
                 'OFFSET   TYPE              VALUE \n'
                 '00000004 R_PPC_ADDR32      .text+0x0000001c\n\n\n'),
        Case('debugging', ['-g', 'rich.o'], err=corrupt),
        Case('debugging_tags', ['-e', 'rich.o'], err=corrupt),
        Case('only_never_seen', ['-f', '-j', '.text', 'rich.o'],
             err="inspex: Section '.text' mentioned in a -j option, but not "
                 "found in any input file\n", status=1),
        Case('only_unknown', ['-h', '-j', '.a', '-j', '.b', 'rich.o'],
             err="inspex: Section '.b' mentioned in a -j option, but not "
                 "found in any input file\ninspex: Section '.a' mentioned in a "
                 "-j option, but not found in any input file\n", status=1),
        Case('dynamic_syms_of_object', ['-T', 'rich.o'],
             err='inspex: rich.o: not a dynamic object\n'),
        Case('dynamic_relocs_of_object', ['-R', 'rich.o'], err=None, status=1),
        # Contents that cannot be read are reported, not shown as zeros.
        Case('contents_unreadable', ['-s', 'trunc.o'], err=None, status=1),
        # A size beyond the file is refused before anything is allocated.
        Case('contents_oversized', ['-s', '-G', '-j', '.data', 'oversized.o'],
             err='inspex: oversized.o: File truncated\n', status=1),
        # The message names the member inside its archive.
        Case('contents_unreadable_member', ['-s', '-j', '.data', 'damaged.a'],
             err=re.compile(r'inspex: damaged\.a\(trunc\.o\): [^:\n]+\n'),
             status=1),
        Case('bad_member', ['-f', 'bad.a'], err=None, status=1),
    ]
    return c


if __name__ == '__main__':
    main('inspex', cases(), GOLDEN)
