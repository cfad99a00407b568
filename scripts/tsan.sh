#!/usr/bin/env bash
# Builds the viewer and the end-to-end tests with ThreadSanitizer in
# build-tsan and runs the tone's tests there; any report fails the run.
# (Not part of CI: the tone tests' time bounds are not meant for a build
# this slow, so a bound missed here is reported but is no race.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term googletest libgtest-dev libvterm-dev \
  libansilove-dev ansilove libpng-dev zlib1g-dev libdeflate-dev libpulse-dev pulseaudio pulseaudio-utils libsixel-dev
build=build-tsan
cmake -S . -B "$build" -DBUILD_TESTING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$build" --parallel "${JOBS:-$(nproc)}" --target duzazida duzazida_e2e_tests
logs="$PWD/$build/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"
TSAN_OPTIONS="log_path=$logs/tsan:suppressions=$PWD/scripts/tsan.supp" \
  "$build/tests/e2e/duzazida_e2e_tests" --gtest_filter='ToneTest.*' </dev/null || true
if compgen -G "$logs/*" >/dev/null; then
  cat "$logs"/* >&2
  exit 1
fi
echo "no ThreadSanitizer reports"
