# make run   set up, build, and start the program against the simulated board
# make test  set up, build, and run the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps bench fuzz sanitize clean

deps:
	@scripts/setup-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

run: build
	scripts/run-demo $(BUILD)

bench: build
	$(BUILD)/bench/terminal_throughput
	$(BUILD)/bench/input_latency
	$(BUILD)/bench/programming_speed
	$(BUILD)/bench/waveform_speed
	$(BUILD)/bench/flash_command_speed
	$(BUILD)/bench/terminal_memory
	$(BUILD)/bench/settings_file_load

# Not part of `make test`: clang's libFuzzer (FUZZ_SECONDS each), and the suite
# under ASan and UBSan in a build of its own.
FUZZ_SECONDS ?= 300
fuzz: deps
	tests/fuzz/run $(FUZZ_SECONDS)

sanitize: deps
	scripts/sanitize

clean:
	rm -rf $(BUILD) run
