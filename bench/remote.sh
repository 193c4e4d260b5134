#!/usr/bin/env bash
# Controllers on another computer: upgrader-cli through ser2net on loopback against the same
# paced controllers direct, the production line over four ser2net servers, and the write time
# behind a slower network (net-delay). Not a test: prints figures. Run by bench/run.sh.
#   bench/remote.sh [build-dir]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/bin/upgrader-cli"
sim="$build/helpers/fc-sim"
relay="$build/helpers/net-delay"
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
if [ ! -x "$ser2net" ]; then
    echo "ser2net is not installed (scripts/install-deps.sh installs it): remote figures skipped"
    exit 0
fi

# make_image FILE SIZE PATCH: a type-23 image, version 9.9.PATCH, SIZE random data bytes.
make_image() {
    local file=$1 size=$2 patch=$3
    {
        head -c 16 /dev/zero
        printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((size & 255)) $(((size >> 8) & 255)) \
            $(((size >> 16) & 255)) $(((size >> 24) & 255)))"
        head -c 2 /dev/zero
        printf "$(printf '\\027\\011\\011\\%03o' "$patch")"
        head -c 22 /dev/zero
        head -c "$size" /dev/urandom
    } >"$file"
}

json_number() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p" | head -1; }

# A TCP port nobody listens on.
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 30000))
        ss -Hltn "sport = :$port" | grep -q . || { echo "$port"; return; }
    done
}

# serve NAME DEVICE... : one ser2net serving each device by RFC 2217 on a port of its own; the
# addresses go to $work/NAME.ports, one a line, once it listens on all of them.
serve() {
    local name=$1 port
    shift
    : >"$work/$name.yaml"
    : >"$work/$name.ports"
    for device in "$@"; do
        port=$(free_port)
        printf 'connection: &p%s\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%s\n  connector: serialdev,%s,115200n81,local\n  options:\n    chardelay: false\n' \
            "$port" "$port" "$device" >>"$work/$name.yaml"
        echo "$port" >>"$work/$name.ports"
    done
    "$ser2net" -n -c "$work/$name.yaml" -P "$work/$name.pid" >/dev/null 2>&1 &
    while read -r port; do
        until ss -Hltn "sport = :$port" | grep -q .; do sleep 0.02; done
    done <"$work/$name.ports"
}

# cli_flash PORT IMAGE: flashes one controller; its JSON goes to $work/result.json.
cli_flash() {
    "$cli" flash --port "$1" --image "$2" --json >"$work/result.json" 2>/dev/null || true
    grep -q '"ok":true' "$work/result.json" ||
        echo "failed: $(sed -n 's/.*"error":"\([^"]*\)".*/\1/p' "$work/result.json")"
}

kib=${BENCH_REMOTE_KIB:-128}
echo "== paced over rfc2217:// (ser2net on loopback) against the same controller direct, $kib KiB, two rounds"
"$sim" --pace --link "$work/fc" >/dev/null 2>&1 &
while [ ! -e "$work/fc" ]; do sleep 0.05; done
serve one "$(readlink -f "$work/fc")"
remote="rfc2217://127.0.0.1:$(head -1 "$work/one.ports")"
patch=1
for round in 1 2; do
    for how in direct remote; do
        make_image "$work/image.bin" $((kib * 1024)) "$patch"
        patch=$((patch + 1))
        if [ "$how" = direct ]; then cli_flash "$work/fc" "$work/image.bin"; else cli_flash "$remote" "$work/image.bin"; fi
        frames=$(json_number frames <"$work/result.json")
        ms=$(json_number dataMs <"$work/result.json")
        eval "${how}_ms=$ms"
        awk -v r="$round" -v h="$how" -v f="$frames" -v ms="$ms" 'BEGIN {
            printf "round %d %-6s %d frames, data phase %.2f s, %.2f ms per frame\n", r, h, f, ms / 1000, ms / f }'
    done
    awk -v d="$direct_ms" -v r="$remote_ms" 'BEGIN { printf "round efficiency over rfc2217:// against direct: %.4f\n", d / r }'
done
per_frame_ms=$(awk -v f="$frames" -v ms="$remote_ms" 'BEGIN { printf "%.3f", ms / f }')

model_kib=${BENCH_REMOTE_MODEL_KIB:-32}
echo "== write time behind a slower network (net-delay relay before ser2net), $model_kib KiB"
echo "model: data phase = frames x ($per_frame_ms ms per frame through ser2net + round trip)"
for rtt in 20 50; do
    rm -f "$work/relay.out"
    "$relay" --to "127.0.0.1:$(head -1 "$work/one.ports")" --rtt-ms "$rtt" >"$work/relay.out" 2>/dev/null &
    relay_pid=$!
    while [ ! -s "$work/relay.out" ]; do sleep 0.02; done
    make_image "$work/image.bin" $((model_kib * 1024)) "$patch"
    patch=$((patch + 1))
    cli_flash "rfc2217://127.0.0.1:$(head -1 "$work/relay.out")" "$work/image.bin"
    frames=$(json_number frames <"$work/result.json")
    ms=$(json_number dataMs <"$work/result.json")
    awk -v rtt="$rtt" -v f="$frames" -v ms="$ms" -v pf="$per_frame_ms" 'BEGIN {
        model = f * (pf + rtt)
        printf "round trip +%d ms: %d frames, data phase %.2f s, model %.2f s (measured / model %.3f)\n", rtt, f, ms / 1000, model / 1000, ms / model }'
    kill "$relay_pid"; wait "$relay_pid" 2>/dev/null || true
done

fleet_kib=${BENCH_REMOTE_FLEET_KIB:-64}
echo "== production line over four ser2net servers: 1 and 32 paced controllers, $fleet_kib KiB each"
make_image "$work/image.bin" $((fleet_kib * 1024)) 200
for n in 1 32; do
    rm -f "$work"/line*
    : >"$work/sim.out"
    "$sim" --count "$n" --pace --link "$work/line" >"$work/sim.out" 2>/dev/null &
    sim_pid=$!
    while [ "$(wc -l <"$work/sim.out")" -lt "$n" ]; do sleep 0.05; done
    mapfile -t devices <"$work/sim.out"
    ports=()
    for s in 0 1 2 3; do
        group=()
        for ((i = s; i < n; i += 4)); do group+=("${devices[$i]}"); done
        [ ${#group[@]} -gt 0 ] || continue
        serve "rack$n-$s" "${group[@]}"
        while read -r port; do ports+=(--port "rfc2217://127.0.0.1:$port"); done <"$work/rack$n-$s.ports"
    done
    /usr/bin/time -f '%e' -o "$work/time.txt" "$cli" flash "${ports[@]}" --image "$work/image.bin" \
        --json >"$work/result.json" 2>/dev/null || true
    elapsed=$(tail -1 "$work/time.txt")
    grep '"ok":true' "$work/result.json" | sed 's/.*"dataMs":\([0-9]*\).*/\1/' | sort -n |
        awk -v n="$n" -v e="$elapsed" '{ ms[NR] = $1 } END {
            printf "%2d controllers: %2d written; data phase median %.2f s, longest %.2f s; whole run %.2f s\n", n, NR, ms[int((NR + 1) / 2)] / 1000, ms[NR] / 1000, e }'
    [ "$n" = 1 ] && one_s=$elapsed
    for s in 0 1 2 3; do
        [ -f "$work/rack$n-$s.pid" ] && kill "$(cat "$work/rack$n-$s.pid")" 2>/dev/null || true
    done
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
done
awk -v one="$one_s" -v all="$elapsed" 'BEGIN { printf "32 controllers take %.3f x the time of one\n", all / one }'
