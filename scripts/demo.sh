#!/bin/sh
# The toolchain's main job on the shipped example: assemble, link, dump and run.
# Steps whose program is not built yet are skipped with a note.
set -u
build=${1:-build}
bin=$build/bin
out=$build/demo
mkdir -p "$out"
ran=0
step() { printf '\n== %s\n' "$*"; }

if [ -x "$bin/anvil" ]; then
  step "anvil -o $out/hello.o examples/hello.s"
  "$bin/anvil" -o "$out/hello.o" examples/hello.s || exit 1
  ran=1
fi
if [ -x "$bin/lnk" ] && [ -f "$out/hello.o" ]; then
  step "lnk -o $out/hello $out/hello.o"
  "$bin/lnk" -o "$out/hello" "$out/hello.o" || exit 1
fi
# Until the assembler exists, the dumper and the lister work on an object
# that a small test tool writes through the object-file library.
obj=$out/hello.o
if [ ! -f "$obj" ] && [ -x "$build/tests/lathe-make-object" ]; then
  obj=$out/greet.o
  step "lathe-make-object $obj (written through the object-file library)"
  "$build/tests/lathe-make-object" "$obj" || exit 1
fi
if [ -x "$bin/inspex" ]; then
  f=$out/hello; [ -f "$f" ] || f=$obj
  if [ -f "$f" ]; then
    step "inspex -h -d -r $f"
    "$bin/inspex" -h -d -r "$f" || exit 1
  fi
fi
if [ -x "$bin/symtell" ] && [ -f "$obj" ]; then
  step "symtell $obj"
  "$bin/symtell" "$obj" || exit 1
fi
if [ -f "$out/hello" ] && command -v qemu-ppc >/dev/null 2>&1; then
  step "qemu-ppc $out/hello"
  qemu-ppc "$out/hello"; echo "exit status $?"
fi
if [ $ran = 0 ] && [ -x "$build/tests/demangle" ]; then
  step "the support library: demangling names"
  "$build/tests/demangle" _ZN3foo3barEv _ZNSt6vectorIiSaIiEE9push_backERKi
fi
exit 0
