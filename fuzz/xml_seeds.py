#!/usr/bin/env python3
"""Writes the XML parts of DOCX files as seeds for fuzz_xml_expat and fuzz_docx_xml.

    fuzz/xml_seeds.py OUT_DIR DOCX...

Each seed is one .xml or .rels member, behind the byte that picks the block size those targets
read it in; the byte varies from seed to seed so that many block sizes are tried from the start.
"""
import pathlib
import sys
import zipfile


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    count = 0
    for docx in sys.argv[2:]:
        with zipfile.ZipFile(docx) as archive:
            for name in archive.namelist():
                if not name.endswith((".xml", ".rels")):
                    continue
                seed = bytes([count % 16]) + archive.read(name)
                (out / f"{count:05d}").write_bytes(seed)
                count += 1
    print(f"{count} seeds in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
