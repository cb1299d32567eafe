#!/bin/sh
# Fuzzes the assembler as a program with AFL++ (Debian package afl++): it
# keeps its state for one run per process, so it is not an in-process
# target.  Builds build-afl (sanitizers on, anvil only) on first use.
#   fuzz/afl-anvil.sh SECONDS [instances] [extra anvil options]
# Seeds: the assembler sources of fuzz/make-seeds.sh.  Findings land in
# OUT/afl/<instance>/crashes and hangs.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-600}
count=${2:-1}
shift 2 2>/dev/null || shift $#
out=${FUZZ_OUT:-$src/build-fuzz/fuzz-work}
if ! command -v afl-fuzz >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends afl++ >/dev/null
fi
if [ ! -x "$src/build-afl/bin/anvil" ]; then
  CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$src" -B "$src/build-afl" -G Ninja \
    -DVEXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$src/build-afl" --target anvil >/dev/null
fi
[ -d "$out/seeds/sources" ] || "$src/fuzz/make-seeds.sh" "$src/build-san" "$out/seeds"
mkdir -p "$out/afl/in" "$out/afl/scratch"
for s in "$out/seeds/sources"/*.s; do
  [ "$(stat -c %s "$s")" -le 16384 ] && cp "$s" "$out/afl/in/"
done
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1
i=0
while [ $i -lt "$count" ]; do
  role="-S s$i"
  [ $i -eq 0 ] && role="-M m0"
  mkdir -p "$out/afl/scratch/$i"
  afl-fuzz $role -i "$out/afl/in" -o "$out/afl/sync" -m none -t 5000 -V "$secs" -- \
    "$src/build-afl/bin/anvil" "$@" -o "$out/afl/scratch/$i/out.o" @@ \
    >"$out/afl/log-$i" 2>&1 &
  i=$((i + 1))
done
wait
