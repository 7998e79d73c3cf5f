#!/usr/bin/env bash
# Builds the Debian packages from a configured build tree: ostrevo (the program, the phone page,
# the base prompt) and ostrevo-masaustu (the desktop module, menu entry, icon). Only the packaged
# targets are built, and only if stale; CPack computes each package's dependencies.
# Usage: paket/deb.sh BUILD_DIR [OUT_DIR]   (OUT_DIR: BUILD_DIR/paketler)
set -euo pipefail

if [ $# -lt 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
  echo "Kullanım: paket/deb.sh DERLEME_DIZINI [ÇIKTI_DIZINI] (Linux'ta yapılandırılmış bir derleme dizini)" >&2
  exit 2
fi
derleme="$(cd "$1" && pwd)"
cikti="${2:-$derleme/paketler}"
mkdir -p "$cikti"
cikti="$(cd "$cikti" && pwd)"

# The program target also builds the desktop module it loads.
cmake --build "$derleme" --target ostrevo ostrevo_belgeler -j "${OSTREVO_JOBS:-2}"
# CPack's staging folder stays out of the output, and its leftovers out of the next run.
calisma="$(mktemp -d)"
trap 'rm -rf "$calisma"' EXIT
cpack --config "$derleme/CPackConfig.cmake" -B "$calisma"
for deb in "$calisma"/*.deb; do
  mv "$deb" "$cikti"/
  echo "$cikti/$(basename "$deb")"
done
