#!/usr/bin/env bash
# Times full extraction of one zip archive by skarnveil-maps and by peer tools (Info-ZIP
# unzip, bsdtar, 7-Zip), in the same run, into a tmpfs folder. Several rounds, the tools
# in turn within each round; prints each tool's median wall time and its ratio to ours.
#
#   bench/extract.sh [ROUNDS]         (default 5)
#
# The corpus (about 150 MB of text and binaries from this system, plus many small files)
# is built once under $WORK (default /tmp/skarnveil-extract-bench) from sorted file lists,
# so it is the same on the same system, and zipped with Info-ZIP zip -6.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-5}"
work="${WORK:-/tmp/skarnveil-extract-bench}"

need=()
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null || need+=(unzip)
command -v bsdtar >/dev/null || need+=(libarchive-tools)
command -v 7zz >/dev/null || need+=(7zip)
if [ "${#need[@]}" -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && $sudo apt-get install -y -qq "${need[@]}" >/dev/null
fi

build="$root/build/bench-extract"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNVEIL_TESTS=OFF \
  -DSKARNVEIL_GUI=OFF >/dev/null
cmake --build "$build" --target skarnveil-maps >/dev/null
ours="$build/skarnveil-maps"

# --- Corpus -----------------------------------------------------------------------------
archive="$work/corpus.zip"
if [ ! -f "$archive" ]; then
  rm -rf "$work/corpus"
  mkdir -p "$work/corpus/text" "$work/corpus/bin" "$work/corpus/small"
  copy_until() { # copy_until DEST LIMIT_BYTES < file list
    local dest="$1" limit="$2" total=0 f size
    while IFS= read -r f; do
      size=$(stat -c %s "$f" 2>/dev/null || echo 0)
      [ "$size" -gt 0 ] || continue
      [ $((total + size)) -le "$limit" ] || continue
      mkdir -p "$dest/$(dirname "${f#/}")"
      cp "$f" "$dest/${f#/}" 2>/dev/null || continue
      total=$((total + size))
    done
  }
  # Text: documentation, headers, scripts (70 MB).
  find /usr/share/doc /usr/include /usr/share/perl* /usr/lib/python3* -type f \
    \( -name '*.h' -o -name '*.txt' -o -name '*.py' -o -name '*.pm' -o -name '*.html' \
       -o -name 'copyright' -o -name '*.md' \) -size -4M 2>/dev/null | LC_ALL=C sort |
    copy_until "$work/corpus/text" $((70 << 20))
  # Binaries: shared libraries and programs (70 MB).
  find /usr/lib/x86_64-linux-gnu /usr/bin -type f -size +16k -size -16M 2>/dev/null |
    LC_ALL=C sort | copy_until "$work/corpus/bin" $((70 << 20))
  # Many small files: 5000 of 0.1 to 4 KB, like map text files.
  awk 'BEGIN { srand(7); for (i = 0; i < 5000; i++) { f = sprintf("'"$work"'/corpus/small/map%04d.txt", i);
       n = 100 + int(rand() * 4000); s = "";
       while (length(s) < n) s = s sprintf("tile %d %d forest river %d\n", int(rand()*64), int(rand()*64), i);
       printf "%s", substr(s, 1, n) > f; close(f) } }'
  (cd "$work" && zip -6 -r -q corpus.zip corpus)
fi
echo "corpus: $(du -sb "$work/corpus" | cut -f1) bytes in $(find "$work/corpus" -type f | wc -l) files;" \
  "archive: $(stat -c %s "$archive") bytes"

# --- Runs -------------------------------------------------------------------------------
tmpfs=/dev/shm
[ -d "$tmpfs" ] && [ -w "$tmpfs" ] || tmpfs="$work"
target="$tmpfs/skarnveil-extract-target"
names=(skarnveil-maps unzip bsdtar 7zz)
run_tool() {
  case "$1" in
  skarnveil-maps) "$ours" extract "$archive" -d "$target" --restore-paths >/dev/null ;;
  unzip) unzip -o -q "$archive" -d "$target" ;;
  bsdtar) bsdtar -xf "$archive" -C "$target" ;;
  7zz) 7zz x -y -bd -o"$target" "$archive" >/dev/null ;;
  esac
}

# Our output must be the same files as unzip's before any timing counts.
rm -rf "$target" "$target.check" && mkdir -p "$target" "$target.check"
run_tool skarnveil-maps
unzip -o -q "$archive" -d "$target.check"
diff -r -q "$target" "$target.check" >/dev/null || { echo "extraction differs from unzip" >&2; exit 1; }
rm -rf "$target.check"

declare -A times
for ((r = 1; r <= rounds; r++)); do
  for name in "${names[@]}"; do
    rm -rf "$target" && mkdir -p "$target" && sync
    start=$(date +%s.%N)
    run_tool "$name"
    end=$(date +%s.%N)
    times[$name]+="$(echo "$end - $start" | bc) "
  done
done
rm -rf "$target"

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ours_median=$(echo "${times[skarnveil-maps]}" | median)
printf '%-16s %12s %12s\n' tool "median (s)" "vs ours"
for name in "${names[@]}"; do
  m=$(echo "${times[$name]}" | median)
  printf '%-16s %12.3f %11.2fx\n' "$name" "$m" "$(echo "$m / $ours_median" | bc -l)"
done
