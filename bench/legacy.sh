#!/usr/bin/env bash
# Extraction throughput of the old methods: shrink (1), reduce with factors 1 to 4 (2-5) and
# implode (6), by skarnveil-maps and by the peers that read them (Info-ZIP unzip and 7-Zip
# read shrink and implode; none reads reduce). Several rounds, the tools in turn within each
# round, into a tmpfs folder; prints each tool's median wall time, throughput and its time
# as a multiple of ours.
#
#   bench/legacy.sh [COPIES] [ROUNDS]     (defaults 150 and 5)
#
# No common tool writes these methods, so each method's archive is made from the entries of
# tests/fixtures/legacy: their compressed records are copied COPIES times under new names
# into one archive (no recompression), so one run decodes many megabytes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
copies="${1:-150}"
rounds="${2:-5}"
work="${WORK:-/tmp/skarnveil-legacy-bench}"

need=()
command -v unzip >/dev/null || need+=(unzip)
command -v 7zz >/dev/null || need+=(7zip)
command -v python3 >/dev/null || need+=(python3)
command -v bc >/dev/null || need+=(bc)
if [ "${#need[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

build="$root/build/bench-legacy"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNVEIL_TESTS=OFF \
  -DSKARNVEIL_GUI=OFF >/dev/null
cmake --build "$build" --target skarnveil-maps >/dev/null
ours="$build/skarnveil-maps"

# --- Archives: one per method, fixture records repeated --------------------------------
mkdir -p "$work"
python3 - "$root/tests/fixtures/legacy" "$work" "$copies" <<'PY'
import glob, os, struct, sys
src, out, copies = sys.argv[1], sys.argv[2], int(sys.argv[3])
groups = {}
for path in sorted(glob.glob(os.path.join(src, "*.zip"))):
    b = open(path, "rb").read()
    end = b.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", b, end + 10)
    at, = struct.unpack_from("<I", b, end + 16)
    for i in range(count):
        central = b[at:at + 46]
        flags, method = struct.unpack_from("<HH", central, 8)
        csize, = struct.unpack_from("<I", central, 20)
        nl, el, cl = struct.unpack_from("<HHH", central, 28)
        local, = struct.unpack_from("<I", central, 42)
        name = b[at + 46:at + 46 + nl]
        at += 46 + nl + el + cl
        if not 1 <= method <= 6 or flags & 9 or name.endswith(b"/"):
            continue
        lnl, lel = struct.unpack_from("<HH", b, local + 26)
        data = b[local + 30 + lnl + lel:local + 30 + lnl + lel + csize]
        tag = os.path.basename(path)[:-4].encode()
        groups.setdefault(method, []).append((central, b[local:local + 30], tag + b"_" + name, data))
labels = {1: "shrink", 2: "reduce1", 3: "reduce2", 4: "reduce3", 5: "reduce4", 6: "implode"}
for method, entries in groups.items():
    body, directory, n = bytearray(), bytearray(), 0
    for copy in range(copies):
        for central, local, name, data in entries:
            # ASCII names, so that every tool names the files alike.
            name = b"c%03d/" % copy + bytes(c if 32 < c < 127 and c != 47 else 95 for c in name)
            offset = len(body)
            lh = bytearray(local)
            struct.pack_into("<HH", lh, 26, len(name), 0)
            body += lh + name + data
            ch = bytearray(central)
            struct.pack_into("<HHH", ch, 28, len(name), 0, 0)
            struct.pack_into("<I", ch, 42, offset)
            directory += ch + name
            n += 1
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(directory), len(body), 0)
    open(os.path.join(out, labels[method] + ".zip"), "wb").write(body + directory + end)
PY

# --- Runs -------------------------------------------------------------------------------
tmpfs=/dev/shm
[ -d "$tmpfs" ] && [ -w "$tmpfs" ] || tmpfs="$work"
target="$tmpfs/skarnveil-legacy-target"
run_tool() { # run_tool TOOL ARCHIVE
  case "$1" in
  skarnveil-maps) "$ours" extract "$2" -d "$target" --restore-paths >/dev/null ;;
  unzip) unzip -o -q "$2" -d "$target" ;;
  7zz) 7zz x -y -bd -o"$target" "$2" >/dev/null ;;
  esac
}
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

printf '%-9s %-15s %10s %10s %9s\n' method tool "median s" "MB/s" "vs ours"
for label in shrink implode reduce1 reduce2 reduce3 reduce4; do
  archive="$work/$label.zip"
  [ -f "$archive" ] || continue
  names=(skarnveil-maps)
  case "$label" in shrink | implode) names+=(unzip 7zz) ;; esac
  # Our output must match the peers' files (and extract at all) before timing counts.
  rm -rf "$target" "$target.check" && mkdir -p "$target" "$target.check"
  run_tool skarnveil-maps "$archive"
  if [ "${#names[@]}" -gt 1 ]; then
    unzip -o -q "$archive" -d "$target.check"
    diff -r -q "$target" "$target.check" >/dev/null || { echo "$label: output differs from unzip" >&2; exit 1; }
  fi
  bytes=$(du -sb "$target" | cut -f1)
  rm -rf "$target.check"
  declare -A times=()
  for ((r = 1; r <= rounds; r++)); do
    for name in "${names[@]}"; do
      rm -rf "$target" && mkdir -p "$target"
      start=$(date +%s.%N)
      run_tool "$name" "$archive"
      end=$(date +%s.%N)
      times[$name]+="$(echo "$end - $start" | bc) "
    done
  done
  ours_median=$(echo "${times[skarnveil-maps]}" | median)
  for name in "${names[@]}"; do
    m=$(echo "${times[$name]}" | median)
    printf '%-9s %-15s %10.3f %10.1f %8.2fx\n' "$label" "$name" "$m" \
      "$(echo "$bytes / 1048576 / $m" | bc -l)" "$(echo "$m / $ours_median" | bc -l)"
  done
  unset times
done
rm -rf "$target"
