// Whole conversations through the real providers against the local Gemini Live and OpenAI
// Realtime fakes, with a scripted transport on the other side of the session.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "app/config/ayarlar.h"
#include "app/core/onay_yaniti.h"
#include "app/core/oturum.h"
#include "app/core/registry.h"
#include "app/hafiza/hafiza.h"
#include "app/ortak/kodlama.h"
#include "app/ortak/metin.h"
#include "app/saglayici/gemini.h"
#include "app/saglayici/openai.h"
#include "app/tools/iss_araclari.h"
#include "app/tools/oturum_araclari.h"
#include "tests/fakes/sahte_gemini.h"
#include "tests/fakes/onay_derlemi.h"
#include "tests/fakes/sahte_iss.h"
#include "tests/fakes/sahte_openai.h"
#include "tests/fakes/sahte_tasima.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/web/ws_istemci.h"
#include "tests/unit/web/yardimci.h"

namespace ostrevo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using sahte::WsUc;
using namespace std::chrono_literals;

// Builds 16-bit little-endian mono PCM whose samples rise by 7 from the given start, two bytes per
// sample. rampa(2, 100) holds the samples 100 and 107, so the bytes 64 00 6B 00. A different start
// gives different bytes, which lets a test tell one chunk from another by plain comparison.
std::vector<std::uint8_t> rampa(std::size_t ornek, int baslangic) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < ornek; ++i) {
    // The value goes through int16_t and then uint16_t, so that the shift below works on an
    // unsigned two's complement pattern. A start of -500 becomes 0xFE0C and is stored as 0C FE.
    auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(baslangic + static_cast<int>(i) * 7));
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return b;
}

// Sessions get raw pointers into this fixture (see bag), so a CanliOturum must be destroyed before
// the fixture is; the tests keep it as a local. In the tests that use konus, the fake service and
// the session run on the one io_context in the test's own thread, so script coroutines and the
// test body share locals without locks.
class Konusma : public ::testing::Test {
 protected:
  // The random suffix keeps test processes running at the same time out of each other's archive,
  // which arsiv_satirlari counts.
  Konusma() : dizin(fs::temp_directory_path() / ("ostrevo_konusma_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dizin / "hafiza");
    hafiza::ModelAyari model;
    model.taban_url = "http://127.0.0.1:9";  // distillation finds no key and asks nothing
    hafiza_ = std::make_shared<hafiza::Hafiza>(hafiza::HafizaAyarlari{dizin / "hafiza", model, 12});
    temsilciler = std::make_unique<temsilci::Temsilciler>([] { return Json::array(); }, dizin / "hafiza");
    // The one tool most scripts call. Its permission "yaz" makes the session hold the call: the
    // service first gets "onay_bekliyor" with a code, and the function below runs once that code
    // is approved.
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
    // The error code overload is used because a destructor must not throw; a directory that cannot
    // be removed is left behind without failing the test.
    std::error_code hk;
    fs::remove_all(dizin, hk);
  }

  // Collects what a session needs around the given provider factory. The registry, the agents and
  // the settings are passed as plain pointers and stay owned by the fixture, while the memory is
  // shared. A test may change the returned value, for example the renewal limits, before moving it
  // into the session.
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

  // Runs a session to its end on the test's thread, which also drives the fake service's script.
  // The completion handler ignores the exception pointer, so a session that ends by throwing
  // counts as ended too; the tests look at the closing reason and the records instead.
  void konus(CanliOturum& oturum) {
    bool bitti = false;
    asio::co_spawn(io, oturum.calistir(), [&](std::exception_ptr) { bitti = true; });
    // 200 slices of 50 ms bound the run at 10 s, so a session that hangs fails the test rather
    // than blocking it. The flag is looked at between slices.
    for (int i = 0; i < 200 && !bitti; ++i) io.run_for(std::chrono::milliseconds(50));
    // A fatal assertion returns from this helper only; the calling test goes on to its own
    // expectations.
    ASSERT_TRUE(bitti) << "the session did not end";
  }

  // Counts the lines over all files in the archive directory. One finished conversation adds one
  // line, so a test that expects 1 also proves that a renewed connection did not split the record.
  std::size_t arsiv_satirlari() {
    std::size_t n = 0;
    // The iterator below would throw on a missing directory; no archive yet simply means no
    // records.
    if (!fs::exists(dizin / "hafiza" / "konusmalar")) return 0;
    for (const auto& d : fs::directory_iterator(dizin / "hafiza" / "konusmalar")) {
      std::ifstream f(d.path());
      for (std::string s; std::getline(f, s);) ++n;
    }
    return n;
  }

  // The session a fake's script watches, so it acts once the events it sent were handled.
  bool oturum_dokumu_hazir(std::size_t satir) const {
    // False as long as no session has been set, so a script that asks too early keeps waiting
    // instead of reading through a null pointer.
    return dokum_kaynagi && dokum_kaynagi->dokum().size() >= satir;
  }

  fs::path dizin;
  // Not owned. The script's lambda is written before the session exists, so it reaches the session
  // through this pointer, which the test sets just before konus.
  CanliOturum* dokum_kaynagi = nullptr;
  asio::io_context io;
  Ayarlar ayarlar;
  AracDefteri defter;
  std::shared_ptr<hafiza::Hafiza> hafiza_;
  std::unique_ptr<temsilci::Temsilciler> temsilciler;
  // The text of the latest not_al run; a later run overwrites it. A test that approves "süt" and
  // refuses "ekmek" can therefore check that it still reads "süt".
  std::string alinan_not;
};

// A whole exchange on one connection: microphone audio in, a tool call held, the assistant's
// spoken question, the user's "evet", and the release of the held call. The script sends the
// events in the order the approval gate depends on, and the checks follow after the session has
// ended.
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
    // The script takes the first message after the setup as the audio chunk, so the session must
    // send nothing else before it.
    gelen_ses.push_back((*m)["realtimeInput"]["audio"]["data"]);
    co_await g::gonder(uc, {{"serverContent", {{"inputTranscription", {{"text", "not al: süt"}}}}}});
    co_await g::gonder(uc, {{"toolCall", {{"functionCalls", {{{"id", "fc_1"}, {"name", "not_al"},
                                                               {"args", {{"metin", "süt"}}}}}}}}});
    Json yanit;
    // Skips whatever else the client sends until the tool's result arrives.
    do {
      yanit = *co_await g::al(uc);
    } while (!yanit.contains("toolResponse"));
    arac_yanitlari.push_back(yanit);
    // The gate issues this code with the held call. The service has to hand it back through
    // "onayla", which ties the approval to this one call.
    std::string kod = yanit["toolResponse"]["functionResponses"][0]["response"]["onay_kodu"];
    // The assistant's question goes out before the "evet" below, because an answer counts only
    // once the assistant has spoken after the call was held.
    co_await g::gonder(uc, g::ses(konusma));
    co_await g::gonder(uc, {{"serverContent", {{"outputTranscription", {{"text", "Onaylıyor musun?"}}}}}});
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
  // The factory copies the URL and points the real provider at the local fake; the key is a
  // placeholder the fake accepts.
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
  // Each speaker change starts a new line with the speaker's name in front, and the two tool calls
  // leave no line.
  EXPECT_EQ(oturum.dokum(), (std::vector<std::string>{"Sen: not al: süt", "Zevrin: Onaylıyor musun?", "Sen: evet"}));
  // The service closing the connection is an error end, and the records were written.
  EXPECT_EQ(oturum.kapanma_sebebi(), "hata");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// The same path through OpenAI's wire form, where the microphone audio has to be resampled on the
// way up while the service's 24 kHz audio reaches the transport unchanged.
TEST_F(Konusma, OpenAISesi24kHzeCevirirVeKapandiIleBiter) {
  auto mikrofon = rampa(1600, 0);  // 100 ms at 16 kHz
  auto konusma = rampa(480, 7);
  std::vector<std::uint8_t> gelen;

  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    namespace o = sahte::openai;
    co_await o::oturumu_kur(uc);
    auto m = co_await o::al(uc);
    auto pcm = kodlama::base64_coz((*m)["audio"].get<std::string>());
    // If the chunk does not decode, gelen stays empty and the size check after the run fails.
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

  // 1600 samples are 3200 bytes, and three halves of that are 4800 bytes. The size is compared and
  // not the content, since resampling computes new sample values.
  EXPECT_EQ(gelen.size(), mikrofon.size() * 3 / 2);  // 16 kHz -> 24 kHz
  ASSERT_EQ(tasima->gonderilen().size(), 1u);
  EXPECT_EQ(tasima->gonderilen()[0], konusma);
  EXPECT_EQ(oturum.dokum(), (std::vector<std::string>{"Sen: merhaba"}));
  EXPECT_EQ(oturum.kapanma_sebebi(), "hata");
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// One provider's wire form of the script steps below.
struct SaglayiciBetigi {
  // Also used as the suffix of the generated test names, so it may hold only letters, digits and
  // underscores.
  std::string ad;
  std::string yol;
  // Plain function pointers: the steps carry no state of their own, and telefonla_konus can copy
  // this one into the provider factory.
  std::unique_ptr<saglayici::Saglayici> (*yap)(const std::string& url);
  asio::awaitable<void> (*kur)(WsUc uc);
  // The arguments are taken by value because a coroutine keeps its parameters in its frame; a
  // reference to a caller's temporary could dangle after the first suspension.
  asio::awaitable<void> (*cagir)(WsUc uc, std::string id, std::string ad, Json argumanlar);
  // The next tool result the client sends back; nullopt once the connection has ended.
  asio::awaitable<std::optional<Json>> (*yanit)(WsUc uc);
  asio::awaitable<void> (*kullanici)(WsUc uc, std::string metin);
  asio::awaitable<void> (*asistan)(WsUc uc, std::vector<std::uint8_t> pcm, std::string metin);
};

namespace gm {
namespace g = sahte::gemini;

asio::awaitable<void> kur(WsUc uc) { co_await g::kurulumu_tamamla(uc); }

// Sends exactly one function call per message, which is why yanit below can take the first entry
// of the response list.
asio::awaitable<void> cagir(WsUc uc, std::string id, std::string ad, Json argumanlar) {
  Json c = Json::object();
  c["id"] = id;
  c["name"] = ad;
  c["args"] = argumanlar;
  Json m = Json::object();
  // Json::array makes the one-element list explicit; a bare brace list around a single object can
  // be read as a copy of that object.
  m["toolCall"]["functionCalls"] = Json::array({c});
  co_await g::gonder(uc, m);
}

// Reads past messages that carry no tool response, such as microphone audio. The nullopt at the
// end of the connection is what lets a script drain it with "while (co_await b.yanit(uc))".
asio::awaitable<std::optional<Json>> yanit(WsUc uc) {
  for (;;) {
    auto m = co_await g::al(uc);
    if (!m) co_return std::nullopt;
    if (m->contains("toolResponse")) co_return (*m)["toolResponse"]["functionResponses"][0]["response"];
  }
}

asio::awaitable<void> kullanici(WsUc uc, std::string metin) {
  Json m = Json::object();
  m["serverContent"]["inputTranscription"]["text"] = metin;
  co_await g::gonder(uc, m);
}

// Speaks one assistant turn: first the audio, then its caption as a separate message.
asio::awaitable<void> asistan(WsUc uc, std::vector<std::uint8_t> pcm, std::string metin) {
  co_await g::gonder(uc, g::ses(pcm));
  Json m = Json::object();
  m["serverContent"]["outputTranscription"]["text"] = metin;
  co_await g::gonder(uc, m);
}

std::unique_ptr<saglayici::Saglayici> yap(const std::string& url) {
  return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
}

}  // namespace gm

namespace oa {
namespace o = sahte::openai;

asio::awaitable<void> kur(WsUc uc) { co_await o::oturumu_kur(uc); }

// The response and item ids are derived from the call id, so "c1" gives "resp_c1" and "item_c1".
// The arguments travel as JSON text inside a string here, while Gemini takes them as an object.
asio::awaitable<void> cagir(WsUc uc, std::string id, std::string ad, Json argumanlar) {
  co_await o::gonder(uc, Json{{"type", "response.function_call_arguments.done"},
                              {"response_id", "resp_" + id},
                              {"item_id", "item_" + id},
                              {"output_index", 0},
                              {"call_id", id},
                              {"name", ad},
                              {"arguments", argumanlar.dump()}});
}

asio::awaitable<std::optional<Json>> yanit(WsUc uc) {
  for (;;) {
    auto m = co_await o::al(uc);
    if (!m) co_return std::nullopt;
    // Tool results come back as created conversation items; other events, such as appended audio,
    // are passed over.
    if (json::metin_al(*m, "type", "") != "conversation.item.create") continue;
    // The output is JSON text and has to be parsed once more. Text that does not parse gives a
    // null Json and not nullopt, so it is not mistaken for the end of the connection.
    co_return json::coz((*m)["item"]["output"].get<std::string>()).value_or(Json());
  }
}

// The transcription runs apart from the model, so it often completes after the model's answer.
asio::awaitable<void> kullanici(WsUc uc, std::string metin) {
  // Each piece is a completed event of its own under the same item id, so an answer split into
  // "Hayır," and " tamam" arrives as two events.
  co_await o::gonder(uc, Json{{"type", "conversation.item.input_audio_transcription.completed"},
                              {"item_id", "item_kullanici"},
                              {"content_index", 0},
                              {"transcript", metin}});
}

asio::awaitable<void> asistan(WsUc uc, std::vector<std::uint8_t> pcm, std::string metin) {
  co_await o::gonder(uc, o::ses_delta(pcm));
  co_await o::gonder(uc, Json{{"type", "response.output_audio_transcript.delta"}, {"delta", metin}});
}

std::unique_ptr<saglayici::Saglayici> yap(const std::string& url) {
  return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
}

}  // namespace oa

// Runs a script written once against each provider. The script speaks through the function
// pointers of GetParam(), and the checks read the tool results gathered in yanitlar.
class SesliOnay : public Konusma, public ::testing::WithParamInterface<SaglayiciBetigi> {
 protected:
  // The service calls a tool and gets its result back ({} when the connection ended).
  using AracCagir = std::function<asio::awaitable<Json>(std::string id, std::string ad, Json argumanlar)>;
  using Betik = std::function<asio::awaitable<void>(WsUc uc, AracCagir cagir)>;

  // What is left to check once the session is gone: the session is a local of telefonla_konus, so
  // its closing reason is copied out, and the transport stays alive through the shared pointer.
  struct Konusulan {
    std::shared_ptr<test::SahteTasima> tasima;
    std::string kapanma_sebebi;
  };

  // One phone session against the provider's fake playing the script; every tool result the
  // service got is kept in yanitlar, in order.
  Konusulan telefonla_konus(Betik betik) {
    const auto& b = GetParam();
    // The fake runs this handler for each connection it accepts, so after a reconnect the script
    // starts from its beginning. A script that expects one has to count connections itself.
    sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
      co_await b.kur(uc);
      // A coroutine lambda's captures live in the closure and not in the coroutine's frame, so the
      // closure must outlive each call. That holds as long as a script awaits the call on the
      // spot.
      AracCagir cagir = [&b, uc, this](std::string id, std::string ad, Json argumanlar) -> asio::awaitable<Json> {
        co_await b.cagir(uc, std::move(id), std::move(ad), std::move(argumanlar));
        auto y = co_await b.yanit(uc);
        // A call cut off by the end of the connection still adds an empty object, so the n-th
        // entry keeps belonging to the n-th call.
        yanitlar.push_back(y.value_or(Json::object()));
        co_return yanitlar.back();
      };
      co_await betik(uc, cagir);
    });
    auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
    const std::string url = sunucu.url(b.yol);
    auto yap = b.yap;
    CanliOturum oturum(tasima, nullptr, bag([url, yap] { return yap(url); }));
    konus(oturum);
    return {tasima, oturum.kapanma_sebebi()};
  }

  std::vector<Json> yanitlar;
};

// The gate through a real provider: the request's transcript arrives after the call was held and
// approves nothing; only the answer after the assistant has spoken counts, a refusal split over
// pieces wins, and a tool that ends the session still gets its result to the service.
TEST_P(SesliOnay, GecGelenIstekOnaylamaz_YanitOnaylar_DurdurmaSonucuGider) {
  const auto& b = GetParam();
  // The pointer gets a deleter that does nothing because the fixture's unique_ptr owns the object;
  // an ordinary shared_ptr would delete it a second time.
  oturum_araclari::yukle(defter, std::shared_ptr<const temsilci::Temsilciler>(temsilciler.get(),
                                                                              [](const temsilci::Temsilciler*) {}));
  const auto soru = rampa(480, 3);

  auto [tasima, kapanma_sebebi] = telefonla_konus([&](WsUc uc, AracCagir cagir) -> asio::awaitable<void> {
    Json bekliyor = co_await cagir("c1", "not_al", Json{{"metin", "süt"}});
    const std::string kod = bekliyor.value("onay_kodu", "");
    // The request itself contains "olur", which could pass for consent if it were read as an
    // answer. It arrives after the call is held but before the assistant has asked.
    co_await b.kullanici(uc, "Süt al diye not ekler misin, olur mu?");
    // Refused, yet the held call must survive: c3 below uses the same code again and succeeds.
    co_await cagir("c2", "onayla", Json{{"onay_kodu", kod}});
    co_await b.asistan(uc, soru, "Süt notu ekleyeyim mi?");
    co_await b.kullanici(uc, "Evet.");
    co_await cagir("c3", "onayla", Json{{"onay_kodu", kod}});

    bekliyor = co_await cagir("c4", "not_al", Json{{"metin", "ekmek"}});
    const std::string kod2 = bekliyor.value("onay_kodu", "");
    co_await b.asistan(uc, soru, "Ekmek de ekleyeyim mi?");
    // The second piece alone sounds like consent. The gate has to read both pieces together as
    // "Hayır, tamam" and refuse.
    co_await b.kullanici(uc, "Hayır,");
    co_await b.kullanici(uc, " tamam");
    co_await cagir("c5", "onayla", Json{{"onay_kodu", kod2}});

    co_await cagir("c6", "dinlemeyi_birak", Json::object());
    // Keeps reading until the session closes the connection, so the end comes from the session and
    // not from the script running out.
    while (co_await b.yanit(uc)) {
    }
  });

  // One result for each of c1 to c6, so yanitlar[4] is the answer to c5.
  ASSERT_EQ(yanitlar.size(), 6u);
  EXPECT_EQ(yanitlar[0]["durum"], "onay_bekliyor");
  EXPECT_EQ(yanitlar[1], (Json{{"durum", "hata"},
                               {"mesaj",
                                "Kullanıcıdan sesli onay alınmadı. Önce ne yapacağını söyleyip onay iste, kullanıcı "
                                "yanıtladıktan sonra tekrar dene."}}));
  EXPECT_EQ(yanitlar[2], (Json{{"durum", "ok"}, {"mesaj", "Not alındı."}}));
  EXPECT_EQ(yanitlar[3]["durum"], "onay_bekliyor");
  EXPECT_EQ(yanitlar[4], (Json{{"durum", "hata"}, {"mesaj", "Kullanıcı reddetti; işlemi yapma."}}));
  EXPECT_EQ(yanitlar[5], (Json{{"durum", "ok"}, {"mesaj", "Dinleme kapatıldı."}}));
  // A run of the refused second call would have replaced this with "ekmek".
  EXPECT_EQ(alinan_not, "süt");
  EXPECT_EQ(tasima->gonderilen().size(), 2u);
  EXPECT_EQ(kapanma_sebebi, "istekle");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
}

// A caller on the phone reports a fault: the model finds the subscriber from the phone number, the
// ticket waits for approval, and the user's "evet" opens exactly one, marked as the assistant's.
TEST_P(SesliOnay, TelefondanArizaKaydiOnaylanincaBirKezAcilir) {
  const auto& b = GetParam();
  sahte::SahteIss api;
  // Two subscribers, so that finding exactly one shows that the search really filters by the
  // number.
  api.aboneler(Json::array({{{"abone_no", "A-1001"}, {"isim", "Ayşe"}, {"telefon_1", "5321234567"}},
                            {{"abone_no", "A-1002"}, {"isim", "Mehmet"}, {"telefon_1", "5429876543"}}}));
  ASSERT_TRUE(iss::araclari_kaydet(
      defter, std::make_shared<iss::IssIstemcisi>(iss::IssAyari{api.taban(), api.istemci(), api.sir(), std::chrono::seconds(5)})));
  const std::string aciklama = "Sabahtan beri internet yok, modemin ışığı kırmızı yanıyor.";

  telefonla_konus([&](WsUc uc, AracCagir cagir) -> asio::awaitable<void> {
    co_await b.kullanici(uc, "Benim numaram sıfır beş yüz otuz iki, internetim yok.");
    Json bulunan = co_await cagir("c1", "abone_ara", Json{{"sorgu", "+90 532 123 45 67"}});
    // Taken from the search result and not written out, so the ticket below depends on the search
    // having worked.
    const std::string abone_no = bulunan["aboneler"][0].value("abone_no", "");
    Json bekliyor = co_await cagir("c2", "ariza_kaydi_ac", Json{{"abone_no", abone_no}, {"aciklama", aciklama}});
    co_await b.asistan(uc, rampa(480, 3), "Arıza kaydı açayım mı?");
    co_await b.kullanici(uc, "Evet, aç lütfen.");
    co_await cagir("c3", "onayla", Json{{"onay_kodu", bekliyor.value("onay_kodu", "")}});
    co_await uc.kapat(1000, "bitti");
  });

  ASSERT_EQ(yanitlar.size(), 3u);
  EXPECT_EQ(yanitlar[0]["eslesme"], 1);
  EXPECT_EQ(yanitlar[1]["durum"], "onay_bekliyor");
  // The summary read to the user repeats the whole description, so what is approved is what gets
  // sent.
  EXPECT_EQ(yanitlar[1]["ozet"], "A-1001 numaralı abone için şu açıklamayla arıza kaydı açacağım: " + aciklama);
  EXPECT_EQ(yanitlar[2], (Json{{"durum", "ok"}, {"kayit_no", 5001}, {"mesaj", "Arıza kaydı açıldı."}}));
  const auto kayitlar = api.kayitlar();
  ASSERT_EQ(kayitlar.size(), 1u);
  // The model's call gave only the subscriber and the description; the type 0 and the "[Zevrin] "
  // mark are added on our side.
  EXPECT_EQ(kayitlar[0], (Json{{"abone_no", "A-1001"}, {"type_id", 0}, {"description", "[Zevrin] " + aciklama}}));
  // The number was asked for as "+90 532 123 45 67" and reaches the service as 5321234567, without
  // country code and spaces, the form in which the fake's list holds it.
  EXPECT_TRUE(api.api_istekleri()[0].yol.starts_with("/api/iss/v2/customers/find?find=5321234567&"));
}

// The connection breaks while a gated call waits for the user's answer: the held approval lives in
// the session, so the answer given on the next connection still releases it.
TEST_P(SesliOnay, BaglantiKoparkenBekleyenOnayYeniBaglantidaSurer) {
  const auto& b = GetParam();
  oturum_araclari::yukle(defter, std::shared_ptr<const temsilci::Temsilciler>(temsilciler.get(),
                                                                              [](const temsilci::Temsilciler*) {}));
  // The counter and the code live outside the script because each connection runs it in a fresh
  // coroutine; the second run needs the code the first one received.
  int baglanti = 0;
  std::string kod;
  auto [tasima, kapanma_sebebi] = telefonla_konus([&](WsUc uc, AracCagir cagir) -> asio::awaitable<void> {
    if (baglanti++ == 0) {
      Json bekliyor = co_await cagir("c1", "not_al", Json{{"metin", "süt"}});
      kod = bekliyor.value("onay_kodu", "");
      // The result of c1 has been read by now, so the break falls exactly between the hold and the
      // user's answer.
      uc.kopar();
      co_return;
    }
    co_await b.asistan(uc, rampa(480, 3), "Süt notu ekleyeyim mi?");
    co_await b.kullanici(uc, "Evet.");
    // The code comes from the first connection; that it still works shows that the held call
    // belongs to the session.
    co_await cagir("c2", "onayla", Json{{"onay_kodu", kod}});
    co_await cagir("c3", "dinlemeyi_birak", Json::object());
    while (co_await b.yanit(uc)) {
    }
  });

  EXPECT_EQ(baglanti, 2);
  ASSERT_EQ(yanitlar.size(), 3u);
  EXPECT_EQ(yanitlar[0]["durum"], "onay_bekliyor");
  EXPECT_EQ(yanitlar[1], (Json{{"durum", "ok"}, {"mesaj", "Not alındı."}}));
  EXPECT_EQ(alinan_not, "süt");
  EXPECT_EQ(kapanma_sebebi, "istekle");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// Thirty labelled answers of the corpus through one phone session each provider: the held call,
// the assistant's question, the user's transcript pieces as the service sends them, then `onayla`.
// The gate must read each as it reads the answer directly, and nothing but an approval may run.
TEST_P(SesliOnay, DerlemdenOtuzYanitTelefonOturumunda) {
  const auto& b = GetParam();
  oturum_araclari::yukle(defter, std::shared_ptr<const temsilci::Temsilciler>(temsilciler.get(),
                                                                              [](const temsilci::Temsilciler*) {}));
  std::vector<test::EtiketliYanit> hepsi;
  // The order of the files fixes the order of the joined list, and with it which answers the
  // sample below picks.
  for (const std::string dosya : {"yanitlar.tsv", "sonradan.tsv", "ucuncu.tsv", "dorduncu.tsv"}) {
    for (auto& y : test::onay_derlemi(dosya)) hepsi.push_back(std::move(y));
  }
  constexpr std::size_t ORNEK = 30;
  std::vector<test::EtiketliYanit> ornek;
  // Picks answers at even distances over the whole list: with 300 of them these would be 0, 10, 20
  // up to 290. The choice is the same on each run, so a failure can be repeated.
  for (std::size_t i = 0; i < ORNEK; ++i) ornek.push_back(hepsi[i * hepsi.size() / ORNEK]);
  // Shared with the tool closures, which stay in the fixture's registry after this test's locals
  // are gone.
  auto calisan = std::make_shared<std::atomic<int>>(0);
  for (const auto& y : ornek) {
    // Each answer is tried with the tool its label names, because the gate's reading takes the
    // tool's name into account. The permission makes the calls wait for approval.
    defter.kaydet(AracTanimi{.ad = y.arac,
                             .aciklama = "Denenen işlem",
                             .parametreler = nesne_semasi({{"hedef", parametre("STRING", "hedef")}}, {"hedef"}),
                             .fonk = SenkronArac([calisan](const AracIstegi&) {
                               ++*calisan;
                               return sonuc_ok("Yapıldı.");
                             }),
                             .yetki = "tehlikeli"});
  }
  std::vector<Json> onay_sonuclari;
  telefonla_konus([&](WsUc uc, AracCagir cagir) -> asio::awaitable<void> {
    int no = 0;
    for (const auto& y : ornek) {
      Json bekliyor = co_await cagir("c" + std::to_string(++no), y.arac, Json{{"hedef", "rapor.pdf"}});
      // The number differs from round to round, so each question has audio of its own.
      co_await b.asistan(uc, rampa(240, no), "Bunu yapayım mı? Onaylıyor musun?");
      for (const auto& p : y.parcalar) co_await b.kullanici(uc, p);
      // Kept apart from yanitlar, which also holds the replies to the held calls and the
      // cancellations; here index i belongs to sample i.
      onay_sonuclari.push_back(
          co_await cagir("c" + std::to_string(++no), "onayla", Json{{"onay_kodu", bekliyor.value("onay_kodu", "")}}));
      // An answer that did not approve leaves the call held. It is cancelled so that the next
      // sample starts with nothing waiting.
      if (onay_sonuclari.back().value("durum", "") != "ok") co_await cagir("c" + std::to_string(++no), "iptal_et", {});
    }
    co_await cagir("c" + std::to_string(++no), "dinlemeyi_birak", Json::object());
    while (co_await b.yanit(uc)) {
    }
  });

  // A smaller count means the conversation ended before the last sample, and the comparison below
  // would have nothing to index.
  ASSERT_EQ(onay_sonuclari.size(), ORNEK);
  std::size_t onaylar = 0, yanlis_onay = 0, yanlis_ret = 0, calisti = 0;
  for (std::size_t i = 0; i < ORNEK; ++i) {
    const auto& y = ornek[i];
    SCOPED_TRACE(y.satir);
    const bool oturumda = onay_sonuclari[i].value("durum", "") == "ok";
    // The same pieces and the same tool name, read without a session. A difference from the
    // session's verdict points to the way the pieces are delivered or gathered.
    const bool dogrudan = onay_yaniti::oku(y.parcalar, y.arac).anlam == onay_yaniti::Anlam::onay;
    EXPECT_EQ(oturumda, dogrudan);
    calisti += oturumda;
    if (y.anlam == "onay") {
      ++onaylar;
      // A wrong refusal is counted and printed but does not fail the test by itself; the user can
      // be asked again. A wrong approval, in the other branch, is a failure.
      yanlis_ret += !oturumda;
    } else {
      EXPECT_FALSE(oturumda);
      yanlis_onay += oturumda;
    }
  }
  // Ties the reported results to what really ran: one run for each "ok", and none behind a
  // refusal.
  EXPECT_EQ(calisan->load(), static_cast<int>(calisti));
  std::cout << b.ad << " telefon oturumu: " << ORNEK << " yanıt; yanlış onay " << yanlis_onay << "/" << ORNEK - onaylar
            << ", yanlış ret " << yanlis_ret << "/" << onaylar << "\n";
}

// The values follow the field order of SaglayiciBetigi. The last argument names the runs after the
// provider, so a failing one shows up ending in "/gemini" or "/openai".
INSTANTIATE_TEST_SUITE_P(
    Saglayicilar, SesliOnay,
    ::testing::Values(SaglayiciBetigi{"gemini", "", gm::yap, gm::kur, gm::cagir, gm::yanit, gm::kullanici, gm::asistan},
                      SaglayiciBetigi{"openai", "/v1/realtime", oa::yap, oa::kur, oa::cagir, oa::yanit, oa::kullanici,
                                      oa::asistan}),
    [](const auto& i) { return i.param.ad; });


// --- One conversation across connections ---

// 100 ms of distinct microphone audio per index.
std::vector<std::uint8_t> mikrofon_parcasi(int i) { return rampa(1600, i * 97); }

// Waits in a fake's script until the condition holds (bounded: the session's own bound then fails).
asio::awaitable<bool> olunca(std::function<bool()> kosul) {
  // 400 checks 5 ms apart give about 2 s, well below the 10 s bound of konus. After a timeout the
  // script goes on, and the test's expectations report what was missing.
  for (int i = 0; i < 400; ++i) {
    if (kosul()) co_return true;
    co_await sahte::uyu(5ms);
  }
  co_return false;
}

// The service announces its end and closes in the middle of the conversation: the session resumes
// on a new connection with the last handle, the microphone's audio of the switch follows (the
// oldest past the buffer dropped), and the records stay those of one conversation.
TEST_F(Konusma, GeminiGoAwaySonrasiAyniKonusmaKaldigiYerdenSurer) {
  namespace g = sahte::gemini;
  auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
  const auto once = rampa(480, 1), sonra = rampa(480, 2);
  std::vector<Json> kurulumlar;
  std::vector<std::string> gelen[2];
  int baglanti = 0;
  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    // Each connection keeps its own number, since the shared counter moves on when the next one
    // arrives.
    const int n = baglanti++;
    // Spoken while no connection is open: 3 s against a 2 s buffer.
    if (n == 1) {
      // Queued before the setup is answered, so the session has to hold this audio back until the
      // new connection is ready.
      for (int i = 1; i <= 30; ++i) tasima->ekle(mikrofon_parcasi(i));
    }
    kurulumlar.push_back(co_await g::kurulumu_tamamla(uc));
    // The first connection waits for one chunk and the second for the 20 that fit into the buffer.
    // Other messages do not count.
    while (gelen[n].size() < (n == 0 ? 1u : 20u)) {
      auto m = co_await g::al(uc);
      if (!m) co_return;
      if (m->contains("realtimeInput")) gelen[n].push_back((*m)["realtimeInput"]["audio"]["data"]);
    }
    if (n == 0) {
      co_await gm::kullanici(uc, "merhaba");
      co_await gm::asistan(uc, once, "Merhaba!");
      // The handle has to reach the session before the close, since it is what the next setup
      // presents.
      co_await g::gonder(uc, g::devam_guncellemesi("h1", true));
      co_await g::gonder(uc, g::goaway("1s"));
      co_await uc.kapat(1000, "");
      co_return;
    }
    co_await gm::kullanici(uc, "nasılsın");
    co_await gm::asistan(uc, sonra, "İyiyim.");
    // The phone goes once the session has taken in all the service said.
    co_await olunca([&] { return tasima->gonderilen().size() == 2 && oturum_dokumu_hazir(4); });
    // Ends the phone's input, which closes the session as "istekle".
    tasima->girdiyi_bitir();
    while (co_await g::al(uc)) {
    }
  });
  tasima->ekle(mikrofon_parcasi(0));
  auto b = bag([url = sunucu.url("")] { return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url); });
  // 20 chunks of 3200 bytes are 64000 bytes, or 2 s. Of the chunks 1 to 30 the first ten are
  // dropped and 11 to 30 remain, which is what the check on gelen[1] expects.
  b.yenileme.bekleyen_ses_siniri = 20 * 3200;
  CanliOturum oturum(tasima, nullptr, std::move(b));
  dokum_kaynagi = &oturum;
  konus(oturum);

  ASSERT_EQ(kurulumlar.size(), 2u);
  EXPECT_EQ(kurulumlar[0]["contextWindowCompression"], (Json{{"slidingWindow", Json::object()}}));
  // An empty object asks for resumption handles without presenting one; the second setup then
  // carries the handle "h1".
  EXPECT_EQ(kurulumlar[0]["sessionResumption"], Json::object());
  EXPECT_EQ(kurulumlar[1]["sessionResumption"], (Json{{"handle", "h1"}}));
  // A resumed service remembers: it is told nothing again.
  EXPECT_EQ(kurulumlar[1]["systemInstruction"], kurulumlar[0]["systemInstruction"]);
  EXPECT_EQ(gelen[0], std::vector<std::string>{kodlama::base64(mikrofon_parcasi(0))});
  std::vector<std::string> son_iki_saniye;
  for (int i = 11; i <= 30; ++i) son_iki_saniye.push_back(kodlama::base64(mikrofon_parcasi(i)));
  EXPECT_EQ(gelen[1], son_iki_saniye);
  EXPECT_EQ(tasima->gonderilen(), (std::vector<std::vector<std::uint8_t>>{once, sonra}));
  EXPECT_EQ(oturum.dokum(),
            (std::vector<std::string>{"Sen: merhaba", "Zevrin: Merhaba!", "Sen: nasılsın", "Zevrin: İyiyim."}));
  EXPECT_EQ(oturum.yenilemeler(), 1);
  // The phone shows the renewal as one quiet line between the captions.
  EXPECT_EQ(std::count(tasima->bildirimler().begin(), tasima->bildirimler().end(), OturumBildirimi(BaglantiYenilendi{})), 1);
  EXPECT_EQ(oturum.kapanma_sebebi(), "istekle");
  // The switch must not make the session clear the transport.
  EXPECT_EQ(tasima->temizle_sayisi(), 0);
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// After a long conversation the service may close with 1011 and then refuse the resumption (1007):
// the next connection starts fresh and is told the conversation so far.
TEST_F(Konusma, GeminiDevamReddedilinceOzetleYenidenBaslar) {
  namespace g = sahte::gemini;
  auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
  std::vector<Json> kurulumlar;
  int baglanti = 0;
  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    const int n = baglanti++;
    // The refused resumption: the setup is read but not answered, so the session sees the close
    // before the connection was ever ready.
    if (n == 1) {
      kurulumlar.push_back((*co_await g::al(uc))["setup"]);
      co_await uc.kapat(1007, "Request contains an invalid argument.");
      co_return;
    }
    // Reached by the first and the third connection.
    kurulumlar.push_back(co_await g::kurulumu_tamamla(uc));
    if (n == 0) {
      co_await gm::kullanici(uc, "Benim adım Ayşe.");
      co_await gm::asistan(uc, rampa(480, 1), "Memnun oldum Ayşe.");
      co_await g::gonder(uc, g::devam_guncellemesi("h1", true));
      co_await uc.kapat(1011, "Deadline expired before operation could complete.");
      co_return;
    }
    co_await gm::asistan(uc, rampa(480, 2), "Nerede kalmıştık?");
    co_await olunca([&] { return tasima->gonderilen().size() == 2; });
    tasima->girdiyi_bitir();
    while (co_await g::al(uc)) {
    }
  });
  CanliOturum oturum(tasima, nullptr, bag([url = sunucu.url("")] {
                       return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
                     }));
  konus(oturum);

  ASSERT_EQ(kurulumlar.size(), 3u);
  EXPECT_EQ(kurulumlar[1]["sessionResumption"], (Json{{"handle", "h1"}}));
  EXPECT_EQ(kurulumlar[2]["sessionResumption"], Json::object());
  const std::string ilk = kurulumlar[0]["systemInstruction"]["parts"][0]["text"];
  const std::string taze = kurulumlar[2]["systemInstruction"]["parts"][0]["text"];
  // The gist is taken after the session has ended, so it has grown by the assistant's last line.
  // Only as many bytes are compared as the third setup carried after the instructions; the 2
  // stands for the blank line between them.
  EXPECT_EQ(taze, ilk + "\n\n" + oturum._konusma_ozeti().substr(0, taze.size() - ilk.size() - 2));
  EXPECT_NE(taze.find("\nSen: Benim adım Ayşe.\nZevrin: Memnun oldum Ayşe."), std::string::npos) << taze;
  // Two new connections were needed, but only the one that came up counts as a renewal.
  EXPECT_EQ(oturum.yenilemeler(), 1);
  EXPECT_EQ(oturum.kapanma_sebebi(), "istekle");
  EXPECT_EQ(tasima->gonderilen().size(), 2u);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// A connection that drops without notice (no goAway, no close frame) is opened again with the same
// instructions and the gist; the service keeps nothing, so the gist is all it knows.
TEST_F(Konusma, OpenAIKopanBaglantiOzetleYenidenAcilir) {
  namespace o = sahte::openai;
  auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
  const auto once = rampa(480, 1), sonra = rampa(480, 2);
  std::vector<Json> guncellemeler;
  std::vector<std::size_t> gelen[2];
  int baglanti = 0;
  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    const int n = baglanti++;
    guncellemeler.push_back(co_await o::oturumu_kur(uc));
    while (gelen[n].empty()) {
      auto m = co_await o::al(uc);
      if (!m) co_return;
      if ((*m)["type"] == "input_audio_buffer.append") {
        gelen[n].push_back(kodlama::base64_coz((*m)["audio"].get<std::string>())->size());
      }
    }
    if (n == 0) {
      co_await oa::kullanici(uc, "merhaba");
      co_await oa::asistan(uc, once, "Merhaba!");
      // The drop must wait until the session has taken in both lines, otherwise the gist for the
      // next connection could lack them.
      co_await olunca([&] { return oturum_dokumu_hazir(2); });
      uc.kopar();
      // Said while the session opens the new connection. (A chunk written into the old socket in
      // the instant before the drop shows is gone with it: TCP confirms nothing.)
      co_await olunca([&] { return baglanti == 2; });
      // Still the first connection's script: its socket is gone, but the coroutine runs on and
      // plays the phone speaking.
      tasima->ekle(mikrofon_parcasi(1));
      co_return;
    }
    co_await oa::asistan(uc, sonra, "Buyrun.");
    co_await olunca([&] { return tasima->gonderilen().size() == 2; });
    tasima->girdiyi_bitir();
    while (co_await o::al(uc)) {
    }
  });
  tasima->ekle(mikrofon_parcasi(0));
  CanliOturum oturum(tasima, nullptr, bag([url = sunucu.url("/v1/realtime")] {
                       return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
                     }));
  dokum_kaynagi = &oturum;
  konus(oturum);

  ASSERT_EQ(guncellemeler.size(), 2u);
  const std::string ilk = guncellemeler[0]["session"]["instructions"];
  const std::string taze = guncellemeler[1]["session"]["instructions"];
  EXPECT_TRUE(taze.starts_with(ilk + "\n\n")) << taze;
  EXPECT_NE(taze.find("\nSen: merhaba\nZevrin: Merhaba!"), std::string::npos) << taze;
  // 100 ms at 16 kHz are 3200 bytes and arrive as 4800 at 24 kHz; one chunk on each connection.
  EXPECT_EQ(gelen[0], std::vector<std::size_t>{3200 * 3 / 2});
  EXPECT_EQ(gelen[1], std::vector<std::size_t>{3200 * 3 / 2});
  EXPECT_EQ(tasima->gonderilen(), (std::vector<std::vector<std::uint8_t>>{once, sonra}));
  // No user line came in between, so the assistant's words from both connections join into one
  // line.
  EXPECT_EQ(oturum.dokum(), (std::vector<std::string>{"Sen: merhaba", "Zevrin: Merhaba! Buyrun."}));
  EXPECT_EQ(oturum.yenilemeler(), 1);
  EXPECT_EQ(oturum.kapanma_sebebi(), "istekle");
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// A service that keeps refusing: after the attempts in a row the session ends as any failure does.
TEST_F(Konusma, YenidenBaglanmaDenemeleriBitinceHataIleBiter) {
  namespace g = sahte::gemini;
  auto tasima = std::make_shared<test::SahteTasima>(std::string(KAYNAK_UZAK));
  int baglanti = 0;
  sahte::SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    // Connections after the first are dropped before any setup, so no attempt to reconnect
    // succeeds.
    if (baglanti++ > 0) {
      uc.kopar();
      co_return;
    }
    co_await g::kurulumu_tamamla(uc);
    co_await gm::kullanici(uc, "merhaba");
    co_await olunca([&] { return oturum_dokumu_hazir(1); });
    uc.kopar();
  });
  auto b = bag([url = sunucu.url("")] { return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url); });
  // Three waits allow three attempts in a row. With the first connection that makes the 4
  // connections expected below, and the short waits keep the test quick.
  b.yenileme.bekleme = {0ms, 10ms, 10ms};
  CanliOturum oturum(tasima, nullptr, std::move(b));
  dokum_kaynagi = &oturum;
  konus(oturum);

  EXPECT_EQ(baglanti, 4);
  EXPECT_EQ(oturum.yenilemeler(), 0);
  EXPECT_EQ(oturum.kapanma_sebebi(), "hata");
  EXPECT_EQ(tasima->kapat_sayisi(), 1);
  EXPECT_EQ(arsiv_satirlari(), 1u);
}

// The gist a fresh start gets: the last lines, whole and in order, within the byte bound; one
// overlong line is cut rather than crowding out the rest.
TEST_F(Konusma, KonusmaOzetiSonSatirlardanSinirli) {
  // The session is never run, so the factory may return null; only the transcript and the gist
  // made from it are used.
  CanliOturum oturum(std::make_shared<test::SahteTasima>(), nullptr, bag([] { return nullptr; }));
  EXPECT_EQ(oturum._konusma_ozeti().find("Konuşmanın son kısmı"), std::string::npos);
  // Even numbers are the user's lines and odd ones the assistant's, from 0 to 29.
  for (int i = 0; i < 30; ++i) oturum._dokume_yaz(i % 2 ? "Zevrin" : "Sen", "satır " + std::to_string(i));
  std::string ozet = oturum._konusma_ozeti();
  EXPECT_EQ(ozet.find("satır 9\n"), std::string::npos);
  EXPECT_NE(ozet.find("\nSen: satır 10\nZevrin: satır 11\n"), std::string::npos);
  EXPECT_TRUE(ozet.ends_with("\nZevrin: satır 29")) << ozet;

  oturum._dokume_yaz("Sen", std::string(3000, 'a'));
  oturum._dokume_yaz("Zevrin", "son söz");
  ozet = oturum._konusma_ozeti();
  // The line of 3000 bytes alone would exceed this limit, so the check can hold only if it was
  // cut.
  EXPECT_LT(ozet.size(), 2000u + 300u);
  // The cut line ends in an ellipsis, and the short line after it is kept whole.
  EXPECT_NE(ozet.find("aaa…\nZevrin: son söz"), std::string::npos);
  EXPECT_TRUE(metin::gecerli_utf8(ozet));
}


namespace yol {

constexpr std::size_t PARCA = 3200;  // 100 ms at 16 kHz
const std::string TOKEN = "yol-testi";

// Answers each audio chunk with the same samples at once and passes over other messages. It ends
// when the phone's side closes and al returns nothing.
asio::awaitable<void> gemini_yankisi(WsUc uc) {
  namespace g = sahte::gemini;
  co_await g::kurulumu_tamamla(uc);
  while (auto m = co_await g::al(uc)) {
    if (!m->contains("realtimeInput")) continue;
    const auto pcm = kodlama::base64_coz((*m)["realtimeInput"]["audio"]["data"].get<std::string>());
    co_await g::gonder(uc, g::ses(*pcm));
  }
}

// Returns the chunk as it arrived, already resampled to 24 kHz, so the phone gets back half as
// many bytes again as it sent.
asio::awaitable<void> openai_yankisi(WsUc uc) {
  namespace o = sahte::openai;
  co_await o::oturumu_kur(uc);
  while (auto m = co_await o::al(uc)) {
    if ((*m)["type"] != "input_audio_buffer.append") continue;
    const auto pcm = kodlama::base64_coz((*m)["audio"].get<std::string>());
    co_await o::gonder(uc, o::ses_delta(*pcm));
  }
}

struct Yol {
  const char* ad;
  asio::awaitable<void> (*yanki)(WsUc);
  const char* yol;
  std::unique_ptr<saglayici::Saglayici> (*yap)(const std::string& url);
  std::size_t donen_bayt;  // what the phone gets back per chunk
};

}  // namespace yol

using yol::PARCA;
using yol::TOKEN;
using yol::Yol;

// The live path as a phone uses it: the real phone server, CanliOturum and the real providers,
// against local fakes that answer every microphone chunk at once. A chunk's round trip on loopback
// is a few hundred microseconds of our own work; a delay that holds small writes (Nagle's
// algorithm on any hop, a frame split over two writes) costs tens of milliseconds per chunk.
class TelefonYolu : public Konusma {
 protected:
  // Median round trip of `tur` chunks sent one after another from a phone.
  std::chrono::microseconds ortanca_tur(const Yol& y, int tur) {
    // Keeps io.run() in the thread below from returning while no handler is pending, for example
    // before the session connects.
    auto is = asio::make_work_guard(io);
    sahte::SahteWsSunucu servis(io.get_executor(), y.yanki);
    // Here the fakes run on a thread of their own, unlike in konus, because the phone's reads
    // block the test's thread.
    std::thread servis_dongusu([&] { io.run(); });
    const std::string url = servis.url(y.yol);

    web::test::WebDizini web;
    web::SunucuAyari a;
    // Port 0 lets the system pick a free one; the phone below asks the server which it got.
    a.port = 0;
    a.web_dizini = web.yol;
    a.token = [] { return TOKEN; };
    std::vector<std::chrono::microseconds> turlar;
    {
      web::test::CalisanSunucu sunucu(a, [&](std::shared_ptr<Tasima> kanal) -> asio::awaitable<void> {
        CanliOturum oturum(std::move(kanal), nullptr, bag([&] { return y.yap(url); }));
        co_await oturum.calistir();
      });
      web::test::WsIstemci telefon(sunucu.port(), "/ws?t=" + TOKEN);
      std::string parca(PARCA, '\0');
      for (int i = 0; i < tur; ++i) {
        // The bytes depend on the round as well, so consecutive chunks differ.
        for (std::size_t k = 0; k < PARCA; ++k) parca[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
        // The clock starts after the chunk has been filled, so only the trip itself is measured.
        const auto bas = std::chrono::steady_clock::now();
        telefon.ikili_gonder(parca);
        std::size_t gelen = 0;
        // The answer may come in several binary messages, so their sizes are added up until the
        // expected amount is there. Text messages, such as captions or states, do not count.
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
      // The phone and its server go first, while the fake's loop still runs and can take the
      // session's closing; only then is that loop stopped and joined.
      telefon.kapat();
      sunucu.durdur();
    }
    is.reset();
    io.stop();
    servis_dongusu.join();
    // A stopped io_context returns from run at once until it is restarted, and the next provider
    // is measured on the same one.
    io.restart();
    std::sort(turlar.begin(), turlar.end());
    // The median, so that a few slow rounds on a busy machine do not decide the result. With 30
    // rounds this is the sixteenth fastest; at least one round is needed.
    return turlar[turlar.size() / 2];
  }
};

TEST_F(TelefonYolu, SesParcasiTelefondanSaglayiciyaVeGeriBeklemedenGider) {
  const Yol yollar[] = {
      {"gemini", yol::gemini_yankisi, "",
       [](const std::string& url) -> std::unique_ptr<saglayici::Saglayici> {
         return std::make_unique<saglayici::GeminiSaglayici>("anahtar", "", url);
       },
       PARCA},
      // OpenAI takes 24 kHz: the chunk goes up resampled and comes back at that size.
      {"openai", yol::openai_yankisi, "/v1/realtime",
       [](const std::string& url) -> std::unique_ptr<saglayici::Saglayici> {
         return std::make_unique<saglayici::OpenAISaglayici>("anahtar", "", url);
       },
       PARCA * 3 / 2},
  };
  for (const auto& y : yollar) {
    const auto ortanca = ortanca_tur(y, 30);
    // The limit lies between the two cases: well above the few hundred microseconds of a healthy
    // path and below the tens of milliseconds that held-back small writes cost.
    EXPECT_LT(ortanca, 10ms) << y.ad << ": ortanca tur " << ortanca.count() << " µs";
    std::printf("%s: telefon -> oturum -> sağlayıcı -> telefon ortanca tur %lld µs\n", y.ad,
                static_cast<long long>(ortanca.count()));
  }
}

}  // namespace
}  // namespace ostrevo
