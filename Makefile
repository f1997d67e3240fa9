# The two commands of the README: `make run` and `make test` (and `make bench`).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD_DIR ?= build

.PHONY: all deps build web native run test test-cpp test-web test-cloud test-page test-shell test-fuzz bench soak fuzz format clean

all: build

deps:
	@bash scripts/install-deps

web: deps
	@bash scripts/build-web

native: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The page export is embedded into the executable, so it is built first.
build: deps
	@$(MAKE) --no-print-directory web
	@$(MAKE) --no-print-directory native

run: build
	@bash scripts/run

test: build
	@bash scripts/test-all

test-cpp:
	@bash scripts/test-cpp

test-web:
	@bash scripts/test-web

test-cloud:
	@bash scripts/test-cloud

test-page:
	@bash scripts/test-page

test-shell:
	@bash scripts/test-shell

test-fuzz: deps
	@bash scripts/test-fuzz

bench: build
	@bash scripts/bench

# The two-device sync campaign at length (Q7_CAMPAIGN_OPS, Q7_CAMPAIGN_SEED).
soak: build
	@bash scripts/soak-sync

# Every fuzz target for Q7_FUZZ_SECONDS (default 60) each.
fuzz: deps
	@bash scripts/fuzz

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-fuzz web/out web/.next
