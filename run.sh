#!/usr/bin/env bash
# Sets everything up, builds, and runs a short session of the link library against the simulated
# reader (connect, versions, single and continuous inventory).
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
quorvan_ensure_packages
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
exec ./build/tools/readersim/kestavi_demo
