// Inside the WebSocket client: what both transports share (the receive queue, the write lock,
// keep-alive and closing) and the helpers of their openings. Only the client's own files include
// it; wss:// has a translation unit of its own, since Beast over TLS is slow to compile.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ortak/kosul.h"
#include "app/ortak/ws_akisi.h"
#include "app/saglayici/ws_baglanti.h"

namespace ostrevo::ws {

namespace ayrinti {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Saat = std::chrono::steady_clock;
using boost::system::error_code;

// One allocation with MESAJ_PAYI to spare, one copy out of the read buffer.
std::string yedekli_metin(std::string_view veri);

struct Adres {
  bool tls = false;
  std::string host;
  std::string port;
  std::string hedef;        // path and query
  std::string host_basligi;
};

// Beast operations that must not be broken off half-way by the caller's cancellation (a cancelled
// write would leave half a frame and make Beast drop the connection).
inline auto korumali(error_code& ec) {
  return asio::bind_cancellation_slot(asio::cancellation_slot(),
                                      asio::redirect_error(asio::use_awaitable, ec));
}

inline auto hatayla(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }

// Throws what a failed opening step means: the caller's cancellation as it is, a timeout as one.
[[noreturn]] void firlat(const error_code& ec, const std::string& ne, std::chrono::milliseconds sure);

// The TCP connection for one opening, by the deadline the stream carries: the first address that
// answers, with Nagle off.
asio::awaitable<void> tcp_baglan(beast::tcp_stream& alt, const std::vector<tcp::endpoint>& uclar, const Adres& a,
                                 std::chrono::milliseconds sure);

// The 101 answer may only pick from what we offered: we offer no extension (their frames would
// not be ours to read), and a subprotocol only when the caller's headers name it.
// The refused upgrade as an error that keeps the service's own reason: the "message" of a JSON
// error body ({"error": {"message": …}}), else the body's text, cut short for the log.
inline constexpr std::size_t RED_GOVDESI = 16 * 1024;
BaglantiHatasi red_hatasi(int durum, std::string_view govde);

void yanit_teklife_uyar(const http::response_header<>& yanit, const Secenekler& sec);

}  // namespace ayrinti

// Stream-independent part: the receive queue, the write lock, keep-alive and closing.
struct Baglanti::Ic : std::enable_shared_from_this<Baglanti::Ic> {
  using Saat = ayrinti::Saat;
  using error_code = ayrinti::error_code;

  Ic(asio::any_io_executor e, Secenekler s) : ex(std::move(e)), sec(std::move(s)) {}
  virtual ~Ic() = default;

  // Everything up to an open WebSocket, done by son.
  virtual asio::awaitable<void> el_sik(const ayrinti::Adres& a, Saat::time_point son) = 0;
  // The next message into hedef (see yedekli_metin), or why there is none.
  virtual asio::awaitable<Okuma> oku(std::string& hedef, error_code& ec) = 0;
  // veri is given up: it may be changed (masked where it is).
  virtual asio::awaitable<void> yaz(std::string& veri, bool metin, error_code& ec) = 0;
  virtual asio::awaitable<void> ping(error_code& ec) = 0;
  virtual asio::awaitable<void> kapat_ham(int kod, const std::string& sebep, error_code& ec) = 0;
  virtual void soketi_kapat() noexcept = 0;
  virtual Kapanis son_kapanis() const = 0;

  asio::any_io_executor ex;
  Secenekler sec;
  std::deque<Mesaj> kuyruk;
  std::size_t kuyruk_bayt = 0;
  bool acildi = false;
  bool bitti = false;
  bool kapaniyor = false;
  bool yaziyor = false;
  bool duraklatildi = false;  // the reader waits for the consumer (back-pressure)
  std::optional<Kapanis> kapanis;
  std::optional<BaglantiHatasi> hata;
  std::uint64_t pong_sayisi = 0;
  Kosul gelen;    // a message arrived or the connection ended
  Kosul yer;      // the consumer took a message
  Kosul yazici;   // the write lock was released
  Kosul canli;    // a pong arrived, the reader paused or went on, or closing began

  bool durdu() const { return bitti || kapaniyor; }

  // A queued message costs its bytes and its bookkeeping, so a flood of empty frames is bounded too.
  static std::size_t agirlik(const Mesaj& m) { return m.veri.size() + sizeof(Mesaj) + 32; }
  bool dolu() const { return kuyruk_bayt >= sec.en_buyuk_mesaj; }

  void uyandir_hepsi();
  void bitir(std::optional<Kapanis> k, std::optional<BaglantiHatasi> h);
  // Ends the connection with this error and drops the socket.
  void kes(const BaglantiHatasi& h);
  BaglantiHatasi bitis_hatasi() const;

  struct YazmaKilidi {
    Ic& ic;
    ~YazmaKilidi() {
      ic.yaziyor = false;
      ic.yazici.uyandir();
    }
  };
  asio::awaitable<bool> kilitle(Saat::time_point son = Saat::time_point::max());

  // The addresses of a.host, by son.
  asio::awaitable<std::vector<ayrinti::tcp::endpoint>> coz(const ayrinti::Adres& a, Saat::time_point son);

  // Reads all the time, so the peer's pings are answered and pongs and the close frame are seen
  // while the consumer is busy. Only a consumer a whole en_buyuk_mesaj behind pauses it; the
  // keep-alive then stops counting (see canli_tut). Closing always reads on, to see the peer's answer.
  asio::awaitable<void> okuyucu();
  asio::awaitable<void> canli_tut();
  asio::awaitable<void> gonder(std::string veri, bool metin);
  asio::awaitable<std::optional<Mesaj>> al(Saat::time_point son);
  asio::awaitable<void> kapat(int kod, std::string sebep);
};

namespace ayrinti {
// wss://: Beast over TLS (ws_baglanti_tls.cpp).
std::shared_ptr<Baglanti::Ic> tls_baglantisi(asio::any_io_executor ex, Secenekler sec);
}  // namespace ayrinti

}  // namespace ostrevo::ws
