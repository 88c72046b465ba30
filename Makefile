# Two commands do everything on a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
WINDOWS_BUILD_DIR ?= build-windows
JOBS ?= $(shell nproc)
CCACHE_DIR ?= $(HOME)/.cache/brelk-ccache
export CCACHE_DIR

.PHONY: all setup configure build run test windows windows-test clean

all: build

setup:
	@bash tools/setup.sh

configure: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/brelk $(ARGS)

# The Windows side: cross-built with mingw-w64 (posix threads); its tests run under wine.
# Its libraries are cross-built once from Debian's source packages into ~/.cache/brelk-windows-deps.
windows: setup
	@deps=$$(JOBS=$(JOBS) bash tools/build-windows-deps.sh) && \
	  cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBRELK_WINDOWS_DEPS=$$deps >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

windows-test: windows
	@bash tools/run-tests.sh --windows $(WINDOWS_BUILD_DIR)

test: build windows-test
	@bash tools/run-tests.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
