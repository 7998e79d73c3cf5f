// Load of the realtime providers: 16 connections to a local fake service, each streaming
// microphone audio at real-time rate (and at 10x) while 24 kHz audio streams back. Reports the
// client side's CPU time per second of conversation per connection; the fake runs on its own
// thread and is not counted.
#include <benchmark/benchmark.h>
#include <time.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/audio/oran.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_ws.h"

namespace {

using namespace ostrevo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
namespace sag = ostrevo::saglayici;
using Saat = std::chrono::steady_clock;

constexpr int BAGLANTI = 16;
constexpr auto SURE = 3s;  // wall time of one run

// Counts only the calling thread, so the figure is the clients' cost only while their io_context
// runs on this thread and the fake's on another.
double is_parcacigi_cpu_sn() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Divides in floating point before casting to clock ticks, so 64 ms at hiz 10 becomes 6.4 ms, not
// 6.
Saat::duration olcekli(std::chrono::milliseconds d, double hiz) {
  return std::chrono::duration_cast<Saat::duration>(std::chrono::duration<double, std::milli>(d) / hiz);
}

// The fake: setup, then 240 ms of 24 kHz audio (11520 bytes) every 240 ms / hiz until the client
// leaves, reading whatever the client sends.
sahte::WsBetik sunucu_betigi(bool gemini, double hiz) {
  return [gemini, hiz](sahte::WsUc uc) -> asio::awaitable<void> {
    if (gemini) {
      co_await sahte::gemini::kurulumu_tamamla(uc);
    } else {
      co_await sahte::openai::oturumu_kur(uc);
    }
    const std::vector<std::uint8_t> pcm(11520, 1);
    // Serialised once per connection, so the fake's JSON encoding does not slow its paced writes.
    const std::string cerceve =
        gemini ? sahte::gemini::ses(pcm).dump(2) + "\n" : sahte::openai::ses_delta(pcm).dump();
    auto oku = [uc]() mutable -> asio::awaitable<void> {
      while (co_await uc.al()) {
      }
    };
    auto yaz = [uc, cerceve, gemini, hiz]() mutable -> asio::awaitable<void> {
      asio::steady_timer t(co_await asio::this_coro::executor);
      auto sonraki = Saat::now();
      while (!uc.bitti()) {
        // Steps from the previous deadline, not from now: a late wake-up shortens the next wait
        // instead of lowering the average rate.
        sonraki += olcekli(240ms, hiz);
        t.expires_at(sonraki);
        co_await t.async_wait(asio::use_awaitable);
        // The client may have left during the wait.
        if (uc.bitti()) break;
        try {
          co_await uc.gonder(cerceve, !gemini);
        } catch (const std::exception&) {
          break;
        }
      }
    };
    // Waits for both: the reader stops when the client leaves, and the writer notices at its next
    // tick or failed send. Both lambdas live in this coroutine's frame, which must outlast them.
    co_await (oku() && yaz());
  };
}

// One session's two tasks: 64 ms microphone chunks (1024 samples at 16 kHz, converted when the
// provider wants another rate) and the event reader, until son.
asio::awaitable<void> oturum(sag::Saglayici& s, double hiz, Saat::time_point son, std::uint64_t& alinan) {
  sag::OturumAyari ayar;
  ayar.ses = "Charon";
  ayar.sistem_talimati = "Yük testi.";
  co_await s.baglan(ayar);
  auto mikrofon = [&]() -> asio::awaitable<void> {
    const std::vector<std::uint8_t> parca(2048, 5);
    asio::steady_timer t(co_await asio::this_coro::executor);
    auto sonraki = Saat::now();
    // Tests the previous deadline, so the last chunk can leave up to one interval after son: with
    // 64 ms steps over 3 s, the 47th goes at 3008 ms.
    while (sonraki < son) {
      sonraki += olcekli(64ms, hiz);
      t.expires_at(sonraki);
      co_await t.async_wait(asio::use_awaitable);
      if (s.giris_hz() == 16000) {
        co_await s.ses_gonder(parca);
      } else {
        // Resampling runs on the measured thread, so its cost is part of the reported client CPU.
        co_await s.ses_gonder(oran::cevir(parca, 16000, s.giris_hz()));
      }
    }
  };
  auto olaylar = [&]() -> asio::awaitable<void> {
    while (auto o = co_await s.sonraki_olay()) {
      if (const auto* p = std::get_if<sag::SesParcasi>(&*o)) alinan += p->pcm.size();
    }
  };
  // The first to finish cancels the other; normally the microphone reaches son and ends the event
  // reader, which has no deadline of its own.
  co_await (mikrofon() || olaylar());
  co_await s.ayril();
}

void Konusma(benchmark::State& durum, bool gemini, double hiz) {
  asio::io_context sunucu_io;
  // Keeps the server thread's run() from returning whenever the fake has nothing pending.
  auto is = asio::make_work_guard(sunucu_io);
  auto sunucu = std::make_unique<sahte::SahteWsSunucu>(sunucu_io.get_executor(), sunucu_betigi(gemini, hiz));
  std::thread sunucu_ipligi([&] { sunucu_io.run(); });

  for (auto _ : durum) {
    asio::io_context io;
    std::vector<std::unique_ptr<sag::Saglayici>> saglayicilar;
    std::vector<std::uint64_t> alinan(BAGLANTI, 0);
    int hata = 0;
    for (int i = 0; i < BAGLANTI; ++i) {
      if (gemini) {
        saglayicilar.push_back(std::make_unique<sag::GeminiSaglayici>("bench", "", sunucu->url("")));
      } else {
        saglayicilar.push_back(std::make_unique<sag::OpenAISaglayici>("bench", "", sunucu->url("/v1/realtime")));
      }
    }
    const auto son = Saat::now() + SURE;
    for (int i = 0; i < BAGLANTI; ++i) {
      // Handlers run on this thread inside io.run(), so hata needs no lock; a failed session is
      // counted and the others carry on.
      asio::co_spawn(io, oturum(*saglayicilar[i], hiz, son, alinan[i]), [&](std::exception_ptr e) {
        if (e) ++hata;
      });
    }
    // The spawned sessions first execute inside io.run(), so connecting and leaving are measured
    // too, but constructing the providers is not.
    const double cpu0 = is_parcacigi_cpu_sn();
    const auto duvar0 = Saat::now();
    io.run();
    const double cpu = is_parcacigi_cpu_sn() - cpu0;
    const double duvar = std::chrono::duration<double>(Saat::now() - duvar0).count();
    durum.SetIterationTime(duvar);

    // Connection-seconds of conversation carried in this run.
    const double konusma = BAGLANTI * std::chrono::duration<double>(SURE).count() * hiz;
    std::uint64_t toplam = 0;
    for (auto a : alinan) toplam += a;
    // Conversation time is 16 * 3 = 48 s at hiz 1 and 480 s at 10; 0.48 s of CPU at hiz 1
    // therefore gives 1 %.
    durum.counters["cpu_yuzde_baglanti"] = 100.0 * cpu / konusma;
    durum.counters["istemci_cpu_sn"] = cpu;
    // 48000 bytes are one second of 24 kHz 16-bit audio. Full delivery stays just under 1: twelve
    // 240 ms pieces fit in 3 s, giving 2.88 / 3 = 0.96.
    durum.counters["alinan_ses_orani"] = static_cast<double>(toplam) / 48000.0 / konusma;
    durum.counters["hata"] = hata;
  }

  is.reset();
  // The guard alone is not enough, as pending server work would keep run() going. Join before
  // destroying the server, whose handlers run on that thread.
  sunucu_io.stop();
  sunucu_ipligi.join();
  sunucu.reset();
}

// One iteration, because a run already lasts a fixed SURE; the reported time is the one given to
// SetIterationTime.
BENCHMARK_CAPTURE(Konusma, gemini_gercek_zaman, true, 1.0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Konusma, gemini_10x, true, 10.0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Konusma, openai_gercek_zaman, false, 1.0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Konusma, openai_10x, false, 10.0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
