# Debian source packages for the Windows cross-build, fetched through a private source list.
# Sourced by build_windows.sh; needs WIN_CACHE (the machine-wide cache, see deps.sh) set.

# The list lives in the cache and copies the machine's own Debian entries (URIs, suites,
# components, keyring) with the type deb-src, so apt's configuration stays as it was and no host
# name is written anywhere but there.
APT_DIR="$WIN_CACHE/apt"
APT_OPTS=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
          -o "Dir::State::Lists=$APT_DIR/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)

# Prints one deb822 stanza of type deb-src for every enabled `deb` entry of this machine whose
# suites are those of its own release (third-party entries rarely carry sources).
derive_source_entries() {
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  for f in "${files[@]}"; do
    case "$f" in
      *.sources) derive_from_deb822 "$f" ;;
      *) derive_from_one_line "$f" ;;
    esac
  done | awk -v codename="$codename" '
    # Keeps the entries for this release; each arrives as "uri<TAB>suites<TAB>components<TAB>keyring".
    BEGIN { FS = "\t" }
    {
      n = split($2, suites, " "); keep = ""
      for (i = 1; i <= n; i++) if (index(suites[i], codename) == 1) keep = keep " " suites[i]
      if (keep == "") next
      print "Types: deb-src"; print "URIs: " $1; print "Suites:" keep; print "Components: " $3
      if ($4 != "") print "Signed-By: " $4
      print ""
    }'
}

# deb822 stanzas: Types, URIs, Suites, Components, Signed-By and Enabled, one stanza per blank line.
derive_from_deb822() {
  awk '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "") {
        n = split(uris, u, " ")
        for (i = 1; i <= n; i++) printf "%s\t%s\t%s\t%s\n", u[i], suites, comps, signed
      }
      types = uris = suites = comps = signed = enabled = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { flush(); next }
    {
      key = tolower($1); sub(/:$/, "", key)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (key == "types") types = value
      else if (key == "uris") uris = value
      else if (key == "suites") suites = value
      else if (key == "components") comps = value
      else if (key == "signed-by") signed = value
      else if (key == "enabled") enabled = tolower(value)
    }
    END { flush() }' "$1"
}

# One-line entries: "deb [options] URI SUITE COMPONENT...".
derive_from_one_line() {
  awk '
    $1 != "deb" { next }
    {
      signed = ""; i = 2
      if ($2 ~ /^\[/) {
        while (i <= NF) {
          if ($i ~ /^\[?signed-by=/) { signed = $i; sub(/^\[?signed-by=/, "", signed); sub(/\]$/, "", signed) }
          if ($i ~ /\]$/) { i++; break }
          i++
        }
      }
      uri = $i; suite = $(i + 1); comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
      printf "%s\t%s\t%s\t%s\n", uri, suite, comps, signed
    }' "$1"
}

# Writes the private list and reads its index (again only when the list changed or is a day old).
prepare_source_list() {
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$WIN_CACHE/src"
  local wanted
  wanted=$(derive_source_entries)
  if [ -z "$wanted" ]; then
    echo "build_windows: no Debian 'deb' entry found in this machine's apt configuration" >&2
    return 1
  fi
  local list="$APT_DIR/sources.list.d/debian-src.sources"
  if [ "$(cat "$list" 2>/dev/null)" != "$wanted" ] || [ -z "$(find "$APT_DIR/lists" -maxdepth 1 -name '*Sources*' -mtime -1)" ]; then
    printf '%s\n' "$wanted" > "$list"
    apt-get "${APT_OPTS[@]}" update -qq
  fi
}

# The version of a source package that the list offers, e.g. "8.6.13+dfsg-2".
source_version() {
  apt-get "${APT_OPTS[@]}" source --print-uris "$1" 2>/dev/null |
    sed -n "s/^'[^']*' $1_\(.*\)\.dsc .*/\1/p" | head -n1
}

# Fetches and unpacks a source package into $WIN_CACHE/src/NAME-VERSION (once) and prints that
# folder. It is unpacked beside and renamed into place whole, so a folder of that name is complete.
fetch_source() {
  local name=$1 version=$2
  local dest="$WIN_CACHE/src/$name-$version"
  if [ ! -d "$dest" ]; then
    local work
    work=$(mktemp -d "$WIN_CACHE/src/.fetch-$name.XXXXXX")
    chmod 755 "$work"  # apt downloads as its own user
    (cd "$work" && apt-get "${APT_OPTS[@]}" source --download-only -qq "$name=$version" >&2 &&
      dpkg-source --no-check -x ./*.dsc unpacked >/dev/null) || { rm -rf "$work"; return 1; }
    # Another build may have unpacked the same source meanwhile: its folder is as good.
    mv -T "$work/unpacked" "$dest" 2>/dev/null || [ -d "$dest" ]
    rm -rf "$work"
  fi
  echo "$dest"
}
