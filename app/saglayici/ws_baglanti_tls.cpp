// wss://: the connection's data path (see ws_baglanti_tls.h).
#include "app/saglayici/ws_baglanti_tls.h"

namespace ostrevo::ws::ayrinti {

TlsIc::TlsIc(asio::any_io_executor e, Secenekler s) : Ic(std::move(e), std::move(s)), tls(ssl::context::tls_client) {
  error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) throw BaglantiHatasi("Sistem sertifika deposu okunamadı: " + ec.message());
  if (!sec.ca_dosyasi.empty()) {
    tls.load_verify_file(sec.ca_dosyasi, ec);
    if (ec) throw BaglantiHatasi("CA dosyası okunamadı: " + ec.message());
  }
  tls.set_verify_mode(ssl::verify_peer);
  // Made last: an OpenSSL session copies the verify mode from its context when it is created, so a
  // mode set after this line would not reach the stream.
  ws = std::make_unique<websocket::stream<Alt>>(ex, tls);
}

asio::awaitable<Okuma> TlsIc::oku(std::string& hedef, error_code& ec) {
  // The caller's cancellation is kept out, so a read is not broken off inside a frame.
  co_await ws->async_read(tampon, korumali(ec));
  if (ec == websocket::error::closed) co_return Okuma::kapandi;
  if (ec == websocket::error::message_too_big) co_return Okuma::cok_buyuk;
  if (ec) co_return Okuma::hata;
  hedef = yedekli_metin(std::string_view(static_cast<const char*>(tampon.data().data()), tampon.size()));
  // async_read appends to the buffer, so without this the next message would begin with this one's
  // bytes.
  tampon.consume(tampon.size());
  co_return ws->got_text() ? Okuma::metin : Okuma::ikili;
}

asio::awaitable<void> TlsIc::yaz(std::string& veri, bool metin, error_code& ec) {
  // The stream keeps this setting between messages, so it is set again before each write.
  ws->text(metin);
  co_await ws->async_write(asio::buffer(veri), korumali(ec));
}

asio::awaitable<void> TlsIc::ping(error_code& ec) {
  co_await ws->async_ping(websocket::ping_data{}, korumali(ec));
}

asio::awaitable<void> TlsIc::kapat_ham(int kod, const std::string& sebep, error_code& ec) {
  // A close reason holds at most 123 bytes.
  websocket::close_reason neden(static_cast<websocket::close_code>(kod),
                                beast::string_view(sebep.data(), std::min<std::size_t>(sebep.size(), 123)));
  // The reason shares the frame's 125-byte payload limit with the two-byte code, hence 123.
  co_await ws->async_close(neden, korumali(ec));
}

void TlsIc::soketi_kapat() noexcept {
  error_code ec;
  auto& soket = beast::get_lowest_layer(*ws).socket();
  // A repeated call ends here. Below, errors go into ec and are dropped, since a noexcept function
  // must not throw and the peer may already be gone.
  if (!soket.is_open()) return;
  soket.shutdown(tcp::socket::shutdown_both, ec);
  soket.close(ec);
}

Kapanis TlsIc::son_kapanis() const {
  const auto& r = ws->reason();
  return Kapanis{static_cast<int>(r.code), std::string(r.reason.data(), r.reason.size())};
}

std::shared_ptr<Baglanti::Ic> tls_baglantisi(asio::any_io_executor ex, Secenekler sec) {
  return std::make_shared<TlsIc>(std::move(ex), std::move(sec));
}

}  // namespace ostrevo::ws::ayrinti
