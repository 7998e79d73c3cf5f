#include "app/audio/oran.h"

#include <cstring>

namespace ostrevo::oran {

namespace {

std::int16_t ornek(const std::uint8_t* p, std::size_t i) {
  std::int16_t s;
  std::memcpy(&s, p + 2 * i, 2);
  return s;
}

}  // namespace

std::vector<std::uint8_t> cevir(std::span<const std::uint8_t> pcm, int kaynak_hz, int hedef_hz) {
  if (kaynak_hz == hedef_hz || pcm.empty()) return {pcm.begin(), pcm.end()};
  const std::size_t n = pcm.size() / 2;
  if (n == 0) return {};

  // The ratio first, then the count divided by it: 1024 samples at 16 -> 24 kHz give 1536.
  const double oran = static_cast<double>(kaynak_hz) / static_cast<double>(hedef_hz);
  const double uzunluk = static_cast<double>(n) / oran;
  if (!(uzunluk >= 1.0)) return {};
  const auto m = static_cast<std::size_t>(uzunluk);

  std::vector<std::uint8_t> cikti(2 * m);
  const std::uint8_t* g = pcm.data();
  std::uint8_t* c = cikti.data();
  // Signed 64-bit indices: conversions between double and unsigned 64-bit are slow on x86.
  const auto cikti_boyu = static_cast<std::int64_t>(m);
  const auto son_indeks = static_cast<std::int64_t>(n) - 1;
  std::int64_t i = 0;
  for (; i < cikti_boyu; ++i) {
    const double konum = static_cast<double>(i) * oran;
    const auto alt = static_cast<std::int64_t>(konum);
    // Positions only grow: from here on every sample is the last input sample.
    if (alt >= son_indeks) break;
    const double f = konum - static_cast<double>(alt);
    const double a = ornek(g, static_cast<std::size_t>(alt));
    const double b = ornek(g, static_cast<std::size_t>(alt) + 1);
    // Truncation toward zero; the value lies between two samples, so it always fits.
    const auto s = static_cast<std::int16_t>(a * (1.0 - f) + b * f);
    std::memcpy(c + 2 * i, &s, 2);
  }
  const std::int16_t son = ornek(g, n - 1);
  for (; i < cikti_boyu; ++i) std::memcpy(c + 2 * i, &son, 2);
  return cikti;
}

}  // namespace ostrevo::oran
