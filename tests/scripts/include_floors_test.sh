#!/usr/bin/env bash
# The include-floor check (cmake/check_include_floors.cmake) passes the
# program's own tree and fails, naming the file, the include and the rule,
# on each kind of include that breaks the floors.  Each case writes a small
# tree of files that hold only include lines into a scratch folder and runs
# the check over it.
# usage: include_floors_test.sh SOURCE_DIR
set -u
source_dir=$1
check=$source_dir/cmake/check_include_floors.cmake
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# tree FILE:INCLUDE... -- a fresh tree; each argument a file and the quoted
# includes it holds, separated by commas (an empty list for none).
tree() {
  rm -rf "$scratch/src"
  mkdir -p "$scratch/src"
  for entry in "$@"; do
    local file=${entry%%:*} includes=${entry#*:}
    mkdir -p "$(dirname "$scratch/src/$file")"
    : > "$scratch/src/$file"
    IFS=, read -ra list <<< "$includes"
    for include in "${list[@]}"; do
      [ -n "$include" ] && printf '#include "%s"\n' "$include" >> "$scratch/src/$file"
    done
  done
}

run_check() {   # run_check ROOT: the check's output in $output, its status in $status
  output=$(cmake -DSOURCE_ROOT="$1" -P "$check" 2>&1)
  status=$?
}

expect_pass() {   # expect_pass DESCRIPTION
  run_check "$scratch/src"
  if [ $status -ne 0 ]; then
    echo "FAIL ($1): the check refused a tree that keeps the floors:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

expect_fail() {   # expect_fail DESCRIPTION LINE: the check fails and says LINE, whole, on one line
  run_check "$scratch/src"
  if [ $status -eq 0 ]; then
    echo "FAIL ($1): the check passed"
    failures=$((failures + 1))
  elif ! grep -qxF -- "$2" <<< "$output"; then
    echo "FAIL ($1): no line"
    echo "  $2"
    echo "in:"
    echo "$output"
    failures=$((failures + 1))
  fi
}

run_check "$source_dir/src"
if [ $status -ne 0 ]; then
  echo "FAIL (the program's tree): $output"
  failures=$((failures + 1))
fi

tree "format/records.h:" \
     "platform/platform.h:platform/host/win_api.h" \
     "platform/host/host_files.cpp:startup/startup.h,ui/meter.h" \
     "base/bytes.h:platform/platform.h,format/records.h" \
     "extract/walk.cpp:extract/walk.h,base/bytes.h,inflate/inflate.h,cipher/crc32.h,local.h" \
     "ui/meter.cpp:extract/walk.h,launch/tool.h,resources/store.h,base/progress.h" \
     "startup/startup.cpp:ui/meter.h,launch/tool.h,format/records.h"
expect_pass "includes downward, within a folder, beside the file; the host emulation unjudged"

tree "extract/output_stage.cpp:base/bytes.h,ui/dialog_items.h"
expect_fail "an include that reaches up" \
  'src/extract/output_stage.cpp: #include "ui/dialog_items.h" reaches up to ui (floor 6); extract (floor 4) includes only the floors below it'

tree "base/fatal.cpp:startup/startup.h"
expect_fail "from the floor to the top" \
  'src/base/fatal.cpp: #include "startup/startup.h" reaches up to startup (floor 7); base (floor 2) includes only the floors below it'

tree "launch/archive_tool.cpp:resources/resource_store.h"
expect_fail "an include across to another folder of the same floor" \
  'src/launch/archive_tool.cpp: #include "resources/resource_store.h" reaches across to resources on its own floor; launch (floor 5) includes only the floors below it'

tree "platform/win32/system_library.cpp:base/bytes.h"
expect_fail "a platform side reaching up to base" \
  'src/platform/win32/system_library.cpp: #include "base/bytes.h" reaches up to base (floor 2); platform (floor 1) includes only the floors below it'

tree "gadgets/gadget.cpp:base/bytes.h"
expect_fail "a folder on no floor" \
  "src/gadgets/gadget.cpp: the folder gadgets is on no floor; give it one in cmake/check_include_floors.cmake and README.md's Layout"

tree "ui/meter.cpp:gadgets/gadget.h"
expect_fail "an include of a folder on no floor" \
  'src/ui/meter.cpp: #include "gadgets/gadget.h" names gadgets, which is on no floor; a folder of the program includes only folders on the floors below it'

tree "loose.cpp:"
expect_fail "a file beside the folders" \
  'src/loose.cpp: every file of the program belongs to a folder on a floor; move it into one'

# Spaced and indented include lines are judged too.
tree "cipher/crc32.cpp:"
printf '  #  include   "extract/input_reader.h"  // the reader\n' >> "$scratch/src/cipher/crc32.cpp"
expect_fail "an include line written with spaces" \
  'src/cipher/crc32.cpp: #include "extract/input_reader.h" reaches up to extract (floor 4); cipher (floor 3) includes only the floors below it'

if [ $failures -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "every case behaved"
