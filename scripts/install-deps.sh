#!/usr/bin/env bash
# Installs every Debian package Tekstor needs to build, run and test. Safe to run again.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  # tests: plugging screens into the offscreen platform goes through its native interface
  qt6-base-private-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # QR codes (and a decoder for the tests)
  libqrencode-dev zbar-tools
  # house type face: a typewriter font with Polish letters
  fonts-urw-base35 fontconfig
  # the prompter text: one sans face on every machine, so text lays out alike
  fonts-dejavu-core
  # media
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev
  libx265-dev ffmpeg
  # sound
  libpulse-dev pulseaudio pulseaudio-utils sox flite espeak-ng
  # speech
  libpocketsphinx-dev pocketsphinx-en-us libsphinxbase-dev
  # camera, vision
  libv4l-dev libopencv-objdetect-dev opencv-data
  # network, discovery, updater
  libavahi-client-dev avahi-daemon dbus iproute2 libzip-dev libssl-dev
  # tests of the advertisement: a browser for what the test's own daemon sees
  avahi-utils
  # TLS: the system's authorities, and the command-line tool the tests make their own CA with
  openssl ca-certificates
  # phone page tests: a real browser
  chromium
  # the end-to-end test of the real window: a virtual display, key presses (screenshots: ffmpeg's x11grab)
  xvfb xdotool
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Node.js with npm: Debian's only when there is none, since Debian's npm conflicts with a node
# package that brings its own.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The phone page tests' npm packages, exactly as the lockfile has them.
(cd "$(dirname "$0")/../Tests/page" && npm ci --no-audit --no-fund --loglevel=error)
