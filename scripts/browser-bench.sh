#!/usr/bin/env bash
# Builds the web viewer (scripts/web.sh) and measures it in headless
# chromium: the page's gzipped size, the first picture after the banner's
# key, the quit prompt's repaints and CPU. Medians over repeated runs.
# Usage: scripts/browser-bench.sh [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh >/dev/null
scripts/browser-deps.sh >/dev/null
exec node bench/browser_bench.js build-web/site "$@"
