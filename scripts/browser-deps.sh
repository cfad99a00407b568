#!/usr/bin/env bash
# Makes the browser tests runnable: Debian's chromium and the pinned
# playwright-core of tests/browser (which downloads no browser of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh chromium
# A node from elsewhere (such as NodeSource's nodejs, which carries npm and
# conflicts with Debian's npm package) is used as it is.
command -v node >/dev/null || scripts/deps.sh nodejs
command -v npm >/dev/null || scripts/deps.sh npm
if [ ! -d tests/browser/node_modules/playwright-core ] ||
   ! cmp -s tests/browser/package-lock.json tests/browser/node_modules/.package-lock.json 2>/dev/null; then
  (cd tests/browser && npm ci --no-audit --no-fund --ignore-scripts)
fi
