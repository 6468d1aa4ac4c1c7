#!/usr/bin/env bash
# Builds the Debian package from the build and checks it: the file name, dependencies worked
# out by dpkg-shlibdeps, the files it installs, and lintian, whose errors fail the check (its
# warnings are printed). Usage: check-package.sh BUILD
set -euo pipefail
build="$1"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

start=$(date +%s)
rm -rf "$build/package"
( cd "$build" && cpack -G DEB --config CPackConfig.cmake > "$build/package.log" 2>&1 ) \
  || { cat "$build/package.log"; exit 1; }
version="$(head -n1 "$(dirname "$0")/../../VERSION")"
deb="$build/package/vandrel_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$build/package"; fail "no $deb"; exit 1; }
packaged=$(date +%s)
echo "built $(basename "$deb") ($(du -h "$deb" | cut -f1)) in $((packaged - start)) s"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
echo "$depends" | grep -q 'libc6 (>=' || fail "the dependencies were not worked out by dpkg-shlibdeps"

contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/vandrel ./usr/bin/vandrel-render ./usr/bin/vandrel-lv2-render \
         ./usr/lib/lv2/Vandrel.lv2/libVandrel.so ./usr/lib/lv2/Vandrel.lv2/presets.ttl \
         ./usr/lib/vst3/Vandrel.vst3/Contents/x86_64-linux/Vandrel.so ./usr/share/applications/vandrel.desktop \
         "./usr/share/vst3/presets/Tamsor Audio/Vandrel/Init.vstpreset" ./usr/share/man/man1/vandrel.1.gz \
         ./usr/share/doc/vandrel/copyright; do
  grep -qF " $f" <<< "$contents" || fail "the package does not hold $f"
done

lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"
echo "lintian took $(( $(date +%s) - packaged )) s"
[ "$failures" -eq 0 ] && echo "the package passed"
exit "$failures"
