// What the conversation journal costs: the loop's side of one transcript piece (queued; the write
// is the journal thread's), a whole turn made durable (four pieces, then waiting for the fdatasync),
// and a start-up that finds a whole day of conversations cut short (20 journals of 40 pieces),
// turned into archive records without a memory server or a model key.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>

#include "app/core/gunce_kurtarma.h"
#include "app/hafiza/gunce.h"
#include "app/hafiza/gunce_yazici.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/zaman.h"

namespace {

namespace fs = std::filesystem;
namespace g = ostrevo::hafiza::gunce;
using ostrevo::hafiza::GunceYazici;

// One recovery iteration writes 20 journals of 41 lines, a header and 40 pieces each: 820 lines.
constexpr int OTURUM = 20, PARCA = 40;
const std::string CUMLE = "yarın sabah toplantı var mı, takvime bir bakar mısın";

// Only builds a path and creates nothing; the random suffix keeps benchmarks and parallel runs out
// of each other's folders.
fs::path gecici() {
  return fs::temp_directory_path() / ("ostrevo-bench-gunce-" + ostrevo::kodlama::onaltilik(ostrevo::kodlama::rastgele_bayt(6)));
}

// The library may call a benchmark function several times while it settles the iteration count;
// the static initialiser still sets the log target just once.
void sessiz() {
  static const bool bir = [] {
    ostrevo::gunluk_hedefleri({std::make_shared<spdlog::sinks::null_sink_mt>()}, spdlog::level::info);
    return true;
  }();
  (void)bir;
}

void BM_GunceParca(benchmark::State& durum) {
  const fs::path dizin = gecici();
  auto y = GunceYazici::ac(dizin, g::baslik(ostrevo::kodlama::uuid4(), "yerel", ostrevo::zaman::simdi(), "Zevrin"));
  long n = 0;
  for (auto _ : durum) {
    y->ekle(g::soz(n % 2 ? "Zevrin" : "Sen", CUMLE, ostrevo::zaman::simdi()));
    // Drains the queue after every 4096th piece with the clock stopped, so the backlog stays
    // bounded and the disk wait does not count towards the cost of queuing.
    if (++n % 4096 == 0) {
      durum.PauseTiming();
      y->bosalt();
      durum.ResumeTiming();
    }
  }
  y->kapat_ve_sil();
  fs::remove_all(dizin);
}
BENCHMARK(BM_GunceParca);

void BM_GunceTurEsitlemeli(benchmark::State& durum) {
  const fs::path dizin = gecici();
  auto y = GunceYazici::ac(dizin, g::baslik(ostrevo::kodlama::uuid4(), "yerel", ostrevo::zaman::simdi(), "Zevrin"));
  for (auto _ : durum) {
    // Pieces 0 and 1 are the user's, 2 and 3 the assistant's. The reported time is for all four
    // together with the wait below, not for one piece.
    for (int i = 0; i < 4; ++i) y->ekle(g::soz(i < 2 ? "Sen" : "Zevrin", CUMLE, ostrevo::zaman::simdi()));
    y->bosalt();
  }
  y->kapat_ve_sil();
  fs::remove_all(dizin);
}
BENCHMARK(BM_GunceTurEsitlemeli)->Unit(benchmark::kMicrosecond);

void BM_GunlukKurtarma(benchmark::State& durum) {
  sessiz();
  const fs::path kok = gecici();
  ostrevo::hafiza::ModelAyari model;
  model.taban_url = "http://127.0.0.1:9";
  // Built once outside the loop, so its construction is not part of the measured start-up.
  auto h = std::make_shared<ostrevo::hafiza::Hafiza>(ostrevo::hafiza::HafizaAyarlari{kok, model, 12});
  const fs::path dizin = ostrevo::hafiza::gunce_dizini(kok);
  const double bas = ostrevo::zaman::yerel_iso_coz("2026-03-05T09:00:00");
  for (auto _ : durum) {
    durum.PauseTiming();
    // Removes the records of the previous iteration, so each one starts from the same state; the
    // next call then makes sure the journal folder exists, whether or not this removal took it.
    fs::remove_all(kok / "konusmalar");
    fs::create_directories(dizin);
    for (int o = 0; o < OTURUM; ++o) {
      // Sessions start half an hour apart: the first at 09:00, the last (o = 19) 34200 s later at
      // 18:30, so all fall on one day.
      const double t = bas + o * 1800;
      // The stream closes at the end of each pass, which flushes every journal to its file before
      // the clock resumes.
      std::ofstream f(dizin / (ostrevo::kodlama::uuid4() + ".jsonl"), std::ios::binary);
      f << ostrevo::json::sikisik(g::baslik(ostrevo::kodlama::uuid4(), "yerel", t, "Zevrin")) << "\n";
      for (int p = 0; p < PARCA; ++p) {
        f << ostrevo::json::sikisik(g::soz(p % 2 ? "Zevrin" : "Sen", CUMLE, t + p)) << "\n";
      }
    }
    durum.ResumeTiming();
    // A context that has run out of work stays stopped until restarted, so each iteration takes a
    // new one. co_spawn only queues the coroutine; it runs on this thread inside run(), and the
    // future is ready by the time get() is called.
    boost::asio::io_context io;
    auto sonuc = boost::asio::co_spawn(io, ostrevo::yarim_kalanlari_kaydet(h, dizin), boost::asio::use_future);
    io.run();
    // Without this check, a recovery that skipped journals would pass for a faster one. get() also
    // rethrows an exception that left the coroutine.
    if (sonuc.get().kaydedilen != OTURUM) durum.SkipWithError("kurtarılmayan günlük kaldı");
  }
  fs::remove_all(kok);
}
BENCHMARK(BM_GunlukKurtarma)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
