/*
 * Turns the setting into an argument list and wraps it in a recognizer that starts the program
 * anew for each WAV file. An empty list stands for no command: tanima_komutu returns it for an
 * unusable setting, and KomutTanici answers it with status 0 and empty text. Failed runs are
 * logged at debug level and also end as empty text.
 */
#include "app/masaustu/linux/tanima.h"

#include <unistd.h>

#include <chrono>
#include <sstream>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/ortak/surec.h"
#include "app/platform/komut.h"

namespace ostrevo::masaustu {

namespace {

constexpr std::string_view YER_TUTUCU = "{wav}";

class KomutTanici : public Tanici {
 public:
  KomutTanici(std::vector<std::string> komut, OrtamOku ortam) : komut_(std::move(komut)), ortam_(std::move(ortam)) {}

  int yetki_durumu() override {
    if (komut_.empty()) return 0;
    const std::string& program = komut_.front();
    // A name with a slash is tested as a path, a relative one from the current directory; a bare
    // name is searched for through the given environment.
    const bool var = program.find('/') != std::string::npos ? ::access(program.c_str(), X_OK) == 0
                                                            : platform::komut_bul(program, ortam_).has_value();
    return var ? YETKI_VERILDI : 2;
  }

  std::string tani(const std::filesystem::path& wav, const std::string&) override {
    if (komut_.empty()) return {};
    SurecIstek istek;
    bool yerlesti = false;
    // Copied by value, so komut_ keeps its placeholders for the next call.
    for (std::string arg : komut_) {
      // The search resumes after the inserted path, so a path that itself contains "{wav}" cannot
      // loop forever. With "--in={wav}" and "/tmp/a.wav" the match is at 5 and the next search
      // starts at 15, the end.
      for (auto i = arg.find(YER_TUTUCU); i != std::string::npos; i = arg.find(YER_TUTUCU, i + wav.native().size())) {
        arg.replace(i, YER_TUTUCU.size(), wav.native());
        yerlesti = true;
      }
      istek.argumanlar.push_back(std::move(arg));
    }
    if (!yerlesti) istek.argumanlar.push_back(wav.native());
    istek.sure = std::chrono::milliseconds(static_cast<long long>(TANIMA_SANIYE * 1000));
    const SurecSonucu s = surec_calistir(istek);
    auto& g = log("uyandirma");
    switch (s.tur) {
      case SurecSonucu::Tur::baslatilamadi:
        g.debug("Tanıma başarısız: {} çalıştırılamadı: {}", komut_.front(), s.hata);
        return {};
      case SurecSonucu::Tur::zaman_asimi:
        g.debug("Tanıma başarısız: tanıma komutu {:.0f} saniyede bitmedi", TANIMA_SANIYE);
        return {};
      case SurecSonucu::Tur::bitti:
        break;
    }
    if (s.cikis_kodu != 0) {
      g.debug("Tanıma başarısız: tanıma komutu {} koduyla çıktı", s.cikis_kodu);
      return {};
    }
    if (!metin::gecerli_utf8(s.cikti)) {
      g.debug("Tanıma başarısız: tanıma komutunun çıktısı UTF-8 değil");
      return {};
    }
    return metin::kirp(s.cikti);
  }

 private:
  std::vector<std::string> komut_;
  OrtamOku ortam_;
};

}  // namespace

std::vector<std::string> tanima_komutu(const Ayarlar& ayarlar) {
  const Json& d = ayarlar.uyandirma_tanima_komutu;
  std::vector<std::string> komut;
  if (d.is_string()) {
    std::istringstream parcalar(d.get<std::string>());
    // Quotes do not group here: an argument containing a space needs the list form.
    for (std::string p; parcalar >> p;) komut.push_back(p);
    return komut;
  }
  if (!d.is_array()) return {};
  for (const auto& e : d) {
    if (!e.is_string()) return {};
    komut.push_back(e.get<std::string>());
  }
  return komut;
}

std::shared_ptr<Tanici> komut_tanici(std::vector<std::string> komut, OrtamOku ortam) {
  return std::make_shared<KomutTanici>(std::move(komut), std::move(ortam));
}

}  // namespace ostrevo::masaustu
