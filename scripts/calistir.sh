#!/usr/bin/env bash
# Set-up, build, then run the assistant as the phone server. Extra arguments go to the program.
set -euo pipefail
kok="$(cd "$(dirname "$0")/.." && pwd)"
"$kok/scripts/kur.sh"
"$kok/scripts/derle.sh" "$kok/build"
exec "$kok/build/ostrevo" --sunucu "$@"
