"""inspex -W and --dwarf on objects with hand-assembled debugging sections:
the selection of sections, every display, and their reports on damaged
data, compared with reviewed output."""

import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.append(os.path.join(HERE, '..', 'inspex'))
import fixtures  # noqa: E402
from harness import Case, check  # noqa: E402

GOLDEN = os.path.join(HERE, 'golden')
W = 'inspex: Warning: '

CASES = [
    # Selection of sections.
    Case('all', ['-W', 'prog.o']),
    Case('info_line_words', ['--dwarf=info,foo,line', 'prog.o'],
         err=W + "Unrecognized debug option 'foo,line'\n"),
    Case('letter_warning', ['-Wfx', 'nodebug.o'], out=None,
         err=W + "Unrecognized debug option 'fx'\n"),
    Case('letters_warning_twice', ['-Wxy', 'nodebug.o'], out=None,
         err=2 * (W + "Unrecognized debug option 'xy'\n")),
    Case('word_unknown', ['--dwarf=frames-interpx', 'nodebug.o'], out=None,
         err=W + "Unrecognized debug option 'frames-interpx'\n"),
    Case('frames_interp_word', ['--dwarf=frames-interp', 'prog.o']),
    Case('ranges_word', ['--dwarf=ranges', 'prog.o']),
    Case('Ranges_word', ['--dwarf=Ranges', 'prog.o']),
    Case('decodedline_word', ['--dwarf=decodedline', 'prog.o']),
    Case('linkonce', ['-Wi', 'linkonce.o']),
    Case('zdebug', ['-Wia', 'zdebug.o']),
    Case('zdebug_broken', ['-Wi', 'badz.o'],
         err=W + 'Unable to locate .debug_abbrev section!\n'),
    Case('no_abbrev', ['-Wi', 'noabbrev.o'],
         err=W + 'Unable to locate .debug_abbrev section!\n'),
    Case('relocated', ['-Wi', 'reloc.o', 'reloc.x']),
    Case('little_endian', ['-Wif', 'le.o']),
    Case('elf64', ['-Wirf', 'b64.o']),
    # .debug_info, .debug_types, .debug_abbrev.
    Case('forms', ['-Wi', 'forms.o'], err=None),
    Case('abbrevs', ['-Wa', 'forms.o']),
    Case('dwarf64', ['-Wi', 'dw64.o']),
    Case('no_debug_str', ['-Wi', 'nostr.o']),
    Case('padding', ['-Wi', 'padding.o'], err=None),
    Case('bad_units', ['-Wi', 'badunits.o'], err=None),
    Case('long_unit', ['-Wi', 'longunit.o'], err=None),
    Case('missing_abbrev_number', ['-Wi', 'noabbrevnum.o'], err=None),
    Case('types', ['-Wi', 'types.o']),
    Case('expressions', ['-Wi', 'expr.o']),
    # .debug_line.
    Case('lines', ['-WlL', 'lines.o'], err=None),
    Case('line_version', ['-WlL', 'linever.o'], err=None),
    Case('line_too_long', ['-WlL', 'linelong.o'], err=None),
    Case('line_without_info', ['-Wl', 'lineonly.o'], err=None),
    Case('line_length_wraps', ['-WlL', 'linewrap.o'], err=None),
    # Tables.
    Case('aranges', ['-Wr', 'aranges.o'], err=None),
    Case('aranges_version', ['-Wr', 'arangesv4.o'],
         err=W + 'Only DWARF 2 and 3 aranges are currently supported.\n'),
    Case('pubnames', ['-Wp', 'names.o', 'names.o'], err=None),
    Case('ranges', ['-WR', 'ranges.o'], err=None),
    Case('ranges_late', ['-WR', 'ranges2.o'], err=None),
    Case('no_lists', ['-WRo', 'nolists.o'], err=None),
    Case('loc', ['-Wo', 'loc.o'], err=None),
    Case('loc_unordered', ['-Wo', 'loc2.o'], err=None),
    Case('str', ['-Ws', 'str.o']),
    Case('empty_sections', ['-WsRom', 'empty.o']),
    # Call-frame information.
    Case('frames', ['-Wf', 'frames.o'], err=None),
    Case('frames_interp', ['-WF', 'frames.o'], err=None),
    Case('eh_frame', ['-Wf', 'eh.o'], err=None),
    Case('eh_frame_interp', ['-WF', 'eh.o'], err=None),
    Case('frames_damaged', ['-Wf', 'framebad.o'], err=None),
    Case('encodings_loaded', ['-Wf', 'ehenc.x']),
    Case('encodings_loaded_interp', ['-WF', 'ehenc.x']),
    Case('encodings_object', ['-Wf', 'ehenc.o']),
    # Assembled sources: .loc and .cfi_* directives, and a compiler's
    # output for sample.c.
    Case('assembled_lines', ['-WlLr', 'cfi.o']),
    Case('assembled_frames', ['-Wf', 'cfi.o']),
    Case('assembled_frames_interp', ['-WF', 'cfi.o']),
    Case('linked_frames', ['-Wf', 'cfi']),
    Case('linked_frames_interp', ['--dwarf=frames-interp', 'cfi']),
    Case('shared_frames', ['-Wf', 'cfi.so']),
    Case('compiled', ['-W', 'sample.o']),
    Case('compiled_decoded', ['-WLF', 'sample.o']),
]



def main():
    d = tempfile.mkdtemp(prefix='inspex-dwarf-')
    fixtures.write_all(d)
    failed = check('inspex', CASES, d, GOLDEN)
    print('%d failed' % failed)
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
