#!/usr/bin/env bash
# Installs what is missing, builds, and starts siteward.
#   ./run.sh            the program on your own sites
#   ./run.sh cli ARGS   the command-line front end (siteward-cli ARGS)
#   ./run.sh --demo     the program on a sample site and a throwaway FTP
#                       server on 127.0.0.1; quitting removes both
set -euo pipefail
cd "$(dirname "$0")"
if [[ "${1:-}" == "--demo" ]]; then
    ./scripts/install-deps --demo
else
    ./scripts/install-deps
fi
cmake -S . -B build -G Ninja -DSITEWARD_TESTS=OFF >/dev/null
cmake --build build -j2
if [[ "${1:-}" == "--demo" ]]; then
    exec ./scripts/demo
fi
if [[ "${1:-}" == "cli" ]]; then
    shift
    exec build/src/cli/siteward-cli "$@"
fi
exec build/src/gui/siteward "$@"
