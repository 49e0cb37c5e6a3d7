# The two commands of the README, the quick check, and the other tools.
#
#   make run     the program in build/demo/ (installs only what building and running need)
#   make check   the quick check: sanitizer build, unit, end-to-end and classroom service
#                tests, the layer, host-call and format checks (about two minutes, incremental)
#   make test    the full gate that CI runs: packages, every suite, fuzz corpora, browser
#
# What each installs is in scripts/setup.sh, by group.
BUILD      := build
TEST_BUILD := build-test
BENCH_BUILD:= build-bench
PACKAGE_BUILD:= build-package
FUZZ_BUILD := build-fuzz
FUZZ_CXX   ?= clang++-16
FUZZ_SECONDS ?= 60
MEMCHECK_BUILD := build-memcheck
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# No "Entering directory" lines from the builds' own makes.
MAKEFLAGS += --no-print-directory
QUIETLY := bash scripts/quietly.sh

# The tree every test runs against: sanitizers, and the packages that
# `make package` leaves for the package tests.
TEST_CONFIG := -DCMAKE_BUILD_TYPE=Debug -DCORVELLE_SANITIZE=ON \
  -DCORVELLE_PACKAGE_DIR=$(abspath $(PACKAGE_BUILD))
# What `make check` leaves to `make test`: the package tests (they need
# `make package`) and the browser tests.
CHECK_SKIPS := package|browser

.PHONY: all run check test bench setup setup-run setup-classroom build build-test clean package \
        pictures fuzz fuzz-build memcheck classroom

all: build

setup: setup-test
setup-run:
	@bash scripts/setup.sh run
setup-classroom:
	@bash scripts/setup.sh classroom
setup-test:
	@bash scripts/setup.sh test

# The program, the tools and the classroom server; no tests.
build: setup-classroom
	@$(QUIETLY) "configuring $(BUILD)" $(BUILD)/configure.log \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_TESTS=OFF -DCORVELLE_CLASSROOM=ON
	@$(QUIETLY) "building $(BUILD)" $(BUILD)/build.log cmake --build $(BUILD) -j $(JOBS)

# Only the program and what its demo needs.
run: setup-run
	@$(QUIETLY) "configuring $(BUILD)" $(BUILD)/configure.log \
	  cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_TESTS=OFF -DCORVELLE_CLASSROOM=OFF
	@$(QUIETLY) "building the program" $(BUILD)/build.log \
	  cmake --build $(BUILD) -j $(JOBS) --target corvelle mkchn press-demo
	@bash scripts/demo.sh $(BUILD)

# A demo class with two students, served on this machine's loopback address.
classroom: build
	@bash scripts/classroom.sh $(BUILD)

# The Debian packages, built in a tree of their own and checked by lintian.
package: setup-test
	@$(QUIETLY) "building and checking the packages in $(PACKAGE_BUILD)" $(PACKAGE_BUILD)/package.log \
	  bash scripts/package.sh $(PACKAGE_BUILD) $(JOBS)

build-test: setup-test
	@$(QUIETLY) "configuring $(TEST_BUILD)" $(TEST_BUILD)/configure.log cmake -S . -B $(TEST_BUILD) $(TEST_CONFIG)
	@$(QUIETLY) "building $(TEST_BUILD) (sanitizers)" $(TEST_BUILD)/build.log cmake --build $(TEST_BUILD) -j $(JOBS)
	@bash scripts/prune_objects.sh $(TEST_BUILD)

# The quick check, for every change before it lands.
check: build-test
	@bash scripts/run_tests.sh -j $(JOBS) -x '$(CHECK_SKIPS)' $(TEST_BUILD)

# The full gate: every suite of the sanitizer tree, the packages unpacked,
# the browser tests, and the fuzz corpora replayed. The end-to-end tests
# start the program and the tools from the sanitizer tree.
test: package build-test fuzz-build
	@bash scripts/run_tests.sh -j $(JOBS) $(TEST_BUILD) $(FUZZ_BUILD)

# The fuzz targets of tests/fuzz, built with clang and libFuzzer in a tree of
# their own (cmake/fuzz.cmake); `make test` replays each seed corpus and
# fuzzes a few seconds, `make fuzz` fuzzes each for FUZZ_SECONDS.
fuzz-build: setup-test
	@$(QUIETLY) "configuring $(FUZZ_BUILD)" $(FUZZ_BUILD)/configure.log \
	  cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVELLE_FUZZ=ON -DCORVELLE_TESTS=OFF -DCORVELLE_CLASSROOM=OFF -DCORVELLE_LINK=dynamic
	@$(QUIETLY) "building $(FUZZ_BUILD) (fuzz targets)" $(FUZZ_BUILD)/build.log cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: fuzz-build
	@bash scripts/fuzz.sh all $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The end-to-end suite against a release build, every program under
# valgrind; dynamically linked so that valgrind sees the allocator.
memcheck: setup-test
	@$(QUIETLY) "configuring $(MEMCHECK_BUILD)" $(MEMCHECK_BUILD)/configure.log \
	  cmake -S . -B $(MEMCHECK_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVELLE_LINK=dynamic
	@$(QUIETLY) "building $(MEMCHECK_BUILD)" $(MEMCHECK_BUILD)/build.log cmake --build $(MEMCHECK_BUILD) -j $(JOBS)
	@bash scripts/memcheck.sh $(MEMCHECK_BUILD)

bench: setup-test
	@$(QUIETLY) "configuring $(BENCH_BUILD)" $(BENCH_BUILD)/configure.log \
	  cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVELLE_BENCH=ON -DCORVELLE_TESTS=OFF
	@$(QUIETLY) "building $(BENCH_BUILD)" $(BENCH_BUILD)/build.log cmake --build $(BENCH_BUILD) -j $(JOBS)
	@bash bench/run.sh $(BENCH_BUILD)

# The README's pictures of the pages, made by running the program on a
# pseudo-terminal (tools/pictures, built with the tests' harness).
pictures: setup-test
	@$(QUIETLY) "configuring $(TEST_BUILD)" $(TEST_BUILD)/configure.log cmake -S . -B $(TEST_BUILD) $(TEST_CONFIG)
	@$(QUIETLY) "building the program and the pictures tool" $(TEST_BUILD)/build.log \
	  cmake --build $(TEST_BUILD) -j $(JOBS) --target corvelle corvelle-pictures
	@$(TEST_BUILD)/corvelle-pictures docs/pictures

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(PACKAGE_BUILD) $(FUZZ_BUILD) $(MEMCHECK_BUILD)
