// The X display check without Xlib: what a DISPLAY value points at, and whether a server answers.
#include "app/platform/linux/x_ekrani.h"

#include <gtest/gtest.h>

#include "app/platform/komut.h"
#include "tests/fakes/dinleyen_soket.h"
#include "tests/fakes/xvfb.h"

namespace ostrevo::platform {
namespace {

// An address is either a socket path with port 0 or a host with a port, so the unused half stays
// empty. A screen suffix is checked but leaves no trace in the address: ":12.1" gives X12, while
// ":0.x" is refused.
TEST(XAdresi, LocalSocketOrHostAndPort) {
  struct Durum {
    std::string ekran;
    std::optional<XAdresi> adres;
  } durumlar[] = {
      {":0", XAdresi{"/tmp/.X11-unix/X0", "", 0}},
      {":12.1", XAdresi{"/tmp/.X11-unix/X12", "", 0}},
      {"unix:3", XAdresi{"/tmp/.X11-unix/X3", "", 0}},
      {"unix/:4", XAdresi{"/tmp/.X11-unix/X4", "", 0}},
      // SSH's forwarding and remote displays go over TCP, port 6000 + display.
      {"localhost:10.0", XAdresi{"", "localhost", 6010}},
      {"192.168.1.5:0", XAdresi{"", "192.168.1.5", 6000}},
      {"tcp/makine:2", XAdresi{"", "makine", 6002}},
      {"[::1]:1", XAdresi{"", "::1", 6001}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {":", std::nullopt},
      {":x", std::nullopt},
      {":0.x", std::nullopt},
      {"makine::0", std::nullopt},  // DECnet
      {"makine:99999", std::nullopt},
      {"wayland/:0", std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(x_adresi(d.ekran), d.adres) << d.ekran;
}

// Uses a real X server, first running and then stopped, so both answers are obtained for the same
// display name.
TEST(XEkrani, AServerThatListensAnswersOneThatIsGoneDoesNot) {
  if (!komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  auto x = std::make_unique<sahte::Xvfb>();
  ASSERT_FALSE(x->ekran().empty()) << "Xvfb başlamadı";
  // The name is copied because the object that supplies it is destroyed before the last checks.
  const std::string ekran = x->ekran();
  EXPECT_TRUE(x_ekrani_erisilebilir(ekran));
  EXPECT_TRUE(x_ekrani_erisilebilir(ekran + ".0"));
  x.reset();
  EXPECT_FALSE(x_ekrani_erisilebilir(ekran));
  // Text that is no display name must give a plain false, not an exception.
  EXPECT_FALSE(x_ekrani_erisilebilir("bir ekran değil"));
}

// A TCP display: something listening on 6000 + n of that host.
TEST(XEkrani, TcpDisplayOnItsPort) {
  // Looks for a free port from 6100 up. If display 100 is taken, 101 is tried on port 6101, and so
  // on to 6199; if none can be opened, the assertion below stops the test.
  int numara = 100;
  auto dinleyen = std::make_unique<sahte::DinleyenSoket>(6000 + numara);
  while (!*dinleyen && ++numara < 200) dinleyen = std::make_unique<sahte::DinleyenSoket>(6000 + numara);
  ASSERT_TRUE(*dinleyen) << "6100-6199 arasında boş kapı yok";
  const std::string ekran = "127.0.0.1:" + std::to_string(numara);
  EXPECT_TRUE(x_ekrani_erisilebilir(ekran));
  dinleyen->kapat();
  EXPECT_FALSE(x_ekrani_erisilebilir(ekran));
}

}  // namespace
}  // namespace ostrevo::platform
