#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target qaxClient
exec build/bin/qaxClient "$@"
