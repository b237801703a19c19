# ICU for Windows: a build for this machine first (cross-building needs its tools), then the
# Windows build, static, with its data cut down to what the program asks of it. Lower case and
# character types are compiled into the library itself; only the GBK converter ("GBK" is an alias
# of windows-936-2000, an extension of ibm-1386) and the alias table are data.
KEEP_DATA=(cnvalias.icu windows-936-2000.cnv ibm-1386_P100-2001.cnv)

cp -a "$SRC/source" "$WORK/src"
dat=$(ls "$WORK"/src/data/in/icudt*l.dat)

mkdir -p "$WORK/host"
(cd "$WORK/host" && env -u CC -u CXX -u AR -u RANLIB CC=gcc CXX=g++ \
  "$WORK/src/configure" --disable-shared --enable-static --disable-tests --disable-samples \
  --disable-extras --disable-icuio --disable-layoutex && make -j"$JOBS")

# The prebuilt data file, less every item the program never opens. icupkg names the items after
# the output file, which therefore keeps the input's name.
"$WORK/host/bin/icupkg" -l "$dat" | grep -vxF "${KEEP_DATA[@]/#/-e}" > "$WORK/drop.lst"
mkdir -p "$WORK/filtered"
"$WORK/host/bin/icupkg" -r "$WORK/drop.lst" "$dat" "$WORK/filtered/$(basename "$dat")"
"$WORK/host/bin/icupkg" -l "$WORK/filtered/$(basename "$dat")"
mv "$WORK/filtered/$(basename "$dat")" "$dat"

mkdir -p "$WORK/cross"
cd "$WORK/cross"
"$WORK/src/configure" --host="$HOST" --with-cross-build="$WORK/host" \
  --prefix="$PREFIX" --disable-shared --enable-static --with-data-packaging=static \
  --disable-tests --disable-samples --disable-extras --disable-tools --disable-icuio \
  --disable-layoutex CFLAGS="-O2 -DU_STATIC_IMPLEMENTATION" \
  CXXFLAGS="-O2 -DU_STATIC_IMPLEMENTATION"
make -j"$JOBS"
# ICU's install of static MinGW data puts "sicudt.a" into bin/, and its .pc files name libraries
# that a static MinGW build does not make: the libraries and the .pc files are installed here.
make -C common install
make -C i18n install
install -m 644 lib/sicudt.a "$PREFIX/lib/libsicudt.a"
mkdir -p "$PREFIX/lib/pkgconfig"
cat > "$PREFIX/lib/pkgconfig/icu-uc.pc" <<PC
prefix=$PREFIX
Name: icu-uc
Description: ICU common library and its filtered data, static
Version: ${VERSION%%-*}
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
Libs: -L\${prefix}/lib -lsicuuc -lsicudt
PC
cat > "$PREFIX/lib/pkgconfig/icu-i18n.pc" <<PC
prefix=$PREFIX
Name: icu-i18n
Description: ICU internationalisation library, static
Version: ${VERSION%%-*}
Requires: icu-uc
Libs: -L\${prefix}/lib -lsicuin
PC
