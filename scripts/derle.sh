#!/usr/bin/env bash
# Configures and builds one tree with clang. Usage: derle.sh [build-dir] [extra cmake args...]
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
dizin="${1:-$kok/build}"
shift || true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Relative paths in the cache keys, so a fresh clone elsewhere reuses what an earlier build compiled.
export CCACHE_BASEDIR="$kok"
# Debug info would otherwise put the working folder into every key, so no two checkouts share a hit.
export CCACHE_NOHASHDIR=1
if [ ! -f "$dizin/build.ninja" ]; then
  cmake -S "$kok" -B "$dizin" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
# Heavy translation units take 1-3 GiB of compiler memory each: two jobs at most.
cmake --build "$dizin" -j "${OSTREVO_JOBS:-2}"
