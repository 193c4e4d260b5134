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

# fleet N KIB: N paced controllers in one fc-sim, all flashed by one upgrader-cli run. Prints
# each controller's data phase against its stop-and-wait wire time (median, lowest, highest)
# and the CLI's CPU time per frame (user + sys of the whole run, over every frame written).
fleet() {
    local n=$1 kib=$2
    make_image "$work/image.bin" $((kib * 1024))
    rm -f "$work"/line*
    : >"$work/sim.out" # there before the simulator opens it, for the wait below
    "$sim" --count "$n" --pace --link "$work/line" >"$work/sim.out" 2>"$work/sim.err" &
    local pid=$!
    while [ "$(wc -l <"$work/sim.out")" -lt "$n" ]; do sleep 0.05; done
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$cli" flash --port "$work/line*" \
        --image "$work/image.bin" --json >"$work/result.json" 2>/dev/null || true
    local sim_ticks
    sim_ticks=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
    kill "$pid"; wait "$pid" 2>/dev/null || true
    local elapsed user sys maxrss
    read -r elapsed user sys maxrss <"$work/time.txt"
    grep '"ok":true' "$work/result.json" |
        sed 's/.*"frames":\([0-9]*\).*"dataMs":\([0-9]*\).*/\1 \2/' |
        awk -v ack="$ack_bytes" '{ printf "%.6f %d\n", $1 * (136 + ack) * 10 / 115200 / ($2 / 1000), $1 }' |
        sort -n | awk -v n="$n" -v u="$user" -v s="$sys" -v e="$elapsed" -v t="$sim_ticks" \
            -v hz="$(getconf CLK_TCK)" '
        { eff[NR] = $1; frames += $2 }
        END {
            if (NR == 0) { printf "%2d controllers: none written\n", n; exit }
            m = (NR % 2) ? eff[(NR + 1) / 2] : (eff[NR / 2] + eff[NR / 2 + 1]) / 2
            printf "%2d controllers: %2d written; efficiency median %.4f, lowest %.4f, highest %.4f; whole run %.1f s; CLI CPU %.2f s = %.1f us per frame; fc-sim CPU %.2f s\n", n, NR, m, eff[1], eff[NR], e, u + s, (u + s) * 1e6 / frames, t / hz
        }'
}

fleet_kib=${BENCH_FLEET_KIB:-256}
echo "== production line: 1, 8 and 32 paced controllers at once, $fleet_kib KiB image each"
for n in 1 8 32; do
    fleet "$n" "$fleet_kib"
done

# Controllers on another computer, through ser2net: its own script, to be run alone too.
"$(dirname "$0")/remote.sh" "$build"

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
mem_sim=$!
while [ ! -e "$work/fc" ]; do sleep 0.05; done
peak=$(cd "$build/bin" && run_x "$build/helpers/window-flash" "$work/fc" \
    "$(head -1 "$work/service.out")" 23 2>/dev/null)
peak=${peak#peak-rss-kib=}
echo "peak resident memory of the window (on X) through a 160 KiB upgrade: ${peak%% *} KiB"
kill "$mem_sim"; wait "$mem_sim" 2>/dev/null || true

echo "== the window's paced efficiency against the CLI's: the same 160 KiB firmware from fw-service"
# efficiency FRAMES DATA_MS
efficiency() { awk -v f="$1" -v ms="$2" -v ack="$ack_bytes" 'BEGIN {
    printf "%d frames in %.2f s against %.2f s of wire time: efficiency %.4f", f, ms / 1000, f * (136 + ack) * 10 / 115200, f * (136 + ack) * 10 / 115200 / (ms / 1000) }'; }
service_url=$(head -1 "$work/service.out")
for round in 1 2; do
    rm -f "$work/fc"
    "$sim" --link "$work/fc" --pace --type 23 --device-id 00112233445566778899aabbccddeeff >/dev/null 2>&1 &
    pid=$!
    while [ ! -e "$work/fc" ]; do sleep 0.05; done
    line=$(cd "$build/bin" && QT_QPA_PLATFORM=offscreen "$build/helpers/window-flash" "$work/fc" "$service_url" 23 2>/dev/null)
    frames=$(echo "$line" | sed 's/.*frames=\([0-9]*\).*/\1/')
    data_ms=$(echo "$line" | sed 's/.*data-ms=\([0-9]*\).*/\1/')
    echo "window (offscreen), run $round: $(efficiency "$frames" "$data_ms")"
    kill "$pid"; wait "$pid" 2>/dev/null || true

    rm -f "$work/fc"
    "$sim" --link "$work/fc" --pace --type 23 --device-id 00112233445566778899aabbccddeeff >/dev/null 2>&1 &
    pid=$!
    while [ ! -e "$work/fc" ]; do sleep 0.05; done
    "$cli" flash --port "$work/fc" --fid 23 --channel stable --service "$service_url" --json \
        >"$work/result.json" 2>/dev/null || true
    echo "upgrader-cli,        run $round: $(efficiency "$(json_number frames <"$work/result.json")" "$(json_number dataMs <"$work/result.json")")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
done

history_records=${BENCH_HISTORY_RECORDS:-20000}
recent_records=$((history_records / 10))
echo "== the window with a long history: $history_records records of the full history and $recent_records recent ones (2 asked for) from fw-service, a paced 160 KiB write"
# The demo catalogue's history of the controller, its records repeated to the counts asked for.
# (Both lists at 20,000 would make a reply of 6.6 MB, which the client refuses: over 4 MiB.)
mkdir -p "$work/long/files"
cp "$work/catalog/files/"* "$work/long/files/"
jq --argjson n "$history_records" --argjson r "$recent_records" '
    .history |= with_entries(.value |= (
        .last = [range($r) as $i | .last[$i % (.last | length)] | .version = "1.\($i).0"] |
        .history = [range($n) as $i | .history[$i % (.history | length)] | .version = "0.\($i)"]))
' "$work/catalog/catalog.json" >"$work/long/catalog.json"
"$build/helpers/fw-service" --catalog "$work/long" >"$work/long.out" 2>&1 &
long=$!
while ! grep -q '^http' "$work/long.out" 2>/dev/null; do sleep 0.05; done
for mode in "" --switch-language; do
    rm -f "$work/fc"
    "$sim" --link "$work/fc" --pace --type 23 --device-id 00112233445566778899aabbccddeeff >/dev/null 2>&1 &
    pid=$!
    while [ ! -e "$work/fc" ]; do sleep 0.05; done
    line=$(cd "$build/bin" && QT_QPA_PLATFORM=offscreen "$build/helpers/window-flash" "$work/fc" \
        "$(head -1 "$work/long.out")" 23 $mode 2>/dev/null)
    field() { echo " $line" | sed "s/.* $1=\([-0-9]*\).*/\1/"; }
    echo "window (offscreen)${mode:+ $mode}: $(field history-records) records; reply $(field history-reply-ms) ms after the request, window idle $(field history-idle-ms) ms after the reply, peak resident memory then $(field history-rss-kib) KiB (whole run $(field peak-rss-kib) KiB)"
    [ -n "$mode" ] && echo "  language switch with the records shown: $(field switch-ms) ms"
    echo "  data phase: longest gap between two data frames $(field max-frame-gap-ms) ms, longest tick of a 10 ms timer $(field max-tick-gap-ms) ms; $(efficiency "$(field frames)" "$(field data-ms)")"
    kill "$pid"; wait "$pid" 2>/dev/null || true
done
kill "$long"; wait "$long" 2>/dev/null || true

echo "== a firmware service whose replies unpack to 1 GiB (about 1 MB of gzip on the wire)"
"$build/helpers/fw-service" --catalog "$work/catalog" --gzip-bomb 1073741824 >"$work/bomb.out" 2>&1 &
bomb=$!
while [ ! -s "$work/bomb.out" ]; do sleep 0.05; done
rm -f "$work/fc"
"$sim" --link "$work/fc" --type 23 >/dev/null 2>&1 &
pid=$!
while [ ! -e "$work/fc" ]; do sleep 0.05; done
/usr/bin/time -f '%e %M' -o "$work/time.txt" \
    "$cli" flash --port "$work/fc" --fid 23 --channel stable --service "$(head -1 "$work/bomb.out")" \
    --json >"$work/result.json" 2>/dev/null || true
read -r elapsed maxrss < <(tail -1 "$work/time.txt")
echo "upgrader-cli ended in $elapsed s with peak resident memory $maxrss KiB: $(sed -n 's/.*"error":"\([^"]*unpacked[^"]*\)".*/\1/p' "$work/result.json" | sed 's/.*: //')"
kill "$pid" "$bomb"; wait "$pid" "$bomb" 2>/dev/null || true
