# Thin wrapper over CMake so that the everyday commands stay short.
#   make deps    install what is missing (Debian, as root)
#   make         build build/vexscan and build/vexdb
#   make check   build and run every test (plain, sanitized, fuzzed)
#   make demo    index the bundled sample tree (or TREE=dir) and show its references
#   make bench   vexscan against ctags, cat and wc -l on real corpora
#   make install install under PREFIX (default /usr/local)
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PACKAGES = cmake make g++ pkg-config libdb5.3-dev db5.3-util libgtest-dev libgmock-dev \
           libbenchmark-dev clang libclang-rt-dev universal-ctags hyperfine time \
           valgrind groff-base man-db xz-utils file dpkg-dev strace cscope bc

.PHONY: all build deps check test sanitize fuzz demo bench install package package-test clean

FUZZ_SECONDS ?= 30

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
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

# Every test: the normal build, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short pass of every fuzz target.
check: test sanitize fuzz

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

sanitize:
	JOBS=$(JOBS) bash scripts/sanitize.sh

fuzz:
	JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

demo: build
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
