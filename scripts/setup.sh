#!/usr/bin/env bash
# Installs every Debian package that building, running and testing this
# project needs.  Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  tcl8.6 tcl8.6-dev
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqcustomplot-dev
  sqlite3 libsqlite3-dev libsqlite3-tcl
  libboost1.81-dev libboost-filesystem1.81-dev libboost-thread1.81-dev
  libboost-timer1.81-dev libboost-chrono1.81-dev libboost-program-options1.81-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libusb-1.0-0-dev
  clang-14 libclang-rt-14-dev
  srecord openocd openssl python3 python3-crcmod jq sigrok-cli
  tmux xvfb xauth fonts-liberation2 xdotool python3-xlib
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
  echo "setup: all packages present"
fi
