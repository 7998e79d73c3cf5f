/*
 * Runs Baglanti, a WebSocket client, against a scripted fake server on the same io_context and
 * checks messages, closing, limits, keep-alive, opening failures and TLS. A server script and the
 * client coroutine pass results to each other through captured locals, which needs no locking
 * because calistir runs both on one thread. calistir stops the io_context as soon as the client
 * coroutine ends. A test that needs something from the server after that point has to wait for it
 * inside the coroutine, usually with bekle_ki.
 */
#include "app/saglayici/ws_baglanti.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <set>

#include "app/ortak/havuz.h"
#include "app/ortak/soket.h"
#include "tests/fakes/kotu_cerceveler.h"
#include "tests/fakes/sahte_ws.h"
#include "tests/unit/saglayici/yardimci.h"

namespace ostrevo::ws {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using sahte::SahteWsSunucu;
using sahte::uyu;
using sahte::WsUc;
using test::bekle_ki;
using test::calistir;

// A peer that neither reads nor answers for a long while.
sahte::WsBetik sessiz_es() {
  // The sleep outlasts the limits of the tests that use this script (150 ms for a pong, 200 ms for
  // the opening), so the script does not end the connection before the client has acted.
  return [](WsUc) -> asio::awaitable<void> { co_await uyu(5s); };
}

// Base options for the tests, which then change single fields. Two seconds is far below the 20 s
// default bound of calistir, so a stuck opening shows up as its own error.
Secenekler hizli() {
  Secenekler s;
  s.acilis_suresi = 2s;
  return s;
}

TEST(WsBaglanti, MetinVeIkiliCercevelerBasliklarVeTemizKapanis) {
  asio::io_context io;
  std::optional<std::pair<int, std::string>> istemci_kapanisi;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    while (auto m = co_await uc.al()) co_await uc.gonder("yankı:" + m->veri, m->metin);
    // Reached once al() comes back empty, so the client's close has been noted by then.
    istemci_kapanisi = uc.istemci_kapanisi();
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.basliklar = {{"x-goog-api-key", "gizli-anahtar"}};
    auto b = co_await Baglanti::ac(sunucu.url("/ws/yol?model=m"), s);
    EXPECT_TRUE(b.acik());
    co_await b.gonder("merhaba");
    // The explicit length is needed because the bytes start with a NUL: built from a plain C
    // string, the message would be empty. The false marks it as binary, which the echo has to
    // preserve.
    co_await b.gonder(std::string("\x00\x01\xff", 3), false);
    auto m1 = co_await b.al();
    auto m2 = co_await b.al();
    EXPECT_EQ(m1->veri, "yankı:merhaba");
    EXPECT_TRUE(m1->metin);
    EXPECT_EQ(m2->veri, "yankı:" + std::string("\x00\x01\xff", 3));
    EXPECT_FALSE(m2->metin);
    co_await b.kapat();
    EXPECT_FALSE(b.acik());
    // A send after closing must raise an error, so that the caller does not take the message for
    // sent.
    EXPECT_THROW(co_await b.gonder("geç"), BaglantiHatasi);
    // Our side is done once the server has ended TCP; the server notes the close a moment later.
    co_await bekle_ki([&] { return istemci_kapanisi.has_value(); });
  });
  const auto istekler = sunucu.istekler();
  ASSERT_EQ(istekler.size(), 1u);
  EXPECT_EQ(istekler[0].hedef, "/ws/yol?model=m");
  EXPECT_EQ(istekler[0].basliklar.at("x-goog-api-key"), "gizli-anahtar");
  ASSERT_TRUE(istemci_kapanisi);
  // 1000 is the WebSocket code for a normal closure.
  EXPECT_EQ(istemci_kapanisi->first, 1000);
}

TEST(WsBaglanti, SunucununKapanisKoduVeSebebiOnceMesajlarTeslimEdilir) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [](WsUc uc) -> asio::awaitable<void> {
    // Message and close go out back to back, so the client may hold both before its first al().
    // The message still has to come out first.
    co_await uc.gonder("son söz");
    co_await uc.kapat(1008, "GoAway sonrası kapatmadı");
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto b = co_await Baglanti::ac(sunucu.url(), hizli());
    auto m = co_await b.al();
    CO_ASSERT_TRUE(m);
    EXPECT_EQ(m->veri, "son söz");
    EXPECT_FALSE(co_await b.al());
    EXPECT_FALSE(co_await b.al());  // stays ended
    // The lines below dereference kapanis(), so an empty one must end the coroutine here.
    CO_ASSERT_TRUE(b.kapanis());
    EXPECT_EQ(b.kapanis()->kod, 1008);
    EXPECT_EQ(b.kapanis()->sebep, "GoAway sonrası kapatmadı");
    EXPECT_FALSE(b.acik());
    co_await b.kapat();  // harmless after the end
  });
}

TEST(WsBaglanti, KopanBaglantiHataVerir) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [](WsUc uc) -> asio::awaitable<void> {
    co_await uc.gonder("bir");
    // The connection ends without a close frame. The client therefore has no code to report: the
    // error carries 0 and kapanis() stays empty.
    uc.kopar();
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto b = co_await Baglanti::ac(sunucu.url(), hizli());
    EXPECT_EQ((co_await b.al())->veri, "bir");
    try {
      co_await b.al();
      // Needed because a normal return from al() would otherwise let the test pass without any
      // error having been checked.
      ADD_FAILURE() << "hata bekleniyordu";
    } catch (const BaglantiHatasi& e) {
      EXPECT_EQ(e.kod, 0);
      EXPECT_NE(std::string(e.what()).find("koptu"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(b.kapanis());
  });
}

TEST(WsBaglanti, EnBuyukMesajSiniri) {
  asio::io_context io;
  std::optional<std::pair<int, std::string>> istemci_kapanisi;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    // One message exactly at the limit of 1000 and one a single byte above it, which shows that
    // the limit itself is still allowed.
    co_await uc.gonder(std::string(1000, 'a'));
    co_await uc.gonder(std::string(1001, 'b'), false);
    while (co_await uc.al()) {
    }
    istemci_kapanisi = uc.istemci_kapanisi();
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.en_buyuk_mesaj = 1000;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    EXPECT_EQ((co_await b.al())->veri.size(), 1000u);
    try {
      co_await b.al();
      ADD_FAILURE() << "sınır aşımı bekleniyordu";
    } catch (const BaglantiHatasi& e) {
      EXPECT_EQ(e.kod, 1009);
    }
    // Keeps the io_context running long enough for the server to read the close frame. Without the
    // pause the coroutine would end here and istemci_kapanisi could still be empty.
    co_await uyu(50ms);
  });
  ASSERT_TRUE(istemci_kapanisi);
  EXPECT_EQ(istemci_kapanisi->first, 1009);
}

// Two tasks send big messages at once while keep-alive pings go out too: every message must
// arrive whole, and each task's messages in its order.
TEST(WsBaglanti, EsZamanliGonderimlerCerceveleriKaristirmaz) {
  asio::io_context io;
  std::vector<std::string> gelenler;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    while (auto m = co_await uc.al()) gelenler.push_back(std::move(m->veri));
  });
  constexpr int ADET = 150;
  // 150 messages of 49152 bytes are about 7 MB per task, so writes are likely to be still under
  // way when another send or a ping comes up.
  constexpr std::size_t BOY = 48 * 1024;
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    // A very short interval, so that many pings fall due while the big messages are being written.
    s.ping_araligi = 2ms;
    s.pong_suresi = 2s;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    // The captured copy of b sends on the same connection. The captures live in the lambda object
    // and not in the coroutine frames, so gonderici must stay alive until both tasks are done.
    auto gonderici = [b](char harf) mutable -> asio::awaitable<void> {
      for (int i = 0; i < ADET; ++i) {
        std::string m(BOY, harf);
        const auto no = std::to_string(i);
        // Overwrites the start without changing the length: for i = 12, "12:" replaces three
        // letters and 49149 are left.
        m.replace(0, no.size() + 1, no + ":");
        // Task B sends binary and task A text, so the two kinds of message are mixed as well.
        co_await b.gonder(std::move(m), harf == 'B');
      }
    };
    auto a = gonderici('A');
    auto c = gonderici('B');
    co_await (std::move(a) && std::move(c));
    // The close follows the last message on the same stream, so the server has read all messages
    // before it sees the close.
    co_await b.kapat();
  }, 60s);
  ASSERT_EQ(gelenler.size(), 2u * ADET);
  std::map<char, int> sonraki{{'A', 0}, {'B', 0}};
  for (const auto& m : gelenler) {
    ASSERT_EQ(m.size(), BOY);
    // The number prefix takes up at most four characters, so the last character is the sender's
    // letter.
    const char harf = m.back();
    const auto iki_nokta = m.find(':');
    ASSERT_NE(iki_nokta, std::string::npos);
    // One counter per sender: the two tasks may interleave in any way, but the numbers within a
    // task must run 0, 1, 2 and so on.
    EXPECT_EQ(std::stoi(m.substr(0, iki_nokta)), sonraki[harf]++);
    // A byte other than the sender's letter after the colon would mean that two messages got
    // mixed.
    EXPECT_EQ(m.find_first_not_of(harf, iki_nokta + 1), std::string::npos);
  }
}

TEST(WsBaglanti, PongGelmezseBaglantiKesilir) {
  asio::io_context io;
  sahte::WsSunucuAyari ayar;
  ayar.okumayi_ertele = true;  // never reads: pings stay unanswered
  SahteWsSunucu sunucu(io.get_executor(), sessiz_es(), ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.ping_araligi = 50ms;
    s.pong_suresi = 150ms;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    const auto bas = std::chrono::steady_clock::now();
    try {
      co_await b.al();
      ADD_FAILURE() << "canlı tutma hatası bekleniyordu";
    } catch (const BaglantiHatasi& e) {
      EXPECT_NE(std::string(e.what()).find("pong"), std::string::npos) << e.what();
    }
    const auto gecen = std::chrono::steady_clock::now() - bas;
    // The first ping is due after 50 ms and its pong may take 150 ms, so the failure is expected
    // at about 200 ms. The bound leaves 10 ms for timer inaccuracy.
    EXPECT_GE(gecen, 190ms);
    EXPECT_LT(gecen, 2s);
  });
}

TEST(WsBaglanti, GecikenAmaSuresindeGelenPongBaglantiyiKorur) {
  asio::io_context io;
  sahte::WsSunucuAyari ayar;
  ayar.okumayi_ertele = true;
  std::vector<std::string> gelenler;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    co_await uyu(130ms);  // the first ping (at 50 ms) gets its pong 80 ms late
    while (auto m = co_await uc.al()) {
      gelenler.push_back(m->veri);
      co_await uc.gonder("tamam");
    }
  }, ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.ping_araligi = 50ms;
    s.pong_suresi = 150ms;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    // Long enough for the late pong and several further rounds. Had the late pong not counted, the
    // connection would have been gone at about 200 ms.
    co_await uyu(500ms);
    EXPECT_TRUE(b.acik());
    co_await b.gonder("hâlâ burada");
    EXPECT_EQ((co_await b.al())->veri, "tamam");
    co_await b.kapat();
  });
  // The pings answered meanwhile do not show up as messages in the server's script.
  EXPECT_EQ(gelenler, std::vector<std::string>{"hâlâ burada"});
}

TEST(WsBaglanti, IptalEdilenBeklemeBaglantiyiBozmaz) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [](WsUc uc) -> asio::awaitable<void> {
    co_await uyu(100ms);
    co_await uc.gonder("sonra");
    while (co_await uc.al()) {
    }
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto b = co_await Baglanti::ac(sunucu.url(), hizli());
    // The operator resumes when one side finishes and cancels the other; index 1 is the timer.
    auto sonuc = co_await (b.al() || uyu(20ms));
    EXPECT_EQ(sonuc.index(), 1u);  // the timer won and the wait for a message was cancelled
    EXPECT_TRUE(b.acik());
    // The two waits end at about 20 ms and 40 ms, before the server sends at 100 ms. The last al()
    // must then get the message, so neither abandoned wait may have left a reader behind that
    // swallows it.
    EXPECT_THROW(co_await b.al(20ms), BaglantiHatasi);  // a bounded wait, also harmless
    EXPECT_TRUE(b.acik());
    EXPECT_EQ((co_await b.al())->veri, "sonra");
    co_await b.kapat();
  });
}

TEST(WsBaglanti, KapanisaCevapVermeyenEsteKapatSinirliSurer) {
  asio::io_context io;
  sahte::WsSunucuAyari ayar;
  ayar.okumayi_ertele = true;
  SahteWsSunucu sunucu(io.get_executor(), sessiz_es(), ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.acilis_suresi = 200ms;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    const auto bas = std::chrono::steady_clock::now();
    co_await b.kapat();
    // The peer sleeps for 5 s without reading, so a kapat() that insisted on an answer would miss
    // this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - bas, 1500ms);
    EXPECT_FALSE(b.acik());
  });
}

// Hostile lengths from the service fail the connection at once with the right close code, sent to
// the service: the consumer learns of it instead of waiting for the keep-alive. A message exactly
// at the limit still comes through.
TEST(WsBaglanti, KotuCercevelerBaglantiyiHemenBitirir) {
  // Each sequence gets its own io_context and server, because the connection is unusable after a
  // broken frame.
  for (const auto& d : sahte::kotu_diziler(false)) {
    SCOPED_TRACE(d.ad);
    asio::io_context io;
    std::optional<std::string> gelen;
    sahte::WsSunucuAyari ayar;
    ayar.okumayi_ertele = true;
    SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
      co_await uc.ham_gonder(d.baytlar);
      // The eight bytes are two of header, four of mask and two of close code. Client frames are
      // masked, which is why the code has to be decoded further down.
      gelen = co_await uc.ham_al(8);  // a client's close frame with its code: 8 bytes
      uc.kopar();                      // and TCP ends, as the server's part of the closing
    }, ayar);
    calistir(io, [&]() -> asio::awaitable<void> {
      auto s = hizli();
      s.en_buyuk_mesaj = sahte::KOTU_SINIR;
      // Zero turns the pings off. A missing pong then cannot be what ends the connection, and no
      // ping frame gets into the eight raw bytes the server reads.
      s.ping_araligi = 0ms;
      auto b = co_await Baglanti::ac(sunucu.url(), s);
      // A code of 0 marks a sequence that is acceptable: its message must arrive with teslim
      // bytes, and no close code is expected.
      if (d.kod == 0) {
        auto m = co_await b.al();
        CO_ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->veri.size(), d.teslim);
        b.kopar();
        co_return;
      }
      try {
        co_await b.al();
        ADD_FAILURE() << "bağlantı bitmedi";
      } catch (const BaglantiHatasi& e) {
        // The error repeats the code for 1009 alone. For other codes it holds 0, and the right
        // code is visible just in the frame the server received.
        EXPECT_EQ(e.kod, d.kod == 1009 ? 1009 : 0) << e.what();
      }
      EXPECT_FALSE(b.acik());
      // gelen is filled by the server's coroutine, which may run later than the error reaches the
      // consumer, so it has to be waited for before it is read.
      co_await bekle_ki([&] { return gelen.has_value(); });
      EXPECT_EQ(sahte::kapanis_kodu_coz(*gelen), d.kod);
    });
  }
}

// A reader that stops by an exception (the allocation for a frame the limit lets through fails)
// still ends the connection: the consumer gets the failure at once and the socket is dropped.
TEST(WsBaglanti, IstisnaylaBitenOkuyucuBaglantiyiBitirir) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "ASan bu boyutta bir ayırmayı hata sayıp süreci bitirir";
#endif
#endif
  asio::io_context io;
  bool koptu = false;
  sahte::WsSunucuAyari ayar;
  ayar.okumayi_ertele = true;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    // The header announces 2^62 bytes. That is below the SIZE_MAX limit set on the client, so the
    // length check lets it pass and the allocation is the step that fails.
    co_await uc.ham_gonder(sahte::ham_cerceve(0x82, std::uint64_t{1} << 62, 127, false));
    // An empty result means the connection ended before a single byte came from the client.
    koptu = (co_await uc.ham_al(1)).empty();
  }, ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.en_buyuk_mesaj = SIZE_MAX;
    s.ping_araligi = 0ms;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    try {
      co_await b.al();
      ADD_FAILURE() << "bağlantı bitmedi";
    } catch (const BaglantiHatasi& e) {
      // The allocation failure must arrive as a BaglantiHatasi with this wording; a raw
      // std::bad_alloc would escape the catch and be rethrown by calistir.
      EXPECT_NE(std::string(e.what()).find("beklenmedik"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(b.acik());
    co_await bekle_ki([&] { return koptu; });
  });
}

TEST(WsBaglanti, AcilisHatalari) {
  asio::io_context io;
  sahte::WsSunucuAyari ayar;
  ayar.red_durumu = 401;
  SahteWsSunucu reddeden(io.get_executor(), [](WsUc) -> asio::awaitable<void> { co_return; }, ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    // The rows fail at different steps: the answer to the upgrade, the reading of the URL and the
    // TCP connect. The last one expects that nothing listens on port 1.
    const std::vector<std::pair<std::string, std::string>> durumlar = {
        {reddeden.url(), "WebSocket yükseltmesi reddedildi: HTTP 401: reddedildi"},  // with the service's reason
        {"ftp://127.0.0.1/", "şema"},
        {"ws://127.0.0.1:1/", "Bağlanılamadı"},
    };
    for (const auto& [url, parca] : durumlar) {
      try {
        co_await Baglanti::ac(url, hizli());
        ADD_FAILURE() << url;
      } catch (const BaglantiHatasi& e) {
        EXPECT_NE(std::string(e.what()).find(parca), std::string::npos) << e.what();
      }
    }
  });
}

// The consumer reads nothing for a while and far more than a few hundred messages pile up: the
// connection stays healthy (our pings get their pongs, the peer's ping gets ours) and the peer's
// close is seen at once; the messages are still delivered, in order, before the end.
TEST(WsBaglanti, DoluKuyruktaPingPongVeKapanisIslenir) {
  asio::io_context io;
  // The numbers 0 to 999 add up to 10 + 180 + 2700 = 2890 bytes. This has to stay below the
  // default en_buyuk_mesaj, since a consumer further behind than that pauses reading and the close
  // would not be seen.
  constexpr int ADET = 1000;
  std::optional<bool> sunucu_pongu;
  SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
    for (int i = 0; i < ADET; ++i) co_await uc.gonder(std::to_string(i));
    // Shows whether the client answers a ping while its consumer is not calling al().
    sunucu_pongu = co_await uc.ping(1s);
    co_await uyu(300ms);  // several of the client's keep-alive rounds
    co_await uc.kapat(1000, "bitti");
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.ping_araligi = 50ms;
    s.pong_suresi = 150ms;
    auto b = co_await Baglanti::ac(sunucu.url(), s);
    // Waits without calling al(), so the close has to be noticed while all the messages are still
    // unread.
    co_await bekle_ki([&] { return !b.acik(); });
    CO_ASSERT_TRUE(b.kapanis());
    EXPECT_EQ(b.kapanis()->kod, 1000);
    EXPECT_EQ(b.kapanis()->sebep, "bitti");
    for (int i = 0; i < ADET; ++i) {
      auto m = co_await b.al();
      CO_ASSERT_TRUE(m);
      EXPECT_EQ(m->veri, std::to_string(i));
    }
    EXPECT_FALSE(co_await b.al());  // the close, not a keep-alive failure
  });
  ASSERT_TRUE(sunucu_pongu);
  EXPECT_TRUE(*sunucu_pongu);
}

// A consumer a whole en_buyuk_mesaj behind pauses reading (the peer is held back by TCP). That is
// not the peer's silence: the keep-alive must not drop the connection meanwhile, and closing must
// not wait out its limit for a close frame stuck behind unread messages.
TEST(WsBaglanti, OkumaDuraklayincaCanliTutmaKesmezKapatBeklemez) {
  constexpr int ADET = 64;
  // 64 messages of 2048 bytes make 131072 bytes, eight times the limit of 16384 set below, so the
  // reader is sure to pause.
  constexpr std::size_t BOY = 2048;
  struct Durum {
    const char* ad;
    bool ping;
    bool bosalt;  // read everything before closing
  };
  for (const Durum d : {Durum{"okuyup kapatır", true, true}, Durum{"okumadan kapatır", false, false}}) {
    asio::io_context io;
    // Kept outside the script, which ends after its last send, so that the client's close can
    // still be queried afterwards.
    std::optional<WsUc> sunucu_ucu;
    SahteWsSunucu sunucu(io.get_executor(), [&](WsUc uc) -> asio::awaitable<void> {
      sunucu_ucu = uc;
      for (int i = 0; i < ADET; ++i) {
        std::string m(BOY, 'x');
        m.replace(0, std::to_string(i).size(), std::to_string(i));
        co_await uc.gonder(std::move(m));
      }
    });
    calistir(io, [&]() -> asio::awaitable<void> {
      auto s = hizli();
      // Raised above the 1 s allowed for kapat() below, so a close that used up this limit would
      // fail the test.
      s.acilis_suresi = 5s;
      s.en_buyuk_mesaj = 8 * BOY;
      s.ping_araligi = d.ping ? 50ms : 0ms;
      s.pong_suresi = 150ms;
      auto b = co_await Baglanti::ac(sunucu.url(), s);
      // Three times the 200 ms after which an unanswered ping would have ended the connection.
      co_await uyu(600ms);
      EXPECT_TRUE(b.acik()) << d.ad;
      if (d.bosalt) {
        for (int i = 0; i < ADET; ++i) {
          auto m = co_await b.al();
          CO_ASSERT_TRUE(m);
          EXPECT_EQ(m->veri.substr(0, std::to_string(i).size()), std::to_string(i)) << d.ad;
        }
      }
      const auto bas = std::chrono::steady_clock::now();
      co_await b.kapat();
      EXPECT_LT(std::chrono::steady_clock::now() - bas, 1s) << d.ad;
      // The close code must reach the server in both cases, also when the client leaves messages
      // unread.
      co_await bekle_ki([&] { return sunucu_ucu && sunucu_ucu->istemci_kapanisi(); });
    });
    ASSERT_TRUE(sunucu_ucu && sunucu_ucu->istemci_kapanisi()) << d.ad;
    EXPECT_EQ(sunucu_ucu->istemci_kapanisi()->first, 1000) << d.ad;
  }
}

// A listening socket nobody accepts on. With a full accept queue the kernel drops new SYNs, so a
// connect hangs; otherwise the connect completes and the upgrade request goes unanswered.
class AsiliDinleyici {
 public:
  // Binds to port 0, so the kernel picks a free port, and getsockname then writes it into the
  // address that url() and the filling connect use.
  explicit AsiliDinleyici(bool kuyruk_dolu) {
    dinleyen_ = exec_kapali_soket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t boy = sizeof a;
    if (::bind(dinleyen_, reinterpret_cast<sockaddr*>(&a), boy) != 0 ||
        ::listen(dinleyen_, kuyruk_dolu ? 0 : 16) != 0 ||
        ::getsockname(dinleyen_, reinterpret_cast<sockaddr*>(&a), &boy) != 0) {
      throw std::runtime_error("dinleyici kurulamadı");
    }
    port_ = ntohs(a.sin_port);
    // On Linux a backlog of 0 still admits one connection. The kernel completes this connect
    // without an accept, and the queue is full from then on, so this socket has to stay open as
    // long as the listener.
    if (kuyruk_dolu) {
      dolduran_ = exec_kapali_soket(AF_INET, SOCK_STREAM, 0);
      if (::connect(dolduran_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        throw std::runtime_error("kuyruk doldurulamadı");
      }
    }
  }
  ~AsiliDinleyici() {
    if (dolduran_ >= 0) ::close(dolduran_);
    ::close(dinleyen_);
  }
  // The object owns its descriptors; a copy would close them a second time.
  AsiliDinleyici(const AsiliDinleyici&) = delete;
  AsiliDinleyici& operator=(const AsiliDinleyici&) = delete;
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int dinleyen_ = -1;
  int dolduran_ = -1;
  unsigned short port_ = 0;
};

// Like a blocked getaddrinfo: slow, and deaf to cancellation.
asio::awaitable<std::vector<std::string>> takilan_cozucu(std::string) {
  asio::steady_timer t(co_await asio::this_coro::executor, 5s);
  // The empty slot takes the place of the one the coroutine would pass on, so a cancellation does
  // not reach the timer and the full 5 s go by.
  co_await t.async_wait(asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  co_return std::vector<std::string>{"127.0.0.1"};
}

// Takes both arguments by value, so they live in the coroutine frame while the spawned opening
// runs apart from its caller. A connection that does open is dropped at once.
asio::awaitable<void> ac_ve_birak(std::string url, Secenekler s) { co_await Baglanti::ac(url, s); }

// Whichever step hangs, the opening ends at its limit with a time-out, and a cancelled caller gets
// its cancellation promptly.
TEST(WsBaglanti, AcilisSinirliVeIptalEdilebilir) {
  // Both listeners serve two attempts, the timed one and the cancelled one, and must outlive the
  // loop.
  AsiliDinleyici baglanmayan(true);
  AsiliDinleyici cevapsiz(false);
  struct Durum {
    const char* ad;
    std::string url;
    bool cozucu_takilir;
    const char* adim;
  };
  const std::vector<Durum> tablo = {
      {"ad çözme", "ws://yavas.example:9/", true, "Adres çözülemedi (yavas.example)"},
      {"bağlanma", baglanmayan.url(), false, "Bağlanılamadı"},
      {"yükseltme", cevapsiz.url(), false, "WebSocket el sıkışması"},
  };
  for (const auto& d : tablo) {
    asio::io_context io;
    calistir(io, [&]() -> asio::awaitable<void> {
      auto s = hizli();
      s.acilis_suresi = 300ms;
      // The other rows use a numeric address, so their time goes into the connect or the upgrade.
      if (d.cozucu_takilir) s.ad_cozucu = takilan_cozucu;
      auto bas = std::chrono::steady_clock::now();
      try {
        co_await Baglanti::ac(d.url, s);
        ADD_FAILURE() << d.ad;
      } catch (const BaglantiHatasi& e) {
        EXPECT_TRUE(e.zaman_asimi) << d.ad << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find(d.adim), std::string::npos) << d.ad << ": " << e.what();
        EXPECT_NE(std::string(e.what()).find("300 ms açılış süresi doldu (zaman aşımı)"), std::string::npos)
            << d.ad << ": " << e.what();
      }
      auto gecen = std::chrono::steady_clock::now() - bas;
      // The lower bound shows that the limit ended the attempt and not an earlier error. The upper
      // one lies well below the resolver's 5 s, so the opening has to give up on the resolver
      // without waiting for it.
      EXPECT_GE(gecen, 290ms) << d.ad;
      EXPECT_LT(gecen, 1500ms) << d.ad;

      // Far above the 2 s wait below, so this time the cancellation must be what ends the attempt
      // and not the limit.
      s.acilis_suresi = 20s;
      asio::cancellation_signal sinyal;
      // Two levels: an empty optional means the opening has not finished, while a null pointer
      // inside would mean it succeeded.
      std::optional<std::exception_ptr> sonuc;
      asio::co_spawn(io, ac_ve_birak(d.url, s),
                     asio::bind_cancellation_slot(sinyal.slot(), [&](std::exception_ptr e) { sonuc = e; }));
      // Gives the attempt time to reach the step that hangs before it is cancelled.
      co_await uyu(100ms);
      bas = std::chrono::steady_clock::now();
      sinyal.emit(asio::cancellation_type::terminal);
      co_await bekle_ki([&] { return sonuc.has_value(); }, 2s);
      CO_ASSERT_TRUE(sonuc);
      EXPECT_TRUE(iptal_mi(*sonuc)) << d.ad << ": " << hata_metni(*sonuc);
      EXPECT_LT(std::chrono::steady_clock::now() - bas, 500ms) << d.ad;
    });
  }
}

// Our end of the connection to the given local port, found among the process's descriptors.
std::vector<int> porta_bagli_soketler(unsigned short port) {
  std::vector<int> fdler;
  for (const auto& g : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(g.path().filename().string());
    sockaddr_in a{};
    socklen_t boy = sizeof a;
    // getpeername fails for files, listening sockets and the directory being listed, which skips
    // them.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &boy) != 0 || a.sin_family != AF_INET) continue;
    // The server's end of the same connection is also in this process, but its peer port is the
    // client's own port, so it does not match. The descriptors still belong to the connection and
    // must not be closed by the caller.
    if (ntohs(a.sin_port) == port) fdler.push_back(fd);
  }
  return fdler;
}

// A frame the size of an audio chunk is masked and written in pieces; with Nagle's algorithm the
// last piece waits for the peer's delayed acknowledgement, some 40 ms on every chunk.
TEST(WsBaglanti, SoketCocukSureceGecmezVeKucukCercevelerBeklemez) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), [](WsUc uc) -> asio::awaitable<void> {
    while (auto m = co_await uc.al()) co_await uc.gonder(m->veri, m->metin);
  });
  calistir(io, [&]() -> asio::awaitable<void> {
    auto b = co_await Baglanti::ac(sunucu.url(), hizli());
    const auto fdler = porta_bagli_soketler(sunucu.port());
    EXPECT_EQ(fdler.size(), 1u);
    for (const int fd : fdler) {
      // Without the flag a child process would inherit the socket and could keep the connection
      // open after we close it.
      EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
      int gecikmesiz = 0;
      socklen_t boy = sizeof gecikmesiz;
      EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &gecikmesiz, &boy), 0);
      EXPECT_NE(gecikmesiz, 0);
    }
    const std::string parca(6000, 'A');  // ~100 ms of 24 kHz audio in base64
    std::vector<std::chrono::microseconds> turlar;
    for (int i = 0; i < 20; ++i) {
      const auto bas = std::chrono::steady_clock::now();
      co_await b.gonder(parca);
      auto m = co_await b.al();
      CO_ASSERT_TRUE(m && m->veri.size() == parca.size());
      turlar.push_back(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - bas));
    }
    std::sort(turlar.begin(), turlar.end());
    // Element 10 of the 20 sorted rounds. The median tolerates a few slow rounds on a busy
    // machine, yet a delay of 40 ms on each round would still push it over the limit.
    EXPECT_LT(turlar[turlar.size() / 2], 10ms) << "ortanca tur süresi " << turlar[turlar.size() / 2].count() << " µs";
    co_await b.kapat();
  });
}

class WsTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time from sharing, and deleting,
    // one directory.
    dizin_ = std::filesystem::temp_directory_path() / ("ostrevo-ws-tls-" + std::to_string(::getpid()));
    ca_ = sahte::test_ca_uret(dizin_);
    yerel_ = sahte::test_sertifikasi_uret(ca_, dizin_, {"localhost", "127.0.0.1"}, "yerel");
    baska_ = sahte::test_sertifikasi_uret(ca_, dizin_, {"baska.example"}, "baska");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dizin_); }

  static sahte::WsSunucuAyari tls(const sahte::TlsDosyalari& d) {
    sahte::WsSunucuAyari a;
    a.tls = d;
    return a;
  }
  static sahte::WsBetik yanki() {
    return [](WsUc uc) -> asio::awaitable<void> {
      while (auto m = co_await uc.al()) co_await uc.gonder(m->veri, m->metin);
    };
  }

  // Static because SetUpTestSuite runs before any test object exists.
  static inline std::filesystem::path dizin_;
  static inline sahte::TestCa ca_;
  static inline sahte::TlsDosyalari yerel_, baska_;
};

TEST_F(WsTls, TestCaIleSifreliBaglanti) {
  asio::io_context io;
  SahteWsSunucu sunucu(io.get_executor(), yanki(), tls(yerel_));
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.ca_dosyasi = ca_.sertifika.string();
    // The certificate lists one address and one DNS name, and the host check has to accept both
    // forms.
    for (const char* host : {"127.0.0.1", "localhost"}) {
      const auto url = sunucu.url("/", host);
      EXPECT_EQ(url.rfind("wss://", 0), 0u);
      auto b = co_await Baglanti::ac(url, s);
      co_await b.gonder("gizli değil ama şifreli");
      EXPECT_EQ((co_await b.al())->veri, "gizli değil ama şifreli");
      co_await b.kapat();
    }
  });
}

TEST_F(WsTls, ReddedilenYukseltmeServisinNedeniniTasir) {
  asio::io_context io;
  auto ayar = tls(yerel_);
  ayar.red_durumu = 400;
  SahteWsSunucu reddeden(io.get_executor(), yanki(), ayar);
  calistir(io, [&]() -> asio::awaitable<void> {
    auto s = hizli();
    s.ca_dosyasi = ca_.sertifika.string();
    try {
      co_await Baglanti::ac(reddeden.url("/", "127.0.0.1"), s);
      ADD_FAILURE();
    } catch (const BaglantiHatasi& e) {
      // Compares the whole text, so over TLS too the message must consist of the status and the
      // server's reason and nothing more.
      EXPECT_STREQ(e.what(), "WebSocket yükseltmesi reddedildi: HTTP 400: reddedildi");
    }
  });
}

TEST_F(WsTls, BaskaSunucununSertifikasiVeBilinmeyenCaReddedilir) {
  asio::io_context io;
  SahteWsSunucu baska(io.get_executor(), yanki(), tls(baska_));
  SahteWsSunucu yerel(io.get_executor(), yanki(), tls(yerel_));
  calistir(io, [&]() -> asio::awaitable<void> {
    auto ca_ile = hizli();
    ca_ile.ca_dosyasi = ca_.sertifika.string();
    // Each row has a single thing wrong, so a refusal can be put down to the name check or to the
    // trust check.
    const std::vector<std::pair<std::string, Secenekler>> durumlar = {
        {baska.url("/", "127.0.0.1"), ca_ile},  // valid chain, wrong name
        {yerel.url("/", "127.0.0.1"), hizli()}, // right name, CA not trusted
    };
    for (const auto& [url, s] : durumlar) {
      try {
        co_await Baglanti::ac(url, s);
        ADD_FAILURE() << url;
      } catch (const BaglantiHatasi& e) {
        EXPECT_NE(std::string(e.what()).find("TLS"), std::string::npos) << e.what();
      }
    }
  });
}

// The 101 answer may only pick what we offered: an extension (we offer none) or a subprotocol we
// did not name fails the opening, on ws:// and on wss:// alike; one we named is accepted.
TEST_F(WsTls, YanittaOnerilmeyenUzantiYaDaAltProtokolBaglantiyiAcmaz) {
  struct Durum {
    // yanit is what the server adds to its answer, istek what the client offers. Offering "ses"
    // and getting "sohbet" fails, while offering "ses, sohbet" makes the same answer valid. The
    // trace below reads yanit[0], so a row needs at least one answer header.
    std::vector<std::pair<std::string, std::string>> yanit, istek;
    const char* hata;  // nullptr: it opens
  };
  const std::vector<Durum> durumlar = {
      {{{"Sec-WebSocket-Extensions", "permessage-deflate"}}, {}, "uzantı"},
      {{{"Sec-WebSocket-Protocol", "sohbet"}}, {}, "alt protokol"},
      {{{"Sec-WebSocket-Protocol", "sohbet"}}, {{"Sec-WebSocket-Protocol", "ses"}}, "alt protokol"},
      {{{"Sec-WebSocket-Protocol", "sohbet"}}, {{"Sec-WebSocket-Protocol", "ses, sohbet"}}, nullptr},
  };
  for (const bool sifreli : {false, true}) {
    for (const auto& d : durumlar) {
      SCOPED_TRACE(std::string(sifreli ? "wss " : "ws ") + d.yanit[0].first + (d.istek.empty() ? "" : " önerildi"));
      asio::io_context io;
      auto ayar = sifreli ? tls(yerel_) : sahte::WsSunucuAyari{};
      ayar.yanit_basliklari = d.yanit;
      SahteWsSunucu sunucu(io.get_executor(), yanki(), ayar);
      calistir(io, [&]() -> asio::awaitable<void> {
        auto s = hizli();
        s.ca_dosyasi = ca_.sertifika.string();
        s.basliklar = d.istek;
        try {
          auto b = co_await Baglanti::ac(sunucu.url(), s);
          // Reached when the opening succeeded, which is right just for the row without an
          // expected error.
          EXPECT_EQ(d.hata, nullptr);
          co_await b.kapat();
        } catch (const BaglantiHatasi& e) {
          // An error where the opening should succeed; returning here also keeps the null d.hata
          // from being passed to find().
          if (!d.hata) {
            ADD_FAILURE() << e.what();
            co_return;
          }
          EXPECT_NE(std::string(e.what()).find(d.hata), std::string::npos) << e.what();
        }
      });
    }
  }
}

}  // namespace
}  // namespace ostrevo::ws
