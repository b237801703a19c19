# The iconv that Poppler's C++ front end links on Windows (recipes/iconv/iconv.h says why).
mkdir -p "$PREFIX/include" "$PREFIX/lib"
"$CC" -O2 -std=c11 -Wall -Wextra -Werror -c "$RECIPE_FILES/iconv.c" -o "$WORK/iconv.o"
"$AR" rcs "$PREFIX/lib/libiconv.a" "$WORK/iconv.o"
cp "$RECIPE_FILES/iconv.h" "$PREFIX/include/"
