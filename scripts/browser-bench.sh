#!/usr/bin/env bash
# Builds the web viewer (scripts/web.sh) and measures it in headless
# chromium: the page's gzipped size, the first picture after the banner's
# key, the quit prompt's repaints and CPU; then, in chromium and
# firefox-esr, a screen's PNG by the viewer's encoder against the canvas's
# own. Medians over repeated runs.
# Usage: scripts/browser-bench.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
native=${DUZAZIDA_NATIVE_BUILD:-build}
DUZAZIDA_NATIVE_BUILD=$native scripts/web.sh >/dev/null
scripts/browser-deps.sh >/dev/null
node bench/browser_bench.js build-web/site "$@"
node bench/browser_png_bench.js build-web/site "$native/samples/samples.lvl" "$@"
