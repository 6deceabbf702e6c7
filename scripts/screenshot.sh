#!/usr/bin/env bash
# Runs the installer window on a virtual X display, installs the example map pack through
# it (button, file dialog) and saves a picture of the window as docs/screenshot.png.
# The game folder comes from a throw-away Wine-style prefix whose registry names it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" xvfb xauth x11-apps netpbm xdotool >&2
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNVEIL_TESTS=OFF >/dev/null
cmake --build "$build" --target skarnveil-maps skarnveil-maps-window >&2

work="$(mktemp -d)"
pids=()
cleanup() {
  # The window first, then its display.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/wine"
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/Games/Skarnveil/Data"
# The pack as a player would have downloaded it next to the maps.
cp "$root/examples/All_In_One.zip" "$prefix/drive_c/Games/Skarnveil/Data/"
ln -s ../drive_c "$prefix/dosdevices/c:"
cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Quillmere\\Skarnveil\\1.0] 1702633000
#time=1da2e7c3a5b1f20
"AppPath"="C:\\Games\\Skarnveil\\"
REG

display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 2

(cd "$work" && WINEPREFIX="$prefix" exec "$build/skarnveil-maps") &
pids+=($!)
window="$(timeout 20 xdotool search --sync --name '^Skarnveil maps$' | head -n 1)"
sleep 1
xdotool windowfocus --sync "$window" key alt+i
dialog="$(timeout 20 xdotool search --sync --name '^Skarnveil map zipfile$' | head -n 1)"
sleep 1
# The dialog opens in the game's Data folder with the name "All_In_One" filled in.
xdotool windowfocus --sync "$dialog" key Return
for _ in $(seq 100); do
  xdotool search --name '^Skarnveil map zipfile$' >/dev/null 2>&1 || break
  sleep 0.1
done
sleep 2

mkdir -p "$root/docs"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$root/docs/screenshot.png"
echo "Saved $root/docs/screenshot.png" >&2
