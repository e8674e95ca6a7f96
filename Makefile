# Orvel AI Desktop: one entry point for setting up, building, running and testing.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= 2
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup ui build run dev package test lint format format-check tidy test-host test-ui test-package test-e2e bench fuzz clean

setup:
	@date -u +'== %T setup'
	@scripts/setup

ui: setup
	cd ui && npm run --silent build

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: ui $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j$(JOBS)

run: build
	scripts/run-app $(BUILD_DIR)

# The Debian package, from the build tree as it is: CPack installs what the
# build made and names the libraries it links; the .deb lands in BUILD_DIR.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# The UI from the development server on port 1420, with its own host build.
dev: setup
	cmake -S . -B $(BUILD_DIR)-dev -G Ninja $(CMAKE_FLAGS) -DORVEL_DEV_SERVER_URL=http://localhost:1420/
	cd ui && npm run --silent build
	cmake --build $(BUILD_DIR)-dev -j$(JOBS)
	scripts/run-dev $(BUILD_DIR)-dev

lint: format-check tidy
	scripts/check-host-layers
	cd ui && npm run --silent typecheck && npm run --silent lint

format:
	scripts/cpp-sources | xargs clang-format -i
	cd ui && npm run --silent format

format-check:
	scripts/cpp-sources | xargs clang-format --dry-run --Werror

tidy: $(BUILD_DIR)/build.ninja
	scripts/cpp-sources --translation-units | xargs -P$(JOBS) -n4 clang-tidy --quiet -p $(BUILD_DIR)

test-host:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

test-ui:
	cd ui && npm run --silent test

test-package:
	tests/package/check $(BUILD_DIR)

test-e2e:
	tests/e2e/run $(BUILD_DIR)

# Each stage prints when it starts, so a slow run shows where its time went.
test: build
	@date -u +'== %T lint'
	$(MAKE) --no-print-directory lint
	@date -u +'== %T test-host'
	$(MAKE) --no-print-directory test-host
	@date -u +'== %T test-ui'
	$(MAKE) --no-print-directory test-ui
	@date -u +'== %T test-package'
	$(MAKE) --no-print-directory test-package
	@date -u +'== %T test-e2e'
	$(MAKE) --no-print-directory test-e2e
	@date -u +'== %T done'

bench: build
	bench/run $(BUILD_DIR)

fuzz: setup
	scripts/fuzz

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-dev ui/dist
