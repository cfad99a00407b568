#!/usr/bin/env bash
# Builds the viewer for web browsers into build-web/site/: the page, its
# script and the viewer compiled to WebAssembly with emscripten (embedded
# in duzazida.js, so that the page also works opened from disk), and the
# sample levels. CMake builds it from the same targets as the native
# programs, in a build folder of its own (build-web/); the font program
# (which takes the glyphs from libansilove) and the sample levels come
# from a native build first: build/, or the folder DUZAZIDA_NATIVE_BUILD
# names; the deflate of its PNG pictures is Debian's libdeflate, built from
# the source that scripts/libdeflate-source.sh fetches once into
# build-web/libdeflate/.
# Usage: scripts/web.sh [--serve [--port N]]
#   --serve   then serves the site at http://127.0.0.1:8000/ (Ctrl-C ends it)
#   --port N  on port N instead (0: any free port, which it names)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build-step.sh
serve=false port=8000
usage() { echo "usage: scripts/web.sh [--serve [--port N]]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --serve) serve=true ;;
    --port) [ $# -gt 1 ] || usage; port=$2; shift ;;
    --port=*) port=${1#--port=} ;;
    *) usage ;;
  esac
  shift
done
case $port in '' | *[!0-9]*) usage ;; esac
scripts/deps.sh g++ cmake make pkg-config libncurses-dev libansilove-dev libpng-dev libdeflate-dev libpulse-dev emscripten node-acorn \
  dpkg-dev python3

native=${DUZAZIDA_NATIVE_BUILD:-build}
build=build-web
site=$build/site

# A native build tree that exists keeps its settings (scripts/test.sh's
# tests among them); a new one is made without the tests.
if [ ! -f "$native/CMakeCache.txt" ]; then
  configure_step "Configuring the native build in $native/" cmake -S . -B "$native" -DBUILD_TESTING=OFF
fi
build_step "Building the font program and the sample levels in $native/" \
  cmake --build "$native" --parallel "$(nproc)" --target duzazida-vga-font duzazida_samples
font=$(cd "$native/console/vga" && pwd)/duzazida-vga-font
samples=$(cd "$native/samples" && pwd)/samples.lvl

deflate=$(scripts/libdeflate-source.sh "$build/libdeflate")

# em++ runs its JavaScript tools under node, which finds acorn here.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if ! grep -qxF "DUZAZIDA_VGA_FONT_PROGRAM:FILEPATH=$font" "$build/CMakeCache.txt" 2>/dev/null ||
   ! grep -qxF "DUZAZIDA_SAMPLE_LEVELS:FILEPATH=$samples" "$build/CMakeCache.txt" ||
   ! grep -qxF "DUZAZIDA_LIBDEFLATE_SOURCE:PATH=$deflate" "$build/CMakeCache.txt"; then
  configure_step "Configuring the web build in $build/ (emscripten)" \
    emcmake cmake -S . -B "$build" -DDUZAZIDA_VGA_FONT_PROGRAM="$font" -DDUZAZIDA_SAMPLE_LEVELS="$samples" \
      -DDUZAZIDA_LIBDEFLATE_SOURCE="$deflate"
fi
build_step "Compiling the viewer to WebAssembly and making the page in $site/" \
  cmake --build "$build" --parallel "$(nproc)"

if $serve; then
  # A port that is taken (or not allowed) is said in one line.
  exec python3 - "$site" "$port" <<'PYTHON'
import functools, http.server, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
site, port = sys.argv[1], int(sys.argv[2])
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as error:
    sys.exit(f"scripts/web.sh: cannot serve at 127.0.0.1 port {port}: {error.strerror}; "
             "choose another with --port N (0: any free port)")
print(f"Serving {site} at http://127.0.0.1:{server.server_port}/ (Ctrl-C ends it)", flush=True)
server.serve_forever()
PYTHON
fi
