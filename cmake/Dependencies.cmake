# Imported targets for the system libraries; each layer links only what it may use.

# On Windows every library is static (scripts/build_windows.sh cross-builds them): pkg-config names
# what static linking needs, and each library's headers are told not to import from a DLL.
if(WIN32)
  list(APPEND PKG_CONFIG_ARGN --static)
endif()

# ICU's common library holds all the program calls: converters, character types, lower case.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# zlib, which libzip needs anyway: the test and benchmark builders deflate PDF streams with it.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
# Poppler's own interface (its output devices), which its C++ front end does not reach.
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler)
if(WIN32)
  set_property(TARGET PkgConfig::ICU APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
               U_STATIC_IMPLEMENTATION)
  set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
  set_property(TARGET PkgConfig::POPPLER APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
               POPPLER_PRIVATE_STATIC_DEFINE)
endif()

# MD5: OpenSSL on Linux; on Windows the system's own CNG (bcrypt), which costs no build and no
# bytes shipped.
add_library(dep_md5 INTERFACE)
if(WIN32)
  target_link_libraries(dep_md5 INTERFACE bcrypt)
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  target_link_libraries(dep_md5 INTERFACE OpenSSL::Crypto)
endif()

# MuPDF, the page-wise fallback, ships as a static library: link what its .pc file names for static
# use, plus harfbuzz, which the .pc file omits. The Windows build has none (DEDUP_WITH_MUPDF off).
add_library(dep_mupdf INTERFACE)
if(DEDUP_WITH_MUPDF)
execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --static --libs mupdf
                OUTPUT_VARIABLE MUPDF_STATIC_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE MUPDF_PC_RESULT)
if(NOT MUPDF_PC_RESULT EQUAL 0)
  message(FATAL_ERROR "mupdf not found: run scripts/install_deps.sh")
endif()
separate_arguments(MUPDF_STATIC_LIBS UNIX_COMMAND "${MUPDF_STATIC_LIBS}")
target_link_libraries(dep_mupdf INTERFACE ${MUPDF_STATIC_LIBS} harfbuzz)
endif()

if(DEDUP_BUILD_WINDOW)
  find_package(TCL REQUIRED)
  add_library(dep_tk INTERFACE)
  target_include_directories(dep_tk SYSTEM INTERFACE ${TCL_INCLUDE_PATH} ${TK_INCLUDE_PATH})
  target_link_libraries(dep_tk INTERFACE ${TK_LIBRARY} ${TCL_LIBRARY})
endif()

# The programs allocate through mimalloc instead of the C library's malloc (Linux). Poppler builds
# and frees many small objects for every character of a PDF's text, on several threads at once; on
# the benchmark corpus mimalloc took 14 % off the time of the text scan and 10 % off that of content
# grouping, for about 10 MB more at the peak. Sanitizer builds keep the sanitizer's allocator, and
# Windows its system heap.
add_library(dep_allocator INTERFACE)
if(NOT WIN32 AND NOT DEDUP_SANITIZE AND NOT DEDUP_TSAN)
  find_package(mimalloc 2.0 CONFIG REQUIRED)
  # Kept as a dependency although the programs name none of its symbols: its malloc then stands
  # for the C library's in the whole process, the libraries' own allocations included.
  target_link_libraries(dep_allocator INTERFACE "-Wl,--push-state,--no-as-needed" mimalloc
                        "-Wl,--pop-state")
  target_compile_definitions(dep_allocator INTERFACE DEDUP_MIMALLOC=1)
  # Its settings, in every program that links it.
  target_sources(dep_allocator INTERFACE ${CMAKE_SOURCE_DIR}/common/allocator_options.cpp)
endif()
