"""inspex driver: help, version, option values and their errors, and the
operands that fail."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Case, main, write_options  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden')


def cases():
    return [
        Case('no_action', ['-l', 'rich.o'], out='', err=None, status=2),
        Case('help', ['-H']),
        Case('help_long', ['--help', 'rich.o']),
        Case('unknown_option', ['-Q', 'rich.o'], out='', err=None, status=1),
        Case('version', ['-v', '-d', 'rich.o']),
        Case('info', ['-i']),
        Case('info_narrow', ['-i'], env={'COLUMNS': '40'}),
        Case('response_file', ['@opts']),
        Case('bad_E', ['-EX', 'rich.o'], out='', err=None, status=1),
        Case('bad_endian', ['--endian=middle', 'rich.o'], out='', err=None,
             status=1),
        Case('endian_empty', ['--endian=', '-f', 'rich.o']),
        Case('same_start_stop', ['-d', '--start-address=0x100',
                                 '--stop-address=0x100', 'rich.o'], out='',
             err='inspex: error: the stop address should be after the start '
                 'address\n', status=1),
        Case('stop_before_start', ['-d', '--stop-address=0x10',
                                   '--start-address=0x20', 'rich.o'], out='',
             err='inspex: error: the start address should be before the end '
                 'address\n', status=1),
        Case('bad_number', ['-d', '--start-address=12k', 'rich.o'], out='',
             err='inspex: --start-address: bad number: 12k\n', status=1),
        Case('bad_insn_width', ['-d', '--insn-width=0', 'rich.o'], out='',
             err='inspex: error: instruction width must be positive\n',
             status=1),
        Case('bad_prefix_strip', ['-S', '--prefix-strip=-1', 'rich.o'], out='',
             err='inspex: error: prefix strip must be non-negative\n',
             status=1),
        Case('bad_style', ['--demangle=nosuch', '-t', 'rich.o'], out='',
             err="inspex: unknown demangling style `nosuch'\n", status=1),
        Case('missing', ['-f', 'nosuch.o'], out='',
             err="inspex: 'nosuch.o': No such file\n", status=1),
        Case('missing_then_good', ['-f', 'nosuch.o', 'small.o'],
             err="inspex: 'nosuch.o': No such file\n", status=1),
        Case('empty_file', ['-f', 'empty.o'], out='', status=1),
        Case('directory', ['-f', '.'], out='',
             err="inspex: Warning: '.' is not an ordinary file\n", status=1),
        Case('not_object', ['-f', 'text.txt'], out='',
             err='inspex: text.txt: File format not recognized\n', status=1),
        Case('damaged', ['-f', 'cut.o', 'small.o'],
             err='inspex: cut.o: File truncated\n', status=1),
        Case('default_a_out', ['-f'], out='',
             err="inspex: 'a.out': No such file\n", status=1),
        # A named target that does not fit leaves recognition to the others.
        Case('named_target_falls_back', ['-b', 'srec', '-f', 'rich.o']),
        Case('unknown_target', ['-b', 'nosuch', '-f', 'rich.o'], err=None,
             status=1),
    ]


if __name__ == '__main__':
    main('inspex', cases(), GOLDEN, write_options('-h -j .data\nrich.o\n'))
