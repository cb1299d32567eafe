"""Files replaced in place and members extracted where another user can act
at the same time (a shared directory with the sticky bit, the other user
`nobody`), and two runs updating one file under two names: strip, bale r,
balemap and the librarian's SAVE replace only the file they read, bale x
writes only the entry it examined, never through a link put there
meanwhile, and updates of one file follow one another."""

import os
import re
import select
import shutil
import signal
import stat
import subprocess
import threading

from arutil import (as_nobody, expect, file_open, finish, main, obj, open_files,
                    parse_archive, read, run, scratch_open, scratch_written, BIN,
                    start, stop_at, waiting_on_lock, write)

# Bytes enough that a run writes its file in several pieces.
BIG = 4 * 1024 * 1024
NOBODY_UID = 65534


def path(d, *names_):
    return os.path.join(d, *names_)


def big_obj(p, sym, extra=()):
    return obj(p, [sym], locals_=extra, text=b'\x60\x00\x00\x00' * (BIG // 4))


def stopped_run(d, label, prepare, program, args, moment, **options):
    """A run in the folder PREPARE(w) makes and returns (with what else it
    returns), stopped at MOMENT(folder)."""
    w = path(d, label)
    os.mkdir(w)
    cwd, made = prepare(w)
    p = start(program, args, cwd, held=True, **options)
    if stop_at(p, moment(cwd)):
        return p, cwd, made
    raise AssertionError('%s %s never stopped at its moment: %r' % (program, args, finish(p)))


def shared_place(d):
    """A directory everyone may write (sticky), and a file of root's
    elsewhere that the other user may not write."""
    os.chmod(d, 0o755)
    shared = path(d, 'shared')
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    os.mkdir(path(d, 'victim'))
    secret = path(d, 'victim', 'secret')
    write(secret, 'root-owned file\n')
    return shared, secret


def nobodys(p):
    os.chown(p, NOBODY_UID, -1)


def listing(d):
    return sorted(os.listdir(d))


# --- A link or another file put in place of the input during the run -------

def prepare_object(shared):
    big_obj(path(shared, 'prog'), 'f', ['local'])
    return 'prog'


def prepare_archive(shared):
    big_obj(path(shared, 'big.o'), 'fbig')
    obj(path(shared, 'a.o'), ['fa'])
    expect(run('bale', ['rc', 'lib.a', 'big.o', 'a.o'], shared)[2], 0)
    obj(path(shared, 'x.o'), ['fx'])
    return 'lib.a'


ATTACKS = [
    ('a link to a file of root\'s', 'mv {0} {0}.orig && ln -s {1} {0}'),
    ('another file', 'mv {0} {0}.orig && cp {0}.orig {0}'),
    ('nothing', 'mv {0} {0}.orig'),
]

REPLACED = [
    # program, arguments, what to prepare, what the other user puts in
    # place of the file
    ('strip', ['prog'], prepare_object, ATTACKS),
    ('strip', ['-g', '-o', 'prog', 'prog'], prepare_object, ATTACKS[:1]),
    ('strip', ['-p', 'lib.a'], prepare_archive, ATTACKS[:1]),
    ('bale', ['r', 'lib.a', 'x.o'], prepare_archive, ATTACKS),
    ('bale', ['d', 'lib.a', 'a.o'], prepare_archive, ATTACKS[:1]),
    ('bale', ['s', 'lib.a'], prepare_archive, ATTACKS[:1]),
    ('balemap', ['lib.a'], prepare_archive, ATTACKS[:1]),
]


def replaced_while_running(d):
    """The name a run replaces is taken over by the other user while the
    run writes its result: the run refuses, and every file is as the
    other user left it."""
    for k, (program, args, prepare, attacks) in enumerate(REPLACED):
        for j, (what, attack) in enumerate(attacks):
            def fixture(w):
                shared, secret = shared_place(w)
                target = prepare(shared)
                nobodys(path(shared, target))
                return shared, (secret, target, read(path(shared, target)), listing(shared))
            p, shared, (secret, target, original, before) = stopped_run(
                d, '%d-%d' % (k, j), fixture, program, args, scratch_written)
            expect(as_nobody(attack.format(target, secret), shared), 0, what)
            out, err, status = finish(p)
            case = (program, args, what)
            expect((err, status), ('%s: %s: not replaced: it no longer leads '
                                   'to the file that was read\n'
                                   % (program, target), 1), case)
            expect(read(secret), b'root-owned file\n', case)
            expect(read(path(shared, target + '.orig')) == original, True, case)
            if 'link' in what:
                expect(os.readlink(path(shared, target)), secret, case)
            left = before + [target + '.orig']
            if what == 'nothing':
                left.remove(target)
            expect(listing(shared), sorted(left), case)


def script_save_while_replaced(d):
    """The librarian's SAVE refuses an archive name that the other user
    turned into a link after OPEN read it."""
    shared, secret = shared_place(d)
    obj(path(shared, 'a.o'), ['fa'])
    obj(path(shared, 'x.o'), ['fx'])
    expect(run('bale', ['rc', 'lib.a', 'a.o'], shared)[2], 0)
    nobodys(path(shared, 'lib.a'))
    original = read(path(shared, 'lib.a'))
    os.mkfifo(path(shared, 'out.fifo'))
    listing_fd = os.open(path(shared, 'out.fifo'), os.O_RDONLY | os.O_NONBLOCK)
    p = start('bale', ['-M'], shared, stdin=subprocess.PIPE)
    p.stdin.write(b'OPEN lib.a\nADDMOD x.o\nDIRECTORY lib.a out.fifo\n')
    p.stdin.flush()
    # The listing is written, and closed, once the commands before it have
    # run.
    expect(fifo_text(listing_fd, p), b'a.o\n')
    expect(as_nobody('mv lib.a lib.a.orig && ln -s %s lib.a' % secret, shared), 0)
    p.stdin.write(b'SAVE\nEND\n')
    p.stdin.close()
    out, err, status = finish(p)
    expect((err, status), ('bale: lib.a: not replaced: it no longer leads to '
                           'the file that was read\n', 1))
    expect((read(secret), read(path(shared, 'lib.a.orig'))),
           (b'root-owned file\n', original))
    expect(listing(shared), ['a.o', 'lib.a', 'lib.a.orig', 'out.fifo', 'x.o'])


def archive_made_while_planted(d):
    """An archive bale r makes is made as a new file: a link the other user
    puts under its name once the run found none is not written through
    (here to an empty file of root's, which the archive would have
    replaced)."""
    shared, secret = shared_place(d)
    write(secret, '')
    member = obj(path(d, 'm.o'), ['fm'])
    os.mkfifo(path(shared, 'm.fifo'))
    state = {'opens': 0, 'done': False}

    def feed():
        # Each time the run opens the FIFO it is given an object; the
        # first open is the probe of the first file's format, made once
        # the run has found that the archive does not exist.
        while True:
            with open(path(shared, 'm.fifo'), 'wb', buffering=0) as f:
                if state['done']:
                    return
                if state['opens'] == 0:
                    expect(as_nobody('ln -s %s lib.a' % secret, shared), 0)
                state['opens'] += 1
                try:
                    f.write(member)
                except BrokenPipeError:
                    pass   # the probe read what it needed and closed
    feeder = threading.Thread(target=feed)
    feeder.start()
    out, err, status = finish(start('bale', ['rc', 'lib.a', 'm.fifo'], shared))
    # A reader lets the feeder's next open through, to see it is done.
    state['done'] = True
    released = os.open(path(shared, 'm.fifo'), os.O_RDONLY | os.O_NONBLOCK)
    feeder.join()
    os.close(released)
    expect((err, status), ('bale: lib.a: File format not recognized\n', 1))
    expect((read(secret), os.readlink(path(shared, 'lib.a'))), (b'', secret))


# --- A directory the other user may write, without the sticky bit --------
#
# There the other user may rename, remove or replace every entry, the run's
# scratch files and directories among them: the run reaches them only while
# their names still lead to them, never through a link, and refuses once
# they do not.

def own_place(d):
    """A directory of the other user's (not sticky), a file of root's
    elsewhere, and a directory of root's holding it."""
    os.chmod(d, 0o755)
    shared = path(d, 'shared')
    os.mkdir(shared)
    nobodys(shared)
    os.mkdir(path(d, 'victim'))
    secret = path(d, 'victim', 'secret')
    write(secret, 'root-owned file\n')
    return shared, secret


def members_under_way(shared, closed_output=False):
    """A moment: the run has copied some of the members of an archive
    into a scratch directory of SHARED, and many are still to come; with
    CLOSED_OUTPUT, the scratch file of the output archive exists and the
    run does not have it open (it made room for other files)."""
    def holds(pid):
        names = [path(shared, n) for n in os.listdir(shared) if len(n) == 8 and n.startswith('st')]
        if not any(os.path.isdir(n) and not os.path.islink(n) and 0 < len(os.listdir(n)) < MEMBERS - 100
                   for n in names):
            return False
        opened = open_files(pid)
        return not closed_output or any(os.path.isfile(n) and os.path.realpath(n) not in opened for n in names)
    return holds


SCRATCH = 'for s in st??????; do [ -{0} "$s" ] && ! [ -L "$s" ] && {1}; done; true'
# The scratch directory becomes a link to the directory of root's file,
# the scratch file a link to that file, or a file of the other user's.
DIR_TO_VICTIM = SCRATCH.format('d', 'mv "$s" "$s.moved" && ln -s {victim} "$s"')
FILE_TO_LINK = SCRATCH.format('f', 'rm -f "$s" && ln -s {secret} "$s"')
FILE_TO_OWN = SCRATCH.format('f', 'mv "$s" "$s.moved" && printf "planted\\n" > "$s"')


MEMBERS = 1500


def many_members(shared):
    src = path(shared, 'src')
    os.mkdir(src)
    member = obj(path(src, 'm.o'), ['f'])
    for i in range(MEMBERS):
        write(path(src, 'm%d.o' % i), member)
    expect(run('bale', ['rc', '../many.a'] + ['m%d.o' % i for i in range(MEMBERS)], src)[2], 0)
    shutil.rmtree(src)
    return 'many.a'


def setuid_program(shared):
    big_obj(path(shared, 'prog'), 'f', ['local'])
    os.chmod(path(shared, 'prog'), 0o4755)
    return 'prog'


def linked_program(shared):
    big_obj(path(shared, 'prog'), 'f', ['local'])
    os.link(path(shared, 'prog'), path(shared, '..', 'victim', 'prog2'))
    return 'prog'


def new_output(shared):
    big_obj(path(shared, 'a.o'), '_start')
    return 'out'


def big_member(shared, links=False):
    member_archive(shared, b'M' * BIG)
    shutil.rmtree(path(shared, 'src'))
    write(path(shared, 'm.o'), 'old\n')
    if links:
        os.link(path(shared, 'm.o'), path(shared, '..', 'victim', 'm2.o'))
    return 'm.o'


NOT_REPLACED = '{0}: {1}: not replaced: the new file written beside it was changed meanwhile\n'
NOT_EXTRACTED = 'bale: m.o: not extracted: it was changed while the member was written\n'

TAKEN_OVER = [
    # what, program, arguments, prepare (gives the file replaced), moment,
    # attack, descriptor limit, message (status 1; none: status 0 and the
    # file replaced holds RESULT, read from the scratch file as written)
    ('strip of an archive, its members\' directory', 'strip', ['many.a'], many_members,
     members_under_way, DIR_TO_VICTIM, None, 'strip:many.a(m{}.o): No such file or directory\n'),
    ('strip of an archive reopening its output', 'strip', ['many.a'], many_members,
     lambda s: members_under_way(s, True), FILE_TO_LINK, 40,
     'KODO: reopening many.a: No such file or directory\n\nstrip:many.a: No such file or directory\n'),
    ('strip of a set-user-id program', 'strip', ['prog'], setuid_program, scratch_written, FILE_TO_OWN, None,
     NOT_REPLACED.format('strip', 'prog')),
    ('strip of a program of two names', 'strip', ['prog'], linked_program, scratch_written, FILE_TO_OWN, None,
     NOT_REPLACED.format('strip', 'prog')),
    ('lnk -o', 'lnk', ['-o', 'out', 'a.o'], new_output, scratch_open, FILE_TO_LINK, None,
     'lnk: cannot rename out into place: No such file or directory\n'),
    ('bale r', 'bale', ['r', 'lib.a', 'x.o'], prepare_archive, scratch_written, FILE_TO_OWN, None,
     NOT_REPLACED.format('bale', 'lib.a')),
    ('bale x over a file', 'bale', ['x', 'm.a'], big_member, scratch_open, FILE_TO_OWN, None, NOT_EXTRACTED),
    ('bale x over a file of two names', 'bale', ['x', 'm.a'], lambda s: big_member(s, True), scratch_open,
     FILE_TO_OWN, None, None),
]
RESULT = b'M' * BIG


def victim_state(d):
    return {n: (read(path(d, 'victim', n)), os.stat(path(d, 'victim', n)).st_mode)
            for n in os.listdir(path(d, 'victim'))}


def scratch_taken_over(d):
    """The other user takes over the run's scratch file or directory while
    the run works: the run refuses, or goes on with the file it made, and
    writes nothing through what was put there, nor gives anything the
    other user made the owner or mode of a file it replaces; every file of
    root's holds what it held or the run's own result."""
    for k, (what, program, args, prepare, moment, attack, descriptors, message) in enumerate(TAKEN_OVER):
        def fixture(w):
            shared, secret = own_place(w)
            target = prepare(shared)
            # The victim holds a file of every name the run may write.
            for i in range(MEMBERS):
                write(path(w, 'victim', 'm%d.o' % i), 'root-owned file\n')
            if not os.path.exists(path(shared, target)):
                return shared, (w, target, None, None, victim_state(w))
            st = os.stat(path(shared, target))
            return shared, (w, target, read(path(shared, target)), st, victim_state(w))
        p, shared, (w, target, original, st, victim) = stopped_run(
            d, 'own%d' % k, fixture, program, args, moment, descriptors=descriptors)
        expect(as_nobody(attack.format(victim=path(w, 'victim'), secret=path(w, 'victim', 'secret')), shared),
               0, what)
        out, err, status = finish(p)
        if message is None:
            expect((err, status), ('', 0), what)
        elif '{}' in message:
            expect((re.fullmatch(re.escape(message).replace(r'\{\}', r'\d+'), err) is not None, status),
                   (True, 1), (what, err))
        else:
            expect((err, status), (message, 1), what)
        result = original if message is not None else RESULT
        if st is None:
            # A new output that failed is not left.
            expect((victim_state(w), os.path.lexists(path(shared, target))), (victim, False), what)
            continue
        for n in victim:
            if os.path.samefile(path(w, 'victim', n), path(shared, target)):
                victim[n] = (result, os.stat(path(shared, target)).st_mode)
        expect(victim_state(w), victim, what)
        now = os.stat(path(shared, target))
        expect((read(path(shared, target)) == result, now.st_ino, now.st_uid),
               (True, st.st_ino, st.st_uid), what)
        for n in os.listdir(shared):
            s = os.lstat(path(shared, n))
            expect(s.st_uid == 0 and s.st_mode & 0o6000 != 0 and n != target, False, (what, n))
        if message is not None:
            expect(now.st_mode, st.st_mode, what)


SIDE_TAKEN_OVER = [
    # what, program, arguments (the side output is written in the other
    # user's directory, the object in root's), whether the side output's
    # earlier file has a second name, message
    ('lnk -Map', 'lnk', ['-o', '../out', '-Map', 'side', '../a.o'], True,
     'lnk: cannot rename side into place: No such file or directory\n'),
    ('anvil -al', 'anvil', ['-al=side', '-o', '../x.o', '../a.s'], True,
     "../a.s: Assembler messages:\n../a.s:200002: Fatal error: can't rename side into place: "
     "No such file or directory\n"),
    ('lnk -Map over a file of one name', 'lnk', ['-o', '../out', '-Map', 'side', '../a.o'], False,
     'lnk: cannot rename side into place: No such file or directory\n'),
]


def side_output_taken_over(d):
    """A map or listing over an earlier file, in a directory of the other
    user's: the scratch file it is written to becomes a link to a file of
    root's before the run puts it in place; the run fails, and that file's
    bytes reach no output."""
    for k, (what, program, args, two_names, message) in enumerate(SIDE_TAKEN_OVER):
        def fixture(w):
            shared, secret = own_place(w)
            big_obj(path(w, 'a.o'), '_start')
            write(path(w, 'a.s'), '\t.globl _start\n_start:\n' + '\tnop\n' * 200000)
            write(path(shared, 'side'), 'an earlier file\n')
            if two_names:
                os.link(path(shared, 'side'), path(w, 'victim', 'side2'))
            return shared, secret
        p, shared, secret = stopped_run(d, 'side%d' % k, fixture, program, args, scratch_open)
        w = os.path.dirname(shared)
        expect(as_nobody(FILE_TO_LINK.format(secret=secret), shared), 0, what)
        out, err, status = finish(p)
        expect((err, status), (message, 1), what)
        # The failed run's earlier file, which it did not get to write,
        # stays as it was under each of its names.
        left = [read(path(n)) for n in (path(shared, 'side'), path(w, 'victim', 'side2')) if os.path.exists(n)]
        expect((left, read(secret)), ([b'an earlier file\n'] * (2 if two_names else 1), b'root-owned file\n'), what)


def exe_copy_after_commit(d):
    """lnk --force-exe-suffix copies the output it wrote: the other user
    who puts a link to a file of root's under the output's name once the
    output is in place (the linker is stopped right after its rename)
    gets none of that file's bytes into the copy."""
    if shutil.which('strace') is None:
        return
    shared, secret = own_place(d)
    obj(path(shared, 'a.o'), ['_start'])
    renames = 'rename,renameat,renameat2'
    trace = path(d, 'trace')
    p = subprocess.Popen(['strace', '-o', trace, '-e', 'trace=' + renames, '-e',
                          'inject=%s:signal=SIGSTOP:when=1' % renames, os.path.join(BIN, 'lnk'),
                          '--force-exe-suffix', '-o', 'prog', 'a.o'], cwd=shared, stderr=subprocess.PIPE,
                         # the leak check cannot run under a tracer
                         env=dict(os.environ, ASAN_OPTIONS='detect_leaks=0'))
    # strace notes the stop once the linker is held in it, past its rename.
    stopped = False
    while p.poll() is None and not stopped:
        stopped = os.path.exists(trace) and b'stopped by SIGSTOP' in read(trace)
    expect(stopped, True, 'the linker never stopped after its rename')
    with open('/proc/%d/task/%d/children' % (p.pid, p.pid)) as f:
        linker = int(f.read().split()[0])
    expect(as_nobody('mv prog prog.real && ln -s %s prog' % secret, shared), 0)
    os.kill(linker, signal.SIGCONT)
    _, err = p.communicate(timeout=60)
    expect((p.returncode, err), (0, b''))
    expect(read(path(shared, 'prog.exe')), read(path(shared, 'prog.real')))


# --- Extraction ------------------------------------------------------------

MEMBER_DATE = 978307200


def member_archive(d, data=b'member bytes\n'):
    """m.a holding m.o (mode 0751, a fixed date), made in a folder of its
    own."""
    src = path(d, 'src')
    os.mkdir(src)
    write(path(src, 'm.o'), data)
    os.chmod(path(src, 'm.o'), 0o751)
    os.utime(path(src, 'm.o'), (MEMBER_DATE, MEMBER_DATE))
    expect(run('bale', ['rc', '../m.a', 'm.o'], src)[2], 0)
    return path(d, 'm.a')


def extracted_while_replaced(d):
    """The entry bale x examined is taken over by the other user while the
    member is written: an earlier file is not replaced then, and a new
    file, which is the run's own, cannot be taken over."""
    archive = member_archive(d, b'M' * BIG)
    cases = [
        # what stood under the name, the moment, status, message, left
        ('a file', lambda s: write(path(s, 'm.o'), 'old\n'), scratch_open,
         1, 'bale: m.o: not extracted: it was changed while the member was '
         'written\n', ['m.o', 'm.o.orig']),
        ('a file of two names',
         lambda s: (write(path(s, 'm.o'), 'old\n'),
                    os.link(path(s, 'm.o'), path(s, 'm2.o'))),
         scratch_open, 1, 'bale: m.o: not extracted: it was changed while '
         'the member was written\n', ['m.o', 'm.o.orig', 'm2.o']),
        ('nothing', lambda s: None, lambda s: file_open(path(s, 'm.o')),
         0, '', ['m.o']),
    ]
    for what, prepare, moment, status, message, left in cases:
        def fixture(w):
            shared, secret = shared_place(w)
            prepare(shared)
            for n in os.listdir(shared):
                nobodys(path(shared, n))
            return shared, secret
        p, shared, secret = stopped_run(d, what.replace(' ', '-'), fixture, 'bale', ['x', archive], moment)
        planted = as_nobody('mv m.o m.o.orig; ln -s %s m.o' % secret, shared)
        out, err, got = finish(p)
        expect((err, got), (message, status), what)
        expect(read(secret), b'root-owned file\n', what)
        expect(listing(shared), left, what)
        if status == 0:
            expect((planted != 0, os.path.islink(path(shared, 'm.o')),
                    read(path(shared, 'm.o')) == b'M' * BIG), (True, False, True), what)
        else:
            expect((os.readlink(path(shared, 'm.o')),
                    read(path(shared, 'm.o.orig'))), (secret, b'old\n'), what)


def fifo_text(fd, proc):
    """What is written into the FIFO open on FD (for reading, without
    waiting) until its writer closes it; None when PROC ends first."""
    text = b''
    while True:
        ready = select.select([fd, proc.stderr], [], [])[0]
        if fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                return text
            text += chunk
        elif proc.poll() is not None or not proc.stderr.peek(1):
            return None


def unwritable(w):
    for n in os.listdir(w):
        nobodys(path(w, n))
    os.chmod(w, 0o755)


# What stands under the member's name before bale xo, and what it is after.
TARGETS = [
    # what, prepare, as nobody, status, message, check
    ('nothing', lambda w: None, False, 0, '', 'member'),
    ('a file', lambda w: write(path(w, 'm.o'), 'old\n'), False, 0, '', 'member'),
    ('a read-only file', lambda w: (write(path(w, 'm.o'), 'old\n'), os.chmod(path(w, 'm.o'), 0o444)),
     False, 0, '', 'member in place'),
    ('a file of two names', lambda w: (write(path(w, 'm.o'), 'old\n'), os.link(path(w, 'm.o'), path(w, 'm2.o'))),
     False, 0, '', 'member in both'),
    ('a link to a file', lambda w: (write(path(w, 't'), 'old\n'), os.symlink('t', path(w, 'm.o'))),
     False, 0, '', 'member, t kept'),
    ('a link to nothing', lambda w: os.symlink('t', path(w, 'm.o')), False, 0, '', 'member, no t'),
    ('a link to a directory', lambda w: (os.mkdir(path(w, 't')), os.symlink('t', path(w, 'm.o'))),
     False, 0, '', 'member, t kept'),
    ('a directory', lambda w: os.mkdir(path(w, 'm.o')), False, 1, 'bale: m.o: Is a directory\n', 'directory'),
    ('a device', lambda w: os.mknod(path(w, 'm.o'), stat.S_IFCHR | 0o640, os.makedev(1, 3)),
     False, 0, '', 'device'),
    ('a FIFO', lambda w: os.mkfifo(path(w, 'm.o'), 0o640), False, 0, '', 'fifo'),
    ('a file, in a directory the user may not write', lambda w: (write(path(w, 'm.o'), 'old\n'), unwritable(w)),
     True, 0, '', 'member in place'),
    ('a link to a file, in a directory the user may not write',
     lambda w: (write(path(w, 't'), 'old\n'), os.symlink('t', path(w, 'm.o')), unwritable(w)),
     True, 0, '', 't takes the member'),
    ('nothing, in a directory the user may not write', unwritable, True, 1, 'bale: m.o: Permission denied\n',
     'nothing'),
]


def extraction_targets(d):
    member_archive(d)
    archive = '../m.a'   # from the folder of each case, for either user
    member = b'member bytes\n'
    for what, prepare, nobody, status, message, check in TARGETS:
        w = path(d, what.replace(' ', '-').replace(',', ''))
        os.mkdir(w)
        os.chmod(d, 0o755)
        prepare(w)
        before = os.lstat(path(w, 'm.o')) if os.path.lexists(path(w, 'm.o')) else None
        # A FIFO's reader is there before the run: the member waits in it.
        reader = os.open(path(w, 'm.o'), os.O_RDONLY | os.O_NONBLOCK) if check == 'fifo' else None
        out, err, code = finish(start('bale', ['xo', archive], w, nobody=nobody))
        if reader is not None:
            got = [os.read(reader, 65536)]
            os.close(reader)
        expect((err, code), (message, status), what)
        m = path(w, 'm.o')
        st = os.lstat(m) if os.path.lexists(m) else None
        left = listing(w)

        def member_file(p):
            s = os.lstat(p)
            expect((stat.S_ISREG(s.st_mode), read(p), stat.S_IMODE(s.st_mode), int(s.st_mtime)),
                   (True, member, 0o751, MEMBER_DATE), (what, p))
        if check.startswith('member'):
            member_file(m)
        if check in ('member in place', 'member in both'):
            expect((st.st_ino, st.st_nlink), (before.st_ino, before.st_nlink), what)
        if check == 'member in both':
            member_file(path(w, 'm2.o'))
        if check == 'member, t kept':
            expect(os.path.isdir(path(w, 't')) or read(path(w, 't')) == b'old\n', True, what)
        if check == 'member, no t':
            expect(left, ['m.o'], what)
        if check == 't takes the member':
            expect(os.readlink(m), 't', what)
            member_file(path(w, 't'))
        if check == 'directory':
            expect(stat.S_ISDIR(st.st_mode), True, what)
        if check in ('device', 'fifo'):
            expect((st.st_mode, st.st_rdev, left), (before.st_mode, before.st_rdev, ['m.o']), what)
        if check == 'fifo':
            expect(got, [member], what)
        if check == 'nothing':
            expect(left, [], what)
        os.chmod(w, 0o755)


# --- Two runs updating one file under two names -----------------------------

def two_names_fixture(w):
    big_obj(path(w, 'big.o'), 'fbig', ['lbig'])
    obj(path(w, 'a.o'), ['fa'], ['la'])
    obj(path(w, 'y.o'), ['fy'])
    expect(run('bale', ['rcD', 'lib.a', 'big.o', 'a.o'], w)[2], 0)
    os.link(path(w, 'lib.a'), path(w, 'lib2.a'))
    os.link(path(w, 'big.o'), path(w, 'big2.o'))
    return w


CONCURRENT = [
    # the run stopped while it writes, the run started meanwhile on the
    # other name
    (['bale', 'rD', 'lib.a', 'a.o'], ['bale', 'rD', 'lib2.a', 'y.o'], 'lib.a'),
    (['strip', '-g', 'lib.a'], ['bale', 'rD', 'lib2.a', 'y.o'], 'lib.a'),
    (['bale', 'rD', 'lib.a', 'y.o'], ['strip', '-s', 'lib2.a'], 'lib.a'),
    (['strip', '-g', 'big.o'], ['strip', '-s', 'big2.o'], 'big.o'),
]


def one_file_two_runs(d):
    """A run that updates a file with a second name while another run does
    waits for it, then works on its result: the file ends as the two runs
    one after the other leave it."""
    for k, (first, second, target) in enumerate(CONCURRENT):
        ref = path(d, 'ref%d' % k)
        os.mkdir(ref)
        two_names_fixture(ref)
        for argv in (first, second):
            expect(run(argv[0], argv[1:], ref)[1:], ('', 0), argv)
        a, w, _ = stopped_run(d, 'w%d' % k, lambda w: (two_names_fixture(w), None),
                              first[0], first[1:], scratch_open)
        b = start(second[0], second[1:], w)
        while b.poll() is None and not waiting_on_lock(b.pid):
            pass
        results = [finish(a)[1:], finish(b)[1:]]
        case = (first, second)
        expect(results, [('', 0), ('', 0)], case)
        other = target.replace('.', '2.')
        expect((contents(path(w, target)) == contents(path(ref, target)), os.stat(path(w, target)).st_nlink,
                os.path.samefile(path(w, target), path(w, other))),
               (True, 2, True), case)


def contents(p):
    """An object's bytes; an archive's index and members (a stripped
    member is dated when it is stripped)."""
    data = read(p)
    if not data.startswith(b'!<arch>'):
        return data
    _, armap, members = parse_archive(data)
    return armap, [(m.name, m.mode, m.data) for m in members]


main([replaced_while_running, script_save_while_replaced, archive_made_while_planted,
      scratch_taken_over, side_output_taken_over, exe_copy_after_commit, extracted_while_replaced, extraction_targets, one_file_two_runs]
     if os.geteuid() == 0 else [])
