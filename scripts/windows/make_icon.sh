#!/usr/bin/env bash
# Draws the program's icon (window/win/dedup.ico): two overlapping pages on a rounded green square,
# at the sizes Windows asks for. Run again only to change the picture; its output is committed.
set -euo pipefail
cd "$(dirname "$0")/../.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
  -fill '#2e7d5b' -draw 'roundrectangle 8,8 247,247 40,40' \
  -fill '#cfe8dc' -stroke '#1b4d37' -strokewidth 6 -draw 'rectangle 52,40 160,180' \
  -fill white -draw 'rectangle 96,76 204,216' \
  -stroke '#2e7d5b' -strokewidth 8 \
  -draw 'line 116,112 184,112' -draw 'line 116,142 184,142' -draw 'line 116,172 160,172' \
  "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=256,64,48,32,24,16 window/win/dedup.ico
