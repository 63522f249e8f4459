#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Quick and silent when everything is already there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  fonts-wqy-microhei
  xvfb xauth xdotool imagemagick openbox x11-utils
  at-spi2-core python3-pyatspi dbus-daemon dbus-bin
  desktop-file-utils appstream dpkg-dev file lintian man-db
  libtiff-dev libpng-dev libjpeg62-turbo-dev libtiff-tools
  graphicsmagick netpbm ffmpeg python3-pil
  libaravis-dev aravis-tools libusb-1.0-0-dev
  qt6-multimedia-dev gstreamer1.0-plugins-good
  libssl-dev
  libcfitsio-dev libraw-dev python3-numpy python3-tifffile python3-astropy
  libopencv-calib3d-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
