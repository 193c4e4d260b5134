# Convenience front end: installs what is missing, builds with CMake, runs CTest.
MAKEFLAGS += --no-print-directory
BUILD_DIR        ?= build
NO_MANUAL_DIR    ?= build-no-manual-device
JOBS             ?= $(shell nproc)
CMAKE_FLAGS      ?=

.PHONY: all deps build build-no-manual-device test demo bench artwork screenshots format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DUPGRADER_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The second build: the device is never chosen by hand.
build-no-manual-device: deps
	@cmake -S . -B $(NO_MANUAL_DIR) -DUPGRADER_WERROR=ON -DUPGRADER_NO_MANUAL_DEVICE_CHOICE=ON \
		$(CMAKE_FLAGS) >/dev/null
	@cmake --build $(NO_MANUAL_DIR) -j $(JOBS)

# Both builds are tested; a failure in either fails the run, after both have reported.
test: build build-no-manual-device
	@status=0; \
	echo "== tests: standard build ($(BUILD_DIR))"; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	echo "== tests: build without manual device choice ($(NO_MANUAL_DIR))"; \
	ctest --test-dir $(NO_MANUAL_DIR) --output-on-failure -j $(JOBS) || status=1; \
	exit $$status

# Link throughput and memory figures (takes about two minutes; see BENCHMARKS.md).
bench: build
	@bench/run.sh $(BUILD_DIR)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

# Redraws the embedded images from tools/artwork; commit the PNGs it writes.
artwork: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/helpers/artwork msgbox/resource ui/images

# Renders the message boxes into docs/images (run from the run directory for its dictionaries).
screenshots: build
	@cp $(BUILD_DIR)/helpers/screenshots $(BUILD_DIR)/bin/ && \
	(cd $(BUILD_DIR)/bin && QT_QPA_PLATFORM=offscreen ./screenshots $(CURDIR)/docs/images); \
	status=$$?; rm -f $(BUILD_DIR)/bin/screenshots; exit $$status

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(NO_MANUAL_DIR)
