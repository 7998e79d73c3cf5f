/*
 * Scales pictures and converts them to and from JPEG in memory. ekran_jpegi is the path for a
 * capture: sinirli_boyut sets the size, olcekle shrinks the picture if needed and jpeg_kodla
 * encodes it. jpeg_gri_coz goes the other way and yields one grey channel. Scaling and encoding
 * throw on bad input, while decoding answers nullopt.
 */
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "app/platform/ekran.h"

namespace ostrevo::platform {

namespace {

// A decoded picture's size is read from its header; anything beyond a few large displays is not
// one of ours.
constexpr long long EN_COK_PIKSEL = 16384LL * 16384LL;

// Lets unique_ptr destroy the TurboJPEG handle on every return and throw.
struct TjKapat {
  void operator()(void* tj) const { tjDestroy(tj); }
};
using Tj = std::unique_ptr<void, TjKapat>;

// The loops and the encoder index the data by these dimensions without further checks, so the size
// must match exactly. The product is formed in size_t, where it does not overflow as it could in
// int.
void denetle(const Resim& r) {
  if (r.genislik <= 0 || r.yukseklik <= 0 || (r.kanal != 1 && r.kanal != 3) ||
      r.veri.size() != static_cast<std::size_t>(r.genislik) * static_cast<std::size_t>(r.yukseklik) *
                           static_cast<std::size_t>(r.kanal)) {
    throw std::invalid_argument("geçersiz resim");
  }
}

// One output pixel along one axis: the source pixels it covers and how much of it each covers.
struct Pay {
  int kaynak;
  float agirlik;
};

// Each output pixel is the average of the source span it covers, so a downscale keeps one-pixel
// lines and text strokes instead of skipping them; an upscale repeats pixels.
std::vector<std::vector<Pay>> paylar(int kaynak, int hedef) {
  // From 5 pixels to 2 the scale is 2.5: output 0 takes pixels 0 and 1 at 0.4 each and pixel 2 at
  // 0.2, output 1 takes the other 0.2 of pixel 2 and pixels 3 and 4 at 0.4. The weights of one
  // output add up to 1, which keeps the brightness.
  const double olcek = static_cast<double>(kaynak) / hedef;
  std::vector<std::vector<Pay>> p(static_cast<std::size_t>(hedef));
  for (int i = 0; i < hedef; ++i) {
    const double bas = i * olcek;
    // Rounding could put the last end just beyond the source.
    const double son = std::min((i + 1) * olcek, static_cast<double>(kaynak));
    for (int k = static_cast<int>(bas); k < kaynak && k < son; ++k) {
      const double ortusen = std::min(son, k + 1.0) - std::max(bas, static_cast<double>(k));
      if (ortusen > 0) p[static_cast<std::size_t>(i)].push_back({k, static_cast<float>(ortusen / olcek)});
    }
  }
  return p;
}

}  // namespace

// Only the width is limited, and the height follows in proportion: 3840x2160 with a limit of 1920
// becomes 1920x1080.
Boyut sinirli_boyut(Boyut b, int maks_genislik) {
  if (b.genislik <= maks_genislik) return b;
  const long long y = static_cast<long long>(b.yukseklik) * maks_genislik / b.genislik;
  // A strip thinner than the ratio allows keeps one row rather than none.
  return {maks_genislik, static_cast<int>(std::max(y, 1LL))};
}

// Works in two passes, across and then down, so a pixel costs the sum of its two spans rather than
// their product. An unchanged size returns a plain copy.
Resim olcekle(const Resim& r, Boyut hedef) {
  denetle(r);
  if (hedef.genislik <= 0 || hedef.yukseklik <= 0) throw std::invalid_argument("geçersiz hedef boyut");
  if (hedef.genislik == r.genislik && hedef.yukseklik == r.yukseklik) return r;
  Resim s{hedef.genislik, hedef.yukseklik, r.kanal, {}};
  s.veri.resize(static_cast<std::size_t>(s.genislik) * static_cast<std::size_t>(s.yukseklik) *
                static_cast<std::size_t>(s.kanal));
  const auto k = static_cast<std::size_t>(r.kanal);
  const auto yatay = paylar(r.genislik, s.genislik);
  const auto dikey = paylar(r.yukseklik, s.yukseklik);
  // Rows first: every source row at the new width, then the rows combined.
  const std::size_t satir = static_cast<std::size_t>(s.genislik) * k;
  // Kept as floats so that rounding happens once, at the end, and not after each pass.
  std::vector<float> ara(static_cast<std::size_t>(r.yukseklik) * satir, 0.0f);
  for (std::size_t y = 0; y < static_cast<std::size_t>(r.yukseklik); ++y) {
    const std::uint8_t* kaynak = r.veri.data() + y * static_cast<std::size_t>(r.genislik) * k;
    float* hedef_satir = ara.data() + y * satir;
    for (std::size_t x = 0; x < yatay.size(); ++x) {
      for (const Pay& p : yatay[x]) {
        const std::uint8_t* piksel = kaynak + static_cast<std::size_t>(p.kaynak) * k;
        for (std::size_t c = 0; c < k; ++c) hedef_satir[x * k + c] += p.agirlik * piksel[c];
      }
    }
  }
  std::vector<float> toplam(satir);
  for (std::size_t y = 0; y < dikey.size(); ++y) {
    std::fill(toplam.begin(), toplam.end(), 0.0f);
    for (const Pay& p : dikey[y]) {
      const float* kaynak = ara.data() + static_cast<std::size_t>(p.kaynak) * satir;
      for (std::size_t i = 0; i < satir; ++i) toplam[i] += p.agirlik * kaynak[i];
    }
    for (std::size_t i = 0; i < satir; ++i) {
      // Rounds to nearest; the limits catch weights whose float sum strays slightly past 1.
      s.veri[y * satir + i] = static_cast<std::uint8_t>(std::clamp(std::lround(toplam[i]), 0L, 255L));
    }
  }
  return s;
}

std::string jpeg_kodla(const Resim& r, int kalite) {
  denetle(r);
  Tj tj(tjInitCompress());
  if (!tj) throw std::runtime_error("JPEG kodlayıcı başlatılamadı");
  // Null asks TurboJPEG to allocate the output itself, which is why it must be freed with tjFree.
  unsigned char* cikti = nullptr;
  unsigned long boy = 0;
  const bool gri = r.kanal == 1;
  // The 0 after the width is the row pitch and means rows without padding, as denetle has
  // established.
  const int sonuc = tjCompress2(tj.get(), r.veri.data(), r.genislik, 0, r.yukseklik, gri ? TJPF_GRAY : TJPF_RGB,
                                &cikti, &boy, gri ? TJSAMP_GRAY : TJSAMP_420, kalite, TJFLAG_ACCURATEDCT);
  // Takes ownership before the result is examined, so the buffer is freed also when the next line
  // throws.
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
  // Checked before the allocation below, because the header alone decides how much memory is asked
  // for.
  if (g <= 0 || y <= 0 || static_cast<long long>(g) * y > EN_COK_PIKSEL) return std::nullopt;
  Resim r{g, y, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(g) * static_cast<std::size_t>(y))};
  // TJPF_GRAY writes one byte per pixel, also for a colour JPEG, which matches the buffer's size.
  if (tjDecompress2(tj.get(), bayt, jpeg.size(), r.veri.data(), g, 0, y, TJPF_GRAY, TJFLAG_ACCURATEDCT) != 0) {
    return std::nullopt;
  }
  return r;
}

std::string ekran_jpegi(const Resim& yakalanan) {
  const Boyut boyut{yakalanan.genislik, yakalanan.yukseklik};
  const Boyut hedef = sinirli_boyut(boyut);
  // A capture already within the limit is encoded directly, without a copy.
  if (hedef == boyut) return jpeg_kodla(yakalanan, 75);
  return jpeg_kodla(olcekle(yakalanan, hedef), 75);
}

}  // namespace ostrevo::platform
