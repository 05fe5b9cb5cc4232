# Every target does all set-up on a fresh Debian machine (packages, configure, build) before its own work.
# SANITIZE=1 builds everything with AddressSanitizer and UBSan, in its own folder.
BUILD ?= $(if $(SANITIZE),build-sanitize,build)
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DVELMORA_WERROR=ON) $(if $(SANITIZE),-DVELMORA_SANITIZE=ON)
# `make fuzz` runs each fuzz target FUZZ_SECONDS; `make test` runs each FUZZ_TEST_SECONDS after the suite.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 10
# Targets named here run only their seeds and kept inputs in the suite, without fuzzing.
FUZZ_TEST_SEEDS_ONLY ?=

.PHONY: setup configure build test fuzz demo install package windows-deps windows windows-scenarios windows-test clean

setup:
	@scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@FUZZ_SEEDS_ONLY="$(FUZZ_TEST_SEEDS_ONLY)" scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS) $(JOBS)

fuzz: setup
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

# The programs, desktop entries, icon, man pages and bash completion under PREFIX (DESTDIR is honoured).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A Debian package of the same files, under /usr, in $(BUILD)/.
package: build
	@cd $(BUILD) && cpack

# The static libraries the Windows programs link, cross-built with mingw-w64 from Debian's sources into
# a cache under ~/.cache/velmora/windows-deps/ (reused while nothing changed); prints its folder.
windows-deps:
	@JOBS=$(JOBS) scripts/windows_setup.sh

# The three Windows programs, each one self-contained .exe, in $(WINDOWS_BUILD)/ with a zip of them and the
# README; SIGN_CERT and SIGN_KEY (PEM) sign them with osslsigncode.
WINDOWS_BUILD ?= build-windows
windows:
	@JOBS=$(JOBS) WINDOWS_BUILD=$(WINDOWS_BUILD) WINDOWS_TESTS=$(WINDOWS_TESTS) LINUX_BUILD=$(BUILD) \
		SIGN_CERT="$(SIGN_CERT)" SIGN_KEY="$(SIGN_KEY)" scripts/windows_build.sh

# The Windows programs under Wine on real discs, as a player and a mirror would use them; the discs are
# authored by the Linux build's tool.
windows-scenarios: build windows
	@scripts/windows_scenarios.sh $(WINDOWS_BUILD) $(BUILD)

# The cross-built suite under Wine (built beside the programs), then the scenarios.
windows-test: WINDOWS_TESTS = 1
windows-test: build windows
	@JOBS=$(JOBS) scripts/windows_suite.sh $(WINDOWS_BUILD)
	@scripts/windows_scenarios.sh $(WINDOWS_BUILD) $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
