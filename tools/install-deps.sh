#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Lablet need.
# Does nothing when all are present; uses sudo when not root; prints the apt-get line otherwise.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-dev llvm-14 pkg-config
  libncurses-dev libcairo2-dev libpng-dev libsqlite3-dev nettle-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dosfstools mtools tmux poppler-utils man-db ghostscript
  fdisk e2fsprogs util-linux libdsk4-dev libdsk-utils
  libarchive-dev p7zip-full zstd xz-utils bzip2 zip gzip tar lintian binutils
  cups cups-client cups-bsd libcups2-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install -y --no-install-recommends ${missing[*]}"
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo="sudo"
else
  echo "Cannot install as $(id -un). Run as root:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; }; then
  echo "Installing failed. To install by hand:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
