// Cost of the live session's two hot paths against an in-memory provider and transport: one
// microphone chunk (read, resample, send) and one audio event back to the transport. A muted
// session must send nothing at all.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "tests/fakes/sahte_saglayici.h"
#include "tests/fakes/sahte_tasima.h"

namespace {

using namespace ostrevo;
namespace asio = boost::asio;
namespace fs = std::filesystem;

// n samples of s16le.
std::vector<std::uint8_t> ornekler(std::size_t n) {
  std::vector<std::uint8_t> b(n * 2);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13);
  return b;
}

// One running session on fakes, driven by the benchmark's thread.
struct Duzen {
  Duzen(std::string ad, int giris_hz, CanliOturum::SessizBayrak sessiz = nullptr)
      : dizin(fs::temp_directory_path() / ("ostrevo_bench_oturum_" + std::to_string(std::random_device{}()))),
        temsilciler([] { return Json::array(); }, dizin / "hafiza") {
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";
    tasima = std::make_shared<test::SahteTasima>();
    tasima->kayit_tut(false);
    hazir = std::make_unique<test::SahteSaglayici>(std::move(ad), giris_hz, 24000);
    hazir->kayit_tut(false);
    sag = hazir.get();
    OturumBagimliliklari b;
    b.saglayici_yap = [this]() -> std::unique_ptr<saglayici::Saglayici> { return std::move(hazir); };
    b.defter = &defter;
    b.hafiza = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    b.temsilciler = &temsilciler;
    b.ayarlar = &ayarlar;
    b.prompt_yolu = dizin / "prompt.txt";
    b.saat = zaman::sistem_saati();
    oturum = std::make_unique<CanliOturum>(tasima, std::move(sessiz), std::move(b));
    asio::co_spawn(io, oturum->calistir(), [this](std::exception_ptr) { bitti = true; });
    kos([this] { return sag->bagli(); });
  }
  ~Duzen() {
    tasima->girdiyi_bitir();
    kos([this] { return bitti; });
    // The fakes' timers must go before the loop they belong to.
    oturum.reset();
    hazir.reset();
    tasima.reset();
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  void kos(const std::function<bool()>& kosul) {
    auto son = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!kosul() && std::chrono::steady_clock::now() < son) {
      if (io.stopped()) io.restart();
      io.run_one_for(std::chrono::milliseconds(5));
    }
  }

  fs::path dizin;
  Ayarlar ayarlar;
  AracDefteri defter;
  temsilci::Temsilciler temsilciler;
  std::shared_ptr<test::SahteTasima> tasima;
  std::unique_ptr<test::SahteSaglayici> hazir;
  test::SahteSaglayici* sag = nullptr;
  std::unique_ptr<CanliOturum> oturum;
  bool bitti = false;
  asio::io_context io;
};


// One 1024-frame microphone read at 16 kHz: arg 0 Gemini (sent as is), 1 OpenAI (to 24 kHz).
void BM_MikrofonParcasi(benchmark::State& st) {
  const bool openai = st.range(0) == 1;
  Duzen d(openai ? "openai" : "gemini", openai ? 24000 : 16000);
  const auto parca = ornekler(1024);
  for (auto _ : st) {
    d.tasima->ekle(parca);
    const std::size_t hedef = d.sag->gonder_sayisi() + 1;
    while (d.sag->gonder_sayisi() < hedef) d.io.run_one();
  }
  st.SetLabel(openai ? "openai 16->24 kHz" : "gemini 16 kHz");
  st.counters["bayt_parca"] = static_cast<double>(d.sag->gonderilen_bayt()) / static_cast<double>(st.iterations());
}
BENCHMARK(BM_MikrofonParcasi)->Arg(0)->Arg(1);

// One 100 ms piece of the model's 24 kHz speech handed to the transport.
void BM_SesOlayi(benchmark::State& st) {
  Duzen d("gemini", 16000);
  const auto pcm = ornekler(2400);
  for (auto _ : st) {
    d.sag->olay_ekle(saglayici::SesParcasi{pcm});
    const std::size_t hedef = d.tasima->gonder_sayisi() + 1;
    while (d.tasima->gonder_sayisi() < hedef) d.io.run_one();
  }
}
BENCHMARK(BM_SesOlayi);

// Muted: every chunk is read and dropped; the provider must see none of them.
void BM_SessizMikrofon(benchmark::State& st) {
  Duzen d("openai", 24000, std::make_shared<std::atomic<bool>>(true));
  const auto parca = ornekler(1024);
  for (auto _ : st) {
    d.tasima->ekle(parca);
    while (d.tasima->okunmamis() > 0) d.io.run_one();
  }
  st.counters["saglayiciya_giden"] = static_cast<double>(d.sag->gonder_sayisi());
  if (d.sag->gonder_sayisi() != 0) st.SkipWithError("sessizken sağlayıcıya ses gitti");
}
BENCHMARK(BM_SessizMikrofon);

}  // namespace

BENCHMARK_MAIN();
