#include "app/platform/ekran.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "app/ortak/kodlama.h"
#include "app/platform/komut.h"
#include "tests/fakes/ortam.h"

#if defined(__linux__)
#include "app/platform/linux/masaustu_modulu.h"
#include "tests/fakes/xvfb.h"

// Last: Xlib's macros (None, Status, Bool) would otherwise reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#endif

namespace ostrevo {
namespace {

namespace fs = std::filesystem;
using platform::Boyut;
using platform::Resim;
using sahte::ortam;

// A picture whose left half is one colour and right half another.
Resim iki_renk(int g, int y, std::array<std::uint8_t, 3> sol, std::array<std::uint8_t, 3> sag) {
  Resim r{g, y, 3, {}};
  for (int sy = 0; sy < y; ++sy) {
    for (int s = 0; s < g; ++s) {
      const auto& renk = s < g / 2 ? sol : sag;
      r.veri.insert(r.veri.end(), renk.begin(), renk.end());
    }
  }
  return r;
}

TEST(EkranBoyutu, GenisOlanSinirdaKalirOraniKorunurAsagiYuvarlanir) {
  struct Durum {
    Boyut once, sonra;
  } durumlar[] = {
      {{2880, 1800}, {1600, 1000}}, {{1600, 1200}, {1600, 1200}}, {{3000, 1999}, {1600, 1066}},
      {{1024, 768}, {1024, 768}},   {{1601, 1000}, {1600, 999}},  {{4000, 1}, {1600, 1}},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(platform::sinirli_boyut(d.once), d.sonra) << d.once.genislik << "x" << d.once.yukseklik;
  }
}

// The JPEG that leaves the pipeline decodes back at the bounded size, and its grey is the luma of
// the colours (red 76, blue 29 in BT.601), give or take the encoder's loss.
TEST(EkranJpegi, SinirliBoyuttaCozulurVeGriParlaklikTutar) {
  struct Durum {
    int g, y, beklenen_g, beklenen_y;
  } durumlar[] = {{2880, 1800, 1600, 1000}, {1600, 1200, 1600, 1200}, {640, 480, 640, 480}};
  for (const auto& d : durumlar) {
    const std::string jpeg = platform::ekran_jpegi(iki_renk(d.g, d.y, {255, 0, 0}, {0, 0, 255}));
    ASSERT_GT(jpeg.size(), 2u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    auto gri = platform::jpeg_gri_coz(jpeg);
    ASSERT_TRUE(gri) << d.g;
    EXPECT_EQ(gri->genislik, d.beklenen_g);
    EXPECT_EQ(gri->yukseklik, d.beklenen_y);
    EXPECT_EQ(gri->kanal, 1);
    const auto at = [&](int s, int y) { return static_cast<int>(gri->veri[static_cast<std::size_t>(y * gri->genislik + s)]); };
    EXPECT_NEAR(at(d.beklenen_g / 4, d.beklenen_y / 2), 76, 3);
    EXPECT_NEAR(at(d.beklenen_g * 3 / 4, d.beklenen_y / 2), 29, 3);
  }
  EXPECT_FALSE(platform::jpeg_gri_coz(""));
  EXPECT_FALSE(platform::jpeg_gri_coz("\xff\xd8 bir JPEG değil"));
  EXPECT_THROW(platform::olcekle(Resim{2, 2, 3, {1, 2, 3}}, {1, 1}), std::invalid_argument);
}

// Each output pixel is the average of the source span it covers, weighted by how much of it it
// covers: along rows, along columns, per channel; a thin line is kept, an upscale repeats.
TEST(Olcekleme, KapladigiAlaninOrtalamasi) {
  struct Durum {
    const char* ad;
    Resim once;
    Boyut sonra;
    std::vector<std::uint8_t> beklenen;
  } durumlar[] = {
      {"yarıya", {4, 1, 1, {0, 100, 200, 255}}, {2, 1}, {50, 228}},
      {"kesirli pay", {3, 1, 1, {0, 90, 180}}, {2, 1}, {30, 150}},
      {"sütunda", {1, 3, 1, {0, 90, 180}}, {1, 2}, {30, 150}},
      {"ince çizgi kaybolmaz", {8, 1, 1, {0, 0, 0, 255, 0, 0, 0, 0}}, {2, 1}, {64, 0}},
      {"büyütme tekrarlar", {2, 1, 1, {0, 200}}, {4, 1}, {0, 0, 200, 200}},
      {"renkler ayrı", {2, 2, 3, {255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 255, 255}}, {1, 1}, {128, 128, 128}},
  };
  for (const auto& d : durumlar) {
    const Resim s = platform::olcekle(d.once, d.sonra);
    EXPECT_EQ(s.genislik, d.sonra.genislik) << d.ad;
    EXPECT_EQ(s.yukseklik, d.sonra.yukseklik) << d.ad;
    EXPECT_EQ(s.kanal, d.once.kanal) << d.ad;
    EXPECT_EQ(s.veri, d.beklenen) << d.ad;
  }
}

#if defined(__linux__)
// Everything below is the X11 and XDG side of the platform layer.
std::array<std::uint8_t, 3> piksel(const Resim& r, int s, int y) {
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(r.genislik) + static_cast<std::size_t>(s)) * 3;
  return {r.veri[i], r.veri[i + 1], r.veri[i + 2]};
}

struct BaglantiKapat {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using Baglanti = std::unique_ptr<Display, BaglantiKapat>;

// Draws on the root window the way xsetroot would: straight onto the screen. The connection stays
// open, since Xvfb resets the screen when its last client leaves.
void kok_pencereye_ciz(Display* d, int g, int y) {
  const Window kok = DefaultRootWindow(d);
  const Colormap renkler = DefaultColormap(d, DefaultScreen(d));
  GC gc = XCreateGC(d, kok, 0, nullptr);
  const char* adlar[] = {"#ff0000", "#0000ff"};
  for (int i = 0; i < 2; ++i) {
    XColor renk;
    ASSERT_TRUE(XParseColor(d, renkler, adlar[i], &renk));
    ASSERT_TRUE(XAllocColor(d, renkler, &renk));
    XSetForeground(d, gc, renk.pixel);
    XFillRectangle(d, kok, gc, i * g / 2, 0, static_cast<unsigned>(g / 2), static_cast<unsigned>(y));
  }
  XFreeGC(d, gc);
  XSync(d, False);
}

// The real capture under Xvfb, at 24 bits (read directly) and 16 bits (read pixel by pixel): the
// exact colours at full size, exact again inside each half after the 1600-pixel downscale. Through
// the desktop module, as desktop mode has it.
TEST(X11Ekran, XvfbKokPenceresiTamPiksellerleOkunur) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  ASSERT_EQ(platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  for (const char* derinlik : {"24", "16"}) {
    auto x = std::make_unique<sahte::Xvfb>(std::string("2000x1000x") + derinlik);
    ASSERT_FALSE(x->ekran().empty()) << "Xvfb başlamadı";
    Baglanti cizen(XOpenDisplay(x->ekran().c_str()));
    ASSERT_NE(cizen, nullptr);
    kok_pencereye_ciz(cizen.get(), 2000, 1000);

    auto yakalayici = platform::ekran_sec(ortam({{"DISPLAY", x->ekran()}}));
    ASSERT_NE(yakalayici, nullptr);
    auto r = yakalayici->yakala();
    ASSERT_TRUE(r) << derinlik;
    ASSERT_EQ(r->genislik, 2000);
    ASSERT_EQ(r->yukseklik, 1000);
    const std::array<std::uint8_t, 3> kirmizi{255, 0, 0}, mavi{0, 0, 255};
    EXPECT_EQ(piksel(*r, 0, 0), kirmizi) << derinlik;
    EXPECT_EQ(piksel(*r, 999, 999), kirmizi) << derinlik;
    EXPECT_EQ(piksel(*r, 1000, 0), mavi) << derinlik;
    EXPECT_EQ(piksel(*r, 1999, 999), mavi) << derinlik;

    const Resim kucuk = platform::olcekle(*r, platform::sinirli_boyut({r->genislik, r->yukseklik}));
    ASSERT_EQ(kucuk.genislik, 1600);
    ASSERT_EQ(kucuk.yukseklik, 800);
    EXPECT_EQ(piksel(kucuk, 10, 400), kirmizi) << derinlik;
    EXPECT_EQ(piksel(kucuk, 790, 10), kirmizi) << derinlik;
    EXPECT_EQ(piksel(kucuk, 810, 790), mavi) << derinlik;
    EXPECT_EQ(piksel(kucuk, 1599, 400), mavi) << derinlik;

    // The display gone: no picture, and no exit from Xlib's side.
    cizen.reset();
    x.reset();
    EXPECT_FALSE(yakalayici->yakala());
  }
}

// Two monitors make up one X screen: the capture is the primary one, else the one at the origin,
// not the whole root window.
TEST(X11Ekran, BirdenCokMonitordeAnaMonitorYakalanir) {
  if (!platform::komut_bul("Xvfb", sistem_ortami())) GTEST_SKIP() << "Xvfb kurulu değil";
  ASSERT_EQ(platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  sahte::Xvfb x("1000x500x24");
  ASSERT_FALSE(x.ekran().empty()) << "Xvfb başlamadı";
  Baglanti cizen(XOpenDisplay(x.ekran().c_str()));
  ASSERT_NE(cizen, nullptr);
  kok_pencereye_ciz(cizen.get(), 1000, 500);
  const auto monitor = [&](const char* ad, int sx, int sy, int g, int y, bool birincil) {
    XRRMonitorInfo* m = XRRAllocateMonitor(cizen.get(), 0);
    m->name = XInternAtom(cizen.get(), ad, False);
    m->x = sx;
    m->y = sy;
    m->width = g;
    m->height = y;
    m->mwidth = g / 4;
    m->mheight = y / 4;
    m->primary = birincil;
    XRRSetMonitor(cizen.get(), DefaultRootWindow(cizen.get()), m);
    XRRFreeMonitors(m);
    XSync(cizen.get(), False);
  };
  monitor("SOL", 0, 0, 600, 500, false);
  monitor("SAG", 600, 0, 400, 300, true);
  auto yakalayici = platform::ekran_sec(ortam({{"DISPLAY", x.ekran()}}));
  ASSERT_NE(yakalayici, nullptr);
  const std::array<std::uint8_t, 3> kirmizi{255, 0, 0}, mavi{0, 0, 255};
  auto r = yakalayici->yakala();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->genislik, 400);
  EXPECT_EQ(r->yukseklik, 300);
  EXPECT_EQ(piksel(*r, 0, 0), mavi);
  EXPECT_EQ(piksel(*r, 399, 299), mavi);

  // Without a primary monitor: the one at the origin. A monitor is replaced by deleting it first.
  XRRDeleteMonitor(cizen.get(), DefaultRootWindow(cizen.get()), XInternAtom(cizen.get(), "SAG", False));
  monitor("SAG", 600, 0, 400, 300, false);
  r = yakalayici->yakala();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->genislik, 600);
  EXPECT_EQ(r->yukseklik, 500);
  EXPECT_EQ(piksel(*r, 499, 499), kirmizi);
  EXPECT_EQ(piksel(*r, 500, 0), mavi);
}

TEST(X11Ekran, EkransizYakalamaYok) {
  ASSERT_EQ(platform::masaustu_modulunu_yukle({OSTREVO_MASAUSTU_MODULU}), std::nullopt);
  EXPECT_EQ(platform::ekran_sec(ortam({{"DISPLAY", ""}})), nullptr);
  EXPECT_EQ(platform::ekran_sec(ortam({})), nullptr);
  // A display nobody serves.
  EXPECT_EQ(platform::ekran_sec(ortam({{"DISPLAY", ":7391"}})), nullptr);
}

TEST(Masaustu, XdgAyariYaDaEvdekiDesktop) {
  const fs::path kok = fs::temp_directory_path() / ("masaustu_" + kodlama::uuid4());
  const fs::path ev = kok / "ev";
  const fs::path ayar = kok / "ayar";
  fs::create_directories(ayar);
  struct Durum {
    const char* dosya;  // nullptr: no user-dirs.dirs
    fs::path beklenen;
  } durumlar[] = {
      {"# yorum\nXDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n", ev / "Masaüstü"},
      {"XDG_DESKTOP_DIR=\"/srv/masa\"\n", "/srv/masa"},
      {"XDG_DESKTOP_DIR=\"$HOME\"\n", ev},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n", ev / "Desktop"},
      {"XDG_DESKTOP_DIR=\"goreli/yol\"\n", ev / "Desktop"},
      {nullptr, ev / "Desktop"},
  };
  for (const auto& d : durumlar) {
    fs::remove(ayar / "user-dirs.dirs");
    if (d.dosya) std::ofstream(ayar / "user-dirs.dirs") << d.dosya;
    EXPECT_EQ(platform::masaustu_klasoru(ortam({{"HOME", ev.string()}, {"XDG_CONFIG_HOME", ayar.string()}})),
              d.beklenen)
        << (d.dosya ? d.dosya : "(dosya yok)");
  }
  // Without XDG_CONFIG_HOME the file is looked for under ~/.config.
  fs::create_directories(ev / ".config");
  std::ofstream(ev / ".config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Masa\"\n";
  EXPECT_EQ(platform::masaustu_klasoru(ortam({{"HOME", ev.string()}})), ev / "Masa");
  fs::remove_all(kok);
}
#endif

}  // namespace
}  // namespace ostrevo
