#!/usr/bin/env bash
# Builds the viewer and opens the bundled sample levels.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term
cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null
cmake --build build --parallel "$(nproc)" --target duzazida duzazida_samples >/dev/null
exec build/duzazida "${1:-build/samples/samples.lvl}"
