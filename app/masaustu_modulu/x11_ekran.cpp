// Capture of an X display's main monitor with XGetImage: the root window spans every monitor, so
// the picture is cut to the primary one that XRandR reports.
#include <bit>
#include <stdexcept>
#include <vector>

#include "app/masaustu_modulu/ekran_alani.h"
#include "app/masaustu_modulu/parcalar.h"

// Last: Xlib's macros (None, Status, Bool) would otherwise reach the headers above.
#include "app/masaustu_modulu/x11.h"
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace ostrevo::platform {

namespace {

struct ResimSil {
  void operator()(XImage* r) const { XDestroyImage(r); }
};

// Where a mask's lowest bit is and how many bits it spans, for pixels of any depth.
struct Kanal {
  unsigned long maske;
  int kaydir;
  unsigned long en_cok;
  explicit Kanal(unsigned long m)
      : maske(m), kaydir(m ? std::countr_zero(m) : 0), en_cok(m ? m >> std::countr_zero(m) : 1) {}
  std::uint8_t deger(unsigned long piksel) const {
    return static_cast<std::uint8_t>(((piksel & maske) >> kaydir) * 255 / en_cok);
  }
};

Resim rgbye_cevir(XImage& x) {
  Resim r{x.width, x.height, 3, {}};
  r.veri.resize(static_cast<std::size_t>(x.width) * static_cast<std::size_t>(x.height) * 3);
  const Kanal kirmizi(x.red_mask), yesil(x.green_mask), mavi(x.blue_mask);
  // The common case, 8 bits a channel in 32-bit pixels, is read directly; anything else pixel by pixel.
  const bool dogrudan = x.bits_per_pixel == 32 && x.red_mask == 0xff0000 && x.green_mask == 0xff00 &&
                        x.blue_mask == 0xff && x.byte_order == LSBFirst;
  std::uint8_t* hedef = r.veri.data();
  for (int y = 0; y < x.height; ++y) {
    const auto* satir = reinterpret_cast<const std::uint8_t*>(x.data) + static_cast<std::ptrdiff_t>(y) * x.bytes_per_line;
    for (int s = 0; s < x.width; ++s, hedef += 3) {
      if (dogrudan) {
        const std::uint8_t* p = satir + static_cast<std::ptrdiff_t>(s) * 4;
        hedef[0] = p[2];
        hedef[1] = p[1];
        hedef[2] = p[0];
      } else {
        const unsigned long piksel = XGetPixel(&x, s, y);
        hedef[0] = kirmizi.deger(piksel);
        hedef[1] = yesil.deger(piksel);
        hedef[2] = mavi.deger(piksel);
      }
    }
  }
  return r;
}

// The active monitors XRandR knows; none without its monitor list (version 1.5), the whole root
// then being the screen.
std::vector<EkranAlani> monitorler(Display* d, Window kok) {
  int olay = 0, hata = 0, ana = 0, alt = 0;
  if (!XRRQueryExtension(d, &olay, &hata) || !XRRQueryVersion(d, &ana, &alt) || ana < 1 || (ana == 1 && alt < 5)) {
    return {};
  }
  int adet = 0;
  XRRMonitorInfo* bilgi = XRRGetMonitors(d, kok, True, &adet);
  std::vector<EkranAlani> sonuc;
  for (int i = 0; bilgi && i < adet; ++i) {
    sonuc.push_back({bilgi[i].x, bilgi[i].y, bilgi[i].width, bilgi[i].height, bilgi[i].primary != 0});
  }
  if (bilgi) XRRFreeMonitors(bilgi);
  return sonuc;
}

// The main monitor of the display's default screen, read with XGetImage. Each capture has a
// connection of its own, so captures on different threads never share one.
class X11Yakalayici : public EkranYakalayici {
 public:
  explicit X11Yakalayici(std::string ekran) : ekran_(std::move(ekran)) {}

  std::optional<Resim> yakala() override {
    X11Baglanti d(ekran_);
    if (!d) return std::nullopt;
    const Window kok = DefaultRootWindow(d.get());
    XWindowAttributes o{};
    if (!XGetWindowAttributes(d.get(), kok, &o) || !d.sorunsuz()) throw std::runtime_error("X11 kök penceresi okunamadı");
    const EkranAlani alan = ana_ekran_alani(monitorler(d.get(), kok), o.width, o.height);
    std::unique_ptr<XImage, ResimSil> x(XGetImage(d.get(), kok, alan.x, alan.y, static_cast<unsigned>(alan.genislik),
                                                  static_cast<unsigned>(alan.yukseklik), AllPlanes, ZPixmap));
    if (!d.sorunsuz() || !x) throw std::runtime_error("X11 ekran görüntüsü alınamadı");
    return rgbye_cevir(*x);
  }

  std::string gerekenler() const override {
    return "erişilebilir bir X11 ekranı (DISPLAY) gerekli.";
  }
  std::string bos_goruntu_ipucu() const override {
    return "Ekranın açık ve kilitsiz olduğunu, oturumun Wayland değil X11 oturumu olduğunu denetleyin.";
  }

 private:
  std::string ekran_;
};

}  // namespace

}  // namespace ostrevo::platform

namespace ostrevo::masaustu_modulu {

std::shared_ptr<platform::EkranYakalayici> x11_yakalayici(const std::string& ekran) {
  return platform::ulasilirsa<platform::X11Yakalayici>(ekran);
}

}  // namespace ostrevo::masaustu_modulu
