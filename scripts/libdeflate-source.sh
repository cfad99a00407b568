#!/usr/bin/env bash
# The source of Debian's libdeflate, of the very version of this machine's
# libdeflate-dev, for the web build (emscripten has no deflate of its own):
# fetched by apt from the Debian archive, whose signed index vouches for
# every file, and unpacked with Debian's patches by dpkg-source into
# CACHE_DIR (a folder of the build tree). Only the machine's state is read:
# apt runs on a sources list and folders of its own under CACHE_DIR. The
# fetched files stay in CACHE_DIR, so that a later run needs no network.
# Prints the source folder.
# Usage: scripts/libdeflate-source.sh CACHE_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: scripts/libdeflate-source.sh CACHE_DIR" >&2; exit 2; }
mkdir -p "$1"
cache=$(cd "$1" && pwd)

version=$(dpkg-query -W -f='${source:Version}' libdeflate-dev 2>/dev/null) ||
  { echo "libdeflate-source.sh: libdeflate-dev is not installed" >&2; exit 1; }
upstream=${version#*:}
upstream=${upstream%-*}
source=$cache/libdeflate-$upstream
stamp=$source/.debian-version
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
  echo "$source"
  exit 0
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
  cat "$log" >&2
  echo "libdeflate-source.sh: $1" >&2
  exit 1
}

fetched=$cache/fetched
dsc=$fetched/libdeflate_${version#*:}.dsc
if [ ! -f "$dsc" ]; then
  echo "Fetching the source of libdeflate $version from the Debian archive into $fetched/" >&2
  . /etc/os-release
  apt=$cache/apt
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$fetched"
  for suite in "$VERSION_CODENAME" "$VERSION_CODENAME-updates"; do
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main"
  done >"$apt/sources.list"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security" \
    "$VERSION_CODENAME-security main" >>"$apt/sources.list"
  options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
           -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
           -o "APT::Sandbox::User=$(id -un)" -o Acquire::Languages=none)
  apt-get "${options[@]}" --error-on=any update >"$log" 2>&1 </dev/null || fail "apt could not read the archive's source index"
  (cd "$fetched" && apt-get "${options[@]}" source --download-only "libdeflate=$version") >"$log" 2>&1 </dev/null ||
    fail "apt could not fetch the source of libdeflate $version"
  # The index is only needed for the fetch.
  rm -rf "$apt"
fi

# dpkg-source checks each file against the .dsc's checksums (which apt
# checked against the signed index) and applies Debian's patches.
rm -rf "$source" "$source.new"
dpkg-source -x "$dsc" "$source.new" >"$log" 2>&1 </dev/null || fail "dpkg-source could not unpack $dsc"
# (It leaves a link to the upstream tarball beside the folder.)
rm -f "$cache"/libdeflate_*.orig.tar.*
echo "$version" >"$source.new/.debian-version"
mv "$source.new" "$source"
echo "$source"
