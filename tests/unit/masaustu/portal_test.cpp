// The Wayland side of the desktop module against a fake desktop portal on a private session bus:
// capture through Screenshot, the hotkey through GlobalShortcuts; and which monitor an X11
// capture takes.
// Linux only: the desktop portal and the desktop module exist there alone.
#if defined(__linux__)
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/masaustu/kisayol.h"
#include "app/masaustu/masaustu.h"
#include "app/ortak/gunluk.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/masaustu_modulu/ekran_alani.h"
#include "app/masaustu_modulu/parcalar.h"
#include "app/masaustu_modulu/portal.h"
#include "app/masaustu_modulu/portal_ekran.h"
#include "app/masaustu_modulu/portal_kanca.h"
#include "tests/fakes/bekletici.h"
#include "tests/fakes/linux/sahte_portal.h"
#include "tests/fakes/xvfb.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::EkranAlani;
using sahte::SahtePortal;
using test::bekle;

// The choice goes primary monitor, then the one at 0,0, then the first in the list, and the result
// is cut to the 3000x1200 root. If nothing is left, or there is no monitor, the whole root is
// taken with the primary flag off.
TEST(AnaEkranAlani, BirincilYoksaBaslangictakiYoksaIlkKokeKirpilir) {
  struct Durum {
    const char* ad;
    std::vector<EkranAlani> monitorler;
    EkranAlani beklenen;
  } durumlar[] = {
      {"monitör yok: bütün kök", {}, {0, 0, 3000, 1200, false}},
      {"birincil sağda", {{0, 0, 1920, 1080, false}, {1920, 0, 1080, 1200, true}}, {1920, 0, 1080, 1200, true}},
      {"birincil yok: başlangıçtaki", {{1920, 0, 1080, 1200, false}, {0, 0, 1920, 1080, false}}, {0, 0, 1920, 1080, false}},
      {"başlangıçta da yok: ilki", {{100, 50, 800, 600, false}, {900, 0, 800, 600, false}}, {100, 50, 800, 600, false}},
      {"kökten taşan kırpılır", {{2500, 0, 1000, 1500, true}}, {2500, 0, 500, 1200, true}},
      {"kökün dışında: bütün kök", {{4000, 0, 800, 600, true}}, {0, 0, 3000, 1200, false}},
      {"boş monitör: bütün kök", {{0, 0, 0, 0, true}}, {0, 0, 3000, 1200, false}},
  };
  // For the overhanging monitor, x = 2500 leaves 3000 - 2500 = 500 of its 1000 columns, and its
  // height of 1500 is cut to 1200. The one at x = 4000 starts beyond the root, so nothing of it
  // remains.
  for (const auto& d : durumlar) EXPECT_EQ(platform::ana_ekran_alani(d.monitorler, 3000, 1200), d.beklenen) << d.ad;
}

// Modifiers are written in capitals with cmd as LOGO, while the key takes its XKB keysym name,
// which can differ from ours: enter becomes Return and ş becomes scedilla. A capital J is already
// folded to j by kisayol_coz.
TEST(PortalTetigi, KisayollarBelirtimdekiGibiYazilir) {
  struct Durum {
    const char* kisayol;
    const char* tetik;
  } durumlar[] = {
      {"<alt>+<cmd>+j", "ALT+LOGO+j"},          {"<ctrl>+<shift>+<f5>", "CTRL+SHIFT+F5"},
      {"<ctrl>+<space>", "CTRL+space"},         {"<cmd>+<enter>", "LOGO+Return"},
      {"<alt>+ş", "ALT+scedilla"},              {"<ctrl>+J", "CTRL+j"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(masaustu::portal_tetigi(masaustu::kisayol_coz(d.kisayol)), d.tetik) << d.kisayol;
  }
}

// The tests share one private bus, but each starts its own fake portal on it and gets its own
// directory for pictures.
class Portal : public ::testing::Test {
 protected:
  // Runs once for the suite. A null result is not an error here; SetUp turns it into a skip of
  // each test.
  static void SetUpTestSuite() { veriyolu = sahte::OzelVeriyolu::ac(); }
  static void TearDownTestSuite() { veriyolu.reset(); }

  void SetUp() override {
    if (!veriyolu) GTEST_SKIP() << "dbus-daemon kurulu değil";
    // The random suffix keeps test processes that run at the same time out of each other's files.
    dizin = fs::temp_directory_path() / ("ostrevo-portal-" + std::to_string(std::random_device{}()));
    fs::create_directories(dizin);
  }
  void TearDown() override {
    std::error_code hk;
    // TearDown also runs after a skipped SetUp, when dizin is still empty. The error_code overload
    // keeps a failed removal from throwing.
    if (!dizin.empty()) fs::remove_all(dizin, hk);
  }

  // Makes a file URI, with spaces and non-ASCII letters percent-encoded. GLib requires an absolute
  // path and allocates the result, so it is copied into the string before g_free.
  static std::string uri(const fs::path& yol) {
    gchar* u = g_filename_to_uri(yol.c_str(), nullptr, nullptr);
    std::string s(u);
    g_free(u);
    return s;
  }

  static inline std::unique_ptr<sahte::OzelVeriyolu> veriyolu;
  fs::path dizin;
};

// The portal writes the picture when asked: it is read exactly and then removed, since it was made
// for this request only.
TEST_F(Portal, EkranGoruntusuIstekteYazilanDosyadanOkunurVeSilinir) {
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  // The check is made per interface: a portal that is present but lacks GlobalShortcuts must count
  // as not offering it.
  ASSERT_TRUE(masaustu_modulu::portal_sunar(masaustu_modulu::EKRAN_ARAYUZU));
  EXPECT_FALSE(masaustu_modulu::portal_sunar(masaustu_modulu::KISAYOL_ARAYUZU));
  // The space and the Turkish letters are escaped in a URI, so the reader must decode the answer
  // to find the file.
  const fs::path dosya = dizin / "Ekran görüntüsü 1.png";
  // The file is written inside the answer, that is after the request was made; this is what allows
  // the capture to delete it.
  portal.ekran_yaniti({0, [&] { return sahte::png_yaz(dosya, 8, 4); }});
  auto yakalayici = masaustu_modulu::portal_yakalayici();
  ASSERT_NE(yakalayici, nullptr);
  const auto r = yakalayici->yakala();
  ASSERT_TRUE(r);
  // The optional tells an explicit false from an option that was not sent at all.
  EXPECT_EQ(portal.son_etkilesimli(), std::optional<bool>(false));
  ASSERT_EQ(r->genislik, 8);
  ASSERT_EQ(r->yukseklik, 4);
  ASSERT_EQ(r->kanal, 3);
  for (int sy = 0; sy < 4; ++sy) {
    for (int s = 0; s < 8; ++s) {
      // Pixels are packed row by row, three bytes each: for sy = 1 and s = 2 the offset is (8 + 2)
      // * 3 = 30.
      const std::size_t i = static_cast<std::size_t>(sy * 8 + s) * 3;
      const std::vector<std::uint8_t> piksel(r->veri.begin() + static_cast<std::ptrdiff_t>(i),
                                             r->veri.begin() + static_cast<std::ptrdiff_t>(i + 3));
      // The left half is red and the right half blue, so swapped channels, a wrong row length or a
      // leftover alpha byte would all show up.
      EXPECT_EQ(piksel, (s < 4 ? std::vector<std::uint8_t>{255, 0, 0} : std::vector<std::uint8_t>{0, 0, 255}))
          << s << "," << sy;
    }
  }
  EXPECT_FALSE(fs::exists(dosya));
}

// A file that was there before the request is the user's, whatever the answer names: read, kept.
TEST_F(Portal, IstektenOnceVarOlanDosyaSilinmez) {
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  const fs::path dosya = dizin / "eski.png";
  // Written before the request, unlike in the test above; the answer only names it.
  const std::string eski = sahte::png_yaz(dosya, 4, 2);
  // An hour back makes the file clearly older than the request, which could otherwise fall within
  // the same moment as the write.
  fs::last_write_time(dosya, fs::file_time_type::clock::now() - 1h);
  portal.ekran_yaniti({0, [&] { return eski; }});
  const auto r = platform::PortalYakalayici().yakala();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->genislik, 4);
  EXPECT_TRUE(fs::exists(dosya));
}

// The portal answers after the request was given up, and writes its file then: the file goes too.
TEST_F(Portal, GecGelenYanitinDosyasiDaSilinir) {
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  const fs::path dosya = dizin / "Ekran görüntüsü 2.png";
  // The lambda owns its path and shares the flag, since it runs after yakala has already thrown.
  auto yazildi = std::make_shared<std::atomic<bool>>(false);
  portal.ekran_yaniti({0,
                       [dosya, yazildi] {
                         // The flag is raised only after the write, so "flag set and file missing"
                         // means removed and cannot mean not yet written.
                         auto u = sahte::png_yaz(dosya, 8, 4);
                         *yazildi = true;
                         return u;
                       },
                       400ms});
  // The limit is 100 ms and the answer comes after 400 ms, so the call gives up about 300 ms
  // before the file appears. The clean-up must therefore go on after the exception.
  EXPECT_THROW(platform::PortalYakalayici(100ms).yakala(), std::runtime_error);
  const auto son = std::chrono::steady_clock::now() + 10s;
  // Both conditions are needed, because the file is also missing before the portal writes it.
  // After 10 seconds the loop ends anyway and the checks below tell which half failed.
  while (!(*yazildi && !fs::exists(dosya)) && std::chrono::steady_clock::now() < son) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(*yazildi);
  EXPECT_FALSE(fs::exists(dosya));
}

// Refusals, answers without a usable file, and a portal that never answers each end in the tool's
// Turkish failure, the last one within its limit.
TEST_F(Portal, RetVeBozukYanitlarTurkceHataVerir) {
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  const fs::path bozuk = dizin / "bozuk.png";
  std::ofstream(bozuk) << "PNG değil";
  // In yanit the first value is the portal's response code: 0 is success, 1 a cancel by the user,
  // 2 another end, and nullopt no answer at all. A null function gives a success without a uri.
  struct Durum {
    const char* ad;
    SahtePortal::EkranYaniti yanit;
    const char* hata;
  } durumlar[] = {
      {"kullanıcı iptal etti", {1, nullptr}, "Masaüstü portalı ekran görüntüsünü reddetti: istek iptal edildi."},
      {"başka bir son", {2, nullptr}, "Masaüstü portalı ekran görüntüsünü reddetti."},
      {"uri yok", {0, nullptr}, "Masaüstü portalı ekran görüntüsünü yerel bir dosya olarak vermedi."},
      {"yerel olmayan uri", {0, [] { return std::string("https://ornek.test/a.png"); }},
       "Masaüstü portalı ekran görüntüsünü yerel bir dosya olarak vermedi."},
      {"resim olmayan dosya", {0, [&] { return uri(bozuk); }}, "Ekran görüntüsü dosyası bir resim değil."},
      {"yanıt yok", {std::nullopt, nullptr}, "Masaüstü portalı ekran görüntüsüne zamanında yanıt vermedi."},
  };
  for (const auto& d : durumlar) {
    portal.ekran_yaniti(d.yanit);
    const auto bas = std::chrono::steady_clock::now();
    try {
      // The 500 ms limit only comes into play in the last row; the 5 second bound below leaves
      // room for a slow machine while still catching a call that hangs.
      platform::PortalYakalayici(500ms).yakala();
      ADD_FAILURE() << d.ad << ": hata bekleniyordu";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), d.hata) << d.ad;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - bas, 5s) << d.ad;
  }
  // One request per row: a failed capture is not retried, and each failure comes from a request
  // that did reach the portal.
  EXPECT_EQ(portal.ekran_istekleri(), 6);
}

// An interface that is not offered gives a null part instead of an object that fails later, so a
// caller can tell before using it.
TEST_F(Portal, SunulmayanArayuzlerIcinParcaYok) {
  SahtePortal portal({.ekran = false, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  EXPECT_EQ(masaustu_modulu::portal_yakalayici(), nullptr);
  EXPECT_EQ(masaustu_modulu::portal_kancasi(), nullptr);
}

// The listener around the portal's hook: the shortcut is bound with our trigger, each Activated
// calls back once, and stopping ends the hook and closes the portal session.
TEST_F(Portal, KisayolBaglanirBasildikcaCagirirDuruncaOturumKapanir) {
  SahtePortal portal({.ekran = false, .kisayol = true});
  ASSERT_TRUE(portal.hazir());
  auto genel = masaustu_modulu::portal_kancasi();
  ASSERT_NE(genel, nullptr);
  // The factory's result above only proves that a hook is offered. The test runs a PortalKanca of
  // its own because it needs hazir and bitti, and shares it so that it outlives the listener.
  auto kanca = std::make_shared<masaustu::PortalKanca>();
  std::atomic<int> cagri{0};
  {
    masaustu::KisayolDinleyici d("<alt>+<cmd>+j", [&] { ++cagri; }, {[] { return true; }, [&] { return kanca; }});
    ASSERT_EQ(d.basla().sebep, "tamam");
    // Pressing before the binding is finished would not reach the hook, so wait for hazir first.
    ASSERT_TRUE(bekle([&] { return kanca->hazir(); }, 10s));
    EXPECT_EQ(portal.bagli_kimlik(), "mikrofon");
    EXPECT_EQ(portal.bagli_tetik(), "ALT+LOGO+j");
    portal.bas();
    // Waiting between the presses ties each call to its own press; two quick presses could hide
    // one that is missed and one that counts double.
    ASSERT_TRUE(bekle([&] { return cagri == 1; }));
    portal.bas();
    ASSERT_TRUE(bekle([&] { return cagri == 2; }));
  }
  // Leaving the scope destroyed the listener without an explicit durdur, and that alone must end
  // the hook and the session.
  EXPECT_TRUE(bekle([&] { return kanca->bitti(); }));
  EXPECT_TRUE(bekle([&] { return portal.oturum_kapandi(); }));
  EXPECT_EQ(cagri, 2);
}

TEST_F(Portal, KisayolReddedilinceKancaHatayiSoyler) {
  SahtePortal portal({.ekran = false, .kisayol = true});
  ASSERT_TRUE(portal.hazir());
  // A response other than 0 to the bind request is a refusal.
  portal.baglama_kodu(1);
  masaustu::PortalKanca kanca;
  try {
    // Run directly on this thread, with no listener around it, so that the exception from calistir
    // reaches the test.
    kanca.calistir(masaustu::kisayol_coz("<alt>+<cmd>+j"), [] {});
    ADD_FAILURE() << "hata bekleniyordu";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Masaüstü kısayolu bağlamayı reddetti");
  }
  // Holds as soon as calistir has thrown, so it is not polled. The closing of the session is seen
  // on the portal's side and may arrive later.
  EXPECT_TRUE(kanca.bitti());
  EXPECT_TRUE(bekle([&] { return portal.oturum_kapandi(); }));
}

// Stopped while the desktop still asks the user to confirm the shortcut, the hook ends at once and
// closes its session.
TEST_F(Portal, OnayBeklerkenDurdurulanKancaHemenBiter) {
  SahtePortal portal({.ekran = false, .kisayol = true});
  ASSERT_TRUE(portal.hazir());
  // With nullopt the bind request is never answered, as while a confirmation dialog stays open.
  portal.baglama_kodu(std::nullopt);
  masaustu::PortalKanca kanca;
  // calistir blocks until it is stopped, so it needs a thread; kanca is captured by reference and
  // must outlive it, hence the join before the end.
  std::thread is([&] { kanca.calistir(masaustu::kisayol_coz("<ctrl>+<f5>"), [] {}); });
  // Once the portal has the trigger, the hook is known to be waiting for the answer, which is the
  // state to interrupt. hazir must still be false there.
  ASSERT_TRUE(bekle([&] { return portal.bagli_tetik() == "CTRL+F5"; }, 10s));
  EXPECT_FALSE(kanca.hazir());
  kanca.durdur();
  EXPECT_TRUE(bekle([&] { return kanca.bitti(); }));
  is.join();
  EXPECT_TRUE(bekle([&] { return portal.oturum_kapandi(); }));
}

// Desktop mode in a Wayland session, through the loaded module: the hotkey is the portal's where
// the desktop offers shortcuts; else the log says why there is none.
TEST_F(Portal, WaylandOturumundaKisayolPortaldanYoksaNedeniGunlukte) {
  // Here nullopt means that the module was loaded; any value is an error.
  ASSERT_EQ(platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  // No X display and only a Wayland one, so the X11 hook cannot be the one that answers.
  const sahte::EkranOrtami ortam(std::nullopt, "wayland-0");
  auto gunluk = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(50);
  gunluk_hedefleri({gunluk}, spdlog::level::info);
  {
    // The inner scope ends this fake portal before the next one, which offers other interfaces,
    // starts on the same bus.
    SahtePortal portal({.ekran = false, .kisayol = true});
    ASSERT_TRUE(portal.hazir());
    std::atomic<int> cagri{0};
    auto d = masaustu::kisayol_dinleyici("<alt>+<cmd>+j", [&] { ++cagri; });
    ASSERT_EQ(d->basla().sebep, "tamam");
    // The listener made through the module exposes no hook to ask for hazir, so the trigger seen
    // by the portal serves as the sign to go on.
    ASSERT_TRUE(bekle([&] { return portal.bagli_tetik() == "ALT+LOGO+j"; }, 10s));
    portal.bas();
    EXPECT_TRUE(bekle([&] { return cagri == 1; }));
    d->durdur();
    EXPECT_TRUE(bekle([&] { return portal.oturum_kapandi(); }));
  }
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  // Screenshot support alone does not help: without GlobalShortcuts the start is refused, and the
  // reason is looked for in the log below.
  EXPECT_EQ(masaustu::kisayol_dinleyici("<alt>+<cmd>+j", [] {})->basla().sebep, "kanca_yok");
  // The lines are copied first and the log targets then put back before the check, since this
  // fixture does not restore them itself.
  const auto satirlar = gunluk->last_formatted();
  gunluk_hedefleri({std::make_shared<spdlog::sinks::stderr_sink_mt>()}, spdlog::level::info);
  bool var = false;
  for (const auto& s : satirlar) {
    var |= s.find("Masaüstü genel kısayol sunmuyor (org.freedesktop.portal.GlobalShortcuts yok); kısayol çalışmaz.") !=
           std::string::npos;
  }
  EXPECT_TRUE(var);
}

}  // namespace
}  // namespace ostrevo
#endif
