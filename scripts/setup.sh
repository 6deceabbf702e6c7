#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/setup.sh [extra package ...]
set -euo pipefail

# The libraries of the newer compression methods and of AES decryption. zip, unzip, 7zz
# (package 7zip), bsdtar (libarchive-tools), python3, bzip2, xz and zstd make and judge
# archives and streams in the tests; tmux shows the progress bar as a multiplexer draws it.
# debian/control's Build-Depends lists the same.
packages=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev fonts-liberation
          libbz2-dev liblzma-dev libzstd-dev libssl-dev zip unzip 7zip libarchive-tools python3
          bzip2 xz-utils zstd tmux "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
