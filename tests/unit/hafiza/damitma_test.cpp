/*
 * Checks the coroutines that send a finished conversation to a language model and take back facts,
 * a summary with topics, or embedding vectors. A local fake HTTP server gives prepared answers and
 * keeps the requests, so both the prompt sent and the handling of each answer can be examined.
 * Facts leave through a callback, which the fixture replaces with a recorder. Failures must never
 * reach the caller: they give an empty or zero result and a line in the log. The last test shows
 * that the event loop goes on with other work while an answer is awaited.
 */
#include "app/hafiza/damitma.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <mutex>

#include "app/ortak/havuz.h"
#include "app/ortak/metin.h"
#include "tests/fakes/sahte_hafiza.h"
#include "tests/unit/hafiza/test_yardimci.h"

namespace ostrevo::hafiza {
namespace {

namespace asio = boost::asio;
using sahte::Yanit;
using sahte::yanit;
using test::calistir;

const char* const URET = "/v1beta/models/gemini-flash-latest:generateContent";
const char* const GOMME = "/v1beta/models/gemini-embedding-001:batchEmbedContents";

// A transcript of n lines of 60 characters.
std::vector<std::string> dokum(int n) {
  std::vector<std::string> d;
  for (int i = 0; i < n; ++i) d.push_back("Sen: " + std::string(55, static_cast<char>('a' + i % 26)));
  return d;
}

struct DamitmaTest : ::testing::Test {
  // Must come before model, which takes the server's base address when it is initialized.
  sahte::SahteHttp gemini;
  ModelAyari model{gemini.taban(), "anahtar"};

  std::mutex kilit;
  std::vector<std::pair<std::string, std::string>> eklenenler;
  // Stands in for the memory: it records each fact and category and refuses only the text
  // "reddet". The lock keeps the list whole if a call arrives on another thread.
  BilgiEkle ekle = [this](const std::string& b, const std::string& k) {
    std::lock_guard l(kilit);
    eklenenler.emplace_back(b, k);
    return BellekSonucu{b != "reddet", "x"};
  };

  // Sets the text of the model's answer. It serves every later request to the same path until
  // another answer is set, which lets one test make two calls on it.
  void cevap(const std::string& metin) { gemini.yanitla("POST", URET, yanit(200, sahte::gemini_metin_yaniti(metin))); }
  std::vector<std::string> istemler() {
    std::vector<std::string> s;
    for (const auto& i : gemini.istekler()) s.push_back(sahte::gemini_istem(i.govde));
    return s;
  }
};

TEST_F(DamitmaTest, KisaDokumIstekYapmaz) {
  // Short transcripts are not worth a model call. The result is the same zero as when nothing was
  // learned, so the test also checks that no request went out.
  EXPECT_EQ(calistir(dokumden_ogren(model, ekle, {"Sen: merhaba", "  ", "Zevrin: Merhaba, nasılsın?"})), 0);
  EXPECT_TRUE(calistir(ozet_uret(model, {"Sen: kısa"})).ozet.empty());
  EXPECT_TRUE(gemini.istekler().empty());
}

TEST_F(DamitmaTest, IstekBicimiVeSon12000Karakter) {
  cevap(R"({"bilgiler": []})");
  std::vector<std::string> uzun;
  // The 300 lines make about 18,800 characters, well over the limit of 12,000, and end in
  // non-ASCII letters, so that a limit counted in bytes would be noticed.
  for (int i = 0; i < 300; ++i) uzun.push_back("Sen: satır " + std::to_string(i) + " " + std::string(40, 'x') + " ğüşiöç");
  {
    test::GunlukYakala gunluk;
    EXPECT_EQ(calistir(dokumden_ogren(model, ekle, uzun)), 0);
    EXPECT_EQ(gunluk.metin(), "");  // an empty list is no failure
  }
  const auto istekler = gemini.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].basliklar.at("x-goog-api-key"), "anahtar");
  const Json govde = Json::parse(istekler[0].govde);
  EXPECT_EQ(govde["generationConfig"], (Json{{"responseMimeType", "application/json"}}));
  std::string metin;
  // Joins the lines with a line feed between them but none at the end. The prompt then holds the
  // last 12,000 characters, so it is the oldest talk that is lost.
  for (const auto& s : uzun) metin += (metin.empty() ? "" : "\n") + s;
  EXPECT_EQ(sahte::gemini_istem(istekler[0].govde),
            std::string(DAMITMA_TALIMATI) + "\n---\n" + metin::son(metin, 12000));
  EXPECT_NE(std::string(DAMITMA_TALIMATI).find("\n\nYalnızca şu biçimde JSON döndür:\n{\"bilgiler\": "),
            std::string::npos);

  cevap(R"({"ozet": "x", "konular": []})");
  calistir(ozet_uret(model, dokum(3)));
  EXPECT_EQ(istemler().back(), std::string(OZET_TALIMATI) + "\n---\n" + dokum_metni(dokum(3)));
}

TEST_F(DamitmaTest, DamitmaSinirlari) {
  // Only the first 15 of the 20 facts are looked at. Item 2 is a plain string and is skipped,
  // which leaves 14 calls; item 5 is refused by the callback, which leaves the 13 reported.
  Json bilgiler = Json::array();
  for (int i = 0; i < 20; ++i) bilgiler.push_back({{"kategori", "tercih"}, {"bilgi", "bilgi " + std::to_string(i)}});
  bilgiler[2] = "düz metin";
  bilgiler[3] = {{"bilgi", "kategorisiz"}};
  bilgiler[4] = {{"kategori", "is"}};
  bilgiler[5] = {{"bilgi", "reddet"}};
  cevap(Json{{"bilgiler", bilgiler}}.dump());
  test::GunlukYakala gunluk;
  EXPECT_EQ(calistir(dokumden_ogren(model, ekle, dokum(3))), 13);
  ASSERT_EQ(eklenenler.size(), 14u);  // the first 15 minus the plain string
  // With item 2 gone, position 2 holds item 3, which has no category and gets "diger". Item 4 has
  // no text and is passed on as an empty string, so judging the text is left to the callback.
  EXPECT_EQ(eklenenler[2], (std::pair<std::string, std::string>{"kategorisiz", "diger"}));
  EXPECT_EQ(eklenenler[3], (std::pair<std::string, std::string>{"", "is"}));
  EXPECT_EQ(eklenenler.back().first, "bilgi 14");
  EXPECT_NE(gunluk.metin().find("Konuşmadan 13 yeni bilgi öğrenildi."), std::string::npos);
}

TEST_F(DamitmaTest, BasarisizlikUyariVerirSifirDoner) {
  // An answer can fail at three depths: its text is not JSON, it is JSON but not an object, or the
  // server reports an error. All three must end the same way, and each case gets its own log
  // capture.
  struct Durum {
    Yanit y;
    const char* ad;
  } durumlar[] = {
      {yanit(200, sahte::gemini_metin_yaniti("bu json değil")), "JSON değil"},
      {yanit(200, sahte::gemini_metin_yaniti(R"([{"bilgi": "x"}])")), "nesne değil"},
      {yanit(500, R"({"error": {"code": 500, "message": "iç hata"}})"), "hata durumu"},
  };
  for (const auto& d : durumlar) {
    gemini.yanitla("POST", URET, d.y);
    test::GunlukYakala gunluk;
    EXPECT_EQ(calistir(dokumden_ogren(model, ekle, dokum(3))), 0) << d.ad;
    EXPECT_EQ(calistir(ozet_uret(model, dokum(3))).konular.size(), 0u) << d.ad;
    EXPECT_NE(gunluk.metin().find("Konuşmadan öğrenilemedi: "), std::string::npos) << d.ad;
    EXPECT_NE(gunluk.metin().find("Oturum özeti üretilemedi: "), std::string::npos) << d.ad;
  }
  EXPECT_TRUE(eklenenler.empty());

  // Without a key the request fails the same way.
  ModelAyari anahtarsiz{gemini.taban(), ""};
  test::GunlukYakala gunluk;
  EXPECT_EQ(calistir(dokumden_ogren(anahtarsiz, ekle, dokum(3))), 0);
  EXPECT_NE(gunluk.metin().find("Konuşmadan öğrenilemedi: "), std::string::npos);
}

TEST_F(DamitmaTest, OzetSinirlari) {
  Json konular = Json::array();
  // Of eight topics the first six are kept, each cut to 60 characters. The number at position 1 is
  // turned into text and still takes a place, so the sixth topic is the row of f and not g.
  for (int i = 0; i < 8; ++i) konular.push_back(std::string(70, static_cast<char>('a' + i)));
  konular[1] = 42;
  std::string ozet;
  // Each letter takes two bytes, so the limit of 2000 is shown to count characters.
  for (int i = 0; i < 2500; ++i) ozet += "ö";
  cevap(Json{{"ozet", ozet}, {"konular", konular}}.dump());
  const Ozet o = calistir(ozet_uret(model, dokum(2)));
  EXPECT_EQ(o.ozet, metin::bas(ozet, 2000));
  ASSERT_EQ(o.konular.size(), 6u);
  EXPECT_EQ(o.konular[0], std::string(60, 'a'));
  EXPECT_EQ(o.konular[1], "42");
  EXPECT_EQ(o.konular[5], std::string(60, 'f'));

  cevap("");  // an empty answer is an empty object
  const Ozet bos = calistir(ozet_uret(model, dokum(2)));
  EXPECT_TRUE(bos.ozet.empty() && bos.konular.empty());
}

TEST_F(DamitmaTest, Gomme) {
  gemini.yanitla("POST", GOMME, yanit(200, sahte::gemini_gomme_yaniti({{0.5, 1}, {-2}})));
  // The results stand in the order of the texts, one for each, and may differ in length. Blanks
  // around a text are removed before it is sent.
  auto v = calistir(gomme_uret(model, {" birinci ", "ikinci"}));
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0], (Vektor{0.5, 1}));
  EXPECT_EQ(v[1], (Vektor{-2}));
  const Json govde = Json::parse(gemini.istekler().at(0).govde);
  EXPECT_EQ(govde["requests"][0]["content"]["parts"][0]["text"], "birinci");

  // No key: one empty entry per text at once, no request.
  ModelAyari anahtarsiz{gemini.taban(), ""};
  auto bos = calistir(gomme_uret(anahtarsiz, {"a", "b", "c"}));
  EXPECT_EQ(bos, std::vector<std::optional<Vektor>>(3));
  EXPECT_EQ(gemini.istekler().size(), 1u);

  // A failure, or an answer with the wrong number of vectors, gives empty entries.
  for (const auto& y : {yanit(500, "{}"), yanit(200, sahte::gemini_gomme_yaniti({{1}}))}) {
    gemini.yanitla("POST", GOMME, y);
    test::GunlukYakala gunluk;
    // In the second case one vector arrives for two texts. It cannot be known which text it
    // belongs to, so the whole batch comes back empty instead of being paired by position.
    EXPECT_EQ(calistir(gomme_uret(model, {"a", "b"})), std::vector<std::optional<Vektor>>(2));
    EXPECT_NE(gunluk.metin().find("Gömme üretilemedi: "), std::string::npos);
  }
}

// Adds one to the counter every 20 ms, for about two seconds at most. A negative value, looked at
// before each wait, tells it to stop.
asio::awaitable<void> say(int& tik) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (int i = 0; i < 100 && tik >= 0; ++i) {
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(asio::use_awaitable);
    ++tik;
  }
}

asio::awaitable<std::string> sayarken_ozet(ModelAyari model, int& tik) {
  // Runs the counter on the same executor as the model call, so it can only advance while that
  // call is suspended.
  asio::co_spawn(co_await asio::this_coro::executor, say(tik), HataGunlugu{"sayac"});
  Ozet o = co_await ozet_uret(model, dokum(2));
  // The count is read before the next line overwrites it with the stop signal. That value lies so
  // far below zero that one last tick cannot bring it back.
  const int o_an = tik;
  tik = -1000;
  co_return o.ozet + " " + std::to_string(o_an > 5);
}

// The model call waits on the worker pool: the loop keeps serving other work meanwhile.
TEST_F(DamitmaTest, BeklerkenOlayDongusuCalisir) {
  // The answer is held back for 400 ms, time for nearly twenty ticks of 20 ms. More than five are
  // asked for, which leaves room for a slow machine.
  gemini.yanitla("POST", URET, yanit(200, sahte::gemini_metin_yaniti(R"({"ozet": "tamam", "konular": []})"),
                                     std::chrono::milliseconds(400)));
  int tik = 0;
  EXPECT_EQ(calistir(sayarken_ozet(model, tik)), "tamam 1");
}

}  // namespace
}  // namespace ostrevo::hafiza
