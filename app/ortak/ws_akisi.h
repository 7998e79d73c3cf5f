// The data phase of a WebSocket on a plain TCP socket, after the upgrade: frames are read and
// written on the socket itself. This is the live audio path in both directions, where a layered
// stream costs as much as the kernel's own work: a send that the socket takes at once finishes
// without suspending, and after a short receive the next one waits for readiness instead of
// trying (and failing) first.
//
// Behaviour: whole messages, fragmented or not; pings answered, pings and pongs reported; masks
// checked and applied per role; text checked as UTF-8; a message over the limit fails the
// connection with 1009, a protocol fault with 1002, bad UTF-8 with 1007. The closing handshake
// either side starts ends with the TCP connection closed, as a server (it ends TCP first) or a
// client (it waits for the server to), each bounded by kapanis_suresi.
//
// One single-threaded executor; one reader at a time. Writes may come from several coroutines and
// go out whole, one after the other. The reader must keep reading for a closing handshake that
// we start to see its answer.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ostrevo::ws {

enum class Rol { istemci, sunucu };

struct AkisAyari {
  std::size_t azami_mesaj = 16 * 1024 * 1024;
  // Bounds the closing handshake and the wait for the end of TCP after it.
  std::chrono::milliseconds kapanis_suresi{5000};
  // Called for each ping (true) and pong (false) from the peer.
  std::function<void(bool ping)> kontrol;
};

enum class Okuma {
  metin,
  ikili,
  kapandi,    // the peer's close frame came; handshake and teardown are done
  cok_buyuk,  // a message over azami_mesaj (closed with 1009)
  hata,       // dropped, or a protocol fault (closed with 1002 or 1007); see the error code
};

class WsAkisi {
 public:
  // artan: bytes that arrived after the upgrade and belong to the WebSocket already.
  WsAkisi(boost::asio::ip::tcp::socket soket, Rol rol, std::string_view artan, AkisAyari ayar);
  ~WsAkisi();  // drops the socket
  WsAkisi(const WsAkisi&) = delete;
  WsAkisi& operator=(const WsAkisi&) = delete;

  // The next whole message; veri stays valid until the next call. After anything but metin or
  // ikili the socket is closed.
  boost::asio::awaitable<Okuma> oku(std::string_view& veri, boost::system::error_code& ec);

  // One whole message, never broken off half-way (a caller's cancellation waits for the frame).
  boost::asio::awaitable<void> gonder(std::string_view veri, bool metin, boost::system::error_code& ec);
  // The same for a message the caller gives up: a client masks it where it is instead of copying
  // it, so its contents are undefined afterwards.
  boost::asio::awaitable<void> gonder_yerinde(std::string& veri, bool metin, boost::system::error_code& ec);
  boost::asio::awaitable<void> ping(boost::system::error_code& ec);

  // Sends a close frame (the reason cut to 123 bytes) and waits, at most kapanis_suresi, for the
  // reader to see the peer's answer and end the connection; then the socket is closed. Harmless
  // once a close has been sent or the connection has ended.
  boost::asio::awaitable<void> kapat(std::uint16_t kod, std::string_view sebep);

  // Closes the socket at once; waiting reads and writes end.
  void kopar() noexcept;

  // The peer's close frame; kod 0 when it had none.
  std::uint16_t kapanis_kodu() const;
  const std::string& kapanis_sebebi() const;

  struct Durum;

 private:
  std::shared_ptr<Durum> d_;
};

}  // namespace ostrevo::ws
