/*
 * Drives one WebSocket over a loopback TCP socket, with the stream, its io_context and the ping
 * times kept together in Ic. Construction connects, sets the options and performs the handshake,
 * so a built object is ready to send. Writes block; oku() alone starts an asynchronous read and
 * runs the io_context itself, which lets it give up after a fixed time. The close code and reason
 * are taken from the stream, so they are filled in by a read that meets the close frame.
 */
#include "tests/unit/web/ws_istemci.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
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
  std::vector<std::chrono::steady_clock::time_point> pingler;
  std::chrono::milliseconds okuma_suresi{};
};

WsIstemci::WsIstemci(unsigned short port, const std::string& hedef,
                     std::vector<std::pair<std::string, std::string>> basliklar,
                     std::chrono::milliseconds okuma_suresi)
    : ic_(std::make_unique<Ic>()) {
  ic_->okuma_suresi = okuma_suresi;
  auto& soket = ic_->ws.next_layer();
  soket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  timeval tv{};
  // Splits the milliseconds into seconds and microseconds: 1200 ms gives 1 and 200000.
  tv.tv_sec = okuma_suresi.count() / 1000;
  tv.tv_usec = (okuma_suresi.count() % 1000) * 1000;
  ::setsockopt(soket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Must be set before handshake(), which applies the decorator to the upgrade request.
  ic_->ws.set_option(websocket::stream_base::decorator([basliklar](websocket::request_type& r) {
    for (const auto& [ad, deger] : basliklar) r.set(ad, deger);
  }));
  // Zero lifts Beast's own message limit, so large echoes are not refused on this side.
  ic_->ws.read_message_max(0);
  // The raw pointer stays valid because Ic owns the stream that holds this callback. It runs only
  // while a read is in progress.
  ic_->ws.control_callback([ic = ic_.get()](websocket::frame_type tur, beast::string_view) {
    if (tur == websocket::frame_type::ping) ic->pingler.push_back(std::chrono::steady_clock::now());
  });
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

void WsIstemci::ham_gonder(const std::string& baytlar) {
  asio::write(ic_->ws.next_layer(), asio::buffer(baytlar));
}

std::optional<AlinanMesaj> WsIstemci::oku() {
  // Bounded as a whole: the server's pings would restart a per-receive time-out for ever.
  beast::flat_buffer tampon;
  std::optional<boost::system::error_code> sonuc;
  ic_->ws.async_read(tampon, [&](boost::system::error_code ec, std::size_t) { sonuc = ec; });
  // A context that ran out of work stays stopped, and run_for() would return at once without this.
  ic_->io.restart();
  ic_->io.run_for(ic_->okuma_suresi);
  if (!sonuc) {  // timed out: the connection is dropped
    boost::system::error_code yoksay;
    ic_->ws.next_layer().close(yoksay);
    // The aborted handler still refers to tampon and sonuc on this stack frame, so it has to run
    // before the function returns.
    ic_->io.restart();
    ic_->io.run();
  }
  if (!sonuc || *sonuc) return std::nullopt;
  return AlinanMesaj{ic_->ws.got_binary(), beast::buffers_to_string(tampon.data())};
}

int WsIstemci::kapanis_kodu() const { return ic_->ws.reason().code; }

std::vector<std::chrono::steady_clock::time_point> WsIstemci::ping_anlari() const { return ic_->pingler; }

std::string WsIstemci::kapanis_nedeni() const {
  const auto& r = ic_->ws.reason().reason;
  return std::string(r.data(), r.size());
}

void WsIstemci::kapat(std::uint16_t kod) {
  boost::system::error_code ec;
  ic_->ws.close(websocket::close_reason(kod), ec);
}

void WsIstemci::kopar() {
  boost::system::error_code ec;
  ic_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  ic_->ws.next_layer().close(ec);
}

// Works on the raw descriptor, leaving the Asio socket object unchanged for the thread that is
// reading.
void WsIstemci::kes() { ::shutdown(ic_->ws.next_layer().native_handle(), SHUT_RDWR); }

}  // namespace ostrevo::web::test
