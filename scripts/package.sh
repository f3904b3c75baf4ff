#!/usr/bin/env bash
# Builds the Debian package: build-package/quorvan_<version>_<arch>.deb. It holds quorvan,
# quorvan-cli, libkestavi.so with its header, the desktop entry and the icon; its dependencies
# are worked out from the programs' libraries. Install it with: sudo apt install ./quorvan_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
quorvan_ensure_packages
dir=${BUILD_DIR:-build-package}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# Only the installed targets are built; the tests and benchmarks are left out.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUORVAN_BENCH=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" --target quorvan quorvan-cli kestavi
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/quorvan_*.deb
