// One OpenAI Realtime server event, taken in as the connection does: a text frame parsed and
// mapped to at most one event.
#include <variant>

#include "app/saglayici/openai.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
using namespace ostrevo::saglayici;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  auto j = json::coz(fuzz::metin(veri, boyut));
  // The audio fast path, where it takes a frame, agrees with the mapping below.
  if (const auto hizli = ses_okuyucu::openai(std::string(fuzz::metin(veri, boyut)))) {
    fuzz::dogrula(j.has_value(), "hızlı yol JSON olmayan çerçeveyi aldı");
    const auto olay = OpenAISaglayici::cevir(*j);
    const auto* ses = olay ? std::get_if<SesParcasi>(&*olay) : nullptr;
    fuzz::dogrula(hizli->has_value() == (ses != nullptr) && (!ses || ses->pcm == (*hizli)->pcm),
                  "hızlı yol başka ses verdi");
  }
  if (!j) return 0;
  const auto olay = OpenAISaglayici::cevir(*j);
  if (!olay) return 0;
  if (const auto* cagri = std::get_if<AracCagrisi>(&*olay)) {
    fuzz::dogrula(cagri->argumanlar.is_object(), "araç çağrısının argümanları nesne değil");
  }
  return 0;
}
