# Thin wrapper over CMake: `make run` starts the demo practice, `make test` runs every test.
JOBS ?= $(shell nproc)
DEMO := build/demo
# No "Entering directory" lines from the make that CMake runs under this one.
MAKEFLAGS += --no-print-directory

.PHONY: run test release asan demo-reset fuzz bench package clean

# Each target checks for the Debian packages of its own purpose (scripts/packages.list):
# `make run` only for those that build and run the programs.
# The Release build says nothing but the compiler's warnings and errors, as the sanitizer
# build does.
release:
	@scripts/deps.sh run
	@echo "Building build/release (Release, hardened as Debian builds)"
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# The sanitizer build says nothing but the compiler's warnings and errors.
asan:
	@scripts/deps.sh test
	@echo "Building build/asan (Debug, AddressSanitizer and UndefinedBehaviorSanitizer)"
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)

run: release
	@demo/setup.sh $(DEMO) build/release
	@demo/start.sh $(DEMO) build/release

demo-reset:
	rm -rf $(DEMO)

test: asan
	@scripts/ctest.sh build/asan -j $(JOBS)

fuzz:
	@scripts/deps.sh fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# `make bench BENCH_ARGS="--keys 100000 --rounds 3"` for a quick run (scripts/bench.sh).
bench:
	@scripts/deps.sh bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@scripts/bench.sh build/bench $(BENCH_ARGS)

package: release
	@scripts/deps.sh package
	cd build/release && cpack -G DEB
	lintian -I --pedantic --fail-on error,warning,info,pedantic build/release/kora-tools_*.deb
	@ls build/release/*.deb

clean:
	rm -rf build
