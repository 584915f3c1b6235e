# Front of the CMake build. `make` builds build/ilvex-setup; `make test` and `make run` first
# install whatever is missing on a Debian machine (tools/install-deps), then build.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build deps test run bench dist clean format

all: build

deps:
	tools/install-deps

# Optimised, with line tables only (-g1): backtraces still name files and lines, and the build
# takes three quarters of the time that full debug information (-g) costs.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure --timeout 1200 -j $(JOBS)

run: deps
	$(MAKE) build
	tools/run-demo $(BUILD)

bench: deps
	$(MAKE) build
	cmake --build $(BUILD) --target benchmarks
	bench/run-all $(BUILD)

# What a release publishes beside the Mac bundle, in $(BUILD)/dist: the site's tree, the offline
# package folder and SHA256SUMS (tools/make-dist), from the staged files the program carries.
# DIST_PACKAGES=<folder> names the packages when the build was not configured with
# -DILVEX_SITE_PACKAGES.
dist: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target ilvex-stage
	tools/make-dist $(BUILD) $(BUILD)/dist $(if $(DIST_PACKAGES),--packages $(DIST_PACKAGES))

clean:
	rm -rf $(BUILD)

format:
	tools/check-format --fix
