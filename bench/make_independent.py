#!/usr/bin/python3
"""Writes the cross-format benchmark's independent corpus: documents that nobody on the team made,
converted by LibreOffice in headless mode, and decoys made from them that must never group.

    make_independent.py OUT_DIR [--docs N] [--profile DIR]

The documents are LibreOffice's own Writer templates and the HTML of Debian's reference manual
(English and Chinese) and of its Chinese packaging guide, as Debian packages install them
(scripts/install_deps.sh --bench). Each is converted to OUT_DIR/iNNN.docx; that DOCX is exported
to iNNN.pdf and, through LibreOffice's "Text (encoded)" UTF-8 filter, to text. That filter always
writes a byte-order mark, which keeps a TXT from ever meeting a DOCX (the mark is text), so the
TXT forms are its text without the mark, as iNNN.utf8.txt and with CRLF line ends as iNNN.crlf.txt.
A source whose text is white space alone, or the same as an earlier source's, is left out.

Decoys, each a document of its own as DOCX, PDF and UTF-8 TXT, made by editing the original's DOCX:
every even document has iNNN-decoy, one character changed in the middle of its middle run of text;
every odd one has a pair iNNN-KIND-a and iNNN-KIND-b under two running headers ("header"), two
footer lines ("footer"), two footer lines that differ in one number that is no page number
("footer-number") or two titles (its first text, "title"); the kinds take turns. LibreOffice's text
export leaves headers and footers out, so a decoy's TXT carries its own header or footer line after
its text, where a DOCX reader puts it: without it the pair's two TXT files would be one text.
A decoy whose change shows neither in its PDF (read by pdftotext) nor in its text export is left out:
to a reader it is no second document.

manifest.tsv gets one line a DOCX and TXT file, "file<TAB>document<TAB>kind<TAB>features", as
bench/crossformat_report.py reads it (NAME.pdf belongs to NAME.docx's document). Features: the
source, tables when the body holds one, margins when a header or footer shows text, and
pdf-shows-all when the PDF (read by pdftotext) holds every character of the DOCX body's text, so
that a miss can be told from an export that left characters out.

Converting takes about a second a document on a quiet machine; run it once and keep its folder.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import zipfile
from collections import Counter

TEMPLATES = "/usr/lib/libreoffice/share/template"
REFERENCE = "/usr/share/debian-reference"
MAINT_GUIDE = "/usr/share/doc/maint-guide-zh-cn/html"
# The reference manual's chapters run to a hundred pages and more; the shorter ones convert in
# reasonable time and still run to several pages.
MAX_HTML_BYTES = 100_000

W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DOC_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml."
REL_TYPE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

PAIRS = {
    "header": (("Contract with Alpha Ltd", "Contract with Omega Ltd"),
               ("合同草稿（内部讨论稿）", "合同定稿（签署版）")),
    "footer": (("Prepared by the finance office", "Prepared by the legal office"),
               ("甲方：北京分公司", "甲方：上海分公司")),
    "footer-number": (("Version 1.0 - draft", "Version 2.0 - draft"),
                      ("第1版 内部发行", "第2版 内部发行")),
    "title": ((" (draft)", " (final)"), ("（草稿）", "（终稿）")),
}
KINDS = ["header", "footer", "footer-number", "title"]


def sources(limit):
    """The documents, in a fixed order: every other Writer template, then the HTML pages."""
    templates = sorted(glob.glob(os.path.join(TEMPLATES, "**", "*.ott"), recursive=True))[::2]
    html = sorted(p for p in glob.glob(os.path.join(REFERENCE, "*.html"))
                  if not os.path.basename(p).startswith("index") and os.path.getsize(p) <= MAX_HTML_BYTES)
    html += sorted(p for p in glob.glob(os.path.join(MAINT_GUIDE, "*.html")))
    found = [(p, "lo-template") for p in templates]
    found += [(p, "maint-guide-zh-cn" if p.startswith(MAINT_GUIDE) else
               "debian-reference-" + ("zh-cn" if ".zh-cn." in p else "en")) for p in html]
    if not found:
        sys.exit("make_independent: no source documents; run scripts/install_deps.sh --bench")
    # Interleave the sources, so that a smaller corpus still draws on each of them.
    by_source = {}
    for p, s in found:
        by_source.setdefault(s, []).append((p, s))
    mixed = []
    while any(by_source.values()):
        for s in sorted(by_source):
            if by_source[s]:
                mixed.append(by_source[s].pop(0))
    return mixed[:limit]


def soffice(profile, convert_to, outdir, files):
    if not files:
        return
    subprocess.run(["nice", "soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", convert_to, "--outdir", outdir] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def read_zip(path):
    with zipfile.ZipFile(path) as z:
        return [(info, z.read(info.filename)) for info in z.infolist()]


def write_zip(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in members:
            z.writestr(info, data)


def xml_text(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def unescape(s):
    return (s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"')
            .replace("&apos;", "'").replace("&amp;", "&"))


T_RUN = re.compile(r"(<w:t(?:\s[^>]*)?>)([^<]*)(</w:t>)")


def is_cjk(text):
    return any("\u4e00" <= c <= "\u9fff" for c in text)


def body_runs(xml):
    """The runs of text that stand in the body's own paragraphs and tables, not in text boxes."""
    boxes = [(m.start(), m.end()) for m in re.finditer(r"<w:txbxContent>.*?</w:txbxContent>", xml, re.S)]
    return [m for m in T_RUN.finditer(xml) if not any(a <= m.start() < b for a, b in boxes)]


def change_one_character(xml):
    """The middle run of text of at least 20 characters, one letter or Chinese character in its
    middle changed; None when the body has no such run."""
    runs = [m for m in body_runs(xml) if len(unescape(m.group(2)).strip()) >= 20]
    if not runs:
        return None
    m = runs[len(runs) // 2]
    text = unescape(m.group(2))
    for at in list(range(len(text) // 2, len(text))) + list(range(len(text) // 2)):
        c = text[at]
        if "a" <= c <= "z":
            new = "a" if c == "e" else "e"
        elif "\u4e00" <= c <= "\u9fff":
            new = "和" if c == "的" else "的"
        else:
            continue
        text = text[:at] + new + text[at + 1:]
        return xml[:m.start(2)] + xml_text(text) + xml[m.end(2):]
    return None


def retitle(xml, suffix):
    """The first run with text gets the suffix: the title, in nearly every document."""
    for m in body_runs(xml):
        if unescape(m.group(2)).strip():
            return xml[:m.end(2)] + xml_text(suffix) + xml[m.end(2):]
    return None


def with_margin_line(members, kind, line):
    """The document under a running header or footer of its own, shown on every page: the one
    line replaces the default header or footer of every section, and first-page and even-page
    variants are switched off."""
    part = "header" if kind == "header" else "footer"
    tag = "hdr" if part == "header" else "ftr"
    name = f"word/{part}90.xml"
    rid = f"rIdDecoy{part}"
    out = []
    for info, data in members:
        text = data.decode("utf-8") if info.filename.endswith((".xml", ".rels")) else None
        if info.filename == "word/document.xml":
            text = re.sub(rf'<w:{part}Reference[^>]*w:type="default"[^>]*/>', "", text)
            text = re.sub(r"<w:titlePg(?:\s[^>]*)?/>", "", text)
            text = re.sub(r"<w:sectPr(\s[^>]*)?>",
                          lambda m: m.group(0) + f'<w:{part}Reference w:type="default" r:id="{rid}"/>',
                          text)
            if 'xmlns:r="' not in text[:4000]:
                text = text.replace("<w:document ", f'<w:document xmlns:r="{R_NS}" ', 1)
        elif info.filename == "word/settings.xml":
            text = re.sub(r"<w:evenAndOddHeaders(?:\s[^>]*)?/>", "", text)
        elif info.filename == "word/_rels/document.xml.rels":
            text = text.replace("</Relationships>",
                                f'<Relationship Id="{rid}" Type="{REL_TYPE}{part}" '
                                f'Target="{part}90.xml"/></Relationships>')
        elif info.filename == "[Content_Types].xml":
            text = text.replace("</Types>", f'<Override PartName="/{name}" '
                                f'ContentType="{DOC_TYPE}{part}+xml"/></Types>')
        out.append((info, text.encode("utf-8") if text is not None else data))
    body = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<w:{tag} xmlns:w="{W_NS}">'
            f'<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t xml:space="preserve">{xml_text(line)}'
            f"</w:t></w:r></w:p></w:{tag}>")
    out.append((zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), body.encode("utf-8")))
    return out


def edited(members, edit):
    out = []
    done = False
    for info, data in members:
        if info.filename == "word/document.xml":
            new = edit(data.decode("utf-8"))
            if new is None:
                return None
            data = new.encode("utf-8")
            done = True
        out.append((info, data))
    return out if done else None


def body_text(members):
    for info, data in members:
        if info.filename == "word/document.xml":
            return "".join(unescape(m.group(2)) for m in T_RUN.finditer(data.decode("utf-8")))
    return ""


def margins_show_text(members):
    return any(re.match(r"word/(header|footer)\d*\.xml$", info.filename)
               and any(unescape(m.group(2)).strip() for m in T_RUN.finditer(data.decode("utf-8")))
               for info, data in members)


def pdf_shows_all(docx_text, pdf):
    try:
        shown = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                               check=True).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.CalledProcessError):
        return False
    need = Counter(c for c in docx_text if not c.isspace())
    have = Counter(c for c in shown if not c.isspace())
    return all(have[c] >= n for c, n in need.items())


WHITE = set("\t\n\v\f\r\x1c\x1d\x1e\x1f \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000"
            + "".join(chr(c) for c in range(0x2000, 0x200B)))


def normalised(text):
    """The text as the text-only rule compares it: line ends made one, each line's trailing white
    space and the blank lines at both ends gone, the whole stripped."""
    lines = [line.rstrip("".join(WHITE)) for line in
             text.replace("\r\n", "\n").replace("\r", "\n").split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines).strip("".join(WHITE))


def pdf_text(pdf):
    try:
        return subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True,
                              check=True).stdout.decode("utf-8", "replace")
    except (OSError, subprocess.CalledProcessError):
        return None


def remove_files(out, name):
    for ext in (".docx", ".pdf"):
        if os.path.exists(os.path.join(out, name + ext)):
            os.remove(os.path.join(out, name + ext))


def main(argv):
    out = None
    limit = 64
    profile = None
    i = 1
    while i < len(argv):
        if argv[i] == "--docs" and i + 1 < len(argv):
            limit = int(argv[i + 1])
            i += 2
        elif argv[i] == "--profile" and i + 1 < len(argv):
            profile = os.path.abspath(argv[i + 1])
            i += 2
        elif out is None and not argv[i].startswith("-"):
            out = os.path.abspath(argv[i])
            i += 1
        else:
            print(__doc__, file=sys.stderr)
            return 2
    if out is None:
        print(__doc__, file=sys.stderr)
        return 2
    profile = profile or os.path.join(os.path.dirname(out), "lo-profile")
    os.makedirs(out, exist_ok=True)
    stage = os.path.join(out, "stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)

    # 1. Sources to DOCX, each under its number.
    found = sources(limit)
    links = []
    for n, (path, _) in enumerate(found):
        link = os.path.join(stage, f"i{n:03d}" + os.path.splitext(path)[1])
        shutil.copyfile(path, link)
        links.append(link)
    soffice(profile, "docx:MS Word 2007 XML", out, links)

    # 2. Only documents with text of their own: one whose text export is white space alone has no
    # text to compare, and one whose text is an earlier one's is that document again (several
    # templates differ in their looks alone).
    made = [os.path.join(out, f"i{n:03d}.docx") for n in range(len(found))]
    soffice(profile, "txt:Text (encoded):UTF8", stage, [p for p in made if os.path.exists(p)])
    seen_texts = set()
    kept = []
    for n, (path, source) in enumerate(found):
        name = f"i{n:03d}"
        exported = os.path.join(stage, name + ".txt")
        text = open(exported, encoding="utf-8").read().removeprefix("\ufeff") \
            if os.path.exists(exported) else ""
        text = normalised(text)
        if not text or text in seen_texts:
            remove_files(out, name)
            continue
        seen_texts.add(text)
        os.remove(exported)
        kept.append((n, path, source))

    # 3. Decoys, made from each original's DOCX.
    documents = []  # (name, features, margin line or None)
    for n, path, source in kept:
        name = f"i{n:03d}"
        docx = os.path.join(out, name + ".docx")
        members = read_zip(docx)
        feats = [source]
        if b"<w:tbl>" in dict((i.filename, d) for i, d in members).get("word/document.xml", b"") \
                or b"<w:tbl " in dict((i.filename, d) for i, d in members).get("word/document.xml", b""):
            feats.append("tables")
        if margins_show_text(members):
            feats.append("margins")
        documents.append((name, feats, None))
        english = not is_cjk(body_text(members))
        if n % 2 == 0:
            decoy = edited(members, change_one_character)
            if decoy is not None:
                write_zip(os.path.join(out, name + "-decoy.docx"), decoy)
                documents.append((name + "-decoy", feats + ["decoy", "decoy-char"], None))
            continue
        kind = KINDS[(n // 2) % len(KINDS)]
        for side, text in zip("ab", PAIRS[kind][0 if english else 1]):
            if kind == "title":
                made = edited(members, lambda xml, t=text: retitle(xml, t))
                margin = None
            else:
                made = with_margin_line(members, kind, text)
                margin = text
            if made is None:
                continue
            write_zip(os.path.join(out, f"{name}-{kind}-{side}.docx"), made)
            documents.append((f"{name}-{kind}-{side}", feats + ["decoy", "decoy-" + kind], margin))

    # 4. Every DOCX to PDF and to text.
    docx_files = [os.path.join(out, d + ".docx") for d, _, _ in documents]
    soffice(profile, "pdf", out, docx_files)
    soffice(profile, "txt:Text (encoded):UTF8", stage, docx_files)

    # 5. A decoy counts only when a reader sees its change: its PDF (read by pdftotext) and its text
    # export differ from those of its original and of its twin. A change in a part that neither
    # shows (a hidden run, a field's stale result) makes no second document.
    def shown(name):
        exported = os.path.join(stage, name + ".txt")
        txt = open(exported, encoding="utf-8").read() if os.path.exists(exported) else None
        return pdf_text(os.path.join(out, name + ".pdf")), txt
    views = {name: shown(name) for name, _, _ in documents}
    dropped = []
    for name, feats, _ in documents:
        if "decoy" not in feats:
            continue
        family = [d for d, _, _ in documents if d != name and d.split("-", 1)[0] == name.split("-", 1)[0]]
        pdf, txt = views[name]
        if pdf is None or txt is None or any(
                views[d][0] == pdf or (views[d][1] == txt and not any(
                    m for n2, _, m in documents if n2 == name)) for d in family):
            dropped.append(name)
    for name in dropped:
        remove_files(out, name)
    documents = [d for d in documents if d[0] not in dropped]

    # 6. The TXT forms and the manifest.
    with open(os.path.join(out, "manifest.tsv"), "w", encoding="utf-8") as manifest:
        for name, feats, margin in documents:
            members = read_zip(os.path.join(out, name + ".docx"))
            pdf = os.path.join(out, name + ".pdf")
            if os.path.exists(pdf) and pdf_shows_all(body_text(members), pdf):
                feats = feats + ["pdf-shows-all"]
            manifest.write(f"{name}.docx\t{name}\tdocx\t{','.join(feats)}\n")
            exported = os.path.join(stage, name + ".txt")
            if not os.path.exists(exported):
                continue
            text = open(exported, encoding="utf-8", newline="").read().removeprefix("\ufeff")
            if margin is not None:
                text = text.rstrip("\n") + "\n" + margin
            forms = {".utf8.txt": text}
            if "decoy" not in feats:
                forms[".crlf.txt"] = text.replace("\r\n", "\n").replace("\n", "\r\n")
            for form, body in forms.items():
                with open(os.path.join(out, name + form), "w", encoding="utf-8", newline="") as f:
                    f.write(body)
                manifest.write(f"{name}{form}\t{name}\t{form[1:]}\t{','.join(feats)}\n")
    shutil.rmtree(stage, ignore_errors=True)
    originals = sum(1 for _, f, _ in documents if "decoy" not in f)
    print(f"make_independent: {originals} documents and {len(documents) - originals} decoys in {out}"
          f" ({len(found) - len(kept)} sources without text of their own and {len(dropped)} decoys"
          " whose change no reader sees left out)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
