# Convenience front end: installs what is missing, builds with CMake, runs CTest.
MAKEFLAGS += --no-print-directory
BUILD_DIR        ?= build
NO_MANUAL_DIR    ?= build-no-manual-device
SANITIZE_DIR     ?= build-sanitize
JOBS             ?= $(shell nproc)
CMAKE_FLAGS      ?=

.PHONY: all deps build build-no-manual-device build-sanitize test package package-test demo bench fuzz artwork screenshots format clean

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

# The standard build under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
build-sanitize: deps
	@cmake -S . -B $(SANITIZE_DIR) -DUPGRADER_WERROR=ON -DSANITIZE=address,undefined \
		$(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)

SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Every build is tested; a failure in any fails the run, after all have reported.
test: build build-no-manual-device build-sanitize
	@status=0; \
	echo "== tests: standard build ($(BUILD_DIR))"; \
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) || status=1; \
	echo "== tests: build without manual device choice ($(NO_MANUAL_DIR))"; \
	ctest --test-dir $(NO_MANUAL_DIR) --output-on-failure -j $(JOBS) || status=1; \
	echo "== tests: standard build under the sanitizers ($(SANITIZE_DIR))"; \
	$(SANITIZER_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS) || status=1; \
	exit $$status

# The Debian package of the standard build, in $(BUILD_DIR)/.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

# Builds the package, checks it with lintian and runs both programs from an extracted copy
# (also part of `make test`, with the standard build's tests).
package-test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -R '^tst_package$$'

# Link throughput and memory figures (takes about two minutes; see BENCHMARKS.md).
bench: build
	@bench/run.sh $(BUILD_DIR)

# The fuzz targets, FUZZ_SECONDS (default 60) each; crashes become regression inputs.
fuzz: deps
	@scripts/fuzz.sh

demo: build
	@scripts/demo.sh $(BUILD_DIR)

# Redraws the embedded images and the menu icon from tools/artwork; commit the PNGs it writes.
artwork: build
	@QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/helpers/artwork msgbox/resource ui/images packaging/icons

# Renders the message boxes and the window's states into docs/images, with a simulated controller
# and the local firmware service; under xvfb-run when there is no display. The tool runs as a copy
# in a scratch folder, where the message box finds its dictionaries and its language file.
SHOTS_DIR = $(BUILD_DIR)/screenshots-run
SHOTS_X   = $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1600x1000x24")
screenshots: build
	@rm -rf $(SHOTS_DIR) && mkdir -p $(SHOTS_DIR) && \
	cp $(BUILD_DIR)/helpers/screenshots $(SHOTS_DIR)/ && \
	ln -s $(abspath $(BUILD_DIR))/bin/dict $(abspath $(BUILD_DIR))/bin/audio $(SHOTS_DIR)/ && \
	(cd $(SHOTS_DIR) && QT_QPA_PLATFORM=xcb $(SHOTS_X) timeout -k 10 150 ./screenshots $(CURDIR)/docs/images); \
	status=$$?; rm -rf $(SHOTS_DIR); exit $$status

format:
	@git ls-files --cached --others --exclude-standard '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(NO_MANUAL_DIR) $(SANITIZE_DIR) build-fuzz
