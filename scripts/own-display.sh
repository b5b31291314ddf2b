#!/usr/bin/env bash
# Runs a command on a display server of its own (Xvfb), for the test suites whose verdict depends on
# which window has the keyboard focus: on the display every other suite shares, another process's
# window (another suite, the store's web view) can take the focus at any moment.
#
#   scripts/own-display.sh [-s WIDTHxHEIGHT] command [argument ...]
#
# Xvfb picks a free display number itself and reports it once it accepts connections (-displayfd),
# so any number of these start at once without racing for a number (as `xvfb-run -a` can).
set -uo pipefail

screen=1280x1024
if [ "${1:-}" = "-s" ]; then
  screen="$2"
  shift 2
fi

log=$(mktemp)
server_pid=
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -f "$log"' EXIT
trap 'exit 143' TERM INT

# Blocks until the server writes its number, or exits without one (then another try).
number=
for _ in 1 2 3; do
  exec {server}< <(exec Xvfb -displayfd 1 -screen 0 "${screen}x24" -nolisten tcp 2>"$log")
  server_pid=$!
  if read -r -t 60 number <&"$server" && [ -n "$number" ]; then
    break
  fi
  kill "$server_pid" 2>/dev/null
  number=
done
if [ -z "$number" ]; then
  echo "own-display.sh: Xvfb did not start:" >&2
  cat "$log" >&2
  exit 1
fi

DISPLAY=":$number" "$@"
