#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config
  qt6-base-dev fonts-dejavu-core
  libjpeg62-turbo-dev libpng-dev liblcms2-dev
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin  # the gdk-pixbuf loader; gdk-pixbuf-thumbnailer tests it
  shared-mime-info  # update-mime-database: gdk-pixbuf picks its loader by MIME type
  qt6-image-formats-plugins  # the tests check that TIFF pictures are refused
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev  # the sanitizer build and the fuzzers
  ffmpeg mpeg2dec  # two independent MPEG-1 decoders the conformance tests read our streams with
  help2man  # the manual pages are made from the programs' --help
  dpkg-dev lintian  # the Debian package: dpkg-shlibdeps, dpkg-parsechangelog, its checks
  man-db desktop-file-utils appstream bash-completion  # the install tests read the installed files
  g++-mingw-w64-x86-64-posix nasm  # the Windows build, libjpeg-turbo's SIMD code in it
  wine64  # the Windows build's tests
  opencv-doc  # its photos: the Windows build must convert them to the Linux build's bytes
  shared-mime-info xdg-utils libfile-mimeinfo-perl libglib2.0-bin  # update-mime-database, xdg-mime, mimetype, gio
  emscripten node-acorn dpkg-dev  # make web: the converter in WebAssembly, its libraries from Debian's sources
  chromium nodejs imagemagick colord-data python3  # the browser test (Chromium driven from Node), its pictures; make web-serve
)
# npm installs puppeteer-core for the browser test; a Node.js from elsewhere brings its own.
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps.sh: installing needs root: run it as root or install sudo" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
