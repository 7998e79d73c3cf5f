#include "tests/unit/web/ws_istemci.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace ostrevo::web::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsIstemci::Ic {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
};

WsIstemci::WsIstemci(unsigned short port, const std::string& hedef,
                     std::vector<std::pair<std::string, std::string>> basliklar,
                     std::chrono::milliseconds okuma_suresi)
    : ic_(std::make_unique<Ic>()) {
  auto& soket = ic_->ws.next_layer();
  soket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  timeval tv{};
  tv.tv_sec = okuma_suresi.count() / 1000;
  tv.tv_usec = (okuma_suresi.count() % 1000) * 1000;
  ::setsockopt(soket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ic_->ws.set_option(websocket::stream_base::decorator([basliklar](websocket::request_type& r) {
    for (const auto& [ad, deger] : basliklar) r.set(ad, deger);
  }));
  ic_->ws.read_message_max(0);
  ic_->ws.handshake("127.0.0.1:" + std::to_string(port), hedef);
}

WsIstemci::~WsIstemci() {
  boost::system::error_code ec;
  ic_->ws.next_layer().close(ec);
}

void WsIstemci::ikili_gonder(const std::string& veri) {
  ic_->ws.binary(true);
  ic_->ws.write(asio::buffer(veri));
}

void WsIstemci::metin_gonder(const std::string& veri) {
  ic_->ws.text(true);
  ic_->ws.write(asio::buffer(veri));
}

std::optional<AlinanMesaj> WsIstemci::oku() {
  beast::flat_buffer tampon;
  boost::system::error_code ec;
  ic_->ws.read(tampon, ec);
  if (ec) return std::nullopt;
  return AlinanMesaj{ic_->ws.got_binary(), beast::buffers_to_string(tampon.data())};
}

int WsIstemci::kapanis_kodu() const { return ic_->ws.reason().code; }

void WsIstemci::kapat() {
  boost::system::error_code ec;
  ic_->ws.close(websocket::close_code::normal, ec);
}

void WsIstemci::kopar() {
  boost::system::error_code ec;
  ic_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  ic_->ws.next_layer().close(ec);
}

void WsIstemci::kes() { ::shutdown(ic_->ws.next_layer().native_handle(), SHUT_RDWR); }

}  // namespace ostrevo::web::test
