#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the game need.
# Idempotent: when everything is already present, apt is not touched at all.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  libsdl2-dev
  libepoxy-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libgbm1
  libimgui-dev
  nlohmann-json3-dev
  libtomlplusplus-dev
  libsecp256k1-dev
  libssl-dev
  libboost-dev
  libngtcp2-dev libngtcp2-crypto-gnutls-dev libgnutls28-dev
  libcurl4-openssl-dev
  libstb-dev
  zlib1g-dev
  libarchive-dev
  liblz4-dev
  libqrencode-dev
  zbar-tools
  libicu-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
