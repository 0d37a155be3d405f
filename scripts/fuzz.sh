#!/bin/sh
# Builds the libFuzzer targets (ASan + UBSan) and runs each for SECONDS (default 60).
# A crash, leak or hang fails; its input is left in build/fuzz/artifacts/ - add it to
# fuzz/corpus/<target>/ as a regression case once fixed.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/artifacts
for target in config service; do
    scratch=$(mktemp -d /tmp/kez-fuzz-XXXXXX)
    echo "== ${target}_fuzz for ${seconds} s"
    status=0
    build/fuzz/bin/${target}_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix=build/fuzz/artifacts/ "$scratch" "fuzz/corpus/$target" >"build/fuzz/$target.log" 2>&1 ||
        status=$?
    grep -E "^stat::(number_of_executed_units|average_exec_per_sec|new_units_added)" "build/fuzz/$target.log" || true
    rm -rf "$scratch"
    if [ "$status" -ne 0 ]; then
        tail -n 40 "build/fuzz/$target.log"
        echo "${target}_fuzz failed; see build/fuzz/artifacts/" >&2
        exit 1
    fi
done
