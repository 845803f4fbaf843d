#!/usr/bin/env bash
# Installs what is missing, builds, and starts siteward.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps
cmake -S . -B build -G Ninja -DSITEWARD_TESTS=OFF >/dev/null
cmake --build build -j2
exec build/src/cli/siteward-cli "$@"
