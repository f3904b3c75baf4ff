#!/usr/bin/env bash
# Sets everything up, builds, and starts the program with its simulated readers (quorvan --demo).
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY set) it runs the tour under Xvfb instead:
# connect to the simulated reader, take a screenshot, say where it is.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
quorvan_ensure_packages
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target quorvan
program=$build/src/quorvan

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$program" --demo
fi

shot="$(cd "$build" && pwd)/quorvan-tour.png"
echo "No display: running the tour under Xvfb."
xvfb-run -a -s "-screen 0 1280x800x24" "$program" --tour "${TOUR_SECONDS:-3}" --screenshot "$shot" \
    | grep '^tour:'
echo "Screenshot of the main window: $shot"
