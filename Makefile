# The two set-up commands of the README, and a few conveniences.
BUILD_DIR ?= build
# Sanitizer builds, each in a folder of its own so the plain build stays as it is.
ASAN_BUILD_DIR ?= build-asan
TSAN_BUILD_DIR ?= build-tsan
JOBS ?= $(shell nproc)
# Where `make install` puts the program and its files (DESTDIR, when set, goes before it).
PREFIX ?= $(HOME)/.local

.PHONY: run test build deps bench fuzz clean sanitize sanitize-build tsan tsan-kit tsan-kit-build gallery install

deps:
	@scripts/install-deps

$(BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/tandril

# The program with its launcher entry, icon, resources and Dock-tile plug-in under PREFIX.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(abspath $(PREFIX))"

# One test per process (ctest), then every program whole under ASan and UBSan, then the kit's
# programs under ThreadSanitizer.
test: build sanitize-build tsan-kit-build
	# The timing programs are built too, so a change that breaks one is seen here.
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	scripts/run-test-programs $(ASAN_BUILD_DIR)
	scripts/run-test-programs $(TSAN_BUILD_DIR) test_platform test_services

# Every test program once as one whole process under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer: a leak, a use after free or undefined behaviour fails.
$(ASAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DTANDRIL_SANITIZE=address,undefined

sanitize-build: deps $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)

sanitize: sanitize-build
	scripts/run-test-programs $(ASAN_BUILD_DIR)

# The kit's tests under ThreadSanitizer (part of `make test`), and with them the application's
# (`make tsan`, not part of `make test`: Qt and GLib are not built with ThreadSanitizer, so
# work handed over through Qt's own thread pool, event queue and D-Bus threads shows as races).
$(TSAN_BUILD_DIR)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD_DIR) -G Ninja -DTANDRIL_SANITIZE=thread

tsan-kit-build: deps $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target test_platform test_services

tsan-kit: tsan-kit-build
	scripts/run-test-programs $(TSAN_BUILD_DIR) test_platform test_services

tsan: deps $(TSAN_BUILD_DIR)/build.ninja
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target test_platform test_services test_app
	scripts/run-test-programs $(TSAN_BUILD_DIR) test_platform test_services test_app

bench: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

# Random, mutated and truncated inputs for every task-file parser, FUZZ_SECONDS per parser,
# under the sanitizers so that a memory fault fails as well as a crash.
FUZZ_SECONDS ?= 10
fuzz: deps $(ASAN_BUILD_DIR)/build.ninja
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS) --target fuzz_task_parsers
	$(ASAN_BUILD_DIR)/fuzz/fuzz_task_parsers $(FUZZ_SECONDS)

# Renders the views to $(BUILD_DIR)/gallery/*.png on a virtual screen.
gallery: deps $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tandril_gallery
	xvfb-run -a -s "-screen 0 1440x900x24" $(BUILD_DIR)/tests/tandril_gallery $(BUILD_DIR)/gallery

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(TSAN_BUILD_DIR)
