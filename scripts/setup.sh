#!/usr/bin/env bash
# Installs every Debian package that building, running and testing this
# project needs.  Safe to run again: only missing packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  tcl8.6 tcl8.6-dev
  qtbase5-dev qtbase5-dev-tools libqt5network5 libqcustomplot-dev
  libqt5sql5-sqlite qttranslations5-l10n crudini
  sqlite3 libsqlite3-dev libsqlite3-tcl
  libboost1.81-dev libboost-filesystem1.81-dev libboost-thread1.81-dev
  libboost-timer1.81-dev libboost-chrono1.81-dev libboost-program-options1.81-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libusb-1.0-0-dev libudev-dev
  clang-14 libclang-rt-14-dev
  srecord openocd openssl python3 python3-crcmod jq sigrok-cli
  python3-numpy python3-scipy
  tmux xvfb xauth fonts-liberation2 xdotool python3-xlib socat
  tango-icon-theme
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
  # Debian 12's python3-scipy pulls in python3-pythran, which depends on the
  # default Boost headers (libboost-dev, 1.74) that conflict with the 1.81
  # ones above.  A local stand-in libboost-dev that depends on
  # libboost1.81-dev satisfies it, so scipy is installed after the rest.
  rest=()
  scipy=()
  for p in "${missing[@]}"; do
    if [[ "$p" == python3-scipy ]]; then scipy=("$p"); else rest+=("$p"); fi
  done
  if ((${#rest[@]})); then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${rest[@]}"
  fi
  if ((${#scipy[@]})); then
    if ! dpkg-query -W -f='${Status}' libboost-dev 2>/dev/null | grep -q "install ok installed"; then
      tmp="$(mktemp -d)"
      mkdir -p "$tmp/pkg/DEBIAN"
      printf '%s\n' "Package: libboost-dev" "Version: 1.81.0.0local1" "Architecture: all" \
        "Maintainer: setup.sh <root@localhost>" "Depends: libboost1.81-dev" "Section: libdevel" \
        "Priority: optional" "Description: stand-in for the default Boost headers, pointing at 1.81" \
        >"$tmp/pkg/DEBIAN/control"
      dpkg-deb --root-owner-group --build "$tmp/pkg" "$tmp/libboost-dev.deb" >/dev/null
      $SUDO dpkg -i "$tmp/libboost-dev.deb"
      rm -rf "$tmp"
    fi
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${scipy[@]}"
  fi
else
  echo "setup: all packages present"
fi
