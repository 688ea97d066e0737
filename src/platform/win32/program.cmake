# The Windows program, cross-built with mingw-w64 (included by the top-level
# CMakeLists.txt when the target system is Windows): build/win32/sfx-stub.exe,
# a PE32 GUI program with no C runtime.  It imports only DLLs that every
# Windows has (kernel32, user32, gdi32, advapi32); Shell32 is loaded at run
# time.  libgcc supplies the 64-bit division and the stack probe.
# Only the libraries named below: nothing of the usual Windows set.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

# The manifest: run as the invoking user (so a file named SETUP.EXE is not
# taken for an installer that needs elevation) on every system we know.
# The icon is drawn in sfx_stub_icon.txt and made into an .ico here.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(STUB_ICON ${CMAKE_BINARY_DIR}/gen/sfx_stub.ico)
add_custom_command(
  OUTPUT ${STUB_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/src/platform/win32/make_icon.py
          ${CMAKE_SOURCE_DIR}/src/platform/win32/sfx_stub_icon.txt ${STUB_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/make_icon.py
          ${CMAKE_SOURCE_DIR}/src/platform/win32/sfx_stub_icon.txt
  COMMENT "Making the program's icon")
set(STUB_RESOURCE_OBJECT ${CMAKE_BINARY_DIR}/gen/sfx_stub_rc.o)
add_custom_command(
  OUTPUT ${STUB_RESOURCE_OBJECT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/gen
  COMMAND ${CMAKE_RC_COMPILER} -O coff
          -I ${CMAKE_SOURCE_DIR}/src/platform/win32 -I ${CMAKE_BINARY_DIR}/gen
          -i ${CMAKE_SOURCE_DIR}/src/platform/win32/sfx_stub.rc
          -o ${STUB_RESOURCE_OBJECT}
  DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/win32/sfx_stub.rc
          ${CMAKE_SOURCE_DIR}/src/platform/win32/sfx_stub.manifest ${STUB_ICON}
  COMMENT "Compiling the manifest and the icon")

add_executable(sfx-stub WIN32 ${PROGRAM_SOURCES} ${WIN32_PLATFORM_SOURCES} ${PACKED_RESOURCES}
               ${STUB_RESOURCE_OBJECT})
target_include_directories(sfx-stub PRIVATE ${CMAKE_SOURCE_DIR}/src)
# A trace build (-DSFX_TRACE=ON) writes each stage of a run with
# OutputDebugStringA (base/trace.h); the shipped program has none of it.
option(SFX_TRACE "The program writes its stages with OutputDebugStringA" OFF)
if(SFX_TRACE)
  target_compile_definitions(sfx-stub PRIVATE SFX_TRACE)
endif()
set_target_properties(sfx-stub PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# No -fdata-sections: with it this compiler puts zero-filled records into the
# file's initialised data (9 KiB here) instead of the uninitialised section.
# Unused functions are still dropped (-ffunction-sections, --gc-sections).
# The program is optimised as one whole at the link (-flto): calls across
# files are inlined or dropped as within one, which saves about 1.7 KiB of
# code.  The options each file was compiled with still hold for its
# functions (the decoder's -O2 below).
target_compile_options(sfx-stub PRIVATE ${PROGRAM_CXX_FLAGS}
  -Os -flto -ffunction-sections
  -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-ident -fno-threadsafe-statics)
# The byte routines must not be turned back into calls to themselves, and
# stay outside the whole-program step: the compiler's own calls to memcpy
# and memset appear only after it, when the linker must still find them.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/win32/runtime.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns;-fno-lto")

# The decoder and the CRC are the hot loops of every run: they are worth the
# few hundred bytes that -O2 costs over -Os (about 6% of decoding time).
# Loops stay aligned; the padding before other jump targets and functions
# (128 bytes in the decoder) buys nothing measurable.
set_source_files_properties(
  ${CMAKE_SOURCE_DIR}/src/inflate/inflate.cpp
  ${CMAKE_SOURCE_DIR}/src/cipher/crc32.cpp
  PROPERTIES COMPILE_OPTIONS "-O2;-fno-align-jumps;-fno-align-functions")

# Subsystem and OS version 4.0 so that Windows 95 and NT 4 load the file.
# The default 1 KiB header leaves room for more section headers (the builder
# appends two: the resources and the settings); check_stub.cmake makes sure
# it stays so, and that the program stays within 48 KiB.
target_link_options(sfx-stub PRIVATE
  -flto -nostdlib -nostartfiles -mwindows -s
  -Wl,--gc-sections
  -Wl,-e,_ProgramEntry@0
  -Wl,--major-subsystem-version,4,--minor-subsystem-version,0
  -Wl,--major-os-version,4,--minor-os-version,0)
target_link_libraries(sfx-stub PRIVATE kernel32 user32 gdi32 advapi32 gcc)

add_custom_command(TARGET sfx-stub POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:sfx-stub>
          -P ${CMAKE_SOURCE_DIR}/src/platform/win32/check_stub.cmake
  COMMENT "Checking the size, the record signature and the room for section headers")
