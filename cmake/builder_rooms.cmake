# The builder's rooms in order, from the top down: a file of tools/sfx-build
# includes from its own room or from the rooms below it, never from one
# above.  Run at every build (cmake -DROOT=tools/sfx-build -P
# builder_rooms.cmake); a back arrow stops the build, naming the file and
# the include.  Files outside the rooms (main.cpp) may include any room.
set(rooms cli output check archive input pe common system)
file(GLOB_RECURSE files ${ROOT}/*.cpp ${ROOT}/*.h)
set(wrong "")
foreach(file ${files})
  file(RELATIVE_PATH rel ${ROOT} ${file})
  string(REGEX MATCH "^[a-z]+/" room "${rel}")
  string(REPLACE "/" "" room "${room}")
  list(FIND rooms "${room}" rank)
  if(rank EQUAL -1)
    continue()
  endif()
  file(STRINGS ${file} includes REGEX "^#include \"[a-z]+/")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([a-z]+)/.*" "\\1" target "${line}")
    list(FIND rooms "${target}" target_rank)
    if(target_rank GREATER -1 AND target_rank LESS rank)
      string(APPEND wrong "\n  ${rel}: ${line} (${target}/ lies above ${room}/)")
    endif()
  endforeach()
endforeach()
if(wrong)
  string(JOIN " " order ${rooms})
  message(FATAL_ERROR "sfx-build's rooms are, from the top down: ${order}; these includes reach up:${wrong}")
endif()
