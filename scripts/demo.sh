#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the demonstration: a window with
# the shell list on a folder (the home folder unless one is given). Without a display the
# folder is listed on the terminal instead. The demo has a build tree of its own
# (build-demo), so that the tests' tree (build) keeps its tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build-demo -DORV_TESTS=OFF -DORV_BENCH=OFF
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build-demo/examples/orv_shelllist "${@:-$HOME}"
fi
exec build-demo/examples/orv_listfolder "${@:-$HOME}"
