#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then does it again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then runs the fuzz targets briefly.
# Fails when any step fails.
#
#   scripts/test.sh            the whole run (what CI runs)
#   scripts/test.sh --quick    the normal build and its tests only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" xvfb xauth zlib1g-dev desktop-file-utils appstream
if ((!quick)); then
  "$root/scripts/setup.sh" clang
  # The sanitizer runtime of whatever clang the release ships.
  clang_major="$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)"
  "$root/scripts/setup.sh" "libclang-rt-${clang_major}-dev"
fi

jobs="$(nproc)"
# CTEST_ARGS: more ctest arguments for the suite.
run_suite() {
  local name="$1"; shift
  local build="$root/build/$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$build" -G Ninja -DSKARNVEIL_WERROR=ON "$@"
  cmake --build "$build" -j "$jobs"
  echo "=== $name tests ==="
  (cd "$build" && ctest --output-on-failure -j "$jobs" ${CTEST_ARGS:-})
}

run_suite normal -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The installed tree: programs, desktop entry, icons, manual page, completions, metadata.
echo "=== installed tree ==="
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$root/build/normal" --prefix "$prefix" >/dev/null
for f in bin/skarnveil-maps bin/skarnveil-maps-window share/man/man1/skarnveil-maps.1 \
  share/icons/hicolor/{48x48,128x128,256x256}/apps/skarnveil-maps.png \
  share/icons/hicolor/scalable/apps/skarnveil-maps.svg \
  share/bash-completion/completions/skarnveil-maps share/zsh/vendor-completions/_skarnveil-maps; do
  [ -s "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
"$prefix/bin/skarnveil-maps" --version
desktop-file-validate "$prefix"/share/applications/*.desktop
appstreamcli validate --no-net "$prefix"/share/metainfo/*.metainfo.xml
if ((quick)); then
  echo "Quick tests passed."
  exit 0
fi
# The slow tests (an entry of more than 4 GiB) take minutes under the sanitizers.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 CTEST_ARGS="-LE slow" \
  run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DSKARNVEIL_SANITIZE=ON -DSKARNVEIL_GUI=OFF

echo "=== fuzz ==="
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-40}"
echo "All tests passed."
