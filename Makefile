# Thin wrapper over CMake: `make run` starts the demo practice, `make test` runs every test.
JOBS ?= $(shell nproc)
DEMO := build/demo

.PHONY: run test deps release asan demo-reset fuzz bench package clean

deps:
	@scripts/deps.sh

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: release
	@demo/setup.sh $(DEMO) build/release
	@demo/start.sh $(DEMO) build/release

demo-reset:
	rm -rf $(DEMO)

test: asan
	ctest --preset asan -j $(JOBS)

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

bench: release
	@scripts/bench.sh build/release

package: release
	cd build/release && cpack -G DEB
	@ls build/release/*.deb

clean:
	rm -rf build
