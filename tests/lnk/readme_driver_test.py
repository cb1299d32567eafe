"""What the README says of compiler-driver settings, checked against the
programs: its example commands build and run a C program as written, each
setting it names as unsupported fails with the message it quotes, a program
built with -fno-use-init-array runs without its constructors and
destructors as it says, a C program against a C++ shared library gets
the warning it quotes unless the setting it gives is there, and what the
notes recommend works: the -static way around runs (with the warnings the
README says to ignore), the hardening flags give the segment and flag they
name, a version script written as the note on ABI tags says exports such
a function, and strip writes the Verilog file lnk refuses."""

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
    ("-static-pie", ("hello.c", HELLO), ["-static-pie"], "unrecognized option '--no-dynamic-linker'"),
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

# The ways around that the notes give, each as the README writes it.
STATIC = re.search(r"`-static\s+(-Wl,--defsym=__ehdr_start=__executable_start)`", text)
u.check(STATIC is not None, "README: the -static way around")
FP_ABI = "uses unknown floating point ABI 5"
u.check(FP_ABI in prose and "can be ignored" in prose, "README: the floating point ABI warning can be ignored")
HARDENED = re.search(r"`(-Wl,-z,relro -Wl,-z,now)`", text)
u.check(HARDENED is not None, "README: the flags of a hardened build")
VERILOG = "cannot link into verilog output: link the program, then write it with `strip -O verilog'"
u.check(VERILOG in prose and "`strip -O verilog -o prog.v prog`" in prose, "README: Verilog output")
TAGGED = "undefined reference to `_Z4nameB5cxx11v'"
entries = re.search(r"`(_Z4nameB5cxx11v;)` or `(_Z4name\*;)`", text)
u.check(TAGGED in prose and entries is not None, "README: version-script entries for names with ABI tags")
# A library function with an ABI tag and a program that uses it.
TAGGED_LIB = '__attribute__((abi_tag("cxx11"))) int name() { return 3; }\nint other() { return 4; }\n'
TAGGED_USE = ('#include <stdio.h>\n__attribute__((abi_tag("cxx11"))) int name();\nint other();\n'
              'int main() { printf("%d %d\\n", name(), other()); return 0; }\n')
FLOATS = '#include <stdio.h>\nint main(void) { long double x = 1.5L; printf("%.2f %Lg\\n", 2.25, x); return 0; }\n'


def inspex_p(prog):
    r = subprocess.run([os.path.join(os.path.dirname(u.LNK), "inspex"), "-p", d.p(prog)], capture_output=True,
                       text=True)
    return r.stdout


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
    if STATIC is not None:
        for name, source, output in (("hello.c", HELLO, b"hello\n"), ("floats.c", FLOATS, b"2.25 1.5\n")):
            rc, err = c.build("static", {name: source}, "-O2", "-static", STATIC.group(1))
            warnings = err.splitlines()
            u.check(rc == 0 and warnings and all(FP_ABI in w for w in warnings),
                    "-static with %s of %s: only the warnings the README names: %s" % (STATIC.group(1), name, err))
            u.equal(c.run("static"), (0, output), "-static with %s: the output of %s" % (STATIC.group(1), name))
    if HARDENED is not None:
        for flags, hardened in (([], False), (HARDENED.group(1).split(), True)):
            if c.build_ok("hello %s" % flags, "hard", {"hello.c": HELLO}, "-O2", *flags):
                dump = inspex_p("hard")
                u.equal((" RELRO " in dump, "BIND_NOW" in dump), (hardened, hardened),
                        "hello %s: PT_GNU_RELRO and BIND_NOW" % flags)
                u.equal(c.run("hard"), (0, b"hello\n"), "hello %s: its output" % flags)
    if entries is not None:
        for script, exported in (('extern "C++" { "name()"; name*; "other()"; };', False),
                                 ('extern "C++" { "other()"; }; %s' % entries.group(1), True),
                                 ('extern "C++" { "other()"; }; %s' % entries.group(2), True)):
            d.write("v.map", "VERS_1 { global: %s local: *; };\n" % script)
            if not c.build_ok("the library of %s" % script, "libtag.so", {"tag.cc": TAGGED_LIB}, "-O2", "-fPIC",
                              "-shared", "-Wl,--version-script=v.map"):
                continue
            rc, err = c.build("usetag", {"usetag.cc": TAGGED_USE}, "-O2", "-L.", "-ltag")
            if exported:
                u.equal((rc, err), (0, ""), "a program on the library of %s: build" % script)
                u.equal(c.run("usetag"), (0, b"3 4\n"), "a program on the library of %s: its output" % script)
            else:
                u.check(rc != 0 and TAGGED in err, "the library of %s keeps name() local: %s" % (script, err))
d.write("v.s", "\t.globl _start\n_start:\tli 0,1\n\tsc\n")
subprocess.run([u.ANVIL, "-o", d.p("v.o"), d.p("v.s")], check=True)
r = subprocess.run([u.LNK, "--oformat", "verilog", "-o", d.p("prog.v"), d.p("v.o")], capture_output=True, text=True)
u.equal((r.returncode, r.stderr.split(": ", 1)[-1], os.path.exists(d.p("prog.v"))), (1, VERILOG + "\n", False),
        "lnk --oformat verilog")
strip = os.path.join(os.path.dirname(u.LNK), "strip")
r = subprocess.run("%s -o prog v.o && %s -O verilog -o prog.v prog" % (u.LNK, strip), shell=True, cwd=d.path,
                   capture_output=True, text=True)
u.equal((r.returncode, r.stderr, open(d.p("prog.v"), newline="").read() if r.returncode == 0 else ""),
        (0, "", "@01800054\r\n38 00 00 01 44 00 00 02 \r\n"), "a linked program written as Verilog by strip")
u.finish()
