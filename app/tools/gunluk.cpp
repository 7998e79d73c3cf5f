/*
 * Registers the daily-life tools and supplies the argument and text helpers their handlers share.
 * Registration wraps the settings in one shared immutable object, then binds each handler to what
 * it needs: the script runner, the clipboard, the settings, or the settings plus the HTTP client.
 * A missing script runner or clipboard removes its tools from the registry, so those handlers can
 * take a plain reference and need no null check. At call time a handler receives an AracIstegi,
 * reads loose numbers through esnek_sayi and splits raw output with bol.
 */
#include "app/tools/gunluk.h"

#include <algorithm>
#include <cmath>

#include "app/ortak/gunluk.h"
#include "app/ortak/metin.h"
#include "app/tools/gunluk_ic.h"
#include "app/tools/tanim.h"

namespace ostrevo::gunluk_araclari {

namespace ayrinti {

spdlog::logger& gunluk() { return log("tools.gunluk"); }

// Reads the argument into an optional first, and applies default and limits once at the end, so
// every accepted JSON type follows the same rule. With default 1 and limits 1 to 14, the number 20
// gives 14, -3 gives 1, 2.9 gives 2, and 0.7 is cut to 0 and so gives the default. The limits must
// satisfy en_az <= en_cok, as std::clamp requires.
long long esnek_sayi(const AracIstegi& istek, std::string_view ad, long long varsayilan, long long en_az,
                     long long en_cok) {
  const Json& a = istek.argumanlar();
  std::optional<long long> sayi;
  // Arguments that are not an object are treated like an absent member and end in the default.
  auto it = a.is_object() ? a.find(ad) : a.end();
  if (it != a.end()) {
    // The unsigned test has to come first: is_number_integer is also true for unsigned values, and
    // one above the signed range would turn negative when read as long long. The cap is applied
    // while the value is still unsigned for the same reason.
    if (it->is_number_unsigned()) {
      sayi = static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1'000'000'000'000ULL));
    } else if (it->is_number_integer()) {
      sayi = it->get<long long>();
    } else if (it->is_number_float() && std::isfinite(it->get<double>())) {
      // Clamping happens before the cast because converting a double outside the range of long
      // long is undefined. NaN and infinity fail the isfinite test above and leave the optional
      // empty.
      sayi = static_cast<long long>(std::clamp(std::trunc(it->get<double>()), -1e12, 1e12));
    } else if (it->is_string()) {
      std::string m = metin::kirp(it->get<std::string>());
      // npos means no limit on the digit count here; the length is dealt with below instead of
      // rejecting the text.
      if (tamsayi_metni(m, std::string::npos)) {
        // Digits beyond what any limit needs only push the value further out of range.
        bool eksi = m[0] == '-';
        std::string basamak = m.substr(m[0] == '-' || m[0] == '+' ? 1 : 0);
        // At most 12 digits reach std::stoll, so it cannot throw out_of_range. The sign was
        // stripped before, so v is not negative and can be negated without overflow.
        long long v = basamak.size() > 12 ? 1'000'000'000'000LL : std::stoll(basamak);
        sayi = eksi ? -v : v;
      }
    }
  }
  if (!sayi || *sayi == 0) return varsayilan;
  return std::clamp(*sayi, en_az, en_cok);
}

std::string metin_ya_da_bos(const AracIstegi& istek, std::string_view ad) { return istek.metin(ad, ""); }

// One sign at most is removed, so "+-5" and a lone "-" fail, and the sign does not count towards
// the limit. Callers rely on a true result before they index the first character or call
// std::stoll.
bool tamsayi_metni(std::string_view s, std::size_t en_cok_basamak) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty() || s.size() > en_cok_basamak) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pieces are views into the given text, so that text must outlive them. "a||b" split at '|'
// gives "a", "" and "b"; an empty text gives one empty piece, never an empty vector.
std::vector<std::string_view> bol(std::string_view metin, char ayrac) {
  std::vector<std::string_view> parcalar;
  for (std::size_t bas = 0;;) {
    std::size_t son = metin.find(ayrac, bas);
    // Without a further separator the count is npos, which makes substr take the rest of the text.
    parcalar.push_back(metin.substr(bas, son == std::string_view::npos ? son : son - bas));
    if (son == std::string_view::npos) return parcalar;
    bas = son + 1;
  }
}

}  // namespace ayrinti

using namespace ayrinti;

// The initialisers are positional and all four fields are strings, so a changed field order in
// GunlukAyari would still compile and silently swap the values.
GunlukAyari ayarlardan(const Ayarlar& a) { return {a.notlar_dosyasi, a.sehir, a.hava_durumu_url, a.arama_url}; }

void yukle(AracDefteri& defter, GunlukAyari ayar_, Olanaklar olanaklar, std::shared_ptr<HttpIstemci> http) {
  // The bound tools outlive this call, so they share ownership of the settings; const lets
  // concurrent calls read them without a lock.
  auto ayar = std::make_shared<const GunlukAyari>(std::move(ayar_));
  const auto& betik = olanaklar.betik;
  const auto& pano = olanaklar.pano;
  if (betik) {
    defter.kaydet(tanim("takvim_gunluk",
                        "Takvimdeki yaklaşan etkinlikleri getirir. gun_sayisi kadar günü kapsar (varsayılan 1 = bugün).",
                        nesne_semasi({{"gun_sayisi", parametre("INTEGER", "Kaç günlük etkinlik (1-14)")}}),
                        bagla(betik, takvim_gunluk), OKU, true));
    // Tools registered with YAZ also pass a function that turns the arguments into a sentence
    // announcing the action; the OKU tools pass none.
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
  // The notes tools depend on the settings alone, so they are registered on every platform.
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
    // The announcement ignores the arguments and does not repeat the text, unlike the one for
    // not_al.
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
  // The settings are copied at this point, so a later change to them does not reach tools already
  // registered. The weather and search tools share the one client made here.
  yukle(defter, ayarlardan(settings()), {platform::betik(), platform::pano()}, std::make_shared<HttpIstemci>());
}

}  // namespace ostrevo::gunluk_araclari
