#!/usr/bin/env bash
# The user documents against their sources: the README's settings table against belge/ayarlar.tsv,
# the manual page and the bash completion against the program's own --help (and the page renders
# without a warning), the completion completes, and systemd accepts the user service.
# Usage: belge_test.sh SOURCE_DIR PROGRAM DOCS_DIR (DOCS_DIR: BUILD_DIR/belge)
set -euo pipefail
kaynak="$1"
program="$2"
belge="$3"
gecici="$(mktemp -d)"
trap 'rm -rf "$gecici"' EXIT
hata() { echo "HATA: $*" >&2; exit 1; }

python3 "$kaynak/belge/uret.py" readme --denetle "$kaynak/README.md"

"$program" --help >"$gecici/yardim"
python3 "$kaynak/belge/uret.py" denetle "$gecici/yardim" "$belge/man1/ostrevo.1" "$belge/ostrevo.bash"

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$belge/man1/ostrevo.1" >"$gecici/man" 2>"$gecici/man.err" \
  || hata "man sayfası açılamadı: $(cat "$gecici/man.err")"
[ ! -s "$gecici/man.err" ] || hata "man sayfası uyarı verdi: $(cat "$gecici/man.err")"
grep -q "web_port (tamsayı; varsayılan 8765)" "$gecici/man" || hata "man sayfasında ayar satırı yok"

tamamla() {
  bash -c 'source "$1"; COMP_WORDS=(ostrevo "$2"); COMP_CWORD=1; _ostrevo; echo "${COMPREPLY[*]}"' _ "$belge/ostrevo.bash" "$1"
}
[ "$(tamamla --su)" = "--sunucu" ] || hata "--su tamamlanmadı: $(tamamla --su)"
[ "$(tamamla --acilista-baslatm)" = "--acilista-baslatma" ] || hata "--acilista-baslatm tamamlanmadı"

# The unit as installed, with the program of this build; its Documentation= is this build's page.
mkdir -p "$gecici/birim" "$gecici/calisma" && chmod 700 "$gecici/calisma"
sed "s|^ExecStart=/usr/bin/ostrevo |ExecStart=$program |" "$kaynak/paket/ostrevo-sunucu.service" \
  >"$gecici/birim/ostrevo-sunucu.service"
grep -q "^ExecStart=$program --sunucu$" "$gecici/birim/ostrevo-sunucu.service" || hata "ExecStart değiştirilemedi"
XDG_RUNTIME_DIR="$gecici/calisma" MANPATH="$belge" \
  systemd-analyze --user verify "$gecici/birim/ostrevo-sunucu.service" >"$gecici/birim.out" 2>&1 \
  || hata "systemd-analyze verify başarısız: $(cat "$gecici/birim.out")"
[ ! -s "$gecici/birim.out" ] || hata "systemd-analyze verify uyardı: $(cat "$gecici/birim.out")"
echo "belgeler tamam"
