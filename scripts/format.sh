#!/usr/bin/env bash
# Formats every C and C++ source of the tree by the .clang-format nearest to
# it (the top one; src/ for the program; src/platform/host for the emulation).
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files 'src/*.cpp' 'src/*.h' 'src/*.c' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' \
  'bench/*.cpp' 'bench/*.h' | xargs clang-format -i
