#!/usr/bin/env bash
# Builds a Release tree, measures the viewer through a pseudo-terminal and
# times the picture commands of duzazida-level.
# Usage: scripts/bench.sh [--sessions N] [--starts N] [--interrupts N] [--verbose]
# (PICTURE_RUNS and ATLAS_LEVELS set the picture benchmark's runs and size;
# PICTURE_BEFORE names another build's duzazida-level to compare with; the
# picture benchmark writes in TMPDIR, else /tmp)
# BENCH_BUILD_DIR names the build tree (default build-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libvterm-dev libansilove-dev libpng-dev zlib1g-dev libdeflate-dev libsixel-dev libpulse-dev pulseaudio pulseaudio-utils
build=${BENCH_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target duzazida duzazida_bench duzazida_picture_bench >/dev/null
"$build/bench/duzazida_bench" "$build/app/duzazida" "$@"
# Pictures: PICTURE_RUNS runs (default 5) of render --all and atlas of 1000
# random levels and of ATLAS_LEVELS levels like the samples (default 32767),
# each beside deflate alone on the same pixels.
echo
"$build/bench/duzazida_picture_bench" "$build/tools/duzazida-level" "$build/samples/samples.lvl" \
  --runs "${PICTURE_RUNS:-5}" --atlas-levels "${ATLAS_LEVELS:-32767}" ${PICTURE_BEFORE:+--before "$PICTURE_BEFORE"}
# The tone: its latency and length through a private sound server, and the
# viewer's CPU while it beeps.
cmake --build "$build" --parallel "$(nproc)" --target duzazida_tone_bench >/dev/null
echo
"$build/bench/duzazida_tone_bench" "$build/app/duzazida"
# The picture in pixels for kitty and sixel terminals beside the text:
# bytes per step, the quit prompt's CPU, the first picture's time.
cmake --build "$build" --parallel "$(nproc)" --target duzazida_graphics_bench >/dev/null
echo
"$build/bench/duzazida_graphics_bench" "$build/app/duzazida" "$build/samples/samples.lvl" --sessions "${GRAPHICS_SESSIONS:-5}"
# Keys typed while the output waits for a slow terminal: held keys and the
# time from a key to its effect.
cmake --build "$build" --parallel "$(nproc)" --target duzazida_key_bench >/dev/null
echo
"$build/bench/duzazida_key_bench" "$build/app/duzazida"
