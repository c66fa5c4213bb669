# Front door: `make run` builds and runs the main job, `make test` builds and
# runs every test, then the unit tests again under the sanitizers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
PKG_BUILD  ?= build-package
JOBS       ?= $(shell nproc)
CMAKE_GEN  ?= -G Ninja

.PHONY: all deps build run test test-asan test-tsan test-fuzz bench package clean firmware-m0 windows

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Builds the example project with zlkbuild and simulates it headless with its
# test script (target sizes as in blinky.zlkprj). A build writes build/ beside
# the project's main file, so it works on a copy under $(BUILD). Then the
# single-file example primes.zlk, compiled and simulated the same way. Last,
# with a display, the workbench on the built project (make run ends when it is
# closed), run in $(BUILD) so that its ZelkorIDE.ini stays out of the sources;
# without a display, the command that starts it.
run: build
	rm -rf $(BUILD)/examples/blinky
	mkdir -p $(BUILD)/examples
	cp -R examples/blinky $(BUILD)/examples/blinky
	$(BUILD)/bin/zlkbuild $(BUILD)/examples/blinky/blinky.zlkprj
	$(BUILD)/bin/zlkrun --pgm-size 4096 --ram-size 512 --script $(BUILD)/examples/blinky/blinky.esc \
	  $(BUILD)/examples/blinky/build/main.hdr
	cp examples/primes.zlk $(BUILD)/examples/
	$(BUILD)/bin/toolchain/zlkcomp2 $(BUILD)/examples/primes.zlk
	$(BUILD)/bin/zlkrun --script examples/primes.esc $(BUILD)/examples/primes.hdr
	@if [ -n "$$DISPLAY" ] && { ! command -v xdpyinfo >/dev/null || xdpyinfo >/dev/null 2>&1; }; then \
	  echo "Starting the workbench on $(BUILD)/examples/blinky/blinky.zlkprj (close it to end make run)"; \
	  cd $(BUILD) && bin/ZelkorIDE examples/blinky/blinky.zlkprj; \
	else \
	  echo "No display; start the workbench with: cd $(BUILD) && bin/ZelkorIDE examples/blinky/blinky.zlkprj"; \
	fi

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	$(MAKE) test-asan
	$(MAKE) test-tsan
	$(MAKE) test-fuzz

# The batch-against-single-tick comparisons of whole zlkrun runs stay in the
# main run: under the sanitizers they take over a minute, and the batch path
# itself is covered there by the simulator's own tests.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZLK_SANITIZE=ON -DZLK_BUILD_BENCH=OFF -DZLK_BUILD_GUI=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit -E '^ZlkrunBatch\.'

# The tests that run threads (the serial link), under the thread sanitizer.
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZLK_TSAN=ON -DZLK_BUILD_BENCH=OFF -DZLK_BUILD_GUI=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target serial_tests
	$(TSAN_BUILD)/bin/serial_tests

# Every parser's fuzz target, each for a bounded time.
test-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZLK_BUILD_FUZZ=ON -DZLK_BUILD_TESTS=OFF -DZLK_BUILD_BENCH=OFF -DZLK_BUILD_GUI=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure -j $(JOBS) -L fuzz

bench: build
	$(BUILD)/bin/zlk_bench

# The Debian package zelkor_VERSION_ARCH.deb in $(PKG_BUILD): installed under
# /usr, built with Debian's hardening flags, then checked by lintian (no
# errors allowed) and desktop-file-validate.
package: deps
	DEB_BUILD_MAINT_OPTIONS=hardening=+all; export DEB_BUILD_MAINT_OPTIONS; \
	cmake -S . -B $(PKG_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
	  -DZLK_BUILD_TESTS=OFF -DZLK_BUILD_BENCH=OFF \
	  "-DCMAKE_C_FLAGS=$$(dpkg-buildflags --get CFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  "-DCMAKE_CXX_FLAGS=$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PKG_BUILD) -j $(JOBS)
	rm -f $(PKG_BUILD)/zelkor_*.deb
	cd $(PKG_BUILD) && cpack -G DEB
	lintian --fail-on error $(PKG_BUILD)/zelkor_*.deb
	desktop-file-validate packaging/zelkoride.desktop
	@echo "Package: $$(ls $(PKG_BUILD)/zelkor_*.deb)"

# The firmware example examples/firmware/ for a Cortex-M0 (32 KiB flash,
# 4 KiB RAM): builds zlkcomp2 alone, installs the GNU Arm tool chain when it
# is missing, compiles the VM program and links the firmware into
# $(BUILD)/firmware-m0/, then prints the code and data sizes of the core and
# of the whole firmware.
firmware-m0: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target zlkcomp2
	bash examples/firmware/m0/build.sh $(BUILD)/bin/toolchain/zlkcomp2 $(BUILD)/firmware-m0

# The console programs for Windows (mingw-w64, in build-win) checked under
# wine against the Linux build (build-winref): installs mingw-w64 and wine
# when they are missing, prints how long it took.
windows:
	JOBS=$(JOBS) bash scripts/windows-check.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(PKG_BUILD)
