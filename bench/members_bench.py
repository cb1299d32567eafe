"""Times the programs that edit archives and files in place on 1,000, 4,000
and 16,000 pieces, so that the growth over each factor of four shows: work
four times as large should take at most about four times as long and as
much memory.  The pieces are objects of one function and a word of
.debug_info each, assembled with the project's anvil:

  strip -g lib.a             in place, an archive of COUNT members
  strip --strip-unneeded -o  of that archive to another
  strip -g c1.o ...          in place, COUNT files named on one command line
  bale mD lib.a @half        every other member moved to the end

strip runs with -p, so that the members' dates, and so the archives, of
different runs compare equal but for the date of the symbol index; bale
builds and edits with D.

Usage: members_bench.py BIN [OTHER_BIN] [COUNT...]

BIN holds the programs to measure.  When OTHER_BIN is given (a build of an
older commit), both are run in turn on the same inputs, their outputs are
checked to be byte-identical (the run fails at its end when they are not),
and the time and memory of BIN are given as multiples of OTHER_BIN's.
Prints, per count and command, the best CPU time (user and system) of five
runs taken in turn, its growth over the previous count, and the peak
resident memory.  Each run edits fresh copies of the inputs."""

import concurrent.futures
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
from benchutil import bins_and_counts, growth, measured

COUNTS = (1000, 4000, 16000)
RUNS = 5


def source(i):
    return ('\t.text\n\t.globl f%d\nf%d:\tblr\n\t.section .debug_info,"",@progbits\n\t.long %d\n' % (i, i, i))


def make(bin_dir, d, count):
    """The objects in d/objs, the archive d/lib.a of them, and the list of
    every other member in d/half."""
    objs = os.path.join(d, "objs")
    os.mkdir(objs)

    def assemble(i):
        with open(os.path.join(objs, "c%d.s" % i), "w") as f:
            f.write(source(i))
        subprocess.run([os.path.join(bin_dir, "anvil"), "-o", "c%d.o" % i, "c%d.s" % i], cwd=objs, check=True)
        os.unlink(os.path.join(objs, "c%d.s" % i))

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 4) as pool:
        for f in [pool.submit(assemble, i) for i in range(count)]:
            f.result()
    names = ["c%d.o" % i for i in range(count)]
    with open(os.path.join(objs, "list"), "w") as f:
        f.write("\n".join(names) + "\n")
    with open(os.path.join(d, "half"), "w") as f:
        f.write("\n".join(names[1::2]) + "\n")
    subprocess.run([os.path.join(bin_dir, "bale"), "rcD", os.path.join(d, "lib.a"), "@list"], cwd=objs, check=True)
    return names


def same_bytes(a, b):
    """Whether files A and B hold the same bytes but for the date of an
    archive's symbol index, which is the time of the run."""
    def read(path):
        with open(path, "rb") as f:
            data = bytearray(f.read())
        if data.startswith(b"!<arch>\n/ "):
            data[24:36] = b" " * 12
        return data

    return read(a) == read(b)


def main():
    bins, counts = bins_and_counts(sys.argv[1:], COUNTS)
    previous = {}
    differ = False
    for count in counts:
        with tempfile.TemporaryDirectory(prefix="members-bench-") as d:
            names = make(bins[0], d, count)
            objs = os.path.join(d, "objs")

            def archive_copy(n):
                shutil.copy(os.path.join(d, "lib.a"), os.path.join(d, "lib%d.a" % n))

            def files_copy(n):
                into = os.path.join(d, "files%d" % n)
                shutil.rmtree(into, ignore_errors=True)
                os.mkdir(into)
                for name in names:
                    shutil.copy(os.path.join(objs, name), into)

            # Per command: a name, the program, its arguments (N stands for
            # the build's number), what makes the inputs of a run, the
            # directory it runs in and the output compared.
            commands = (
                ("strip -g lib.a, in place", "strip", ["-p", "-g", "libN.a"], archive_copy, "", "libN.a"),
                ("strip --strip-unneeded -o", "strip", ["-p", "--strip-unneeded", "-o", "outN.a", "lib.a"], None,
                 "", "outN.a"),
                ("strip -g of the files, in place", "strip", ["-p", "-g"] + names, files_copy, "filesN", None),
                ("bale mD lib.a @half", "bale", ["mD", "libN.a", "@half"], archive_copy, "", "libN.a"),
            )
            print("%d pieces:" % count)
            for name, program, options, prepare, cwd, output in commands:
                results = [[] for _ in bins]
                for _ in range(RUNS):
                    for n, b in enumerate(bins):
                        if prepare:
                            prepare(n)
                        cmd = [os.path.join(b, program)] + [o.replace("N", str(n)) for o in options]
                        results[n].append(measured(cmd, os.path.join(d, cwd.replace("N", str(n))))[1:])
                cpu = [min(r[0] for r in results[n]) for n in range(len(bins))]
                rss = [max(r[1] for r in results[n]) for n in range(len(bins))]
                said = ""
                if len(bins) > 1:
                    if output:
                        same = same_bytes(os.path.join(d, output.replace("N", "0")),
                                          os.path.join(d, output.replace("N", "1")))
                    else:
                        same = all(filecmp.cmp(os.path.join(d, "files0", f), os.path.join(d, "files1", f),
                                               shallow=False) for f in names)
                    said = "; %.2fx the other's time (%.3f s), %.2fx its memory; outputs %s" % (
                        cpu[0] / cpu[1], cpu[1], rss[0] / rss[1], "identical" if same else "DIFFER")
                    differ = differ or not same
                print("  %-34s %7.3f s CPU%s; peak memory %5.1f MB%s" %
                      (name, cpu[0], growth(previous, name, cpu[0]), rss[0] / 1e6, said))
    if differ:
        sys.exit(1)


main()
