/*
 * Makes a clipboard out of two command lines, one that prints the content and one that takes it as
 * input; each call runs its command anew with the caller's time limit.
 */
#include <stdexcept>

#include "app/ortak/surec.h"
#include "app/platform/pano.h"

namespace ostrevo::platform {

namespace {

class KomutPanosu : public Pano {
 public:
  KomutPanosu(std::vector<std::string> okuma, std::vector<std::string> yazma)
      : okuma_(std::move(okuma)), yazma_(std::move(yazma)) {}

  std::optional<std::string> oku(std::chrono::milliseconds sure) override {
    SurecIstek istek;
    istek.argumanlar = okuma_;
    istek.sure = sure;
    SurecSonucu s = surec_calistir(istek);
    // A command that cannot be started is an error with a reason, while a timeout just means no
    // content; other outcomes return the captured output without a look at the exit status.
    if (s.tur == SurecSonucu::Tur::baslatilamadi) throw std::runtime_error("pano okunamadı: " + s.hata);
    if (s.tur == SurecSonucu::Tur::zaman_asimi) return std::nullopt;
    return std::move(s.cikti);
  }

  bool yaz(const std::string& metin, std::chrono::milliseconds sure) override {
    SurecIstek istek;
    istek.argumanlar = yazma_;
    // The text goes in as input, not as an argument, so the system's limit on argument length does
    // not apply to it.
    istek.girdi = metin;
    istek.sure = sure;
    // The writer may leave a child behind that owns the selection; it must not hold our pipes.
    istek.ciktiyi_at = true;
    return surec_calistir(istek).basarili();
  }

 private:
  std::vector<std::string> okuma_;
  std::vector<std::string> yazma_;
};

}  // namespace

std::shared_ptr<Pano> komut_panosu(std::vector<std::string> okuma, std::vector<std::string> yazma) {
  return std::make_shared<KomutPanosu>(std::move(okuma), std::move(yazma));
}

}  // namespace ostrevo::platform
