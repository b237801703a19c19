#!/usr/bin/python3
"""Judges the text-only rule's groups over one cross-format corpus.

    crossformat_report.py MANIFEST GROUPS [--corpus dev|heldout|independent]

MANIFEST is the corpus's manifest.tsv (file, document, kind, features), as bench/make_crossformat
and bench/make_independent.py write it; each DOCX's PDF export, NAME.pdf beside NAME.docx, belongs
to the same document. A document whose features hold "decoy" is a decoy: it must never group with
any other document. GROUPS holds the rule's groups, one a line, paths separated by tabs
(dedup_driver --stage group-text).

Prints, in this order:
1. the false merges: every pair of files of different documents that grouped, and how many pairs
   of each pair of formats the decoys put to the test;
2. the share of pairs of one document's files that group, by pair of formats and forms;
3. the share of DOCX~PDF pairs that group, per feature;
4. the targets (those of the seeded corpora or of the independent one).
Exit status 0 when every target is met.
"""
import os
import re
import sys
from collections import defaultdict
from itertools import combinations


def fmt(name):
    return "docx" if name.endswith(".docx") else "pdf" if name.endswith(".pdf") else "txt"


def form(name):
    """The file's form: docx, pdf, or the TXT's own (utf8.txt, gbk.txt, crlf.txt)."""
    if name.endswith((".docx", ".pdf")):
        return fmt(name)
    m = re.search(r"\.([a-z0-9]+\.txt)$", name)
    return m.group(1) if m else "txt"


def pair_name(a, b):
    x, y = sorted((fmt(a), fmt(b)), key=["docx", "pdf", "txt"].index)
    return f"{x.upper()}~{y.upper()}"


FORMAT_PAIRS = ["DOCX~DOCX", "DOCX~PDF", "DOCX~TXT", "PDF~PDF", "PDF~TXT", "TXT~TXT"]


def base_document(doc):
    """The original a decoy was made from: NNN for NNN-decoy or NNN-header-a."""
    return doc.split("-", 1)[0]


def main(manifest_path, groups_path, corpus):
    folder = os.path.dirname(os.path.abspath(manifest_path))
    document = {}
    features = {}
    for line in open(manifest_path, encoding="utf-8"):
        name, doc, kind, feats = line.rstrip("\n").split("\t")
        document[name] = doc
        features[doc] = [f for f in feats.split(",") if f]
        if kind == "docx":
            pdf = name[:-len(".docx")] + ".pdf"
            if os.path.exists(os.path.join(folder, pdf)):
                document[pdf] = doc
    files_of = defaultdict(list)
    for name, doc in document.items():
        files_of[doc].append(name)
    group_of = {}
    groups = []
    for number, line in enumerate(open(groups_path, encoding="utf-8")):
        members = [os.path.basename(p) for p in line.rstrip("\n").split("\t") if p]
        groups.append(members)
        for m in members:
            group_of[m] = number

    def grouped(a, b):
        return a in group_of and b in group_of and group_of[a] == group_of[b]

    def is_decoy(doc):
        return "decoy" in features.get(doc, [])

    originals = sorted(d for d in features if not is_decoy(d))

    # 1. False merges first: any two files of different documents in one group.
    false_pairs = []
    for members in groups:
        for a, b in combinations(sorted(members), 2):
            da, db = document.get(a, "?" + a), document.get(b, "?" + b)
            if da != db:
                false_pairs.append((a, b))
    # What the decoys put to the test: every pair of files of a decoy and of another document of
    # its family (its original and its twin), by pair of formats and by kind of decoy.
    family = defaultdict(set)
    for d in features:
        family[base_document(d)].add(d)
    checked = defaultdict(lambda: [0, 0])  # (kind, format pair) -> [merged, checked]
    for members in family.values():
        for da, db in combinations(sorted(members), 2):
            decoys = [d for d in (da, db) if is_decoy(d)]
            if not decoys:
                continue
            kind = next((f[len("decoy-"):] for f in features[decoys[-1]] if f.startswith("decoy-")),
                        "decoy")
            for a in files_of[da]:
                for b in files_of[db]:
                    cell = checked[(kind, pair_name(a, b))]
                    cell[0] += grouped(a, b)
                    cell[1] += 1
    print(f"False merges (pairs of files of different documents that grouped): {len(false_pairs)}")
    for a, b in false_pairs:
        print(f"  {a}  ~  {b}   [{pair_name(a, b)}]")
    kinds = sorted({k for k, _ in checked})
    print("  decoy pairs that grouped / decoy pairs checked, by kind and pair of formats:")
    print("    " + f"{'':16s}" + "".join(f"{p:>12s}" for p in FORMAT_PAIRS))
    for k in kinds:
        cells = "".join(f"{'%d/%d' % tuple(checked[(k, p)]):>12s}" for p in FORMAT_PAIRS)
        print(f"    {k:16s}{cells}")

    # 2. Pairs of one document's files, by forms.
    by_forms = defaultdict(lambda: [0, 0, []])
    for d in originals:
        for a, b in combinations(sorted(files_of[d], key=lambda n: (fmt(n), n)), 2):
            key = f"{pair_name(a, b)} ({form(a)}~{form(b)})" if fmt(a) == fmt(b) or fmt(a) == "txt" \
                or fmt(b) == "txt" else pair_name(a, b)
            cell = by_forms[key]
            ok = grouped(a, b)
            cell[0] += ok
            cell[1] += 1
            if not ok:
                cell[2].append(d)
    print("\nPairs of one original document's files that group")
    for key in sorted(by_forms, key=lambda k: (FORMAT_PAIRS.index(k.split(" ")[0]), k)):
        got, total, lost = by_forms[key]
        print(f"  {key:32s} {got:4d} / {total:<4d} {100.0 * got / total:6.1f}%"
              + (f"  not: {' '.join(lost)}" if lost else ""))
    # A TXT export has no header or footer, which a DOCX's text and a PDF's now carry.
    margin_feature = "running-header" if corpus != "independent" else "margins"
    txt_misses = [d for d in by_forms.get("DOCX~TXT (docx~utf8.txt)", [0, 0, []])[2]]
    if txt_misses:
        with_tables = [d for d in txt_misses if any(f.startswith("table") for f in features[d])]
        print(f"  DOCX~TXT misses whose DOCX has a table, whose rows a DOCX's text puts after its "
              f"paragraphs and a text export where they stand: {len(with_tables)} of {len(txt_misses)}")
        with_margins = [d for d in txt_misses if margin_feature in features[d]]
        print(f"  DOCX~TXT misses whose DOCX has a running header or footer ({margin_feature}), "
              f"which a TXT export leaves out: {len(with_margins)} of {len(txt_misses)}")

    # 3. DOCX~PDF per feature.
    per_feature = defaultdict(lambda: [0, 0])
    failed = []
    for d in sorted(features):
        if d + ".pdf" not in document:
            continue
        ok = grouped(d + ".docx", d + ".pdf")
        keys = features[d] + ["all"] + (["originals"] if not is_decoy(d) else [])
        tables = any(f.startswith("table") for f in features[d])
        keys.append("with tables" if tables else "without tables")
        if not is_decoy(d):
            keys.append("originals with tables" if tables else "originals without tables")
        if "pdf-shows-all" in features[d] and not is_decoy(d):
            keys.append("originals, pdf-shows-all")
        for f in keys:
            per_feature[f][0] += ok
            per_feature[f][1] += 1
        if not ok:
            failed.append(d)
    heads = ["all", "with tables", "without tables", "originals", "originals with tables",
             "originals without tables", "originals, pdf-shows-all"]
    print("\nDOCX~PDF pairs that group, per feature (decoys count as documents of their own)")
    for f in sorted(per_feature, key=lambda k: (k not in heads, heads.index(k) if k in heads else 0, k)):
        got, total = per_feature[f]
        print(f"  {f:28s} {got:4d} / {total:<4d} {100.0 * got / total:6.1f}%")
    print("  not grouped: " + (" ".join(failed) if failed else "none"))

    # 4. Targets.
    def share(key):
        got, total = per_feature[key]
        return got / total if total else 0.0

    missing = [d for d in features if d + ".docx" in document and d + ".pdf" not in document]
    txt_ok = all(not lost for key, (_, _, lost) in by_forms.items()
                 if key.startswith(("DOCX~TXT", "TXT~TXT")))
    targets = [("no false merge, decoys included", not false_pairs)]
    if corpus == "independent":
        targets.append(("DOCX~PDF >= 70% among originals whose PDF shows all",
                        share("originals, pdf-shows-all") >= 0.7))
    else:
        targets.append(("DOCX~PDF without tables >= 90%", share("without tables") >= 0.9))
        targets.append(("DOCX~PDF with tables >= 50%", share("with tables") >= 0.5))
    targets.append(("every DOCX~TXT and TXT~TXT pair groups", txt_ok))
    targets.append(("every PDF was exported", not missing))
    print("\nTargets" + (" (held-out: report only, never tune on it)" if corpus == "heldout" else "")
          + (" (independent: report only, never tune on it)" if corpus == "independent" else ""))
    for what, met in targets:
        print(f"  {what:56s} {'met' if met else 'NOT met'}")
    return 0 if all(m for _, m in targets) else 1


if __name__ == "__main__":
    args = sys.argv[1:]
    corpus = "dev"
    if len(args) == 4 and args[2] == "--corpus":
        corpus = args[3]
        args = args[:2]
    if len(args) != 2 or corpus not in ("dev", "heldout", "independent"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(args[0], args[1], corpus))
