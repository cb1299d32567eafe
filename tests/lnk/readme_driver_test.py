"""What the README says of compiler-driver settings, checked against the
programs: its example commands build and run a C program as written, each
setting it names as unsupported fails with the message it quotes, a program
built with -fno-use-init-array runs without its constructors and
destructors as it says, and a C program against a C++ shared library gets
the warning it quotes unless the setting it gives is there."""

import os
import re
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

CTORS = ('#include <stdio.h>\n__attribute__((constructor)) static void before(void) { puts("constructor"); }\n'
         '__attribute__((destructor)) static void after(void) { puts("destructor"); }\n'
         'int main(void) { puts("main"); return 0; }\n')
u.check("`-fno-use-init-array`" in prose and "silently do not run" in prose,
        "README: constructors and destructors under -fno-use-init-array")
# A C++ shared library that needs the C++ library (for its operator new),
# and a C program that uses it.
SHAPE = ("struct Shape {\n  int sides;\n  Shape() : sides(5) {}\n};\n"
         'extern "C" int shape_sides(void) {\n  Shape *s = new Shape;\n  int n = s->sides;\n  delete s;\n'
         "  return n;\n}\n")
USE_SHAPE = '#include <stdio.h>\nint shape_sides(void);\nint main(void) { printf("%d\\n", shape_sides()); return 0; }\n'
NEEDED = "libstdc++.so.6, needed by ./libshape.so, not found (try using -rpath or -rpath-link)"
u.check(NEEDED in prose, "README quotes the message of a needed library not found: " + NEEDED)
setting = re.search(r"`(-Wl,-rpath-link,[^`]+)`", text)
u.check(setting is not None, "README: the setting that finds the libraries a shared library needs")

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
    for flags, output in (([], b"constructor\nmain\ndestructor\n"), (["-fno-use-init-array"], b"main\n")):
        if c.build_ok("constructors %s" % flags, "ctors", {"ctors.c": CTORS}, "-O2", *flags):
            u.equal(c.run("ctors"), (0, output), "constructors and destructors %s: the program's output" % flags)
    if c.build_ok("the C++ shared library", "libshape.so", {"shape.cc": SHAPE}, "-fPIC", "-shared", "-O2",
                  os.path.join(cdriver.PREFIX, "lib", "libstdc++.so.6")) and setting is not None:
        for flags, err in (([], NEEDED), ([setting.group(1)], "")):
            rc, got = c.build("use", {"use.c": USE_SHAPE}, "-O2", "-L.", "-lshape", *flags)
            u.check(rc == 0 and (err in got if err else got == ""),
                    "a C program on the C++ shared library %s: %s" % (flags, got))
            u.equal(c.run("use"), (0, b"5\n"), "a C program on the C++ shared library %s: its output" % flags)
u.finish()
