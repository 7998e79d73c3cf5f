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
  if (!j) return 0;
  const auto olay = OpenAISaglayici::cevir(*j);
  if (!olay) return 0;
  if (const auto* cagri = std::get_if<AracCagrisi>(&*olay)) {
    fuzz::dogrula(cagri->argumanlar.is_object(), "araç çağrısının argümanları nesne değil");
  }
  return 0;
}
