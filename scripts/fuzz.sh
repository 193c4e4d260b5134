#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (plus AddressSanitizer and UBSan) and runs each
# for FUZZ_SECONDS (default 60). A crashing input (or one that runs over 30 s) is written into
# the target's corpus folder under tests/fuzz/corpus/, where make test replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
build=$root/build-fuzz

missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DUPGRADER_FUZZ=ON -DSANITIZE=address,undefined \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(reassembler bootloader_reply files_list service_json image settings telnet)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for t in "${targets[@]}"; do
    echo "== fuzz_$t for ${seconds}s"
    mkdir -p "$build/corpus/$t"
    if ! QT_QPA_PLATFORM=offscreen LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp" \
            ASAN_OPTIONS=fast_unwind_on_malloc=0 \
            "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=30 \
            -artifact_prefix="$root/tests/fuzz/corpus/$t/" -print_final_stats=1 \
            "$build/corpus/$t" "$root/tests/fuzz/corpus/$t" 2>"$build/fuzz-$t.log"; then
        echo "fuzz_$t found a crash; the input is in tests/fuzz/corpus/$t/ (log: $build/fuzz-$t.log)"
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$t.log" || true
done
exit $status
