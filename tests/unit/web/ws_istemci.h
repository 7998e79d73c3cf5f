// A blocking WebSocket client playing the phone in tests. Every read is bounded by a receive
// time-out, so a missing message fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrevo::web::test {

struct AlinanMesaj {
  bool ikili = false;
  std::string veri;
};

class WsIstemci {
 public:
  // Connects to 127.0.0.1:port and completes the handshake on hedef; throws on refusal.
  WsIstemci(unsigned short port, const std::string& hedef,
            std::vector<std::pair<std::string, std::string>> basliklar = {},
            std::chrono::milliseconds okuma_suresi = std::chrono::seconds(5));
  ~WsIstemci();

  void ikili_gonder(const std::string& veri);
  void metin_gonder(const std::string& veri);
  // Bytes straight onto the socket, past the frame layer: hostile frames a real phone never sends.
  void ham_gonder(const std::string& baytlar);
  // The next data message; nullopt when the connection closed, failed or timed out (a time-out
  // drops the connection).
  std::optional<AlinanMesaj> oku();
  // The close code the server sent, once oku() has seen the close (0 if none).
  int kapanis_kodu() const;
  std::string kapanis_nedeni() const;
  // When the server's pings arrived (they are answered during oku()).
  std::vector<std::chrono::steady_clock::time_point> ping_anlari() const;
  void kapat(std::uint16_t kod = 1000);  // closing handshake, normal unless told otherwise
  void kopar();  // drops the TCP connection without a closing handshake
  // Shuts the connection down without closing the socket; safe from another thread while oku()
  // blocks there (it then returns nullopt), so a phone can hang up while its reader waits.
  void kes();

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace ostrevo::web::test
