#include "app/tools/denetim.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "app/core/baglam.h"
#include "app/core/yurutme.h"
#include "app/platform/komut.h"
#include "app/platform/masaustu_girisleri.h"
#include "app/ortak/kodlama.h"
#include "tests/fakes/sahte_komut.h"
#include "tests/fakes/xvfb.h"
#include "tests/unit/core/dongu.h"

#ifdef SAHTE_PENCERE
#include "app/platform/linux/masaustu_modulu.h"
#endif

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace denetim_araclari;

class SahteOlcer : public platform::SistemOlcer {
 public:
  std::optional<double> cpu_yuzde(std::chrono::milliseconds aralik) override {
    istenen_aralik = aralik;
    return cpu;
  }
  std::optional<platform::BellekDurumu> bellek() override { return bellek_; }
  std::optional<platform::PilDurumu> pil() override { return pil_; }
  std::optional<std::uint64_t> disk_bos() override { return disk; }

  std::optional<double> cpu = 12.345;
  std::optional<platform::BellekDurumu> bellek_ = platform::BellekDurumu{16ull << 30, 4ull << 30};
  std::optional<platform::PilDurumu> pil_;
  std::optional<std::uint64_t> disk = 100ull << 30;
  std::chrono::milliseconds istenen_aralik{0};
};

class DenetimTest : public ::testing::Test {
 protected:
  DenetimTest() { yukle(d, {olcer, {}, 2s}); }

  // The tool's own body, past the approval gate (the gate has its own tests).
  Json yurut(const std::string& ad, Json argumanlar, std::chrono::milliseconds sinir = 10s) {
    auto cikti = test::bitir(
        io, sinirli_yurut(d.tanim(ad), std::make_shared<const AracIstegi>(std::move(argumanlar)), sinir), 15s);
    if (cikti.zaman_asimi) return "zaman_asimi";
    if (cikti.hata) std::rethrow_exception(cikti.hata);
    return cikti.deger;
  }
  Json komut(const std::string& k) { return yurut("komut_calistir", {{"komut", k}}); }

  std::shared_ptr<SahteOlcer> olcer = std::make_shared<SahteOlcer>();
  asio::io_context io;
  AracDefteri d;
};

TEST_F(DenetimTest, TanimlarYetkilerVeOzet) {
  auto s = d.tanim("sistem_durumu");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->yetki, "oku");
  EXPECT_TRUE(s->mac_gerekir);
  EXPECT_EQ(s->bildirim()["parameters"], Json::parse(R"({"type":"OBJECT","properties":{}})"));
  auto k = d.tanim("komut_calistir");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->yetki, "tehlikeli");
  EXPECT_TRUE(k->mac_gerekir);
  EXPECT_EQ(k->ozetleyici(Json{{"komut", "ls -la"}}), "şu komutu çalıştıracağım: ls -la");

  // Without the statistics facility only the shell tool is there.
  AracDefteri bos;
  yukle(bos, Olanaklar{});
  EXPECT_FALSE(bos.tanim("sistem_durumu"));
  EXPECT_TRUE(bos.tanim("komut_calistir"));
}

TEST_F(DenetimTest, KomutCalistirYerelOturumdaDaOnayBekler) {
  auto yerel = std::make_shared<Oturum>(KAYNAK_YEREL);
  const fs::path iz = fs::temp_directory_path() / ("onaysiz_" + kodlama::uuid4());
  Json r = test::bitir(io, d.calistir("komut_calistir", {{"komut", "touch " + iz.string()}}, yerel), 5s);
  EXPECT_EQ(r["durum"], "onay_bekliyor") << r.dump();
  EXPECT_FALSE(fs::exists(iz));
}

TEST_F(DenetimTest, SistemDurumuAlanlariSirasiVeYuvarlama) {
  Json r = yurut("sistem_durumu", Json::object());
  EXPECT_EQ(olcer->istenen_aralik, 300ms);
  EXPECT_EQ(r.dump(), R"({"durum":"ok","cpu_yuzde":12.3,"bellek_yuzde":75.0,"bellek_bos_gb":4.0,"disk_bos_gb":100.0})");

  // Battery halves go to the even number; mains unknown is null.
  struct Durum {
    double yuzde;
    std::optional<bool> fis;
    long long beklenen;
    Json fis_json;
  } durumlar[] = {{42.5, true, 42, true}, {43.5, false, 44, false}, {99.6, std::nullopt, 100, nullptr}};
  for (const auto& x : durumlar) {
    olcer->pil_ = platform::PilDurumu{x.yuzde, x.fis};
    r = yurut("sistem_durumu", Json::object());
    EXPECT_EQ(r["pil_yuzde"], x.beklenen) << x.yuzde;
    ASSERT_TRUE(r.contains("fise_takili"));
    EXPECT_EQ(r["fise_takili"], x.fis_json);
  }

  // Memory unreadable: it and the battery stay out, the disk is still read.
  olcer->bellek_.reset();
  EXPECT_EQ(yurut("sistem_durumu", Json::object()).dump(), R"({"durum":"ok","cpu_yuzde":12.3,"disk_bos_gb":100.0})");
  olcer->cpu.reset();
  olcer->disk.reset();
  EXPECT_EQ(yurut("sistem_durumu", Json::object()).dump(), R"({"durum":"ok"})");
}

TEST_F(DenetimTest, KomutSonuclari) {
  EXPECT_EQ(komut("  \n "), (Json{{"durum", "hata"}, {"mesaj", "Komut boş."}}));
  EXPECT_EQ(komut("exit 1"), (Json{{"durum", "hata"}, {"cikis_kodu", 1}, {"cikti", nullptr}, {"hata", nullptr}}));
  EXPECT_EQ(komut("  echo ' merhaba '; echo uyarı >&2 "),
            (Json{{"durum", "ok"}, {"cikis_kodu", 0}, {"cikti", "merhaba"}, {"hata", "uyarı"}}));
  // Long outputs are cut by characters, not bytes; both streams are drained at once, so a large
  // error output does not block the command.
  Json r = komut("i=0; while [ $i -lt 2000 ]; do printf 'ş'; i=$((i+1)); done; head -c 200000 /dev/zero | tr '\\0' e >&2; "
                 "exit 3");
  EXPECT_EQ(r["durum"], "hata");
  EXPECT_EQ(r["cikis_kodu"], 3);
  std::string beklenen;
  for (int i = 0; i < 1500; ++i) beklenen += "ş";
  EXPECT_EQ(r["cikti"], beklenen);
  EXPECT_EQ(r["cikti_kesildi"], true);
  EXPECT_EQ(r["hata"], std::string(500, 'e'));
  // An output far past what the runner keeps: the command still ends normally, the answer says
  // the output was cut.
  r = komut("head -c 5000000 /dev/zero | tr '\\0' a; echo bitti >&2");
  EXPECT_EQ(r["durum"], "ok");
  EXPECT_EQ(r["cikti"], std::string(1500, 'a'));
  EXPECT_EQ(r["cikti_kesildi"], true);
  EXPECT_EQ(r["hata"], "bitti");
  EXPECT_FALSE(komut("echo kisa").contains("cikti_kesildi"));
}

TEST_F(DenetimTest, KomutTanimlayicilarimizinHicbiriniAlmaz) {
  // A descriptor without close-on-exec, as a library might leave one.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // "; true" keeps the shell from handing its process over to ls, whose own descriptors would show.
  Json r = komut("ls /proc/$$/fd; true");
  ::close(fd);
  EXPECT_EQ(r["cikti"], "0\n1\n2") << r.dump();
}

TEST_F(DenetimTest, SinirdaKomutBaslattiklariylaBirlikteOldurulur) {
  const fs::path pid_dosyasi = fs::temp_directory_path() / ("uyuyan_" + kodlama::uuid4());
  const auto bas = std::chrono::steady_clock::now();
  Json r = komut("sleep 30 & echo $! > " + pid_dosyasi.string() + "; wait");
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 10s);
  EXPECT_EQ(r, (Json{{"durum", "hata"}, {"mesaj", "Komut zaman aşımına uğradı."}}));
  pid_t uyuyan = 0;
  std::ifstream(pid_dosyasi) >> uyuyan;
  fs::remove(pid_dosyasi);
  ASSERT_GT(uyuyan, 0);
  // Orphaned by the killed shell, it may linger as a zombie until someone reaps it: that counts.
  auto bitti = [uyuyan] {
    if (::kill(uyuyan, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(uyuyan) + "/stat");
    std::string pid, ad, durum;
    stat >> pid >> ad >> durum;
    return durum == "Z";
  };
  bool gitti = false;
  for (int i = 0; i < 100 && !gitti; ++i) {
    gitti = bitti();
    if (!gitti) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gitti) << "arka plandaki sleep hâlâ çalışıyor";
}

TEST_F(DenetimTest, DefterinSinirindanSonrakiSonucDusurulur) {
  const fs::path iz = fs::temp_directory_path() / ("gec_" + kodlama::uuid4());
  Json r = yurut("komut_calistir", {{"komut", "sleep 0.5; touch " + iz.string()}}, 100ms);
  EXPECT_EQ(r, "zaman_asimi");
  // The command goes on in its worker and ends; nothing waits for what it answers.
  for (int i = 0; i < 100 && !fs::exists(iz); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(iz));
  fs::remove(iz);
}

// A display's windows as the tests set them; records what was asked to close.
class SahtePencereler : public platform::Pencereler {
 public:
  std::vector<platform::Pencere> pencereler;
  std::vector<std::string> kapatilanlar;
  std::string ret;  // non-empty: every close is refused with it

  Liste listele() override { return {{true, ""}, pencereler}; }
  platform::BetikSonucu kapat(const platform::Pencere& p) override {
    if (!ret.empty()) return {false, ret};
    kapatilanlar.push_back(p.kimlik);
    return {true, ""};
  }
};

// The desktop facilities through their programs, faked first on PATH.
class DenetimKomutTest : public DenetimTest {
 protected:
  using Liste = std::vector<std::string>;
  std::shared_ptr<SahtePencereler> sahte_pencereler = std::make_shared<SahtePencereler>();

#ifdef SAHTE_PENCERE
  // The applications tools over the real windows of that display, from the desktop module as
  // desktop mode loads it; false when it cannot be reached.
  bool x11_ile_kur(const std::string& ekran) {
    if (platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU})) return false;
    auto pencereler = platform::x11_pencereleri([&](const std::string& ad) -> std::optional<std::string> {
      if (ad == "DISPLAY") return ekran;
      return std::nullopt;
    });
    if (!pencereler) return false;
    komutlar.ekle("gio");
    kur(false, pencereler);
    return true;
  }
#endif

  DenetimKomutTest() : kok(fs::temp_directory_path() / ("denetim_" + kodlama::uuid4())) { fs::create_directories(kok); }
  ~DenetimKomutTest() override { fs::remove_all(kok); }

  // Registers again over the programs faked so far (a name registered again takes the new tool).
  void kur(bool mac = false, std::shared_ptr<platform::Pencereler> pencereler = nullptr) {
    if (!pencereler) pencereler = sahte_pencereler;
    yukle(d, {olcer, mac ? platform::applescript_denetimleri(platform::osascript_calistirici())
                         : platform::linux_denetimleri([this](const std::string& ad) { return ortam(ad); }, pencereler),
              2s});
  }
  // The desktop session the Linux facilities see: a display, the fakes first on PATH, the
  // application entries under our folder.
  std::optional<std::string> ortam(const std::string& ad) const {
    if (ad == "PATH") return komutlar.yol();
    if (ad == "DISPLAY") return ":97";
    if (ad == "XDG_DATA_HOME") return (kok / "ev").string();
    if (ad == "XDG_DATA_DIRS") return (kok / "sistem").string();
    return std::nullopt;
  }
  void giris_yaz(const std::string& yer, const std::string& dosya, const std::string& icerik) {
    fs::create_directories(kok / yer / "applications");
    std::ofstream(kok / yer / "applications" / dosya) << icerik;
  }
  Json cagir(const std::string& ad, Json argumanlar = Json::object()) { return yurut(ad, std::move(argumanlar)); }
  std::string son_betik() const {
    Liste a = komutlar.argumanlar("osascript");
    return a.size() == 2 && a[0] == "-e" ? a[1] : "";
  }

  fs::path kok;
  sahte::SahteKomutlar komutlar;
};

TEST_F(DenetimKomutTest, EksikProgramlarinAraclariKaydedilmez) {
  // The fakes' folder holds nothing yet, but the rest of PATH may: look only there.
  const std::string tek = komutlar.klasor().string();
  platform::Denetimler bos = platform::linux_denetimleri(
      [&](const std::string& ad) -> std::optional<std::string> {
        if (ad == "PATH") return tek;
        return std::nullopt;
      },
      nullptr);
  AracDefteri b;
  yukle(b, {nullptr, bos, 2s});
  for (const char* ad : {"uygulama_ac", "uygulama_kapat", "acik_uygulamalar", "ses_seviyesi_oku", "ses_seviyesi_ayarla", "muzik_ne_caliyor", "muzik_kontrol",
                         "ekrani_kilitle", "dosya_sil", "sistem_durumu"}) {
    EXPECT_FALSE(b.tanim(ad)) << ad;
  }
  EXPECT_TRUE(b.tanim("komut_calistir"));
}

TEST_F(DenetimKomutTest, SesSeviyesiPipeWireVePulseAudio) {
  komutlar.ekle("wpctl", "[ \"$1\" = get-volume ] && echo 'Volume: 0.45 [MUTED]'; true");
  kur();
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 45}}));
  EXPECT_EQ(komutlar.argumanlar("wpctl"), (Liste{"get-volume", "@DEFAULT_AUDIO_SINK@"}));

  struct Durum {
    Json istenen;
    int beklenen;
  } durumlar[] = {{150, 100}, {-5, 0}, {55.7, 55}, {"  42 ", 42}, {"-7", 0}, {99999999999LL, 100}};
  for (const auto& x : durumlar) {
    EXPECT_EQ(cagir("ses_seviyesi_ayarla", {{"seviye", x.istenen}}),
              (Json{{"durum", "ok"}, {"seviye", x.beklenen}, {"mesaj", "Ses " + std::to_string(x.beklenen) + " yapıldı."}}))
        << x.istenen;
    EXPECT_EQ(komutlar.argumanlar("wpctl"), (Liste{"set-volume", "@DEFAULT_AUDIO_SINK@", std::to_string(x.beklenen) + "%"}));
  }
  const int once = komutlar.cagri_sayisi("wpctl");
  for (const Json& kotu : {Json("elli"), Json("55.7"), Json("5; rm -rf ~"), Json(nullptr), Json::array()}) {
    EXPECT_EQ(cagir("ses_seviyesi_ayarla", {{"seviye", kotu}}),
              (Json{{"durum", "hata"}, {"mesaj", "Seviye 0-100 arası bir sayı olmalı."}}))
        << kotu;
  }
  EXPECT_EQ(komutlar.cagri_sayisi("wpctl"), once);

  // Without PipeWire's tool, PulseAudio's.
  fs::remove(komutlar.klasor() / "wpctl");
  komutlar.ekle("pactl", "echo 'Volume: front-left: 20000 /  31% / -30.00 dB,   front-right: 20000 /  31% / -30.00 dB'");
  kur();
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 31}}));
  komutlar.ekle("pactl", "echo 'Volume: (yok)'");
  EXPECT_EQ(cagir("ses_seviyesi_oku")["durum"], "hata");
  EXPECT_EQ(komutlar.argumanlar("pactl"), (Liste{"get-sink-volume", "@DEFAULT_SINK@"}));
  komutlar.ekle("pactl", "echo 'Volume: front-left: 20000 /  31% / -30.00 dB'");
  EXPECT_EQ(komutlar.argumanlar("pactl"), (Liste{"get-sink-volume", "@DEFAULT_SINK@"}));
  cagir("ses_seviyesi_ayarla", {{"seviye", 7}});
  EXPECT_EQ(komutlar.argumanlar("pactl"), (Liste{"set-sink-volume", "@DEFAULT_SINK@", "7%"}));

  // Both servers can boost past full volume; the tool still speaks of 0-100.
  komutlar.ekle("pactl", "echo 'Volume: front-left: 98304 / 150% / 10.57 dB'");
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 100}}));
  komutlar.ekle("wpctl", "echo 'Volume: 1.53'");
  kur();
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 100}}));
  fs::remove(komutlar.klasor() / "wpctl");
  kur();

  // No sound server answering: the program's own words.
  komutlar.ekle("pactl", "echo 'Connection failure: Connection refused' >&2; exit 1");
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "hata"}, {"mesaj", "Connection failure: Connection refused"}}));
}

TEST_F(DenetimKomutTest, MuzikSpotifyOnceGecersizIslemCalarAranmadan) {
  komutlar.ekle("playerctl",
                "case \"$1\" in --list-all) printf 'firefox.instance_1_84\\nspotify\\n';; "
                "*) [ \"$2\" = metadata ] && echo 'Şarkı — Sanatçı';; esac; true");
  kur();
  EXPECT_EQ(cagir("muzik_ne_caliyor"), (Json{{"durum", "ok"}, {"calan", "Şarkı — Sanatçı"}, {"uygulama", "spotify"}}));
  EXPECT_EQ(komutlar.argumanlar("playerctl"), (Liste{"--player=spotify", "metadata", "--format", "{{title}} — {{artist}}"}));

  struct Durum {
    const char* islem;
    const char* komut;
  } durumlar[] = {{" CAL ", "play"}, {"duraklat", "pause"}, {"Sonraki", "next"}, {"onceki", "previous"}};
  for (const auto& x : durumlar) {
    EXPECT_EQ(cagir("muzik_kontrol", {{"islem", x.islem}}),
              (Json{{"durum", "ok"}, {"mesaj", std::string("spotify: ") + x.islem}, {"uygulama", "spotify"}}));
    EXPECT_EQ(komutlar.argumanlar("playerctl"), (Liste{"--player=spotify", x.komut}));
  }

  // No player at all; an unknown operation is refused before one is looked for.
  komutlar.ekle("playerctl", "echo 'No players found' >&2; exit 1");
  const int once = komutlar.cagri_sayisi("playerctl");
  for (const char* kotu : {"durdur", "play; rm -rf ~", "-v"}) {
    EXPECT_EQ(cagir("muzik_kontrol", {{"islem", kotu}}), (Json{{"durum", "hata"}, {"mesaj", "Geçersiz işlem."}}));
  }
  EXPECT_EQ(komutlar.cagri_sayisi("playerctl"), once);
  EXPECT_EQ(cagir("muzik_kontrol", {{"islem", "cal"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Açık bir müzik çalar bulunamadı."}}));
  EXPECT_EQ(cagir("muzik_ne_caliyor"), (Json{{"durum", "hata"}, {"mesaj", "Açık bir müzik çalar bulunamadı."}}));
}

TEST_F(DenetimKomutTest, KilitOturumYoneticisiYoksaEkranKoruyucu) {
  komutlar.ekle("loginctl", "echo 'Could not lock session' >&2; exit 1");
  komutlar.ekle("xdg-screensaver");
  kur();
  EXPECT_EQ(cagir("ekrani_kilitle"), (Json{{"durum", "ok"}, {"mesaj", "Ekran kilitlendi."}}));
  EXPECT_EQ(komutlar.argumanlar("loginctl"), (Liste{"lock-session"}));
  EXPECT_EQ(komutlar.argumanlar("xdg-screensaver"), (Liste{"lock"}));

  komutlar.ekle("loginctl");
  EXPECT_EQ(cagir("ekrani_kilitle")["durum"], "ok");
  EXPECT_EQ(komutlar.cagri_sayisi("xdg-screensaver"), 1);
}

TEST_F(DenetimKomutTest, CopKutusuYoluTekArgumanOlarakAlir) {
  komutlar.ekle("gio");
  kur();
  EXPECT_EQ(d.tanim("dosya_sil")->yetki, "tehlikeli");
  EXPECT_EQ(d.tanim("dosya_sil")->ozetleyici(Json{{"yol", "/a/b.txt"}}), "/a/b.txt dosyasını Çöp Kutusu'na taşıyacağım");
  EXPECT_EQ(cagir("dosya_sil", {{"yol", (kok / "yok.txt").string()}}),
            (Json{{"durum", "hata"}, {"mesaj", "Dosya bulunamadı."}}));
  EXPECT_EQ(komutlar.cagri_sayisi("gio"), 0);

  for (const std::string ad : {"-rf", "a\"b\\c; $(touch x)", "satır\nsonu", "klasör/"}) {
    const fs::path yol = kok / ad;
    if (ad.ends_with('/')) fs::create_directories(yol);
    else std::ofstream(yol) << "x";
    const std::string son = ad.ends_with('/') ? ad.substr(0, ad.size() - 1) : ad;
    EXPECT_EQ(cagir("dosya_sil", {{"yol", yol.string()}}),
              (Json{{"durum", "ok"}, {"mesaj", son + " Çöp Kutusu'na taşındı."}}));
    // An absolute path and no "--": gio would take a "--" for a file name of its own.
    EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"trash", yol.string()}));
  }
}

TEST_F(DenetimKomutTest, CopKutusuYolundakiTildeEvKlasorudur) {
  komutlar.ekle("gio");
  kur();
  const char* eski = std::getenv("HOME");
  const std::string eski_deger = eski ? eski : "";
  ::setenv("HOME", kok.c_str(), 1);
  std::ofstream(kok / "belge.txt") << "x";
  Json r = cagir("dosya_sil", {{"yol", "~/belge.txt"}});
  if (eski) ::setenv("HOME", eski_deger.c_str(), 1);
  else ::unsetenv("HOME");
  EXPECT_EQ(r, (Json{{"durum", "ok"}, {"mesaj", "belge.txt Çöp Kutusu'na taşındı."}}));
  EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"trash", (kok / "belge.txt").string()}));
}

TEST_F(DenetimKomutTest, GercekCopKutusunaTasinirGeriAlinabilir) {
  if (!platform::komut_bul("gio", sistem_ortami())) GTEST_SKIP() << "gio yok";
  // gio trash needs no session bus for a local file: it writes the XDG data home's Trash itself.
  const fs::path veri = kok / "veri";
  fs::create_directories(veri);
  const char* eski = std::getenv("XDG_DATA_HOME");
  const std::string eski_deger = eski ? eski : "";
  ::setenv("XDG_DATA_HOME", veri.c_str(), 1);
  const fs::path dosya = kok / "silinecek.txt";
  std::ofstream(dosya) << "içerik";
  kur();
  Json r = cagir("dosya_sil", {{"yol", dosya.string()}});
  if (eski) ::setenv("XDG_DATA_HOME", eski_deger.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(r, (Json{{"durum", "ok"}, {"mesaj", "silinecek.txt Çöp Kutusu'na taşındı."}}));
  EXPECT_FALSE(fs::exists(dosya));
  EXPECT_TRUE(fs::exists(veri / "Trash/files/silinecek.txt"));
  EXPECT_TRUE(fs::exists(veri / "Trash/info/silinecek.txt.trashinfo"));
}

TEST_F(DenetimKomutTest, UygulamalarMasaustuGirisleriVePencereler) {
  komutlar.ekle("gio");
  sahte_pencereler->pencereler = {{"0x03a00003", "gedit", "Gedit", {}}, {"0x03a00007", "gedit", "Gedit", {}},
                                  {"0x04200001", "Navigator", "firefox", {}}};
  giris_yaz("sistem", "org.gnome.gedit.desktop", "[Desktop Entry]\nName=Metin Düzenleyici\nType=Application\nExec=gedit\n");
  giris_yaz("sistem", "firefox.desktop", "[Desktop Entry]\nName=Firefox\nType=Application\nExec=firefox %u\n");
  // The user's own entry comes first; a hidden one does not count.
  giris_yaz("ev", "firefox.desktop", "[Desktop Entry]\nName=Firefox\nType=Application\nExec=firefox -P ev\n");
  giris_yaz("ev", "gizli.desktop", "[Desktop Entry]\nName=Gizli\nType=Application\nHidden=true\n");
  kur();
  EXPECT_EQ(d.tanim("uygulama_ac")->ozetleyici(Json{{"ad", "Firefox"}}), "Firefox uygulamasını açacağım");

  EXPECT_EQ(cagir("uygulama_ac", {{"ad", "  metin DÜZENLEYİCİ "}}),
            (Json{{"durum", "ok"}, {"mesaj", "metin DÜZENLEYİCİ açıldı."}}));
  EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"launch", (kok / "sistem/applications/org.gnome.gedit.desktop").string()}));
  cagir("uygulama_ac", {{"ad", "FIREFOX"}});
  EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"launch", (kok / "ev/applications/firefox.desktop").string()}));

  const int once = komutlar.cagri_sayisi("gio");
  EXPECT_EQ(cagir("uygulama_ac", {{"ad", "   "}}), (Json{{"durum", "hata"}, {"mesaj", "Uygulama adı boş."}}));
  for (const char* ad : {"Gizli", "../firefox", "firefox; rm -rf ~", "-h"}) {
    EXPECT_EQ(cagir("uygulama_ac", {{"ad", ad}}),
              (Json{{"durum", "hata"}, {"mesaj", std::string(ad) + " açılamadı: Bu adla bir uygulama bulunamadı."}}));
  }
  EXPECT_EQ(komutlar.cagri_sayisi("gio"), once);

  EXPECT_EQ(cagir("acik_uygulamalar"), (Json{{"durum", "ok"}, {"uygulamalar", {"Gedit", "firefox"}}}));

  // Every window of the application is asked to close, by its id.
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "gedit"}}), (Json{{"durum", "ok"}, {"mesaj", "gedit kapatıldı."}}));
  EXPECT_EQ(sahte_pencereler->kapatilanlar, (Liste{"0x03a00003", "0x03a00007"}));
  // A window that refuses stops the round with its reason.
  sahte_pencereler->ret = "Bu pencere kapatma isteği almıyor; zorla kapatılmadı.";
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "Navigator"}}),
            (Json{{"durum", "hata"}, {"mesaj", "Navigator kapatılamadı: Bu pencere kapatma isteği almıyor; zorla kapatılmadı."}}));
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", ""}}),
            (Json{{"durum", "hata"}, {"mesaj", " kapatılamadı: Bu adla açık bir pencere bulunamadı."}}));
}

// A spoken name finds the entry by its Name, Turkish Name or id, the Turkish way; closing finds the
// windows of that same entry: its StartupWMClass, else its id, else the program its Exec starts.
TEST_F(DenetimKomutTest, UygulamaAdlariVeGirisinPencereleri) {
  komutlar.ekle("gio");
  giris_yaz("sistem", "org.gnome.Nautilus.desktop",
            "[Desktop Entry]\nType=Application\nName=Files\nName[tr]=Dosyalar\nExec=nautilus --new-window %U\n"
            "StartupWMClass=org.gnome.Nautilus\n");
  giris_yaz("sistem", "org.gnome.gedit.desktop",
            "[Desktop Entry]\nType=Application\nName=Text Editor\nName[tr_TR]=Metin Düzenleyici\nName[tr]=Düzenleyici\n"
            "Exec=gedit %U\n");
  giris_yaz("sistem", "ilber.desktop",
            "[Desktop Entry]\nType = Application\nName = İlber Çizim\nExec=env LANG=tr_TR.UTF-8 \"/opt/ilber/bin/ilber-cizim\" %f\n"
            "[Desktop Action Yeni]\nName=Yeni Çizim\nExec=ilber-yeni\n");
  giris_yaz("ev", "Irmak.desktop", "[Desktop Entry]\nType=Application\nName=Nehir\nExec=irmak\n");
  // The user's hidden entry removes the system's of the same id.
  giris_yaz("sistem", "firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox %u\n");
  giris_yaz("ev", "firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\nHidden=true\n");
  sahte_pencereler->pencereler = {{"0x1", "org.gnome.Nautilus", "Org.gnome.Nautilus", {"nautilus"}},
                                  {"0x2", "gedit", "Gedit", {"gedit"}},
                                  {"0x3", "cizim", "Cizim", {"ilber-cizim"}},
                                  {"0x4", "irmak", "Irmak", {}},
                                  // Runs gedit too, but its entry's windows are found by the id first.
                                  {"0x5", "baska", "Baska", {"gedit"}},
                                  {"0x6", "firefox", "firefox", {"firefox"}}};
  kur();
  const std::string sistem = (kok / "sistem/applications/").string(), ev = (kok / "ev/applications/").string();
  struct Durum {
    std::string ad;
    std::string giris;  // the entry opened; empty: none found
    Liste kapanan;
  } durumlar[] = {
      {"dosyalar", sistem + "org.gnome.Nautilus.desktop", {"0x1"}},
      {" FİLES ", sistem + "org.gnome.Nautilus.desktop", {"0x1"}},
      {"METİN DÜZENLEYİCİ", sistem + "org.gnome.gedit.desktop", {"0x2"}},
      {"org.gnome.gedit", sistem + "org.gnome.gedit.desktop", {"0x2"}},
      {"ilber çizim", sistem + "ilber.desktop", {"0x3"}},
      {"ILBER CIZIM", sistem + "ilber.desktop", {"0x3"}},
      {"ırmak", ev + "Irmak.desktop", {"0x4"}},
      // No entry by that name: the windows' own class still closes them.
      {"gedit", "", {"0x2"}},
      {"Firefox", "", {"0x6"}},
      {"Yeni Çizim", "", {}},
  };
  for (const auto& x : durumlar) {
    SCOPED_TRACE(x.ad);
    const int once = komutlar.cagri_sayisi("gio");
    Json acildi = cagir("uygulama_ac", {{"ad", x.ad}});
    if (x.giris.empty()) {
      EXPECT_EQ(acildi["mesaj"], x.ad + " açılamadı: Bu adla bir uygulama bulunamadı.");
      EXPECT_EQ(komutlar.cagri_sayisi("gio"), once);
    } else {
      EXPECT_EQ(acildi["durum"], "ok");
      EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"launch", x.giris}));
    }
    sahte_pencereler->kapatilanlar.clear();
    Json kapandi = cagir("uygulama_kapat", {{"ad", x.ad}});
    EXPECT_EQ(kapandi["durum"], x.kapanan.empty() ? "hata" : "ok") << kapandi.dump();
    EXPECT_EQ(sahte_pencereler->kapatilanlar, x.kapanan);
  }
}

// Opening needs a graphical session, X11 or Wayland; the windows only the X server shows.
TEST_F(DenetimKomutTest, WaylanddaUygulamaAcilirPencereAraclariYok) {
  komutlar.ekle("gio");
  giris_yaz("sistem", "firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox\nExec=firefox %u\n");
  const auto oturum = [this](std::map<std::string, std::string> ek) {
    return [this, ek](const std::string& ad) -> std::optional<std::string> {
      if (ad == "DISPLAY") return std::nullopt;
      if (auto it = ek.find(ad); it != ek.end()) return it->second;
      return ortam(ad);
    };
  };
  AracDefteri wayland;
  yukle(wayland, {nullptr, platform::linux_denetimleri(oturum({{"WAYLAND_DISPLAY", "wayland-0"}}), nullptr), 2s});
  ASSERT_TRUE(wayland.tanim("uygulama_ac"));
  EXPECT_FALSE(wayland.tanim("uygulama_kapat"));
  EXPECT_FALSE(wayland.tanim("acik_uygulamalar"));
  auto r = test::bitir(io, sinirli_yurut(wayland.tanim("uygulama_ac"), std::make_shared<const AracIstegi>(Json{{"ad", "firefox"}}), 10s), 15s);
  EXPECT_EQ(r.deger, (Json{{"durum", "ok"}, {"mesaj", "firefox açıldı."}}));
  EXPECT_EQ(komutlar.argumanlar("gio"), (Liste{"launch", (kok / "sistem/applications/firefox.desktop").string()}));

  // A console with no display opens nothing.
  EXPECT_FALSE(platform::linux_denetimleri(oturum({}), nullptr).uygulamalar);
}

// The Mac's path: every model text reaches AppleScript as one string literal.
TEST_F(DenetimKomutTest, MacBetikleri) {
  komutlar.ekle("osascript",
                "case \"$2\" in *'contains \"Spotify\"'*|*'contains \"Music\"'*) echo true;; "
                "*'output volume of'*) echo 38;; *'current track'*) echo 'Parça — Kişi';; esac; true");
  kur(true);
  // All eleven, in order, each needing the desktop and synchronous, with their tiers and summaries.
  struct Beklenen {
    const char* ad;
    const char* yetki;
    Json argumanlar;
    const char* ozet;
  } beklenen[] = {
      {"uygulama_ac", "yaz", {{"ad", "Safari"}}, "Safari uygulamasını açacağım"},
      {"uygulama_kapat", "yaz", {{"ad", "Mail"}}, "Mail uygulamasını kapatacağım"},
      {"acik_uygulamalar", "oku", {}, nullptr},
      {"ses_seviyesi_oku", "oku", {}, nullptr},
      {"ses_seviyesi_ayarla", "yaz", {{"seviye", 40}}, "ses seviyesini 40 yapacağım"},
      {"muzik_ne_caliyor", "oku", {}, nullptr},
      {"muzik_kontrol", "yaz", {{"islem", "cal"}}, "müzikte 'cal' yapacağım"},
      {"ekrani_kilitle", "yaz", {}, "ekranı kilitleyeceğim"},
      {"sistem_durumu", "oku", {}, nullptr},
      {"komut_calistir", "tehlikeli", {{"komut", "ls"}}, "şu komutu çalıştıracağım: ls"},
      {"dosya_sil", "tehlikeli", {{"yol", "/a"}}, "/a dosyasını Çöp Kutusu'na taşıyacağım"},
  };
  AracDefteri yeni;
  yukle(yeni, {olcer, platform::applescript_denetimleri(platform::osascript_calistirici()), 2s});
  Json bildirimler = yeni.bildirimler();
  ASSERT_EQ(bildirimler.size(), 2u + std::size(beklenen));
  for (std::size_t i = 0; i < std::size(beklenen); ++i) {
    const auto& e = beklenen[i];
    EXPECT_EQ(bildirimler[i + 2]["name"], std::string(e.ad));
    auto t = d.tanim(e.ad);
    ASSERT_TRUE(t) << e.ad;
    EXPECT_EQ(t->yetki, e.yetki) << e.ad;
    EXPECT_TRUE(t->mac_gerekir) << e.ad;
    EXPECT_FALSE(t->asenkron()) << e.ad;
    EXPECT_EQ(static_cast<bool>(t->ozetleyici), e.ozet != nullptr) << e.ad;
    if (e.ozet) EXPECT_EQ(t->ozetleyici(e.argumanlar), e.ozet) << e.ad;
  }
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 38}}));
  EXPECT_EQ(son_betik(), "output volume of (get volume settings)");
  cagir("ses_seviyesi_ayarla", {{"seviye", 150}});
  EXPECT_EQ(son_betik(), "set volume output volume 100");
  // No output device with a volume: "missing value" is not a number, so the call fails as a whole.
  komutlar.ekle("osascript", "echo 'missing value'");
  EXPECT_THROW(cagir("ses_seviyesi_oku"), std::runtime_error);
  komutlar.ekle("osascript", "true");
  EXPECT_EQ(cagir("ses_seviyesi_oku"), (Json{{"durum", "ok"}, {"seviye", 0}}));
  komutlar.ekle("osascript",
                "case \"$2\" in *'contains \"Spotify\"'*|*'contains \"Music\"'*) echo true;; "
                "*'current track'*) echo 'Parça — Kişi';; esac; true");
  EXPECT_EQ(cagir("muzik_ne_caliyor")["uygulama"], "Spotify");
  EXPECT_EQ(son_betik(), "tell application \"Spotify\" to (name of current track) & \" — \" & (artist of current track)");
  cagir("muzik_kontrol", {{"islem", "sonraki"}});
  EXPECT_EQ(son_betik(), "tell application \"Spotify\" to next track");
  cagir("ekrani_kilitle");
  EXPECT_EQ(son_betik(),
            "tell application \"System Events\" to keystroke \"q\" using {control down, command down}");

  const fs::path yol = kok / "a\"b\\c";
  std::ofstream(yol) << "x";
  EXPECT_EQ(cagir("dosya_sil", {{"yol", yol.string()}})["durum"], "ok");
  EXPECT_EQ(son_betik(), "tell application \"Finder\" to delete POSIX file \"" + kok.string() + "/a\\\"b\\\\c\"");

  // Only Music runs; then a failing script gives the system's words.
  komutlar.ekle("osascript", "case \"$2\" in *'contains \"Music\"'*) echo true;; *'contains'*) echo false;; esac; true");
  EXPECT_EQ(cagir("muzik_kontrol", {{"islem", "cal"}}),
            (Json{{"durum", "ok"}, {"mesaj", "Music: cal"}, {"uygulama", "Music"}}));
  EXPECT_EQ(son_betik(), "tell application \"Music\" to play");
  komutlar.ekle("osascript", "echo 'Finder, Safari,  , Ses \"Kaydı\"'");
  EXPECT_EQ(cagir("acik_uygulamalar"), (Json{{"durum", "ok"}, {"uygulamalar", {"Finder", "Safari", "Ses \"Kaydı\""}}}));
  EXPECT_EQ(son_betik(), "tell application \"System Events\" to get name of (every process whose background only is false)");
  EXPECT_EQ(cagir("uygulama_ac", {{"ad", " Saf\"ari\\ "}}), (Json{{"durum", "ok"}, {"mesaj", "Saf\"ari\\ açıldı."}}));
  EXPECT_EQ(son_betik(), "tell application \"Saf\\\"ari\\\\\" to activate");
  komutlar.ekle("osascript", "echo 'execution error: Uygulama bulunamadı (-1728)' >&2; exit 1");
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", ""}}),
            (Json{{"durum", "hata"}, {"mesaj", " kapatılamadı: execution error: Uygulama bulunamadı (-1728)"}}));
  EXPECT_EQ(son_betik(), "tell application \"\" to quit");
  komutlar.ekle("osascript", "exit 1");
  EXPECT_EQ(cagir("ekrani_kilitle"), (Json{{"durum", "hata"}, {"mesaj", "AppleScript hatası"}}));
  EXPECT_EQ(cagir("muzik_ne_caliyor"), (Json{{"durum", "hata"}, {"mesaj", "Açık bir müzik çalar bulunamadı."}}));
}

#ifdef SAHTE_PENCERE
// A real X client of ours: started, seen on screen, and ended only by the test or by a close request.
class XIstemcisi {
 public:
  explicit XIstemcisi(std::vector<std::string> a) {
    int boru[2];
    if (::pipe2(boru, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t islemler;
    posix_spawn_file_actions_init(&islemler);
    posix_spawn_file_actions_adddup2(&islemler, boru[1], STDOUT_FILENO);
    a.insert(a.begin(), SAHTE_PENCERE);
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &islemler, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&islemler);
    ::close(boru[1]);
    okuma_ = boru[0];
  }
  ~XIstemcisi() {
    if (pid_ > 0 && !bitti_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (okuma_ >= 0) ::close(okuma_);
  }
  // The next line it prints (within 10 s); "" when none came.
  std::string satir() {
    std::string s;
    for (char c = 0; pid_ > 0 && c != '\n';) {
      pollfd p{okuma_, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1 || ::read(okuma_, &c, 1) != 1) return "";
      if (c != '\n') s += c;
    }
    return s;
  }
  // Its window is mapped (or it manages the screen) once it says so.
  bool hazir() { return satir() == "hazir"; }
  // Its exit status once it has ended by itself within the limit; nullopt while it runs.
  std::optional<int> bitis(std::chrono::milliseconds sinir) {
    for (auto son = std::chrono::steady_clock::now() + sinir; std::chrono::steady_clock::now() < son;) {
      int durum = 0;
      if (::waitpid(pid_, &durum, WNOHANG) == pid_) {
        bitti_ = true;
        return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int okuma_ = -1;
  bool bitti_ = false;
};

// Under a bare X server (no window manager) the close request goes to the window itself: a client
// that takes part ends by itself with status 0; one that does not is left running, never killed.
TEST_F(DenetimKomutTest, GercekPencerelerKibarcaKapatilir) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  sahte::Xvfb x;
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  // One after the other, so the list's order (the stacking order) is known.
  XIstemcisi kibar({x.ekran(), "Kibar", "kapanir"});
  ASSERT_TRUE(kibar.hazir());
  XIstemcisi inatci({x.ekran(), "Inatci", "kapanmaz"});
  ASSERT_TRUE(inatci.hazir());
  ASSERT_TRUE(x11_ile_kur(x.ekran()));

  Json acik = cagir("acik_uygulamalar");
  ASSERT_EQ(acik["durum"], "ok") << acik.dump();
  EXPECT_EQ(acik["uygulamalar"], (Json{"Kibar", "Inatci"}));

  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "kibar"}}), (Json{{"durum", "ok"}, {"mesaj", "kibar kapatıldı."}}));
  EXPECT_EQ(kibar.bitis(10s), 0);
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "İnatçı"}}),
            (Json{{"durum", "hata"},
                  {"mesaj", "İnatçı kapatılamadı: Bu pencere kapatma isteği almıyor; zorla kapatılmadı."}}));
  EXPECT_EQ(inatci.bitis(300ms), std::nullopt);
  EXPECT_EQ(cagir("acik_uygulamalar")["uygulamalar"], (Json{"Inatci"}));
}

// An entry whose name and id are not its windows' class: its windows are those of the process its
// Exec line starts, as the window names it.
TEST_F(DenetimKomutTest, GercekPencereGirisinProgramiylaBulunur) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  sahte::Xvfb x;
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  XIstemcisi kibar({x.ekran(), "Kibar", "kapanir"}), baska({x.ekran(), "Baska", "kapanir"});
  ASSERT_TRUE(kibar.hazir());
  ASSERT_TRUE(baska.hazir());
  giris_yaz("sistem", "deneme.desktop",
            "[Desktop Entry]\nType=Application\nName=Deneme Çizim\nExec=\"" SAHTE_PENCERE "\" :0 Kibar kapanir\n");
  ASSERT_TRUE(x11_ile_kur(x.ekran()));
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "deneme çizim"}}), (Json{{"durum", "ok"}, {"mesaj", "deneme çizim kapatıldı."}}));
  // Both windows belong to that program here; both were asked.
  EXPECT_EQ(kibar.bitis(10s), 0);
  EXPECT_EQ(baska.bitis(10s), 0);
}

// Under a window manager the list is the manager's and the close request goes through it (it may
// ask the user first); panels are not applications.
TEST_F(DenetimKomutTest, PencereYoneticisiVarkenOnunListesiVeKapatmaIstegi) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  sahte::Xvfb x;
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  XIstemcisi yonetici({x.ekran(), "yonetici"});
  ASSERT_TRUE(yonetici.hazir());
  XIstemcisi panel({x.ekran(), "Panel", "panel"}), kibar({x.ekran(), "Kibar", "kapanir"});
  ASSERT_TRUE(panel.hazir());
  ASSERT_TRUE(kibar.hazir());
  ASSERT_TRUE(x11_ile_kur(x.ekran()));

  EXPECT_EQ(cagir("acik_uygulamalar"), (Json{{"durum", "ok"}, {"uygulamalar", {"Kibar"}}}));
  EXPECT_EQ(cagir("uygulama_kapat", {{"ad", "Kibar"}}), (Json{{"durum", "ok"}, {"mesaj", "Kibar kapatıldı."}}));
  EXPECT_TRUE(yonetici.satir().starts_with("kapat 0x"));
  EXPECT_EQ(kibar.bitis(10s), 0);
  EXPECT_EQ(panel.bitis(100ms), std::nullopt);
}
#endif


// Environment variables of this process for one test, put back afterwards.
class OrtamDegiskeni {
 public:
  OrtamDegiskeni(const char* ad, const std::string& deger) : ad_(ad) {
    if (const char* e = std::getenv(ad)) eski_ = e;
    ::setenv(ad, deger.c_str(), 1);
  }
  ~OrtamDegiskeni() {
    if (eski_) ::setenv(ad_, eski_->c_str(), 1);
    else ::unsetenv(ad_);
  }

 private:
  const char* ad_;
  std::optional<std::string> eski_;
};

// Through the registry: what is refused is refused before anyone is asked; a folder is announced as
// a folder with what it holds.
TEST_F(DenetimKomutTest, KlasorOzetiVeSilinmezKlasorler) {
  komutlar.ekle("gio");
  kur();
  const fs::path ev = kok / "ev-klasoru";
  for (const char* k : {"Documents", "Belgeler", "Masaüstü", "Documents/Projeler/alt"}) fs::create_directories(ev / k);
  fs::create_directories(ev / ".config");
  std::ofstream(ev / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n";
  for (const char* f : {"a.txt", "b.txt", "alt/c.txt"}) std::ofstream(ev / "Documents/Projeler" / f) << std::string(4096, 'x');
  std::ofstream(ev / "Documents/Projeler/alt/d.txt");
  fs::create_directory_symlink(ev, kok / "ev-baglantisi");
  OrtamDegiskeni home("HOME", ev.string());
  OrtamDegiskeni xdg("XDG_CONFIG_HOME", (ev / ".config").string());

  auto cagir_defterden = [&](const std::string& yol) {
    return test::bitir(io, d.calistir("dosya_sil", Json{{"yol", yol}}, nullptr, Json::array()), 15s);
  };
  const std::vector<std::string> silinmezler = {"~", "~/", "/", ev.string(), "~/Documents", "~/Documents/../Documents/",
                                                "~/Belgeler", "~/Masaüstü", "~/Downloads", (kok / "ev-baglantisi").string()};
  for (const auto& yol : silinmezler) {
    SCOPED_TRACE(yol);
    Json r = cagir_defterden(yol);
    EXPECT_EQ(r["durum"], "hata") << r.dump();
    EXPECT_NE(r["mesaj"].get<std::string>().find("Çöp Kutusu'na taşınamaz"), std::string::npos) << r.dump();
    EXPECT_EQ(yurut("dosya_sil", {{"yol", yol}})["durum"], "hata");
  }
  EXPECT_EQ(cagir_defterden("~/yok.txt"), (Json{{"durum", "hata"}, {"mesaj", "Dosya bulunamadı."}}));
  EXPECT_EQ(komutlar.cagri_sayisi("gio"), 0);

  Json klasor = cagir_defterden("~/Documents/Projeler");
  EXPECT_EQ(klasor["durum"], "onay_bekliyor");
  EXPECT_EQ(klasor["ozet"], "~/Documents/Projeler klasörünü (5 öğe, 12 KB) Çöp Kutusu'na taşıyacağım");
  fs::create_directories(ev / "bos");
  EXPECT_EQ(cagir_defterden("~/bos")["ozet"], "~/bos klasörünü (boş) Çöp Kutusu'na taşıyacağım");
  EXPECT_EQ(cagir_defterden("~/Documents/Projeler/a.txt")["ozet"],
            "~/Documents/Projeler/a.txt dosyasını Çöp Kutusu'na taşıyacağım");
  EXPECT_EQ(komutlar.cagri_sayisi("gio"), 0);
}

// Closing goes by what the entry really starts: a script by its own name, never the interpreter
// or a launcher, never this program's windows or the terminal it runs in, and an answer that says
// nothing was found when nothing was.
TEST_F(DenetimKomutTest, KapatmaYorumlayiciBaslaticiVeKendiPencereleri) {
  komutlar.ekle("gio");
  giris_yaz("sistem", "not.desktop", "[Desktop Entry]\nType=Application\nName=Örnek Not Defteri\nExec=python3 /opt/ornek/not.py %f\n");
  giris_yaz("sistem", "yt.desktop", "[Desktop Entry]\nType=Application\nName=Video Sitesi\nExec=chromium --app=https://video.example\n");
  giris_yaz("sistem", "oyun.desktop", "[Desktop Entry]\nType=Application\nName=Oyun\nExec=flatpak run com.ornek.Macera\n");
  giris_yaz("sistem", "hesap.desktop", "[Desktop Entry]\nType=Application\nName=Hesap\nExec=gedit\nStartupWMClass=hesap-makinesi\n");
  giris_yaz("sistem", "kendim.desktop", "[Desktop Entry]\nType=Application\nName=Kendim\nExec=kendim\n");
  const auto ben = static_cast<unsigned long>(::getpid()), ust = static_cast<unsigned long>(::getppid());
  sahte_pencereler->pencereler = {
      {"0x1", "python3", "Python3", {"python3.11", "python3"}, 4001, {"/usr/bin/python3", "/opt/baska/oyun.py"}},
      {"0x2", "python3", "Python3", {"python3.11", "python3"}, 4002, {"python3", "-u", "/opt/ornek/not.py"}},
      {"0x3", "chromium", "Chromium", {"chromium"}, 4003, {"/usr/lib/chromium/chromium"}},
      {"0x4", "gedit", "Gedit", {"gedit"}, 4004, {"gedit"}},
      {"0x5", "kendim", "Kendim", {"kendim"}, ben, {"kendim"}},
      {"0x6", "terminal", "Terminal", {"terminal"}, ust, {"terminal"}},
      {"0x7", "bwrap", "Bwrap", {"bwrap"}, 4007, {"bwrap", "--args", "42", "macera"}},
  };
  kur();
  const std::string yok = "Bu adla açık bir pencere bulunamadı.";
  const std::string korunan = "Bu adla açık pencereler benim ya da içinde çalıştığım terminalin; onları kapatmıyorum.";
  struct Durum {
    std::string ad;
    Liste kapanan;
    std::string neden;  // the failure's reason when nothing closes
  } durumlar[] = {
      {"örnek not defteri", {"0x2"}, ""},
      {"Video Sitesi", {}, yok},   // a browser's web app: never every browser window
      {"Oyun", {}, yok},           // a launcher names no window of its own
      {"Hesap", {}, yok},          // its declared class alone; gedit's window is not its
      {"Kendim", {}, korunan},
      {"Terminal", {}, korunan},   // the terminal this program was started from
  };
  for (const auto& x : durumlar) {
    SCOPED_TRACE(x.ad);
    sahte_pencereler->kapatilanlar.clear();
    Json r = cagir("uygulama_kapat", {{"ad", x.ad}});
    EXPECT_EQ(sahte_pencereler->kapatilanlar, x.kapanan);
    if (x.kapanan.empty()) {
      EXPECT_EQ(r, (Json{{"durum", "hata"}, {"mesaj", x.ad + " kapatılamadı: " + x.neden}}));
    } else {
      EXPECT_EQ(r["durum"], "ok");
    }
  }
}

TEST(CalisanProgram, YorumlayiciSonrasiBetikBaslaticiBos) {
  using platform::calisan_program;
  using L = std::vector<std::string>;
  EXPECT_EQ(calisan_program(L{"/usr/bin/gedit", "%U"}), "gedit");
  EXPECT_EQ(calisan_program(L{"env", "A=1", "python3.11", "-O", "/x/araç.py"}), "araç.py");
  EXPECT_EQ(calisan_program(L{"bash", "-c", "exec foo"}), "");
  EXPECT_EQ(calisan_program(L{"java", "-jar", "/opt/a/uyg.jar"}), "uyg.jar");
  EXPECT_EQ(calisan_program(L{"flatpak", "run", "org.ornek.Uyg"}), "");
  EXPECT_EQ(calisan_program(L{"snap", "run", "uyg"}), "");
  EXPECT_EQ(calisan_program(L{"google-chrome", "--profile-directory=Default", "--app-id=abc"}), "");
  EXPECT_EQ(calisan_program(L{"firefox", "%u"}), "firefox");
  EXPECT_EQ(calisan_program(L{"gjs"}), "");
  EXPECT_EQ(calisan_program(L{}), "");
}

}  // namespace
}  // namespace ostrevo
