// One Gemini Live server frame, taken in as the connection does: parsed, the resumption handle
// kept, mapped to events; the next setup is built with whatever handle arrived.
#include <variant>

#include "app/saglayici/gemini.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
using namespace ostrevo::saglayici;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  auto j = json::coz(fuzz::metin(veri, boyut));
  // The audio fast path, where it takes a frame, agrees with the mapping below.
  if (const auto hizli = ses_okuyucu::gemini(std::string(fuzz::metin(veri, boyut)))) {
    fuzz::dogrula(j && j->is_object(), "hızlı yol JSON nesnesi olmayan çerçeveyi aldı");
    const auto olaylar = GeminiSaglayici::cevir(*j);
    fuzz::dogrula(olaylar.size() == hizli->size(), "hızlı yol başka sayıda olay verdi");
    for (std::size_t i = 0; i < olaylar.size(); ++i) {
      const auto* ses = std::get_if<SesParcasi>(&olaylar[i]);
      fuzz::dogrula(ses && ses->pcm == (*hizli)[i].pcm, "hızlı yol başka ses verdi");
    }
  }
  if (!j || !j->is_object()) return 0;

  GeminiSaglayici saglayici("anahtar");
  saglayici.devam_anahtarini_yakala(*j);
  for (const auto& olay : GeminiSaglayici::cevir(*j)) {
    if (const auto* cagri = std::get_if<AracCagrisi>(&olay)) {
      fuzz::dogrula(cagri->argumanlar.is_object(), "araç çağrısının argümanları nesne değil");
    }
  }
  if (!saglayici.devam_anahtari().empty()) {
    OturumAyari ayar;
    ayar.ses = "Charon";
    const std::string kurulum = json::ascii(saglayici.yapilandirma(ayar));
    fuzz::dogrula(json::coz(kurulum).has_value(), "kurulum iletisi geçerli JSON değil");
  }
  return 0;
}
