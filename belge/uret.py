#!/usr/bin/env python3
"""Makes the user documents from their single sources, and checks the copies in the repository.

The settings come from belge/ayarlar.tsv; the options from the program's own --help, so the manual
page, the bash completion and --help cannot say different things.

  uret.py readme [--denetle] README.md      settings table between the README's markers
  uret.py man YARDIM SURUM SABLON CIKTI     manual page from the template (YARDIM: --help's output)
  uret.py tamamlama YARDIM CIKTI            bash completion
  uret.py denetle YARDIM MAN TAMAMLAMA      the options of the three agree (MAN may be .gz)
"""
import difflib
import gzip
import json
import re
import sys
from pathlib import Path

KOK = Path(__file__).resolve().parent.parent
AYARLAR = KOK / "belge" / "ayarlar.tsv"
BASLA = "<!-- ayarlar tablosu: belge/ayarlar.tsv'den belge/uret.py yapar; elle düzeltme -->"
BITIR = "<!-- ayarlar tablosu sonu -->"


def ayarlar():
    """(name, type, default as JSON text, meaning) per setting, in the file's order."""
    satirlar = []
    for no, satir in enumerate(AYARLAR.read_text(encoding="utf-8").splitlines(), 1):
        if not satir.strip() or satir.startswith("#"):
            continue
        alanlar = satir.split("\t")
        if len(alanlar) != 4:
            sys.exit(f"{AYARLAR}:{no}: dört sekmeyle ayrılmış alan olmalı: {satir!r}")
        try:
            json.loads(alanlar[2])
        except ValueError:
            sys.exit(f"{AYARLAR}:{no}: varsayılan geçerli JSON değil: {alanlar[2]!r}")
        satirlar.append(tuple(alanlar))
    return satirlar


def secenekler(yardim):
    """(names, description) per option line of --help: names like ['-h', '--help']."""
    sonuc = []
    for satir in yardim.splitlines():
        m = re.match(r"^\s+(-[\w-]+(?:,\s*-[\w-]+)*)\s{2,}(\S.*)$", satir)
        if m:
            sonuc.append(([a.strip() for a in m.group(1).split(",")], m.group(2).strip()))
    if not sonuc:
        sys.exit("--help çıktısında seçenek bulunamadı")
    return sonuc


def readme_tablosu():
    def hucre(metin):
        return metin.replace("|", "\\|")
    satirlar = [BASLA, "| ayar | tür | varsayılan | anlamı |", "|---|---|---|---|"]
    for ad, tur, varsayilan, anlam in ayarlar():
        satirlar.append(f"| `{ad}` | {tur} | `{hucre(varsayilan)}` | {hucre(anlam)} |")
    satirlar.append(BITIR)
    return "\n".join(satirlar)


def readme(args):
    denetle = args and args[0] == "--denetle"
    yol = Path(args[-1])
    metin = yol.read_text(encoding="utf-8")
    bas, son = metin.find(BASLA), metin.find(BITIR)
    if bas < 0 or son < bas:
        sys.exit(f"{yol}: ayarlar tablosunun işaretleri yok")
    yeni = metin[:bas] + readme_tablosu() + metin[son + len(BITIR):]
    if yeni == metin:
        return 0
    if denetle:
        fark = difflib.unified_diff(metin.splitlines(), yeni.splitlines(), str(yol), "üretilen", lineterm="")
        print("\n".join(fark))
        print(f"{yol} içindeki ayarlar tablosu belge/ayarlar.tsv ile aynı değil: python3 belge/uret.py readme {yol}")
        return 1
    yol.write_text(yeni, encoding="utf-8")
    return 0


def roff(metin):
    """Plain text with `code` spans as roff: backslashes escaped, code in bold with its hyphens as
    the minus sign that commands are typed with, no line read as a request."""
    metin = metin.replace("\\", "\\e")
    metin = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1).replace("-", "\\-") + "\\fR", metin)
    return ("\\&" + metin) if metin[:1] in (".", "'") else metin


def kod(metin):
    return "\\fB" + roff(metin).replace("-", "\\-") + "\\fR"


def tp_basliklari(metin, bolum):
    """The heading line of every .TP item in the section `bolum` of a manual page."""
    m = re.search(r"^\.SH " + bolum + r"\n(.*?)(?=^\.SH |\Z)", metin, re.S | re.M)
    return re.findall(r"^\.TP\n(.*)$", m.group(1), re.M) if m else []


def kodlar(satir):
    return [k.replace("\\-", "-").replace("\\e", "\\") for k in re.findall(r"\\fB(.*?)\\fR", satir)]


def man_secenekleri(yardim):
    parcalar = []
    for adlar, aciklama in secenekler(yardim):
        parcalar += [".TP", ", ".join(kod(a) for a in adlar), roff(aciklama)]
    return "\n".join(parcalar)


def man_ayarlari():
    parcalar = []
    for ad, tur, varsayilan, anlam in ayarlar():
        parcalar += [".TP", f"{kod(ad)} ({tur}; varsayılan {kod(varsayilan)})", roff(anlam)]
    return "\n".join(parcalar)


def tek_seferlikler(yardim):
    """The synopsis line of the options that answer and exit: every option but the run modes'."""
    kip_secenekleri = {"--konsol", "--sunucu", "--ayrintili"}
    adlar = [adlar[0] if adlar[-1] == "--help" else adlar[-1]
             for adlar, _ in secenekler(yardim) if not kip_secenekleri & set(adlar)]
    # A few to a line: one long alternative group cannot be broken on an 80-column terminal.
    gruplar = [adlar[i:i + 3] for i in range(0, len(adlar), 3)]
    return "\n.br\n.B ostrevo\n".join(
        ".RB { " + " | ".join(a.replace("-", "\\-") for a in g) + " }" for g in gruplar)


def man(args):
    yardim, surum, sablon, cikti = args
    yardim_metni = Path(yardim).read_text(encoding="utf-8")
    metin = Path(sablon).read_text(encoding="utf-8")
    metin = (metin.replace("@SURUM@", surum).replace("@SECENEKLER@", man_secenekleri(yardim_metni))
             .replace("@TEK_SEFERLIKLER@", tek_seferlikler(yardim_metni))
             .replace("@AYARLAR@", man_ayarlari()))
    if kalan := re.search(r"@[A-Z]+@", metin):
        sys.exit(f"{sablon}: doldurulmamış yer tutucu: {kalan.group(0)}")
    Path(cikti).write_text(metin, encoding="utf-8")
    return 0


def tamamlama(args):
    yardim, cikti = args
    adlar = [a for adlar, _ in secenekler(Path(yardim).read_text(encoding="utf-8")) for a in adlar]
    Path(cikti).write_text(
        "# bash completion for ostrevo; made from its --help by belge/uret.py\n"
        "_ostrevo() {\n"
        "  local simdiki=\"${COMP_WORDS[COMP_CWORD]}\"\n"
        f"  mapfile -t COMPREPLY < <(compgen -W \"{' '.join(adlar)}\" -- \"$simdiki\")\n"
        "}\n"
        "complete -F _ostrevo ostrevo\n", encoding="utf-8")
    return 0


def man_metni(yol):
    veri = Path(yol).read_bytes()
    return (gzip.decompress(veri) if yol.endswith(".gz") else veri).decode("utf-8")


def denetle(args):
    yardim, man_yolu, tamamlama_yolu = args
    beklenen = sorted(a for adlar, _ in secenekler(Path(yardim).read_text(encoding="utf-8")) for a in adlar)
    metin = man_metni(man_yolu)
    man_adlari = sorted(k for satir in tp_basliklari(metin, "SEÇENEKLER") for k in kodlar(satir))
    kelimeler = re.search(r'compgen -W "([^"]*)"', Path(tamamlama_yolu).read_text(encoding="utf-8"))
    tamamlama_adlari = sorted(kelimeler.group(1).split()) if kelimeler else []
    hata = 0
    for ad, liste in (("man sayfası", man_adlari), ("bash tamamlaması", tamamlama_adlari)):
        if liste != beklenen:
            print(f"{ad} seçenekleri --help ile aynı değil:\n  --help: {beklenen}\n  {ad}: {liste}")
            hata = 1
    man_ayarlari_ = [kodlar(satir)[0] for satir in tp_basliklari(metin, "AYARLAR")]
    if man_ayarlari_ != [a[0] for a in ayarlar()]:
        print(f"man sayfasının ayarları belge/ayarlar.tsv ile aynı değil: {man_ayarlari_}")
        hata = 1
    return hata


if __name__ == "__main__":
    komutlar = {"readme": readme, "man": man, "tamamlama": tamamlama, "denetle": denetle}
    if len(sys.argv) < 2 or sys.argv[1] not in komutlar:
        sys.exit(__doc__)
    sys.exit(komutlar[sys.argv[1]](sys.argv[2:]))
