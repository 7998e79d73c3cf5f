// wss://: Beast over TLS, which reads whole records into its own buffer. Its opening and its
// data path are two translation units: Beast's TLS templates are the slowest part of the client
// to compile, and each half instantiates only its own operations.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "app/saglayici/ws_baglanti_ic.h"

namespace ostrevo::ws::ayrinti {

namespace websocket = beast::websocket;
namespace ssl = asio::ssl;

// Larger than an audio message with its frame header (a few kB), so one message is one write.
inline constexpr std::size_t YAZMA_TAMPONU = 64 * 1024;

struct TlsIc final : Baglanti::Ic {
  using Alt = beast::ssl_stream<beast::tcp_stream>;

  TlsIc(asio::any_io_executor e, Secenekler s);

  asio::awaitable<void> el_sik(const Adres& a, Saat::time_point son) override;  // ws_baglanti_tls_acilis.cpp
  asio::awaitable<Okuma> oku(std::string& hedef, error_code& ec) override;
  asio::awaitable<void> yaz(std::string& veri, bool metin, error_code& ec) override;
  asio::awaitable<void> ping(error_code& ec) override;
  asio::awaitable<void> kapat_ham(int kod, const std::string& sebep, error_code& ec) override;
  void soketi_kapat() noexcept override;
  Kapanis son_kapanis() const override;

  ssl::context tls;
  std::unique_ptr<websocket::stream<Alt>> ws;
  beast::flat_buffer tampon;
};

}  // namespace ostrevo::ws::ayrinti
