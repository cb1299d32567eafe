"""C++ programs through relocatable links: units compiled by clang (text
only) with a small freestanding runtime of their own, assembled by anvil,
merged with lnk -r (also nested, from an archive and with --gc-sections),
linked and run under qemu-ppc.  Their output shows that the static
constructors survive, run in priority order and before the unit's own when
they belong to an inline variable, and the objects are checked for groups
that hold only their own members and relocations inside their sections."""

import shutil
import struct
import subprocess

import lnkutil as u

CLANG = shutil.which("clang")
CXXFLAGS = ["--target=powerpc-unknown-linux-gnu", "-S", "-fno-integrated-as", "-fno-builtin", "-nostdlib",
            "-fno-pic", "-fno-addrsig", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics", "-std=c++17",
            "-O2"]

# The runtime: the program start of the other tests, calling cstart, which
# runs the constructors from __init_array_start to __init_array_end, then
# main, and ends with the exit system call and main's result; put() writes
# a string to standard output.
START = u.START.replace("bl main", "bl cstart")

RUNTIME = r"""
extern "C" {
typedef void (*fn)();
extern fn __init_array_start[], __init_array_end[];
int main();
static long sys(long n, long a, long b, long c) {
  register long r0 asm("r0") = n;
  register long r3 asm("r3") = a;
  register long r4 asm("r4") = b;
  register long r5 asm("r5") = c;
  asm volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "memory", "cr0", "r6", "r7", "r8", "r9",
               "r10", "r11", "r12");
  return r3;
}
void put(const char *s) { long n = 0; while (s[n]) n++; sys(4, 1, (long)s, n); }
void putnum(int v) {
  char b[16]; int i = 15; b[i] = 0;
  unsigned w = v < 0 ? -v : v;
  do { b[--i] = '0' + w % 10; w /= 10; } while (w);
  if (v < 0) b[--i] = '-';
  put(b + i);
}
void cstart() {
  for (fn *p = __init_array_start; p < __init_array_end; p++) (*p)();
  sys(1, main(), 0, 0);
}
void *__dso_handle;
int __cxa_atexit(void (*)(void *), void *, void *) { return 0; }
}
"""

# An inline variable (a COMDAT group with its own .text.startup,
# .init_array and .bss) and a static of the unit's own, both set up by
# constructors: the inline one comes first, so f() gives it 1.
INLINE_HEADER = """int f();
inline int iv = f();
"""
UNIT = """#include "h.h"
static int s = f() + 100;
int g() { return s + iv; }
"""
MAIN = """extern "C" void put(const char *); extern "C" void putnum(int);
#include "h.h"
static int calls;
int f() { return ++calls; }
int g();
int main() { put("g="); putnum(g()); put(" iv="); putnum(iv); put("\\n"); return 0; }
"""

PRIO_HEADER = """extern "C" void put(const char *);
struct T { T(const char *s) { put(s); put(" "); } };
"""
PRIO_A = """#include "prio.h"
static T a1 __attribute__((init_priority(1000))) ("p1000");
static T a2 __attribute__((init_priority(200))) ("p200");
static T a3 __attribute__((init_priority(65534))) ("p65534");
static T a4 __attribute__((init_priority(9000))) ("p9000");
static T a5("default");
int main() { put("\\n"); return 0; }
"""
PRIO_B = """#include "prio.h"
static T b1 __attribute__((init_priority(30000))) ("b30000");
static T b2 __attribute__((init_priority(500))) ("b500");
"""
PRIO_OUT = b"p200 b500 p1000 p9000 b30000 p65534 default \n"

SHF_GROUP = 0x200

d = u.Dir()


def compile_cxx(name, source, *extra):
    """NAME.cc to NAME.s with clang; returns the assembly text."""
    d.write(name + ".cc", source)
    r = subprocess.run([CLANG, "-x", "c++", *CXXFLAGS, *extra, "-o", d.p(name + ".s"), d.p(name + ".cc")],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("clang %s: %s" % (name, r.stderr))
    with open(d.p(name + ".s")) as f:
        return f.read()


def lnk_ok(what, *args):
    rc, out, err = d.lnk(*args)
    return u.equal((rc, err), (0, ""), what)


def runs(what, prog, want):
    return u.equal(d.run(prog), (0, want), what)


def group_members(name):
    """(name, size) of the members of every group of NAME, sorted, and the
    names of sections that carry SHF_GROUP without being listed in exactly
    one group or are listed without SHF_GROUP."""
    e = d.elf(name)
    secs = list(e.iter_sections())
    listed = {}
    members = []
    for s in secs:
        if s["sh_type"] != "SHT_GROUP":
            continue
        data = s.data()
        for i in struct.unpack(">%dI" % (len(data) // 4), data)[1:]:
            listed[i] = listed.get(i, 0) + 1
            members.append((secs[i].name, secs[i]["sh_size"]))
    wrong = [s.name for i, s in enumerate(secs)
             if (s["sh_flags"] & SHF_GROUP != 0) != (listed.get(i, 0) == 1) or listed.get(i, 0) > 1]
    return sorted(members), wrong


# Relocation field widths: none for R_PPC_NONE, two bytes for the 16-bit
# address forms, four otherwise.
RELOC_WIDTH = {0: 0, 3: 2, 4: 2, 5: 2, 6: 2}


def relocations_inside(name):
    """The relocations of NAME that reach past the end of their section."""
    e = d.elf(name)
    bad = []
    for s in e.iter_sections():
        if s["sh_type"] not in ("SHT_RELA", "SHT_REL"):
            continue
        target = e.get_section(s["sh_info"])
        for r in s.iter_relocations():
            width = RELOC_WIDTH.get(r["r_info_type"], 4)
            if r["r_offset"] + width > target["sh_size"]:
                bad.append("%s+%#x (size %#x)" % (s.name, r["r_offset"], target["sh_size"]))
    return bad


def inline_variable_program(tag, *extra, edit=None):
    """The unit with an inline variable: plain, after -r (with the main
    unit before and after it), nested -r, an archive of the -r output,
    both units in one -r, and -r with --gc-sections."""
    d.write("h.h", INLINE_HEADER)
    for name, source in (("u", UNIT), ("main", MAIN)):
        text = compile_cxx(name, source, *extra)
        d.asm("%s%s.o" % (name, tag), edit(text) if edit else text)
    unit, main = "u%s.o" % tag, "main%s.o" % tag
    want = b"g=103 iv=1\n"
    if lnk_ok(tag + ": plain link", "-o", "plain" + tag, "start.o", "rt.o", main, unit):
        runs(tag + ": plain link", "plain" + tag, want)

    ur, urr = "ur%s.o" % tag, "urr%s.o" % tag
    if lnk_ok(tag + ": -r", "-r", "-o", ur, unit):
        u.equal(group_members(ur), group_members(unit), tag + ": the -r output's group holds its own members")
        for order in ((main, ur), (ur, main)):
            prog = "r%s-%s" % (tag, order[0][0])
            if lnk_ok(tag + ": link of -r output %s" % (order,), "-o", prog, "start.o", "rt.o", *order):
                runs(tag + ": -r output linked as %s" % (order,), prog, want)
        if lnk_ok(tag + ": nested -r", "-r", "-o", urr, ur):
            u.equal(group_members(urr), group_members(unit), tag + ": nested -r keeps the group's members")
            if lnk_ok(tag + ": link of nested -r output", "-o", "rr" + tag, "start.o", "rt.o", urr, main):
                runs(tag + ": nested -r output", "rr" + tag, want)
        lib = d.archive("lib%s.a" % tag, ur)
        if lnk_ok(tag + ": link with an archive of -r output", "-o", "ar" + tag, "start.o", "rt.o", main, lib):
            runs(tag + ": archive of -r output", "ar" + tag, want)

    both = "both%s.o" % tag
    if lnk_ok(tag + ": -r of both units", "-r", "-o", both, main, unit):
        if lnk_ok(tag + ": link of both units' -r output", "-o", "both" + tag, "start.o", "rt.o", both):
            runs(tag + ": both units' -r output", "both" + tag, want)

    gc = "gc%s.o" % tag
    if lnk_ok(tag + ": -r --gc-sections", "-r", "--gc-sections", "-e", "main", "-o", gc, main, unit):
        u.equal(relocations_inside(gc), [], tag + ": -r --gc-sections relocations inside their sections")
        if lnk_ok(tag + ": link of -r --gc-sections output", "-o", "gc" + tag, "start.o", "rt.o", gc):
            runs(tag + ": -r --gc-sections output", "gc" + tag, want)


def priority_programs():
    """Constructors with init_priority in two units, whose sections are
    named without leading zeros, through the same links."""
    d.write("prio.h", PRIO_HEADER)
    d.asm("pa.o", compile_cxx("pa", PRIO_A))
    d.asm("pb.o", compile_cxx("pb", PRIO_B))
    links = [
        ("plain link", None, ["pa.o", "pb.o"]),
        ("-r of one unit", ["-r", "-o", "par.o", "pa.o"], ["par.o", "pb.o"]),
        ("-r of both units", ["-r", "-o", "pab.o", "pb.o", "pa.o"], ["pab.o"]),
        ("nested -r", ["-r", "-o", "parr.o", "par.o"], ["pb.o", "parr.o"]),
        ("-r --gc-sections", ["-r", "--gc-sections", "-e", "main", "-o", "pgc.o", "pa.o", "pb.o"], ["pgc.o"]),
    ]
    for what, relocatable, inputs in links:
        if relocatable and not lnk_ok("priorities, " + what, *relocatable):
            continue
        prog = "prio-" + inputs[0][:-2]
        if lnk_ok("priorities, link after " + what, "-o", prog, "start.o", "rt.o", *inputs):
            runs("priorities after " + what, prog, PRIO_OUT)
    # A relocatable output keeps every prioritised table under its name.
    names = sorted(s.name for s in d.elf("par.o").iter_sections() if s.name.startswith(".init_array"))
    u.equal(names, [".init_array", ".init_array.1000", ".init_array.200", ".init_array.65534",
                    ".init_array.9000"], "init_array sections of the -r output")


def section_words(name, section):
    s = d.elf(name).get_section_by_name(section)
    return u.words(s.data()) if s is not None else None


def table_order():
    """Each table's entries, one word holding the number of its section,
    come out in the order of the numbers, zero-padded or not, after -r and
    -r --gc-sections too; the plain tables keep their place.  A script of
    one's own that uses SORT still orders by name, one that uses
    SORT_BY_INIT_PRIORITY by number."""
    numbers = ["65535", "200", "00100", "9", "1000", "00050"]
    for table in (".init_array", ".fini_array", ".ctors", ".dtors"):
        kind = {".init_array": "@init_array", ".fini_array": "@fini_array"}.get(table, "@progbits")
        text = "\t.text\n\t.globl main\nmain:\n\tblr\n"
        for n in numbers:
            text += '\t.section %s.%s,"aw",%s\n\t.long %d\n' % (table, n, kind, int(n))
        text += '\t.section %s,"aw",%s\n\t.long 7777\n' % (table, kind)
        obj = d.asm("tab%s.o" % table.replace(".", "_"), text)
        ordered = sorted(int(n) for n in numbers)
        # .fini_array runs backwards, .dtors forwards with numbers that
        # count down: the plain entries (the default priority) run first
        # either way, and the others in the reverse order of the
        # constructors.
        plain_first = table in (".ctors", ".dtors")
        want = [7777] + ordered if plain_first else ordered + [7777]
        for what, pre in (("", None), ("-r ", ["-r"]), ("-r --gc-sections ", ["-r", "--gc-sections", "-e", "main"])):
            src = obj
            if pre:
                src = "tabr.o"
                if not lnk_ok(what + table, *pre, "-o", src, obj):
                    continue
            if lnk_ok("link of %s%s" % (what, table), "-e", "main", "-o", "tab", src):
                u.equal(section_words("tab", table), want, "%s%s entries in priority order" % (what, table))
    d.write("sort.t", "SECTIONS { .init_array : { KEEP (*(SORT(.init_array.*))) } }\n")
    if lnk_ok("link with SORT in a script", "-T", "sort.t", "-e", "main", "-o", "tabs", "tab_init_array.o"):
        u.equal(section_words("tabs", ".init_array"), [50, 100, 1000, 200, 65535, 9, 7777],
                "SORT in a script orders by name")
    d.write("prio.t", "SECTIONS { .init_array : { KEEP (*(SORT_BY_INIT_PRIORITY(.init_array.*))) } }\n")
    if lnk_ok("link with SORT_BY_INIT_PRIORITY in a script", "-T", "prio.t", "-e", "main", "-o", "tabp",
              "tab_init_array.o"):
        u.equal(section_words("tabp", ".init_array"), [9, 50, 100, 200, 1000, 65535, 7777],
                "SORT_BY_INIT_PRIORITY in a script orders by number")
    # A name that ends in no number comes after the numbered ones.
    names = ["200", "0100", "foo", "5"]
    obj = d.asm("tabnames.o", "\t.text\n\t.globl main\nmain:\n\tblr\n" + "".join(
        '\t.section .init_array.%s,"aw",@init_array\n\t.long %d\n' % (n, i) for i, n in enumerate(names)))
    if lnk_ok("link of .init_array sections with and without numbers", "-e", "main", "-o", "tabn", obj):
        u.equal([names[i] for i in section_words("tabn", ".init_array")], ["5", "0100", "200", "foo"],
                ".init_array sections with and without numbers")


def unwind_tables_gc():
    """C units with unwind tables, some functions unused: the object of
    -r --gc-sections has its relocations inside their sections, fewer frame
    descriptions, and the program linked from it runs."""
    sources = {
        "ga": r"""void put(const char *);
void unused1(void) { put("unused1\n"); }
int used(int);
int main(void) { put(used(2) == 5 ? "gc ok\n" : "gc bad\n"); return 0; }
void unused2(void) { put("unused2\n"); }
""",
        "gb": r"""void unused3(void) {}
int used(int x) { return x + 3; }
void unused4(void) {}
""",
    }
    for name, source in sources.items():
        d.write(name + ".c", source)
        r = subprocess.run([CLANG, "--target=powerpc-unknown-linux-gnu", "-S", "-O2", "-fno-pic", "-fno-addrsig",
                            "-ffreestanding", "-fno-builtin", "-ffunction-sections", "-fasynchronous-unwind-tables",
                            "-o", d.p(name + ".s"), d.p(name + ".c")], capture_output=True, text=True)
        if not u.check(r.returncode == 0, "clang %s: %s" % (name, r.stderr)):
            return
        with open(d.p(name + ".s")) as f:
            d.asm(name + ".o", f.read())
    if not lnk_ok("-r --gc-sections with unwind tables", "-r", "--gc-sections", "-e", "main", "-o", "rgc.o",
                  "ga.o", "gb.o"):
        return
    u.equal(relocations_inside("rgc.o"), [], "-r --gc-sections relocations inside their sections")
    size = d.elf("rgc.o").get_section_by_name(".eh_frame")["sh_size"]
    full = sum(d.elf(o).get_section_by_name(".eh_frame")["sh_size"] for o in ("ga.o", "gb.o"))
    u.check(size < full, "-r --gc-sections drops the frames of removed code: %#x of %#x" % (size, full))
    if lnk_ok("link of -r --gc-sections output", "-o", "rgc", "start.o", "rt.o", "rgc.o"):
        runs("-r --gc-sections output with unwind tables", "rgc", b"gc ok\n")
    # The same through a second relocatable link.
    if lnk_ok("-r of the -r --gc-sections output", "-r", "-o", "rgc2.o", "rgc.o"):
        u.equal(relocations_inside("rgc2.o"), [], "-r of -r --gc-sections relocations inside their sections")
        if lnk_ok("link of its -r output", "-o", "rgc2", "start.o", "rt.o", "rgc2.o"):
            runs("-r of -r --gc-sections output", "rgc2", b"gc ok\n")


if not u.check(CLANG is not None and u.QEMU is not None, "clang and qemu-ppc are needed (scripts/deps.sh)"):
    u.finish()

d.asm("start.o", START)
d.asm("rt.o", compile_cxx("rt", RUNTIME))
inline_variable_program("a")
# The group's .bss and .init_array named as the unit's own sections.
inline_variable_program("b", "-fno-unique-section-names",
                        edit=lambda text: "".join(line.split(",unique,")[0] + "\n" for line in text.splitlines()))
priority_programs()
table_order()
unwind_tables_gc()
u.finish()
