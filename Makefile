# The two commands of the README:
#   make test   installs what is missing, builds, runs every test
#   make demo   installs what is missing, builds, shows the demo disc
# and for the 32-bit Windows DLLs, cross-built and tested under Wine:
#   make test-windows
# and the benchmarks, in a build of their own (docs/PERFORMANCE.md):
#   make bench  installs what is missing, builds as shipped (RelWithDebInfo), runs every benchmark
BUILD ?= build
BENCH_BUILD ?= build-bench
BENCH_ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo test-windows bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DDERVO_WERROR=ON -DDERVO_BUILD_BENCHMARKS=OFF $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@echo
	@$(BUILD)/cli/dervo --sim info
	@echo
	@echo "That was the simulated recorder's demo disc. Next:"
	@echo "  $(BUILD)/cli/dervo --sim=mydisc.json info     a disc file that keeps your changes"
	@echo "  $(BUILD)/cli/dervo --help                     every command; man -l cli/dervo.1"

test-windows:
	@BUILD_WINDOWS=$(BUILD)-windows BUILD_NATIVE=$(BUILD) JOBS=$(JOBS) scripts/test-windows.sh

bench:
	@scripts/install-deps.sh libbenchmark-dev
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDERVO_WERROR=ON -DDERVO_BUILD_TESTS=OFF \
	  -DDERVO_BUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@status=0; for b in $(BENCH_BUILD)/bench/dervo_bench*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" $(BENCH_ARGS) || status=1; done; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD)-windows $(BENCH_BUILD)
