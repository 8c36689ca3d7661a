# ZORV.EXE: the same core for Windows on the Win32 API, built by the mingw-w64
# cross compiler (Debian's g++-mingw-w64-x86-64-win32), static, size-optimised
# and stripped, with no build time inside, so that the same sources give the
# same file; `cmake --build build --target windows`. It decodes what the Linux
# build decodes, ahead of the walk on a thread: gzip with zlib built for MinGW
# (libz-mingw-w64-dev), xz, lzip, lzma, bzip2, zstd and lz4 with liblzma,
# libbz2, libzstd and liblz4 built here for MinGW (mingw_libraries.cmake);
# compress with the project's own LZW. Without the libraries' sources, gzip
# and compress only, and configure says so.

find_program(ZORV_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
find_file(ZORV_MINGW_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)
find_file(ZORV_MINGW_ZLIB_LICENCE copyright PATHS /usr/share/doc/libz-mingw-w64-dev
          NO_DEFAULT_PATH)
find_program(ZORV_ZIP NAMES zip)
set(ZORV_EXE ${CMAKE_BINARY_DIR}/ZORV.EXE)

set(ZORV_MINGW_DECODERS 0)
if(ZORV_MINGW_CXX AND ZORV_MINGW_ZLIB AND NOT ZORV_FUZZ)
  include(${CMAKE_CURRENT_LIST_DIR}/mingw_libraries.cmake)
endif()

# The decoders, a line each, as in the host build.
set(ZORV_WINDOWS_LIBRARY_DECODERS)
if(ZORV_MINGW_DECODERS)
  set(ZORV_WINDOWS_LIBRARY_DECODERS
      src/decode/liblzma.cpp ZORV_WITH_XZ
      src/decode/bzip2.cpp ZORV_WITH_BZIP2
      src/decode/zstd.cpp src/decode/xxh64.cpp ZORV_WITH_ZSTD
      src/decode/lz4.cpp   ZORV_WITH_LZ4)
endif()
zorv_decoders(ZORV_WINDOWS_DECODER
    src/decode/gzip_zlib.cpp ZORV_WITH_GZIP
    ZORV_WITH_COMPRESS
    ${ZORV_WINDOWS_LIBRARY_DECODERS}
    src/decode/inflate.cpp src/decode/inflate_window_near.cpp)
list(TRANSFORM ZORV_WINDOWS_DECODER_NAMES PREPEND -D)

if(ZORV_MINGW_CXX AND NOT ZORV_MINGW_ZLIB)
  message(STATUS "ZORV.EXE not built: zlib for MinGW (Debian package libz-mingw-w64-dev) is needed")
elseif(ZORV_MINGW_CXX AND NOT ZORV_FUZZ)
  set(ZORV_WINDOWS_SOURCES ${ZORV_CORE_SOURCES} ${ZORV_STREAM_SOURCES}
      ${ZORV_WINDOWS_DECODER_SOURCES} src/decode/ahead_thread.cpp
      src/platform/table_block.cpp src/platform/windows/system.cpp
      src/platform/windows/held_folders.cpp src/front/main.cpp)
  list(TRANSFORM ZORV_WINDOWS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  add_custom_command(
    OUTPUT ${ZORV_EXE}
    COMMAND ${ZORV_MINGW_CXX} -std=c++17 ${ZORV_WARNINGS} -fno-exceptions -fno-rtti -Os -s
            -DZORV_DEEPEST=24 ${ZORV_WINDOWS_DECODER_NAMES} ${ZORV_MINGW_DECODER_FLAGS} -static
            -Wl,--no-insert-timestamp -o ${ZORV_EXE} ${ZORV_WINDOWS_SOURCES}
            ${ZORV_MINGW_DECODER_LIBRARIES} ${ZORV_MINGW_ZLIB}
    DEPENDS ${ZORV_WINDOWS_SOURCES} ${ZORV_MINGW_DECODER_LIBRARIES}
    IMPLICIT_DEPENDS CXX ${ZORV_WINDOWS_SOURCES}
    COMMAND_EXPAND_LISTS
    COMMENT "Building ZORV.EXE")
  add_custom_target(windows ALL DEPENDS ${ZORV_EXE})
  if(ZORV_MINGW_DECODERS)
    add_dependencies(windows ${ZORV_MINGW_DECODER_TARGETS})
  endif()

  # The Windows package: `cmake --build build --target windows-package` (needs zip).
  if(ZORV_ZIP)
    set(ZORV_WINDOWS_PACKAGE ${CMAKE_BINARY_DIR}/ZORV-WIN64.ZIP)
    add_custom_command(
      OUTPUT ${ZORV_WINDOWS_PACKAGE}
      COMMAND ${PROJECT_SOURCE_DIR}/windows/package ${ZORV_EXE} ${ZORV_WINDOWS_PACKAGE} ${ZORV_VERSION}
              ${ZORV_MINGW_ZLIB_LICENCE} ${ZORV_MINGW_LICENCES}
      DEPENDS ${ZORV_EXE} ${PROJECT_SOURCE_DIR}/windows/package windows/ZORV.TXT VERSION
              ${ZORV_MINGW_ZLIB_LICENCE} ${ZORV_MINGW_LICENCES}
      COMMENT "Packing ZORV-WIN64.ZIP")
    add_custom_target(windows-package ALL DEPENDS ${ZORV_WINDOWS_PACKAGE})
    # The package's rule would otherwise build ZORV.EXE a second time, beside
    # the one of `windows`, without the libraries.
    add_dependencies(windows-package windows)
  else()
    message(STATUS "ZORV-WIN64.ZIP not built: zip needed")
  endif()
else()
  message(STATUS "ZORV.EXE not built: the cross compiler x86_64-w64-mingw32-g++ "
                 "(Debian package g++-mingw-w64-x86-64-win32) is needed")
endif()
