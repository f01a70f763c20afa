# Two commands set everything up: `make run` checks the bundled examples,
# `make test` builds and runs the tests. The rest is for CI and developers.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Looked up when CMake runs, after the packages (ninja-build among them) are in.
GENERATOR = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
CHECKCONF = $(BUILD)/tools/tolm9-checkconf/tolm9-checkconf
# The clean example must pass; the broken ones show what is reported.
EXAMPLES = examples/example.conf examples/broken.conf examples/broken-syntax.conf

.PHONY: all build test run sanitize-test tsan-test tidy fuzz deb symbols clean \
        deps-run deps-test deps-sanitize deps-deb deps-fuzz deps-tidy

all: build

# The Debian packages a target needs, installed before CMake runs (the table
# is in tools/deps; it stops with the apt-get line to run when it cannot
# install them). One target at a time, so that they are in before CMake runs.
.NOTPARALLEL:
DEPS = tools/deps
deps-run deps-test deps-sanitize deps-deb deps-fuzz deps-tidy:
	@$(DEPS) $(@:deps-%=%)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps-run $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Stops before building when the tests cannot be built (GoogleTest missing),
# naming the Debian packages; configures again first, in case they have been
# installed since.
tests_missing = sed -n 's/^TOLM9_TESTS_MISSING:INTERNAL=//p' $(1)/CMakeCache.txt
define require_tests
	@if [ -n "$$($(call tests_missing,$(1)))" ]; then cmake -S . -B $(1) >/dev/null 2>&1 || true; fi; \
	missing=$$($(call tests_missing,$(1))); \
	if [ -n "$$missing" ]; then \
	  echo "make: the tests need GoogleTest, which is not installed; install the Debian package: $$missing" >&2; \
	  echo "  sudo apt-get install $$missing" >&2; \
	  exit 1; \
	fi
endef

test: deps-test $(BUILD)/CMakeCache.txt
	$(call require_tests,$(BUILD))
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Only the library and the command, not the tests: the examples need no more.
run: deps-run $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tolm9-checkconf
	@if [ ! -x $(CHECKCONF) ]; then echo "tolm9-checkconf is not built yet"; exit 1; fi; \
	failed=0; \
	for f in $(EXAMPLES); do \
	  echo "== tolm9-checkconf $$f"; \
	  $(CHECKCONF) $$f; status=$$?; \
	  echo "$$f: exit $$status"; echo; \
	  case $$f in examples/example.conf) [ $$status -eq 0 ] || failed=1;; esac; \
	done; \
	echo "tolm9-checkconf is built: $(CHECKCONF)"; \
	echo "Check your own configuration (exit status 0: usable, 1: errors found):"; \
	echo "  $(CHECKCONF) /etc/morva.conf"; \
	echo "Put it on PATH for this shell:"; \
	echo "  export PATH=\"$(abspath $(dir $(CHECKCONF))):\$$PATH\""; \
	echo "Install it in /usr/local:      sudo cmake --install $(BUILD)"; \
	echo "or as Debian packages in /usr: make deb && sudo dpkg -i $(DEB_DIR)/*.deb"; \
	exit $$failed

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DTOLM9_SANITIZE=ON

sanitize-test: deps-sanitize $(ASAN_BUILD)/CMakeCache.txt
	$(call require_tests,$(ASAN_BUILD))
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The robustness tests (concurrency among them) under ThreadSanitizer.
$(TSAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(TSAN_BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLM9_TSAN=ON

tsan-test: deps-sanitize $(TSAN_BUILD)/CMakeCache.txt
	$(call require_tests,$(TSAN_BUILD))
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target robust_tests
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -R '^robust$$'

# clang-tidy with .clang-tidy over the library, the layers and the command
# (their headers with them), from the compile commands of the build.
TIDY ?= run-clang-tidy-14
TIDY_FILES = '$(CURDIR)/(lib|platform|tools)/'
# clang-tidy 14 does not check the name of a type declared before its
# definition, so type names are also checked by their text.
TYPE_NAMES_NOT_LOWER = '^\s*(enum\s+class|enum|struct|class|union)\s+[A-Za-z0-9_]*[A-Z][A-Za-z0-9_]*\s*[;{:]'
tidy: deps-tidy build
	$(TIDY) -p $(BUILD) -j $(JOBS) -quiet -clang-tidy-binary clang-tidy-14 \
	  -extra-arg=-Wno-unknown-warning-option $(TIDY_FILES)
	@if git grep -nE $(TYPE_NAMES_NOT_LOWER) -- lib platform tools include; then \
	  echo "tidy: type names above are not lower_case (docs/HACKING.md, Naming)" >&2; exit 1; fi

# Each libFuzzer target for about a minute (clang; see fuzz/run-ci).
fuzz: deps-fuzz
	JOBS=$(JOBS) fuzz/run-ci

# The Debian packages (libtolm9-90, libtolm9-dev, tolm9-checkconf) in
# $(DEB_DIR)/, built from a copy of the tree as it is now (tracked files and
# new ones), then checked with lintian. DEB_BUILD_OPTIONS=nocheck skips the
# test suite inside the package build.
DEB_DIR ?= build-deb
deb: deps-deb
	@git rev-parse --is-inside-work-tree >/dev/null 2>&1 || \
	  { echo "make deb: needs a git checkout (it copies the files git knows of)" >&2; exit 1; }
	rm -rf $(DEB_DIR)
	mkdir -p $(DEB_DIR)/tolm9
	git ls-files -z --cached --others --exclude-standard | \
	  tar -c --null -T - --ignore-failed-read -f - 2>/dev/null | tar -x -C $(DEB_DIR)/tolm9
	cd $(DEB_DIR)/tolm9 && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc
	lintian --fail-on error,warning --info $(DEB_DIR)/*.changes
	@ls $(DEB_DIR)/*.deb

# The Debian symbols file from the library's exports: run it after adding
# or removing an exported name (a test fails until then).
symbols: deps-run $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target tolm9
	debian/update-symbols $(BUILD)/lib/libtolm9.so

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) build-fuzz $(DEB_DIR)
