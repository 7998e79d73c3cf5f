// Small summaries of measured values for log lines.
#pragma once

#include <string>
#include <vector>

namespace ostrevo::istatistik {

// Nearest rank: the smallest value with at least q of the values at or below it; 0 when empty.
double yuzdelik(std::vector<double> degerler, double q);

// "p50 X ms, p95 Y ms" with `basamak` decimals.
std::string p50_p95(const std::vector<double>& ms, int basamak);

}  // namespace ostrevo::istatistik
