#!/usr/bin/env bash
# The steps of `make test` and `make demo` fail when a part of them is
# missing: a script that is absent or not executable, a test build without
# tests, a fuzz build without targets.  Each case runs the real Makefile in a
# scratch copy of the tree that holds only stub scripts (`-o` keeps make from
# building anything first), and a last case shows that the same steps pass
# with every part present.
# usage: make_steps_test.sh SOURCE_DIR
set -u
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

stub() {   # stub PATH MODE: a script that succeeds
  mkdir -p "$(dirname "$scratch/$1")"
  printf '#!/bin/sh\nexit 0\n' > "$scratch/$1"
  chmod "$2" "$scratch/$1"
}

fresh() {
  rm -rf "$scratch"/*
  cp "$source_dir/Makefile" "$scratch/"
  mkdir -p "$scratch/tests/fuzz"
  cp "$source_dir/tests/fuzz/run.sh" "$scratch/tests/fuzz/"
  stub tests/e2e/run.sh 755
  stub tests/e2e/demo.sh 755
}

expect() {   # expect pass|fail DESCRIPTION MAKE-ARGS...
  local want=$1 what=$2
  shift 2
  local got=pass
  (cd "$scratch" && make --no-print-directory "$@") >"$scratch.out" 2>&1 || got=fail
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: make $* should $want, it did $got"
    sed 's/^/    /' "$scratch.out"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
  rm -f "$scratch.out"
}

fresh; chmod 644 "$scratch/tests/e2e/run.sh"
expect fail "end-to-end runner not executable" -o build e2e
fresh; rm "$scratch/tests/e2e/run.sh"
expect fail "end-to-end runner missing" -o build e2e
fresh; chmod 644 "$scratch/tests/e2e/demo.sh"
expect fail "demo script not executable" -o build -o demo-parts demo
fresh; rm "$scratch/tests/e2e/demo.sh"
expect fail "demo script missing" -o build -o demo-parts demo
fresh; mkdir -p "$scratch/build/host"
expect fail "host build without tests" -o host unit
fresh; mkdir -p "$scratch/build/fuzz"; touch "$scratch/build/fuzz/fuzz_inflate.log"
expect fail "fuzz build without targets" -o fuzz-build FUZZ=build/fuzz fuzz
fresh; mkdir -p "$scratch/build/fuzz"; stub build/fuzz/fuzz_stub 755
expect pass "every part present" -o build -o demo-parts -o fuzz-build FUZZ=build/fuzz e2e demo fuzz FUZZ_SECONDS=1

[ "$failures" -eq 0 ]
