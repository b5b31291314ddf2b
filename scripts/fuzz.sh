#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer in a tree of their own (build/fuzz) and runs
# each for the given time, starting from its checked-in corpus. Run by hand, not in CI.
#
#   scripts/fuzz.sh [seconds per target, default 600] [target ...]   (targets: AudioContainers
#   BlobRestore BlobRestoreConcurrentSave DamagedLibrary EmbeddedIR FolderNames IRFile LegacyState ListInputs Metadata
#   SearchText StorePage TakeNames VorbisHeaders; all when none are named)
#
# Environment: FUZZ_JOBS (targets run at once, default 3), FUZZ_BUILD_JOBS (compilers, default 6).
# New inputs go to build/fuzz/corpus/<target>; crashes, leaks and time-outs to
# build/fuzz/findings/<target>. Copy a finding into fuzz/corpus/<target> once it is fixed, so the
# sanitizer tree replays it on every run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-600}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(AudioContainers BlobRestore BlobRestoreConcurrentSave DamagedLibrary EmbeddedIR FolderNames IRFile LegacyState ListInputs Metadata SearchText StorePage TakeNames VorbisHeaders)
fi

# clang and its fuzzer runtime come on top of what the build needs.
./scripts/setup.sh clang libclang-rt-14-dev

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/varo-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

tree=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARO_FUZZ=ON \
  -DVARO_BUILD_TESTS=OFF -DVARO_BUILD_BENCHMARKS=OFF
build_targets=()
for t in "${targets[@]}"; do
  build_targets+=("VAROFuzz$t")
done
cmake --build "$tree" --target "${build_targets[@]}" -j "${FUZZ_BUILD_JOBS:-6}"

# What a target runs with besides the common options. A run of one input over 25 s is reported as
# a time-out, except for the decoder's own target: its inputs are small streams decoded in
# milliseconds, so a header parser that spins is reported after 2 s. (The Vorbis header target keeps
# 25 s: some of its streams carry comments of megabytes, which libogg gathers a page at a time.) The containers' dictionary
# holds the chunk and marker IDs and the hostile sizes: libsndfile is not instrumented, so coverage
# alone does not lead the mutations to the chunks its parsers walk.
target_options() {
  case "$1" in
    AudioContainers) echo "-timeout=2 -dict=fuzz/AudioContainers.dict" ;;
    *) echo "-timeout=25" ;;
  esac
}

run_one() {
  local t="$1"
  local corpus="$tree/corpus/$t" findings="$tree/findings/$t"
  mkdir -p "$corpus" "$findings"
  local marker="$tree/$t.started"
  touch "$marker"
  local options
  read -r -a options <<<"$(target_options "$t")"
  # Inputs up to 64 KiB.
  ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$tree/VAROFuzz$t" "$corpus" "fuzz/corpus/$t" -max_total_time="$seconds" -max_len=65536 "${options[@]}" \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$findings/" >"$tree/$t.log" 2>&1 || true
  echo "== $t: $(grep -E '^stat::number_of_executed_units' "$tree/$t.log" | awk '{print $2}') executions," \
       "$(find "$findings" -type f -newer "$marker" | wc -l) new findings (log: $tree/$t.log)"
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "${FUZZ_JOBS:-3}" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
