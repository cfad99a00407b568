#!/usr/bin/env bash
# Builds the viewer for web browsers into build-web/site/: the page, its
# script and the viewer compiled to WebAssembly with emscripten (embedded
# in duzazida.js, so that the page also works opened from disk). The
# glyphs come from libansilove through a small native program built first.
# Usage: scripts/web.sh [--serve]
#   --serve  then serves the site at http://127.0.0.1:8000/ (Ctrl-C ends it)
set -euo pipefail
cd "$(dirname "$0")/.."
serve=false
case "${1:-}" in
  --serve) serve=true ;;
  "") ;;
  *) echo "usage: scripts/web.sh [--serve]" >&2; exit 2 ;;
esac
scripts/deps.sh g++ emscripten node-acorn libansilove-dev libpng-dev python3

build=build-web
site=$build/site
mkdir -p "$build/gen" "$site"

# The font, from libansilove's 9-dot IBM VGA glyphs.
g++ -std=c++20 -O2 -Wall -Wextra -I. console/vga/font/vga_font_gen.cpp console/vga/font/ansilove_screen.cpp \
  -lansilove -lpng -o "$build/duzazida-vga-font"
"$build/duzazida-vga-font" "$build/gen/vga_font.cpp"

# em++ runs its JavaScript tools under node, which finds acorn here.
# Debian's emscripten ships its system libraries built, in a frozen cache
# (/usr/share/emscripten/cache); EM_CACHE names another, writable one, which
# the first build then fills (minutes).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
sources=(
  app/main.cpp app/startup.cpp app/start_options.cpp app/command_loop.cpp level/level.cpp
  render/tile_table.cpp render/tiles.cpp render/panel.cpp
  console/console.cpp console/cp437.cpp console/key_decoder.cpp
  console/browser/browser_keys.cpp console/browser/vga_timing.cpp console/browser/screen_text.cpp console/vga/vga_raster.cpp
  console/browser/browser_device.cpp "$build/gen/vga_font.cpp"
)
# The version, as the native build takes it from the project line.
version=$(sed -n 's/^project(duzazida VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
em++ -std=c++20 -Os -Wall -Wextra -I. -D_FILE_OFFSET_BITS=64 -DDUZAZIDA_VERSION="\"$version\"" "${sources[@]}" \
  -sASYNCIFY -sMODULARIZE -sEXPORT_NAME=createViewer -sSINGLE_FILE -sENVIRONMENT=web \
  -sEXPORTED_FUNCTIONS=_main,_PageKeyDown,_PageKeyText,_PageCells \
  -sEXPORTED_RUNTIME_METHODS=FS,stringToUTF8,HEAPU8 \
  -o "$site/duzazida.js"
cp console/browser/index.html console/browser/page.js console/browser/page.css "$site/"
echo "The page is in $site/ (open index.html, or serve the folder)"

if $serve; then
  echo "Serving $site at http://127.0.0.1:8000/ (Ctrl-C ends it)"
  exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$site"
fi
