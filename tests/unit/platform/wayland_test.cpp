// A Wayland session as desktop mode sees it, through the real desktop module and a fake desktop
// portal on a private session bus: which facilities are chosen, and what the report says.
// Linux only: the desktop portal and the desktop module exist there alone.
#if defined(__linux__)
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/platform/denetim.h"
#include "app/platform/ekran.h"
#include "app/platform/linux/masaustu_modulu.h"
#include "app/platform/linux/wayland.h"
#include "tests/fakes/ortam.h"
#include "tests/fakes/linux/sahte_portal.h"

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using sahte::ortam;
using sahte::SahtePortal;

class Wayland : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { veriyolu = sahte::OzelVeriyolu::ac(); }
  static void TearDownTestSuite() { veriyolu.reset(); }
  void SetUp() override {
    if (!veriyolu) GTEST_SKIP() << "dbus-daemon kurulu değil";
    ASSERT_EQ(platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  }

  static inline std::unique_ptr<sahte::OzelVeriyolu> veriyolu;
  const OrtamOku wayland = ortam({{"WAYLAND_DISPLAY", "wayland-0"}});
  const OrtamOku xwayland = ortam({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}});
};

// The portal's picture reaches the program; the report says capture works and the hotkey does not.
TEST_F(Wayland, PortalEkranSunarsaYakalamaOndan) {
  SahtePortal portal({.ekran = true, .kisayol = false});
  ASSERT_TRUE(portal.hazir());
  const fs::path dosya = fs::temp_directory_path() / ("ostrevo-wayland-" + std::to_string(std::random_device{}()) + ".png");
  portal.ekran_yaniti({0, [&] { return sahte::png_yaz(dosya, 32, 16); }});
  auto yakalayici = platform::ekran_sec(xwayland);
  ASSERT_NE(yakalayici, nullptr);
  const auto r = yakalayici->yakala();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->genislik, 32);
  EXPECT_EQ(r->yukseklik, 16);
  EXPECT_EQ(std::vector<std::uint8_t>(r->veri.begin(), r->veri.begin() + 3), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_FALSE(fs::exists(dosya));

  const auto o = platform::wayland_olanaklari(wayland);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->ekran.var);
  EXPECT_FALSE(o->kisayol.var);
  EXPECT_EQ(o->kisayol.aciklama,
            "Masaüstü genel kısayol sunmuyor (org.freedesktop.portal.GlobalShortcuts yok); kısayol çalışmaz.");
  EXPECT_EQ(platform::wayland_olanaklari(xwayland)->kisayol.aciklama,
            "Masaüstü genel kısayol sunmuyor (org.freedesktop.portal.GlobalShortcuts yok); kısayol yalnızca bir "
            "X11 (XWayland) penceresi odaktayken çalışır.");
}

// No portal capture: no capture at all (the tools are then not declared), even with XWayland's
// display, whose root window is no picture of the screen. Windows are never reachable here.
TEST_F(Wayland, PortalEkranSunmazsaYakalamaVePencereYok) {
  SahtePortal portal({.ekran = false, .kisayol = true});
  ASSERT_TRUE(portal.hazir());
  EXPECT_EQ(platform::ekran_sec(wayland), nullptr);
  EXPECT_EQ(platform::ekran_sec(xwayland), nullptr);
  EXPECT_EQ(platform::x11_pencereleri(xwayland), nullptr);
  EXPECT_EQ(portal.ekran_istekleri(), 0);

  const auto o = platform::wayland_olanaklari(xwayland);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->ekran.var);
  EXPECT_NE(o->ekran.aciklama.find("org.freedesktop.portal.Screenshot yok"), std::string::npos) << o->ekran.aciklama;
  EXPECT_TRUE(o->kisayol.var);
  EXPECT_FALSE(o->pencereler.var);
  EXPECT_EQ(o->pencereler.aciklama, platform::WAYLAND_PENCERE_NEDENI);
  // Outside a Wayland session there is nothing to say.
  EXPECT_FALSE(platform::wayland_olanaklari(ortam({{"DISPLAY", ":0"}})));
}

}  // namespace
}  // namespace ostrevo
#endif
