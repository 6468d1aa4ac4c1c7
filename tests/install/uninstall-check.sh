#!/usr/bin/env bash
# Removes the install check-install.sh made, by the build's uninstall script, and checks that
# nothing of it is left. Usage: uninstall-check.sh BUILD DESTDIR SOURCE
set -euo pipefail
build="$1" dest="$2" source="$3"
DESTDIR="$dest" cmake "-DMANIFEST=$dest.manifest" -P "$source/cmake/Uninstall.cmake" > /dev/null
if [ -f "$dest.manifest-kept" ]; then mv "$dest.manifest-kept" "$build/install_manifest.txt"; else rm -f "$build/install_manifest.txt"; fi
left="$(find "$dest" -type f)"
bundles="$(find "$dest" -name 'Vandrel.lv2' -o -name 'Vandrel.vst3' -o -name 'Tamsor Audio')"
if [ -n "$left$bundles" ]; then
  echo "FAIL: left after uninstall:"; echo "$left"; echo "$bundles"
  exit 1
fi
rm -rf "$dest" "$dest.log"
echo "uninstalled: nothing left in $dest"
