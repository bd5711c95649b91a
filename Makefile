# The README's two commands: `make run` and `make test`.
BUILD_DIR ?= build/debug
RELEASE_DIR ?= build/release
JOBS ?= $(shell nproc)

# The suites that hold tests of permission failures, which skip as root.
UNPRIVILEGED_SUITES ?= tree storage app-platform app-actions app-ui-settings
TSAN_DIR ?= build/tsan
FUZZ_DIR ?= build/fuzz
# Seconds each fuzz target runs; the targets run side by side.
FUZZ_SECONDS ?= 60

.PHONY: run test deps bench release-build clean format test-unprivileged tsan fuzz

deps:
	@bash scripts/install-deps

# The application on a development storage root inside the build folder, seeded on first run
# with the demo account and a Smart Folder writing Markdown files (no Google client needed).
DEV_HOME ?= $(abspath $(RELEASE_DIR))/dev-home

run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display (DISPLAY and WAYLAND_DISPLAY are unset); run it in a desktop session, or as: xvfb-run make run"; \
	  exit 1; \
	fi
	@bash scripts/install-deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target corvane-app corvane-dev-seed
	@CORVANE_HOME="$(DEV_HOME)" $(RELEASE_DIR)/app/corvane-dev-seed
	@echo "make run: Corvane's storage is $(DEV_HOME); the demo Smart Folder writes into $(DEV_HOME)/Demo Invoices"
	@# The web engine's sandbox cannot run as root; only then is it switched off.
	@if [ "$$(id -u)" -eq 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi; \
	  CORVANE_HOME="$(DEV_HOME)" $(RELEASE_DIR)/app/corvane-desktop

test: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_BENCHMARKS=OFF >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Every benchmark program, the application's (bench/app) included; BENCH_ARGS go to each, e.g.
# BENCH_ARGS=--benchmark_repetitions=5. Fails when any program fails, after running them all.
BENCH_ARGS ?=
bench: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	@failed=0; for b in $(RELEASE_DIR)/bench/bench-* $(RELEASE_DIR)/bench/app/bench-*; do \
	  [ -x "$$b" ] || continue; \
	  echo "==> $$b"; \
	  QT_QPA_PLATFORM=offscreen "$$b" $(BENCH_ARGS) || { echo "make bench: $$b failed" >&2; failed=1; }; \
	done; exit $$failed

# The Release configuration the README names (tests included), built but not run: the
# optimiser's warnings differ from the debug build's.
RELEASE_CHECK_DIR ?= build/release-check
release-build: deps
	@cmake -S . -B $(RELEASE_CHECK_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_CHECK_DIR) -j $(JOBS)

# Runs UNPRIVILEGED_SUITES of the `make test` build again as an ordinary user (uid 65534 when
# run as root), so the permission tests that skip as root run.
test-unprivileged:
	@[ -f $(BUILD_DIR)/CMakeCache.txt ] || { echo "make test-unprivileged: run make test first" >&2; exit 1; }
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target $(addprefix tests-,$(UNPRIVILEGED_SUITES))
	@scripts/run-unprivileged $(BUILD_DIR) $(UNPRIVILEGED_SUITES)

# Builds the suites of threaded code (storage, gmail, tree, sync, summarize) with ThreadSanitizer
# and runs them; a reported race fails its test.
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON \
		-DCORVANE_BUILD_BENCHMARKS=OFF -DCORVANE_BUILD_APP=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS)
	@cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Builds the libFuzzer targets with clang 19 and runs each for FUZZ_SECONDS.
fuzz: deps
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
		-DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_BENCHMARKS=OFF \
		-DCORVANE_BUILD_APP=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target corvane-fuzz-targets
	@scripts/run-fuzzers $(FUZZ_DIR) $(FUZZ_SECONDS)

# Formats every C++ file of our own by .clang-format (make test checks it).
format: deps
	@scripts/check-format --fix

clean:
	rm -rf build
