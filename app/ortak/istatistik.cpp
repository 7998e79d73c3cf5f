/*
 * Picks percentiles out of measured samples by partial selection, without a full sort, and formats
 * two of them as text.
 */
#include "app/ortak/istatistik.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace ostrevo::istatistik {

double yuzdelik(std::vector<double> degerler, double q) {
  if (degerler.empty()) return 0;
  // Five values at q 0.5 give rank 3, so index 2; the clamps keep q 0 at index 0.
  const auto sira = static_cast<std::size_t>(std::ceil(q * static_cast<double>(degerler.size())));
  const auto k = std::min(std::max<std::size_t>(sira, 1) - 1, degerler.size() - 1);
  std::nth_element(degerler.begin(), degerler.begin() + static_cast<std::ptrdiff_t>(k), degerler.end());
  return degerler[k];
}

std::string p50_p95(const std::vector<double>& ms, int basamak) {
  return fmt::format("p50 {:.{}f} ms, p95 {:.{}f} ms", yuzdelik(ms, 0.50), basamak, yuzdelik(ms, 0.95), basamak);
}

}  // namespace ostrevo::istatistik
