// Calendar and reminders: scripts against the desktop's applications.
#include <chrono>
#include <fmt/format.h>
#include <regex>

#include "app/ortak/metin.h"
#include "app/tools/gunluk_ic.h"
#include "app/tools/tanim.h"

namespace ostrevo::gunluk_araclari {

namespace {

using namespace std::chrono_literals;

// Limit for the two scripts that add something; the two that list pass their own longer limits.
constexpr auto BETIK_SINIRI = 20s;
// This and the next limit shorten the returned lists, not the reported counts.
constexpr std::size_t ETKINLIK_SINIRI = 20;
constexpr std::size_t HATIRLATMA_SINIRI = 25;
const char* const TARIH_HATASI = "Tarih YYYY-MM-DD, saat HH:MM biçiminde olmalı.";
const char* const HATIRLATMA_TARIH_HATASI = "Tarih YYYY-MM-DD, saat HH:MM olmalı.";

// Day comes before month and each field is zero-padded: 5 March 2025 at 9:07 becomes "05/03/2025
// 09:07:00".
std::string tarih_metni(const TarihSaat& t) {
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:00", t.gun, t.ay, t.yil, t.saat, t.dakika);
}

}  // namespace

namespace ayrinti {

// The script prints one line per event with '|' between title, start and calendar name, and the
// loop below takes those lines apart again. Both sides must agree on the separator and the field
// order.
Json takvim_gunluk(platform::BetikCalistirici& betik, const AracIstegi& istek) {
  // A number already clamped to 1-14 is the sole value placed in the script, so no quoting is
  // needed. The script is also a fmt format string: a literal brace added to it would have to be
  // doubled.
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
    // The line feed after the last event leaves an empty final piece, which has a single field and
    // is skipped here. Events without a title are skipped too and not counted.
    if (alanlar.size() < 2 || alanlar[0].empty()) continue;
    ++adet;
    // Counting goes on after the list is full: 27 events give etkinlik_sayisi 27 and 20 entries.
    if (etkinlikler.size() < ETKINLIK_SINIRI) {
      etkinlikler.push_back(
          Json{{"baslik", alanlar[0]}, {"zaman", alanlar[1]}, {"takvim", alanlar.size() > 2 ? alanlar[2] : ""}});
    }
  }
  if (adet == 0) return sonuc("ok", {{"etkinlikler", Json::array()}, {"mesaj", "Bu aralıkta etkinlik yok."}});
  return sonuc("ok", {{"etkinlik_sayisi", adet}, {"etkinlikler", std::move(etkinlikler)}});
}

// Date and time are validated and the end is computed here, so the script receives two finished
// dates and does no arithmetic.
Json takvime_ekle(platform::BetikCalistirici& betik, const AracIstegi& istek) {
  const std::string baslik = istek.metin("baslik");
  const std::string tarih = istek.metin("tarih");
  const std::string saat = istek.metin("saat");
  auto bas = tarih_saat_coz(tarih + " " + saat);
  if (!bas) return sonuc_hata(TARIH_HATASI);
  // The duration is held between 5 minutes and one day; the end may therefore fall on the next
  // date.
  const TarihSaat bitis = dakika_ekle(*bas, esnek_sayi(istek, "sure_dakika", 60, 5, 1440));
  // The title is free text and must go through applescript_metni to become a string literal;
  // joined in raw, a quote in it would end the literal and change the script.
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
  // The property list grows only by a due date that has been parsed, so a bad date returns an
  // error before any script runs.
  std::string ozellikler = "name:" + applescript_metni(metin_);
  if (!tarih.empty()) {
    // A date without a time is due at 09:00. The success message then names the date alone.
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
  // The names come back as one comma-separated text. With no open reminders the single piece is
  // empty and skipped, giving adet 0 and an empty list.
  for (std::string_view ham : bol(s.metin, ',')) {
    std::string parca = metin::kirp(ham);
    if (parca.empty()) continue;
    ++adet;
    if (liste.size() < HATIRLATMA_SINIRI) liste.push_back(std::move(parca));
  }
  return sonuc("ok", {{"adet", adet}, {"hatirlatmalar", std::move(liste)}});
}

}  // namespace ayrinti

// The pattern checks the shape, then the calendar checks the values: 2024-02-29 passes, 2023-02-29
// does not.
std::optional<TarihSaat> tarih_saat_coz(std::string_view metin) {
  // Compiled once, on the first call. regex_match must cover the whole text, so trailing
  // characters are refused.
  static const std::regex BICIM(R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}))");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(metin.begin(), metin.end(), m, BICIM)) return std::nullopt;
  // Groups hold one to four digits and no sign, so stoi cannot overflow and no field can be
  // negative; that is why only upper bounds are tested for hour and minute.
  TarihSaat t{std::stoi(m.str(1)), std::stoi(m.str(2)), std::stoi(m.str(3)), std::stoi(m.str(4)), std::stoi(m.str(5))};
  const std::chrono::year_month_day gun{std::chrono::year(t.yil), std::chrono::month(static_cast<unsigned>(t.ay)),
                                        std::chrono::day(static_cast<unsigned>(t.gun))};
  if (t.yil < 1 || !gun.ok() || t.saat > 23 || t.dakika > 59) return std::nullopt;
  return t;
}

// Turns the fields into minutes on a continuous time line, adds, and splits the sum again.
// 2024-12-31 23:30 plus 60 gives 2025-01-01 00:30. The date must be valid, as tarih_saat_coz
// guarantees for its results.
TarihSaat dakika_ekle(const TarihSaat& an, long long dakika) {
  using namespace std::chrono;
  const sys_days gun = year_month_day{year(an.yil), month(static_cast<unsigned>(an.ay)), day(static_cast<unsigned>(an.gun))};
  const sys_time<minutes> sonra = gun + hours(an.saat) + minutes(an.dakika) + minutes(dakika);
  // Flooring to whole days leaves a remainder of 0 to 1439 minutes, even for a negative amount;
  // the remainder splits into hour and minute.
  const sys_days yeni_gun = floor<days>(sonra);
  const year_month_day ymd{yeni_gun};
  const auto kalan = duration_cast<minutes>(sonra - yeni_gun).count();
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(kalan / 60), static_cast<int>(kalan % 60)};
}

std::string applescript_tarihi(const TarihSaat& an) { return "date " + applescript_metni(tarih_metni(an)); }

}  // namespace ostrevo::gunluk_araclari
