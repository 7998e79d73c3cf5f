// CPU cost of the local microphone's echo cancellation and noise suppression: one iteration is
// one second of audio at the devices' pace (the speaker's 24 kHz played audio handed over in
// device slices, the 16 kHz microphone in 1024-sample reads), over speech with its echo and the
// user talking over it. Time per iteration = CPU per second of audio.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/audio/yanki.h"
#include "tests/fakes/yanki_yolu.h"
#include "tests/fakes/yollar.h"

namespace {

using namespace ostrevo;

void YankiGiderme1SaniyeSes(benchmark::State& durum) {
  const auto veri = std::filesystem::path(ostrevo::test::test_veri_dizini()) / "ses";
  const test::Ornekler asistan = test::ham_oku(veri / "asistan_24k.raw");
  const test::Ornekler kullanici = test::ham_oku(veri / "kullanici_16k.raw");
  const test::Ornekler calinan = test::ardarda({&asistan, &asistan, &asistan});
  test::Ornekler mikrofon = test::yanki(calinan, 80, 0.5);
  test::gurultu_ekle(mikrofon);
  mikrofon = test::karistir(mikrofon, kullanici, mikrofon.size() / 2);
  const auto calinan_b = test::baytlar(calinan);
  const auto mikrofon_b = test::baytlar(mikrofon);
  const std::size_t saniye = mikrofon.size() / 16000;

  ses::YankiGiderici giderici(64);
  std::vector<std::uint8_t> parca(2048);
  std::size_t s = 0;
  for (auto _ : durum) {
    const std::size_t c0 = s * 24000 * 2, m0 = s * 16000 * 2;
    for (std::size_t i = 0; i < 24000 * 2; i += 2048) {
      giderici.calinan(std::span(calinan_b).subspan(c0 + i, std::min<std::size_t>(2048, 24000 * 2 - i)), 24000);
    }
    for (std::size_t i = 0; i < 16000 * 2; i += 2048) {
      const std::size_t n = std::min<std::size_t>(2048, 16000 * 2 - i);
      std::copy_n(mikrofon_b.begin() + static_cast<std::ptrdiff_t>(m0 + i), n, parca.begin());
      giderici.isle(std::span(parca).first(n));
      benchmark::DoNotOptimize(parca.data());
    }
    s = (s + 1) % saniye;
  }
}
BENCHMARK(YankiGiderme1SaniyeSes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
