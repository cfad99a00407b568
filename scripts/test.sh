#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term googletest libgtest-dev libvterm-dev \
  libansilove-dev ansilove libpng-dev zlib1g-dev libdeflate-dev libpulse-dev pulseaudio pulseaudio-utils libsixel-dev bash-completion
scripts/browser-deps.sh
cmake -S . -B build -DBUILD_TESTING=ON -DDUZAZIDA_STRICT_WARNINGS=ON >/dev/null
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel "$(nproc)" </dev/null
# The viewer compiled to WebAssembly, in chromium.
scripts/browser-test.sh build
# The Debian package, checked by Debian's lintian: its errors fail the run.
scripts/deps.sh lintian
rm -f build/duzazida_*.deb
(cd build && cpack -G DEB >/dev/null)
lintian --fail-on error build/duzazida_*.deb
# The same suite under the sanitizers, then a short run of each fuzz target.
scripts/sanitize.sh
scripts/fuzz.sh 20
# One viewer session under valgrind's memcheck.
scripts/valgrind.sh
