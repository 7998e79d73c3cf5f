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

struct WsMesaji {
  enum class Tur { ikili, metin, bitti };  // bitti: closed, closing, failed or too big
  Tur tur = Tur::bitti;
  std::vector<std::uint8_t> veri;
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
};

}  // namespace ostrevo::web
