#!/usr/bin/env bash
# Draws the program's pictures (chips, toolbar icons, program icon) into res/ with the drawing
# program scripts/draw_pictures.cpp. Run it after changing the drawings; the pictures are kept in
# the repository so that a build needs no drawing step.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target quorvan_draw_pictures
"$build/src/quorvan_draw_pictures" res
ls res/*.png
