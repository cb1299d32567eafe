#!/bin/sh
# Builds seed corpora for the fuzz targets from the project's own fixtures:
# the assembler's test sources (and the test C files turned into assembly
# text), archives of the objects, the objects copied into the hex and binary
# formats, stripped copies.  Every file is made by this project's programs.
#   fuzz/make-seeds.sh BUILD_DIR OUT_DIR
set -u
build=${1:?build dir}
out=${2:?output dir}
src=$(cd "$(dirname "$0")/.." && pwd)
bin=$build/bin
remold=$build/tests/remold
work=$out/work
mkdir -p "$work" "$out/objects" "$out/sources"

n=0
assemble() {  # source, then assembler options
  s=$1; shift
  n=$((n + 1))
  "$bin/anvil" "$@" -o "$work/o$n.o" "$s" >/dev/null 2>&1 && cp "$work/o$n.o" "$out/objects/"
}
for s in $(find "$src/tests" "$src/examples" -name '*.s'); do
  cp "$s" "$out/sources/$(basename "$s")"
  assemble "$s"
  assemble "$s" -g
  assemble "$s" --gdwarf2
done
# Line numbers at the limits of their type, in src.c, which the damage runs
# (fuzz/damage.py) write beside their inputs.
for line in 2147483647 2147483648 4294967294 4294967295; do
  s=$work/lines-$line.s
  printf '\t.file 1 "src.c"\n\t.text\n\t.globl f\nf:\n\t.loc 1 1\n\tnop\n\t.loc 1 %s\n\tblr\n' $line >"$s"
  cp "$s" "$out/sources/"
  assemble "$s"
done
if command -v clang >/dev/null 2>&1; then
  for c in $(find "$src/tests" -name '*.c'); do
    b=$(basename "$c" .c)
    for flags in "-O1" "-O2 -gdwarf-2 -fno-dwarf-directory-asm" "-O0 -fPIC -g -fno-dwarf-directory-asm"; do
      n=$((n + 1))
      clang -target powerpc-unknown-linux-gnu -S -fno-addrsig $flags -o "$work/c$n.s" "$c" 2>/dev/null || continue
      cp "$work/c$n.s" "$out/sources/$b-$n.s"
      assemble "$work/c$n.s"
    done
  done
fi

# C++ with section groups (inline functions, templates) and unwind tables.
if command -v clang++ >/dev/null 2>&1; then
  cat >"$work/groups.cc" <<'CXX'
template <class T> struct box { T v; T get() const { return v; } };
inline int twice(int x) { return 2 * x; }
int thrower(int x) { if (x < 0) throw x; return twice(x); }
int catcher(int x) { try { return thrower(x); } catch (int e) { return box<int>{e}.get(); } }
CXX
  for flags in "-O1" "-O0 -g -fno-dwarf-directory-asm"; do
    n=$((n + 1))
    clang++ -target powerpc-unknown-linux-gnu -S -fno-addrsig $flags -o "$work/x$n.s" "$work/groups.cc" 2>/dev/null ||
      continue
    cp "$work/x$n.s" "$out/sources/groups-$n.s"
    assemble "$work/x$n.s"
  done
fi

objs=$(ls "$out/objects"/*.o 2>/dev/null | head -6)
mkdir -p "$out/archives"
# shellcheck disable=SC2086
"$bin/bale" rc "$out/archives/plain.a" $objs >/dev/null 2>&1
# shellcheck disable=SC2086
"$bin/bale" rcS "$out/archives/noindex.a" $objs >/dev/null 2>&1
# shellcheck disable=SC2086
"$bin/bale" rcT "$out/archives/thin.a" $objs >/dev/null 2>&1
"$bin/bale" rc "$out/archives/nested.a" "$out/archives/plain.a" >/dev/null 2>&1
"$bin/bale" rc "$out/archives/long-names.a" "$out/objects/$(ls "$out/objects" | head -1)" >/dev/null 2>&1

# Linked files (shared, position-independent, plain executables) bring the
# program headers, dynamic tables and version records.
mkdir -p "$out/linked"
for o in $(ls "$out/objects"/*.o | head -40); do
  b=$(basename "$o" .o)
  "$bin/lnk" -shared --eh-frame-hdr --hash-style=both -o "$out/linked/$b.so" "$o" >/dev/null 2>&1
  "$bin/lnk" -pie -e 0 -o "$out/linked/$b.pie" "$o" >/dev/null 2>&1
  "$bin/lnk" -e 0 -o "$out/linked/$b.exe" "$o" >/dev/null 2>&1
done

# A shared object with symbol versions.
printf '\t.text\n\t.globl f1\nf1:\tblr\n\t.globl f2\nf2:\tblr\n\t.data\n\t.globl d1\nd1:\t.long f1\n' >"$work/ver.s"
printf 'V1 { global: f1; local: *; };\nV2 { global: f2; d1; } V1;\n' >"$work/ver.map"
"$bin/anvil" -o "$work/ver.o" "$work/ver.s" >/dev/null 2>&1 &&
  "$bin/lnk" -shared --version-script "$work/ver.map" -soname libver.so -o "$out/linked/libver.so" "$work/ver.o" \
    >/dev/null 2>&1

# XCOFF objects, a big archive and a linked XCOFF file, written by the
# XCOFF tests' own byte builders.
mkdir -p "$out/xcoff"
/usr/bin/python3 - "$src/tests/xcoff" "$out/xcoff" <<'PY' >/dev/null 2>&1
import os, sys
sys.path.insert(0, sys.argv[1])
import e2e_cases as x
out = sys.argv[2]
obj = x.xcoff_object()
for name, data in [("hello.o", obj), ("answer.o", x.small_object()), ("ext.o", x.ext_object()),
                   ("libhello.a", x.big_archive([("hello.o", obj), ("answer.o", x.small_object())]))]:
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
with open(os.path.join(out, "aix.ld"), "w") as f:
    f.write(x.LINK_SCRIPT)
PY
"$bin/lnk" --oformat aixcoff-rs6000 -T "$out/xcoff/aix.ld" -e .say_hello -o "$out/xcoff/hello" \
  "$out/xcoff/hello.o" "$out/xcoff/ext.o" >/dev/null 2>&1
rm -f "$out/xcoff/aix.ld"
# An archive of ELF and XCOFF objects and a text file.
echo "not an object" >"$work/notes.txt"
"$bin/bale" rc "$out/archives/mixed.a" $(ls "$out/objects"/*.o | head -2) "$out/xcoff/hello.o" "$work/notes.txt" \
  >/dev/null 2>&1

# Linker scripts: the built-in ones and one of the statements they lack.
mkdir -p "$out/scripts"
cp "$bin/lnkscripts"/* "$out/scripts/" 2>/dev/null
cat >"$out/scripts/statements.ld" <<'LD'
MEMORY { rom (rx) : ORIGIN = 0x10000, LENGTH = 0x10000  ram (rwx) : ORIGIN = 0x40000, LENGTH = 64K }
PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; note PT_NOTE; }
ENTRY(_start)
SECTIONS {
  .text : { *(.text*) . = ALIGN(16); PROVIDE(etext = .); } >rom :text
  OVERLAY : NOCROSSREFS { .ov1 { *(.ov1) } .ov2 { *(.ov2) } } >ram :data
  .data : AT(ADDR(.text) + SIZEOF(.text)) { *(.data) LONG(0x12345678) FILL(0xff) . += 8; } >ram :data
  .bss (NOLOAD) : { *(.bss) *(COMMON) } >ram
  ASSERT(SIZEOF(.text) < 0x10000, "text too big")
  /DISCARD/ : { *(.comment) }
}
VERSION { V1 { global: _start; local: *; }; }
LD

mkdir -p "$out/other"
i=0
for o in $(ls "$out/objects"/*.o | head -8); do
  i=$((i + 1))
  if [ -x "$remold" ]; then
    for fmt in srec symbolsrec ihex tekhex verilog binary; do
      "$remold" -O $fmt "$o" "$out/other/$i.$fmt" >/dev/null 2>&1
    done
    "$remold" -O elf64-powerpc "$o" "$out/other/$i.elf64" >/dev/null 2>&1
    "$remold" -O elf32-powerpcle "$o" "$out/other/$i.le" >/dev/null 2>&1
    "$remold" --debugging "$o" "$out/other/$i.debugging" >/dev/null 2>&1
  fi
  "$bin/strip" -o "$out/other/$i.stripped" "$o" >/dev/null 2>&1
  "$bin/strip" -g -o "$out/other/$i.nodebug" "$o" >/dev/null 2>&1
done
find "$out/other" -size 0 -delete
rm -rf "$work"
