#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the demonstration: a window with
# the shell list on a folder (the home folder unless one is given). Without a display the
# folder is listed on the terminal instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DORV_TESTS=OFF -DORV_BENCH=OFF
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/examples/orv_shelllist "${@:-$HOME}"
fi
exec build/examples/orv_listfolder "${@:-$HOME}"
