// The phone's audio transport: 16 kHz microphone chunks in, 24 kHz speech out, one WebSocket
// message per chunk in each direction.
#pragma once

#include <memory>

#include "app/core/baglam.h"
#include "app/web/ws_baglantisi.h"

namespace ostrevo::web {

// What the phone is told when its session ends, and when the server stops.
WsKapanis kapanis_cercevesi(KapanisNedeni neden);
inline const WsKapanis SUNUCU_KAPANIYOR{1001, "kapaniyor"};

class WebSesKanali : public Tasima {
 public:
  explicit WebSesKanali(std::shared_ptr<WsBaglantisi> ws);

  std::string kaynak() const override { return std::string(KAYNAK_UZAK); }
  // Binary messages are chunks; text messages are skipped, a {"type":"ping"} after answering it
  // with {"type":"pong"}; anything else ends the input.
  boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> al() override;
  // A failed send closes the channel silently; the session learns of it through al().
  boost::asio::awaitable<void> gonder(std::vector<std::uint8_t> pcm) override;
  // Tells the page to drop what it has queued: {"type":"clear"}.
  boost::asio::awaitable<void> temizle() override;
  // A normal closure without a reason.
  boost::asio::awaitable<void> kapat() override;
  // Closes with the code and reason of kapanis_cercevesi.
  boost::asio::awaitable<void> bitir(KapanisNedeni neden) override;
  // A text message for the page (telefon_mesajlari.h), in order with the audio: it waits behind
  // the chunks already sent, so a slow phone holds it as it holds speech, and nothing queues here.
  boost::asio::awaitable<void> bildir(OturumBildirimi bildirim) override;

  bool kapali() const { return kapali_; }

 private:
  boost::asio::awaitable<void> _kapat(WsKapanis kapanis);
  // A failed send closes the channel, as for audio.
  boost::asio::awaitable<void> _metin(std::string metin);

  std::shared_ptr<WsBaglantisi> ws_;
  bool kapali_ = false;  // only touched on the session's loop thread
};

}  // namespace ostrevo::web
