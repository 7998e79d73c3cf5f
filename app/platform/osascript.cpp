#include <stdexcept>

#include "app/ortak/metin.h"
#include "app/ortak/surec.h"
#include "app/platform/betik.h"

namespace ostrevo::platform {

namespace {

class Osascript : public BetikCalistirici {
 public:
  BetikSonucu calistir(const std::string& betik, std::chrono::milliseconds sure) override {
    SurecIstek istek;
    istek.argumanlar = {"osascript", "-e", betik};
    istek.sure = sure;
    SurecSonucu s = surec_calistir(istek);
    switch (s.tur) {
      case SurecSonucu::Tur::baslatilamadi:
        throw std::runtime_error("osascript çalıştırılamadı: " + s.hata);
      case SurecSonucu::Tur::zaman_asimi:
        return {false, "İşlem zaman aşımına uğradı."};
      case SurecSonucu::Tur::bitti:
        break;
    }
    if (s.cikis_kodu != 0) {
      std::string hata = metin::kirp(s.hata_ciktisi);
      return {false, hata.empty() ? "AppleScript hatası" : hata};
    }
    return {true, metin::kirp(s.cikti)};
  }
};

}  // namespace

std::shared_ptr<BetikCalistirici> osascript_calistirici() { return std::make_shared<Osascript>(); }

}  // namespace ostrevo::platform
