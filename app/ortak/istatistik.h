// Small summaries of measured values for log lines.
#pragma once

#include <vector>

namespace ostrevo::istatistik {

// Nearest rank: the smallest value with at least q of the values at or below it; 0 when empty.
double yuzdelik(std::vector<double> degerler, double q);

}  // namespace ostrevo::istatistik
