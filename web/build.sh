#!/usr/bin/env bash
# Builds the page into OUT (default build/web): libzep's sources and the
# worker's glue compiled to WebAssembly with Debian's emscripten, the module
# inlined into zep-engine.js so that the page works from file:// too, and the
# page's own files beside it. JOBS compilers at once (default 3).
#   web/build.sh [OUT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
out="$(mkdir -p "${1:-$root/build/web}" && cd "${1:-$root/build/web}" && pwd)"
jobs="${JOBS:-3}"

if ! command -v em++ >/dev/null 2>&1; then
  echo "web/build.sh: em++ not found (apt-get install emscripten node-acorn)" >&2
  exit 1
fi
# Debian's emscripten runs its optimiser under node with the system's acorn.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"

# Native WebAssembly exceptions: the library catches what it must (memory
# that runs out) without a call through JavaScript around every call that
# may throw. One thread: a worker gets no helpers without shared memory,
# which a page from file:// cannot have.
compile_flags=(-O3 -fwasm-exceptions -DNDEBUG -I"$root/include" -I"$root/libzep")
objects="$out/objects"
mkdir -p "$objects"

sources=("$root"/libzep/*/*.cpp "$here/zep_web.c")
printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} sh -c '
  source="$1"; objects="$2"; shift 2
  name="$(basename "$(dirname "$source")")_$(basename "$source").o"
  case "$source" in
    *.c) emcc -std=c11 "$@" -c "$source" -o "$objects/$name" ;;
    *) em++ -std=c++20 "$@" -c "$source" -o "$objects/$name" ;;
  esac' _ {} "$objects" "${compile_flags[@]}"

em++ -O3 -fwasm-exceptions "$objects"/*.o -o "$out/zep-engine.js" \
  -sENVIRONMENT=web,worker -sMODULARIZE=1 -sEXPORT_NAME=createZepModule -sSINGLE_FILE=1 \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sMAXIMUM_MEMORY=4GB \
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0 \
  -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString \
  --extern-pre-js "$here/engine-head.js" --extern-post-js "$here/engine-tail.js"

cp "$here/index.html" "$here/zep-page.js" "$here/zep-page.css" "$here/zep-worker.js" "$here/zep-icon.svg" "$out/"
echo "web/build.sh: the page is in $out/index.html"
