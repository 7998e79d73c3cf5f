#include <fmt/format.h>

#include "app/config/ayarlar.h"
#include "app/web/sunucu.h"

namespace ostrevo::web {

SunucuAyari ayarlardan_sunucu_ayari() {
  const Ayarlar& a = settings();
  if (a.web_port < 0 || a.web_port > 65535) {
    throw SunucuHatasi(fmt::format("Telefon sunucusu başlatılamadı: web_port geçersiz ({})", a.web_port));
  }
  SunucuAyari s;
  s.host = a.web_host;
  s.port = static_cast<unsigned short>(a.web_port);
  s.token = [] { return settings().telefon_token; };
  s.web_dizini = yollar().base_dir / "app" / "web";
  s.kip = a.kip;
  s.devam_suresi = std::chrono::seconds(a.telefon_devam_sn);
  return s;
}

}  // namespace ostrevo::web
