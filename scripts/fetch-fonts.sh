#!/usr/bin/env bash
# Fetches the three Space Grotesk cuts (OFL) into third_party/fonts, where the
# resource build looks for them. Safe to run again: a verified set is kept.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="$here/third_party/fonts"
package="@expo-google-fonts/space-grotesk@0.4.1"
tarball="expo-google-fonts-space-grotesk-0.4.1.tgz"
tarball_sha="44757e49efef16db2fbecaaaa3201086dc7bba0def7221b794296bb9e6943795"

# file in the package | name the resource build expects | SHA-256
fonts=(
  "500Medium/SpaceGrotesk_500Medium.ttf|SpaceGroteskMedium.ttf|d8135bce6603398f3d0cdb478a018d7fa869b0168d037a9408cad23e030bfa7a"
  "700Bold/SpaceGrotesk_700Bold.ttf|SpaceGroteskBold.ttf|8fb63865c6afd083723dc1775548306b7751f20397bebcb79646032c598c81b9"
  "400Regular/SpaceGrotesk_400Regular.ttf|SpaceGroteskRegular.ttf|637578d47b0e70e02b3eb5056847dd9add17bd683234d28f5d11a6cf66ff2725"
)

sha_of() { sha256sum "$1" | awk '{print $1}'; }

all_present() {
  local entry name sha
  for entry in "${fonts[@]}"; do
    IFS='|' read -r _ name sha <<<"$entry"
    [ -f "$dest/$name" ] && [ "$(sha_of "$dest/$name")" = "$sha" ] || return 1
  done
  [ -f "$dest/OFL.txt" ]
}

if all_present; then
  exit 0
fi

mkdir -p "$dest"
if [ ! -f "$dest/$tarball" ] || [ "$(sha_of "$dest/$tarball")" != "$tarball_sha" ]; then
  rm -f "$dest/$tarball"
  ( cd "$dest" && npm pack --silent "$package" >/dev/null )
fi
if [ "$(sha_of "$dest/$tarball")" != "$tarball_sha" ]; then
  echo "fetch-fonts: checksum mismatch for $tarball" >&2
  rm -f "$dest/$tarball"
  exit 1
fi

unpack="$(mktemp -d)"
trap 'rm -rf "$unpack"' EXIT
tar -xzf "$dest/$tarball" -C "$unpack"

for entry in "${fonts[@]}"; do
  IFS='|' read -r inner name sha <<<"$entry"
  src="$unpack/package/$inner"
  [ -f "$src" ] || { echo "fetch-fonts: $inner is missing from the package" >&2; exit 1; }
  if [ "$(sha_of "$src")" != "$sha" ]; then
    echo "fetch-fonts: checksum mismatch for $inner" >&2
    exit 1
  fi
  cp "$src" "$dest/$name"
done

licence="$unpack/package/LICENSE_FONT"
[ -f "$licence" ] || { echo "fetch-fonts: the package has no font licence" >&2; exit 1; }
cp "$licence" "$dest/OFL.txt"
echo "fetch-fonts: Space Grotesk ready in $dest"
