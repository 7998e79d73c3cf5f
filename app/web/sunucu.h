// The phone server: the page, its installable-app files, a health check and the phone WebSocket
// on one port. Each accepted phone gets a WebSesKanali and one session made by the factory.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/baglam.h"
#include "app/web/token_siniri.h"

namespace ostrevo::web {

class TlsBaglami;  // sunucu_tls.h

// Runs one session on one phone's transport and returns when the session has ended.
using OturumFabrikasi = std::function<boost::asio::awaitable<void>(std::shared_ptr<Tasima>)>;

struct SunucuAyari {
  std::string host = "127.0.0.1";
  unsigned short port = 8765;  // 0: any free port (see hazir)
  // The expected phone token, asked at every connection attempt so a new token counts at once.
  std::function<std::string()> token;
  std::filesystem::path web_dizini;  // telefon.html, the worklet, manifest.json and the icons
  std::string kip = "sunucu";         // reported by /saglik
  // Set: every connection speaks TLS (HTTPS and WSS on the same port).
  std::shared_ptr<const TlsBaglami> tls;

  std::chrono::milliseconds ping_araligi{20000};
  std::chrono::milliseconds pong_bekleme{10000};
  // How long a session may go on after its phone has gone before it is cancelled.
  std::chrono::milliseconds bitis_payi{2000};
  // How long a session is held after its phone dropped without a goodbye, for the same page to
  // pick it up (telefon_devam_sn); 0: the session ends with the connection.
  std::chrono::milliseconds devam_suresi{0};
  std::chrono::milliseconds http_zaman_asimi{30000};
  std::size_t azami_mesaj = 4 * 1024 * 1024;
  // Connections that have not presented a token yet (page loads, health checks, strangers): past
  // this many, each new one closes the one that has waited longest for a request.
  std::size_t azami_tokensiz = 256;
  // Phone sessions at once; the next phone is closed with 1013 and a reason. 0: no limit.
  std::size_t azami_oturum = 0;
  // Pages of other sites that may open the socket, besides the request's own host.
  std::vector<std::string> ek_kokenler{};
  TokenSiniriAyari token_siniri;

  // Called once listening, with the bound port.
  std::function<void(unsigned short)> hazir;
};

// From the settings: web_host, web_port, telefon_token (read live), kip, the TLS certificate and
// key (loaded here, so a bad file stops the start), and BASE_DIR/app/web. Throws SunucuHatasi.
SunucuAyari ayarlardan_sunucu_ayari();

// The server could not start listening; the text says where and why, in Turkish.
struct SunucuHatasi : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TelefonSunucusu {
 public:
  TelefonSunucusu(SunucuAyari ayar, OturumFabrikasi fabrika);
  ~TelefonSunucusu();
  TelefonSunucusu(const TelefonSunucusu&) = delete;
  TelefonSunucusu& operator=(const TelefonSunucusu&) = delete;

  // Serves until the awaiting task is cancelled (terminal cancellation). Then it stops listening,
  // closes every open connection, lets the running sessions finish their closing steps, and
  // rethrows the cancellation. Throws SunucuHatasi when it cannot listen. Single-threaded: run it
  // on an io_context driven by one thread.
  boost::asio::awaitable<void> calistir();

  // Phone sessions running now, held ones included.
  std::size_t oturum_sayisi() const;

 private:
  struct Ic;
  std::shared_ptr<Ic> ic_;
};

}  // namespace ostrevo::web
