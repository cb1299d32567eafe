#!/bin/sh
# Replays the corpora of fuzz/run.sh through the real programs of the
# sanitizer build, each input in a process of its own: catches what the
# in-process targets cannot (leaks at exit of bale and strip, exits that
# should have been reports) and confirms a finding outside the harness.
#   fuzz/replay.sh [CORPUS_ROOT]   (default build-fuzz/fuzz-work/live)
# Prints one line per input that ends by a signal, a sanitizer report, an
# internal assertion or error, or a status other than 0 and 1.  The strip
# corpus (objects and linked files) also goes to lnk, as an input and as a
# shared library, and the symtell corpus to symtell -l.  (fuzz/damage.py
# runs damaged copies of the seeds through the same programs.)
set -u
src=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-$src/build-fuzz/fuzz-work/live}
bin=$src/build-san/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1
dir=$work
check() {  # input name, program, arguments...
  name=$1; shift
  (cd "$dir" && timeout 20 "$@" >/dev/null 2>"$work/err")
  status=$?
  if [ $status -gt 1 ] || grep -q "Sanitizer\|runtime error\|assertion fail\|internal error" "$work/err"; then
    echo "$name: $* -> status $status"
    grep -m3 "ERROR\|SUMMARY\|runtime error\|assertion fail\|internal error" "$work/err"
  fi
}
for f in "$root"/bale/* ; do
  [ -f "$f" ] || continue
  tail -c +2 "$f" >"$work/in.a"
  check "$f" "$bin/bale" tv "$work/in.a"
  check "$f" "$bin/bale" p "$work/in.a"
  mkdir -p "$work/x" && dir=$work/x
  check "$f" "$bin/bale" x "$work/in.a"
  dir=$work && rm -rf "$work/x"
  check "$f" "$bin/balemap" "$work/in.a"
done
printf '\t.text\n\t.globl _start\n_start:\tblr\n' >"$work/start.s"
"$bin/anvil" -o "$work/start.o" "$work/start.s"
for f in "$root"/strip/* ; do
  [ -f "$f" ] || continue
  tail -c +2 "$f" >"$work/in.o"
  check "$f" "$bin/strip" -o "$work/out.o" "$work/in.o"
  check "$f" "$bin/strip" -g -o "$work/out.o" "$work/in.o"
  check "$f" "$bin/lnk" -o "$work/out.o" --unresolved-symbols=ignore-all "$work/in.o"
  check "$f" "$bin/lnk" -o "$work/out.o" --unresolved-symbols=ignore-all "$work/start.o" "$work/in.o"
done
for f in "$root"/symtell/* ; do
  [ -f "$f" ] || continue
  tail -c +3 "$f" >"$work/in.o"
  check "$f" "$bin/symtell" -a -l -C "$work/in.o"
done
