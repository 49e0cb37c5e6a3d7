# The two commands of the README, and the benchmarks.
BUILD      := build
TEST_BUILD := build-test
BENCH_BUILD:= build-bench
PACKAGE_BUILD:= build-package
FUZZ_BUILD := build-fuzz
FUZZ_CXX   ?= clang++-16
FUZZ_SECONDS ?= 60
MEMCHECK_BUILD := build-memcheck
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all run test bench setup build clean package pictures fuzz fuzz-build memcheck classroom

all: build

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/demo.sh $(BUILD)

# A demo class with two students, served on this machine's loopback address.
classroom: build
	@bash scripts/classroom.sh $(BUILD)

# The Debian packages, built in a tree of their own and checked by lintian.
package: setup
	@bash scripts/package.sh $(PACKAGE_BUILD) $(JOBS)

# The tests run against a sanitizer build of their own; the end-to-end tests
# start the program and the tools from that tree, and the package tests
# unpack what `make package` has just built.
test: setup package
	@cmake -S . -B $(TEST_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_SANITIZE=ON \
	  -DCORVELLE_PACKAGE_DIR=$(abspath $(PACKAGE_BUILD)) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-build
	@cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets of tests/fuzz, built with clang and libFuzzer in a tree of
# their own (cmake/fuzz.cmake); `make test` replays each seed corpus and
# fuzzes a few seconds, `make fuzz` fuzzes each for FUZZ_SECONDS.
fuzz-build: setup
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVELLE_FUZZ=ON -DCORVELLE_TESTS=OFF -DCORVELLE_CLASSROOM=OFF -DCORVELLE_LINK=dynamic >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@bash scripts/fuzz.sh all $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The end-to-end suite against a release build, every program under
# valgrind; dynamically linked so that valgrind sees the allocator.
memcheck: setup
	@cmake -S . -B $(MEMCHECK_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_LINK=dynamic >/dev/null
	@cmake --build $(MEMCHECK_BUILD) -j $(JOBS)
	@bash scripts/memcheck.sh $(MEMCHECK_BUILD)

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVELLE_BENCH=ON -DCORVELLE_TESTS=OFF >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash bench/run.sh $(BENCH_BUILD)

# The README's pictures of the pages, made by running the program on a
# pseudo-terminal (tools/pictures).
pictures: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target corvelle corvelle-pictures
	@$(BUILD)/corvelle-pictures docs/pictures

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD) $(MEMCHECK_BUILD)
