# The commands of the README: `make demo`, `make test` and `make package`.
# Each installs what is missing, configures and builds; CMake does the rest.

PRESET ?= default
SAMPLE := res/samples/ruvelo-sample.jpg
DEMO_OUT := build/demo/ruvelo-sample.xqi

.PHONY: demo test package build deps

demo: build
	@mkdir -p $(dir $(DEMO_OUT))
	build/bin/ruvelo-cli convert --output $(DEMO_OUT) $(SAMPLE)
	@od -A d -t x1 -N 16 $(DEMO_OUT)

# Every test, in the release build and again in the clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
test: build
	ctest --preset $(PRESET)
	cmake --preset sanitize
	cmake --build --preset sanitize
	ctest --preset sanitize

# The Debian package of the release build, in build/.
package: deps
	cmake --preset default
	cmake --build --preset default
	cd build && cpack -G DEB

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

deps:
	scripts/install-deps.sh
