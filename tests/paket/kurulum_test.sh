#!/usr/bin/env bash
# Both packages installed into a fresh Debian 12 root made with debootstrap, as a user would: then
# `ostrevo --help`, `--token`, and `--sunucu` serving the phone page from the installed files; then
# `apt-get purge` must leave nothing of ours under /usr or /etc. Needs root and Debian's mirror.
# The fresh root is kept as a tarball, and the downloaded packages and package lists in folders,
# under the cache (OSTREVO_KURULUM_ONBELLEK, default /var/cache/ostrevo-kurulum), so a repeated
# run downloads only what changed on the mirror.
# Usage: kurulum_test.sh DEB_SH BUILD_DIR   (exit 77: skipped: not root, or no right to mount)
set -euo pipefail
deb_sh="$1"
derleme="$2"
hata() { echo "HATA: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "kök yetkisi gerekir (debootstrap, chroot); atlandı"
  exit 77
fi
baslangic=$SECONDS
onbellek="${OSTREVO_KURULUM_ONBELLEK:-/var/cache/ostrevo-kurulum}"
ayna="${OSTREVO_DEBIAN_AYNASI:-http://deb.debian.org/debian}"
mkdir -p "$onbellek/arsiv/partial" "$onbellek/listeler/partial"
gecici="$(mktemp -d /var/tmp/ostrevo-kurulum.XXXXXX)"
kok="$gecici/kok"
sunucu_pid=""
temizle() {
  if [ -n "$sunucu_pid" ]; then kill "$sunucu_pid" 2>/dev/null || true; fi
  # Anything still running inside the root keeps its mounts busy.
  for p in /proc/[0-9]*; do
    if [ "$(readlink "$p/root" 2>/dev/null)" = "$kok" ]; then kill -9 "${p#/proc/}" 2>/dev/null || true; fi
  done
  for m in var/lib/apt/lists var/cache/apt/archives dev/pts dev proc; do
    if mountpoint -q "$kok/$m" 2>/dev/null; then umount -l "$kok/$m" || true; fi
  done
  # Never remove through a mount that is still there (the package cache, the host's /dev).
  if grep -qF " $kok/" /proc/mounts; then
    echo "UYARI: $kok altında bağlı dosya sistemleri kaldı; $gecici silinmedi" >&2
  else
    rm -rf --one-file-system "$gecici"
  fi
}
trap temizle EXIT

"$deb_sh" "$derleme" "$gecici/paketler" >"$gecici/deb.log" 2>&1 || { cat "$gecici/deb.log" >&2; hata "deb.sh başarısız"; }

# A fresh root, from the cached tarball when there is one.
taban="$onbellek/bookworm-minbase.tar"
mkdir -p "$kok"
if [ -f "$taban" ]; then
  tar -C "$kok" -xpf "$taban"
else
  debootstrap --variant=minbase bookworm "$kok" "$ayna" >"$gecici/debootstrap.log" 2>&1 \
    || { tail -20 "$gecici/debootstrap.log" >&2; hata "debootstrap başarısız"; }
  tar -C "$kok" -cpf "$taban.yeni" . && mv "$taban.yeni" "$taban"
fi
echo "kök hazır: $((SECONDS - baslangic)) s"

cat >"$kok/etc/apt/sources.list" <<EOF
deb $ayna bookworm main
deb $ayna bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$kok/etc/resolv.conf"
if ! mount -t proc proc "$kok/proc"; then
  echo "bu ortam dosya sistemi bağlamaya (mount) izin vermiyor; atlandı"
  exit 77
fi
mount --bind /dev "$kok/dev"
mount --bind /dev/pts "$kok/dev/pts"
mount --bind "$onbellek/arsiv" "$kok/var/cache/apt/archives"
mount --bind "$onbellek/listeler" "$kok/var/lib/apt/lists"
icinde() { chroot "$kok" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# What the root holds of ours before: nothing. Afterwards it is compared with this.
bizim() { (cd "$kok" && find usr etc \( -iname '*ostrevo*' -o -path '*/ostrevo/*' \) -print | sort); }
[ -z "$(bizim)" ] || hata "taze kökte zaten Ostrevo dosyaları var: $(bizim)"

cp "$gecici"/paketler/*.deb "$kok/tmp/"
debler=()
for deb in "$gecici"/paketler/*.deb; do debler+=("/tmp/$(basename "$deb")"); done
icinde apt-get update -qq >"$gecici/apt.log" 2>&1 || { cat "$gecici/apt.log" >&2; hata "apt-get update başarısız"; }
# The root is thrown away afterwards: dpkg need not sync every file it unpacks.
icinde env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  -o Dpkg::Options::=--force-unsafe-io \
  "${debler[@]}" >>"$gecici/apt.log" 2>&1 \
  || { tail -30 "$gecici/apt.log" >&2; hata "paketler kurulamadı"; }
echo "kuruldu: $((SECONDS - baslangic)) s"

icinde ostrevo --help >"$gecici/yardim" || hata "ostrevo --help başarısız"
grep -q -- --sunucu "$gecici/yardim" || hata "--help çıktısında --sunucu yok"
# The desktop entry's command is the installed program.
exec_satiri="$(grep '^Exec=' "$kok/usr/share/applications/ostrevo.desktop")"
[ -x "$kok/usr/bin/${exec_satiri#Exec=}" ] || hata "masaüstü girdisinin komutu kurulu değil: $exec_satiri"
icinde man -w ostrevo >/dev/null 2>&1 || [ -f "$kok/usr/share/man/man1/ostrevo.1.gz" ] || hata "man sayfası kurulmadı"

icinde ostrevo --token >"$gecici/token" || hata "ostrevo --token başarısız"
token="$(sed -n 's/^  Cihaz token.ı : //p' "$gecici/token")"
[ -n "$token" ] || hata "--token token yazmadı: $(cat "$gecici/token")"
[ -f "$kok/root/.local/share/ostrevo/config/ayarlar.json" ] || hata "ayarlar veri klasörüne yazılmadı"

# The server from the installed files, on a port the system picks free now.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
chroot "$kok" env -i PATH=/usr/bin:/bin HOME=/root ZEVRIN_GEMINI_API_KEY=k ZEVRIN_GEMINI_TABAN_URL=http://127.0.0.1:9 \
  ZEVRIN_KIP=sunucu ZEVRIN_WEB_PORT="$port" ostrevo --sunucu >"$gecici/sunucu.log" 2>&1 &
sunucu_pid=$!
sayfa=""
for _ in $(seq 1 300); do
  sayfa="$(python3 - "$port" "$token" <<'EOF' 2>/dev/null
import sys, urllib.request
print(urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/telefon?t={sys.argv[2]}", timeout=5).read().decode())
EOF
)" && break
  kill -0 "$sunucu_pid" 2>/dev/null || hata "sunucu durdu: $(cat "$gecici/sunucu.log")"
  sleep 0.1
done
[ -n "$sayfa" ] || hata "sunucu sayfayı vermedi: $(cat "$gecici/sunucu.log")"
grep -qF "$(head -c 200 "$kok/usr/share/ostrevo/app/web/telefon.html")" <<<"$sayfa" \
  || hata "verilen sayfa kurulu telefon.html değil"
kill -TERM "$sunucu_pid"
wait "$sunucu_pid" || hata "sunucu SIGTERM ile 0 vermedi: $(cat "$gecici/sunucu.log")"
sunucu_pid=""
echo "çalıştı: $((SECONDS - baslangic)) s"

icinde env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq ostrevo ostrevo-masaustu >>"$gecici/apt.log" 2>&1 \
  || { tail -30 "$gecici/apt.log" >&2; hata "apt-get purge başarısız"; }
kalan="$(bizim)"
[ -z "$kalan" ] || hata "purge'den sonra kalanlar: $kalan"
echo "kurulum testi tamam: $((SECONDS - baslangic)) s"
