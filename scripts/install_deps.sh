#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Safe to run again.
#
#   scripts/install_deps.sh [--bench | --windows]
#
# --bench installs, instead, what the cross-format benchmark needs besides (bench/run_crossformat.sh):
# LibreOffice exports its DOCX files to PDF and TXT, and Debian's reference manual and packaging
# guide (HTML, in English and Chinese) are documents made outside the project that it converts into
# its independent corpus, beside LibreOffice's own templates; pdftotext tells whether a PDF shows
# every character of its DOCX. Neither building nor running the program needs them.
# With --windows, also what the Windows cross-build needs (scripts/build_windows.sh).
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git clang
  # tests and benchmarks (expat: the XML reader's differential test, on Linux alone)
  libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  # window
  tcl8.6-dev tk8.6-dev tkdnd
  # MD5, lower case and GBK
  libssl-dev libicu-dev
  # DOCX (its XML is read by the project's own streaming reader)
  libzip-dev
  # PDF: primary and page-wise fallback (with what MuPDF links against)
  libpoppler-private-dev libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev
  libjbig2dec0-dev libjpeg-dev libfreetype-dev libharfbuzz-dev
  # the programs' memory allocator
  libmimalloc-dev
  # window tests and screenshots (wish8.6 from tk8.6 runs the tests' own drag source)
  xvfb xdotool imagemagick x11-apps tk8.6
  # fonts for the Chinese window and the log's symbols
  fonts-noto-cjk fonts-noto-color-emoji
  # benchmark baselines: peers that find duplicates, and reference extractors
  jdupes rmlint fdupes poppler-utils python3-docx time strace
)

if [ "${1:-}" = "--bench" ]; then
  PACKAGES=(libreoffice-writer-nogui fonts-dejavu-core fonts-noto-cjk python3 poppler-utils
            debian-reference-en debian-reference-zh-cn maint-guide-zh-cn)
fi

# The Windows cross-build: MinGW-w64 (the -posix flavour, whose libstdc++ has std::thread), Wine to
# run its tests, and what unpacks and builds Debian's source packages of the other libraries.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev
  wine64 locales dpkg-dev googletest
  # ICU's own tools, of the version whose source is cross-built, for that cross build
  icu-devtools
  # the portable release zip and its test (the window under Wine, driven through X)
  zip xvfb xdotool imagemagick
  # the installer (makensis)
  nsis
)
if [ "${1:-}" = "--windows" ]; then PACKAGES+=("${WINDOWS_PACKAGES[@]}"); fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "install_deps: all packages present"
  exit 0
fi

echo "install_deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
