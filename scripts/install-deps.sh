#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Kwillo
# needs. Skips what is installed; runs `apt-get update` once when something is
# missing; uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  qt6-base-dev qt6-translations-l10n libgl-dev libxkbcommon-dev
  libsqlite3-dev libssl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  nlohmann-json3-dev libcpp-httplib-dev qtkeychain-qt6-dev
  libsodium-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev time
  fonts-noto-cjk fonts-noto-color-emoji
  ca-certificates openssl
  dbus dbus-daemon gnome-keyring
  python3 python3-docx
  clang-14 libclang-rt-14-dev
  libreoffice-writer-nogui
  chromium
  # The start benchmark times the program on a real X server.
  xvfb
)
# The browser test drives chromium through playwright-core, which its test
# fixture installs with npm; a Node.js from elsewhere (20 or later) serves too.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
