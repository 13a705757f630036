#!/usr/bin/env bash
# The README's example is examples/readme.cpp (less its opening comment), so that the
# example a reader copies is one the build compiles.
# Usage: scripts/check-readme-example.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
readme=$(awk '/^```cpp$/ {inside = 1; next} /^```$/ && inside {exit} inside' README.md)
example=$(grep -v '^// ' examples/readme.cpp)
if [ "$readme" != "$example" ]; then
  echo "README.md's example differs from examples/readme.cpp:"
  diff <(printf '%s\n' "$readme") <(printf '%s\n' "$example") || true
  exit 1
fi
echo "readme: the example is examples/readme.cpp"
