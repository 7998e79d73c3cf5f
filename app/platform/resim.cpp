#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/platform/ekran.h"

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Weverything"
#endif
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace ostrevo::platform {

namespace {

// A decoded picture's size is read from its header; anything beyond a few large displays is not
// one of ours.
constexpr long long EN_COK_PIKSEL = 16384LL * 16384LL;

struct TjKapat {
  void operator()(void* tj) const { tjDestroy(tj); }
};
using Tj = std::unique_ptr<void, TjKapat>;

void denetle(const Resim& r) {
  if (r.genislik <= 0 || r.yukseklik <= 0 || (r.kanal != 1 && r.kanal != 3) ||
      r.veri.size() != static_cast<std::size_t>(r.genislik) * static_cast<std::size_t>(r.yukseklik) *
                           static_cast<std::size_t>(r.kanal)) {
    throw std::invalid_argument("geçersiz resim");
  }
}

}  // namespace

Boyut sinirli_boyut(Boyut b, int maks_genislik) {
  if (b.genislik <= maks_genislik) return b;
  const long long y = static_cast<long long>(b.yukseklik) * maks_genislik / b.genislik;
  // A strip thinner than the ratio allows keeps one row rather than none.
  return {maks_genislik, static_cast<int>(std::max(y, 1LL))};
}

Resim olcekle(const Resim& r, Boyut hedef) {
  denetle(r);
  if (hedef.genislik <= 0 || hedef.yukseklik <= 0) throw std::invalid_argument("geçersiz hedef boyut");
  if (hedef.genislik == r.genislik && hedef.yukseklik == r.yukseklik) return r;
  Resim s{hedef.genislik, hedef.yukseklik, r.kanal, {}};
  s.veri.resize(static_cast<std::size_t>(s.genislik) * static_cast<std::size_t>(s.yukseklik) *
                static_cast<std::size_t>(s.kanal));
  if (!stbir_resize_uint8(r.veri.data(), r.genislik, r.yukseklik, 0, s.veri.data(), s.genislik, s.yukseklik, 0,
                          r.kanal)) {
    throw std::runtime_error("resim ölçeklenemedi");
  }
  return s;
}

std::string jpeg_kodla(const Resim& r, int kalite) {
  denetle(r);
  Tj tj(tjInitCompress());
  if (!tj) throw std::runtime_error("JPEG kodlayıcı başlatılamadı");
  unsigned char* cikti = nullptr;
  unsigned long boy = 0;
  const bool gri = r.kanal == 1;
  const int sonuc = tjCompress2(tj.get(), r.veri.data(), r.genislik, 0, r.yukseklik, gri ? TJPF_GRAY : TJPF_RGB,
                                &cikti, &boy, gri ? TJSAMP_GRAY : TJSAMP_420, kalite, TJFLAG_ACCURATEDCT);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> tampon(cikti, tjFree);
  if (sonuc != 0 || !cikti) throw std::runtime_error(std::string("JPEG kodlanamadı: ") + tjGetErrorStr2(tj.get()));
  return std::string(reinterpret_cast<const char*>(cikti), boy);
}

std::optional<Resim> jpeg_gri_coz(std::string_view jpeg) {
  if (jpeg.empty()) return std::nullopt;
  Tj tj(tjInitDecompress());
  if (!tj) return std::nullopt;
  const auto* bayt = reinterpret_cast<const unsigned char*>(jpeg.data());
  int g = 0, y = 0, alt_ornekleme = 0, renk_uzayi = 0;
  if (tjDecompressHeader3(tj.get(), bayt, jpeg.size(), &g, &y, &alt_ornekleme, &renk_uzayi) != 0) return std::nullopt;
  if (g <= 0 || y <= 0 || static_cast<long long>(g) * y > EN_COK_PIKSEL) return std::nullopt;
  Resim r{g, y, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(g) * static_cast<std::size_t>(y))};
  if (tjDecompress2(tj.get(), bayt, jpeg.size(), r.veri.data(), g, 0, y, TJPF_GRAY, TJFLAG_ACCURATEDCT) != 0) {
    return std::nullopt;
  }
  return r;
}

std::string ekran_jpegi(const Resim& yakalanan) {
  const Boyut boyut{yakalanan.genislik, yakalanan.yukseklik};
  const Boyut hedef = sinirli_boyut(boyut);
  if (hedef == boyut) return jpeg_kodla(yakalanan, 75);
  return jpeg_kodla(olcekle(yakalanan, hedef), 75);
}

}  // namespace ostrevo::platform
