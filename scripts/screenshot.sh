#!/usr/bin/env bash
# Makes the README's picture of the face: the built Standalone app, started with fresh
# settings on a virtual screen and captured once its window has been drawn.
# Usage: scripts/screenshot.sh [OUTPUT.png]   (default docs/vandrel.png; needs a build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANDREL_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$here/docs/vandrel.png}")"
app="$build/Vandrel_artefacts/Release/Standalone/Vandrel"
[ -x "$app" ] || { echo "screenshot: build the Standalone app first ($app)" >&2; exit 1; }

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1400x1100x24 -noreset" bash -c '
  home="$1" app="$2" out="$3"
  HOME="$home" "$app" >/dev/null 2>&1 &
  pid=$!
  window=""
  for _ in $(seq 150); do
    window="$(xdotool search --onlyvisible --name "^Vandrel$" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || { echo "screenshot: the app never showed its window" >&2; kill "$pid"; exit 1; }
  sleep 4 # the face draws its meters and field on its first timer ticks
  import -window "$window" "$out"
  kill "$pid"
  # The face is the window'"'"'s bottom 1200 x 920; above it the wrapper'"'"'s title bar and its notice.
  convert "$out" -gravity south -crop 1200x920+0+0 +repage "$out"
' _ "$home" "$app" "$out"
echo "screenshot: wrote $out ($(identify -format "%wx%h" "$out"))"
