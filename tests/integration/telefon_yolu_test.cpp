// The live path as a phone uses it: the real phone server, CanliOturum and the real providers,
// against local fakes that answer every microphone chunk at once. A chunk's round trip on loopback
// is a few hundred microseconds of our own work; a delay that holds small writes (Nagle's
// algorithm on any hop) costs tens of milliseconds per chunk and shows here.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/kodlama.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sahte::WsUc;

// 1600 samples of 16 bits each.
constexpr std::size_t PARCA = 3200;  // 100 ms at 16 kHz
const std::string TOKEN = "yol-testi";

// Sends each audio chunk back unchanged, so the reply has as many bytes as the provider sent up.
// Other messages are skipped, and the loop ends when al yields nothing.
asio::awaitable<void> gemini_yankisi(WsUc uc) {
  namespace g = sahte::gemini;
  co_await g::kurulumu_tamamla(uc);
  while (auto m = co_await g::al(uc)) {
    if (!m->contains("realtimeInput")) continue;
    const auto pcm = kodlama::base64_coz((*m)["realtimeInput"]["audio"]["data"].get<std::string>());
    co_await g::gonder(uc, g::ses(*pcm));
  }
}

// Same echo in the other protocol: the audio sits at the top level of an append event and returns
// as a delta event.
asio::awaitable<void> openai_yankisi(WsUc uc) {
  namespace o = sahte::openai;
  co_await o::oturumu_kur(uc);
  while (auto m = co_await o::al(uc)) {
    if ((*m)["type"] != "input_audio_buffer.append") continue;
    const auto pcm = kodlama::base64_coz((*m)["audio"].get<std::string>());
    co_await o::gonder(uc, o::ses_delta(*pcm));
  }
}

// One provider under test. The members are plain function pointers, so only functions and lambdas
// without captures fit.
struct Yol {
  const char* ad;
  asio::awaitable<void> (*yanki)(WsUc);
  const char* yol;
  std::unique_ptr<saglayici::Saglayici> (*yap)(const std::string& url);
  // Must match what really comes back: the reading loop waits for this many bytes. 3200 bytes at
  // 16 kHz become 4800 at 24 kHz.
  std::size_t donen_bayt;  // what the phone gets back per chunk
};

class TelefonYolu : public ::testing::Test {
 protected:
  // The random suffix gives each test run its own folder, which the destructor removes.
  TelefonYolu() : dizin(fs::temp_directory_path() / ("ostrevo_yol_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dizin / "hafiza");
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";
    hafiza_ = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    temsilciler = std::make_unique<temsilci::Temsilciler>([] { return Json::array(); }, dizin / "hafiza");
  }
  ~TelefonYolu() override {
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  // Median round trip of `tur` chunks sent one after another from a phone.
  std::chrono::microseconds ortanca_tur(const Yol& y, int tur) {
    asio::io_context saglayici_io;
    // Keeps run() from returning while no session is open yet.
    auto is = asio::make_work_guard(saglayici_io);
    sahte::SahteWsSunucu servis(saglayici_io.get_executor(), y.yanki);
    std::thread servis_dongusu([&] { saglayici_io.run(); });
    const std::string url = servis.url(y.yol);

    web::test::WebDizini web;
    web::SunucuAyari a;
    a.port = 0;
    a.web_dizini = web.yol;
    a.token = [] { return TOKEN; };
    std::vector<std::chrono::microseconds> turlar;
    {
      // The handler captures locals and fixture members by reference or raw pointer. They are all
      // declared outside this block, so they outlive the server and its sessions.
      web::test::CalisanSunucu sunucu(a, [&](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
        OturumBagimliliklari b;
        // Called by the session when it wants a provider; url already carries the port the fake
        // was given.
        b.saglayici_yap = [&] { return y.yap(url); };
        b.defter = &defter;
        b.hafiza = hafiza_;
        b.temsilciler = temsilciler.get();
        b.ayarlar = &ayarlar;
        b.prompt_yolu = dizin / "yok.txt";
        b.saat = zaman::sistem_saati();
        CanliOturum oturum(std::move(kanal), nullptr, std::move(b));
        co_await oturum.calistir();
      });
      web::test::WsIstemci telefon(sunucu.port(), "/ws?t=" + TOKEN);
      std::string parca(PARCA, '\0');
      for (int i = 0; i < tur; ++i) {
        // The pattern shifts by 31 per chunk, so consecutive chunks differ: chunk 1 has 31 at byte
        // 0 and 45 at byte 2.
        for (std::size_t k = 0; k < PARCA; ++k) parca[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
        const auto bas = std::chrono::steady_clock::now();
        // The next chunk is sent only after the whole reply to this one is in, so each measurement
        // covers one chunk and no queue.
        telefon.ikili_gonder(parca);
        std::size_t gelen = 0;
        // A reply may be split over several messages, so binary sizes are added up; text messages
        // are read and ignored.
        while (gelen < y.donen_bayt) {
          auto m = telefon.oku();
          if (!m) {
            ADD_FAILURE() << y.ad << ": " << i << ". parçanın yanıtı gelmedi";
            return std::chrono::microseconds::max();
          }
          if (m->ikili) gelen += m->veri.size();
        }
        turlar.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - bas));
      }
      // The phone leaves first, then the server stops, and only then the fake provider below, so
      // sessions still have their provider while they close.
      telefon.kapat();
      sunucu.durdur();
    }
    is.reset();
    saglayici_io.stop();
    servis_dongusu.join();
    std::sort(turlar.begin(), turlar.end());
    // With 30 rounds this is index 15, the upper of the two middle values. A few slow rounds do
    // not move it, but tur must be at least 1.
    return turlar[turlar.size() / 2];
  }

  fs::path dizin;
  Ayarlar ayarlar;
  AracDefteri defter;
  std::shared_ptr<hafiza::Hafiza> hafiza_;
  std::unique_ptr<temsilci::Temsilciler> temsilciler;
};

TEST_F(TelefonYolu, SesParcasiTelefondanSaglayiciyaVeGeriBeklemedenGider) {
  // Both rows run through the same fixture, so the memory and the tool registry are shared between
  // providers.
  const Yol yollar[] = {
      {"gemini", gemini_yankisi, "",
       [](const std::string& url) -> std::unique_ptr<saglayici::Saglayici> {
         return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
       },
       PARCA},
      // OpenAI takes 24 kHz: the chunk goes up resampled and comes back at that size.
      {"openai", openai_yankisi, "/v1/realtime",
       [](const std::string& url) -> std::unique_ptr<saglayici::Saglayici> {
         return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
       },
       PARCA * 3 / 2},
  };
  for (const auto& y : yollar) {
    const auto ortanca = ortanca_tur(y, 30);
    // The limit lies between the sub-millisecond cost of loopback and the tens of milliseconds a
    // held small write adds. EXPECT lets the second provider be measured even if the first fails.
    EXPECT_LT(ortanca, 10ms) << y.ad << ": ortanca tur " << ortanca.count() << " µs";
    std::printf("%s: telefon -> oturum -> sağlayıcı -> telefon ortanca tur %lld µs\n", y.ad,
                static_cast<long long>(ortanca.count()));
  }
}

}  // namespace
}  // namespace ostrevo
