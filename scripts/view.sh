#!/usr/bin/env bash
# Builds the viewer and opens a level file: FILE, a name relative to the
# directory this is run from, or the bundled sample levels. The words after
# FILE go to the viewer as they stand (its options: --level N, --keys KEYS,
# --sound tone|bell|off, --graphics auto|kitty|sixel|text).
# Usage: scripts/view.sh [FILE [OPTION...]]
set -euo pipefail
file=${1:-}
if [ $# -gt 0 ]; then shift; fi
if [ -n "$file" ] && [ "${file#/}" = "$file" ]; then file="$PWD/$file"; fi
cd "$(dirname "$0")/.."
. scripts/build-step.sh
# duzazida-level, configured with the rest, draws its pictures with a font
# made from libansilove's glyphs at build time and writes them with libpng.
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libansilove-dev libpng-dev libdeflate-dev libpulse-dev
# A build tree that exists keeps its settings (scripts/test.sh's tests
# among them); a new one is made without the tests.
if [ ! -f build/CMakeCache.txt ]; then
  configure_step "Configuring the build in build/" cmake -S . -B build -DBUILD_TESTING=OFF
fi
build_step "Building the viewer and the sample levels in build/" \
  cmake --build build --parallel "$(nproc)" --target duzazida duzazida_samples
exec build/app/duzazida "${file:-build/samples/samples.lvl}" "$@"
