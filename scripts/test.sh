#!/usr/bin/env bash
# Builds everything and runs every test, stage by stage. A stage that fails
# does not stop the stages after it that do not need it; at the end a
# summary says which stages passed, which failed and which were skipped
# (those that need the build, when it failed), and the status is 1 if any
# stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=() failed=() skipped=()
built=yes last=0

# Runs one stage: its name, then the command. With "needs-build" first,
# it is skipped when the build failed.
stage() {
  if [[ $1 == needs-build ]]; then
    shift
    if [[ $built != yes ]]; then
      echo "== $1: skipped (the build failed)"
      skipped+=("$1")
      return
    fi
  fi
  local name=$1
  shift
  echo "== $name"
  local start=$SECONDS
  # In a subshell of its own, outside any condition, so that set -e holds
  # inside it (bash ignores it in a function run as a condition).
  (set -e; "$@")
  last=$?
  if [[ $last -eq 0 ]]; then
    passed+=("$name ($((SECONDS - start)) s)")
  else
    echo "== $name: FAILED (status $last)"
    failed+=("$name")
  fi
}

deb_package() {
  scripts/deps.sh lintian
  rm -f build/duzazida_*.deb
  (cd build && cpack -G DEB >/dev/null)
  lintian --fail-on error build/duzazida_*.deb
}

build() {
  scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term googletest libgtest-dev libvterm-dev \
    libansilove-dev ansilove libpng-dev zlib1g-dev libdeflate-dev libpulse-dev pulseaudio pulseaudio-utils libsixel-dev strace \
    bash-completion
  scripts/browser-deps.sh
  cmake -S . -B build -DBUILD_TESTING=ON -DDUZAZIDA_STRICT_WARNINGS=ON >/dev/null
  cmake --build build --parallel "$(nproc)"
}

stage build build
[[ $last -eq 0 ]] || built=no
stage needs-build ctest ctest --test-dir build --output-on-failure --parallel "$(nproc)" </dev/null
# The viewer compiled to WebAssembly, in chromium and firefox-esr.
stage needs-build browsers scripts/browser-test.sh build
# The Debian package, checked by Debian's lintian: its errors fail the run.
stage needs-build lintian deb_package
# The same suite under the sanitizers (a build of its own), then a short
# run of each fuzz target, and one viewer session under valgrind's memcheck.
stage sanitizers scripts/sanitize.sh
stage fuzzing scripts/fuzz.sh 20
stage valgrind scripts/valgrind.sh

echo
echo "Stages passed: ${passed[*]:-none}"
echo "Stages failed: ${failed[*]:-none}"
echo "Stages skipped: ${skipped[*]:-none}"
[[ ${#failed[@]} -eq 0 ]]
