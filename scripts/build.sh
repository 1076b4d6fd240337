#!/usr/bin/env bash
# Configures and builds into build/ (or $1). Extra arguments go to CMake: the default is the
# fast Release build with link-time optimisation; -DCMAKE_BUILD_TYPE=Debug gives the debug one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build"}
shift || true
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$dir"
