# Thin wrapper over CMake: `make run` starts the demo practice, `make test` runs every test.
JOBS ?= $(shell nproc)
DEMO := build/demo

.PHONY: run test release asan demo-reset fuzz bench package clean

# Each target checks for the Debian packages of its own purpose (scripts/packages.list):
# `make run` only for those that build and run the programs.
release:
	@scripts/deps.sh run
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan:
	@scripts/deps.sh test
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: release
	@demo/setup.sh $(DEMO) build/release
	@demo/start.sh $(DEMO) build/release

demo-reset:
	rm -rf $(DEMO)

test: asan
	ctest --preset asan -j $(JOBS)

fuzz:
	@scripts/deps.sh fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

bench:
	@scripts/deps.sh bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	@scripts/bench.sh build/bench

package: release
	@scripts/deps.sh package
	cd build/release && cpack -G DEB
	@ls build/release/*.deb

clean:
	rm -rf build
