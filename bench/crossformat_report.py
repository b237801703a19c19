#!/usr/bin/python3
"""Judges the text-only rule's groups over the cross-format corpus.

    crossformat_report.py MANIFEST GROUPS

MANIFEST is make_crossformat's manifest.tsv (file, document, kind, features); each DOCX's PDF
export, NAME.pdf beside NAME.docx, belongs to the same document. GROUPS holds the rule's groups,
one a line, paths separated by tabs (dedup_driver --stage group-text). Prints the share of
DOCX~PDF pairs that group, per feature; the shares of DOCX~TXT and TXT~TXT pairs; every group that
merges files of different documents; and the targets. Exit status 0 when every target is met.
"""
import os
import sys
from collections import defaultdict


def main(manifest_path, groups_path):
    folder = os.path.dirname(os.path.abspath(manifest_path))
    document = {}
    features = {}
    for line in open(manifest_path, encoding="utf-8"):
        name, doc, kind, feats = line.rstrip("\n").split("\t")
        document[name] = doc
        features[doc] = feats.split(",")
        if kind == "docx":
            document[name[:-len(".docx")] + ".pdf"] = doc
    group_of = {}
    groups = []
    for number, line in enumerate(open(groups_path, encoding="utf-8")):
        members = [os.path.basename(p) for p in line.rstrip("\n").split("\t") if p]
        groups.append(members)
        for m in members:
            group_of[m] = number

    def grouped(a, b):
        return a in group_of and b in group_of and group_of[a] == group_of[b]

    originals = sorted(d for d in features if not d.endswith("-decoy"))
    missing = [d for d in originals if d + ".pdf" not in group_of]
    per_feature = defaultdict(lambda: [0, 0])
    failed = []
    for d in sorted(features):
        ok = grouped(d + ".docx", d + ".pdf")
        for f in features[d] + ["all"]:
            per_feature[f][0] += ok
            per_feature[f][1] += 1
        tables = any(f.startswith("table-") for f in features[d])
        per_feature["with tables" if tables else "without tables"][0] += ok
        per_feature["with tables" if tables else "without tables"][1] += 1
        if not ok:
            failed.append(d)

    print("DOCX~PDF pairs that group, per feature")
    for f in sorted(per_feature, key=lambda k: (k not in ("all", "with tables", "without tables"), k)):
        got, total = per_feature[f]
        print(f"  {f:24s} {got:4d} / {total:<4d} {100.0 * got / total:6.1f}%")
    print("  not grouped: " + (" ".join(failed) if failed else "none"))

    txt_pairs = {"DOCX~TXT (UTF-8)": (".docx", ".utf8.txt"), "DOCX~TXT (GBK)": (".docx", ".gbk.txt"),
                 "DOCX~TXT (CRLF)": (".docx", ".crlf.txt"), "TXT~TXT (UTF-8~GBK)": (".utf8.txt", ".gbk.txt"),
                 "TXT~TXT (LF~CRLF)": (".utf8.txt", ".crlf.txt")}
    txt_ok = True
    print("\nOther pairs that group")
    for what, (a, b) in txt_pairs.items():
        got = [d for d in originals if grouped(d + a, d + b)]
        txt_ok = txt_ok and len(got) == len(originals)
        lost = [d for d in originals if d not in got]
        print(f"  {what:24s} {len(got):4d} / {len(originals):<4d}" + (f"  not: {' '.join(lost)}" if lost else ""))

    false_merges = []
    for members in groups:
        docs = sorted({document.get(m, "?" + m) for m in members})
        if len(docs) > 1:
            false_merges.append(members)
    print("\nFalse merges (groups holding more than one document): %d" % len(false_merges))
    for members in false_merges:
        print("  " + " ".join(sorted(members)))

    def share(key):
        got, total = per_feature[key]
        return got / total if total else 1.0

    targets = [
        ("DOCX~PDF without tables >= 90%", share("without tables") >= 0.9),
        ("DOCX~PDF with tables >= 50%", share("with tables") >= 0.5),
        ("no false merge (no decoy with its original)", not false_merges),
        ("every DOCX~TXT and TXT~TXT pair groups", txt_ok),
        ("every PDF was exported", not missing),
    ]
    print()
    for what, met in targets:
        print(f"  {what:48s} {'met' if met else 'NOT met'}")
    return 0 if all(m for _, m in targets) else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
