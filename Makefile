# Kwillo: `make run` installs what is missing, builds and starts the program;
# `make test` installs, builds and runs every test.
BUILD_DIR   ?= build
ASAN_DIR    ?= build-asan
BENCH_DIR   ?= build-bench
# The program runs from here; `make clean` never touches it, so notes.db and
# settings.json beside the executable survive every rebuild.
INSTALL_DIR ?= $(CURDIR)/install
JOBS        ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz` (`make test` gives each 20).
FUZZ_SECONDS ?= 60
BUILD_TYPE  ?= RelWithDebInfo

.PHONY: all deps build install run test fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j$(JOBS)

install: build
	cmake --install $(BUILD_DIR) --prefix $(INSTALL_DIR)

run: install
	$(INSTALL_DIR)/bin/kwillo

test: build
	JOBS=$(JOBS) bash scripts/run-tests.sh $(BUILD_DIR) $(ASAN_DIR)

# The libFuzzer targets of the sanitizer build (clang), FUZZ_SECONDS each,
# in parallel; findings go to $(ASAN_DIR)/fuzz-artifacts.
fuzz: deps
	JOBS=$(JOBS) bash scripts/sanitizer-build.sh $(ASAN_DIR)
	KWILLO_FUZZ_SECONDS=$(FUZZ_SECONDS) KWILLO_FUZZ_KEEP=1 ctest --test-dir $(ASAN_DIR) -L fuzz --output-on-failure -j$(JOBS)

bench: deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DKWILLO_TESTS=OFF
	cmake --build $(BENCH_DIR) -j$(JOBS) --target run_benchmarks

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR)
