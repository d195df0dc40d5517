# The commands of the README: `make demo`, `make test` and `make package`.
# Each installs what is missing, configures and builds; CMake does the rest.

PRESET ?= default
SAMPLE := res/samples/ruvelo-sample.jpg
DEMO_OUT := build/demo/ruvelo-sample.xqi

WEB_DIR := build-web
# emscripten's tools need Debian's acorn, which Node finds only through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs

# ctest runs one test at a time unless told otherwise (CMake 3.25 reads a preset's "jobs": 0 as one),
# so every run here is given as many as this machine lets the build use (nproc honours taskset).
CTEST := ctest --parallel $(shell nproc)

.PHONY: demo test package build bench deps web web-serve web-test web-screenshot windows windows-package

demo: build
	@mkdir -p $(dir $(DEMO_OUT))
	build/bin/ruvelo-cli convert --output $(DEMO_OUT) $(SAMPLE)
	@od -A d -t x1 -N 16 $(DEMO_OUT)

# Every test, in the release build and again in the clang build with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails.
test: build web
	$(CTEST) --preset $(PRESET)
	$(MAKE) web-test
	cmake --preset windows
	cmake --build --preset windows
	$(CTEST) --preset windows
	cmake --preset sanitize
	cmake --build --preset sanitize
	$(CTEST) --preset sanitize

# The benchmarks (build/bin/encoder_bench, build/bin/scaler_bench): no test needs them, so the
# test builds leave them out.
bench: build
	cmake --build --preset $(PRESET) --target benchmarks

# The Debian package of the release build, in build/.
package: deps
	cmake --preset default
	cmake --build --preset default
	cd build && cpack -G DEB

# ruvelo-cli.exe for 64-bit Windows, cross-built into build-windows/bin/.
windows: deps
	cmake --preset windows
	cmake --build --preset windows

# build-windows/ruvelo-cli-VERSION-windows-x64.zip: the .exe, a README for Windows users, the licences.
windows-package: windows
	cmake --build --preset windows --target windows_package

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

deps:
	scripts/install-deps.sh

# The page in $(WEB_DIR)/site: the converter compiled to WebAssembly with the
# picture libraries built from Debian's source packages, and the HTML beside it.
web: deps
	$(EMSCRIPTEN_ENV) emcmake cmake -S . -B $(WEB_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	$(EMSCRIPTEN_ENV) cmake --build $(WEB_DIR)

web-serve: web
	@echo "The page is on http://localhost:8000/ (Ctrl+C ends the server)"
	python3 -m http.server 8000 --bind 127.0.0.1 --directory $(WEB_DIR)/site

# The encoder's and decoder's tests under Node, then the page in headless Chromium against
# build/bin/ruvelo-cli; `make web-screenshot` also saves docs/web.png.
web-test: build web
	$(CTEST) --test-dir $(WEB_DIR) --output-on-failure
	cmake --build $(WEB_DIR) --target browser_test
	node $(WEB_DIR)/browser-test/browser_test.mjs $(WEB_DIR)/site build/bin/ruvelo-cli . $(WEB_DIR)/browser-test/work $(SCREENSHOT)

web-screenshot:
	$(MAKE) web-test SCREENSHOT=docs/web.png
