// The WebSocket frame layer against Beast as the peer (it speaks the protocol strictly), and
// against raw bytes for the faults a well-behaved peer never sends.
#include "app/ortak/ws_akisi.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/kotu_cerceveler.h"

namespace ostrevo::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

void calistir(const std::function<asio::awaitable<void>(asio::io_context&)>& govde) {
  asio::io_context io;
  bool bitti = false;
  std::exception_ptr hata;
  asio::co_spawn(io, govde(io), [&](std::exception_ptr e) {
    hata = e;
    bitti = true;
    io.stop();
  });
  io.run_for(10s);
  ASSERT_TRUE(bitti) << "zaman sınırı aşıldı";
  if (hata) std::rethrow_exception(hata);
}

auto hatayla(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Two connected sockets on loopback.
asio::awaitable<std::pair<tcp::socket, tcp::socket>> soket_cifti() {
  auto ex = co_await asio::this_coro::executor;
  tcp::acceptor dinleyici(ex, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tcp::socket istemci(ex);
  co_await istemci.async_connect(dinleyici.local_endpoint(), asio::use_awaitable);
  tcp::socket sunucu = co_await dinleyici.async_accept(asio::use_awaitable);
  co_return std::make_pair(std::move(istemci), std::move(sunucu));
}

// Ours in the given role, Beast in the other, after a real upgrade (which Beast does on both
// sides before handing our side's socket over).
struct Cift {
  std::optional<WsAkisi> biz;
  std::optional<websocket::stream<beast::tcp_stream>> o;
};

asio::awaitable<void> cift_kur(Cift& c, Rol rol, AkisAyari ayar = {}) {
  auto [a, b] = co_await soket_cifti();
  websocket::stream<beast::tcp_stream> bizim(rol == Rol::istemci ? std::move(a) : std::move(b));
  c.o.emplace(rol == Rol::istemci ? std::move(b) : std::move(a));
  error_code ec1, ec2;
  if (rol == Rol::istemci) {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, c.o->async_accept(hatayla(ec2)), asio::detached);
    co_await bizim.async_handshake("127.0.0.1", "/", hatayla(ec1));
  } else {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, c.o->async_handshake("127.0.0.1", "/", hatayla(ec2)), asio::detached);
    co_await bizim.async_accept(hatayla(ec1));
  }
  EXPECT_FALSE(ec1) << ec1.message();
  asio::steady_timer t(co_await asio::this_coro::executor, 20ms);  // Beast's side finishes
  co_await t.async_wait(asio::use_awaitable);
  c.biz.emplace(bizim.next_layer().release_socket(), rol, std::string_view{}, std::move(ayar));
}

struct Gelen {
  Okuma tur;
  std::string veri;
};

asio::awaitable<Gelen> oku(WsAkisi& w) {
  std::string_view v;
  error_code ec;
  const Okuma tur = co_await w.oku(v, ec);
  co_return Gelen{tur, std::string(v)};
}

const std::string BUYUK = [] {
  std::string s(300 * 1024, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + i / 1000);
  return s;
}();

// Whole messages both ways in either role: empty, text, binary with zero bytes, a message far
// larger than the read buffer and than the socket takes at once (sent by both sides at the same
// time), and one Beast sends in fragments; sent from a view or given up to be masked in place.
TEST(WsAkisi, MesajlarIkiYondeVeHerRolde) {
  for (const Rol rol : {Rol::sunucu, Rol::istemci}) {
    SCOPED_TRACE(rol == Rol::sunucu ? "sunucu" : "istemci");
    calistir([&](asio::io_context& io) -> asio::awaitable<void> {
      Cift c;
      co_await cift_kur(c, rol);
      std::vector<std::pair<std::string, bool>> giden = {
          {"", true}, {"merhaba dünya", true}, {std::string("\0\1\377", 3), false}, {BUYUK, false}};
      // Beast reads what we send while we send, then answers the same messages back.
      std::vector<std::pair<std::string, bool>> beast_aldi;
      asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        beast::flat_buffer t;
        for (std::size_t i = 0; i < giden.size(); ++i) {
          co_await c.o->async_read(t, asio::use_awaitable);
          beast_aldi.emplace_back(beast::buffers_to_string(t.data()), c.o->got_text());
          t.consume(t.size());
        }
        c.o->auto_fragment(true);
        c.o->write_buffer_bytes(1024);  // the big one goes out in many fragments
        for (const auto& [veri, metin] : giden) {
          c.o->text(metin);
          co_await c.o->async_write(asio::buffer(veri), asio::use_awaitable);
        }
      }, asio::detached);
      // Every other message is given up to be masked in place, the big one among them.
      for (std::size_t i = 0; i < giden.size(); ++i) {
        const auto& [veri, metin] = giden[i];
        error_code ec;
        if (i % 2 == 0) {
          co_await c.biz->gonder(veri, metin, ec);
        } else {
          std::string verilen = veri;
          co_await c.biz->gonder_yerinde(verilen, metin, ec);
        }
        EXPECT_FALSE(ec) << ec.message();
      }
      for (const auto& [veri, metin] : giden) {
        const Gelen g = co_await oku(*c.biz);
        EXPECT_EQ(g.tur, metin ? Okuma::metin : Okuma::ikili);
        EXPECT_TRUE(g.veri == veri) << g.veri.size() << " bayt, beklenen " << veri.size();
      }
      EXPECT_EQ(beast_aldi, giden);
    });
  }
}

// Several writers at once: every message whole, each writer's in its order, even while the
// socket is full and a write has to wait for it.
TEST(WsAkisi, EsZamanliYazanlarCerceveKarmaz) {
  calistir([&](asio::io_context& io) -> asio::awaitable<void> {
    Cift c;
    co_await cift_kur(c, Rol::istemci);
    int biten = 0;
    for (char ad : {'a', 'b', 'c'}) {
      asio::co_spawn(io, [&, ad]() -> asio::awaitable<void> {
        for (int i = 0; i < 5; ++i) {
          error_code ec;
          co_await c.biz->gonder(std::string(1, ad) + std::to_string(i) + BUYUK.substr(0, 100000), false, ec);
          EXPECT_FALSE(ec);
        }
        ++biten;
      }, asio::detached);
    }
    std::map<char, int> sira;
    beast::flat_buffer t;
    for (int i = 0; i < 15; ++i) {
      co_await c.o->async_read(t, asio::use_awaitable);
      const std::string m = beast::buffers_to_string(t.data());
      t.consume(t.size());
      EXPECT_EQ(m.size(), 100002u);
      EXPECT_TRUE(m.size() > 2 && m.substr(2) == BUYUK.substr(0, 100000));
      EXPECT_EQ(m[1] - '0', sira[m[0]]++);
    }
    EXPECT_EQ(biten, 3);
  });
}

// Pings are answered and reported, pongs reported; both closing directions carry code and reason
// and end with the connection closed on both sides.
TEST(WsAkisi, PingPongVeKapanis) {
  for (const bool biz_kapatiriz : {false, true}) {
    SCOPED_TRACE(biz_kapatiriz ? "biz kapatırız" : "Beast kapatır");
    calistir([&](asio::io_context& io) -> asio::awaitable<void> {
      Cift c;
      std::vector<bool> kontroller;
      AkisAyari ayar;
      ayar.kontrol = [&](bool ping) { kontroller.push_back(ping); };
      co_await cift_kur(c, Rol::sunucu, ayar);
      int beast_pong = 0, beast_ping = 0;
      c.o->control_callback([&](websocket::frame_type tur, beast::string_view) {
        if (tur == websocket::frame_type::pong) ++beast_pong;
        if (tur == websocket::frame_type::ping) ++beast_ping;
      });
      std::optional<error_code> beast_sonu;
      asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await c.o->async_ping({}, asio::use_awaitable);
        beast::flat_buffer t;
        error_code ec;
        if (biz_kapatiriz) {
          co_await c.o->async_read(t, hatayla(ec));  // sees our ping, our close, answers it
        } else {
          co_await c.o->async_read(t, hatayla(ec));  // the message below
          co_await c.o->async_close(websocket::close_reason(websocket::close_code(4001), "bitti"), hatayla(ec));
        }
        beast_sonu = ec;
      }, asio::detached);
      error_code ec;
      co_await c.biz->ping(ec);
      // Our reader answers Beast's ping and ends with the close, whoever starts it.
      std::optional<Gelen> son;
      asio::co_spawn(io, [&]() -> asio::awaitable<void> { son = co_await oku(*c.biz); }, asio::detached);
      asio::steady_timer t(io, 50ms);
      co_await t.async_wait(asio::use_awaitable);
      if (biz_kapatiriz) {
        co_await c.biz->kapat(1001, "gidiyor");
        EXPECT_EQ(*beast_sonu, websocket::error::closed);
        EXPECT_EQ(c.o->reason().code, 1001);
        EXPECT_EQ(c.o->reason().reason, "gidiyor");
      } else {
        co_await c.biz->gonder("son", true, ec);
        t.expires_after(50ms);
        co_await t.async_wait(asio::use_awaitable);
        EXPECT_EQ(c.biz->kapanis_kodu(), 4001);
        EXPECT_EQ(c.biz->kapanis_sebebi(), "bitti");
        EXPECT_FALSE(*beast_sonu) << beast_sonu->message();
      }
      EXPECT_TRUE(son && son->tur == Okuma::kapandi);
      EXPECT_EQ(beast_pong, 1);
      EXPECT_EQ(beast_ping, 1);
      EXPECT_EQ(kontroller, (std::vector<bool>{true, false}));
      co_await c.biz->gonder("geç", true, ec);
      EXPECT_TRUE(ec);
    });
  }
}

// What the peer sends after the upgrade but before we took over is read first; a frame split
// across that and the socket is put together.
TEST(WsAkisi, DevralinanBaytlarOnceOkunur) {
  calistir([&](asio::io_context&) -> asio::awaitable<void> {
    auto [a, b] = co_await soket_cifti();
    // Masked with a zero key, so the payload reads as it is.
    const std::string iki = std::string("\x81\x82\0\0\0\0ab\x82\x83\0\0\0\0", 14);
    WsAkisi biz(std::move(b), Rol::sunucu, std::string_view(iki.data(), 11), {});
    co_await asio::async_write(a, asio::buffer(iki.substr(11) + "xyz"), asio::use_awaitable);
    const Gelen g1 = co_await oku(biz);
    const Gelen g2 = co_await oku(biz);
    EXPECT_EQ(g1.veri, "ab");
    EXPECT_EQ(g2.tur, Okuma::ikili);
    EXPECT_EQ(g2.veri, "xyz");
  });
}

// A peer's protocol fault fails the connection with the matching close code, which it receives.
TEST(WsAkisi, BozukCercevelerBaglantiyiKodlaKapatir) {
  const std::string anahtar(4, '\0');
  struct Durum {
    const char* ad;
    Rol rol;
    std::string baytlar;
    Okuma tur;
    int kod;
  };
  auto m = [&](std::string bas, std::string yuk = {}) { return bas + anahtar + yuk; };
  const std::vector<Durum> tablo = {
      {"maskesiz istemci çerçevesi", Rol::sunucu, std::string("\x82\x01" "a", 3), Okuma::hata, 1002},
      {"maskeli sunucu çerçevesi", Rol::istemci, m("\x82\x81", "a"), Okuma::hata, 1002},
      {"RSV biti", Rol::sunucu, m("\xC2\x81", "a"), Okuma::hata, 1002},
      {"tanımsız işlem kodu", Rol::sunucu, m("\x83\x80"), Okuma::hata, 1002},
      {"parçalı ping", Rol::sunucu, m("\x09\x80"), Okuma::hata, 1002},
      {"125 bayttan uzun ping", Rol::sunucu, m(std::string("\x89\xFE\x00\x7E", 4)), Okuma::hata, 1002},
      {"başsız devam çerçevesi", Rol::sunucu, m("\x80\x81", "a"), Okuma::hata, 1002},
      {"parça ortasında yeni mesaj", Rol::sunucu, m("\x01\x81", "a") + m("\x81\x81", "b"), Okuma::hata, 1002},
      {"geçersiz UTF-8", Rol::sunucu, m("\x81\x82", "\xC3\x28"), Okuma::hata, 1007},
      {"parçalarda geçersiz UTF-8", Rol::sunucu, m("\x01\x81", "\xC3") + m("\x80\x81", "("), Okuma::hata, 1007},
      {"sınırı aşan mesaj", Rol::sunucu, m("\x82\x8B", "0123456789a"), Okuma::cok_buyuk, 1009},
      {"parçalarla sınırı aşan", Rol::sunucu, m("\x02\x86", "012345") + m("\x80\x86", "6789ab"), Okuma::cok_buyuk,
       1009},
      {"kapanışta yasak kod", Rol::sunucu, m("\x88\x82", "\x03\xED"), Okuma::hata, 1002},
      {"tek baytlık kapanış", Rol::sunucu, m("\x88\x81", "\x03"), Okuma::hata, 1002},
  };
  for (const auto& d : tablo) {
    SCOPED_TRACE(d.ad);
    calistir([&](asio::io_context&) -> asio::awaitable<void> {
      auto cift = co_await soket_cifti();
      tcp::socket& a = cift.first;
      AkisAyari ayar;
      ayar.azami_mesaj = 10;
      WsAkisi biz(std::move(cift.second), d.rol, std::string_view{}, ayar);
      co_await asio::async_write(a, asio::buffer(d.baytlar), asio::use_awaitable);
      // The peer reads our close frame, then ends TCP as a well-behaved peer would.
      std::string gelen(64, '\0');
      error_code ec;
      std::size_t n = 0;
      asio::co_spawn(a.get_executor(), [&]() -> asio::awaitable<void> {
        n = co_await asio::async_read(a, asio::buffer(gelen), asio::transfer_at_least(4), hatayla(ec));
        a.shutdown(tcp::socket::shutdown_send);
      }, asio::detached);
      std::string_view v;
      error_code oku_ec;
      EXPECT_EQ(co_await biz.oku(v, oku_ec), d.tur);
      EXPECT_TRUE(oku_ec);
      const auto* p = reinterpret_cast<const unsigned char*>(gelen.data());
      const bool maskeli = (p[1] & 0x80) != 0;
      EXPECT_EQ(p[0], 0x88);
      EXPECT_EQ(p[1] & 0x7F, 2);
      EXPECT_GE(n, maskeli ? 8u : 4u) << ec.message();
      const unsigned char* yuk = p + (maskeli ? 6 : 2);
      const unsigned char* k = p + 2;
      const int kod = ((yuk[0] ^ (maskeli ? k[0] : 0)) << 8) | (yuk[1] ^ (maskeli ? k[1] : 0));
      EXPECT_EQ(kod, d.kod);
    });
  }
}

// Lengths a hostile peer declares cannot wrap the limit check in either role: a length with the top
// bit set is a protocol fault, a huge one is too big, and a message exactly at the limit passes.
TEST(WsAkisi, KotuUzunluklarHerRoldeSinirdaKalir) {
  for (const Rol rol : {Rol::sunucu, Rol::istemci}) {
    for (const auto& d : sahte::kotu_diziler(rol == Rol::sunucu)) {
      SCOPED_TRACE(std::string(rol == Rol::sunucu ? "sunucu: " : "istemci: ") + d.ad);
      calistir([&](asio::io_context&) -> asio::awaitable<void> {
        auto cift = co_await soket_cifti();
        tcp::socket& a = cift.first;
        AkisAyari ayar;
        ayar.azami_mesaj = sahte::KOTU_SINIR;
        WsAkisi biz(std::move(cift.second), rol, std::string_view{}, ayar);
        co_await asio::async_write(a, asio::buffer(d.baytlar), asio::use_awaitable);
        std::string gelen(64, '\0');
        error_code ec;
        asio::co_spawn(a.get_executor(), [&]() -> asio::awaitable<void> {
          const std::size_t n = co_await asio::async_read(a, asio::buffer(gelen), asio::transfer_at_least(4), hatayla(ec));
          gelen.resize(n);
          a.shutdown(tcp::socket::shutdown_send, ec);
        }, asio::detached);
        std::string_view v;
        error_code oku_ec;
        const Okuma tur = co_await biz.oku(v, oku_ec);
        if (d.kod == 0) {
          EXPECT_EQ(tur, Okuma::ikili);
          EXPECT_EQ(v.size(), d.teslim);
          biz.kopar();
        } else {
          EXPECT_EQ(tur, d.kod == 1009 ? Okuma::cok_buyuk : Okuma::hata);
          EXPECT_EQ(sahte::kapanis_kodu_coz(gelen), d.kod);
        }
      });
    }
  }
}

}  // namespace
}  // namespace ostrevo::ws
