#!/usr/bin/env bash
# Installs every Debian package Tekstor needs to build, run and test. Safe to run again.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # QR codes (and a decoder for the tests)
  libqrencode-dev zbar-tools
  # house type face: a typewriter font with Polish letters
  fonts-urw-base35 fontconfig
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
  # `cmake --install`: registers the desktop entry for tekstor:// links (xdg-open)
  desktop-file-utils xdg-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One line per step here; everything apt says goes to a log beside the build.
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
LOG_DIR="${BUILD_DIR:-$ROOT/build}"
case "$LOG_DIR" in /*) ;; *) LOG_DIR="$ROOT/$LOG_DIR" ;; esac
mkdir -p "$LOG_DIR"
LOG="$LOG_DIR/install-deps.log"
: > "$LOG"

step() {
  local what="$1"
  shift
  echo "$what"
  if ! "$@" >> "$LOG" 2>&1; then
    echo "Failed: $what The last lines of $LOG:" >&2
    tail -n 25 "$LOG" >&2
    exit 1
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "All ${#PACKAGES[@]} Debian packages are installed."
  exit 0
fi

step "Updating the package lists…" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
word="packages"
[ ${#missing[@]} -eq 1 ] && word="package"
step "Installing ${#missing[@]} Debian $word…" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
echo "Done (details in $LOG)."
