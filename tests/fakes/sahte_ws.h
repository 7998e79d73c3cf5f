// A scripted WebSocket server on 127.0.0.1 (port chosen by the system) for tests of the realtime
// providers. Each accepted connection runs the test's script, a coroutine that reads what the
// client sent, sends text or binary frames when it likes, and may close with a code and reason or
// drop the socket. It can serve TLS, refuse the upgrade with an HTTP status, and hold back reading
// (and so the answers to the client's pings). Beast stays in sahte_ws.cpp.
//
// The server runs on the executor it is given (tests: the same single-threaded io_context as the
// client, so scripts may touch test state freely).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ortak/json.h"

namespace ostrevo::sahte {

namespace asio = boost::asio;

struct WsMesaj {
  std::string veri;
  bool metin = true;
};

// The upgrade request as it arrived.
struct WsIstek {
  std::string hedef;                             // path and query
  std::map<std::string, std::string> basliklar;  // names lower-cased
};

// The server's end of one connection; a cheap handle.
class WsUc {
 public:
  const WsIstek& istek() const;

  // The client's next message; nullopt once the connection has ended (istemci_kapanisi() says
  // whether the client closed it with a close frame). Starts reading if it has not started.
  asio::awaitable<std::optional<WsMesaj>> al();
  asio::awaitable<void> gonder(std::string veri, bool metin = true);
  // Closing handshake from the server's side.
  asio::awaitable<void> kapat(int kod, std::string sebep);
  // Drops the socket without a close frame.
  void kopar();
  // Reads from now on (pings get their pongs) without waiting for a message.
  void okumaya_basla();
  // Bytes straight onto the connection, past the frame layer (hostile frames). With
  // okumayi_ertele and nothing read yet, ham_al() then reads the client's answer byte by byte:
  // at least en_az bytes, less only when the connection ends first.
  asio::awaitable<void> ham_gonder(std::string baytlar);
  asio::awaitable<std::string> ham_al(std::size_t en_az);
  // Pings the client; true when its pong came within sure. Starts reading if it has not started.
  asio::awaitable<bool> ping(std::chrono::milliseconds sure);

  std::optional<std::pair<int, std::string>> istemci_kapanisi() const;
  bool bitti() const;

  struct Ic;
  explicit WsUc(std::shared_ptr<Ic> ic) : ic_(std::move(ic)) {}

 private:
  std::shared_ptr<Ic> ic_;
};

using WsBetik = std::function<asio::awaitable<void>(WsUc)>;

struct TlsDosyalari {
  std::filesystem::path sertifika;  // PEM chain
  std::filesystem::path anahtar;    // PEM private key
};

struct WsSunucuAyari {
  std::optional<TlsDosyalari> tls;
  // Answer every upgrade with this HTTP status instead of accepting it (e.g. 401).
  unsigned red_durumu = 0;
  // Do not read until the script calls al() or okumaya_basla(): the client's pings stay
  // unanswered until then (a peer whose pongs are late or never come).
  bool okumayi_ertele = false;
  // Plain HTTP requests (the REST calls that share the service's address) get no answer: they
  // wait until the client gives up or the server stops, like a service that hangs.
  bool duz_istekleri_beklet = false;
  // Extra headers in the 101 answer (an extension or subprotocol the client did not offer).
  std::vector<std::pair<std::string, std::string>> yanit_basliklari;
};

class SahteWsSunucu {
 public:
  SahteWsSunucu(asio::any_io_executor ex, WsBetik betik, WsSunucuAyari ayar = {});
  // Stops accepting and drops every connection still open.
  ~SahteWsSunucu();
  SahteWsSunucu(const SahteWsSunucu&) = delete;
  SahteWsSunucu& operator=(const SahteWsSunucu&) = delete;

  unsigned short port() const;
  // "ws://host:port" + yol ("wss://" when serving TLS).
  std::string url(std::string_view yol = "/", std::string_view host = "127.0.0.1") const;
  // Upgrade requests received so far (refused ones included).
  std::vector<WsIstek> istekler() const;

  struct Ic;

 private:
  std::shared_ptr<Ic> ic_;
};

// Sleeps in a script.
asio::awaitable<void> uyu(std::chrono::milliseconds sure);

// Test certificates made at run time: a CA, and server certificates it signs for the given names
// (DNS names or IP addresses).
struct TestCa {
  std::filesystem::path sertifika;
  std::filesystem::path anahtar;
};
TestCa test_ca_uret(const std::filesystem::path& dizin);
TlsDosyalari test_sertifikasi_uret(const TestCa& ca, const std::filesystem::path& dizin,
                                   const std::vector<std::string>& adlar, const std::string& dosya_adi);

// Recorded traffic: one JSON value per line.
std::vector<Json> jsonl_oku(const std::filesystem::path& dosya);

}  // namespace ostrevo::sahte
