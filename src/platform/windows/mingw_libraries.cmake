# liblzma, libbz2, libzstd and liblz4 for ZORV.EXE: static libraries built with the
# MinGW compiler from Debian's source packages of the versions the Linux build
# links (`./install-deps tests` fetches them into .deps/sources). Sets
# ZORV_MINGW_DECODERS (1 when the four are there), ZORV_MINGW_DECODER_FLAGS
# (include directories and definitions), ZORV_MINGW_DECODER_LIBRARIES,
# ZORV_MINGW_DECODER_TARGETS (to depend on) and ZORV_MINGW_LICENCES (a file per
# library, for the package).

set(ZORV_MINGW_SOURCES "${PROJECT_SOURCE_DIR}/.deps/sources" CACHE PATH
    "Where ./install-deps tests unpacks the sources of liblzma, libbz2, libzstd and liblz4")
find_program(ZORV_MINGW_CC NAMES x86_64-w64-mingw32-gcc)
find_program(ZORV_MINGW_AR NAMES x86_64-w64-mingw32-ar)

set(ZORV_MINGW_XZ ${ZORV_MINGW_SOURCES}/xz-utils-5.4.1)
set(ZORV_MINGW_BZIP2 ${ZORV_MINGW_SOURCES}/bzip2-1.0.8)
set(ZORV_MINGW_ZSTD ${ZORV_MINGW_SOURCES}/libzstd-1.5.4+dfsg2)
set(ZORV_MINGW_LZ4 ${ZORV_MINGW_SOURCES}/lz4-1.9.4)

set(ZORV_MINGW_DECODERS 0)
if(NOT ZORV_MINGW_CC OR NOT ZORV_MINGW_AR)
  message(STATUS "ZORV.EXE reads gzip and compress only: the MinGW C compiler (gcc-mingw-w64-x86-64-win32) is needed for the others")
  return()
endif()
foreach(source IN ITEMS ${ZORV_MINGW_XZ} ${ZORV_MINGW_BZIP2} ${ZORV_MINGW_ZSTD} ${ZORV_MINGW_LZ4})
  if(NOT EXISTS ${source}/.unpacked)
    message(STATUS "ZORV.EXE reads gzip and compress only: ${source} is missing (./install-deps tests fetches it)")
    return()
  endif()
endforeach()
set(ZORV_MINGW_DECODERS 1)

include(ExternalProject)
set(ZORV_MINGW_BUILD ${CMAKE_BINARY_DIR}/mingw)
# Optimised for speed as Debian builds them; no build time or path inside.
set(ZORV_MINGW_CMAKE_ARGS
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=${ZORV_MINGW_CC}
    -DCMAKE_CXX_COMPILER=${ZORV_MINGW_CXX}
    -DCMAKE_AR=${ZORV_MINGW_AR} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG -ffile-prefix-map=${ZORV_MINGW_SOURCES}=."
    -DBUILD_SHARED_LIBS=OFF)

# liblzma alone of xz-utils, with its Windows threads (xz -T0's blocks decode
# on every core, as on Linux).
set(ZORV_MINGW_LZMA_LIBRARY ${ZORV_MINGW_BUILD}/xz/liblzma.a)
ExternalProject_Add(mingw_liblzma
  SOURCE_DIR ${ZORV_MINGW_XZ}
  BINARY_DIR ${ZORV_MINGW_BUILD}/xz
  CMAKE_ARGS ${ZORV_MINGW_CMAKE_ARGS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target liblzma --parallel 2
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZORV_MINGW_LZMA_LIBRARY}
  EXCLUDE_FROM_ALL TRUE)

# libzstd, static, with its legacy formats as Debian builds it; no programs.
set(ZORV_MINGW_ZSTD_LIBRARY ${ZORV_MINGW_BUILD}/zstd/lib/libzstd.a)
ExternalProject_Add(mingw_libzstd
  SOURCE_DIR ${ZORV_MINGW_ZSTD}/build/cmake
  BINARY_DIR ${ZORV_MINGW_BUILD}/zstd
  CMAKE_ARGS ${ZORV_MINGW_CMAKE_ARGS} -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF
             -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target libzstd_static --parallel 2
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${ZORV_MINGW_ZSTD_LIBRARY}
  EXCLUDE_FROM_ALL TRUE)

# A library of a few C files, as its Makefile builds them: `target` makes
# `library` from `directory`'s files `names` (.c left out).
function(zorv_mingw_c_library target library directory)
  get_filename_component(objects_dir ${library} DIRECTORY)
  set(objects)
  foreach(name IN LISTS ARGN)
    set(object ${objects_dir}/${name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${objects_dir}
      COMMAND ${ZORV_MINGW_CC} -O2 -D_FILE_OFFSET_BITS=64 -c ${directory}/${name}.c -o ${object}
      DEPENDS ${directory}/${name}.c
      COMMENT "Building ${name}.c of ${target} for MinGW")
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(
    OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${library}
    COMMAND ${ZORV_MINGW_AR} rcs ${library} ${objects}
    DEPENDS ${objects}
    COMMENT "Archiving ${target} for MinGW")
  add_custom_target(${target} DEPENDS ${library})
endfunction()

# libbz2: the library's seven files.
set(ZORV_MINGW_BZ2_LIBRARY ${ZORV_MINGW_BUILD}/bzip2/libbz2.a)
zorv_mingw_c_library(mingw_libbz2 ${ZORV_MINGW_BZ2_LIBRARY} ${ZORV_MINGW_BZIP2}
                     blocksort huffman crctable randtable compress decompress bzlib)

# liblz4: the block and frame formats (the frame's code names the HC
# compressor and xxHash).
set(ZORV_MINGW_LZ4_LIBRARY ${ZORV_MINGW_BUILD}/lz4/liblz4.a)
zorv_mingw_c_library(mingw_liblz4 ${ZORV_MINGW_LZ4_LIBRARY} ${ZORV_MINGW_LZ4}/lib
                     lz4 lz4frame lz4hc xxhash)

# liblzma's header says dllimport unless told that the library is static.
set(ZORV_MINGW_DECODER_FLAGS
    -I${ZORV_MINGW_XZ}/src/liblzma/api -I${ZORV_MINGW_BZIP2} -I${ZORV_MINGW_ZSTD}/lib
    -I${ZORV_MINGW_LZ4}/lib -DLZMA_API_STATIC)
set(ZORV_MINGW_DECODER_LIBRARIES
    ${ZORV_MINGW_LZMA_LIBRARY} ${ZORV_MINGW_BZ2_LIBRARY} ${ZORV_MINGW_ZSTD_LIBRARY}
    ${ZORV_MINGW_LZ4_LIBRARY})
set(ZORV_MINGW_DECODER_TARGETS mingw_liblzma mingw_libbz2 mingw_libzstd mingw_liblz4)
# Debian's copyright files: each library's licence and authors.
set(ZORV_MINGW_LICENCES
    ${ZORV_MINGW_XZ}/debian/copyright ${ZORV_MINGW_BZIP2}/debian/copyright
    ${ZORV_MINGW_ZSTD}/debian/copyright ${ZORV_MINGW_LZ4}/debian/copyright)
