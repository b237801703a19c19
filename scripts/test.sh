#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; the window tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh
cd build
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -LE bench -j 2
