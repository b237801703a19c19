#!/usr/bin/env bash
# Times the three rules in "copy" and "move" through bench/dedup_driver, the content rule's grouping
# alone, the text-only rule's scan against extracting the same documents on one thread, and, on the
# same corpus in the same run, `cp -r`, `cp -r` + `rm -r`, `jdupes -r -q`, `rmlint` and
# `fdupes -r -q`. Prints the median wall time of each, ratios to the floor and the peers, the median
# CPU time (user + system, which other load on the machine disturbs less) and peak memory (maximum
# resident set size from /usr/bin/time).
#
#   bench/run_bench.sh [--preset small|large|many] [--files N] [--repeats N] [--seed N]
#                      [--work DIR] [--build DIR] [--ci]
#
# --preset many: 200,000 small files (0 to 4 KB) whose names repeat across folders (--files N for
# another count, say 1000000); besides the runs and peers, the system calls of a content copy
# (strace -c) and the peak memory a file above the program's base, measured on 100 files.
# --repeats N: rounds of every run in turn; the table shows medians. --ci: one round on the small
# preset; checks that every run succeeds and places every file, and judges no timing. Without it,
# the targets are judged at the end.
# The page cache is dropped before every timed run when the system allows it (root); otherwise
# every run is timed with a warm cache, after an untimed warm-up read of the corpus.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
PRESET=small
FILES_WANTED=""
REPEATS=3
SEED=20240601
WORK=${TMPDIR:-/tmp}/dedup-bench
BUILD=$ROOT/build-bench
CI=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --preset) PRESET=$2; shift 2 ;;
    --files) FILES_WANTED=$2; shift 2 ;;
    --repeats) REPEATS=$2; shift 2 ;;
    --seed) SEED=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    --ci) CI=1; PRESET=small; REPEATS=1; shift ;;
    *) echo "usage: $0 [--preset small|large|many] [--files N] [--repeats N] [--seed N] [--work DIR] [--build DIR] [--ci]" >&2
       exit 2 ;;
  esac
done

for tool in jdupes rmlint fdupes /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install_deps.sh" >&2; exit 1; }
done

# The two programs, built with the benchmarks.
if [[ ! -x $BUILD/bench/dedup_driver || ! -x $BUILD/bench/make_corpus ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEDUP_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target make_corpus dedup_driver -j "$(nproc)" >/dev/null
DRIVER=$BUILD/bench/dedup_driver

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
CORPUS=$WORK/corpus-$PRESET${FILES_WANTED:+-$FILES_WANTED}-$SEED
if [[ ! -f $CORPUS.done ]]; then
  rm -rf "$CORPUS"
  "$BUILD/bench/make_corpus" "$CORPUS" --preset "$PRESET" --seed "$SEED" \
    ${FILES_WANTED:+--files "$FILES_WANTED"}
  touch "$CORPUS.done"
fi
FILES=$(find "$CORPUS" -type f | wc -l)
BYTES=$(du -sb "$CORPUS" | cut -f1)
T=$WORK/run
rm -rf "$T"
mkdir -p "$T"

if sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; then
  CACHE=cold
else
  CACHE=warm
fi
settle() {
  sync
  if [[ $CACHE == cold ]]; then echo 3 > /proc/sys/vm/drop_caches; fi
}
if [[ $CACHE == warm ]]; then find "$CORPUS" -type f -exec cat {} + >/dev/null; fi

clean() { rm -rf "$T/out" "$T/dup" "$T/rep" "$T/src" "$T/cp" "$T/peer"; mkdir -p "$T/rep" "$T/peer"; }
count() { if [[ -d $1 ]]; then find "$1" -type f | wc -l; else echo 0; fi; }
fail() { echo "FAILED: $*" >&2; exit 1; }

# After a rule's run: every file of the corpus was placed (kept or a duplicate), and a move left
# no file in its source.
check_rule_run() {
  local what=$1 mode=$2
  grep -q '^❌' "$T/last.log" && fail "$what logged an escaped failure"
  grep -q '^RunResult: ' "$T/last.log" || fail "$what printed no RunResult"
  local placed=$(( $(count "$T/out") + $(count "$T/dup") ))
  [[ $placed -eq $FILES ]] || fail "$what placed $placed of $FILES files"
  if [[ $mode == move && $(count "$T/src") -ne 0 ]]; then fail "$what left files in its source"; fi
}

declare -A MEDIAN PEAK CPU TIMES CPUS
NAMES=()

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}

# measure NAME PREPARE CHECK -- COMMAND...: runs PREPARE (untimed), settles the cache, times
# COMMAND once, then runs CHECK. Keeps the seconds, the CPU seconds and the largest peak RSS.
measure() {
  local name=$1 prepare=$2 check=$3
  shift 4
  $prepare
  settle
  if ! /usr/bin/time -f '%e %M %U %S' -o "$T/time" "$@" >"$T/last.log" 2>&1; then
    tail -5 "$T/last.log" >&2
    fail "$name exited with an error"
  fi
  $check
  local secs kb user sys
  read -r secs kb user sys <"$T/time"
  if [[ -z ${TIMES[$name]+set} ]]; then NAMES+=("$name"); PEAK[$name]=0; fi
  TIMES[$name]+=" $secs"
  CPUS[$name]+=" $(echo "$user + $sys" | bc -l)"
  local prev=${PEAK[$name]}
  if ((kb > prev)); then PEAK[$name]=$kb; fi
  printf '  %-22s %8.2f s  %8.2f s CPU  %8.1f MB\n' "$name" "$secs" "$(echo "$user + $sys" | bc -l)" \
    "$(echo "$kb / 1024" | bc -l)"
}

prep_copy() { clean; }
prep_move() { clean; cp -r "$CORPUS" "$T/src"; }
no_check() { :; }

echo "corpus: $CORPUS ($FILES files, $((BYTES >> 20)) MiB), $REPEATS rounds, $CACHE cache, $(nproc) cores"
# Rounds of every run in turn, so that a slow spell of the machine falls on all of them alike.
for ((round = 1; round <= REPEATS; round++)); do
  echo "round $round"
  measure "cp -r" prep_copy no_check -- cp -r "$CORPUS" "$T/cp"
  measure "cp -r + rm -r" prep_copy no_check -- bash -c 'cp -r "$1" "$2" && rm -r "$2"' _ "$CORPUS" "$T/cp"
  # What a move must do besides: remove the source files, whose metadata is cold, unlike the copy's.
  measure "cp -r + rm -r source" prep_move no_check -- bash -c 'cp -r "$1" "$2" && rm -r "$1"' _ "$T/src" "$T/cp"
  for rule in content name text; do
    for mode in copy move; do
      check_run() { check_rule_run "$rule $mode" "$mode"; }
      if [[ $mode == copy ]]; then src=$CORPUS; else src=$T/src; fi
      measure "$rule $mode" "prep_$mode" check_run -- \
        "$DRIVER" "$rule" "$mode" "$src" "$T/out" "$T/dup" "$T/rep"
    done
  done
  measure "content grouping" prep_copy no_check -- "$DRIVER" --stage group-content "$CORPUS"
  measure "text scan" prep_copy no_check -- "$DRIVER" --stage scan-text "$CORPUS"
  measure "extract, one thread" prep_copy no_check -- "$DRIVER" --stage extract-seq "$CORPUS"
  measure "jdupes -r -q" prep_copy no_check -- jdupes -r -q "$CORPUS"
  # rmlint writes its script and JSON into a folder of ours, not the current one.
  measure "rmlint" prep_copy no_check -- rmlint -o sh:"$T/peer/rmlint.sh" -o json:"$T/peer/rmlint.json" \
    -o summary:stdout "$CORPUS"
  measure "fdupes -r -q" prep_copy no_check -- fdupes -r -q "$CORPUS"
done
# Peak memory on texts far larger than memory should hold: a 2 GiB plain text and two DOCX whose
# text inflates to 250 MiB each (its own corpus, made once; not with --ci); then the hostile
# documents of bench/run_hostile.sh, each alone.
if [[ $CI == 0 && $PRESET != many ]]; then
  HUGE=$WORK/corpus-huge-texts
  if [[ ! -f $HUGE.done ]]; then
    rm -rf "$HUGE"
    "$BUILD/bench/make_corpus" "$HUGE" --preset huge-texts
    touch "$HUGE.done"
  fi
  echo "huge texts: $HUGE"
  for rule in text content; do
    measure "$rule copy, huge texts" prep_copy no_check -- \
      "$DRIVER" "$rule" copy "$HUGE" "$T/out" "$T/dup" "$T/rep"
  done
  # The hostile documents, each alone: its own table, and its slowest and largest for the targets.
  # A run that ends before its summary misses both targets.
  HOSTILE_S=99999 HOSTILE_KB=999999999
  rm -f "$T/hostile"
  bash "$ROOT/bench/run_hostile.sh" --work "$WORK" --build "$BUILD" --summary "$T/hostile" || true
  if [[ -s $T/hostile ]]; then read -r HOSTILE_S HOSTILE_KB <"$T/hostile"; fi
fi
# Many small files: the system calls of a content copy a file, and the memory a file above the
# program's base, which a run over 100 files of the same kind shows.
if [[ $PRESET == many ]]; then
  clean
  strace -f -c -o "$T/strace" "$DRIVER" content copy "$CORPUS" "$T/out" "$T/dup" "$T/rep" \
    >"$T/last.log" 2>&1 || fail "content copy under strace exited with an error"
  calls() {  # the calls of the given names in strace -c's table
    awk -v names="$1" 'BEGIN { n = split(names, a, " "); for (i = 1; i <= n; i++) want[a[i]] = 1 }
      $NF in want { sum += ($4 ~ /^[0-9]+$/) ? $4 : $3 } END { print sum + 0 }' "$T/strace"
  }
  STATS=$(calls "stat lstat fstat newfstatat statx fstatat64")
  OPENS=$(calls "open openat openat2 creat")
  # An empty copy is made under a private name without an open: counted apart, so that the open
  # figure hides nothing. Each copy is dated like its source, one call a copy (futimens on its
  # descriptor, which is utimensat underneath, or utimensat on an empty copy's private name).
  MKNODS=$(calls "mknod mknodat")
  DATINGS=$(calls "utimensat utimes utime futimesat")
  echo "content copy system calls: $STATS stat, $OPENS open, $MKNODS mknod, $DATINGS utimensat" \
    "for $FILES files"
  # What the opens were for: the files themselves (read, and written under the output), the
  # folders listed, and the rest (the program's libraries and settings).
  clean
  strace -f -e trace=open,openat,openat2,creat -o "$T/opens" "$DRIVER" content copy "$CORPUS" \
    "$T/out" "$T/dup" "$T/rep" >"$T/last.log" 2>&1 || fail "content copy under strace exited with an error"
  FOLDER_OPENS=$(grep -c 'O_DIRECTORY' "$T/opens" || true)
  SOURCE_OPENS=$(grep -v 'O_DIRECTORY' "$T/opens" | grep -cF "\"$CORPUS/" || true)
  OUTPUT_OPENS=$(grep -v 'O_DIRECTORY' "$T/opens" | grep -cF "\"$T/" || true)
  echo "content copy opens: $SOURCE_OPENS of sources, $OUTPUT_OPENS under the output," \
    "$FOLDER_OPENS of folders listed, $((OPENS - SOURCE_OPENS - OUTPUT_OPENS - FOLDER_OPENS)) other"
  BASE_CORPUS=$WORK/corpus-many-base-$SEED
  if [[ ! -f $BASE_CORPUS.done ]]; then
    rm -rf "$BASE_CORPUS"
    "$BUILD/bench/make_corpus" "$BASE_CORPUS" --preset many --seed "$SEED" --files 100
    touch "$BASE_CORPUS.done"
  fi
  declare -A BASE_KB
  for rule in content name text; do
    clean
    /usr/bin/time -f '%M' -o "$T/time" "$DRIVER" "$rule" copy "$BASE_CORPUS" "$T/out" "$T/dup" \
      "$T/rep" >"$T/last.log" 2>&1 || fail "$rule copy of the base corpus exited with an error"
    BASE_KB[$rule]=$(cat "$T/time")
  done
fi
clean
for name in "${NAMES[@]}"; do
  # shellcheck disable=SC2086  # the lists are space-separated numbers
  MEDIAN[$name]=$(median ${TIMES[$name]})
  # shellcheck disable=SC2086
  CPU[$name]=$(median ${CPUS[$name]})
done

ratio() { echo "${MEDIAN[$1]} / ${MEDIAN[$2]}" | bc -l; }
declare -A BASE=(
  ["content copy"]="cp -r" ["name copy"]="cp -r" ["text copy"]="cp -r"
  ["content move"]="cp -r + rm -r" ["name move"]="cp -r + rm -r" ["text move"]="cp -r + rm -r"
  ["cp -r + rm -r source"]="cp -r + rm -r"
  ["text scan"]="extract, one thread"
)
echo
printf '%-22s %10s %10s %10s  %s\n' "run" "median s" "CPU s" "peak MB" "ratios (wall time)"
for name in "${NAMES[@]}"; do
  ratios=""
  if [[ -n ${BASE[$name]:-} ]]; then
    ratios=$(printf '%.2fx %s' "$(ratio "$name" "${BASE[$name]}")" "${BASE[$name]}")
    if [[ $name == *move ]]; then
      ratios+=$(printf ', %.2fx cp -r + rm -r source' "$(ratio "$name" "cp -r + rm -r source")")
    fi
  elif [[ $name == "content grouping" ]]; then
    ratios=$(printf '%.2fx jdupes, %.2fx rmlint, %.2fx fdupes' "$(ratio "$name" "jdupes -r -q")" \
      "$(ratio "$name" rmlint)" "$(ratio "$name" "fdupes -r -q")")
  fi
  printf '%-22s %10.2f %10.2f %10.1f  %s\n' "$name" "${MEDIAN[$name]}" "${CPU[$name]}" \
    "$(echo "${PEAK[$name]} / 1024" | bc -l)" "$ratios"
done

if [[ $CI == 1 ]]; then
  echo
  echo "every run succeeded and placed all $FILES files (timings are not judged with --ci)"
  exit 0
fi

# The targets, as ratios from this one run. Peak memory stays under 300 MB up to 100,000 files and
# on the huge texts; with many small files, under 300 bytes a file above the program's base.
echo
met=0 total=0
target() {
  local what=$1 value=$2 limit=$3
  total=$((total + 1))
  if (($(echo "$value <= $limit" | bc -l))); then verdict=met; met=$((met + 1)); else verdict="NOT met"; fi
  # Three decimals: a value just above its limit must not print as equal to it.
  printf '%-58s %8.3f <= %-8.2f %s\n' "$what" "$value" "$limit" "$verdict"
}
if [[ $PRESET == many ]]; then
  target "content copy / cp -r" "$(ratio "content copy" "cp -r")" 1.3
  target "name copy / cp -r" "$(ratio "name copy" "cp -r")" 1.15
  target "text copy / cp -r" "$(ratio "text copy" "cp -r")" 1.5
  target "content grouping / jdupes -r -q" "$(ratio "content grouping" "jdupes -r -q")" 0.8
  target "content copy stat calls a file" "$(echo "$STATS / $FILES" | bc -l)" 3
  target "content copy open calls a file" "$(echo "$OPENS / $FILES" | bc -l)" 2
  for rule in content name text; do
    target "$rule copy peak bytes a file above the base" \
      "$(echo "(${PEAK[$rule copy]} - ${BASE_KB[$rule]}) * 1024 / $FILES" | bc -l)" 300
  done
else
  target "content copy / cp -r" "$(ratio "content copy" "cp -r")" 1.15
  target "content move / (cp -r + rm -r)" "$(ratio "content move" "cp -r + rm -r")" 1.15
  target "content grouping / jdupes -r -q" "$(ratio "content grouping" "jdupes -r -q")" 0.8
  target "content grouping / rmlint" "$(ratio "content grouping" rmlint)" 1.0
  target "text scan / extraction on one thread" "$(ratio "text scan" "extract, one thread")" 0.6
  target "name copy / cp -r" "$(ratio "name copy" "cp -r")" 1.1
  for rule in content name text; do
    target "$rule copy peak MB" "$(echo "${PEAK[$rule copy]} / 1024" | bc -l)" 300
  done
  for rule in text content; do
    target "$rule copy peak MB, huge texts" "$(echo "${PEAK[$rule copy, huge texts]} / 1024" | bc -l)" 300
  done
  target "hostile documents: largest peak MB" "$(echo "$HOSTILE_KB / 1024" | bc -l)" 300
  target "hostile documents: slowest seconds" "$HOSTILE_S" 60
fi
echo "$met of $total targets met"
