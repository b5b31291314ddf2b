#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, skipping what is already there.
# Packages named on the command line (tools that only some scripts use) are installed as well.
set -euo pipefail

# The demo IR pack, a library root on every install (its own script; it changes nothing when in place).
"$(dirname "${BASH_SOURCE[0]}")/install-demo-pack.sh"

packages=(
  g++ cmake ninja-build pkg-config ccache git lld
  juce-modules-source
  libsqlite3-dev libtag1-dev nlohmann-json3-dev libxxhash-dev xxhash
  libconcurrentqueue-dev libxsimd-dev librsvg2-dev libsndfile1-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev libfftw3-dev
  libcurl4-gnutls-dev libgtk-3-dev libwebkit2gtk-4.0-dev
  xvfb xauth
)
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
