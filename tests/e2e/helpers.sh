# Shared by the end-to-end scripts here (sourced): stopping with a reason, waiting for a condition
# that the program under test brings about in its own time, and, for the Windows release under
# Wine, its prefix, its unpacked folder and finding its widgets on a picture of the screen.

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_for() {  # wait_for <seconds> <command...>
  local limit=$1; shift
  for _ in $(seq $((limit * 5))); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}

# A new Wine prefix under $BUILD every time, so that nothing from an earlier run or another program
# helps. Sets BUILD (made absolute), WORK (emptied) and Wine's environment.
new_wine_prefix() {
  mkdir -p "$BUILD"
  BUILD=$(cd "$BUILD" && pwd)
  WORK="$BUILD/work"
  rm -rf "$WORK" "$BUILD/wineprefix"
  mkdir -p "$WORK"
  export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  # Wine maps file names to and from UTF-8 only in a locale that the C library knows.
  if [ ! -d "$BUILD/locale/zh_CN.UTF-8" ]; then
    mkdir -p "$BUILD/locale"
    localedef -i zh_CN -f UTF-8 "$BUILD/locale/zh_CN.UTF-8"
  fi
  export LOCPATH="$BUILD/locale" LC_ALL=zh_CN.UTF-8
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
}

# Unpacks the release zip $1 into "$WORK/岫禾 发布", a folder whose name holds Chinese characters
# and a blank, as a user may. Sets EXE.
unpack_release() {
  local appdir="$WORK/岫禾 发布"
  mkdir -p "$appdir"
  (cd "$appdir" && unzip -q "$1")
  EXE=$(find "$appdir" -maxdepth 2 -name dedup.exe | head -1)
  [ -n "$EXE" ] || fail "no dedup.exe in the zip"
}

# "x y width height" of the X window $1.
window_geometry() {
  xdotool getwindowgeometry --shell "$1" |
    awk -F= '/^X=/{x=$2}/^Y=/{y=$2}/^WIDTH=/{w=$2}/^HEIGHT=/{h=$2} END{print x, y, w, h}'
}

# Wine's windows have no handles for X, so their widgets are found on a picture: the runs of rows
# of a rectangle of the screen that are white over more than half its width, each at least 12 px
# high, as "top bottom" from the rectangle's top (rows less than 4 px apart join one run). The
# picture is kept at PICTURE.
white_runs() {  # white_runs PICTURE X Y WIDTH HEIGHT
  import -window root "$1"
  convert "$1" -crop "${4}x${5}+${2}+${3}" +repage \
    -fill black +opaque white -colorspace gray -scale "1x${5}!" -depth 8 txt:- |
    awk -F'[(,)]' '
      function close_run() { if (top >= 0 && bottom - top >= 11) print top, bottom }
      BEGIN { top = -1; bottom = -10 }
      NR > 1 && $3 + 0 > 128 {
        split($0, at, /[,:]/); y = at[2] + 0
        if (y - bottom > 3) { close_run(); top = y }
        bottom = y
      }
      END { close_run() }'
}
