// A held session's connection over scripted WebSockets: what the session reads and sends while
// its phone is away, what the phone gets when it is back, and when the input ends for good. And
// the keys a page resumes with.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>

#include "app/ortak/kosul.h"
#include "app/web/tutulan_baglanti.h"
#include "app/web/tutulan_oturumlar.h"

namespace ostrevo::web {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Bayt = std::vector<std::uint8_t>;

// A phone's WebSocket whose incoming messages the test hands in; reads wait for them.
struct SahteWs : WsBaglantisi {
  std::deque<WsMesaji> gelecek;
  std::optional<bool> bitti;  // set: after the queue, the input ends (true: dropped)
  Kosul yeni;
  std::vector<std::string> metinler;
  std::size_t ikili = 0;
  std::vector<WsKapanis> kapatmalar;
  bool koparildi = false;

  void ver(WsMesaji m) {
    gelecek.push_back(std::move(m));
    yeni.uyandir();
  }
  void bitir(bool koptu) {
    bitti = koptu;
    yeni.uyandir();
  }
  asio::awaitable<WsMesaji> oku() override {
    while (gelecek.empty() && !bitti && !koparildi) co_await yeni.bekle();
    if (gelecek.empty()) {
      WsMesaji m;
      m.koptu = koparildi || *bitti;
      co_return m;
    }
    auto m = std::move(gelecek.front());
    gelecek.pop_front();
    co_return m;
  }
  // Like a real connection: once it has ended, nothing goes out.
  bool acik() const { return !koparildi && !bitti; }
  asio::awaitable<bool> ikili_gonder(Bayt) override {
    if (acik()) ++ikili;
    co_return acik();
  }
  asio::awaitable<bool> metin_gonder(std::string m) override {
    if (acik()) metinler.push_back(std::move(m));
    co_return acik();
  }
  asio::awaitable<void> kapat(WsKapanis k) override {
    kapatmalar.push_back(std::move(k));
    co_return;
  }
  void kopar() override {
    koparildi = true;
    yeni.uyandir();
  }
};

WsMesaji ikili(std::string s) { return {WsMesaji::Tur::ikili, Bayt(s.begin(), s.end()), false}; }

// A held connection with its first phone and a session reading from it. The loop outlives the
// timers inside the objects (declared first); the reader is run to its end before they go.
struct Kurulum {
  asio::io_context io;
  std::shared_ptr<TutulanBaglanti> t = std::make_shared<TutulanBaglanti>(300ms);
  std::shared_ptr<SahteWs> ws1 = std::make_shared<SahteWs>();
  std::shared_ptr<SahteWs> ws2 = std::make_shared<SahteWs>();
  // What the session read, in order; "SON" once its input ended.
  std::vector<std::string> okunan;

  Kurulum() {
    calistir(t->bagla(ws1, "ilk-1"));
    asio::co_spawn(io, okuyucu(), asio::detached);
    gec(5ms);
  }

  ~Kurulum() {
    t->birak();
    ws1->bitir(false);
    ws2->bitir(false);
    gec(20ms);
  }

  asio::awaitable<void> okuyucu() {
    for (;;) {
      auto m = co_await t->oku();
      if (m.tur == WsMesaji::Tur::bitti) break;
      okunan.emplace_back(m.veri.begin(), m.veri.end());
    }
    okunan.emplace_back("SON");
  }

  template <typename T>
  T calistir(asio::awaitable<T> a) {
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    io.restart();
    for (int i = 0; i < 1000 && f.wait_for(0s) != std::future_status::ready; ++i) io.run_one_for(10ms);
    return f.get();
  }
  void gec(std::chrono::milliseconds sure) {
    io.restart();
    io.run_for(sure);
  }
};

struct TutulanTest : ::testing::Test, Kurulum {};

TEST_F(TutulanTest, KopanTelefonDonunceOturumSururKacanMetinlerSiraylaSesAtilir) {
  ws1->ver(ikili("a"));
  ws1->bitir(true);
  gec(20ms);
  EXPECT_EQ(okunan, std::vector<std::string>{"a"});
  EXPECT_TRUE(t->tutuluyor());

  // Away: audio is dropped, text kept, and the session's channel stays usable.
  EXPECT_TRUE(calistir(t->ikili_gonder(Bayt{1, 2})));
  EXPECT_TRUE(calistir(t->metin_gonder("m1")));
  EXPECT_TRUE(calistir(t->ikili_gonder(Bayt{3})));
  EXPECT_TRUE(calistir(t->metin_gonder("m2")));
  EXPECT_EQ(t->atilan_parca(), 2u);
  EXPECT_EQ(ws1->ikili, 0u);

  calistir(t->bagla(ws2, "ilk-2"));
  EXPECT_EQ(ws2->metinler, (std::vector<std::string>{"ilk-2", "m1", "m2"}));
  EXPECT_FALSE(t->tutuluyor());
  ws2->ver(ikili("b"));
  gec(20ms);
  EXPECT_EQ(okunan, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(calistir(t->ikili_gonder(Bayt{4})));
  EXPECT_EQ(ws2->ikili, 1u);
}

// A phone that comes back before the server saw it go: the old connection is dropped and what it
// still delivers is not read.
TEST_F(TutulanTest, GeriDonenTelefonEskiBaglantiyiKoparir) {
  calistir(t->bagla(ws2, "ilk-2"));
  EXPECT_TRUE(ws1->koparildi);
  ws1->ver(ikili("eski"));
  ws2->ver(ikili("yeni"));
  gec(20ms);
  EXPECT_EQ(okunan, std::vector<std::string>{"yeni"});
}

TEST_F(TutulanTest, GidenlerSiniriAsincaEnEskilerAtilir) {
  ws1->bitir(true);
  gec(10ms);
  for (std::size_t i = 0; i < TutulanBaglanti::AZAMI_KACAN + 10; ++i) calistir(t->metin_gonder(std::to_string(i)));
  calistir(t->bagla(ws2, "ilk"));
  ASSERT_EQ(ws2->metinler.size(), TutulanBaglanti::AZAMI_KACAN + 1);
  EXPECT_EQ(ws2->metinler[1], "10");
  EXPECT_EQ(ws2->metinler.back(), std::to_string(TutulanBaglanti::AZAMI_KACAN + 9));
}

// How the input ends: a goodbye ends it at once, a drop after the hold, the server stopping at
// once. Afterwards nothing is kept and the session's sends fail.
TEST(TutulanBaglantiTest, GirdininBittigiDurumlar) {
  struct Durum {
    const char* ad;
    std::function<void(Kurulum&)> yap;
    std::chrono::milliseconds en_az, en_cok;
  };
  const Durum durumlar[] = {
      {"veda", [](Kurulum& x) { x.ws1->bitir(false); }, 0ms, 100ms},
      {"süre doldu", [](Kurulum& x) { x.ws1->bitir(true); }, 300ms, 600ms},
      {"sunucu duruyor",
       [](Kurulum& x) {
         x.ws1->bitir(true);
         x.gec(10ms);
         x.t->birak();
       },
       0ms, 100ms},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Kurulum x;
    auto bas = std::chrono::steady_clock::now();
    d.yap(x);
    while (x.okunan.empty() && std::chrono::steady_clock::now() - bas < 2s) x.gec(5ms);
    auto sure = std::chrono::steady_clock::now() - bas;
    EXPECT_EQ(x.okunan, std::vector<std::string>{"SON"});
    EXPECT_GE(sure, d.en_az);
    EXPECT_LE(sure, d.en_cok);
    EXPECT_FALSE(x.t->acik());
    EXPECT_FALSE(x.calistir(x.t->metin_gonder("geç")));
  }
}

TEST_F(TutulanTest, OturumKapatinceTelefonaKapanisGiderTerkBeklemesiIptaleKadarSurer) {
  calistir(t->kapat(WsKapanis{1000, "dinleme_bitti"}));
  ASSERT_EQ(ws1->kapatmalar.size(), 1u);
  EXPECT_EQ(ws1->kapatmalar[0].neden, "dinleme_bitti");
  EXPECT_FALSE(calistir(t->ikili_gonder(Bayt{1})));
  // A session that closed by itself is never cancelled by the wait for its phone.
  bool dondu = false;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    co_await t->terk_bekle(10ms);
    dondu = true;
  }, [](std::exception_ptr) {});
  gec(100ms);
  EXPECT_FALSE(dondu);
}

TEST(TutulanOturumlarTest, AnahtarTekKullanimlikVeOturumaOzel) {
  TutulanOturumlar kayit;
  auto a = std::make_shared<TutulanBaglanti>(1s);
  auto b = std::make_shared<TutulanBaglanti>(1s);
  auto ka = kayit.ekle(a);
  auto kb = kayit.ekle(b);
  EXPECT_GE(ka.size(), 32u);
  EXPECT_NE(ka, kb);

  auto d = kayit.devral(ka);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->baglanti, a);
  EXPECT_NE(d->anahtar, ka);
  EXPECT_FALSE(kayit.devral(ka)) << "kullanılmış anahtar yeniden geçti";
  EXPECT_EQ(kayit.devral(d->anahtar)->baglanti, a);

  for (std::string kotu : {std::string(), std::string("x"), kb.substr(0, kb.size() - 1), kb + "x"}) {
    EXPECT_FALSE(kayit.devral(kotu)) << kotu;
  }
  b->birak();  // it only ends a hold: b is still open
  auto db = kayit.devral(kb);
  ASSERT_TRUE(db);
  kayit.sil(b.get());
  EXPECT_EQ(kayit.sayi(), 1u);
  EXPECT_FALSE(kayit.devral(db->anahtar)) << "biten oturumun anahtarı geçti";
}

}  // namespace
}  // namespace ostrevo::web
