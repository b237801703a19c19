#!/usr/bin/env bash
# The cross-format benchmark: writes the seeded corpus of bench/make_crossformat once (DOCX with
# varied layout, their TXT forms and one-character decoys), exports every DOCX to PDF with
# LibreOffice in headless mode, runs the text-only rule's grouping over it through
# bench/dedup_driver, and prints the share of DOCX~PDF pairs that group per feature, the other
# pairs, every false merge and the targets (bench/crossformat_report.py).
#
#   bench/run_crossformat.sh [--docs N] [--seed N] [--work DIR] [--build DIR]
#
# LibreOffice is a dependency of this benchmark alone (scripts/install_deps.sh --bench); the
# export takes about half a second a document, so the corpus is kept out of CI and reused.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DOCS=120
SEED=20250120
WORK=${TMPDIR:-/tmp}/dedup-crossformat
BUILD=$ROOT/build-bench
while [[ $# -gt 0 ]]; do
  case $1 in
    --docs) DOCS=$2; shift 2 ;;
    --seed) SEED=$2; shift 2 ;;
    --work) WORK=$2; shift 2 ;;
    --build) BUILD=$2; shift 2 ;;
    *) echo "usage: $0 [--docs N] [--seed N] [--work DIR] [--build DIR]" >&2; exit 2 ;;
  esac
done

command -v soffice >/dev/null || bash "$ROOT/scripts/install_deps.sh" --bench

if [[ ! -x $BUILD/bench/dedup_driver || ! -x $BUILD/bench/make_crossformat ]]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEDUP_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$BUILD" --target make_crossformat dedup_driver -j 2 >/dev/null

mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
CORPUS=$WORK/corpus-$DOCS-$SEED
if [[ ! -f $CORPUS.done ]]; then
  rm -rf "$CORPUS"
  "$BUILD/bench/make_crossformat" "$CORPUS" --docs "$DOCS" --seed "$SEED"
  # A profile of its own, so that an open LibreOffice of the user's neither blocks nor changes.
  ( cd "$CORPUS" && nice soffice -env:UserInstallation="file://$WORK/lo-profile" --headless \
      --convert-to pdf --outdir "$CORPUS" ./*.docx >"$WORK/export.log" 2>&1 )
  touch "$CORPUS.done"
fi

"$BUILD/bench/dedup_driver" --stage group-text "$CORPUS" --exts ".txt;.docx;.pdf" >"$WORK/groups.tsv"
echo "corpus: $CORPUS ($DOCS documents and their decoys, seed $SEED)"
/usr/bin/python3 "$ROOT/bench/crossformat_report.py" "$CORPUS/manifest.tsv" "$WORK/groups.tsv"
