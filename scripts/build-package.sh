#!/usr/bin/env bash
# Builds the Debian package: the programs alone, with Debian's build flags (hardening; the
# tree's own path mapped away), every time stamp the last commit's, so that a clean clone gives
# the same .deb byte for byte. Prints the package's path last.
#   scripts/build-package.sh [BUILD_DIR]     (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-package}"

scripts/install-deps.sh >&2

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVIK_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${WERROR:-ON}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >&2
cmake --build "$build" -j "${JOBS:-$(nproc)}" >&2
rm -f "$build"/tolvik_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$PWD/$build"/tolvik_*.deb
