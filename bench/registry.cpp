// Round trip of a trivial synchronous tool through the registry: binding, the pool hop and the
// wake-up of the waiting coroutine.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "app/core/registry.h"

namespace {

using namespace ostrevo;

void BM_SenkronAracGidisDonus(benchmark::State& state) {
  AracDefteri d;
  AracTanimi t;
  t.ad = "yankı";
  t.parametreler = nesne_semasi(Json{{"metin", parametre("STRING", "")}}, {"metin"});
  t.fonk = SenkronArac([](const AracIstegi& i) { return Json(i.metin("metin")); });
  d.kaydet(std::move(t));
  auto oturum = std::make_shared<Oturum>();
  const Json args = {{"metin", "merhaba"}};

  asio::io_context io;
  auto dongu = [&]() -> asio::awaitable<void> {
    for (auto _ : state) {
      Json s = co_await d.calistir("yankı", args, oturum);
      benchmark::DoNotOptimize(s);
    }
  };
  asio::co_spawn(io, dongu, [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
}
BENCHMARK(BM_SenkronAracGidisDonus)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
