/*
 * Runs a command and turns its outcome into a script result, and offers osascript as a script
 * runner on top of that. Osascript passes the script as a single argument, with no shell between.
 * Text placed inside a script has to go through applescript_metni first.
 */
#include <stdexcept>

#include "app/ortak/metin.h"
#include "app/ortak/surec.h"
#include "app/platform/betik.h"

namespace ostrevo::platform {

namespace {

class Osascript : public BetikCalistirici {
 public:
  BetikSonucu calistir(const std::string& betik, std::chrono::milliseconds sure) override {
    return komut_sonucu({"osascript", "-e", betik}, sure, "AppleScript hatası");
  }
};

}  // namespace

BetikSonucu komut_sonucu(std::vector<std::string> argumanlar, std::chrono::milliseconds sure,
                         std::string_view bos_hata) {
  // Copied before the arguments are moved away, since the messages below need it.
  const std::string program = argumanlar.empty() ? std::string() : argumanlar.front();
  SurecIstek istek;
  istek.argumanlar = std::move(argumanlar);
  istek.sure = sure;
  SurecSonucu s = surec_calistir(istek);
  switch (s.tur) {
    case SurecSonucu::Tur::baslatilamadi:
      // Only a program that cannot start throws; a time-out or a non-zero exit is returned as a
      // failed result.
      throw std::runtime_error(program + " çalıştırılamadı: " + s.hata);
    case SurecSonucu::Tur::zaman_asimi:
      return {false, ZAMAN_ASIMI};
    case SurecSonucu::Tur::bitti:
      break;
  }
  if (s.cikis_kodu != 0) {
    std::string hata = metin::kirp(s.hata_ciktisi);
    if (hata.empty()) {
      // The program's own error text comes first, then `bos_hata`, and only without either this
      // message with the exit code.
      hata = bos_hata.empty() ? program + " başarısız oldu (çıkış kodu " + std::to_string(s.cikis_kodu) + ")."
                              : std::string(bos_hata);
    }
    return {false, hata};
  }
  return {true, metin::kirp(s.cikti)};
}

// Adds the surrounding quotes as well, so the result is a complete literal: a"b becomes "a\"b".
std::string applescript_metni(std::string_view metin) {
  std::string s = "\"";
  for (char c : metin) {
    if (c == '\\' || c == '"') s += '\\';
    s += c;
  }
  return s + "\"";
}

std::shared_ptr<BetikCalistirici> osascript_calistirici() { return std::make_shared<Osascript>(); }

}  // namespace ostrevo::platform
