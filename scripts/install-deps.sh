#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the game need.
# Idempotent: when everything is already present, apt is not touched at all.
# With package names as arguments it installs just those (make fuzz's compiler).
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
  libstb-dev libpng-dev libjpeg62-turbo-dev
  zlib1g-dev
  libarchive-dev
  liblz4-dev
  libqrencode-dev
  zbar-tools
  libicu-dev
  libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  nodejs
)
only_named=0
if [ $# -gt 0 ]; then
  PACKAGES=("$@")
  only_named=1
fi

# The gift-wrap interop test's second implementation (nostr-tools), pinned by
# its lock file; installed once here so the tests run offline.
install_test_node_modules() {
  local dir
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/nostr/interop"
  if [ ! -f "$dir/node_modules/nostr-tools/package.json" ]; then
    # Debian's nodejs comes without npm; some other builds of node bring their own.
    if ! command -v npm >/dev/null; then
      local sudo=""
      if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
      $sudo apt-get install -y --no-install-recommends npm
    fi
    echo "install-deps: npm ci in tests/nostr/interop"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$only_named" = 0 ]; then install_test_node_modules; fi
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
if [ "$only_named" = 0 ]; then install_test_node_modules; fi
