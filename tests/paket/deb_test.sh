#!/usr/bin/env bash
# The Debian packages of an already built tree: their files, their computed dependencies (the
# program's without any desktop library), and the program unpacked from its package running from
# that layout.
# Usage: deb_test.sh DEB_SH BUILD_DIR
set -euo pipefail
deb_sh="$1"
derleme="$2"
gecici="$(mktemp -d)"
trap 'rm -rf "$gecici"' EXIT

hata() { echo "HATA: $*" >&2; exit 1; }

"$deb_sh" "$derleme" "$gecici/cikti" >"$gecici/deb.log" 2>&1 || { cat "$gecici/deb.log" >&2; hata "deb.sh başarısız"; }

program=("$gecici"/cikti/ostrevo_*.deb)
masaustu=("$gecici"/cikti/ostrevo-masaustu_*.deb)
[ ${#program[@]} -eq 1 ] && [ -f "${program[0]}" ] || hata "ostrevo paketi yok"
[ ${#masaustu[@]} -eq 1 ] && [ -f "${masaustu[0]}" ] || hata "ostrevo-masaustu paketi yok"

alan() { dpkg-deb -f "$1" "$2"; }
icerik() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
var() { grep -qxF "$2" <<<"$1" || hata "$3 paketinde $2 yok"; }
yok() { ! grep -qE "$2" <<<"$1" || hata "$3 paketinde olmaması gereken: $(grep -E "$2" <<<"$1" | head -1)"; }

surum="$(alan "${program[0]}" Version)"
[[ "$surum" =~ ^[0-9][A-Za-z0-9.+~]*-[A-Za-z0-9.+~]+$ ]] || hata "geçersiz Debian sürümü: $surum"
[ "$(alan "${masaustu[0]}" Version)" = "$surum" ] || hata "iki paketin sürümü farklı"

p="$(icerik "${program[0]}")"
for f in /usr/share/man/man1/ostrevo.1.gz /usr/share/bash-completion/completions/ostrevo \
         /usr/lib/systemd/user/ostrevo-sunucu.service /usr/share/doc/ostrevo/copyright \
         /usr/share/doc/ostrevo/changelog.Debian.gz /usr/share/doc/ostrevo/examples/ayarlar.json \
         /usr/bin/ostrevo /usr/share/ostrevo/app/core/prompt.txt /usr/share/ostrevo/app/web/telefon.html \
         /usr/share/ostrevo/app/web/ses-isleyici.js /usr/share/ostrevo/app/web/manifest.json \
         /usr/share/ostrevo/app/web/ikon-192.png /usr/share/ostrevo/app/web/ikon-512.png; do
  var "$p" "$f" ostrevo
done
yok "$p" '^/usr/share/(applications|icons)/|libostrevo-masaustu' ostrevo

m="$(icerik "${masaustu[0]}")"
var "$m" /usr/share/applications/ostrevo.desktop ostrevo-masaustu
var "$m" /usr/share/doc/ostrevo-masaustu/copyright ostrevo-masaustu
var "$m" /usr/share/doc/ostrevo-masaustu/changelog.Debian.gz ostrevo-masaustu
var "$m" /usr/share/icons/hicolor/192x192/apps/ostrevo.png ostrevo-masaustu
var "$m" /usr/share/icons/hicolor/512x512/apps/ostrevo.png ostrevo-masaustu
yok "$m" '^/usr/(bin|share/ostrevo|share/doc/ostrevo|share/man)/' ostrevo-masaustu
# A private library: no ldconfig in either package's scripts.
for deb in "${program[0]}" "${masaustu[0]}"; do
  dpkg-deb -e "$deb" "$gecici/kontrol-$(basename "$deb")"
  ! grep -rqs ldconfig "$gecici/kontrol-$(basename "$deb")" || hata "$(basename "$deb") ldconfig çağırıyor"
done
modul="$(grep -E '^/usr/lib/(.+/)?ostrevo/libostrevo-masaustu\.so$' <<<"$m")" || hata "ostrevo-masaustu paketinde modül yok"

# Computed, not written: the C library always shows up; the server needs no desktop library.
d="$(alan "${program[0]}" Depends)"
grep -q 'libc6 (>=' <<<"$d" || hata "ostrevo bağımlılıkları hesaplanmamış: $d"
grep -q 'libportaudio2' <<<"$d" || hata "ostrevo mikrofon kitaplığına bağımlı değil: $d"
grep -q 'libwebrtc-audio-processing' <<<"$d" || hata "ostrevo yankı giderme kitaplığına bağımlı değil: $d"
masaustu_kitapliklari='libgtk|libgdk|libx11|libxtst|libxext|libxrandr|libayatana|libnotify|libcairo|libpango|libatk'
! grep -qiE "$masaustu_kitapliklari" <<<"$d" || hata "ostrevo masaüstü kitaplıklarına bağımlı: $d"
dm="$(alan "${masaustu[0]}" Depends)"
grep -qF "ostrevo (= $surum)" <<<"$dm" || hata "ostrevo-masaustu aynı sürümdeki ostrevo'ya bağımlı değil: $dm"
grep -q 'libgtk-3-0 (>=' <<<"$dm" || hata "ostrevo-masaustu bağımlılıkları modülden hesaplanmamış: $dm"

# The unpacked program finds its resources beside itself and answers --help.
dpkg-deb -x "${program[0]}" "$gecici/kok"
HOME="$gecici/ev" OSTREVO_VERI_DIZIN="$gecici/veri" "$gecici/kok/usr/bin/ostrevo" --help >"$gecici/yardim" \
  || hata "açılan program --help ile 0 dışında bitti"
grep -q -- --sunucu "$gecici/yardim" || hata "--help çıktısında --sunucu yok"
# Alone, the program looks for the module exactly where the desktop package puts it.
set +e
HOME="$gecici/ev" OSTREVO_VERI_DIZIN="$gecici/veri" DISPLAY=:ostrevo-yok ZEVRIN_GEMINI_API_KEY=deneme \
  "$gecici/kok/usr/bin/ostrevo" >"$gecici/masaustu" 2>&1
kod=$?
set -e
[ $kod -eq 1 ] || hata "modülsüz masaüstü kipi 1 ile bitmedi ($kod): $(cat "$gecici/masaustu")"
grep -qF "$gecici/kok$modul" "$gecici/masaustu" || hata "program modülü $modul yerinde aramıyor: $(cat "$gecici/masaustu")"
# Debian's own checks, at their default level: no error and no warning.
lintian --fail-on error,warning --tag-display-limit 0 "${program[0]}" "${masaustu[0]}" >"$gecici/lintian" 2>&1 \
  || hata "lintian: $(cat "$gecici/lintian")"
grep -E '^[EW]: ' "$gecici/lintian" && hata "lintian uyarıları var"
echo "paketler tamam: $(basename "${program[0]}") $(basename "${masaustu[0]}")"
