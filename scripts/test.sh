#!/usr/bin/env bash
# Builds everything and runs every test. Usage: scripts/test.sh [extra ctest args]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANDREL_BUILD_DIR:-$here/build}"

"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$(nproc)"

# The sanitizer jobs run before ctest so that ctest's summary stays the last thing printed;
# their failure still fails the run.
sanitizers=0
if [ "${VANDREL_SKIP_SANITIZERS:-0}" != "1" ]; then
  "$here/scripts/sanitizers.sh" || sanitizers=$?
fi

cd "$build"
run=(ctest --output-on-failure -j "$(nproc)" "$@")
# -noreset: a bare server otherwise starts afresh each time its last client leaves, turning
# away the test processes that connect meanwhile and forgetting the atoms they interned.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1920x1200x24 -noreset" "${run[@]}"
else
  "${run[@]}"
fi
exit "$sanitizers"
