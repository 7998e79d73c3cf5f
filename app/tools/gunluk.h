// Daily-life tools: calendar and reminders (scripts against the desktop's applications), a notes
// file, the weather, a web search and the clipboard.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/ayarlar.h"
#include "app/core/registry.h"
#include "app/ortak/http_istemci.h"
#include "app/platform/betik.h"
#include "app/platform/pano.h"

namespace ostrevo::gunluk_araclari {

struct GunlukAyari {
  std::string notlar_dosyasi = "~/Documents/zevrin-notlar.md";  // "~" is the home folder
  std::string sehir = "İstanbul";
  std::string hava_durumu_url = "https://wttr.in";
  std::string arama_url = "https://api.duckduckgo.com";
};
GunlukAyari ayarlardan(const Ayarlar& ayarlar);

// The desktop facilities the group uses; a null one leaves its tools unregistered.
struct Olanaklar {
  std::shared_ptr<platform::BetikCalistirici> betik;
  std::shared_ptr<platform::Pano> pano;
};

// Registers takvim_gunluk, takvime_ekle, hatirlatici_ekle, hatirlaticilar, not_al, notlari_oku,
// hava_durumu, panoyu_oku, panoya_yaz and web_ara, in that order, leaving out those whose facility
// is missing (said once in the log).
void yukle(AracDefteri& defter, GunlukAyari ayar, Olanaklar olanaklar, std::shared_ptr<HttpIstemci> http);
// The same over the process's settings and the platform chosen at start.
void yukle(AracDefteri& defter);

// The pieces that decide what a script does, exposed for tests.

using platform::applescript_metni;

struct TarihSaat {
  int yil = 0, ay = 0, gun = 0, saat = 0, dakika = 0;
  bool operator==(const TarihSaat&) const = default;
};
// "YYYY-MM-DD HH:MM" with a four-digit year and one or two digits elsewhere; impossible dates and
// times give nullopt.
std::optional<TarihSaat> tarih_saat_coz(std::string_view metin);
// Calendar arithmetic on the wall-clock fields (no time zone involved).
TarihSaat dakika_ekle(const TarihSaat& an, long long dakika);
// `date "DD/MM/YYYY HH:MM:SS"`.
std::string applescript_tarihi(const TarihSaat& an);

}  // namespace ostrevo::gunluk_araclari
