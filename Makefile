# Kavlor Self-Extractor: the two commands are `make demo` and `make test`.
SHELL := /bin/bash
ROOT := $(abspath .)
JOBS ?= $(shell nproc)
HOST := build/host
WIN32 := build/win32
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build host win32 asan test unit asan-test e2e fuzz fuzz-build bench demo screenshots clean

all: build

deps:
	@scripts/install-deps.sh

build: deps host win32

host:
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(HOST) -j $(JOBS)

win32: host
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_RESPACK=$(ROOT)/$(HOST)/respack >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

asan: deps
	CC=clang CXX=clang++ cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

# Every step of `make test` runs or fails: a missing or non-executable script,
# a build with no tests or no fuzz targets stops it (never a quiet skip).  A
# unit test that lacks a tool fails too: SFX_TEST_ALLOW_MISSING, which would
# make it skip (tests/support/required_part.h), is cleared here.
unit: host
	cd $(HOST) && env -u SFX_TEST_ALLOW_MISSING ctest --output-on-failure --no-tests=error -j $(JOBS)

asan-test: asan
	cd $(ASAN) && env -u SFX_TEST_ALLOW_MISSING ctest --output-on-failure --no-tests=error -j $(JOBS)

e2e: build
	tests/e2e/run.sh

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_FUZZ=ON >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

fuzz: fuzz-build
	tests/fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

test: build unit asan-test e2e
	$(MAKE) fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-30}

bench: host
	$(HOST)/bench/sfx-bench

demo: build
	tests/e2e/demo.sh

screenshots: build
	tests/e2e/screenshots.sh

clean:
	rm -rf build
