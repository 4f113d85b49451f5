# Thin wrappers; the real work is in scripts/ and CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
XVFB = xvfb-run -a -s "-screen 0 1600x1000x24"

.PHONY: setup frontend native build run test test-native test-front test-e2e test-bench test-fuzz bench fuzz clean \
	format format-check lint lint-format lint-eslint lint-layers lint-cpp lint-selftest

setup:
	scripts/setup

frontend: setup
	npm run build

native: frontend
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build: native

run: build
	$(BUILD)/pelmar

test: build
	$(MAKE) lint lint-selftest
	$(MAKE) test-native test-front test-e2e test-bench test-fuzz

# Some native suites open real windows, so ctest runs on a virtual display with its own bus.
test-native:
	cd $(BUILD) && $(XVFB) dbus-run-session -- ctest --output-on-failure -j $(JOBS)

test-front:
	npx vitest run

test-e2e:
	PELMAR_BUILD=$(BUILD) scripts/run-e2e

# Every benchmark once, small: a benchmark that stops building or running fails the tests.
test-bench:
	scripts/run-bench --quick

# The fuzz targets build and each runs a few seconds from its seeds.
test-fuzz:
	scripts/build-fuzz --run 3

bench: build
	scripts/run-bench $(if $(QUICK),--quick) $(NAME)

# Builds the fuzz targets and runs each for a minute (SECONDS=n for longer runs).
fuzz:
	scripts/build-fuzz --run $(or $(SECONDS),60)

# C++ the formatter owns; the same folders scripts/format-changed formats.
CPP_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'bench/*.cpp' 'bench/*.h' 'bench/*.c' \
  'tools/*.cpp' 'tools/*.h' 'cmake/*.cpp')

format:
	npx prettier --write --log-level warn .
	clang-format -i --style=file $(CPP_SOURCES)

format-check: lint-format lint-cpp

# Formatting, ESLint, the layer rules and the C++ format, side by side; each fails on its own findings.
lint: setup
	$(MAKE) -j 4 --output-sync=target lint-format lint-eslint lint-layers lint-cpp

lint-format:
	npx prettier --check --log-level warn .

lint-eslint:
	npm run --silent lint

lint-layers:
	npm run --silent lint:layers

# Each lint target, run on a small tree, passes it clean and fails on a planted fault of its kind.
lint-selftest:
	scripts/lint-selftest

lint-cpp:
	@echo "clang-format --dry-run -Werror over $(words $(CPP_SOURCES)) files"
	@clang-format --dry-run -Werror --style=file $(CPP_SOURCES)

clean:
	rm -rf $(BUILD)
