// Web services: the weather and a web search, over HTTP with one header and one limit.
#include <cmath>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <fmt/format.h>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/tools/gunluk_ic.h"
#include "app/tools/tanim.h"

namespace ostrevo::gunluk_araclari::ayrinti {

namespace {

using namespace std::chrono_literals;

constexpr auto WEB_SINIRI = 12s;
constexpr std::size_t ARAMA_KONU_SINIRI = 5;
const char* const HAVA_OKUNAMADI = "Hava durumu yanıtı okunamadı.";

std::string taban(const std::string& url) {
  std::string t = url;
  while (!t.empty() && t.back() == '/') t.pop_back();
  return t;
}

// GET with the common header and limit; the parsed body, or why there is none.
struct WebSonucu {
  std::optional<Json> govde;
  std::string hata;
};

WebSonucu web_al(HttpIstemci& http, std::string url) {
  HttpIstek istek;
  istek.url = std::move(url);
  istek.basliklar = {{"User-Agent", "ostrevo"}};
  istek.sure = WEB_SINIRI;
  istek.azami_govde = 4 * 1024 * 1024;
  HttpYanit y = http.gonder(istek);
  if (!y.hata.empty()) return {std::nullopt, y.hata};
  if (!y.basarili()) return {std::nullopt, fmt::format("HTTP {}", y.durum)};
  auto j = json::coz(y.govde);
  if (!j) return {std::nullopt, "yanıt JSON değil"};
  return {std::move(j), {}};
}

// The first element of a list member that is present and not empty; nullptr when absent. A list
// that is present but empty, or not a list of objects, is a response of the wrong shape.
struct BozukYanit {};
const Json* ilk_oge(const Json& nesne, std::string_view ad) {
  if (!nesne.is_object()) throw BozukYanit{};
  auto it = nesne.find(ad);
  if (it == nesne.end()) return nullptr;
  if (!it->is_array() || it->empty() || !(*it)[0].is_object()) throw BozukYanit{};
  return &(*it)[0];
}

const Json& ilk_oge_zorunlu(const Json& nesne, std::string_view ad) {
  const Json* o = ilk_oge(nesne, ad);
  if (!o) throw BozukYanit{};
  return *o;
}

// The service writes temperatures as decimal text; absent counts as 0, anything but a whole number
// is a response of the wrong shape.
long long sicaklik(const Json& nesne, std::string_view ad) {
  auto it = nesne.find(ad);
  if (it == nesne.end() || it->is_null()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number_float() && std::isfinite(it->get<double>()) && it->get<double>() == std::trunc(it->get<double>()) &&
      std::fabs(it->get<double>()) < 1e6) {
    return static_cast<long long>(it->get<double>());
  }
  if (it->is_string()) {
    std::string m = metin::kirp(it->get<std::string>());
    if (tamsayi_metni(m, 6)) return std::stoll(m);
  }
  throw BozukYanit{};
}

std::string aciklama_degeri(const Json* oge) {
  if (!oge) return {};
  return json::metin_al(*oge, "value", "");
}


}  // namespace

Json hava_durumu(const GunlukAyari& ayar, HttpIstemci& http, const AracIstegi& istek) {
  std::string sehir = metin::kirp(metin_ya_da_bos(istek, "sehir"));
  if (sehir.empty()) sehir = metin::kirp(ayar.sehir);
  if (sehir.empty()) sehir = "İstanbul";
  // The city is a path segment: a "?", "#" or "%" in it stays in the path.
  static constexpr auto YOL_KARAKTERLERI = boost::urls::unreserved_chars + boost::urls::grammar::lut_chars('/');
  const std::string url =
      taban(ayar.hava_durumu_url) + "/" + boost::urls::encode(sehir, YOL_KARAKTERLERI) + "?format=j1&lang=tr";
  WebSonucu w = web_al(http, url);
  if (!w.govde) {
    gunluk().warn("Hava durumu alınamadı: {}", metin::gunluk_icin(w.hata, 300));
    return sonuc_hata("Hava durumu servisine ulaşılamadı.");
  }
  try {
    const Json& simdi = ilk_oge_zorunlu(*w.govde, "current_condition");
    const Json& bugun = ilk_oge_zorunlu(*w.govde, "weather");
    std::string aciklama = aciklama_degeri(ilk_oge(simdi, "lang_tr"));
    if (aciklama.empty()) aciklama = aciklama_degeri(ilk_oge(simdi, "weatherDesc"));
    return sonuc("ok", {{"sehir", sehir},
                        {"sicaklik", sicaklik(simdi, "temp_C")},
                        {"hissedilen", sicaklik(simdi, "FeelsLikeC")},
                        {"aciklama", aciklama},
                        {"en_dusuk", sicaklik(bugun, "mintempC")},
                        {"en_yuksek", sicaklik(bugun, "maxtempC")}});
  } catch (const BozukYanit&) {
    return sonuc_hata(HAVA_OKUNAMADI);
  }
}

Json web_ara(const GunlukAyari& ayar, HttpIstemci& http, const AracIstegi& istek) {
  const std::string sorgu = metin::kirp(istek.metin("sorgu"));
  if (sorgu.empty()) return sonuc_hata("Arama sorgusu boş.");
  // Form encoding: the query cannot add or end a parameter of its own.
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  const std::string url = taban(ayar.arama_url) + "/?q=" + boost::urls::encode(sorgu, boost::urls::unreserved_chars, form) +
                          "&format=json&no_html=1&skip_disambig=1";
  WebSonucu w = web_al(http, url);
  const Json* konular = nullptr;
  if (w.govde && !w.govde->is_object()) w = {std::nullopt, "yanıt bir nesne değil"};
  if (w.govde) {
    auto it = w.govde->find("AbstractText");
    if (it != w.govde->end() && !it->is_string() && !it->is_null()) w = {std::nullopt, "AbstractText metin değil"};
  }
  if (w.govde) {
    auto it = w.govde->find("RelatedTopics");
    if (it != w.govde->end() && !it->is_null()) {
      if (it->is_array()) {
        konular = &*it;
      } else {
        w = {std::nullopt, "RelatedTopics liste değil"};
      }
    }
  }
  if (!w.govde) {
    gunluk().warn("Web araması yapılamadı: {}", metin::gunluk_icin(w.hata, 300));
    return sonuc_hata("Arama servisine ulaşılamadı.");
  }
  const std::string ozet = metin::kirp(json::metin_al(*w.govde, "AbstractText", ""));
  Json sonuclar = Json::array();
  if (konular) {
    for (std::size_t i = 0; i < konular->size() && i < ARAMA_KONU_SINIRI; ++i) {
      // Groups of topics carry no Text of their own.
      std::string metin_ = metin::kirp(json::metin_al((*konular)[i], "Text", ""));
      if (!metin_.empty()) sonuclar.push_back(std::move(metin_));
    }
  }
  if (ozet.empty() && sonuclar.empty()) {
    return sonuc("ok", {{"ozet", ""},
                        {"sonuclar", Json::array()},
                        {"mesaj", "Doğrudan bir yanıt bulunamadı; kullanıcıya kaynak öner."}});
  }
  return sonuc("ok", {{"ozet", ozet}, {"sonuclar", std::move(sonuclar)}});
}

}  // namespace ostrevo::gunluk_araclari::ayrinti
