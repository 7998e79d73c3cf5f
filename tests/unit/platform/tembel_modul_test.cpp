// Capture and windows outside desktop mode: offered in a graphical session, the desktop module
// loaded on the first use only, and its absence said instead of a picture. The module is loaded
// once per process, so these tests skip where an earlier one in the same process loaded it.
// Linux only: the desktop module exists there alone.
#if defined(__linux__)
#include "app/platform/linux/tembel_modul.h"

#include <gtest/gtest.h>

#include "app/platform/komut.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "tests/fakes/ortam.h"
#include "tests/fakes/xvfb.h"

#include <X11/Xlib.h>

namespace ostrevo {
namespace {

using sahte::ortam;

TEST(TembelModul, GrafikOturumYoksaOlanakYok) {
  EXPECT_EQ(platform::tembel_ekran(ortam({}), {OSTREVO_MASAUSTU_MODULU}), nullptr);
  EXPECT_EQ(platform::tembel_pencereler(ortam({}), {OSTREVO_MASAUSTU_MODULU}), nullptr);
  // Wayland: the portal may capture, but other programs' windows are out of reach.
  EXPECT_NE(platform::tembel_ekran(ortam({{"WAYLAND_DISPLAY", "wayland-0"}}), {OSTREVO_MASAUSTU_MODULU}), nullptr);
  EXPECT_EQ(platform::tembel_pencereler(ortam({{"WAYLAND_DISPLAY", "wayland-0"}}), {OSTREVO_MASAUSTU_MODULU}),
            nullptr);
}

TEST(TembelModul, IlkKullanimdaYuklenir) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  if (platform::masaustu_modulu()) GTEST_SKIP() << "modül bu süreçte zaten yüklü";
  sahte::Xvfb x("640x480x24");
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  // A client that stays, as on a desktop: an X server whose last client leaves resets, and a
  // connection tried during the reset fails.
  std::unique_ptr<Display, int (*)(Display*)> kalan(XOpenDisplay(x.ekran().c_str()), XCloseDisplay);
  ASSERT_NE(kalan, nullptr);
  const auto o = ortam({{"DISPLAY", x.ekran()}});
  auto ekran = platform::tembel_ekran(o, {OSTREVO_MASAUSTU_MODULU});
  auto pencereler = platform::tembel_pencereler(o, {OSTREVO_MASAUSTU_MODULU});
  ASSERT_NE(ekran, nullptr);
  ASSERT_NE(pencereler, nullptr);
  EXPECT_EQ(platform::masaustu_modulu(), nullptr) << "araçlar sunulurken modül yüklenmemeli";

  auto resim = ekran->yakala();
  ASSERT_TRUE(resim);
  EXPECT_EQ(resim->genislik, 640);
  EXPECT_NE(platform::masaustu_modulu(), nullptr);
  auto liste = pencereler->listele();
  EXPECT_TRUE(liste.sonuc.basarili) << liste.sonuc.metin;
}

TEST(TembelModul, YuklenemezseNedeniniSoyler) {
  if (platform::masaustu_modulu()) GTEST_SKIP() << "modül bu süreçte zaten yüklü";
  const auto o = ortam({{"DISPLAY", ":7391"}});
  auto ekran = platform::tembel_ekran(o, {"/yok/libostrevo-masaustu.so"});
  auto pencereler = platform::tembel_pencereler(o, {"/yok/libostrevo-masaustu.so"});
  ASSERT_NE(ekran, nullptr);
  EXPECT_EQ(ekran->yakala(), std::nullopt);
  EXPECT_NE(ekran->gerekenler().find("Masaüstü modülü (libostrevo-masaustu.so) bulunamadı"), std::string::npos)
      << ekran->gerekenler();
  auto liste = pencereler->listele();
  EXPECT_FALSE(liste.sonuc.basarili);
  EXPECT_NE(liste.sonuc.metin.find("bulunamadı"), std::string::npos) << liste.sonuc.metin;
  EXPECT_FALSE(pencereler->kapat({}).basarili);
}

}  // namespace
}  // namespace ostrevo
#endif
