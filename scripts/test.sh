#!/usr/bin/env bash
# Builds everything with warnings on and runs every test, then does it again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then runs the fuzz targets briefly
# when clang is present. Fails when any step fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" clang libclang-rt-14-dev xvfb xauth zlib1g-dev

jobs="$(nproc)"
run_suite() {
  local name="$1"; shift
  local build="$root/build/$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$build" -G Ninja "$@"
  cmake --build "$build" -j "$jobs"
  echo "=== $name tests ==="
  (cd "$build" && ctest --output-on-failure -j "$jobs")
}

run_suite normal -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DSKARNVEIL_SANITIZE=ON -DSKARNVEIL_GUI=OFF

if command -v clang++ >/dev/null; then
  echo "=== fuzz ==="
  "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-40}"
fi
echo "All tests passed."
