#!/usr/bin/env bash
# The viewer in a real browser: builds the page (scripts/web.sh), makes
# chromium, firefox-esr and their drivers ready (scripts/browser-deps.sh) and runs
# tests/browser/viewer_test.js against the page served from 127.0.0.1.
# It compares the canvas with the PNG export of duzazida-level and uses the
# packed sample levels, both from the native build tree.
# Usage: scripts/browser-test.sh [NATIVE_BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}
if [ ! -x "$native/tools/duzazida-level" ] || [ ! -f "$native/samples/samples.lvl" ]; then
  cmake -S . -B "$native" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$native" --parallel "$(nproc)" --target duzazida-level duzazida_samples >/dev/null
fi
DUZAZIDA_NATIVE_BUILD=$native scripts/web.sh
scripts/browser-deps.sh

# The built page is installed with the rest.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake -S . -B "$native" >/dev/null
cmake --install "$native" --prefix "$prefix" >/dev/null
files=$(cd build-web/site && find . -type f | sed 's|^\./||' | sort)
for file in $files; do
  cmp -s "build-web/site/$file" "$prefix/share/duzazida/web/$file" ||
    { echo "browser-test.sh: share/duzazida/web/$file is not installed" >&2; exit 1; }
done
echo "installed: share/duzazida/web/ ("$files")"

node tests/browser/viewer_test.js build-web/site "$native/samples/samples.lvl" "$native/tools/duzazida-level" </dev/null
