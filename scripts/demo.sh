#!/usr/bin/env bash
# Runs the program from its run directory, the way an operator starts it.
set -euo pipefail
build_dir=${1:-build}
run_dir="$(cd "$build_dir/bin" && pwd)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "make demo: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot be shown." >&2
    echo "Run it from a desktop session, or under a virtual X server: xvfb-run -a make demo" >&2
    exit 1
fi

cd "$run_dir"
exec ./upgrader
