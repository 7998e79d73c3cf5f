// One answer of the ISP Customer API: the first byte picks the HTTP status, the rest is the body.
// The envelope is opened, its payload read as a search answer and every record simplified; a
// reported failure goes through the tools' error result (which logs the server's text). The body
// also goes through the phone-number normaliser as a search text.
#include "app/tools/iss_araclari.h"
#include "app/tools/iss_istemci.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  if (boyut == 0) return 0;
  static const long DURUMLAR[] = {200, 201, 204, 400, 401, 404, 409, 500};
  const long durum = DURUMLAR[veri[0] % 8];
  const std::string_view govde = fuzz::metin(veri + 1, boyut - 1);
  try {
    const Json kayitlar = iss::arama_kayitlari(iss::zarfi_ac(durum, govde));
    fuzz::dogrula(kayitlar.is_array(), "arama kayıtları dizi değil");
    for (const auto& kayit : kayitlar) {
      const Json sade = iss::_sadelestir(kayit);
      fuzz::dogrula(sade.is_object(), "sadeleştirilmiş abone nesne değil");
      fuzz::dogrula(!sade.contains("odenmemis_faturalar") || sade["odenmemis_faturalar"].size() <= 3,
                    "üçten çok fatura gösterildi");
      sade.dump();
    }
  } catch (const iss::IssHatasi& e) {
    fuzz::dogrula(!e.kod().empty(), "hata kodu boş");
    const Json sonuc = iss::_hata(e);
    fuzz::dogrula(sonuc.value("durum", "") == "hata", "hata sonucu değil");
  }
  iss::telefon_normalize(govde);
  return 0;
}
