# ZORV.EXE: the same core for Windows on the Win32 API, built by the mingw-w64
# cross compiler (Debian's g++-mingw-w64-x86-64-win32), static, size-optimised
# and stripped, with no build time inside, so that the same sources give the
# same file; `cmake --build build --target windows`. It decodes gzip with zlib
# built for MinGW (libz-mingw-w64-dev), linked in, ahead of the walk on a thread.

find_program(ZORV_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
find_file(ZORV_MINGW_ZLIB libz.a PATHS /usr/x86_64-w64-mingw32/lib NO_DEFAULT_PATH)
find_program(ZORV_ZIP NAMES zip)
set(ZORV_EXE ${CMAKE_BINARY_DIR}/ZORV.EXE)

# The decoders, a line each, as in the host build.
zorv_decoders(ZORV_WINDOWS_DECODER
    src/decode/gzip_zlib.cpp ZORV_WITH_GZIP
    src/decode/inflate.cpp src/decode/inflate_window_near.cpp)
list(TRANSFORM ZORV_WINDOWS_DECODER_NAMES PREPEND -D)

if(ZORV_MINGW_CXX AND NOT ZORV_MINGW_ZLIB)
  message(STATUS "ZORV.EXE not built: zlib for MinGW (Debian package libz-mingw-w64-dev) is needed")
elseif(ZORV_MINGW_CXX AND NOT ZORV_FUZZ)
  set(ZORV_WINDOWS_SOURCES ${ZORV_CORE_SOURCES} ${ZORV_STREAM_SOURCES}
      ${ZORV_WINDOWS_DECODER_SOURCES} src/decode/ahead_thread.cpp
      src/platform/table_block.cpp src/platform/windows/system.cpp src/front/main.cpp)
  list(TRANSFORM ZORV_WINDOWS_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/)
  add_custom_command(
    OUTPUT ${ZORV_EXE}
    COMMAND ${ZORV_MINGW_CXX} -std=c++17 ${ZORV_WARNINGS} -fno-exceptions -fno-rtti -Os -s
            ${ZORV_WINDOWS_DECODER_NAMES} -static -Wl,--no-insert-timestamp -o ${ZORV_EXE}
            ${ZORV_WINDOWS_SOURCES} ${ZORV_MINGW_ZLIB}
    DEPENDS ${ZORV_WINDOWS_SOURCES}
    IMPLICIT_DEPENDS CXX ${ZORV_WINDOWS_SOURCES}
    COMMAND_EXPAND_LISTS
    COMMENT "Building ZORV.EXE")
  add_custom_target(windows ALL DEPENDS ${ZORV_EXE})

  # The Windows package: `cmake --build build --target windows-package` (needs zip).
  if(ZORV_ZIP)
    set(ZORV_WINDOWS_PACKAGE ${CMAKE_BINARY_DIR}/ZORV-WIN64.ZIP)
    add_custom_command(
      OUTPUT ${ZORV_WINDOWS_PACKAGE}
      COMMAND ${PROJECT_SOURCE_DIR}/windows/package ${ZORV_EXE} ${ZORV_WINDOWS_PACKAGE} ${ZORV_VERSION}
      DEPENDS ${ZORV_EXE} ${PROJECT_SOURCE_DIR}/windows/package windows/ZORV.TXT VERSION
      COMMENT "Packing ZORV-WIN64.ZIP")
    add_custom_target(windows-package ALL DEPENDS ${ZORV_WINDOWS_PACKAGE})
  else()
    message(STATUS "ZORV-WIN64.ZIP not built: zip needed")
  endif()
else()
  message(STATUS "ZORV.EXE not built: the cross compiler x86_64-w64-mingw32-g++ "
                 "(Debian package g++-mingw-w64-x86-64-win32) is needed")
endif()
