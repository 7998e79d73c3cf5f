// Permissions: the TCC reader on databases the tests build, the report's exact layout on both
// systems, the prompts for what is missing, login items through a fake `osascript`, and the XDG
// autostart entry.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "app/masaustu/izin_denetimi.h"
#include "app/ortak/dosya.h"
#include "app/ortak/kodlama.h"
#include "tests/fakes/ortam.h"
#include "tests/fakes/sahte_komut.h"

namespace ostrevo::masaustu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder for one object's lifetime, removed with all its contents at the end. The random part of
// the name keeps tests and parallel runs apart, and ek is appended unchanged so that a test can
// put awkward characters into the path.
class GeciciKlasor {
 public:
  explicit GeciciKlasor(const std::string& ek = "") : yol_(fs::temp_directory_path() / ("izin_" + kodlama::uuid4() + ek)) {
    fs::create_directories(yol_);
  }
  ~GeciciKlasor() { fs::remove_all(yol_); }
  const fs::path& yol() const { return yol_; }

 private:
  fs::path yol_;
};

// ASSERT_EQ needs a void function and leaves only this helper: a failing statement marks the test
// as failed, but the caller carries on.
void calistir(sqlite3* db, const std::string& sql) {
  char* hata = nullptr;
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &hata), SQLITE_OK) << (hata ? hata : "");
}

// A TCC database with the given rows of (client, auth_value as SQL).
fs::path tcc_yap(const fs::path& yol, const std::vector<std::pair<std::string, std::string>>& satirlar,
                 const std::string& servis = "kTCCServiceMicrophone") {
  sqlite3* db = nullptr;
  sqlite3_open(yol.c_str(), &db);
  calistir(db, "create table access (service text, client text, auth_value integer)");
  for (const auto& [istemci, deger] : satirlar) {
    // The value goes into the statement unquoted, so a row can hold a number, null or a quoted
    // text. The column has integer affinity, so SQLite stores 2.0 as the integer 2, while 'iki'
    // stays text.
    calistir(db, "insert into access values ('" + servis + "', '" + istemci + "', " + deger + ")");
  }
  // The connection is closed before the path is handed out, so the reader finds the file complete
  // and unlocked.
  sqlite3_close(db);
  return yol;
}

// Order counts: when no identifier is granted, the status of the first one that has a row is
// reported.
const std::vector<std::string> KIMLIKLER = {"com.velotram.ostrevo", "/usr/local/bin/ostrevo"};

TEST(TccOku, RowsUnderEachIdentifierGrantedWinsElseTheFirstFound) {
  GeciciKlasor k;
  struct Durum {
    std::vector<std::pair<std::string, std::string>> satirlar;
    const char* beklenen;
  };
  const std::string P = KIMLIKLER[0], Y = KIMLIKLER[1];
  // Values 2, 3 and 4 mean granted and 0 denied; 1, 5, null and text are unknown, and no matching
  // row means not asked. With P at 0 and Y at 2 the grant wins although P comes first. With P at 1
  // and Y at 0 nothing is granted, so P's unknown stands.
  const Durum tablo[] = {
      {{{P, "0"}, {Y, "2"}}, VERILDI},
      {{{P, "0"}, {Y, "1"}}, REDDEDILDI},
      {{{P, "1"}, {Y, "0"}}, BILINMIYOR},
      {{{Y, "3"}}, VERILDI},
      {{{P, "4"}}, VERILDI},
      {{{P, "5"}}, BILINMIYOR},
      {{{P, "null"}}, BILINMIYOR},
      {{{P, "'iki'"}}, BILINMIYOR},
      {{{P, "2.0"}}, VERILDI},
      {{{P, "0"}, {P, "2"}}, REDDEDILDI},  // only the first row of an identifier counts
      {{{"başka.uygulama", "2"}}, SORULMADI},
      {{}, SORULMADI},
  };
  int i = 0;
  for (const auto& d : tablo) {
    // Each row gets a database file of its own, since creating the table twice in one file would
    // fail. i is raised here, so the files are numbered from 0 and the failure messages from 1.
    const fs::path db = tcc_yap(k.yol() / ("tcc" + std::to_string(i++) + ".db"), d.satirlar);
    EXPECT_EQ(tcc_oku(db, "kTCCServiceMicrophone", KIMLIKLER), d.beklenen) << "durum " << i;
  }
  // Another service's rows do not count.
  const fs::path db = tcc_yap(k.yol() / "baska.db", {{P, "2"}}, "kTCCServiceCamera");
  EXPECT_EQ(tcc_oku(db, "kTCCServiceMicrophone", KIMLIKLER), SORULMADI);
}

TEST(TccOku, MissingCorruptForeignOrLockedDatabaseIsUnknown) {
  GeciciKlasor k("_?a#b%20");  // characters that mean something in a database URI
  EXPECT_EQ(tcc_oku(k.yol() / "yok.db", "kTCCServiceMicrophone", KIMLIKLER), BILINMIYOR);
  EXPECT_FALSE(fs::exists(k.yol() / "yok.db"));  // read-only: nothing created

  // A good database in the same oddly named folder must read as granted. Without this check, the
  // unknown results around it could simply come from a path that was not escaped.
  const fs::path iyi = tcc_yap(k.yol() / "TCC.db", {{KIMLIKLER[0], "2"}});
  EXPECT_EQ(tcc_oku(iyi, "kTCCServiceMicrophone", KIMLIKLER), VERILDI);

  // These bytes are no SQLite header, so the file opens but its first query fails.
  std::ofstream(k.yol() / "bozuk.db") << std::string(4096, 'x');
  EXPECT_EQ(tcc_oku(k.yol() / "bozuk.db", "kTCCServiceMicrophone", KIMLIKLER), BILINMIYOR);

  sqlite3* baska = nullptr;
  sqlite3_open((k.yol() / "baska.db").c_str(), &baska);
  // This database is valid but has no access table, which must read as unknown and not as "not
  // asked".
  calistir(baska, "create table t (x)");
  sqlite3_close(baska);
  EXPECT_EQ(tcc_oku(k.yol() / "baska.db", "kTCCServiceMicrophone", KIMLIKLER), BILINMIYOR);

  sqlite3* kilitleyen = nullptr;
  sqlite3_open(iyi.c_str(), &kilitleyen);
  // An exclusive transaction keeps other connections from reading. It needs no commit: closing the
  // connection below rolls it back and frees the file.
  calistir(kilitleyen, "begin exclusive");
  const auto once = std::chrono::steady_clock::now();
  EXPECT_EQ(tcc_oku(iyi, "kTCCServiceMicrophone", KIMLIKLER), BILINMIYOR);
  const auto gecen = std::chrono::steady_clock::now() - once;
  EXPECT_GE(gecen, 2500ms);  // it did wait for the lock, for its 3 s and not for ever
  EXPECT_LT(gecen, 5s);
  sqlite3_close(kilitleyen);
}

#if defined(__linux__)
TEST(Kimlikler, BundleIdentifierThenTheResolvedExecutable) {
  const auto k = kimlikler();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0], "com.velotram.ostrevo");
  // /proc/self/exe is a link, so the second identifier is compared with the resolved path of the
  // program.
  EXPECT_EQ(k[1], fs::canonical("/proc/self/exe").string());
}
#endif

// The Mac's checks with every system call scripted.
struct SahteMac {
  // The folder stays without a TCC.db until tcc() is called, and a missing database reads as
  // unknown, not as "not asked".
  GeciciKlasor k;
  std::string erisilebilirlik = SORULMADI;
  // An empty string makes the screen check throw, which is how a test plays a system call that
  // fails.
  std::string ekran = VERILDI;
  bool kurulu = true;
  std::vector<std::string> sorulan;
  std::vector<std::string> acilan;
  double konusma_suresi = 0;

  // The hooks capture this object and read its fields when they are called. It must therefore
  // outlive the checker built from the result, and a field changed before a check still takes
  // effect.
  MacSistemi sistem(std::shared_ptr<platform::BetikCalistirici> betik = nullptr) {
    MacSistemi s;
    s.tcc_db = k.yol() / "TCC.db";
    s.kimlikler = KIMLIKLER;
    s.erisilebilirlik_durumu = [this] { return erisilebilirlik; };
    s.ekran_kaydi_durumu = [this]() -> std::string {
      if (ekran.empty()) throw std::runtime_error("yok");
      return ekran;
    };
    // The three prompts end in three different ways, so one run covers them all: accessibility
    // returns true, the screen prompt throws, and speech returns false.
    s.erisilebilirlik_iste = [this] { sorulan.push_back("erisilebilirlik"); return true; };
    s.ekran_kaydi_iste = [this]() -> bool { sorulan.push_back("ekran"); throw std::runtime_error("çağrı başarısız"); };
    s.konusma_yetki_iste = [this](std::chrono::duration<double> t) {
      sorulan.push_back("konusma");
      // The duration counts in seconds whatever unit the caller used, so the recorded number can
      // be compared directly.
      konusma_suresi = t.count();
      return false;
    };
    s.ac = [this](const std::string& url) { acilan.push_back(url); };
    s.uygulama_kurulu = [this] { return kurulu; };
    s.betik = std::move(betik);
    return s;
  }

  // Unlike tcc_yap, each row names its own service, so one database can give several permissions
  // different states. Call it once per object: a second call would fail to create the table.
  void tcc(const std::vector<std::tuple<std::string, std::string, std::string>>& satirlar) {
    sqlite3* db = nullptr;
    sqlite3_open((k.yol() / "TCC.db").c_str(), &db);
    calistir(db, "create table access (service text, client text, auth_value integer)");
    for (const auto& [servis, istemci, deger] : satirlar) {
      calistir(db, "insert into access values ('" + servis + "', '" + istemci + "', " + deger + ")");
    }
    sqlite3_close(db);
  }
};

TEST(MacIzinleri, ReportLinesWidthsAndTheMandatoryMicrophone) {
  SahteMac mac;
  // The microphone is granted under the second identifier, Calendar is denied, and the 9 under
  // Reminders is an unlisted value that must read as unknown. Screen recording and Accessibility
  // take their status from the hooks instead.
  mac.tcc({{"kTCCServiceMicrophone", KIMLIKLER[1], "2"},
           {"kTCCServiceCalendar", KIMLIKLER[0], "0"},
           {"kTCCServiceReminders", KIMLIKLER[0], "9"}});
  mac.kurulu = false;
  auto izinler = mac_izin_denetimi(mac.sistem());
  std::ostringstream cikti;
  // The return value depends on the microphone alone: it is true here although Calendar is denied
  // and other permissions were not asked for.
  EXPECT_TRUE(izinler->rapor_yazdir(cikti));
  const std::string kural = "  ──────────────────────────────────────────────────────────";
  // Names are padded to 17 columns and statuses to 13, counted in characters and not in bytes.
  // "Ekran Kaydı" has 11 characters and gets 6 blanks, although its last letter takes two bytes in
  // UTF-8; "reddedildi" has 10 and gets 3.
  EXPECT_EQ(cikti.str(),
            "\n"
            "  Ostrevo — izin durumu\n" + kural + "\n"
            "  ✓ Mikrofon         verildi      konuşabilmek için — bu olmadan asistan hiç çalışmaz\n"
            "  ✓ Ekran Kaydı      verildi      «ekrana bak» ve ekran görüntüsü araçları\n"
            "  ✗ Takvim           reddedildi   takvim okuma ve etkinlik ekleme\n"
            "  ? Anımsatıcılar    bilinmiyor   hatırlatma okuma ve ekleme\n"
            "  • Konuşma Tanıma   sorulmadı    kapalıyken adını duyup kendiliğinden açılmak (cihaz üstü, ses dışarı çıkmaz)\n"
            "  • Erişilebilirlik  sorulmadı    kısayol tuşunu (⌥⌘J) sistem genelinde yakalamak\n"
            "  • Otomasyon        sorulmadı    uygulama açma/kapatma, ses ve müzik kontrolü\n" + kural + "\n"
            "  ! /Applications/Ostrevo.app bulunamadı — izinler pakete\n"
            "    yazılamaz. Önce ./paket/kur_app çalıştır.\n"
            "  ✓ verildi   ✗ reddedildi   • henüz sorulmadı   ? okunamadı\n"
            "\n"
            "  Not: '•' olanlar uygulama o aracı ilk kez kullandığında sorulur.\n"
            "  Reddettiysen ayar bölmesinden elle açman gerekir.\n"
            "\n");

  // Missing: denied and not asked, the untrusted Accessibility among them; unknown is not missing.
  std::vector<std::string> eksik;
  for (const auto& [izin, d] : eksikler(izinler->durum())) eksik.push_back(izin.ad);
  EXPECT_EQ(eksik, (std::vector<std::string>{"Takvim", "Konuşma Tanıma", "Erişilebilirlik", "Otomasyon"}));

  // mac_izinleri() lists the permissions in the order of the report, so index 5 is Accessibility.
  izinler->bolmeyi_ac(mac_izinleri()[5]);
  EXPECT_EQ(mac.acilan,
            (std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"}));
}

TEST(MacIzinleri, UnreadableMicrophoneFailsTheReportAndAFailingReaderIsUnknown) {
  SahteMac mac;  // no database at all
  // This makes the screen check throw; the exception must become an unknown status and not escape
  // from durum().
  mac.ekran = "";
  auto izinler = mac_izin_denetimi(mac.sistem());
  std::ostringstream cikti;
  EXPECT_FALSE(izinler->rapor_yazdir(cikti));
  const auto d = izinler->durum();
  EXPECT_EQ(d[0].second, BILINMIYOR);
  EXPECT_EQ(d[1].second, BILINMIYOR);
  // kurulu is still true here, so the warning about the application package must be left out.
  EXPECT_EQ(cikti.str().find("/Applications/Ostrevo.app bulunamadı"), std::string::npos);
}

TEST(MacIzinleri, AsksOnlyForWhatTheDatabaseDoesNotShowGranted) {
  SahteMac hepsi;  // unreadable database: all three are asked, in order; a failing prompt is false
  EXPECT_EQ(mac_izin_denetimi(hepsi.sistem())->eksikleri_iste(),
            (std::map<std::string, bool>{{"Konuşma Tanıma", false}, {"Ekran Kaydı", false}, {"Erişilebilirlik", true}}));
  // The map above is sorted by name and says nothing about order, so the order of the prompts is
  // pinned here. The screen prompt is shown although the screen hook reports a grant: what counts
  // is the database, which is missing.
  EXPECT_EQ(hepsi.sorulan, (std::vector<std::string>{"konusma", "ekran", "erisilebilirlik"}));
  EXPECT_EQ(hepsi.konusma_suresi, 45);

  SahteMac biri;
  // A grant under either identifier is enough to skip a prompt: speech has it under the first,
  // screen recording under the second.
  biri.tcc({{"kTCCServiceSpeechRecognition", KIMLIKLER[0], "2"}, {"kTCCServiceScreenCapture", KIMLIKLER[1], "2"}});
  EXPECT_EQ(mac_izin_denetimi(biri.sistem())->eksikleri_iste(), (std::map<std::string, bool>{{"Erişilebilirlik", true}}));
  EXPECT_EQ(biri.sorulan, (std::vector<std::string>{"erisilebilirlik"}));
}

TEST(GirisOgeleri, LoginItemsThroughOsascript) {
  sahte::SahteKomutlar komutlar;
  SahteMac mac;
  MacSistemi s = mac.sistem(platform::osascript_calistirici());
  // Shortens the limit for scripts that change something, so the time-out case at the end takes a
  // fraction of a second.
  s.degistirme_suresi = 300ms;
  auto izinler = mac_izin_denetimi(s);

  komutlar.ekle("osascript", "echo 'Dropbox, Ostrevo Yardımcısı'");
  EXPECT_TRUE(izinler->giris_ogesi_var_mi());  // a part of a name is enough, in any case
  EXPECT_EQ(komutlar.argumanlar("osascript"),
            (std::vector<std::string>{"-e", "tell application \"System Events\" to get the name of every login item"}));
  // Adding lists the existing items first. The fake's list already holds a matching name, so no
  // second script runs: one call came from the check above and one from here.
  EXPECT_EQ(izinler->giris_ogesi_ekle("/Applications/Ostrevo.app"), (std::pair<bool, std::string>{true, "zaten ekli"}));
  EXPECT_EQ(komutlar.cagri_sayisi("osascript"), 2);  // the listing only

  // Listing gives nothing; adding runs the script with the path and name as quoted strings.
  komutlar.ekle("osascript", "case \"$2\" in *'every login item'*) echo 'Dropbox' ;; esac");
  EXPECT_FALSE(izinler->giris_ogesi_var_mi());
  EXPECT_EQ(izinler->giris_ogesi_ekle("/Applications/Ostrevo.app"), (std::pair<bool, std::string>{true, "eklendi"}));
  // These are the arguments of the latest call; the listing that went before it is no longer seen
  // here.
  EXPECT_EQ(komutlar.argumanlar("osascript"),
            (std::vector<std::string>{"-e", "tell application \"System Events\" to make login item at end with properties "
                                            "{path:\"/Applications/Ostrevo.app\", hidden:true, name:\"Ostrevo\"}"}));
  // Quotes and backslashes each get a backslash in front, or they would end or alter the
  // AppleScript string. The name O\" thus becomes O\\\" in the script.
  izinler->giris_ogesi_ekle("/tmp/a\"b", "O\\\"");
  EXPECT_EQ(komutlar.argumanlar("osascript")[1],
            "tell application \"System Events\" to make login item at end with properties "
            "{path:\"/tmp/a\\\"b\", hidden:true, name:\"O\\\\\\\"\"}");

  EXPECT_EQ(izinler->giris_ogesi_kaldir(), (std::pair<bool, std::string>{true, "kaldırıldı"}));
  EXPECT_EQ(komutlar.argumanlar("osascript"),
            (std::vector<std::string>{"-e", "tell application \"System Events\" to delete login item \"Ostrevo\""}));

  // The fake writes two blanks and a 130-digit number, 129 zeros and a 7, to standard error.
  // Trimming removes the blanks before the cut to 120, so only zeros remain; cutting first would
  // have left 118.
  komutlar.ekle("osascript", "printf '  %0130d\\n' 7 >&2; exit 1");
  const auto hata = izinler->giris_ogesi_kaldir();
  EXPECT_FALSE(hata.first);
  EXPECT_EQ(hata.second, std::string(120, '0'));  // trimmed, first 120 characters
  // The listing returns at once with nothing, so only the adding script sleeps and runs into the
  // 300 ms limit. With exec, sleep takes the shell's place, so no child process is left behind
  // when the script is killed.
  komutlar.ekle("osascript", "case \"$2\" in *'every login item'*) ;; *) exec sleep 10 ;; esac");
  EXPECT_EQ(izinler->giris_ogesi_ekle("/Applications/Ostrevo.app"), (std::pair<bool, std::string>{false, "zaman aşımı"}));
}

#if defined(__linux__)
TEST(OtomatikBaslatma, XdgEntryCreatedOnceRemovedTwice) {
  GeciciKlasor k;
  // Passing the environment in as a function keeps the entry inside the temporary folder and away
  // from the real home.
  const OrtamOku ortam = sahte::ortam({{"HOME", (k.yol() / "ev").string()}});
  EXPECT_EQ(otomatik_baslatma_dosyasi(ortam), k.yol() / "ev/.config/autostart/ostrevo.desktop");
  EXPECT_EQ(otomatik_baslatma_dosyasi(sahte::ortam({{"HOME", "/ev"}, {"XDG_CONFIG_HOME", "/yapi"}})),
            "/yapi/autostart/ostrevo.desktop");
  // A relative XDG_CONFIG_HOME is ignored and the default under HOME is used, as the XDG base
  // directory rules ask.
  EXPECT_EQ(otomatik_baslatma_dosyasi(sahte::ortam({{"HOME", "/ev"}, {"XDG_CONFIG_HOME", "goreli"}})),
            "/ev/.config/autostart/ostrevo.desktop");

  auto izinler = linux_izin_denetimi({ortam, {}, [] { return std::string(VERILDI); }});
  EXPECT_FALSE(izinler->giris_ogesi_var_mi());
  // Neither the home folder nor .config/autostart exists yet, so adding has to create the whole
  // path.
  EXPECT_EQ(izinler->giris_ogesi_ekle("/opt/ostrevo/bin/ostrevo"), (std::pair<bool, std::string>{true, "eklendi"}));
  EXPECT_TRUE(izinler->giris_ogesi_var_mi());
  EXPECT_EQ(*dosya_oku(otomatik_baslatma_dosyasi(ortam)),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Ostrevo\n"
            "Comment=Türkçe kişisel sesli asistan\n"
            "Exec=\"/opt/ostrevo/bin/ostrevo\"\n"
            "Icon=ostrevo\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // Adding twice and removing twice both report success; only the text tells whether anything
  // changed.
  EXPECT_EQ(izinler->giris_ogesi_ekle("/opt/ostrevo/bin/ostrevo"), (std::pair<bool, std::string>{true, "zaten ekli"}));
  EXPECT_EQ(izinler->giris_ogesi_kaldir(), (std::pair<bool, std::string>{true, "kaldırıldı"}));
  EXPECT_EQ(izinler->giris_ogesi_kaldir(), (std::pair<bool, std::string>{true, "zaten yoktu"}));
  EXPECT_FALSE(izinler->giris_ogesi_var_mi());

  // A path that would mean something else on an Exec line is quoted and escaped.
  EXPECT_NE(otomatik_baslatma_girdisi("/a b/$x \"q\" `c` \\d 100%", "Ostrevo")
                .find("Exec=\"/a b/\\\\$x \\\\\"q\\\\\" \\\\`c\\\\` \\\\\\\\d 100%%\"\n"),
            std::string::npos);
  // A line break cannot be kept inside an Exec value, because the rest would be read as a new key.
  // Such a path is refused, not escaped.
  EXPECT_FALSE(izinler->giris_ogesi_ekle("/a\nExec=/bin/kotu").first);
}

TEST(LinuxIzinleri, ReportOfWhatThisSystemNeeds) {
  GeciciKlasor k;
  sahte::SahteKomutlar komutlar;
  // These two fakes are the only programs on the PATH given below, and the environment names no
  // display. That is what makes the other program and session lines read "yok", whatever the
  // machine running the test has installed.
  komutlar.ekle("wpctl");
  komutlar.ekle("tanici");
  const OrtamOku ortam = sahte::ortam({{"PATH", komutlar.klasor().string()}, {"HOME", k.yol().string()}});
  std::string mikrofon = VERILDI;
  // The first word of the recognizer command is the program that must be found on the PATH. The
  // microphone hook holds the variable by reference, so a later assignment changes what it
  // reports.
  auto izinler = linux_izin_denetimi({ortam, {"tanici", "{wav}"}, [&] { return mikrofon; }});
  std::ostringstream cikti;
  // Nine lines are missing and the result is still true: as on the Mac, the microphone alone
  // decides it.
  EXPECT_TRUE(izinler->rapor_yazdir(cikti));
  const std::string kural = "  ──────────────────────────────────────────────────────────";
  // The states are the Mac's with other words: granted reads "hazır", denied "yok" and not asked
  // "ayarlanmadı". Each ✗ line comes back under "Yapılacaklar" with its remedy. The portal line
  // gets none: there is no bus to ask here, so its state is unknown, not missing.
  EXPECT_EQ(cikti.str(),
            "\n"
            "  Ostrevo — izin durumu\n" + kural + "\n"
            "  ✓ Mikrofon         hazır        bilgisayarda konuşmak için (masaüstü ve --konsol); telefon kendi mikrofonunu "
            "kullanır\n"
            "  ✗ Masaüstü modülü  yok          tepsi, ekran görüntüsü, pencereler ve kısayol (libostrevo-masaustu.so)\n"
            "  ✗ Ekran            yok          «ekrana bak» ve ekran görüntüsü araçları\n"
            "  ✗ Kısayol          yok          kısayol tuşunu sistem genelinde yakalamak\n"
            "  ✓ Konuşma Tanıma   hazır        kapalıyken adını duyup kendiliğinden açılmak (yerel, ses dışarı çıkmaz)\n"
            "  ✗ Pano             yok          panoya kopyalama ve panodan okuma\n"
            "  ✓ Ses düzeyi       hazır        ses düzeyi kontrolü\n"
            "  ✗ Müzik            yok          müzik kontrolü\n"
            "  ✗ Ekran kilidi     yok          ekranı kilitlemek\n"
            "  ✗ Çöp Kutusu       yok          dosyayı Çöp Kutusu'na taşımak\n"
            "  ✗ Uygulama açma    yok          uygulamaları menüdeki adlarıyla açmak\n"
            "  ✗ Pencereler       yok          açık uygulamaları listelemek ve kapatmak\n"
            "  ? Masaüstü portalı bilinmiyor   Wayland'de ekran görüntüsü ve kısayol için\n" + kural + "\n"
            "  ✓ hazır   ✗ yok   • ayarlanmadı   – gerekmiyor   ? denetlenemedi\n"
            "\n"
            "  Yapılacaklar:\n"
            "    - Masaüstü modülü: ostrevo-masaustu paketini kur (kaynaktan kurulumda cmake --install ile masaustu "
            "bileşenini).\n"
            "    - Ekran: Bir masaüstü oturumunda (X11 ya da Wayland) çalıştır.\n"
            "    - Kısayol: Bir masaüstü oturumunda (X11 ya da Wayland) çalıştır.\n"
            "    - Pano: Bir masaüstü oturumunda (X11 ya da Wayland) çalıştır.\n"
            "    - Müzik: playerctl kur ve PATH üzerinde olduğundan emin ol.\n"
            "    - Ekran kilidi: loginctl (systemd) ya da xdg-screensaver (xdg-utils) kur ve PATH üzerinde olduğundan "
            "emin ol.\n"
            "    - Çöp Kutusu: gio (libglib2.0-bin) kur ve PATH üzerinde olduğundan emin ol.\n"
            "    - Uygulama açma: Bir masaüstü oturumunda (X11 ya da Wayland) çalıştır.\n"
            "    - Pencereler: Bir X11 masaüstü oturumunda çalıştır.\n"
            "\n");

  // Without a microphone the report fails (the command line still ends with 0); a recognizer that
  // is not set up, or whose program is not installed, reads as not set up, never as refused.
  mikrofon = REDDEDILDI;
  auto ayarsiz = linux_izin_denetimi({ortam, {}, [&] { return mikrofon; }});
  std::ostringstream ikinci;
  EXPECT_FALSE(ayarsiz->rapor_yazdir(ikinci));
  EXPECT_EQ(ayarsiz->durum()[4].second, SORULMADI);
  EXPECT_NE(ikinci.str().find("  • Konuşma Tanıma   ayarlanmadı  "), std::string::npos);
  // There is nothing to prompt for on Linux, so the map is empty even though the microphone and
  // other rows are missing.
  EXPECT_TRUE(ayarsiz->eksikleri_iste().empty());
  auto kurulmamis = linux_izin_denetimi({ortam, {"/yok/whisper", "{wav}"}, [&] { return mikrofon; }});
  const auto tanima = kurulmamis->durum()[4];
  EXPECT_EQ(tanima.second, SORULMADI);
  // On Linux this field holds the instruction shown to the user, not the address of a settings
  // pane.
  EXPECT_EQ(tanima.first.ayar_bolmesi,
            "uyandirma_tanima_komutu'ndaki program (/yok/whisper) kurulu değil: kur ya da ayardaki yolu düzelt.");

  // The desktop module counts where the program would load it from; in a session without it the
  // screen, the hotkey and the windows say it is what is missing.
  std::ofstream(k.yol() / "libostrevo-masaustu.so") << "";
  // The last argument lists the places where the module may lie. The first does not exist and the
  // second is an empty file, so finding a file is enough: the check does not load it.
  auto modullu = linux_izin_denetimi({ortam, {}, [&] { return mikrofon; }, {k.yol() / "yok.so", k.yol() / "libostrevo-masaustu.so"}});
  EXPECT_EQ(modullu->durum()[1].second, VERILDI);
  const OrtamOku wayland = sahte::ortam({{"PATH", komutlar.klasor().string()}, {"HOME", k.yol().string()},
                                         {"WAYLAND_DISPLAY", "wayland-0"}});
  const auto modulsuz = linux_izin_denetimi({wayland, {}, [&] { return mikrofon; }})->durum();
  EXPECT_EQ(modulsuz[2].first.ayar_bolmesi,
            "Bunun için masaüstü modülü gerekli: ostrevo-masaustu paketini kur (kaynaktan kurulumda cmake --install ile "
            "masaustu bileşenini).");
  EXPECT_EQ(modulsuz[2].second, REDDEDILDI);
  // The hotkey gives the same cause as the screen, so one installation step answers both.
  EXPECT_EQ(modulsuz[3].first.ayar_bolmesi, modulsuz[2].first.ayar_bolmesi);

  // In a session the clipboard's cause is the program this session's kind needs; the volume is
  // ready only when its command reaches the sound server.
  std::map<std::string, IzinDurumu> satir;
  // Keyed by anahtar, the checks below do not depend on the order of the rows.
  for (const auto& d : modulsuz) satir[d.first.anahtar] = d;
  EXPECT_EQ(satir["pano"].second, REDDEDILDI);
  // Only WAYLAND_DISPLAY is set, so the Wayland clipboard package is the one asked for.
  EXPECT_EQ(satir["pano"].first.ayar_bolmesi, "wl-clipboard kur ve PATH üzerinde olduğundan emin ol.");
  EXPECT_EQ(satir["ses"].second, VERILDI);
  sahte::SahteKomutlar sunucusuz;
  // The command is on the PATH but exits with 1, so the volume must read as missing, and the
  // remedy points at the sound server instead of at installing wpctl.
  sunucusuz.ekle("wpctl", "echo 'Could not connect to PipeWire' >&2; exit 1");
  const OrtamOku ses_yok = sahte::ortam({{"PATH", sunucusuz.klasor().string()}, {"HOME", k.yol().string()}});
  const auto ses = linux_izin_denetimi({ses_yok, {}, [&] { return mikrofon; }})->durum()[6];
  EXPECT_EQ(ses.first.anahtar, "ses");
  EXPECT_EQ(ses.second, REDDEDILDI);
  EXPECT_EQ(ses.first.ayar_bolmesi,
            "wpctl ses sunucusuna bağlanamıyor: bu oturumda PipeWire (ya da PulseAudio) çalışıyor mu denetle.");
  EXPECT_EQ(sunucusuz.argumanlar("wpctl"), std::vector<std::string>{"status"});
}

// A Wayland session: the screen and the hotkey come from the desktop portal, as far as it offers
// them; the windows cannot be reached at all. The portal is asked over the session bus by gdbus,
// else busctl, and never without a bus to ask.
TEST(LinuxIzinleri, WaylandPortalAndWindows) {
  GeciciKlasor k;
  // The node is left open at its end so that kisayollu can be appended as one more interface. The
  // Settings interface is there to show that unrelated ones do not count.
  const std::string gdbus_ciktisi =
      "node /org/freedesktop/portal/desktop {\n"
      "  interface org.freedesktop.portal.Screenshot {\n  };\n"
      "  interface org.freedesktop.portal.Settings {\n  };\n";
  const std::string kisayollu = "  interface org.freedesktop.portal.GlobalShortcuts {\n  };\n";
  // The busctl listing offers the hotkey interface and no Screenshot, so its row expects the
  // opposite of "yalnız ekran".
  const std::string busctl_ciktisi =
      "NAME                                  TYPE      SIGNATURE RESULT/VALUE FLAGS\n"
      "org.freedesktop.portal.GlobalShortcuts interface -         -            -\n"
      ".CreateSession                        method    a{sv}     o            -\n";
  // A bus without a portal: the query itself fails, with its message on standard error and exit
  // code 1.
  const auto olmayan = "echo 'Error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown' >&2; exit 1";
  struct Durum {
    std::string ad;
    std::string program;  // the fake asked, with its body
    std::string govde;
    bool wayland, veri_yolu;
    std::string ekran, kisayol, portal;  // statuses
    // Left empty, the text is not checked; that is the case in the rows where the portal is not
    // available.
    std::string portal_nicin;
  } durumlar[] = {
      {"ikisi de", "gdbus", "printf '" + gdbus_ciktisi + kisayollu + "'", true, true, VERILDI, VERILDI, VERILDI,
       "Wayland'de ekran görüntüsü ve kısayol için (ekran görüntüsü: var, kısayol: var)"},
      {"yalnız ekran", "gdbus", "printf '" + gdbus_ciktisi + "'", true, true, VERILDI, REDDEDILDI, VERILDI,
       "Wayland'de ekran görüntüsü ve kısayol için (ekran görüntüsü: var, kısayol: yok)"},
      {"busctl", "busctl", "printf '" + busctl_ciktisi + "'", true, true, REDDEDILDI, VERILDI, VERILDI,
       "Wayland'de ekran görüntüsü ve kısayol için (ekran görüntüsü: yok, kısayol: var)"},
      {"portal yok", "gdbus", olmayan, true, true, REDDEDILDI, REDDEDILDI, REDDEDILDI, ""},
      {"veri yolu yok", "gdbus", "echo cagrilmamaliydi", true, false, REDDEDILDI, REDDEDILDI, REDDEDILDI, ""},
      {"masaüstü yok", "gdbus", olmayan, false, true, REDDEDILDI, REDDEDILDI, GEREKMIYOR, ""},
  };
  for (const auto& x : durumlar) {
    SCOPED_TRACE(x.ad);
    sahte::SahteKomutlar komutlar;
    // The folder holds one program and is the whole PATH, so the busctl row has no gdbus to find
    // and must take the second way.
    komutlar.ekle(x.program, x.govde);
    std::map<std::string, std::string> degerler = {{"PATH", komutlar.klasor().string()}, {"HOME", k.yol().string()}};
    if (x.wayland) degerler["WAYLAND_DISPLAY"] = "wayland-0";
    if (x.veri_yolu) degerler["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (k.yol() / "bus").string();
    // The module file exists in every row, so a refused screen or hotkey cannot be blamed on a
    // missing module.
    std::ofstream(k.yol() / "modul.so") << "";
    const auto d =
        linux_izin_denetimi({sahte::ortam(degerler), {}, [] { return std::string(VERILDI); }, {k.yol() / "modul.so"}})
            ->durum();
    std::map<std::string, IzinDurumu> satir;
    for (const auto& s : d) satir[s.first.anahtar] = s;
    EXPECT_EQ(satir["ekran"].second, x.ekran);
    EXPECT_EQ(satir["kisayol"].second, x.kisayol);
    // Without a Wayland session a missing portal is no lack and reads as not needed. In a Wayland
    // session the same failure, or having no bus to ask, reads as refused.
    EXPECT_EQ(satir["portal"].second, x.portal);
    if (!x.portal_nicin.empty()) EXPECT_EQ(satir["portal"].first.nicin, x.portal_nicin);
    // Windows are refused in every row: Wayland offers no common way to reach them, and the last
    // row has no session at all.
    EXPECT_EQ(satir["pencereler"].second, REDDEDILDI);
    if (x.wayland) {
      EXPECT_EQ(satir["pencereler"].first.ayar_bolmesi,
                "Wayland'de başka programların pencerelerini listeleyip kapatmanın ortak bir yolu yok; bu araçlar "
                "yalnızca X11 oturumunda çalışır.");
    }
    if (x.ekran == VERILDI) {
      EXPECT_EQ(satir["ekran"].first.nicin, "«ekrana bak» ve ekran görüntüsü araçları (Wayland: ekran görüntüsü "
                                            "masaüstü portalıyla)");
    }
    if (!x.veri_yolu) {
      // Without a bus address the fake must not be started at all; its body would print a line but
      // could not fail the test by itself.
      EXPECT_EQ(komutlar.cagri_sayisi(x.program), 0);
    } else if (x.program == "gdbus") {
      EXPECT_EQ(komutlar.argumanlar("gdbus"),
                (std::vector<std::string>{"introspect", "--session", "--dest", "org.freedesktop.portal.Desktop",
                                          "--object-path", "/org/freedesktop/portal/desktop"}));
    } else {
      EXPECT_EQ(komutlar.argumanlar("busctl"),
                (std::vector<std::string>{"--user", "introspect", "org.freedesktop.portal.Desktop",
                                          "/org/freedesktop/portal/desktop"}));
    }
  }
}

// A portal that does not answer in time costs the report its limit, no more.
TEST(LinuxIzinleri, SlowPortalIsCutAtItsLimit) {
  GeciciKlasor k;
  sahte::SahteKomutlar komutlar;
  // The fake sleeps far longer than the 10 s bound below, so the check can pass only if the query
  // is cut off.
  komutlar.ekle("gdbus", "sleep 30");
  const OrtamOku ortam = sahte::ortam({{"PATH", komutlar.klasor().string()},
                                       {"HOME", k.yol().string()},
                                       {"WAYLAND_DISPLAY", "wayland-0"},
                                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/yok"}});
  const auto bas = std::chrono::steady_clock::now();
  LinuxSistemi s{ortam, {}, [] { return std::string(VERILDI); }};
  s.portal_suresi = 300ms;
  const auto d = linux_izin_denetimi(s)->durum();
  // The bound is well above the 300 ms limit because the time also covers the report's other
  // checks and the start of processes.
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 10s);
  EXPECT_EQ(d.back().first.anahtar, "portal");
  // In a Wayland session a portal that ran out of time is treated like one that is not there:
  // refused, not unknown.
  EXPECT_EQ(d.back().second, REDDEDILDI);
}

#endif  // __linux__

}  // namespace
}  // namespace ostrevo::masaustu
