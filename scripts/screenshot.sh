#!/usr/bin/env bash
# Runs the installer window on a virtual X display and saves two pictures of it:
#   docs/window-installing.png  a pack opened as from a file manager, half installed (it
#                               waits there for the password of an encrypted entry)
#   docs/window-failure.png     a damaged pack: the log and the warning box with the reason
#   docs/window-packs.png       the installed packs' view: three packs, one whose map the
#                               player changed, with the files each replaced, verified
# The game folder comes from a throw-away Wine-style prefix whose registry names it.
# SKARNVEIL_BUILD=DIR uses that build folder (default build/release); QT_SCALE_FACTOR=2
# shows the window at twice the pixels.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh" xvfb xauth x11-apps netpbm xdotool >&2
build="${SKARNVEIL_BUILD:-$root/build/release}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNVEIL_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target skarnveil-maps skarnveil-maps-window >&2

work="$(mktemp -d)"
pids=()
cleanup() {
  # The windows first, then the display.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

prefix="$work/wine"
mkdir -p "$prefix/dosdevices" "$prefix/drive_c/Program Files (x86)/Quillmere/Skarnveil/Data"
ln -s ../drive_c "$prefix/dosdevices/c:"
cat >"$prefix/system.reg" <<'REG'
WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Wow6432Node\\Quillmere\\Skarnveil\\1.0] 1702633000
#time=1da2e7c3a5b1f20
"AppPath"="C:\\Program Files (x86)\\Quillmere\\Skarnveil\\"
REG

# A pack of forty maps whose thirtieth is encrypted: the installation stops there and asks.
downloads="$work/Downloads"
mkdir -p "$downloads" "$work/pack"
(
  cd "$work/pack"
  for i in $(seq -w 1 20); do echo "map $i" >"region$i.txt"; done
  for i in $(seq -w 1 20); do head -c 20000 /dev/urandom >"world$i.dat"; done
  zip -q "$downloads/Summer_Maps.zip" region*.txt world0*.dat
  zip -q -P secret "$downloads/Summer_Maps.zip" world10.dat
  zip -q "$downloads/Summer_Maps.zip" world1[1-9].dat world20.dat
)
head -c 3000 /dev/urandom >"$downloads/Damaged_Maps.zip"

display=":$((100 + RANDOM % 400))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 2

# The window among the program's windows of that title: the widest one.
main_window() {
  local best="" best_width=0 id width
  for id in $(xdotool search --name '^Skarnveil maps$' 2>/dev/null); do
    width="$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')"
    if ((width > best_width)); then best="$id"; best_width="$width"; fi
  done
  echo "$best"
}
# Waits until count windows titled "Skarnveil maps" are shown (the window and its boxes).
wait_windows() {
  for _ in $(seq 200); do
    (($(xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l) >= $2)) && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$1'" >&2
  return 1
}
save() {
  xwd -silent "$@" | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
  echo "Saved $shot" >&2
}

mkdir -p "$root/docs"
export HOME="$work" XDG_CONFIG_HOME="$work/config" WINEPREFIX="$prefix"

# 1. Opened with a pack: confirm, then it installs until the encrypted map's password.
(cd "$work" && exec "$build/skarnveil-maps" "$downloads/Summer_Maps.zip") &
pids+=($!)
wait_windows '^Skarnveil maps$' 2
sleep 0.5
xdotool key Return # the confirmation
wait_windows '^Skarnveil maps$' 2
sleep 1
window="$(main_window)"
# The password box to the screen's right edge, out of the window's way.
for id in $(xdotool search --onlyvisible --name '^Skarnveil maps$'); do
  [ "$id" = "$window" ] || xdotool windowmove "$id" 1250 50
done
sleep 0.5
shot="$root/docs/window-installing.png" save -id "$window"
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'

# 2. A damaged pack: the log says why, and so does the warning box over the window.
(cd "$work" && exec "$build/skarnveil-maps" "$downloads/Damaged_Maps.zip") &
pids+=($!)
wait_windows '^Skarnveil maps$' 2
sleep 0.5
xdotool key Return
sleep 1
wait_windows '^Skarnveil maps$' 2
sleep 2
window="$(main_window)"
box="$(xdotool search --onlyvisible --name '^Skarnveil maps$' | grep -vx "$window" | head -n 1)"
# The box is painted into its own window: put its picture over the window's.
eval "$(xdotool getwindowgeometry --shell "$box")"
box_x="$X" box_y="$Y"
eval "$(xdotool getwindowgeometry --shell "$window")"
xwd -silent -id "$box" | xwdtopnm 2>/dev/null >"$work/box.ppm"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null |
  pnmpaste "$work/box.ppm" "$((box_x - X))" "$((box_y - Y))" |
  pnmtopng >"$root/docs/window-failure.png"
echo "Saved $root/docs/window-failure.png" >&2

# 3. The packs view: three packs installed from the command line, the second replacing
# the game's own Readme.txt and the third a map of the first; a map then edited by hand.
data="$prefix/drive_c/Program Files (x86)/Quillmere/Skarnveil/Data"
mkdir -p "$data/data" "$work/packs"
echo "the game's readme" >"$data/data/Readme.txt"
(
  cd "$work/packs"
  echo "frost" >frostmere.txt; echo "marsh" >lowmarsh.txt; head -c 5000 /dev/urandom >IronVale.DAT
  zip -q "$downloads/Winter_Maps.zip" frostmere.txt lowmarsh.txt IronVale.DAT
  echo "read me" >README.TXT; echo "hills" >hills.txt
  zip -q "$downloads/Readme_Pack.zip" README.TXT hills.txt
  echo "frost, again" >frostmere.txt
  zip -q "$downloads/Frost_Update.zip" frostmere.txt
)
for pack in Winter_Maps Readme_Pack Frost_Update; do
  "$build/skarnveil-maps" install "$downloads/$pack.zip" --wine-prefix "$prefix" >/dev/null
done
echo "edited" >>"$data/data/lowmarsh.txt"
(cd "$work" && exec "$build/skarnveil-maps") &
pids+=($!)
wait_windows '^Skarnveil maps$' 1
sleep 1
window="$(main_window)"
# The "Installed packs" button, at the window's lower left corner.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove "$((X + 45))" "$((Y + HEIGHT - 27))" click 1
wait_windows '^Installed packs$' 1
sleep 0.5
packs="$(xdotool search --onlyvisible --name '^Installed packs$' | head -n 1)"
# The oldest pack (its map was edited), its third line, then Verify.
eval "$(xdotool getwindowgeometry --shell "$packs")"
xdotool mousemove "$((X + 60))" "$((Y + 67))" click 1
sleep 0.3
xdotool key alt+v
sleep 1
shot="$root/docs/window-packs.png" save -id "$packs"
