# Fails when the configuration record's signature does not occur exactly once
# in the built program: the builder and the stub test find the record by it,
# so a second copy (a constant the compiler kept, a string in a resource)
# would make them patch or check the wrong bytes.
#   cmake -DPROGRAM=<file.exe> -P check_signature.cmake
cmake_minimum_required(VERSION 3.20)
file(READ "${PROGRAM}" hex HEX)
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
message(STATUS "SfxConfig signature at file offset ${fileOffset}")
