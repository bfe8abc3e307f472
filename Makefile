# Thin wrapper over CMake and Ninja. `make check` and `make run` install what is missing first.
BUILD    ?= build
JOBS     ?= $(shell nproc)
PREFIX   ?= /usr/local
FUZZRUNS ?= 4000
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build programs check test run sample sanitize fuzz coverage bench install package clean

all: build

deps:
	@bash tools/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone, without the tests: what `make run` needs.
programs: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target lablet lablet-batch lablet-render lablet-find

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check: deps
	$(MAKE) build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) fuzz

sample: programs
	@bash tools/make-sample-disk.sh $(BUILD)/sample

run: deps
	$(MAKE) sample
	@mkdir -p $(BUILD)/labels
	$(BUILD)/lablet --drive A:=$(BUILD)/sample/SAMPLE.IMG --printer preview:$(BUILD)/labels

sanitize: deps
	cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLABLET_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABLET_FUZZ=ON -DLABLET_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	@bash tools/run-fuzzers.sh build-fuzz $(FUZZRUNS)

# Line coverage from the tests and the fuzz corpora (llvm-cov), in build-coverage/.
coverage: deps
	CXX=clang++ cmake -S . -B build-coverage -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLABLET_COVERAGE=ON
	cmake --build build-coverage -j $(JOBS)
	@JOBS=$(JOBS) bash tools/coverage.sh build-coverage

bench: build
	@bash tools/run-benches.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

package: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz build-coverage
