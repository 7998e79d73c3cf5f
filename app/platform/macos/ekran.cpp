#include <CoreGraphics/CoreGraphics.h>

#include <stdexcept>
#include <type_traits>

#include "app/platform/ekran.h"
#include "app/platform/komut.h"

namespace ostrevo::platform {

namespace {

template <typename T>
struct CfBirak {
  void operator()(T nesne) const {
    if (nesne) CFRelease(nesne);
  }
};
template <typename T>
using Cf = std::unique_ptr<std::remove_pointer_t<T>, CfBirak<T>>;

// The main display through CoreGraphics, drawn into an RGBX bitmap at its full pixel size. Without
// the Screen Recording permission the system hands back a uniform picture, which the tool detects.
class CgYakalayici : public EkranYakalayici {
 public:
  std::optional<Resim> yakala() override {
    // Deprecated since macOS 14 in favour of ScreenCaptureKit, yet still the one synchronous call.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
    Cf<CGImageRef> goruntu(CGDisplayCreateImage(CGMainDisplayID()));
#pragma clang diagnostic pop
    if (!goruntu) throw std::runtime_error("ana ekranın görüntüsü alınamadı");
    const std::size_t g = CGImageGetWidth(goruntu.get());
    const std::size_t y = CGImageGetHeight(goruntu.get());
    if (g == 0 || y == 0) throw std::runtime_error("ana ekranın görüntüsü boş");
    std::vector<std::uint8_t> rgbx(g * y * 4);
    Cf<CGColorSpaceRef> renk(CGColorSpaceCreateDeviceRGB());
    Cf<CGContextRef> baglam(CGBitmapContextCreate(rgbx.data(), g, y, 8, g * 4, renk.get(),
                                                  static_cast<CGBitmapInfo>(kCGImageAlphaNoneSkipLast) | kCGBitmapByteOrder32Big));
    if (!baglam) throw std::runtime_error("ekran görüntüsü çizilemedi");
    CGContextDrawImage(baglam.get(), CGRectMake(0, 0, static_cast<CGFloat>(g), static_cast<CGFloat>(y)), goruntu.get());
    Resim r{static_cast<int>(g), static_cast<int>(y), 3, std::vector<std::uint8_t>(g * y * 3)};
    for (std::size_t i = 0; i < g * y; ++i) {
      r.veri[i * 3] = rgbx[i * 4];
      r.veri[i * 3 + 1] = rgbx[i * 4 + 1];
      r.veri[i * 3 + 2] = rgbx[i * 4 + 2];
    }
    return r;
  }

  std::string gerekenler() const override { return "CoreGraphics ile ekran yakalama ve libjpeg-turbo gerekli."; }
  std::string bos_goruntu_ipucu() const override {
    return "Sistem Ayarları > Gizlilik ve Güvenlik > Ekran Kaydı altında Ostrevo'a izin verilmesi gerekiyor.";
  }
};

}  // namespace

std::shared_ptr<EkranYakalayici> ekran_sec(const OrtamOku&) { return std::make_shared<CgYakalayici>(); }

std::filesystem::path masaustu_klasoru(const OrtamOku& ortam) { return ev_klasoru(ortam) / "Desktop"; }

}  // namespace ostrevo::platform
