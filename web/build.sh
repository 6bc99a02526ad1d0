#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the page into OUT (default build/web): libzep's sources and the
# worker's glue compiled to WebAssembly with Debian's emscripten (objects in
# OUT-objects), the module inlined into zep-engine.js so that the page works
# from file:// too, and the page's own files beside it. JOBS compilers at
# once (default 3).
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
compile_flags=(-O3 -msimd128 -mbulk-memory -fwasm-exceptions -DNDEBUG -I"$root/include" -I"$root/libzep" -I"$root")
# Beside the page, so that OUT holds only what a host serves.
objects="$out-objects"
mkdir -p "$objects"

# One object per source, named by its folder and file; only these are
# linked, whatever an earlier build of other sources left.
object_of() { echo "$objects/$(basename "$(dirname "$1")")_$(basename "$1").o"; }
# The platform layers' POSIX sources: emscripten's system is a POSIX one.
sources=()
for source in "$root"/libzep/*/*.cpp; do
  case "$source" in *_windows.cpp) ;; *) sources+=("$source") ;; esac
done
# zep-up's naming rule comes from the programs' shared code, not a copy.
sources+=("$root/shared/files/name_rules.cpp" "$here/zep_web.c" "$here/zep_web_names.cpp" "$here/zep_web_slices.cpp" "$here/zep_web_chunks.cpp")
linked=()
for source in "${sources[@]}"; do linked+=("$(object_of "$source")"); done
compile() {
  case "$1" in
    # The glue is this page's own: held to the project's warnings.
    *.c) emcc -std=c11 -Wall -Wextra -Wpedantic -Werror "${compile_flags[@]}" -c "$1" -o "$2" ;;
    "$here"/*.cpp) em++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "${compile_flags[@]}" -c "$1" -o "$2" ;;
    *) em++ -std=c++20 "${compile_flags[@]}" -c "$1" -o "$2" ;;
  esac
}
# Up to `jobs` at once; a compiler that fails stops the build (set -e on
# the wait that reaps it).
running=0
for source in "${sources[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  compile "$source" "$(object_of "$source")" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n
  running=$((running - 1))
done

em++ -O3 -msimd128 -mbulk-memory -fwasm-exceptions "${linked[@]}" -o "$out/zep-engine.js" \
  -sENVIRONMENT=web,worker -sMODULARIZE=1 -sEXPORT_NAME=createZepModule -sSINGLE_FILE=1 \
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sMAXIMUM_MEMORY=4GB \
  -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0 \
  -sEXPORTED_FUNCTIONS=_malloc,_free -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8 \
  --extern-pre-js "$here/engine-head.js" --extern-post-js "$here/engine-tail.js"

cp "$here/index.html" "$here/zep-page.js" "$here/zep-page.css" "$here/zep-worker.js" "$here/zep-icon.svg" "$out/"
echo "web/build.sh: the page is in $out/index.html"
