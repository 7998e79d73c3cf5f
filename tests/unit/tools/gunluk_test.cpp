/*
 * Drives the calendar, reminder, note, weather, clipboard and web search tools through the
 * registry, by name and with JSON arguments, and compares the JSON they return. The fixture puts
 * fake command-line programs on PATH and starts two local HTTP fakes, so a test first scripts what
 * the outside world answers, then makes the call, then looks at the script, time limit or request
 * that went out. Those checks read the latest run, so they have to come before the next call.
 * Tests that change the settings load the tools again with kur().
 */
#include "app/tools/gunluk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "app/ortak/kodlama.h"
#include "tests/fakes/sahte_http.h"
#include "tests/fakes/sahte_komut.h"
#include "tests/unit/core/dongu.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace gunluk_araclari;
using Liste = std::vector<std::string>;

// The Mac's osascript path, run for real against a fake program on PATH; this wrapper also notes
// the time limit each script was given.
class SureliBetik : public platform::BetikCalistirici {
 public:
  // Notes the limit before the script runs, so a run that fails still leaves its limit behind. The
  // inner block ends the lock before the run starts; holding it longer would make son_sure() wait
  // for the whole script.
  platform::BetikSonucu calistir(const std::string& betik, std::chrono::milliseconds sure) override {
    {
      std::lock_guard<std::mutex> k(kilit);
      sureler.push_back(sure);
    }
    return ic->calistir(betik, sure);
  }
  std::shared_ptr<platform::BetikCalistirici> ic = platform::osascript_calistirici();
  // Guards sureler, which the thread running a tool fills and the test's thread reads through
  // son_sure().
  std::mutex kilit;
  std::vector<std::chrono::milliseconds> sureler;
};

// Binary mode keeps "\r" and "\n" as they are on disk, which the note tests depend on. A file that
// cannot be opened gives an empty string, so the caller sees a failed comparison instead of an
// exception.
std::string oku(const fs::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class GunlukTest : public ::testing::Test {
 protected:
  // The random part of the folder name keeps runs on one machine apart. Nothing here creates a/b,
  // so the first note has to make its own parent folders.
  GunlukTest() : kok(fs::temp_directory_path() / ("gunluk_" + kodlama::uuid4())) {
    ayar.notlar_dosyasi = (kok / "a" / "b" / "notlar.md").string();
    // The base ends in a slash here, yet the weather tests expect request paths with a single
    // leading slash, so the tool must not add another one.
    ayar.hava_durumu_url = hava.taban() + "/";
    ayar.arama_url = arama.taban();
    // A fake added without a body succeeds and prints nothing. The first calendar call uses that
    // as its empty calendar, and the clipboard write as its success.
    komutlar.ekle("osascript");
    komutlar.ekle("pbpaste");
    komutlar.ekle("pbcopy");
    kur();
  }
  // remove_all accepts a path that does not exist, so tests that never store a note need no
  // special case.
  ~GunlukTest() override { fs::remove_all(kok); }

  // Loads into the same registry each time, so a second call must replace the tools registered
  // under the same names. Tests that edit ayar after construction rely on this to see the new
  // values.
  void kur() {
    yukle(d, ayar, {betik, platform::komut_panosu({"pbpaste"}, {"pbcopy"})}, std::make_shared<HttpIstemci>());
  }
  // The null session lets the writing tools act at once; a result such as "Not kaydedildi." comes
  // straight back with no approval step in between.
  Json cagir(const std::string& ad, Json argumanlar = Json::object()) {
    return test::bitir(io, d.calistir(ad, std::move(argumanlar), nullptr), 10s);
  }
  // The script of the last osascript run.
  std::string son_betik() const {
    Liste a = komutlar.argumanlar("osascript");
    // Accepts just the two arguments "-e" and the script. With any other shape, or before the
    // first run, it returns an empty text that matches no expected script.
    return a.size() == 2 && a[0] == "-e" ? a[1] : "";
  }
  std::chrono::milliseconds son_sure() {
    std::lock_guard<std::mutex> k(betik->kilit);
    // Before any run the answer is 0ms, which equals none of the limits the tests expect (20, 30
    // and 40 seconds).
    return betik->sureler.empty() ? 0ms : betik->sureler.back();
  }

  fs::path kok;
  sahte::SahteKomutlar komutlar;
  sahte::SahteHttp hava;
  sahte::SahteHttp arama;
  std::shared_ptr<SureliBetik> betik = std::make_shared<SureliBetik>();
  GunlukAyari ayar;
  asio::io_context io;
  // Declared last and so destroyed first: the registered tools go away before the io context and
  // the fakes they talk to.
  AracDefteri d;
};

TEST_F(GunlukTest, KayitSirasiYetkilerVeOzetler) {
  const Json b = d.bildirimler();
  Liste adlar;
  for (const auto& x : b) adlar.push_back(x["name"]);
  // The registry's two approval tools come first, so this module's tools start at index 2. The
  // fixed indexes below depend on that: b[3] is takvime_ekle and b[5] is hatirlaticilar.
  EXPECT_EQ(adlar, (Liste{"onayla", "iptal_et", "takvim_gunluk", "takvime_ekle", "hatirlatici_ekle", "hatirlaticilar",
                          "not_al", "notlari_oku", "hava_durumu", "panoyu_oku", "panoya_yaz", "web_ara"}));
  // One row per tool: its permission ("oku" reads, "yaz" changes something) and whether it needs a
  // Mac. The six rows marked true are the ones that disappear in the next test, where no platform
  // services are given.
  struct Beklenen {
    const char* ad;
    const char* yetki;
    bool mac;
  } beklenen[] = {{"takvim_gunluk", "oku", true}, {"takvime_ekle", "yaz", true}, {"hatirlatici_ekle", "yaz", true},
                  {"hatirlaticilar", "oku", true}, {"not_al", "yaz", false},      {"notlari_oku", "oku", false},
                  {"hava_durumu", "oku", false},   {"panoyu_oku", "oku", true},  {"panoya_yaz", "yaz", true},
                  {"web_ara", "oku", false}};
  for (const auto& e : beklenen) {
    auto t = d.tanim(e.ad);
    ASSERT_TRUE(t) << e.ad;
    EXPECT_EQ(t->yetki, e.yetki) << e.ad;
    EXPECT_EQ(t->mac_gerekir, e.mac) << e.ad;
    EXPECT_FALSE(t->asenkron()) << e.ad;
  }
  // The whole schema is compared. sure_dakika is missing from "required", so a call without it is
  // valid and the default length applies.
  EXPECT_EQ(b[3]["parameters"],
            Json::parse(R"j({"type":"OBJECT","properties":{
              "baslik":{"type":"STRING","description":"Etkinlik başlığı"},
              "tarih":{"type":"STRING","description":"YYYY-MM-DD biçiminde tarih"},
              "saat":{"type":"STRING","description":"HH:MM biçiminde başlangıç saati"},
              "sure_dakika":{"type":"INTEGER","description":"Süre (varsayılan 60)"}},
              "required":["baslik","tarih","saat"]})j"));
  EXPECT_EQ(b[5]["parameters"], Json::parse(R"({"type":"OBJECT","properties":{}})"));

  // These sentences describe a pending action to the user. The clipboard one leaves the text out,
  // while the note, the reminder and the event quote what was given.
  EXPECT_EQ(d._ozet(*d.tanim("takvime_ekle"), {{"baslik", "Diş"}, {"tarih", "2025-03-04"}, {"saat", "14:30"}}),
            "2025-03-04 14:30 için 'Diş' etkinliğini takvime ekleyeceğim");
  EXPECT_EQ(d._ozet(*d.tanim("hatirlatici_ekle"), {{"metin", "Süt al"}}), "'Süt al' hatırlatmasını ekleyeceğim");
  EXPECT_EQ(d._ozet(*d.tanim("not_al"), {{"metin", "Kira 5'inde"}}), "şu notu kaydedeceğim: Kira 5'inde");
  EXPECT_EQ(d._ozet(*d.tanim("panoya_yaz"), {{"metin", "x"}}), "verdiğin metni panoya kopyalayacağım");
  // A summary that cannot be built falls back to the registry's default.
  EXPECT_EQ(d._ozet(*d.tanim("takvime_ekle"), {{"baslik", "Diş"}}), "takvime_ekle(baslik=Diş)");
}

TEST_F(GunlukTest, EksikOlanakAraclariniKaydetmez) {
  AracDefteri bos;
  // The empty braces pass neither a script runner nor a clipboard. Tools that need one of them are
  // left out at registration, so the model is not offered a call that could not work; notes,
  // weather and search need neither.
  yukle(bos, ayar, {}, std::make_shared<HttpIstemci>());
  Liste adlar;
  for (const auto& x : bos.bildirimler()) adlar.push_back(x["name"]);
  EXPECT_EQ(adlar, (Liste{"onayla", "iptal_et", "not_al", "notlari_oku", "hava_durumu", "web_ara"}));
}

TEST(AppleScript, MetinVeTarihYazimi) {
  // Quotes and backslashes each gain a backslash. The one at the end matters most: left single, it
  // would escape the closing quote and the literal would run on into the rest of the script.
  EXPECT_EQ(applescript_metni(R"(Ali "Usta" C:\yol\)"), R"("Ali \"Usta\" C:\\yol\\")");
  // Each quote in the text becomes \" and so cannot end the literal. The "& (do shell script ...)"
  // part stays plain characters and is not evaluated by AppleScript.
  EXPECT_EQ(applescript_metni("\" & (do shell script \"rm -rf ~\") & \""),
            R"("\" & (do shell script \"rm -rf ~\") & \"")");
  // A line break and Turkish letters pass through unchanged; AppleScript literals may span lines.
  EXPECT_EQ(applescript_metni("Çağrı\nsatır"), "\"Çağrı\nsatır\"");
  // Day comes before month: 5 March 2024 at 9:05 is written 05/03/2024 09:05:00, padded to two
  // digits and with zero seconds.
  EXPECT_EQ(applescript_tarihi({2024, 3, 5, 9, 5}), R"(date "05/03/2024 09:05:00")");
}

// Month, day, hour and minute may have one digit, the year needs four. The day is checked against
// the real calendar, so 29 February passes in 2024 and fails in 2023. The whole text has to match:
// a "T" separator, a trailing space or a three-digit hour gives nullopt.
TEST(AppleScript, TarihSaatCozumu) {
  struct Durum {
    const char* metin;
    std::optional<TarihSaat> beklenen;
  } durumlar[] = {
      {"2024-02-29 23:59", TarihSaat{2024, 2, 29, 23, 59}},
      {"2025-3-4 9:5", TarihSaat{2025, 3, 4, 9, 5}},
      {"2025-03-04 00:00", TarihSaat{2025, 3, 4, 0, 0}},
      {"2024-02-30 10:00", std::nullopt},
      {"2023-02-29 10:00", std::nullopt},
      {"2024-04-31 10:00", std::nullopt},
      {"2024-13-01 10:00", std::nullopt},
      {"2024-00-10 10:00", std::nullopt},
      {"2024-01-10 25:61", std::nullopt},
      {"2024-01-10 24:00", std::nullopt},
      {"2024-01-10 12:60", std::nullopt},
      {"24-01-10 12:00", std::nullopt},
      {"2024-01-10 123:00", std::nullopt},
      {"2024-01-10T12:00", std::nullopt},
      {"2024-01-10 12:00 ", std::nullopt},
      {"2024-01-10 ", std::nullopt},
      {"yarın 10:00", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tarih_saat_coz(d.metin), d.beklenen) << d.metin;
  // 1485 minutes are one day and 45 minutes. From 28 February 23:30 the day leads to the 29th, as
  // 2024 is a leap year, and the 45 minutes cross midnight into 1 March 00:15.
  EXPECT_EQ(dakika_ekle({2024, 2, 28, 23, 30}, 1440 + 45), (TarihSaat{2024, 3, 1, 0, 15}));
  EXPECT_EQ(dakika_ekle({2024, 12, 31, 23, 55}, 5), (TarihSaat{2025, 1, 1, 0, 0}));
}

TEST_F(GunlukTest, TakvimGunlukBetigiGunSayisiVeCikti) {
  EXPECT_EQ(cagir("takvim_gunluk"),
            (Json{{"durum", "ok"}, {"etkinlikler", Json::array()}, {"mesaj", "Bu aralıkta etkinlik yok."}}));
  // With no argument the window is one day from now. The script prints title, start and calendar
  // name separated by "|", one event per line, and the tool's parser depends on exactly this
  // layout.
  EXPECT_EQ(son_betik(),
            "set bugun to current date\n"
            "set bitis to bugun + (1 * days)\n"
            "set cikti to \"\"\n"
            "tell application \"Calendar\"\n"
            "repeat with tk in calendars\n"
            "repeat with et in (every event of tk whose start date ≥ bugun and start date ≤ bitis)\n"
            "set cikti to cikti & (summary of et) & \"|\" & ((start date of et) as string) & \"|\" & (name of tk) & "
            "linefeed\n"
            "end repeat\n"
            "end repeat\n"
            "end tell\n"
            "return cikti");
  EXPECT_EQ(son_sure(), 40s);

  // gun_sayisi is brought into 1 to 14 whatever its type. 0 and -4 become 1, 30 and the number too
  // big for an integer become 14, 3.7 loses its fraction, " 5 " is trimmed, and text that is no
  // number falls back to 1.
  struct Durum {
    Json deger;
    int gun;
  } durumlar[] = {{0, 1}, {30, 14}, {"abc", 1}, {"", 1}, {3.7, 3}, {" 5 ", 5}, {-4, 1}, {"99999999999999999999", 14}};
  for (const auto& g : durumlar) {
    cagir("takvim_gunluk", {{"gun_sayisi", g.deger}});
    EXPECT_NE(son_betik().find("set bitis to bugun + (" + std::to_string(g.gun) + " * days)"), std::string::npos)
        << g.deger;
  }

  // Of the four hand-made lines two survive: the one with an empty title and the one without a "|"
  // are dropped. "Diş" has just two fields and keeps an empty calendar name. With the 22 generated
  // lines that makes 24 events.
  std::string cikti = "Toplantı | Salı 4 Mart 2025 10:00:00 | İş\n|boş başlık|x\ntek alan\n  Diş  |Çarşamba\n";
  for (int i = 0; i < 22; ++i) cikti += "E" + std::to_string(i) + "|Perşembe|Ev\n";
  // Adding the same name again replaces the fake program. The quotes around SON stop the shell
  // from expanding anything in the text.
  komutlar.ekle("osascript", "cat <<'SON'\n" + cikti + "SON");
  Json s = cagir("takvim_gunluk", {{"gun_sayisi", 2}});
  EXPECT_EQ(s["durum"], "ok");
  // The count is taken before the list is cut to 20, so the caller can tell that events were left
  // out.
  EXPECT_EQ(s["etkinlik_sayisi"], 24);
  ASSERT_EQ(s["etkinlikler"].size(), 20u);
  EXPECT_EQ(s["etkinlikler"][0], (Json{{"baslik", "Toplantı"}, {"zaman", "Salı 4 Mart 2025 10:00:00"}, {"takvim", "İş"}}));
  EXPECT_EQ(s["etkinlikler"][1], (Json{{"baslik", "Diş"}, {"zaman", "Çarşamba"}, {"takvim", ""}}));

  // On failure the message ends with what the program wrote to stderr, without its final line
  // break. Here that is the text macOS gives when the permission is missing.
  komutlar.ekle("osascript", "echo 'Not authorized to send Apple events to Calendar. (-1743)' >&2; exit 1");
  EXPECT_EQ(cagir("takvim_gunluk"),
            (Json{{"durum", "hata"},
                  {"mesaj", "Takvim okunamadı (izin gerekebilir): Not authorized to send Apple events to Calendar. (-1743)"}}));
}

TEST_F(GunlukTest, TakvimeEkleBasligiLiteraldeTutar) {
  // The title holds quotes, backslashes and script-like text. The script must carry it escaped
  // inside one literal, while the message to the user repeats it exactly as given.
  const std::string baslik = R"(Ali "Usta" ile C:\iş\ " & (do shell script "x") & ")";
  Json s = cagir("takvime_ekle", {{"baslik", baslik}, {"tarih", "2025-03-04"}, {"saat", "23:30"}, {"sure_dakika", 45}});
  EXPECT_EQ(s, (Json{{"durum", "ok"}, {"mesaj", "'" + baslik + "' 2025-03-04 23:30 için eklendi."}}));
  EXPECT_EQ(son_betik(),
            "tell application \"Calendar\"\n"
            "tell (first calendar whose writable is true)\n"
            "make new event at end of events with properties {summary:"
            R"("Ali \"Usta\" ile C:\\iş\\ \" & (do shell script \"x\") & \"")"
            ", start date:date \"04/03/2025 23:30:00\", end date:date \"05/03/2025 00:15:00\"}\n"
            "end tell\n"
            "end tell");
  EXPECT_EQ(son_sure(), 20s);

  // The start is 09:05 each time and the length is held between 5 and 1440 minutes. 2 becomes 5
  // (09:10), 5000 becomes one day, null and text become the default 60 (10:05), and 90.9 becomes
  // 90 (10:35).
  struct Sure {
    Json deger;
    const char* bitis;
  } sureler[] = {{2, "04/03/2025 09:10:00"}, {5000, "05/03/2025 09:05:00"}, {nullptr, "04/03/2025 10:05:00"},
                 {"yarım saat", "04/03/2025 10:05:00"}, {90.9, "04/03/2025 10:35:00"}};
  for (const auto& x : sureler) {
    Json a = {{"baslik", "B"}, {"tarih", "2025-03-04"}, {"saat", "9:5"}, {"sure_dakika", x.deger}};
    EXPECT_EQ(cagir("takvime_ekle", a)["mesaj"], "'B' 2025-03-04 9:5 için eklendi.");
    EXPECT_NE(son_betik().find(std::string("end date:date \"") + x.bitis + "\""), std::string::npos) << x.deger;
  }

  // Counts the runs so far, to show that a wrong date or time is refused before any script starts.
  // The first date has the right form but names a day that does not exist; the second has the
  // wrong form.
  const int once = komutlar.cagri_sayisi("osascript");
  for (const char* tarih : {"2024-02-30", "04.03.2025"}) {
    EXPECT_EQ(cagir("takvime_ekle", {{"baslik", "B"}, {"tarih", tarih}, {"saat", "10:00"}}),
              (Json{{"durum", "hata"}, {"mesaj", "Tarih YYYY-MM-DD, saat HH:MM biçiminde olmalı."}}));
  }
  EXPECT_EQ(cagir("takvime_ekle", {{"baslik", "B"}, {"tarih", "2025-03-04"}, {"saat", "25:61"}})["mesaj"],
            "Tarih YYYY-MM-DD, saat HH:MM biçiminde olmalı.");
  EXPECT_EQ(komutlar.cagri_sayisi("osascript"), once);

  komutlar.ekle("osascript", "echo 'Calendar got an error' >&2; exit 1");
  EXPECT_EQ(cagir("takvime_ekle", {{"baslik", "B"}, {"tarih", "2025-03-04"}, {"saat", "10:00"}})["mesaj"],
            "Etkinlik eklenemedi: Calendar got an error");
}

TEST_F(GunlukTest, HatirlaticiEkleTarihliVeTarihsiz) {
  // A date alone is due at 09:00, and a time without a date is ignored, so "18:00" alone gives a
  // reminder with no due date. Empty text and null count as not given. The message repeats the
  // date and time as typed, "7:5", while the script gets 07:05:00.
  struct Durum {
    Json argumanlar;
    const char* ozellikler;
    const char* mesaj;
  } durumlar[] = {
      {{{"metin", R"(Süt "al" \)"}}, R"(name:"Süt \"al\" \\")", "Hatırlatma eklendi."},
      {{{"metin", "Süt"}, {"saat", "18:00"}}, R"(name:"Süt")", "Hatırlatma eklendi."},
      {{{"metin", "Süt"}, {"tarih", "2025-03-04"}}, R"(name:"Süt", due date:date "04/03/2025 09:00:00")",
       "Hatırlatma eklendi (2025-03-04)."},
      {{{"metin", "Süt"}, {"tarih", "2025-03-04"}, {"saat", "7:5"}},
       R"(name:"Süt", due date:date "04/03/2025 07:05:00")", "Hatırlatma eklendi (2025-03-04 7:5)."},
      {{{"metin", "Süt"}, {"tarih", ""}, {"saat", nullptr}}, R"(name:"Süt")", "Hatırlatma eklendi."},
  };
  for (const auto& x : durumlar) {
    EXPECT_EQ(cagir("hatirlatici_ekle", x.argumanlar), (Json{{"durum", "ok"}, {"mesaj", x.mesaj}})) << x.argumanlar;
    EXPECT_EQ(son_betik(),
              std::string("tell application \"Reminders\" to make new reminder with properties {") + x.ozellikler + "}");
    EXPECT_EQ(son_sure(), 20s);
  }
  EXPECT_EQ(cagir("hatirlatici_ekle", {{"metin", "Süt"}, {"tarih", "2024-02-30"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Tarih YYYY-MM-DD, saat HH:MM olmalı."}}));
  // The program fails without writing to stderr, so a fixed text takes the place of the missing
  // reason.
  komutlar.ekle("osascript", "exit 1");
  EXPECT_EQ(cagir("hatirlatici_ekle", {{"metin", "Süt"}})["mesaj"], "Hatırlatma eklenemedi: AppleScript hatası");
}

TEST_F(GunlukTest, HatirlaticilarListesi) {
  // The names come back on one line separated by commas. Empty pieces are dropped and the rest
  // trimmed, so this start yields three names and the loop adds 25, giving 28.
  std::string cikti = "Süt al, Faturayı öde,, Annemi ara ,";
  for (int i = 0; i < 25; ++i) cikti += ", H" + std::to_string(i);
  komutlar.ekle("osascript", "printf '%s\\n' '" + cikti + "'");
  Json s = cagir("hatirlaticilar");
  EXPECT_EQ(son_betik(), "tell application \"Reminders\" to get name of (every reminder whose completed is false)");
  EXPECT_EQ(son_sure(), 30s);
  EXPECT_EQ(s["adet"], 28);
  ASSERT_EQ(s["hatirlatmalar"].size(), 25u);
  EXPECT_EQ(s["hatirlatmalar"][2], "Annemi ara");
  // The list stops at 25 entries while adet keeps the full 28. Three names precede H0, so index 24
  // holds H21.
  EXPECT_EQ(s["hatirlatmalar"][24], "H21");

  komutlar.ekle("osascript", "printf ''");
  EXPECT_EQ(cagir("hatirlaticilar"), (Json{{"durum", "ok"}, {"adet", 0}, {"hatirlatmalar", Json::array()}}));
  komutlar.ekle("osascript", "echo 'izin yok' >&2; exit 1");
  EXPECT_EQ(cagir("hatirlaticilar")["mesaj"], "Hatırlatmalar okunamadı: izin yok");
}

TEST_F(GunlukTest, OsascriptYoksaCagriHatasi) {
  // Removing the fake is not enough on a Mac, where the system's own osascript would be found.
  // PATH is therefore reduced to the fakes' folder, and the program cannot be started at all.
  fs::remove(komutlar.klasor() / "osascript");
  ::setenv("PATH", komutlar.klasor().c_str(), 1);  // restored by komutlar
  Json s = cagir("hatirlaticilar");
  EXPECT_EQ(s["durum"], "hata");
  EXPECT_TRUE(s["mesaj"].get<std::string>().starts_with("osascript çalıştırılamadı")) << s;
}

TEST_F(GunlukTest, NotAlVeNotlariOku) {
  const fs::path dosya = kok / "a" / "b" / "notlar.md";
  // A missing file means that no note exists yet, which is a normal answer and not a failure.
  EXPECT_EQ(cagir("notlari_oku"), (Json{{"durum", "ok"}, {"notlar", Json::array()}, {"mesaj", "Henüz not yok."}}));
  EXPECT_EQ(cagir("not_al", {{"metin", "  \n\t "}}), (Json{{"durum", "hata"}, {"mesaj", "Not boş."}}));
  // A blank note is refused before the file or its folders are created.
  EXPECT_FALSE(fs::exists(dosya));

  EXPECT_EQ(cagir("not_al", {{"metin", "  Kira ayın 5'inde  "}}),
            (Json{{"durum", "ok"}, {"mesaj", "Not kaydedildi."}, {"dosya", dosya.string()}}));
  // A line break inside a note cannot start what reads as another dated note: one note, one line.
  cagir("not_al", {{"metin", "İlk satır\n- [2020-01-01 00:00] SAHTE NOT\r\n\u2028son"}});
  const std::string icerik = oku(dosya);
  // Each note is written as a line break followed by its line, so the file begins with an empty
  // line and has no break at the end. Runs of breaks inside a note shrink to one space: "\r\n"
  // plus U+2028 before "son" leaves "NOT son".
  EXPECT_TRUE(std::regex_match(icerik, std::regex("\n- \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\] Kira ayın 5'inde"
                                                  "\n- \\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\] İlk satır - "
                                                  "\\[2020-01-01 00:00\\] SAHTE NOT son")))
      << icerik;

  // Hand-written lines that start with "-" count too; other lines do not.
  std::ofstream(dosya, std::ios::app) << "\n  - elle yazılmış\nbaşlık\n";
  Json s = cagir("notlari_oku");
  // Two stored notes and the hand-written one, which is returned without its indent; "başlık" is
  // not a note.
  ASSERT_EQ(s["notlar"].size(), 3u) << s;
  EXPECT_TRUE(s["notlar"][1].get<std::string>().ends_with("] SAHTE NOT son")) << s;
  EXPECT_EQ(s["notlar"][2], "- elle yazılmış");
  // Brings the total to 63 notes. The newest are returned, oldest first: 10 by default, ending
  // with n59, and at most 50, which then begin with n10.
  for (int i = 0; i < 60; ++i) cagir("not_al", {{"metin", "n" + std::to_string(i)}});
  s = cagir("notlari_oku");
  ASSERT_EQ(s["notlar"].size(), 10u);
  EXPECT_TRUE(s["notlar"][9].get<std::string>().ends_with("] n59"));
  s = cagir("notlari_oku", {{"adet", 100}});
  ASSERT_EQ(s["notlar"].size(), 50u);
  EXPECT_TRUE(s["notlar"][0].get<std::string>().ends_with("] n10"));
  s = cagir("notlari_oku", {{"adet", "2"}});
  EXPECT_EQ(s["notlar"].size(), 2u);
  // Zero is treated as not given and yields the default 10, unlike gun_sayisi above, where zero
  // becomes 1.
  s = cagir("notlari_oku", {{"adet", 0}});
  EXPECT_EQ(s["notlar"].size(), 10u);
}

TEST_F(GunlukTest, NotDosyasiEvKlasorundenVeOkunamayanDosya) {
  const char* eski = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer getenv returned. HOME stays replaced
  // during both the loading and the call, so the test holds whichever of them expands the "~".
  const std::string eski_ev = eski ? eski : "";
  ::setenv("HOME", kok.c_str(), 1);
  ayar.notlar_dosyasi = "~/Belgeler/notlar.md";
  AracDefteri ev;
  yukle(ev, ayar, {}, std::make_shared<HttpIstemci>());
  Json s = test::bitir(io, ev.calistir("not_al", {{"metin", "ev"}}, nullptr));
  if (eski) ::setenv("HOME", eski_ev.c_str(), 1);
  EXPECT_EQ(s["dosya"], (kok / "Belgeler" / "notlar.md").string());
  EXPECT_TRUE(fs::exists(kok / "Belgeler" / "notlar.md"));

  // A notes "file" that cannot be read is a failed call; nothing is changed.
  fs::create_directories(kok / "a" / "b" / "notlar.md");
  // The directory gets a child, which must still be there after both failed calls.
  fs::create_directories(kok / "a" / "b" / "notlar.md" / "icinde");
  s = cagir("notlari_oku");
  EXPECT_EQ(s["durum"], "hata");
  EXPECT_TRUE(s["mesaj"].get<std::string>().starts_with("Not dosyası okunamadı: ")) << s;
  s = cagir("not_al", {{"metin", "x"}});
  EXPECT_EQ(s["durum"], "hata");
  EXPECT_TRUE(fs::exists(kok / "a" / "b" / "notlar.md" / "icinde"));
}

// Sessions writing at once: every note lands whole on a line of its own.
TEST_F(GunlukTest, EsZamanliNotlarSatirIcindeKarismaz) {
  // 8 threads with 40 notes each must leave 320 lines.
  constexpr int IS_PARCACIGI = 8, NOT_ADEDI = 40;
  std::vector<std::thread> isler;
  std::atomic<int> hatali{0};
  for (int t = 0; t < IS_PARCACIGI; ++t) {
    isler.emplace_back([&, t] {
      // Each thread drives its own io context, so the registry and the notes file are what they
      // share.
      asio::io_context kendi;
      // A note is one letter repeated 3000 times, a different letter per thread, so any piece of
      // another note inside it shows up.
      const std::string govde(3000, static_cast<char>('a' + t));
      for (int i = 0; i < NOT_ADEDI; ++i) {
        Json s = test::bitir(kendi, d.calistir("not_al", {{"metin", govde}}, nullptr), 10s);
        if (s["durum"] != "ok") ++hatali;
      }
    });
  }
  for (auto& t : isler) t.join();
  EXPECT_EQ(hatali, 0);
  const std::string icerik = oku(kok / "a" / "b" / "notlar.md");
  std::istringstream satirlar(icerik);
  std::string satir;
  // The file starts with the first note's leading line break, so the first line read is empty and
  // is not counted.
  std::getline(satirlar, satir);
  EXPECT_EQ(satir, "");
  int adet = 0;
  // The date takes 16 characters, as in "2025-03-04 14:30". The back reference asks for 2999 more
  // of the first letter, 3000 in all, so a cut or mixed line does not match.
  const std::regex BICIM("- \\[[0-9 :-]{16}\\] ([a-h])\\1{2999}");
  while (std::getline(satirlar, satir)) {
    ++adet;
    EXPECT_TRUE(std::regex_match(satir, BICIM)) << satir.substr(0, 80);
  }
  EXPECT_EQ(adet, IS_PARCACIGI * NOT_ADEDI);
}

// Numbers arrive as text and the result holds integers. There are two days so that the test can
// tell the first one is used, and two descriptions so that the Turkish one can be seen to win.
const char* const HAVA = R"({
  "current_condition": [{"temp_C": "7", "FeelsLikeC": "-2", "lang_tr": [{"value": "Parçalı bulutlu"}],
                         "weatherDesc": [{"value": "Partly cloudy"}]}],
  "weather": [{"mintempC": "3", "maxtempC": "11"}, {"mintempC": "0", "maxtempC": "1"}]})";

TEST_F(GunlukTest, HavaDurumuYolSorguVeAlanlar) {
  hava.yanitla("GET", "/%C4%B0stanbul", sahte::yanit(200, HAVA));
  ayar.sehir = "";
  kur();
  // With no city in the settings, a missing argument, an empty one and a blank one all fall back
  // to İstanbul. The null entry stands for the missing argument and is turned into an empty object
  // below.
  for (Json sehir : {Json(nullptr), Json(""), Json("   ")}) {
    Json a = sehir.is_null() ? Json::object() : Json{{"sehir", sehir}};
    EXPECT_EQ(cagir("hava_durumu", a), (Json{{"durum", "ok"},
                                              {"sehir", "İstanbul"},
                                              {"sicaklik", 7},
                                              {"hissedilen", -2},
                                              {"aciklama", "Parçalı bulutlu"},
                                              {"en_dusuk", 3},
                                              {"en_yuksek", 11}}));
  }
  auto istek = hava.istekler().back();
  EXPECT_EQ(istek.yol, "/%C4%B0stanbul?format=j1&lang=tr");
  EXPECT_EQ(istek.basliklar["user-agent"], "ostrevo");

  // The city stays one path: "?", "#" and "%" are encoded; letters, digits, "_.-~/" are kept.
  hava.yanitla("GET", "/New%20York%3Fx%3D1%23y%25z/a_b.c-d~",
               sahte::yanit(200, R"({"current_condition":[{"temp_C":"12","weatherDesc":[{"value":"Sunny"}]}],
                                     "weather":[{}]})"));
  // The name is trimmed and returned as typed; just the request carries the encoded form.
  // Temperatures missing from the answer become 0, and without lang_tr the English description is
  // used.
  EXPECT_EQ(cagir("hava_durumu", {{"sehir", " New York?x=1#y%z/a_b.c-d~ "}}),
            (Json{{"durum", "ok"},
                  {"sehir", "New York?x=1#y%z/a_b.c-d~"},
                  {"sicaklik", 12},
                  {"hissedilen", 0},
                  {"aciklama", "Sunny"},
                  {"en_dusuk", 0},
                  {"en_yuksek", 0}}));
  EXPECT_EQ(hava.istekler().back().yol, "/New%20York%3Fx%3D1%23y%25z/a_b.c-d~?format=j1&lang=tr");
}

TEST_F(GunlukTest, HavaDurumuHatalari) {
  // Two failures are told apart: a bad status or a body that is not JSON counts as not reaching
  // the service, while valid JSON of the wrong shape counts as unreadable. That is why "[]" and
  // the HTML page give different messages.
  const Json ulasilamadi = {{"durum", "hata"}, {"mesaj", "Hava durumu servisine ulaşılamadı."}};
  const Json okunamadi = {{"durum", "hata"}, {"mesaj", "Hava durumu yanıtı okunamadı."}};
  struct Durum {
    int kod;
    std::string govde;
    const Json& beklenen;
  } durumlar[] = {
      {503, "{}", ulasilamadi},
      {200, "<html>bakımda</html>", ulasilamadi},
      {200, "[]", okunamadi},
      {200, R"({"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{}],"weather":[]})", okunamadi},
      {200, R"({"current_condition":[{}],"weather":{}})", okunamadi},
      {200, R"({"current_condition":["x"],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"lang_tr":[]}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"lang_tr":[{"value":""}],"weatherDesc":[]}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"temp_C":"12.5"}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"temp_C":"1234567"}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"temp_C":"-"}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{"temp_C":"4-"}],"weather":[{}]})", okunamadi},
      {200, R"({"current_condition":[{}],"weather":[{"maxtempC":"sıcak"}]})", okunamadi},
  };
  for (const auto& x : durumlar) {
    hava.yanitla("GET", "/Ankara", sahte::yanit(x.kod, x.govde));
    EXPECT_EQ(cagir("hava_durumu", {{"sehir", "Ankara"}}), x.beklenen) << x.govde;
  }
  // Lang_tr present with an empty value falls back to the English description.
  hava.yanitla("GET", "/Ankara",
               sahte::yanit(200, R"({"current_condition":[{"lang_tr":[{"value":""}],"weatherDesc":[{"value":"Fog"}]}],
                                      "weather":[{}]})"));
  EXPECT_EQ(cagir("hava_durumu", {{"sehir", "Ankara"}})["aciklama"], "Fog");

  // Nothing is expected to listen on port 1, so the connection fails. kur() has to follow, because
  // the loaded tools still use the fake's address.
  ayar.hava_durumu_url = "http://127.0.0.1:1";
  kur();
  EXPECT_EQ(cagir("hava_durumu", {{"sehir", "Ankara"}}), ulasilamadi);
}

TEST_F(GunlukTest, WebAraSorguVeSonuclar) {
  EXPECT_EQ(cagir("web_ara", {{"sorgu", "  "}}), (Json{{"durum", "hata"}, {"mesaj", "Arama sorgusu boş."}}));

  // Only the first five topics are looked at, before the unusable ones are dropped. The group, the
  // blank text and the bare string take three of those places, so two results remain and the sixth
  // topic is not used to fill up.
  arama.yanitla("GET", "/", sahte::yanit(200, R"({"AbstractText": "  Ankara, Türkiye'nin başkentidir. ",
      "RelatedTopics": [{"Text": "Bir"}, {"Name": "Grup", "Topics": [{"Text": "iç"}]}, {"Text": "  "},
                        {"Text": " İki "}, "garip", {"Text": "Beşinciden sonra yok"}]})"));
  EXPECT_EQ(cagir("web_ara", {{"sorgu", " a&b=c #d+e ğ%20 "}}),
            (Json{{"durum", "ok"}, {"ozet", "Ankara, Türkiye'nin başkentidir."}, {"sonuclar", {"Bir", "İki"}}}));
  auto istek = arama.istekler().back();
  // Here a space becomes "+", so a real "+" has to become %2B. The "%20" typed by the user is
  // encoded again to %2520 and so arrives as the text it was.
  EXPECT_EQ(istek.yol, "/?q=a%26b%3Dc+%23d%2Be+%C4%9F%2520&format=json&no_html=1&skip_disambig=1");
  EXPECT_EQ(istek.basliklar["user-agent"], "ostrevo");

  // Only groups: the summary alone.
  arama.yanitla("GET", "/", sahte::yanit(200, R"({"AbstractText":"Özet","RelatedTopics":[{"Name":"G","Topics":[]}]})"));
  EXPECT_EQ(cagir("web_ara", {{"sorgu", "x"}}), (Json{{"durum", "ok"}, {"ozet", "Özet"}, {"sonuclar", Json::array()}}));
  // The extra message appears when there is neither a summary nor a result. A missing
  // RelatedTopics counts as an empty list.
  arama.yanitla("GET", "/", sahte::yanit(200, R"({"AbstractText":""})"));
  EXPECT_EQ(cagir("web_ara", {{"sorgu", "x"}}), (Json{{"durum", "ok"},
                                                       {"ozet", ""},
                                                       {"sonuclar", Json::array()},
                                                       {"mesaj", "Doğrudan bir yanıt bulunamadı; kullanıcıya kaynak öner."}}));

  const Json ulasilamadi = {{"durum", "hata"}, {"mesaj", "Arama servisine ulaşılamadı."}};
  // Unlike the weather tool, search gives one message for all of these: a bad status, a body that
  // is not JSON, and JSON whose fields have the wrong type.
  for (auto [kod, govde] : std::vector<std::pair<int, std::string>>{{500, "{}"},
                                                                   {200, "değil json"},
                                                                   {200, "[1]"},
                                                                   {200, R"({"RelatedTopics":{"Text":"x"}})"},
                                                                   {200, R"({"AbstractText":5})"}}) {
    arama.yanitla("GET", "/", sahte::yanit(kod, govde));
    EXPECT_EQ(cagir("web_ara", {{"sorgu", "x"}}), ulasilamadi) << govde;
  }
}

TEST_F(GunlukTest, PanoOkuVeYaz) {
  komutlar.ekle("pbpaste", "printf '  Şunu kopyaladım: ığüşöç İĞÜŞÖÇ \\n'");
  EXPECT_EQ(cagir("panoyu_oku"),
            (Json{{"durum", "ok"}, {"icerik", "Şunu kopyaladım: ığüşöç İĞÜŞÖÇ"}, {"kirpildi", false}}));
  EXPECT_EQ(komutlar.argumanlar("pbpaste"), Liste{});

  std::string uzun;
  // Each letter takes two bytes, 10000 in all. The expected cut at 8000 bytes therefore keeps 4000
  // whole letters and splits none.
  for (int i = 0; i < 5000; ++i) uzun += "ğ";
  komutlar.ekle("pbpaste", "printf '%s' '" + uzun + "'");
  Json s = cagir("panoyu_oku");
  EXPECT_EQ(s["icerik"], uzun.substr(0, 8000));
  EXPECT_EQ(s["kirpildi"], true);

  // The failing exit status makes no difference here: blank output is reported as an empty
  // clipboard, and kirpildi is left out.
  komutlar.ekle("pbpaste", "printf ' \\n '; exit 1");
  EXPECT_EQ(cagir("panoyu_oku"), (Json{{"durum", "ok"}, {"icerik", ""}, {"mesaj", "Pano boş."}}));

  // The text reaches pbcopy on its standard input and not as an argument, so quotes, "$HOME" and
  // backticks stay untouched. The final line break is kept as well, as writing does not trim.
  const std::string metin = "Çağrı \"tırnak\" \\ $HOME `x`\n";
  EXPECT_EQ(cagir("panoya_yaz", {{"metin", metin}}), (Json{{"durum", "ok"}, {"mesaj", "Panoya kopyalandı."}}));
  EXPECT_EQ(komutlar.girdi("pbcopy"), metin);
  EXPECT_EQ(komutlar.argumanlar("pbcopy"), Liste{});
  komutlar.ekle("pbcopy", "exit 1");
  EXPECT_EQ(cagir("panoya_yaz", {{"metin", "x"}}), (Json{{"durum", "hata"}, {"mesaj", "Panoya yazılamadı."}}));
}

}  // namespace
}  // namespace ostrevo
