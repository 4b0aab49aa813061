# The two commands of the README:
#   make test   installs what is missing, builds, runs every test
#   make demo   installs what is missing, builds, shows the demo disc
# and for the 32-bit Windows DLLs, cross-built and tested under Wine:
#   make test-windows
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-windows clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DDERVO_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-windows:
	@BUILD_WINDOWS=$(BUILD)-windows BUILD_NATIVE=$(BUILD) JOBS=$(JOBS) scripts/test-windows.sh

clean:
	rm -rf $(BUILD) $(BUILD)-windows
