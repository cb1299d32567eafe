# Front door of the build: `make` builds everything into build/bin/, `make check`
# runs every test, `make demo` runs the toolchain on the shipped example,
# `make format` lays out the C++ sources.
# `SANITIZE=1` builds with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-san/ instead.

SANITIZE ?=
ifeq ($(SANITIZE),1)
BUILD := build-san
CMAKE_FLAGS += -DVEXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD := build
endif
ifneq ($(CI),)
CMAKE_FLAGS += -DVEXA_WERROR=ON
endif
JOBS ?= $(shell nproc 2>/dev/null || echo 4)

.PHONY: all deps configure check demo format clean
all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/deps.sh

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); \
	 else cmake $(BUILD) $(CMAKE_FLAGS) >/dev/null; fi

check: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	@sh scripts/demo.sh $(BUILD)

# Lays out every C++ source as .clang-format says (make check fails on one
# that does not follow it).
format: deps
	@sh scripts/format.sh

clean:
	rm -rf build build-san
