#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the demonstration program on a
# folder (the root folder unless one is given). Without a display the program runs under a
# virtual display, paints its main window into a file and prints the file's path. The demo
# has a build tree of its own (build-demo), so that the tests' tree (build) keeps its tests
# and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build-demo -DORV_TESTS=OFF -DORV_BENCH=OFF
program=build-demo/demo/orv_shell_demo
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program" "$@"
fi
shot=${ORV_DEMO_SCREENSHOT:-$PWD/build-demo/orv_shell_demo.png}
echo "No display: running the demonstration under a virtual display."
xvfb-run -a -s "-screen 0 1024x768x24" "$program" "$@" --screenshot "$shot"
echo "To see the window itself, run this command on a desktop (or with DISPLAY set)."
