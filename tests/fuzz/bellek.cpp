// The fact file as the assistant reads it: the list rendered into the instructions, each entry
// compared the way a new fact is checked for repeats, and the same list read as the memory
// server's summaries.
#include "app/hafiza/arsiv.h"
#include "app/hafiza/bellek.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
using namespace ostrevo::hafiza;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  const auto dizin = fuzz::gecici_dizin() / "hafiza";
  fuzz::dosyaya_yaz(dizin / "bellek.json", fuzz::metin(veri, boyut));

  const Bellek bellek(dizin, nullptr);
  const Json liste = bellek.bellek_oku();
  fuzz::dogrula(liste.is_array(), "bellek listesi dizi değil");

  bellek.bellek_prompt_eki();
  for (const auto& kayit : liste) {
    kayit_kategorisi(kayit);
    benzer(kayit_bilgisi(kayit), "Kullanıcının kızının adı Elif, İstanbul'da yaşıyor");
  }
  ozet_bolumu(liste);
  return 0;
}
