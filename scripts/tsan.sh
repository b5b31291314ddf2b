#!/usr/bin/env bash
# Builds the unit tests, the real-time tests and the fuzz replays with ThreadSanitizer in a tree of
# their own (build/tsan) and runs every suite the test command runs, under Xvfb, with the checked-in
# suppressions (scripts/tsan.supp). Run by hand, not in CI: the tree is a third full build of JUCE
# and the product, and the suites run five to twenty times slower than in the sanitizer tree.
#
#   scripts/tsan.sh [regex]   (only the suites whose ctest name matches; all when none is given)
#
# Environment: TSAN_BUILD_JOBS (compilers, default 4), TSAN_TEST_JOBS (suites at once, default 3).
#
# Each distinct report is printed once, with the suites it came from: reports are the same when they
# are of one kind and pass through the same functions of Source/ and modules/ (reports with no such
# frame: the same top frames). The logs stay in build/tsan/tsan-logs (one folder per suite, the
# reports in tsan.<pid>). Exit status 0 only when every suite passed and no report was left
# unsuppressed.
#
# Tests left out here are listed in `excluded` below, each with its reason; the sanitizer tree of the
# test command runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh python3

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/varo-ccache}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

tree=build/tsan
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARO_SANITIZE_THREADS=ON >/dev/null
nice -n 5 cmake --build "$tree" --target VAROUnitTests VARORealtimeTests VAROFuzzTargets -j "${TSAN_BUILD_JOBS:-4}"

logs="$tree/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"

# One display for all suites, as in the test command; suites that need a screen of their own start
# their own.
exec xvfb-run -a python3 - "$PWD" "$tree" "$logs" "${1:-}" "${TSAN_TEST_JOBS:-3}" <<'PYTHON'
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

root, tree, logs, name_filter, jobs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
# Absolute: the suites run in folders of their own and write their reports from there.
logs = os.path.abspath(logs)
suppressions = os.path.join(root, "scripts", "tsan.supp")

# Tests that cannot work under ThreadSanitizer: suite -> (cases or None for the whole suite, reason).
excluded = {
    "ProcessorOnAHostThread": (
        ["FiftyInstancesComeAndGoWithWorkInFlight"],
        "fifty whole instances built, played, saved and destroyed one after the other on a host "
        "thread: under ThreadSanitizer's slowdown that runs past the test's own hang limit of 300 s; "
        "the other cases of the suite run the same cross-thread paths with one instance",
    ),
}

listing = json.loads(subprocess.check_output(["ctest", "--test-dir", tree, "--show-only=json-v1"], text=True))
tests = []
for test in listing["tests"]:
    name = test["name"]
    if name_filter and not re.search(name_filter, name):
        continue
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    if "command" not in test:
        print(f"-- {name}: left out: not built in this tree")
        continue
    command = list(test["command"])
    suite = name.split(".")[0]
    if suite in excluded:
        cases, reason = excluded[suite]
        if cases is None:
            print(f"-- {name}: left out: {reason}")
            continue
        command = [
            argument + "-" + ":".join(f"{suite}.{case}" for case in cases)
            if argument.startswith("--gtest_filter=") else argument
            for argument in command
        ]
        print(f"-- {name}: without {', '.join(cases)}: {reason}")
    # As ctest runs them: in the tree unless the test names a folder of its own.
    directory = properties.get("WORKING_DIRECTORY") or os.path.abspath(tree)
    # As ctest judges them: by the output where the test gives patterns to pass by.
    patterns = properties.get("PASS_REGULAR_EXPRESSION") or []
    tests.append((name, command, float(properties.get("TIMEOUT", 1800)), directory, patterns))


def run(test):
    name, command, timeout, directory, patterns = test
    folder = os.path.join(logs, re.sub(r"[^A-Za-z0-9_.-]", "_", name))
    os.makedirs(folder, exist_ok=True)
    environment = dict(os.environ)
    environment["TSAN_OPTIONS"] = ":".join([
        f"suppressions={suppressions}",
        "halt_on_error=0",
        "second_deadlock_stack=1",
        "history_size=4",
        f"log_path={folder}/tsan",
    ])
    start = time.monotonic()
    with open(os.path.join(folder, "output.log"), "w") as output:
        try:
            process = subprocess.run(command, cwd=directory, env=environment, stdout=output,
                                     stderr=subprocess.STDOUT, timeout=timeout)
            status = process.returncode
        except subprocess.TimeoutExpired:
            status = "timeout"
    if patterns and status != "timeout":
        with open(os.path.join(folder, "output.log"), errors="replace") as output:
            text = output.read()
        status = 0 if any(re.search(pattern, text) for pattern in patterns) else "no expected output"
    return name, status, time.monotonic() - start, folder


frame_pattern = re.compile(r"^\s+#\d+ (.*?)(?: \(([^()]*\+0x[0-9a-f]+)\))?$")


def source_of(location):
    """The frame's file relative to the project ("Source/...", "modules/...", "tests/..."), or None."""
    path = re.sub(r":\d+(:\d+)?$", "", location)
    if path.startswith(root + "/"):
        path = path[len(root) + 1:]
    elif path.startswith("/"):
        return None
    match = re.search(r"(?:^|/)((?:tests|Source|modules)/.*)$", path)
    return match.group(1) if match else None


def in_product(location):
    source = source_of(location)
    return source is not None and not source.startswith("tests/")


def frames_of(report):
    """(function, location) of every frame, in order, stacks separated by None."""
    frames = []
    for line in report.splitlines():
        match = frame_pattern.match(line)
        if match is None:
            if frames and frames[-1] is not None:
                frames.append(None)
            continue
        text = match.group(1)
        location = ""
        parts = text.rsplit(" ", 1)
        if len(parts) == 2 and ("/" in parts[1] or parts[1] == "<null>"):
            text, location = parts
        if location in ("", "<null>"):
            location = match.group(2) or ""
        frames.append((re.sub(r"\(.*$", "", text).strip(), location))
    return frames


def relative(location):
    return location[len(root) + 1:] if location.startswith(root + "/") else location


def key_of(kind, frames):
    project = []
    for frame in frames:
        if frame is not None and in_product(frame[1]):
            entry = (frame[0], source_of(frame[1]))
            if entry not in project:
                project.append(entry)
    if project:
        return (kind, tuple(project))
    tops, previous = [], None
    for frame in frames:
        if frame is not None and previous is None:
            tops.append((frame[0], os.path.basename(frame[1].split(":")[0]).split("+")[0]))
        previous = frame
    return (kind, tuple(tops[:4]))


def classify(frames):
    locations = [f[1] for f in frames if f is not None]
    if any(in_product(l) for l in locations):
        return "product"
    if any(source_of(l) is not None for l in locations):
        return "test"
    return "library"


results = []
with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
    for name, status, seconds, folder in pool.map(run, tests):
        results.append((name, status, folder))
        verdict = "passed" if status == 0 else ("TIMED OUT" if status == "timeout" else f"FAILED ({status})")
        print(f"{name}: {verdict} in {seconds:.0f} s", flush=True)

distinct = {}
failed = []
fatal = []
for name, status, folder in results:
    if status != 0:
        failed.append((name, status, folder))
    for entry in sorted(os.listdir(folder)):
        if not entry.startswith("tsan."):
            continue
        with open(os.path.join(folder, entry), errors="replace") as log:
            text = log.read()
        for block in re.split(r"^={18}\n", text, flags=re.M):
            header = re.search(r"^WARNING: ThreadSanitizer: (.+?)(?: \(pid=\d+\))?$", block, re.M)
            if header is None:
                if "FATAL" in block or "ERROR: ThreadSanitizer" in block:
                    fatal.append((name, block.strip()))
                continue
            kind = header.group(1)
            frames = frames_of(block)
            key = key_of(kind, frames)
            found = distinct.setdefault(key, {"text": block.strip(), "suites": [], "count": 0,
                                              "class": classify(frames)})
            found["count"] += 1
            if name not in found["suites"]:
                found["suites"].append(name)

for number, (key, found) in enumerate(sorted(distinct.items(), key=lambda item: -item[1]["count"]), 1):
    print()
    print(f"==== report {number} of {len(distinct)}: {key[0]} ({found['class']} frames; "
          f"{found['count']} times in {len(found['suites'])} suites: {', '.join(found['suites'][:8])}"
          f"{' ...' if len(found['suites']) > 8 else ''})")
    for frame in key[1]:
        print(f"     {frame[0]}  {frame[1]}")
    print(found["text"].replace(root + "/", ""))

for name, block in fatal:
    print(f"\n==== {name}: ThreadSanitizer stopped:\n{block}")

if failed:
    print()
    for name, status, folder in failed:
        reason = ("timed out" if status == "timeout" else
                  status if isinstance(status, str) else f"exit status {status}")
        with open(os.path.join(folder, "output.log"), errors="replace") as output:
            lines = output.read().splitlines()
        failures = [l for l in lines if "Failure" in l or "[  FAILED  ]" in l][:10]
        print(f"---- {name}: {reason} (log: {relative(folder)}/output.log)")
        for line in failures:
            print(f"     {line}")

print()
print(f"tsan: {len(results)} suites run, {len(results) - len(failed)} passed, {len(failed)} failed; "
      f"{len(distinct)} distinct reports ({sum(f['count'] for f in distinct.values())} in all)")
sys.exit(1 if failed or distinct or fatal else 0)
PYTHON
