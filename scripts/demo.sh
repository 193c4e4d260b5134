#!/usr/bin/env bash
# The whole road on one machine: a simulated flight controller on a pseudo-terminal, a local
# firmware service with a demo catalogue, and the program from its run directory. Without a
# display the same road runs through upgrader-cli and the window is rendered to a picture.
set -euo pipefail
build_dir=$(cd "${1:-build}" && pwd)
run_dir="$build_dir/bin"
helpers="$build_dir/helpers"
demo_dir="$build_dir/demo"
device_id=00112233445566778899aabbccddeeff
service_port=8765 # the build's default service address is http://127.0.0.1:8765

rm -rf "$demo_dir"
mkdir -p "$demo_dir"
"$helpers/demo-kit" catalog "$demo_dir/catalog" "$device_id"

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap cleanup EXIT

"$helpers/fw-service" --catalog "$demo_dir/catalog" --port "$service_port" \
    --log "$demo_dir/service.log" >"$demo_dir/service.out" 2>&1 &
pids+=($!)
"$helpers/fc-sim" --link "$demo_dir/fc0" --type 23 --fw-version 1.3.2 --device-id "$device_id" \
    --pace --flash-out "$demo_dir/flashed.bin" --report "$demo_dir/flash-report.json" \
    >"$demo_dir/fc-sim.out" 2>"$demo_dir/fc-sim.log" &
pids+=($!)

for _ in $(seq 50); do
    [ -e "$demo_dir/fc0" ] && [ -s "$demo_dir/service.out" ] && break
    sleep 0.1
done
if ! grep -q "^http://" "$demo_dir/service.out"; then
    echo "make demo: the local firmware service could not start on port $service_port:" >&2
    cat "$demo_dir/service.out" >&2
    echo "Is another demo still running? Stop it and try again." >&2
    exit 1
fi

echo "Simulated flight controller: $demo_dir/fc0 (type 23, firmware 1.3.2, id $device_id)"
echo "Local firmware service:      http://127.0.0.1:$service_port (requests logged to $demo_dir/service.log)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo
    echo "In the window: pick $demo_dir/fc0 in the port list, press Open port, choose a"
    echo "firmware type and channel, press Get firmware, then Upgrade. Close the window to end."
    (cd "$run_dir" && UPGRADER_EXTRA_PORTS="$demo_dir/fc0" ./upgrader)
    echo
    echo "Requests the service saw:"
    cat "$demo_dir/service.log"
    exit 0
fi

echo
echo "make demo: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window"
echo "cannot be shown. Running the same road through upgrader-cli instead; from a desktop"
echo "session (or under xvfb-run -a make demo) the window opens."
echo
cli="$run_dir/upgrader-cli"
echo "\$ upgrader-cli info --port $demo_dir/fc0"
"$cli" info --port "$demo_dir/fc0"
echo
echo "\$ upgrader-cli history --port $demo_dir/fc0"
"$cli" history --port "$demo_dir/fc0"
echo
echo "\$ upgrader-cli flash --port $demo_dir/fc0 --fid 23 --channel stable"
"$cli" flash --port "$demo_dir/fc0" --fid 23 --channel stable
echo
echo "\$ upgrader-cli info --port $demo_dir/fc0"
"$cli" info --port "$demo_dir/fc0"
echo
echo "Requests the service saw:"
cat "$demo_dir/service.log"

(cd "$run_dir" && QT_QPA_PLATFORM=offscreen "$helpers/screenshots" --window "$build_dir/demo.png") 2>/dev/null
echo
echo "The window, rendered headless: $build_dir/demo.png"
