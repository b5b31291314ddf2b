#!/bin/sh
# Regenerates the factory presets in Resources/Presets from the demo pack's IRs, with the plug-in's
# own preset saving, in a throw-away HOME. The build tree is the first argument (default build/release;
# an existing tree such as build/asan works too).
set -eu
cd "$(dirname "$0")/.."
tree=${1:-build/release}
if [ ! -f "$tree/CMakeCache.txt" ]; then
    cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARO_BUILD_UNIT_TESTS=OFF >/dev/null
fi
cmake --build "$tree" --target VAROFactoryPresetAuthor
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The presets name their IRs where the demo pack is installed (scripts/install-demo-pack.sh), so the
# slots show the same files the library lists; the audio itself is embedded in every preset.
pack="/opt/Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack"
[ -d "$pack" ] || pack="$PWD/Content/IRs/Tarnel Digital Demo IR Pack"
rm -f Resources/Presets/*.preset
HOME="$home" ASAN_OPTIONS=detect_leaks=0 xvfb-run -a "$tree/VAROFactoryPresetAuthor" "$pack" Resources/Presets
