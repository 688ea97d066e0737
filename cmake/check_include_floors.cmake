# The program's folders stand on floors, and a folder includes only its own
# headers and those of the floors below it: an include that reaches up, or
# across to another folder of its own floor, would let the folders reach
# each other in a ring again.  README.md ("Layout") says what each floor
# holds; the list here is the one the build keeps.
#
# Run as a script:
#   cmake -DSOURCE_ROOT=<the program's source folder> -P check_include_floors.cmake
# Every quoted #include "folder/name" of a .h, .cpp or .inc file under
# SOURCE_ROOT is judged by the folder it names.  The host emulation
# (platform/host, the tests' stand-in for the system) is not judged: it
# stands in for what lies below everything.  One line per include that
# breaks the rule, naming the file, the include and the rule, then the run
# fails.  The build runs it whenever a file of the program changes
# (sfx_check_include_floors below).

# Lowest first; folders on one line share a floor and do not include each other.
set(SFX_FLOORS
  "format"
  "platform"
  "base"
  "cipher inflate"
  "extract"
  "launch resources"
  "ui"
  "startup")

# Not judged: the tests' stand-in for the system.
set(SFX_FLOOR_UNJUDGED "platform/host/")

# sfx_check_include_floors(): at build time, the check over src/ whenever a
# file of it changes (a new file is found by the next build).
function(sfx_check_include_floors)
  file(GLOB_RECURSE judged CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.h ${CMAKE_SOURCE_DIR}/src/*.cpp
       ${CMAKE_SOURCE_DIR}/src/*.inc)
  set(stamp ${CMAKE_BINARY_DIR}/include_floors.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${CMAKE_SOURCE_DIR}/src -P ${CMAKE_SOURCE_DIR}/cmake/check_include_floors.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${judged} ${CMAKE_SOURCE_DIR}/cmake/check_include_floors.cmake
    COMMENT "Checking that the program's folders include only the floors below them"
    VERBATIM)
  add_custom_target(include_floors ALL DEPENDS ${stamp})
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  return()
endif()
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_ROOT OR NOT IS_DIRECTORY "${SOURCE_ROOT}")
  message(FATAL_ERROR "check_include_floors: SOURCE_ROOT must name the program's source folder")
endif()

set(level 0)
set(known_folders)
foreach(floor ${SFX_FLOORS})
  string(REPLACE " " ";" folders "${floor}")
  foreach(folder ${folders})
    set(floor_of_${folder} ${level})
    list(APPEND known_folders ${folder})
  endforeach()
  math(EXPR level "${level} + 1")
endforeach()

# Files are named from the folder above the root (src/extract/...).
get_filename_component(root_name "${SOURCE_ROOT}" NAME)
file(GLOB_RECURSE files RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/*.h ${SOURCE_ROOT}/*.cpp ${SOURCE_ROOT}/*.inc)
list(SORT files)
set(broken 0)
foreach(file ${files})
  string(FIND "${file}" "${SFX_FLOOR_UNJUDGED}" unjudged)
  if(unjudged EQUAL 0)
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" home "${file}")
  if(home STREQUAL file)
    message(NOTICE "${root_name}/${file}: every file of the program belongs to a folder on a floor; move it into one")
    math(EXPR broken "${broken} + 1")
    continue()
  endif()
  if(NOT DEFINED floor_of_${home})
    message(NOTICE "${root_name}/${file}: the folder ${home} is on no floor; give it one in cmake/check_include_floors.cmake "
                   "and README.md's Layout")
    math(EXPR broken "${broken} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]+/" target "${included}")
    if(NOT target)
      continue() # a name beside the file, or the system's
    endif()
    string(REGEX REPLACE "/$" "" target "${target}")
    if(target STREQUAL home)
      continue()
    endif()
    if(NOT DEFINED floor_of_${target})
      message(NOTICE "${root_name}/${file}: #include \"${included}\" names ${target}, which is on no floor; a folder of the "
                     "program includes only folders on the floors below it")
      math(EXPR broken "${broken} + 1")
      continue()
    endif()
    if(floor_of_${target} LESS floor_of_${home})
      continue()
    endif()
    if(floor_of_${target} EQUAL floor_of_${home})
      set(where "across to ${target} on its own floor")
    else()
      set(where "up to ${target} (floor ${floor_of_${target}})")
    endif()
    message(NOTICE "${root_name}/${file}: #include \"${included}\" reaches ${where}; ${home} (floor ${floor_of_${home}}) "
                   "includes only the floors below it")
    math(EXPR broken "${broken} + 1")
  endforeach()
endforeach()

if(broken GREATER 0)
  message(FATAL_ERROR "${broken} include(s) break the floors of ${SOURCE_ROOT} (listed above)")
endif()
