/*
 * Times the resampling of one 2048-byte chunk, 1024 samples, from 16 kHz to 24 kHz; the input is
 * built once, outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "app/audio/oran.h"

namespace {

void Oran16den24e1024Ornek(benchmark::State& durum) {
  std::vector<std::uint8_t> parca(2048);
  for (std::size_t i = 0; i < parca.size(); ++i) parca[i] = static_cast<std::uint8_t>(i * 37);
  for (auto _ : durum) {
    auto cikti = ostrevo::oran::cevir(parca, 16000, 24000);
    benchmark::DoNotOptimize(cikti.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Oran16den24e1024Ornek);

}  // namespace

BENCHMARK_MAIN();
