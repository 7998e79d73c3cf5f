// Word-set lookups run on every user transcript piece, so they must stay in the microseconds.
#include "app/ortak/metin.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using ostrevo::metin::Sinir;
using ostrevo::metin::SozcukKumesi;

// 60 code points, no listed word in it: every word is searched to the end.
constexpr const char* kCumle = "Yarın sabah İstanbul'da hava nasıl olacak, şemsiye alayım mı";
// The same length with an approval word at its end.
constexpr const char* kOnayli = "Bence bu gayet güzel oldu, hemen şimdi gönder lütfen; tamam.";

const SozcukKumesi& durdurma() {
  static const SozcukKumesi k({"sus", "sussana", "kapat", "kes", "dur", "durdur", "yeter", "bekle", "iptal"},
                              Sinir::bosluk);
  return k;
}

const SozcukKumesi& olumlu() {
  static const SozcukKumesi k({"evet", "tamam", "olur", "onaylıyorum", "onayla", "yap", "devam", "peki", "hı hı",
                               "hıhı", "tabii", "tamamdır", "ok", "okey"},
                              Sinir::kelime);
  return k;
}

void BM_DurdurmaYok(benchmark::State& durum) {
  for (auto _ : durum) benchmark::DoNotOptimize(durdurma().iceriyor(kCumle));
}
BENCHMARK(BM_DurdurmaYok);

void BM_OlumluYok(benchmark::State& durum) {
  for (auto _ : durum) benchmark::DoNotOptimize(olumlu().iceriyor(kCumle));
}
BENCHMARK(BM_OlumluYok);

void BM_OlumluVar(benchmark::State& durum) {
  for (auto _ : durum) benchmark::DoNotOptimize(olumlu().iceriyor(kOnayli));
}
BENCHMARK(BM_OlumluVar);

// Text typed with combining marks takes the composing path.
void BM_OlumluAyrik(benchmark::State& durum) {
  const std::string ayrik = "Bence bu gayet gu\u0308zel oldu, hemen s\u0327imdi go\u0308nder; tamam.";
  for (auto _ : durum) benchmark::DoNotOptimize(olumlu().iceriyor(ayrik));
}
BENCHMARK(BM_OlumluAyrik);

}  // namespace

BENCHMARK_MAIN();
