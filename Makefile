# The front door. `make run` starts the program, `make test` runs every test; both install
# what they need first. `make run` builds the program as it ships (development commands refused,
# no inspector) into $(BUILD), whatever configured that folder before; the development build of
# the tests and the demo lives in build-dev (scripts/test.sh).
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all bootstrap build run test demo bench clean

all: build

bootstrap:
	@scripts/bootstrap.sh

build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARET_DEV_BUILD=OFF -DLUMARET_SANITIZE=OFF \
	  -DLUMARET_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)

run: build
	$(BUILD)/lumaret

test: bootstrap
	@scripts/test.sh

# The demo runs the development build (configured as the tests configure it, the program
# alone built): only it can be pointed at the fake Plex account service.
demo: bootstrap
	@cmake -S . -B build-dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARET_DEV_BUILD=ON >/dev/null
	@cmake --build build-dev --target lumaret
	@scripts/demo.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf $(BUILD) build-* web/dist
