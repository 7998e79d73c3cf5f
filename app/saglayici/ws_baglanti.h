// A WebSocket client connection (ws:// or wss://) with awaitable send, receive and close. The
// providers' mapping code includes only this header; Beast stays in the ws_baglanti*.cpp files.
//
// Behaviour: TLS is verified against the system's CA store (plus an optional extra CA file) and the
// host name; frames are read continuously in the background, so pings, pongs and the peer's close
// are handled even while the consumer is busy; writes (messages, pings, close) go out one at a time
// in the order they were asked for; text and binary frames are both delivered. The socket is
// close-on-exec and sends small frames at once (no Nagle delay). A connection is used from one
// single-threaded executor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo::ws {

namespace asio = boost::asio;

struct Secenekler {
  // Sent with the upgrade request (credentials go here, never in the URL); never logged.
  std::vector<std::pair<std::string, std::string>> basliklar;
  // A ping every ping_araligi; the connection is dropped when its pong has not come within
  // pong_suresi. Zero turns pings off.
  std::chrono::milliseconds ping_araligi{15000};
  std::chrono::milliseconds pong_suresi{60000};
  // Largest incoming message; a larger one fails the connection (close code 1009). Also the most
  // that may wait unconsumed: past it reading pauses (the peer is held back by TCP) and the pong
  // wait stops counting until the consumer catches up, since a pong cannot be seen meanwhile.
  std::size_t en_buyuk_mesaj = 16 * 1024 * 1024;
  // Limit for the whole opening (name resolution, connecting, TLS, the upgrade), and again for the
  // closing handshake.
  std::chrono::milliseconds acilis_suresi{15000};
  // An extra trusted CA in PEM (tests' own CA); the system store is always trusted as well.
  std::string ca_dosyasi;
  // Name resolution: host name to IP addresses. Empty: the system's resolver. It may ignore
  // cancellation (a blocked lookup cannot be interrupted); its answer is awaited only within
  // acilis_suresi or until the caller is cancelled, and a late answer is dropped.
  std::function<asio::awaitable<std::vector<std::string>>(std::string host)> ad_cozucu;
};

// Spare capacity every received message keeps past its end, for parsers that read ahead in
// blocks (the providers' audio fast path) and would otherwise copy it.
inline constexpr std::size_t MESAJ_PAYI = 64;

struct Mesaj {
  std::string veri;  // capacity at least size + MESAJ_PAYI
  bool metin = true;  // text frame; false: binary
};

// Close code and reason of the peer's close frame.
struct Kapanis {
  int kod = 0;
  std::string sebep;
};

// The connection could not be opened, failed, or was used after it ended. kod is a WebSocket
// close code where one applies (1009 for a too-large message), else 0. zaman_asimi: a time limit
// ran out (opening, or a bounded wait for a message); the connection itself may still be fine.
struct BaglantiHatasi : std::runtime_error {
  explicit BaglantiHatasi(const std::string& metin, int kod = 0, bool zaman_asimi = false)
      : std::runtime_error(metin), kod(kod), zaman_asimi(zaman_asimi) {}
  int kod;
  bool zaman_asimi;
};

// A cheap handle; copies share the connection. When the last copy goes, the socket is dropped
// (without a closing handshake: call kapat() for that).
class Baglanti {
 public:
  // Opens url (ws://, wss://; http:// and https:// are taken as ws:// and wss://) within
  // acilis_suresi. Throws BaglantiHatasi (zaman_asimi set when the limit ran out), or
  // operation_aborted when the caller is cancelled, at any step, name resolution included.
  static asio::awaitable<Baglanti> ac(std::string url, Secenekler secenekler);

  // Sends one whole message. Throws BaglantiHatasi when the connection has ended or the write
  // fails. A cancelled caller still lets a started frame finish, so frames never break.
  asio::awaitable<void> gonder(std::string veri, bool metin = true);

  // The next message. nullopt once the peer has closed with a close frame (see kapanis()); throws
  // BaglantiHatasi when the connection failed instead (dropped, keep-alive, too large). Messages
  // that arrived before the end are delivered first. Cancelling a wait leaves the connection intact.
  asio::awaitable<std::optional<Mesaj>> al();
  // The same, but throws BaglantiHatasi with zaman_asimi set when nothing has arrived within sure.
  asio::awaitable<std::optional<Mesaj>> al(std::chrono::milliseconds sure);

  // Closing handshake with the code and reason, bounded by acilis_suresi, then the socket is
  // closed. Never throws; a caller that was cancelled resets its cancellation state first.
  asio::awaitable<void> kapat(int kod = 1000, std::string sebep = {});

  // Drops the socket at once, without a closing handshake.
  void kopar() noexcept;

  // Open and neither ended nor closing.
  bool acik() const;
  std::optional<Kapanis> kapanis() const;

  struct Ic;

 private:
  struct Tutucu;
  explicit Baglanti(std::shared_ptr<Tutucu> t) : t_(std::move(t)) {}
  std::shared_ptr<Tutucu> t_;
};

}  // namespace ostrevo::ws
