# Kavlor Self-Extractor: the two commands are `make demo` and `make test`.
SHELL := /bin/bash
ROOT := $(abspath .)
JOBS ?= $(shell nproc)
HOST := build/host
WIN32 := build/win32
WIN64 := build/win64
ASAN := build/asan
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build host win32 win64 demo-parts asan test unit asan-test e2e fuzz fuzz-build bench bench-large demo screenshots \
        package package-test dist clean

all: build

# `make build` installs only what building needs; the targets that run
# tests (Wine, Xvfb, the emulator, ImageMagick, the sanitizers) install the
# rest.  A target's set reaches `deps` through its prerequisites.
DEPS_SET := build
test unit asan asan-test e2e fuzz fuzz-build bench bench-large demo demo-parts screenshots package-test: DEPS_SET := test
deps:
	@scripts/install-deps.sh $(DEPS_SET)

build: deps host win32 win64

CONFIGURE_HOST := cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Release >/dev/null
CONFIGURE_WIN32 := cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-i686.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DSFX_RESPACK=$(ROOT)/$(HOST)/respack >/dev/null

host:
	$(CONFIGURE_HOST)
	cmake --build $(HOST) -j $(JOBS)

win32: host
	$(CONFIGURE_WIN32)
	cmake --build $(WIN32) -j $(JOBS)

# What the demo needs and nothing more: the host builder, the resource
# packer the stub is made with, and the stub (no tests, no Windows builder).
demo-parts: deps
	$(CONFIGURE_HOST)
	cmake --build $(HOST) -j $(JOBS) --target sfx-build respack
	$(CONFIGURE_WIN32)
	cmake --build $(WIN32) -j $(JOBS)

# sfx-build.exe: the builder for 64-bit Windows, the stub inside it, over
# libdeflate built from Debian's source of the version the Linux build links.
win64: win32
	cmake -S . -B $(WIN64) -DCMAKE_TOOLCHAIN_FILE=$(ROOT)/cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DSFX_WINDOWS_BUILDER=ON -DSFX_BUILTIN_STUB=$(ROOT)/$(WIN32)/sfx-stub.exe \
	  -DSFX_MINGW_LIBDEFLATE=$$(scripts/mingw-libdeflate.sh build/deps) >/dev/null
	cmake --build $(WIN64) -j $(JOBS)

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

test: build unit asan-test e2e package-test
	$(MAKE) fuzz FUZZ_SECONDS=$${FUZZ_SECONDS:-30}

# The Debian package: sfx-build, the stub, the man page, the README.
package: build
	scripts/make-deb.sh $(HOST) $(WIN32) build/package

# Installs the package, uses it, removes it (needs root).
package-test: package
	tests/scripts/package_test.sh build/package

# The release files in build/dist: the .deb, sfx-build.exe zipped with the
# README, the stub, and their SHA-256 sums.
dist: package
	scripts/make-dist.sh build/package $(WIN64) $(WIN32) build/dist

# The fuzz_walk rate needs `make fuzz-build` first (it says so otherwise).
bench: host
	$(HOST)/bench/sfx-bench
	$(HOST)/bench/sfx-bench-bitword32 --only decode
	@echo; bench/fuzz_rate.sh $(FUZZ) fuzz_walk 30

# The builder on a generated 3.5 GiB folder (written under /var/tmp, or
# SFX_BENCH_LARGE_DIR, and removed afterwards): time, size and peak resident
# size, one piece and a --span set, next to zip -9 and 7zz.
bench-large: host
	$(HOST)/bench/sfx-bench --only build --large 3.5

demo: demo-parts
	tests/e2e/demo.sh

screenshots: build
	tests/e2e/screenshots.sh

clean:
	rm -rf build
