#!/usr/bin/env bash
# The cross-format benchmark: the text-only rule's grouping (bench/dedup_driver --stage group-text)
# judged on three corpora, each reported on its own by bench/crossformat_report.py: first every
# false merge, then the share of pairs that group by format pair and by feature, then the targets.
#
#   dev          bench/make_crossformat's seeded corpus, seed 20250120: the one to develop against.
#   heldout      the same generator under seed 777. Run it to report, never while tuning: a change
#                that helps dev alone shows here.
#   independent  documents made outside the project (LibreOffice's own templates, Debian's
#                reference manual and packaging guide in HTML), converted by LibreOffice to DOCX,
#                that DOCX to PDF and to text (bench/make_independent.py). Never tuned on either.
# Every corpus holds decoys that must never group with anything else, in every pair of formats:
# one character changed, another running header, another footer line, another number in a footer
# line, another title.
#
#   bench/run_crossformat.sh [--corpus dev|heldout|independent|all] [--docs N]
#                            [--independent-docs N] [--work DIR] [--build DIR]
#
# LibreOffice and the independent corpus's documents are dependencies of this benchmark alone
# (scripts/install_deps.sh --bench). An export takes about half a second to a second a document,
# so the corpora are kept in the work folder and reused: a seeded corpus is written anew each run,
# and only its DOCX whose bytes changed are exported again; the independent corpus is made once.
# Exit status 0 when every corpus meets every target.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DOCS=120
DEV_SEED=20250120
HELDOUT_SEED=777
INDEPENDENT_DOCS=64
CORPORA=all
WORK=${TMPDIR:-/tmp}/dedup-crossformat
BUILD=$ROOT/build-bench
usage() {
  echo "usage: $0 [--corpus dev|heldout|independent|all] [--docs N] [--independent-docs N]" \
       "[--work DIR] [--build DIR]" >&2
  exit 2
}
while [[ $# -gt 0 ]]; do
  case $1 in
    --corpus) CORPORA=$2; shift 2 ;;
    --docs) DOCS=$2; shift 2 ;;
    --independent-docs) INDEPENDENT_DOCS=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $CORPORA in
  all) CORPORA="dev heldout independent" ;;
  dev|heldout|independent) ;;
  *) usage ;;
esac

bash "$ROOT/scripts/install_deps.sh" --bench >/dev/null

if [[ ! -x $BUILD/bench/dedup_driver || ! -x $BUILD/bench/make_crossformat ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEDUP_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target make_crossformat dedup_driver -j 2 >/dev/null

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
# A profile of its own, so that an open LibreOffice of the user's neither blocks nor changes.
PROFILE=$WORK/lo-profile

# Exports to PDF every DOCX of the folder that has none. A long batch sometimes ends early on a
# loaded machine, so what is still missing is tried once more.
export_pdfs() {
  local dir=$1 todo try
  for try in 1 2; do
    todo=()
    for docx in "$dir"/*.docx; do
      [[ -f ${docx%.docx}.pdf ]] || todo+=("$(basename "$docx")")
    done
    [[ ${#todo[@]} -gt 0 ]] || return 0
    echo "exporting ${#todo[@]} DOCX to PDF in $dir" >&2
    ( cd "$dir" && nice soffice -env:UserInstallation="file://$PROFILE" --headless \
        --convert-to pdf --outdir "$dir" "${todo[@]}" >>"$WORK/export.log" 2>&1 ) || true
  done
}

# Writes the seeded corpus into $WORK/synthetic-DOCS-SEED; a DOCX whose bytes changed since the
# last run loses its PDF, which is then exported again with the missing ones.
seeded_corpus() {
  local seed=$1 corpus=$WORK/synthetic-$DOCS-$1
  rm -rf "$corpus.next"
  "$BUILD/bench/make_crossformat" "$corpus.next" --docs "$DOCS" --seed "$seed" >/dev/null
  mkdir -p "$corpus"
  for f in "$corpus.next"/*; do
    local name
    name=$(basename "$f")
    if ! cmp -s "$f" "$corpus/$name"; then
      cp "$f" "$corpus/$name"
      [[ $name == *.docx ]] && rm -f "$corpus/${name%.docx}.pdf"
    fi
  done
  rm -rf "$corpus.next"
  export_pdfs "$corpus"
  CORPUS=$corpus
}

independent_corpus() {
  local corpus=$WORK/independent-$INDEPENDENT_DOCS
  if [[ ! -f $corpus.done ]]; then
    rm -rf "$corpus"
    /usr/bin/python3 "$ROOT/bench/make_independent.py" "$corpus" --docs "$INDEPENDENT_DOCS" \
      --profile "$PROFILE" >&2
    touch "$corpus.done"
  fi
  export_pdfs "$corpus"
  CORPUS=$corpus
}

status=0
for name in $CORPORA; do
  case $name in
    dev) seeded_corpus "$DEV_SEED"; what="seed $DEV_SEED, $DOCS documents" ;;
    heldout) seeded_corpus "$HELDOUT_SEED"; what="seed $HELDOUT_SEED, $DOCS documents" ;;
    independent) independent_corpus; what="made outside the project" ;;
  esac
  "$BUILD/bench/dedup_driver" --stage group-text "$CORPUS" --exts ".txt;.docx;.pdf" \
    >"$WORK/groups-$name.tsv"
  echo "=== corpus $name: $CORPUS ($what)"
  /usr/bin/python3 "$ROOT/bench/crossformat_report.py" "$CORPUS/manifest.tsv" \
    "$WORK/groups-$name.tsv" --corpus "$name" || status=1
  echo
done
exit $status
