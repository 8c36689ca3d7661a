# The host build: `zorv` for Linux, on POSIX and the C library, and the object
# library `zorv_core` that the tests and the fuzz targets link. It decodes
# gzip, bzip2, xz, lzip, lzma, zstd and lz4 with Debian's libraries
# (./install-deps installs the ones a fresh machine lacks), each ahead of the
# walk on a thread of its own; compress and a zip's Deflate64 with the
# project's own LZW and inflate.

# gzip: ISA-L, whose inflate measured faster than zlib's, or zlib where ISA-L is
# absent (or with -DZORV_GZIP=zlib).
set(ZORV_GZIP "" CACHE STRING "gzip decoder of the host build: isal or zlib (empty: isal when found)")
find_path(ZORV_ISAL_INCLUDE isa-l/igzip_lib.h)
find_library(ZORV_ISAL_LIBRARY isal)
find_path(ZORV_ZLIB_INCLUDE zlib.h)
find_library(ZORV_ZLIB_LIBRARY z)
if(ZORV_GZIP STREQUAL "" AND ZORV_ISAL_INCLUDE AND ZORV_ISAL_LIBRARY)
  set(ZORV_GZIP isal)
elseif(ZORV_GZIP STREQUAL "")
  set(ZORV_GZIP zlib)
endif()
if(ZORV_GZIP STREQUAL "isal")
  if(NOT ZORV_ISAL_INCLUDE OR NOT ZORV_ISAL_LIBRARY)
    message(FATAL_ERROR "ISA-L not found: install the Debian package libisal-dev (./install-deps)")
  endif()
  set(ZORV_GZIP_SOURCE src/decode/gzip_isal.cpp src/decode/gzip_header.cpp)
  set(ZORV_GZIP_INCLUDE ${ZORV_ISAL_INCLUDE})
  set(ZORV_GZIP_LIBRARY ${ZORV_ISAL_LIBRARY})
else()
  if(NOT ZORV_ZLIB_INCLUDE OR NOT ZORV_ZLIB_LIBRARY)
    message(FATAL_ERROR "zlib not found: install the Debian package zlib1g-dev (./install-deps)")
  endif()
  set(ZORV_GZIP_SOURCE src/decode/gzip_zlib.cpp)
  set(ZORV_GZIP_INCLUDE ${ZORV_ZLIB_INCLUDE})
  set(ZORV_GZIP_LIBRARY ${ZORV_ZLIB_LIBRARY})
endif()
message(STATUS "gzip decoder: ${ZORV_GZIP}")
set(ZORV_DECODER_LIBRARIES ${ZORV_GZIP_LIBRARY})
set(ZORV_DECODER_INCLUDES ${ZORV_GZIP_INCLUDE})
foreach(decoder IN ITEMS "lzma;lzma.h;liblzma-dev" "bz2;bzlib.h;libbz2-dev" "zstd;zstd.h;libzstd-dev"
                         "lz4;lz4frame.h;liblz4-dev")
  list(GET decoder 0 library)
  list(GET decoder 1 header)
  list(GET decoder 2 package)
  find_path(ZORV_${library}_INCLUDE ${header})
  find_library(ZORV_${library}_LIBRARY ${library})
  if(NOT ZORV_${library}_INCLUDE OR NOT ZORV_${library}_LIBRARY)
    message(FATAL_ERROR "lib${library} not found: install the Debian package ${package} (./install-deps)")
  endif()
  list(APPEND ZORV_DECODER_LIBRARIES ${ZORV_${library}_LIBRARY})
  list(APPEND ZORV_DECODER_INCLUDES ${ZORV_${library}_INCLUDE})
endforeach()
# The decoding thread.
find_package(Threads REQUIRED)
list(APPEND ZORV_DECODER_LIBRARIES Threads::Threads)

# The decoders, a line each: its source, and the name that decoders.cpp offers it by.
zorv_decoders(ZORV_HOST_DECODER
    ${ZORV_GZIP_SOURCE}  ZORV_WITH_GZIP
    src/decode/liblzma.cpp ZORV_WITH_XZ
    src/decode/bzip2.cpp ZORV_WITH_BZIP2
    src/decode/zstd.cpp src/decode/xxh64.cpp ZORV_WITH_ZSTD
    src/decode/lz4.cpp   ZORV_WITH_LZ4
    # compress: the project's own LZW, in every build's streams.
    ZORV_WITH_COMPRESS
    # A zip's Deflate64, which no library decodes.
    src/decode/inflate.cpp src/decode/inflate_window_near.cpp)

add_library(zorv_core OBJECT ${ZORV_CORE_SOURCES} ${ZORV_STREAM_SOURCES}
            ${ZORV_HOST_DECODER_SOURCES} src/decode/ahead_thread.cpp
            src/platform/table_block.cpp src/platform/posix/system.cpp
            src/platform/posix/held_directories.cpp)
target_compile_options(zorv_core PRIVATE ${ZORV_WARNINGS} ${ZORV_HOST_FLAGS} -fno-exceptions -fno-rtti)
target_compile_definitions(zorv_core PRIVATE ${ZORV_HOST_DECODER_NAMES})
# The fuzzers hold 2 GiB at most: zstd windows as libzstd has them by default,
# xz's threads within 256 MiB.
if(ZORV_FUZZ)
  target_compile_definitions(zorv_core PRIVATE ZORV_ZSTD_WINDOW_LOG_MAX=27
                             ZORV_XZ_THREADS_ALL_MEMORY=0)
endif()
target_include_directories(zorv_core PRIVATE ${ZORV_DECODER_INCLUDES})

add_executable(zorv src/front/main.cpp $<TARGET_OBJECTS:zorv_core>)
target_compile_options(zorv PRIVATE ${ZORV_WARNINGS} ${ZORV_HOST_FLAGS} -fno-exceptions -fno-rtti)
target_link_options(zorv PRIVATE ${ZORV_HOST_FLAGS})
target_link_libraries(zorv PRIVATE ${ZORV_DECODER_LIBRARIES})
# Debian's hardening: checked libc calls and a read-only table of imports.
if(NOT ZORV_SANITIZE AND NOT ZORV_FUZZ)
  target_compile_definitions(zorv_core PRIVATE _FORTIFY_SOURCE=2)
  target_link_options(zorv PRIVATE -Wl,-z,relro,-z,now)
endif()
