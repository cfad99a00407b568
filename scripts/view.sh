#!/usr/bin/env bash
# Builds the viewer and opens a level file: FILE, a name relative to the
# directory this is run from, or the bundled sample levels. The other words
# go to the viewer as they stand, before or after FILE (its options:
# --level N, --keys KEYS, --sound tone|bell|off,
# --graphics auto|kitty|sixel|text; --help and --version need no file).
# Usage: scripts/view.sh [OPTION...] [FILE] [OPTION...]
set -euo pipefail
words=("$@")
# FILE is the first word that is no option nor an option's value, or the
# first after "--".
file_at=-1 information=false
ended=false value=false
for at in "${!words[@]}"; do
  word=${words[at]}
  if $value; then value=false; continue; fi
  if ! $ended; then
    case $word in
      --) ended=true; continue ;;
      --help | -h | --version) information=true; continue ;;
      --level | --keys | --sound | --graphics) value=true; continue ;;
      -?*) continue ;;
    esac
  fi
  file_at=$at
  break
done
if [ "$file_at" -ge 0 ]; then
  file=${words[file_at]}
  if [ "${file#/}" = "$file" ]; then words[file_at]="$PWD/$file"; fi
elif ! $information; then
  words+=("$(cd "$(dirname "$0")/.." && pwd)/build/samples/samples.lvl")
fi
cd "$(dirname "$0")/.."
. scripts/build-step.sh
# duzazida-level, configured with the rest, draws its pictures with a font
# made from libansilove's glyphs at build time and writes them with libpng.
scripts/deps.sh g++ cmake make pkg-config libncurses-dev ncurses-term libansilove-dev libpng-dev libdeflate-dev libpulse-dev
# A build tree that exists keeps its settings (scripts/test.sh's tests
# among them); a new one is made without the tests.
if [ ! -f build/CMakeCache.txt ]; then
  configure_step "Configuring the build in build/" cmake -S . -B build -DBUILD_TESTING=OFF
fi
build_step "Building the viewer and the sample levels in build/" \
  cmake --build build --parallel "$(nproc)" --target duzazida duzazida_samples
exec build/app/duzazida ${words[@]+"${words[@]}"}
