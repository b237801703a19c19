# ICU for Windows: its common library only (lower case, character types, the root locale and the
# converters; the program calls nothing of i18n), static, with its data cut down to what the program
# asks of it. Lower case and character types are compiled into the library itself; only the GBK
# converter ("GBK" is an alias of windows-936-2000, an extension of ibm-1386) and the alias table
# are data.
KEEP_DATA=(cnvalias.icu windows-936-2000.cnv ibm-1386_P100-2001.cnv)

# A cross build runs ICU's tools of the same version on this machine. Debian's icu-devtools are
# those tools, so instead of building ICU a second time for this machine, a folder in the shape of
# a host build hands them over: bin/ with the tools, and config/ with what a host build's top
# Makefile would write there (the tools need no library path, being installed).
icu_version=${VERSION%%-*}
[ "$(dpkg-query -W -f='${Version}' icu-devtools)" = "$VERSION" ] ||
  { echo "icu: icu-devtools is not of version $VERSION" >&2; exit 1; }
host="$WORK/host"
mkdir -p "$host/bin" "$host/config"
for tool in icupkg pkgdata genccode gencmn genrb gencnval makeconv; do
  ln -s "$(command -v "$tool" || echo "/usr/sbin/$tool")" "$host/bin/$tool"
done
cat > "$host/config/icucross.mk" <<MK
CROSS_ICU_VERSION=$icu_version
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
# Where the build runs, as the Makefiles of a Linux build find it (MinGW's would ask cmd.exe).
echo "CURR_FULL_DIR?=\$(shell pwd | sed 's/ /\\\\ /g')" > "$host/config/icucross.inc"

cp -a "$SRC/source" "$WORK/src"
dat=$(ls "$WORK"/src/data/in/icudt*l.dat)

# The prebuilt data file, less every item the program never opens. icupkg names the items after
# the output file, which therefore keeps the input's name.
"$host/bin/icupkg" -l "$dat" | grep -vxF "${KEEP_DATA[@]/#/-e}" > "$WORK/drop.lst"
mkdir -p "$WORK/filtered"
"$host/bin/icupkg" -r "$WORK/drop.lst" "$dat" "$WORK/filtered/$(basename "$dat")"
"$host/bin/icupkg" -l "$WORK/filtered/$(basename "$dat")"
mv "$WORK/filtered/$(basename "$dat")" "$dat"

mkdir -p "$WORK/cross"
cd "$WORK/cross"
"$WORK/src/configure" --host="$HOST" --with-cross-build="$host" \
  --prefix="$PREFIX" --disable-shared --enable-static --with-data-packaging=static \
  --disable-tests --disable-samples --disable-extras --disable-tools --disable-icuio \
  --disable-layoutex CFLAGS="-O2 -DU_STATIC_IMPLEMENTATION" \
  CXXFLAGS="-O2 -DU_STATIC_IMPLEMENTATION"
# The stub data, the common library and the data, each made in its own folder, into lib/ (which
# the top Makefile would make); i18n is never built.
mkdir -p lib bin
make -C stubdata -j"$JOBS"
make -C common -j"$JOBS"
make -C data -j"$JOBS"
# ICU's install of static MinGW data puts "sicudt.a" into bin/, and its .pc files name libraries
# that a static MinGW build does not make: the library, the data and the .pc file are installed here.
make -C common install
install -m 644 lib/sicudt.a "$DESTDIR$PREFIX/lib/libsicudt.a"
mkdir -p "$DESTDIR$PREFIX/lib/pkgconfig"
cat > "$DESTDIR$PREFIX/lib/pkgconfig/icu-uc.pc" <<PC
prefix=$PREFIX
Name: icu-uc
Description: ICU common library and its filtered data, static
Version: $icu_version
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
Libs: -L\${prefix}/lib -lsicuuc -lsicudt
PC
