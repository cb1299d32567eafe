"""symtell on the shared fixtures: layouts, sort orders, filters, archives,
demangling, option errors and failing operands, each compared exactly."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', 'inspex'))
from elfgen import Obj  # noqa: E402
from harness import Case, main, write_options  # noqa: E402

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'golden')


def cases():
    c = []
    add = c.append
    # Listings of the rich object: one golden file each.
    for name, args in [
            ('bsd', []), ('debug_syms', ['-a']), ('numeric', ['-n']),
            ('numeric_v', ['-v']), ('no_sort', ['-p']), ('reverse', ['-r']),
            ('numeric_reverse', ['-n', '-r']), ('size_sort', ['--size-sort']),
            ('size_sort_reverse', ['--size-sort', '-r']),
            ('size_sort_print_size', ['--size-sort', '-S']),
            ('size_sort_numeric', ['--size-sort', '-n']),
            ('print_size', ['-S']), ('extern_only', ['-g']),
            ('undefined_only', ['-u']), ('defined_only', ['--defined-only']),
            ('file_name', ['-A']), ('sysv', ['-f', 'sysv']),
            ('sysv_System', ['--format=System']),
            ('sysv_undefined', ['-f', 's', '-u']), ('posix', ['-P']),
            ('posix_file_name', ['-P', '-o']), ('radix_d', ['-t', 'd']),
            ('radix_o', ['--radix=o']), ('radix_dx', ['-t', 'd', '-t', 'x']),
            ('demangle', ['-C']), ('demangle_style', ['--demangle=vexa-v3']),
            ('no_demangle', ['-C', '--no-demangle']),
            ('synthetic', ['--synthetic']), ('special', ['--special-syms']),
            ('lines', ['-l']), ('ignored', ['-e', '-X', '32_64']),
            ('target', ['--target=elf32-powerpc'])]:
        add(Case(name, args + ['rich.o']))
    add(Case('lines_dwarf', ['-l', 'dw.o']))
    add(Case('response_file', ['@opts']))
    add(Case('library_object', ['-S', 'greet.o']))
    add(Case('shared', ['libdyn.so']))
    add(Case('shared_dynamic', ['-D', '--synthetic', 'libdyn.so']))
    add(Case('wide', ['wide.o']))
    add(Case('wide_sysv', ['-f', 'sysv', 'wide.o']))
    add(Case('two_files', ['rich.o', 'small.o']))
    add(Case('two_files_posix', ['-P', 'rich.o', 'small.o']))
    # Archives.
    add(Case('archive', ['lib.a']))
    add(Case('archive_armap', ['-s', 'lib.a']))
    add(Case('archive_file_name', ['-A', 'lib.a']))
    add(Case('archive_sysv', ['-f', 'sysv', 'lib.a']))
    add(Case('archive_posix', ['-P', 'lib.a']))
    add(Case('archive_posix_file_name', ['-P', '-A', 'lib.a']))
    add(Case('archive_and_object', ['lib.a', 'small.o']))
    # Operands that fail: the status counts them; a member that fails
    # fails its archive.
    add(Case('bad_member', ['bad.a'],
             err='symtell: junk.txt: File format not recognized\n', status=1))
    add(Case('missing', ['nosuch.o'],
             out='', err="symtell: 'nosuch.o': No such file\n", status=1))
    add(Case('two_missing_of_three', ['nosuch.o', 'small.o', 'gone.o'],
             err="symtell: 'nosuch.o': No such file\n"
                 "symtell: 'gone.o': No such file\n", status=2))
    add(Case('not_object', ['text.txt'], out='',
             err='symtell: text.txt: File format not recognized\n', status=1))
    add(Case('empty_file', ['empty.o'], out='', status=1))
    add(Case('directory', ['.'], out='',
             err="symtell: Warning: '.' is not an ordinary file\n", status=1))
    add(Case('default_a_out', [], out='',
             err="symtell: 'a.out': No such file\n", status=1))
    add(Case('damaged', ['cut.o', 'small.o'],
             err='symtell: cut.o: File truncated\n', status=1))
    add(Case('srec', ['data.srec'], out='',
             err='symtell: data.srec: no symbols\n'))
    # Equal symbols keep their table order, forwards and reversed.
    add(Case('equal_numeric', ['-n', 'dups.o']))
    add(Case('equal_reverse', ['-r', 'dups.o']))
    # A unique global symbol has a letter of its own.
    add(Case('unique', ['unique.o'],
             out='00000000 u once\n00000000 D plain\n'))
    # Sizes sort only symbols of real sections: an absolute one is left out
    # whatever its size.
    add(Case('size_sort_absolute', ['--size-sort', 'abs.o'],
             out='00000004 D plain\n'))
    add(Case('no_symbols', ['nosyms.o'], out='',
             err='symtell: nosyms.o: no symbols\n'))
    add(Case('null_symbols_only', ['nullsyms.o'], out='',
             err='symtell: nullsyms.o: no symbols\n'))
    add(Case('dynamic_of_object', ['-D', 'rich.o'], out='',
             err='symtell: rich.o: No symbols\n', status=1))
    # A file without a dynamic symbol table ends the run at that file: the
    # shared object before it is listed, the object after it is not.
    add(Case('dynamic_of_several', ['-D', 'libdyn.so', 'rich.o', 'small.o'],
             out='\nlibdyn.so:\n000100f8 T dyn_fn\n00010100 D dyn_var\n'
                 '         U ext_dyn\n\nrich.o:\n',
             err='symtell: rich.o: No symbols\n', status=1))
    add(Case('dynamic_of_archive', ['-D', 'lib.a'], out='\nrich.o:\n',
             err='symtell: lib.a(rich.o): No symbols\n', status=1))
    # Options.
    add(Case('bad_format', ['-f', 'xyz', 'rich.o'], out='',
             err='symtell: xyz: invalid output format\n', status=1))
    add(Case('bad_radix', ['-t', 'z', 'rich.o'], out='',
             err='symtell: z: invalid radix\n', status=1))
    add(Case('bad_x', ['-X', '64', 'rich.o'], out='',
             err='symtell: Only -X 32_64 is supported\n', status=1))
    add(Case('plugin', ['--plugin', 'x.so', 'rich.o'], out='',
             err='symtell: sorry - this program has been built without '
                 'plugin support\n\n', status=1))
    add(Case('bad_style', ['--demangle=nosuch', 'rich.o'], out='',
             err="symtell: unknown demangling style `nosuch'\n", status=1))
    add(Case('size_and_undefined', ['--size-sort', '-u', 'rich.o'], out='',
             err='symtell: Using the --size-sort and --undefined-only options '
                 'together\nsymtell: will produce no output, since undefined '
                 'symbols have no size.\n'))
    add(Case('version', ['-V', 'rich.o']))
    add(Case('version_long', ['--version']))
    add(Case('help', ['-h']))
    add(Case('help_H', ['-H', 'rich.o']))
    add(Case('unknown_option', ['-Q', 'rich.o'], out='', err=None, status=1))
    for case in c:
        case.golden_dir = case.golden_dir or GOLDEN
    return c


def data_object(other):
    """A plain global object in .data beside the symbol OTHER, given as the
    arguments of Obj.symbol."""
    o = Obj()
    o.section('.data', flags='WA', data=b'\0\0\0\1', align=4)
    o.symbol(*other)
    o.symbol('plain', 0, 4, 'GLOBAL', 'OBJECT', '.data')
    return o.build()


# One unique global object; an absolute symbol with a size.
OBJECTS = {'unique.o': ('once', 0, 4, 'UNIQUE', 'OBJECT', '.data'),
           'abs.o': ('abs_sized', 0x1234, 8, 'GLOBAL', 'OBJECT', 'ABS')}


def setup(d):
    write_options('-n -g\nrich.o\n')(d)
    for name, other in OBJECTS.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data_object(other))


if __name__ == '__main__':
    main('symtell', cases(), GOLDEN, setup)
