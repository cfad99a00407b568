#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs the whole test suite
# there, the end-to-end runs of the viewer included.
#
# The viewer under test writes to a pseudo-terminal, where a sanitizer
# report would vanish into the picture; so every report goes to a log file
# in build-asan/sanitizer-logs/ as well, and any log there fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term googletest libgtest-dev libvterm-dev \
  libansilove-dev ansilove libpng-dev zlib1g-dev libdeflate-dev libpulse-dev pulseaudio pulseaudio-utils libsixel-dev strace
cmake -S . -B "$build" -DDUZAZIDA_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

logs="$PWD/$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
# exitcode 86: a sanitizer failure never passes for the viewer's status 1.
export ASAN_OPTIONS="halt_on_error=1:print_stacktrace=1:detect_leaks=1:exitcode=86:log_path=$logs/asan:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$logs/ubsan"
export LSAN_OPTIONS="exitcode=86"
status=0
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" </dev/null || status=1
if compgen -G "$logs/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  for log in "$logs"/*; do
    echo "== $log" >&2
    cat "$log" >&2
  done
  status=1
fi
exit $status
