#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DORV_TESTS=OFF -DORV_BENCH=OFF
exec build/examples/orv_listfolder "${@:-$HOME}"
