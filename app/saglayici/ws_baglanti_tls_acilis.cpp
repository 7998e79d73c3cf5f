// wss://: the opening, up to an open WebSocket (see ws_baglanti_tls.h).
#include <openssl/ssl.h>

#include "app/saglayici/ws_baglanti_tls.h"

namespace ostrevo::ws::ayrinti {

asio::awaitable<void> TlsIc::el_sik(const Adres& a, Saat::time_point son) {
  const auto sure = sec.acilis_suresi;
  const auto uclar = co_await coz(a, son);
  auto& alt = beast::get_lowest_layer(*ws);
  alt.expires_at(son);  // one deadline for connecting, TLS and the upgrade
  co_await tcp_baglan(alt, uclar, a, sure);
  error_code ec;
  auto& katman = ws->next_layer();
  // SNI, and the certificate must name the host we asked for.
  SSL_set_tlsext_host_name(katman.native_handle(), a.host.c_str());
  katman.set_verify_callback(ssl::host_name_verification(a.host));
  co_await katman.async_handshake(ssl::stream_base::client, hatayla(ec));
  if (ec) firlat(ec, "TLS el sıkışması başarısız (" + a.host + ")", sure);
  ws->set_option(websocket::stream_base::decorator(
      [basliklar = sec.basliklar](websocket::request_type& istek) {
        istek.set(http::field::user_agent, "ostrevo");
        for (const auto& [ad, deger] : basliklar) istek.set(ad, deger);
      }));
  ws->read_message_max(sec.en_buyuk_mesaj);
  // One frame, and one system call for it: a client masks its payload in this buffer, and
  // Beast's 4 KiB default split every audio message into two writes.
  ws->auto_fragment(false);
  ws->write_buffer_bytes(YAZMA_TAMPONU);
  ws->control_callback([this](websocket::frame_type tur, beast::string_view) {
    if (tur == websocket::frame_type::pong) {
      ++pong_sayisi;
      canli.uyandir();
    }
  });
  websocket::response_type yanit;
  co_await ws->async_handshake(yanit, a.host_basligi, a.hedef, hatayla(ec));
  if (ec == websocket::error::upgrade_declined && yanit.result_int() != 0) {
    throw red_hatasi(yanit.result_int(), yanit.body());
  }
  if (ec) firlat(ec, "WebSocket el sıkışması başarısız", sure);
  yanit_teklife_uyar(yanit, sec);
  // From here the WebSocket's own limit covers the closing handshake.
  alt.expires_never();
  ws->set_option(websocket::stream_base::timeout{sure, websocket::stream_base::none(), false});
}

}  // namespace ostrevo::ws::ayrinti
