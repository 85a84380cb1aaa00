# Set-up, build, test and benchmark entry points. Everything goes through scripts/setup first so a
# fresh Debian machine needs nothing else.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup configure build program test test-browser bench sanitize tsan fuzz fuzz-smoke run install screenshots format format-check check-layers clean

setup:
	./scripts/setup

configure: setup
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The program alone (its entry, the application and the browser bridge's host), without the tests and
# benchmarks `build` makes as well: what `run` and `install` need.
PROGRAM_TARGETS = kestrove kestrove-app kestrove-browser-host
program: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(PROGRAM_TARGETS)

# Runs the browser bridge's tests with the real Chromium as well, when it is installed (they skip
# themselves otherwise).
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The browser bridge alone: the native host, the extension's logic and headless Chromium end to end.
test-browser: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) -R 'BrowserHost|BridgeScript|BrowserBridge|ChromiumEndToEnd'

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	./scripts/bench $(BUILD_DIR)

sanitize:
	$(MAKE) test BUILD_DIR=build-sanitize CMAKE_FLAGS="-DKESTROVE_SANITIZE=address,undefined -DKESTROVE_BENCHMARKS=OFF"

tsan:
	$(MAKE) test BUILD_DIR=build-tsan CMAKE_FLAGS="-DKESTROVE_SANITIZE=thread -DKESTROVE_BENCHMARKS=OFF"

# libFuzzer targets, built with clang in build-fuzz; FUZZ_SECONDS per target (default 60).
fuzz: setup
	JOBS=$(JOBS) ./scripts/fuzz

# Every fuzz target built and run briefly over its seed corpus: what CI asks of them.
fuzz-smoke: setup
	JOBS=$(JOBS) FUZZ_RUNS=$${FUZZ_RUNS:-5000} FUZZ_SECONDS=$${FUZZ_SECONDS:-10} ./scripts/fuzz

run: program
	$(BUILD_DIR)/Sources/Kestrove/kestrove $(ARGS)

# The program into PREFIX/bin and its browser extension into PREFIX/share/kestrove, its launcher and
# link-handler entry and icon into the user's data home.
PREFIX ?= $(HOME)/.local
install: program
	./scripts/install $(BUILD_DIR) $(PREFIX)

screenshots: build
	mkdir -p $(BUILD_DIR)/screenshots
	QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/Sources/Kestrove/Screenshots/KestroveScreenshots $(BUILD_DIR)/screenshots

# The tree's one format (.clang-format): `format` applies it, `format-check` fails where a file strays.
FORMATTED = git ls-files '*.cpp' '*.h' '*.c'
format: setup
	$(FORMATTED) | xargs clang-format -i

format-check: setup
	$(FORMATTED) | xargs clang-format --dry-run --Werror

# Fails, listing each, where an include goes up a floor or sideways; scripts/check-layers holds the rules.
check-layers:
	./scripts/check-layers

clean:
	rm -rf build build-sanitize build-tsan build-fuzz
