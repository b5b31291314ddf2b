#!/usr/bin/env bash
# Builds and runs every test: the unit tests in a sanitizer tree, then the plug-in bundles, the
# tests that load them and the benchmarks in a plain release tree. Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

# Ardour (the host journey runs its headless session tool): only the test command needs it. About 70
# packages, 48 MB to fetch, some 40 s to install where it is missing.
./scripts/setup.sh ardour

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/varo-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

elapsed() { echo "$(( $(date +%s) - $1 ))s"; }
# CPU seconds used by finished child processes so far (user + system). `times` must run in this
# shell itself: inside $(...) it would count the subshell's children, which are none.
cpu_file=$(mktemp)
# Each GoogleTest suite is one ctest test that shows "Passed" when some of its cases skipped: the
# test programs write every skipped case with its reason into this folder (one file per process),
# and ctest's own output is kept to find the tests ctest itself did not run.
skip_dir=$(mktemp -d)
ctest_log=$(mktemp)
export VARO_TEST_SKIP_DIR="$skip_dir"
trap 'rm -rf "$cpu_file" "$skip_dir" "$ctest_log"' EXIT
cpu_seconds_into() {
  times >"$cpu_file"
  printf -v "$1" '%s' "$(tail -1 "$cpu_file" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } printf "%d", s }')"
}

build_start=$(date +%s)
cpu_seconds_into cpu_start
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARO_SANITIZE=ON
cmake --build build/asan --target VAROUnitTests VARORealtimeTests VAROFuzzTargets -j "$jobs"
asan_built=$(elapsed "$build_start")
cpu_seconds_into cpu_now
asan_cpu=$(( cpu_now - cpu_start ))

release_start=$(date +%s)
cpu_seconds_into cpu_start
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARO_BUILD_UNIT_TESTS=OFF
cmake --build build/release -j "$jobs"
release_built=$(elapsed "$release_start")
cpu_seconds_into cpu_now
release_cpu=$(( cpu_now - cpu_start ))

# Every suite that opens a window shares one display server. By default Xvfb resets when its last
# client leaves and drops whoever is connecting at that moment (their XOpenDisplay fails, and the
# suite runs without a display or fails): with suites starting and ending all the time, it must not.
display_args="-screen 0 1280x1024x24 -noreset"

test_start=$(date +%s)
status=0
xvfb-run -a -s "$display_args" ctest --test-dir build/asan --output-on-failure -j "$jobs" 2>&1 | tee -a "$ctest_log" || status=$?
if [ "$status" -eq 0 ]; then
  xvfb-run -a -s "$display_args" ctest --test-dir build/release --output-on-failure -j "$jobs" 2>&1 | tee -a "$ctest_log" || status=$?
fi
tests_ran=$(elapsed "$test_start")

# Every skip of both trees, whatever suite it was in.
skipped=$(cat "$skip_dir"/skipped-*.txt 2>/dev/null | sort -u || true)
not_run=$(grep -E '\*\*\*(Skipped|Not Run)' "$ctest_log" | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: //; s/ \.+ *\*\*\*([A-Za-z ]*[a-z]).*$/ (\1)/' | sort -u || true)
# A case that said why it skipped is listed once, with its reason, not again as ctest's skip.
if [ -n "$not_run" ] && [ -n "$skipped" ]; then
  not_run=$(printf '%s\n' "$not_run" | while IFS= read -r line; do
    name=${line%%  # GetParam*}
    name=${name% (*)}
    grep -qF -- "$name: " <<<"$skipped" || printf '%s\n' "$line"
  done)
fi
if [ -z "$skipped" ] && [ -z "$not_run" ]; then
  echo "Skipped: none"
else
  echo "Skipped: $(printf '%s\n' "$skipped" "$not_run" | grep -c .) (case: reason)"
  [ -z "$skipped" ] || printf '%s\n' "$skipped" | sed 's/^/  /'
  [ -z "$not_run" ] || printf '%s\n' "$not_run" | sed 's/^/  not run by ctest: /'
fi

echo "Build time: sanitizer tree ${asan_built} (${asan_cpu} CPU s), release tree ${release_built} (${release_cpu} CPU s)"
echo "Test time: ${tests_ran}"
exit "$status"
