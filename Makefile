BUILD ?= build
JOBS  ?= $(shell nproc)
# Every build fails on a compiler warning; WERROR=OFF for a look at a broken tree.
WERROR ?= ON

.PHONY: all deps configure build test test-sanitize run demo package clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0
test-sanitize: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
# The end-to-end test preloads faketime into tolvik, ahead of the sanitizer's runtime.
test-sanitize: export ASAN_OPTIONS = verify_asan_link_order=0
test-sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-sanitize CMAKE_FLAGS=-DTOLVIK_SANITIZE=ON

run: build
	@scripts/run.sh $(BUILD)/bin

# The whole daily cycle against a private POP3 server and a stand-in CyberLoad, no account needed.
demo: build
	@demo/run_demo.sh $(BUILD)

# The Debian package, built apart in build-package/ (the programs alone, Debian's flags).
package:
	@scripts/build-package.sh

clean:
	rm -rf $(BUILD)
