#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again: it only calls
# apt-get when something is missing.
set -euo pipefail

paketler=(
  clang lld cmake ninja-build ccache pkgconf
  libboost1.81-dev libboost-url1.81-dev libboost-json1.81-dev
  libssl-dev nlohmann-json3-dev libsimdjson-dev libicu-dev libspdlog-dev libcli11-dev
  portaudio19-dev libasound2-dev libwebrtc-audio-processing-dev libsqlite3-dev libcurl4-openssl-dev
  libturbojpeg0-dev libx11-dev libxtst-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ca-certificates openssl
  dpkg-dev file lintian man-db debootstrap
  libsystemd-dev systemd
  chromium espeak-ng sox
  firefox-esr gir1.2-webkit2-4.1 python3-gi python3-gi-cairo pulseaudio xauth
  libqrencode-dev zbar-tools
  xvfb xclip
  libgtk-3-dev libayatana-appindicator3-dev libnotify-dev dbus
  libgnustep-gui-dev libgnustep-base-dev libblocksruntime-dev gcc shellcheck python3
)
# The phone page's browser test runs on Node; a Node that came from elsewhere (with its own npm)
# is kept, because Debian's npm package conflicts with it.
command -v node >/dev/null || paketler+=(nodejs)
command -v npm >/dev/null || paketler+=(npm)

eksik=()
for p in "${paketler[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || eksik+=("$p")
done

if [ ${#eksik[@]} -gt 0 ]; then
  sudo_komut=""
  [ "$(id -u)" -ne 0 ] && sudo_komut="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_komut apt-get update -qq
  $sudo_komut apt-get install -y -qq --no-install-recommends "${eksik[@]}"
fi
