#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing; packages named
# as arguments are needed too (the sanitized tree's compiler).
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config qt6-base-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcurl4-openssl-dev libzip-dev libdeflate-dev libfreexl-dev libmediainfo0v5 zlib1g-dev
          libssl-dev libxxhash-dev fonts-dejavu-core qt6-translations-l10n xvfb openbox xdotool x11-utils imagemagick "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
