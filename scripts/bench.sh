#!/usr/bin/env bash
# Builds a Release tree and measures the viewer through a pseudo-terminal.
# Usage: scripts/bench.sh [--sessions N] [--starts N] [--interrupts N] [--verbose]
# BENCH_BUILD_DIR names the build tree (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libvterm-dev
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target duzazida duzazida_bench >/dev/null
exec "$build/bench/duzazida_bench" "$build/duzazida" "$@"
