// Archive search has no index: a query that matches nothing reads a whole year of day files, so
// that worst case must stay well under a tenth of a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/hafiza/arsiv.h"
#include "app/ortak/json.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/zaman.h"

namespace {

namespace fs = std::filesystem;
using ostrevo::Json;
using ostrevo::hafiza::Arsiv;

constexpr int GUN = 365, OTURUM = 20, SATIR = 40;

const char* const CUMLELER[] = {
    "yarın sabah toplantı var mı, takvime bir bakar mısın",
    "İstanbul'da hava bugün yağmurlu, şemsiyeni unutma",
    "müşterinin bağlantı hızı düşmüş, hattı kontrol ettim",
    "akşam yemeğinde ne pişirsek diye düşünüyorum",
    "Spotify'da biraz caz çal, sesi de kıs lütfen",
    "kızım Elif'in okul servisi saat yedi buçukta geliyor",
};

// A year of day files: 365 x 20 sessions x 40 lines, written once per run.
struct Arsiv_Yili {
  fs::path kok;
  Arsiv_Yili() {
    kok = fs::temp_directory_path() / ("ostrevo-bench-" + ostrevo::kodlama::onaltilik(ostrevo::kodlama::rastgele_bayt(6)));
    const fs::path dizin = kok / "konusmalar";
    fs::create_directories(dizin);
    const double ilk = ostrevo::zaman::yerel_iso_coz("2025-01-01T12:00:00");
    for (int g = 0; g < GUN; ++g) {
      const double gun = ilk + g * 86400.0;
      std::ofstream dosya(dizin / (ostrevo::zaman::yerel_tarih(gun) + ".jsonl"), std::ios::binary);
      for (int o = 0; o < OTURUM; ++o) {
        Json dokum = Json::array();
        for (int s = 0; s < SATIR; ++s) {
          std::string satir = s % 2 ? "Zevrin: " : "Sen: ";
          satir += CUMLELER[(g + o + s) % 6];
          satir += " (" + std::to_string(g) + "/" + std::to_string(o) + "/" + std::to_string(s) + ")";
          dokum.push_back(satir);
        }
        const Json kayit = {{"oturum_id", ostrevo::kodlama::uuid4()}, {"kaynak", o % 3 ? "yerel" : "uzak"},
                            {"basladi", ostrevo::zaman::yerel_iso(gun + o * 600)},
                            {"bitti", ostrevo::zaman::yerel_iso(gun + o * 600 + 300)},
                            {"sure_sn", 300},
                            {"dokum", dokum}};
        dosya << ostrevo::json::sikisik(kayit) << '\n';
      }
    }
  }
  ~Arsiv_Yili() {
    std::error_code hk;
    fs::remove_all(kok, hk);
  }
};

const Arsiv_Yili& yil() {
  static const Arsiv_Yili y;
  return y;
}

void BM_AraBulunamayan(benchmark::State& durum) {
  const Arsiv arsiv(yil().kok);
  std::size_t bayt = 0;
  for (const auto& e : fs::directory_iterator(yil().kok / "konusmalar")) bayt += e.file_size();
  for (auto _ : durum) benchmark::DoNotOptimize(arsiv.konusmalari_ara("Hiç geçmeyen bir söz"));
  durum.SetBytesProcessed(static_cast<int64_t>(durum.iterations() * bayt));
}
BENCHMARK(BM_AraBulunamayan)->Unit(benchmark::kMillisecond);

// A word in every session: the newest five hits are found in the newest day file.
void BM_AraSikGecen(benchmark::State& durum) {
  const Arsiv arsiv(yil().kok);
  for (auto _ : durum) benchmark::DoNotOptimize(arsiv.konusmalari_ara("ŞEMSIYENI"));
}
BENCHMARK(BM_AraSikGecen)->Unit(benchmark::kMillisecond);

// Only the oldest day's sessions hold it: every file is read and one is parsed.
void BM_AraEnEskiGun(benchmark::State& durum) {
  const Arsiv arsiv(yil().kok);
  for (auto _ : durum) benchmark::DoNotOptimize(arsiv.konusmalari_ara("(0/19/3"));
}
BENCHMARK(BM_AraEnEskiGun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
