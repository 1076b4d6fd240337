#!/usr/bin/env bash
# Configures and builds into build/ (or $1). Extra arguments go to CMake: the default is the
# fast Release build with link-time optimisation (RelWithDebInfo under the sanitizers);
# -DCMAKE_BUILD_TYPE=Debug gives the debug one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-"$here/build"}
shift || true
# The sanitizer builds keep RelWithDebInfo: they are for finding faults, with line numbers.
type=Release
case " $* " in *" -DTOLVANE_SANITIZE=ON "*) type=RelWithDebInfo ;; esac
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type "$@"
cmake --build "$dir"
