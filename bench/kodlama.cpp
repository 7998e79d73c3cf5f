// Base64 carries every audio chunk both ways: a 100 ms microphone chunk (3200 bytes) is encoded,
// a provider's answer (6400 characters, 4800 bytes) decoded. Argument 0 is the scalar path, 1 the
// vector one; buffers are reused as the audio path reuses them.
#include "app/ortak/base64_avx2.h"
#include "app/ortak/kodlama.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

namespace ic = ostrevo::kodlama::ic;

bool yol_var(benchmark::State& durum) {
  if (durum.range(0) == 1 && !ic::avx2_var()) {
    durum.SkipWithError("no AVX2 on this processor");
    return false;
  }
  return true;
}

void BM_Ekle3200(benchmark::State& durum) {
  if (!yol_var(durum)) return;
  const auto veri = ostrevo::kodlama::rastgele_bayt(3200);
  std::string hedef;
  for (auto _ : durum) {
    hedef.clear();
    ic::base64_ekle(hedef, veri, durum.range(0) == 1);
    benchmark::DoNotOptimize(hedef.data());
  }
  durum.SetBytesProcessed(static_cast<std::int64_t>(durum.iterations() * veri.size()));
}
BENCHMARK(BM_Ekle3200)->Arg(0)->Arg(1);

void BM_Coz6400(benchmark::State& durum) {
  if (!yol_var(durum)) return;
  const std::string metin = ostrevo::kodlama::base64(ostrevo::kodlama::rastgele_bayt(4800));
  std::vector<std::uint8_t> hedef;
  for (auto _ : durum) {
    benchmark::DoNotOptimize(ic::base64_coz(metin, hedef, durum.range(0) == 1));
    benchmark::DoNotOptimize(hedef.data());
  }
  durum.SetBytesProcessed(static_cast<std::int64_t>(durum.iterations() * metin.size()));
}
BENCHMARK(BM_Coz6400)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
