#!/usr/bin/env bash
# Installs what is needed, builds the station and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZD_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)"

# The station is a window: it needs a display (or a Qt platform chosen by hand).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat >&2 <<'MSG'
start-station: no display (DISPLAY and WAYLAND_DISPLAY are not set). The station is built
in build/release. To start it:
  - on a desktop, run this script from a terminal of the desktop session, or set DISPLAY
    to the X server to use (for example DISPLAY=:0);
  - on a machine without a screen, run it under a virtual X server:
      xvfb-run -a -s "-screen 0 1920x1080x24" bash tools/start-station.sh
MSG
  exit 2
fi
cd build/release
exec ./zendrel "$@"
