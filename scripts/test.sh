#!/usr/bin/env bash
# Set-up, build, then run the whole test suite.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
"$kok/scripts/kur.sh"
"$kok/scripts/derle.sh" "$kok/build"
cd "$kok/build"
ctest --output-on-failure -j 2 --timeout 600
