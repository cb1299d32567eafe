"""C and C++ programs of two modules, a library and a program, built by the
compiler driver in every code model it uses and run under qemu-ppc: each
prints what the same sources print built and run on this machine by its own
compiler.  The sources are in models/: NAME_lib.c and NAME_main.c (.cc for
C++) of each program."""

import concurrent.futures
import os
import subprocess
import tempfile

import cdriver
import lnkutil as u

# (program, model) rows that fail for a fault not mended yet, as sets named
# for their faults and joined here; a row of these that passes is reported,
# to be taken out.  None now.
KNOWN_FAULTS = set()

MODELS = [
    # name, the library's flags, the program's flags (the program is built
    # against the library; both -O2 unless the model says otherwise)
    ("no-pie", ["-fPIC"], ["-fno-pic", "-no-pie"]),
    ("pie", ["-fPIC"], ["-fPIE", "-pie"]),
    ("nopic-pie", ["-fPIC"], ["-fno-pic", "-pie"]),
    ("lib-nopic", ["-fno-pic"], ["-fno-pic", "-no-pie"]),
    ("lib-nopic-pie", ["-fno-pic"], ["-fPIE", "-pie"]),
    ("now-relro", ["-fPIC", "-Wl,-z,now,-z,relro"], ["-fPIE", "-pie", "-Wl,-z,now,-z,relro"]),
    ("gc", ["-fPIC", "-ffunction-sections", "-fdata-sections", "-Wl,--gc-sections"],
     ["-fPIE", "-pie", "-ffunction-sections", "-fdata-sections", "-Wl,--gc-sections"]),
    ("gnu-hash", ["-fPIC", "-Wl,--hash-style=gnu"], ["-fno-pic", "-no-pie", "-Wl,--hash-style=gnu"]),
    ("bss-plt", ["-fPIC", "-Wl,--bss-plt"], ["-fno-pic", "-no-pie", "-Wl,--bss-plt"]),
    ("O0", ["-fPIC", "-O0"], ["-fPIE", "-pie", "-O0"]),
]

PROGRAMS = [
    # name, what it uses
    ("linkset", "the program's linker set walked from __start_ to __stop_"),
    ("libset", "the library's linker set walked from __start_ to __stop_"),
    ("data", "the library's data in place or copied, function pointers and an alias compared across modules, "
             "weak undefined functions, switch tables, variable arguments, setjmp and longjmp"),
    ("tls", "thread-local variables of both modules in two threads"),
    ("ifunc", "functions chosen at load time in both modules, called and compared by address"),
    ("ifuncdata", "a library's resolver that reads the library's data"),
    ("init", "constructors and destructors by priority, exit functions of both modules"),
    ("cxx", "C++ exceptions thrown and caught across the library, RTTI, dynamic_cast, virtual calls"),
]

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "models")
# The PowerPC C++ library, named by its file: the cross packages give no
# link name for it.
LIBSTDCXX = os.path.join(cdriver.PREFIX, "lib", "libstdc++.so.6")


def sources(name):
    """(the library's source, the program's source, whether they are C++)."""
    cxx = os.path.exists(os.path.join(SOURCES, name + "_lib.cc"))
    ext = ".cc" if cxx else ".c"
    return os.path.join(SOURCES, name + "_lib" + ext), os.path.join(SOURCES, name + "_main" + ext), cxx


def native(name):
    """(status, output) of the program built and run by this machine's
    compiler; None with the compiler's messages when it cannot be built."""
    lib, main, cxx = sources(name)
    cc = "c++" if cxx else "cc"
    with tempfile.TemporaryDirectory() as d:
        for argv in ([cc, "-O2", "-fPIC", "-shared", "-I", SOURCES, "-o", "libmx.so", lib],
                     [cc, "-O2", "-I", SOURCES, "-o", "main", main, "-L.", "-lmx", "-pthread"]):
            r = subprocess.run(argv, cwd=d, capture_output=True, text=True)
            if r.returncode != 0:
                return None, r.stderr
        r = subprocess.run(["./main"], cwd=d, capture_output=True, timeout=60, env=dict(os.environ, LD_LIBRARY_PATH=d))
        return r.returncode, r.stdout


def cross(name, model):
    """(status, output) of the program built by the compiler driver in
    MODEL and run under qemu-ppc; (None, messages) when a build fails."""
    lib, main, cxx = sources(name)
    _, lib_flags, main_flags = next(m for m in MODELS if m[0] == model)
    d = u.Dir()
    c = cdriver.Driver(d)
    extra = ["--driver-mode=g++", "-nostdlib++", LIBSTDCXX] if cxx else []
    for out, src, flags in (("libmx.so", lib, ["-shared"] + lib_flags),
                            ("main", main, main_flags + ["-L.", "-lmx", "-pthread"])):
        status, err = c.build(out, [src], "-O2", "-I", SOURCES, *extra, *flags)
        if status != 0 or err:
            return None, "%s: %s" % (out, err)
    return c.run("main", libdir=".")


MISSING = cdriver.missing()
u.check(MISSING is None, "the programs need %s (scripts/deps.sh)" % MISSING)
if MISSING is not None:
    u.finish()

with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
    expected = {name: pool.submit(native, name) for name, _ in PROGRAMS}
    rows = {(name, model): pool.submit(cross, name, model) for name, _ in PROGRAMS for model, _, _ in MODELS}
    for name, what in PROGRAMS:
        want = expected[name].result()
        if not u.check(want[0] == 0, "%s built and run here: %r" % (name, want)):
            continue
        for model, _, _ in MODELS:
            got = rows[(name, model)].result()
            if (name, model) in KNOWN_FAULTS:
                u.check(got != want, "%s (%s) in %s passes: take it out of the known faults" % (name, what, model))
                print("known fault: %s in %s" % (name, model))
                continue
            u.equal(got, want, "%s (%s) in %s" % (name, what, model))
u.finish()
