/*
 * Adapts one WebSocket to the session's audio transport. Reads pass binary payloads up and answer
 * the page's pings on the way, while audio, clear requests and notices leave through the same
 * socket. Failed sends and both closing calls meet in one flag, kapali_, which is never cleared
 * once set: later sends do nothing, and the next read returns nullopt without touching the socket.
 */
#include "app/web/web_ses_kanali.h"

#include <utility>

#include "app/ortak/json.h"
#include "app/web/telefon_mesajlari.h"

namespace ostrevo::web {

namespace {
const std::string TEMIZLE_MESAJI = R"({"type": "clear"})";
const std::string PONG_MESAJI = R"({"type": "pong"})";

// The page's own keep-alive: WebSocket pings never reach page scripts, so it asks in a text message
// and counts any message from us as a sign of life.
bool ping_mi(const std::vector<std::uint8_t>& veri) {
  auto j = json::coz(std::string_view(reinterpret_cast<const char*>(veri.data()), veri.size()));
  // Text that does not parse, or parses to something other than an object, is simply no ping, so
  // al() drops it and reads on.
  return j && j->is_object() && json::metin_al(*j, "type") == "ping";
}
}  // namespace

WebSesKanali::WebSesKanali(std::shared_ptr<WsBaglantisi> ws) : ws_(std::move(ws)) {}

boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> WebSesKanali::al() {
  while (!kapali_) {
    WsMesaji m = co_await ws_->oku();
    // An empty binary message is returned as an empty chunk, which is not the end of input; only
    // nullopt is.
    if (m.tur == WsMesaji::Tur::ikili) co_return std::move(m.veri);
    if (m.tur == WsMesaji::Tur::bitti) break;
    if (ping_mi(m.veri)) co_await _metin(PONG_MESAJI);
  }
  co_return std::nullopt;
}

boost::asio::awaitable<void> WebSesKanali::gonder(std::vector<std::uint8_t> pcm) {
  if (kapali_ || pcm.empty()) co_return;
  bool gitti = co_await ws_->ikili_gonder(std::move(pcm));
  if (!gitti) kapali_ = true;
}

boost::asio::awaitable<void> WebSesKanali::temizle() {
  if (!kapali_) co_await _metin(TEMIZLE_MESAJI);
}

boost::asio::awaitable<void> WebSesKanali::bildir(OturumBildirimi bildirim) {
  if (!kapali_) co_await _metin(telefon_mesaji(bildirim));
}

boost::asio::awaitable<void> WebSesKanali::_metin(std::string metin) {
  bool gitti = co_await ws_->metin_gonder(std::move(metin));
  if (!gitti) kapali_ = true;
}

WsKapanis kapanis_cercevesi(KapanisNedeni neden) {
  switch (neden) {
    case KapanisNedeni::istekle: return {1000, "dinleme_bitti"};
    case KapanisNedeni::temsilci_degisti: return {1000, "temsilci_degisti"};
    case KapanisNedeni::kalici_hata: return {1011, "kalici_hata"};
    // Leaves for the return below, which also covers a value outside the listed cases.
    case KapanisNedeni::hata: break;
  }
  return {1011, "hata"};
}

boost::asio::awaitable<void> WebSesKanali::kapat() { co_await _kapat(WsKapanis{}); }

boost::asio::awaitable<void> WebSesKanali::bitir(KapanisNedeni neden) { co_await _kapat(kapanis_cercevesi(neden)); }

boost::asio::awaitable<void> WebSesKanali::_kapat(WsKapanis kapanis) {
  // Set before the await, so a send that starts during the closing handshake is already turned
  // away.
  kapali_ = true;
  co_await ws_->kapat(std::move(kapanis));
}

}  // namespace ostrevo::web
