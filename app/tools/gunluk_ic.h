// What the daily-life tools' files share; only app/tools/gunluk*.cpp include it. One file per
// kind of tool keeps a change to one of them a short rebuild.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/tools/gunluk.h"

namespace spdlog {
class logger;
}

namespace ostrevo::gunluk_araclari::ayrinti {

spdlog::logger& gunluk();

// A count the model may send as a number or as text: absent, zero, empty or not a whole number
// gives the default; a fraction is cut off; the result is clamped.
long long esnek_sayi(const AracIstegi& istek, std::string_view ad, long long varsayilan, long long en_az,
                     long long en_cok);
std::string metin_ya_da_bos(const AracIstegi& istek, std::string_view ad);
// A sign or none, then 1 to en_cok_basamak decimal digits, nothing else.
bool tamsayi_metni(std::string_view s, std::size_t en_cok_basamak);
// The pieces between separators: n separators give n + 1 pieces, empty ones included.
std::vector<std::string_view> bol(std::string_view metin, char ayrac);

// Calendar and reminders (gunluk_takvim.cpp).
Json takvim_gunluk(platform::BetikCalistirici& betik, const AracIstegi& istek);
Json takvime_ekle(platform::BetikCalistirici& betik, const AracIstegi& istek);
Json hatirlatici_ekle(platform::BetikCalistirici& betik, const AracIstegi& istek);
Json hatirlaticilar(platform::BetikCalistirici& betik, const AracIstegi& istek);

// The notes file and the clipboard (gunluk_notlar.cpp).
Json not_al(const GunlukAyari& ayar, const AracIstegi& istek);
Json notlari_oku(const GunlukAyari& ayar, const AracIstegi& istek);
Json panoyu_oku(platform::Pano& pano, const AracIstegi& istek);
Json panoya_yaz(platform::Pano& pano, const AracIstegi& istek);

// Web services (gunluk_web.cpp).
Json hava_durumu(const GunlukAyari& ayar, HttpIstemci& http, const AracIstegi& istek);
Json web_ara(const GunlukAyari& ayar, HttpIstemci& http, const AracIstegi& istek);

}  // namespace ostrevo::gunluk_araclari::ayrinti
