// One accepted WebSocket as the phone channel sees it: whole messages in, whole messages out.
// Keeps Beast out of everything but the server's own .cpp.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrevo::web {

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
  // Normal closure; errors are swallowed. Harmless when already closed.
  virtual boost::asio::awaitable<void> kapat() = 0;
};

}  // namespace ostrevo::web
