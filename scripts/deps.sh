#!/usr/bin/env bash
# Installs the Debian packages the build needs that this machine lacks.
# Usage: scripts/deps.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null ||
  { "${sudo[@]}" apt-get update </dev/null && "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null; }
