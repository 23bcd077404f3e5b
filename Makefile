# Thin wrapper over CMake so that the everyday commands stay short.
#   make deps    install what is missing (Debian, as root)
#   make         build build/vexscan and build/vexdb
#   make check   build and run every test
#   make demo    index the bundled sample tree (or TREE=dir) and show its references
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

PACKAGES = cmake make g++ pkg-config libdb5.3-dev db5.3-util libgtest-dev libgmock-dev \
           libbenchmark-dev clang libclang-rt-dev universal-ctags hyperfine time \
           valgrind groff-base man-db xz-utils file

.PHONY: all build deps check demo clean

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

check:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

demo: build
	@sh scripts/demo.sh $(BUILD) $(TREE)

clean:
	rm -rf $(BUILD)
