#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those
# already present. The one place that knows the project's system packages.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  flex bison srecord
  lua5.4
  qt6-base-dev libqscintilla2-qt6-dev fonts-dejavu-core
  xvfb xauth xdotool x11-apps netpbm
  help2man dpkg-dev file lintian desktop-file-utils libxml2-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
