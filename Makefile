# SPDX-License-Identifier: MIT
# The two commands of the README:
#   make test   installs what is missing, builds, runs every test
#   make demo   installs what is missing, builds, shows the demo disc
# and for the 32-bit Windows DLLs, cross-built and tested under Wine:
#   make test-windows
# and the benchmarks, in a build of their own (docs/PERFORMANCE.md):
#   make bench  installs what is missing, builds as shipped (RelWithDebInfo), runs every benchmark
#               (instruction counts under valgrind's callgrind)
# and the checks CI runs after them:
#   make test-sanitize   the tests under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test-tsan       the tests under ThreadSanitizer (all but those over virtual USB devices)
#   make fuzz            each fuzz target for FUZZ_SECONDS (60), failing on any finding
#   make lint            clang-format over every C/C++ file; clang-tidy and cppcheck over the code
#   make abi-check       the shipped libraries' ABI and the DLLs' export tables against abi/
#   make package         the Debian source package, the packages built from it and the Windows archive,
#                        each checked (build-package/)
# and, from a clean tree at the commit to release, the release itself:
#   make release         the checks, abi-check, package, release/VERSION with SHA256SUMS, and the tag
#                        (RELEASE_ARGS=--dry-run: the checks and the folder from build-package/, no tag)
# and, to declare an intended change of the ABI, writing abi/ anew (commit it):
#   make abi-update
BUILD ?= build
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
CLANG_ENV := CC=clang-14 CXX=clang++-14

.PHONY: all deps deps-clang deps-lint configure build test demo test-windows test-sanitize test-tsan fuzz lint package \
  abi-check abi-update release bench clean

all: build

deps:
	@scripts/install-deps.sh

deps-clang: deps
	@scripts/install-deps.sh clang-14 libclang-rt-14-dev

deps-lint: deps
	@scripts/install-deps.sh clang-format clang-tidy cppcheck

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DDERVO_WERROR=ON -DDERVO_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Only dervo and what it links: no test or benchmark is built for the demo.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target dervo
	@echo
	@$(BUILD)/cli/dervo --sim info
	@echo
	@echo "That was the simulated recorder's demo disc. Next:"
	@echo "  $(BUILD)/cli/dervo --sim=mydisc.json info     a disc file that keeps your changes"
	@echo "  $(BUILD)/cli/dervo --help                     every command; man -l $(BUILD)/cli/dervo.1"

test-windows:
	@BUILD_WINDOWS=$(BUILD)-windows BUILD_NATIVE=$(BUILD) JOBS=$(JOBS) scripts/test-windows.sh

bench:
	@scripts/install-deps.sh libbenchmark-dev valgrind libcpp-httplib-dev
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVO_WERROR=ON -DDERVO_BUILD_TESTS=OFF \
	  -DDERVO_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@status=0; for b in $(BENCH_BUILD)/bench/dervo_bench*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" $(BENCH_ARGS) || status=1; done; exit $$status

# A consumer built with the system compiler against the installed package
# cannot link sanitized libraries, nor can Debian's Python load them (the
# sanitizer's runtime must come first in a process): those tests stay with
# `make test`. Under
# ThreadSanitizer the tests over umockdev's virtual USB devices stay out too
# (label usb, prefix usb.): its ioctl thread synchronises through glib, which
# the sanitizer cannot see, and it reports races inside umockdev.
SANITIZED_EXCLUDE := installed_consumer|^python\.
TSAN_EXCLUDE := $(SANITIZED_EXCLUDE)|^usb\.

test-sanitize: deps-clang
	$(CLANG_ENV) cmake -S . -B build-asan -G Ninja -DDERVO_WERROR=ON -DDERVO_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -E '$(SANITIZED_EXCLUDE)'

test-tsan: deps-clang
	$(CLANG_ENV) cmake -S . -B build-tsan -G Ninja -DDERVO_WERROR=ON -DDERVO_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE usb \
	  -E '$(TSAN_EXCLUDE)'

fuzz: deps-clang
	$(CLANG_ENV) cmake -S . -B build-fuzz -G Ninja -DDERVO_WERROR=ON -DDERVO_FUZZ=ON -DDERVO_SANITIZE=address,undefined \
	  $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzz-targets
	scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

lint: deps-lint
	cmake -S . -B $(BUILD) -G Ninja -DDERVO_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON $(CMAKE_FLAGS)
	scripts/static-checks.sh $(BUILD)

package:
	@BUILD_PACKAGE=build-package BUILD_WINDOWS=$(BUILD)-windows JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" \
	  scripts/build-packages.sh

abi-check:
	@BUILD_ABI=build-abi BUILD_WINDOWS=$(BUILD)-windows JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/abi-check.sh

release:
	@BUILD_PACKAGE=build-package RELEASE_DIR=release JOBS=$(JOBS) scripts/release.sh $(RELEASE_ARGS)

abi-update:
	@BUILD_ABI=build-abi BUILD_WINDOWS=$(BUILD)-windows JOBS=$(JOBS) CMAKE_FLAGS="$(CMAKE_FLAGS)" scripts/abi-check.sh --update

clean:
	rm -rf $(BUILD) $(BUILD)-windows $(BENCH_BUILD) build-asan build-tsan build-fuzz build-abi build-abi-windows build-package
