// Whole conversations through the real providers against the local Gemini Live and OpenAI
// Realtime fakes, with a scripted transport on the other side of the session.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/config/ayarlar.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/kodlama.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_tasima.h"
#include "tests/fakes/sahte_ws.h"

namespace ostrevo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using sahte::WsUc;

std::vector<std::uint8_t> rampa(std::size_t ornek, int baslangic) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < ornek; ++i) {
    auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(baslangic + static_cast<int>(i) * 7));
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return b;
}

class Konusma : public ::testing::Test {
 protected:
  Konusma() : dizin(fs::temp_directory_path() / ("ostrevo_konusma_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dizin / "hafiza");
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";  // distillation finds no key and asks nothing
    hafiza_ = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    temsilciler = std::make_unique<temsilci::Temsilciler>([] { return Json::array(); }, dizin / "hafiza");
    defter.kaydet(AracTanimi{.ad = "not_al",
                             .aciklama = "Not alır",
                             .parametreler = nesne_semasi({{"metin", parametre("STRING", "not")}}, {"metin"}),
                             .fonk = SenkronArac([this](const AracIstegi& i) {
                               alinan_not = i.metin("metin");
                               return sonuc_ok("Not alındı.");
                             }),
                             .yetki = "yaz"});
  }
  ~Konusma() override {
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  OturumBagimliliklari bag(std::function<std::unique_ptr<saglayici::Saglayici>()> yap) {
    OturumBagimliliklari b;
    b.saglayici_yap = std::move(yap);
    b.defter = &defter;
    b.hafiza = hafiza_;
    b.temsilciler = temsilciler.get();
    b.ayarlar = &ayarlar;
    b.prompt_yolu = dizin / "yok.txt";
    b.saat = zaman::sistem_saati();
    return b;
  }

  void konus(CanliOturum& oturum) {
    bool bitti = false;
    asio::co_spawn(io, oturum.calistir(), [&](std::exception_ptr) { bitti = true; });
    for (int i = 0; i < 200 && !bitti; ++i) io.run_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(bitti) << "the session did not end";
  }

  std::size_t arsiv_satirlari() {
    std::size_t n = 0;
    if (!fs::exists(dizin / "hafiza" / "konusmalar")) return 0;
    for (const auto& d : fs::directory_iterator(dizin / "hafiza" / "konusmalar")) {
      std::ifstream f(d.path());
      for (std::string s; std::getline(f, s);) ++n;
    }
    return n;
  }

  fs::path dizin;
  asio::io_context io;
  Ayarlar ayarlar;
  AracDefteri defter;
  std::shared_ptr<hafiza::Hafiza> hafiza_;
  std::unique_ptr<temsilci::Temsilciler> temsilciler;
  std::string alinan_not;
};

TEST_F(Konusma, GeminiSesliOnayliAracIleUctanUca) {
  auto mikrofon = rampa(1024, 100);
  auto konusma = rampa(2400, -500);
  std::vector<std::string> gelen_ses;
  Json arac_yanitlari = Json::array();

  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    namespace g = sahte::gemini;
    co_await g::kurulumu_tamamla(uc);
    // The microphone chunk arrives unchanged (Gemini takes 16 kHz).
    auto m = co_await g::al(uc);
    gelen_ses.push_back((*m)["realtimeInput"]["audio"]["data"]);
    co_await g::gonder(uc, {{"serverContent", {{"inputTranscription", {{"text", "not al: süt"}}}}}});
    co_await g::gonder(uc, g::ses(konusma));
    co_await g::gonder(uc, {{"serverContent", {{"outputTranscription", {{"text", "Onaylıyor musun?"}}}}}});
    co_await g::gonder(uc, {{"toolCall", {{"functionCalls", {{{"id", "fc_1"}, {"name", "not_al"},
                                                               {"args", {{"metin", "süt"}}}}}}}}});
    Json yanit;
    do {
      yanit = *co_await g::al(uc);
    } while (!yanit.contains("toolResponse"));
    arac_yanitlari.push_back(yanit);
    std::string kod = yanit["toolResponse"]["functionResponses"][0]["response"]["onay_kodu"];
    co_await g::gonder(uc, {{"serverContent", {{"inputTranscription", {{"text", "evet"}}}}}});
    co_await g::gonder(uc, {{"toolCall", {{"functionCalls", {{{"id", "fc_2"}, {"name", "onayla"},
                                                               {"args", {{"onay_kodu", kod}}}}}}}}});
    do {
      yanit = *co_await g::al(uc);
    } while (!yanit.contains("toolResponse"));
    arac_yanitlari.push_back(yanit);
    co_await uc.kapat(1000, "bitti");
  });

  auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
  tasima->ekle(mikrofon);
  std::string url = sunucu.url("");
  CanliOturum oturum(tasima, nullptr, bag([url] {
                       return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
                     }));
  konus(oturum);

  ASSERT_EQ(gelen_ses.size(), 1u);
  EXPECT_EQ(gelen_ses[0], kodlama::base64(mikrofon));
  ASSERT_EQ(tasima->gonderilen().size(), 1u);
  EXPECT_EQ(tasima->gonderilen()[0], konusma);
  ASSERT_EQ(arac_yanitlari.size(), 2u);
  EXPECT_EQ(arac_yanitlari[0]["toolResponse"]["functionResponses"][0]["response"]["durum"], "onay_bekliyor");
  EXPECT_EQ(arac_yanitlari[1]["toolResponse"]["functionResponses"][0]["response"]["durum"], "ok");
  EXPECT_EQ(alinan_not, "süt");
  EXPECT_EQ(oturum.dokum(), (std::vector<std::string>{"Sen: not al: süt", "Zevrin: Onaylıyor musun?", "Sen: evet"}));
  // The service closing the connection is an error end, and the records were written.
  EXPECT_EQ(oturum.kapanma_sebebi(), "hata");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

TEST_F(Konusma, OpenAISesi24kHzeCevirirVeKapandiIleBiter) {
  auto mikrofon = rampa(1600, 0);  // 100 ms at 16 kHz
  auto konusma = rampa(480, 7);
  std::vector<std::uint8_t> gelen;

  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    namespace o = sahte::openai;
    co_await o::oturumu_kur(uc);
    auto m = co_await o::al(uc);
    auto pcm = kodlama::base64_coz((*m)["audio"].get<std::string>());
    if (pcm) gelen = *pcm;
    co_await o::gonder(uc, {{"type", "conversation.item.input_audio_transcription.completed"},
                            {"transcript", "merhaba"}});
    co_await o::gonder(uc, o::ses_delta(konusma));
    co_await uc.kapat(1000, "tamam");
  });

  auto tasima = std::make_shared<test::SahteTasima>();
  tasima->ekle(mikrofon);
  std::string url = sunucu.url("/v1/realtime");
  CanliOturum oturum(tasima, nullptr, bag([url] {
                       return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
                     }));
  konus(oturum);

  EXPECT_EQ(gelen.size(), mikrofon.size() * 3 / 2);  // 16 kHz -> 24 kHz
  ASSERT_EQ(tasima->gonderilen().size(), 1u);
  EXPECT_EQ(tasima->gonderilen()[0], konusma);
  EXPECT_EQ(oturum.dokum(), (std::vector<std::string>{"Sen: merhaba"}));
  EXPECT_EQ(oturum.kapanma_sebebi(), "hata");
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

}  // namespace
}  // namespace ostrevo
