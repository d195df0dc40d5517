# The two commands of the README: `make demo` and `make test`.
# Both install what is missing, configure and build; CMake does the rest.

PRESET ?= default
SAMPLE := res/samples/ruvelo-sample.jpg
DEMO_OUT := build/demo/ruvelo-sample.xqi

.PHONY: demo test build deps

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

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

deps:
	scripts/install-deps.sh
