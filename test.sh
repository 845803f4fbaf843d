#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then every fuzz
# target briefly (fuzz/run-fuzzers --seconds N runs them longer).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps --test
cmake -S . -B build -G Ninja -DSITEWARD_TESTS=ON >/dev/null
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2 "$@"
fuzz/run-fuzzers --seconds 10
