#!/usr/bin/env bash
# Builds skarnveil-maps (Release) and runs it with the given arguments.
# Without arguments it installs the example map pack into a demo game folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" >&2
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNVEIL_TESTS=OFF >/dev/null
cmake --build "$build" --target skarnveil-maps >&2
if (($# == 0)); then
  demo="$root/build/demo-game"
  mkdir -p "$demo"
  echo "Installing examples/All_In_One.zip into the demo game folder $demo" >&2
  exec "$build/skarnveil-maps" install "$root/examples/All_In_One.zip" --game-dir "$demo"
fi
exec "$build/skarnveil-maps" "$@"
