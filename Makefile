# Thin wrapper over CMake so that the everyday commands stay short.
#   make deps        install what building and running the programs need (Debian, as root)
#   make deps-check  that, and the test, fuzz, benchmark and packaging tools
#   make             build build/vex, build/vexscan and build/vexdb
#   make check       check the format, build and run every test (plain, sanitized, fuzzed)
#   make demo        build only the programs, vex index the bundled sample tree (or TREE=dir)
#                    and ask it questions
#   make bench       vexscan against ctags, cat and wc -l on real corpora
#   make install     install under PREFIX (default /usr/local)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Building and running vexscan and vexdb.
PACKAGES = cmake make g++ libdb5.3-dev libsqlite3-dev libzstd-dev nlohmann-json3-dev
# The tests (GoogleTest, db5.3_verify, man), the fuzzers (clang), the
# benchmarks and the package check (dpkg-dev, lintian).
CHECK_PACKAGES = pkg-config db5.3-util libgtest-dev libgmock-dev libbenchmark-dev clang \
                 libclang-rt-dev universal-ctags hyperfine time valgrind groff-base man-db \
                 xz-utils file dpkg-dev lintian strace cscope bc clang-format neovim python3

.PHONY: all build deps deps-check install-packages check format format-fix test sanitize fuzz \
        demo bench install package package-test clean

FUZZ_SECONDS ?= 20

all: build

deps:
	@$(MAKE) -s install-packages LIST="$(PACKAGES)"

deps-check:
	@$(MAKE) -s install-packages LIST="$(PACKAGES) $(CHECK_PACKAGES)"

install-packages:
	@missing=""; for p in $(LIST); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the format check, the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short pass of every fuzz target.
check: format test sanitize fuzz

# The C++ sources as clang-format makes them (make format-fix rewrites them).
format:
	bash scripts/format_check.sh

format-fix:
	bash scripts/format_check.sh --fix

# Each test process of the plain run is held to 2 GB of address space: a test
# that needs more is a fault of the test (sanitized builds bound theirs with
# hard_rss_limit_mb in scripts/sanitize.sh, the fuzzers with -rss_limit_mb).
test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_WERROR=ON \
	  -DVEX_TESTS=ON -DVEX_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ulimit -v 2097152 && cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

sanitize:
	JOBS=$(JOBS) bash scripts/sanitize.sh

fuzz:
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# Only what the demo runs: no tests or benchmarks are configured or built.
demo:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_TESTS=OFF -DVEX_BENCH=OFF \
	  $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vex vexscan vexdb
	@sh scripts/demo.sh $(BUILD) $(TREE)

bench: build
	bash bench/compare.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

package:
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DVEX_TESTS=OFF -DVEX_BENCH=OFF
	cmake --build build-deb -j $(JOBS) && cd build-deb && cpack -G DEB

package-test:
	bash scripts/package_test.sh

clean:
	rm -rf $(BUILD)
