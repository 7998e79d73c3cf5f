// The phone server's HTTP side up to the router: requests read from the bytes one connection sent,
// with the server's parser limits, each routed and its answer put together, for as long as the
// connection is kept alive.
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <variant>

#include "app/web/rotalar.h"
#include "tests/fuzz/ortak.h"

using namespace ostrevo;
using namespace ostrevo::web;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr std::string_view TOKEN = "Zq3x-deneme-tokeni";

// What a socket gives: the sent bytes in pieces of at most 512, then end of stream.
class Akis {
 public:
  explicit Akis(std::string_view veri) : kalan_(veri) {}

  template <class Tamponlar>
  std::size_t read_some(const Tamponlar& tamponlar, boost::system::error_code& ec) {
    ec = {};
    if (kalan_.empty()) {
      ec = asio::error::eof;
      return 0;
    }
    const std::size_t n = asio::buffer_copy(tamponlar, asio::buffer(kalan_.data(), std::min<std::size_t>(kalan_.size(), 512)));
    kalan_.remove_prefix(n);
    return n;
  }

  template <class Tamponlar>
  std::size_t read_some(const Tamponlar& tamponlar) {
    boost::system::error_code ec;
    const std::size_t n = read_some(tamponlar, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  std::string_view kalan_;
};

const RotaAyari& rota_ayari() {
  static const RotaAyari ayar{OSTREVO_WEB_DIZIN, [] { return std::string(TOKEN); }, "sunucu"};
  return ayar;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boyut) {
  fuzz::hazirla();
  Akis akis(fuzz::metin(veri, boyut));
  beast::flat_buffer tampon;
  for (;;) {
    http::request_parser<http::string_body> ayristirici;
    ayristirici.body_limit(64 * 1024);
    boost::system::error_code ec;
    http::read(akis, tampon, ayristirici, ec);
    if (ec) break;
    auto istek = ayristirici.release();
    HttpIstegi h{std::string(istek.method_string()), std::string(istek.target()),
                 std::string(istek[ACCESS_BASLIGI]), "127.0.0.1:40000"};
    auto sonuc = yonlendir(h, rota_ayari());
    // Over the failed-token budget a check waits its turn; the server then routes it again.
    if (std::holds_alternative<TokenSirasi>(sonuc)) {
      h.sirasi_geldi = true;
      sonuc = yonlendir(h, rota_ayari());
    }
    const std::string yol = gunluk_yolu(h.hedef);
    fuzz::dogrula(yol.find('?') == std::string::npos, "günlük yolunda sorgu kaldı");
    if (const auto* izin = std::get_if<WsIzni>(&sonuc)) {
      fuzz::dogrula(!izin->kimlik.empty(), "WebSocket izninin kimliği boş");
      break;  // the connection now belongs to the WebSocket
    }
    auto& y = std::get<HttpYaniti>(sonuc);
    fuzz::dogrula(y.durum >= 100 && y.durum <= 599, "geçersiz durum kodu");
    http::response<http::string_body> r{static_cast<http::status>(y.durum), istek.version()};
    if (!y.icerik_turu.empty()) r.set(http::field::content_type, y.icerik_turu);
    for (auto& [ad, deger] : y.basliklar) r.set(ad, deger);
    r.keep_alive(istek.keep_alive());
    r.body() = std::move(y.govde);
    r.prepare_payload();
    if (!r.keep_alive()) break;
  }
  return 0;
}
