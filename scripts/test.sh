#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs the
# whole test suite inside the test environment.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
BUILD_DIR="${BUILD_DIR:-build}"
# CI builds a fresh clone in a new folder: relative paths let ccache reuse
# earlier compilations wherever the clone lies.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=true
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR"
export ORIG_HOME="$HOME"
bash scripts/with-test-env.sh ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
