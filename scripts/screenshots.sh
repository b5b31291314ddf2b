#!/usr/bin/env bash
# Renders the editor's main states to PNG files under build/screenshots/ (fresh start, dialogs,
# menus, popups, bypass, scaled sizes), on a display server of its own and with a temporary home,
# so nothing touches a real profile. Builds what it needs in the release tree.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/varo-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARO_BUILD_UNIT_TESTS=OFF >/dev/null
if ! log=$(cmake --build build/release --target VAROScreenshots -j "$(nproc)" 2>&1); then
  echo "$log" | tail -40
  exit 1
fi

out="$PWD/build/screenshots"
mkdir -p "$out"
rm -f "$out"/*.png
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  VARO_DEMO_PACK_DIR="$PWD/Content/IRs/Tarnel Digital Demo IR Pack" VARO_STORE_OFFLINE=1 \
  xvfb-run -a -s "-screen 0 2600x1600x24" build/release/VAROScreenshots "$out"
echo "Screenshots in $out"
