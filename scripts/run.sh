#!/usr/bin/env bash
# Installs the packages, builds, and starts Tekstor (arguments go to the app).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec "${BUILD_DIR:-build}/Sources/Wersum/tekstor" "$@"
