#!/usr/bin/env bash
# Makes the browser tests runnable: Debian's chromium and firefox-esr, a
# PulseAudio server for Firefox's sound, and the pinned playwright-core
# (for chromium) and puppeteer-core (for Firefox, over WebDriver BiDi) of
# tests/browser, neither of which downloads a browser of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh chromium firefox-esr pulseaudio
# A node from elsewhere (such as NodeSource's nodejs, which carries npm and
# conflicts with Debian's npm package) is used as it is.
command -v node >/dev/null || scripts/deps.sh nodejs
command -v npm >/dev/null || scripts/deps.sh npm
# npm ci again only when an installed package is not the pinned one (npm's
# own record in node_modules is never byte for byte the lock).
export PUPPETEER_SKIP_DOWNLOAD=1
for package in playwright-core puppeteer-core; do
  pinned=$(node -p "require('./tests/browser/package.json').devDependencies['$package']")
  installed=$(node -p "require('./tests/browser/node_modules/$package/package.json').version" 2>/dev/null || true)
  if [ "$installed" != "$pinned" ]; then
    echo "Installing the browser tests' npm packages (tests/browser/node_modules)"
    (cd tests/browser && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
    break
  fi
done
