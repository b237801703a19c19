# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the -posix flavour, whose libstdc++
# has std::thread). Libraries are looked for only in MinGW's own tree and in the prefixes listed in
# DEDUP_WIN_PREFIXES (the cross-built dependencies), never among the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DEDUP_WIN_PREFIXES DEDUP_WIN_EMULATOR)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${DEDUP_WIN_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine, through a wrapper that keeps its own prefix.
if(DEDUP_WIN_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DEDUP_WIN_EMULATOR})
endif()
