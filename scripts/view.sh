#!/usr/bin/env bash
# Builds the viewer and opens a level file: FILE, a name relative to the
# directory this is run from, or the bundled sample levels.
# Usage: scripts/view.sh [FILE]
set -euo pipefail
file=${1:-}
if [ -n "$file" ] && [ "${file#/}" = "$file" ]; then file="$PWD/$file"; fi
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libpulse-dev
# A build tree that exists keeps its settings (scripts/test.sh's tests
# among them); a new one is made without the tests.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target duzazida duzazida_samples >/dev/null
exec build/duzazida "${file:-build/samples/samples.lvl}"
