/*
 * Runs an HTTP server on a loopback port, with one thread driving all its coroutines. The accept
 * loop starts a coroutine for each connection, which reads a request, records it, finds its
 * handler and writes the answer, then repeats while the connection is kept alive. Tests add routes
 * and read the record from their own threads meanwhile, so kilit guards both lists.
 */
#include "tests/fakes/sahte_http.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/ortak/havuz.h"

namespace ostrevo::sahte {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Awaited operations hand back their error code as a value instead of throwing, so a closed
// connection ends a coroutine through a plain check.
constexpr auto kHatasiz = asio::as_tuple(asio::use_awaitable);

std::string kucuk_harf(std::string_view s) {
  std::string sonuc(s);
  for (char& c : sonuc) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return sonuc;
}

Istek kayda_gecir(const http::request<http::string_body>& istek) {
  Istek kayit;
  kayit.yontem = std::string(istek.method_string());
  kayit.yol = std::string(istek.target());
  kayit.govde = istek.body();
  for (const auto& alan : istek) {
    // Names are lowered so lookups need one spelling, and repeated fields are joined: "X-A: 1" and
    // "x-a: 2" become "1, 2" under "x-a".
    auto [yer, yeni] = kayit.basliklar.try_emplace(kucuk_harf(alan.name_string()), alan.value());
    if (!yeni) yer->second.append(", ").append(alan.value());
  }
  return kayit;
}

Yanit bulunamadi() {
  Yanit y;
  y.durum = 404;
  y.govde = R"({"error":"not found"})";
  return y;
}

}  // namespace

struct SahteHttp::Ic {
  struct Kayit {
    std::string yontem;
    std::string yol;
    std::function<Yanit(const Istek&)> isleyici;
  };

  asio::io_context io;
  // Declared after io, so it is destroyed before the context it is built on.
  tcp::acceptor kabul{io};
  unsigned short port = 0;
  std::thread is_parcacigi;
  std::atomic<std::size_t> baglantilar{0};

  mutable std::mutex kilit;
  std::vector<Kayit> kayitlar;
  std::vector<Istek> gelenler;

  Yanit cevap_bul(const Istek& istek) {
    std::string_view yol(istek.yol);
    yol = yol.substr(0, yol.find('?'));
    // Copied out under the lock and called after its release, so a handler may itself add routes
    // or read the record without deadlock.
    std::function<Yanit(const Istek&)> isleyici;
    {
      std::lock_guard k(kilit);
      // Recorded before the lookup, so requests that end in 404 or a dropped connection are listed
      // too.
      gelenler.push_back(istek);
      // Searched from the newest, so registering the same method and path again overrides the
      // earlier answer.
      for (auto it = kayitlar.rbegin(); it != kayitlar.rend(); ++it) {
        if (it->yontem == istek.yontem && it->yol == yol) {
          isleyici = it->isleyici;
          break;
        }
      }
    }
    if (!isleyici) return bulunamadi();
    try {
      return isleyici(istek);
    } catch (...) {
      Yanit y;
      y.durum = 500;
      y.govde = R"({"error":"handler threw"})";
      return y;
    }
  }

  asio::awaitable<void> hizmet(tcp::socket soket) {
    beast::tcp_stream akis(std::move(soket));
    // Kept across requests, since a read may already have taken in bytes of the next one.
    beast::flat_buffer tampon;
    for (;;) {
      http::request<http::string_body> istek;
      auto [okuma_hatasi, okunan] = co_await http::async_read(akis, tampon, istek, kHatasiz);
      if (okuma_hatasi) co_return;  // the peer closed, or sent something that is not HTTP

      const bool bas = istek.method() == http::verb::head;
      Yanit y = cevap_bul(kayda_gecir(istek));

      if (y.gecikme.count() > 0) {
        // A timer rather than a sleep: the single server thread goes on serving other connections
        // during the delay. A handler that blocks would hold them all up.
        asio::steady_timer zamanlayici(akis.get_executor(), y.gecikme);
        co_await zamanlayici.async_wait(kHatasiz);
      }
      // The request has been read and any delay has passed by now, but no byte of an answer is
      // sent. Errors are ignored because the peer may already be gone.
      if (y.baglantiyi_kes) {
        beast::error_code yok;
        akis.socket().shutdown(tcp::socket::shutdown_both, yok);
        akis.socket().close(yok);
        co_return;
      }

      http::response<http::string_body> cevap;
      cevap.version(istek.version());
      cevap.result(static_cast<unsigned>(y.durum));
      if (!y.icerik_turu.empty()) cevap.set(http::field::content_type, y.icerik_turu);
      for (const auto& [ad, deger] : y.basliklar) cevap.insert(ad, deger);
      // Needs the version set first, as the default for keeping a connection open differs between
      // HTTP/1.0 and 1.1. prepare_payload in turn needs the final body to work out its length.
      cevap.keep_alive(istek.keep_alive());
      cevap.body() = std::move(y.govde);
      cevap.prepare_payload();
      if (bas) {  // the length of what GET would send, and no body
        auto boy = cevap.body().size();
        cevap.body().clear();
        cevap.content_length(boy);
      }
      auto [yazma_hatasi, yazilan] = co_await http::async_write(akis, cevap, kHatasiz);
      if (yazma_hatasi) co_return;
      if (!cevap.keep_alive()) {
        beast::error_code yok;
        akis.socket().shutdown(tcp::socket::shutdown_send, yok);
        co_return;
      }
    }
  }

  asio::awaitable<void> kabul_et() {
    for (;;) {
      auto [hata, soket] = co_await kabul.async_accept(kHatasiz);
      if (hata) {
        // Only a closed acceptor or a cancelled wait ends the loop; after other errors it accepts
        // again.
        if (!kabul.is_open() || hata == asio::error::operation_aborted) co_return;
        continue;
      }
      ++baglantilar;
      asio::co_spawn(io, hizmet(std::move(soket)), HataGunlugu{"sahte HTTP bağlantısı", "sahte"});
    }
  }
};

SahteHttp::SahteHttp() : ic_(std::make_unique<Ic>()) {
  // Port 0 lets the system pick a free one, so servers can run side by side; the real number is
  // read back after the bind.
  tcp::endpoint uc(asio::ip::make_address_v4("127.0.0.1"), 0);
  ic_->kabul.open(uc.protocol());
  ic_->kabul.bind(uc);
  ic_->kabul.listen();
  ic_->port = ic_->kabul.local_endpoint().port();
  asio::co_spawn(ic_->io, ic_->kabul_et(), HataGunlugu{"sahte HTTP kabulü", "sahte"});
  // Started after the accept coroutine is spawned, because run returns at once when it has no
  // work.
  ic_->is_parcacigi = std::thread([ic = ic_.get()] { ic->io.run(); });
}

// Stopping the loop and then destroying it frees every suspended connection coroutine with its
// socket; nothing runs on the server thread after the join.
SahteHttp::~SahteHttp() {
  ic_->io.stop();
  ic_->is_parcacigi.join();
}

std::string SahteHttp::taban() const { return "http://127.0.0.1:" + std::to_string(ic_->port); }

unsigned short SahteHttp::port() const { return ic_->port; }

void SahteHttp::yanitla(std::string yontem, std::string yol,
                        std::function<Yanit(const Istek&)> isleyici) {
  std::lock_guard k(ic_->kilit);
  ic_->kayitlar.push_back({std::move(yontem), std::move(yol), std::move(isleyici)});
}

void SahteHttp::yanitla(std::string yontem, std::string yol, Yanit sabit) {
  // Each request gets its own copy, so moving the body out while answering leaves the stored one
  // whole.
  yanitla(std::move(yontem), std::move(yol), [sabit = std::move(sabit)](const Istek&) { return sabit; });
}

std::vector<Istek> SahteHttp::istekler() const {
  // Returns a copy taken under the lock; requests arriving later do not show up in it.
  std::lock_guard k(ic_->kilit);
  return ic_->gelenler;
}

std::size_t SahteHttp::baglanti_sayisi() const { return ic_->baglantilar.load(); }

}  // namespace ostrevo::sahte
