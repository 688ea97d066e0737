# Checks two layout facts of the built program that the builder relies on,
# and fails the build when either is lost:
#  - the configuration record's signature occurs exactly once: the builder
#    and the stub test find the record by it, so a second copy (a constant
#    the compiler kept, a string in a resource) would make them patch or
#    check the wrong bytes;
#  - the header has room for two more section headers: the builder writes
#    the finished file's resources into a section of their own and adds the
#    section that carries the settings block and the archive.
#  - the program, icon and manifest included, stays within 48 KiB (49152 bytes).
#   cmake -DPROGRAM=<file.exe> -P check_stub.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${PROGRAM}" hex HEX)

# A little-endian value of `bytes` bytes at file offset `at`.
function(read_le out at bytes)
  set(value "")
  math(EXPR last "${bytes} - 1")
  foreach(i RANGE ${last})
    math(EXPR pos "(${at} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    set(value "${byte}${value}")
  endforeach()
  math(EXPR value "0x${value}")
  set(${out} ${value} PARENT_SCOPE)
endfunction()

set(signature "515a540173667802") # "QZT" 01 "sfx" 02
set(count 0)
set(rest "${hex}")
set(offset 0)
while(TRUE)
  string(FIND "${rest}" "${signature}" at)
  if(at EQUAL -1)
    break()
  endif()
  math(EXPR odd "(${offset} + ${at}) % 2")
  if(odd EQUAL 0)
    math(EXPR count "${count} + 1")
    math(EXPR fileOffset "(${offset} + ${at}) / 2")
  endif()
  math(EXPR skip "${at} + 1")
  string(SUBSTRING "${rest}" ${skip} -1 rest)
  math(EXPR offset "${offset} + ${skip}")
endwhile()
if(NOT count EQUAL 1)
  message(FATAL_ERROR "${PROGRAM}: the SfxConfig signature occurs ${count} times (must be once)")
endif()

read_le(lfanew 60 4)
math(EXPR fileHeader "${lfanew} + 4")
read_le(sections "${fileHeader} + 2" 2)
read_le(optionalSize "${fileHeader} + 16" 2)
math(EXPR optionalHeader "${fileHeader} + 20")
read_le(sizeOfHeaders "${optionalHeader} + 60" 4)
math(EXPR tableEnd "${optionalHeader} + ${optionalSize} + ${sections} * 40")
math(EXPR room "(${sizeOfHeaders} - ${tableEnd}) / 40")
if(room LESS 2)
  message(FATAL_ERROR "${PROGRAM}: no room for two more section headers")
endif()
file(SIZE "${PROGRAM}" programSize)
if(programSize GREATER 49152)
  message(FATAL_ERROR "${PROGRAM}: ${programSize} bytes, more than 48 KiB")
endif()
message(STATUS "${programSize} bytes; SfxConfig record at file offset ${fileOffset}; ${sections} sections, room for ${room} more")
