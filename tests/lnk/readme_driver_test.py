"""What the README says of compiler-driver settings, checked against the
programs: its example commands build and run a C program as written, and
each setting it names as unsupported fails with the message it quotes."""

import os
import subprocess

import cdriver
import lnkutil as u

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")
text = open(README).read()
prose = " ".join(text.split())
d = u.Dir()
MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)

lines = text.splitlines()
start = next((i for i, l in enumerate(lines) if l.strip().startswith("mkdir tools")), None)
commands = []
if u.check(start is not None, "README: the driver example"):
    for line in lines[start:]:
        if not line.startswith("    ") or not line.strip():
            break
        commands.append(line.strip())
u.equal(len(commands), 3, "README: three example commands")

HELLO = '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n'
# (setting, source, driver flags, the message the README quotes)
UNSUPPORTED = [
    ("--sysroot", ("hello.c", HELLO), ["--sysroot=" + cdriver.PREFIX],
     "this linker was not configured to use sysroots"),
    ("quoted names", ("pe.cc", 'struct PosixEnv { ~PosixEnv(); };\nvoid use(const char *);\n'
                      'PosixEnv::~PosixEnv() { const char msg[] = "destroyed\\n"; use(msg); }\n'), ["-c", "-O2"],
     "junk at end of line, first unrecognized character is `\"'"),
    ("-gz", ("hello.c", HELLO), ["-gz"], "unrecognized option `--compress-debug-sections=zlib'"),
    ("-mcpu=power8", ("hello.c", HELLO), ["-mcpu=power8"], "unrecognized option -mpower8"),
    ("-pg", ("hello.c", HELLO), ["-pg"], "hidden symbol `__executable_start' isn't defined"),
    ("-static", ("hello.c", HELLO), ["-static"], "hidden symbol `__ehdr_start' isn't defined"),
]
for what, _, _, message in UNSUPPORTED:
    u.check(message in prose, "README quotes the message of %s: %s" % (what, message))

if MISSING is None:
    d.write("hello.c", HELLO)
    bin_dir = os.path.dirname(os.path.abspath(u.LNK))
    for command in commands:
        r = subprocess.run(command.replace("$PWD/build/bin", bin_dir), shell=True, cwd=d.path, capture_output=True,
                           text=True, env={k: v for k, v in os.environ.items() if not k.startswith("LD_")})
        errors = [l for l in r.stderr.splitlines() if "skipping incompatible" not in l]
        u.equal((r.returncode, errors), (0, []), "README example: " + command)
        if command.startswith("qemu-ppc"):
            u.equal(r.stdout, "hello\n", "README example: the program's output")
    c = cdriver.Driver(d)
    for what, (name, source), flags, message in UNSUPPORTED:
        rc, err = c.build("out", {name: source}, *flags)
        u.check(rc != 0 and message in err, "%s fails with the message the README quotes: %s" % (what, err))
u.finish()
