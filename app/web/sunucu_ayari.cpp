/*
 * Builds the configuration the phone server starts from out of the process settings. A port
 * outside the valid range, or a certificate without its key, is refused with SunucuHatasi, and
 * loading the TLS files here makes a bad file fail at this point too. Most values are copied once,
 * while the token stays a live lookup.
 */
#include <fmt/format.h>

#include <sstream>

#include "app/config/ayarlar.h"
#include "app/ortak/metin.h"
#include "app/web/sunucu.h"
#include "app/web/sunucu_tls.h"

namespace ostrevo::web {

SunucuAyari ayarlardan_sunucu_ayari() {
  const Ayarlar& a = settings();
  // Port 0 passes. The check has to come before the cast below, which would wrap 65536 to 0.
  if (a.web_port < 0 || a.web_port > 65535) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: web_port geçersiz ({})", a.web_port));
  }
  SunucuAyari s;
  s.host = a.web_host;
  s.port = static_cast<unsigned short>(a.web_port);
  s.token = [] { return settings().telefon_token; };
  s.web_dizini = yollar().base_dir / "app" / "web";
  s.kip = a.kip;
  s.azami_oturum = static_cast<std::size_t>(a.azami_telefon_oturumu);
  // From an environment variable the list arrives as text: origins separated by commas or spaces.
  const Json& kokenler = a.web_ek_kokenler;
  // Splitting on commas and then on whitespace turns "a, b c" into a, b and c; empty pieces
  // disappear.
  if (kokenler.is_string()) {
    std::istringstream parcalar(kokenler.get<std::string>());
    for (std::string k; std::getline(parcalar, k, ',');) {
      std::istringstream ic(k);
      for (std::string tek; ic >> tek;) s.ek_kokenler.push_back(tek);
    }
  }
  // A value that is not an array gives an empty loop, so the text form above is not added twice.
  for (const Json& k : kokenler.is_array() ? kokenler : Json::array()) {
    if (k.is_string()) s.ek_kokenler.push_back(k.get<std::string>());
  }
  s.devam_suresi = std::chrono::seconds(a.telefon_devam_sn);
  const std::string sertifika = metin::kirp(a.tls_sertifika), anahtar = metin::kirp(a.tls_anahtar);
  // Both paths are already trimmed, so one made only of spaces counts as not set.
  if (sertifika.empty() != anahtar.empty()) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: HTTPS için tls_sertifika ile tls_anahtar birlikte "
                                   "verilmeli ({} ayarlarında yalnızca {} var)",
                                   yollar().config_path().string(), sertifika.empty() ? "tls_anahtar" : "tls_sertifika"));
  }
  if (!sertifika.empty()) s.tls = std::make_shared<TlsBaglami>(sertifika, anahtar);
  return s;
}

}  // namespace ostrevo::web
