#!/bin/sh
# Runs the libFuzzer targets for a while each, with seed corpora made from
# the project's own fixtures.  Crashes, leaks and time-outs land in
# OUT/artifacts/<target>/.
#   fuzz/run.sh SECONDS [target[:jobs] ...]
# Targets: kodo-walk inspex dwarf symtell bale strip text (default: all,
# one job each).
# Needs build-fuzz (see fuzz/CMakeLists.txt) and build-san (make SANITIZE=1:
# its programs make the seeds).  Damaged copies of the seeds' objects and
# linked files go through strip, lnk and symtell -l with
#   fuzz/damage.py build-san/bin OUT/seeds/objects/* OUT/seeds/linked/*
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-300}
[ $# -gt 0 ] && shift
targets=${*:-kodo-walk inspex dwarf symtell bale strip text}
out=${FUZZ_OUT:-$src/build-fuzz/fuzz-work}
mkdir -p "$out"
if [ ! -d "$out/corpus" ]; then
  "$src/fuzz/make-seeds.sh" "$src/build-san" "$out/seeds"
  /usr/bin/python3 "$src/fuzz/prepare-corpora.py" "$out/seeds" "$out/corpus"
fi
for spec in $targets; do
  t=${spec%%:*}
  jobs=1
  [ "$t" != "$spec" ] && jobs=${spec#*:}
  mkdir -p "$out/live/$t" "$out/artifacts/$t" "$out/logs/$t"
  leaks=1
  # These three catch the programs' exit, which leaves what was allocated
  # behind by design; their leaks are checked by replaying the corpus
  # through the real programs (fuzz/replay.sh).
  case $t in bale|strip|symtell) leaks=0 ;; esac
  (cd "$out/logs/$t" && ASAN_OPTIONS=detect_leaks=$leaks "$src/build-fuzz/fuzz/fuzz-$t" "$out/live/$t" "$out/corpus/$t" \
     -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
     -max_len=65536 -close_fd_mask=2 -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
     -artifact_prefix="$out/artifacts/$t/" -detect_leaks=$leaks >"$out/logs/$t.log" 2>&1) &
done
wait
