#!/usr/bin/env bash
# The benchmark's hostile documents (bench/make_hostile: flate bombs, a stream of operators without
# text, a looping cross-reference chain, deep nesting, zip bombs), each read alone in a process of
# its own through dedup_driver, on both paths a run takes: its whole text (extract-seq) and the
# text-only rule's scan, which streams the text into its digest (scan-text). Prints each one's
# wall time and peak memory (maximum resident set size from /usr/bin/time) beside an ordinary
# 20-page PDF read the same way in the same run, and the verdict: every document at most 300 MB
# and 60 s. Exit status 1 when a document misses it or its run fails.
#
#   bench/run_hostile.sh [--work DIR] [--build DIR] [--summary FILE]
#
# --summary FILE: where to write "SLOWEST_SECONDS LARGEST_PEAK_KB" for run_bench.sh's targets.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=${TMPDIR:-/tmp}/dedup-bench
BUILD=$ROOT/build-bench
SUMMARY=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --summary) SUMMARY=$2; shift 2 ;;
    *) echo "usage: $0 [--work DIR] [--build DIR] [--summary FILE]" >&2; exit 2 ;;
  esac
done
LIMIT_MB=300
LIMIT_S=60

if [[ ! -x $BUILD/bench/dedup_driver || ! -x $BUILD/bench/make_hostile ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEDUP_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target make_hostile dedup_driver -j "$(nproc)" >/dev/null
DRIVER=$BUILD/bench/dedup_driver

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
HOSTILE=$WORK/corpus-hostile
if [[ ! -f $HOSTILE.done ]]; then
  rm -rf "$HOSTILE"
  "$BUILD/bench/make_hostile" "$HOSTILE" >/dev/null
  touch "$HOSTILE.done"
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT

# measure FILE STAGE: reads one document through one stage; prints its seconds and peak KB, or
# "failed" when the driver fails or runs out of a generous time.
measure() {
  local file=$1 stage=$2
  printf '%s\n' "$file" >"$T/list"
  if /usr/bin/time -f '%e %M' -o "$T/time" timeout 600 \
    "$DRIVER" --stage "$stage" "$HOSTILE" "$T/list" >"$T/log" 2>&1; then
    cat "$T/time"
  else
    echo failed
  fi
}

echo "hostile documents: $HOSTILE (each alone, in a process of its own)"
printf '%-28s %-10s %9s %9s %12s  %s\n' document path seconds "peak MB" "MB over base" verdict
read -r base_s base_kb < <(measure "$HOSTILE/ordinary.pdf" extract-seq)
printf '%-28s %-10s %9.2f %9.1f %12s  %s\n' ordinary.pdf extract "$base_s" \
  "$(echo "$base_kb / 1024" | bc -l)" "(base)" ""
worst_s=0 worst_kb=0 missed=0
for path in "$HOSTILE"/*; do
  name=$(basename "$path")
  [[ $name == ordinary.pdf ]] && continue
  for stage in extract-seq scan-text; do
    result=$(measure "$path" "$stage")
    if [[ $result == failed ]]; then
      printf '%-28s %-10s %9s %9s %12s  %s\n' "$name" "${stage%%-*}" - - - "FAILED (see below)"
      tail -3 "$T/log"
      missed=1
      worst_s=99999
      continue
    fi
    read -r secs kb <<<"$result"
    verdict=ok
    if (($(echo "$secs > $LIMIT_S" | bc -l) || kb > LIMIT_MB * 1024)); then verdict="NOT met"; missed=1; fi
    if (($(echo "$secs > $worst_s" | bc -l))); then worst_s=$secs; fi
    if ((kb > worst_kb)); then worst_kb=$kb; fi
    printf '%-28s %-10s %9.2f %9.1f %12.1f  %s\n' "$name" "${stage%%-*}" "$secs" \
      "$(echo "$kb / 1024" | bc -l)" "$(echo "($kb - $base_kb) / 1024" | bc -l)" "$verdict"
  done
done
printf 'hostile set: slowest %.2f s, largest peak %.1f MB; every document <= %d MB and <= %d s: %s\n' \
  "$worst_s" "$(echo "$worst_kb / 1024" | bc -l)" "$LIMIT_MB" "$LIMIT_S" \
  "$([[ $missed == 0 ]] && echo met || echo "NOT met")"
if [[ -n $SUMMARY ]]; then echo "$worst_s $worst_kb" >"$SUMMARY"; fi
exit "$missed"
