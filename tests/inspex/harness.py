"""Runs a program of the build on a table of cases and compares standard
output, standard error and the exit status exactly.

A case's expected output (and error output) is either a text or None, which
names the golden file golden/<case>.out (golden/<case>.err) beside the test;
an expected error output may also be a compiled pattern that must match it
whole.  With LATHE_REGEN=1 in the
environment the golden files are written from what the program printed
(for review), instead of compared."""

import difflib
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import scratch  # noqa: E402,F401  (this run's scratch directory, removed at exit)

BIN = os.environ.get('BUILD_BIN', '')
HERE = os.path.dirname(os.path.abspath(__file__))
REGEN = os.environ.get('LATHE_REGEN') == '1'


class Case:
    def __init__(self, name, args, out=None, err='', status=0, env=None,
                 golden_dir=None):
        self.name, self.args, self.out = name, args, out
        self.err, self.status, self.env = err, status, env or {}
        self.golden_dir = golden_dir


def run(program, args, cwd, env=None):
    """Runs build/bin/<program> with argv[0] = program, in cwd, with TZ=UTC."""
    e = dict(os.environ)
    e['TZ'] = 'UTC'
    e.update(env or {})
    p = subprocess.run([program] + list(args),
                       executable=os.path.join(BIN, program), cwd=cwd, env=e,
                       capture_output=True, timeout=120)
    return (p.stdout.decode('latin-1'), p.stderr.decode('latin-1'),
            p.returncode)


def _diff(what, want, got):
    lines = difflib.unified_diff(want.splitlines(True), got.splitlines(True),
                                 'expected ' + what, 'actual ' + what)
    return ''.join(lines)


def _expected(text, gdir, name, actual):
    if text is not None:
        return text
    golden = os.path.join(gdir, name)
    if REGEN:
        with open(golden, 'w', encoding='latin-1') as f:
            f.write(actual)
    with open(golden, encoding='latin-1') as f:
        return f.read()


def check(program, cases, cwd, golden_dir):
    """Runs every case; prints each failure with its differences.  Returns
    the number of failed cases."""
    failed = 0
    for case in cases:
        out, err, status = run(program, case.args, cwd, case.env)
        gdir = case.golden_dir or golden_dir
        want_out = _expected(case.out, gdir, case.name + '.out', out)
        want_err = _expected(case.err, gdir, case.name + '.err', err)
        problems = []
        if out != want_out:
            problems.append(_diff('stdout', want_out, out))
        if hasattr(want_err, 'fullmatch'):
            if not want_err.fullmatch(err):
                problems.append('stderr %r does not match %r\n'
                                % (err, want_err.pattern))
        elif err != want_err:
            problems.append(_diff('stderr', want_err, err))
        if status != case.status:
            problems.append('exit status %d, expected %d\n' % (status, case.status))
        if problems:
            failed += 1
            print('FAIL %s: %s %s' % (case.name, program, ' '.join(case.args)))
            for p in problems:
                print(p, end='')
        else:
            print('ok   %s' % case.name)
    return failed


def workdir():
    """A fresh directory with every fixture written into it, and greet.o
    written through the object-file library by the build's test tool."""
    sys.path.insert(0, HERE)
    import fixtures
    d = tempfile.mkdtemp(prefix='lathe-')
    fixtures.write_all(d)
    tool = os.path.join(os.environ.get('BUILD_DIR', ''), 'tests',
                        'lathe-make-object')
    subprocess.run([tool, os.path.join(d, 'greet.o')], check=True)
    return d


def main(program, cases, golden_dir, setup=None):
    """Writes the fixtures, lets setup(directory) add files, runs the cases
    and exits with status 1 when any failed."""
    d = workdir()
    if setup is not None:
        setup(d)
    failed = check(program, cases, d, golden_dir)
    print('%d failed' % failed)
    sys.exit(1 if failed else 0)


def write_options(text):
    """A setup that writes a response file named opts."""
    def setup(d):
        with open(os.path.join(d, 'opts'), 'w') as f:
            f.write(text)
    return setup
