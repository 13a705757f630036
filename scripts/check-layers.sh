#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The order, from the
# bottom up: the platform's wings system, runtime, controls and shell; the foundation
# (foundation/, themes/, settings/, compression/, containers/); shell/; views/; dialogs/;
# demo/. Tests, benchmarks, fuzz targets and examples may include anything.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

rank() {
  case $1 in
    platform/system/*) echo 0 ;;
    platform/runtime/*) echo 1 ;;
    platform/controls/*) echo 2 ;;
    platform/shell/*) echo 3 ;;
    platform/*) echo bad ;;
    foundation/* | themes/* | settings/* | compression/* | containers/*) echo 4 ;;
    shell/*) echo 5 ;;
    views/*) echo 6 ;;
    dialogs/*) echo 7 ;;
    demo/*) echo 8 ;;
    *) echo free ;;
  esac
}

failures=0
while IFS= read -r -d '' file; do
  own=$(rank "$file")
  [ "$own" = free ] && continue
  if [ "$own" = bad ]; then
    echo "$file: platform sources live in one of the wings system/, runtime/, controls/, shell/"
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r line; do
    header=${line#*\"}
    header=${header%%\"*}
    target=$(rank "$header")
    case $target in free) continue ;; bad) target=99 ;; esac
    if [ "$target" -gt "$own" ]; then
      echo "$file: includes $header, which is in a layer above it"
      failures=$((failures + 1))
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find platform foundation themes settings compression containers shell views dialogs demo \
           -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)

if [ "$failures" -gt 0 ]; then
  echo "$failures upward include(s)"
  exit 1
fi
echo "layers: no upward include"
