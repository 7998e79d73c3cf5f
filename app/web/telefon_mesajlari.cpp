/*
 * Turns session notifications into the compact JSON texts sent to the phone page. telefon_mesaji
 * visits the variant and overload resolution picks the matching mesaj, so a new kind of
 * notification needs its own overload here. oturum_mesaji stands apart, since its content comes
 * from the connection and not from a notification.
 */
#include "app/web/telefon_mesajlari.h"

#include <algorithm>
#include <cmath>

#include "app/ortak/json.h"
#include "app/web/arac_metinleri.h"

namespace ostrevo::web {

namespace {

const char* durum_adi(IslemDurumu::Durum d) {
  switch (d) {
    case IslemDurumu::Durum::bekliyor: return "bekliyor";
    case IslemDurumu::Durum::onaylandi: return "onaylandi";
    case IslemDurumu::Durum::reddedildi: return "reddedildi";
    case IslemDurumu::Durum::suresi_doldu: return "suresi_doldu";
  }
  // Reached only by a value outside the enumerators, which is then reported as still waiting.
  return "bekliyor";
}

Json mesaj(const Altyazi& a) {
  return Json{{"type", "altyazi"}, {"kim", a.kullanici ? "kullanici" : "asistan"}, {"ad", a.ad}, {"metin", a.metin}};
}

Json mesaj(const IslemDurumu& i) {
  Json j{{"type", "islem"}, {"no", i.no}, {"durum", durum_adi(i.durum)}};
  // The summary and the countdown go out only while a decision is pending. 12.9 seconds left is
  // sent as 12, and a negative remainder as 0.
  if (i.durum == IslemDurumu::Durum::bekliyor) {
    j["ozet"] = i.ozet;
    // Whole seconds, rounded down: the page never shows more time than there is.
    j["kalan_sn"] = static_cast<long long>(std::floor(std::max(0.0, i.kalan_sn)));
  }
  return j;
}

// An empty name means that no tool is running any more, so the page gets "bitti" without a text.
Json mesaj(const AracEtkinligi& a) {
  if (a.ad.empty()) return Json{{"type", "arac"}, {"durum", "bitti"}};
  return Json{{"type", "arac"}, {"durum", "calisiyor"}, {"metin", arac_metni(a.ad)}};
}

Json mesaj(const TemsilciDegisti& t) { return Json{{"type", "temsilci"}, {"ad", t.ad}}; }

Json mesaj(const BaglantiYenilendi&) { return Json{{"type", "yenilendi"}}; }

Json mesaj(const OturumHatasi& h) { return Json{{"type", "hata"}, {"metin", h.metin}, {"kalici", h.kalici}}; }

}  // namespace

std::string oturum_mesaji(std::string_view anahtar, bool devam) {
  Json j{{"type", "oturum"}, {"devam", devam}};
  // With an empty key the field is left out, not sent as an empty string.
  if (!anahtar.empty()) j["anahtar"] = std::string(anahtar);
  return json::sikisik(j);
}

std::string telefon_mesaji(const OturumBildirimi& bildirim) {
  return json::sikisik(std::visit([](const auto& b) { return mesaj(b); }, bildirim));
}

}  // namespace ostrevo::web
