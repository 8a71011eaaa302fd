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
  # `cmake --install`: registers the desktop entry for tekstor:// links (xdg-open)
  desktop-file-utils xdg-utils
  # the end-to-end test of the real window: a virtual display, key presses (screenshots: ffmpeg's x11grab)
  xvfb xdotool
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One line per step here; everything apt and npm say goes to a log beside the build.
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

# Node.js with npm: Debian's only when there is none, since Debian's npm conflicts with a node
# package that brings its own.
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "All ${#PACKAGES[@]} Debian packages are installed."
else
  step "Updating the package lists…" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
  word="packages"
  [ ${#missing[@]} -eq 1 ] && word="package"
  step "Installing ${#missing[@]} Debian $word…" \
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The phone page tests' npm packages, exactly as the lockfile has them.
step "Installing the phone page tests' npm packages…" \
  npm ci --prefix "$ROOT/Tests/page" --no-audit --no-fund --loglevel=error
echo "Done (details in $LOG)."
