"""Shared pieces of the archiver and stripper tests: running a program of
the build, small ELF objects written by the dumper tests' writer, a reader
of `!<arch>` archives, and a tiny runner of named checks."""

import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'inspex'))
import elfgen  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)
from waits import waiting_on_lock  # noqa: E402,F401

BIN = os.environ.get('BUILD_BIN', '')


def run(program, args, cwd, stdin=None, env=None):
    """(stdout, stderr, status) of build/bin/<program> run as `program`."""
    e = dict(os.environ)
    e['TZ'] = 'UTC'
    e.update(env or {})
    p = subprocess.run([program] + list(args),
                       executable=os.path.join(BIN, program), cwd=cwd,
                       env=e, input=stdin.encode() if stdin is not None
                       else None, capture_output=True, timeout=120)
    return (p.stdout.decode('latin-1'), p.stderr.decode('latin-1'),
            p.returncode)


def obj(path, globals_=(), locals_=(), text=b'\x60\x00\x00\x00' * 4):
    """A relocatable PowerPC object whose .text defines the symbols."""
    o = elfgen.Obj()
    o.section('.text', 'PROGBITS', 'AX', text, align=4)
    for i, name in enumerate(globals_):
        o.symbol(name, 4 * i, 4, 'GLOBAL', 'FUNC', '.text')
    for name in locals_:
        o.symbol(name, 0, 0, 'LOCAL', 'NOTYPE', '.text')
    data = o.build()
    with open(path, 'wb') as f:
        f.write(data)
    return data


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def write(path, data):
    with open(path, 'wb' if isinstance(data, bytes) else 'w') as f:
        f.write(data)


class Member:
    def __init__(self, name, date, uid, gid, mode, data):
        self.name, self.date, self.uid, self.gid = name, date, uid, gid
        self.mode, self.data = mode, data


def parse_archive(data):
    """(thin, armap, members): armap is a list of (symbol, member name) or
    None; members a list of Member (data None in a thin archive)."""
    thin = data.startswith(b'!<thin>\n')
    assert thin or data.startswith(b'!<arch>\n'), data[:8]
    pos, armap_raw, names, members, offsets = 8, None, b'', [], {}
    while pos < len(data):
        h = data[pos:pos + 60]
        assert h[58:60] == b'`\n', h
        raw_name = h[0:16].decode().rstrip(' ')
        size = int(h[48:58])
        body_at = pos + 60
        if raw_name == '/':
            armap_raw = data[body_at:body_at + size]
        elif raw_name == '//':
            names = data[body_at:body_at + size]
        else:
            if raw_name.startswith('/'):
                off = int(raw_name[1:].split(':')[0])
                end = names.index(b'\n', off)
                name = names[off:end].decode().rstrip('/')
            else:
                name = raw_name.rstrip('/')
            fields = [h[16:28], h[28:34], h[34:40], h[40:48]]
            date, uid, gid = (int(x) if x.strip() else 0 for x in fields[:3])
            mode = int(fields[3], 8)
            body = None if thin else data[body_at:body_at + size]
            offsets[pos] = name
            members.append(Member(name, date, uid, gid, mode, body))
        if thin and raw_name not in ('/', '//'):
            pos = body_at
        else:
            pos = body_at + size + (size & 1)
    armap = None
    if armap_raw is not None:
        count = struct.unpack('>I', armap_raw[:4])[0]
        offs = struct.unpack('>%dI' % count, armap_raw[4:4 + 4 * count])
        syms = armap_raw[4 + 4 * count:].split(b'\0')[:count]
        armap = [(s.decode(), offsets[o]) for s, o in zip(syms, offs)]
    return thin, armap, members


def names(path):
    return [m.name for m in parse_archive(read(path))[2]]


def workdir(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def expect(got, want, what=''):
    if got != want:
        raise AssertionError('%s\n  expected %r\n  actual   %r'
                             % (what, want, got))


def main(checks):
    """Runs each check(directory) in a fresh directory, removed after it;
    exits 1 when any failed."""
    failed = 0
    for check in checks:
        d = workdir('vexa-%s-' % check.__name__)
        try:
            check(d)
            print('ok   %s' % check.__name__)
        except Exception:
            failed += 1
            print('FAIL %s' % check.__name__)
            traceback.print_exc(file=sys.stdout)
        finally:
            scratch.discard(d)
    print('%d passed, %d failed' % (len(checks) - failed, failed))
    sys.exit(1 if failed else 0)


# --- Another user acting while a run is under way --------------------------
#
# A held run is stopped (SIGSTOP) by a tracer right after each system call
# that writes, and the tracer notes each stop in its log; at each stop the
# moment is looked for in the run's open files while it cannot move on.  At
# the first stop where the moment holds the tracer lets go of the run, which
# stays stopped: what the test then does happens, for certain, at that
# moment of the run, however busy the machine is.

NOBODY = ['setpriv', '--reuid=nobody', '--regid=nogroup', '--clear-groups']
WRITES = 'write,pwrite64,writev,pwritev,pwritev2'
# The tracer runs beside the run (not as its parent, so that the run is the
# process started and its status its own), and goes away when it is sent
# SIGTERM, leaving the run as it is.
HOLD = ['strace', '-D', '-I1', '-e', 'trace=' + WRITES, '-e', 'inject=%s:signal=SIGSTOP:when=1+' % WRITES]
STOP_NOTE = '--- stopped by SIGSTOP ---'


def start(program, args, cwd, nobody=False, stdin=None, descriptors=None, held=False):
    """A run of build/bin/<program>; finish() gives its outcome, with the
    messages naming the program as `program`.  DESCRIPTORS limits the
    number of files it may have open.  A HELD run is one stop_at can stop."""
    argv = [os.path.join(BIN, program)] + list(args)
    log = None
    if held:
        fd, log = tempfile.mkstemp(prefix='trace-')
        os.close(fd)

    def limit():
        if descriptors is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))
    p = subprocess.Popen((NOBODY if nobody else []) + (HOLD + ['-o', log] if held else []) + argv, cwd=cwd,
                         stdin=stdin, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, preexec_fn=limit,
                         env=dict(os.environ, TZ='UTC'))
    p.program = (argv[0], program)
    p.log = log
    return p


def open_files(pid, writing=False):
    """The names the files open in process PID have now (only those open
    for writing, with WRITING)."""
    names = []
    fd_dir = '/proc/%d/fd' % pid
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return names
    for fd in fds:
        try:
            name = os.readlink(os.path.join(fd_dir, fd))
            if writing:
                with open('/proc/%d/fdinfo/%s' % (pid, fd)) as f:
                    flags = next(int(line.split()[1], 8) for line in f if line.startswith('flags:'))
                if flags & os.O_ACCMODE == os.O_RDONLY:
                    continue
            names.append(name)
        except OSError:
            pass
    return names


def scratch_open(directory, written=False):
    """A moment: the run is writing a scratch file of DIRECTORY (the file
    that is to take the place of another, not yet complete); with WRITTEN,
    once some of it is written, which is past the moment the file is made
    (a run that makes it, closes it and opens it again to write it holds
    it then too)."""
    directory = os.path.realpath(directory)

    def some_written(name):
        try:
            return os.path.getsize(name) > 0
        except OSError:
            return False

    def holds(pid):
        return any(os.path.dirname(n) == directory and
                   len(os.path.basename(n)) == 8 and
                   os.path.basename(n).startswith('st') and
                   (not written or some_written(n))
                   for n in open_files(pid, writing=True))
    return holds


def scratch_written(directory):
    """A moment: as scratch_open, once some of the scratch file is written."""
    return scratch_open(directory, written=True)


def file_open(path):
    """A moment: the run has PATH open (under that name)."""
    path = os.path.realpath(path)
    return lambda pid: path in open_files(pid)


def status_field(pid, name):
    try:
        with open('/proc/%d/status' % pid) as f:
            return next(line.split()[1] for line in f if line.startswith(name + ':'))
    except (OSError, StopIteration):
        return None


def stop_at(proc, moment):
    """Stops the held run PROC at MOMENT: True once it is stopped there and
    no longer traced, False when it ended without meeting the moment."""
    seen = 0
    with open(proc.log) as log:
        pending = ''
        while True:
            pending += log.read()
            lines = pending.split('\n')
            pending = lines.pop()
            stops = sum(1 for line in lines if line == STOP_NOTE)
            if not stops:
                if proc.poll() is not None:
                    return False
                # Nothing new in the log yet: look again soon.
                time.sleep(0.001)
                continue
            seen += stops
            if moment(proc.pid):
                break
            os.kill(proc.pid, signal.SIGCONT)
    tracer = int(status_field(proc.pid, 'TracerPid'))
    os.kill(tracer, signal.SIGTERM)
    # A run let go in a stop comes back into the stop (it is woken and
    # stops again before it runs on).
    while status_field(proc.pid, 'TracerPid') not in ('0', None) or status_field(proc.pid, 'State') == 'R':
        time.sleep(0.001)
    if status_field(proc.pid, 'State') != 'T' or not moment(proc.pid):
        raise AssertionError('the run did not stay at its moment once its tracer left (stop %d, state %s)'
                             % (seen, status_field(proc.pid, 'State')))
    proc.stopped = True
    return True


def finish(proc):
    """(stdout, stderr, status) of a started run, resumed if stop_at
    stopped it.  (A run that was not stopped gets no SIGCONT: one that came
    while the leak checker of a sanitized build stops it at exit would
    keep it from ever stopping.)"""
    if getattr(proc, 'stopped', False):
        proc.stopped = False
        os.kill(proc.pid, signal.SIGCONT)
    if proc.stdin is not None and proc.stdin.closed:
        proc.stdin = None
    out, err = proc.communicate(timeout=120)
    err = err.decode('latin-1').replace(*proc.program)
    return out.decode('latin-1'), err, proc.returncode


def as_nobody(command, cwd):
    """Runs a shell command as the other user; its status."""
    return subprocess.run(NOBODY + ['sh', '-c', command], cwd=cwd,
                          capture_output=True).returncode

