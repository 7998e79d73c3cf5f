// A synthetic echo path for the echo canceller: speech the speaker plays at 24 kHz reaches the
// 16 kHz microphone band-limited, delayed, quieter and with two room reflections, on top of the
// user's own voice and a little room noise. The devices' pace is kept: every 64 ms the speaker
// takes the next 64 ms of played audio and the microphone delivers one 1024-sample chunk.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "app/audio/yanki.h"

namespace ostrevo::test {

using Ornekler = std::vector<std::int16_t>;

inline Ornekler ham_oku(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
  if (b.empty()) throw std::runtime_error("okunamadı: " + yol.string());
  Ornekler o(b.size() / 2);
  std::memcpy(o.data(), b.data(), o.size() * 2);
  return o;
}

inline std::vector<std::uint8_t> baytlar(std::span<const std::int16_t> o) {
  std::vector<std::uint8_t> b(o.size() * 2);
  std::memcpy(b.data(), o.data(), b.size());
  return b;
}

inline Ornekler ardarda(std::initializer_list<const Ornekler*> parcalar) {
  Ornekler o;
  for (const Ornekler* p : parcalar) o.insert(o.end(), p->begin(), p->end());
  return o;
}

inline Ornekler sessizlik(double saniye, int hz) { return Ornekler(static_cast<std::size_t>(saniye * hz), 0); }

inline std::int16_t doyur(double x) { return static_cast<std::int16_t>(std::clamp(std::lround(x), -32768L, 32767L)); }

// 24 kHz to 16 kHz the way a sound card's converter does it, with a proper low-pass (a windowed
// sinc at 48 kHz, cut at 7.2 kHz), unlike the product's linear converter: the canceller gets a
// reference that differs from what it hears.
inline std::vector<double> onaltiya_indir(const Ornekler& x24) {
  constexpr int YARI = 48;
  std::vector<double> h(2 * YARI + 1);
  const double kesim = 7200.0 / 48000.0;
  for (int k = -YARI; k <= YARI; ++k) {
    const double pencere = 0.42 + 0.5 * std::cos(std::numbers::pi * k / YARI) + 0.08 * std::cos(2 * std::numbers::pi * k / YARI);
    const double sinc = k == 0 ? 2 * kesim : std::sin(2 * std::numbers::pi * kesim * k) / (std::numbers::pi * k);
    h[static_cast<std::size_t>(k + YARI)] = 2.0 * sinc * pencere;  // 2: the zeros stuffed in at 48 kHz
  }
  const std::size_t m = x24.size() * 2 / 3;
  std::vector<double> y(m);
  for (std::size_t n = 0; n < m; ++n) {
    double t = 0;
    const auto merkez = static_cast<long>(3 * n);
    for (int k = -YARI; k <= YARI; ++k) {
      const long j = merkez - k;  // index at 48 kHz; only even ones hold a sample
      if (j < 0 || j % 2 != 0 || j / 2 >= static_cast<long>(x24.size())) continue;
      t += h[static_cast<std::size_t>(k + YARI)] * x24[static_cast<std::size_t>(j / 2)];
    }
    y[n] = t;
  }
  return y;
}

// What the microphone hears of `calinan24` (16 kHz, same length in time): the direct sound after
// gecikme_ms at `kazanc`, and reflections 7 and 19 ms later at 40 % and 20 % of it.
inline Ornekler yanki(const Ornekler& calinan24, int gecikme_ms, double kazanc) {
  const std::vector<double> x = onaltiya_indir(calinan24);
  const auto d = static_cast<std::size_t>(gecikme_ms * 16);
  const std::pair<std::size_t, double> yollar[] = {{d, 1.0}, {d + 7 * 16, 0.4}, {d + 19 * 16, 0.2}};
  Ornekler y(x.size());
  for (std::size_t n = 0; n < y.size(); ++n) {
    double t = 0;
    for (auto [g, a] : yollar) {
      if (n >= g) t += a * x[n - g];
    }
    y[n] = doyur(kazanc * t);
  }
  return y;
}

// a + kazanc * b, b starting at sample `baslangic` of a; the result is as long as a.
inline Ornekler karistir(const Ornekler& a, const Ornekler& b, std::size_t baslangic = 0, double kazanc = 1.0) {
  Ornekler y = a;
  for (std::size_t i = 0; i < b.size() && baslangic + i < y.size(); ++i) {
    y[baslangic + i] = doyur(y[baslangic + i] + kazanc * b[i]);
  }
  return y;
}

// Room noise about 60 dB below full scale; the same every run.
inline void gurultu_ekle(Ornekler& o, unsigned tohum = 7) {
  std::mt19937 uretec(tohum);
  std::normal_distribution<double> n(0.0, 30.0);
  for (auto& s : o) s = doyur(s + n(uretec));
}

// Plays `calinan24` and hears `mikrofon16` at the devices' pace through `giderici`; returns the
// microphone after processing with the one-frame lag taken out, as long as the input.
inline Ornekler cihazlarla_isle(ses::YankiGiderici& giderici, const Ornekler& calinan24, const Ornekler& mikrofon16) {
  constexpr std::size_t MIK_PARCA = 1024, HOP_PARCA = 1024;
  Ornekler giris = mikrofon16;
  giris.resize(giris.size() + ses::YankiGiderici::CERCEVE, 0);
  std::vector<std::uint8_t> cikis;
  std::size_t calinan_konum = 0;
  for (std::size_t i = 0; i < giris.size(); i += MIK_PARCA) {
    const std::size_t hedef = std::min(calinan24.size(), (i + MIK_PARCA) * 3 / 2);
    while (calinan_konum < hedef) {
      const std::size_t n = std::min(HOP_PARCA, calinan24.size() - calinan_konum);
      giderici.calinan(baytlar(std::span(calinan24).subspan(calinan_konum, n)), 24000);
      calinan_konum += n;
    }
    auto parca = baytlar(std::span(giris).subspan(i, std::min(MIK_PARCA, giris.size() - i)));
    giderici.isle(parca);
    cikis.insert(cikis.end(), parca.begin(), parca.end());
  }
  Ornekler y(mikrofon16.size());
  std::memcpy(y.data(), cikis.data() + 2 * ses::YankiGiderici::CERCEVE, y.size() * 2);
  return y;
}

inline double guc(std::span<const std::int16_t> o) {
  double t = 0;
  for (auto s : o) t += static_cast<double>(s) * s;
  return t / static_cast<double>(std::max<std::size_t>(1, o.size()));
}

// How much quieter b is than a, in dB.
inline double db_fark(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  return 10.0 * std::log10(guc(a) / std::max(guc(b), 1e-9));
}

// Pearson correlation of two equally long signals.
inline double korelasyon(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(n);
  mb /= static_cast<double>(n);
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(std::max(aa * bb, 1e-18));
}

// How well `temiz`, starting at sample `bas` of `islenmis`, survived processing. The canceller
// delays what it passes by a few milliseconds (its 10 ms frame where not taken out, and about 3 ms
// of the library's own), so the best match within 30 ms.
// Where the output ends early, the clean signal is cut to fit.
inline double kaydirarak_korelasyon(const Ornekler& islenmis, std::size_t bas, const Ornekler& temiz) {
  double en = -1;
  for (std::size_t k = 0; k <= 480 && bas + k < islenmis.size(); ++k) {
    const std::size_t n = std::min(temiz.size(), islenmis.size() - bas - k);
    en = std::max(en, korelasyon(std::span(islenmis).subspan(bas + k, n), std::span(temiz).first(n)));
  }
  return en;
}

}  // namespace ostrevo::test
