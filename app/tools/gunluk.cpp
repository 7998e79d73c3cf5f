#include "app/tools/gunluk.h"

#include <algorithm>
#include <boost/url/encode.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <regex>
#include <stdexcept>
#include <vector>

#include "app/ortak/dosya.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/ortak/zaman.h"
#include "app/platform/komut.h"
#include "app/tools/tanim.h"

namespace ostrevo::gunluk_araclari {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

spdlog::logger& gunluk() { return log("tools.gunluk"); }

constexpr auto BETIK_SINIRI = 20s;
constexpr auto PANO_SINIRI = 10s;
constexpr auto WEB_SINIRI = 12s;
constexpr std::size_t ETKINLIK_SINIRI = 20;
constexpr std::size_t HATIRLATMA_SINIRI = 25;
constexpr std::size_t PANO_METIN_SINIRI = 4000;
constexpr std::size_t ARAMA_KONU_SINIRI = 5;
const char* const TARIH_HATASI = "Tarih YYYY-MM-DD, saat HH:MM biçiminde olmalı.";
const char* const HATIRLATMA_TARIH_HATASI = "Tarih YYYY-MM-DD, saat HH:MM olmalı.";
const char* const HAVA_OKUNAMADI = "Hava durumu yanıtı okunamadı.";

// A count the model may send as a number or as text: absent, zero, empty or not a whole number
// gives the default; a fraction is cut off; the result is clamped.
long long esnek_sayi(const AracIstegi& istek, std::string_view ad, long long varsayilan, long long en_az,
                     long long en_cok) {
  const Json& a = istek.argumanlar();
  std::optional<long long> sayi;
  auto it = a.is_object() ? a.find(ad) : a.end();
  if (it != a.end()) {
    if (it->is_number_unsigned()) {
      sayi = static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1'000'000'000'000ULL));
    } else if (it->is_number_integer()) {
      sayi = it->get<long long>();
    } else if (it->is_number_float() && std::isfinite(it->get<double>())) {
      sayi = static_cast<long long>(std::clamp(std::trunc(it->get<double>()), -1e12, 1e12));
    } else if (it->is_string()) {
      static const std::regex TAMSAYI(R"([+-]?[0-9]+)");
      std::string m = metin::kirp(it->get<std::string>());
      if (std::regex_match(m, TAMSAYI)) {
        // Digits beyond what any limit needs only push the value further out of range.
        bool eksi = m[0] == '-';
        std::string basamak = m.substr(m[0] == '-' || m[0] == '+' ? 1 : 0);
        long long v = basamak.size() > 12 ? 1'000'000'000'000LL : std::stoll(basamak);
        sayi = eksi ? -v : v;
      }
    }
  }
  if (!sayi || *sayi == 0) return varsayilan;
  return std::clamp(*sayi, en_az, en_cok);
}

std::string metin_ya_da_bos(const AracIstegi& istek, std::string_view ad) { return istek.metin(ad, ""); }

// The pieces between separators: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> bol(std::string_view metin, char ayrac) {
  std::vector<std::string_view> parcalar;
  for (std::size_t bas = 0;;) {
    std::size_t son = metin.find(ayrac, bas);
    parcalar.push_back(metin.substr(bas, son == std::string_view::npos ? son : son - bas));
    if (son == std::string_view::npos) return parcalar;
    bas = son + 1;
  }
}

// ---- Calendar and reminders ----------------------------------------------------------------

std::string tarih_metni(const TarihSaat& t) {
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:00", t.gun, t.ay, t.yil, t.saat, t.dakika);
}

Json takvim_gunluk(platform::BetikCalistirici& betik, const AracIstegi& istek) {
  const long long gun = esnek_sayi(istek, "gun_sayisi", 1, 1, 14);
  const std::string metin = fmt::format(
      "set bugun to current date\n"
      "set bitis to bugun + ({} * days)\n"
      "set cikti to \"\"\n"
      "tell application \"Calendar\"\n"
      "repeat with tk in calendars\n"
      "repeat with et in (every event of tk whose start date ≥ bugun and start date ≤ bitis)\n"
      "set cikti to cikti & (summary of et) & \"|\" & ((start date of et) as string) & \"|\" & (name of tk) & "
      "linefeed\n"
      "end repeat\n"
      "end repeat\n"
      "end tell\n"
      "return cikti",
      gun);
  auto s = betik.calistir(metin, 40s);
  if (!s.basarili) return sonuc_hata("Takvim okunamadı (izin gerekebilir): " + s.metin);

  Json etkinlikler = Json::array();
  std::size_t adet = 0;
  for (std::string_view satir : bol(s.metin, '\n')) {
    std::vector<std::string> alanlar;
    for (std::string_view alan : bol(satir, '|')) alanlar.push_back(metin::kirp(alan));
    if (alanlar.size() < 2 || alanlar[0].empty()) continue;
    ++adet;
    if (etkinlikler.size() < ETKINLIK_SINIRI) {
      etkinlikler.push_back(
          Json{{"baslik", alanlar[0]}, {"zaman", alanlar[1]}, {"takvim", alanlar.size() > 2 ? alanlar[2] : ""}});
    }
  }
  if (adet == 0) return sonuc("ok", {{"etkinlikler", Json::array()}, {"mesaj", "Bu aralıkta etkinlik yok."}});
  return sonuc("ok", {{"etkinlik_sayisi", adet}, {"etkinlikler", std::move(etkinlikler)}});
}

Json takvime_ekle(platform::BetikCalistirici& betik, const AracIstegi& istek) {
  const std::string baslik = istek.metin("baslik");
  const std::string tarih = istek.metin("tarih");
  const std::string saat = istek.metin("saat");
  auto bas = tarih_saat_coz(tarih + " " + saat);
  if (!bas) return sonuc_hata(TARIH_HATASI);
  const TarihSaat bitis = dakika_ekle(*bas, esnek_sayi(istek, "sure_dakika", 60, 5, 1440));
  const std::string metin = "tell application \"Calendar\"\n"
                            "tell (first calendar whose writable is true)\n"
                            "make new event at end of events with properties {summary:" +
                            applescript_metni(baslik) + ", start date:" + applescript_tarihi(*bas) +
                            ", end date:" + applescript_tarihi(bitis) +
                            "}\n"
                            "end tell\n"
                            "end tell";
  auto s = betik.calistir(metin, BETIK_SINIRI);
  if (!s.basarili) return sonuc_hata("Etkinlik eklenemedi: " + s.metin);
  return sonuc_ok(fmt::format("'{}' {} {} için eklendi.", baslik, tarih, saat));
}

Json hatirlatici_ekle(platform::BetikCalistirici& betik, const AracIstegi& istek) {
  const std::string metin_ = istek.metin("metin");
  const std::string tarih = metin_ya_da_bos(istek, "tarih");
  const std::string saat = metin_ya_da_bos(istek, "saat");
  std::string ozellikler = "name:" + applescript_metni(metin_);
  if (!tarih.empty()) {
    auto an = tarih_saat_coz(tarih + " " + (saat.empty() ? "09:00" : saat));
    if (!an) return sonuc_hata(HATIRLATMA_TARIH_HATASI);
    ozellikler += ", due date:" + applescript_tarihi(*an);
  }
  auto s = betik.calistir("tell application \"Reminders\" to make new reminder with properties {" + ozellikler + "}",
                          BETIK_SINIRI);
  if (!s.basarili) return sonuc_hata("Hatırlatma eklenemedi: " + s.metin);
  if (tarih.empty()) return sonuc_ok("Hatırlatma eklendi.");
  if (saat.empty()) return sonuc_ok(fmt::format("Hatırlatma eklendi ({}).", tarih));
  return sonuc_ok(fmt::format("Hatırlatma eklendi ({} {}).", tarih, saat));
}

Json hatirlaticilar(platform::BetikCalistirici& betik, const AracIstegi&) {
  auto s = betik.calistir("tell application \"Reminders\" to get name of (every reminder whose completed is false)",
                          30s);
  if (!s.basarili) return sonuc_hata("Hatırlatmalar okunamadı: " + s.metin);
  Json liste = Json::array();
  std::size_t adet = 0;
  for (std::string_view ham : bol(s.metin, ',')) {
    std::string parca = metin::kirp(ham);
    if (parca.empty()) continue;
    ++adet;
    if (liste.size() < HATIRLATMA_SINIRI) liste.push_back(std::move(parca));
  }
  return sonuc("ok", {{"adet", adet}, {"hatirlatmalar", std::move(liste)}});
}

// ---- Notes -------------------------------------------------------------------------------------

fs::path notlar_yolu(const std::string& ayar) {
  fs::path yol = ayar;
  if (ayar == "~" || ayar.starts_with("~/")) yol = platform::ev_klasoru(sistem_ortami()) / ayar.substr(std::min<std::size_t>(2, ayar.size()));
  return fs::absolute(yol).lexically_normal();
}

Json not_al(const GunlukAyari& ayar, const AracIstegi& istek) {
  const std::string metin_ = metin::kirp(istek.metin("metin"));
  if (metin_.empty()) return sonuc_hata("Not boş.");
  const fs::path yol = notlar_yolu(ayar.notlar_dosyasi);
  // One write per note with O_APPEND: notes of sessions writing at once never mix inside a line.
  const std::string satir = "\n- [" + zaman::yerel_bicim(zaman::simdi(), "%Y-%m-%d %H:%M") + "] " + metin_;
  if (auto s = dosyaya_ekle(yol, satir); !s) throw std::runtime_error("Not yazılamadı: " + s.error());
  return sonuc_ok("Not kaydedildi.", {{"dosya", yol.string()}});
}

Json notlari_oku(const GunlukAyari& ayar, const AracIstegi& istek) {
  const fs::path yol = notlar_yolu(ayar.notlar_dosyasi);
  std::error_code hata;
  if (!fs::exists(yol, hata) && !hata) {
    return sonuc("ok", {{"notlar", Json::array()}, {"mesaj", "Henüz not yok."}});
  }
  const long long adet = esnek_sayi(istek, "adet", 10, 1, 50);
  auto icerik = dosya_oku(yol);
  if (!icerik) throw std::runtime_error("Not dosyası okunamadı: " + icerik.error());
  std::vector<std::string> notlar;
  for (std::string_view ham : bol(*icerik, '\n')) {
    std::string satir = metin::kirp(ham);
    if (satir.starts_with("-")) notlar.push_back(std::move(satir));
  }
  const std::size_t ilk = notlar.size() > static_cast<std::size_t>(adet) ? notlar.size() - adet : 0;
  return sonuc("ok", {{"notlar", std::vector<std::string>(notlar.begin() + static_cast<std::ptrdiff_t>(ilk),
                                                           notlar.end())}});
}

// ---- Web services ------------------------------------------------------------------------------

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
    static const std::regex TAMSAYI(R"([+-]?[0-9]{1,6})");
    std::string m = metin::kirp(it->get<std::string>());
    if (std::regex_match(m, TAMSAYI)) return std::stoll(m);
  }
  throw BozukYanit{};
}

std::string aciklama_degeri(const Json* oge) {
  if (!oge) return {};
  return json::metin_al(*oge, "value", "");
}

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

// ---- Clipboard ---------------------------------------------------------------------------------

Json panoyu_oku(platform::Pano& pano, const AracIstegi&) {
  auto okunan = pano.oku(PANO_SINIRI);
  if (!okunan) return sonuc_hata("Pano okunamadı.");
  std::string metin_ = metin::kirp(*okunan);
  if (metin_.empty()) return sonuc("ok", {{"icerik", ""}, {"mesaj", "Pano boş."}});
  const bool kirpildi = metin::uzunluk(metin_) > PANO_METIN_SINIRI;
  return sonuc("ok", {{"icerik", kirpildi ? metin::bas(metin_, PANO_METIN_SINIRI) : metin_}, {"kirpildi", kirpildi}});
}

Json panoya_yaz(platform::Pano& pano, const AracIstegi& istek) {
  if (!pano.yaz(metin_ya_da_bos(istek, "metin"), PANO_SINIRI)) return sonuc_hata("Panoya yazılamadı.");
  return sonuc_ok("Panoya kopyalandı.");
}

// ---- Registration ------------------------------------------------------------------------------

}  // namespace

std::optional<TarihSaat> tarih_saat_coz(std::string_view metin) {
  static const std::regex BICIM(R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}))");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(metin.begin(), metin.end(), m, BICIM)) return std::nullopt;
  TarihSaat t{std::stoi(m.str(1)), std::stoi(m.str(2)), std::stoi(m.str(3)), std::stoi(m.str(4)), std::stoi(m.str(5))};
  const std::chrono::year_month_day gun{std::chrono::year(t.yil), std::chrono::month(static_cast<unsigned>(t.ay)),
                                        std::chrono::day(static_cast<unsigned>(t.gun))};
  if (t.yil < 1 || !gun.ok() || t.saat > 23 || t.dakika > 59) return std::nullopt;
  return t;
}

TarihSaat dakika_ekle(const TarihSaat& an, long long dakika) {
  using namespace std::chrono;
  const sys_days gun = year_month_day{year(an.yil), month(static_cast<unsigned>(an.ay)), day(static_cast<unsigned>(an.gun))};
  const sys_time<minutes> sonra = gun + hours(an.saat) + minutes(an.dakika) + minutes(dakika);
  const sys_days yeni_gun = floor<days>(sonra);
  const year_month_day ymd{yeni_gun};
  const auto kalan = duration_cast<minutes>(sonra - yeni_gun).count();
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(kalan / 60), static_cast<int>(kalan % 60)};
}

std::string applescript_tarihi(const TarihSaat& an) { return "date " + applescript_metni(tarih_metni(an)); }

GunlukAyari ayarlardan(const Ayarlar& a) { return {a.notlar_dosyasi, a.sehir, a.hava_durumu_url, a.arama_url}; }

void yukle(AracDefteri& defter, GunlukAyari ayar_, Olanaklar olanaklar, std::shared_ptr<HttpIstemci> http) {
  auto ayar = std::make_shared<const GunlukAyari>(std::move(ayar_));
  const auto& betik = olanaklar.betik;
  const auto& pano = olanaklar.pano;
  if (betik) {
    defter.kaydet(tanim("takvim_gunluk",
                        "Takvimdeki yaklaşan etkinlikleri getirir. gun_sayisi kadar günü kapsar (varsayılan 1 = bugün).",
                        nesne_semasi({{"gun_sayisi", parametre("INTEGER", "Kaç günlük etkinlik (1-14)")}}),
                        bagla(betik, takvim_gunluk), OKU, true));
    defter.kaydet(tanim("takvime_ekle", "Takvime yeni bir etkinlik ekler.",
                        nesne_semasi({{"baslik", parametre("STRING", "Etkinlik başlığı")},
                                      {"tarih", parametre("STRING", "YYYY-MM-DD biçiminde tarih")},
                                      {"saat", parametre("STRING", "HH:MM biçiminde başlangıç saati")},
                                      {"sure_dakika", parametre("INTEGER", "Süre (varsayılan 60)")}},
                                     {"baslik", "tarih", "saat"}),
                        bagla(betik, takvime_ekle), YAZ, true, [](const Json& a) {
                          return ozet_degeri(a, "tarih") + " " + ozet_degeri(a, "saat") + " için '" +
                                 ozet_degeri(a, "baslik") + "' etkinliğini takvime ekleyeceğim";
                        }));
    defter.kaydet(tanim("hatirlatici_ekle",
                        "Anımsatıcılar uygulamasına hatırlatma ekler. Tarih/saat verilmezse tarihsiz eklenir.",
                        nesne_semasi({{"metin", parametre("STRING", "Hatırlatma metni")},
                                      {"tarih", parametre("STRING", "YYYY-MM-DD (isteğe bağlı)")},
                                      {"saat", parametre("STRING", "HH:MM (isteğe bağlı)")}},
                                     {"metin"}),
                        bagla(betik, hatirlatici_ekle), YAZ, true,
                        [](const Json& a) { return "'" + ozet_degeri(a, "metin") + "' hatırlatmasını ekleyeceğim"; }));
    defter.kaydet(tanim("hatirlaticilar", "Tamamlanmamış hatırlatmaları listeler.", nesne_semasi(),
                        bagla(betik, hatirlaticilar), OKU, true));
  } else {
    gunluk().info("Takvim ve anımsatıcılar bu sistemde kullanılamıyor; takvim_gunluk, takvime_ekle, "
                  "hatirlatici_ekle ve hatirlaticilar kaydedilmedi.");
  }
  defter.kaydet(tanim("not_al", "Not defterine (Markdown dosyası) tarih damgasıyla not ekler.",
                      nesne_semasi({{"metin", parametre("STRING", "Not içeriği")}}, {"metin"}), bagla(ayar, not_al),
                      YAZ, false, [](const Json& a) { return "şu notu kaydedeceğim: " + ozet_degeri(a, "metin"); }));
  defter.kaydet(tanim("notlari_oku", "Son notları getirir.",
                      nesne_semasi({{"adet", parametre("INTEGER", "Kaç not (varsayılan 10)")}}),
                      bagla(ayar, notlari_oku), OKU, false));
  defter.kaydet(tanim("hava_durumu",
                      "Bir şehrin güncel hava durumunu getirir. Şehir verilmezse ayarlardaki şehir kullanılır.",
                      nesne_semasi({{"sehir", parametre("STRING", "Şehir adı")}}),
                      [ayar, http](const AracIstegi& istek) { return hava_durumu(*ayar, *http, istek); }, OKU, false));
  if (pano) {
    defter.kaydet(tanim("panoyu_oku",
                        "Panodaki (kopyalanan) metni okur. 'Şunu kopyaladım, ne diyor' gibi isteklerde kullan.",
                        nesne_semasi(), bagla(pano, panoyu_oku), OKU, true));
    defter.kaydet(tanim("panoya_yaz", "Verilen metni panoya kopyalar.",
                        nesne_semasi({{"metin", parametre("STRING", "Panoya konacak metin")}}, {"metin"}),
                        bagla(pano, panoya_yaz), YAZ, true,
                        [](const Json&) { return std::string("verdiğin metni panoya kopyalayacağım"); }));
  } else {
    gunluk().info("Bu oturumda kullanılabilir bir pano yok; panoyu_oku ve panoya_yaz kaydedilmedi.");
  }
  defter.kaydet(tanim("web_ara",
                      "İnternette arama yapıp kısa özet sonuçlar getirir. Güncel bilgi gerektiğinde kullan.",
                      nesne_semasi({{"sorgu", parametre("STRING", "Aranacak ifade")}}, {"sorgu"}),
                      [ayar, http](const AracIstegi& istek) { return web_ara(*ayar, *http, istek); }, OKU, false));
}

void yukle(AracDefteri& defter) {
  yukle(defter, ayarlardan(settings()), {platform::betik(), platform::pano()}, std::make_shared<HttpIstemci>());
}

}  // namespace ostrevo::gunluk_araclari
