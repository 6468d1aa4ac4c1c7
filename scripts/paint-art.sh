#!/usr/bin/env bash
# Repaints the face art (resources/art) and the kit textures (resources/context)
# from tools/painter. Usage: scripts/paint-art.sh [preview folder]
# Needs the fonts (scripts/fetch-fonts.sh) and JUCE (scripts/setup.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANDREL_PAINT_BUILD:-$here/build-paint}"
preview="${1:-$build/preview}"

bash "$here/scripts/fetch-fonts.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DVANDREL_BUILD_TESTS=OFF -DVANDREL_BUILD_BENCHMARKS=OFF \
      "-DCMAKE_PROJECT_INCLUDE=$here/tools/painter/Standalone.cmake" >/dev/null
ninja -C "$build" -j"${JOBS:-2}" vandrel_painter
# Where the painter lands depends on whether the tools folder or Standalone.cmake added it.
painter="$(find "$build" -type f -name vandrel_painter -perm -u+x -printf "%T@ %p\n" | sort -rn | head -n1 | cut -d" " -f2-)"
"$painter" "$here/third_party/fonts" "$here/resources/art" "$here/resources/context" "$preview"
