#!/usr/bin/env bash
# Link throughput and memory of upgrader-cli against fc-sim. Not a test: prints figures.
#   bench/run.sh [build-dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/upgrader-cli"
sim="$build/helpers/fc-sim"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# make_image FILE SIZE: a type-23 image, version 9.9.9, SIZE random data bytes.
make_image() {
    local file=$1 size=$2
    {
        head -c 16 /dev/zero
        printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size & 255)) $(((size >> 8) & 255)) \
            $(((size >> 16) & 255)) $(((size >> 24) & 255)))"
        head -c 2 /dev/zero
        printf '\027\011\011\011'
        head -c 22 /dev/zero
        head -c "$size" /dev/urandom
    } >"$file"
}

json_number() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }

# flash SIMARGS... : runs one flash; leaves the CLI's JSON in $work/result.json and
# /usr/bin/time's "elapsed user sys maxrss" in $work/time.txt.
flash() {
    rm -f "$work/fc"
    "$sim" --link "$work/fc" "$@" >"$work/sim.out" 2>"$work/sim.err" &
    local pid=$!
    while [ ! -e "$work/fc" ]; do sleep 0.05; done
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" \
        "$cli" flash --port "$work/fc" --image "$work/image.bin" --json >"$work/result.json" 2>/dev/null
    kill "$pid"; wait "$pid" 2>/dev/null || true
}

paced_kib=${BENCH_PACED_KIB:-1024}
echo "== paced at 115200 baud, $paced_kib KiB image"
make_image "$work/image.bin" $((paced_kib * 1024))
flash --pace
frames=$(json_number frames <"$work/result.json")
data_ms=$(json_number dataMs <"$work/result.json")
ack_bytes=9
awk -v f="$frames" -v ms="$data_ms" -v ack="$ack_bytes" \
    -v id="$(json_number identifyMs <"$work/result.json")" \
    -v rs="$(json_number restartMs <"$work/result.json")" \
    -v kx="$(json_number keyExchangeMs <"$work/result.json")" 'BEGIN {
    wire = f * (136 + ack) * 10 / 115200
    printf "data frames %d, data phase %.2f s, stop-and-wait wire time %.2f s, efficiency %.4f\n", f, ms / 1000, wire, wire / (ms / 1000)
    printf "fixed waits: identify %.2f s, quiet restart %.2f s, key exchange %.3f s\n", id / 1000, rs / 1000, kx / 1000
}'

echo "== unpaced (instant acknowledgements), 2 MiB image"
make_image "$work/image.bin" $((2 * 1024 * 1024 - 1))
flash
frames=$(json_number frames <"$work/result.json")
data_ms=$(json_number dataMs <"$work/result.json")
read -r elapsed user sys maxrss <"$work/time.txt"
awk -v f="$frames" -v ms="$data_ms" -v u="$user" -v s="$sys" -v rss="$maxrss" 'BEGIN {
    printf "data frames %d in %.3f s: %.0f frames/s\n", f, ms / 1000, f / (ms / 1000)
    printf "host CPU (whole run, user+sys) %.2f s: %.1f us per frame\n", u + s, (u + s) * 1e6 / f
    printf "peak resident memory of upgrader-cli flash: %d KiB\n", rss
}'

noise_kib=${BENCH_NOISE_KIB:-128}
echo "== noise on the paced line, $noise_kib KiB image: random bytes before a share of the replies"
make_image "$work/image.bin" $((noise_kib * 1024))
clean_s=
for rate in 0 0.2 0.4 0.5; do
    flash --pace --garbage "$rate" --seed 7
    ok=$(grep -o '"ok":[a-z]*' "$work/result.json" | cut -d: -f2)
    read -r elapsed _ <"$work/time.txt"
    [ -z "$clean_s" ] && clean_s=$elapsed
    awk -v r="$rate" -v e="$elapsed" -v c="$clean_s" -v ok="$ok" 'BEGIN {
        printf "garbage %-4s ok=%s  whole run %.2f s  = %.2f x clean\n", r, ok, e, e / c
    }'
done

echo "== the window: start-up and memory"
# Without a display, a virtual X server stands in.
run_x() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; fi
}
for i in 1 2 3; do
    start=$(date +%s%3N)
    line=$(cd "$build/bin" && UPGRADER_STARTUP_PROBE=1 run_x ./upgrader 2>/dev/null | grep shown-at-ms)
    shown=$(echo "$line" | sed 's/shown-at-ms=\([0-9]*\).*/\1/')
    echo "run $i: window shown $((shown - start)) ms after launch (including the X server's start when virtual), resident ${line#*rss=}"
done
# Start-up of the X server alone, to take out of the figures above when it is virtual.
if [ -z "${DISPLAY:-}" ]; then
    start=$(date +%s%3N)
    run_x true
    echo "virtual X server alone: $(( $(date +%s%3N) - start )) ms"
fi

"$build/helpers/demo-kit" catalog "$work/catalog" 00112233445566778899aabbccddeeff
"$build/helpers/fw-service" --catalog "$work/catalog" >"$work/service.out" 2>&1 &
while ! grep -q '^http' "$work/service.out" 2>/dev/null; do sleep 0.05; done
rm -f "$work/fc"
"$sim" --link "$work/fc" --type 23 --device-id 00112233445566778899aabbccddeeff >/dev/null 2>&1 &
while [ ! -e "$work/fc" ]; do sleep 0.05; done
peak=$(cd "$build/bin" && run_x "$build/helpers/window-flash" "$work/fc" \
    "$(head -1 "$work/service.out")" 23 2>/dev/null)
echo "peak resident memory of the window (on X) through a 160 KiB upgrade: ${peak#peak-rss-kib=} KiB"
