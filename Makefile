# make run      set up and build what running needs, and start the program
#               against the simulated board
# make run-chip the same against our bootloader on a PIC18F4520 in gpsim, which
#               runs what is flashed into it
# make test     set up and build everything, and run the whole test suite, then
#               run it again built with AddressSanitizer and UndefinedBehaviorSanitizer
# make package  the Debian package, $(BUILD)/quorvel_<version>_amd64.deb
# make windows  the Windows program: the run folder Quorvel/, its zip and its
#               installer in build-win32/, on Qt for mingw-w64 built once per machine
BUILD ?= build
SANITIZE_BUILD ?= $(BUILD)-sanitize
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests run at once: most of the suite waits on lines and timers, so a small
# machine runs four for each core, up to eight; a larger one, one for each core.
TEST_JOBS ?= $(shell j=$(JOBS); t=$$((j * 4)); [ $$t -gt 8 ] && t=$$((j > 8 ? j : 8)); echo $$t)

# What `make run` starts, and so all it builds.
RUN_PROGRAMS = quorvel quorvel-sim
# What `make run-chip` starts: the program and the gpsim bridge.
CHIP_PROGRAMS = quorvel pty_bridge

.PHONY: run run-chip test build deps run-deps chip-deps bench fuzz sanitize package clean windows

deps:
	@scripts/setup-deps test

run-deps:
	@scripts/setup-deps run

chip-deps:
	@scripts/setup-deps chip

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)

test: build
	@echo "== Test stage: running the suite in $(BUILD)"
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) --timeout 300
	@JOBS=$(JOBS) TEST_JOBS=$(TEST_JOBS) scripts/sanitize $(SANITIZE_BUILD)

run: run-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_PROGRAMS)
	scripts/run-demo $(BUILD)

run-chip: chip-deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target $(CHIP_PROGRAMS)
	scripts/run-demo --chip $(BUILD)

# Only what the package holds is built for it; it lands in $(BUILD).
package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target quorvel quorvel-flash quorvel-sim manual_pages package_changelog
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/terminal_throughput
	bench/xterm-ingest
	$(BUILD)/bench/input_latency
	$(BUILD)/bench/programming_speed
	$(BUILD)/bench/paced_relay
	$(BUILD)/bench/paced_relay --fast 1
	$(BUILD)/bench/waveform_speed
	$(BUILD)/bench/live_plot_speed
	$(BUILD)/bench/flash_command_speed
	$(BUILD)/bench/terminal_memory
	$(BUILD)/bench/settings_file_load
	bench/flash-fault-table $(BUILD)
	bench/idle-wakeups $(BUILD)
	bench/start-up $(BUILD)

# Not part of `make test`: clang's libFuzzer (FUZZ_SECONDS each).
FUZZ_SECONDS ?= 300
fuzz: deps
	tests/fuzz/run $(FUZZ_SECONDS)

# The sanitizer stage of `make test` alone.
sanitize: deps
	@JOBS=$(JOBS) TEST_JOBS=$(TEST_JOBS) scripts/sanitize $(SANITIZE_BUILD)

WINDOWS_BUILD ?= build-win32
windows: deps
	JOBS=$(JOBS) scripts/build-win32 $(WINDOWS_BUILD) windows_packages
	@echo "== The Windows program: $(WINDOWS_BUILD)/Quorvel/, $(WINDOWS_BUILD)/quorvel-windows.zip, $(WINDOWS_BUILD)/quorvel-setup.exe"

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) run
