#!/bin/sh
# The toolchain's main job on the shipped example: assemble, archive, link,
# dump, list, strip and run the program under qemu-ppc.
set -eu
build=${1:-build}
bin=$build/bin
out=$build/demo
rm -rf "$out"
mkdir -p "$out"
step() { printf '\n== %s\n' "$*"; }

step "anvil -o $out/hello.o examples/hello.s"
"$bin/anvil" -o "$out/hello.o" examples/hello.s
step "bale rcs $out/libhello.a $out/hello.o; bale t $out/libhello.a"
"$bin/bale" rcs "$out/libhello.a" "$out/hello.o"
"$bin/bale" t "$out/libhello.a"
step "lnk -o $out/hello -u _start $out/libhello.a"
"$bin/lnk" -o "$out/hello" -u _start "$out/libhello.a"
step "inspex -h -d -r $out/hello"
"$bin/inspex" -h -d -r "$out/hello"
step "symtell $out/hello.o $out/hello"
"$bin/symtell" "$out/hello.o" "$out/hello"
step "strip -o $out/hello-stripped $out/hello; symtell $out/hello-stripped"
"$bin/strip" -o "$out/hello-stripped" "$out/hello"
"$bin/symtell" "$out/hello-stripped" || true
step "qemu-ppc $out/hello-stripped"
status=0
qemu-ppc "$out/hello-stripped" || status=$?
echo "exit status $status"
exit $status
