// The settings file as the program loads it, with optional environment overrides, and what the
// persona list and the approval list make of the values it holds.
//
// Input: the file's content; after the first NUL byte, "NAME=value" lines of the environment.
#include <map>
#include <string>

#include "app/config/ayarlar.h"
#include "app/temsilci/temsilci.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  const std::string_view girdi = fuzz::metin(veri, boyut);
  const std::size_t ayrac = girdi.find('\0');

  std::map<std::string, std::string> ortam;
  if (ayrac != std::string_view::npos) {
    std::string_view kalan = girdi.substr(ayrac + 1);
    while (!kalan.empty()) {
      const std::string_view satir = kalan.substr(0, kalan.find('\n'));
      kalan.remove_prefix(std::min(kalan.size(), satir.size() + 1));
      const std::size_t esit = satir.find('=');
      if (esit != std::string_view::npos) ortam[std::string(satir.substr(0, esit))] = satir.substr(esit + 1);
    }
  }

  Yollar yollar;
  yollar.veri_dizin = fuzz::gecici_dizin() / "ayarlar";
  fuzz::dosyaya_yaz(yollar.config_path(), girdi.substr(0, ayrac));
  const OrtamOku oku = [&ortam](const std::string& ad) -> std::optional<std::string> {
    auto it = ortam.find(ad);
    if (it == ortam.end()) return std::nullopt;
    return it->second;
  };

  YuklemeSonucu sonuc;
  try {
    sonuc = ayarlari_yukle(yollar, oku);
  } catch (const AyarHatasi&) {
    return 0;  // a refused file is an answer too
  }
  const Ayarlar& a = sonuc.ayarlar;
  fuzz::dogrula(a.mac_kipinde() || a.kip == "sunucu", "bilinmeyen kip kabul edildi");
  a.yerelde_onay_gerekir("komut_calistir");
  const auto liste = temsilci::etkin_liste(a.temsilciler);
  fuzz::dogrula(!liste.empty(), "temsilci listesi boş");
  for (const auto& t : liste) fuzz::dogrula(!t.ad.empty() && !t.ses.empty(), "adı ya da sesi boş temsilci");
  temsilci::bul(liste, a.uyandirma_sozcugu);
  return 0;
}
