#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, then builds the Debian
# package and checks it installed, then runs the tests again under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then the fuzz targets briefly.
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
  # The package's build and its checks: xprop and xwininfo (x11-utils) read the window's class.
  "$root/scripts/setup.sh" clang debhelper dpkg-dev lintian man-db x11-utils
  # The sanitizer runtime of whatever clang the release ships.
  clang_major="$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)"
  "$root/scripts/setup.sh" "libclang-rt-${clang_major}-dev"
fi

jobs="$(nproc)"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Temporary folders, and what the package step installed (the package, the libraries it
# pulled in): the machine is left as it was whatever happens.
temps=()
packages_before=""
installed_since() {
  comm -13 <(echo "$packages_before") <(dpkg-query -W -f='${Package}\n' | sort)
}
cleanup() {
  if [ -n "$packages_before" ]; then
    local extra
    extra="$(installed_since)"
    if [ -n "$extra" ]; then
      echo "=== removing what the package step installed: $(echo $extra) ==="
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq $extra >/dev/null || true
    fi
  fi
  ((${#temps[@]} == 0)) || rm -rf "${temps[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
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
temps+=("$prefix")
cmake --install "$root/build/normal" --prefix "$prefix" >/dev/null
for f in bin/skarnveil-maps bin/skarnveil-maps-window share/man/man1/skarnveil-maps.1 \
  share/man/man1/skarnveil-maps-window.1 \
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

# The Debian package, built from a copy of the tree as it would be committed (tracked and
# new files), without its tests (the suite has just run), then installed and checked.
echo "=== Debian package ==="
if dpkg-query -W -f='${Status}' skarnveil-maps 2>/dev/null | grep -q "ok installed"; then
  echo "skarnveil-maps is installed on this machine; remove it first (apt-get remove" \
    "skarnveil-maps): this step installs and removes its own" >&2
  exit 1
fi
work="$(mktemp -d)"
temps+=("$work")
mkdir "$work/src"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  (cd "$root" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$root" --null -T - -cf - | tar -C "$work/src" -xf -
start=$SECONDS
if ! (cd "$work/src" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" dpkg-buildpackage -b -us -uc) \
  >"$work/build.log" 2>&1; then
  tail -n 60 "$work/build.log" >&2
  echo "dpkg-buildpackage failed (log above)" >&2
  exit 1
fi
echo "package built in $((SECONDS - start)) s"
version="$(cd "$work/src" && dpkg-parsechangelog -S Version)"
deb="$work/skarnveil-maps_${version}_$(dpkg --print-architecture).deb"
dbgsym="$work/skarnveil-maps-dbgsym_${version}_$(dpkg --print-architecture).deb"
[ -s "$deb" ] && [ -s "$dbgsym" ] || { echo "no $deb or no $dbgsym" >&2; exit 1; }
# Errors and warnings fail; the info tags are shown. Its temporary files stay in $work.
mkdir "$work/tmp"
TMPDIR="$work/tmp" lintian --fail-on error,warning --display-info "$deb" "$dbgsym" 2>&1 |
  { grep -v '^running with root privileges' || true; }
packages_before="$(dpkg-query -W -f='${Package}\n' | sort)"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
[ "$(/usr/bin/skarnveil-maps --version)" = "skarnveil-maps $version" ] ||
  { echo "/usr/bin/skarnveil-maps --version is not $version" >&2; exit 1; }
/usr/bin/skarnveil-maps test --quiet "$root/examples/All_In_One.zip"
for page in skarnveil-maps skarnveil-maps-window; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] ||
    { echo "man does not find $page(1)" >&2; exit 1; }
  text="$(man "$page" 2>/dev/null)"
  grep -Eq "^ *$page +- " <<<"$text" || { echo "man $page shows no page of it" >&2; exit 1; }
  zgrep -q "^\.TH .*\"skarnveil-maps $version\"" "/usr/share/man/man1/$page.1.gz" ||
    { echo "$page(1) does not name version $version" >&2; exit 1; }
done
app_id=org.skarnveilmaps.Installer
for f in /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
  /usr/share/icons/hicolor/{48x48,128x128,256x256}/apps/skarnveil-maps.png \
  /usr/share/icons/hicolor/scalable/apps/skarnveil-maps.svg; do
  [ -s "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/$app_id.desktop
# The desktop's trigger has made the entry an application for zip archives.
grep -q "^application/zip=.*$app_id.desktop" /usr/share/applications/mimeinfo.cache ||
  { echo "the desktop entry is not in mimeinfo.cache for application/zip" >&2; exit 1; }
# Without a display the window says so (its libraries are loaded by then); with one, the
# launcher starts it from /usr/bin and its X11 class is the entry's StartupWMClass.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/skarnveil-maps-window \
  2>"$work/nodisplay.txt" || status=$?
((status == 2)) && grep -q "no display" "$work/nodisplay.txt" ||
  { echo "skarnveil-maps-window without a display: status $status" >&2; exit 1; }
wm_class="$(sed -n 's/^StartupWMClass=//p' /usr/share/applications/$app_id.desktop)"
mkdir "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  WM_CLASS="$wm_class" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  /usr/bin/skarnveil-maps 2>/dev/null & window=$!
  for _ in $(seq 100); do
    id="$(xwininfo -root -tree |
      sed -n "s/^ *\(0x[0-9a-f]*\) .*: (\"skarnveil-maps-window\" .*/\1/p" | head -n 1)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] && class="$(xprop -id "$id" WM_CLASS |
    sed -n "s/^WM_CLASS(STRING) = \"[^\"]*\", \"\(.*\)\"$/\1/p")"
  kill "$window"; wait "$window" 2>/dev/null
  [ -n "$id" ] || { echo "the window did not open" >&2; exit 1; }
  [ "$class" = "$WM_CLASS" ] || { echo "window class \"$class\", StartupWMClass \"$WM_CLASS\"" >&2; exit 1; }'
installed_files="$(dpkg-query -L skarnveil-maps)"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq skarnveil-maps \
  >"$work/remove.log" 2>&1 || { cat "$work/remove.log" >&2; exit 1; }
left=()
while IFS= read -r f; do
  [ -d "$f" ] || [ ! -e "$f" ] || left+=("$f")
done <<<"$installed_files"
((${#left[@]} == 0)) || { echo "apt-get remove left files behind: ${left[*]}" >&2; exit 1; }
state="$(dpkg-query -W -f='${db:Status-Status}' skarnveil-maps 2>/dev/null || true)"
[ -z "$state" ] || [ "$state" = not-installed ] ||
  { echo "apt-get remove left the package $state" >&2; exit 1; }
! grep -q "$app_id.desktop" /usr/share/applications/mimeinfo.cache ||
  { echo "apt-get remove left the desktop entry in mimeinfo.cache" >&2; exit 1; }
echo "package installed, checked and removed"
# The slow tests (an entry of more than 4 GiB) take minutes under the sanitizers.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 CTEST_ARGS="-LE slow" \
  run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DSKARNVEIL_SANITIZE=ON -DSKARNVEIL_GUI=OFF

# The decoding workers, the install's pool and its cancel watch under ThreadSanitizer; a
# report fails the test that ran into it (the program's too: its tests see the status).
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/tests/thread-sanitizer.supp" \
  CTEST_ARGS="-LE slow" \
  run_suite thread-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKARNVEIL_THREAD_SANITIZE=ON \
  -DSKARNVEIL_GUI=OFF

echo "=== fuzz ==="
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-40}"
echo "All tests passed."
