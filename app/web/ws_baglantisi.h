// One accepted WebSocket as the phone channel sees it: whole messages in, whole messages out.
// Keeps Beast out of everything but the server's own .cpp.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrevo::web {

// The code and reason of a close frame; the page acts on the reason (stay stopped, reconnect).
struct WsKapanis {
  std::uint16_t kod = 1000;
  std::string neden;
};

// The close code a page uses when it gives up on a connection that went silent: like a drop, it
// means "I am coming back", not "stop".
inline constexpr std::uint16_t DEVAM_KAPANIS_KODU = 4000;

struct WsMesaji {
  enum class Tur { ikili, metin, bitti };  // bitti: closed, closing, failed or too big
  Tur tur = Tur::bitti;
  std::vector<std::uint8_t> veri;
  // With bitti: the phone went without a goodbye (the connection dropped, stopped answering, or
  // closed with DEVAM_KAPANIS_KODU), so it may come back.
  bool koptu = false;
};

class WsBaglantisi {
 public:
  virtual ~WsBaglantisi() = default;
  // Next message; once it has returned bitti it keeps doing so.
  virtual boost::asio::awaitable<WsMesaji> oku() = 0;
  // false when the message could not be sent (the connection is unusable afterwards).
  virtual boost::asio::awaitable<bool> ikili_gonder(std::vector<std::uint8_t> veri) = 0;
  virtual boost::asio::awaitable<bool> metin_gonder(std::string metin) = 0;
  // Closing handshake with this code and reason; errors are swallowed. Harmless when already
  // closed or closing (the first close wins).
  virtual boost::asio::awaitable<void> kapat(WsKapanis kapanis) = 0;
  // Drops the connection at once, no handshake: waiting reads end.
  virtual void kopar() {}
};

}  // namespace ostrevo::web
