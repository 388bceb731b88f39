#!/usr/bin/env bash
# Installs what is needed, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
cd build/release
exec ./zendrel "$@"
