# ZORV.COM: the same core for real-mode DOS, built by the system g++ with -m16,
# freestanding, on int 21h, linked by com.ld. Built with everything else when
# the compiler has the 32-bit headers (Debian's g++-multilib);
# `cmake --build build --target dos`. It decodes gzip with the project's own
# inflate and compress with the project's own LZW, the window and the code
# table in memory asked of DOS.

include(CheckCXXSourceCompiles)
# Arguments go in registers (-mregparm=3): the program is about 1.3 KB
# smaller; every function of it is built so, and no library is linked. The
# stack kept aligned to 4 bytes, not 16, and no frame pointer: 1.3 KB less
# again (real mode has no use for either). Optimised as one program at the
# link (-flto): 2 KB smaller, what lets compress's LZW in.
set(ZORV_DOS_FLAGS -m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic
    -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector -Os
    -mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer -ffunction-sections
    -fdata-sections -mstringop-strategy=libcall -flto)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${ZORV_DOS_FLAGS}")
check_cxx_source_compiles("#include <stdint.h>\nint f(uint64_t v) { return (int)(v >> 3); }"
                          ZORV_HAVE_DOS_COMPILER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
find_program(ZORV_LD NAMES ld)
find_program(ZORV_OBJCOPY NAMES objcopy)

set(ZORV_DOS_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld)
# The decoders, a line each, as in the host build: the own inflate, its window
# and the CRC-32's tables in memory asked of DOS; compress's code table there
# too.
zorv_decoders(ZORV_DOS_DECODER
    src/decode/inflate.cpp src/platform/dos/inflate_window.cpp src/platform/dos/crc32.cpp
    ZORV_OWN_INFLATE
    src/platform/dos/lzw_table.cpp ZORV_WITH_COMPRESS ZORV_LZW_FAR_TABLE=1)

set(ZORV_COM ${CMAKE_BINARY_DIR}/ZORV.COM)
set(ZORV_SMALL_TABLE_COM "")
find_program(ZORV_ZIP NAMES zip)

# Links `output` from the shared objects and one build of the DOS system file,
# through the compiler for the link-time optimisation: an ELF file first,
# where ld leaves out every function nothing calls, then its bytes from 0100h
# on.
function(zorv_link_com output system_objects)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_CXX_COMPILER} ${ZORV_DOS_FLAGS} -flto-partition=none -nostdlib -static
            -Wl,-m,elf_i386 -Wl,--gc-sections -Wl,--no-warn-rwx-segments -Wl,--build-id=none
            -Wl,-T,${ZORV_DOS_LINKER_SCRIPT}
            -o ${output}.elf $<TARGET_OBJECTS:zorv_dos_objects> $<TARGET_OBJECTS:${system_objects}>
    COMMAND ${ZORV_OBJCOPY} -O binary ${output}.elf ${output}
    DEPENDS zorv_dos_objects ${system_objects} $<TARGET_OBJECTS:zorv_dos_objects>
            $<TARGET_OBJECTS:${system_objects}> ${ZORV_DOS_LINKER_SCRIPT}
    COMMAND_EXPAND_LISTS
    COMMENT "Linking ${output}")
endfunction()

if(ZORV_HAVE_DOS_COMPILER AND ZORV_LD AND ZORV_OBJCOPY AND NOT ZORV_FUZZ)
  add_library(zorv_dos_objects OBJECT ${ZORV_CORE_SOURCES} ${ZORV_STREAM_SOURCES}
              src/decode/ahead_none.cpp ${ZORV_DOS_DECODER_SOURCES}
              src/platform/dos/int21.cpp src/platform/dos/start.cpp)
  target_compile_options(zorv_dos_objects PRIVATE ${ZORV_WARNINGS} ${ZORV_DOS_FLAGS})
  # The startup, which the link-time optimisation would not see called (from
  # its own assembly), and the memory functions the compiler's code calls.
  set_source_files_properties(src/platform/dos/start.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
  # DOS keeps a file's DOS date and time only; its console is code page 437;
  # its paths of 64 characters hold four levels of NNNNNNNN.DIR at most.
  target_compile_definitions(zorv_dos_objects PRIVATE ${ZORV_DOS_DECODER_NAMES}
                             ZORV_FULL_TIMES=0 ZORV_UTF8_CONSOLE=0 ZORV_DEEPEST=8)
  add_library(zorv_dos_system OBJECT src/platform/dos/system.cpp)
  target_compile_options(zorv_dos_system PRIVATE ${ZORV_WARNINGS} ${ZORV_DOS_FLAGS})
  zorv_link_com(${ZORV_COM} zorv_dos_system)
  add_custom_target(dos ALL DEPENDS ${ZORV_COM})

  # For the tests: ZORVT.COM, the same program with a table of directories of
  # 4,208 bytes, which its hash chains and three directories fill.
  set(ZORV_SMALL_TABLE_COM ${CMAKE_BINARY_DIR}/ZORVT.COM)
  add_library(zorv_dos_system_small_table OBJECT src/platform/dos/system.cpp)
  target_compile_options(zorv_dos_system_small_table PRIVATE ${ZORV_WARNINGS} ${ZORV_DOS_FLAGS})
  target_compile_definitions(zorv_dos_system_small_table PRIVATE ZORV_DOS_TABLE_PARAGRAPHS=263)
  zorv_link_com(${ZORV_SMALL_TABLE_COM} zorv_dos_system_small_table)
  add_custom_target(dos-small-table ALL DEPENDS ${ZORV_SMALL_TABLE_COM})

  # The DOS package: `cmake --build build --target dos-package` (needs zip).
  if(ZORV_ZIP)
    set(ZORV_DOS_PACKAGE ${CMAKE_BINARY_DIR}/ZORV.ZIP)
    add_custom_command(
      OUTPUT ${ZORV_DOS_PACKAGE}
      COMMAND ${PROJECT_SOURCE_DIR}/dos/package ${ZORV_COM} ${ZORV_DOS_PACKAGE} ${ZORV_VERSION}
      DEPENDS ${ZORV_COM} ${PROJECT_SOURCE_DIR}/dos/package dos/ZORV.LSM dos/ZORV.TXT VERSION
      COMMENT "Packing ZORV.ZIP")
    add_custom_target(dos-package ALL DEPENDS ${ZORV_DOS_PACKAGE})
    # The package's rule would otherwise link ZORV.COM a second time, at once
    # with the one of `dos`, into the same files.
    add_dependencies(dos-package dos)
  else()
    message(STATUS "ZORV.ZIP not built: zip needed")
  endif()
else()
  message(STATUS "ZORV.COM not built: g++ -m16 with 32-bit headers (g++-multilib), ld and objcopy needed")
endif()
