#!/usr/bin/env bash
# Installs the demo IR pack where the library finds it on every install: the machine-wide
# application-data folder (JUCE's commonApplicationDataDirectory, /opt on Linux) / "Tarnel Digital" /
# "VARO Studio" / "Tarnel Digital Demo IR Pack". VARO_DEMO_PACK_DIR names another destination.
# Files already in place with the same content are left alone, so a second run changes nothing.
# With --destination it only prints the folder it would install into.
set -euo pipefail

source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/Content/IRs/Tarnel Digital Demo IR Pack"
dest="${VARO_DEMO_PACK_DIR:-/opt/Tarnel Digital/VARO Studio/Tarnel Digital Demo IR Pack}"

if [ "${1:-}" = "--destination" ]; then
  echo "$dest"
  exit 0
fi

changed=()
for file in "$source_dir"/*.wav; do
  [ -f "$file" ] || continue
  if ! cmp -s "$file" "$dest/$(basename "$file")"; then
    changed+=("$file")
  fi
done

if [ ${#changed[@]} -eq 0 ]; then
  exit 0
fi

# The nearest existing folder on the way decides whether root is needed.
probe="$dest"
while [ ! -e "$probe" ]; do
  probe="$(dirname "$probe")"
done
sudo_cmd=()
if [ ! -w "$probe" ] && [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

"${sudo_cmd[@]}" install -d -m 755 "$dest"
"${sudo_cmd[@]}" install -m 644 "${changed[@]}" "$dest/"
echo "Installed ${#changed[@]} demo IRs into $dest"
