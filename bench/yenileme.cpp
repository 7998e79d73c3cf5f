// The gap the user hears when a conversation moves to a new provider connection: from the last
// audio of the old connection reaching the speaker side to the first audio of the new one, on
// loopback, over repeated switches inside one session. The fake service answers every 20 ms
// microphone chunk with 20 ms of speech and, after ten answers, ends the connection: Gemini with
// goAway and a close (the session resumes with the handle), OpenAI by dropping the socket (the
// session starts fresh with the gist). A new connection answers as soon as it is set up. Loopback hides the network's round trips: a real switch adds
// the opening (TCP, TLS, upgrade) and the setup exchange on top of these figures.
//
//   bench_yenileme [--gecis 20]
#include <spdlog/sinks/null_sink.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/gunluk.h"
#include "app/ortak/istatistik.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_tasima.h"
#include "tests/fakes/sahte_ws.h"

namespace {

using namespace ostrevo;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using Saat = std::chrono::steady_clock;

constexpr std::size_t MIKROFON_BAYT = 640;  // 20 ms at 16 kHz
constexpr std::size_t CEVAP_BAYT = 960;     // 20 ms at 24 kHz
constexpr int BAGLANTI_BASINA = 10;         // answers before the service ends a connection

// Notes when each played chunk arrived and which connection sent it (its first byte).
class ZamanliTasima : public test::SahteTasima {
 public:
  ZamanliTasima() : SahteTasima(std::string(KAYNAK_UZAK)) { kayit_tut(false); }
  asio::awaitable<void> gonder(std::vector<std::uint8_t> pcm) override {
    if (!pcm.empty()) gelen.emplace_back(Saat::now(), pcm[0]);
    co_await SahteTasima::gonder(std::move(pcm));
  }
  std::vector<std::pair<Saat::time_point, int>> gelen;
};

sahte::WsBetik servis(bool gemini, int gecis, int& baglanti) {
  return [gemini, gecis, &baglanti](sahte::WsUc uc) -> asio::awaitable<void> {
    const int n = baglanti++;
    if (gemini) {
      co_await sahte::gemini::kurulumu_tamamla(uc);
    } else {
      co_await sahte::openai::oturumu_kur(uc);
    }
    const std::vector<std::uint8_t> pcm(CEVAP_BAYT, static_cast<std::uint8_t>(n));
    const Json cevap = gemini ? sahte::gemini::ses(pcm) : sahte::openai::ses_delta(pcm);
    const std::string_view mikrofon = gemini ? "realtimeInput" : "input_audio_buffer.append";
    auto cevapla = [&]() -> asio::awaitable<void> {
      if (gemini) {
        co_await sahte::gemini::gonder(uc, cevap);
      } else {
        co_await sahte::openai::gonder(uc, cevap);
      }
    };
    // A new connection speaks at once, as a model still in the middle of its answer would: the
    // gap then measures the switch, not the microphone's pace.
    if (n > 0) co_await cevapla();
    for (int yanit = 0;;) {
      auto m = co_await uc.al();
      if (!m) co_return;
      if (m->veri.find(mikrofon) == std::string::npos) continue;
      co_await cevapla();
      if (n >= gecis || ++yanit < BAGLANTI_BASINA) continue;
      if (gemini) {
        co_await sahte::gemini::gonder(uc, sahte::gemini::devam_guncellemesi("h" + std::to_string(n), true));
        co_await sahte::gemini::gonder(uc, sahte::gemini::goaway("1s"));
        co_await uc.kapat(1000, "");
      } else {
        uc.kopar();
      }
      co_return;
    }
  };
}

struct Sonuc {
  std::vector<double> bosluk_ms;  // one per switch
  std::vector<double> aralik_ms;  // between chunks of one connection, for comparison
  int yenileme = 0;
  std::string kapanma;
};

Sonuc olc(bool gemini, int gecis) {
  const fs::path dizin = fs::temp_directory_path() / ("ostrevo_bench_yenileme_" + std::to_string(std::random_device{}()));
  Sonuc s;
  {
    asio::io_context io;
    int baglanti = 0;
    sahte::SahteWsSunucu sunucu(io.get_executor(), servis(gemini, gecis, baglanti));
    const std::string url = gemini ? sunucu.url("") : sunucu.url("/v1/realtime");

    Ayarlar ayarlar;
    AracDefteri defter;
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";  // distillation finds no key and asks nothing
    temsilci::Temsilciler temsilciler([] { return Json::array(); }, dizin / "hafiza");
    OturumBagimliliklari b;
    b.saglayici_yap = [gemini, url]() -> std::unique_ptr<saglayici::Saglayici> {
      if (gemini) return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
      return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
    };
    b.defter = &defter;
    b.hafiza = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    b.temsilciler = &temsilciler;
    b.ayarlar = &ayarlar;
    b.prompt_yolu = dizin / "prompt.txt";
    b.saat = zaman::sistem_saati();
    auto tasima = std::make_shared<ZamanliTasima>();
    CanliOturum oturum(tasima, nullptr, std::move(b));

    bool bitti = false;
    asio::co_spawn(io, oturum.calistir(), [&](std::exception_ptr) { bitti = true; });
    // The microphone: 20 ms chunks at real-time pace until the last connection has answered.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          asio::steady_timer t(io);
          auto sonraki = Saat::now();
          const auto sinir = Saat::now() + 60s;
          while (!bitti && Saat::now() < sinir) {
            if (!tasima->gelen.empty() && tasima->gelen.back().second >= gecis) break;
            tasima->ekle(std::vector<std::uint8_t>(MIKROFON_BAYT, 0));
            sonraki += 20ms;
            t.expires_at(sonraki);
            co_await t.async_wait(asio::use_awaitable);
          }
          tasima->girdiyi_bitir();
        },
        asio::detached);
    // The fake server keeps accepting: run until the session has ended, bounded.
    for (const auto son = Saat::now() + 90s; !bitti && Saat::now() < son;) io.run_for(50ms);

    for (std::size_t i = 1; i < tasima->gelen.size(); ++i) {
      const auto& [onceki_t, onceki] = tasima->gelen[i - 1];
      const auto& [t, bu] = tasima->gelen[i];
      const double ms = std::chrono::duration<double, std::milli>(t - onceki_t).count();
      (bu == onceki ? s.aralik_ms : s.bosluk_ms).push_back(ms);
    }
    s.yenileme = oturum.yenilemeler();
    s.kapanma = bitti ? oturum.kapanma_sebebi() : "bitmedi";
  }
  std::error_code hk;
  fs::remove_all(dizin, hk);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int gecis = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--gecis") == 0) gecis = std::max(1, std::atoi(argv[++i]));
  }
  gunluk_hedefleri({std::make_shared<spdlog::sinks::null_sink_mt>()}, spdlog::level::warn);
  for (const bool gemini : {true, false}) {
    const Sonuc s = olc(gemini, gecis);
    const auto en_kotu = s.bosluk_ms.empty() ? 0.0 : *std::max_element(s.bosluk_ms.begin(), s.bosluk_ms.end());
    std::printf("%s: %zu geçiş (%d yenileme, oturum sonu '%s'): boşluk ortanca %.2f ms, en kötü %.2f ms; "
                "aynı bağlantıda parçalar arası %s\n",
                gemini ? "gemini (goAway, kapanış, kaldığı yerden)" : "openai (kopma, özetle yeni başlangıç)",
                s.bosluk_ms.size(), s.yenileme, s.kapanma.c_str(), istatistik::yuzdelik(s.bosluk_ms, 0.5), en_kotu,
                istatistik::p50_p95(s.aralik_ms, 2).c_str());
  }
  return 0;
}
