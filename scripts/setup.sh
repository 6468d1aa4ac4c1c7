#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine needs to build and test Vandrel, and
# fetches JUCE 8 from Debian's source archive into third_party/juce.
# Safe to run again: every step checks whether it has been done already.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
third="$here/third_party"
mkdir -p "$third"

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

packages=(
  build-essential cmake ninja-build ccache pkg-config git xz-utils dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
  libxrandr-dev libxrender-dev libgl1-mesa-dev libglu1-mesa-dev
  zlib1g-dev libpng-dev libjpeg-dev libflac-dev libogg-dev libvorbis-dev
  lv2-dev liblilv-dev lilv-utils libsndfile1-dev calf-plugins
  clang libclang-rt-14-dev
  libxsimd-dev
  libfftw3-dev
  xvfb xauth xdotool imagemagick
  help2man lintian desktop-file-utils man-db
  ca-certificates
)
# npm fetches the fonts. Debian's own npm (with its Node) only where no npm is on the PATH,
# so a Node installed some other way is left alone.
if ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# --- JUCE 8 from Debian's trixie source package --------------------------------
juce_version="8.0.6+ds-2"
juce_dir="$third/juce"
if [ ! -f "$juce_dir/.vandrel-juce-$juce_version" ]; then
  work="$third/juce-src"
  mkdir -p "$work/lists/partial"
  # Same mirror as the machine's own Debian entry; the machine's sources stay untouched.
  mirror="$(grep -hoE '^URIs:\s*\S+/debian/?\s*$' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1 | awk '{print $2}' || true)"
  if [ -z "$mirror" ]; then
    mirror="$(grep -hoE '^deb\s+\S+/debian/?\s' /etc/apt/sources.list 2>/dev/null | head -n1 | awk '{print $2}' || true)"
  fi
  [ -n "$mirror" ] || { echo "setup: cannot find the machine's Debian mirror" >&2; exit 1; }
  cat > "$work/trixie.sources" <<SRC
Types: deb deb-src
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  apt_opts=(-o "Dir::Etc::sourcelist=$work/trixie.sources" -o Dir::Etc::sourceparts=/dev/null
            -o "Dir::State::Lists=$work/lists" -o Debug::NoLocking=1)
  if ! ( cd "$work" && sha256sum -c --quiet "$here/scripts/juce.sha256" >/dev/null 2>&1 ); then
    apt-get "${apt_opts[@]}" -qq update
    ( cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$juce_version" )
  fi
  ( cd "$work" && sha256sum -c "$here/scripts/juce.sha256" ) || { echo "setup: JUCE source checksum mismatch" >&2; exit 1; }
  rm -rf "$juce_dir"
  ( cd "$work" && dpkg-source --no-check -x "juce_${juce_version}.dsc" "$juce_dir" >/dev/null )
  touch "$juce_dir/.vandrel-juce-$juce_version"
  echo "setup: JUCE $juce_version ready in $juce_dir"
fi

# --- Space Grotesk from npm ------------------------------------------------------
if [ -x "$here/scripts/fetch-fonts.sh" ]; then
  "$here/scripts/fetch-fonts.sh"
fi
