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
# npm ci again only when the installed playwright-core is not the pinned
# one (npm's own record in node_modules is never byte for byte the lock).
pinned=$(node -p "require('./tests/browser/package.json').devDependencies['playwright-core']")
installed=$(node -p "require('./tests/browser/node_modules/playwright-core/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$pinned" ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --ignore-scripts)
fi
