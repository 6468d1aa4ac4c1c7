#!/usr/bin/env bash
# Installs the build into DESTDIR with the prefix /usr, as the package does, and checks what
# lands there: every file in its place, the desktop entry, the icons, the manual pages and the
# installed renderer. Usage: check-install.sh BUILD DESTDIR SOURCE
# The build's install manifest (what `uninstall` removes) is kept aside meanwhile and put back
# by uninstall-check.sh, so a user's own install stays removable.
set -euo pipefail
build="$1" dest="$2" source="$3"
root="$dest/usr"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$dest"
mkdir -p "$dest"
if [ -f "$build/install_manifest.txt" ]; then cp "$build/install_manifest.txt" "$dest.manifest-kept"; fi
DESTDIR="$dest" cmake --install "$build" --prefix /usr > "$dest.log"
cp "$build/install_manifest.txt" "$dest.manifest"

for f in bin/vandrel bin/vandrel-render bin/vandrel-lv2-render \
         lib/lv2/Vandrel.lv2/libVandrel.so lib/lv2/Vandrel.lv2/manifest.ttl lib/lv2/Vandrel.lv2/dsp.ttl \
         lib/lv2/Vandrel.lv2/presets.ttl lib/vst3/Vandrel.vst3/Contents/x86_64-linux/Vandrel.so \
         share/applications/vandrel.desktop share/doc/vandrel/copyright share/doc/vandrel/changelog.gz \
         share/man/man1/vandrel.1.gz share/man/man1/vandrel-render.1.gz share/man/man1/vandrel-lv2-render.1.gz; do
  [ -e "$root/$f" ] || fail "$f is not installed"
done
for f in bin/vandrel bin/vandrel-render bin/vandrel-lv2-render; do
  [ -x "$root/$f" ] || fail "$f is not executable"
done

presets="$root/share/vst3/presets/Tamsor Audio/Vandrel"
count=$(find "$presets" -name '*.vstpreset' 2>/dev/null | wc -l)
[ "$count" -eq 50 ] || fail "$count VST3 preset files in $presets, not 50"

desktop-file-validate "$root/share/applications/vandrel.desktop" || fail "the desktop entry does not validate"
for icon in "$root"/share/icons/hicolor/*/apps/vandrel.png; do
  size="$(basename "$(dirname "$(dirname "$icon")")")"
  [ "$(identify -format '%wx%h' "$icon")" = "$size" ] || fail "$icon is not $size"
done
[ -e "$root/share/icons/hicolor/48x48/apps/vandrel.png" ] || fail "no 48x48 icon"

for page in "$root"/share/man/man1/*.1.gz; do
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || echo "man failed")"
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "NAME" || fail "$(basename "$page") renders no NAME section"
done

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
listed=$("$root/bin/vandrel-render" --list-presets | grep -c .)
[ "$listed" -ge 50 ] || fail "the installed renderer lists $listed lines of presets"
"$root/bin/vandrel-render" "$source/tests/data/tone-440hz-mono.mp3" "$out/tone.wav" --preset "Vocal Double" --quiet \
  || fail "the installed renderer failed"
[ -s "$out/tone.wav" ] || fail "the installed renderer wrote nothing"

[ "$failures" -eq 0 ] && echo "installed into $dest: every check passed"
exit "$failures"
