#!/usr/bin/env bash
# Builds the plug-in in every format and starts the Standalone app.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANDREL_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)" --target Vandrel_All
exec "$build/Vandrel_artefacts/Release/Standalone/Vandrel" "$@"
