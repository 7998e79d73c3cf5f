// WebSesKanali over a scripted connection: which messages reach the session, what it sends, and
// how it behaves once closed or after a failed send.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <deque>

#include "app/ortak/json.h"
#include "app/web/web_ses_kanali.h"

namespace ostrevo::web {
namespace {

namespace asio = boost::asio;
using Bayt = std::vector<std::uint8_t>;

struct SahteWs : WsBaglantisi {
  std::deque<WsMesaji> gelecek;  // after these: bitti
  std::vector<std::pair<bool, std::string>> gonderilen;  // (binary, content)
  // While set, both senders return false and record nothing. A test can clear it again to tell a
  // channel that stays silent by itself from one whose sends still fail.
  bool gonderim_basarisiz = false;
  std::vector<WsKapanis> kapatmalar;

  asio::awaitable<WsMesaji> oku() override {
    // An exhausted script gives a default message on every further read, so reading past the end
    // reports the end of input instead of blocking.
    if (gelecek.empty()) co_return WsMesaji{};
    auto m = std::move(gelecek.front());
    gelecek.pop_front();
    co_return m;
  }
  asio::awaitable<bool> ikili_gonder(Bayt veri) override {
    if (gonderim_basarisiz) co_return false;
    gonderilen.emplace_back(true, std::string(veri.begin(), veri.end()));
    co_return true;
  }
  asio::awaitable<bool> metin_gonder(std::string metin) override {
    if (gonderim_basarisiz) co_return false;
    gonderilen.emplace_back(false, std::move(metin));
    co_return true;
  }
  asio::awaitable<void> kapat(WsKapanis k) override {
    // Repeated closes are all kept, so a test can check the first code or the exact count.
    kapatmalar.push_back(std::move(k));
    co_return;
  }
};

WsMesaji ikili(std::string s) { return {WsMesaji::Tur::ikili, Bayt(s.begin(), s.end())}; }
WsMesaji metin(std::string s) { return {WsMesaji::Tur::metin, Bayt(s.begin(), s.end())}; }

// Runs one coroutine on an io_context of its own. run_for returns as soon as the work is done, not
// after the full five seconds, and get() rethrows what the coroutine threw. State that spans calls
// therefore lives in the channel or the fake, not in the context.
template <typename T>
T calistir(asio::awaitable<T> a) {
  asio::io_context io;
  auto f = asio::co_spawn(io, std::move(a), asio::use_future);
  io.run_for(std::chrono::seconds(5));
  return f.get();
}

struct KanalTest : ::testing::Test {
  // Declared before kanal because members are initialised in this order and kanal is built from
  // ws. The test keeps its own pointer to fill the script and inspect the sends.
  std::shared_ptr<SahteWs> ws = std::make_shared<SahteWs>();
  WebSesKanali kanal{ws};

  std::optional<Bayt> al() { return calistir(kanal.al()); }
  void gonder(std::string s) { calistir(kanal.gonder(Bayt(s.begin(), s.end()))); }
  void temizle() { calistir(kanal.temizle()); }
  void kapat() { calistir(kanal.kapat()); }
};

TEST_F(KanalTest, KaynakUzak) { EXPECT_EQ(kanal.kaynak(), "uzak"); }

// The first al() passes over "merhaba" to reach "ab", the second passes over two texts to reach
// "cd". The fourth call checks that the end is lasting.
TEST_F(KanalTest, MetinMesajlariAtlanirIkiliParcaOlurSonraGirdiBiter) {
  ws->gelecek = {metin("merhaba"), ikili("ab"), metin("x"), metin("y"), ikili("cd")};
  EXPECT_EQ(al(), Bayt({'a', 'b'}));
  EXPECT_EQ(al(), Bayt({'c', 'd'}));
  EXPECT_EQ(al(), std::nullopt);
  EXPECT_EQ(al(), std::nullopt);
}

TEST_F(KanalTest, SayfaninPingineMetinPongIleYanitVerilirBaskaMetneYanitYok) {
  // A single al() consumes all seven messages. Only the first and the sixth get a reply: an extra
  // field does not matter, but another type, plain text, an array or a different key does.
  ws->gelecek = {metin(R"({"type":"ping"})"), metin(R"({"type": "pong"})"), metin("ping"),
                 metin(R"(["ping"])"),       metin(R"({"tip":"ping"})"),   metin(R"({"type":"ping","n":1})"),
                 ikili("ab")};
  EXPECT_EQ(al(), Bayt({'a', 'b'}));
  ASSERT_EQ(ws->gonderilen.size(), 2u);
  for (auto& [ikili_mi, icerik] : ws->gonderilen) {
    EXPECT_FALSE(ikili_mi);
    auto j = json::coz(icerik);
    ASSERT_TRUE(j);
    EXPECT_EQ(*j, Json({{"type", "pong"}}));
  }
}

TEST_F(KanalTest, PongGonderilemezseGirdiBiter) {
  // The chunk queued behind the ping must not come out: a failed pong ends the input rather than
  // being skipped.
  ws->gelecek = {metin(R"({"type":"ping"})"), ikili("ab")};
  ws->gonderim_basarisiz = true;
  EXPECT_EQ(al(), std::nullopt);
  EXPECT_TRUE(kanal.kapali());
}

TEST_F(KanalTest, GonderBirIkiliMesajBosParcaHicbirSey) {
  gonder("");
  gonder("ses");
  ASSERT_EQ(ws->gonderilen.size(), 1u);
  EXPECT_TRUE(ws->gonderilen[0].first);
  EXPECT_EQ(ws->gonderilen[0].second, "ses");
}

TEST_F(KanalTest, TemizleTekAnahtarliClearNesnesiGonderir) {
  temizle();
  ASSERT_EQ(ws->gonderilen.size(), 1u);
  EXPECT_FALSE(ws->gonderilen[0].first);
  auto j = json::coz(ws->gonderilen[0].second);
  ASSERT_TRUE(j);
  EXPECT_EQ(*j, Json({{"type", "clear"}}));
}

// Each notice of the session is one text message of the documented form, in order with the audio;
// the approval code has no field to travel in.
TEST_F(KanalTest, BildirimlerSesleAyniSiradaMetinMesajiOlurKapaninca_Susar) {
  using D = IslemDurumu::Durum;
  // The rows also fix the edge cases: 119.7 seconds left is sent as 119, not rounded to 120;
  // decided operations carry no ozet or kalan_sn; a tool without a text of its own shows its name
  // with spaces for underscores; an empty activity means "bitti".
  const std::vector<std::pair<OturumBildirimi, Json>> durumlar = {
      {Altyazi{true, "Sen", "merhaba"}, {{"type", "altyazi"}, {"kim", "kullanici"}, {"ad", "Sen"}, {"metin", "merhaba"}}},
      {Altyazi{false, "Zevrin", "Günaydın!"},
       {{"type", "altyazi"}, {"kim", "asistan"}, {"ad", "Zevrin"}, {"metin", "Günaydın!"}}},
      {IslemDurumu{.durum = D::bekliyor, .no = 3, .ozet = "ariza_kaydi_ac(abone_no=42)", .kalan_sn = 119.7},
       {{"type", "islem"}, {"no", 3}, {"durum", "bekliyor"}, {"ozet", "ariza_kaydi_ac(abone_no=42)"}, {"kalan_sn", 119}}},
      {IslemDurumu{.durum = D::onaylandi, .no = 3}, {{"type", "islem"}, {"no", 3}, {"durum", "onaylandi"}}},
      {IslemDurumu{.durum = D::reddedildi, .no = 4}, {{"type", "islem"}, {"no", 4}, {"durum", "reddedildi"}}},
      {IslemDurumu{.durum = D::suresi_doldu, .no = 5}, {{"type", "islem"}, {"no", 5}, {"durum", "suresi_doldu"}}},
      {AracEtkinligi{"takvim_gunluk"}, {{"type", "arac"}, {"durum", "calisiyor"}, {"metin", "Takvime bakılıyor…"}}},
      {AracEtkinligi{"yeni_bir_arac"}, {{"type", "arac"}, {"durum", "calisiyor"}, {"metin", "Çalışıyor: yeni bir arac…"}}},
      {AracEtkinligi{}, {{"type", "arac"}, {"durum", "bitti"}}},
      {TemsilciDegisti{"Bora"}, {{"type", "temsilci"}, {"ad", "Bora"}}},
      {BaglantiYenilendi{}, {{"type", "yenilendi"}}},
      {OturumHatasi{"API anahtarı geçersiz", true}, {{"type", "hata"}, {"metin", "API anahtarı geçersiz"}, {"kalici", true}}},
  };
  // The two chunks bracket the notices, so notice i is expected at index i + 1, and the twelve
  // rows make fourteen messages.
  gonder("önce");
  for (const auto& [bildirim, beklenen] : durumlar) calistir(kanal.bildir(bildirim));
  gonder("sonra");
  ASSERT_EQ(ws->gonderilen.size(), durumlar.size() + 2);
  EXPECT_EQ(ws->gonderilen.front(), (std::pair<bool, std::string>{true, "önce"}));
  EXPECT_EQ(ws->gonderilen.back(), (std::pair<bool, std::string>{true, "sonra"}));
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const auto& [ikili_mi, icerik] = ws->gonderilen[i + 1];
    EXPECT_FALSE(ikili_mi);
    // The parse result is compared without being dereferenced, so text that is not JSON fails the
    // check instead of crashing the test.
    EXPECT_EQ(json::coz(icerik), durumlar[i].second) << icerik;
  }

  kapat();
  calistir(kanal.bildir(BaglantiYenilendi{}));
  EXPECT_EQ(ws->gonderilen.size(), durumlar.size() + 2);
}

TEST_F(KanalTest, BasarisizGonderimdenSonraKanalSessizVeGirdiBitmis) {
  ws->gelecek = {ikili("ab")};
  ws->gonderim_basarisiz = true;
  gonder("ses");
  EXPECT_TRUE(kanal.kapali());
  // Sending would work again from here, so the empty list shows that the channel remembers the
  // failure. The queued "ab" is not delivered either.
  ws->gonderim_basarisiz = false;
  gonder("ses");
  temizle();
  EXPECT_TRUE(ws->gonderilen.empty());
  EXPECT_EQ(al(), std::nullopt);
}

TEST_F(KanalTest, KapattiktanSonraHerIslemBosVeIkinciKapatmaZararsiz) {
  ws->gelecek = {ikili("ab")};
  kapat();
  kapat();
  // Only the first close is pinned; whether the second call reaches the connection is left open.
  ASSERT_FALSE(ws->kapatmalar.empty());
  EXPECT_EQ(ws->kapatmalar[0].kod, 1000);
  gonder("ses");
  temizle();
  EXPECT_TRUE(ws->gonderilen.empty());
  EXPECT_EQ(al(), std::nullopt);
}

TEST_F(KanalTest, BitirNedeniKapanisKodunaVeGerekcesineCevirir) {
  struct Durum {
    KapanisNedeni neden;
    std::uint16_t kod;
    std::string gerekce;
  };
  for (const auto& d : {Durum{KapanisNedeni::istekle, 1000, "dinleme_bitti"},
                        Durum{KapanisNedeni::temsilci_degisti, 1000, "temsilci_degisti"},
                        Durum{KapanisNedeni::hata, 1011, "hata"},
                        Durum{KapanisNedeni::kalici_hata, 1011, "kalici_hata"}}) {
    // Each row needs a fresh connection and channel, because bitir leaves the channel closed.
    auto ws2 = std::make_shared<SahteWs>();
    WebSesKanali k{ws2};
    calistir(k.bitir(d.neden));
    EXPECT_TRUE(k.kapali());
    ASSERT_EQ(ws2->kapatmalar.size(), 1u);
    EXPECT_EQ(ws2->kapatmalar[0].kod, d.kod);
    EXPECT_EQ(ws2->kapatmalar[0].neden, d.gerekce);
  }
}

}  // namespace
}  // namespace ostrevo::web
