"""The assembler's command line: inputs, the output file and its removal,
options, the dependency file and the fixed texts."""
import os
import subprocess
import tempfile

from anvil_run import ANVIL, Checker, read_object


def run(args, cwd, stdin=None):
    p = subprocess.run([ANVIL] + args, cwd=cwd, input=stdin, capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def write(d, name, text):
    path = os.path.join(d, name)
    with open(path, "wb") as f:
        f.write(text.encode("latin-1") if isinstance(text, str) else text)
    return path


def data_of(d, name):
    return read_object(os.path.join(d, name))["sections"][".data"]["data"].hex()


# Names as an object (the rule's target) and as a prerequisite, each
# written into the dependency file and read back by make itself.  A name
# make cannot read back as the same file gets a warning instead: a
# prerequisite is left out, an object leaves the file without a rule.
WRITABLE = ["a b.o", "a\\#b.o", "a\\:b.o", "a%b.o", "a\\%b.o", "x&", "x&y", "|", "a|b", "a\\|b", "a$b", "a\\$b",
            "a\\ b", "a\\", "a\\\\", "h#x:y", "c:", "a,b'\"", "a\fb\vc", "a\x01\xe9", "a~", "a(b).o", "-x", "a\\b",
            "define", "undefine", "export", "include", "override"]
TAB = "a\tb"  # in a prerequisite only: make reads a tab in a target as a space
# (name, what the warning says it holds)
UNWRITABLE = [("a;b.o", "`;'"), ("a=b.o", "`='"), ("a*b.o", "a wildcard character"), ("a?b", "a wildcard character"),
              ("a[b]", "a wildcard character"), ("~x.o", "a leading `~'"), ("~", "a leading `~'"),
              ("lib(m.o)", "an archive member's parentheses"), ("a\nb", "a line break"), ("a\rb", "a line break")]


def make_files(d, dep):
    """The file rules make reads from the dependency file DEP: its database
    lines `target: prerequisites', names as make holds them."""
    r = subprocess.run(["make", "-p", "-q", "-r", "-R", "-f", dep, "no-such-goal"], cwd=d, capture_output=True,
                       text=True, encoding="latin-1")
    out = r.stdout
    files = out[out.find("\n# Files\n"):out.find("\n# files hash-table stats")]
    return [l for l in files.split("\n") if l and not l.startswith("#")], r.stderr


def file_directive(name):
    escaped = name.replace("\\", "\\\\").replace('"', '\\"').replace("\t", "\\t").replace("\n", "\\n")
    return '.file "%s"\n' % escaped.replace("\r", "\\r").replace("\f", "\\f").replace("\v", "\\v")


def check_make_read_back(c, d):
    write(d, "m.s", ".data\n.long 1\n")
    for name in WRITABLE + [TAB]:
        write(d, "p.s", file_directive(name))
        rc, _, err = run(["--MD", "p.d", "-o", "t.o", "p.s"], d)
        files, merr = make_files(d, "p.d")
        c.check(rc == 0 and err == "" and "t.o: " + name + " p.s" in files,
                "make reads the prerequisite %r back: %r %r %r" % (name, err, files, merr))
        if name == TAB:
            continue
        rc, _, err = run(["--MD", "t.d", "-o", name.encode("latin-1"), "m.s"], d)
        files, merr = make_files(d, "t.d")
        c.check(rc == 0 and err == "" and name + ": m.s" in files,
                "make reads the object %r back: %r %r %r" % (name, err, files, merr))
    for name, why in UNWRITABLE + [(TAB, "a tab")]:
        if name != TAB:
            write(d, "p.s", file_directive(name))
            rc, _, err = run(["--MD", "p.d", "-o", "t.o", "p.s"], d)
            c.equal((rc, err, open(os.path.join(d, "p.d"), encoding="latin-1").read()),
                    (0, "p.s: Assembler messages:\np.s:1: Warning: a file name holding %s is left out of the "
                        "dependency file\n" % why, "t.o: p.s\n"), "the prerequisite %r is left out" % name)
        rc, _, err = run(["--MD", "t.d", "-o", name.encode("latin-1"), "m.s"], d)
        c.equal((rc, err, open(os.path.join(d, "t.d"), encoding="latin-1").read()),
                (0, "m.s: Assembler messages:\nm.s:2: Warning: an object file name holding %s leaves the dependency "
                    "file without a rule\n" % why, ""), "no rule for the object %r" % name)
    # A source whose own name cannot be written.
    write(d, "sa;b.s", ".data\n.long 2\n")
    rc, _, err = run(["--MD", "s.d", "-o", "s.o", "m.s", "sa;b.s"], d)
    c.equal((rc, err, open(os.path.join(d, "s.d")).read()),
            (0, "sa;b.s: Assembler messages:\nsa;b.s:0: Warning: a file name holding `;' is left out of the dependency "
                "file\n", "s.o: m.s\n"), "a source named sa;b.s")
    c.check("s.o: m.s" in make_files(d, "s.d")[0], "make reads the dependency file of sa;b.s")


def main():
    c = Checker()
    d = tempfile.mkdtemp(prefix="anvil-driver-")
    write(d, "a.s", ".data\n.long 1\n")
    write(d, "b.s", ".data\n.long 2\n")

    # Files are assembled in command-line order into one object; "-" is
    # standard input in its place; no operand reads standard input; a.out
    # is the default output.
    c.equal(run(["b.s", "-o", "ab.o", "a.s"], d)[0], 0, "mixed options and operands")
    c.equal(data_of(d, "ab.o"), "0000000200000001", "files in command-line order")
    c.equal(run(["a.s", "-", "b.s", "-o", "s.o"], d, stdin=b".data\n.long 3\n")[0], 0, "- operand")
    c.equal(data_of(d, "s.o"), "000000010000000300000002", "standard input in its place")
    c.equal(run([], d, stdin=b".data\n.long 4\n")[0], 0, "no operand")
    c.equal(data_of(d, "a.out"), "00000004", "standard input to a.out")
    rc, _, err = run(["-o", "e.o"], d, stdin=b".err\n")
    c.equal(err.splitlines(), ["{standard input}: Assembler messages:", "{standard input}:1: Error: .err encountered"],
            "messages about standard input")

    # .end stops the file it is in and the files that included it; the next
    # file on the command line is still assembled.
    write(d, "end-a.s", ".data\n.include \"end-b.s\"\n.long 2\n")
    write(d, "end-b.s", ".long 1\n.end\n.long 3\n")
    c.equal(run(["-o", "end.o", "end-a.s", "b.s"], d)[0], 0, ".end: status")
    c.equal(data_of(d, "end.o"), "0000000100000002", ".end in an included file")

    # Each command-line file starts with no include nesting.
    write(d, "inc1.s", ".data\n.include \"b.s\"\n")
    c.equal(run(["-o", "many.o"] + ["inc1.s"] * 120, d)[0], 0, "many files that include")

    # The output is never one of the inputs.
    src = write(d, "x.s", ".data\n.long 5\n")
    rc, _, err = run(["-o", "x.s", "x.s"], d)
    c.equal((rc, err), (1, "Assembler messages:\nFatal error: input file `x.s' is the same as output file\n"),
            "-o x.s x.s is refused")
    c.equal(open(src).read(), ".data\n.long 5\n", "the input survives")
    os.link(src, os.path.join(d, "x-link.s"))
    c.equal(run(["-o", "x-link.s", "x.s"], d)[0], 1, "a hard link of the input is refused")
    with open(src, "rb") as f:
        rc, _, err = subprocess.run([ANVIL, "-o", "x.s"], cwd=d, stdin=f, capture_output=True).returncode, None, None
    c.equal(rc, 1, "standard input read from the output file is refused")
    c.equal(open(src).read(), ".data\n.long 5\n", "the input survives standard input")

    # Errors remove the output (also an older file of that name); -Z keeps it;
    # a fatal error before the output exists removes nothing.
    write(d, "bad.s", ".data\n.long 1\n.err\n")
    write(d, "old.o", "old")
    c.equal(run(["-o", "old.o", "bad.s"], d)[0], 1, "error: status")
    c.check(not os.path.exists(os.path.join(d, "old.o")), "error: output removed")
    write(d, "old.o", "old")
    rc, _, err = run(["--defsym", "X", "-o", "old.o", "a.s"], d)
    c.equal((rc, err), (1, "Assembler messages:\nFatal error: bad defsym; format is --defsym name=value\n"), "bad defsym")
    c.equal(open(os.path.join(d, "old.o")).read(), "old", "a fatal option error leaves the old file")
    rc, _, err = run(["-Z", "--MD", "z.d", "-o", "z.o", "bad.s"], d)
    c.equal(rc, 1, "-Z: status")
    c.check(os.path.exists(os.path.join(d, "z.o")), "-Z: object kept")
    c.check(not os.path.exists(os.path.join(d, "z.d")), "-Z: no dependency file after errors")
    c.equal(err.splitlines()[2:], ["bad.s:3: Warning: 1 error, 0 warnings, generating bad object file"], "-Z warning")
    # -Z with a section whose end lies past the largest file offset: no
    # object can be written, and none is left.
    write(d, "huge.s", ".data\n.long 1\n.org 0x7fffffffffffffff\n")
    rc, _, err = run(["-Z", "-o", "huge.o", "huge.s"], d)
    c.equal((rc, err), (1, "huge.s: Assembler messages:\n"
                           "huge.s:3: Error: section .data is too large for the address space (9223372036854775807 bytes)\n"
                           f"{ANVIL}: huge.o: section `.data' size 0x7fffffffffffffff does not fit in 32 bits\n"
                           "huge.s:3: Fatal error: can't close huge.o: Bad value\n"),
            "-Z: a section too large to be written")
    c.check(not os.path.exists(os.path.join(d, "huge.o")), "-Z: no object too large to be written")
    rc, _, err = run(["-o", "-", "a.s"], d)
    c.equal((rc, err), (1, "Assembler messages:\nFatal error: can't open a kodo on stdout -\n"), "-o -")

    # Warnings: -W suppresses them, --fatal-warnings makes them one error.
    write(d, "w.s", ".data\n.long 0x1ffffffff\n")
    c.equal(run(["-W", "-o", "w.o", "w.s"], d), (0, "", ""), "-W")
    rc, _, err = run(["--fatal-warnings", "-o", "w.o", "w.s"], d)
    c.equal((rc, err.splitlines()[-1]), (1, "w.s:2: Error: 1 warnings, treating warnings as errors"),
            "--fatal-warnings")
    c.check(not os.path.exists(os.path.join(d, "w.o")), "--fatal-warnings removes the output")
    c.equal(run(["--fatal-warnings", "--warn", "-o", "w.o", "w.s"], d)[0], 0, "--warn cancels --fatal-warnings")

    # Option errors.
    c.equal(run(["-ax", "a.s"], d), (1, "", "Assembler messages:\nFatal error: invalid listing option `x'\n"),
            "-ax")
    c.equal(run(["-alt", "a.s"], d)[2], "Assembler messages:\nFatal error: invalid listing option `t'\n",
            "-alt is -a with sub-options")
    c.equal(run(["--emulation=x", "a.s"], d)[2],
            "Assembler messages:\nFatal error: emulations not handled in this configuration\n", "--emulation")
    c.equal(run(["--hash-size=z", "a.s"], d)[2],
            "Assembler messages:\nFatal error: --hash-size needs a numeric argument\n", "--hash-size")
    c.equal(run(["--no-such-option", "a.s"], d)[0], 1, "unknown option")
    for ok_args in (["-acdm", "-o", "l.o", "a.s"], ["-ahl=out.lst", "-o", "l.o", "a.s"], ["--alternate", "-o", "l.o", "a.s"],
                    ["-J", "-w", "-X", "-nocpp", "-D", "--traditional-format", "--hash-size=5000", "-o", "l.o", "a.s"],
                    ["--reduce-memory-overheads", "--gdwarf2", "-g", "--gstabs+", "-o", "l.o", "a.s"]):
        c.equal(run(ok_args, d)[0], 0, "accepted: " + " ".join(ok_args))

    # Response files.
    write(d, "opts", "-o r.o\nb.s\n")
    c.equal(run(["@opts"], d)[0], 0, "@FILE")
    c.equal(data_of(d, "r.o"), "00000002", "@FILE options and operands")

    # Preprocessing: -f reads raw, a first line #NO_APP does too, #APP turns it back on.
    write(d, "raw.s", "# comment\n.data\n.long 1 # not a comment here\n")
    c.equal(run(["-f", "-o", "f.o", "raw.s"], d)[2].splitlines()[1:],
            ["raw.s:3: Error: junk at end of line, first unrecognized character is `#'"], "-f")
    write(d, "app.s", "#APP\n.data\n.long 1 # comment\n")
    c.equal(run(["-f", "-o", "f.o", "app.s"], d)[0], 0, "#APP overrides -f")

    # Include directories: ".", then -I, then the name as given.
    os.makedirs(os.path.join(d, "inc"))
    write(d, "inc/i.s", ".long 7\n")
    write(d, "inc.s", ".data\n.include \"i.s\"\n")
    c.equal(run(["-I", "inc", "--MD", "i.d", "-o", "i.o", "inc.s"], d)[0], 0, "-I")
    c.equal(open(os.path.join(d, "i.d")).read(), "i.o: inc/i.s inc.s\n", "dependency of an included file")

    # Dependency file quoting.
    write(d, "y$.inc", ".long 1\n")
    write(d, "dep.s", ".data\n.include \"y$.inc\"\n.file \"a\\\\ b.c\"\n.file \"h#x:y\"\n")
    c.equal(run(["--MD", "dep.d", "-o", "a b.o", "dep.s"], d)[0], 0, "--MD")
    c.equal(open(os.path.join(d, "dep.d")).read(), "a\\ b.o: h\\#x\\:y a\\\\\\ b.c y$$.inc dep.s\n",
            "dependency file quoting")
    write(d, "nl.s", ".file \"x\\ny.c\"\n")
    rc, _, err = run(["--MD", "nl.d", "-o", "nl.o", "nl.s"], d)
    c.equal(err.splitlines()[1:], ["nl.s:1: Warning: a file name holding a line break is left out of the dependency file"],
            "a file name with a newline")
    c.equal(open(os.path.join(d, "nl.d")).read(), "nl.o: nl.s\n", "the newline name is left out")
    # An object name holding a line break: a rule for it would break make.
    rc, _, err = run(["--MD", "nlo.d", "-o", "a\nb.o", "a.s"], d)
    c.equal((rc, err), (0, "a.s: Assembler messages:\na.s:2: Warning: an object file name holding a line break "
                           "leaves the dependency file without a rule\n"), "an object name with a newline")
    c.equal(open(os.path.join(d, "nlo.d")).read(), "", "no rule for an object name with a newline")
    check_make_read_back(c, d)
    names = "".join(".file \"directory/file%02d.c\"\n" % i for i in range(6))
    write(d, "long.s", names)
    run(["--MD", "long.d", "-o", "long.o", "long.s"], d)
    c.equal(open(os.path.join(d, "long.d")).read(),
            "long.o: directory/file05.c directory/file04.c directory/file03.c \\\n"
            " directory/file02.c directory/file01.c directory/file00.c long.s\n", "long dependency lines wrap")

    # Fixed texts.
    rc, out, _ = run(["--help"], d)
    c.equal((rc, out.splitlines()[1:3]), (0, ["Options:", "  -a[sub-option...]\t  turn on listings"]), "--help")
    c.check("  --defsym SYM=VAL        define symbol SYM to given value" in out.splitlines(), "--help option lines")
    c.check("  --debug-prefix-map OLD=NEW  Map OLD to NEW in debug information" in out.splitlines(),
            "--help long option line")
    rc, out, _ = run(["--version"], d)
    c.equal((rc, out.splitlines()[0], out.splitlines()[-1]),
            (0, "VEXA assembler (VEXA Lathe) 2.20.51.20100213",
             "This assembler was configured for a target of `powerpc-tansy-elf'."), "--version")
    c.equal(run(["--dump-config"], d), (0, "", "alias = powerpc-tansy-elf\ncanonical = powerpc-tansy-elf\n"
                                              "cpu-type = powerpc\nkodo-target = elf32-powerpc\n"), "--dump-config")
    rc, _, err = run(["-v", "-o", "v.o", "a.s"], d)
    c.equal((rc, err), (0, "VEXA assembler version 2.20.51 (powerpc-tansy-elf) using KODO version "
                           "(VEXA Lathe) 2.20.51.20100213\n"), "-v")
    rc, _, err = run(["--statistics", "-o", "st.o", "a.s"], d)
    c.check(rc == 0 and err.startswith(ANVIL + ": total time in assembly: ") and "fixups: 0\n" in err, "--statistics")
    c.finish()


if __name__ == "__main__":
    main()
