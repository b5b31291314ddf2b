#!/usr/bin/env bash
# Builds the plug-in in the release tree and starts the Standalone app.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/varo-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target VAROStudio_Standalone -j "$(nproc)"
exec "build/release/VAROStudio_artefacts/Release/Standalone/VARO Studio" "$@"
